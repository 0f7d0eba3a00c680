// One keystroke in the counter's search field with 50,000 products and
// 200,000 stock entries: the filter and the data of the first page of 30
// cards, against a plain case-insensitive scan of the 50,000 names.
#include "bench_store.h"
#include "shop_catalogue.h"
#include "models/boxes.h"
#include "models/record_types.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/stock/stock_service.h"
#include "vente/vente_catalogue.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int productCount = 50000;
constexpr int stockCount = 200000;

struct Catalogue
{
    QTemporaryDir dir;
    QList<std::shared_ptr<AllProduct>> products;

    Catalogue()
    {
        openBenchDataDir(dir.path());
        (void)Boxes::getProducts().value().addAll(ShopCatalogue::products(productCount));
        (void)Boxes::getStocks().value().addAll(ShopCatalogue::stocks(stockCount, productCount));
        products = Boxes::getProducts().value().values();
    }
};

Catalogue &catalogue()
{
    static Catalogue c;
    return c;
}

// What a screen without an index would do: every name, case-insensitively.
qsizetype plainNameScan()
{
    const QString query = QStringLiteral("sav");
    QList<std::shared_ptr<AllProduct>> found;
    for (const auto &p : catalogue().products) {
        if (p->nom->contains(query, Qt::CaseInsensitive))
            found.append(p);
    }
    return found.size();
}

// Every stock entry's product read once, in the box, as the grouping reads them.
qsizetype plainStockPass()
{
    const QString wanted = QStringLiteral("1700000000007");
    qsizetype found = 0;
    Boxes::getStocks().value().box()->forEachEntry([&](const StoreKey &, const StoreValue &value) {
        const auto *entry = static_cast<const AllStock *>(value.toRecord().get());
        if (entry->productkey && *entry->productkey == wanted)
            ++found;
    });
    return found;
}

void BM_PlainNameScan(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(plainNameScan());
    state.SetLabel("yardstick");
}
BENCHMARK(BM_PlainNameScan)->Unit(benchmark::kMillisecond);

// The other half of the yardstick.
void BM_PlainStockPass(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(plainStockPass());
    state.SetLabel("yardstick");
}
BENCHMARK(BM_PlainStockPass)->Unit(benchmark::kMillisecond);

// Both plain passes in one figure: what the first search is measured against.
void BM_PlainPasses(benchmark::State &state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(plainNameScan());
        benchmark::DoNotOptimize(plainStockPass());
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_PlainPasses)->Unit(benchmark::kMillisecond);

void firstPage(VenteCatalogue &filter, const QString &query)
{
    const auto &visible = filter.getFilteredProducts(catalogue().products, query);
    for (const auto &p : visible)
        benchmark::DoNotOptimize(VenteCatalogue::cardData(p));
}

// A query unrelated to the previous one: the whole catalogue is searched.
void BM_KeystrokeFullSearchAndFirstPage(benchmark::State &state)
{
    VenteCatalogue filter;
    firstPage(filter, QString());
    const QString queries[] = {QStringLiteral("sav"), QStringLiteral("riz")};
    int n = 0;
    for (auto _ : state)
        firstPage(filter, queries[n++ % 2]);
    state.SetLabel("aim=50ms | data side only: the filter and the first 30 cards' data, no widget drawn");
}
BENCHMARK(BM_KeystrokeFullSearchAndFirstPage)->Unit(benchmark::kMillisecond);

// Typing on: "sa" then "sav", the usual keystroke.
void BM_KeystrokeTypingOnAndFirstPage(benchmark::State &state)
{
    VenteCatalogue filter;
    for (auto _ : state) {
        state.PauseTiming();
        firstPage(filter, QStringLiteral("sa"));
        state.ResumeTiming();
        firstPage(filter, QStringLiteral("sav"));
    }
    state.SetLabel("aim=50ms | data side only: the filter and the first 30 cards' data, no widget drawn");
}
BENCHMARK(BM_KeystrokeTypingOnAndFirstPage)->Unit(benchmark::kMillisecond);

// A redraw for another cause (a card tap): the matches are kept.
void BM_RedrawSameQueryAndFirstPage(benchmark::State &state)
{
    VenteCatalogue filter;
    firstPage(filter, QStringLiteral("sav"));
    for (auto _ : state)
        firstPage(filter, QStringLiteral("sav"));
    state.SetLabel("aim=50ms | data side only: the kept matches and the first 30 cards' data, no widget drawn");
}
BENCHMARK(BM_RedrawSameQueryAndFirstPage)->Unit(benchmark::kMillisecond);

// The first keystroke after the counter opens: the joined search texts of
// the 50,000 products are built once. The search reads names, never the
// stock entries: its yardstick is the scan of the names alone.
void BM_FirstSearchWithTextBuild(benchmark::State &state)
{
    for (auto _ : state) {
        VenteCatalogue filter;
        firstPage(filter, QStringLiteral("sav"));
    }
    state.SetLabel("aim=2.5x:BM_PlainNameScan | data side only: the search texts built, the filter and the first"
                   " 30 cards' data");
}
BENCHMARK(BM_FirstSearchWithTextBuild)->Unit(benchmark::kMillisecond)->Iterations(5);

// The prices of a page of cards, each from its product's own stock entries
// (found through the stocks box's index), among the 200,000 entries.
void BM_SalePricesOfAPage(benchmark::State &state)
{
    const auto &products = catalogue().products;
    qsizetype next = 0;
    for (auto _ : state) {
        for (int i = 0; i < VenteCatalogue::pageSize; ++i)
            benchmark::DoNotOptimize(SalePrice::forProduct(*products[next++ % products.size()]));
    }
    state.SetLabel("aim=5ms | the sale prices of 30 cards, each read from its product's entries");
}
BENCHMARK(BM_SalePricesOfAPage)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Log lines go nowhere: what is measured is the work, not the console.
    Log::setSink([](const QString &) {});
    catalogue();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RecordStore::instance().closeAll();
    return 0;
}
