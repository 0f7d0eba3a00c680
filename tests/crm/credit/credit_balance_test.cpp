/*
 * Checks the customer credit figures by writing sales, settlements and returns to the test boxes
 * and reading them back through CreditBalance. The fixture's helpers store one credit sale or one
 * settlement at a time, and free functions add sold and returned lines to a sale by its vid. The
 * first tests compare gross debt, remaining debt, credit in the customer's favour and portfolio
 * totals with amounts worked out by hand. The later ones change the boxes step by step and compare
 * the readings kept between calls with fresh ones, so there the order of the steps matters.
 * Expected amounts are whole numbers, while the stored ones are text.
 */
#include "core/dates/dates.h"
#include "crm/credit/credit_balance.h"
#include "crm/credit/credit_widgets.h"
#include "models/boxes_fixture.h"
#include "support/local_zone.h"
#include "support/test_store.h"

#include <functional>

namespace {

// Gives the tests two writers, one for credit sales and one for settlements, that share a single
// counter for their ids. Stored fields are passed as text, so a test can write an unreadable
// amount or an unusual flag exactly as a box would hold it.
class CreditBalanceTest : public BoxesFixture
{
protected:
    // Stores a sale of type "2" in mode "Ardoise" and returns the same object, so that a test can
    // use its vid for item lines or pass it to a reading. The payer share and the convention flag
    // can't be given here: a test that needs them edits the sale and puts it back under its key.
    std::shared_ptr<AllVente> credit(const QString &client, const QString &montant, const QString &recu,
                                     const QString &auteur = QStringLiteral("tok"), const QString &motif = QString(),
                                     const QString &date = QStringLiteral("2025-03-14 10:00"))
    {
        auto sale = std::make_shared<AllVente>();
        // The counter only goes up, even when a test empties the boxes between cases, so a sale of
        // one case never shares its vid with a sale or a returned line of an earlier one.
        sale->vid = QStringLiteral("v%1").arg(++next);
        sale->date = date;
        sale->type = QStringLiteral("2");
        sale->client = client;
        sale->montant = montant;
        sale->recu = recu;
        sale->auteur = auteur;
        sale->motif = motif;
        sale->mode = QStringLiteral("Ardoise");
        sale->cpar = sale->mtc = QString();
        // EXPECT and not ASSERT, because a fatal googletest assertion returns without a value and
        // so can't be used in a function that returns the sale.
        EXPECT_TRUE(Boxes::getVentes().value().add(sale).ok());
        return sale;
    }
    // Stores one settlement for a customer. It names no sale: which sale it pays is worked out
    // when the figures are read. The flag "0" marks it as open, and any other text, even " 0" or
    // an empty one, keeps it out of the sums.
    void settlement(const QString &client, const QString &montant, const QString &regled)
    {
        auto r = std::make_shared<AllReglement>();
        r->rid = QStringLiteral("r%1").arg(++next);
        r->client = client;
        r->montant = montant;
        r->regled = regled;
        r->date = QStringLiteral("2025-03-14 11:00");
        r->auteur = QStringLiteral("tok");
        EXPECT_TRUE(Boxes::getReglements().value().add(r).ok());
    }
    int next = 0;
};

} // namespace

TEST_F(CreditBalanceTest, grossDebtReadsAmountsLenientlyAndLeavesCancelledSalesOut)
{
    credit("c1", "1500", "500");
    credit("c1", "1500.0", "");          // 1500, as every amount of the shop is read
    credit("c1", "9000", "0", "tok", "Vente ANNULÉE");
    credit("c1", "abc", "0");            // unreadable: 0, logged
    credit("c2", "4000", "0");
    // Not a credit sale, so its 7 000 stays out. The 2 500 expected is 1 000 left on the first
    // sale plus 1 500 on the second; the cancelled 9 000 and the unreadable amount add nothing,
    // and c2's 4 000 belongs to another customer.
    addSale("2025-03-14 10:00", "1", "7000", "c1");
    EXPECT_EQ(CreditBalance::detteBruteDepuisVentes("c1"), 2500);
    EXPECT_EQ(CreditBalance::detteBruteDepuisVentes(""), 0);
    EXPECT_TRUE(std::any_of(logLines.cbegin(), logLines.cend(), [](const QString &l) { return l.contains("abc"); }));
}

