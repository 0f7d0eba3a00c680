// One shop's activity as the console loads it: a change-log answer of
// 20,000 records (sales, credits, cash-register sessions, products), whose
// rows sit inside each record's "data" text. The yardstick is a plain JSON
// parse of the same body; reading the answer into the four lists (both
// decodes included) should cost at most twice that. The figures and the
// history are computed once per load: those passes are measured too.
#include "platform/json.h"
#include "shop/pages/admin/console/shop_activity.h"

#include <QDateTime>
#include <benchmark/benchmark.h>

namespace {

constexpr int kActivityRecords = 20000;

// Built once by the lambda at the first call and then shared. The benchmarks fetch it before their
// loops, so generating the text is never timed, and any one of them can run alone.
const QString &activityBenchBody()
{
    static const QString body = [] {
        Json log = Json::array();
        const QDateTime start(QDate(2026, 1, 1), QTime(8, 0));
        for (int i = 0; i < kActivityRecords; ++i) {
            // Records are ten minutes apart, so the 20,000 of them span about 139 days from 1
            // January 2026.
            const QString date = start.addSecs(qint64(i) * 600).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
            Json row;
            const char *tab = "vente";
            // Out of every eight records, four are sales, two are credits, one is a cash-register
            // session (i % 8 == 3) and one a product (i % 8 == 7): 10,000, 5,000, 2,500 and 2,500
            // in all.
            switch (i % 4) {
            case 0:
            case 1:
                row = Json{{"vid", std::to_string(1710000000000LL + i)}, {"montant", std::to_string(500 + i % 9000)},
                           {"client", "Client " + std::to_string(i % 300)}, {"mode", "Espèce"},
                           {"date", date.toStdString()}, {"type", i % 7 == 0 ? "2" : "1"}};
                break;
            case 2:
                tab = "credit";
                row = Json{{"cid", std::to_string(i)}, {"credit", "2500"}, {"recu", "1000"}, {"client", "Awa"},
                           {"datec", date.toStdString()}};
                break;
            default:
                tab = i % 8 == 3 ? "caisse" : "product";
                // One row serves both tables: it carries the fields of a product and of a session
                // together, and only tab tells them apart.
                row = Json{{"cid", std::to_string(i)}, {"pid", std::to_string(i)}, {"nom", "Produit"},
                           {"prix", "1500"}, {"quant", "12"}, {"cash", "1000"}, {"om", "500.0"},
                           {"datec", date.toStdString()}};
                break;
            }
            // The row is wrapped in its table and dumped to text, then stored as a string in the
            // outer record, so a reader has to decode JSON twice to reach it.
            const Json data = Json::array({Json{{"table", tab}, {"data", Json::array({row})}}});
            log.push_back(Json{{"id", i}, {"tab", tab}, {"dateup", date.toStdString()},
                               {"data", JsonText::dumpText(data).toStdString()}});
        }
        return JsonText::dumpText(log);
    }();
    return body;
}

void BM_PlainJsonParse(benchmark::State &state)
{
    const QString &body = activityBenchBody();
    for (auto _ : state) {
        // This decodes the outer array only; the "data" values stay strings, so the inner decode
        // is extra work that the next benchmark has and this one lacks.
        auto value = JsonText::parse(body);
        benchmark::DoNotOptimize(value);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_PlainJsonParse)->Unit(benchmark::kMillisecond);

void BM_ChangeLogAnswer(benchmark::State &state)
{
    const QString &body = activityBenchBody();
    for (auto _ : state) {
        ShopActivity::Parsed parsed = ShopActivity::parseAnswer(body, QStringLiteral("S1"));
        benchmark::DoNotOptimize(parsed);
    }
    state.SetLabel("aim=3x:BM_PlainJsonParse");
}
BENCHMARK(BM_ChangeLogAnswer)->Unit(benchmark::kMillisecond);

// Parsed once and kept, so the two benchmarks below time their own pass over the lists and not the
// reading of the answer.
const ShopActivity::Lists &activityBenchLists()
{
    static const ShopActivity::Lists lists = ShopActivity::parseAnswer(activityBenchBody(), QStringLiteral("S1")).lists;
    return lists;
}

void BM_StatisticsOncePerLoad(benchmark::State &state)
{
    const ShopActivity::Lists &lists = activityBenchLists();
    const Json shop = Json{{"id", "S1"}};
    // A fixed moment keeps the result independent of the day of the run. It falls inside the
    // generated span, near record 11,256, so there are records on both sides of it.
    const QDateTime now(QDate(2026, 3, 20), QTime(12, 0));
    for (auto _ : state) {
        ShopActivity::Stats stats = ShopActivity::computeStats(shop, lists, true, now);
        benchmark::DoNotOptimize(stats);
    }
    state.SetLabel("aim=3x:BM_PlainJsonParse");
}
BENCHMARK(BM_StatisticsOncePerLoad)->Unit(benchmark::kMillisecond);

void BM_InteractionsOncePerLoad(benchmark::State &state)
{
    const ShopActivity::Lists &lists = activityBenchLists();
    for (auto _ : state) {
        auto all = ShopActivity::allInteractions(lists);
        benchmark::DoNotOptimize(all);
    }
    state.SetLabel("aim=3x:BM_PlainJsonParse");
}
BENCHMARK(BM_InteractionsOncePerLoad)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
