// The receipt screen of a 50-line sale, as the user gets it: pushed on a
// navigator in a shown window, styled with the application's sheet. The
// shop is timed at two sizes ten times apart; the large one is a busy shop:
// 100,000 sale lines, 20,000 returned lines, 50,000 products, 10,000 users
// and 20,000 queued changes. The plain pass over the sale lines is the
// yardstick for one line load; a redraw is timed on the UI thread's CPU
// clock, its paint and the deletions it leaves included.
#include "bench_store.h"
#include "bench_ui.h"
#include "crm/achat/achat.h"
#include "crm/achat/achat_state.h"
#include "models/boxes.h"
#include "models/record_types.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "ui/app_theme.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int kAchatBenchLarge = 100000;
constexpr int kAchatBenchSmall = kAchatBenchLarge / 10;
constexpr int kAchatBenchSaleLines = 50;
const QString kAchatBenchVid = QStringLiteral("1717000099999");

struct AchatBenchShop
{
    int lines = 0, returns = 0, products = 0, users = 0, updates = 0;
};

// The counts of a shop with `lines` sale lines.
AchatBenchShop achatBenchShop(int lines)
{
    return {lines, lines / 5, lines / 2, lines / 10, lines / 5};
}

QString achatBenchVid(int i)
{
    return QString::number(1717000000000LL + i / 2);
}

template <class T>
bool achatBenchRefill(StoreResult<TypedBox<T>> box, const QList<std::shared_ptr<T>> &records)
{
    return box.ok() && box.value().clear().ok() && box.value().addAll(records).ok();
}

bool achatBenchFill(const AchatBenchShop &shop)
{
    Preferences &prefs = Preferences::instance();
    prefs.setString(QStringLiteral("shopid"), QStringLiteral("12"));
    prefs.setString(QStringLiteral("boutique"), QStringLiteral("Boutique Banc"));
    prefs.setBool(QStringLiteral("qrcode_marchand_enabled_12"), true);

    QList<std::shared_ptr<AllProduct>> products;
    for (int i = 0; i < shop.products; ++i) {
        auto p = std::make_shared<AllProduct>();
        p->pid = QStringLiteral("p%1").arg(i);
        p->nom = QStringLiteral("Produit %1").arg(i);
        p->upcean = QString();
        p->prix = QString::number(500 + i % 200 * 25);
        p->image = QString();
        p->shopid = QStringLiteral("12");
        p->quant = QStringLiteral("10");
        p->tpd = QStringLiteral("Produit");
        p->typec = QStringLiteral("1");
        p->auteur = QStringLiteral("tok");
        p->marque = QStringLiteral("Marque %1").arg(i % 30);
        products << p;
    }

    QList<std::shared_ptr<AllItem>> items;
    for (int i = 0; i < shop.lines - kAchatBenchSaleLines; ++i) {
        auto item = std::make_shared<AllItem>();
        item->id = QString::number(i);
        item->vid = achatBenchVid(i);
        item->pid = QStringLiteral("p%1").arg(i % shop.products);
        item->nom = QStringLiteral("Produit %1").arg(i % shop.products);
        item->quant = QStringLiteral("1");
        item->prix = QStringLiteral("1000");
        items << item;
    }
    for (int i = 0; i < kAchatBenchSaleLines; ++i) {
        auto item = std::make_shared<AllItem>();
        item->id = QStringLiteral("s%1").arg(i);
        item->vid = kAchatBenchVid;
        item->pid = QStringLiteral("p%1").arg(i * 997 % shop.products);
        item->nom = QStringLiteral("Produit %1").arg(i);
        item->quant = QStringLiteral("2");
        item->prix = QStringLiteral("1500");
        items.insert(items.size() / 2 + i * 10, item);
    }

    // One return in 2,000 is of this sale.
    QList<std::shared_ptr<AllRetourItem>> returns;
    for (int i = 0; i < shop.returns; ++i) {
        auto r = std::make_shared<AllRetourItem>();
        r->id = QString::number(i);
        r->retourId = QStringLiteral("r%1").arg(i);
        const bool ours = i % 2000 == 0;
        r->vid = ours ? kAchatBenchVid : achatBenchVid(i * 3);
        r->pid = ours ? QStringLiteral("p%1").arg(i / 2000 * 997 % shop.products) : QStringLiteral("p%1").arg(i);
        r->nom = QStringLiteral("x");
        r->quant = QStringLiteral("1");
        r->prix = QStringLiteral("1000");
        r->typeString = QStringLiteral("NON_ENDOMMAGE");
        r->stockRestore = QStringLiteral("1");
        returns << r;
    }

    QList<std::shared_ptr<AllUser>> users;
    for (int i = 0; i < shop.users; ++i) {
        auto u = std::make_shared<AllUser>();
        u->uid = QStringLiteral("u%1").arg(i);
        u->nom = QStringLiteral("Client %1").arg(i);
        for (auto *field : {&u->avatar, &u->telephone, &u->email, &u->role, &u->actif})
            *field = QString();
        u->auteur = QStringLiteral("a%1").arg(i);
        u->token = QStringLiteral("tok%1").arg(i);
        users << u;
    }

    QList<std::shared_ptr<AllUpdate>> updates;
    for (int i = 0; i < shop.updates; ++i) {
        auto up = std::make_shared<AllUpdate>();
        up->upid = QString::number(i);
        up->table = QStringLiteral("vente");
        up->keyp = QString::number(i);
        up->auteur = QStringLiteral("tok");
        up->action = QStringLiteral("create");
        Json row{{"vid", JsonText::toStd(achatBenchVid(i * 5))}, {"montant", "1000"}};
        if (i == shop.updates - 1)
            row = Json{{"vid", JsonText::toStd(kAchatBenchVid)}, {"auteurs", Json::array({"tok42", "tok77"})}};
        up->setDataJson(Json::array({row}));
        updates << up;
    }

    return achatBenchRefill(Boxes::getProducts(), products) && achatBenchRefill(Boxes::getItems(), items)
        && achatBenchRefill(Boxes::getRetourItems(), returns) && achatBenchRefill(Boxes::getUsers(), users)
        && achatBenchRefill(Boxes::getUpdates(), updates);
}