// Two sellers sell one customer on credit and one of them takes her
// settlement: each seller reads what she owes of both, and a seller who sold
// her nothing is not shown her.
TEST_F(CreditBalanceTest, everySellerReadsWhatTheCustomerOwesOfEverySeller)
{
    addUser("c1", "Awa");
    credit("c1", "7000", "0", "seller-a");
    credit("c1", "2900", "0", "seller-b");
    settlement("c1", "5000", "0");
    EXPECT_EQ(CreditBalance::detteBruteDepuisVentes("c1"), 9900);
    EXPECT_EQ(CreditBalance::soldeClient("c1"), 4900);
    EXPECT_EQ(CreditBalance::resteAPayer("c1"), 4900);
    // The seller filter chooses which customers are shown, not which of their sales count.
    // Seller-a sold 7 000 and seller-b 2 900, yet both read 9 900 − 5 000 = 4 900, the customer's
    // whole balance.
    for (const char *seller : {"seller-a", "seller-b", ""}) {
        SCOPED_TRACE(seller);
        const auto portfolio = CreditBalance::portefeuille(QString::fromUtf8(seller));
        ASSERT_TRUE(portfolio.ok());
        EXPECT_EQ(portfolio.value().of("c1").reste(), 4900);
        const auto stats = CreditBalance::computePortefeuilleStats(QString::fromUtf8(seller));
        ASSERT_TRUE(stats.ok());
        EXPECT_EQ(stats.value().outstanding, 4900);
    }
    // A seller with no sale to the customer gets an empty total and not an error, which is why the
    // reading must succeed before its 0 is compared.
    const auto other = CreditBalance::computePortefeuilleStats(QStringLiteral("seller-c"));
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(other.value().outstanding, 0);
}

TEST_F(CreditBalanceTest, onlyExactlyOpenSettlementsCountAndTheRemainderNeverGoesBelowZero)
{
    credit("c1", "5000", "0");
    settlement("c1", "4000", "0");
    settlement("c1", "2000", "0");
    // The flag is compared as exact text. Of the five settlements only 4 000 and 2 000 count; the
    // ones flagged "1", " 0" and "" are left out, which gives 6 000. Against a debt of 5 000 the
    // balance would be −1 000, and the amount left to pay stops at 0.
    settlement("c1", "900", "1");
    settlement("c1", "800", " 0");
    settlement("c1", "700", "");
    EXPECT_EQ(CreditBalance::sumReglementsOuverts("c1"), 6000);
    EXPECT_EQ(CreditBalance::resteAPayer("c1"), 0);
}

TEST_F(CreditBalanceTest, portfolioCountsIndebtedCustomersOnly)
{
    // The customers are chosen so that each total leaves somebody out: c1 has settled more than
    // she owed, c2 owes after a settlement, c3 has a settlement but no debt, and c4 owes with no
    // settlement at all.
    addUser("c1", "Awa");
    addUser("c2", "Binta");
    addUser("c3", "Coumba");
    addUser("c4", "Dior");
    credit("c1", "3000", "0");
    settlement("c1", "4000", "0");  // pending 4000, nothing outstanding
    credit("c2", "10000", "2000");
    settlement("c2", "3000", "0");  // outstanding 5000, pending 3000
    settlement("c3", "9999", "0");  // no debt: the shop holds her 9 999
    credit("c3", "1000", "1000");
    credit("c4", "2000", "0");
    const auto stats = CreditBalance::computePortefeuilleStats(std::nullopt);
    ASSERT_TRUE(stats.ok());
    EXPECT_EQ(stats.value().outstanding, 5000 + 2000);
    // A settlement is pending only while its customer has a gross debt. c1's 4 000 counts in full
    // although 3 000 would have closed her debt, whereas c3's 9 999 doesn't count here because her
    // sale was paid when it was made. Her 9 999 shows among the avoirs instead.
    EXPECT_EQ(stats.value().pending, 4000 + 3000);
    EXPECT_EQ(stats.value().avoirs, 1000 + 9999) << "c1 paid 1 000 beyond her 3 000";

    const auto mine = CreditBalance::computePortefeuilleStats(QStringLiteral("nobody"));
    ASSERT_TRUE(mine.ok());
    EXPECT_EQ(mine.value().outstanding, 0);
    EXPECT_EQ(mine.value().pending, 0);
}

TEST_F(CreditBalanceTest, portfolioAgreesWithThePerCustomerFigures)
{
    // The remainders mix the cases without a table: amounts run from 0 to 6 000, sums received
    // from 0 to 600, every fifth sale is cancelled and every fourth customer has a settlement. Odd
    // numbers go to seller "a" and even ones to "b".
    for (int i = 0; i < 20; ++i) {
        const QString uid = QStringLiteral("u%1").arg(i);
        addUser(uid, QStringLiteral("Client %1").arg(i));
        credit(uid, QString::number(1000 * (i % 7)), QString::number(300 * (i % 3)), i % 2 ? "a" : "b",
               i % 5 == 0 ? "Vente annulée" : "");
        if (i % 4 == 0)
            settlement(uid, QString::number(200 * i), "0");
    }
    qint64 outstanding = 0;
    qint64 pending = 0;
    qint64 avoirs = 0;
    // Seller "a" sold the odd customers: she is shown them, whole.
    for (int i = 1; i < 20; i += 2) {
        const QString uid = QStringLiteral("u%1").arg(i);
        // The same condition as in the portfolio: open settlements of a customer with no gross
        // debt are not pending. Without this test the sum made by hand would follow another rule
        // than the figure it is compared with.
        if (CreditBalance::detteBruteDepuisVentes(uid) > 0)
            pending += CreditBalance::sumReglementsOuverts(uid);
        outstanding += CreditBalance::resteAPayer(uid);
        avoirs += CreditBalance::avoirClient(uid);
    }
    const auto stats = CreditBalance::computePortefeuilleStats(QStringLiteral("a"));
    ASSERT_TRUE(stats.ok());
    EXPECT_EQ(stats.value().outstanding, outstanding);
    EXPECT_EQ(stats.value().pending, pending);
    EXPECT_EQ(stats.value().avoirs, avoirs);
}

