/*
 * Checks the naming, counting and debt rules of ContactBook, and that the contacts tab, the client
 * list and the supplier list show what those rules give. The tests seed the boxes, ask ContactBook
 * directly where no screen is needed, then open a page and read its labels by object name. A page
 * already open catches up through refresh, rebuild or coming to the front. Searches and sheets may
 * take effect later, so they are polled.
 */
#include "contacts_fixture.h"

#include "crm/contact/clients_page.h"
#include "crm/contact/contact_book.h"
#include "crm/customer.h"
#include "crm/contact/fournisseurs_page.h"
#include "support/grab.h"

#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>

namespace {

class ContactsTest : public ContactsFixture
{
};

// Keeps order and length: a record without uid gives an empty string, so it shows up in a failed
// comparison instead of vanishing.
QStringList uidsOf(const QList<std::shared_ptr<AllUser>> &users)
{
    QStringList out;
    for (const auto &u : users)
        out << u->uid.value_or(QString());
    return out;
}

TEST_F(ContactsTest, sanitisingAndRowTitles)
{
    // Control characters go, except a tab or newline inside the text, U+FFFD turns into a question
    // mark, and the ends are trimmed. The last row fixes the order: trimming has to follow the
    // removal, or the space between the two control characters would be left over.
    const struct {
        QString in;
        QString out;
    } cleaned[] = {
        {QString(), QString()},
        {QStringLiteral("  Awa  "), QStringLiteral("Awa")},
        {QStringLiteral("A\u0001w\u007Fa\u0085"), QStringLiteral("Awa")},
        {QStringLiteral("Caf\uFFFD"), QStringLiteral("Caf?")},
        {QStringLiteral("a\tb\nc"), QStringLiteral("a\tb\nc")},
        {QStringLiteral("\u0002 \u0003"), QString()},
    };
    for (const auto &c : cleaned)
        EXPECT_EQ(ContactBook::sanitizeDisplayString(c.in), c.out) << c.in.toStdString();

    // The title is the name, then the phone, then the given fallback, whichever is first to hold
    // something once cleaned. The phone is returned as stored, spaces included, as the second row
    // shows.
    const struct {
        QString nom;
        QString telephone;
        QString title;
    } titles[] = {
        {QStringLiteral("Awa Diop"), QStringLiteral("77"), QStringLiteral("Awa Diop")},
        {QStringLiteral("\u0001 "), QStringLiteral(" 77 123 "), QStringLiteral(" 77 123 ")},
        {QStringLiteral("\u0001 "), QStringLiteral("\u0002"), QStringLiteral("Utilisateur")},
    };
    for (const auto &t : titles) {
        AllUser user;
        user.nom = t.nom;
        user.telephone = t.telephone;
        EXPECT_EQ(ContactBook::rowTitle(user, QStringLiteral("Utilisateur")), t.title);
    }
}

TEST_F(ContactsTest, whoCountsAsACustomerOrASupplier)
{
    // Role 1 makes a customer and role 2 a supplier with no record needed; a sale or a stock entry
    // brings in the others. So s1 is in both lists, t1 and t2 in one each, and x1 in neither. The
    // detail page judges differently: there, role 2 with just a sale is no fournisseur.
    addUser(QStringLiteral("c1"), QStringLiteral("Awa"), QStringLiteral("770000001"));
    addUser(QStringLiteral("s1"), QStringLiteral("Grossiste"), QStringLiteral("770000002"), QStringLiteral("2"));
    addUser(QStringLiteral("t1"), QStringLiteral("Vendeur"), QStringLiteral("770000003"), QStringLiteral("3"));
    addUser(QStringLiteral("t2"), QStringLiteral("Gérant"), QStringLiteral("770000004"), QStringLiteral("4"));
    addUser(QStringLiteral("x1"), QStringLiteral("Personne"), QStringLiteral("770000005"), QStringLiteral("3"));
    // A supplier who bought, a seller who bought, a manager who supplied.
    addSale(QStringLiteral("v1"), QStringLiteral("s1"), QStringLiteral("1000"));
    addSale(QStringLiteral("v2"), QStringLiteral("t1"), QStringLiteral("1000"));
    // This sale and the next two must add nobody: s is merely the start of s1, the second key is
    // empty, and x1 with a trailing space is not trimmed for the match.
    addSale(QStringLiteral("v3"), QStringLiteral("s"), QStringLiteral("1000"));
    addSale(QStringLiteral("v4"), QString(), QStringLiteral("1000"));
    addSale(QStringLiteral("v5"), QStringLiteral("x1 "), QStringLiteral("1000"));
    addStock(QStringLiteral("st1"), QStringLiteral("p1"), QStringLiteral("100"), QStringLiteral("1"), QStringLiteral("t2"));
    addStock(QStringLiteral("st2"), QStringLiteral("p1"), QStringLiteral("100"), QStringLiteral("1"), QString());

    EXPECT_EQ(uidsOf(ContactBook::clients()), (QStringList{"c1", "s1", "t1"}));
    EXPECT_EQ(uidsOf(ContactBook::suppliers()), (QStringList{"s1", "t2"}));

    auto *tab = show(new Customer);
    EXPECT_EQ(tab->clientsCount(), 3);
    EXPECT_EQ(tab->fournisseursCount(), 2);
    // 3 customers + 2 suppliers: s1 is counted on both sides, so four people make 5 contacts.
    EXPECT_EQ(tab->findChild<QLabel *>(QStringLiteral("totalLabel"))->text(), QStringLiteral("5 contacts"));
    EXPECT_EQ(texts(tab, QStringLiteral("cardUnit")), (QStringList{"contacts", "contacts"}));
    EXPECT_FALSE(grabToPng(window->window.get(), QStringLiteral("contacts_tab")).isEmpty());
}

TEST_F(ContactsTest, theTabWithNoContactOrOne)
{
    auto *tab = show(new Customer, {500, 700});
    // With no contact the label exists but is hidden. The unit stays singular for 0 as for 1, as
    // French has it.
    EXPECT_FALSE(tab->findChild<QLabel *>(QStringLiteral("totalLabel"))->isVisible());
    EXPECT_EQ(texts(tab, QStringLiteral("cardCount")), (QStringList{"0", "0"}));
    EXPECT_EQ(texts(tab, QStringLiteral("cardUnit")), (QStringList{"contact", "contact"}));

    addUser(QStringLiteral("c1"), QStringLiteral("Awa"), QStringLiteral("77"));
    // The tab is already in front, so the test asks for the recount itself.
    tab->refresh();
    TestWait::settleAnimations(tab);
    EXPECT_EQ(tab->findChild<QLabel *>(QStringLiteral("totalLabel"))->text(), QStringLiteral("1 contact"));
    EXPECT_EQ(texts(tab, QStringLiteral("cardUnit")), (QStringList{"contact", "contact"}));
    EXPECT_FALSE(grabToPng(window->window.get(), QStringLiteral("contacts_tab_narrow")).isEmpty());
}

// A tall window leaves the two cards at their own height, at the top, in
// a row and in a column alike.
TEST_F(ContactsTest, theCardsKeepTheirHeightAtTheTopOfATallWindow)
{
    // The first size lays the cards in a row, the second in a column.
    for (const QSize size : {QSize(1200, 1400), QSize(500, 1600)}) {
        SCOPED_TRACE(size.width());
        auto *tab = show(new Customer, size);
        TestWait::settleAnimations(tab);
        for (const char *name : {"clientsCard", "fournisseursCard"}) {
            auto *card = tab->findChild<QWidget *>(QString::fromLatin1(name));
            ASSERT_NE(card, nullptr) << name;
            // Two pixels of slack over the size hint; a card stretched to fill the tall window
            // would go far beyond it.
            EXPECT_LE(card->height(), card->sizeHint().height() + 2) << name;
        }
        auto *clients = tab->findChild<QWidget *>(QStringLiteral("clientsCard"));
        auto *bar = tab->findChild<QWidget *>(QStringLiteral("titleBar"));
        // mapTo gives the card's top edge in the tab's own coordinates, so the card may start at
        // most 24 pixels lower than the bar is high.
        EXPECT_LE(clients->mapTo(tab, QPoint(0, 0)).y(), bar->height() + 24);
        EXPECT_FALSE(grabToPng(window->window.get(), QStringLiteral("contacts_tab_tall_%1").arg(size.width())).isEmpty());
    }
}

// Behind another tab, the contacts tab counts when it comes to the front,
// with what the boxes hold then.
TEST_F(ContactsTest, theTabCountsWhatTheBoxesHoldWhenItComesToTheFront)
{
    // A QStackedWidget hides the pages other than the current one, so the tab is built but not
    // visible while the records are added.
    auto *tabs = show(new QStackedWidget);
    auto *front = new QWidget;
    tabs->addWidget(front);
    auto *tab = new Customer;
    tabs->addWidget(tab);
    tabs->setCurrentWidget(front);
    TestWait::settleAnimations(tabs);

    addUser(QStringLiteral("c1"), QStringLiteral("Awa"), QStringLiteral("770000001"), QStringLiteral("3"));
    addSale(QStringLiteral("v1"), QStringLiteral("c1"), QStringLiteral("1000"));
    addUser(QStringLiteral("s1"), QStringLiteral("Grossiste"), QStringLiteral("770000002"), QStringLiteral("2"));
    // No refresh is called: coming to the front has to trigger the count. c1 has role 3 and is a
    // customer only through the sale v1.
    tabs->setCurrentWidget(tab);
    TestWait::settleAnimations(tabs);
    EXPECT_EQ(tab->clientsCount(), 1);
    EXPECT_EQ(tab->fournisseursCount(), 1);
    EXPECT_EQ(tab->findChild<QLabel *>(QStringLiteral("totalLabel"))->text(), QStringLiteral("2 contacts"));
    EXPECT_EQ(texts(tab, QStringLiteral("cardCount")), (QStringList{"1", "1"}));

    // The tab has counted once by now, so this round shows that it counts again and does not keep
    // 1 and 1.
    tabs->setCurrentWidget(front);
    addUser(QStringLiteral("c2"), QStringLiteral("Moussa"), QStringLiteral("770000003"));
    tabs->setCurrentWidget(tab);
    TestWait::settleAnimations(tabs);
    EXPECT_EQ(tab->findChild<QLabel *>(QStringLiteral("totalLabel"))->text(), QStringLiteral("3 contacts"));
    EXPECT_EQ(texts(tab, QStringLiteral("cardCount")), (QStringList{"2", "1"}));
}

TEST_F(ContactsTest, theClientListSearchesMarksAndTellsWhenEmpty)
{
    auto *page = show(new ClientsPage);
    EXPECT_EQ(texts(page, QStringLiteral("emptyTitle")), QStringList{"Aucun client"});

    // The discount 10 is trimmed and shown; the blank one of c2 and the missing ones of c3 and c4
    // give no chip.
    addUser(QStringLiteral("c1"), QStringLiteral("awa diop"), QStringLiteral("+221771234567"), QStringLiteral("1"), QStringLiteral(" 10 "));
    addUser(QStringLiteral("c2"), QStringLiteral("Moussa"), QStringLiteral("+221700000000"), QStringLiteral("1"), QStringLiteral("   "));
    addUser(QStringLiteral("c3"), QStringLiteral("Fatou"), QStringLiteral("+221780000000"));
    addUser(QStringLiteral("c4"), QStringLiteral("Binta"), QStringLiteral("+221790000000"));
    // Spaces around the client key are ignored, and a missing statut still earns a badge. ANNULE
    // in capitals counts as cancelled, so c2 gets none and two badges remain.
    addRdv(QStringLiteral("r1"), QStringLiteral(" c1 "), std::nullopt);
    addRdv(QStringLiteral("r2"), QStringLiteral("c2"), QStringLiteral("ANNULE"));
    addRdv(QStringLiteral("r3"), QStringLiteral("c3"), QStringLiteral("confirme"));
    page->rebuild();
    TestWait::settleAnimations(page);
    EXPECT_EQ(page->findChildren<QWidget *>(QStringLiteral("clientRow")).size(), 4);
    EXPECT_EQ(texts(page, QStringLiteral("remiseChip")), QStringList{"% Remise 10%"});
    EXPECT_EQ(page->findChildren<QLabel *>(QStringLiteral("rdvBadge")).size(), 2);
    EXPECT_FALSE(grabToPng(window->window.get(), QStringLiteral("clients_page")).isEmpty());

    auto *search = page->findChild<QLineEdit *>(QStringLiteral("searchField"));
    // Case is ignored, and phones are searched as well as names. The text is not trimmed: a
    // leading space finds the second word of awa diop but not Fatou, which begins its name. Each
    // expected list differs from the one before, so a list that was not filtered again cannot
    // pass.
    const struct {
        QString text;
        QStringList uids;
    } searches[] = {
        {QStringLiteral("AWA"), {"c1"}},
        {QStringLiteral("7800"), {"c3"}},
        {QStringLiteral(" diop"), {"c1"}},
        {QStringLiteral(" fatou"), {}},
    };
    // The search filters once typing pauses.
    for (const auto &s : searches) {
        search->setText(s.text);
        QTRY_COMPARE(uidsOf(page->shownUsers()), s.uids);
    }
    // The last search left no row while clients do exist, hence another title than Aucun client.
    EXPECT_EQ(texts(page, QStringLiteral("emptyTitle")), QStringList{"Aucun résultat"});
}

TEST_F(ContactsTest, supplierDebtsSumOnlyWhatIsStillOwed)
{
    addUser(QStringLiteral("s1"), QStringLiteral("Grossiste"), QStringLiteral("77"), QStringLiteral("2"));
    addUser(QStringLiteral("s2"), QStringLiteral("Boulanger"), QStringLiteral("78"), QStringLiteral("2"));
    addUser(QStringLiteral("s3"), QStringLiteral("Pêcheur"), QStringLiteral("79"), QStringLiteral("2"));
    // s1: 10 at 1500 and 2 at 250, paid 5000.
    addStock(QStringLiteral("a"), QStringLiteral("p1"), QStringLiteral("1500"), QStringLiteral("10"), QStringLiteral("s1"));
    addStock(QStringLiteral("b"), QStringLiteral("p2"), QStringLiteral("250"), QStringLiteral("2"), QStringLiteral("s1"));
    addPayment(QStringLiteral("pay1"), QStringLiteral("s1"), QStringLiteral("5000"));
    // s2: overpaid by 3000.
    addStock(QStringLiteral("c"), QStringLiteral("p1"), QStringLiteral("1000"), QStringLiteral("1"), QStringLiteral("s2"));
    addPayment(QStringLiteral("pay2"), QStringLiteral("s2"), QStringLiteral("4000"));
    // s3: a real quantity at a whole price; payments to nobody lower nothing.
    addStock(QStringLiteral("d"), QStringLiteral("p3"), QStringLiteral("1500"), QStringLiteral("2.5"), QStringLiteral("s3"));
    addPayment(QStringLiteral("pay3"), QString(), QStringLiteral("700"));
    addPayment(QStringLiteral("pay4"), QStringLiteral("ghost"), QStringLiteral("900"));
    // A purchase whose supplier is named by a text, not a record, is on no row.
    addStock(QStringLiteral("e"), QStringLiteral("p1"), QStringLiteral("500"), QStringLiteral("5"), QStringLiteral("Marché Sandaga"));

    // A debt is purchases minus payments, held at 0 from below: s1 has 15000 + 500 − 5000 = 10500,
    // while s2 has 1000 − 4000 and gives 0, not −3000, so overpaying one supplier does not lower
    // what others are owed.
    const ContactBook::SupplierDebts debts = ContactBook::supplierDebts();
    EXPECT_EQ(debts.debtOf(QStringLiteral("s1")), 10500);
    EXPECT_EQ(debts.paidTo(QStringLiteral("s1")), 5000);
    EXPECT_EQ(debts.debtOf(QStringLiteral("s2")), 0);
    EXPECT_EQ(debts.paidTo(QStringLiteral("s2")), 4000);
    EXPECT_EQ(debts.debtOf(QStringLiteral("s3")), 3750);
    EXPECT_EQ(debts.debtOf(QStringLiteral("Marché Sandaga")), 2500);
    // supplierDebts also keeps a debt under the free text, 500 × 5 = 2500, but owedTo adds up just
    // the keys it is given. That text is not among the supplier keys, so the sum is 14250.
    EXPECT_EQ(ContactBook::owedTo(debts, ContactBook::supplierKeys()), 10500 + 3750);

    auto *page = show(new FournisseursPage);
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("totalDettes"))->text(), QStringLiteral("14.250"));
    // Chips appear where there is an amount: s2 has no debt chip and s3 no paid chip, while s2
    // alone is overpaid, by 4000 − 1000 = 3000.
    EXPECT_EQ(texts(page, QStringLiteral("detteChip")), (QStringList{"☷ Dette: 10.500", "☷ Dette: 3.750"}));
    EXPECT_EQ(texts(page, QStringLiteral("paidChip")), (QStringList{"✓ Paié: 5.000", "✓ Paié: 4.000"}));
    EXPECT_EQ(texts(page, QStringLiteral("overpaidChip")), QStringList{"↩ Vous doit: 3.000"});
    EXPECT_FALSE(grabToPng(window->window.get(), QStringLiteral("fournisseurs_page")).isEmpty());

    // The search narrows the rows, not the total nor the sheet.
    page->findChild<QLineEdit *>(QStringLiteral("searchField"))->setText(QStringLiteral("boul"));
    QTRY_COMPARE(uidsOf(page->shownUsers()), QStringList{"s2"});
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("totalDettes"))->text(), QStringLiteral("14.250"));
    page->onTotalDettesTap();
    QWidget *sheet = nullptr;
    QTRY_VERIFY((sheet = topSheet()) != nullptr);
    // The search left s2 as the one visible row, yet the sheet lists s1 and s3: it goes by debt,
    // not by the filter.
    EXPECT_EQ(texts(sheet, QStringLiteral("detteName")), (QStringList{"Grossiste", "Pêcheur"}));
    EXPECT_EQ(texts(sheet, QStringLiteral("detteAmount")), (QStringList{"10.500", "3.750"}));
    TestWait::settleAnimations(window->window.get());
    EXPECT_FALSE(grabToPng(window->window.get(), QStringLiteral("fournisseurs_dettes_sheet")).isEmpty());
}

