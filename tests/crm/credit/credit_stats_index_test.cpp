/*
 * Compares the credit totals kept by an index with totals computed afresh, after each of many
 * random changes to sales, settlements and users. The generators sale() and settlement() make
 * records with awkward values, the tests write them to the boxes, and expectAsWholePass() asks
 * both sides for the same figures. It does so twice, with the index's outside source in place and
 * with it taken away. All random draws come from one generator with a fixed seed, so adding,
 * removing or moving a draw changes the data that follows.
 */
#include "crm/credit/credit_balance.h"
#include "crm/credit/credit_stats_index.h"
#include "models/boxes_fixture.h"

#include <random>

namespace {

// The kept portfolio totals against a whole pass after each write of a
// generated shop: credit sales of several sellers, cancelled ones, amounts
// with fractions and unreadable ones, settlements opened and closed,
// customers listed twice and users removed. Both ways the totals are kept:
// from the dashboard's kept facts, and by the index's own entries when no
// such source is at hand.
class CreditStatsIndexTest : public BoxesFixture
{
protected:
    void expectAsWholePass(const char *step)
    {
        // The source taken away for a while, then put back.
        struct WithoutSource {
            // setTotalsSource() hands back the source it replaces. The destructor puts that one
            // back, even when an ASSERT leaves the function early, so later checks do not run
            // without it.
            CreditStatsIndex::TotalsSource kept = CreditStatsIndex::setTotalsSource({});
            ~WithoutSource() { CreditStatsIndex::setTotalsSource(std::move(kept)); }
        };
        for (const bool ownEntries : {false, true}) {
            // The guard lives in an optional outside the if, so the source stays away for the
            // whole turn of the loop and returns at its end.
            std::optional<WithoutSource> without;
            if (ownEntries)
                without.emplace();
            // No filter and an empty filter are separate cases here. In the failure messages no
            // filter shows as "-". The authors a and b are the ones sale() deals out; settlement()
            // uses only a.
            for (const std::optional<QString> &filter :
                 {std::optional<QString>(), std::optional<QString>(QStringLiteral("a")),
                  std::optional<QString>(QString()), std::optional<QString>(QStringLiteral("b"))}) {
                const auto whole = CreditBalance::computePortefeuilleStats(filter);
                ASSERT_TRUE(whole.ok());
                const auto totals = CreditStatsIndex::instance().stats(filter);
                ASSERT_TRUE(totals.has_value());
                const std::string road = ownEntries ? " (own entries)" : " (kept facts)";
                EXPECT_EQ(totals->outstanding, whole.value().outstanding)
                    << step << road << " filter " << qPrintable(filter.value_or("-"));
                EXPECT_EQ(totals->pending, whole.value().pending)
                    << step << road << " filter " << qPrintable(filter.value_or("-"));
            }
        }
    }
    std::shared_ptr<AllVente> sale(int i)
    {
        // Three sales in four are on credit, type 2; those where i % 4 is 3, such as v3 and v7,
        // are not. Clients run from c0 to c30 while the big test first lists only c0 to c24, so
        // some sales belong to nobody listed.
        auto v = std::make_shared<AllVente>();
        v->vid = QStringLiteral("v%1").arg(i);
        v->date = QStringLiteral("2025-03-14 10:00");
        v->type = i % 4 == 3 ? QStringLiteral("1") : QStringLiteral("2");
        v->client = QStringLiteral("c%1").arg(pick(0, 30));
        static const char *const amounts[] = {"1500", "2500.5", " 3 000 ", "12a", "700", "0.5", "10000"};
        v->montant = QString::fromLatin1(amounts[pick(0, 6)]);
        // One sale in four has 499.5 received, which is more than the whole amount when that is
        // 0.5.
        v->recu = pick(0, 3) ? QStringLiteral("0") : QStringLiteral("499.5");
        v->auteur = pick(0, 1) ? QStringLiteral("a") : QStringLiteral("b");
        // One sale in ten is cancelled through its motif.
        v->motif = pick(0, 9) ? QString() : QStringLiteral("Vente annulée");
        v->mode = QStringLiteral("Ardoise");
        v->cpar = v->mtc = QString();
        return v;
    }
    std::shared_ptr<AllReglement> settlement(int i)
    {
        auto r = std::make_shared<AllReglement>();
        r->rid = QStringLiteral("r%1").arg(i);
        r->client = QStringLiteral("c%1").arg(pick(0, 30));
        // Five in six are whole multiples of 250, from 250 to 10000; the rest have a fraction.
        r->montant = pick(0, 5) ? QString::number(pick(1, 40) * 250) : QStringLiteral("333.5");
        r->regled = pick(0, 2) ? QStringLiteral("0") : QStringLiteral("1");
        r->date = QStringLiteral("2025-03-14 11:00");
        r->auteur = QStringLiteral("a");
        return r;
    }
    // Both ends are included, so an index into a list needs size - 1 as its upper end, and the
    // list must not be empty.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }
    // The fixed seed repeats the same shop on each run with the same standard library, so a
    // failing round can be reached again.
    std::mt19937 random{77};
};

} // namespace

