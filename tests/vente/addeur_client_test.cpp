/*
 * Opens the customer picker over an empty page and checks what it hands back through its callback:
 * no value when closed, otherwise a list of nine slots. A listed customer comes back as a stored
 * record with its contact list and name, a customer typed in the form as a name and a phone only,
 * and credit mode adds a start and an end. The tests store their users first, then call
 * openPicker, choose with tapRow or fill in the form, and read the outcome from the fixture's two
 * fields.
 */
#include "core/dates/clock.h"
#include "finalisation_fixture.h"

#include "crm/look_check.h"
#include "services/sale/checkout_customer.h"
#include "support/grab.h"
#include "support/snack_text.h"
#include "ui/modal_layer.h"
#include "vente/addeur_client.h"
#include "vente/vente_hooks.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

namespace {

// The picker's callback writes into answered and result. Both are needed: result is empty before
// any answer and also after a closing, so only answered tells the two apart.
class AddeurCTest : public FinalisationFixture
{
protected:
    // Opens the picker over a blank page; the answer lands in `result`.
    void openPicker(const VenteHooks::PickerFlags &flags = {})
    {
        auto *page = new QWidget;
        page->setObjectName(QStringLiteral("pickerHost"));
        open(page, 1000, 900);
        answered = false;
        VenteHooks::pickCustomer(page, flags, [this](const ContactInfo &info) {
            answered = true;
            result = info;
        });
        // The list, or the empty message when there is nobody to list, shows that the picker is
        // ready. ASSERT ends this helper alone, not the test that called it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return find<QListView>("addeurList") || find<QLabel>("addeurEmpty"); }, 2000));
    }
    void tapRow(int row)
    {
        auto *list = find<QListView>("addeurList");
        ASSERT_NE(list, nullptr);
        // A list view takes its mouse events on the viewport, and visualRect gives coordinates of
        // that viewport, so the click has to be sent there and not to the list.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
        // The tap chose the row: the picker answered, or shows its card.
        QTRY_VERIFY_WITH_TIMEOUT(
            answered || (find<QWidget>("addeurSelectedCard") && find<QWidget>("addeurSelectedCard")->isVisible()),
            2000);
    }
    int rows() const
    {
        // A missing list counts as no rows, not as a failure.
        auto *list = find<QListView>("addeurList");
        return list ? list->model()->rowCount() : 0;
    }

    bool answered = false;
    ContactInfo result;
};

} // namespace

TEST_F(AddeurCTest, listedCustomerIsReturnedInTheNineSlots)
{
    addUser(QStringLiteral("u1"), QStringLiteral("Awa Diop"), QStringLiteral("1"), QStringLiteral("771112233"));
    addUser(QStringLiteral("u2"), QStringLiteral("Binta Fall"), QStringLiteral("1"), QStringLiteral("765554433"));
    openPicker();
    EXPECT_EQ(rows(), 2);
    // The search ignores case and looks at the phone too: 5554 is inside 765554433 and not inside
    // 771112233.
    type(QStringLiteral("addeurSearch"), QStringLiteral("BINTA"));
    EXPECT_EQ(rows(), 1);
    type(QStringLiteral("addeurSearch"), QStringLiteral("5554"));
    EXPECT_EQ(rows(), 1);
    type(QStringLiteral("addeurSearch"), QStringLiteral("zz"));
    EXPECT_EQ(find<QLabel>("addeurEmpty")->text(), "Aucun client trouvé");
    type(QStringLiteral("addeurSearch"), QString());
    tapRow(0);
    ASSERT_NE(find<QLabel>("addeurSelectedName"), nullptr);
    EXPECT_EQ(find<QLabel>("addeurSelectedName")->text(), "Awa Diop");
    TestWait::settleAnimations(find<QWidget>("addeurC"));
    grabToPng(find<QWidget>("addeurC"), QStringLiteral("addeur_selected"));
    click(find<QPushButton>("addeurAjouter"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 2000));
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->size(), 9);
    // Slot 0 holds the stored user, slot 1 the contact list with the phone third and the name
    // fifth, slot 4 the name behind one space. The rest must be null; a name in slot 2 would be
    // the form of a typed customer.
    EXPECT_EQ(CheckoutCustomer::recordOf(result->at(0))->uid.value_or(QString()), "u1");
    EXPECT_EQ(result->at(1).toList(), QVariantList({"u1", QVariant(), "771112233", QVariant(), "Awa Diop"}));
    EXPECT_EQ(result->at(4).toString(), " Awa Diop");
    for (int i : {2, 3, 5, 6, 7, 8})
        EXPECT_TRUE(CheckoutCustomer::isNullSlot(result->at(i))) << i;
}

