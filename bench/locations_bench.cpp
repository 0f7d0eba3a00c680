// First paint of the locations list and of the dispatch screen over a large
// shop (50 locations, 20,000 products, 100,000 per-location records,
// 200,000 movements), against one plain pass over those boxes.
#include "bench_store.h"
#include "models/boxes.h"
#include "models/record_types.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "shop/pages/locations/locations_page.h"
#include "shop/pages/stock/stock_dispatch_page.h"

#include <QApplication>
#include <QPixmap>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Both 20,000 products and 100,000 records are multiples of 50, which spreads the records evenly:
// 2,000 for each location.
constexpr int locationCount = 50;
constexpr int productCount = 20000;
constexpr int recordCount = 100000;
constexpr int movementCount = 200000;

// Pads to six digits: 42 gives P000042.
QString pidOf(int i)
{
    return QStringLiteral("P%1").arg(i, 6, 10, QLatin1Char('0'));
}

// Pads to three digits: 7 gives L007.
QString locationOf(int i)
{
    return QStringLiteral("L%1").arg(i, 3, 10, QLatin1Char('0'));
}

void fill()
{
    // Static, so that the directory lasts until the program ends. QTemporaryDir deletes its folder
    // when destroyed, and a plain local would take the store's files away as soon as the fill
    // returned.
    static QTemporaryDir dir;
    openBenchStore(dir.path());
    QList<std::pair<StoreKey, std::shared_ptr<Location>>> locations;
    for (int i = 0; i < locationCount; ++i) {
        auto l = std::make_shared<Location>();
        l->locationId = locationOf(i);
        l->name = QStringLiteral("Emplacement %1").arg(i);
        // Types alternate, and the inactive locations below are 9, 19, 29, 39 and 49. Those are
        // odd numbers, so all five are of type ENTREPOT.
        l->type = i % 2 ? QStringLiteral("ENTREPOT") : QStringLiteral("BOUTIQUE");
        l->isActive = i % 10 != 9;
        l->address = QStringLiteral("Rue %1").arg(i);
        l->createdAt = QStringLiteral("2025-01-01T00:00:00");
        l->updatedAt = QStringLiteral("2025-01-01T00:00:00");
        // The key is the record's own id, which was set a few lines up; dereferencing an unset one
        // would be undefined.
        locations.append({StoreKey(*l->locationId), l});
    }
    (void)Boxes::getLocations().value().putAll(locations);

    QList<std::shared_ptr<AllProduct>> products;
    for (int i = 0; i < productCount; ++i) {
        auto p = std::make_shared<AllProduct>();
        p->pid = pidOf(i);
        p->nom = QStringLiteral("Produit %1").arg(i);
        p->upcean = QString();
        p->prix = QStringLiteral("1500");
        p->image = QString();
        p->shopid = QStringLiteral("12");
        // The same stock is written in two ways, "40.0" for each third product and "40" for the
        // others, so reading it has to cope with both.
        p->quant = i % 3 ? QStringLiteral("40") : QStringLiteral("40.0");
        p->tpd = QStringLiteral("Produit");
        p->typec = QStringLiteral("1");
        p->auteur = QStringLiteral("tok");
        products << p;
    }
    (void)Boxes::getProducts().value().addAll(products);

    QList<std::pair<StoreKey, std::shared_ptr<ProductLocationStock>>> records;
    // A product gets five records. Product 7 has records 7, 20007, 40007, 60007 and 80007, each at
    // L007 with 1.5 + 3 = 4.5, or 22.5 in total. That is the highest total here and stays below
    // the product's stock of 40.
    for (int i = 0; i < recordCount; ++i) {
        auto s = std::make_shared<ProductLocationStock>();
        s->stockId = QStringLiteral("S%1").arg(i);
        s->productId = pidOf(i % productCount);
        s->locationId = locationOf(i % locationCount);
        s->quantity = 1.5 + (i % 4);
        s->lastUpdated = QStringLiteral("2025-01-01T00:00:00");
        records.append({StoreKey(*s->stockId), s});
    }
    (void)Boxes::getProductLocationStocks().value().putAll(records);

    QList<std::pair<StoreKey, std::shared_ptr<StockMovement>>> movements;
    // Half the movements are internal transfers and half are sales. The destination is the next
    // location, and the modulo brings L049 round to L000.
    for (int i = 0; i < movementCount; ++i) {
        auto m = std::make_shared<StockMovement>();
        m->movementId = QStringLiteral("M%1").arg(i);
        m->productId = pidOf(i % productCount);
        m->setType(i % 2 ? StockMovementType::TRANSFERT_INTERNE : StockMovementType::VENTE);
        m->quantity = 1.0;
        m->stockBefore = 10.0;
        m->stockAfter = 10.0;
        m->date = QStringLiteral("2025-02-01T10:00:00");
        m->auteur = QStringLiteral("system");
        m->fromLocationId = locationOf(i % locationCount);
        m->toLocationId = locationOf((i + 1) % locationCount);
        movements.append({StoreKey(*m->movementId), m});
    }
    (void)Boxes::getStockMovements().value().putAll(movements);
}