namespace {

// Adds one sold line to a stored sale, tied to it by vid. The sale's own amount isn't touched, so
// the caller must pass a quantity and a price that agree with it, such as 2 × 5 000 for a sale of
// 10 000.
void soldLine(const QString &vid, const QString &pid, const QString &quant, const QString &prix)
{
    auto item = std::make_shared<AllItem>();
    item->id = vid + pid;
    item->vid = vid;
    item->pid = pid;
    item->nom = pid;
    item->quant = quant;
    item->prix = prix;
    ASSERT_TRUE(Boxes::getItems().value().add(item).ok());
}

// Adds one returned line for a sale and leaves the sale record as it was: the debt falls because
// the readings take the returned goods into account. The id is built from vid and pid, so a second
// return of the same product on the same sale would carry the same id.
void returnedLine(const QString &vid, const QString &pid, const QString &quant, const QString &prix)
{
    auto item = std::make_shared<AllRetourItem>();
    item->id = item->retourId = QStringLiteral("r-") + vid + pid;
    item->vid = vid;
    item->pid = pid;
    item->nom = pid;
    item->quant = quant;
    item->prix = prix;
    item->typeString = QStringLiteral("NON_ENDOMMAGE");
    item->stockRestore = QStringLiteral("1");
    ASSERT_TRUE(Boxes::getRetourItems().value().add(item).ok());
}

} // namespace

