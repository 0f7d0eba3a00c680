// The expense ledger and the convention figures against a busy shop:
// 100,000 sales of which 10,000 expenses, 200 conventions with 5,000
// members and 20,000 settlements. One plain pass over the sales (and the
// settlements) is the yardstick for one split of the year into months and
// for one rebuild of the convention list with every card's figure.
#include "bench_store.h"
#include "core/money/lenient_amount.h"
#include "crm/convention/convention_figures.h"
#include "crm/depense/depense_ledger.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "platform/preferences.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Several patterns below depend on these sizes dividing evenly: 5,000 members is a multiple of 4
// and of 10, so a sale's or settlement's index and its member number share the same remainders.
// Changing one count shifts which members get sales and settlements.
constexpr int kDepBenchSales = 100000;
constexpr int kDepBenchExpenseEvery = 10; // 10,000 expenses
constexpr int kDepBenchConventions = 200;
constexpr int kDepBenchMembers = 5000;
constexpr int kDepBenchSettlements = 20000;

// Writes each box with one addAll and stops at the first that fails, so true means the whole shop
// is there. All values derive from the loop index; only the expenses' year follows the current
// date.
bool depBenchFill()
{
    // Static, because QTemporaryDir deletes its directory when destroyed and the benchmarks read
    // the store long after this function returns.
    static QTemporaryDir tmp;
    // Both directories are in the environment before the store is opened and the preferences are
    // first asked for here.
    qputenv("TEVO_DATA_DIR", tmp.path().toLocal8Bit());
    qputenv("TEVO_CONFIG_DIR", (tmp.path() + QStringLiteral("/config")).toLocal8Bit());
    openBenchStore(tmp.path());
    Preferences &prefs = Preferences::instance();
    // The ledgers take their session from these preferences, so they are set before any benchmark
    // runs.
    prefs.setString(QStringLiteral("shopid"), QStringLiteral("12"));
    prefs.setString(QStringLiteral("token"), QStringLiteral("tok"));
    prefs.setString(QStringLiteral("role"), QStringLiteral("4"));

    QList<std::shared_ptr<DepenseCategory>> categories;
    for (int i = 0; i < 12; ++i) {
        auto c = std::make_shared<DepenseCategory>();
        c->id = QStringLiteral("cat%1").arg(i);
        c->name = QStringLiteral("Catégorie %1").arg(i);
        categories << c;
    }
    if (!Boxes::getDepenseCategories().value().addAll(categories).ok())
        return false;

    const int year = QDate::currentDate().year();
    QList<std::shared_ptr<AllVente>> sales;
    for (int i = 0; i < kDepBenchSales; ++i) {
        auto v = std::make_shared<AllVente>();
        v->vid = QString::number(1717000000000LL + i);
        const bool expense = i % kDepBenchExpenseEvery == 0;
        // Expenses go round 360 days from 1 January, so they never leave the current year: i =
        // 3590 gives day 359, i = 3600 is back on day 0. The other sales spread over 700 days from
        // 2024-01-01, up to 2025-11-30.
        const QDate day = expense ? QDate(year, 1, 1).addDays(i / kDepBenchExpenseEvery % 360) : QDate(2024, 1, 1).addDays(i % 700);
        v->date = day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 10:%1:00.000").arg(i % 60, 2, 10, QLatin1Char('0'));
        // One sale in ten is of type 3; of the rest, multiples of 3 get type 1 and the others type
        // 2.
        v->type = expense ? QStringLiteral("3") : (i % 3 ? QStringLiteral("2") : QStringLiteral("1"));
        v->montant = QString::number(500 + i % 50 * 100);
        v->recu = QStringLiteral("0");
        // Expenses take every tenth index, so members whose number ends in 0 get no sale; each
        // other member gets 20 (m7 from i = 7, 5007, 10007 and so on).
        v->client = expense ? QStringLiteral("s") : QStringLiteral("m%1").arg(i % kDepBenchMembers);
        // Expenses fall on even indexes, so each of them carries "tok-2", while the session's
        // token is "tok".
        v->auteur = i % 2 ? QStringLiteral("tok") : QStringLiteral("tok-2");
        v->mode = QStringLiteral("cash");
        v->motif = expense ? QStringLiteral("Achat fournitures %1").arg(i) : QString();
        v->cpar = v->mtc = QString();
        // Multiples of 4 that are not expenses: 25,000 less 5,000, so 20,000 convention sales.
        v->convention = !expense && i % 4 == 0;
        // Expenses with i a multiple of 30 stay without a category, 3,334 of them. The others land
        // on cat2, cat4, cat8 and cat10 only: i = 10 gives cat10, 20 gives cat8, 40 gives cat4, 50
        // gives cat2.
        if (expense && i % 3)
            v->categoryId = QStringLiteral("cat%1").arg(i % 12);
        // Half of the convention sales, 10,000, carry a start and an end of term: i = 8 does, i =
        // 4 does not.
        if (v->convention && i % 8 == 0) {
            v->debut_echeance = QStringLiteral("2024-01-15 00:00:00.000");
            v->fin_echeance = QStringLiteral("2024-06-15 00:00:00.000");
        }
        sales << v;
    }
    if (!Boxes::getVentes().value().addAll(sales).ok())
        return false;

    QList<std::shared_ptr<AllUser>> users;
    for (int i = 0; i < kDepBenchMembers; ++i) {
        auto u = std::make_shared<AllUser>();
        u->uid = QStringLiteral("m%1").arg(i);
        u->nom = QStringLiteral("Membre %1").arg(i);
        u->telephone = QStringLiteral("77%1").arg(i);
        u->auteur = QStringLiteral("tok");
        u->avatar = u->email = QString();
        u->role = QStringLiteral("1");
        u->actif = QStringLiteral("1");
        users << u;
    }
    if (!Boxes::getUsers().value().addAll(users).ok())
        return false;

    QList<std::shared_ptr<AllConvention>> conventions;
    // 25 consecutive members each, with no member in two conventions: convention 1 holds m25 to
    // m49.
    const int perConvention = kDepBenchMembers / kDepBenchConventions;
    for (int i = 0; i < kDepBenchConventions; ++i) {
        auto c = std::make_shared<AllConvention>();
        c->convid = QString::number(1700000000000LL + i);
        c->structure = QStringLiteral("Structure %1").arg(i);
        c->telephone = QStringLiteral("77 000 00 00");
        c->adresse = QStringLiteral("Dakar");
        // One day later for each convention, so no two share a date and newest-first is the
        // reverse of the order they are made in.
        c->dateconvention = QDate(2024, 1, 1).addDays(i).toString(QStringLiteral("yyyy-MM-dd"));
        c->auteur = QStringLiteral("tok");
        QStringList members;
        for (int m = 0; m < perConvention; ++m)
            members << QStringLiteral("m%1").arg(i * perConvention + m);
        c->membres = members.join(QLatin1Char(','));
        conventions << c;
    }
    if (!Boxes::getConventions().value().addAll(conventions).ok())
        return false;

    QList<std::shared_ptr<AllReglement>> reglements;
    for (int i = 0; i < kDepBenchSettlements; ++i) {
        auto r = std::make_shared<AllReglement>();
        r->rid = QString::number(i);
        r->client = QStringLiteral("m%1").arg(i % kDepBenchMembers);
        r->montant = QStringLiteral("300");
        // Each member has four settlements, all in the same state: m4 gets i = 4, 5004, 10004 and
        // 15004, all "1", while m5 gets only "0". Convention sales also fall on members whose
        // number is a multiple of 4, so those clients' settlements are all "1".
        r->regled = i % 4 ? QStringLiteral("0") : QStringLiteral("1");
        r->date = QDate(2024, 1, 1).addDays(i % 500).toString(QStringLiteral("yyyy-MM-dd 12:00:00.000"));
        r->auteur = QStringLiteral("tok");
        reglements << r;
    }
    return Boxes::getReglements().value().addAll(reglements).ok();
}

