#include "home.h"
#include "home/home_navigation.h"
#include "registration/begin.h"
#include "registration/create_shop.h"
#include "registration/make_updates.h"
#include "registration/opt.h"
#include "registration/qr_login.h"
#include "registration/register.h"
#include "registration_fixture.h"
#include "services/sync/full_sync_run.h"

#include <QLabel>

namespace {

// Adds the steps the roads have in common to the window and service of the base. The helpers look
// at the page now on top, so a page pointer is good only until the window is replaced or the page
// is popped.
class SignInRoadTest : public RegistrationFixture
{
protected:
    // Welcome → telephone sign-in on a narrow window, number typed and sent.
    Register *startWithNumber(const QString &number, bool grab = false)
    {
        // 800 pixels lie under the 900 at which Begin turns wide; in the wide form the same button
        // would lead to the QR screen.
        show(new Begin, QSize(800, 900));
        if (grab) {
            TestWait::settleAnimations(window.get()); // the entrance fade
            grabBoth(QStringLiteral("signin_welcome"));
        }
        // grabBoth leaves the window at 1280 by 800, which is wide, so the narrow size has to be
        // set again before the tap.
        window->resize(800, 900);
        settle();
        QTest::mouseClick(find<QPushButton>("startButton"), Qt::LeftButton);
        (void)QTest::qWaitFor([this] { return qobject_cast<Register *>(window->currentPage()) != nullptr; }, 3000);
        TestWait::settleAnimations(window.get());
        auto *screen = qobject_cast<Register *>(window->currentPage());
        // Null tells the caller that the telephone screen never came; a test that goes on with the
        // screen asserts on it first.
        if (!screen)
            return nullptr;
        type("phoneField", number);
        if (grab)
            grabBoth(QStringLiteral("signin_number"));
        click("continueButton");
        return screen;
    }

    // Null while another page is on top, so it also serves as the condition of a wait for the code
    // screen.
    Opt *currentOpt() const { return qobject_cast<Opt *>(window->currentPage()); }

    // The token the service issued (for the log check).
    QStringList issuedTokens()
    {
        QStringList out;
        // The tokens are read from the fields of recorded requests, that is, from what the app
        // sent back to these four endpoints. A request without a token yields an empty string.
        for (const char *endpoint : {"verifOtp", "sendOtp", "createPassword", "getShop"}) {
            for (const Json &r : requestsFor(endpoint))
                out << JsonText::toQString(r["fields"].value("token", std::string()));
        }
        // Every string contains the empty one, so a single empty entry would make
        // expectNoSecretLogged fail on each captured line.
        out.removeAll(QString());
        return out;
    }
};

} // namespace