// What the customer's account, the settlement cap and the statement read:
// goods brought back on a credit sale are no longer owed, and a settlement
// of what the receipt asks closes the debt.
TEST_F(CreditBalanceTest, aReturnOnACreditSaleIsTakenOffTheDebt)
{
    const struct {
        const char *name;
        const char *recu;
        const char *returned;
        // What the customer still owes is the value she kept less what she paid, and never below
        // 0. With 8 000 paid and goods worth 5 000 returned, she kept 5 000, so the surplus of 3
        // 000 leaves neither a debt nor a credit.
        qint64 owed;
    } cases[] = {
        {"half returned, nothing paid", "0", "1", 5000},   // 10 000 − 5 000
        {"all returned", "0", "2", 0},
        {"half returned, 8 000 paid at once", "8000", "1", 0}, // 3 000 handed back, no credit left
        {"half returned, 2 000 paid at once", "2000", "1", 3000},
        {"nothing returned", "0", "", 10000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one test and one customer, so the sales and lines of the case before
        // must go first or their debt would be added to this one. No settlement is stored in this
        // test, so that box needs no emptying.
        ASSERT_TRUE(Boxes::getVentes().value().clear().ok());
        ASSERT_TRUE(Boxes::getItems().value().clear().ok());
        ASSERT_TRUE(Boxes::getRetourItems().value().clear().ok());
        const auto sale = credit("c1", "10000", QString::fromUtf8(c.recu));
        soldLine(*sale->vid, "p1", "2", "5000");
        // An empty quantity means that no return is recorded at all, which is not the same as a
        // returned line with quantity 0.
        if (*c.returned)
            returnedLine(*sale->vid, "p1", QString::fromUtf8(c.returned), "5000");
        EXPECT_EQ(CreditBalance::detteBruteDepuisVentes("c1"), c.owed);
        EXPECT_EQ(CreditBalance::resteAPayer("c1"), c.owed);
        const auto all = CreditBalance::portefeuille(std::nullopt);
        ASSERT_TRUE(all.ok());
        EXPECT_EQ(all.value().of("c1").reste(), c.owed);
    }
}

// A return on a payer scheme's sale shares out by the scheme's rate in
// every owed reading: 10 000 covered at 70 %, 8 000 of it returned, 2 000
// kept: the scheme owes 1 400, the patient her 600 less what she paid.
TEST_F(CreditBalanceTest, aReturnOnAPayerSchemesSaleSharesOutByTheSchemesRate)
{
    const struct {
        const char *name;
        const char *recu, *returned;
        // Both shares come from what was kept. With 4 of 5 units returned, 2 000 remain: 70 % is 1
        // 400 for the scheme and 600 for the customer. A customer who had paid 3 000 owes nothing,
        // and her surplus doesn't lower the scheme's 1 400.
        qint64 customerOwes, schemeOwes;
    } cases[] = {
        {"paid her share, 8 000 returned", "3000", "4", 0, 1400},
        {"paid nothing, 8 000 returned", "0", "4", 600, 1400},
        {"paid nothing, nothing returned", "0", "", 3000, 7000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Boxes::getVentes().value().clear().ok());
        ASSERT_TRUE(Boxes::getItems().value().clear().ok());
        ASSERT_TRUE(Boxes::getRetourItems().value().clear().ok());
        auto sale = credit("c1", "10000", QString::fromUtf8(c.recu));
        // 7 000 of 10 000 gives the rate of 70 %. credit() has already stored the sale without a
        // scheme share, so the changed sale is put back under its key before anything is read.
        sale->cpar = QStringLiteral("7000");
        for (const auto &[key, vente] : Boxes::getVentes().value().toMap()) {
            if (vente->vid == sale->vid) {
                ASSERT_TRUE(Boxes::getVentes().value().put(key, sale).ok());
            }
        }
        soldLine(*sale->vid, "p1", "5", "2000");
        if (*c.returned)
            returnedLine(*sale->vid, "p1", QString::fromUtf8(c.returned), "2000");
        EXPECT_EQ(CreditBalance::resteAPayer("c1"), c.customerOwes);
        const auto reste = CreditBalance::ResteAEncaisser::read();
        ASSERT_TRUE(reste.ok());
        EXPECT_EQ(reste.value().partClient(*sale), c.customerOwes);
        EXPECT_EQ(reste.value().partOrganisme(*sale), c.schemeOwes);
        EXPECT_EQ(reste.value().of(*sale), c.customerOwes + c.schemeOwes);
    }
}

// A credit sale whose date was written in another form than the local
// writers' is the same sale to the credit screens as to the dashboard, which
// counts it: its day and time on the card, its month in the portfolio.
TEST_F(CreditBalanceTest, everyFormOfASaleDateReadsAsTheDashboardReadsIt)
{
    // The forms that carry an offset depend on the local zone. Abidjan is at UTC all year, so
    // "11:05:30+01:00" and "10:05:00Z" both read as 10:05, like the forms without an offset.
    LocalZone zone("Africa/Abidjan");
    const char *forms[] = {"2025-03-14 10:05",          "2025/03/14 10:05:30",  "2025-03-14T10:05:30.250",
                           "2025-03-14T11:05:30+01:00", "2025-03-14T10:05:00Z", "14/03/2025 10:05",
                           "14-03-2025 10:05"};
    for (const char *form : forms) {
        SCOPED_TRACE(form);
        const QString text = QString::fromUtf8(form);
        const auto counted = Dates::read(text);
        ASSERT_TRUE(counted) << "the dashboard counts it";
        ASSERT_EQ(counted->toString(QStringLiteral("yyyy-MM-dd HH:mm")), QStringLiteral("2025-03-14 10:05"));

        QString day, time;
        ASSERT_TRUE(CreditWidgets::showDate(text, &day, &time));
        // The day comes back with a trailing space, which is part of the expected text.
        EXPECT_EQ(day, QStringLiteral("14-03-2025 "));
        EXPECT_EQ(time, QStringLiteral("10:05"));

        // Each form must be alone in the box. The portfolio keeps the latest date, so a sale left
        // by an earlier form would give the right value even if this form were misread.
        ASSERT_TRUE(Boxes::getVentes().value().box()->clear().ok());
        credit("c1", "1000", "0", QStringLiteral("tok"), QString(), text);
        const auto portfolio = CreditBalance::portefeuille(std::nullopt);
        ASSERT_TRUE(portfolio.ok());
        // The latest sale is kept as one number made of year, month, day, hour and minute, so that
        // a later moment is a larger number. Seconds are dropped: 10:05:30 gives the same
        // 202503141005 as 10:05.
        EXPECT_EQ(portfolio.value().of("c1").of(CreditBalance::Kind::Slate).latest, 202503141005LL);
    }
}

// "Crédit clients" of one customer over the roads a debt takes, by hand:
// settlements taken on this device or pulled from another one (a settlement
// record arriving), a return before and after them. Paid beyond what she kept,
// the shop owes her the difference: it is shown, never clamped away.
TEST_F(CreditBalanceTest, whatTheCustomerOwesOrIsOwedAlongEveryRoad)
{
    const struct {
        const char *name;
        const char *recu;
        QList<const char *> settlements;
        const char *returned; // units of 5 000 of the 20 000 sale
        // Signed balance: sale − paid at once − returned goods − open settlements. For the return
        // after a settlement that is 20 000 − 5 000 − 10 000 − 10 000 = −5 000, and a negative
        // figure is what the shop owes the customer.
        qint64 solde;
    } cases[] = {
        {"credit sale, 5 000 at once", "5000", {}, "", 15000},
        {"partial settlement", "5000", {"6000"}, "", 9000},
        {"two settlements, one pulled from another device", "5000", {"6000", "4000"}, "", 5000},
        {"full settlement", "5000", {"10000", "5000"}, "", 0},
        {"return before any settlement", "5000", {}, "2", 5000},
        {"return after a settlement: the shop owes her", "5000", {"10000"}, "2", -5000},
        {"everything returned after settlements", "0", {"4000"}, "4", -4000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Boxes::getVentes().value().clear().ok());
        ASSERT_TRUE(Boxes::getItems().value().clear().ok());
        ASSERT_TRUE(Boxes::getRetourItems().value().clear().ok());
        ASSERT_TRUE(Boxes::getReglements().value().clear().ok());
        ASSERT_TRUE(Boxes::getUsers().value().clear().ok());
        addUser("c1", "Awa");
        const auto sale = credit("c1", "20000", QString::fromUtf8(c.recu));
        soldLine(*sale->vid, "p1", "4", "5000");
        for (const char *amount : c.settlements)
            settlement("c1", QString::fromUtf8(amount), "0");
        if (*c.returned)
            returnedLine(*sale->vid, "p1", QString::fromUtf8(c.returned), "5000");
        EXPECT_EQ(CreditBalance::soldeClient("c1"), c.solde);
        // The signed balance splits into two amounts that are never negative, and at most one of
        // them is above 0. A balance of −5 000 gives 0 to pay and 5 000 in her favour; 9 000 gives
        // 9 000 to pay and nothing in her favour.
        EXPECT_EQ(CreditBalance::resteAPayer("c1"), std::max<qint64>(0, c.solde));
        EXPECT_EQ(CreditBalance::avoirClient("c1"), std::max<qint64>(0, -c.solde));
        const auto portfolio = CreditBalance::portefeuille(std::nullopt);
        ASSERT_TRUE(portfolio.ok());
        EXPECT_EQ(portfolio.value().of("c1").solde(), c.solde);
        const auto stats = CreditBalance::computePortefeuilleStats(std::nullopt);
        ASSERT_TRUE(stats.ok());
        EXPECT_EQ(stats.value().outstanding, std::max<qint64>(0, c.solde));
        EXPECT_EQ(stats.value().avoirs, std::max<qint64>(0, -c.solde));
    }
}

// "Reste à encaisser": a customer's settlements pay her oldest credit sales
// first, so of two sales of hers the older is settled before the newer; a
// payer scheme's share waits for the scheme whatever she paid.
TEST_F(CreditBalanceTest, settlementsPayTheOldestCreditSalesFirst)
{
    const auto march = credit("c1", "10000", "0", "tok", QString(), "2025-03-01 09:00");
    const auto april = credit("c1", "8000", "0", "tok", QString(), "2025-04-01 09:00");
    // Stored after the two newer sales, so that paying in the order of recording would give
    // another result than paying by date. With 1 000 paid at once, 2 000 of it is left for the
    // settlements.
    const auto older = credit("c1", "3000", "1000", "tok", QString(), "2025-02-01 09:00"); // recorded last
    const auto other = credit("c2", "4000", "0");
    auto payer = credit("c3", "10000", "3000");
    payer->cpar = QStringLiteral("7000");
    for (const auto &[key, vente] : Boxes::getVentes().value().toMap()) {
        if (vente->vid == payer->vid) {
            ASSERT_TRUE(Boxes::getVentes().value().put(key, payer).ok());
        }
    }
    // Shared out by date: 2 000 closes the February sale, the other 5 000 goes to March and
    // nothing reaches April. That leaves 0 + 5 000 + 8 000 = 13 000, the same as 20 000 of debt
    // less 7 000.
    settlement("c1", "7000", "0");
    settlement("c1", "1000", "1"); // closed: pays nothing more
    settlement("c3", "500", "0");  // more than she owes of it: the scheme's share stays owed
    const auto reste = CreditBalance::ResteAEncaisser::read();
    ASSERT_TRUE(reste.ok());
    EXPECT_EQ(reste.value().partClient(*older), 0);     // 2 000 paid first
    EXPECT_EQ(reste.value().partClient(*march), 5000);  // then 5 000 of 10 000
    EXPECT_EQ(reste.value().partClient(*april), 8000);
    EXPECT_EQ(reste.value().partClient(*other), 4000);
    EXPECT_EQ(reste.value().of(*payer), 7000);
    EXPECT_EQ(reste.value().partOrganisme(*payer), 7000);
    // The sales' parts add up with what the customers owe.
    EXPECT_EQ(reste.value().partClient(*older) + reste.value().partClient(*march) + reste.value().partClient(*april),
              CreditBalance::resteAPayer("c1"));
}

namespace {

// What the kept reading says of every sale, against a reading of the whole
// boxes made afresh.
void expectKeptEqualsWhole(const char *step)
{
    // Names the step in the message of any failure below, since the same checks run after many
    // different changes.
    SCOPED_TRACE(step);
    const auto kept = CreditBalance::ResteAEncaisser::read();
    ASSERT_TRUE(kept.ok());
    const auto refunds = SaleRefunds::Table::read();
    ASSERT_TRUE(refunds.ok());
    const auto ventes = Boxes::getVentes().value().values();
    // This overload works only from the lists it is given, so it serves as the reference for
    // read(), which may reuse what it kept from an earlier call.
    const auto whole =
        CreditBalance::ResteAEncaisser::of(ventes, Boxes::getReglements().value().values(), refunds.value());
    EXPECT_EQ(kept.value().regles(), whole.regles());
    for (const auto &vente : ventes)
        EXPECT_EQ(kept.value().of(*vente), whole.of(*vente)) << vente->vid.value_or(QString()).toStdString();
}

// Finds the key a sale is stored under by going through the whole box, because put, get and remove
// work by key and not by vid. A vid that isn't there gives a default key, so callers must pass a
// sale that is still stored.
StoreKey keyOfVid(const QString &vid)
{
    for (const auto &[key, vente] : Boxes::getVentes().value().toMap())
        if (vente->vid == vid)
            return key;
    return StoreKey();
}

// The amount is compared as text, so it must be written as it was stored: "2500" doesn't match
// "2500.0". If several settlements have the same client and amount, the first one found is taken.
StoreKey keyOfSettlement(const QString &client, const QString &montant)
{
    for (const auto &[key, r] : Boxes::getReglements().value().toMap())
        if (r->client == client && r->montant == montant)
            return key;
    return StoreKey();
}

} // namespace

// The reading kept between calls follows every kind of change of the sales,
// the settlements and the returns as a reading of the whole boxes would.
TEST_F(CreditBalanceTest, keptSettledPartsFollowEveryChangeAsAWholeReadingDoes)
{
    const auto march = credit("c1", "10000", "0", "tok", QString(), "2025-03-01 09:00");
    const auto april = credit("c1", "8000", "0", "tok", QString(), "2025-04-01 09:00");
    const auto other = credit("c2", "4000", "0", "tok", QString(), "2025-03-05 09:00");
    settlement("c1", "7000", "0");
    settlement("c2", "1500", "0");
    expectKeptEqualsWhole("at first");

    // One named change to the boxes. The steps form a single sequence in which each starts from
    // what the ones before it left, so moving or removing one changes what the later ones
    // exercise.
    struct Step {
        const char *name;
        std::function<void()> change;
    };
    // Edits a copy and puts it under the key of the stored sale, so the box sees a replacement
    // with an old and a new record. The sale must still be in the box, because the record found is
    // dereferenced at once.
    auto replaced = [](const std::shared_ptr<AllVente> &sale, const std::function<void(AllVente &)> &edit) {
        auto copy = std::make_shared<AllVente>(*Boxes::getVentes().value().get(keyOfVid(*sale->vid)));
        edit(*copy);
        ASSERT_TRUE(Boxes::getVentes().value().put(keyOfVid(*sale->vid), copy).ok());
    };
    // Filled in by the step that records the older sale and captured by reference. The step that
    // cancels this sale dereferences it and so must come later.
    std::shared_ptr<AllVente> older;
    // At the third step the settlements come to 7 000 + 2 500 = 9 500: the February sale takes 3
    // 000 and March 6 500 of its 10 000, so nothing reaches April. Changing April to 8 200 must
    // then leave what the settlements paid as it was.
    const Step steps[] = {
        {"a settlement added", [&] { settlement("c1", "2500", "0"); }},
        {"an older credit sale recorded last", [&] { older = credit("c1", "3000", "0", "tok", QString(), "2025-02-01 09:00"); }},
        {"a sale no settlement reaches edited", [&] { replaced(april, [](AllVente &v) { v.montant = QStringLiteral("8200"); }); }},
        {"a settlement closed",
         [&] {
             auto r = Boxes::getReglements().value().get(keyOfSettlement("c1", "2500"));
             auto copy = std::make_shared<AllReglement>(*r);
             copy->regled = QStringLiteral("1");
             ASSERT_TRUE(Boxes::getReglements().value().put(keyOfSettlement("c1", "2500"), copy).ok());
         }},
        {"a settlement moved to another customer",
         [&] {
             // The new client is set on the copy, so the lookup in the next line can still find
             // the stored settlement by its old client and amount.
             auto copy = std::make_shared<AllReglement>(*Boxes::getReglements().value().get(keyOfSettlement("c2", "1500")));
             copy->client = QStringLiteral("c1");
             ASSERT_TRUE(Boxes::getReglements().value().put(keyOfSettlement("c2", "1500"), copy).ok());
         }},
        {"a settled sale cancelled", [&] { replaced(older, [](AllVente &v) { v.motif = QStringLiteral("Vente annulée"); }); }},
        {"a settled sale moved to another customer", [&] { replaced(march, [](AllVente &v) { v.client = QStringLiteral("c2"); }); }},
        {"a settlement for the new customer", [&] { settlement("c2", "6000", "0"); }},
        {"a return on a settled sale", [&] { returnedLine(*march->vid, "p1", "1", "4000"); }},
        {"a sale turned paid at once", [&] { replaced(other, [](AllVente &v) { v.type = QStringLiteral("1"); }); }},
        {"a settled sale deleted", [&] { ASSERT_TRUE(Boxes::getVentes().value().remove(keyOfVid(*march->vid)).ok()); }},
        {"the returns emptied", [&] { ASSERT_TRUE(Boxes::getRetourItems().value().clear().ok()); }},
        {"the settlements emptied", [&] { ASSERT_TRUE(Boxes::getReglements().value().clear().ok()); }},
        {"one settlement again", [&] { settlement("c1", "9000", "0"); }},
    };
    for (const Step &step : steps) {
        step.change();
        // A fatal assertion inside a step leaves only its lambda. Without this check the test
        // would go on to compare boxes in a state that the step never reached.
        if (HasFatalFailure())
            return;
        expectKeptEqualsWhole(step.name);
    }
}

// One stored sale or settlement reads again the records of its customer
// alone, never the whole sales or settlements box, for what her
// settlements paid and for the portfolio.
TEST_F(CreditBalanceTest, aStoredSaleOrSettlementReadsOnlyItsCustomersRecords)
{
    constexpr int customers = 300;
    constexpr int perCustomer = 10;
    QList<std::shared_ptr<AllVente>> sales;
    QList<std::shared_ptr<AllReglement>> settlements;
    for (int i = 0; i < customers * perCustomer; ++i) {
        auto sale = std::make_shared<AllVente>();
        sale->vid = QStringLiteral("g%1").arg(i);
        // The day is 1 + i % 28, padded to two digits, so it exists in January. One customer's
        // sales are 300 apart in i, which spreads them over different days: k0 gets the 1st, then
        // the 21st.
        sale->date = QStringLiteral("2025-01-%1 10:00").arg(1 + i % 28, 2, 10, QLatin1Char('0'));
        sale->type = QStringLiteral("2");
        sale->client = QStringLiteral("k%1").arg(i % customers);
        sale->montant = QStringLiteral("5000");
        sale->recu = QStringLiteral("0");
        sale->auteur = QStringLiteral("tok");
        sale->mode = sale->cpar = sale->mtc = sale->motif = QString();
        sales << sale;
    }
    // Two open settlements of 7 000 for each customer, against ten sales of 5 000. The 14 000 pays
    // her two oldest sales and 4 000 of the third, so a new sale or settlement really moves the
    // shares.
    for (int i = 0; i < customers * 2; ++i) {
        auto r = std::make_shared<AllReglement>();
        r->rid = QStringLiteral("gr%1").arg(i);
        r->client = QStringLiteral("k%1").arg(i % customers);
        r->montant = QStringLiteral("7000");
        r->regled = QStringLiteral("0");
        r->date = QStringLiteral("2025-02-01 10:00");
        r->auteur = QStringLiteral("tok");
        settlements << r;
    }
    ASSERT_TRUE(Boxes::getVentes().value().addAll(sales).ok());
    ASSERT_TRUE(Boxes::getReglements().value().addAll(settlements).ok());
    auto readBoth = [] {
        ASSERT_TRUE(CreditBalance::ResteAEncaisser::read().ok());
        ASSERT_TRUE(CreditBalance::portefeuille(std::nullopt).ok());
    };
    readBoth();
    // The box's own index of the sales by customer is made at its first use.
    credit("k1", "1000", "0");
    readBoth();

    Box *salesBox = Boxes::getVentes().value().box();
    Box *settlementsBox = Boxes::getReglements().value().box();
    // Taken after both readings are built and one sale has been stored and followed, so the cost
    // of the first use isn't counted. Both changes below are held against these same figures.
    const int salesPasses = salesBox->wholePasses();
    const int settlementPasses = settlementsBox->wholePasses();
    const std::function<void()> changes[] = {
        [&] { credit("k7", "2000", "0", "tok", QString(), "2024-12-01 10:00"); },
        [&] { settlement("k8", "300", "0"); },
    };
    for (const auto &change : changes) {
        // The counters are running totals, so only the difference across one change says what it
        // cost.
        const qint64 before = CreditBalance::ResteAEncaisser::recordsRead();
        const qint64 portfolioBefore = CreditBalance::portefeuilleRecordsRead();
        change();
        readBoth();
        // Her own sales, and the new one; the portfolio keeps what it reads of each.
        EXPECT_LE(CreditBalance::ResteAEncaisser::recordsRead() - before, perCustomer + 1);
        EXPECT_EQ(CreditBalance::portefeuilleRecordsRead(), portfolioBefore);
        EXPECT_EQ(salesBox->wholePasses(), salesPasses);
        EXPECT_EQ(settlementsBox->wholePasses(), settlementPasses);
    }
    // Comes last because it goes through the boxes whole itself, and must not do so while the
    // passes are being counted.
    expectKeptEqualsWhole("after both");
}

// The portfolio kept between calls follows every kind of change as a
// reading of boxes opened afresh does, for every seller filter.
TEST_F(CreditBalanceTest, keptPortfolioFollowsEveryChangeAsAFreshReadingDoes)
{
    const std::optional<QString> filters[] = {std::nullopt, QStringLiteral("u-seller")};
    for (const auto &filter : filters) {
        // Each filter replays the full sequence from emptied boxes. Under "u-seller" only c2 is
        // hers at the start; the first step sells c1 something in her name, which brings c1 into
        // the filtered portfolio.
        SCOPED_TRACE(filter.value_or(QStringLiteral("every seller")).toStdString());
        ASSERT_TRUE(Boxes::getVentes().value().clear().ok());
        ASSERT_TRUE(Boxes::getReglements().value().clear().ok());
        ASSERT_TRUE(Boxes::getRetourItems().value().clear().ok());
        const auto march = credit("c1", "10000", "0", "tok", QString(), "2025-03-01 09:00");
        const auto slate = credit("c2", "4000", "500", "u-seller", QString(), "2025-04-02 09:00");
        settlement("c1", "2500", "0");
        // A change followed (the reading before it was of these boxes), then
        // the same boxes opened afresh.
        auto expectAsFresh = [&](const char *step) {
            SCOPED_TRACE(step);
            // Must be read before the boxes are opened again. Both readings use the same call, and
            // only the reopening between them makes the second one fresh.
            const auto kept = CreditBalance::portefeuille(filter);
            ASSERT_TRUE(kept.ok());
            ASSERT_TRUE(TestStore::openEveryBox());
            {
                const auto fresh = CreditBalance::portefeuille(filter);
                ASSERT_TRUE(fresh.ok());
                EXPECT_EQ(kept.value().anySlateSale, fresh.value().anySlateSale);
                // The customers of both readings are joined, so one that only the kept reading
                // still holds, or only the fresh one has, is compared too.
                auto uids = QSet<QString>(kept.value().customers.keyBegin(), kept.value().customers.keyEnd());
                uids.unite(QSet<QString>(fresh.value().customers.keyBegin(), fresh.value().customers.keyEnd()));
                for (const QString &uid : std::as_const(uids)) {
                    SCOPED_TRACE(uid.toStdString());
                    const auto &a = kept.value().of(uid);
                    const auto &b = fresh.value().of(uid);
                    // Compared apart from the amounts: a customer left behind with zero totals is
                    // not the same as one who is gone from the portfolio.
                    EXPECT_EQ(kept.value().customers.contains(uid), fresh.value().customers.contains(uid));
                    EXPECT_EQ(a.listedTotal, b.listedTotal);
                    EXPECT_EQ(a.debt, b.debt);
                    EXPECT_EQ(a.open, b.open);
                    EXPECT_EQ(a.conventionSale, b.conventionSale);
                    for (int k = 0; k < 2; ++k) {
                        EXPECT_EQ(a.kinds[k].sales, b.kinds[k].sales);
                        EXPECT_EQ(a.kinds[k].cancelled, b.kinds[k].cancelled);
                        EXPECT_EQ(a.kinds[k].total, b.kinds[k].total);
                        EXPECT_EQ(a.kinds[k].latest, b.kinds[k].latest);
                    }
                }
            }
        };
        expectAsFresh("at first");
        auto replaced = [](const std::shared_ptr<AllVente> &sale, const std::function<void(AllVente &)> &edit) {
            auto copy = std::make_shared<AllVente>(*Boxes::getVentes().value().get(keyOfVid(*sale->vid)));
            edit(*copy);
            ASSERT_TRUE(Boxes::getVentes().value().put(keyOfVid(*sale->vid), copy).ok());
        };
        struct Step {
            const char *name;
            std::function<void()> change;
        };
        // The sequence goes on from one record to the next: the slate sale becomes a plain one
        // before its return and its deletion, and the March sale is already cancelled when it
        // moves to c3, who had no sale until then.
        const Step steps[] = {
            {"a credit sale of another seller", [&] { credit("c1", "3000", "0", "u-seller", QString(), "2025-05-01 09:00"); }},
            {"a sale turned to a plain one", [&] { replaced(slate, [](AllVente &v) { v.mode = QStringLiteral("cash"); }); }},
            {"a sale cancelled", [&] { replaced(march, [](AllVente &v) { v.motif = QStringLiteral("Vente annulée"); }); }},
            {"a sale moved to another customer", [&] { replaced(march, [](AllVente &v) { v.client = QStringLiteral("c3"); }); }},
            {"a convention sale",
             [&] {
                 // Stored as an ordinary credit sale first and then replaced with the convention
                 // flag set, so the kept portfolio has to follow an addition and a replacement in
                 // one step.
                 auto v = credit("c3", "1200", "0");
                 replaced(v, [](AllVente &sale) { sale.convention = true; });
             }},
            {"a settlement", [&] { settlement("c2", "700", "0"); }},
            {"a settlement closed",
             [&] {
                 auto copy = std::make_shared<AllReglement>(*Boxes::getReglements().value().get(keyOfSettlement("c1", "2500")));
                 copy->regled = QStringLiteral("1");
                 ASSERT_TRUE(Boxes::getReglements().value().put(keyOfSettlement("c1", "2500"), copy).ok());
             }},
            {"a return", [&] { returnedLine(*slate->vid, "p1", "1", "1000"); }},
            {"a sale deleted", [&] { ASSERT_TRUE(Boxes::getVentes().value().remove(keyOfVid(*slate->vid)).ok()); }},
            {"the settlements emptied", [&] { ASSERT_TRUE(Boxes::getReglements().value().clear().ok()); }},
        };
        for (const Step &step : steps) {
            step.change();
            if (HasFatalFailure())
                return;
            expectAsFresh(step.name);
            // Fatal failures inside expectAsFresh end only that lambda, so this stops the sequence
            // before another step builds on a reading that failed.
            if (HasFatalFailure())
                return;
        }
    }
}
