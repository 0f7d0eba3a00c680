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

TEST_F(CreditBalanceTest, authorFilterLimitsTheSalesNotTheSettlements)
{
    credit("c1", "5000", "0", "seller-a");
    credit("c1", "3000", "0", "seller-b");
    settlement("c1", "1000", "0");
    EXPECT_EQ(CreditBalance::detteBruteDepuisVentes("c1", QStringLiteral("seller-a")), 5000);
    EXPECT_EQ(CreditBalance::detteBruteDepuisVentes("c1", QString()), 8000);
    EXPECT_EQ(CreditBalance::resteAPayer("c1", QStringLiteral("seller-a")), 4000);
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
    settlement("c3", "9999", "0");  // no debt: nothing counts
    credit("c3", "1000", "1000");
    credit("c4", "2000", "0");
    const auto stats = CreditBalance::computePortefeuilleStats(std::nullopt);
    ASSERT_TRUE(stats.ok());
    EXPECT_EQ(stats.value().outstanding, 5000 + 2000);
    EXPECT_EQ(stats.value().pending, 4000 + 3000);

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
    for (int i = 0; i < 20; ++i) {
        const QString uid = QStringLiteral("u%1").arg(i);
        if (CreditBalance::detteBruteDepuisVentes(uid, QStringLiteral("a")) <= 0)
            continue;
        pending += CreditBalance::sumReglementsOuverts(uid);
        outstanding += CreditBalance::resteAPayer(uid, QStringLiteral("a"));
    }
    const auto stats = CreditBalance::computePortefeuilleStats(QStringLiteral("a"));
    ASSERT_TRUE(stats.ok());
    EXPECT_EQ(stats.value().outstanding, outstanding);
    EXPECT_EQ(stats.value().pending, pending);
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