TEST_F(CreditStatsIndexTest, totalsKeptThroughEveryWriteEqualAWholePass)
{
    for (int i = 0; i < 25; ++i)
        addUser(QStringLiteral("c%1").arg(i), QStringLiteral("Client %1").arg(i));
    addUser(QStringLiteral("c3"), QStringLiteral("Client 3 again")); // listed twice: counted twice
    QList<std::shared_ptr<AllVente>> sales;
    for (int i = 0; i < 300; ++i)
        sales << sale(i);
    ASSERT_TRUE(Boxes::getVentes().value().addAll(sales).ok());
    QList<std::shared_ptr<AllReglement>> settlements;
    for (int i = 0; i < 80; ++i)
        settlements << settlement(i);
    ASSERT_TRUE(Boxes::getReglements().value().addAll(settlements).ok());
    expectAsWholePass("at first");

    auto ventes = Boxes::getVentes().value();
    auto reglements = Boxes::getReglements().value();
    auto users = Boxes::getUsers().value();
    // Each of the six kinds of write comes up ten times. One sale is added and one removed in
    // every six rounds, and likewise one settlement, so neither box runs empty.
    for (int round = 0; round < 60; ++round) {
        // The keys are read anew each round because the writes before have added and removed some.
        const QList<StoreKey> saleKeys = ventes.keys();
        const QList<StoreKey> settlementKeys = reglements.keys();
        switch (round % 6) {
        case 0:
            // Numbers from 1000 up keep clear of v0 to v299; the new settlements start at 500 for
            // the same reason.
            ASSERT_TRUE(ventes.add(sale(1000 + round)).ok());
            break;
        case 1: {
            // The edits go to a copy, so the record that get() returned stays as it was and the
            // change arrives through put() alone.
            auto changed = std::make_shared<AllVente>(*ventes.get(saleKeys[pick(0, int(saleKeys.size()) - 1)]));
            changed->montant = QString::number(pick(1, 90) * 100);
            changed->motif = pick(0, 2) ? QString() : QStringLiteral("annulation");
            changed->client = QStringLiteral("c%1").arg(pick(0, 30));
            ASSERT_TRUE(ventes.put(saleKeys[pick(0, int(saleKeys.size()) - 1)], changed).ok());
            break;
        }
        case 2:
            ASSERT_TRUE(ventes.remove(saleKeys[pick(0, int(saleKeys.size()) - 1)]).ok());
            break;
        case 3: {
            const StoreKey at = settlementKeys[pick(0, int(settlementKeys.size()) - 1)];
            auto changed = std::make_shared<AllReglement>(*reglements.get(at));
            // Flips the flag, so a settlement may be closed in one round and opened again in a
            // later one.
            changed->regled = changed->regled == QLatin1String("0") ? QStringLiteral("1") : QStringLiteral("0");
            ASSERT_TRUE(reglements.put(at, changed).ok());
            ASSERT_TRUE(reglements.add(settlement(500 + round)).ok());
            break;
        }
        case 4:
            // Rounds 4, 16, 28, 40 and 52 remove a user; 10, 22, 34, 46 and 58 add one of c25 to
            // c30, whose sales may have been there before the user was, and who may be listed
            // already.
            if (round % 12 == 4)
                ASSERT_TRUE(users.remove(users.keys()[pick(0, int(users.keys().size()) - 1)]).ok());
            else
                addUser(QStringLiteral("c%1").arg(pick(25, 30)), QStringLiteral("Nouveau"));
            break;
        default:
            ASSERT_TRUE(reglements.remove(settlementKeys[pick(0, int(settlementKeys.size()) - 1)]).ok());
            break;
        }
        expectAsWholePass(qPrintable(QStringLiteral("round %1").arg(round)));
        // An ASSERT in the helper only leaves the helper, so the test stops itself here at the
        // first round that differs.
        if (HasFailure())
            return;
    }

    // Boxes emptied and filled again.
    ASSERT_TRUE(ventes.clear().ok());
    // Now only settlements are left, with no sale to set them against.
    expectAsWholePass("sales cleared");
    // These are the 300 sales generated at the start, not the box as the rounds left it.
    ASSERT_TRUE(ventes.addAll(sales).ok());
    expectAsWholePass("sales back");
}

// As at a start, the sales still in their file's bytes: a credit sale
// cancelled by its annulation alone (its motif says nothing) makes up no
// debt, as a whole pass over the records says.
TEST_F(CreditStatsIndexTest, aCreditSaleCancelledByItsAnnulationCountsNothingWhenReadFromTheFile)
{
    addUser(QStringLiteral("c1"), QStringLiteral("Client 1"));
    // The fields that decide the debt are set by hand, so the random draws in sale() do not affect
    // the expected 5000. The author is still drawn.
    auto owed = sale(1);
    owed->type = QStringLiteral("2");
    owed->client = QStringLiteral("c1");
    owed->montant = QStringLiteral("5000");
    owed->recu = QStringLiteral("0");
    owed->motif = QString();
    auto cancelled = std::make_shared<AllVente>(*owed);
    cancelled->vid = QStringLiteral("v2");
    cancelled->montant = QStringLiteral("7000");
    // Apart from its vid and amount, this is the only difference from the owed sale. Were it
    // missed, the total would be 12000 instead of 5000.
    cancelled->annulation = QStringLiteral("1");
    ASSERT_TRUE(Boxes::getVentes().value().addAll({owed, cancelled}).ok());
    // Opened again from the files.
    ASSERT_TRUE(TestStore::openEveryBox());
    // Asked straight after the boxes are opened again, before the whole pass below goes over the
    // records.
    const auto kept = CreditStatsIndex::instance().stats(std::nullopt);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->outstanding, 5000);
    expectAsWholePass("read from the files");
}