TEST_F(ContactsTest, noSupplierInDebtAndTheEmptySupplierList)
{
    auto *page = show(new FournisseursPage);
    EXPECT_EQ(texts(page, QStringLiteral("emptyTitle")), QStringList{"Aucun fournisseur"});
    EXPECT_EQ(texts(page, QStringLiteral("emptyHint")), QStringList{"Ajoutez un fournisseur pour commencer"});
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("totalDettes"))->text(), QStringLiteral("0"));
    // The sheet opens even with nothing owed, and says so.
    page->onTotalDettesTap();
    QWidget *sheet = nullptr;
    QTRY_VERIFY((sheet = topSheet()) != nullptr);
    EXPECT_EQ(texts(sheet, QStringLiteral("noDebt")), QStringList{"Aucune dette enregistrée"});
}

TEST_F(ContactsTest, purchasesFromASupplierNamedByATextOweNothingShown)
{
    // 39500 × 5 = 197500 stands under a name that matches no user. With no other record seeded, a
    // total of 0 and an empty sheet show that such a purchase stays out of both.
    addStock(QStringLiteral("a"), QStringLiteral("p1"), QStringLiteral("39500"), QStringLiteral("5"), QStringLiteral("Grossiste Ndiaye"));
    auto *page = show(new FournisseursPage);
    EXPECT_EQ(texts(page, QStringLiteral("emptyTitle")), QStringList{"Aucun fournisseur"});
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("totalDettes"))->text(), QStringLiteral("0"));
    page->onTotalDettesTap();
    QWidget *sheet = nullptr;
    QTRY_VERIFY((sheet = topSheet()) != nullptr);
    EXPECT_EQ(texts(sheet, QStringLiteral("noDebt")), QStringList{"Aucune dette enregistrée"});
}

} // namespace
