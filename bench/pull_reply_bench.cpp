// What a pull's reply costs before its elements are applied, at 10,000 and
// 100,000 elements (each one product change): the reply's check over its
// whole text (SyncExchange::checkIncrementalReply), its decoding and the
// list taken out of it. The program does all three on a worker: the window's
// thread waits for none of it (the figure is what it no longer stands still
// for). Beside it, the plain decoding of the same text by the same library.
#include "platform/json.h"
#include "platform/log.h"
#include "services/sync/sync_exchange.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <string>

namespace pull_reply_bench {

std::string replyText(int count)
{
    Json elements = Json::array();
    for (int i = 0; i < count; ++i) {
        const Json row = {{"pid", std::to_string(1800000000000LL + i)},
                          {"nom", "Article " + std::to_string(i) + " < 5 kg"},
                          {"prix", std::to_string(750 + i % 100)},
                          {"quant", "12"},
                          {"isActive", true}};
        const Json changes =
            Json::array({Json{{"table", "product"}, {"action", "create"}, {"data", Json::array({row})}}});
        elements.push_back({{"id", i + 1},
                            {"upid", "up-" + std::to_string(i + 1)},
                            {"shopid", "shop-1"},
                            {"auteur", "u-7"},
                            {"data", changes.dump()}});
    }
    return elements.dump();
}

void BM_ReplyCheckDecodeAndList(benchmark::State &state)
{
    const QString text = QString::fromStdString(replyText(int(state.range(0))));
    for (auto _ : state) {
        const SyncExchange::IncrementalCheck check = SyncExchange::checkIncrementalReply(200, text);
        std::optional<Json> elements = SyncExchange::incrementalElements(Json::parse(check.text.toStdString()), nullptr);
        benchmark::DoNotOptimize(elements->size());
    }
    state.counters["reply_MB"] = double(text.size()) / 1e6;
    state.SetLabel("off the window's thread in the program");
}
BENCHMARK(BM_ReplyCheckDecodeAndList)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ReplyCheckAlone(benchmark::State &state)
{
    const QString text = QString::fromStdString(replyText(int(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(SyncExchange::checkIncrementalReply(200, text).kind);
    state.SetLabel("the check the window's thread made before the decoding");
}
BENCHMARK(BM_ReplyCheckAlone)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PlainDecode(benchmark::State &state)
{
    const std::string text = replyText(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Json::parse(text).size());
    state.SetLabel("yardstick");
}
BENCHMARK(BM_PlainDecode)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace pull_reply_bench

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Log::setSink([](const QString &) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
