// 1,000 public orders of 5 items merged into the tabs of 200 tables (2,000
// tabs, 50,000 products), against one pass that parses the orders and reads
// those three boxes; and the first paint of the restaurant screen and of the
// tables screen at that scale.
#include "bench_store.h"
#include "models/boxes.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "services/restaurant/table_orders_notifier.h"
#include "shop/pages/tables/tabale.h"
#include "vente/resto.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// The sizes divide evenly: 2,000 tabs over 200 tables give each table ten, and 1,000 orders give
// each table five a round, so 25 order items. Every benchmark below works on one store built at
// these sizes, so changing a number here shifts all the timings together.
constexpr int kBenchTables = 200;
constexpr int kBenchTabs = 2000;
constexpr int kBenchProducts = 50000;
constexpr int kBenchOrders = 1000;
constexpr int kBenchItems = 5;

// The orders are built as JSON text rather than objects, so that parsing is part of what the
// benchmarks time. The round number goes into the ids, which keeps the orders of one round apart
// from those of another.
QList<std::string> benchOrderTexts(int round)
{
    QList<std::string> out;
    for (int i = 0; i < kBenchOrders; ++i) {
        Json items = Json::array();
        for (int k = 0; k < kBenchItems; ++k) {
            // The five names within an order always differ, since 13 and 40 share no factor: order
            // 0 asks for Plat 0, 13, 26, 39 and 12. All 40 names exist among the stored products.
            const int product = (i * 7 + k * 13) % 40;
            items.push_back({{"nom", "Plat " + std::to_string(product)}, {"prix", "2500"}, {"quantity", 1}});
        }
        Json order = {{"id", "r" + std::to_string(round) + "_" + std::to_string(i)},
                      {"table", std::to_string(1 + i % kBenchTables)},
                      {"payment_method", "wave"},
                      {"items", items}};
        out.append(order.dump());
    }
    return out;
}

struct TableOrdersBenchSetup {
    // Held as a member because the store lives in this folder, which is deleted when the object is
    // destroyed.
    QTemporaryDir dir;
    TableOrdersBenchSetup()
    {
        // Log lines are dropped so that writing them does not weigh on the timings.
        Log::setSink([](const QString &) {});
        // The variable comes before the reload, and both before the preferences and the store, so
        // that all of them are set up after the temporary folder has been named.
        qputenv("TEVO_DATA_DIR", dir.path().toUtf8());
        Settings::instance().reload();
        Preferences::resetInstance();
        // The same token is the auteur of the tables and tabs below, and the shopid is the one the
        // products carry.
        Preferences::instance().setString(QStringLiteral("token"), QStringLiteral("tok-staff"));
        Preferences::instance().setString(QStringLiteral("shopid"), QStringLiteral("12"));
        openBenchStore(dir.path());
        QList<std::shared_ptr<AllProduct>> products;
        for (int i = 0; i < kBenchProducts; ++i) {
            auto p = std::make_shared<AllProduct>();
            // The LL suffix matters: these ids do not fit in a 32-bit int.
            p->pid = QString::number(1700000000000LL + i);
            p->nom = QStringLiteral("Plat %1").arg(i);
            p->prix = QString::number(500 + i % 300 * 25);
            p->upcean = QString::number(6000000000000LL + i);
            p->image = QStringLiteral("default.png");
            p->shopid = QStringLiteral("12");
            p->quant = QStringLiteral("10");
            p->tpd = QStringLiteral("Produit");
            p->typec = QStringLiteral("1");
            p->auteur = QStringLiteral("u-7");
            products.append(p);
        }
        if (!Boxes::getProducts().value().addAll(products).ok())
            qFatal("bench: products not stored");
        QList<std::shared_ptr<AllTabale>> tables;
        for (int i = 0; i < kBenchTables; ++i) {
            auto t = std::make_shared<AllTabale>();
            t->tabid = QStringLiteral("t%1").arg(i);
            t->nbc = QStringLiteral("4");
            t->numero = QString::number(i + 1);
            t->date = QStringLiteral("2026-12-15 08:00:00.000");
            t->auteur = QStringLiteral("tok-staff");
            tables.append(t);
        }
        if (!Boxes::getTabales().value().addAll(tables).ok())
            qFatal("bench: tables not stored");
        QList<std::shared_ptr<AllVentab>> tabs;
        for (int i = 0; i < kBenchTabs; ++i) {
            auto v = std::make_shared<AllVentab>();
            v->vtid = QStringLiteral("v%1").arg(i);
            // Tabs v0 and v200 both land on t0: v0 has an empty vid, v200 has sale200.
            v->tabid = QStringLiteral("t%1").arg(i % kBenchTables);
            // One open staff tab per table, the others closed sales.
            v->vid = i < kBenchTables ? QString() : QStringLiteral("sale%1").arg(i);
            v->selecteds = QStringLiteral(R"([{"pid":"p","nom":"Plat 1","prix":"2500","qt":"1"}])");
            v->auteur = QStringLiteral("tok-staff");
            v->date = QStringLiteral("2026-12-15 08:00:00.000");
            tabs.append(v);
        }
        if (!Boxes::getVentabs().value().addAll(tabs).ok())
            qFatal("bench: tabs not stored");
    }
};

