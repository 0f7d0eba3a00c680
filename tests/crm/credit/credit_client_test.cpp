/*
 * Drives a customer's credit account from the seeded records to the screen and back: what the page
 * shows, what a settlement writes to the local boxes, and what is sent to the test service or
 * queued for later. The tests seed sales, settlements and returns through the fixture, then open
 * the page, act on it by menu, text field and click, and read back labels, boxes or received
 * requests. Seeding comes before opening, so that the page under test is built on those records. A
 * settlement carries on after the tap, so its effects are waited for with the QTRY macros before
 * the plain checks. A few tests skip the page and call the amount reader, the VAT split or the
 * settlement store directly.
 */
#include "core/dates/clock.h"
#include "credit_fixture.h"

#include "core/money/money.h"
#include "crm/achat/achat.h"
#include "crm/credit/credit_balance.h"
#include "crm/credit/credit_reglement.h"
#include "crm/credit/credit_statement.h"
#include "crm/credit/credit_stats_index.h"
#include "crm/credit/credit_tabs.h"
#include "models/store/box_testing.h"
#include "services/sale/sale_writer.h"
#include "support/grab.h"
#include "support/snack_text.h"
#include "ui/modal_layer.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextDocument>

namespace {

// Adds to the shared fixture the steps these tests repeat: one standard debt, opening the account,
// paying through the sheet, and reading cards and box sizes.
class CreditClientTest : public CreditFixture
{
protected:
    // Total 10 000 and Versés 4 000 for customer c1.
    void seedTenThousandOwedFourThousandPaid()
    {
        // A sale of 6 000 with nothing given as paid enters the debt whole.
        addUser(QStringLiteral("c1"), QStringLiteral("Awa Ndiaye"), QStringLiteral("770000001"));
        addSale(QStringLiteral("v1"), QStringLiteral("c1"), QStringLiteral("6000"));
        // The last argument is what was paid at the counter, so this sale owes 5 000 − 1 000 = 4
        // 000. With v1's 6 000 that makes the 10 000, and the settlement of 4 000 below leaves 6
        // 000 to pay.
        addSale(QStringLiteral("v2"), QStringLiteral("c1"), QStringLiteral("5000"), QStringLiteral("2"), QStringLiteral("1000"));
        addReglement(QStringLiteral("r1"), QStringLiteral("c1"), QStringLiteral("4000"));
    }

    // The name and phone handed to the page are fixed here, whatever the test stored for the user.
    // The page becomes the navigator's current one. A settlement that clears the debt pops it
    // again, so the tests stop using the pointer after that.
    CreditClient *openAccount(const QString &uid = QStringLiteral("c1"))
    {
        return show(new CreditClient(customer(uid, QStringLiteral("Awa Ndiaye"), QStringLiteral("770000001"))));
    }

    // Types the amount in the settlement sheet and taps "Régler".
    static void settle(CreditClient *client, const QString &amount)
    {
        // The sheet opens through the same option the menu offers, so the account must still owe
        // something for this to reflect what a user can do.
        client->chooseOption(QStringLiteral("reglement"));
        QLineEdit *field = nullptr;
        // The assignment sits inside the condition because the macro evaluates it again on each
        // poll: the field is picked up once the sheet has been built. The macro leaves by a bare
        // return on failure, which is why the helper returns void.
        QTRY_VERIFY((field = client->window()->findChild<QLineEdit *>(QStringLiteral("montantField"))) != nullptr);
        field->setText(amount);
        // Returns right after the click without waiting for the outcome. The caller has to wait
        // for a box count, a snack or isSaving() before reading figures.
        QTest::mouseClick(client->window()->findChild<QPushButton *>(QStringLiteral("reglerButton")), Qt::LeftButton);
    }

    // Reads the amount as displayed, with its dots between thousands. An absent card gives a null
    // string, so the caller's comparison fails with a readable message instead of a crash.
    static QString cardAmount(CreditClient *client, const char *card)
    {
        auto *frame = client->findChild<QWidget *>(QLatin1String(card));
        return frame ? frame->findChild<QLabel *>(QStringLiteral("cardAmount"))->text() : QString();
    }

