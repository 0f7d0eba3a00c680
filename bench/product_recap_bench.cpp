// The product detail screen's stock recap and stock chart of one product in
// a shop of 100,000 sales, 300,000 sold lines and 50,000 stock entries,
// against one plain pass over those records that reads the fields the recap
// compares (product ids, sale ids and dates, quantities).
#include "bench_store.h"
#include "core/money/lenient_amount.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "product/detail/product_recap.h"
#include "services/stock/stock_reading.h"

#include <QCoreApplication>
#include <QHash>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// The counts divide evenly, and the records built below rely on it: 300,000 lines over 100,000
// sales give three lines a sale, and 1,000 products give each product 300 lines and 50 stock
// entries.
constexpr int kRecapSales = 100000;
constexpr int kRecapLines = 300000;
constexpr int kRecapEntries = 50000;
constexpr int kRecapProducts = 1000;

// Builds the shop on the first call and hands the same product to every later one, so whichever
// benchmark runs first pays for the filling, before its timed loop starts.
std::shared_ptr<AllProduct> recapBenchProduct()
{
    static std::shared_ptr<AllProduct> product = [] {
        // Static like the product, so the directory under the store lasts beyond this lambda, for
        // as long as the benchmarks read from it.
        static QTemporaryDir dir;
        openBenchStore(dir.path());
        Log::setSink([](const QString &) {});
        const QDateTime start = QDateTime::currentDateTime().addDays(-400);
        QList<std::shared_ptr<AllVente>> ventes;
        // Sales lie 340 seconds apart: 100,000 of them span about 393 days, so the last falls some
        // six days before the run and none lies in the future.
        for (int i = 0; i < kRecapSales; ++i) {
            auto v = std::make_shared<AllVente>();
            v->vid = QString::number(1700000000000LL + i);
            v->date = StockReading::recordDate(start.addSecs(qint64(i) * 340));
            v->montant = QStringLiteral("1500");
            v->client = QString();
            v->type = QStringLiteral("1");
            v->recu = *v->vid;
            v->auteur = QStringLiteral("tok");
            v->mode = QStringLiteral("cash");
            v->cpar = QString();
            v->mtc = QStringLiteral("0");
            v->motif = QString();
            ventes.append(v);
        }
        if (!Boxes::getVentes().value().addAll(ventes).ok())
            qFatal("bench: sales not written");
        QList<std::shared_ptr<AllItem>> items;
        for (int i = 0; i < kRecapLines; ++i) {
            auto item = std::make_shared<AllItem>();
            item->id = QString::number(i);
            item->vid = QString::number(1700000000000LL + (i % kRecapSales));
            item->nom = QStringLiteral("Article");
            item->pid = QStringLiteral("P%1").arg(i % kRecapProducts);
            item->quant = QStringLiteral("1");
            item->prix = QStringLiteral("1500");
            items.append(item);
        }
        if (!Boxes::getItems().value().addAll(items).ok())
            qFatal("bench: lines not written");
        QList<std::shared_ptr<AllStock>> stocks;
        for (int i = 0; i < kRecapEntries; ++i) {
            auto s = std::make_shared<AllStock>();
            s->sid = QString::number(i);
            s->productkey = QStringLiteral("P%1").arg(i % kRecapProducts);
            s->achat = QStringLiteral("1000");
            s->quant = QStringLiteral("10");
            s->provider = QString();
            // Twice the step of the sales for half as many records, so the entries cover the same
            // 393 days.
            s->date = StockReading::recordDate(start.addSecs(qint64(i) * 680));
            s->auteur = QStringLiteral("tok");
            s->vente = QString();
            // Expiry days run from 400 days ago to 99 days ahead over the whole box, but P7's
            // entries (7, 1007, 2007 and so on) all leave 7 modulo 500 and share one day.
            s->expiration = start.addDays(i % 500).date().toString(QStringLiteral("yyyy-MM-dd"));
            stocks.append(s);
        }
        if (!Boxes::getStocks().value().addAll(stocks).ok())
            qFatal("bench: entries not written");
        auto p = std::make_shared<AllProduct>();
        // Must be one of P0 to P999, or no line or entry would match.
        p->pid = QStringLiteral("P7");
        p->quant = QStringLiteral("100");
        p->tpd = QStringLiteral("Produit");
        return p;
    }();
    return product;
}

void BM_RecapPlainPass(benchmark::State &state)
{
    const auto product = recapBenchProduct();
    const QString key = *product->pid;
    for (auto _ : state) {
        double sum = 0;
        // Filled anew in each iteration, so its cost counts, and before the lines are walked,
        // since they look their sale up in it. A sale whose date can't be read is left out.
        QHash<QString, qint64> dates;
        for (const auto &v : Boxes::getVentes().value().values())
            if (const auto t = StockReading::instant(*v->date))
                dates.insert(*v->vid, *t);
        for (const auto &item : Boxes::getItems().value().values())
            if (QStringView(*item->pid).trimmed() == key)
                sum += LenientAmount::read(*item->quant).value_or(0) + (dates.contains(*item->vid) ? 1 : 0);
        // The low bit of the instant goes into the sum only so that the date read has a result
        // that is used.
        for (const auto &s : Boxes::getStocks().value().values())
            if (QStringView(*s->productkey).trimmed() == key)
                sum += LenientAmount::read(*s->quant).value_or(0) + double(StockReading::instant(*s->date).value_or(0) & 1);
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_RecapPlainPass)->Unit(benchmark::kMillisecond);

void BM_RecapStockDetails(benchmark::State &state)
{
    const auto product = recapBenchProduct();
    for (auto _ : state)
        benchmark::DoNotOptimize(ProductRecap::getStockDetails(*product, false));
    // The label names the plain pass as text, so renaming that benchmark means changing it here
    // too.
    state.SetLabel("aim=3x:BM_RecapPlainPass");
}
BENCHMARK(BM_RecapStockDetails)->Unit(benchmark::kMillisecond);

void BM_RecapStockDetailsWithExpiry(benchmark::State &state)
{
    const auto product = recapBenchProduct();
    for (auto _ : state)
        benchmark::DoNotOptimize(ProductRecap::getStockDetails(*product, true));
    state.SetLabel("aim=3x:BM_RecapPlainPass");
}
BENCHMARK(BM_RecapStockDetailsWithExpiry)->Unit(benchmark::kMillisecond);

void BM_RecapStockChart(benchmark::State &state)
{
    const auto product = recapBenchProduct();
    // Computed once outside the loop, so that only the chart is timed.
    const auto details = ProductRecap::getStockDetails(*product, false);
    for (auto _ : state)
        benchmark::DoNotOptimize(ProductRecap::generateStockChartData(*product, details));
    state.SetLabel("aim=3x:BM_RecapPlainPass");
}
BENCHMARK(BM_RecapStockChart)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Takes the library's own flags out of the arguments. A filter may pick any single benchmark,
    // since each one asks for the shop itself.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
