// The credit screens against a busy shop: 5,000 customers, 100,000 sales,
// 20,000 settlements (5,000 of them settled) and 300,000 sold lines. One
// plain pass over the sales and the settlements is the yardstick for one
// build of the three tabs of the credit list and for the settled history.
#include "common/lenient_amount.h"
#include "crm/credit_historique.h"
#include "crm/credit_tabs.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "bench_store.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int kCreditBenchCustomers = 5000;
constexpr int kCreditBenchSales = 100000;
constexpr int kCreditBenchSettlements = 20000;
constexpr int kCreditBenchSettled = 5000;
constexpr int kCreditBenchLines = 300000;

bool creditBenchFill()
{
    openTemporaryBenchDataDir();
    Preferences &prefs = Preferences::instance();
    prefs.setString(QStringLiteral("shopid"), QStringLiteral("12"));
    prefs.setString(QStringLiteral("token"), QStringLiteral("tok"));
    prefs.setString(QStringLiteral("role"), QStringLiteral("1"));

    QList<std::shared_ptr<AllUser>> users;
    for (int i = 0; i < kCreditBenchCustomers; ++i) {
        auto u = std::make_shared<AllUser>();
        u->uid = QStringLiteral("c%1").arg(i);
        u->nom = i % 50 ? QStringLiteral("Client %1").arg(i) : QStringLiteral("aucun");
        u->telephone = QStringLiteral("77%1").arg(i);
        u->auteur = QStringLiteral("tok");
        u->avatar = u->email = QString();
        u->role = QStringLiteral("4");
        u->actif = QStringLiteral("1");
        if (i % 10 == 0)
            u->convention = QStringLiteral("conv-1");
        users << u;
    }
    if (!Boxes::getUsers().value().addAll(users).ok())
        return false;
    QList<std::shared_ptr<AllVente>> sales;
    for (int i = 0; i < kCreditBenchSales; ++i) {
        auto v = std::make_shared<AllVente>();
        v->vid = QString::number(1717000000000LL + i);
        v->date = QDate(2024, 1, 1).addDays(i % 500).toString(QStringLiteral("yyyy-MM-dd 10:%1:00.000")).arg(i % 60, 2, 10, QLatin1Char('0'));
        v->type = i % 3 ? QStringLiteral("2") : QStringLiteral("1");
        v->montant = QString::number(500 + i % 50 * 100);
        v->recu = i % 5 ? QStringLiteral("0") : QStringLiteral("200");
        v->client = QStringLiteral("c%1").arg(i % kCreditBenchCustomers);
        v->auteur = i % 2 ? QStringLiteral("tok") : QStringLiteral("tok-2");
        v->mode = i % 7 ? QStringLiteral("Crédit") : QStringLiteral("Ardoise");
        v->motif = i % 97 ? QString() : QStringLiteral("Vente annulée");
        v->cpar = v->mtc = QString();
        sales << v;
    }
    if (!Boxes::getVentes().value().addAll(sales).ok())
        return false;
    QList<std::shared_ptr<AllItem>> lines;
    for (int i = 0; i < kCreditBenchLines; ++i) {
        auto item = std::make_shared<AllItem>();
        item->id = QString::number(i);
        item->vid = QString::number(1717000000000LL + i % kCreditBenchSales);
        item->nom = QStringLiteral("Article %1").arg(i % 300);
        item->pid = QString::number(i % 300);
        item->quant = QStringLiteral("1");
        item->prix = QStringLiteral("500");
        lines << item;
    }
    if (!Boxes::getItems().value().addAll(lines).ok())
        return false;
    QList<std::shared_ptr<AllReglement>> reglements;
    for (int i = 0; i < kCreditBenchSettlements; ++i) {
        auto r = std::make_shared<AllReglement>();
        r->rid = QString::number(i);
        r->client = QStringLiteral("c%1").arg(i % kCreditBenchCustomers);
        r->montant = QStringLiteral("300");
        r->regled = i < kCreditBenchSettled ? QStringLiteral("1") : QStringLiteral("0");
        r->date = QDate(2024, 1, 1).addDays(i % 500).toString(QStringLiteral("yyyy-MM-dd 12:00:00.000"));
        r->auteur = QStringLiteral("tok");
        reglements << r;
    }
    return Boxes::getReglements().value().addAll(reglements).ok();
}

// What any screen does at least once: every sale and settlement read, its
// amount and its date text looked at.
void BM_PlainPassOverSalesAndSettlements(benchmark::State &state)
{
    for (auto _ : state) {
        double sum = 0;
        qsizetype dates = 0;
        for (const auto &v : Boxes::getVentes().value().values()) {
            sum += LenientAmount::read(v->montant.value_or(QString())).value_or(0);
            dates += v->date.value_or(QString()).size();
        }
        for (const auto &r : Boxes::getReglements().value().values()) {
            sum += LenientAmount::read(r->montant.value_or(QString())).value_or(0);
            dates += r->date.value_or(QString()).size();
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(dates);
    }
}
BENCHMARK(BM_PlainPassOverSalesAndSettlements)->Unit(benchmark::kMillisecond);

void BM_CreditThreeTabs(benchmark::State &state)
{
    qsizetype rows = 0;
    for (auto _ : state) {
        auto result = CreditTabs::build(std::nullopt, true);
        rows = 0;
        for (const auto &tab : result.value().tabs)
            rows += tab.entries.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_CreditThreeTabs)->Unit(benchmark::kMillisecond);

void BM_CreditHistorique(benchmark::State &state)
{
    qsizetype entries = 0;
    for (auto _ : state) {
        entries = CreditHistorique::entries().size();
        benchmark::DoNotOptimize(entries);
    }
    state.counters["entries"] = double(entries);
}
BENCHMARK(BM_CreditHistorique)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The history writes its search lines for every entry; the console is
    // not what is measured.
    Log::setSink([](const QString &) {});
    if (!creditBenchFill())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
