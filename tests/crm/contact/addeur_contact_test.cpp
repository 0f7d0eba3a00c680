/*
 * Drives the contact form from filled fields to the tap on its submit button, then checks what it
 * leaves behind: the stored user record, the request to the service, the queue of changes still to
 * be sent, the log and the snack. The first two tests exercise the form's own rules without a
 * page; the later ones show it in a sheet over a customers or suppliers page. The fixture supplies
 * the window, a service whose answers can be seeded, and the helpers that read requests and logs.
 * Saving ends some time after the tap, so the tests wait for a record, a queue entry or the form's
 * destruction before they read results. A seeded answer or the offline state has to be in place
 * before the tap that depends on it.
 */
#include "contacts_fixture.h"

#include "crm/contact/addeur_contact.h"
#include "crm/contact/clients_page.h"
#include "crm/contact/fournisseurs_page.h"
#include "models/business_id.h"
#include "models/store/record_store.h"
#include "platform/contacts/address_book.h"
#include "services/offline_write.h"
#include "support/grab.h"
#include "support/keyboard_walk.h"
#include "support/qt_print.h"
#include "support/snack_text.h"
#include "ui/contacts/contacts.h"
#include "ui/masked_line_edit.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

// The helpers find the fields and the button by object name, so renaming one in the form breaks
// these tests at run time, not when they are compiled.
class AddeurContactTest : public ContactsFixture
{
protected:
    // The form shown in the sheet of the page on top.
    AddeurContact *openedForm()
    {
        // Stays null when no form appears in time, so callers assert on the result before using
        // it.
        AddeurContact *form = nullptr;
        // On failure QTRY_VERIFY leaves the enclosing function with a bare return, which a
        // function returning a pointer cannot contain. The void lambda gives it something to
        // return from.
        [&] { QTRY_VERIFY((form = window->window->findChild<AddeurContact *>()) != nullptr); }();
        return form;
    }

    // Replaces the whole content of the field in one step, with no key events. A failed assertion
    // here leaves only this helper, and the calling test carries on.
    static void type(AddeurContact *form, const char *field, const QString &text)
    {
        auto *edit = form->findChild<QLineEdit *>(QLatin1String(field));
        ASSERT_NE(edit, nullptr) << field;
        edit->setText(text);
    }

    // The click is delivered before this returns, but the saving it starts may still be running.
    // Wait for its effect before checking anything.
    static void tapAjouter(AddeurContact *form)
    {
        QTest::mouseClick(form->findChild<QPushButton *>(QStringLiteral("submitButton")), Qt::LeftButton);
    }

    // Scans the stored users and returns the first whose uid or full name matches exactly, or
    // null. Tests that look up by name therefore give their contacts distinct names.
    static std::shared_ptr<AllUser> userOf(const QString &uidOrName)
    {
        for (const auto &u : Boxes::getUsers().value().values())
            if (u->uid == uidOrName || u->nom == uidOrName)
                return u;
        return nullptr;
    }

    // Takes a fresh list of the queue on each call, so a polling check sees entries added since
    // the last try.
    static QList<std::shared_ptr<AllUpdate>> updates() { return Boxes::getUpdates().value().values(); }
};

// Phone and discount checks return an empty text when the input is accepted. Spaces, brackets,
// dots and dashes are not counted as digits: "1-23" has three digits and is too short, while
// "1234" passes.
TEST_F(AddeurContactTest, fieldRules)
{
    const struct {
        const char *phone;
        const char *message;
    } phones[] = {
        {"", ""}, {"   ", ""}, {"77 123 45 67", ""}, {"(77) 123-45.67", ""},
        {"1-23", "Numéro trop court"}, {"77a", "Format de numéro invalide"},
        {"1234567890123456", "Numéro trop long"}, {"1234", ""},
    };
    // "77a" holds only two digits yet must report a bad format, so the characters are judged
    // before the length. A blank number is accepted, since the phone is optional.
    for (const auto &p : phones)
        EXPECT_EQ(AddeurContact::phoneError(QString::fromUtf8(p.phone)), QString::fromUtf8(p.message)) << p.phone;
    const struct {
        const char *remise;
        bool ok;
    } remises[] = {
        {"", true}, {"0", true}, {"100", true}, {"12.5", true}, {" 7 ", true},
        {"12,5", false}, {"-1", false}, {"100.01", false}, {"dix", false},
    };
    // The bounds 0 and 100 are both allowed and 100.01 is not. The decimal sign is a dot: "12.5"
    // passes and "12,5" is refused, while spaces around a number are ignored.
    for (const auto &r : remises)
        EXPECT_EQ(AddeurContact::remiseError(QString::fromUtf8(r.remise)).isEmpty(), r.ok) << r.remise;
    EXPECT_EQ(AddeurContact::remiseError(QStringLiteral("12,5")), QStringLiteral("Saisissez un pourcentage entre 0 et 100"));

    // The size and both ends pin the table, so adding, removing or reordering countries at either
    // end needs a matching change here. The first entry is also the code used when a number names
    // none.
    ASSERT_EQ(AddeurContact::dialCodes().size(), 102);
    EXPECT_EQ(AddeurContact::dialCodes().first().second, QStringLiteral("+221"));
    EXPECT_EQ(AddeurContact::dialCodes().last().second, QStringLiteral("+886"));
    EXPECT_EQ(AddeurContact::flagOf(QStringLiteral("SN")), QString::fromUtf8("🇸🇳"));
}

