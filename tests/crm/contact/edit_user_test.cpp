/*
 * Tests the page that edits a contact, first its field rules as plain functions, then whole
 * updates made by tapping the button. An update changes the local record, is sent to the service,
 * and is queued when the service does not accept it or cannot be reached. In all these cases the
 * page closes, so the tests wait for that before they look at the record, the requests and the
 * queue.
 */
#include "contacts_fixture.h"

#include "crm/contact/edit_user.h"
#include "support/grab.h"
#include "support/snack_text.h"
#include "ui/masked_line_edit.h"

#include <QLineEdit>
#include <QPushButton>

namespace {

class EditUserTest : public ContactsFixture
{
protected:
    // The page shares the record it is given, so after an update the tests can read the new values
    // from the same object.
    EditUser *open(const std::shared_ptr<AllUser> &user)
    {
        return show(new EditUser(user), {800, 700});
    }

    static void tapUpdate(EditUser *page)
    {
        QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("updateButton")), Qt::LeftButton);
    }

    // Waits until the page has left the navigator.
    void waitClosed()
    {
        // A depth of 1 means only the bottom page is left. The page passed to tapUpdate may be
        // destroyed by then, so it is not used after this wait.
        QTRY_VERIFY_WITH_TIMEOUT(window->navigator->depth() == 1, 5000);
    }

    static QList<std::shared_ptr<AllUpdate>> updates() { return Boxes::getUpdates().value().values(); }
};

TEST_F(EditUserTest, fieldRulesAndTheShownNumber)
{
    // An empty message means the number is accepted. Spaces are ignored in counting: "77 123 45 6"
    // has eight digits and fails on length, while "7a1234567" has nine characters and fails on the
    // letter.
    const struct {
        const char *phone;
        const char *message;
    } phones[] = {
        {"", "Veuillez saisir un numéro"},
        {"77 123 45 6", "Le numéro doit contenir 9 chiffres"},
        {"66 123 45 67", "Le numéro doit commencer par 7"},
        {"7a1234567", "Le numéro saisi est invalide"},
        {"77 123 45 67", ""},
    };
    for (const auto &p : phones)
        EXPECT_EQ(EditUser::phoneError(QString::fromUtf8(p.phone)), QString::fromUtf8(p.message)) << p.phone;
    // The address is optional, so an empty one passes. The last part may be neither one letter nor
    // as long as seven, and accented letters are refused.
    const struct {
        const char *email;
        bool ok;
    } emails[] = {
        {"", true}, {"awa.diop@exemple.sn", true}, {"a-b_c@mail.co.uk", true},
        {"awa@exemple.s", false}, {"awa@exemple.senegal", false}, {"awa exemple.sn", false}, {"élodie@exemple.sn", false},
    };
    for (const auto &e : emails)
        EXPECT_EQ(EditUser::emailError(QString::fromUtf8(e.email)).isEmpty(), e.ok) << e.email;
    // Drops the 221 prefix and the spaces, then keeps at most nine digits. A number from elsewhere
    // is not recognised but cut: 33612345678 becomes 336123456.
    const struct {
        const char *stored;
        const char *digits;
    } numbers[] = {
        {"+221771234567", "771234567"}, {"221 77 123 45 67", "771234567"}, {"+33612345678", "336123456"}, {"", ""},
    };
    for (const auto &n : numbers)
        EXPECT_EQ(EditUser::localDigits(QString::fromUtf8(n.stored)), QString::fromUtf8(n.digits)) << n.stored;
}

TEST_F(EditUserTest, anAcceptedUpdateIsSentOnceWithTheTeamDefaultRights)
{
    auto seller = addUser(QStringLiteral("t1"), QStringLiteral("Awa Vendeuse"), QStringLiteral("+221771234567"), QStringLiteral("3"));
    seller->email = QStringLiteral("awa@exemple.sn");
    // Saved so that the stored record has the address too before the page opens on it.
    ASSERT_TRUE(seller->save().ok());
    auto *page = open(seller);
    EXPECT_EQ(page->findChild<MaskedLineEdit *>(QStringLiteral("phoneField"))->text(), QStringLiteral("77 123 45 67"));
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("headerName"))->text(), QStringLiteral("AWA VENDEUSE"));
    EXPECT_FALSE(grabToPng(window->window.get(), QStringLiteral("edit_user")).isEmpty());
    page->findChild<QLineEdit *>(QStringLiteral("nomField"))->setText(QStringLiteral("Awa Ndiaye"));
    tapUpdate(page);
    // The second tap comes while the first update is under way; the single request counted below
    // shows that it is ignored.
    tapUpdate(page);
    waitClosed();
    const Json sent = requestsFor("users", "update");
    ASSERT_EQ(sent.size(), 1u);
    const Json fields = sent[0]["fields"];
    EXPECT_EQ(fields["cin"], "Awa Ndiaye");
    EXPECT_EQ(fields["cit"], "+221771234567");
    EXPECT_EQ(fields["email"], "awa@exemple.sn");
    // The test sets no rights on the seller, so those sent are the defaults for this role: point
    // of sale allowed, configuration not.
    EXPECT_EQ(fields["droits"]["pointDeVente"], true);
    EXPECT_EQ(fields["droits"]["config"], false);
    const Json change = fields["data"][0];
    EXPECT_EQ(change["key"], 1);
    EXPECT_EQ(change["action"], "update");
    // Collects the keys in the order they were sent. The comparison is on the whole list, so an
    // added, missing or moved field fails the test.
    QStringList keys;
    for (auto it = change["data"][0].begin(); it != change["data"][0].end(); ++it)
        keys << JsonText::toQString(it.key());
    EXPECT_EQ(keys, (QStringList{"uid", "avatar", "role", "email", "cin", "cit", "droits"}));
    EXPECT_TRUE(updates().isEmpty());
    EXPECT_EQ(seller->nom, QStringLiteral("Awa Ndiaye"));
    EXPECT_EQ(all(Boxes::getConfigs()).size(), 1);
    EXPECT_EQ(shownSnackText(window->window.get()), QStringLiteral("Contact mis à jour"));
}

