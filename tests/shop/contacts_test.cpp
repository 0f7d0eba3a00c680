/*
 * Tests the contact picker, first its text rules as plain function calls and then the screen
 * itself in a window. The screen reads from a fake address book that answers through the event
 * loop, so each test sets the book up, calls open(), which waits until loading is over, and then
 * clicks or types as a user would. The pick comes back through a callback that the fixture
 * records. One test takes the fake out and reads a real vCard file instead.
 */
#include "platform/preferences.h"
#include "support/grab.h"
#include "support/wait_for.h"
#include "two_modes_fixture.h"
#include "ui/contacts/contacts.h"
#include "ui/ui_fixture.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// An address book the test controls: its permission answer and its entries.
class FakeBook : public AddressBook
{
public:
    // The answers are read when the timer fires, not when the request is made, so a test sets
    // these fields before it opens or reloads the screen.
    AddressBookPermission permission = AddressBookPermission::Granted;
    // No value stands for a failed read, explained by error; an empty list is a book without
    // contacts. The screen has a different view for each.
    std::optional<QList<AddressBookEntry>> entries = QList<AddressBookEntry>{};
    QString error;
    int reads = 0;

    void requestPermission(QObject *context, PermissionDone done) override
    {
        // Answers on a later turn of the event loop, so the screen must cope with waiting. With
        // the context given, Qt drops the call if that object is destroyed first.
        QTimer::singleShot(0, context, [this, done] { done(permission); });
    }
    void readEntries(QObject *context, EntriesDone done) override
    {
        ++reads;
        QTimer::singleShot(0, context, [this, done] { done(entries, error); });
    }
};

AddressBookEntry entry(const QString &name, const QStringList &phones = {}, const std::optional<QString> &id = std::nullopt)
{
    AddressBookEntry e;
    // A null name leaves displayName unset, which is how a test makes a contact without a name.
    if (!name.isNull())
        e.displayName = name;
    e.phones = phones;
    e.identifier = id;
    return e;
}

QStringList names(const QList<AddressBookEntry> &entries)
{
    QStringList out;
    for (const AddressBookEntry &e : entries)
        out << e.displayName.value_or(QStringLiteral("<none>"));
    return out;
}

class ContactsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AddressBook::setInstance(&book);
        window = std::make_unique<NavigatorWindow>(QSize(480, 720));
        // A page lies underneath, so the picker is opened over a caller and has something to go
        // back to.
        window->navigator->push(colourPage(QStringLiteral("caller"), Qt::darkGray));
    }
    void TearDown() override
    {
        // The window goes first, as its screen may still use the book. Then the fake is withdrawn,
        // before the fixture destroys it and leaves the global pointer dangling.
        window.reset();
        AddressBook::setInstance(nullptr);
    }
    void open()
    {
        // Clears the result of an earlier opening, so that a test which opens the picker twice
        // cannot take the old pick for the new one.
        picked.reset();
        closed = false;
        // The callback also runs without a pick when the user goes back. That is why closed is
        // kept apart from picked: it tells a cancelled picker from one still open.
        Contacts::open(window->navigator, [this](const std::optional<ContactPick> &pick) {
            picked = pick;
            closed = true;
        });
        screen = window->window->findChild<Contacts *>();
        ASSERT_NE(screen, nullptr);
        // The permission and the entries both arrive later, so the view is not settled until
        // loading has ended.
        WAIT_FOR(screen->view() != Contacts::View::Loading, 3000);
    }
    template <typename T = QWidget>
    T *find(const QString &name) const { return window->window->findChild<T *>(name); }
    // Types the text key by key, so the field reacts as it does to a user. It is cleared first,
    // because typing would add to what is there.
    void search(const QString &text)
    {
        auto *field = find<QLineEdit>(QStringLiteral("contactSearch"));
        field->clear();
        QTest::keyClicks(field, text);
    }

    FakeBook book;
    std::unique_ptr<NavigatorWindow> window;
    // Becomes null by itself when the navigator deletes the screen.
    QPointer<Contacts> screen;
    std::optional<ContactPick> picked;
    bool closed = false;
};

} // namespace