// A stored number is cut into a known dial code and the remaining digits, which the field shows in
// groups of 2, 3, 2 and 2. For "+225 07010203" the rest is 07010203, shown as 07 010 20 3. An
// unknown prefix such as +999 is not dropped: the code falls back to +221 and its digits stay in
// the number.
TEST_F(AddeurContactTest, splittingStoredNumbers)
{
    const struct {
        const char *stored;
        const char *code;
        const char *digits;
    } cases[] = {
        {"+225 07010203", "+225", "07 010 20 3"},
        {"+15551234", "+1", "55 512 34"},
        {"+2217712345", "+221", "77 123 45"},
        {"+99912345", "+221", "99 912 34 5"},
        {"771234567", "+221", "77 123 45 67"},
    };
    for (const auto &c : cases) {
        // A new form for each case keeps the code picked by one number from influencing the
        // fallback expected for the next.
        AddeurContact form(QStringLiteral("client"));
        form.applyTelFromString(QString::fromUtf8(c.stored));
        EXPECT_EQ(form.selectedDialCode(), QString::fromUtf8(c.code)) << c.stored;
        EXPECT_EQ(form.findChild<MaskedLineEdit *>(QStringLiteral("phoneField"))->text(), QString::fromUtf8(c.digits)) << c.stored;
    }
}

