/*
 * Checks the detail page of one contact against records seeded straight into the boxes: which
 * views it offers, what it adds up, how it words dates and quantities, and which pages it leads
 * to. A test seeds first, opens the page in the fixture's window, lets the animations settle and
 * reads labels by object name. The salon test also adds appointments while the page is open, to
 * see it follow the boxes. Grabbed pictures just have to be non-empty; nothing here compares them.
 */
#include "contacts_fixture.h"

#include "crm/contact/contact_detail.h"
#include "crm/credit/credit_client.h"
#include "shop/pages/rendezvous/create_rendezvous_page.h"
#include "support/grab.h"

#include <QToolButton>

namespace {

class ContactDetailTest : public ContactsFixture
{
protected:
    ContactDetail *open(const std::shared_ptr<AllUser> &user, const QSize &size = {1000, 800})
    {
        return show(new ContactDetail(user), size);
    }

    // Finds the cards by their object name prefix, which mid(6) cuts off: stats_client gives
    // client. A card marked deleting is still in the widget tree while it leaves, so it is
    // skipped.
    static QStringList statsCards(ContactDetail *page)
    {
        QStringList out;
        for (QWidget *w : page->findChildren<QWidget *>()) {
            if (w->objectName().startsWith(QStringLiteral("stats_")) && !w->property("deleting").toBool())
                out << w->objectName().mid(6);
        }
        return out;
    }

