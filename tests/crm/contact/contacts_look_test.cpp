/*
 * Puts the contact screens through the look check in both modes: filled, empty, narrow and with
 * sheets open. A test seeds the boxes, then calls check with a name and a function that opens the
 * screen; check settles the animations, hands the window or its top sheet to checkBothModes and
 * supplies the step that drops the window. The opening function must build its page anew at each
 * call, so seeding belongs outside it.
 */
#include "contacts_fixture.h"

#include "crm/contact/addeur_contact.h"
#include "crm/contact/clients_page.h"
#include "crm/contact/contact_detail.h"
#include "crm/contact/dette_fournisseurs_page.h"
#include "crm/contact/edit_user.h"
#include "crm/contact/fournisseurs_page.h"
#include "crm/customer.h"
#include "crm/look_check.h"

#include <QTabWidget>
#include <QToolButton>
#include <functional>

namespace {

// The contact screens as a user gets them, in the light and the dark look.
class ContactsLookTest : public ContactsFixture
{
protected:
    void SetUp() override
    {
        ContactsFixture::SetUp();
        AppTheme::resetForTests();
    }
    // The base drops the window, so clearLook runs when the last screen is already gone.
    void TearDown() override
    {
        ContactsFixture::TearDown();
        clearLook();
    }

    // Customers with sales, suppliers with stock bought and paid for, one
    // contact both.
    void seed()
    {
        // The amounts give suppliers in different states: s1 is owed 1500 × 10 + 250 × 2 − 5000 =
        // 10500, s2 got 4000 for 1000 of goods and is overpaid by 3000, and b1 is owed 800 × 2 =
        // 1600. c1 has a cancelled sale beside two valid ones; c2 has a discount and no sale.
        addUser(QStringLiteral("c1"), QStringLiteral("Awa Ndiaye"), QStringLiteral("+221770000001"));
        addUser(QStringLiteral("c2"), QStringLiteral("Moussa Fall"), QStringLiteral("+221770000004"), QStringLiteral("1"),
                QStringLiteral("10"));
        addUser(QStringLiteral("s1"), QStringLiteral("Grossiste Ndiaye"), QStringLiteral("+221770000002"), QStringLiteral("2"));
        addUser(QStringLiteral("s2"), QStringLiteral("Boulanger Diop"), QStringLiteral("+221770000003"), QStringLiteral("2"));
        addUser(QStringLiteral("b1"), QStringLiteral("Fatou Sarr"), QStringLiteral("+221770000005"), QStringLiteral("3"));
        addProduct(QStringLiteral("p1"), QStringLiteral("Riz 25 kg"));
        addSale(QStringLiteral("v1"), QStringLiteral("c1"), QStringLiteral("6000"));
        addSale(QStringLiteral("v2"), QStringLiteral("c1"), QStringLiteral("2500"), QStringLiteral("2"),
                QStringLiteral("2025-03-12 09:00:00.000"), QStringLiteral("Crédit"));
        addSale(QStringLiteral("v3"), QStringLiteral("c1"), QStringLiteral("900"), QStringLiteral("1"),
                QStringLiteral("2025-03-13 09:00:00.000"), QStringLiteral("Espèce"), QStringLiteral("1"));
        addSale(QStringLiteral("v4"), QStringLiteral("b1"), QStringLiteral("1500"));
        addStock(QStringLiteral("a"), QStringLiteral("p1"), QStringLiteral("1500"), QStringLiteral("10"), QStringLiteral("s1"));
        // No product p9 is seeded, so this entry has to be shown without a product name.
        addStock(QStringLiteral("b"), QStringLiteral("p9"), QStringLiteral("250"), QStringLiteral("2"), QStringLiteral("s1"),
                 QStringLiteral("2025-03-04 09:00"));
        addStock(QStringLiteral("c"), QStringLiteral("p1"), QStringLiteral("1000"), QStringLiteral("1"), QStringLiteral("s2"));
        addStock(QStringLiteral("d"), QStringLiteral("p1"), QStringLiteral("800"), QStringLiteral("2"), QStringLiteral("b1"));
        addPayment(QStringLiteral("pay1"), QStringLiteral("s1"), QStringLiteral("5000"), QStringLiteral("2024-05-01 10:30"));
        addPayment(QStringLiteral("pay2"), QStringLiteral("s2"), QStringLiteral("4000"));
    }

