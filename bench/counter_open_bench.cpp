// The counter's first open in a started program, from the shop's own box
// files: the shops of shop_size.h at 10,000, 100,000 and 1,000,000 sales as
// the data generator writes them, each with the 50,000 products (and as
// many stock entries) of a three-year catalogue, copied to a folder of
// their own and opened as the program's start opens them (the large boxes
// on the store's worker, the sidecars of an earlier start beside them);
// once every box is in, the counter is made and timed up to its whole
// product list and its first page of cards shown (wall clock). Beside it,
// the screen's own questions answered straight from the same store: every
// product read once, and the stock of the first page's products summed
// from their own records through the boxes' business-id indexes.
#include "bench_store.h"
#include "bench_ui.h"
#include "models/boxes.h"
#include "models/store/record_store.h"
#include "models/store/table_adapter.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "providers/product_list_notifier.h"
#include "services/stock/stock_service.h"
#include "shop_size.h"
#include "vente/vente.h"
#include "vente/vente_catalogue.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <optional>
#include <vector>

namespace counter_open_bench {

constexpr int catalogue = 50000;
constexpr int firstPage = 30;

// The boxes the counter and its stock figures read, as the generator wrote
// them for the shop of `sales` sales; the catalogue written anew at its
// three-year size, whatever the number of sales.
QStringList copiedBoxes()
{
    return {QStringLiteral("allsventes"), QStringLiteral("items"), QStringLiteral("stock_movements"),
            QStringLiteral("reglments"), QStringLiteral("caisses"), QStringLiteral("ussers"),
            QStringLiteral("conventions")};
}

// The shop's folder for the figures of one size, made once and kept for
// the run (its sidecars written by the first start).
QString shopFolder(int sales)
{
    static int kept = -1;
    static std::unique_ptr<QTemporaryDir> folder;
    if (kept == sales)
        return folder->path();
    // One size at a time on the disk: the 1M shop's copy is about a gigabyte.
    RecordStore::instance().closeAll();
    folder = std::make_unique<QTemporaryDir>();
    kept = sales;
    const QString dir = folder->path();
    ShopSize::copyFilesOf(sales, dir, copiedBoxes());
    RecordStore store;
    if (!RecordTypes::registerAdapters(store).ok())
        qFatal("bench: the adapters do not register");
    const ShopSize::Counts full = ShopSize::countsFor(ShopSize::tenfoldSales);
    {
        ShopSize::BoxFileWriter products(dir, QStringLiteral("prodcts"), store.registry());
        for (int i = 0; i < catalogue; ++i)
            products.add(ShopSize::shopProduct(i));
        ShopSize::BoxFileWriter stocks(dir, QStringLiteral("stocks"), store.registry());
        for (int i = 0; i < full.stocks; ++i)
            stocks.add(ShopSize::shopStock(i, full));
    }
    return dir;
}

// Every box in its place and checked: what the start left to the worker is done.
void settle()
{
    RecordStore &store = RecordStore::instance();
    store.settleLateOpens();
    for (const QString &name : store.openBoxNames())
        if (const auto box = store.openBoxNamed(name); box.ok())
            box.value()->finishBackgroundWork();
}

// The store opened in `dir` as the program's start opens it, then settled;
// nothing the screens keep is left from an earlier start.
void startIn(const QString &dir)
{
    startBenchStoreAsTheProgram(dir);
    Preferences &prefs = Preferences::instance();
    prefs.setString(QStringLiteral("token"), QStringLiteral("tok"));
    prefs.setString(QStringLiteral("shopid"), QStringLiteral("12"));
    prefs.setString(QStringLiteral("role"), QStringLiteral("4"));
    prefs.setString(QStringLiteral("typebise"), QStringLiteral("1"));
    settle();
    StockService::instance().invalidateAll();
    Vente::fallbackHolders().products->invalidate();
}

// The shop of `sales` sales started once before (its sidecars written), then
// started again for the figure: a later start, as a shop meets every day.
void laterStart(int sales)
{
    static int started = -1;
    const QString dir = shopFolder(sales);
    if (started != sales) {
        startIn(dir);
        started = sales;
    }
    startIn(dir);
}

// When the counter was made, its whole product list read, and its first
// page of cards shown, in ms from the start of its making.
struct OpenTimes {
    double made = 0;
    double listed = 0;
    double shown = 0;
};

std::optional<OpenTimes> openCounter(const QElapsedTimer &clock, std::unique_ptr<Vente> &screen)
{
    const auto ms = [&clock] { return double(clock.nsecsElapsed()) / 1e6; };
    OpenTimes times;
    screen = std::make_unique<Vente>();
    screen->resize(1920, 1080);
    screen->show();
    times.made = ms();
    ProductListNotifier *list = Vente::fallbackHolders().products;
    const bool listed = benchWaitUntil([&] { return !list->isLoading() && list->products().size() == catalogue; }, 180000);
    times.listed = ms();
    const bool shown = listed && benchWaitUntil([&] {
        return screen->catalogue().visibleProducts().size() == firstPage
               && benchFindShown(screen.get(), QStringLiteral("product_card_"));
    }, 180000);
    times.shown = ms();
    if (!shown)
        return std::nullopt;
    return times;
}

void BM_CounterFirstOpenFromFiles(benchmark::State &state)
{
    const int sales = int(state.range(0));
    std::vector<OpenTimes> runs;
    benchManualTimes(state, [&] {
        laterStart(sales);
        QElapsedTimer clock;
        clock.start();
        std::unique_ptr<Vente> screen;
        const std::optional<OpenTimes> times = openCounter(clock, screen);
        screen.reset();
        benchSettle(50);
        if (!times)
            return 600.0;
        runs.push_back(*times);
        return times->shown / 1000.0;
    });
    if (!runs.empty()) {
        std::sort(runs.begin(), runs.end(), [](const OpenTimes &a, const OpenTimes &b) { return a.shown < b.shown; });
        const OpenTimes &median = runs[runs.size() / 2];
        state.counters["median_ms"] = median.shown;
        state.counters["made_ms"] = median.made;
        state.counters["listed_ms"] = median.listed;
    }
    state.SetLabel("aim=300ms aim=300ms@median_ms | a started program's first open of the counter, from the shop's box"
                   " files (50,000 products), up to the whole product list and its first page of cards shown (wall"
                   " clock; made_ms the screen made, listed_ms the list read)");
}

template <class T, class M>
int fieldOf(M T::*member)
{
    const auto *table = dynamic_cast<const TableAdapter<T> *>(RecordStore::instance().registry().template adapterFor<T>());
    return table ? table->fieldOf(member) : -1;
}

double quantityAt(Box *box, const StoreKey &key, int field)
{
    return box->textAt(key, field).value_or(QString()).toDouble();
}

// The yardstick: every product of the box read once (the list), then for
// each product of the first page its quantity, its stock entries and its
// sold lines, found by their product id through the boxes' indexes.
void BM_CounterQuestionsFromTheStore(benchmark::State &state)
{
    const int sales = int(state.range(0));
    benchManualTimes(state, [&] {
        laterStart(sales);
        QElapsedTimer clock;
        clock.start();
        Box *products = Boxes::getProducts().value().box();
        Box *entries = Boxes::getStocks().value().box();
        Box *lines = Boxes::getItems().value().box();
        QList<std::shared_ptr<AllProduct>> list;
        list.reserve(products->length());
        products->forEachEntry([&](const StoreKey &, const StoreValue &value) {
            list.append(std::static_pointer_cast<AllProduct>(value.toRecord()));
        });
        const int entryProduct = fieldOf(&AllStock::productkey);
        const int entryQuant = fieldOf(&AllStock::quant);
        const int linePid = fieldOf(&AllItem::pid);
        const int lineQuant = fieldOf(&AllItem::quant);
        double stock = 0;
        for (int i = 0; i < firstPage && i < list.size(); ++i) {
            const QString pid = list[i]->pid.value_or(QString());
            stock += list[i]->quant.value_or(QString()).toDouble();
            for (const StoreKey &key : entries->keysWithTrimmedText(entryProduct, pid))
                stock += quantityAt(entries, key, entryQuant);
            for (const StoreKey &key : lines->keysWithTrimmedText(linePid, pid))
                stock -= quantityAt(lines, key, lineQuant);
        }
        benchmark::DoNotOptimize(stock);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        return list.size() == catalogue ? seconds : 600.0;
    });
    state.SetLabel("yardstick | every product read once, and the first page's stock from its own entries and lines"
                   " through the boxes' indexes, on the same later start");
}

} // namespace counter_open_bench

int main(int argc, char **argv)
{
    // Size by size, the figure then its yardstick: each shop is copied once.
    return runScreenBenchmarks(argc, argv, [] {
        using namespace counter_open_bench;
        for (const int sales : {ShopSize::tenfoldSales / 100, ShopSize::tenfoldSales / 10, ShopSize::tenfoldSales}) {
            benchmark::RegisterBenchmark("BM_CounterFirstOpenFromFiles", BM_CounterFirstOpenFromFiles)
                ->Arg(sales)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
            benchmark::RegisterBenchmark("BM_CounterQuestionsFromTheStore", BM_CounterQuestionsFromTheStore)
                ->Arg(sales)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
        }
    });
}