// Follows a contact from the address book through the picker and the form to the service, then
// checks that the token in the answer ends up on the stored record.
TEST_F(AddeurContactTest, aCustomerFromTheAddressBookIsCreatedOnlineAndKeepsItsServerToken)
{
    // The directory is deleted when this object goes out of scope, so it has to live as long as
    // the picker may read the card.
    QTemporaryDir dir;
    const QString vcf = dir.filePath(QStringLiteral("carnet.vcf"));
    QFile file(vcf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Awa Marie Diop\r\nTEL:+225 07010203\r\nEND:VCARD\r\n");
    // Closing flushes the buffered text, so the address book finds the complete card on disk.
    file.close();
    ASSERT_TRUE(prefs().setString(QStringLiteral("contacts_vcf"), vcf));
    // This answer wraps the token in an array of one object under another name than the plain
    // "token" used in the table of answers further down. Both shapes must be understood.
    ASSERT_TRUE(service->seed(Json{{"users&create", Json{{"body", Json::array({Json{{"user_token", "srv-user-tok-1"}}})}}}}));

    auto *page = show(new ClientsPage);
    QTest::mouseClick(page->findChild<QToolButton *>(QStringLiteral("directoryButton")), Qt::LeftButton);
    Contacts *picker = nullptr;
    QTRY_VERIFY((picker = window->window->findChild<Contacts *>()) != nullptr);
    // The list has to be showing before a row is picked, because index(0, 0) of an empty model is
    // invalid.
    QTRY_COMPARE(picker->view(), Contacts::View::List);
    auto *list = picker->findChild<QListView *>();
    ASSERT_NE(list, nullptr);
    // Emitting the signal picks the first row without depending on where it is drawn or on a
    // running animation.
    emit list->clicked(list->model()->index(0, 0));

    AddeurContact *form = openedForm();
    ASSERT_NE(form, nullptr);
    // The card has a single full name. It is split at the first space, so the first name is one
    // word and the last name keeps the other two.
    EXPECT_EQ(form->findChild<QLineEdit *>(QStringLiteral("prenomField"))->text(), QStringLiteral("Awa"));
    EXPECT_EQ(form->findChild<QLineEdit *>(QStringLiteral("nomField"))->text(), QStringLiteral("Marie Diop"));
    EXPECT_EQ(form->selectedDialCode(), QStringLiteral("+225"));
    EXPECT_EQ(form->findChild<QComboBox *>(QStringLiteral("dialCodeBox"))->currentData().toString(), QStringLiteral("+225"));
    // Widths are read below, so the sheet must have stopped moving and reached its final layout.
    TestWait::settleAnimations(window->window.get());
    // The closed box shows its code whole beside the wide phone field.
    auto *dial = form->findChild<QComboBox *>(QStringLiteral("dialCodeBox"));
    QStyleOptionComboBox option;
    // initFrom copies the size, state and font data of the widget but not its text, which is why
    // the text is set separately. The style then returns the room left for it once the frame and
    // arrow are taken off.
    option.initFrom(dial);
    option.currentText = dial->currentText();
    const QRect textRoom = dial->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, dial);
    EXPECT_GE(textRoom.width(), dial->fontMetrics().horizontalAdvance(dial->currentText())) << dial->currentText().toStdString();
    EXPECT_FALSE(grabToPng(window->window.get(), QStringLiteral("addeur_contact_create")).isEmpty());
    tapAjouter(form);
    tapAjouter(form); // a second tap while saving starts nothing

    WAIT_EQ(int(requestsFor("users", "create").size()), 1, 5000);
    std::shared_ptr<AllUser> created;
    // The lookup is repeated on each try, and the null test comes first because the record may not
    // exist yet. Waiting for the token as well means the answer has been handled.
    QTRY_VERIFY((created = userOf(QStringLiteral("Awa Marie Diop"))) && created->token.has_value());
    EXPECT_EQ(*created->token, QStringLiteral("srv-user-tok-1"));
    // A creation stores the number with the spaces shown in the field. The edit in the offline
    // test below stores and sends it without them.
    EXPECT_EQ(created->telephone, QStringLiteral("+225 07 010 20 3"));
    EXPECT_EQ(created->role, QStringLiteral("1"));
    EXPECT_EQ(created->remise, QStringLiteral("0"));
    EXPECT_EQ(created->avatar, QStringLiteral("default.png"));
    EXPECT_EQ(created->auteur, QStringLiteral("tok-admin-secret"));

    // Counted again once the answer is stored, when a request from the second tap would show as 2.
    // The assertion that follows also protects the [0] access.
    QTRY_VERIFY_WITH_TIMEOUT(requestsFor("users", "create").size() == 1u, 10000);
    ASSERT_EQ(requestsFor("users", "create").size(), 1u);
    const Json fields = requestsFor("users", "create")[0]["fields"];
    EXPECT_EQ(fields["token"], "tok-admin-secret");
    EXPECT_EQ(fields["shopid"], "shop-1");
    EXPECT_EQ(fields["avatar"], "default.png");
    EXPECT_EQ(fields["role"], "1");
    EXPECT_EQ(fields["remise"], "0");
    EXPECT_EQ(fields["cin"], "Awa Marie Diop");
    EXPECT_EQ(fields["cit"], "+225 07 010 20 3");
    EXPECT_EQ(fields["uid"], JsonText::toStd(*created->uid));
    EXPECT_FALSE(fields.contains("droits"));
    // The request also carries the change in the form used by the queue. The change id equals the
    // uid of the new contact, and the record key sits in the row, not in the change itself.
    const Json change = fields["data"][0];
    EXPECT_EQ(change["upid"], JsonText::toStd(*created->uid));
    EXPECT_EQ(change["table"], "user");
    EXPECT_EQ(change["action"], "create");
    EXPECT_FALSE(change.contains("key"));
    const Json row = change["data"][0];
    QStringList keys;
    // The lists are compared in order, so this fixes both which keys the row has and their
    // sequence. The sequence is not alphabetical, so it relies on Json keeping insertion order.
    for (auto it = row.begin(); it != row.end(); ++it)
        keys << JsonText::toQString(it.key());
    EXPECT_EQ(keys, (QStringList{"uid", "avatar", "role", "email", "cin", "cit", "key", "remise"}));
    // The row carries the key as a number, whereas a queued change keeps it as text in keyp.
    EXPECT_EQ(row["key"], created->key()->integer());

    // An accepted creation must leave nothing in the queue, or the same contact would be sent
    // again later.
    EXPECT_TRUE(updates().isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("✅ Token utilisateur mis à jour")));
    // Neither the token received nor the one sent may appear in the log, whichever line mentions
    // the request.
    for (const QString &line : logLines) {
        EXPECT_FALSE(line.contains(QStringLiteral("srv-user-tok-1"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("tok-admin-secret"))) << line.toStdString();
    }
    QTRY_COMPARE(page->shownUsers().size(), 1);
}

