// Current stock of the 30 cards of a catalogue page over a shop's history
// (300,000 sale lines, 100,000 sales, 50,000 stock entries, 10,000
// inventories), against one plain scan of the sale lines.
#include "bench_store.h"
#include "models/boxes.h"
#include "models/record_types.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "services/stock/stock_reading.h"
#include "services/stock/stock_service.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// These counts depend on each other: fill() ties line i to sale i / 3, so 300,000 lines give
// exactly three to each of the 100,000 sales. Raising lineCount alone would produce lines whose
// sale is not stored.
constexpr int productCount = 30;
constexpr int saleCount = 100000;
constexpr int lineCount = 300000;
constexpr int entryCount = 50000;
constexpr int inventoryCount = 10000;

// The index is padded to five digits, so 7 gives 1717000000007. fill() and the benchmarks both
// build their keys here, which is what makes a lookup find the stored rows.
QString pidOf(int i)
{
    return QStringLiteral("17170000%1").arg(i, 5, 10, QLatin1Char('0'));
}

// Both arguments wrap, so a caller can pass a growing counter. The days stay within 500 from 1
// January 2023, and the 36,000 seconds are ten hours, which keeps the times from 08:00 to just
// before 18:00.
QString dateOf(int dayOffset, int second)
{
    const QDateTime at = QDateTime(QDate(2023, 1, 1), QTime(8, 0)).addDays(dayOffset % 500).addSecs(second % 36000);
    return StockReading::recordDate(at);
}

void fill()
{
    // Static, because the directory is deleted when this object is destroyed: a plain local would
    // take the store's files away at the end of fill(), before any benchmark ran.
    static QTemporaryDir dir;
    openBenchStore(dir.path());
    QList<std::shared_ptr<AllProduct>> products;
    for (int i = 0; i < productCount; ++i) {
        auto p = std::make_shared<AllProduct>();
        p->pid = pidOf(i);
        p->nom = QStringLiteral("Produit %1").arg(i);
        p->upcean = QString();
        p->prix = QStringLiteral("1500");
        p->image = QString();
        p->shopid = QStringLiteral("12");
        p->quant = QStringLiteral("100");
        p->tpd = QStringLiteral("Produit");
        p->typec = QStringLiteral("1");
        p->auteur = QStringLiteral("tok");
        products << p;
    }
    (void)Boxes::getProducts().value().addAll(products);

    QList<std::shared_ptr<AllVente>> sales;
    for (int i = 0; i < saleCount; ++i) {
        auto v = std::make_shared<AllVente>();
        v->vid = QString::number(1700000000000LL + i);
        // Dividing by 200 puts 200 sales on each day, and the last sale falls on day 499, so the
        // day never wraps and the sales run in date order from day to day.
        v->date = dateOf(i / 200, i * 7).left(16); // stored sale dates are to the minute
        v->montant = QStringLiteral("4500");
        v->client = QString();
        v->type = QStringLiteral("1");
        v->recu = QStringLiteral("4500");
        v->auteur = QStringLiteral("tok");
        v->mode = QStringLiteral("Espèces");
        v->cpar = QString();
        v->mtc = QStringLiteral("0");
        v->motif = QString();
        sales << v;
    }
    (void)Boxes::getVentes().value().addAll(sales);

    QList<std::shared_ptr<AllItem>> lines;
    for (int i = 0; i < lineCount; ++i) {
        auto l = std::make_shared<AllItem>();
        l->id = QString::number(1800000000000LL + i);
        l->vid = QString::number(1700000000000LL + i / 3);
        l->nom = QStringLiteral("Produit");
        l->pid = pidOf(i % productCount);
        // 30 is a multiple of 10, so the fractional quantity always falls on products 0, 10 and
        // 20. Product 7, the one the scans look for, has 10,000 lines of 1 and a sum of 10,000.
        l->quant = i % 10 == 0 ? QStringLiteral("1.5") : QStringLiteral("1");
        l->prix = QStringLiteral("1500");
        lines << l;
    }
    (void)Boxes::getItems().value().addAll(lines);

    QList<std::shared_ptr<AllStock>> entries;
    for (int i = 0; i < entryCount; ++i) {
        auto s = std::make_shared<AllStock>();
        s->sid = QString::number(1900000000000LL + i);
        s->productkey = pidOf(i % productCount);
        s->achat = QStringLiteral("1000");
        s->quant = QStringLiteral("10");
        s->provider = QStringLiteral("Fournisseur");
        // With 100 entries a day the last one is on day 499, the same span as the sales.
        s->date = dateOf(i / 100, i * 13);
        s->auteur = QStringLiteral("tok");
        s->vente = QString();
        entries << s;
    }
    (void)Boxes::getStocks().value().addAll(entries);

    QList<std::shared_ptr<AllInventory>> inventories;
    for (int i = 0; i < inventoryCount; ++i) {
        auto inv = std::make_shared<AllInventory>();
        inv->invid = QString::number(2000000000000LL + i);
        inv->productId = pidOf(i % productCount);
        inv->qtt = QStringLiteral("50");
        inv->qtr = QStringLiteral("48");
        // The difference of the two figures above, 48 - 50; it is written out as text and has to
        // follow them if they change.
        inv->qte = QStringLiteral("-2");
        inv->ecr = QStringLiteral("0");
        // 20 inventories a day also end on day 499. Product 7 has its last one at i = 9997, on
        // that final day, so its inventories are spread through the whole history.
        inv->date = dateOf(i / 20, i * 17);
        inv->auteur = QStringLiteral("tok");
        inventories << inv;
    }
    (void)Boxes::getInventors().value().addAll(inventories);
}