// The users box holds the team and the suppliers too: a sale's customer is
// chosen among the customers only.
TEST_F(AddeurCTest, onlyCustomersAreOffered)
{
    // A role counts without its surrounding spaces, and a user with an empty role is a customer
    // too. 3.1 is left out like 3.
    const struct {
        const char *uid;
        const char *role;
        bool listed;
    } cases[] = {{"c1", "1", true},   {"c2", " 1 ", true}, {"c3", "", true},   {"f1", "2", false},
                 {"v1", "3", false},  {"l1", "3.1", false}, {"g1", "4", false}};
    for (const auto &c : cases)
        addUser(QString::fromUtf8(c.uid), QStringLiteral("Nom ") + QString::fromUtf8(c.uid), QString::fromUtf8(c.role));
    openPicker();
    auto *list = find<QListView>("addeurList");
    ASSERT_NE(list, nullptr);
    QStringList shown;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        shown << list->model()->index(row, 0).data(Qt::UserRole).toString();
    for (const auto &c : cases)
        EXPECT_EQ(shown.contains(QString::fromUtf8(c.uid)), c.listed) << c.uid << " role '" << c.role << "'";
}

// The card's remove button also drops the record: "Ajouter" does not bring
// back a customer the seller removed.
TEST_F(AddeurCTest, removedCustomerIsNotReturned)
{
    addUser(QStringLiteral("u1"), QStringLiteral("Awa Diop"), QStringLiteral("1"));
    openPicker();
    tapRow(0);
    click(find<QPushButton>("addeurSelectedRemove"));
    ASSERT_NE(find<QListView>("addeurList"), nullptr);
    click(find<QPushButton>("addeurAjouter"));
    EXPECT_EQ(shownSnackText(windowWidget()), "Veuillez sélectionner ou créer un client");
    EXPECT_FALSE(answered);
}

TEST_F(AddeurCTest, quickCreateChecksThePhoneAndReturnsItMasked)
{
    openPicker();
    click(find<QPushButton>("addeurNouveau"));
    struct Case {
        const char *name;
        const char *typed;
        const char *nameError;
        const char *phoneError;
    };
    // 661234567 has nine digits like the accepted 771234567 and differs only in its first two, so
    // the prefix is what is refused; 7712345 has a good prefix but two digits too few.
    const Case cases[] = {
        {"", "", "Veuillez saisir le nom du client", "Veuillez saisir un numéro"},
        {"Fatou", "661234567", "", "Le numéro saisi est invalide"},
        {"Fatou", "7712345", "", "Le numéro saisi est invalide"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        type(QStringLiteral("addeurNom"), QString::fromUtf8(c.name));
        type(QStringLiteral("addeurTelephone"), QString::fromUtf8(c.typed));
        click(find<QPushButton>("addeurAjouter"));
        // findChild also returns hidden labels, so a message counts only while its label is
        // visible; a hidden one is compared as empty text.
        auto *nomError = windowWidget()->findChild<QLabel *>("addeurNomError");
        auto *phoneError = windowWidget()->findChild<QLabel *>("addeurTelephoneError");
        EXPECT_EQ(nomError->isVisible() ? nomError->text() : QString(), QString::fromUtf8(c.nameError));
        EXPECT_EQ(phoneError->isVisible() ? phoneError->text() : QString(), QString::fromUtf8(c.phoneError));
        EXPECT_FALSE(answered);
    }
    // A message leaves as soon as its field is filled in again.
    type(QStringLiteral("addeurNom"), QString());
    click(find<QPushButton>("addeurAjouter"));
    auto *nomError = windowWidget()->findChild<QLabel *>("addeurNomError");
    ASSERT_TRUE(nomError->isVisible());
    type(QStringLiteral("addeurNom"), QStringLiteral(" Fatou Sow"));
    EXPECT_FALSE(nomError->isVisible() && !nomError->text().isEmpty());
    // The letter is dropped and the nine digits left are grouped: 77a1234567 becomes 77 123 45 67.
    type(QStringLiteral("addeurTelephone"), QStringLiteral("77a1234567"));
    EXPECT_EQ(find<QLineEdit>("addeurTelephone")->text(), "77 123 45 67");
    auto *phoneError = windowWidget()->findChild<QLabel *>("addeurTelephoneError");
    EXPECT_FALSE(phoneError->isVisible() && !phoneError->text().isEmpty());
    // Enter in the form adds the customer, as the button does.
    find<QLineEdit>("addeurTelephone")->setFocus();
    QTest::keyClick(find<QLineEdit>("addeurTelephone"), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 2000));
    ASSERT_TRUE(result.has_value());
    // A typed customer has no stored record, so slots 0 and 1 are null; the name sits in slot 2
    // and the phone, with its spaces, in slot 3.
    EXPECT_TRUE(CheckoutCustomer::isNullSlot(result->at(0)));
    EXPECT_TRUE(CheckoutCustomer::isNullSlot(result->at(1)));
    EXPECT_EQ(result->at(2).toString(), " Fatou Sow");
    EXPECT_EQ(result->at(3).toString(), "77 123 45 67");
}

