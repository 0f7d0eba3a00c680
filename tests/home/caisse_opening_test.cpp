/*
 * Opens a cash register session at every level: the amount and date helpers, the search for an
 * open session, the dialog in the home, and the opening called directly. The dialog tests set
 * preferences first, show the home, type into the form and submit. They then read what came out in
 * four places: the caisses box, the updates queue, the events caught by the test socket and the
 * requests the test service received. An opening finishes over later turns of the event loop, so
 * results are waited for, and checks that nothing happens hold for a while instead of looking
 * once.
 */
#include "home/empty_caisse_view.h"
#include "home/open_caisse_dialog.h"
#include "home_fixture.h"
#include "models/store/box_testing.h"
#include "models/store/record_store.h"
#include "services/record_batch.h"
#include "shop/core/caisse_opening.h"
#include "shop/core/caisse_sessions.h"
#include "support/keyboard_walk.h"
#include "support/qt_print.h"
#include "vente/vente.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Starts each test as a seller whose register switch is on for shop 12, the shop id the socket
// events carry. Without an open register this user meets the empty-register view. The helpers work
// on the dialog found in the current window.
class CaisseOpeningTest : public HomeFixture
{
protected:
    void SetUp() override
    {
        // The base comes first because prefs() belongs to the fixture it prepares. These values
        // must also be in place before showHome(), which the tests call themselves.
        HomeFixture::SetUp();
        prefs().setString("role", "3");
        prefs().setBool("caisse_enabled_12", true);
    }

    // Gives null when the home declines to show the dialog, as it does when points of sale exist
    // and none is passed, so callers assert the pointer before using it.
    OpenCaisseDialog *openDialog(Home *home, const std::optional<QString> &pdv = std::nullopt)
    {
        home->showOpenCaisseDialog(pdv);
        settle();
        return window->findChild<OpenCaisseDialog *>();
    }

    // Looks the field up by object name and gives null when the dialog has no such child.
    static QLineEdit *field(OpenCaisseDialog *dialog, const char *name)
    {
        return dialog->findChild<QLineEdit *>(name);
    }

    // The fields start out holding "0", so the text is cleared before typing; otherwise "3000"
    // could end up joined to the old digit. The new text arrives as key events, the way a user
    // enters it.
    static void type(QLineEdit *edit, const QString &text)
    {
        edit->clear();
        QTest::keyClicks(edit, text);
    }

    // Only clicks. The opening may still be running on return, so callers settle or wait for the
    // dialog to go before they look at the boxes.
    static void submit(OpenCaisseDialog *dialog)
    {
        QTest::mouseClick(dialog->findChild<QPushButton *>("submitOpenCaisse"), Qt::LeftButton);
    }

    // Empty when no bar is showing, which lets a comparison fail with a readable message instead
    // of following a null pointer.
    QString snackText() const
    {
        SnackBar *bar = SnackBar::current(window.get());
        return bar ? bar->text() : QString();
    }
};

} // namespace

// Same verdict as the record's own test, one pass over the box.
TEST(CaisseSessions, agreesWithTheOpenSessionTest)
{
    auto rec = [](const char *cid, const char *auteur, const char *etat, const char *comment) {
        auto c = std::make_shared<AllCaisse>();
        c->cid = QString::fromUtf8(cid);
        c->auteur = QString::fromUtf8(auteur);
        c->etat = QString::fromUtf8(etat);
        c->commentaire = QString::fromUtf8(comment);
        return c;
    };
    // The order matters: the search must give the first match in the list, and the last check
    // names index 2. The first record is closed by the second although that one has another auteur
    // and blanks around its cid, so a closing is matched on the trimmed cid alone.
    const QList<std::shared_ptr<AllCaisse>> all = {
        rec("1", "me", "1", "Ouverture de caisse"),     // closed below
        rec(" 1 ", "other", "0", "Clôture [x]"),
        rec("2", "me", " 1", "Ouverture de caisse"),    // open
        rec("3", "me", "1", "Session CLÔTURE"),          // closed by its comment
        rec("", "me", "1", "cloture"),                  // no cid: open
        rec("4", "other", "1", "Ouverture"),            // someone else's
        rec("5", "me ", "1", "Ouverture"),               // auteur not exact
        std::make_shared<AllCaisse>(),                   // fields never set
    };
    // "me " with its trailing blank is a user of its own and must match only the record written
    // that way. The empty key must find nothing, even though one record has no auteur set.
    for (const QString &key : {QStringLiteral("me"), QStringLiteral("other"), QStringLiteral("me "), QString()}) {
        // The slow reference: take the records in order and ask the one-record test about each
        // against the whole list. It stays null when no record qualifies.
        std::shared_ptr<AllCaisse> naive;
        for (const auto &c : all) {
            if (!key.isEmpty() && c->auteur == key && AllCaisse::isReellementOuverte(*c, all)) {
                naive = c;
                break;
            }
        }
        // Compares shared pointers, so both sides must give the very same record and not merely an
        // equal one, or both must give null.
        EXPECT_EQ(CaisseSessions::findOpenCaisse(key, all), naive) << key.toStdString();
    }
    // Pins the answer itself, so the search and the reference cannot agree on a wrong one. For
    // "me", index 0 is closed by index 1, which leaves index 2 as the first open session.
    EXPECT_EQ(CaisseSessions::findOpenCaisse("me", all), all.at(2));
}