    // Returns qint64 because QTRY_COMPARE wants both sides of one type, hence the qint64(1) in the
    // callers. "updates" counts the changes waiting to be sent and "indates" the acknowledgements;
    // any other name falls through to the settlements.
    static qint64 count(const char *what)
    {
        if (QLatin1String(what) == QLatin1String("updates"))
            return Boxes::getUpdates().value().length();
        if (QLatin1String(what) == QLatin1String("indates"))
            return Boxes::getIndates().value().length();
        return Boxes::getReglements().value().length();
    }
};

TEST_F(CreditClientTest, titlesOfTheAccount)
{
    // The name comes first, then the phone, then the word "Client". A name of "aucun" counts as no
    // name: with a phone it gives the phone, without one it gives "Client".
    const struct {
        QVariantMap map;
        const char *title;
    } cases[] = {
        {customer(QStringLiteral("c1"), QStringLiteral("Awa"), QStringLiteral("77")), "Awa"},
        {customer(QStringLiteral("c1"), QStringLiteral("aucun"), QStringLiteral("770000001")), "770000001"},
        {{{QStringLiteral("uid"), QStringLiteral("c1")}, {QStringLiteral("nom"), QStringLiteral("aucun")}}, "Client"},
        {{{QStringLiteral("uid"), QStringLiteral("c1")}, {QStringLiteral("telephone"), QStringLiteral("77 1")}}, "77 1"},
        {{{QStringLiteral("uid"), QStringLiteral("c1")}}, "Client"},
    };
    for (const auto &c : cases) {
        // The title depends on the map alone, so the page is built on the stack and never shown.
        CreditClient client(c.map);
        EXPECT_EQ(client.displayName(), QString::fromUtf8(c.title));
    }
}

TEST_F(CreditClientTest, figuresListsAndTheGrab)
{
    // Gives the expected cards below: 10 000 in total, 4 000 paid and 6 000 left. The records
    // added next must not move them.
    seedTenThousandOwedFourThousandPaid();
    // A cancelled sale of 2 000. Were it counted, the total would read 12.000 instead of 10.000.
    addSale(QStringLiteral("v3"), QStringLiteral("c1"), QStringLiteral("2000"), QStringLiteral("2"), QStringLiteral("0"),
            QStringLiteral("2025-03-11 08:00"), QStringLiteral("Crédit"), QStringLiteral("Vente annulée"));
    // The fourth argument marks this settlement as closed. It belongs to a debt already cleared,
    // so its 900 must stay out of the amount paid, which would otherwise read 4.900.
    addReglement(QStringLiteral("r2"), QStringLiteral("c1"), QStringLiteral("900"), QStringLiteral("1"));
    // This line carries no name of its own, so the page has to take "Huile 5L" from product p1.
    // The next line has a name and no product behind p9, so its own name must show. Together they
    // make v1's amount: 2 × 2 500 + 1 000 = 6 000.
    addLine(QStringLiteral("v1"), QStringLiteral("p1"), QString(), QStringLiteral("2"), QStringLiteral("2500"));
    addLine(QStringLiteral("v1"), QStringLiteral("p9"), QStringLiteral("Sac de riz"), QStringLiteral("1"), QStringLiteral("1000"));
    addProduct(QStringLiteral("p1"), QStringLiteral("Huile 5L"), QStringLiteral("6001234567890"));
    auto *client = openAccount();
    EXPECT_EQ(cardAmount(client, "cardTotal"), QStringLiteral("10.000"));
    EXPECT_EQ(cardAmount(client, "cardVerses"), QStringLiteral("4.000"));
    EXPECT_EQ(cardAmount(client, "cardReste"), QStringLiteral("6.000"));
    // The cancelled sale is listed; the closed settlement is not.
    EXPECT_EQ(client->findChildren<QWidget *>(QStringLiteral("creditLine")).size(), 3);
    EXPECT_EQ(client->findChildren<QWidget *>(QStringLiteral("reglementLine")).size(), 1);
    QStringList names;
    for (auto *label : client->findChildren<QLabel *>(QStringLiteral("soldName")))
        names << label->text();
    // The comparison covers order too: sold lines appear in the order they were added to the sale.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Huile 5L"), QStringLiteral("Sac de riz")}));
    // An ASSERT, because the next check dereferences the label and has to be skipped when there is
    // none.
    ASSERT_NE(client->findChild<QLabel *>(QStringLiteral("soldRef")), nullptr);
    EXPECT_TRUE(client->findChild<QLabel *>(QStringLiteral("soldRef"))->text().contains(QStringLiteral("6001234567890")));
    EXPECT_EQ(client->findChild<QLabel *>(QStringLiteral("phoneChip"))->text().contains(QStringLiteral("770000001")), true);
    // A non-empty image shows that the whole window can be painted with this content.
    EXPECT_FALSE(grabToPng(window->window.get(), QStringLiteral("credit_client")).isEmpty());
}

// Each credit of the account says by when it is due; one without a due
// date says nothing of it.
TEST_F(CreditClientTest, eachCreditShowsItsDueDate)
{
    addUser(QStringLiteral("c1"), QStringLiteral("Awa Ndiaye"), QStringLiteral("770000001"));
    addSale(QStringLiteral("v1"), QStringLiteral("c1"), QStringLiteral("6000"));
    // The due date is written onto the stored sale afterwards, and before the page is opened,
    // since the page is what has to read it.
    changeSale(QStringLiteral("v1"), [](AllVente &v) { v.fin_echeance = QStringLiteral("15-04-2025"); });
    addSale(QStringLiteral("v2"), QStringLiteral("c1"), QStringLiteral("5000"), QStringLiteral("2"), QStringLiteral("1000"),
            QStringLiteral("2025-03-11 09:00:00.000"));
    auto *client = openAccount();
    QStringList shown;
    for (QWidget *line : client->findChildren<QWidget *>(QStringLiteral("creditLine"))) {
        auto *due = line->findChild<QLabel *>(QStringLiteral("creditDueDate"));
        // The line's "vid" property ties it back to its sale. A line with no due date label gives
        // "-", so a label that is present but blank would still be told apart from a missing one.
        shown << line->property("vid").toString() + QLatin1Char(' ') + (due ? due->text() : QStringLiteral("-"));
    }
    // Sorting makes the check independent of the order in which the page lists the credits.
    shown.sort();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("v1 Échéance: 15-04-2025"), QStringLiteral("v2 -")}));
    EXPECT_FALSE(grabToPng(window->window.get(), QStringLiteral("credit_client_due_date")).isEmpty());
}

TEST_F(CreditClientTest, aSellerCountsEveryAuthorsCreditsAndEverySettlement)
{
    // Role and token are set before the page is built, so the figures are computed as this seller
    // sees them.
    ASSERT_TRUE(prefs().setString(QStringLiteral("role"), QStringLiteral("3")));
    ASSERT_TRUE(prefs().setString(QStringLiteral("token"), QStringLiteral("seller-tok")));
    addUser(QStringLiteral("c1"), QStringLiteral("Awa"), QStringLiteral("77"));
    addSale(QStringLiteral("v1"), QStringLiteral("c1"), QStringLiteral("3000"), QStringLiteral("2"), QStringLiteral("0"),
            QStringLiteral("2025-03-01 10:00"), QStringLiteral("Crédit"), QString(), QStringLiteral("seller-tok"));
    // No author is passed, so this sale keeps the fixture's default one instead of the seller's
    // token. Limiting the figures to her own sales would give a total of 3 000, not 10 000.
    addSale(QStringLiteral("v2"), QStringLiteral("c1"), QStringLiteral("7000"));
    addReglement(QStringLiteral("r1"), QStringLiteral("c1"), QStringLiteral("1000"));
    auto *client = openAccount();
    EXPECT_EQ(client->figures().total, 10000);
    EXPECT_EQ(client->figures().verses, 1000);
    EXPECT_EQ(client->figures().reste, 9000);
    EXPECT_EQ(client->findChildren<QWidget *>(QStringLiteral("creditLine")).size(), 2);
}