TableOrdersBenchSetup &tableOrdersBenchSetup()
{
    // Built on the first call, inside a benchmark and so after the QApplication exists, then
    // shared: what one benchmark writes is still there for the next.
    static TableOrdersBenchSetup s;
    return s;
}

void BM_OrdersParseAndReadBoxes(benchmark::State &state)
{
    tableOrdersBenchSetup();
    const QList<std::string> texts = benchOrderTexts(0);
    for (auto _ : state) {
        // On the store as first filled the sum is 5,000 items + 200 + 2,000 + 50,000 = 57,200.
        size_t count = 0;
        for (const std::string &text : texts)
            count += Json::parse(text)["items"].size();
        count += size_t(Boxes::getTabales().value().values().size());
        count += size_t(Boxes::getVentabs().value().values().size());
        count += size_t(Boxes::getProducts().value().values().size());
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * kBenchOrders);
}
BENCHMARK(BM_OrdersParseAndReadBoxes)->Unit(benchmark::kMillisecond);

void BM_MergePublicOrders(benchmark::State &state)
{
    tableOrdersBenchSetup();
    TableOrdersNotifier &notifier = TableOrdersNotifier::instance();
    int round = 1;
    for (auto _ : state) {
        // Building the texts is left out of the time; parsing them is not.
        state.PauseTiming();
        const QList<std::string> texts = benchOrderTexts(++round);
        state.ResumeTiming();
        for (const std::string &text : texts)
            notifier.syncCommandePublicToVentab(Json::parse(text));
        // The gathered preference writes are part of the work.
        notifier.flushPersist();
    }
    state.SetItemsProcessed(state.iterations() * kBenchOrders);
}
BENCHMARK(BM_MergePublicOrders)->Unit(benchmark::kMillisecond);

void BM_RestoFirstPaint(benchmark::State &state)
{
    tableOrdersBenchSetup();
    for (auto _ : state) {
        // A new screen each time, so its construction and destruction are timed along with the
        // drawing.
        Resto resto;
        resto.resize(1400, 900);
        resto.setMode(Resto::DineIn);
        const QPixmap shot = resto.grab();
        benchmark::DoNotOptimize(shot.cacheKey());
    }
    // Counted on a separate screen after the loop, outside the timing.
    Resto resto;
    resto.setMode(Resto::DineIn);
    state.counters["cards"] = double(resto.visibleTables().size());
}
BENCHMARK(BM_RestoFirstPaint)->Unit(benchmark::kMillisecond);

void BM_TabaleFirstPaint(benchmark::State &state)
{
    tableOrdersBenchSetup();
    for (auto _ : state) {
        Tabale page;
        page.resize(1400, 900);
        // Lets events already queued for the page run before the picture is taken.
        QCoreApplication::processEvents();
        const QPixmap shot = page.grab();
        benchmark::DoNotOptimize(shot.cacheKey());
    }
    Tabale page;
    state.counters["cards"] = double(page.displayedTables().size());
}
BENCHMARK(BM_TabaleFirstPaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Must precede the QApplication, which picks its platform plugin when constructed; offscreen
    // lets the screens be drawn without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