// Many sessions of one user, all closed: a quadratic scan would take minutes.
TEST(CaisseSessions, staysLinearInTheNumberOfRegisterRecords)
{
    QList<std::shared_ptr<AllCaisse>> all;
    // Two records each make 80,000 in the box. Rescanning the box for each opening would cost up
    // to 40,000 x 80,000, or 3.2 billion, comparisons.
    const int sessions = 40000;
    for (int i = 0; i < sessions; ++i) {
        // The opening is followed by its closing under the same cid. Both carry the opening
        // comment, so only etat "0" marks the session as closed.
        for (const char *etat : {"1", "0"}) {
            auto c = std::make_shared<AllCaisse>();
            c->cid = QString::number(1000000 + i);
            c->auteur = QStringLiteral("me");
            c->etat = QString::fromLatin1(etat);
            c->commentaire = QStringLiteral("Ouverture de caisse");
            all.append(c);
        }
    }
    // Started after the list is built, so that only the search is timed.
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(CaisseSessions::findOpenCaisse("me", all), nullptr);
    EXPECT_LT(timer.elapsed(), 3000);
}

// An empty message means the amount is accepted. Blanks alone count as nothing typed, while blanks
// between digits and a leading plus are allowed. Decimals are refused with a point as well as with
// a comma, and so is the eleven-digit value, so digits alone are not enough.
TEST(CaisseOpeningCheck, theCashFloatMustBeAPlainNumber)
{
    struct Case {
        const char *text;
        const char *message;
    };
    const std::vector<Case> cases = {
        {"", "Veuillez entrer un montant"},     {"   ", "Veuillez entrer un montant"},
        {"12,5", "Veuillez entrer un nombre valide"}, {"abc", "Veuillez entrer un nombre valide"},
        {"-5", "Veuillez entrer un nombre valide"},   {"1e3", "Veuillez entrer un nombre valide"},
        {"NaN", "Veuillez entrer un nombre valide"},  {"12.5.1", "Veuillez entrer un nombre valide"},
        {"12.5", "Veuillez entrer un nombre valide"}, {".5", "Veuillez entrer un nombre valide"},
        {"99999999999", "Veuillez entrer un nombre valide"},
        {"0", ""}, {"15000", ""}, {"15 000", ""}, {"+20", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CaisseOpening::validateFond(QString::fromUtf8(c.text)), QString::fromUtf8(c.message)) << c.text;
}

// Single-digit parts are padded with a zero: month 3 becomes 03 and 9:05:07 becomes 09:05:07. The
// seller test below checks the stored datec against the same shape.
TEST(CaisseOpeningCheck, theDateHasMillisecondsAndABlank)
{
    const QDateTime when(QDate(2025, 3, 14), QTime(9, 5, 7, 123));
    EXPECT_EQ(CaisseOpening::dateText(when), QStringLiteral("2025-03-14 09:05:07.123"));
}

// A seller with the register switch on and no open register is stopped by
// the empty-register view, opens a register, and gets into the home.
TEST_F(CaisseOpeningTest, aSellerOpensARegisterFromTheEmptyRegisterView)
{
    Home *home = showHome();
    EmptyCaisseView *view = home->emptyCaisseView();
    ASSERT_NE(view, nullptr);
    // The home's navigation does not exist until a register is open, so its absence here and its
    // presence after the opening show that the seller was let through.
    EXPECT_EQ(home->navigation(), nullptr);
    auto *open = view->findChild<QPushButton *>("openCaisseButton");
    ASSERT_NE(open, nullptr);
    QTest::mouseClick(open, Qt::LeftButton);
    settle();
    auto *dialog = window->findChild<OpenCaisseDialog *>();
    ASSERT_NE(dialog, nullptr);
    // No point of sale was added, so the dialog has none to announce.
    EXPECT_EQ(dialog->findChild<QObject *>("selectedPointDeVenteBanner"), nullptr);

    // Each entry takes a different path: the blank in "12 500" is dropped, the emptied wave field
    // is stored as "0", "3000" passes as it is, and "n/a" blocks the whole form.
    type(field(dialog, "fondField"), "12 500");
    type(field(dialog, "waveField"), "");
    type(field(dialog, "omField"), "3000");
    type(field(dialog, "paypalField"), "n/a");
    submit(dialog);
    settle();
    // A balance that is no amount is refused like the cash float.
    EXPECT_EQ(dialog->findChild<QLabel *>("paypalError")->text(), QStringLiteral("Montant invalide"));
    // The cash float and the om balance were valid, yet nothing was written: one bad amount holds
    // back the whole record.
    EXPECT_TRUE(Boxes::getCaisses().value().isEmpty());
    // Only the refused field is typed again. The dialog kept the others, as the stored 12500 and
    // 3000 show further down.
    type(field(dialog, "paypalField"), "750");
    submit(dialog);

    // The dialog goes away once the opening has ended, so its disappearance is the signal that the
    // results can be read.
    QTRY_VERIFY_WITH_TIMEOUT(window->findChild<OpenCaisseDialog *>() == nullptr, 8000);
    EXPECT_EQ(snackText(), QStringLiteral("Caisse ouverte avec succès"));
    EXPECT_NE(home->navigation(), nullptr);
    EXPECT_EQ(home->emptyCaisseView(), nullptr);
    // The register is open to sell: the counter is in front, the home
    // behind it.
    QTRY_VERIFY_WITH_TIMEOUT(window->currentPage() != home, 5000);
    // The counter may be the page itself or sit inside a wrapping page, so both are accepted.
    QWidget *front = window->currentPage();
    EXPECT_TRUE(qobject_cast<Vente *>(front) || front->findChild<Vente *>());

    const auto caisses = Boxes::getCaisses().value().values();
    ASSERT_EQ(caisses.size(), 1);
    const AllCaisse &c = *caisses.at(0);
    // The first session opened from a home takes the home's creation time in milliseconds as its
    // cid, which lets the test work out the id beforehand.
    const QString cid = QString::number(home->state().creationMillis);
    EXPECT_EQ(c.cid, cid);
    EXPECT_EQ(c.auteur, QStringLiteral("tok-seller"));
    EXPECT_EQ(c.fond, QStringLiteral("12500"));
    EXPECT_EQ(c.wave, QStringLiteral("0"));
    EXPECT_EQ(c.om, QStringLiteral("3000"));
    EXPECT_EQ(c.paypal, QStringLiteral("750"));
    EXPECT_EQ(c.carte, QStringLiteral("0"));
    // The float stays in fond and is not added to cash, which starts at zero even with 12500 in
    // the drawer.
    EXPECT_EQ(c.cash, QStringLiteral("0"));
    EXPECT_EQ(c.etat, QStringLiteral("1"));
    EXPECT_EQ(c.commentaire, QStringLiteral("Ouverture de caisse"));
    EXPECT_EQ(c.vcid, QString());
    EXPECT_FALSE(c.pointDeVenteId.has_value());
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$").match(*c.datec).hasMatch());

    ASSERT_EQ(socket.events.size(), 1u);
    EXPECT_EQ(socket.events[0].action, QStringLiteral("open"));
    EXPECT_EQ(socket.events[0].shopId, QStringLiteral("12"));
    const Json &row = socket.events[0].caisse;
    // Collected in iteration order and compared as a list, so the order of the keys is checked as
    // well as their names. There is no pointDeVenteId key, because the session has no point of
    // sale.
    std::vector<std::string> keys;
    for (auto it = row.begin(); it != row.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"cid", "datec", "cash", "om", "wave", "paypal", "carte", "etat", "auteur",
                                              "credit", "depense", "commentaire", "fond", "vcid"}));

    const Json requests = requestsFor("createCaisse");
    ASSERT_EQ(requests.size(), 1u);
    const Json &fields = requests[0]["fields"];
    // The form holds the same fourteen keys in the same order, with token and shopid before them
    // and device and data after them.
    std::vector<std::string> names;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        names.push_back(it.key());
    EXPECT_EQ(names, (std::vector<std::string>{"token", "shopid", "cid", "datec", "cash", "om", "wave", "paypal", "carte",
                                               "etat", "auteur", "credit", "depense", "commentaire", "fond", "vcid",
                                               "device", "data"}));
    EXPECT_EQ(fields["fond"], "12500");
    // The same row travels a second time inside data, wrapped as a change with its table, action
    // and upid. It must equal the row sent over the socket, so that devices and server receive one
    // version of the session.
    const Json &envelope = fields["data"];
    ASSERT_TRUE(envelope.is_array());
    ASSERT_EQ(envelope.size(), 1u);
    EXPECT_EQ(envelope[0]["upid"], JsonText::toStd(cid));
    EXPECT_EQ(envelope[0]["table"], "caisse");
    EXPECT_EQ(envelope[0]["action"], "create");
    EXPECT_EQ(envelope[0]["key"], 1);
    EXPECT_EQ(envelope[0]["data"][0], row);

    // Once the server has accepted the session, an indate ties the server's upid to the local cid
    // and nothing waits in the queue. In the offline test further down it is the queue that holds
    // the change.
    const auto indates = Boxes::getIndates().value().values();
    ASSERT_EQ(indates.size(), 1);
    EXPECT_EQ(indates[0]->upid, QStringLiteral("srv-caisse-") + cid);
    EXPECT_EQ(indates[0]->inid, cid);
    EXPECT_TRUE(Boxes::getUpdates().value().isEmpty());
    EXPECT_TRUE(logged("✅ Caisse créée sur serveur: "));
}