    // isVisible also needs the ancestors to be shown, so the page must be open in the window. The
    // button must exist under that name even when hidden, since the pointer is used unchecked.
    static bool shown(ContactDetail *page, const char *action)
    {
        return page->findChild<QToolButton *>(QLatin1String(action))->isVisible();
    }
};

TEST_F(ContactDetailTest, whatTheRecordsMakeOfAContact)
{
    // Records weigh more than the role here. Role 2 with just a sale is a client and no
    // fournisseur; role 1 with just a stock entry is the reverse. Without records role 1 still
    // counts as client, while role 5 is neither and has no card, yet the client view is selected.
    const struct {
        const char *role;
        bool sale;
        bool stock;
        bool client;
        bool fournisseur;
        QStringList cards;
        const char *view;
    } cases[] = {
        {"2", true, false, true, false, {"client"}, "client"},
        {"1", false, false, true, false, {"client"}, "client"},
        {"5", false, false, false, false, {}, "client"},
        {"1", false, true, false, true, {"fournisseur"}, "fournisseur"},
        {"3", true, true, true, true, {"client", "fournisseur"}, "client"},
    };
    int n = 0;
    for (const auto &c : cases) {
        // n rises before use, so it runs from 1 and names the failing case. Earlier rounds stay in
        // the boxes, hence new keys for each contact, sale and stock entry.
        const QString uid = QStringLiteral("u%1").arg(++n);
        auto user = addUser(uid, QStringLiteral("Contact %1").arg(n), QStringLiteral("77000000%1").arg(n), QString::fromLatin1(c.role));
        if (c.sale)
            addSale(QStringLiteral("v%1").arg(n), uid, QStringLiteral("1000"));
        if (c.stock)
            addStock(QStringLiteral("s%1").arg(n), QStringLiteral("p1"), QStringLiteral("100"), QStringLiteral("2"), uid);
        auto *page = open(user);
        EXPECT_EQ(page->isClient(), c.client) << n;
        EXPECT_EQ(page->isFournisseur(), c.fournisseur) << n;
        EXPECT_EQ(page->selectedView(), QString::fromLatin1(c.view)) << n;
        EXPECT_EQ(shown(page, "detteAction"), c.fournisseur) << n;
        // No typebise preference is set in this test, so the appointment action stays hidden; the
        // salon test sets it and expects the action.
        EXPECT_FALSE(shown(page, "rdvAction")) << n;
        TestWait::settleAnimations(page);
        EXPECT_EQ(statsCards(page), c.cards) << n;
    }
}

TEST_F(ContactDetailTest, cancelledSalesStayListedButLeaveTheTotal)
{
    auto user = addUser(QStringLiteral("c1"), QStringLiteral("Awa Diop"), QStringLiteral("+221771234567"));
    addSale(QStringLiteral("v1"), QStringLiteral("c1"), QStringLiteral("4000"), QStringLiteral("1"), QStringLiteral("2025-03-10 10:15:42.123"));
    addSale(QStringLiteral("v2"), QStringLiteral("c1"), QStringLiteral("2500"), QStringLiteral("2"), QStringLiteral("2025-03-11 08:05"),
            QStringLiteral("Crédit"));
    addSale(QStringLiteral("v3"), QStringLiteral("c1"), QStringLiteral("9000"), QStringLiteral("1"), QStringLiteral("2025-03-12 09:00"),
            QStringLiteral("Espèce"), QStringLiteral("1"));
    addSale(QStringLiteral("v4"), QStringLiteral("c1"), QStringLiteral("700"), QStringLiteral("2"), QStringLiteral("2025-03-13"),
            QStringLiteral("Ardoise"));
    // The client key is compared as written: the trailing space keeps this 100000 out of the list
    // and the total.
    addSale(QStringLiteral("v5"), QStringLiteral("c1 "), QStringLiteral("100000"));
    auto *page = open(user);
    EXPECT_EQ(page->clientVentes().size(), 4);
    // The cancelled v3 is one of the four listed sales, but its 9000 is left out: 4000 + 2500 +
    // 700 = 7200, which the card writes as 7.200.
    EXPECT_EQ(page->totalVentes(), 4000 + 2500 + 700);
    TestWait::settleAnimations(page);
    auto *card = page->findChild<QWidget *>(QStringLiteral("stats_client"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->findChild<QLabel *>(QStringLiteral("statsCount"))->text(), QStringLiteral("4"));
    EXPECT_EQ(card->findChild<QLabel *>(QStringLiteral("statsValue"))->text(), QStringLiteral("7.200"));
    // The day is turned round and keeps a trailing space. The last sale has no time, so its text
    // is shown unchanged and its time label stays empty.
    EXPECT_EQ(texts(page, QStringLiteral("venteDate")), (QStringList{"10-03-2025 ", "11-03-2025 ", "12-03-2025 ", "2025-03-13"}));
    EXPECT_EQ(texts(page, QStringLiteral("venteTime")), (QStringList{"10:15", "08:05", "09:00", ""}));
    // Type 1 reads Cash although its mode is Espèce; type 2 shows the mode itself.
    EXPECT_EQ(texts(page, QStringLiteral("venteKind")), (QStringList{"Cash", "Crédit", "Cash", "Ardoise"}));
    EXPECT_FALSE(grabToPng(window->window.get(), QStringLiteral("contact_detail_client")).isEmpty());

    // A credit sale opens the customer's credit account.
    page->openCredit();
    QTRY_VERIFY(window->window->findChild<CreditClient *>() != nullptr);
    EXPECT_EQ(window->window->findChild<CreditClient *>()->uid(), QStringLiteral("c1"));
}

TEST_F(ContactDetailTest, boughtStockCountsRealQuantitiesAndFindsTrimmedProducts)
{
    auto user = addUser(QStringLiteral("s1"), QStringLiteral("aucun"), QStringLiteral("+221780000000"), QStringLiteral("2"));
    // The spaces around this key must not stop the stock entry for p1 from finding its product. p2
    // has no product and shows its ID instead.
    addProduct(QStringLiteral(" p1 "), QStringLiteral("Huile 5L"));
    addStock(QStringLiteral("a"), QStringLiteral("p1"), QStringLiteral("1500"), QStringLiteral("2.5"), QStringLiteral("s1"),
             QStringLiteral("2025-03-01 09:00"));
    addStock(QStringLiteral("b"), QStringLiteral("p2"), QStringLiteral("333.3"), QStringLiteral("3"), QStringLiteral("s1"),
             QStringLiteral("pas une date"));
    addStock(QStringLiteral("c"), QStringLiteral("p2"), QStringLiteral("100"), QStringLiteral("1"), QStringLiteral("s1"),
             QStringLiteral("2025-03-05 09:00"));
    auto *page = open(user);
    EXPECT_EQ(page->selectedView(), QStringLiteral("fournisseur"));
    // 1500 × 2.5 is 3750, 333.3 × 3 is 999.9 and shows as 1000, and the last entry adds 100: 4850
    // in all.
    EXPECT_EQ(page->totalStocks(), 3750 + 1000 + 100);
    TestWait::settleAnimations(page);
    // Newest first, the unreadable date last.
    EXPECT_EQ(texts(page, QStringLiteral("stockProduct")), (QStringList{"Produit (ID: p2)", "Huile 5L", "Produit (ID: p2)"}));
    EXPECT_EQ(texts(page, QStringLiteral("stockQuantity")), (QStringList{"Quantité: 1", "Quantité: 2.5", "Quantité: 3"}));
    EXPECT_EQ(texts(page, QStringLiteral("stockTotal")), (QStringList{"100", "3.750", "1.000"}));
    // The name aucun counts as no name: the title falls back to the phone number and no name label
    // is built.
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("titleLabel"))->text(), QStringLiteral("+221780000000"));
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("infoName")), nullptr);
    EXPECT_FALSE(grabToPng(window->window.get(), QStringLiteral("contact_detail_fournisseur")).isEmpty());
}