    // Reads the record back from the box. A uid that was not seeded gives nullptr, which the tests
    // pass on unchecked, so seed first.
    static std::shared_ptr<AllUser> user(const QString &uid)
    {
        for (const auto &u : Boxes::getUsers().value().values())
            if (u->uid == uid)
                return u;
        return nullptr;
    }

    // Checks a screen in both looks: the window, or the sheet over it.
    void check(const QString &name, const std::function<void()> &open, bool overlaid = false)
    {
        // open has to call show, since window is used right after it. The animations are settled
        // once more because open may have raised a sheet or switched a view after show had settled
        // them.
        checkBothModes(name, [&] {
            open();
            TestWait::settleAnimations(window->window.get());
            QWidget *root = window->window.get();
            // The first widget is the one to look at, the second the window around it. With
            // overlaid set, open must have waited for its sheet, as topSheet gives nullptr without
            // one.
            return LookShot{overlaid ? topSheet() : root, root};
        }, [this] { window.reset(); });
    }
};

// The contacts tab, wide and narrow, with contacts and without.
TEST_F(ContactsLookTest, theContactsTabReadsInBothModes)
{
    // Has to run before seed, while the boxes hold no contact.
    check(QStringLiteral("look_contacts_tab_empty"), [this] { show(new Customer, {500, 700}); });
    seed();
    check(QStringLiteral("look_contacts_tab"), [this] { show(new Customer); });
    check(QStringLiteral("look_contacts_tab_narrow"), [this] { show(new Customer, {500, 700}); });
}

TEST_F(ContactsLookTest, theCustomerListReadsInBothModes)
{
    seed();
    check(QStringLiteral("look_clients"), [this] { show(new ClientsPage); });
}

TEST_F(ContactsLookTest, theSupplierListAndItsDebtsSheetReadInBothModes)
{
    seed();
    check(QStringLiteral("look_fournisseurs"), [this] { show(new FournisseursPage); });
    // The tap handler is called directly and the sheet is awaited, as it need not be there when
    // the call returns.
    check(QStringLiteral("look_fournisseurs_dettes"), [this] {
        show(new FournisseursPage)->onTotalDettesTap();
        QTRY_VERIFY(topSheet() != nullptr);
    }, true);
}

TEST_F(ContactsLookTest, emptyListsReadInBothModes)
{
    check(QStringLiteral("look_clients_empty"), [this] { show(new ClientsPage); });
    check(QStringLiteral("look_fournisseurs_empty"), [this] { show(new FournisseursPage); });
    // With nothing seeded the sheet still opens, so the wait inside works here too.
    check(QStringLiteral("look_fournisseurs_sans_dette"), [this] {
        show(new FournisseursPage)->onTotalDettesTap();
        QTRY_VERIFY(topSheet() != nullptr);
    }, true);
}

TEST_F(ContactsLookTest, theAccountOfASupplierReadsInBothModes)
{
    seed();
    check(QStringLiteral("look_dette_achats"), [this] { show(new DetteFournisseursPage(user(QStringLiteral("s1")))); });
    check(QStringLiteral("look_dette_paiements"), [this] {
        // The account opens on the purchases, so the payments tab, index 1, has to be chosen.
        auto *page = show(new DetteFournisseursPage(user(QStringLiteral("s1"))));
        page->findChild<QTabWidget *>(QStringLiteral("detteTabs"))->setCurrentIndex(1);
    });
    // c2 has neither stock entries nor payments, which makes its account empty.
    check(QStringLiteral("look_dette_vide"), [this] { show(new DetteFournisseursPage(user(QStringLiteral("c2")))); });
}

TEST_F(ContactsLookTest, theDetailOfASupplierPaymentReadsInBothModes)
{
    seed();
    // One payment carries a real PNG as its proof; the other carries a text with @ characters,
    // which base64 does not have, for the look without an image.
    auto good = addPayment(QStringLiteral("pay3"), QStringLiteral("s1"), QStringLiteral("1000"), QStringLiteral("2025-03-01"),
                           TestImages::pngBase64(Qt::red));
    auto bad = addPayment(QStringLiteral("pay4"), QStringLiteral("s1"), QStringLiteral("500"), QStringLiteral("2025-03-02"),
                          QStringLiteral("@@pas-du-base64@@"));
    check(QStringLiteral("look_paiement_detail"), [&] {
        show(new DetteFournisseursPage(user(QStringLiteral("s1"))))->showPaiementDetail(good);
        QTRY_VERIFY(topSheet() != nullptr);
    }, true);
    check(QStringLiteral("look_paiement_detail_sans_image"), [&] {
        show(new DetteFournisseursPage(user(QStringLiteral("s1"))))->showPaiementDetail(bad);
        QTRY_VERIFY(topSheet() != nullptr);
    }, true);
}

TEST_F(ContactsLookTest, theDetailOfAContactReadsInBothModes)
{
    seed();
    check(QStringLiteral("look_detail_client"), [this] { show(new ContactDetail(user(QStringLiteral("c1")))); });
    check(QStringLiteral("look_detail_fournisseur"), [this] { show(new ContactDetail(user(QStringLiteral("s1")))); });
    // b1 has both a sale and a stock entry, and such a contact opens on the client view, so the
    // supplier view is selected explicitly.
    check(QStringLiteral("look_detail_les_deux"), [this] {
        show(new ContactDetail(user(QStringLiteral("b1"))))->selectView(QStringLiteral("fournisseur"));
    });
}

TEST_F(ContactsLookTest, theDetailOfASalonCustomerWithAppointmentsReadsInBothModes)
{
    // Set before the page is built, because this preference is what makes it a salon page with
    // appointments.
    ASSERT_TRUE(prefs().setString(QStringLiteral("typebise"), QStringLiteral("3")));
    seed();
    // The three appointments differ in statut, the last having none, so one picture holds all
    // these cases.
    addRdv(QStringLiteral("r1"), QStringLiteral("c1"), QStringLiteral("confirme"), QStringLiteral("2025-05-02 15:30"));
    addRdv(QStringLiteral("r2"), QStringLiteral("c1"), QStringLiteral("annule"), QStringLiteral("2025-05-03 10:00"));
    addRdv(QStringLiteral("r3"), QStringLiteral("c1"), std::nullopt, QStringLiteral("2025-05-04 11:00"));
    check(QStringLiteral("look_detail_salon"), [this] {
        show(new ContactDetail(user(QStringLiteral("c1"))), {560, 800})->selectView(QStringLiteral("rdv"));
    });
}

TEST_F(ContactsLookTest, theContactFormReadsInBothModes)
{
    seed();
    check(QStringLiteral("look_addeur_client"), [this] {
        QTest::mouseClick(show(new ClientsPage)->findChild<QToolButton *>(QStringLiteral("addButton")), Qt::LeftButton);
        QTRY_VERIFY(topSheet() != nullptr);
    }, true);
    // Raises the sheet on the current page without a click and gives the form an existing user, so
    // that it edits that contact. The callback has nothing to do here.
    check(QStringLiteral("look_addeur_fournisseur_edit"), [this] {
        show(new FournisseursPage);
        AddeurContact::showSheet(window->navigator->currentPage(),
                                 new AddeurContact(QStringLiteral("fournisseur"), user(QStringLiteral("s1"))), [] {});
        QTRY_VERIFY(topSheet() != nullptr);
    }, true);
}

TEST_F(ContactsLookTest, theUserEditorReadsInBothModes)
{
    seed();
    // c2 is the seeded contact with a discount, so the record being edited has one.
    check(QStringLiteral("look_edit_user"), [this] { show(new EditUser(user(QStringLiteral("c2"))), {800, 700}); });
}

} // namespace