// Submits four bad floats in the same dialog and checks that each one stops before the opening
// starts: the error shows, the dialog is not running, and no record, queue entry, event or request
// appears.
TEST_F(CaisseOpeningTest, aBadCashFloatWritesNothing)
{
    Home *home = showHome();
    OpenCaisseDialog *dialog = openDialog(home);
    ASSERT_NE(dialog, nullptr);
    auto *error = dialog->findChild<QLabel *>("fondError");
    for (const char *bad : {"12,5", "douze", "-5", ""}) {
        SCOPED_TRACE(bad);
        type(field(dialog, "fondField"), QString::fromUtf8(bad));
        submit(dialog);
        settle();
        EXPECT_TRUE(error->isVisible());
        // The first character of an empty string is the terminator, so *bad is false only for "",
        // the one entry with the message about a missing amount.
        EXPECT_EQ(error->text(), *bad ? QStringLiteral("Veuillez entrer un nombre valide")
                                      : QStringLiteral("Veuillez entrer un montant"));
        EXPECT_FALSE(dialog->isRunning());
    }
    // Holds the condition for 100 ms, so that a write or request arriving late would still be
    // caught.
    EXPECT_STAYS(Boxes::getCaisses().value().isEmpty() && requestsFor("createCaisse").empty(), 100);
    EXPECT_TRUE(Boxes::getUpdates().value().isEmpty());
    EXPECT_TRUE(socket.events.empty());
    EXPECT_NE(window->findChild<OpenCaisseDialog *>(), nullptr);
}

