/*
 * Checks that dashboard figures kept up to date change by change equal those worked out from
 * scratch. A long-lived SalesLedger is compared with a full computation over a new snapshot, and a
 * long-lived DashboardProvider with a newly attached one. The fixture stores ten sales and one
 * return around a fixed clock and remembers their store keys, so a step can change or delete a
 * chosen sale. Read counters also check that the ledger does not go through the whole sales box
 * again after a change.
 */
#include "dashboard/dashboard_figures.h"
#include "dashboard/dashboard_provider.h"
#include "dashboard/dashboard_sales.h"
#include "dashboard/sales_facts.h"
#include "models/boxes_fixture.h"
#include "platform/preferences.h"

#include <QTest>
#include <functional>

namespace {

// The seeded dates are chosen around this moment; moving it would shift sales from one period to
// another.
const QDateTime kLedgerNow(QDate(2025, 3, 15), QTime(12, 0)); // a Saturday

std::shared_ptr<AllVente> ledgerSale(const QString &vid, const QString &date, const QString &type, const QString &montant,
                                     const QString &mode = QStringLiteral("cash"), const QString &auteur = QStringLiteral("tok"))
{
    return dashboardSale(vid, date, type, montant, mode, auteur);
}

// The rid is made from the amount, so two settlements of the same amount would share one. The
// steps use 1500 and 4000.
std::shared_ptr<AllReglement> ledgerSettlement(const QString &montant)
{
    auto r = std::make_shared<AllReglement>();
    r->rid = QStringLiteral("r") + montant;
    r->client = QStringLiteral("c1");
    r->montant = montant;
    r->regled = QStringLiteral("0");
    r->date = QStringLiteral("2025-03-15 11:00");
    r->auteur = QStringLiteral("tok");
    return r;
}

// Compared field by field so that a failure names the step and the period. A figure added to
// PeriodFigures is checked only once it has a line here.
void expectSameFigures(const std::array<DashboardRules::PeriodFigures, 5> &kept,
                       const std::array<DashboardRules::PeriodFigures, 5> &whole, const char *step)
{
    for (int p = 0; p < 5; ++p) {
        EXPECT_EQ(kept[p].encaisseCount, whole[p].encaisseCount) << step << " period " << p;
        EXPECT_EQ(kept[p].encaisseTotal, whole[p].encaisseTotal) << step << " period " << p;
        EXPECT_EQ(kept[p].byMode, whole[p].byMode) << step << " period " << p;
        EXPECT_EQ(kept[p].depenseCount, whole[p].depenseCount) << step << " period " << p;
        EXPECT_EQ(kept[p].depenseTotal, whole[p].depenseTotal) << step << " period " << p;
        EXPECT_EQ(kept[p].credit, whole[p].credit) << step << " period " << p;
    }
}

class DashboardLedgerTest : public BoxesFixture
{
protected:
    // Also called by hand in the middle of a test, so it must be able to build the whole starting
    // state again after a TearDown.
    void SetUp() override
    {
        BoxesFixture::SetUp();
        setNow(kLedgerNow);
        // A role or uid left in the preferences could change whose figures are shown, so both are
        // removed.
        Preferences::instance().remove(QStringLiteral("role"));
        Preferences::instance().remove(QStringLiteral("uid"));
        // Several modes, splits, a cancelled sale, a barter, a return, and
        // sales of every period and of none.
        const auto cash = ledgerSale(QStringLiteral("v1"), QStringLiteral("2025-03-15 09:00"), QStringLiteral("1"), QStringLiteral("1000"));
        auto reduction = ledgerSale(QStringLiteral("v2"), QStringLiteral("2025-03-15 10:00"), QStringLiteral("1"), QStringLiteral("2000"));
        reduction->cpar = QStringLiteral("Réduction");
        reduction->mtc = QStringLiteral("300");
        auto secondMode = ledgerSale(QStringLiteral("v3"), QStringLiteral("2025-03-14 10:00"), QStringLiteral("1"), QStringLiteral("5000"),
                                     QStringLiteral("Wave"));
        // The cpar and mtc fields, which hold a reduction of 300 in v2, here name a second mode
        // and its amount: 1500 of the 5000.
        secondMode->cpar = QStringLiteral("orange money");
        secondMode->mtc = QStringLiteral("1500");
        auto cancelled = ledgerSale(QStringLiteral("v4"), QStringLiteral("2025-03-13 10:00"), QStringLiteral("1"), QStringLiteral("700"));
        cancelled->motif = QStringLiteral("Vente annulée");
        // Relative to Saturday 15 March 2025, v3 falls on the day before, v5 on the Monday of the
        // same week, v6 earlier in the month, v7 earlier in the year and v8 in the year before.
        // The order matters: the tests pick sales by their position in this list.
        const QList<std::shared_ptr<AllVente>> seed = {
            cash,
            reduction,
            secondMode,
            cancelled,
            ledgerSale(QStringLiteral("v5"), QStringLiteral("2025-03-10 10:00"), QStringLiteral("2"), QStringLiteral("4000")),
            ledgerSale(QStringLiteral("v6"), QStringLiteral("2025-03-02 10:00"), QStringLiteral("3"), QStringLiteral("900")),
            ledgerSale(QStringLiteral("v7"), QStringLiteral("2025-01-05 10:00"), QStringLiteral("1"), QStringLiteral("300"), QStringLiteral("carte")),
            ledgerSale(QStringLiteral("v8"), QStringLiteral("2024-11-05 10:00"), QStringLiteral("1"), QStringLiteral("800")),
            ledgerSale(QStringLiteral("v9"), QStringLiteral("2025-03-15 11:00"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("troc")),
            ledgerSale(QStringLiteral("v10"), QStringLiteral("2025-03-15 11:30"), QStringLiteral("1"), QStringLiteral("2500"),
                       QStringLiteral("cash"), QStringLiteral("u2")),
        };
        // Keys are kept in seed order, so keys[0] is v1, keys[4] is v5 and keys[9] is v10.
        for (const auto &v : seed)
            keys << Boxes::getVentes().value().add(v).value();
        // A return of 1 x 500 against v10, a sale of 2500. Two later steps change and delete that
        // sale to see that its return is followed.
        auto line = std::make_shared<AllRetourItem>();
        line->vid = QStringLiteral("v10");
        line->prix = QStringLiteral("500");
        line->quant = QStringLiteral("1");
        line->id = line->retourId = line->pid = line->nom = line->typeString = line->stockRestore = QString();
        ASSERT_TRUE(Boxes::getRetourItems().value().add(line).ok());
    }
    // The yardstick: reads a snapshot without any ledger and computes the figures in one go, so
    // nothing remembered from earlier steps can slip in.
    std::array<DashboardRules::PeriodFigures, 5> whole(const DashboardIdentity &who) const
    {
        const auto snapshot = DashboardSnapshot::read();
        return DashboardRules::computePeriodFigures(who, snapshot, DashboardRules::retourAmounts(snapshot), kLedgerNow);
    }
    // The figures under test. The ledger is used both to read the snapshot and to compute, and the
    // caller must pass the same one each time for anything to be kept between steps.
    std::array<DashboardRules::PeriodFigures, 5> kept(SalesLedger &ledger, const DashboardIdentity &who) const
    {
        const auto snapshot = DashboardSnapshot::read(&ledger);
        auto figures = ledger.figures(who, snapshot, DashboardRules::retourAmounts(snapshot), kLedgerNow);
        // While the ledger is waiting, the first figures are not final. The build is waited for
        // and the same snapshot is asked again.
        if (ledger.waiting()) {
            // The sales' facts made on their worker first.
            SalesFacts::instance().waitForBuild();
            figures = ledger.figures(who, snapshot, DashboardRules::retourAmounts(snapshot), kLedgerNow);
        }
        return figures;
    }
    static DashboardIdentity manager() { return dashboardManager(); }
    static DashboardIdentity seller() { return dashboardSeller(); }
    // Asks for the box on each call instead of holding on to it; the last test closes and reopens
    // the box midway.
    TypedBox<AllVente> ventes() const { return Boxes::getVentes().value(); }
    // Store keys of the seeded sales. A key stays in the list after its sale is deleted, so later
    // steps must not read through it.
    QList<quint32> keys;
};

// One named change to the stored data. The name appears in the failure messages, and each change
// receives the fixture, the sales box and the seeded keys.
struct LedgerStep {
    const char *name;
    std::function<void(DashboardLedgerTest &, TypedBox<AllVente>, const QList<quint32> &)> change;
};

// After each step the kept figures must equal a full computation, without the sales box being read
// whole a second time.
TEST_F(DashboardLedgerTest, figuresKeptThroughAddsChangesAndDeletionsEqualAWholeRecompute)
{
    const QString today = QStringLiteral("2025-03-15 12:00");
    // The steps build on each other and cannot be reordered freely: v5 is moved before it is
    // cancelled, v10 is changed before it is deleted, and the return near the end refers to n1
    // from the first step.
    const QList<LedgerStep> steps = {
        {"a sale added in a new mode",
         [&](auto &, auto box, const auto &) {
             ASSERT_TRUE(box.add(ledgerSale(QStringLiteral("n1"), today, QStringLiteral("1"), QStringLiteral("1200"),
                                            QStringLiteral("orange money")))
                             .ok());
         }},
        {"an expense and a credit sale added",
         [&](auto &, auto box, const auto &) {
             ASSERT_TRUE(box.add(ledgerSale(QStringLiteral("n2"), today, QStringLiteral("3"), QStringLiteral("450"))).ok());
             ASSERT_TRUE(box.add(ledgerSale(QStringLiteral("n3"), today, QStringLiteral("2"), QStringLiteral("3000"))).ok());
         }},
        {"a settlement of the credit customer's account",
         [&](auto &, auto, const auto &) { ASSERT_TRUE(Boxes::getReglements().value().add(ledgerSettlement("1500")).ok()); }},
        {"a settlement reaching today's credit sale",
         [&](auto &, auto, const auto &) { ASSERT_TRUE(Boxes::getReglements().value().add(ledgerSettlement("4000")).ok()); }},
        {"the first cash sale changed to Wave",
         [&](auto &, auto box, const auto &k) {
             // A new record is put under the key of v1, so the ledger has to take 1000 out of cash
             // and count it under Wave.
             auto v = ledgerSale(QStringLiteral("v1"), QStringLiteral("2025-03-15 09:00"), QStringLiteral("1"),
                                 QStringLiteral("1000"), QStringLiteral("Wave"));
             ASSERT_TRUE(box.put(StoreKey(k[0]), v).ok());
         }},
        {"a sale cancelled in place",
         [&](auto &, auto box, const auto &k) {
             // The change is made on a copy. The box hands out a shared record, and editing that
             // one would alter the old values without going through put.
             auto v = box.get(StoreKey(k[1]));
             auto copy = std::make_shared<AllVente>(*v);
             copy->motif = QStringLiteral("Annulation client");
             ASSERT_TRUE(box.put(StoreKey(k[1]), copy).ok());
         }},
        {"a sale moved to another period and amount",
         [&](auto &, auto box, const auto &k) {
             // v5 goes from 10 March to 1 February and from 4000 to 6500, so it leaves the week
             // and the month but stays in the year.
             auto copy = std::make_shared<AllVente>(*box.get(StoreKey(k[4])));
             copy->date = QStringLiteral("2025-02-01 08:00");
             copy->montant = QStringLiteral("6500");
             ASSERT_TRUE(box.put(StoreKey(k[4]), copy).ok());
         }},
        {"the first sale of a mode deleted",
         [&](auto &, auto box, const auto &k) { ASSERT_TRUE(box.remove(StoreKey(k[2])).ok()); }},
        {"a settled credit sale cancelled in place",
         [&](auto &, auto box, const auto &k) {
             auto copy = std::make_shared<AllVente>(*box.get(StoreKey(k[4])));
             copy->motif = QStringLiteral("Vente annulée");
             ASSERT_TRUE(box.put(StoreKey(k[4]), copy).ok());
         }},
        {"a sale with returns changed", [&](auto &, auto box, const auto &k) {
             auto copy = std::make_shared<AllVente>(*box.get(StoreKey(k[9])));
             copy->montant = QStringLiteral("3000");
             ASSERT_TRUE(box.put(StoreKey(k[9]), copy).ok());
         }},
        {"a sale with returns deleted", [&](auto &, auto box, const auto &k) {
             ASSERT_TRUE(box.remove(StoreKey(k[9])).ok());
         }},
        {"a return recorded",
         [&](auto &, auto, const auto &) {
             // Only the returns box changes here, by 2 x 200 = 400 against n1, a sale of 1200. The
             // kept figures must notice it although no sale was touched.
             auto line = std::make_shared<AllRetourItem>();
             line->vid = QStringLiteral("n1");
             line->prix = QStringLiteral("200");
             line->quant = QStringLiteral("2");
             line->id = line->retourId = line->pid = line->nom = line->typeString = line->stockRestore = QString();
             ASSERT_TRUE(Boxes::getRetourItems().value().add(line).ok());
         }},
        {"every sale of the day deleted",
         [&](auto &, auto box, const auto &) {
             // Keys are gathered first and removed together afterwards, so the box does not change
             // while it is being walked. By now these are v1, v2, v9, n1, n2 and n3; a sale
             // without a date is passed over.
             QList<StoreKey> doomed;
             for (const auto &[key, v] : box.toMap()) {
                 if (v->date.value_or(QString()).startsWith(QLatin1String("2025-03-15")))
                     doomed << key;
             }
             ASSERT_TRUE(box.removeAll(doomed).ok());
         }},
    };
    const DashboardIdentity identities[] = {manager(), seller()};
    // Each identity gets its own round with data rebuilt from the start, because the steps of the
    // first round have used it up.
    for (int round = 0; round < 2; ++round) {
        if (round > 0) {
            TearDown();
            // SetUp appends to the list, so without this keys[0] would still point to a sale of
            // the first round.
            keys.clear();
            SetUp();
        }
        const DashboardIdentity &who = identities[round];
        SalesLedger ledger;
        // This counter belongs to a shared instance and may already have counted other tests'
        // reads, so only the difference from here on is used.
        const int factsBefore = SalesFacts::instance().fullReads();
        // The sales box read whole, by the ledger or for the sales' kept facts.
        auto wholeReads = [&] { return ledger.fullReads() + SalesFacts::instance().fullReads() - factsBefore; };
        expectSameFigures(kept(ledger, who), whole(who), "at first");
        // The first figures need one full read, and this total must not grow during the steps.
        EXPECT_EQ(wholeReads(), 1);
        // Taken anew in each round, after the boxes have been set up again.
        Box *sales = ventes().box();
        Box *settlements = Boxes::getReglements().value().box();
        for (const LedgerStep &step : steps) {
            step.change(*this, ventes(), keys);
            // A failed ASSERT inside a step only leaves its lambda, so the test has to stop here
            // itself.
            if (HasFatalFailure())
                return;
            expectSameFigures(kept(ledger, who), whole(who), step.name);
            // Never again: a return recorded neither.
            EXPECT_EQ(wholeReads(), 1) << step.name;
            // Noted after the comparison, because the full computation makes passes of its own.
            // Asking once more with nothing changed must then add none.
            const int passes[] = {sales->wholePasses(), settlements->wholePasses()};
            (void)kept(ledger, who);
            // The kept figures read again only what the change touched.
            EXPECT_EQ(sales->wholePasses(), passes[0]) << step.name;
            EXPECT_EQ(settlements->wholePasses(), passes[1]) << step.name;
        }
    }
}

// When several sales share a vid, the one added first is found; once it is deleted the next one
// takes its place, and with none left the answer is null.
TEST_F(DashboardLedgerTest, salesAreFoundByVidThroughAddsAndDeletions)
{
    SalesLedger ledger;
    // Asked before any change, so the later answers come from a ledger that has already looked at
    // the sales and must keep up with them.
    EXPECT_EQ(ledger.venteByVid(QStringLiteral("v3"))->montant, QStringLiteral("5000"));
    // A second sale under a vid already there does not hide the first.
    ASSERT_TRUE(ventes().add(ledgerSale(QStringLiteral("v3"), QStringLiteral("2025-03-15 12:00"), QStringLiteral("1"),
                                        QStringLiteral("77")))
                    .ok());
    EXPECT_EQ(ledger.venteByVid(QStringLiteral("v3"))->montant, QStringLiteral("5000"));
    // keys[2] is the seeded v3 of 5000, which uncovers the second v3 of 77.
    ASSERT_TRUE(ventes().remove(StoreKey(keys[2])).ok());
    EXPECT_EQ(ledger.venteByVid(QStringLiteral("v3"))->montant, QStringLiteral("77"));
    ASSERT_TRUE(ventes().add(ledgerSale(QStringLiteral("n9"), QStringLiteral("2025-03-15 12:00"), QStringLiteral("1"),
                                        QStringLiteral("10")))
                    .ok());
    // Asserted not null because this sale was added after the ledger's first lookup.
    ASSERT_NE(ledger.venteByVid(QStringLiteral("n9")), nullptr);
    ASSERT_TRUE(ventes().remove(StoreKey(keys[0])).ok());
    EXPECT_EQ(ledger.venteByVid(QStringLiteral("v1")), nullptr);
}

// The holder's figures kept through the same changes equal those of a holder
// that reads the box afresh.
TEST_F(DashboardLedgerTest, holderFiguresKeptThroughChangesEqualAFreshHolder)
{
    // Gives up after 3 seconds and returns false, so a holder that never finishes loading fails
    // the test instead of hanging it.
    auto settled = [](DashboardProvider &p) {
        return QTest::qWaitFor([&p] { return !p.state().loadingQuick; }, 3000);
    };
    // Attached once, before any change, and never again: whatever it shows later must come from
    // following the boxes.
    DashboardProvider kept;
    kept.attach();
    ASSERT_TRUE(settled(kept));
    // A change reaches the holder with a delay, so both the pending recompute and the loading are
    // waited for; comparing earlier would read the previous state. The fresh holder lives for one
    // comparison only.
    auto compare = [&](const char *step) {
        ASSERT_TRUE(QTest::qWaitFor([&kept] { return !kept.recomputePending(); }, 3000));
        ASSERT_TRUE(settled(kept));
        DashboardProvider fresh;
        fresh.attach();
        ASSERT_TRUE(settled(fresh));
        const DashboardState &a = kept.state();
        const DashboardState &b = fresh.state();
        EXPECT_EQ(a.todayTotal, b.todayTotal) << step;
        EXPECT_EQ(a.yesterdayTotal, b.yesterdayTotal) << step;
        EXPECT_EQ(a.weekTotal, b.weekTotal) << step;
        EXPECT_EQ(a.monthTotal, b.monthTotal) << step;
        EXPECT_EQ(a.yearTotal, b.yearTotal) << step;
        EXPECT_EQ(a.depenseMois, b.depenseMois) << step;
        EXPECT_EQ(a.creditOutstanding, b.creditOutstanding) << step;
        EXPECT_EQ(a.transactions, b.transactions) << step;
    };
    compare("at first");
    ASSERT_TRUE(ventes().add(ledgerSale(QStringLiteral("n1"), QStringLiteral("2025-03-15 12:00"), QStringLiteral("2"),
                                        QStringLiteral("4200")))
                    .ok());
    compare("a credit sale added");
    // keys[5] is v6, an expense of 900 on 2 March. It becomes 1900 today, so the day's figures
    // have to gain it while the month's expenses change by 1000.
    auto copy = std::make_shared<AllVente>(*ventes().get(StoreKey(keys[5])));
    copy->date = QStringLiteral("2025-03-15 08:00");
    copy->montant = QStringLiteral("1900");
    ASSERT_TRUE(ventes().put(StoreKey(keys[5]), copy).ok());
    compare("an expense moved to today");
    ASSERT_TRUE(ventes().remove(StoreKey(keys[4])).ok());
    compare("a credit sale deleted");
    auto cancelled = std::make_shared<AllVente>(*ventes().get(StoreKey(keys[0])));
    cancelled->motif = QStringLiteral("Vente annulée");
    ASSERT_TRUE(ventes().put(StoreKey(keys[0]), cancelled).ok());
    compare("a sale cancelled in place");
}

} // namespace

// The sale's own mode stays cash while its list splits the 5000 into 3000 Wave and 2000 cash.
// Counting by the mode alone would put all 5000 under cash.
TEST_F(DashboardLedgerTest, salesReadFromTheFileCountTheirSplitListsAsSalesInMemoryDo)
{
    auto split = ledgerSale(QStringLiteral("w1"), QStringLiteral("2025-03-15 08:00"), QStringLiteral("1"), QStringLiteral("5000"));
    split->modes_paiement = QStringLiteral(R"([{"mode":"Wave","montant":"3000"},{"mode":"cash","montant":"2000"}])");
    ASSERT_TRUE(ventes().add(split).ok());
    // Opened again, as at a start: the sales wait in the file's bytes.
    ASSERT_TRUE(RecordStore::instance().closeBox(QStringLiteral("allsventes")).ok());
    ASSERT_TRUE(RecordStore::instance().openBox<AllVente>(QStringLiteral("allsventes")).ok());
    // Created after the box is opened again, so nothing it knows can come from the sales that were
    // in memory before.
    SalesLedger ledger;
    const auto fromFile = kept(ledger, manager());
    expectSameFigures(fromFile, whole(manager()), "from the file");
    // Index 0 is today. The pair can be matched exactly because no other sale of today uses Wave:
    // the seeded one, v3, is from the day before.
    EXPECT_TRUE(fromFile[0].byMode.contains(std::pair<QString, qint64>(QStringLiteral("Wave"), 3000)))
        << "the list's Wave part of today's split sale";
}