TEST_F(SignInRoadTest, aNewUserGoesFromTheWelcomeScreenToTheShopCreation)
{
    // The code is fixed beforehand so that the test can type it. No account is seeded, which is
    // why the number leads to the name dialog and not to the security code.
    ASSERT_TRUE(service->seed({{"otpCode", "908172"}}));
    Register *screen = startWithNumber(QStringLiteral("701234567"), true);
    ASSERT_NE(screen, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(dialogName(), QStringLiteral("nameDialog"), 3000);
    type("nameField", QStringLiteral("Fatou Ndiaye"));
    grabBoth(QStringLiteral("signin_name"));
    click("nameContinueButton");
    QTRY_VERIFY_WITH_TIMEOUT(currentOpt(), 3000);
    TestWait::settleAnimations(window.get());
    EXPECT_EQ(find<QLabel>("optTitle")->text(), QStringLiteral("Vérification"));
    type("codeField", QStringLiteral("90817"));
    grabBoth(QStringLiteral("signin_sms_code"));
    click("verifyButton"); // five characters: nothing
    // An absent request can't be waited for, so the list has to stay empty for a while instead.
    EXPECT_STAYS(requestsFor("verifOtp").empty(), 100);
    // type adds to what the field holds: "90817" and "2" make "908172", and the sixth character
    // sends it without a tap on the button.
    type("codeField", QStringLiteral("2"));
    QTRY_COMPARE_WITH_TIMEOUT(dialogName(), QStringLiteral("createPasswordDialog"), 3000);
    const Json verif = requestsFor("verifOtp");
    ASSERT_EQ(verif.size(), 1u);
    EXPECT_EQ(verif[0]["fields"]["code"], "908172");
    EXPECT_EQ(verif[0]["fields"]["tel"], "701234567");
    // The field marks a forgotten code; the reset road further down expects "1" here, a first
    // sign-up must not send it at all.
    EXPECT_FALSE(verif[0]["fields"].contains("mot_de_passe_oublie"));
    EXPECT_EQ(find<QLabel>("dialogTitle") ? shown<QLabel>("dialogTitle")->text() : QString(),
              QStringLiteral("Créer un code de sécurité"));

    // Each row breaks one rule: nothing typed, five digits, then six characters of which one is a
    // space. The last has the right length, so only the digits rule can refuse it.
    const std::pair<QString, QString> invalid[] = {
        {QString(), QStringLiteral("Veuillez entrer un code")},
        {QStringLiteral("13579"), QStringLiteral("Le code doit contenir 6 chiffres")},
        {QStringLiteral("135 79"), QStringLiteral("Le code doit contenir uniquement des chiffres")},
    };
    for (const auto &[code, message] : invalid) {
        // type appends, so without clearing, a row would be judged together with the text of the
        // one before it.
        shown<QLineEdit>("newSecurityCodeField")->clear();
        type("newSecurityCodeField", code);
        click("createButton");
        // The label may not be shown yet when the check first runs, so its presence is tested
        // before its text on each try.
        QTRY_VERIFY(shown<QLabel>("newSecurityCodeMessage") && shown<QLabel>("newSecurityCodeMessage")->text() == message);
    }
    type("newSecurityCodeField", QStringLiteral("13579111")); // the field takes no seventh character
    EXPECT_EQ(shown<QLineEdit>("newSecurityCodeField")->text().size(), 6);
    shown<QLineEdit>("newSecurityCodeField")->clear();
    type("newSecurityCodeField", QStringLiteral("135791"));
    grabBoth(QStringLiteral("signin_new_security_code"));
    click("createButton");
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<CreateShop *>(window->currentPage()), 3000);
    EXPECT_TRUE(requestsFor("createPassword").size() == 1u);
    EXPECT_EQ(requestsFor("createPassword")[0]["version"], "v3");
    EXPECT_EQ(requestsFor("createPassword")[0]["fields"]["password"], "135791");
    EXPECT_EQ(prefs().getString("createShop"), QStringLiteral("1"));
    EXPECT_EQ(prefs().getBool("otp_verified"), true);
    EXPECT_EQ(prefs().getString("myshop"), QStringLiteral("active"));
    EXPECT_EQ(prefs().getString("name"), QStringLiteral("Fatou Ndiaye"));
    // Nothing of the codes is kept on the device.
    const QString stored = [this] {
        // The preference file is searched as plain text, so a code would be found under whatever
        // key it was stored.
        QFile file(prefs().filePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    EXPECT_FALSE(stored.contains(QStringLiteral("135791")));
    EXPECT_FALSE(stored.contains(QStringLiteral("908172")));
    expectNoSecretLogged(issuedTokens() << QStringLiteral("135791") << QStringLiteral("908172")
                                        << QString::fromLatin1(signatureValue));
}

TEST_F(SignInRoadTest, aReturningUserSignsInWithTheSecurityCodeAndReachesTheHome)
{
    // The shop's settings travel as JSON text inside the record, not as a nested object, hence the
    // raw string.
    seedAccounts({{"id", "34"}, {"nom", "Boutique Awa"}, {"typebise", "1"}, {"settings", R"({"caisse":"0"})"}});
    Register *screen = startWithNumber(QStringLiteral("771234567"));
    ASSERT_NE(screen, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(dialogName(), QStringLiteral("passwordLoginDialog"), 3000);
    type("securityCodeField", QStringLiteral("246810"));
    grabBoth(QStringLiteral("signin_security_code"));
    click("loginButton");
    MakeUpdates *sync = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((sync = qobject_cast<MakeUpdates *>(window->currentPage())), 3000);
    grabBoth(QStringLiteral("signin_make_updates"));
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<Home *>(window->currentPage()), 5000);
    TestWait::settleAnimations(window.get());
    grabBoth(QStringLiteral("signin_home"));
    EXPECT_EQ(prefs().getString("shopid"), QStringLiteral("34"));
    // The value comes from the account's "id", 5, and not from its "uid", which is "u-5".
    EXPECT_EQ(prefs().getString("user_id"), QStringLiteral("5"));
    EXPECT_EQ(prefs().getString("role"), QStringLiteral("4"));
    EXPECT_EQ(requestsFor("switcher").size(), 1u);
    expectNoSecretLogged(issuedTokens() << QStringLiteral("246810") << QString::fromLatin1(signatureValue));
}

namespace {

// The sidebar's entries at its first paint: what a user sees before
// anything loaded later can change it.
class FirstPaintWatcher : public QObject
{
public:
    // Installed on the application, it sees the events of all its widgets and lets through every
    // one: it returns false on each path, so nothing is held back. A filter runs before the widget
    // handles the event, so the labels read are the ones about to be painted.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (painted || event->type() != QEvent::Paint || !qobject_cast<HomeDestinationEntry *>(watched))
            return false;
        // Climbs from the painted entry to the sidebar that holds it. An entry outside a sidebar
        // doesn't count, and the watcher goes on waiting.
        QWidget *w = static_cast<QWidget *>(watched);
        while (w && !qobject_cast<HomeNavigation *>(w))
            w = w->parentWidget();
        if (!w)
            return false;
        // Set once, so later paints return at the top and the list keeps its first state.
        painted = true;
        for (const HomeDestinationEntry *entry : static_cast<HomeNavigation *>(w)->entries())
            entries << entry->label();
        return false;
    }
    bool painted = false;
    QStringList entries;
};

} // namespace

TEST_F(SignInRoadTest, theSidebarIsWholeAtItsFirstPaintAfterTheSignIn)
{
    // A restaurant: its home opens on the sidebar, not on the empty catalogue's gate.
    seedAccounts({{"id", "34"}, {"nom", "Chez Awa"}, {"typebise", "5"},
                  {"settings", R"({"caisse":"0","conventions":"1","labo_menu":"1"})"}});
    FirstPaintWatcher watcher;
    // Goes in before the sign-in starts, because the home may paint its sidebar as soon as it
    // opens.
    qApp->installEventFilter(&watcher);
    startWithNumber(QStringLiteral("771234567"));
    QTRY_COMPARE_WITH_TIMEOUT(dialogName(), QStringLiteral("passwordLoginDialog"), 3000);
    type("securityCodeField", QStringLiteral("246810"));
    click("loginButton");
    // The limit has to cover the synchronisation screen as well as the opening of the home.
    QTRY_VERIFY_WITH_TIMEOUT(watcher.painted, 8000);
    qApp->removeEventFilter(&watcher);
    // Config's own load of the switches from the service then changes nothing.
    auto *navigation = window->findChild<HomeNavigation *>();
    ASSERT_NE(navigation, nullptr);
    for (HomeDestinationEntry *entry : navigation->entries())
        if (entry->label() == QStringLiteral("Config"))
            QTest::mouseClick(entry, Qt::LeftButton);
    // The recorded request shows that the load was really asked for; comparing earlier would only
    // set the first paint against itself.
    QTRY_VERIFY_WITH_TIMEOUT(!requestsFor("settings").empty(), 5000);
    settle();
    QStringList now;
    for (const HomeDestinationEntry *entry : navigation->entries())
        now << entry->label();
    // Both labels are looked for by name, because the comparison below would also hold if they
    // were missing from both lists.
    EXPECT_TRUE(watcher.entries.contains(QStringLiteral("Sessions"))) << watcher.entries.join(u',').toStdString();
    EXPECT_TRUE(watcher.entries.contains(QStringLiteral("Labo"))) << watcher.entries.join(u',').toStdString();
    EXPECT_EQ(watcher.entries, now);
}

TEST_F(SignInRoadTest, theForgottenCodeRoadSetsANewCodeThatThenSignsIn)
{
    seedAccounts();
    Register *screen = startWithNumber(QStringLiteral("771234567"));
    ASSERT_NE(screen, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(dialogName(), QStringLiteral("passwordLoginDialog"), 3000);
    click("dialogForgotLink");
    // Waits for the reset flag too, so an ordinary code screen would not pass for the one opened
    // by the forgotten-code link.
    QTRY_VERIFY_WITH_TIMEOUT(currentOpt() && currentOpt()->resetPassword(), 3000);
    TestWait::settleAnimations(window.get());
    EXPECT_EQ(find<QLabel>("optTitle")->text(), QStringLiteral("Réinitialisation"));
    type("codeField", QStringLiteral("123456"));
    QTRY_COMPARE_WITH_TIMEOUT(dialogName(), QStringLiteral("createPasswordDialog"), 3000);
    EXPECT_EQ(shown<QPushButton>("createButton")->text(), QStringLiteral("Réinitialiser"));
    type("newSecurityCodeField", QStringLiteral("975310"));
    click("createButton");
    // Either page will do: the synchronisation may already have given way to the home between two
    // looks at the window.
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MakeUpdates *>(window->currentPage()) ||
                                 qobject_cast<Home *>(window->currentPage()),
                             3000);
    const Json created = requestsFor("createPassword");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0]["fields"]["mot_de_passe_oublie"], "1");
    // The mark goes with both requests of this road, the check of the SMS code and the setting of
    // the new one.
    EXPECT_EQ(requestsFor("verifOtp")[0]["fields"]["mot_de_passe_oublie"], "1");
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<Home *>(window->currentPage()), 5000);

    // The new code signs in; the old one no longer does.
    prefs().remove("token");
    screen = startWithNumber(QStringLiteral("771234567"));
    ASSERT_NE(screen, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(dialogName(), QStringLiteral("passwordLoginDialog"), 3000);
    type("securityCodeField", QStringLiteral("246810"));
    click("loginButton");
    QTRY_COMPARE_WITH_TIMEOUT(shown<QLabel>("dialogError") ? shown<QLabel>("dialogError")->text() : QString(),
                              QStringLiteral("Code incorrect. Veuillez réessayer."), 3000);
    // The refused code is still in the dialog's field, and typing would add to it.
    shown<QLineEdit>("securityCodeField")->clear();
    type("securityCodeField", QStringLiteral("975310"));
    click("loginButton");
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MakeUpdates *>(window->currentPage()), 3000);
}

