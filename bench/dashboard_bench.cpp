// The dashboard against a busy shop: 100,000 sales, 5,000 customers and
// 20,000 settlements. The plain pass over the sales is the yardstick for
// one recomputation of the figures holder and one rebuild of the screen.
#include "common/lenient_amount.h"
#include "crm/credit_balance.h"
#include "dashboard/dashboard_provider.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "shop/core/dashboard.h"
#include "bench_store.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int kDashBenchSales = 100000;
constexpr int kDashBenchCustomers = 5000;
constexpr int kDashBenchSettlements = 20000;

bool dashBenchFill()
{
    openTemporaryBenchDataDir();
    Preferences &prefs = Preferences::instance();
    prefs.setString(QStringLiteral("shopid"), QStringLiteral("12"));
    prefs.setString(QStringLiteral("token"), QStringLiteral("tok"));
    prefs.setString(QStringLiteral("role"), QStringLiteral("4"));
    prefs.setString(QStringLiteral("typebise"), QStringLiteral("1"));

    QList<std::shared_ptr<AllUser>> users;
    for (int i = 0; i < kDashBenchCustomers; ++i) {
        auto u = std::make_shared<AllUser>();
        u->uid = QStringLiteral("c%1").arg(i);
        u->nom = QStringLiteral("Client %1").arg(i);
        u->telephone = QStringLiteral("77%1").arg(i);
        u->auteur = QStringLiteral("tok");
        u->avatar = u->email = QString();
        u->role = QStringLiteral("1");
        u->actif = QStringLiteral("1");
        users << u;
    }
    if (!Boxes::getUsers().value().addAll(users).ok())
        return false;
    const QDate today = QDate::currentDate();
    QList<std::shared_ptr<AllVente>> sales;
    for (int i = 0; i < kDashBenchSales; ++i) {
        auto v = std::make_shared<AllVente>();
        v->vid = QString::number(1717000000000LL + i);
        v->date = today.addDays(-(i % 400)).toString(QStringLiteral("yyyy-MM-dd 10:00"));
        v->type = QString::number(1 + i % 3);
        v->montant = QString::number(500 + i % 50 * 100);
        v->recu = QStringLiteral("0");
        v->client = QStringLiteral("c%1").arg(i % kDashBenchCustomers);
        v->auteur = QStringLiteral("tok");
        v->mode = i % 4 ? QStringLiteral("cash") : QStringLiteral("Wave");
        v->motif = i % 97 ? QString() : QStringLiteral("Vente annulée");
        v->cpar = v->mtc = QString();
        sales << v;
    }
    if (!Boxes::getVentes().value().addAll(sales).ok())
        return false;
    QList<std::shared_ptr<AllReglement>> reglements;
    for (int i = 0; i < kDashBenchSettlements; ++i) {
        auto r = std::make_shared<AllReglement>();
        r->rid = QString::number(i);
        r->client = QStringLiteral("c%1").arg(i % kDashBenchCustomers);
        r->montant = QStringLiteral("300");
        r->regled = i % 3 ? QStringLiteral("0") : QStringLiteral("1");
        r->date = QStringLiteral("2025-03-01 10:00");
        r->auteur = QStringLiteral("tok");
        reglements << r;
    }
    return Boxes::getReglements().value().addAll(reglements).ok();
}

void BM_PlainPassOverSales(benchmark::State &state)
{
    for (auto _ : state) {
        double sum = 0;
        for (const auto &v : Boxes::getVentes().value().values())
            sum += LenientAmount::read(v->montant.value_or(QString())).value_or(0);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_PlainPassOverSales)->Unit(benchmark::kMillisecond);

void BM_PortefeuilleStats(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(CreditBalance::computePortefeuilleStats(std::nullopt).value().outstanding);
}
BENCHMARK(BM_PortefeuilleStats)->Unit(benchmark::kMillisecond);

void BM_ProviderRecompute(benchmark::State &state)
{
    DashboardProvider provider;
    provider.attach();
    while (provider.state().loadingQuick)
        QCoreApplication::processEvents();
    for (auto _ : state) {
        provider.forceRefresh();
        while (provider.state().loadingQuick)
            QCoreApplication::processEvents();
    }
    state.counters["transactions"] = double(provider.state().transactions.size());
}
BENCHMARK(BM_ProviderRecompute)->Unit(benchmark::kMillisecond);

void BM_DashboardRebuild(benchmark::State &state)
{
    Dashboard dashboard({});
    dashboard.resize(1200, 900);
    dashboard.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        dashboard.rebuildNow();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_DashboardRebuild)->Unit(benchmark::kMillisecond);

// From the screen's creation to its first paint with the figures.
void BM_DashboardFirstPaint(benchmark::State &state)
{
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto *dashboard = new Dashboard({});
        dashboard->resize(1200, 900);
        dashboard->show();
        while (dashboard->firstPaintMs() == 0 && clock.elapsed() < 20000)
            QCoreApplication::processEvents();
        state.counters["first_paint_ms"] = double(dashboard->firstPaintMs());
        delete dashboard;
    }
}
BENCHMARK(BM_DashboardFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Log::setSink([](const QString &) {});
    if (!dashBenchFill())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