// The least any screen over the sales does: each sale read, its type,
// amount and date text looked at.
void BM_PlainPassOverSales(benchmark::State &state)
{
    for (auto _ : state) {
        double sum = 0;
        qsizetype seen = 0;
        // The values are asked for inside the timed loop, so fetching them from the box counts in
        // the yardstick.
        for (const auto &v : Boxes::getVentes().value().values()) {
            if (v->type == QLatin1String("3"))
                ++seen;
            sum += LenientAmount::read(v->montant.value_or(QString())).value_or(0);
            // Adding the length makes the pass touch the date text; seen is therefore a mix of
            // expense count and characters, not a figure to report.
            seen += v->date.value_or(QString()).size();
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(seen);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_PlainPassOverSales)->Unit(benchmark::kMillisecond);

// A new base signature (year, data version, session): the year split
// into its twelve months, in one pass.
void BM_DepenseMonthsOfTheYear(benchmark::State &state)
{
    DepenseLedger ledger;
    ledger.readSessionFromPreferences();
    qsizetype listed = 0;
    for (auto _ : state) {
        // The ledger outlives the iterations, so without a new data version the later ones would
        // find the months already cached and time no split.
        ledger.bumpDepensesDataVersion();
        ledger.ensureBaseDepensesCache();
        // Reset each time, so the counter reports the expenses of one pass rather than a sum over
        // iterations.
        listed = 0;
        for (int month = 0; month < 12; ++month)
            listed += ledger.baseMonth(month).size();
        benchmark::DoNotOptimize(listed);
    }
    state.counters["expenses"] = double(listed);
    // The yardstick is named by plain text: renaming that benchmark means changing this label too.
    state.SetLabel("aim=3x:BM_PlainPassOverSales");
}
BENCHMARK(BM_DepenseMonthsOfTheYear)->Unit(benchmark::kMillisecond);

// A change of category filter and of month: the cached months only.
void BM_DepenseFilterAndMonthChange(benchmark::State &state)
{
    DepenseLedger ledger;
    ledger.readSessionFromPreferences();
    // The one read of the sales is done before the timing starts, and the build count taken after
    // it is the baseline for the check below the loop.
    ledger.ensureBaseDepensesCache();
    const int builds = ledger.baseBuildCount();
    int month = 0;
    for (auto _ : state) {
        ledger.onCategoryFilterChanged(QStringLiteral("cat%1").arg(month % 12));
        // Moves on between the two changes, so filter cat0 is read with month 1 and cat11 with
        // month 0.
        month = (month + 1) % 12;
        ledger.invalidateFilterOptionsCache();
        ledger.ensureFilterOptionsCache(month);
        benchmark::DoNotOptimize(ledger.getGroupedDepenses(month).size());
        benchmark::DoNotOptimize(ledger.getFilteredMonthTotal(month));
    }
    // A fast time alone would not prove the cache was used; any further base build turns the run
    // into an error.
    if (ledger.baseBuildCount() != builds)
        state.SkipWithError("a filter or month change read the sales box again");
    state.SetLabel("aim=50ms");
}
BENCHMARK(BM_DepenseFilterAndMonthChange)->Unit(benchmark::kMicrosecond);

// The yardstick of the convention screens: the sales and the settlements
// read once, amounts and clients looked at.
void BM_PlainPassOverSalesAndSettlements(benchmark::State &state)
{
    for (auto _ : state) {
        double sum = 0;
        qsizetype clients = 0;
        for (const auto &v : Boxes::getVentes().value().values()) {
            sum += LenientAmount::read(v->montant.value_or(QString())).value_or(0);
            clients += v->client.value_or(QString()).size();
        }
        for (const auto &r : Boxes::getReglements().value().values()) {
            sum += LenientAmount::read(r->montant.value_or(QString())).value_or(0);
            clients += r->client.value_or(QString()).size();
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(clients);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_PlainPassOverSalesAndSettlements)->Unit(benchmark::kMillisecond);

// One rebuild of the convention list: the index, the totals of all
// conventions and the figure of every card.
void BM_ConventionListRebuild(benchmark::State &state)
{
    const auto conventions = Boxes::getConventions().value().values();
    for (auto _ : state) {
        // Loaded anew in each iteration, since making the index is part of a rebuild; only the
        // list of conventions is read beforehand.
        const ConventionIndex index = ConventionIndex::load();
        qint64 sum = index.totalsOf(conventions).reste();
        for (const auto &c : ConventionText::sortedNewestFirst(conventions))
            sum += index.figuresOf(*c).reste();
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel("aim=3x:BM_PlainPassOverSalesAndSettlements");
}
BENCHMARK(BM_ConventionListRebuild)->Unit(benchmark::kMillisecond);

// One load of a convention's detail: members resolved, its sales, and the
// follow-up of every member.
void BM_ConventionDetailLoad(benchmark::State &state)
{
    const auto conventions = Boxes::getConventions().value().values();
    const auto users = Boxes::getUsers().value().values();
    // Refers into the list above, which must stay alive for the whole run. The fill guarantees
    // that the list is not empty.
    const AllConvention &convention = *conventions.first();
    for (auto _ : state) {
        const ConventionIndex index = ConventionIndex::load();
        const auto members = ConventionMembers::resolve(ConventionMembers::memberIds(convention.membres), users);
        const auto sales = index.conventionSales(convention);
        const SuiviData data = ConventionSuivi::prepare(convention, sales, index, ConventionSuivi::userNames(), QDate::currentDate());
        benchmark::DoNotOptimize(members.size() + data.clients.size());
    }
    state.SetLabel("aim=3x:BM_PlainPassOverSalesAndSettlements");
}
BENCHMARK(BM_ConventionDetailLoad)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform when the application object is made, so this must come first; it lets
    // the run do without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Log::setSink([](const QString &) {});
    // Filled before the benchmark flags are read, so even a run filtered to one benchmark pays for
    // the whole shop, outside any timing.
    if (!depBenchFill())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