// Each verification answer the SMS-code screen may get.
TEST_F(SignInRoadTest, theSmsCodeScreenShowsEachRefusalInFrench)
{
    struct Case {
        const char *name;
        Json shape;
        QString message;
    };
    QString deep;
    // Builds objects nested 41 deep around a 1; with two rounds instead of 41 it would be
    // {"a":{"a":1}}. The text is well-formed JSON, and the row expects the plain refusal, not the
    // message for an invalid answer.
    for (int i = 0; i < 41; ++i)
        deep += QStringLiteral("{\"a\":");
    deep += u'1';
    for (int i = 0; i < 41; ++i)
        deep += u'}';
    // A text sent by the server, in "message" or "error", is shown as it is, and a refusal without
    // one reads "Code incorrect". An HTML page and other text that isn't JSON have different
    // messages, and a failing status puts its number in the message. The hanging row ends through
    // the 600 ms limit set by the fixture, well inside the 3000 ms waited below.
    const Case cases[] = {
        {"explicit refusal with data", {{"body", {{"success", false}, {"data", Json::object()}}}}, QStringLiteral("Code incorrect")},
        {"refusal with id", {{"body", {{"status", "error"}, {"id", 5}, {"message", "Code expiré"}}}}, QStringLiteral("Code expiré")},
        {"error field", {{"body", {{"error", "Trop de tentatives"}, {"uid", "u"}}}}, QStringLiteral("Trop de tentatives")},
        {"success as text", {{"body", {{"success", "true"}}}}, QStringLiteral("Code incorrect")},
        {"status 502", {{"status", 502}}, QStringLiteral("Erreur serveur (502)")},
        {"HTML with 200", {{"raw", "<html><body>oops</body></html>"}}, QStringLiteral("Erreur serveur: réponse invalide")},
        {"not JSON", {{"raw", "ok"}}, QStringLiteral("Erreur: réponse serveur invalide")},
        {"data not an object", {{"body", {{"success", true}, {"data", "x"}}}}, QStringLiteral("Erreur: réponse serveur invalide")},
        {"too deep", {{"raw", deep.toStdString()}}, QStringLiteral("Code incorrect")},
        {"hang", {{"hang", true}}, QStringLiteral("La requête a pris trop de temps. Veuillez réessayer.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The reset comes before the seed, so that each row starts with its own shape and nothing
        // from the last.
        ASSERT_TRUE(service->reset());
        ASSERT_TRUE(service->seed({{"verifOtp", c.shape}}));
        auto *opt = show(new Opt(QStringLiteral("771234567"), QStringLiteral("tok-opt"), false));
        type("codeField", QStringLiteral("654321"));
        // The request is awaited first: the screen is also idle before it sends, so waiting for
        // idleness alone could end too early.
        QTRY_VERIFY_WITH_TIMEOUT(!requestsFor("verifOtp").empty(), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(!opt->isBusy(), 3000);
        EXPECT_EQ(opt->errorText(), c.message);
        // A refusal must neither open the dialog for a new security code nor leave a role or token
        // behind.
        EXPECT_TRUE(dialogName().isEmpty());
        EXPECT_FALSE(prefs().contains("role"));
        EXPECT_FALSE(prefs().contains("token"));
    }
    // With a letter, the server's refusal is shown the same way.
    ASSERT_TRUE(service->reset());
    auto *opt = show(new Opt(QStringLiteral("771234567"), QStringLiteral("tok-opt"), false));
    type("codeField", QStringLiteral("12a456"));
    QTRY_VERIFY_WITH_TIMEOUT(!requestsFor("verifOtp").empty() && !opt->isBusy(), 3000);
    EXPECT_EQ(opt->errorText(), QStringLiteral("Session expirée, recommencez"));
}

TEST_F(SignInRoadTest, aFailedShopLookUpIsNotAMissingShopAndTryingAgainRepeatsOnlyTheLookUp)
{
    seedAccounts();
    // Only the shop look-up fails; the code itself is still accepted, which puts the failure
    // between the two requests.
    ASSERT_TRUE(service->seed({{"getShop", {{"status", 500}}}}));
    ASSERT_TRUE(service->seed({{"connected", {{"body", {{"token", "tok-781"}, {"nom", "Moussa"}}}}}}));
    ASSERT_TRUE(service->seed({{"tokens", {{"tok-781", "781112233"}}}}));
    // seedAccounts gives this number no security code, so the account is seeded again with one.
    ASSERT_TRUE(service->seed({{"accounts", {{"781112233", {{"nom", "Moussa Ba"}, {"securityCode", "112233"},
                                                            {"id", "6"}, {"shopid", "34"}}}}}}));
    auto *opt = show(new Opt(QStringLiteral("781112233"), QStringLiteral("tok-781"), false));
    type("codeField", QStringLiteral("123456"));
    const QString failed = QStringLiteral("Impossible de charger votre boutique. Vérifiez votre connexion puis réessayez.");
    QTRY_COMPARE_WITH_TIMEOUT(opt->errorText(), failed, 3000);
    EXPECT_FALSE(opt->isBusy());
    EXPECT_EQ(topName(), QStringLiteral("opt"));
    // "createShop" would send a user who has a shop to create another, and the other keys would
    // leave a sign-in half done.
    for (const char *key : {"createShop", "token", "otp_verified", "user_id", "shopid"})
        EXPECT_FALSE(prefs().contains(QString::fromLatin1(key))) << key;
    grabBoth(QStringLiteral("signin_shop_lookup_failed"));

    // The network is back: "Vérifier" looks the shop up again, without a new code.
    ASSERT_TRUE(service->seed({{"getShop", nullptr}}));
    // The code is neither cleared nor typed again; the tap alone has to resume after the accepted
    // code.
    click("verifyButton");
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MakeUpdates *>(window->currentPage()), 3000);
    // One verification in all, and two look-ups: the failed one and the repeat.
    EXPECT_EQ(requestsFor("verifOtp").size(), 1u);
    EXPECT_EQ(requestsFor("getShop").size(), 2u);
    EXPECT_EQ(prefs().getString("user_id"), QStringLiteral("6"));
    EXPECT_FALSE(prefs().contains("createShop"));
}

TEST_F(SignInRoadTest, onlyAnExplicitAcceptanceOrAUserFieldAcceptsACode)
{
    // A sign of refusal outweighs the rest: "error" beside a true "success" is refused, and so is
    // an error status beside a "uid". Only a real true counts, not the text "true", and a user
    // field that is null doesn't count as present.
    const std::pair<Json, bool> cases[] = {
        {{{"success", true}}, true},
        {{{"valid", true}}, true},
        {{{"status", "success"}}, true},
        {{{"data", Json::object()}}, true},
        {{{"role", "4"}}, true},
        {{{"success", false}, {"data", Json::object()}}, false},
        {{{"status", "error"}, {"uid", "u"}}, false},
        {{{"error", "x"}, {"success", true}}, false},
        {{{"success", "true"}}, false},
        {{{"id", nullptr}, {"message", "non"}}, false},
        {Json::object(), false},
    };
    // The answer is printed on failure, since the rows have no names.
    for (const auto &[answer, accepted] : cases)
        EXPECT_EQ(SignInAnswers::acceptsCode(answer), accepted) << answer.dump();
}

TEST_F(SignInRoadTest, theWelcomeScreenFollowsTheWidthAtTheTap)
{
    // 900 is the smallest width with the wide form; the second half of the test goes one pixel
    // below it.
    auto *begin = show(new Begin, QSize(900, 800));
    EXPECT_TRUE(begin->isWideForm());
    EXPECT_NE(shown<QLabel>("featuresHeading"), nullptr);
    EXPECT_EQ(window->findChildren<QLabel *>("featureDescription").size(), 3);
    begin->start();
    QTRY_VERIFY(qobject_cast<QrLogin *>(window->currentPage()));
    TestWait::settleAnimations(window.get());
    auto *first = qobject_cast<QrLogin *>(window->currentPage());
    ASSERT_NE(first, nullptr);
    // Copied out of the page, because the pop that follows may destroy it before the comparison.
    const qint64 firstIdentity = first->identity();
    window->pop();
    TestWait::settleAnimations(window.get());
    begin->start();
    QTRY_VERIFY(qobject_cast<QrLogin *>(window->currentPage()));
    TestWait::settleAnimations(window.get());
    auto *second = qobject_cast<QrLogin *>(window->currentPage());
    ASSERT_NE(second, nullptr);
    // Opening the QR screen a second time must give a new identity, not bring back the first.
    EXPECT_NE(second->identity(), firstIdentity);
    grabBoth(QStringLiteral("signin_qr_placeholder"));
    click("phoneModeButton");
    QTRY_COMPARE(topName(), QStringLiteral("register"));
    TestWait::settleAnimations(window.get());
    // Two pops, each left to finish its animation, bring the welcome screen back to the top.
    window->pop();
    TestWait::settleAnimations(window.get());
    window->pop();
    TestWait::settleAnimations(window.get());

    // Narrowed after the last layout: the tap goes by the width now.
    window->resize(899, 800);
    settle();
    EXPECT_FALSE(begin->isWideForm());
    EXPECT_EQ(shown<QLabel>("featuresHeading"), nullptr);
    // shown skips hidden labels, while findChildren counts them too, so the three titles below are
    // counted whether visible or not.
    EXPECT_EQ(shown<QLabel>("featureDescription"), nullptr);
    EXPECT_EQ(window->findChildren<QLabel *>("featureTitle").size(), 3);
    // The same call that led to the QR screen at 900 pixels must now lead to the telephone screen.
    begin->start();
    QTRY_COMPARE(topName(), QStringLiteral("register"));
}
