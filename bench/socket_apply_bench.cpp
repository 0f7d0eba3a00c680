// A record-change message of 1,000 product rows received through the
// socket, applied to a box of 50,000 products, against decoding the
// message's text. The rows find their product through the index the socket
// client keeps current from the box's change events (built once, before
// the timed part, as it is after the first message of a run).
#include "bench_store.h"
#include "models/boxes.h"
#include "models/record_types.h"
#include "models/store/record_store.h"
#include "platform/json.h"
#include "platform/log.h"
#include "services/socket/socket_record_changes.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Also the modulus of the row ids in socketMessageText, so that each id sent belongs to a stored
// product.
constexpr int kSocketStored = 50000;
constexpr int kSocketRows = 1000;

// Builds one update message as text; `round` shifts both the ids and the prices, so consecutive
// rounds differ.
std::string socketMessageText(int round)
{
    Json rows = Json::array();
    for (int i = 0; i < kSocketRows; ++i) {
        // Steps of 47 over 1,000 rows stay below 50,000, so no product comes twice in a message.
        // With round 1, row 0 gives offset 1, row 1 offset 48 and row 999 offset 46954; a larger
        // round wraps back to 0 instead of leaving the stored range.
        const qint64 id = 1700000000000LL + (qint64(i) * 47 + round) % kSocketStored;
        rows.push_back({{"pid", std::to_string(id)},
                        {"nom", "Article " + std::to_string(i)},
                        {"prix", std::to_string(750 + (i + round) % 100)},
                        {"quant", "12"},
                        {"categorie", "Épicerie"},
                        {"isActive", true},
                        {"dateModification", "2026-12-15 07:00"}});
    }
    Json message = {{"table", "product"}, {"action", "update"}, {"upid", std::to_string(round)}, {"data", rows}};
    return message.dump();
}

struct SocketBenchSetup {
    QTemporaryDir dir;
    SocketRecordChanges changes;
    SocketBenchSetup()
    {
        Log::setSink([](const QString &) {});
        openBenchStore(dir.path());
        QList<std::shared_ptr<AllProduct>> all;
        all.reserve(kSocketStored);
        for (int i = 0; i < kSocketStored; ++i) {
            auto p = std::make_shared<AllProduct>();
            // Same base as the ids of socketMessageText, with offsets 0 to 49999.
            p->pid = QString::number(1700000000000LL + i);
            p->nom = QStringLiteral("Produit %1").arg(i);
            p->upcean = QString::number(6000000000000LL + i);
            // The remainder is taken before the product: i = 301 gives 500 + 1 * 25 = 525.
            p->prix = QString::number(500 + i % 300 * 25);
            p->image = QStringLiteral("default.png");
            p->shopid = QStringLiteral("12");
            p->quant = QString::number(i % 40);
            p->tpd = QStringLiteral("Produit");
            p->typec = QStringLiteral("1");
            p->auteur = QStringLiteral("u-7");
            all.append(p);
        }
        (void)Boxes::getProducts().value().addAll(all);
        // The index is built by the first message.
        changes.updateLocalData(Json::parse(socketMessageText(0)));
    }
};

// Filled at the first call and kept for later ones, since the benchmark library may run a
// benchmark function several times while it settles the iteration count.
SocketBenchSetup &socketBenchSetup()
{
    static SocketBenchSetup s;
    return s;
}

void BM_SocketParseMessage(benchmark::State &state)
{
    // Made outside the loop, so that only the parse and the release of the parsed message are
    // timed.
    const std::string text = socketMessageText(1);
    for (auto _ : state) {
        Json message = Json::parse(text);
        benchmark::DoNotOptimize(message);
    }
    state.SetItemsProcessed(state.iterations() * kSocketRows);
    state.SetLabel("yardstick");
}
BENCHMARK(BM_SocketParseMessage)->Unit(benchmark::kMillisecond);

void BM_SocketApplyProductRows(benchmark::State &state)
{
    // Taken before the loop, which keeps filling the box out of the timing.
    SocketBenchSetup &s = socketBenchSetup();
    int round = 1;
    for (auto _ : state) {
        state.PauseTiming();
        // Built and parsed with the clock stopped, leaving the apply to be measured. The first
        // round here is 2, as the setup has already sent round 0.
        const Json message = Json::parse(socketMessageText(++round));
        state.ResumeTiming();
        s.changes.updateLocalData(message);
    }
    state.SetItemsProcessed(state.iterations() * kSocketRows);
    state.SetLabel("aim=2x:BM_SocketParseMessage");
}
BENCHMARK(BM_SocketApplyProductRows)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