// With no connection, creating and then editing the same customer must leave two queue entries in
// that order, both pointing at the same record key.
TEST_F(AddeurContactTest, offlineTheCustomerIsQueuedThenItsEditIsQueuedToo)
{
    offline();
    auto *page = show(new ClientsPage);
    QTest::mouseClick(page->findChild<QToolButton *>(QStringLiteral("addButton")), Qt::LeftButton);
    AddeurContact *form = openedForm();
    ASSERT_NE(form, nullptr);
    type(form, "prenomField", QStringLiteral("Moussa"));
    type(form, "nomField", QStringLiteral("Sow"));
    type(form, "phoneField", QStringLiteral("771234567"));
    tapAjouter(form);
    QTRY_COMPARE(updates().size(), 1);
    // Looked up without waiting: the record has to be stored by the time its change is in the
    // queue.
    std::shared_ptr<AllUser> created = userOf(QStringLiteral("Moussa Sow"));
    ASSERT_NE(created, nullptr);
    const auto queued = updates().first();
    EXPECT_EQ(queued->table, QStringLiteral("user"));
    EXPECT_EQ(queued->action, QStringLiteral("create"));
    EXPECT_EQ(queued->upid, created->uid);
    EXPECT_EQ(queued->keyp, created->key()->toString());
    EXPECT_EQ(created->telephone, QStringLiteral("+221 77 123 45 67"));
    QTRY_VERIFY(shownSnackText(page).contains(QStringLiteral("plus tard")));
    QTRY_VERIFY(window->window->findChild<AddeurContact *>() == nullptr);

    // The edit, offline too, is queued as an update.
    auto *edit = new AddeurContact(QStringLiteral("client"), created);
    AddeurContact::showSheet(page, edit, [] {});
    // Only the full name is stored, so the edit form has to split "Moussa Sow" back into its two
    // fields.
    EXPECT_EQ(edit->findChild<QLineEdit *>(QStringLiteral("prenomField"))->text(), QStringLiteral("Moussa"));
    EXPECT_EQ(edit->findChild<QLineEdit *>(QStringLiteral("remiseField"))->text(), QStringLiteral("0"));
    type(edit, "nomField", QStringLiteral("Sow Ba"));
    // Clearing the discount differs from leaving it alone. The creation stored "0" for the
    // untouched field, while an edit with the field empty must remove the discount from both the
    // row and the record.
    type(edit, "remiseField", QString());
    TestWait::settleAnimations(window->window.get());
    EXPECT_FALSE(grabToPng(window->window.get(), QStringLiteral("addeur_contact_edit")).isEmpty());
    tapAjouter(edit);
    QTRY_COMPARE(updates().size(), 2);
    const auto update = updates().last();
    EXPECT_EQ(update->action, QStringLiteral("update"));
    EXPECT_EQ(update->table, QStringLiteral("user"));
    EXPECT_EQ(update->keyp, created->key()->toString());
    const Json row = update->dataJson()[0];
    EXPECT_EQ(row["cin"], "Moussa Sow Ba");
    EXPECT_EQ(row["cit"], "+221771234567");
    EXPECT_FALSE(row.contains("droits")); // a customer is sent without rights
    EXPECT_FALSE(row.contains("remise"));
    // The form edits the very record it was given, so the pointer obtained before the edit shows
    // the new name without another lookup.
    EXPECT_EQ(created->nom, QStringLiteral("Moussa Sow Ba"));
    EXPECT_FALSE(created->remise.has_value());
    // Its sign-in account is added, with no password.
    const auto configs = all(Boxes::getConfigs());
    ASSERT_EQ(configs.size(), 1);
    EXPECT_EQ(configs[0]->uid, created->uid);
    // A null and an empty QString compare equal, so this accepts either form of "no password".
    EXPECT_EQ(configs[0]->pass, QString());
    EXPECT_EQ(configs[0]->telephone, QStringLiteral("+221771234567"));
}

