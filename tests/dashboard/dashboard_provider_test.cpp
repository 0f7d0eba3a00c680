/*
 * Drives a DashboardProvider over rows written to the boxes and checks the state it publishes:
 * takings by period, expenses, credit and the list of sales. Rows stored before attached() are in
 * the first figures; a row written later reaches the state through a debounced recomputation, so a
 * test waits for one, or calls forceRefresh(), before it reads state(). The changed signal,
 * recomputeCount() and the captured log lines tell how often work was done. The longer tests
 * compare with references worked out apart: sums over the boxes' own period test, the figures of
 * DashboardRules, and a second provider that has kept nothing.
 */
#include "core/dates/dates.h"
#include "dashboard/dashboard_figures.h"
#include "dashboard/dashboard_provider.h"
#include "dashboard/sales_facts.h"
#include "models/boxes_fixture.h"
#include "platform/preferences.h"
#include "support/wait_for.h"

#include <QSignalSpy>
#include <QTest>
#include <array>

namespace {

// Wednesday 12 March 2025, noon.
const QDateTime kProviderNow(QDate(2025, 3, 12), QTime(12, 0));

class DashboardProviderTest : public BoxesFixture
{
protected:
    void SetUp() override
    {
        BoxesFixture::SetUp();
        setNow(kProviderNow);
        // Preferences is one instance for the whole process, so the role and uid set by the
        // seller's test would otherwise carry over into whichever test runs next.
        Preferences::instance().remove(QStringLiteral("role"));
        Preferences::instance().remove(QStringLiteral("uid"));
    }
    void TearDown() override
    {
        // The provider goes before the fixture's own teardown, so that it does not outlive what
        // the boxes need while it still listens to them.
        provider.reset();
        BoxesFixture::TearDown();
    }
    // Builds the provider on demand, so that a test can fill the boxes first, and runs the event
    // loop for up to 3 s until the quick figures are loaded. A second call destroys the provider
    // of the first, and with it any reference returned earlier.
    DashboardProvider &attached()
    {
        provider = std::make_unique<DashboardProvider>();
        provider->attach();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !provider->state().loadingQuick; }, 3000));
        return *provider;
    }
    // Stores a row with the fields addSale() does not take here: reason, author and customer. A
    // failed write ends this helper, not the test that called it.
    void add(const QString &date, const QString &type, const QString &montant, const QString &motif,
             const QString &auteur = QStringLiteral("tok"), const QString &client = QString())
    {
        auto v = std::make_shared<AllVente>();
        v->vid = QStringLiteral("x%1").arg(++extra);
        v->date = date;
        v->type = type;
        v->montant = montant;
        v->motif = motif;
        v->auteur = auteur;
        v->client = client;
        v->recu = QStringLiteral("0");
        v->mode = QStringLiteral("cash");
        v->cpar = v->mtc = QString();
        ASSERT_TRUE(Boxes::getVentes().value().add(v).ok());
    }
    // A sale of 100 with nothing but its id and date.
    static std::shared_ptr<AllVente> plainSale(const QString &vid, const QString &date)
    {
        auto v = std::make_shared<AllVente>();
        v->vid = vid;
        v->date = date;
        v->montant = QStringLiteral("100");
        v->type = QStringLiteral("1");
        v->client = v->recu = v->auteur = v->mode = v->cpar = v->mtc = v->motif = QString();
        return v;
    }
    // Count of the rows made by add() and also the number in the last one's vid: after the first
    // call it is 1 and the vid is "x1". The return test rebuilds a vid from it.
    int extra = 0;
    // Waits for the debounced recomputation to fall due.
    void settleDebounce() { WAIT_FOR(!provider->recomputePending(), DashboardProvider::recomputeDebounceMs + 3000); }

    // Null until attached() has run, so settleDebounce() must come after it.
    std::unique_ptr<DashboardProvider> provider;
};

} // namespace