// "Nouveau" and "Répertoire" are two buttons, each with its icon at its
// own width, not a pair of tabs; the form keeps its place when its
// messages come.
TEST_F(AddeurCTest, theActionsAreButtonsAndTheFormDoesNotMoveUnderItsMessages)
{
    openPicker();
    auto *nouveau = find<QPushButton>("addeurNouveau");
    auto *repertoire = find<QPushButton>("addeurRepertoire");
    ASSERT_NE(nouveau, nullptr);
    ASSERT_NE(repertoire, nullptr);
    for (QPushButton *b : {nouveau, repertoire}) {
        SCOPED_TRACE(b->objectName().toStdString());
        EXPECT_FALSE(b->property("button").toString().isEmpty()) << "a button of the look";
        EXPECT_FALSE(b->icon().isNull());
        EXPECT_LE(b->width(), b->sizeHint().width() + 40) << "its own width, not half the sheet";
    }
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        applyThemeForTest(mode);
        TestWait::settleAnimations(find<QWidget>("addeurC"));
        grabToPng(find<QWidget>("addeurC"),
                  mode == ThemeMode::Dark ? QStringLiteral("addeur_actions_dark") : QStringLiteral("addeur_actions_light"));
    }

    click(nouveau);
    // Positions are taken relative to the picker, so a shift of the whole sheet does not count;
    // (-1, -1) stands for a widget that was not found.
    const auto placeOf = [this](const char *name) {
        QWidget *w = find<QWidget>(name);
        return w ? w->mapTo(find<QWidget>("addeurC"), QPoint(0, 0)) : QPoint(-1, -1);
    };
    // Measured before there is any message. The loop above ended in the dark theme and both
    // measurements run in it, so a change of theme cannot explain a difference.
    const QPoint phone = placeOf("addeurTelephone");
    const QPoint add = placeOf("addeurAjouter");
    ASSERT_NE(phone, QPoint(-1, -1));
    click(find<QPushButton>("addeurAjouter"));
    EXPECT_EQ(windowWidget()->findChild<QLabel *>("addeurNomError")->text(), "Veuillez saisir le nom du client");
    TestWait::settleAnimations(find<QWidget>("addeurC"));
    EXPECT_EQ(placeOf("addeurTelephone"), phone);
    EXPECT_EQ(placeOf("addeurAjouter"), add);
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        applyThemeForTest(mode);
        TestWait::settleAnimations(find<QWidget>("addeurC"));
        grabToPng(find<QWidget>("addeurC"),
                  mode == ThemeMode::Dark ? QStringLiteral("addeur_form_errors_dark") : QStringLiteral("addeur_form_errors_light"));
    }
    clearLook();
}

TEST_F(AddeurCTest, creditModeCarriesTheDueDates)
{
    addUser(QStringLiteral("u1"), QStringLiteral("Awa Diop"), QStringLiteral("1"));
    VenteHooks::PickerFlags flags;
    flags.creditMode = true;
    openPicker(flags);
    tapRow(0);
    const QDate today = Clock::today();
    ASSERT_NE(find<QPushButton>("addeurDebut"), nullptr);
    EXPECT_EQ(find<QPushButton>("addeurDebut")->text(), today.toString("dd-MM-yyyy"));
    EXPECT_EQ(find<QPushButton>("addeurFin")->text(), today.addDays(30).toString("dd-MM-yyyy"));
    click(find<QPushButton>("addeurAjouter"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 2000));
    ASSERT_TRUE(result.has_value());
    const QDateTime start = result->at(5).toDateTime();
    const QDateTime end = result->at(6).toDateTime();
    // 30 days of 86400 seconds: 30 × 86400 = 2592000.
    EXPECT_EQ(start.secsTo(end), 2592000);
    // In credit mode the contact list has two more places than the five it has otherwise.
    EXPECT_EQ(result->at(1).toList().size(), 7);
}

TEST_F(AddeurCTest, slateModeListsActiveManagersByName)
{
    // Roles with a space before or after still count as 4. The third user is out because its last
    // value, FALSE, is read whatever its case and spaces, and the client because of its role,
    // which leaves two rows.
    addUser(QStringLiteral("g1"), QStringLiteral("zoé"), QStringLiteral(" 4"));
    addUser(QStringLiteral("g2"), QStringLiteral("Alpha"), QStringLiteral("4 "));
    addUser(QStringLiteral("g3"), QStringLiteral("Ancien"), QStringLiteral("4"), QString(), QStringLiteral(" FALSE "));
    addUser(QStringLiteral("c1"), QStringLiteral("Client"), QStringLiteral("1"));
    VenteHooks::PickerFlags flags;
    flags.slateMode = true;
    openPicker(flags);
    EXPECT_EQ(find<QPushButton>("addeurNouveau"), nullptr);
    ASSERT_EQ(rows(), 2);
    tapRow(0);
    // In this mode the tap on a row is already the answer; no button confirms it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 2000));
    // g2 was stored after g1 but comes first, as the rows go by name: Alpha before zoé.
    EXPECT_EQ(CheckoutCustomer::recordOf(result->at(0))->uid.value_or(QString()), "g2");
}

TEST_F(AddeurCTest, closingGivesNoValue)
{
    addUser(QStringLiteral("u1"), QStringLiteral("Awa Diop"), QStringLiteral("1"));
    openPicker();
    // A customer is chosen before the closing, so the test shows that the choice is dropped and
    // not handed over.
    tapRow(0);
    click(find<QPushButton>("addeurClose"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 2000));
    EXPECT_FALSE(result.has_value());
}
