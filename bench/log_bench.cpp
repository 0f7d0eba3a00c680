// Every written log line passes the masker: it must cost little next to
// building the line itself; a line of a silenced log costs about what its
// marker put before it costs (a copy of the line).
#include "platform/log.h"

#include <benchmark/benchmark.h>

namespace {
QString sampleLine()
{
    QString line = QStringLiteral("📤 [Sync] envoi {\"upid\":\"1734250000000\",\"table\":\"vente\",\"action\":\"create\","
                                  "\"auteur\":\"eyJhbGciOiJIUzI1NiJ9.abc.def\",\"data\":[");
    for (int i = 0; i < 20; ++i)
        line += QStringLiteral("{\"pid\":\"%1\",\"nom\":\"Café moulu %1\",\"quant\":\"2\",\"prix\":\"1500\"},").arg(i);
    line += QStringLiteral("{}]}");
    return line;
}
} // namespace

static void maskLine(benchmark::State &state)
{
    const QString line = sampleLine();
    for (auto _ : state)
        benchmark::DoNotOptimize(LogMask::masked(line));
    state.SetBytesProcessed(int64_t(state.iterations()) * line.size() * 2);
    state.SetLabel("aim=1ms");
}
BENCHMARK(maskLine);

static void copyLine(benchmark::State &state)
{
    const QString line = sampleLine();
    for (auto _ : state) {
        QString copy = line;
        copy.detach();
        benchmark::DoNotOptimize(copy);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * line.size() * 2);
    state.SetLabel("yardstick");
}
BENCHMARK(copyLine);

static void silencedLine(benchmark::State &state)
{
    const QString line = sampleLine();
    Log::silence();
    for (auto _ : state)
        Log::sent(line);
    Log::setSink({});
    state.SetBytesProcessed(int64_t(state.iterations()) * line.size() * 2);
    state.SetLabel("aim=1.5x:copyLine | the same line written to a silenced log: its marker put before it, nothing masked");
}
BENCHMARK(silencedLine);

BENCHMARK_MAIN();