TEST(ContactsRules, initialsAndPhoneFormatting)
{
    // The first letters of the first two words, in capitals; further words are ignored. Extra
    // blanks are skipped when there are two words, but " awa" has a single word and gives its
    // first character, the blank.
    EXPECT_EQ(Contacts::initials(QStringLiteral("Bureau nord est")), QStringLiteral("BN"));
    EXPECT_EQ(Contacts::initials(QStringLiteral("boutique")), QStringLiteral("B"));
    EXPECT_EQ(Contacts::initials(QString()), QStringLiteral("?"));
    EXPECT_EQ(Contacts::initials(QStringLiteral(" awa")), QStringLiteral(" "));
    EXPECT_EQ(Contacts::initials(QStringLiteral("  élodie   diop ")), QStringLiteral("ÉD"));

    struct Case {
        QString stored;
        QString shown;
    };
    // Separators are dropped before counting. Nine digits are grouped 2-3-2-2, and twelve starting
    // with 221 are grouped 3-2-2-2-3. Any other number is shown as stored, plus sign included.
    // 221123456 also has nine digits in all, yet it starts with 221 and stays as it is.
    const QList<Case> cases = {
        {QStringLiteral("771234567"), QStringLiteral("77 123 45 67")},
        {QStringLiteral("77-123-45-67"), QStringLiteral("77 123 45 67")},
        {QStringLiteral("+221 77 123 45 67"), QStringLiteral("221 77 12 34 567")},
        {QStringLiteral("221771234567"), QStringLiteral("221 77 12 34 567")},
        {QStringLiteral("77123456"), QStringLiteral("77123456")},       // 8 digits
        {QStringLiteral("7712345678"), QStringLiteral("7712345678")},   // 10 digits
        {QStringLiteral("221123456"), QStringLiteral("221123456")},     // 9 digits after 221
        {QStringLiteral("+33 6 12"), QStringLiteral("+33 6 12")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Contacts::formatPhoneNumber(c.stored), c.shown) << c.stored.toStdString();
}

TEST(ContactsRules, sortingAndSearching)
{
    // The contact without a name is kept and comes first, though it has only a number to show.
    const QList<AddressBookEntry> all = Contacts::sorted(
        {entry(QStringLiteral("banane")), entry(QStringLiteral("Étoile")), entry(QStringLiteral("Ananas")),
         entry(QString(), {QStringLiteral("70 000 00 00")})});
    EXPECT_EQ(names(all), (QStringList{QStringLiteral("<none>"), QStringLiteral("Ananas"), QStringLiteral("banane"), QStringLiteral("Étoile")}));

    // Names match anywhere and in any case, so "ALI" finds "Mame KALI". Numbers match on their
    // digits without separators, and the second one counts too: "76 777" is found by "77".
    const QList<AddressBookEntry> people = {
        entry(QStringLiteral("Alioune"), {QStringLiteral("33 820 11 22")}), entry(QStringLiteral("Mame KALI"), {}),
        entry(QStringLiteral("Fatou"), {QStringLiteral("+221 77-000-00-00")}), entry(QStringLiteral("ali 7"), {}),
        entry(QStringLiteral("Moussa"), {QStringLiteral("70 123"), QStringLiteral("76 777")})};
    EXPECT_EQ(names(Contacts::matching(people, QStringLiteral("ALI"))),
              (QStringList{QStringLiteral("Alioune"), QStringLiteral("Mame KALI"), QStringLiteral("ali 7")}));
    EXPECT_EQ(names(Contacts::matching(people, QStringLiteral("77"))), (QStringList{QStringLiteral("Fatou"), QStringLiteral("Moussa")}));
    // The digits of a mixed search are tried on the numbers as well. "ali 7" is found by name,
    // while Fatou and Moussa match because their numbers contain a 7; Alioune has neither.
    EXPECT_EQ(names(Contacts::matching(people, QStringLiteral("ali 7"))),
              (QStringList{QStringLiteral("Fatou"), QStringLiteral("ali 7"), QStringLiteral("Moussa")}));
    // A search of blanks alone finds nothing; it does not bring back the whole list.
    EXPECT_TRUE(Contacts::matching(people, QStringLiteral("   ")).isEmpty());
}

TEST_F(ContactsTest, aPickReturnsTheNameAndTheFirstNumberAsStored)
{
    AddressBookEntry awa = entry(QStringLiteral("Awa Ndiaye"), {QStringLiteral("77 123 45 67"), QStringLiteral("33 000")}, QStringLiteral("1"));
    // These bytes are no image. The list must still draw the row, and the pick must return them
    // unchanged.
    awa.thumbnail = QByteArray("not a picture");
    book.entries = QList<AddressBookEntry>{entry(QStringLiteral("Boutique"), {}), awa, entry(QStringLiteral("Cheikh"), {QStringLiteral("771234567")})};
    open();
    EXPECT_EQ(screen->view(), Contacts::View::List);
    EXPECT_FALSE(grabToPng(window->window.get(), QStringLiteral("contacts_list")).isEmpty());

    search(QStringLiteral("awa"));
    EXPECT_EQ(names(screen->filteredContacts()), QStringList{QStringLiteral("Awa Ndiaye")});
    auto *list = find<QListView>(QStringLiteral("contactList"));
    // The click goes to the viewport because visualRect() is given in its coordinates and the view
    // receives its mouse events there. After the search, row 0 is the only match.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    WAIT_FOR(closed, 3000);
    ASSERT_TRUE(picked.has_value());
    EXPECT_EQ(picked->name, QStringLiteral("Awa Ndiaye"));
    EXPECT_EQ(picked->phone, QStringLiteral("77 123 45 67"));
    EXPECT_EQ(picked->thumbnail, QByteArray("not a picture"));

    open();
    auto *list2 = find<QListView>(QStringLiteral("contactList"));
    // The new screen starts without a search, in name order, so row 1 is Boutique although it was
    // given first. It has no number, and the pick returns an empty phone.
    QTest::mouseClick(list2->viewport(), Qt::LeftButton, {}, list2->visualRect(list2->model()->index(1, 0)).center());
    WAIT_FOR(closed, 3000);
    EXPECT_EQ(picked->name, QStringLiteral("Boutique"));
    EXPECT_EQ(picked->phone, QString());

    open();
    QTest::mouseClick(find<QPushButton>(QStringLiteral("contactsBack")), Qt::LeftButton);
    WAIT_FOR(closed, 3000);
    EXPECT_FALSE(picked.has_value());
}

TEST_F(ContactsTest, emptyBookNoResultRefusalAndErrorEachHaveTheirView)
{
    book.entries = QList<AddressBookEntry>{};
    open();
    EXPECT_EQ(screen->view(), Contacts::View::Empty);
    EXPECT_EQ(find<QLabel>(QStringLiteral("contactsEmptyTitle"))->text(), QStringLiteral("Aucun contact"));
    book.entries = QList<AddressBookEntry>{entry(QStringLiteral("Awa"))};
    // Reloads within the open screen, so the view must change from empty to list without the
    // picker being opened again.
    screen->getAllContacts();
    WAIT_FOR(screen->view() == Contacts::View::List, 3000);
    search(QStringLiteral("  "));
    EXPECT_EQ(screen->view(), Contacts::View::NoResult);
    EXPECT_EQ(find<QLabel>(QStringLiteral("contactsEmptyTitle"))->text(), QStringLiteral("Aucun résultat"));

    // The first screen is popped before the next is opened, since open() takes whichever Contacts
    // it finds in the window.
    window->navigator->pop();
    book.permission = AddressBookPermission::PermanentlyDenied;
    open();
    EXPECT_EQ(screen->view(), Contacts::View::Permission);
    EXPECT_EQ(find<QLabel>(QStringLiteral("contactsPermissionTitle"))->text(), QStringLiteral("Accès aux contacts refusé"));
    // Granted in the system settings, then "Réessayer".
    book.permission = AddressBookPermission::Limited;
    // Limited access is enough to read the book. The entries set earlier are still there, so the
    // retry leads to the list.
    QTest::mouseClick(find<QPushButton>(QStringLiteral("contactsPermissionRetry")), Qt::LeftButton);
    WAIT_FOR(screen->view() == Contacts::View::List, 3000);

    // A failed read must replace the list already on show with the error view, and the book's own
    // message ends the sentence.
    book.entries = std::nullopt;
    book.error = QStringLiteral("fichier illisible");
    screen->getAllContacts();
    WAIT_FOR(screen->view() == Contacts::View::Error, 3000);
    EXPECT_EQ(find<QLabel>(QStringLiteral("contactsErrorText"))->text(),
              QStringLiteral("Erreur lors du chargement des contacts: fichier illisible"));
}

TEST_F(ContactsTest, theVCardBookReadsTheRememberedFile)
{
    // Takes the fake out, so the screen uses the address book that reads the vCard file named in
    // the preferences.
    AddressBook::setInstance(nullptr);
    // The process id in the name keeps test runs going on at the same time from sharing the file.
    const QString path = QDir(QDir::tempPath()).filePath(QStringLiteral("tevo-contacts-%1.vcf").arg(QCoreApplication::applicationPid()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The first card has its full name in FN. The second has only N, family name first, and must
    // be shown as "Aminata Diop"; it has no number and is listed all the same.
    file.write("BEGIN:VCARD\r\nFN:Zeynab\r\nTEL:771112233\r\nEND:VCARD\r\nBEGIN:VCARD\r\nN:Diop;Aminata;;;\r\nEND:VCARD\r\n");
    file.close();
    // The path must be stored before open(), because the book looks it up there when it is read.
    ASSERT_TRUE(Preferences::instance().setString(QString::fromLatin1(VcfAddressBook::preferenceKey), path));
    open();
    EXPECT_EQ(names(screen->allContacts()), (QStringList{QStringLiteral("Aminata Diop"), QStringLiteral("Zeynab")}));
    QFile::remove(path);
}

// Each view of the book, in the light and in the dark.
TEST_F(ContactsTest, everyViewReadsInBothModes)
{
    struct Case {
        const char *name;
        std::function<void()> seed;
        Contacts::View view;
    };
    const Case cases[] = {
        {"contacts_list",
         [this] {
             book.entries = QList<AddressBookEntry>{entry(QStringLiteral("Awa Ndiaye"), {QStringLiteral("771234567")}),
                                                    entry(QStringLiteral("Boutique"), {}),
                                                    entry(QStringLiteral("Cheikh Fall"), {QStringLiteral("338210000")})};
         },
         Contacts::View::List},
        {"contacts_empty", [this] { book.entries = QList<AddressBookEntry>{}; }, Contacts::View::Empty},
        {"contacts_refused", [this] { book.permission = AddressBookPermission::PermanentlyDenied; },
         Contacts::View::Permission},
        {"contacts_error",
         [this] {
             book.entries = std::nullopt;
             book.error = QStringLiteral("fichier illisible");
         },
         Contacts::View::Error},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            // Every round starts from a granted, empty book without an error, as a seed sets only
            // what its case needs. Otherwise the refusal of one case would still hold in the error
            // case after it.
            book.permission = AddressBookPermission::Granted;
            book.entries = QList<AddressBookEntry>{};
            book.error.clear();
            c.seed();
            // The old window goes before the theme changes, so the new one is built entirely in
            // the mode under test.
            window.reset();
            applyThemeForTest(mode);
            window = std::make_unique<NavigatorWindow>(QSize(480, 720));
            window->navigator->push(colourPage(QStringLiteral("caller"), Qt::darkGray));
            open();
            // open() waits for the contacts only. The page may still be sliding in, and colours
            // measured halfway would mix both pages.
            WAIT_FOR(!window->navigator->isTransitioning(), 3000);
            EXPECT_EQ(screen->view(), c.view);
            expectReadable(window->window.get(), QString::fromLatin1(c.name), mode);
        }
    }
    // The theme is shared by the whole process, so it is put back for the tests that run
    // afterwards.
    resetLookForTest();
}
