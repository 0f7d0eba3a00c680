// The payer-scheme figures against a busy pharmacy: 100,000 sales (half of
// them payer sales), 50 schemes of 2,000 members and 20,000 settlements.
// The yardstick is one plain pass over the sales and the settlements that
// reads their amounts; the balance plus the period figure should cost at
// most twice that.
#include "core/money/lenient_amount.h"
#include "crm/iac/iac_stats.h"

#include <QDate>
#include <benchmark/benchmark.h>

namespace {

constexpr int kIacSales = 100000;
constexpr int kIacSchemes = 50;
constexpr int kIacMembers = 2000;
constexpr int kIacSettlements = 20000;

// Built on the first call and kept for the whole run. The three benchmarks ask for it before their
// timed loops, so building the records is never part of a figure, and all of them read the same
// set through a const reference.
const IacStats::Records &iacBenchRecords()
{
    static const IacStats::Records records = [] {
        IacStats::Records r;
        for (int s = 0; s < kIacSchemes; ++s) {
            auto c = std::make_shared<AllConvention>();
            c->convid = QString::number(1700000000000LL + s);
            c->structure = QStringLiteral("IPM Structure %1").arg(s);
            c->type = QStringLiteral("ipm");
            c->prisencharge = 70;
            QStringList members;
            // Member ids run on from scheme to scheme: scheme 2 holds u4000 to u5999. No client
            // belongs to two schemes.
            for (int m = 0; m < kIacMembers; ++m)
                members << QStringLiteral("u%1").arg(s * kIacMembers + m);
            c->membres = members.join(QLatin1Char(','));
            r.conventions << c;
        }
        // Dates count back from today, so the period figure has recent sales to find whenever the
        // benchmark is run.
        const QDate today = QDate::currentDate();
        for (int i = 0; i < kIacSales; ++i) {
            auto v = std::make_shared<AllVente>();
            v->vid = QString::number(1710000000000LL + i);
            const bool payer = i % 2 == 0;
            v->type = payer ? QStringLiteral("2") : QStringLiteral("1");
            v->convention = payer;
            // 50 x 2,000 members equal the 100,000 sales, so each member buys exactly once.
            // Changing one of these constants alone breaks that.
            v->client = QStringLiteral("u%1").arg(i % (kIacSchemes * kIacMembers));
            // Must give the scheme whose member list holds the client, since the motif names it:
            // sale 4,000 is a payer sale of u4000, and 4,000 / 2,000 gives "IPM Structure 2".
            const int scheme = i % (kIacSchemes * kIacMembers) / kIacMembers;
            v->motif = payer ? QStringLiteral("Vente avec IAC: IPM Structure %1").arg(scheme) : QStringLiteral("Vente");
            v->montant = QString::number(1000 + i % 90 * 100);
            // The payer's part is 70% of the amount, in step with prisencharge: sale 4 has 1,400
            // and 980.
            v->cpar = payer ? QString::number(700 + i % 90 * 70) : QStringLiteral("0");
            // Covers today and the 399 days before. Payer sales have even numbers, so they fall on
            // even day offsets.
            v->date = today.addDays(-(i % 400)).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 10:15:00.000");
            r.ventes << v;
        }
        for (int i = 0; i < kIacSettlements; ++i) {
            auto g = std::make_shared<AllReglement>();
            // Takes every fifth member, up to u99995, so no client settles twice and each scheme
            // gets 400 settlements.
            g->client = QStringLiteral("u%1").arg(i * 5 % (kIacSchemes * kIacMembers));
            g->montant = QString::number(500 + i % 10 * 100);
            r.reglements << g;
        }
        return r;
    }();
    return records;
}

void BM_IacPlainPass(benchmark::State &state)
{
    const IacStats::Records &r = iacBenchRecords();
    for (auto _ : state) {
        double sum = 0;
        for (const auto &v : r.ventes)
            sum += LenientAmount::read(v->montant.value_or(QString())).value_or(0) + LenientAmount::read(v->cpar.value_or(QString())).value_or(0);
        for (const auto &g : r.reglements)
            sum -= LenientAmount::read(g->montant.value_or(QString())).value_or(0);
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_IacPlainPass)->Unit(benchmark::kMillisecond);

void BM_IacBalanceAndPeriod(benchmark::State &state)
{
    const IacStats::Records &r = iacBenchRecords();
    // Read once, so that a run passing midnight still asks every iteration for the same period.
    const QDateTime now = QDateTime::currentDateTime();
    for (auto _ : state) {
        long long v = IacStats::totalSoldeAllConventions(r) + IacStats::priseEnChargeForPeriod(3, r, now);
        benchmark::DoNotOptimize(v);
    }
    state.SetLabel("aim=3x:BM_IacPlainPass");
}
BENCHMARK(BM_IacBalanceAndPeriod)->Unit(benchmark::kMillisecond);

void BM_IacBalanceOnly(benchmark::State &state)
{
    const IacStats::Records &r = iacBenchRecords();
    for (auto _ : state)
        benchmark::DoNotOptimize(IacStats::totalSoldeAllConventions(r));
    state.SetLabel("aim=3x:BM_IacPlainPass");
}
BENCHMARK(BM_IacBalanceOnly)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
