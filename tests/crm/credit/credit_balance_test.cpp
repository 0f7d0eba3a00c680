#include "core/dates/dates.h"
#include "crm/credit/credit_balance.h"
#include "crm/credit/credit_widgets.h"
#include "models/boxes_fixture.h"
#include "support/local_zone.h"

namespace {

class CreditBalanceTest : public BoxesFixture
{
protected:
    std::shared_ptr<AllVente> credit(const QString &client, const QString &montant, const QString &recu,
                                     const QString &auteur = QStringLiteral("tok"), const QString &motif = QString(),
                                     const QString &date = QStringLiteral("2025-03-14 10:00"))
    {
        auto sale = std::make_shared<AllVente>();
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
        EXPECT_TRUE(Boxes::getVentes().value().add(sale).ok());
        return sale;
    }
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
    for (const char *seller : {"seller-a", "seller-b", ""}) {
        SCOPED_TRACE(seller);
        const auto portfolio = CreditBalance::portefeuille(QString::fromUtf8(seller));
        ASSERT_TRUE(portfolio.ok());
        EXPECT_EQ(portfolio.value().of("c1").reste(), 4900);
        const auto stats = CreditBalance::computePortefeuilleStats(QString::fromUtf8(seller));
        ASSERT_TRUE(stats.ok());
        EXPECT_EQ(stats.value().outstanding, 4900);
    }
    const auto other = CreditBalance::computePortefeuilleStats(QStringLiteral("seller-c"));
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(other.value().outstanding, 0);
}

TEST_F(CreditBalanceTest, onlyExactlyOpenSettlementsCountAndTheRemainderNeverGoesBelowZero)
{
    credit("c1", "5000", "0");
    settlement("c1", "4000", "0");
    settlement("c1", "2000", "0");
    settlement("c1", "900", "1");
    settlement("c1", "800", " 0");
    settlement("c1", "700", "");
    EXPECT_EQ(CreditBalance::sumReglementsOuverts("c1"), 6000);
    EXPECT_EQ(CreditBalance::resteAPayer("c1"), 0);
}

TEST_F(CreditBalanceTest, portfolioCountsIndebtedCustomersOnly)
{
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
    EXPECT_EQ(stats.value().pending, 4000 + 3000);
    EXPECT_EQ(stats.value().avoirs, 1000 + 9999) << "c1 paid 1 000 beyond her 3 000";

    const auto mine = CreditBalance::computePortefeuilleStats(QStringLiteral("nobody"));
    ASSERT_TRUE(mine.ok());
    EXPECT_EQ(mine.value().outstanding, 0);
    EXPECT_EQ(mine.value().pending, 0);
}

TEST_F(CreditBalanceTest, portfolioAgreesWithThePerCustomerFigures)
{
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
        ASSERT_TRUE(Boxes::getVentes().value().clear().ok());
        ASSERT_TRUE(Boxes::getItems().value().clear().ok());
        ASSERT_TRUE(Boxes::getRetourItems().value().clear().ok());
        const auto sale = credit("c1", "10000", QString::fromUtf8(c.recu));
        soldLine(*sale->vid, "p1", "2", "5000");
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
        EXPECT_EQ(day, QStringLiteral("14-03-2025 "));
        EXPECT_EQ(time, QStringLiteral("10:05"));

        ASSERT_TRUE(Boxes::getVentes().value().box()->clear().ok());
        credit("c1", "1000", "0", QStringLiteral("tok"), QString(), text);
        const auto portfolio = CreditBalance::portefeuille(std::nullopt);
        ASSERT_TRUE(portfolio.ok());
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
    const auto older = credit("c1", "3000", "1000", "tok", QString(), "2025-02-01 09:00"); // recorded last
    const auto other = credit("c2", "4000", "0");
    auto payer = credit("c3", "10000", "3000");
    payer->cpar = QStringLiteral("7000");
    for (const auto &[key, vente] : Boxes::getVentes().value().toMap()) {
        if (vente->vid == payer->vid) {
            ASSERT_TRUE(Boxes::getVentes().value().put(key, payer).ok());
        }
    }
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
