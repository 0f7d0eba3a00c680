// The table tab's catalogue: 20,000 products with 100,000 stock entries at
// one point of sale, 2,000 products with 10,000 entries at another. The
// offer rule, the search and the data of every card (stock, sale price,
// alerts, expiry) over the 20,000; then the screen itself at both sizes,
// opened at the point of sale of the user's open register: its first paint,
// its opening while the product list loads slice by slice, a tap on a card,
// a keystroke in the search, a resize and a customer picked. Each against a
// plain pass over the products that the screen reads.
#include "bench_store.h"
#include "bench_ui.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "providers/product_list_notifier.h"
#include "services/stock/stock_service.h"
#include "vente/vente.h"
#include "vente/vente_catalogue.h"
#include "vente/vente_hooks.h"
#include "vente/ventab/vente_tab.h"
#include "vente/ventab/vente_tab_state.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int productCount = 20000;
constexpr int stockCount = 100000;
constexpr int smallProductCount = 2000;
constexpr int smallStockCount = 10000;
// The two points of sale: the small one first.
const QString smallPoint = QStringLiteral("PA");
const QString largePoint = QStringLiteral("PB");

const char *const dishes[] = {"Thiéboudienne", "Yassa poulet", "Mafé", "Riz gras", "Pastels", "Dibi", "Thiakry",
                              "Bissap", "Bouye", "Café Touba"};

QList<std::shared_ptr<AllProduct>> tabBenchProducts(int count, qint64 firstPid, const QString &point)
{
    QList<std::shared_ptr<AllProduct>> batch;
    for (int i = 0; i < count; ++i) {
        auto p = std::make_shared<AllProduct>();
        p->pid = QString::number(firstPid + i);
        p->nom = QString::fromUtf8(dishes[i % 10]) + QStringLiteral(" ") + QString::number(i);
        p->upcean = QString::number(6000000000000LL + (firstPid - 1700000000000LL + i) * 7919LL);
        p->prix = QString::number(500 + (i % 40) * 125);
        p->image = QString();
        p->shopid = QStringLiteral("12");
        p->quant = QString::number(i % 50);
        p->tpd = i % 10 == 0 ? QStringLiteral("Service") : QStringLiteral("Produit");
        p->typec = QStringLiteral("1");
        p->auteur = QStringLiteral("tok");
        p->marque = QStringLiteral("Maison");
        p->modele = QStringLiteral("Portion ") + QString::number(i % 3);
        p->categorie = i % 2 ? QStringLiteral("Plats") : QStringLiteral("Boissons");
        p->dateModification = QStringLiteral("2024-01-15 10:00");
        p->pointDeVenteId = point;
        batch << p;
    }
    return batch;
}

QList<std::shared_ptr<AllStock>> tabBenchStocks(int count, qint64 firstPid, int products)
{
    QList<std::shared_ptr<AllStock>> stocks;
    for (int i = 0; i < count; ++i) {
        auto s = std::make_shared<AllStock>();
        s->sid = QString::number(firstPid + 10000000LL + i);
        s->productkey = QString::number(firstPid + (i * 7) % products);
        s->achat = QStringLiteral("200");
        s->quant = QString::number(1 + i % 12);
        s->provider = QString();
        s->date = QStringLiteral("2024-%1-%2 09:30").arg(1 + i % 12, 2, 10, QLatin1Char('0')).arg(1 + i % 28, 2, 10, QLatin1Char('0'));
        s->auteur = QStringLiteral("tok");
        s->vente = QString::number(600 + (i % 50) * 100);
        stocks << s;
    }
    return stocks;
}

struct TabCatalogue
{
    QTemporaryDir dir;
    // The 20,000 products of the large point of sale.
    QList<std::shared_ptr<AllProduct>> products;
    std::shared_ptr<AllCaisse> caisse;