// A new customer with the keyboard alone: the cursor starts in the number,
// Tab walks the fields as they read and then "Ajouter", Enter from a field
// adds the customer.
TEST_F(AddeurContactTest, aCustomerIsAddedWithTabAndEnterAlone)
{
    offline();
    auto *page = show(new ClientsPage);
    QTest::mouseClick(page->findChild<QToolButton *>(QStringLiteral("addButton")), Qt::LeftButton);
    AddeurContact *form = openedForm();
    ASSERT_NE(form, nullptr);
    KeyboardWalk keys(form);
    // Focus arrives after the sheet opens, and the walk below is recorded from wherever the focus
    // stands, so it must first be in the number.
    QTRY_COMPARE(keys.focusName(), QStringLiteral("phoneField"));
    const QStringList chain = keys.cycle();
    // Holds the position of the dial code box. The assertion only proves that Tab reaches it, and
    // prints the whole chain when it does not.
    const qsizetype phone = chain.indexOf(QStringLiteral("dialCodeBox"));
    ASSERT_GE(phone, 0) << chain.join(u' ').toStdString();
    // From the number round to the dial code: the whole form, in order.
    EXPECT_EQ(chain.mid(0, 6),
              (QStringList{"phoneField", "prenomField", "nomField", "emailField", "remiseField", "submitButton"}));
    EXPECT_EQ(chain.last(), QStringLiteral("dialCodeBox"));
    // The recorded walk must end where it began, otherwise the three texts typed next would land
    // in the wrong fields.
    ASSERT_EQ(keys.focusName(), QStringLiteral("phoneField"));
    EXPECT_EQ(keys.tabThrough({"771234567", "Moussa", "Sow"}), (QStringList{"phoneField", "prenomField", "nomField"}));
    keys.press(Qt::Key_Return);
    QTRY_COMPARE(updates().size(), 1);
    std::shared_ptr<AllUser> created = userOf(QStringLiteral("Moussa Sow"));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->telephone, QStringLiteral("+221 77 123 45 67"));
    QTRY_VERIFY(window->window->findChild<AddeurContact *>() == nullptr);
}

// Sorts the answers to a creation. A server error, an empty or unreadable body, "success": false
// or an "error" entry keeps the contact and queues its change without a token, even if a token
// came along. Another readable object counts as accepted: the token is taken from "token", failing
// that from "auteur", and may be absent, as with the plain "message" answer.
TEST_F(AddeurContactTest, createAnswersDecideWhatIsQueued)
{
    const struct {
        Json shape;
        bool queued;
        std::optional<QString> token;
    } cases[] = {
        {Json{{"status", 500}}, true, std::nullopt},
        {Json{{"raw", "<html>erreur</html>"}}, true, std::nullopt},
        {Json{{"raw", "{\"token\": "}}, true, std::nullopt},
        {Json{{"raw", ""}}, true, std::nullopt},
        {Json{{"raw", "  "}}, true, std::nullopt},
        {Json{{"body", Json{{"success", false}, {"token", "t-refused"}}}}, true, std::nullopt},
        {Json{{"body", Json{{"error", "Téléphone déjà utilisé"}}}}, true, std::nullopt},
        {Json{{"body", Json{{"token", "t-1"}, {"auteur", "a-1"}}}}, false, QStringLiteral("t-1")},
        {Json{{"body", Json{{"auteur", "a-2"}}}}, false, QStringLiteral("a-2")},
        {Json{{"body", Json{{"message", "ok"}}}}, false, std::nullopt},
    };
    // Numbers the contacts so each has its own name. It is also the expected total of requests, as
    // the recorded requests add up over the loop.
    int n = 0;
    for (const auto &c : cases) {
        // Each contact alone in the queue: one queued behind another would
        // wait for the push, not go out on its own.
        ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
        ASSERT_TRUE(service->seed(Json{{"users&create", c.shape}}));
        auto *form = new AddeurContact(QStringLiteral("fournisseur"));
        // The first turn opens the page, and later turns reuse the same window with a new sheet.
        if (!window)
            show(new FournisseursPage);
        AddeurContact::showSheet(window->navigator->currentPage(), form, [] {});
        type(form, "prenomField", QStringLiteral("F%1").arg(++n));
        // Becomes null when the form is destroyed, which is how the test knows that saving has
        // finished and the sheet has closed. The raw pointer must not be used after that.
        QPointer<AddeurContact> guard(form);
        tapAjouter(form);
        QTRY_VERIFY_WITH_TIMEOUT(!guard, 5000);
        // The full name is the first name, a space and the last name. With no last name the space
        // remains, so the lookup needs "F1 " and would miss "F1".
        const auto user = userOf(QStringLiteral("F%1 ").arg(n));
        ASSERT_NE(user, nullptr);
        EXPECT_EQ(user->role, QStringLiteral("2"));
        // A supplier made without a discount has none, unlike a customer, who is stored with "0".
        EXPECT_FALSE(user->remise.has_value());
        EXPECT_EQ(requestsFor("users", "create").size(), std::size_t(n)) << c.shape.dump();
        EXPECT_EQ(int(updates().size()), c.queued ? 1 : 0) << c.shape.dump();
        EXPECT_EQ(user->token, c.token) << c.shape.dump();
    }
}