TEST_F(ContactDetailTest, inASalonANewAppointmentShowsAtOnceAndTheViewStays)
{
    ASSERT_TRUE(prefs().setString(QStringLiteral("typebise"), QStringLiteral("3")));
    auto user = addUser(QStringLiteral("c1"), QStringLiteral("Fatou"), QStringLiteral("+221771112233"));
    addSale(QStringLiteral("v1"), QStringLiteral("c1"), QStringLiteral("3000"));
    auto *page = open(user, {560, 800});
    EXPECT_TRUE(page->isSalon());
    EXPECT_EQ(page->selectedView(), QStringLiteral("client"));
    EXPECT_TRUE(shown(page, "rdvAction"));
    // Narrow: the actions show their icons only.
    EXPECT_EQ(page->findChild<QToolButton *>(QStringLiteral("editAction"))->text(), QStringLiteral("✎"));
    TestWait::settleAnimations(page);
    EXPECT_EQ(statsCards(page), QStringList{"client"});

    page->openRendezVous();
    CreateRendezVousPage *form = nullptr;
    // form is assigned inside the polled condition, so it holds the page once the wait succeeds.
    QTRY_VERIFY((form = window->window->findChild<CreateRendezVousPage *>()) != nullptr);
    EXPECT_EQ(form->clientId(), QStringLiteral("c1"));
    window->navigator->pop();
    TestWait::settleAnimations(window->window.get());

    // Nothing calls a refresh: the open page has to notice the new record itself, so the count is
    // polled. The spaces around c1 are ignored in the match, and r2 belongs to another client.
    addRdv(QStringLiteral("r1"), QStringLiteral(" c1 "), QStringLiteral("confirme"), QStringLiteral("2025-05-02 15:30"));
    addRdv(QStringLiteral("r2"), QStringLiteral("c2"), std::nullopt);
    QTRY_COMPARE(page->contactRendezVous().size(), 1);
    TestWait::settleAnimations(page);
    EXPECT_EQ(statsCards(page), (QStringList{"rdv", "client"}));
    EXPECT_EQ(page->selectedView(), QStringLiteral("client"));
    page->selectView(QStringLiteral("rdv"));
    TestWait::settleAnimations(page);
    EXPECT_EQ(texts(page, QStringLiteral("rdvStatus")), QStringList{"Confirmé"});
    EXPECT_FALSE(grabToPng(window->window.get(), QStringLiteral("contact_detail_salon")).isEmpty());
}

} // namespace