TEST_F(DashboardProviderTest, aBurstOfWritesGivesOneRecomputationAfterTheLast)
{
    DashboardProvider &p = attached();
    // Taken once the provider is attached, so that the first computation is not counted among
    // those of the burst.
    const int before = p.recomputeCount();
    QSignalSpy spy(&p, &DashboardProvider::changed);
    // Each write heard before the next, all within the debounce however loaded the machine.
    for (int i = 0; i < 10; ++i) {
        addSale("2025-03-12 09:00", "1", "1000");
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(p.recomputeCount(), before);
    settleDebounce();
    // The debounce falling due does not mean that its recomputation has finished, hence a second
    // wait on the count itself.
    WAIT_EQ(p.recomputeCount(), before + 1, 3000);
    EXPECT_EQ(spy.count(), 2); // loading, then the figures
    EXPECT_EQ(p.state().todayTotal, 10000);
    EXPECT_EQ(p.state().transactions.size(), 10);
}

TEST_F(DashboardProviderTest, aSaleCancelledInPlaceLeavesTheTotalsAtTheNextRecomputation)
{
    auto sale = addSale("2025-03-12 09:00", "1", "4000");
    // An amount with a decimal part counts like a whole one: 4000 + 1500.0 gives the 5500 expected
    // below.
    addSale("2025-03-12 10:00", "1", "1500.0");
    DashboardProvider &p = attached();
    EXPECT_EQ(p.state().todayTotal, 5500);

    auto box = Boxes::getVentes().value();
    // The sale is found by its vid because a write in place needs its store key. Putting it back
    // under the same key replaces the row; a second row would make the list three long.
    for (const auto &[key, stored] : box.toMap()) {
        if (stored->vid == sale->vid) {
            stored->motif = QStringLiteral("Vente annulée");
            ASSERT_TRUE(box.put(key, stored).ok());
        }
    }
    settleDebounce();
    WAIT_EQ(p.state().todayTotal, 1500, 3000);
    EXPECT_EQ(p.state().transactions.size(), 2); // still listed
}

TEST_F(DashboardProviderTest, aPeriodChangeDuringTheWaitKeepsTheWaitingRecomputation)
{
    DashboardProvider &p = attached();
    addSale("2025-03-12 09:00", "1", "2500");
    // Comes right after the write, while its recomputation can still be waiting. Were that one
    // dropped by the change of period, todayTotal would stay at 0 and the wait below would run
    // out.
    p.setSelectedPeriod(3);
    settleDebounce();
    WAIT_EQ(p.state().todayTotal, 2500, 3000);
    EXPECT_EQ(p.selectedPeriod(), 3);
    EXPECT_EQ(p.state().transactions.size(), 1);
}

TEST_F(DashboardProviderTest, periodSelectionIsClampedAndARepeatNotifiesNobody)
{
    DashboardProvider &p = attached();
    // Periods run from 0 to 4, so 7 ends at 4 and -1 at 0.
    p.setSelectedPeriod(7);
    EXPECT_EQ(p.selectedPeriod(), 4);
    p.setSelectedPeriod(-1);
    EXPECT_EQ(p.selectedPeriod(), 0);
    // A change of period tells the screen from the next turn of the loop.
    QCoreApplication::processEvents();
    // The spy starts after the earlier changes have been told, so that a count of 0 speaks for the
    // repeated selection alone.
    QSignalSpy spy(&p, &DashboardProvider::changed);
    p.setSelectedPeriod(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(DashboardProviderTest, theListHoldsTheLastTwoHundredOfThePeriodNewestFirst)
{
    // The 250 sales share one date text, so the date cannot rank them and the order they were
    // added in decides. Newest first from 249, the 200th row is 249 - 199 = 50.
    auto box = Boxes::getVentes().value();
    QList<std::shared_ptr<AllVente>> sales;
    for (int i = 0; i < 250; ++i)
        sales << plainSale(QString::number(i), QStringLiteral("2025-03-12 08:00"));
    ASSERT_TRUE(box.addAll(sales).ok());
    DashboardProvider &p = attached();
    ASSERT_EQ(p.state().transactions.size(), 200);
    EXPECT_EQ(p.state().transactions.first()["vid"], "249");
    EXPECT_EQ(p.state().transactions.last()["vid"], "50");
}

TEST_F(DashboardProviderTest, periodsAndExpensesOfTheMonth)
{
    addSale("2025-03-12 09:00", "3", "5000");                     // expense today
    add("2025-03-12 09:30", "3", "7000", "Vente annulée");        // cancelled expense
    addSale("2025-03-11 09:00", "1", "300");                      // yesterday
    addSale("2025-03-18 09:00", "1", "40");                       // next week
    addSale("2025-02-28 09:00", "1", "2");                        // last month
    addSale("2025-03-12 11:00", "1", "-50");                      // negative: out
    addSale("", "1", "999");                                      // no date: out
    DashboardProvider &p = attached();
    const DashboardState &s = p.state();
    // The totals are what the sales brought in: an expense is none of it.
    EXPECT_EQ(s.todayTotal, 0);
    EXPECT_EQ(s.yesterdayTotal, 300);
    // The sale of 18 March counts in this week although it is dated after it: the week has a
    // beginning, Monday 10 March, but a later date is not cut off. It is in neither todayTotal nor
    // yesterdayTotal.
    EXPECT_EQ(s.weekTotal, 300 + 40);
    EXPECT_EQ(s.monthTotal, 300 + 40);
    EXPECT_EQ(s.yearTotal, 300 + 40 + 2);
    // The cancelled expense of 7000 is left out, which leaves the 5000 alone.
    EXPECT_EQ(s.depenseMois, 5000);
}

// "Crédit clients" for a seller: the customers she sold to on credit, with
// what they owe of every seller; a customer only another seller sold to is not hers.
TEST_F(DashboardProviderTest, aSellerSeesWhatHerCustomersOweOfEverySeller)
{
    addUser("c1", "Awa");
    addUser("c2", "Binta");
    add("2025-03-12 09:00", "2", "6000", "", "tok", "c1");
    add("2025-03-12 09:00", "2", "4000", "", "other", "c1");
    add("2025-03-12 09:00", "2", "2500", "", "other", "c2");
    Preferences::instance().setString(QStringLiteral("role"), QStringLiteral("3"));
    Preferences::instance().setString(QStringLiteral("uid"), QStringLiteral("tok"));
    DashboardProvider &p = attached();
    // c1 owes 6000 to "tok" and 4000 to "other", and both count because "tok" sold to her. The
    // 2500 of c2 stays out, since "other" alone sold to her.
    EXPECT_EQ(p.state().creditOutstanding, 10000);
    Preferences::instance().setString(QStringLiteral("role"), QStringLiteral("4"));
    // No box is written after the change of role, so the refresh is asked for outright. Role 4
    // sees every customer: 10000 + 2500.
    p.forceRefresh();
    WAIT_EQ(p.state().creditOutstanding, 12500, 3000);
}

// A credit sale of 20 000 (5 000 at once), a settlement of 10 000, then half
// returned: the card takes the return off and tells the 5 000 the shop owes her.
TEST_F(DashboardProviderTest, aReturnAfterASettlementLeavesTheShopOwingTheCustomer)
{
    addUser("c1", "Awa");
    add("2025-03-12 09:00", "2", "20000", "", "tok", "c1");
    const QString vid = QStringLiteral("x%1").arg(extra);
    auto vente = Boxes::getVentes().value().values().last();
    // A copy is changed and put under the sale's key, so that the amount paid at once reaches the
    // box through a write. The box holds this one sale, so the last value and the last key belong
    // together.
    auto paid = std::make_shared<AllVente>(*vente);
    paid->recu = QStringLiteral("5000");
    ASSERT_TRUE(Boxes::getVentes().value().put(Boxes::getVentes().value().toMap().last().first, paid).ok());
    auto line = std::make_shared<AllItem>();
    line->id = vid + QStringLiteral("-p1");
    line->vid = vid;
    line->pid = line->nom = QStringLiteral("p1");
    line->quant = QStringLiteral("2");
    line->prix = QStringLiteral("10000");
    ASSERT_TRUE(Boxes::getItems().value().add(line).ok());
    auto settlement = std::make_shared<AllReglement>();
    settlement->rid = QStringLiteral("r1");
    settlement->client = QStringLiteral("c1");
    settlement->montant = QStringLiteral("10000");
    settlement->regled = QStringLiteral("0");
    settlement->date = QStringLiteral("2025-03-12 10:00");
    settlement->auteur = QStringLiteral("tok");
    ASSERT_TRUE(Boxes::getReglements().value().add(settlement).ok());
    DashboardProvider &p = attached();
    // 20000 less 5000 paid at once and 10000 settled leaves 5000.
    WAIT_EQ(p.state().creditOutstanding, 5000, 3000);
    auto returned = std::make_shared<AllRetourItem>();
    returned->id = returned->retourId = QStringLiteral("ret-1");
    returned->vid = vid;
    returned->pid = returned->nom = QStringLiteral("p1");
    returned->quant = QStringLiteral("1");
    returned->prix = QStringLiteral("10000");
    returned->typeString = QStringLiteral("NON_ENDOMMAGE");
    returned->stockRestore = QStringLiteral("1");
    ASSERT_TRUE(Boxes::getRetourItems().value().add(returned).ok());
    p.forceRefresh();
    // One of the two units goes back, so the sale is worth 10000 while she has paid 5000 + 10000.
    // The 5000 too much shows as creditAvoirs, and what she owes stops at 0 instead of going to
    // -5000.
    WAIT_EQ(p.state().creditAvoirs, 5000, 3000);
    EXPECT_EQ(p.state().creditOutstanding, 0);
}

TEST_F(DashboardProviderTest, aShopChangeShowsTheInitialStateThenTheNewFigures)
{
    addSale("2025-03-12 09:00", "1", "800");
    DashboardProvider &p = attached();
    p.setSelectedPeriod(2);
    QList<DashboardState> seen;
    // Keeps a copy of the state at each signal, since the reset state would be overwritten by the
    // new figures before the test could look at it.
    QObject::connect(&p, &DashboardProvider::changed, [&] { seen << p.state(); });
    p.resetForShopChange();
    // Checked without running the event loop: the reset must signal within the call itself, unlike
    // a change of period, which is told from the next turn.
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_TRUE(seen.first().loadingQuick);
    EXPECT_EQ(seen.first().todayTotal, 0);
    EXPECT_EQ(p.selectedPeriod(), 0);
    WAIT_FOR(!p.state().loadingQuick, 3000);
    EXPECT_EQ(p.state().todayTotal, 800);
}

// Years of sales in the forms the boxes hold, some with unreadable amounts:
// the totals are the dashboard's "Encaissé" of each period, the month's
// expenses those of the boxes' period test, and every unreadable amount of
// a dated sale is reported once.
TEST_F(DashboardProviderTest, totalsOfYearsOfSalesAreTheDashboardsTakingsOfEachPeriod)
{
    // 2500 sales 17 hours apart run from November 2021 to September 2026, so the moments tested
    // below have sales both before and after them.
    const QDateTime start(QDate(2021, 11, 20), QTime(6, 0));
    for (int i = 0; i < 2500; ++i) {
        const QDateTime at = start.addSecs(qint64(i) * 17 * 3600 + (i % 5) * 60);
        const QString date = i % 4 == 0   ? at.toString(QStringLiteral("yyyy/M/d H:m"))
                             : i % 4 == 1 ? at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
                             : i % 4 == 2 ? at.toString(QStringLiteral("yyyy-MM-30 HH:mm")) // 30 February does not exist
                                          : at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        add(date, i % 3 == 2 ? QStringLiteral("3") : QStringLiteral("1"),
            i % 53 == 0 ? QStringLiteral("9x") : QString::number(250 + (i % 11) * 125), QString());
    }
    const auto sales = Boxes::getVentes().value().values();
    for (const QDateTime &now : {QDateTime(QDate(2025, 1, 2), QTime(10, 0)), QDateTime(QDate(2024, 3, 4), QTime(0, 10)),
                                 QDateTime(QDate(2026, 6, 30), QTime(23, 0))}) {
        setNow(now);
        qint64 depenses = 0;
        int unreadable = 0;
        qint64 sold = 0;
        for (const auto &v : sales) {
            // A date such as 30 February gives no value, and its sale counts nowhere, not even
            // among the unreadable amounts.
            auto when = Dates::read(*v->date);
            if (!when)
                continue;
            // "9x" converts to 0 while the readable amounts start at 250, so 0 marks an unreadable
            // one.
            const qint64 amount = v->montant->toLongLong();
            if (amount == 0)
                ++unreadable;
            if (*v->type == QLatin1String("3") && Boxes::isInPeriod(3, *when, now))
                depenses += amount;
            if (*v->type == QLatin1String("1") && Boxes::isInPeriod(4, *when, now))
                sold += amount;
        }
        // Told when the sales' kept facts are made from every sale (the
        // first time, and when the clock went back before their first day;
        // on their worker), once.
        logLines.clear();
        // Comparing this count before and after tells whether ensure() read every sale again. If
        // it did, each unreadable amount is expected once in the log; if it did not, none is.
        const int factsMade = SalesFacts::instance().fullReads();
        (void)SalesFacts::instance().ensure(DashboardIdentity::fromPreferences().isPharmacy());
        SalesFacts::instance().waitForBuild();
        EXPECT_EQ(logLines.filter(QStringLiteral("Montant illisible")).size(),
                  SalesFacts::instance().fullReads() > factsMade ? unreadable : 0)
            << qPrintable(now.toString(Qt::ISODate));
        const DashboardSnapshot snapshot = DashboardSnapshot::read();
        const auto takings = DashboardRules::computePeriodFigures(DashboardIdentity::fromPreferences(), snapshot,
                                                                  DashboardRules::retourAmounts(snapshot), now);
        logLines.clear();
        // Released first because attached() constructs the new provider before its assignment
        // destroys the old one; two would then be listening at once.
        provider.reset();
        DashboardProvider &p = attached();
        const QString at = now.toString(Qt::ISODate);
        // In the order of the period numbers, so that an index here is also the index into
        // takings.
        const qint64 totals[] = {p.state().todayTotal, p.state().yesterdayTotal, p.state().weekTotal,
                                 p.state().monthTotal, p.state().yearTotal};
        for (int period = 0; period < 5; ++period)
            EXPECT_EQ(totals[period], takings[period].encaisseTotal) << qPrintable(at) << " period " << period;
        // A sale of the year paid at the counter: its amount is what came in.
        EXPECT_EQ(p.state().yearTotal, sold) << qPrintable(at);
        EXPECT_EQ(p.state().depenseMois, depenses) << qPrintable(at);
        // Guards against a comparison of nothing but zeros.
        EXPECT_GT(totals[2] + totals[4], 0) << qPrintable(at);
        // Not again at each recomputation.
        EXPECT_EQ(logLines.filter(QStringLiteral("Montant illisible")).size(), 0) << qPrintable(at);
    }
}

TEST_F(DashboardProviderTest, theListsKeptAcrossWritesAgreeWithAFreshHolder)
{
    // Multiples of 3 fall on 11 March, 220 of them, and the other 440 on the 12th. Both lists
    // therefore exceed the 200 shown, and a row that leaves must be replaced by an older one.
    auto box = Boxes::getVentes().value();
    QList<std::shared_ptr<AllVente>> sales;
    for (int i = 0; i < 660; ++i)
        sales << plainSale(QStringLiteral("s%1").arg(i),
                           i % 3 ? QStringLiteral("2025-03-12 08:00") : QStringLiteral("2025-03-11 08:00"));
    ASSERT_TRUE(box.addAll(sales).ok());
    DashboardProvider &p = attached();
    // Returns the vids on show for a period. The wait is skipped when the period is already
    // selected, because a repeated selection sends no signal and the wait would run out.
    auto shown = [](DashboardProvider &holder, int period) {
        if (holder.selectedPeriod() != period) {
            QSignalSpy spy(&holder, &DashboardProvider::changed);
            holder.setSelectedPeriod(period);
            EXPECT_TRUE(spy.wait(3000));
        }
        QStringList vids;
        for (const Json &t : holder.state().transactions)
            vids << QString::fromStdString(t["vid"].get<std::string>());
        return vids;
    };
    // Both periods' lists asked for once, then kept by the writes below.
    shown(p, 1);
    shown(p, 0);
    auto keyOf = [&box](const QString &vid) {
        for (const auto &[key, stored] : box.toMap())
            if (stored->vid == vid)
                return key;
        return StoreKey();
    };
    // One write of each kind: a sale added to today, one to yesterday, one moved from today to
    // yesterday, one removed, one more added. s658 and s659 are both of today and near the top of
    // its list, so their going must show.
    const std::function<void()> writes[] = {
        [&] { addSale("2025-03-12 09:00", "1", "700"); },
        [&] { addSale("2025-03-11 09:00", "1", "800"); },
        [&] {
            auto moved = box.get(keyOf(QStringLiteral("s658")));
            moved->date = QStringLiteral("2025-03-11 10:00");
            ASSERT_TRUE(box.put(keyOf(QStringLiteral("s658")), moved).ok());
        },
        [&] { ASSERT_TRUE(box.remove(keyOf(QStringLiteral("s659"))).ok()); },
        [&] { addSale("2025-03-12 11:00", "1", "900"); },
    };
    for (size_t w = 0; w < std::size(writes); ++w) {
        SCOPED_TRACE(w);
        const int before = p.recomputeCount();
        writes[w]();
        WAIT_FOR(p.recomputeCount() > before, 3000);
        // Attached after the write, it builds its lists from the boxes alone and serves as the
        // reference for those the first provider has kept.
        DashboardProvider fresh;
        fresh.attach();
        WAIT_FOR(!fresh.state().loadingQuick, 3000);
        for (int period : {0, 1}) {
            const QStringList kept = shown(p, period);
            EXPECT_EQ(kept.size(), 200);
            EXPECT_EQ(kept, shown(fresh, period)) << "period " << period;
        }
        // Puts today's list back on show, as it was before the first write.
        shown(p, 0);
    }
}
