// The customer picker's search over 20,000 users (one keystroke: the filter
// of the sheet) against one plain pass that only lower-cases and compares
// the names; and the barter screen's in-stock list of 50,000 products,
// which takes every stock in one call.
#include "bench_store.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "services/stock/stock_service.h"
#include "vente/addeur_client.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Both picker benchmarks walk a list of this length, so a new value moves them together. The
// in-stock list follows the next constant instead, yet its label is held against the name pass:
// changing only one of the two shifts what that ratio means.
constexpr int kBenchUserCount = 20000;
constexpr int kBenchProductCount = 50000;

QList<std::shared_ptr<AllUser>> benchUsers()
{
    // Built on the first call and kept. Callers get their own list, but its shared pointers lead
    // to the same users, so a benchmark that altered one would change the input of the next.
    static QList<std::shared_ptr<AllUser>> users = [] {
        QList<std::shared_ptr<AllUser>> out;
        for (int i = 0; i < kBenchUserCount; ++i) {
            auto u = std::make_shared<AllUser>();
            u->uid = QString::number(1700000000000LL + i);
            u->nom = QStringLiteral("Client Numéro %1 Diop").arg(i);
            // The groups keep their widths: user 1234 gets 77 434 74 23. The pattern starts again
            // after 8,100 users, so numbers are not unique.
            u->telephone = QStringLiteral("77 %1 %2 %3").arg(100 + i % 900).arg(10 + i % 90).arg(10 + (i / 90) % 90);
            u->role = QStringLiteral("1");
            u->actif = QStringLiteral("1");
            out << u;
        }
        return out;
    }();
    return users;
}

void BM_PickerFilter(benchmark::State &state)
{
    const auto users = benchUsers();
    for (auto _ : state) {
        auto shown = AddeurCFilter::filter(users, QStringLiteral("1234"), false);
        benchmark::DoNotOptimize(shown);
    }
    state.SetLabel("aim=50ms");
}
BENCHMARK(BM_PickerFilter)->Unit(benchmark::kMillisecond);

void BM_PlainNamePass(benchmark::State &state)
{
    const auto users = benchUsers();
    const QString query = QStringLiteral("1234");
    for (auto _ : state) {
        // Twelve names hold the query: 1234, 11234 and 12340 to 12349.
        int hits = 0;
        for (const auto &u : users)
            hits += u->nom.value_or(QString()).toLower().contains(query) ? 1 : 0;
        benchmark::DoNotOptimize(hits);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_PlainNamePass)->Unit(benchmark::kMillisecond);

void BM_TrocInStockList(benchmark::State &state)
{
    static QTemporaryDir dir;
    static bool filled = false;
    // The library may call this function several times while it settles the number of iterations.
    // The static flag keeps the store from being opened and filled with the 50,000 products again.
    if (!filled) {
        openBenchStore(dir.path());
        QList<std::shared_ptr<AllProduct>> products;
        for (int i = 0; i < kBenchProductCount; ++i) {
            auto p = std::make_shared<AllProduct>();
            p->pid = QStringLiteral("p%1").arg(i);
            p->nom = QStringLiteral("Produit %1").arg(i);
            p->upcean = QString::number(600000000 + i);
            p->prix = QStringLiteral("1500");
            p->image = QString();
            p->shopid = QStringLiteral("12");
            // Quantities run 0, 1, 2, so a third of the products start with none.
            p->quant = QString::number(i % 3);
            p->tpd = QStringLiteral("Produit");
            p->typec = QStringLiteral("1");
            p->auteur = QStringLiteral("tok");
            products << p;
        }
        (void)Boxes::getProducts().value().addAll(products);
        filled = true;
    }
    for (auto _ : state) {
        // Reading the box is inside the timing, along with the stock computation and the count. A
        // product without an entry in the result counts as 0, hence out of stock.
        const auto all = Boxes::getProducts().value().values();
        const QHash<QString, double> stocks = StockService::instance().computeCurrentStocksForProducts(all);
        int inStock = 0;
        for (const auto &p : all)
            inStock += stocks.value(p->pid.value_or(QString()), 0) >= 1 ? 1 : 0;
        benchmark::DoNotOptimize(inStock);
    }
    state.SetLabel("aim=3x:BM_PlainNamePass");
}
BENCHMARK(BM_TrocInStockList)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Log::setSink([](const QString &) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