// One plain pass over the four boxes the screens read, touching one field each.
void BM_PlainPassOverTheBoxes(benchmark::State &state)
{
    // The boxes are read afresh in each turn, so fetching the records counts as part of the
    // yardstick.
    for (auto _ : state) {
        qint64 n = 0;
        for (const auto &l : Boxes::getLocations().value().values())
            n += l->name.value_or(QString()).size();
        for (const auto &p : Boxes::getProducts().value().values())
            n += p->pid.value_or(QString()).size();
        double q = 0;
        for (const auto &s : Boxes::getProductLocationStocks().value().values())
            q += s->quantity.value_or(0.0);
        for (const auto &m : Boxes::getStockMovements().value().values())
            n += m->typeString.value_or(QString()).size();
        // Both totals are handed over, or the optimiser could remove the loops behind them.
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(q);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_PlainPassOverTheBoxes)->Unit(benchmark::kMillisecond);

// The indexes both screens build once per load.
void BM_IndexLoad(benchmark::State &state)
{
    for (auto _ : state) {
        // A new index for each turn, so that no turn profits from what an earlier one loaded.
        LocationIndex index;
        index.load();
        // Asks the loaded index one question, so its content is used within the timed part.
        benchmark::DoNotOptimize(index.hasProductsAvailableForDispatch());
    }
    state.SetLabel("aim=3x:BM_PlainPassOverTheBoxes");
}
BENCHMARK(BM_IndexLoad)->Unit(benchmark::kMillisecond);

// Builds a new page in each turn, shows it and renders it. Shared by both screens, which differ
// only in the type given.
template <class Page>
void firstPaint(benchmark::State &state)
{
    for (auto _ : state) {
        Page page;
        // A fixed size keeps the painted area the same from run to run.
        page.resize(1200, 860);
        page.show();
        // Handles the events that showing the page has queued before the picture is taken.
        QCoreApplication::processEvents();
        // Renders the page with its children into a pixmap, so the paint happens here and now and
        // not at some later event.
        benchmark::DoNotOptimize(page.grab());
        // Hiding the page is left out of the time.
        state.PauseTiming();
        page.hide();
        state.ResumeTiming();
    }
}

void BM_LocationsPageFirstPaint(benchmark::State &state)
{
    firstPaint<LocationsPage>(state);
    // Two limits for the same figure: one relative to the plain pass, one fixed.
    state.SetLabel("aim=3x:BM_PlainPassOverTheBoxes aim=300ms");
}
BENCHMARK(BM_LocationsPageFirstPaint)->Unit(benchmark::kMillisecond);

void BM_StockDispatchPageFirstPaint(benchmark::State &state)
{
    firstPaint<StockDispatchPage>(state);
    state.SetLabel("aim=3x:BM_PlainPassOverTheBoxes aim=300ms");
}
BENCHMARK(BM_StockDispatchPageFirstPaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Must come before the application object, which picks its platform plugin when constructed.
    // With "offscreen" no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Drops each log line, so writing them doesn't distort the times.
    Log::setSink([](const QString &) {});
    // Runs before the benchmarks start, so filling isn't timed and they all read the same boxes.
    fill();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