// A starting balance below zero would make the closing expect that much
// less: every balance goes through the strict reader, in the dialog and in
// the opening itself.
TEST_F(CaisseOpeningTest, aBadStartingBalanceOpensNothing)
{
    Home *home = showHome();
    OpenCaisseDialog *dialog = openDialog(home);
    ASSERT_NE(dialog, nullptr);
    type(field(dialog, "fondField"), QStringLiteral("10000"));
    // Sixteen submits, four bad values in each of four fields. One field is wrong at a time and
    // the float stays valid, so a refusal can only come from the field under test.
    for (const char *name : {"waveField", "omField", "carteField", "paypalField"}) {
        for (const char *bad : {"-500", "12,5", "abc", "1e3"}) {
            SCOPED_TRACE(std::string(name) + " " + bad);
            type(field(dialog, name), QString::fromUtf8(bad));
            submit(dialog);
            settle();
            // The label's name follows from the field's: "waveField" gives "waveError".
            auto *error = dialog->findChild<QLabel *>(QString::fromLatin1(name).replace(QStringLiteral("Field"), QStringLiteral("Error")));
            ASSERT_NE(error, nullptr);
            EXPECT_TRUE(error->isVisible());
            EXPECT_EQ(error->text(), QStringLiteral("Montant invalide"));
            EXPECT_FALSE(dialog->isRunning());
        }
        // Put back to a valid amount before moving on; otherwise the next field would be tested in
        // a form that was already refused for this one.
        type(field(dialog, name), QStringLiteral("0"));
    }
    EXPECT_STAYS(Boxes::getCaisses().value().isEmpty() && requestsFor("createCaisse").empty(), 100);

    // The opening refuses it whoever hands it the amounts.
    for (const char *bad : {"-500", "abc"}) {
        // Skips the dialog and its checks. The float is valid and only om is bad, so the refusal
        // has to come from the opening itself.
        CaisseOpening::Amounts amounts;
        amounts.fond = QStringLiteral("0");
        amounts.om = QString::fromUtf8(bad);
        std::optional<CaisseOpening::Result> result;
        CaisseOpening::open(amounts, std::nullopt, QStringLiteral("c-bad"), nullptr,
                            [&result](const CaisseOpening::Result &r) { result = r; });
        // The outcome is handed to the callback, possibly on a later turn, so it is waited for
        // before being read.
        QTRY_VERIFY(result.has_value());
        EXPECT_FALSE(result->opened()) << bad;
    }
    EXPECT_TRUE(Boxes::getCaisses().value().isEmpty());
    EXPECT_TRUE(Boxes::getUpdates().value().isEmpty());

    // Blanks between the groups read as every typed amount does.
    type(field(dialog, "omField"), QStringLiteral("1 500"));
    // The loop left the other balances at "0" and the float at 10000, so this time the form goes
    // through. The stored om has lost its blank: "1 500" becomes "1500".
    submit(dialog);
    QTRY_VERIFY_WITH_TIMEOUT(!Boxes::getCaisses().value().isEmpty(), 8000);
    EXPECT_EQ(Boxes::getCaisses().value().values().at(0)->om, QStringLiteral("1500"));
}