// A new contact never takes an id already given to another record, even
// when the ids of a busy moment run ahead of the clock; and two forms make
// two contacts with two change ids.
TEST_F(AddeurContactTest, aNewContactNeverTakesAnIdAlreadyGiven)
{
    offline();
    auto *page = show(new FournisseursPage);
    // Drawing 300 ids in a tight loop pushes the sequence forward. An id taken straight from the
    // clock could then fall on one already in this set.
    QSet<QString> given;
    for (int i = 0; i < 300; ++i)
        given.insert(BusinessId::nextText());
    // Both forms exist before the first is submitted, so ids fixed when a form is built are
    // covered as well as ids made when it is saved.
    QPointer<AddeurContact> forms[] = {new AddeurContact(QStringLiteral("fournisseur")),
                                       new AddeurContact(QStringLiteral("fournisseur"))};
    int n = 0;
    for (const QPointer<AddeurContact> &form : forms) {
        AddeurContact::showSheet(page, form, [] {});
        type(form, "prenomField", QStringLiteral("Fournisseur%1").arg(++n));
        tapAjouter(form);
        // The loop variable refers to the QPointer itself, so it turns null here once the form is
        // gone. The first contact is thus finished before the second form is shown.
        QTRY_VERIFY_WITH_TIMEOUT(!form, 5000);
    }
    const auto first = userOf(QStringLiteral("Fournisseur1 "));
    const auto second = userOf(QStringLiteral("Fournisseur2 "));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->uid, second->uid);
    EXPECT_FALSE(given.contains(first->uid.value_or(QString())));
    EXPECT_FALSE(given.contains(second->uid.value_or(QString())));
    ASSERT_EQ(updates().size(), 2);
    EXPECT_NE(updates()[0]->upid, updates()[1]->upid);
}

// When not even the queue can take the change, neither the creation nor
// the edit of a contact is said to be sent later.
TEST_F(AddeurContactTest, aContactThatCannotBeQueuedSaysItWasNotKept)
{
    offline();
    auto *page = show(new FournisseursPage);
    // With only this box closed, a change cannot be queued while users can still be stored. The
    // rest of the test reads the users and the snack, not the queue.
    ASSERT_TRUE(RecordStore::instance().closeBox(QStringLiteral("updates")).ok());
    auto *form = new AddeurContact(QStringLiteral("fournisseur"));
    AddeurContact::showSheet(page, form, [] {});
    type(form, "prenomField", QStringLiteral("Grossiste"));
    QPointer<AddeurContact> created(form);
    tapAjouter(form);
    QTRY_VERIFY_WITH_TIMEOUT(!created, 5000);
    // The form that started the save is already destroyed, so the message is looked for in the
    // whole window.
    QTRY_COMPARE(shownSnackText(window->window.get()), OfflineWrite::lostMessage());
    const auto user = userOf(QStringLiteral("Grossiste "));
    ASSERT_NE(user, nullptr) << "the contact itself stays on this device";

    // The edit goes through its own saving path, so it is checked separately for the same message.
    auto *edit = new AddeurContact(QStringLiteral("fournisseur"), user);
    AddeurContact::showSheet(page, edit, [] {});
    type(edit, "nomField", QStringLiteral("Diallo"));
    QPointer<AddeurContact> edited(edit);
    tapAjouter(edit);
    QTRY_VERIFY_WITH_TIMEOUT(!edited, 5000);
    QTRY_COMPARE(shownSnackText(window->window.get()), OfflineWrite::lostMessage());
}