// The window, its navigator and the receipt pushed on it, at one shop size.
struct AchatBenchScreen
{
    std::unique_ptr<QWidget> window;
    QPointer<Achat> screen;
    int size = -1;
};

AchatBenchScreen &achatBench()
{
    static AchatBenchScreen bench;
    return bench;
}

// The receipt open over a shop of `lines` sale lines (filled again on a
// change of size); nullptr when the boxes could not be filled.
Achat *achatBenchOpen(int lines)
{
    AchatBenchScreen &b = achatBench();
    if (b.size == lines && b.screen)
        return b.screen;
    b.window.reset();
    b.size = -1;
    benchSettle(0);
    if (!achatBenchFill(achatBenchShop(lines)))
        return nullptr;
    b.window = std::make_unique<QWidget>();
    b.window->resize(1200, 1000);
    auto *layout = new QVBoxLayout(b.window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto *navigator = new Navigator(b.window.get());
    layout->addWidget(navigator);
    auto *home = new QWidget;
    navigator->push(home);
    b.window->show();
    auto sale = std::make_shared<Json>(Json{{"vid", JsonText::toStd(kAchatBenchVid)}, {"montant", "150000"},
                                            {"recu", "150000"}, {"mode", "Carte"}, {"client", "u500"}, {"nom", "C"},
                                            {"url_paiement", "https://pay.example/stripe/1"}});
    b.screen = new Achat(AchatSale::fromMap(sale));
    navigator->push(b.screen);
    // The page's entrance and the first loads.
    benchWaitUntil(
        [&b, navigator] {
        return !navigator->isTransitioning() && b.screen->state().lines().size() == kAchatBenchSaleLines;
        },
        60000, 20);
    benchSettle(300);
    b.size = lines;
    return b.screen;
}

std::string achatBenchAims(const benchmark::State &state, const char *name, const QString &absolute)
{
    return benchGrowthAims(state, kAchatBenchSmall, name, absolute);
}

void BM_PlainPassOverSaleLines(benchmark::State &state)
{
    if (!achatBenchOpen(int(state.range(0)))) {
        state.SkipWithError("boxes not filled");
        return;
    }
    Box *items = Boxes::getItems().value().box();
    for (auto _ : state) {
        int found = 0;
        items->forEachEntry([&](const StoreKey &, const StoreValue &value) {
            const auto *item = static_cast<const AllItem *>(value.toRecord().get());
            if (item->vid && *item->vid == kAchatBenchVid)
                ++found;
        });
        benchmark::DoNotOptimize(found);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_PlainPassOverSaleLines)->Arg(kAchatBenchSmall)->Arg(kAchatBenchLarge)->Unit(benchmark::kMillisecond);

void BM_LoadItems(benchmark::State &state)
{
    Achat *screen = achatBenchOpen(int(state.range(0)));
    if (!screen) {
        state.SkipWithError("boxes not filled");
        return;
    }
    for (auto _ : state) {
        screen->state().loadItems();
        benchmark::DoNotOptimize(screen->state().lines().size());
    }
    state.counters["lines"] = double(screen->state().lines().size());
    state.SetLabel(QStringLiteral("aim=3x:BM_PlainPassOverSaleLines/%1").arg(state.range(0)).toStdString());
}
BENCHMARK(BM_LoadItems)->Arg(kAchatBenchSmall)->Arg(kAchatBenchLarge)->Unit(benchmark::kMillisecond);

// What a redraw computes: figures, returns, products, sellers, link, state.
void BM_RedrawFigures(benchmark::State &state)
{
    Achat *screen = achatBenchOpen(int(state.range(0)));
    if (!screen) {
        state.SkipWithError("boxes not filled");
        return;
    }
    AchatState &s = screen->state();
    for (auto _ : state) {
        const AchatTotals::Result totals = s.totals();
        int found = 0;
        for (const auto &line : s.lines())
            found += s.productFor(line->pid.value_or(QString())) != nullptr;
        benchmark::DoNotOptimize(totals.totalFinal);
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(s.getAuthorsNamesSync(s.sale()));
        benchmark::DoNotOptimize(s.isCancelled());
    }
    state.SetLabel(achatBenchAims(state, "BM_RedrawFigures", QStringLiteral("aim=50ms")) + " | the data side only");
}
BENCHMARK(BM_RedrawFigures)->Arg(kAchatBenchSmall)->Arg(kAchatBenchLarge)->Unit(benchmark::kMillisecond);

// One redraw of the screen and what it leaves to do: the paint of the
// shown window and the deletion of what it dropped.
double achatBenchRedrawSeconds(Achat *screen)
{
    return benchCpuSeconds(
        [screen] {
            screen->redrawNow();
            QCoreApplication::processEvents();
        },
        0);
}

// The redraw a change elsewhere in the shop asks for (a line or a sale of
// another receipt): the card's values are what they were.
void BM_RedrawScreen(benchmark::State &state)
{
    Achat *screen = achatBenchOpen(int(state.range(0)));
    if (!screen) {
        state.SkipWithError("boxes not filled");
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(achatBenchRedrawSeconds(screen));
    state.SetLabel(achatBenchAims(state, "BM_RedrawScreen", QStringLiteral("aim=50ms"))
                   + " | the whole redraw, paint included");
}
BENCHMARK(BM_RedrawScreen)->Arg(kAchatBenchSmall)->Arg(kAchatBenchLarge)->Unit(benchmark::kMillisecond)->UseManualTime();

// The redraw a return of one of the sale's lines asks for: the line is
// marked, the totals change. Each turn adds the return or takes it back
// (untimed); the redraw it queued is timed.
void BM_RedrawAfterReturn(benchmark::State &state)
{
    Achat *screen = achatBenchOpen(int(state.range(0)));
    if (!screen) {
        state.SkipWithError("boxes not filled");
        return;
    }
    auto returns = Boxes::getRetourItems().value();
    const QString pid =
        screen->state().lines().value(7) ? screen->state().lines().value(7)->pid.value_or(QString()) : QString();
    std::optional<quint32> added;
    for (auto _ : state) {
        if (added) {
            (void)returns.remove(StoreKey(*added));
            added.reset();
        } else {
            auto r = std::make_shared<AllRetourItem>();
            r->id = QStringLiteral("bench-return");
            r->retourId = QStringLiteral("bench-return");
            r->vid = kAchatBenchVid;
            r->pid = pid;
            r->nom = QStringLiteral("x");
            r->quant = QStringLiteral("1");
            r->prix = QStringLiteral("1500");
            r->typeString = QStringLiteral("NON_ENDOMMAGE");
            r->stockRestore = QStringLiteral("1");
            const auto key = returns.add(r);
            if (key.ok())
                added = key.value();
        }
        state.SetIterationTime(achatBenchRedrawSeconds(screen));
    }
    if (added)
        (void)returns.remove(StoreKey(*added));
    benchSettle(0);
    state.SetLabel(achatBenchAims(state, "BM_RedrawAfterReturn", QStringLiteral("aim=50ms"))
                   + " | a line returned or taken back, paint included");
}
BENCHMARK(BM_RedrawAfterReturn)->Arg(kAchatBenchSmall)->Arg(kAchatBenchLarge)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Log::setSink([](const QString &) {});
    openTemporaryBenchDataDir();
    // The look the program puts on the application at start.
    AppTheme::initialize();
    AppTheme::applyToApplication();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    achatBench().window.reset();
    return 0;
}