// With no connection the session is still stored, the socket event still goes out and the home
// still opens. Only the server request is missing, and a queued update takes its place.
TEST_F(CaisseOpeningTest, offlineTheChangeIsQueuedAndNoRequestIsMade)
{
    offline();
    Home *home = showHome();
    OpenCaisseDialog *dialog = openDialog(home);
    ASSERT_NE(dialog, nullptr);
    submit(dialog);
    QTRY_VERIFY_WITH_TIMEOUT(window->findChild<OpenCaisseDialog *>() == nullptr, 8000);

    const auto caisses = Boxes::getCaisses().value();
    ASSERT_EQ(caisses.length(), 1);
    EXPECT_EQ(caisses.values().at(0)->fond, QStringLiteral("0"));
    const auto updates = Boxes::getUpdates().value().values();
    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(updates[0]->table, QStringLiteral("caisse"));
    EXPECT_EQ(updates[0]->action, QStringLiteral("create"));
    EXPECT_EQ(updates[0]->upid, QString::number(home->state().creationMillis));
    // The queued change points back to the stored record by its key in the caisses box, written as
    // text, while upid holds the cid.
    EXPECT_EQ(updates[0]->keyp, caisses.keys().at(0).toString());
    EXPECT_EQ(updates[0]->auteur, QStringLiteral("tok-seller"));
    EXPECT_EQ(updates[0]->dataJson()[0]["cid"], JsonText::toStd(QString::number(home->state().creationMillis)));
    EXPECT_TRUE(requestsFor("createCaisse").empty());
    EXPECT_EQ(socket.events.size(), 1u);
    // Only the start is compared, because the message goes on after the success text when the
    // change is still waiting to be sent.
    EXPECT_TRUE(snackText().startsWith(QStringLiteral("Caisse ouverte avec succès")));
    QTRY_VERIFY_WITH_TIMEOUT(home->navigation() != nullptr, 2000);
}

TEST_F(CaisseOpeningTest, anOpeningThatCouldNotBeQueuedNeverSaysItWillBeSent)
{
    offline();
    Home *home = showHome();
    OpenCaisseDialog *dialog = openDialog(home);
    ASSERT_NE(dialog, nullptr);
    // Closed after the dialog is up, so the home and the form are built normally and only the
    // queueing during the submit fails.
    ASSERT_TRUE(RecordStore::instance().closeBox(QStringLiteral("updates")).ok());
    submit(dialog);
    QTRY_VERIFY_WITH_TIMEOUT(window->findChild<OpenCaisseDialog *>() == nullptr, 8000);
    // The session is kept although its change could not be queued. The message therefore has to
    // admit the loss, and it must not promise a later sending.
    EXPECT_EQ(Boxes::getCaisses().value().length(), 1);
    EXPECT_TRUE(snackText().contains(QStringLiteral("n'a pas pu être gardée"))) << snackText().toStdString();
    EXPECT_FALSE(snackText().contains(QStringLiteral("sera envoyée"))) << snackText().toStdString();
    EXPECT_EQ(SnackBar::current(window.get())->kind(), SnackBar::Kind::Error);
}

