// One location's detail screen and its internal-transfer product selector,
// for a location holding 300 and 3,000 products with as many internal
// transfers, in a shop of 20,000 products, 40,000 other per-location records
// and 50,000 other movements: first paint, the Mouvements tab, a scroll, the
// reload after a transfer, and the selector opened, searched and scrolled,
// against one plain pass over the boxes the screens read.
#include "bench_store.h"
#include "list_screen_bench.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "shop/pages/locations/internal_transfer_page.h"
#include "shop/pages/locations/location_detail_page.h"

#include <QPushButton>
#include <benchmark/benchmark.h>

namespace {

// These sizes set the cost of the plain pass as well as of the screens. The two measured locations
// add 3,300 records and 3,300 transfers on top, so the pass reads 43,300 records and 53,300
// movements.
constexpr int kPlaceProducts = 20000;
constexpr int kPlaceOtherRecords = 40000;
constexpr int kPlaceOtherMovements = 50000;
// Counts the other locations; with the two measured ones the box holds 22.
constexpr int kPlaceLocations = 20;

// Pads to six digits: 5 gives LP000005.
QString placePid(int i) { return QStringLiteral("LP%1").arg(i, 6, 10, QLatin1Char('0')); }
// The benchmark argument is part of the id, so 300 leads straight to LOC-300. placeFill and
// placeOf both rely on this.
QString placeId(int size) { return QStringLiteral("LOC-%1").arg(size); }
// Wraps at 20 locations, so index 20 gives LOC-O0 again. The letter O keeps these ids apart from
// those of the measured locations.
QString otherPlaceId(int i) { return QStringLiteral("LOC-O%1").arg(i % kPlaceLocations); }

// The number n decides everything that varies. With n = 7 the movement is MV7, its quantity is 1 +
// 7 % 4 = 4, and its date lies 7 * 631 = 4,417 seconds after 08:00, at 09:13:37 on 1 January 2024.
// A larger n therefore has a later date, and no two movements share one.
std::shared_ptr<StockMovement> placeMovement(qint64 n, const QString &pid, const QString &from, const QString &to)
{
    auto m = std::make_shared<StockMovement>();
    m->movementId = QStringLiteral("MV%1").arg(n);
    m->productId = pid;
    m->setType(StockMovementType::TRANSFERT_INTERNE);
    m->quantity = 1.0 + double(n % 4);
    m->stockBefore = 20.0;
    m->stockAfter = 20.0;
    m->date = QDateTime(QDate(2024, 1, 1), QTime(8, 0)).addSecs(n * 631).toString(Qt::ISODate);
    m->auteur = QStringLiteral("system");
    m->fromLocationId = from;
    m->toLocationId = to;
    // One movement in three has a note, so the list holds rows with and without one.
    if (n % 3 == 0)
        m->notes = QStringLiteral("Réassort du rayon");
    return m;
}

// Quantities run from 1.5 to 6.5 and never reach zero; n = 7 gives 2.5.
std::shared_ptr<ProductLocationStock> placeRecord(qint64 n, const QString &pid, const QString &location)
{
    auto s = std::make_shared<ProductLocationStock>();
    s->stockId = QStringLiteral("PLS%1").arg(n);
    s->productId = pid;
    s->locationId = location;
    s->quantity = 1.5 + double(n % 6);
    s->lastUpdated = QStringLiteral("2025-01-01T10:00:00");
    return s;
}

std::shared_ptr<Location> placeLocation(const QString &id, const QString &name)
{
    auto l = std::make_shared<Location>();
    l->locationId = id;
    l->name = name;
    l->type = QStringLiteral("ENTREPOT");
    l->isActive = true;
    l->address = QStringLiteral("Zone industrielle");
    l->createdAt = l->updatedAt = QStringLiteral("2024-01-01T00:00:00");
    return l;
}

// Fills the four boxes the screens and the plain pass read. The data directory is opened first,
// before any box is touched. Results of the bulk writes are dropped, so a refused write would show
// up as smaller lists and not as an error.
void placeFill()
{
    openTemporaryBenchDataDir();
    QList<std::pair<StoreKey, std::shared_ptr<Location>>> locations;
    for (int i = 0; i < kPlaceLocations; ++i)
        locations.append({StoreKey(otherPlaceId(i)), placeLocation(otherPlaceId(i), QStringLiteral("Dépôt %1").arg(i))});
    // These two sizes must match the Arg values of the benchmarks below, because placeOf looks the
    // location up by its size.
    for (int size : {300, 3000})
        locations.append({StoreKey(placeId(size)), placeLocation(placeId(size), QStringLiteral("Magasin %1").arg(size))});
    (void)Boxes::getLocations().value().putAll(locations);

    QList<std::shared_ptr<AllProduct>> products;
    for (int i = 0; i < kPlaceProducts; ++i) {
        auto p = std::make_shared<AllProduct>();
        p->pid = placePid(i);
        p->nom = QStringLiteral("Produit %1").arg(i);
        p->upcean = QStringLiteral("62%1").arg(i, 11, 10, QLatin1Char('0'));
        p->prix = QStringLiteral("1500");
        p->image = QString();
        p->shopid = QStringLiteral("12");
        p->quant = QStringLiteral("40");
        p->tpd = QStringLiteral("Produit");
        p->typec = QStringLiteral("1");
        p->auteur = QStringLiteral("tok");
        // One product in five has a marque. The measured locations take their products at indexes
        // 0, 5, 10 and so on, so each of theirs has one.
        if (i % 5 == 0)
            p->marque = QStringLiteral("Marque %1").arg(i % 13);
        products << p;
    }
    (void)Boxes::getProducts().value().addAll(products);

    QList<std::pair<StoreKey, std::shared_ptr<ProductLocationStock>>> records;
    // Counts on through both loops, which keeps the stock ids unique: PLS0 to PLS39999 for the
    // other locations, then 300 ids for the small one and 3,000 for the large one, ending at
    // PLS43299. A restart would overwrite earlier records under the same key.
    qint64 n = 0;
    for (int i = 0; i < kPlaceOtherRecords; ++i, ++n)
        records.append({StoreKey(QStringLiteral("PLS%1").arg(n)), placeRecord(n, placePid(i % kPlaceProducts), otherPlaceId(i))});
    // Steps through the products by five. The highest index is 2,999 * 5 = 14,995, below 20,000,
    // so a product appears once per measured location. A size above 4,000 would start to repeat
    // products.
    for (int size : {300, 3000})
        for (int i = 0; i < size; ++i, ++n)
            records.append({StoreKey(QStringLiteral("PLS%1").arg(n)), placeRecord(n, placePid(i * 5 % kPlaceProducts), placeId(size))});
    (void)Boxes::getProductLocationStocks().value().putAll(records);

    QList<std::pair<StoreKey, std::shared_ptr<StockMovement>>> movements;
    // Starting again at 0 is fine, since movements have their own prefix and their own box.
    n = 0;
    // Source and destination are neighbours and always differ: index 19 goes from LOC-O19 to
    // LOC-O0.
    for (int i = 0; i < kPlaceOtherMovements; ++i, ++n)
        movements.append({StoreKey(QStringLiteral("MV%1").arg(n)),
                          placeMovement(n, placePid(i % kPlaceProducts), otherPlaceId(i), otherPlaceId(i + 1))});
    // Transfers alternate in direction. For size 300, i = 1 leaves LOC-300 for LOC-O1 and i = 2
    // comes from LOC-O2 into LOC-300, so half are outgoing and half incoming.
    for (int size : {300, 3000})
        for (int i = 0; i < size; ++i, ++n)
            movements.append({StoreKey(QStringLiteral("MV%1").arg(n)),
                              placeMovement(n, placePid(i * 5 % kPlaceProducts), i % 2 ? placeId(size) : otherPlaceId(i),
                                            i % 2 ? otherPlaceId(i) : placeId(size))});
    (void)Boxes::getStockMovements().value().putAll(movements);
}

// Needs placeFill to have run, and a size it stored: 300 or 3,000.
std::shared_ptr<Location> placeOf(int size) { return Boxes::getLocations().value().get(StoreKey(placeId(size))); }

// Does the least work the detail screen's data calls for: a map of product names, then the
// location's records joined to it, then its internal transfers. The cost comes mostly from the
// whole boxes, since the loops visit records of other locations too.
void BM_LocationPlainPass(benchmark::State &state)
{
    const QString id = placeId(int(state.range(0)));
    for (auto _ : state) {
        double sum = 0;
        // Holds the length of each name by product id, so joining a record costs one lookup and
        // not a search through 20,000 products.
        QHash<QString, int> names;
        for (const auto &p : Boxes::getProducts().value().values())
            names.insert(p->pid.value_or(QString()), int(p->nom.value_or(QString()).size()));
        for (const auto &s : Boxes::getProductLocationStocks().value().values())
            if (s->locationId.value_or(QString()) == id)
                sum += s->quantity.value_or(0.0) + names.value(s->productId.value_or(QString()));
        for (const auto &m : Boxes::getStockMovements().value().values())
            if ((m->fromLocationId == id || m->toLocationId == id) && m->type() == StockMovementType::TRANSFERT_INTERNE)
                sum += m->quantity.value_or(0.0) + m->date.value_or(QString()).size();
        // Keeps the sum alive, so the optimiser can't drop the loops that feed it.
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel("yardstick");
}
// Google Benchmark appends the argument to the name. The aims below refer to
// BM_LocationPlainPass/300 and /3000 as text, so a rename or a new size must be carried over to
// them.
BENCHMARK(BM_LocationPlainPass)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_LocationDetailFirstPaint(benchmark::State &state)
{
    // Fetched before the timing, so the lookup isn't part of the paint.
    const auto location = placeOf(int(state.range(0)));
    timeFirstPaints(state, [&] { return new LocationDetailPage(location); });
    // Each size is held against the plain pass of its own size.
    state.SetLabel(aimsAtSize(state, 300, "aim=300ms aim=3x:BM_LocationPlainPass/300",
                            "aim=300ms aim=3x:BM_LocationPlainPass/3000"));
}
BENCHMARK(BM_LocationDetailFirstPaint)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

// A tap on the Mouvements tab, to its painted list.
void BM_LocationMovementsTabTap(benchmark::State &state)
{
    auto page = openListScreen<LocationDetailPage>(placeOf(int(state.range(0))));
    // Both buttons are found once, ahead of the loop, so the search through the child widgets
    // isn't timed.
    auto *movements = shownChild<QPushButton>(page.get(), QStringLiteral("movementsTab"));
    auto *stock = shownChild<QPushButton>(page.get(), QStringLiteral("stockTab"));
    for (auto _ : state) {
        movements->click();
        benchmark::DoNotOptimize(drawNow(page.get()));
        // Going back to the stock tab, with its paint, stays off the clock. Without it the next
        // click would land on a tab that is already chosen.
        state.PauseTiming();
        stock->click();
        drawNow(page.get());
        state.ResumeTiming();
    }
    state.SetLabel(aimsAtSize(state, 300, "aim=50ms", "aim=50ms aim=1.5x:BM_LocationMovementsTabTap/300"));
}
BENCHMARK(BM_LocationMovementsTabTap)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_LocationMovementsScroll(benchmark::State &state)
{
    auto page = openListScreen<LocationDetailPage>(placeOf(int(state.range(0))));
    // The list is looked up among shown children, so its tab must be chosen and painted first.
    shownChild<QPushButton>(page.get(), QStringLiteral("movementsTab"))->click();
    drawNow(page.get());
    QAbstractScrollArea *area = scrollAreaOf(shownChild(page.get(), QStringLiteral("movementsList")));
    timeScrolls(state, page.get(), area);
    state.SetLabel(aimsAtSize(state, 300, "aim=50ms", "aim=50ms aim=1.5x:BM_LocationMovementsScroll/300"));
}
BENCHMARK(BM_LocationMovementsScroll)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

// A transfer stored (not timed), then the reload the screen runs after it.
void BM_LocationReloadAfterTransfer(benchmark::State &state)
{
    const int size = int(state.range(0));
    auto page = openListScreen<LocationDetailPage>(placeOf(size));
    shownChild<QPushButton>(page.get(), QStringLiteral("movementsTab"))->click();
    drawNow(page.get());
    // Far above the fill's last number, 53,299, so each put adds a movement instead of replacing
    // one. It also gives them the latest dates in the box.
    qint64 n = 9000000;
    // The first callback stores one outgoing transfer and moves n on, the second reloads the page.
    // Nothing here removes the stored movements, so they stay for the benchmarks that follow in
    // the same run.
    timeReloads(
        state, page.get(),
        [&] {
            (void)Boxes::getStockMovements().value().put(StoreKey(QStringLiteral("MV%1").arg(n)),
                                                           placeMovement(n, placePid(int(n % 100)), placeId(size), otherPlaceId(3)));
            ++n;
        },
        [&] { page->loadData(); });
    state.SetLabel(aimsAtSize(state, 300, "aim=50ms", "aim=50ms aim=1.5x:BM_LocationReloadAfterTransfer/300"));
}
BENCHMARK(BM_LocationReloadAfterTransfer)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

// ---- Internal transfer ------------------------------------------------------

void BM_TransferPageFirstPaint(benchmark::State &state)
{
    const auto location = placeOf(int(state.range(0)));
    timeFirstPaints(state, [&] { return new InternalTransferPage(location); });
    state.SetLabel(aimsAtSize(state, 300, "aim=300ms aim=3x:BM_LocationPlainPass/300",
                            "aim=300ms aim=3x:BM_LocationPlainPass/3000"));
}
BENCHMARK(BM_TransferPageFirstPaint)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

// Returns the page to its state before the selector opened. When no close button is shown nothing
// is clicked, but the wait still takes place.
void closeSelector(QWidget *page)
{
    if (auto *close = shownChild<QPushButton>(page, QStringLiteral("selectorClose")))
        close->click();
    settleFor(400);
}

// The tap on the product box: the selector's sheet, painted.
void BM_TransferSelectorOpen(benchmark::State &state)
{
    auto page = openListScreen<InternalTransferPage>(placeOf(int(state.range(0))));
    for (auto _ : state) {
        page->showProductSelector();
        benchmark::DoNotOptimize(drawNow(page.get()));
        // Closing and its wait are left out of the time, and the next turn opens the selector from
        // a closed state again.
        state.PauseTiming();
        closeSelector(page.get());
        state.ResumeTiming();
    }
    state.SetLabel(aimsAtSize(state, 300, "aim=50ms", "aim=50ms aim=1.5x:BM_TransferSelectorOpen/300"));
}
BENCHMARK(BM_TransferSelectorOpen)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_TransferSelectorKeystroke(benchmark::State &state)
{
    auto page = openListScreen<InternalTransferPage>(placeOf(int(state.range(0))));
    page->showProductSelector();
    // Lets the opening finish before the field is looked up, so none of that work falls into the
    // first keystroke.
    settleFor(400);
    auto *field = shownChild<QLineEdit>(page.get(), QStringLiteral("selectorSearch"));
    // Each upcean of the fill starts with 62 and so contains the typed "2".
    timeKeystrokes(state, page.get(), field, QStringLiteral("2"));
    state.SetLabel(aimsAtSize(state, 300, "aim=50ms", "aim=50ms aim=1.5x:BM_TransferSelectorKeystroke/300"));
}
BENCHMARK(BM_TransferSelectorKeystroke)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_TransferSelectorScroll(benchmark::State &state)
{
    auto page = openListScreen<InternalTransferPage>(placeOf(int(state.range(0))));
    page->showProductSelector();
    settleFor(400);
    // The scroll area is reached through one of its rows, which has to be on show by then; hence
    // the wait above.
    QAbstractScrollArea *area = scrollAreaOf(shownChild(page.get(), QStringLiteral("selectorRow")));
    timeScrolls(state, page.get(), area);
    state.SetLabel(aimsAtSize(state, 300, "aim=50ms", "aim=50ms aim=1.5x:BM_TransferSelectorScroll/300"));
}
BENCHMARK(BM_TransferSelectorScroll)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

} // namespace

// The fill is handed over as a function and not called here, so the shared runner decides when it
// runs.
int main(int argc, char **argv)
{
    return runListBenchmarks(argc, argv, placeFill);
}