// What each card would cost without kept figures: the sale lines read once.
void BM_PlainScanOfSaleLines(benchmark::State &state)
{
    const QString pid = pidOf(7);
    for (auto _ : state) {
        double sold = 0;
        for (const auto &line : Boxes::getItems().value().values()) {
            // A line without a pid compares as empty text and is passed over, and a quantity that
            // yields no number adds 0, so incomplete lines do not stop the scan.
            if (line->pid.value_or(QString()).trimmed() == pid)
                sold += StockReading::quantity(line->quant.value_or(QString())).value_or(0.0);
        }
        // The sum is used nowhere else; without this the compiler would be free to drop the work
        // being timed.
        benchmark::DoNotOptimize(sold);
    }
}
BENCHMARK(BM_PlainScanOfSaleLines)->Unit(benchmark::kMillisecond);

// The same scan without copying the lines out of the box first.
void BM_PlainScanOfSaleLinesInPlace(benchmark::State &state)
{
    const QString pid = pidOf(7);
    // The box is fetched once, outside the timed loop, so that only the walk over its entries is
    // measured.
    Box *box = Boxes::getItems().value().box();
    for (auto _ : state) {
        double sold = 0;
        box->forEachEntry([&](const StoreKey &, const StoreValue &value) {
            const auto *line = static_cast<const AllItem *>(value.toRecord().get());
            if (line->pid.value_or(QString()).trimmed() == pid)
                sold += StockReading::quantity(line->quant.value_or(QString())).value_or(0.0);
        });
        benchmark::DoNotOptimize(sold);
    }
}
BENCHMARK(BM_PlainScanOfSaleLinesInPlace)->Unit(benchmark::kMillisecond);

// The first card after start-up (or after a box was replaced): every box read.
void BM_FirstComputation(benchmark::State &state)
{
    for (auto _ : state) {
        // Forgetting what was kept is not part of a first computation.
        state.PauseTiming();
        // Needed in every iteration: the call below leaves figures behind, and from the second
        // round on the benchmark would otherwise time a warm read.
        StockService::instance().invalidateAll();
        state.ResumeTiming();
        benchmark::DoNotOptimize(StockService::instance().getCurrentStock(pidOf(7)));
    }
}
BENCHMARK(BM_FirstComputation)->Unit(benchmark::kMillisecond);

// The first page of 30 cards, from nothing kept.
void BM_FirstPage(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // Done once for the page and not once for each card, so the later cards may profit from
        // what the first one had to read.
        StockService::instance().invalidateAll();
        state.ResumeTiming();
        for (int i = 0; i < productCount; ++i)
            benchmark::DoNotOptimize(StockService::instance().getCurrentStock(pidOf(i)));
    }
}
BENCHMARK(BM_FirstPage)->Unit(benchmark::kMillisecond);

// Every later redraw of the page.
void BM_WarmPage(benchmark::State &state)
{
    // One untimed round fills the kept figures, so the loop below does not include a first
    // computation.
    for (int i = 0; i < productCount; ++i)
        StockService::instance().getCurrentStock(pidOf(i));
    for (auto _ : state) {
        for (int i = 0; i < productCount; ++i)
            benchmark::DoNotOptimize(StockService::instance().getCurrentStock(pidOf(i)));
    }
}
BENCHMARK(BM_WarmPage)->Unit(benchmark::kMicrosecond);

// A redraw right after a sale of one line (the write itself not timed).
void BM_PageAfterASale(benchmark::State &state)
{
    for (int i = 0; i < productCount; ++i)
        StockService::instance().getCurrentStock(pidOf(i));
    qint64 n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto l = std::make_shared<AllItem>();
        // This range starts above the line ids written by fill(), so the new line does not take
        // the place of one of the 300,000.
        l->id = QString::number(2100000000000LL + n);
        l->vid = QString::number(2200000000000LL + n);
        l->nom = QStringLiteral("Produit");
        // The sale moves on to the next product at each iteration and returns to product 0 after
        // 30, so the cost is not that of a single card.
        l->pid = pidOf(int(n % productCount));
        l->quant = QStringLiteral("1");
        l->prix = QStringLiteral("1500");
        ++n;
        (void)Boxes::getItems().value().add(l);
        // The clock restarts before the stock is read, so any updating that the service leaves
        // until the next read is part of the result.
        state.ResumeTiming();
        for (int i = 0; i < productCount; ++i)
            benchmark::DoNotOptimize(StockService::instance().getCurrentStock(pidOf(i)));
    }
}
BENCHMARK(BM_PageAfterASale)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Set before fill() so that log messages from loading the data are discarded too, and none mix
    // with the benchmark results.
    Log::setSink([](const QString &) {});
    // The data is loaded before any benchmark starts, so none of them times it. It is also loaded
    // in full when a filter selects a single benchmark.
    fill();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