// A refused or failed request leaves the change in the queue (it is never
// only logged), and the user is not told the server has it.
TEST_F(CaisseOpeningTest, aRefusedOrFailedRequestIsQueued)
{
    // One way for the request to go wrong: shape is what the test service is told to answer to
    // createCaisse, and log is the line expected for it.
    struct Case {
        const char *name;
        Json shape;
        const char *log;
    };
    const std::vector<Case> cases = {
        {"server error", Json{{"status", 500}}, "❌ Erreur serveur lors de la création caisse: 500"},
        {"not JSON", Json{{"raw", "<html>oups</html>"}}, "❌ Erreur réseau création caisse"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts clean. A session left over from the previous round would make this
        // opening a refused second one, and old requests or updates would spoil the counts of one.
        ASSERT_TRUE(service->reset());
        ASSERT_TRUE(service->seed(Json{{"createCaisse", c.shape}}));
        ASSERT_TRUE(Boxes::getCaisses().value().clear().ok());
        ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
        Home *home = showHome();
        OpenCaisseDialog *dialog = openDialog(home);
        ASSERT_NE(dialog, nullptr);
        submit(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(window->findChild<OpenCaisseDialog *>() == nullptr, 8000);
        // Exactly one request: the failure is handed to the queue and not tried again on the spot.
        EXPECT_EQ(requestsFor("createCaisse").size(), 1u);
        const auto updates = Boxes::getUpdates().value().values();
        ASSERT_EQ(updates.size(), 1);
        EXPECT_EQ(updates[0]->upid, QString::number(home->state().creationMillis));
        // Without an accepted answer there is no server id to tie to the cid, so no indate may be
        // written.
        EXPECT_TRUE(Boxes::getIndates().value().isEmpty());
        EXPECT_TRUE(logged(QString::fromUtf8(c.log)));
        EXPECT_NE(snackText(), QStringLiteral("Caisse ouverte avec succès"));
        EXPECT_EQ(Boxes::getCaisses().value().length(), 1);
    }
}

TEST_F(CaisseOpeningTest, aSecondOpeningWhileOneIsOpenIsRefused)
{
    Home *home = showHome();
    OpenCaisseDialog *dialog = openDialog(home);
    ASSERT_NE(dialog, nullptr);
    // Added only after the dialog is on screen, so a check made when the dialog opens would miss
    // it. The submit has to look for an open session again.
    addCaisse("c-open", "tok-seller", "1"); // opened meanwhile, e.g. from another screen
    submit(dialog);
    QTRY_VERIFY_WITH_TIMEOUT(window->findChild<OpenCaisseDialog *>() == nullptr, 4000);
    EXPECT_EQ(snackText(), QStringLiteral("Impossible d'ouvrir une nouvelle caisse : une caisse est déjà ouverte. "
                                          "Clôturez-la d'abord depuis le tableau de bord."));
    EXPECT_EQ(SnackBar::current(window.get())->kind(), SnackBar::Kind::Warning);
    // The one record is the session added above; the refused opening stored nothing of its own.
    EXPECT_EQ(Boxes::getCaisses().value().length(), 1);
    EXPECT_TRUE(Boxes::getUpdates().value().isEmpty());
    EXPECT_TRUE(socket.events.empty());
    EXPECT_TRUE(logged("❌ Ouverture refusée: vous avez déjà une caisse ouverte"));
}

TEST_F(CaisseOpeningTest, withoutShopIdOrDeviceNothingIsOpened)
{
    // Takes one preference away at a time and puts it back at the end of the round, so that each
    // refusal is due to a single missing value.
    for (const char *missing : {"shopid", "device", "token"}) {
        SCOPED_TRACE(missing);
        const auto saved = prefs().getString(missing);
        prefs().remove(missing);
        std::optional<CaisseOpening::Result> result;
        CaisseOpening::open({QStringLiteral("0")}, std::nullopt, "c-1", nullptr,
                            [&](const CaisseOpening::Result &r) { result = r; });
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 4000);
        EXPECT_EQ(result->outcome, CaisseOpening::Outcome::Refused);
        EXPECT_TRUE(Boxes::getCaisses().value().isEmpty());
        prefs().setString(missing, *saved);
    }
    // Looked for once after the three rounds, so it shows that the line was logged, not that each
    // round logged it.
    EXPECT_TRUE(logged("❌ ERREUR: Paramètres manquants pour ouverture caisse"));
}

// Authorised points exist: the dialog needs one, and the record carries it.
TEST_F(CaisseOpeningTest, withAuthorisedPointsOfSaleOneMustBeChosen)
{
    // Added before the home is shown, so that the empty-register view is built with a tile for it.
    addPointDeVente("pdv-1", "Boutique Centre", "Rue 10, Dakar");
    Home *home = showHome();
    home->showOpenCaisseDialog(std::nullopt);
    settle();
    EXPECT_EQ(window->findChild<OpenCaisseDialog *>(), nullptr);
    EXPECT_EQ(snackText(), QStringLiteral("Veuillez sélectionner un point de vente pour ouvrir une caisse."));
    EXPECT_EQ(SnackBar::current(window.get())->durationMs(), 3000);

    std::optional<CaisseOpening::Result> refused;
    // Goes past the dialog to the home's own opening call, which has to refuse a missing point as
    // well.
    home->openCaisse({QStringLiteral("0")}, std::nullopt, [&](const CaisseOpening::Result &r) { refused = r; });
    QTRY_VERIFY(refused.has_value());
    EXPECT_EQ(refused->outcome, CaisseOpening::Outcome::Refused);
    EXPECT_TRUE(logged("❌ Ouverture refusée: un point de vente est requis"));

    // The tile of the empty-register view preselects its point.
    auto *tile = home->emptyCaisseView()->findChild<QWidget *>("pdvTile_pdv-1");
    ASSERT_NE(tile, nullptr);
    QTest::mouseClick(tile, Qt::LeftButton);
    settle();
    OpenCaisseDialog *dialog = window->findChild<OpenCaisseDialog *>();
    ASSERT_NE(dialog, nullptr);
    auto *name = dialog->findChild<QLabel *>("selectedPointDeVenteName");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("Boutique Centre"));
    submit(dialog);
    QTRY_VERIFY_WITH_TIMEOUT(window->findChild<OpenCaisseDialog *>() == nullptr, 8000);
    EXPECT_NE(home->navigation(), nullptr);
    const auto caisses = Boxes::getCaisses().value().values();
    ASSERT_EQ(caisses.size(), 1);
    EXPECT_EQ(caisses[0]->pointDeVenteId, QStringLiteral("pdv-1"));
    // The key is present in the event and in the form fields only because this session has a
    // point; the key lists of the first seller test do without it.
    EXPECT_EQ(socket.events.at(0).caisse["pointDeVenteId"], "pdv-1");
    const Json requests = requestsFor("createCaisse");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["fields"]["pointDeVenteId"], "pdv-1");
}