    TabCatalogue()
    {
        openBenchDataDir(dir.path());
        Preferences::instance().setString(QStringLiteral("token"), QStringLiteral("tok"));
        Preferences::instance().setString(QStringLiteral("shopid"), QStringLiteral("12"));
        (void)Boxes::getProducts().value().addAll(tabBenchProducts(productCount, 1700000000000LL, largePoint));
        (void)Boxes::getProducts().value().addAll(tabBenchProducts(smallProductCount, 1800000000000LL, smallPoint));
        (void)Boxes::getStocks().value().addAll(tabBenchStocks(stockCount, 1700000000000LL, productCount));
        (void)Boxes::getStocks().value().addAll(tabBenchStocks(smallStockCount, 1800000000000LL, smallProductCount));
        for (const auto &p : Boxes::getProducts().value().values())
            if (p->pointDeVenteId == largePoint)
                products << p;
        for (const auto &p : Boxes::getProducts().value().values())
            (void)StockService::instance().getCurrentStock(*p->pid);
        // The user's open register, whose point of sale the screen works for.
        caisse = std::make_shared<AllCaisse>();
        for (std::optional<QString> *f : {&caisse->cash, &caisse->om, &caisse->wave, &caisse->paypal, &caisse->carte,
                                          &caisse->credit, &caisse->depense, &caisse->fond})
            *f = QStringLiteral("0");
        caisse->datec = QStringLiteral("2024-06-01 08:00");
        caisse->cid = caisse->vcid = QStringLiteral("c1");
        caisse->auteur = QStringLiteral("tok");
        caisse->commentaire = QStringLiteral("ouverture");
        caisse->etat = QStringLiteral("1");
        caisse->pointDeVenteId = largePoint;
        (void)Boxes::getCaisses().value().add(caisse);
    }

    // The register's point of sale becomes the one holding `size` products.
    void workAt(int size)
    {
        const QString point = size == smallProductCount ? smallPoint : largePoint;
        if (caisse->pointDeVenteId == point)
            return;
        caisse->pointDeVenteId = point;
        (void)caisse->save();
    }
};

TabCatalogue &catalogue()
{
    static TabCatalogue c;
    return c;
}

AllVentab benchTab()
{
    AllVentab tab;
    tab.vtid = BusinessId::nextText();
    tab.tabid = QStringLiteral("t1");
    return tab;
}

void cardsOf(const VenteTabState &st)
{
    VenteTabState::ProductList offered;
    for (const auto &p : catalogue().products)
        if (VenteTabState::shouldDisplayProduct(*p))
            offered << p;
    for (const auto &p : st.filteredProducts(offered))
        benchmark::DoNotOptimize(VenteCatalogue::cardData(p));
}

