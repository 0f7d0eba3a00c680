// The receipt screen of a 50-line sale against boxes the size of a busy
// shop: 100,000 sale lines, 20,000 returned lines, 50,000 products, 10,000
// users and 20,000 queued changes. The plain pass over the sale lines is
// the yardstick for one line load and one redraw.
#include "bench_store.h"
#include "crm/achat/achat.h"
#include "crm/achat/achat_state.h"
#include "models/boxes.h"
#include "models/record_types.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "platform/preferences.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int kAchatBenchLines = 100000;
constexpr int kAchatBenchSaleLines = 50;
constexpr int kAchatBenchReturns = 20000;
constexpr int kAchatBenchProducts = 50000;
constexpr int kAchatBenchUsers = 10000;
constexpr int kAchatBenchUpdates = 20000;
const QString kAchatBenchVid = QStringLiteral("1717000099999");

Achat *achatBenchScreen = nullptr;

QString achatBenchVid(int i)
{
    return QString::number(1717000000000LL + i / 2);
}

bool achatBenchFill()
{
    openTemporaryBenchDataDir();
    Preferences &prefs = Preferences::instance();
    prefs.setString(QStringLiteral("shopid"), QStringLiteral("12"));
    prefs.setString(QStringLiteral("boutique"), QStringLiteral("Boutique Banc"));
    prefs.setBool(QStringLiteral("qrcode_marchand_enabled_12"), true);

    QList<std::shared_ptr<AllProduct>> products;
    for (int i = 0; i < kAchatBenchProducts; ++i) {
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
    if (!Boxes::getProducts().value().addAll(products).ok())
        return false;

    QList<std::shared_ptr<AllItem>> items;
    for (int i = 0; i < kAchatBenchLines - kAchatBenchSaleLines; ++i) {
        auto item = std::make_shared<AllItem>();
        item->id = QString::number(i);
        item->vid = achatBenchVid(i);
        item->pid = QStringLiteral("p%1").arg(i % kAchatBenchProducts);
        item->nom = QStringLiteral("Produit %1").arg(i % kAchatBenchProducts);
        item->quant = QStringLiteral("1");
        item->prix = QStringLiteral("1000");
        items << item;
    }
    for (int i = 0; i < kAchatBenchSaleLines; ++i) {
        auto item = std::make_shared<AllItem>();
        item->id = QStringLiteral("s%1").arg(i);
        item->vid = kAchatBenchVid;
        item->pid = QStringLiteral("p%1").arg(i * 997 % kAchatBenchProducts);
        item->nom = QStringLiteral("Produit %1").arg(i);
        item->quant = QStringLiteral("2");
        item->prix = QStringLiteral("1500");
        items.insert(items.size() / 2 + i * 10, item);
    }
    if (!Boxes::getItems().value().addAll(items).ok())
        return false;

    QList<std::shared_ptr<AllRetourItem>> returns;
    for (int i = 0; i < kAchatBenchReturns; ++i) {
        auto r = std::make_shared<AllRetourItem>();
        r->id = QString::number(i);
        r->retourId = QStringLiteral("r%1").arg(i);
        const bool ours = i % 2000 == 0;
        r->vid = ours ? kAchatBenchVid : achatBenchVid(i * 3);
        r->pid = ours ? QStringLiteral("p%1").arg(i / 2000 * 997 % kAchatBenchProducts) : QStringLiteral("p%1").arg(i);
        r->nom = QStringLiteral("x");
        r->quant = QStringLiteral("1");
        r->prix = QStringLiteral("1000");
        r->typeString = QStringLiteral("NON_ENDOMMAGE");
        r->stockRestore = QStringLiteral("1");
        returns << r;
    }
    if (!Boxes::getRetourItems().value().addAll(returns).ok())
        return false;

    QList<std::shared_ptr<AllUser>> users;
    for (int i = 0; i < kAchatBenchUsers; ++i) {
        auto u = std::make_shared<AllUser>();
        u->uid = QStringLiteral("u%1").arg(i);
        u->nom = QStringLiteral("Client %1").arg(i);
        for (auto *field : {&u->avatar, &u->telephone, &u->email, &u->role, &u->actif})
            *field = QString();
        u->auteur = QStringLiteral("a%1").arg(i);
        u->token = QStringLiteral("tok%1").arg(i);
        users << u;
    }
    if (!Boxes::getUsers().value().addAll(users).ok())
        return false;

    QList<std::shared_ptr<AllUpdate>> updates;
    for (int i = 0; i < kAchatBenchUpdates; ++i) {
        auto up = std::make_shared<AllUpdate>();
        up->upid = QString::number(i);
        up->table = QStringLiteral("vente");
        up->keyp = QString::number(i);
        up->auteur = QStringLiteral("tok");
        up->action = QStringLiteral("create");
        Json row{{"vid", JsonText::toStd(achatBenchVid(i * 5))}, {"montant", "1000"}};
        if (i == kAchatBenchUpdates - 1)
            row = Json{{"vid", JsonText::toStd(kAchatBenchVid)}, {"auteurs", Json::array({"tok42", "tok77"})}};
        up->setDataJson(Json::array({row}));
        updates << up;
    }
    if (!Boxes::getUpdates().value().addAll(updates).ok())
        return false;

    auto sale = std::make_shared<Json>(Json{{"vid", JsonText::toStd(kAchatBenchVid)}, {"montant", "150000"},
                                            {"recu", "150000"}, {"mode", "Carte"}, {"client", "u5000"}, {"nom", "C"},
                                            {"url_paiement", "https://pay.example/stripe/1"}});
    achatBenchScreen = new Achat(AchatSale::fromMap(sale));
    achatBenchScreen->resize(1200, 1000);
    achatBenchScreen->show();
    QCoreApplication::processEvents();
    return true;
}

void BM_PlainPassOverSaleLines(benchmark::State &state)
{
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
BENCHMARK(BM_PlainPassOverSaleLines)->Unit(benchmark::kMillisecond);

void BM_LoadItems(benchmark::State &state)
{
    for (auto _ : state) {
        achatBenchScreen->state().loadItems();
        benchmark::DoNotOptimize(achatBenchScreen->state().lines.size());
    }
    state.counters["lines"] = double(achatBenchScreen->state().lines.size());
    state.SetLabel("aim=3x:BM_PlainPassOverSaleLines");
}
BENCHMARK(BM_LoadItems)->Unit(benchmark::kMillisecond);

// What a redraw computes: figures, returns, products, sellers, link, state.
void BM_RedrawFigures(benchmark::State &state)
{
    AchatState &s = achatBenchScreen->state();
    for (auto _ : state) {
        const AchatTotals::Result totals = s.totals();
        int found = 0;
        for (const auto &line : s.lines)
            found += s.productFor(line->pid.value_or(QString())) != nullptr;
        benchmark::DoNotOptimize(totals.totalFinal);
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(s.getAuthorsNamesSync(s.sale()));
        benchmark::DoNotOptimize(s.isCancelled());
    }
    state.SetLabel("aim=50ms");
}
BENCHMARK(BM_RedrawFigures)->Unit(benchmark::kMillisecond);

// The whole redraw, the card's widgets included.
void BM_RedrawScreen(benchmark::State &state)
{
    for (auto _ : state) {
        achatBenchScreen->redrawNow();
        QCoreApplication::processEvents();
    }
    state.SetLabel("aim=50ms");
}
BENCHMARK(BM_RedrawScreen)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Log::setSink([](const QString &) {});
    if (!achatBenchFill())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete achatBenchScreen;
    return 0;
}