// A session that ended elsewhere while this home stayed up: the next opening
// gets an id of its own.
TEST_F(CaisseOpeningTest, aSecondSessionFromTheSameHomeGetsItsOwnId)
{
    offline();
    Home *home = showHome();
    std::optional<CaisseOpening::Result> first;
    home->openCaisse({QStringLiteral("0")}, std::nullopt, [&](const CaisseOpening::Result &r) { first = r; });
    QTRY_VERIFY_WITH_TIMEOUT(first.has_value(), 4000);
    ASSERT_TRUE(first->opened());
    const QString firstCid = first->caisse->cid.value_or(QString());
    // Ends the first session with a closing record under the same cid, while the home that opened
    // it is still showing.
    addCaisse(firstCid, "tok-seller", "0", "Clôture [test]");

    std::optional<CaisseOpening::Result> second;
    home->openCaisse({QStringLiteral("0")}, std::nullopt, [&](const CaisseOpening::Result &r) { second = r; });
    QTRY_VERIFY_WITH_TIMEOUT(second.has_value(), 4000);
    ASSERT_TRUE(second->opened());
    // A closing counts against every opening with the same cid. Had the second session reused the
    // first id, the record added above would have closed it at once and the user would seem to
    // have no open register.
    EXPECT_NE(second->caisse->cid, firstCid);
    EXPECT_TRUE(CaisseSessions::userHasOpenCaisse("tok-seller"));
    EXPECT_EQ(Boxes::getUpdates().value().length(), 2);
}