// A seller signed in with an id and a token records a credit sale of 6 500
// at the counter: the sale carries the seller's token. Every credit figure
// a seller sees counts what the customer owes, another seller's 2 000 too
// (the account, the credit list, the statement, the dashboard's portfolio
// with the dashboard's filter), and a settlement of 1 000 of it is taken.
TEST_F(CreditClientTest, aSellerSeesWhatHerCustomerOwesOfEverySeller)
{
    // The seller has both an id and a token, with different values. The recorded sale is signed
    // with the token while the dashboard filters by the id, so the test would catch figures that
    // compare one with the other.
    ASSERT_TRUE(prefs().setString(QStringLiteral("role"), QStringLiteral("3")));
    ASSERT_TRUE(prefs().setString(QStringLiteral("uid"), QStringLiteral("seller-1")));
    ASSERT_TRUE(prefs().setString(QStringLiteral("token"), QStringLiteral("seller-tok")));
    addUser(QStringLiteral("c1"), QStringLiteral("Awa Ndiaye"), QStringLiteral("770000001"));
    addProduct(QStringLiteral("p1"), QStringLiteral("Riz"), QString());
    // Type "2" is a credit still open and a recu of "0" means nothing was paid at the counter, so
    // the whole 6 500 is owed.
    SaleInput in;
    in.type = QStringLiteral("2");
    in.mode = QStringLiteral("Crédit");
    in.recu = QStringLiteral("0");
    // The customer's id comes first, followed by a nested list of name and phone. The id is what
    // must end up in the sale's client field, checked below.
    in.contacInfo =
        QVariantList{QStringLiteral("c1"), QVariantList{QStringLiteral("Awa Ndiaye"), QStringLiteral("770000001")}};
    // The product's key is read back from the box instead of being assumed, since the box assigned
    // it when the product was added.
    in.lines.push_back(CartLine::read(Json({{"key", Boxes::getProducts().value().toMap().first().first.integer()},
                                            {"pid", "p1"},
                                            {"nom", "Riz"},
                                            {"prix", "6500"},
                                            {"image", ""},
                                            {"qt", "1"}})));
    QString error;
    const auto recorded = SaleWriter::recordLocally(in, false, &error);
    // Stops here with the writer's own message if the sale was refused, because the following
    // checks dereference the result.
    ASSERT_TRUE(recorded) << error.toStdString();
    ASSERT_EQ(recorded->vente->auteur, QStringLiteral("seller-tok"));
    ASSERT_EQ(recorded->vente->client, QStringLiteral("c1"));
    // Another seller's credit sale to the same customer: she owes it too.
    addSale(QStringLiteral("v-other"), QStringLiteral("c1"), QStringLiteral("2000"), QStringLiteral("2"),
            QStringLiteral("0"), QStringLiteral("2025-03-01 10:00"), QStringLiteral("Crédit"), QString(),
            QStringLiteral("other-tok"));

    // The dashboard names the seller by the uid, as the credit screens do.
    const std::optional<QString> filter = CreditTabs::filtreAuteur();
    // The filter is the id, although the sale just recorded is signed with the token. The figures
    // below must reach 6 500 + 2 000 = 8 500 even so.
    ASSERT_EQ(filter, QStringLiteral("seller-1"));
    EXPECT_EQ(CreditBalance::resteAPayer(QStringLiteral("c1")), 8500);
    EXPECT_EQ(CreditStatsIndex::instance().stats(filter)->outstanding, 8500);
    // The customer is passed with an id but neither name nor phone: the remaining amount has to be
    // found from the id.
    EXPECT_EQ(
        CreditStatement::gather(customer(QStringLiteral("c1"), QString(), QString()), Clock::now())
            .remaining,
        8500);
    const auto tabs = CreditTabs::build(filter, false);
    ASSERT_TRUE(tabs.ok());
    // One entry for the customer, not one per sale: the two sales of 6 500 and 2 000 are merged
    // into a single 8 500, which is also the tab's total.
    ASSERT_EQ(tabs.value().tabs.at(0).entries.size(), 1);
    EXPECT_EQ(tabs.value().tabs.at(0).entries.at(0).amount, 8500);
    EXPECT_EQ(tabs.value().tabs.at(0).total, 8500);

    auto *client = openAccount();
    EXPECT_EQ(cardAmount(client, "cardTotal"), QStringLiteral("8.500"));
    EXPECT_EQ(cardAmount(client, "cardReste"), QStringLiteral("8.500"));
    // Cuts the service off before the tap, so what follows rests on the local record and not on an
    // answer.
    offline();
    settle(client, QStringLiteral("1000"));
    QTRY_COMPARE(count("reglements"), qint64(1));
    // The record can be in the box while the page is still finishing, so the figures are read once
    // the saving flag has dropped.
    QTRY_VERIFY(!client->isSaving());
    // 8 500 − 1 000, recomputed on the page that is already open, without reopening it.
    EXPECT_EQ(client->figures().reste, 7500);
    EXPECT_EQ(all(Boxes::getReglements()).at(0)->montant, QStringLiteral("1000"));
}

// Two sellers sold one customer on credit (7 000 and 2 900) and the first
// took a settlement of 5 000 (its record pulled here from her device): the
// second seller's screen reads what the customer owes and takes it whole.
TEST_F(CreditClientTest, theOtherSellerReadsTheWholeDebtAndTakesItsSettlement)
{
    // The signed-in seller is the author of v-b only. The sale v-a and the settlement r-a carry
    // the other seller's token.
    ASSERT_TRUE(prefs().setString(QStringLiteral("role"), QStringLiteral("3")));
    ASSERT_TRUE(prefs().setString(QStringLiteral("uid"), QStringLiteral("seller-b")));
    ASSERT_TRUE(prefs().setString(QStringLiteral("token"), QStringLiteral("tok-b")));
    addUser(QStringLiteral("c1"), QStringLiteral("Awa"), QStringLiteral("77"));
    addSale(QStringLiteral("v-a"), QStringLiteral("c1"), QStringLiteral("7000"), QStringLiteral("2"), QStringLiteral("0"),
            QStringLiteral("2025-03-01 10:00"), QStringLiteral("Crédit"), QString(), QStringLiteral("tok-a"));
    addSale(QStringLiteral("v-b"), QStringLiteral("c1"), QStringLiteral("2900"), QStringLiteral("2"), QStringLiteral("0"),
            QStringLiteral("2025-03-02 10:00"), QStringLiteral("Crédit"), QString(), QStringLiteral("tok-b"));
    // The "0" leaves this settlement open, so its 5 000 still counts against the debt: 7 000 + 2
    // 900 − 5 000 = 4 900.
    addReglement(QStringLiteral("r-a"), QStringLiteral("c1"), QStringLiteral("5000"), QStringLiteral("0"),
                 QStringLiteral("2025-03-03 09:00:00.000"), QStringLiteral("tok-a"));
    auto *client = openAccount();
    EXPECT_EQ(cardAmount(client, "cardTotal"), QStringLiteral("9.900"));
    EXPECT_EQ(cardAmount(client, "cardVerses"), QStringLiteral("5.000"));
    EXPECT_EQ(cardAmount(client, "cardReste"), QStringLiteral("4.900"));
    // The settlement must be offered first in the menu; without it, paying through the sheet would
    // prove nothing about what this seller can do.
    ASSERT_EQ(client->menuEntries().at(0).first, QStringLiteral("reglement"));
    offline();
    settle(client, QStringLiteral("4900"));
    // The settlement pulled from the other device plus the one just taken.
    QTRY_COMPARE(count("reglements"), qint64(2));
    // Type "1" is a settled sale. Both sales must change, including the one the other seller made,
    // because 4 900 covers the debt of the two together.
    for (const auto &vente : all(Boxes::getVentes()))
        EXPECT_EQ(vente->type, QStringLiteral("1")) << "settled in full: " << vente->vid->toStdString();
    EXPECT_EQ(CreditBalance::resteAPayer(QStringLiteral("c1")), 0);
}