// Both records are edited through the same supplier form, so the rights in the request follow the
// role of the record, not the kind of form. Role "2" is sent without rights, and role "3" with the
// defaults.
TEST_F(AddeurContactTest, anOnlineEditSendsTheUpdateAndATeamMemberKeepsTheTeamDefaultRights)
{
    auto supplier = addUser(QStringLiteral("s1"), QStringLiteral("Grossiste"), QStringLiteral("+221770000002"), QStringLiteral("2"));
    auto seller = addUser(QStringLiteral("t1"), QStringLiteral("Vendeur"), QStringLiteral("+221770000003"), QStringLiteral("3"));
    show(new FournisseursPage);
    for (const auto &user : {supplier, seller}) {
        auto *form = new AddeurContact(QStringLiteral("fournisseur"), user);
        AddeurContact::showSheet(window->navigator->currentPage(), form, [] {});
        type(form, "emailField", QStringLiteral("contact@exemple.sn"));
        QPointer<AddeurContact> guard(form);
        // Each save is finished before the next form opens, which makes sent[0] the supplier and
        // sent[1] the team member.
        tapAjouter(form);
        QTRY_VERIFY_WITH_TIMEOUT(!guard, 5000);
    }
    const Json sent = requestsFor("users", "update");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["fields"]["uid"], "s1");
    EXPECT_EQ(sent[0]["fields"]["email"], "contact@exemple.sn");
    EXPECT_FALSE(sent[0]["fields"].contains("droits"));
    EXPECT_FALSE(sent[0]["fields"].contains("remise"));
    // Reports, settings and team are closed by default while sales are open. These four entries
    // are a sample, and other rights may be present.
    EXPECT_EQ(sent[1]["fields"]["droits"]["rapports"], false);
    EXPECT_EQ(sent[1]["fields"]["droits"]["config"], false);
    EXPECT_EQ(sent[1]["fields"]["droits"]["equipe"], false);
    EXPECT_EQ(sent[1]["fields"]["droits"]["ventes"], true);
    EXPECT_EQ(sent[1]["fields"]["data"][0]["action"], "update");
    EXPECT_TRUE(updates().isEmpty());
    // The fields are logged with the token masked, so the log shows that it was sent without
    // showing its value.
    EXPECT_TRUE(logged(QStringLiteral("📤 Champs: token=***, ")));
}

// A counter customer made without an e-mail carries the service's stand-in
// address: the form shows none, saving an empty field keeps the stand-in,
// an address typed in replaces it.
TEST_F(AddeurContactTest, aCustomerWithoutEmailNeverShowsTheStandInAddress)
{
    struct Case {
        QString typed;
        QString sent;
    };
    // An empty typed text means the field is left untouched, and the second member is the address
    // expected both in the request and on the stored record.
    const QList<Case> cases = {
        {QString(), QStringLiteral("client.comptoir@tevo.invalid")},
        {QStringLiteral("moussa@exemple.sn"), QStringLiteral("moussa@exemple.sn")},
    };
    show(new ClientsPage);
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // The two customers share a name and a number, so each gets its own uid and is looked up
        // by it at the end.
        const QString uid = QStringLiteral("c%1").arg(++n);
        auto walkIn = addUser(uid, QStringLiteral("Moussa Ba"), QStringLiteral("+221770000011"), QStringLiteral("1"));
        walkIn->email = QStringLiteral("client.comptoir@tevo.invalid");
        // The address is set and saved before the form is built, since the form fills its fields
        // from this record.
        ASSERT_TRUE(walkIn->save().ok());
        auto *form = new AddeurContact(QStringLiteral("client"), walkIn);
        AddeurContact::showSheet(window->navigator->currentPage(), form, [] {});
        EXPECT_EQ(form->findChild<QLineEdit *>(QStringLiteral("emailField"))->text(), QString());
        if (!c.typed.isEmpty())
            type(form, "emailField", c.typed);
        QPointer<AddeurContact> guard(form);
        tapAjouter(form);
        QTRY_VERIFY_WITH_TIMEOUT(!guard, 5000);
        const Json sent = requestsFor("users", "update");
        ASSERT_EQ(sent.size(), std::size_t(n));
        // Requests add up over the loop, so the latest one is at n - 1: index 0 on the first turn
        // and 1 on the second.
        EXPECT_EQ(sent[n - 1]["fields"]["email"], c.sent.toStdString());
        EXPECT_EQ(userOf(uid)->email.value_or(QString()), c.sent);
    }
}

} // namespace