TEST_F(EditUserTest, anUpdateTheServerDidNotTakeIsQueuedAndTheUserIsToldSo)
{
    // Besides an error status, an unreadable or empty body and an explicit refusal all count as
    // not taken, even when the request itself went through. The last case has no answer to
    // prepare, since nothing is sent offline.
    const struct {
        Json shape;
        bool offline;
    } cases[] = {
        {Json{{"status", 500}}, false},
        {Json{{"raw", "<html>panne</html>"}}, false},
        {Json{{"raw", ""}}, false},
        {Json{{"body", Json{{"success", false}, {"message", "Numéro déjà utilisé"}}}}, false},
        {Json{{"body", Json{{"error", "utilisateur inconnu"}}}}, false},
        {Json::object(), true},
    };
    int n = 0;
    for (const auto &c : cases) {
        ASSERT_TRUE(service->reset());
        // Each update alone in the queue: one queued behind another would
        // wait for the push, not go out on its own.
        ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
        if (c.offline) {
            offline();
        } else {
            ASSERT_TRUE(service->seed(Json{{"users&update", c.shape}}));
        }
        // A new uid at each turn, c1 to c6, so no case edits a record already changed by an
        // earlier one.
        auto customer = addUser(QStringLiteral("c%1").arg(++n), QStringLiteral("Client"), QStringLiteral("+221770000001"));
        auto *page = open(customer);
        // Typed without spaces or prefix; the queued row must hold the full form, +221781234567.
        page->findChild<QLineEdit *>(QStringLiteral("phoneField"))->setText(QStringLiteral("781234567"));
        tapUpdate(page);
        waitClosed();
        const auto queued = updates();
        ASSERT_EQ(queued.size(), 1) << c.shape.dump();
        EXPECT_EQ(requestsFor("users", "update").size(), c.offline ? 0u : 1u) << c.shape.dump();
        EXPECT_EQ(queued.last()->action, QStringLiteral("update"));
        EXPECT_EQ(queued.last()->keyp, customer->key()->toString());
        const Json row = queued.last()->dataJson()[0];
        EXPECT_EQ(row["cit"], "+221781234567");
        EXPECT_FALSE(row.contains("droits")); // a customer is sent without rights
        // Read from the window, because the page has closed by now. The message must say the
        // update goes later, not that it is done.
        EXPECT_TRUE(shownSnackText(window->window.get()).contains(QStringLiteral("plus tard")));
        // Restores the connection after the offline case, so the state does not leak into what
        // follows.
        online();
    }
}

TEST_F(EditUserTest, aRecordTheConsoleBuiltIsStoredBeforeItIsSent)
{
    auto built = std::make_shared<AllUser>();
    built->uid = QStringLiteral("u-77");
    built->nom = QStringLiteral("Ibrahima");
    built->avatar = QStringLiteral("default.png");
    built->telephone = QStringLiteral("221761112233");
    built->email = QString();
    built->role = QStringLiteral("4");
    built->auteur = QStringLiteral("x");
    built->actif = QStringLiteral("1");
    // Guards the premise of the test: the record was built in memory and has no key in the box
    // yet. The update must store it first, as a queued change refers to its record by that key.
    ASSERT_FALSE(built->isInBox());
    auto *page = open(built);
    tapUpdate(page);
    waitClosed();
    ASSERT_TRUE(built->isInBox());
    const auto users = all(Boxes::getUsers());
    ASSERT_EQ(users.size(), 1);
    EXPECT_EQ(users[0]->uid, QStringLiteral("u-77"));
    // The number was given without a plus sign and the field was not touched, yet the update
    // stores it in the full international form.
    EXPECT_EQ(users[0]->telephone, QStringLiteral("+221761112233"));
    EXPECT_EQ(requestsFor("users", "update").size(), 1u);
}

// The stand-in address of a customer made without an e-mail is never shown,
// and an empty field does not take it away from the record.
TEST_F(EditUserTest, theStandInAddressIsNeitherShownNorLost)
{
    auto walkIn = addUser(QStringLiteral("c1"), QStringLiteral("Moussa Ba"), QStringLiteral("+221770000011"), QStringLiteral("1"));
    walkIn->email = QStringLiteral("client.comptoir@tevo.invalid");
    ASSERT_TRUE(walkIn->save().ok());
    auto *page = open(walkIn);
    // The field is blank although the record has an address, so a blank field on saving cannot be
    // taken to mean that the address was removed.
    EXPECT_EQ(page->findChild<QLineEdit *>(QStringLiteral("emailField"))->text(), QString());
    tapUpdate(page);
    waitClosed();
    const Json sent = requestsFor("users", "update");
    ASSERT_EQ(sent.size(), 1u);
    // The untouched address goes out with the update and stays in the record, so the server and
    // the local box keep the same value.
    EXPECT_EQ(sent[0]["fields"]["email"], "client.comptoir@tevo.invalid");
    EXPECT_EQ(walkIn->email, QStringLiteral("client.comptoir@tevo.invalid"));
}

} // namespace