// She paid 15 000 for 10 000 kept (5 000 at once, a settlement of 10 000,
// then half of the 20 000 returned): her account says the shop owes her
// 5 000, and offers no settlement.
TEST_F(CreditClientTest, anOverpaidCustomerIsShownOwedByTheShop)
{
    addUser(QStringLiteral("c1"), QStringLiteral("Awa"), QStringLiteral("77"));
    addSale(QStringLiteral("v1"), QStringLiteral("c1"), QStringLiteral("20000"), QStringLiteral("2"), QStringLiteral("5000"));
    // Two units at 10 000 make up the sale's 20 000. The return below takes back one of them.
    addLine(QStringLiteral("v1"), QStringLiteral("p1"), QStringLiteral("Riz"), QStringLiteral("2"), QStringLiteral("10000"));
    addReglement(QStringLiteral("r1"), QStringLiteral("c1"), QStringLiteral("10000"));
    // One unit at 10 000 comes back. The sale keeps 20 000 − 10 000 = 10 000, against 5 000 + 10
    // 000 = 15 000 paid.
    auto returned = std::make_shared<AllRetourItem>();
    returned->id = returned->retourId = QStringLiteral("ret-1");
    returned->vid = QStringLiteral("v1");
    returned->pid = QStringLiteral("p1");
    returned->nom = QStringLiteral("Riz");
    returned->quant = QStringLiteral("1");
    returned->prix = QStringLiteral("10000");
    returned->typeString = QStringLiteral("NON_ENDOMMAGE");
    returned->stockRestore = QStringLiteral("1");
    ASSERT_TRUE(Boxes::getRetourItems().value().add(returned).ok());

    auto *client = openAccount();
    // The remainder stops at zero and does not go to −5 000: the excess is carried by a separate
    // figure, avoir.
    EXPECT_EQ(client->figures().reste, 0);
    EXPECT_EQ(client->figures().avoir, 5000);
    EXPECT_EQ(cardAmount(client, "cardAvoir"), QStringLiteral("5.000"));
    // The card of what the shop owes takes the place of the one of what is left to pay; the two
    // are not shown together.
    EXPECT_EQ(client->findChild<QWidget *>(QStringLiteral("cardReste")), nullptr);
    auto *note = client->findChild<QLabel *>(QStringLiteral("avoirNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->text().startsWith(QStringLiteral("Le magasin doit 5.000 F à ce client"))) << note->text().toStdString();
    // The one entry left is not a settlement, since there is nothing to collect.
    EXPECT_EQ(client->menuEntries().size(), 1);
    EXPECT_EQ(CreditBalance::avoirClient(QStringLiteral("c1")), 5000);
    // Asked without a seller filter and given 10 000 for v1, the dashboard's index has to agree
    // with the account: nothing outstanding and 5 000 owed by the shop.
    const auto stats = CreditStatsIndex::instance().stats(std::nullopt, {{QStringLiteral("v1"), 10000}});
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->outstanding, 0);
    EXPECT_EQ(stats->avoirs, 5000);
}

TEST_F(CreditClientTest, theMenuOffersASettlementOnlyWhileSomethingRemains)
{
    addUser(QStringLiteral("c1"), QStringLiteral("Awa"), QStringLiteral("77"));
    addSale(QStringLiteral("v1"), QStringLiteral("c1"), QStringLiteral("3000"));
    addReglement(QStringLiteral("r1"), QStringLiteral("c1"), QStringLiteral("3000"));
    // 3 000 owed and 3 000 paid leave exactly zero, the boundary at which the settlement entry has
    // to disappear.
    CreditClient covered(customer(QStringLiteral("c1"), QStringLiteral("Awa"), QStringLiteral("77")));
    ASSERT_EQ(covered.menuEntries().size(), 1);
    EXPECT_EQ(covered.menuEntries().at(0).second, QStringLiteral("Envoyer par WhatsApp"));
    addSale(QStringLiteral("v2"), QStringLiteral("c1"), QStringLiteral("1"));
    // A second page is built because the sale was added after the first. Its amount of 1 is the
    // smallest debt possible and is already enough to bring the entry back, ahead of the other.
    CreditClient owing(customer(QStringLiteral("c1"), QStringLiteral("Awa"), QStringLiteral("77")));
    ASSERT_EQ(owing.menuEntries().size(), 2);
    EXPECT_EQ(owing.menuEntries().at(0), (QPair<QString, QString>{QStringLiteral("reglement"), QStringLiteral("Règlement")}));
}

TEST_F(CreditClientTest, vatOfTheSoldLines)
{
    // The first five fields are text, as a sale stores them. "lines" holds the line totals before
    // VAT and "vats" the share expected for the line at the same position.
    struct Case {
        const char *subtotal, *montant, *tvaAmount, *tvaEnabled, *tvaRate;
        QList<qint64> lines;
        QList<qint64> vats;
    };
    // A line's VAT is the sale's VAT in proportion to its part of the base. In the first case 590
    // − 500 = 90, so 200 gets 90 × 200 / 500 = 36 and 300 gets 54. With 180 stored, 400 of 1 000
    // gets 72, where the difference of 300 would have given 120. A rate of "abc" still yields 36
    // on 200, so an unreadable rate falls back to 18 %.
    const Case cases[] = {
        // By difference: 90 over a base of 500.
        {"500", "590", "", "0", "0.18", {200, 300}, {36, 54}},
        {"0", "500", "0", "0", "0.18", {200, 300}, {0, 0}},
        // VAT on, nothing stored, no difference: the rate.
        {"500", "500", "0", "1", "0.18", {200}, {36}},
        {"500", "500", "0", "true", "abc", {200}, {36}},
        // A stored VAT wins over the difference.
        {"1000", "1300", "180", "1", "0.18", {400, 600}, {72, 108}},
        // No subtotal: the lines make the base.
        {"", "1180", "", "0", "0.18", {1000}, {180}},
    };
    for (const Case &c : cases) {
        AllVente vente;
        vente.subtotal = QString::fromLatin1(c.subtotal);
        vente.montant = QString::fromLatin1(c.montant);
        vente.tva_amount = QString::fromLatin1(c.tvaAmount);
        vente.tva_enabled = QString::fromLatin1(c.tvaEnabled);
        vente.tva_rate = QString::fromLatin1(c.tvaRate);
        // All line totals are passed in along with the sale, because they replace the base when no
        // subtotal was stored, as in the last case.
        const CreditSaleVat vat = CreditSaleVat::of(vente, c.lines);
        for (int i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(vat.lineVat(c.lines.at(i)), c.vats.at(i)) << c.subtotal << " " << c.montant << " line " << i;
    }
    // 1.5 × 333 = 499.5, so a fractional quantity is accepted and the total is rounded to the
    // nearest whole franc, here upwards.
    EXPECT_EQ(CreditSaleVat::lineTotal(QStringLiteral("1.5"), QStringLiteral("333")), 500);
    // A quantity that is not a number makes the line worth 0 instead of failing.
    EXPECT_EQ(CreditSaleVat::lineTotal(QStringLiteral("x"), QStringLiteral("333")), 0);
}

TEST_F(CreditClientTest, vatShowsOnTheLinesOfTheAccount)
{
    addUser(QStringLiteral("c1"), QStringLiteral("Awa"), QStringLiteral("77"));
    addSale(QStringLiteral("v1"), QStringLiteral("c1"), QStringLiteral("590"));
    // With a subtotal of 500 and no stored VAT, the page has to derive it by difference: 590 − 500
    // = 90, shared between the lines of 200 and 300.
    changeSale(QStringLiteral("v1"), [](AllVente &v) { v.subtotal = QStringLiteral("500"); v.tva_amount = QString(); });
    addLine(QStringLiteral("v1"), QStringLiteral("p1"), QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("200"));
    addLine(QStringLiteral("v1"), QStringLiteral("p2"), QStringLiteral("B"), QStringLiteral("1"), QStringLiteral("300"));
    auto *client = openAccount();
    QStringList ends, details;
    for (auto *label : client->findChildren<QLabel *>(QStringLiteral("soldTotal")))
        ends << label->text();
    for (auto *label : client->findChildren<QLabel *>(QStringLiteral("soldDetail")))
        details << label->text();
    // The line's end shows its total with VAT: 200 + 36 = 236 and 300 + 54 = 354, which add up to
    // the sale's 590.
    EXPECT_EQ(ends, (QStringList{QStringLiteral("236 F"), QStringLiteral("354 F")}));
    ASSERT_EQ(details.size(), 2);
    EXPECT_TRUE(details.at(0).contains(QStringLiteral("TVA: 36 F")));
}

// A quantity written by another device that holds markup shows as written
// beside the VAT, which is our own colouring.
TEST_F(CreditClientTest, aLineQuantityIsShownAsWritten)
{
    addUser(QStringLiteral("c1"), QStringLiteral("Awa"), QStringLiteral("77"));
    addSale(QStringLiteral("v1"), QStringLiteral("c1"), QStringLiteral("590"));
    changeSale(QStringLiteral("v1"), [](AllVente &v) { v.subtotal = QStringLiteral("500"); v.tva_amount = QString(); });
    addLine(QStringLiteral("v1"), QStringLiteral("p1"), QStringLiteral("A"), QStringLiteral("<b>deux</b>"), QStringLiteral("500"));
    auto *client = openAccount();
    auto *detail = client->findChild<QLabel *>(QStringLiteral("soldDetail"));
    ASSERT_NE(detail, nullptr);
    // The label's text is rich text, so it is run through a document to obtain what a reader sees.
    // If the quantity were inserted unescaped, its tags would be taken as formatting and the text
    // would begin "Qt: deux".
    QTextDocument shown;
    shown.setHtml(detail->text());
    EXPECT_TRUE(shown.toPlainText().startsWith(QStringLiteral("Qt: <b>deux</b>"))) << shown.toPlainText().toStdString();
}

TEST_F(CreditClientTest, aTapOnACreditOpensTheReceiptOfThatSale)
{
    addUser(QStringLiteral("c1"), QStringLiteral("Awa"), QStringLiteral("77"));
    addSale(QStringLiteral("v1"), QStringLiteral("c1"), QStringLiteral("3000"));
    addSale(QStringLiteral("v2"), QStringLiteral("c1"), QStringLiteral("4000"), QStringLiteral("2"), QStringLiteral("500"));
    auto *client = openAccount();
    const auto lines = client->findChildren<QWidget *>(QStringLiteral("creditLine"));
    ASSERT_EQ(lines.size(), 2);
    // The line is found by its sale's id and not by its position, so the test does not depend on
    // the order of the list.
    QWidget *second = nullptr;
    for (auto *line : lines)
        if (line->property("vid").toString() == QLatin1String("v2"))
            second = line;
    ASSERT_NE(second, nullptr);
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(10, 10));
    Achat *achat = nullptr;
    // The receipt page opens some time after the click. The cast gives null while another page is
    // current, which keeps the wait going.
    QTRY_VERIFY((achat = qobject_cast<Achat *>(window->navigator->currentPage())) != nullptr);
    ASSERT_TRUE(achat->achat().isMap());
    const Json &map = *achat->achat().map();
    EXPECT_EQ(map["vid"], "v2");
    // The receipt gets the sale's full amount and the part paid separately, not the 3 500 that the
    // account counts as owed.
    EXPECT_EQ(map["montant"], "4000");
    EXPECT_EQ(map["recu"], "500");
    // The full name comes from the map the page was opened with; the stored user has a shorter
    // one.
    EXPECT_EQ(map["nom"], "Awa Ndiaye");
    // Box keys count from 0, so the second sale stored has key 1.
    EXPECT_EQ(map["key"], 1);
    // Only the presence of these fields is checked, so that the receipt finds them even when the
    // sale left them blank.
    for (const char *key : {"mtc", "mode", "cpar", "type", "tva_enabled", "tva_amount", "tva_rate", "subtotal"})
        EXPECT_TRUE(map.contains(key)) << key;
}

TEST_F(CreditClientTest, amountsOfTheSheet)
{
    // An absent second value means the typed text is refused. Spaces are dropped and leading zeros
    // vanish, so " 6 000 " is 6000 and "0012" is 12. "1.000" is refused although the cards print
    // thousands with a dot: it could also be read as a decimal. Zero is refused because the reader
    // is asked for a positive amount.
    const std::pair<const char *, std::optional<QString>> cases[] = {
        {"6000", QStringLiteral("6000")}, {" 6 000 ", QStringLiteral("6000")}, {"0012", QStringLiteral("12")},
        {"-500", std::nullopt},           {"1.000", std::nullopt},            {"12,5", std::nullopt},
        {"abc", std::nullopt},            {"", std::nullopt},                 {"0", std::nullopt},
        {"5/6", std::nullopt},
    };
    // The sheet reads the typed amount and stores its digits.
    for (const auto &[typed, stored] : cases) {
        const std::optional<qint64> amount = Money::readTyped(QString::fromUtf8(typed), Money::Typed::Positive);
        // The number is turned back into digits before comparing, since text is what a settlement
        // stores.
        EXPECT_EQ(amount ? std::optional<QString>(QString::number(*amount)) : std::nullopt, stored) << typed;
    }
}

TEST_F(CreditClientTest, aRefusedAmountStoresNothing)
{
    seedTenThousandOwedFourThousandPaid();
    auto *client = openAccount();
    // Written the way the cards display a thousand, yet not accepted as input.
    settle(client, QStringLiteral("1.000"));
    auto *error = window->window->findChild<QLabel *>(QStringLiteral("montantError"));
    QTRY_VERIFY(error->isVisible());
    EXPECT_EQ(error->text(), QStringLiteral("Veuillez saisir un montant"));
    // The one settlement is the seeded r1: the refusal came before any write.
    EXPECT_EQ(count("reglements"), 1);
    EXPECT_FALSE(client->isSaving());
}

TEST_F(CreditClientTest, aSettlementAboveWhatIsOwedIsRefusedNamingTheDebt)
{
    seedTenThousandOwedFourThousandPaid();
    auto *client = openAccount();
    // 30 000 against a debt of 6 000. The amount itself is readable, so this passes the first
    // check and is stopped by the comparison with the debt.
    settle(client, QStringLiteral("30000"));
    auto *error = window->window->findChild<QLabel *>(QStringLiteral("montantError"));
    QTRY_VERIFY(error->isVisible());
    EXPECT_EQ(error->text(), QStringLiteral("Le montant dépasse ce que le client doit : 6.000 F"));
    EXPECT_EQ(count("reglements"), 1);
    // Nothing is queued either, so the refused amount cannot reach the service later.
    EXPECT_EQ(count("updates"), 0);
    // Below the screen too: the member's settlement takes the same road.
    CreditReglement::Input input;
    input.rid = QStringLiteral("r-over");
    input.uid = QStringLiteral("c1");
    // One franc above the 6 000 owed, the smallest amount that has to be refused. It goes straight
    // to the store, so the limit is shown to hold without the sheet's own check.
    input.montant = QStringLiteral("6001");
    input.paid = 4000;
    input.token = QStringLiteral("tok");
    QString why;
    EXPECT_FALSE(CreditReglement::store(input, &why));
    EXPECT_EQ(why, QStringLiteral("Le montant dépasse ce que le client doit : 6.000 F"));
    EXPECT_EQ(count("reglements"), 1);
}

TEST_F(CreditClientTest, settlingTheWholeDebtClosesTheAccountOnline)
{
    seedTenThousandOwedFourThousandPaid();
    // A cancelled credit sale of the same customer. It must neither add its 800 to the debt nor be
    // marked as settled with the others.
    addSale(QStringLiteral("v9"), QStringLiteral("c1"), QStringLiteral("800"), QStringLiteral("2"), QStringLiteral("0"),
            QStringLiteral("2025-03-11 08:00"), QStringLiteral("Crédit"), QStringLiteral("Vente annulée"));
    // An open sale of another customer, there to show that closing c1's account does not touch it.
    addSale(QStringLiteral("v-other"), QStringLiteral("c2"), QStringLiteral("999"));
    auto *client = openAccount();
    settle(client, QStringLiteral("6000"));
    // A cleared account closes its page, so the navigator is back at its first one.
    QTRY_COMPARE(window->navigator->depth(), 1);
    // Beside the service's answer to the settlement, the acknowledgements
    // hold the changes the push delivered (kept so that a pull bringing them
    // back applies none twice).
    const auto answered = [this] {
        QStringList inids;
        for (const auto &indate : all(Boxes::getIndates()))
            if (indate->upid.value_or(QString()).startsWith(QLatin1String("srv-")))
                inids << indate->inid.value_or(QString());
        return inids;
    };
    QTRY_COMPARE(answered().size(), 1);
    // What it closed follows with the push: both sales and the earlier 4 000.
    QTRY_COMPARE(count("updates"), qint64(0));
    // The update rows hold the id and the one field that changed. The new settlement is not among
    // them because it was created already closed and went out in its own request.
    EXPECT_EQ(receivedRows("update").join(QStringLiteral(" | ")).toStdString(),
              R"(vente {"vid":"v1","type":"1"} | vente {"vid":"v2","type":"1"} | reglement {"rid":"r1","regled":"1"})");

    for (const auto &v : all(Boxes::getVentes())) {
        // The two sales that made up the debt become "1"; the cancelled v9 and the other
        // customer's sale stay at "2".
        const QString expected = v->vid == QLatin1String("v1") || v->vid == QLatin1String("v2") ? QStringLiteral("1") : QStringLiteral("2");
        EXPECT_EQ(v->type.value_or(QString()), expected) << v->vid->toStdString();
    }
    // The seeded 4 000 is closed along with the new 6 000. Left open, it would go on counting as
    // money paid towards the customer's next credit.
    for (const auto &r : all(Boxes::getReglements()))
        EXPECT_EQ(r->regled, QStringLiteral("1"));

    const Json requests = requestsFor("reglement");
    ASSERT_EQ(requests.size(), 1u);
    const Json &request = requests[0];
    EXPECT_EQ(request["version"], "v1");
    // The order is checked on its own because looking fields up by name, as below, says nothing
    // about the order they were sent in.
    EXPECT_EQ(request["fieldOrder"], Json::parse(R"(["token","shopid","montant","client","total","reste","data"])"));
    const Json &fields = request["fields"];
    EXPECT_EQ(fields["montant"], "6000");
    EXPECT_EQ(fields["client"], "c1");
    EXPECT_EQ(fields["total"], "10000");
    // The remainder sent is the debt before this settlement, 10 000 − 4 000, not the zero it
    // leaves behind.
    EXPECT_EQ(fields["reste"], "6000");
    const Json &envelope = fields["data"][0];
    EXPECT_EQ(envelope["table"], "reglement");
    EXPECT_EQ(envelope["action"], "create");
    // The new settlement's box key: the seeded one holds 0.
    EXPECT_EQ(envelope["key"], 1);
    const Json &object = envelope["data"][0];
    EXPECT_EQ(object["regled"], "1");
    // Lists the sales this settlement closed. The cancelled sale is not in it.
    EXPECT_EQ(object["paie"], Json::parse(R"([{"vid":"v1"},{"vid":"v2"}])"));
    // The envelope reuses the settlement's own id. The acknowledgement is matched on that same id
    // further down, which ties the answer to the record it confirms.
    EXPECT_EQ(envelope["upid"], object["rid"]);

    EXPECT_EQ(answered(), QStringList{QString::fromStdString(object["rid"].get<std::string>())});
    // The request carries the token as a field, so the log lines are searched to make sure it is
    // not written there as well.
    for (const QString &line : logLines)
        EXPECT_FALSE(line.contains(QStringLiteral("tok-admin-secret"))) << line.toStdString();
}

TEST_F(CreditClientTest, oneFrancShortLeavesResteOne)
{
    seedTenThousandOwedFourThousandPaid();
    auto *client = openAccount();
    settle(client, QStringLiteral("5999"));
    // The acknowledgement shows that the service has answered; the saving flag is waited for next,
    // before the page is read.
    QTRY_COMPARE(count("indates"), qint64(1));
    QTRY_VERIFY(!client->isSaving());
    EXPECT_EQ(window->navigator->currentPage(), client);
    // 4 000 + 5 999 = 9 999 paid out of 10 000. One franc is left, so the page stays open and
    // nothing is closed.
    EXPECT_EQ(client->figures().verses, 9999);
    EXPECT_EQ(client->figures().reste, 1);
    EXPECT_EQ(cardAmount(client, "cardReste"), QStringLiteral("1"));
    // The new settlement heads the list, dated today at the time it was taken.
    const auto lines = client->findChildren<QWidget *>(QStringLiteral("reglementLine"));
    ASSERT_EQ(lines.size(), 2);
    // The box appends, so the newest settlement is last there, while the page puts it first.
    const auto stored = all(Boxes::getReglements()).last();
    EXPECT_EQ(stored->regled, QStringLiteral("0"));
    const QDateTime taken = QDateTime::fromString(stored->date.value_or(QString()), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // Up to two minutes apart is accepted, since the clock moves on between the tap and this
    // check.
    EXPECT_LE(std::abs(taken.secsTo(Clock::now())), 120) << stored->date->toStdString();
    EXPECT_EQ(lines.at(0)->findChild<QLabel *>(QStringLiteral("reglementTime"))->text(), taken.toString(QStringLiteral("HH:mm")));
    // With part of the debt left, no sale is named as paid: the list is sent empty, not omitted.
    EXPECT_EQ(requestsFor("reglement")[0]["fields"]["data"][0]["data"][0]["paie"], Json::array());
    for (const auto &v : all(Boxes::getVentes()))
        EXPECT_EQ(v->type, QStringLiteral("2"));
    // The sheet has to be gone as well, although the account page under it remains.
    QTRY_VERIFY(window->window->findChild<QLineEdit *>(QStringLiteral("montantField")) == nullptr);
}

TEST_F(CreditClientTest, offlineTheSettlementIsQueuedOnce)
{
    offline();
    seedTenThousandOwedFourThousandPaid();
    auto *client = openAccount();
    settle(client, QStringLiteral("6000"));
    // The settlement, then what it closed: both sales and the earlier 4 000.
    QTRY_COMPARE(count("updates"), qint64(4));
    QTRY_COMPARE(window->navigator->depth(), 1);
    EXPECT_EQ(count("indates"), 0);
    QStringList queued;
    // Each entry is reduced to its table, action and box key. The joined text fixes the order too:
    // the settlement is queued ahead of the changes that follow from it.
    for (const auto &u : all(Boxes::getUpdates()))
        queued << *u->table + QLatin1Char(' ') + *u->action + QLatin1Char(' ') + *u->keyp;
    EXPECT_EQ(queued.join(QStringLiteral(" | ")).toStdString(),
              "reglement create 1 | vente update 0 | vente update 1 | reglement update 0");
    // Skips the settlement at the head of the queue and checks that the other three carry just the
    // id and the changed field, not the whole record.
    for (const auto &u : all(Boxes::getUpdates()).mid(1))
        EXPECT_TRUE(u->dataJson() == Json::parse(R"([{"vid":"v1","type":"1"}])")
                    || u->dataJson() == Json::parse(R"([{"vid":"v2","type":"1"}])")
                    || u->dataJson() == Json::parse(R"([{"rid":"r1","regled":"1"}])"))
            << u->dataJson().dump();
    const auto update = all(Boxes::getUpdates()).first();
    EXPECT_EQ(update->table, QStringLiteral("reglement"));
    EXPECT_EQ(update->action, QStringLiteral("create"));
    EXPECT_EQ(update->keyp, QStringLiteral("1"));
    const Json data = update->dataJson();
    ASSERT_EQ(data.size(), 1u);
    // The table name belongs to the queue entry itself and must not be repeated inside the record.
    EXPECT_FALSE(data[0].contains("table"));
    EXPECT_EQ(data[0]["paie"], Json::parse(R"([{"vid":"v1"},{"vid":"v2"}])"));
    // The same id is used whether the settlement is queued or sent at once, so it keeps one
    // identity across both ways.
    EXPECT_EQ(update->upid.value_or(QString()).toStdString(), data[0]["rid"].get<std::string>());
    QTRY_COMPARE(shownSnackText(window->window.get()), QStringLiteral("Règlement enregistré, il sera envoyé plus tard"));
}

TEST_F(CreditClientTest, aSendThatIsNotAcknowledgedQueuesTheSettlementOnce)
{
    // The last two answers carry a service id yet report a failure, so an id alone must not count
    // as an acknowledgement.
    const Json modes[] = {"error", "html", "notjson", "empty", "numeric", "hang",
                          Json{{"body", Json{{"upid", "srv-9"}, {"success", false}}}},
                          Json{{"body", Json{{"upid", "srv-9"}, {"error", "solde insuffisant"}}}}};
    for (const Json &mode : modes) {
        SCOPED_TRACE(mode.dump());
        // Service and boxes are put back for each mode, so the counts below concern one settlement
        // at a time. The acknowledgements need no clearing, as each pass has to leave them at
        // zero.
        ASSERT_TRUE(service->reset());
        ASSERT_TRUE(service->seed(Json{{"reglement", mode}}));
        ASSERT_TRUE(Boxes::getReglements().value().clear().ok());
        ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
        ASSERT_TRUE(Boxes::getUsers().value().clear().ok());
        ASSERT_TRUE(Boxes::getVentes().value().clear().ok());
        seedTenThousandOwedFourThousandPaid();
        auto *client = openAccount();
        // A part payment of 1 000 closes nothing, so exactly one entry is expected in the queue.
        settle(client, QStringLiteral("1000"));
        // The sheet closes at once: a second tap has nothing to tap.
        QTRY_VERIFY(window->window->findChild<QPushButton *>(QStringLiteral("reglerButton")) == nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(count("updates"), qint64(1), 5000);
        QTRY_COMPARE(shownSnackText(window->window.get()), QStringLiteral("Règlement enregistré, il sera envoyé plus tard"));
        EXPECT_EQ(count("reglements"), 2);
        EXPECT_EQ(count("indates"), 0);
        // One request was made: the settlement waits in the queue and is not sent again straight
        // away.
        EXPECT_EQ(requestsFor("reglement").size(), 1u);
        // The payment counts locally even though the service did not confirm it: 6 000 − 1 000.
        EXPECT_EQ(client->figures().reste, 5000);
    }
}

TEST_F(CreditClientTest, aSellerSettlesOnTheWholeDebtOfEveryAuthor)
{
    ASSERT_TRUE(prefs().setString(QStringLiteral("role"), QStringLiteral("3")));
    ASSERT_TRUE(prefs().setString(QStringLiteral("uid"), QStringLiteral("seller-1")));
    addUser(QStringLiteral("c1"), QStringLiteral("Awa"), QStringLiteral("77"));
    // Signed with the seller's id here, where earlier tests sign with the token; the other sale
    // has a different author.
    addSale(QStringLiteral("own"), QStringLiteral("c1"), QStringLiteral("3000"), QStringLiteral("2"), QStringLiteral("0"),
            QStringLiteral("2025-03-01 10:00"), QStringLiteral("Crédit"), QString(), QStringLiteral("seller-1"));
    addSale(QStringLiteral("theirs"), QStringLiteral("c1"), QStringLiteral("7000"), QStringLiteral("2"), QStringLiteral("0"),
            QStringLiteral("2025-03-01 10:00"), QStringLiteral("Crédit"), QString(), QStringLiteral("other"));
    auto *client = openAccount();
    ASSERT_EQ(client->figures().reste, 10000);
    // Paying the seller's own 3 000 does not write off the other seller's 7 000.
    settle(client, QStringLiteral("3000"));
    QTRY_COMPARE(count("indates"), qint64(1));
    EXPECT_EQ(window->navigator->currentPage(), client);
    for (const auto &v : all(Boxes::getVentes()))
        EXPECT_EQ(v->type, QStringLiteral("2"));
    // Stays open because 7 000 of the customer's 10 000 is still owed. Closing it would take the 3
    // 000 out of the amount paid.
    EXPECT_EQ(all(Boxes::getReglements()).last()->regled, QStringLiteral("0"));
}

TEST_F(CreditClientTest, withoutATokenNothingIsStored)
{
    // The fixture signs in with a token, so it has to be removed for this case.
    ASSERT_TRUE(prefs().remove(QStringLiteral("token")));
    seedTenThousandOwedFourThousandPaid();
    auto *client = openAccount();
    // A valid amount, below the 6 000 owed, so the missing token is what stops it.
    settle(client, QStringLiteral("500"));
    QTRY_VERIFY(shownSnackText(window->window.get()).startsWith(QStringLiteral("Erreur lors de l'enregistrement: ")));
    EXPECT_EQ(count("reglements"), 1);
    EXPECT_FALSE(client->isSaving());
    // The sheet stays open after the failure, so the amount can be tried again.
    EXPECT_NE(window->window->findChild<QPushButton *>(QStringLiteral("reglerButton")), nullptr);
}

TEST_F(CreditClientTest, twoSettlementsCarryTwoIdsAndThePickedDate)
{
    offline();
    seedTenThousandOwedFourThousandPaid();
    auto *client = openAccount();
    settle(client, QStringLiteral("100"));
    QTRY_COMPARE(count("updates"), qint64(1));
    // The first settlement must be finished before the sheet is opened again, or the second tap
    // could meet a page that is still saving.
    QTRY_VERIFY(!client->isSaving());
    // The sheet is driven step by step here, because the date has to be picked between opening it
    // and tapping the button.
    client->chooseOption(QStringLiteral("reglement"));
    QTRY_VERIFY(window->window->findChild<QLineEdit *>(QStringLiteral("montantField")) != nullptr);
    // A leap day in the past. It is shown as day/month/year and stored as year-month-day.
    client->pickDate(QDate(2024, 2, 29));
    EXPECT_EQ(window->window->findChild<QLabel *>(QStringLiteral("dateText"))->text(), QStringLiteral("29/02/2024"));
    window->window->findChild<QLineEdit *>(QStringLiteral("montantField"))->setText(QStringLiteral("200"));
    QTest::mouseClick(window->window->findChild<QPushButton *>(QStringLiteral("reglerButton")), Qt::LeftButton);
    QTRY_COMPARE(count("updates"), qint64(2));
    const auto stored = all(Boxes::getReglements());
    // Position 0 is the seeded settlement; 1 and 2 are the ones taken here, which need distinct
    // ids to be kept apart.
    EXPECT_NE(stored.at(1)->rid, stored.at(2)->rid);
    // The picked day at the time it was taken, never midnight: a settlement
    // of today falls in the session that took the money.
    EXPECT_TRUE(stored.at(2)->date->startsWith(QStringLiteral("2024-02-29 "))) << stored.at(2)->date->toStdString();
    // The first one was taken without picking a date, so it has to carry the current time.
    const QDateTime first = QDateTime::fromString(*stored.at(1)->date, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    EXPECT_LE(std::abs(first.secsTo(Clock::now())), 120) << stored.at(1)->date->toStdString();
}

TEST_F(CreditClientTest, theDatePickerOffersTenYearsBackToToday)
{
    seedTenThousandOwedFourThousandPaid();
    auto *client = openAccount();
    client->chooseOption(QStringLiteral("reglement"));
    QTRY_VERIFY(window->window->findChild<QPushButton *>(QStringLiteral("dateField")) != nullptr);
    QTest::mouseClick(window->window->findChild<QPushButton *>(QStringLiteral("dateField")), Qt::LeftButton);
    QCalendarWidget *calendar = nullptr;
    QTRY_VERIFY((calendar = window->window->findChild<QCalendarWidget *>(QStringLiteral("datePickerCalendar"))) != nullptr);
    const QDate today = Clock::today();
    // The range starts on 1 January of the year ten years back, not ten years ago to the day.
    EXPECT_EQ(calendar->minimumDate(), QDate(today.year() - 10, 1, 1));
    // Later days are out of reach, so a settlement cannot be dated in the future from the picker.
    EXPECT_EQ(calendar->maximumDate(), today);
    EXPECT_EQ(calendar->locale().name(), QStringLiteral("fr_FR"));
}

} // namespace

// A full settlement closes every credit sale and every settlement together:
// when one write fails, nothing of it stays and the user is told.
TEST_F(CreditClientTest, aFullSettlementWhoseSecondSaleCannotBeWrittenLeavesNothing)
{
    seedTenThousandOwedFourThousandPaid();
    // The counter is shared so that copies of the hook below go on with the same count.
    auto ventes = std::make_shared<int>(0);
    // Fails the second write to the sales box alone. The name is tested first, so writes to other
    // boxes do not advance the counter: the first sale sees 0 and passes, the second sees 1 and
    // fails. It is installed after the seeding, whose own sale writes would otherwise be counted.
    BoxTesting::setWriteFailure([ventes](const QString &box) { return box == QLatin1String("allsventes") && (*ventes)++ == 1; });
    CreditReglement::Input input;
    input.rid = QStringLiteral("r-full");
    input.uid = QStringLiteral("c1");
    input.montant = QStringLiteral("6000"); // 6 000 + 4 000 − 4 000 already paid
    input.paid = 4000;
    input.token = QStringLiteral("tok");
    QString why;
    const auto stored = CreditReglement::store(input, &why);
    // Removed before any check, so that an ASSERT ending the test early cannot leave writes
    // failing, and so that the second attempt below goes through.
    BoxTesting::setWriteFailure({});
    EXPECT_FALSE(stored);
    // The message has to say both things: that a sale could not be settled, and that the
    // settlement itself was not kept.
    EXPECT_TRUE(why.contains(QStringLiteral("n'a pas pu être soldée"))) << why.toStdString();
    EXPECT_TRUE(why.contains(QStringLiteral("le règlement n'a pas été enregistré"))) << why.toStdString();
    const auto reglements = all(Boxes::getReglements());
    // Only the seeded settlement is left, and it is open again or still open: a closed one would
    // drop its 4 000 from the amount paid.
    ASSERT_EQ(reglements.size(), 1);
    EXPECT_EQ(reglements.at(0)->regled, QStringLiteral("0"));
    // The first sale had already been written as settled when the second failed, so finding "2" on
    // both shows that the first write was undone.
    for (const auto &vente : all(Boxes::getVentes()))
        EXPECT_EQ(vente->type, QStringLiteral("2")) << vente->vid->toStdString();
    EXPECT_EQ(CreditBalance::resteAPayer(QStringLiteral("c1")), 6000);

    // Written whole, the same settlement closes the account.
    ASSERT_TRUE(CreditReglement::store(input, &why)) << why.toStdString();
    EXPECT_EQ(CreditBalance::resteAPayer(QStringLiteral("c1")), 0);
    for (const auto &vente : all(Boxes::getVentes()))
        EXPECT_EQ(vente->type, QStringLiteral("1"));
}