// The yardstick: one case-insensitive pass over the names.
void BM_PlainPassOverProducts(benchmark::State &state)
{
    const auto &products = catalogue().products;
    for (auto _ : state) {
        int found = 0;
        for (const auto &p : products)
            found += p->nom->contains(QStringLiteral("riz"), Qt::CaseInsensitive);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_PlainPassOverProducts)->Unit(benchmark::kMillisecond);

// Opening the tab: every offered product's card data.
void BM_TabCatalogueBuild(benchmark::State &state)
{
    VenteTabState st(benchTab());
    for (auto _ : state)
        cardsOf(st);
}
BENCHMARK(BM_TabCatalogueBuild)->Unit(benchmark::kMillisecond);

// One keystroke in the search field: the filter and the matching cards.
void BM_TabSearchKeystroke(benchmark::State &state)
{
    VenteTabState st(benchTab());
    st.setSearchText(QStringLiteral("riz"));
    for (auto _ : state)
        cardsOf(st);
}
BENCHMARK(BM_TabSearchKeystroke)->Unit(benchmark::kMillisecond);


// The yardstick of the screen: one pass over the products of the box that
// reads what the tab reads of each (point of sale, kind, quantity and the
// five searched texts).
void BM_PlainPassOverTabProducts(benchmark::State &state)
{
    catalogue().workAt(int(state.range(0)));
    const QString point = state.range(0) == smallProductCount ? smallPoint : largePoint;
    for (auto _ : state) {
        qsizetype read = 0;
        Boxes::getProducts().value().forEachRecordReading(
            [&](const StoreKey &, const AllProduct &p) {
                if (p.pointDeVenteId.value_or(QString()) != point)
                    return;
                read += p.tpd.value_or(QString()).size() + p.quant.value_or(QString()).size()
                        + p.nom.value_or(QString()).size() + p.upcean.value_or(QString()).size()
                        + p.marque.value_or(QString()).size() + p.modele.value_or(QString()).size()
                        + p.categorie.value_or(QString()).size();
            },
            &AllProduct::pointDeVenteId, &AllProduct::tpd, &AllProduct::quant, &AllProduct::nom, &AllProduct::upcean,
            &AllProduct::marque, &AllProduct::modele, &AllProduct::categorie);
        benchmark::DoNotOptimize(read);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_PlainPassOverTabProducts)->Arg(smallProductCount)->Arg(productCount)->Unit(benchmark::kMillisecond);

ProductListNotifier *tabProductList()
{
    return Vente::fallbackHolders().products;
}

// A tab screen 1600 wide (the product grid beside the cart panel), opened
// once the product list of its point of sale is loaded.
struct OpenTab
{
    std::unique_ptr<VenteTab> tab;

    bool opened = false;

    explicit OpenTab(int size)
    {
        catalogue().workAt(size);
        ProductListNotifier *list = tabProductList();
        benchWaitUntil([list] { return !list->isLoading(); }, 120000);
        list->loadIfNeeded(size == smallProductCount ? smallPoint : largePoint);
        benchWaitUntil([list] { return !list->isLoading(); }, 120000);
        tab = std::make_unique<VenteTab>(benchTab());
        tab->resize(1600, 900);
        tab->show();
        opened = benchWaitUntil([this] { return benchFindShown(tab.get(), QStringLiteral("product_card_")) != nullptr; }, 180000);
        benchSettle(50);
    }
    // Whether the screen opened with its cards; the benchmark stops when not.
    bool check(benchmark::State &state) const
    {
        if (!opened)
            state.SkipWithError("the screen did not show its cards within three minutes");
        return opened;
    }
};

// Waits until the shared product list is no longer loading (outside timing).
void tabListIdle()
{
    ProductListNotifier *list = tabProductList();
    benchWaitUntil([list] { return !list->isLoading(); }, 120000);
}

// From the screen's creation to its first painted product cards (wall clock),
// the product list not yet loaded.
void BM_TabFirstPaint(benchmark::State &state)
{
    const int size = int(state.range(0));
    catalogue().workAt(size);
    for (auto _ : state) {
        tabProductList()->invalidate();
        QElapsedTimer clock;
        clock.start();
        auto tab = std::make_unique<VenteTab>(benchTab());
        tab->resize(1600, 900);
        tab->show();
        benchWaitUntil([&tab] { return benchFindShown(tab.get(), QStringLiteral("product_card_")) != nullptr; }, 600000);
        tab->repaint();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        tab.reset();
        tabListIdle();
        benchSettle(20);
        state.ResumeTiming();
    }
    state.SetLabel(QStringLiteral("aim=300ms aim=3x:BM_PlainPassOverTabProducts/%1").arg(size).toStdString());
}
BENCHMARK(BM_TabFirstPaint)->Arg(smallProductCount)->Arg(productCount)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The UI thread's CPU time from the screen's creation until the whole
// product list has arrived (slice after slice) and been drawn; a screen
// that has not finished after one minute is measured up to there (capped).
struct LoadRun
{
    double seconds = 0;
    int changes = 0;
    bool capped = false;
};

LoadRun tabOpenWhileLoading(int size)
{
    catalogue().workAt(size);
    tabListIdle();
    ProductListNotifier *list = tabProductList();
    list->invalidate();
    LoadRun run;
    const QMetaObject::Connection counting = QObject::connect(list, &ProductListNotifier::changed, [&run] { ++run.changes; });
    const qint64 start = benchThreadCpuNs();
    auto tab = std::make_unique<VenteTab>(benchTab());
    tab->resize(1600, 900);
    tab->show();
    const bool done = benchWaitUntil([list, size] { return !list->isLoading() && list->products().size() == size; }, 60000, 50);
    benchSettle(30);
    run.seconds = double(benchThreadCpuNs() - start) / 1e9;
    QObject::disconnect(counting);
    run.capped = !done;
    tab.reset();
    tabListIdle();
    benchSettle(20);
    return run;
}

constexpr int loadRuns = 2;

// Two openings per size, shared by the two benchmarks below.
const QList<LoadRun> &tabLoadRuns(int size)
{
    static QHash<int, QList<LoadRun>> runs;
    QList<LoadRun> &mine = runs[size];
    while (mine.size() < loadRuns)
        mine << tabOpenWhileLoading(size);
    return mine;
}

void BM_TabOpenWhileLoading(benchmark::State &state)
{
    const QList<LoadRun> &runs = tabLoadRuns(int(state.range(0)));
    int i = 0;
    for (auto _ : state)
        state.SetIterationTime(runs[i++ % loadRuns].seconds);
    state.counters["changes"] = runs.last().changes;
    state.counters["capped"] = runs.last().capped ? 1 : 0;
    state.SetLabel("aim=300ms");
}
BENCHMARK(BM_TabOpenWhileLoading)->Arg(smallProductCount)->Arg(productCount)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(loadRuns);

// The same opening, per change of the product list (one loaded slice).
void BM_TabLoadedSlice(benchmark::State &state)
{
    const QList<LoadRun> &runs = tabLoadRuns(int(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        const LoadRun &run = runs[i++ % loadRuns];
        state.SetIterationTime(run.seconds / std::max(1, run.changes));
    }
    state.counters["changes"] = runs.last().changes;
    state.counters["capped"] = runs.last().capped ? 1 : 0;
    state.SetLabel(benchGrowthAims(state, smallProductCount, "BM_TabLoadedSlice", QStringLiteral("aim=50ms")));
}
BENCHMARK(BM_TabLoadedSlice)->Arg(smallProductCount)->Arg(productCount)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(loadRuns);

// The shared product list loading slice by slice with no screen watching
// it: the part of the opening above that is the list's own.
void BM_ProductListLoadAlone(benchmark::State &state)
{
    const int size = int(state.range(0));
    catalogue().workAt(size);
    for (auto _ : state) {
        tabListIdle();
        ProductListNotifier *list = tabProductList();
        list->invalidate();
        const qint64 start = benchThreadCpuNs();
        list->loadIfNeeded(size == smallProductCount ? smallPoint : largePoint);
        benchWaitUntil([list] { return !list->isLoading(); }, 120000, 50);
        state.SetIterationTime(double(benchThreadCpuNs() - start) / 1e9);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_ProductListLoadAlone)->Arg(smallProductCount)->Arg(productCount)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// One tap on the first card: the line goes into the cart, the tab record
// is written, the screen follows.
void BM_TabTap(benchmark::State &state)
{
    OpenTab open(int(state.range(0)));
    if (!open.check(state))
        return;
    benchManualTimes(state, [&open] { return benchTapSeconds(open.tab.get(), QStringLiteral("product_card_")); });
    state.counters["lines"] = double(open.tab->state().selected().size());
    state.SetLabel(benchGrowthAims(state, smallProductCount, "BM_TabTap", QStringLiteral("aim=50ms")));
}
BENCHMARK(BM_TabTap)->Arg(smallProductCount)->Arg(productCount)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// One keystroke in the search field ("riz" then "riz 1", "riz", "riz 1"…),
// up to the redrawn catalogue.
void BM_TabKeystroke(benchmark::State &state)
{
    OpenTab open(int(state.range(0)));
    if (!open.check(state))
        return;
    auto *search = open.tab->findChild<QLineEdit *>(QStringLiteral("searchField"));
    for (const char *c : {"r", "i", "z", " "})
        benchKey(search, QString::fromLatin1(c));
    benchSettle(400);
    benchTypeInTurn(state, search, QStringLiteral("1"));
    state.SetLabel(benchGrowthAims(state, smallProductCount, "BM_TabKeystroke", QStringLiteral("aim=50ms")));
}
BENCHMARK(BM_TabKeystroke)->Arg(smallProductCount)->Arg(productCount)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

// The window made narrower or wider by 100 pixels (the grid keeps its
// columns), up to the redrawn screen.
void BM_TabResize(benchmark::State &state)
{
    OpenTab open(int(state.range(0)));
    if (!open.check(state))
        return;
    bool narrower = true;
    benchManualTimes(state, [&open, &narrower] {
        const bool now = narrower;
        narrower = !narrower;
        return benchCpuSeconds([&open, now] { open.tab->resize(now ? 1500 : 1600, 900); }, 30);
    });
    state.SetLabel(benchGrowthAims(state, smallProductCount, "BM_TabResize", QStringLiteral("aim=50ms")));
}
BENCHMARK(BM_TabResize)->Arg(smallProductCount)->Arg(productCount)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

// A customer chosen in the picker (answered at once), up to the redrawn screen.
void BM_TabCustomerPick(benchmark::State &state)
{
    VenteHooks::setPickCustomer([](QWidget *, const VenteHooks::PickerFlags &, std::function<void(const ContactInfo &)> done) {
        done(QVariantList{QStringLiteral("c1"), QStringLiteral("tok-c1"), QStringLiteral("Awa"), QStringLiteral("771234567"),
                          QVariant(), QVariant(), QVariant(), QVariant(), QVariant()});
    });
    OpenTab open(int(state.range(0)));
    if (!open.check(state)) {
        VenteHooks::resetAll();
        return;
    }
    benchManualTimes(state, [&open] { return benchCpuSeconds([&open] { open.tab->pickCustomer(); }, 30); });
    VenteHooks::resetAll();
    state.SetLabel(benchGrowthAims(state, smallProductCount, "BM_TabCustomerPick", QStringLiteral("aim=50ms")));
}
BENCHMARK(BM_TabCustomerPick)->Arg(smallProductCount)->Arg(productCount)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Log::setSink([](const QString &) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