// The opening with the keyboard alone: the cursor starts in the float, Tab
// walks the balances and then "Ouvrir la caisse" (never "Annuler" after a
// field), Enter from a field opens the register, Escape cancels.
TEST_F(CaisseOpeningTest, theOpeningIsFilledWithTabAndEnterAlone)
{
    offline();
    Home *home = showHome();
    OpenCaisseDialog *dialog = openDialog(home);
    ASSERT_NE(dialog, nullptr);
    {
        // Kept in its own block so that the walker is gone before a second dialog takes the place
        // of the one it was made for.
        KeyboardWalk keys(dialog);
        QTRY_COMPARE(keys.focusName(), QStringLiteral("fondField"));
        // One full round of Tab from the float. "Annuler" comes last, after the submit button, so
        // tabbing out of the last balance does not land on it.
        EXPECT_EQ(keys.cycle(),
                  (QStringList{"fondField", "waveField", "omField", "carteField", "paypalField", "submitOpenCaisse",
                               "cancelOpenCaisse"}));
        // Escape is "Annuler": nothing is opened.
        keys.press(Qt::Key_Escape);
        QTRY_VERIFY(window->findChild<OpenCaisseDialog *>() == nullptr);
        EXPECT_TRUE(Boxes::getCaisses().value().isEmpty());
    }

    dialog = openDialog(home);
    ASSERT_NE(dialog, nullptr);
    KeyboardWalk keys(dialog);
    QTRY_COMPARE(keys.focusName(), QStringLiteral("fondField"));
    // Each field holds "0", selected when Tab reaches it: typing replaces it.
    EXPECT_EQ(keys.tabThrough({"15000", "2500", "", "1000"}),
              (QStringList{"fondField", "waveField", "omField", "carteField"}));
    // Four entries move the cursor on four times, from the float to paypal. Enter is then pressed
    // in a field that was never typed in and keeps its "0".
    EXPECT_EQ(keys.focusName(), QStringLiteral("paypalField"));
    keys.press(Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(window->findChild<OpenCaisseDialog *>() == nullptr, 8000);
    const auto caisses = Boxes::getCaisses().value().values();
    ASSERT_EQ(caisses.size(), 1);
    EXPECT_EQ(caisses[0]->fond, QStringLiteral("15000"));
    EXPECT_EQ(caisses[0]->wave, QStringLiteral("2500"));
    // Nothing was typed for om, and it is stored as "0".
    EXPECT_EQ(caisses[0]->om, QStringLiteral("0"));
    EXPECT_EQ(caisses[0]->carte, QStringLiteral("1000"));
    EXPECT_EQ(caisses[0]->paypal, QStringLiteral("0"));
}

// The shop's other devices hear of an opening only once it is on the disk:
// when the disk refuses the turn that wrote it, the session is taken back
// and nothing is told; when it takes it, the event names the stored session.
TEST_F(CaisseOpeningTest, theOtherDevicesHearOfAnOpeningOnlyOnceItIsOnTheDisk)
{
    offline();
    // The refused round comes first and leaves the box empty, so the second round is not turned
    // down for a session that is already open.
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "disque refusé" : "disque accepté");
        socket.events.clear();
        Home *home = showHome();
        OpenCaisseDialog *dialog = openDialog(home);
        ASSERT_NE(dialog, nullptr);
        // Set just before the submit, so that showing the home and the dialog can still write. The
        // hook answers true whatever it is asked.
        if (refused)
            BoxTesting::setTurnWriteFailure([](const QString &) { return true; });
        submit(dialog);
        // The submit's turn and the one after it (where the commit is heard).
        bool committed = true;
        bool heard = false;
        // Registered right after the click, so it reports on the turn in which the submit wrote
        // its record: kept is false when the disk refused that turn.
        RecordBatch::whenCommitted(nullptr, [&](bool kept) {
            committed = kept;
            heard = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(heard, 5000);
        // The hook is shared by the whole process, so it is removed before any later write, in
        // this test or the next.
        BoxTesting::setTurnWriteFailure({});
        EXPECT_EQ(committed, !refused);
        bool settled = false;
        // Waits for one more turn, because taking the session back or sending the event may itself
        // follow from hearing the commit. Looking sooner could pass simply because nothing had
        // happened yet.
        RecordBatch::whenCommitted(nullptr, [&](bool) { settled = true; });
        QTRY_VERIFY_WITH_TIMEOUT(settled, 5000);
        const auto caisses = Boxes::getCaisses().value().values();
        if (refused) {
            EXPECT_TRUE(caisses.isEmpty());
            EXPECT_TRUE(socket.events.empty()) << "told of a session the disk refused";
            // After a refusal the user has the dialog in front again and can submit once more.
            QTRY_VERIFY_WITH_TIMEOUT(window->findChild<OpenCaisseDialog *>() != nullptr, 2000);
        } else {
            ASSERT_EQ(caisses.size(), 1);
            ASSERT_EQ(socket.events.size(), 1u);
            EXPECT_EQ(socket.events[0].action, QStringLiteral("open"));
            EXPECT_EQ(socket.events[0].caisse["cid"], JsonText::toStd(caisses[0]->cid.value_or(QString())));
            // The event notes whether it was sent before the write reached the disk; the right
            // content sent too early must still fail.
            EXPECT_FALSE(socket.events[0].beforeTheDisk) << "told while the session was not on the disk";
        }
        // Drops this round's home and runs its deferred deletes, so that no old dialog or listener
        // is left for the next round to find.
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
