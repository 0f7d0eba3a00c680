// A full inbox of record changes (what a long pause of the socket leaves,
// or a flood read in one turn) handled a slice at a time: how long the
// window waits for its turn at worst, in the UI thread's own CPU time. The
// test of the flood checks what holds on any machine (every event handled
// or dropped, a turn after every slice, the inbox bounded); the wait is this
// program's figure.
#include "bench_store.h"
#include "bench_ui.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/socket/socket_service.h"

#include <QApplication>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <memory>

namespace {

struct FloodBenchSetup {
    SocketService socket;
    FloodBenchSetup()
    {
        Log::setSink([](const QString &) {});
        openTemporaryBenchDataDir();
        Preferences::instance().setString(QStringLiteral("shopid"), QStringLiteral("12"));
        QList<std::shared_ptr<AllProduct>> all;
        for (int i = 1; i <= 50; ++i) {
            auto p = std::make_shared<AllProduct>();
            p->pid = QStringLiteral("p%1").arg(i);
            p->nom = QStringLiteral("Produit %1").arg(i);
            p->prix = QStringLiteral("1000");
            p->quant = QStringLiteral("5");
            p->upcean = p->image = p->typec = p->auteur = QString();
            p->shopid = QStringLiteral("12");
            p->tpd = QStringLiteral("Produit");
            all.append(p);
        }
        (void)Boxes::getProducts().value().addAll(all);
        SocketService::setInstance(&socket);
    }
};

FloodBenchSetup &floodBenchSetup()
{
    static FloodBenchSetup s;
    return s;
}

void BM_SocketFullInboxWorstTurn(benchmark::State &state)
{
    FloodBenchSetup &s = floodBenchSetup();
    int round = 0;
    qint64 worstNs = 0;
    for (auto _ : state) {
        ++round;
        for (int n = 1; n <= SocketService::inboxLimit; ++n) {
            const std::string name = "Riz " + std::to_string(round) + "-" + std::to_string(n);
            s.socket.receiveForTesting(QStringLiteral("database_update"),
                                       Json{{"table", "product"},
                                            {"action", "update"},
                                            {"data", Json::array({Json{{"pid", "p1"}, {"nom", name}}})}},
                                       80);
        }
        qint64 last = benchThreadCpuNs();
        QTimer turn;
        turn.setInterval(0);
        QObject::connect(&turn, &QTimer::timeout, [&] {
            const qint64 now = benchThreadCpuNs();
            worstNs = std::max(worstNs, now - last);
            last = now;
        });
        turn.start();
        if (!benchWaitUntil([&] { return s.socket.inboxSize() == 0; }, 60000))
            state.SkipWithError("the inbox was not emptied within a minute");
        turn.stop();
    }
    state.counters["worst_turn_ms"] = double(worstNs) / 1e6;
    state.SetItemsProcessed(state.iterations() * SocketService::inboxLimit);
    state.SetLabel("aim=250ms@worst_turn_ms | the longest stretch of UI-thread work between two turns of the window");
}
BENCHMARK(BM_SocketFullInboxWorstTurn)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
