/*
 * Checks the telephone sign-in screen by typing and clicking as a user would, with a local test
 * service giving prepared answers. The usual path is to seed an answer, open a fresh screen, enter
 * a number, press one of the two buttons, wait until the screen is no longer busy, then compare
 * the page, dialog, message and fields sent. Both buttons call the same `connected` endpoint, and
 * the answer decides between the code screen, the password dialog, the name dialog and an error.
 * Further tests cover the two dialogs, the conversion of answers into preferences, and the
 * animations.
 */
#include "registration/opt.h"
#include "registration/register.h"
#include "registration/sign_in_widgets.h"
#include "registration_fixture.h"
#include "support/grab.h"
#include "ui/still_shown.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>

namespace {

class RegisterTest : public RegistrationFixture
{
protected:
    Register *openRegister()
    {
        auto *screen = show(new Register);
        return screen;
    }
    // A missing label and a hidden one both read as an empty message. Visibility is asked relative
    // to the window, so the result does not depend on whether the window itself is on screen.
    QString fieldMessage() const
    {
        auto *label = find<QLabel>("phoneMessage");
        return label && label->isVisibleTo(window.get()) ? label->text() : QString();
    }
};

} // namespace

TEST_F(RegisterTest, theFieldTakesNineDigitsGroupedTwoThreeTwoTwo)
{
    openRegister();
    // Letters, dashes and spaces are dropped and the first nine digits kept: 7a7-12 3456789 gives
    // 771234567, shown as 77 123 45 67, and the final 8 and 9 are lost. The extra 0 typed
    // afterwards changes nothing, as the field is already full.
    type("phoneField", QStringLiteral("7a7-12 3456789"));
    EXPECT_EQ(find<QLineEdit>("phoneField")->text(), QStringLiteral("77 123 45 67"));
    type("phoneField", QStringLiteral("0"));
    EXPECT_EQ(find<QLineEdit>("phoneField")->text(), QStringLiteral("77 123 45 67"));
    // An unfinished number is grouped as far as it goes, with no space at the end.
    EXPECT_EQ(Register::formatPhone(QStringLiteral("7712")), QStringLiteral("77 12"));
}

TEST_F(RegisterTest, anInvalidNumberShowsItsMessageAndSendsNothing)
{
    // One row for each rule: nothing typed, eight digits, and nine digits that start with 6. Both
    // buttons apply the same rules, so each message has to hold for the forgotten-code link too.
    const std::pair<QString, QString> cases[] = {
        {QString(), QStringLiteral("Veuillez entrer votre numéro de téléphone")},
        {QStringLiteral("77123456"), QStringLiteral("Le numéro doit contenir 9 chiffres")},
        {QStringLiteral("671234567"), QStringLiteral("Le numéro doit commencer par 7 suivi d'un chiffre (70-79)")},
    };
    for (const auto &[typed, message] : cases) {
        SCOPED_TRACE(typed.toStdString());
        openRegister();
        type("phoneField", typed);
        click("continueButton");
        QTRY_COMPARE(fieldMessage(), message);
        click("forgotLink");
        QTRY_COMPARE(fieldMessage(), message);
    }
    // Checked once after all the rows, since not one of them may have reached the service.
    EXPECT_TRUE(requestsFor("connected").empty());
}

// What the screen does with each form of `connected` answer.
TEST_F(RegisterTest, theConnectedAnswerChoosesTheRoad)
{
    struct Case {
        const char *name;
        Json shape;
        QString page;    // the screen on top afterwards
        QString dialog;  // the dialog open over it
        QString message; // the screen's error message
    };
    const QString generic = QStringLiteral("Une erreur est survenue. Veuillez réessayer.");
    // Small differences decide the road. The text "null" counts as no password. An empty nom asks
    // for a name even when `name` is filled, while a null nom falls back to `name`. Text before
    // the object is skipped, and of two objects the first is used: the second one's empty token
    // would have given an error. A list is refused although it holds a token, and status 201 is a
    // server error whatever its body says.
    const Case cases[] = {
        {"name, no code", {{"body", {{"token", "t1"}, {"nom", "Awa"}}}}, "opt", "", ""},
        {"password null", {{"body", {{"token", "t1"}, {"nom", "Awa"}, {"password", "null"}}}}, "opt", "", ""},
        {"password set", {{"body", {{"token", "t1"}, {"nom", "Awa"}, {"password", "x"}}}}, "register", "passwordLoginDialog", ""},
        {"nom empty, name given", {{"body", {{"token", "t1"}, {"nom", ""}, {"name", "Awa"}}}}, "register", "nameDialog", ""},
        {"nom null, name given", {{"body", {{"token", "t1"}, {"nom", nullptr}, {"name", "Awa"}}}}, "opt", "", ""},
        {"warning line first", {{"raw", "Warning: deprecated in x.php\n{\"token\":\"t1\",\"nom\":\"Awa\"}"}}, "opt", "", ""},
        {"two objects", {{"raw", "{\"token\":\"t1\",\"nom\":\"A\"},{\"token\":\"\"}"}}, "opt", "", ""},
        {"a list", {{"body", Json::array({{{"token", "t1"}}})}}, "register", "", generic},
        {"HTML without brace", {{"raw", "<html><body>Erreur</body></html>"}}, "register", "", generic},
        {"HTML with empty object", {{"raw", "<html>{}</html>"}}, "register", "",
         QStringLiteral("Erreur lors de la récupération du token. Veuillez réessayer.")},
        {"status 201", {{"status", 201}, {"body", {{"token", "t1"}}}}, "register", "",
         QStringLiteral("Erreur serveur. Veuillez réessayer plus tard.")},
        {"empty body", {{"raw", "  "}}, "register", "", QStringLiteral("Réponse vide du serveur. Veuillez réessayer.")},
        {"hang", {{"hang", true}}, "register", "", generic},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(service->reset());
        ASSERT_TRUE(service->seed({{"connected", c.shape}}));
        auto *screen = openRegister();
        type("phoneField", QStringLiteral("771234567"));
        click("continueButton");
        // The screen has to give up by itself on the row that hangs, within these three seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), 3000);
        QTRY_COMPARE(topName(), c.page);
        QTRY_COMPARE(dialogName(), c.dialog);
        EXPECT_EQ(screen->errorMessage(), c.message);
        // The same page also serves the forgotten-code road, so its mode is checked whenever it
        // opens here.
        if (auto *opt = qobject_cast<Opt *>(window->currentPage())) {
            EXPECT_FALSE(opt->resetPassword());
        }
        const Json sent = requestsFor("connected");
        ASSERT_EQ(sent.size(), 1u);
        // The whole object is compared, so an additional field fails the test too. In particular,
        // the forgotten-code field must not be sent on this road.
        EXPECT_EQ(sent[0]["fields"], Json({{"tel", "771234567"}, {"signature", signatureValue}}));
    }
}

TEST_F(RegisterTest, withoutTheServiceNothingIsSentAndTheUserIsToldSo)
{
    // The test counts on nothing listening at this local port, so the connection fails instead of
    // waiting for an answer.
    qputenv("TEVO_API_URL", "http://127.0.0.1:9/");
    Settings::instance().reload();
    auto *screen = openRegister();
    type("phoneField", QStringLiteral("771234567"));
    click("continueButton");
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), 5000);
    EXPECT_EQ(screen->errorMessage(), QStringLiteral("Aucune connexion internet. Veuillez vérifier votre connexion."));
    // The number stays for another try.
    EXPECT_EQ(screen->phoneDigits(), QStringLiteral("771234567"));
    // The device entry is written whether or not the service can be reached; the token needs an
    // answer.
    EXPECT_TRUE(prefs().contains("device"));
    EXPECT_FALSE(prefs().contains("token"));
}

// The installed program with no service configured: it does not claim the
// internet is down, it says a service is needed and where to give it, on
// both roads, and contacts nothing.
TEST_F(RegisterTest, withNoServiceConfiguredTheScreenSaysWhereToGiveIt)
{
    qunsetenv("TEVO_API_URL");
    Settings::instance().reload();
    // The message gives the path in the platform's own form, so the expected text has to be
    // converted in the same way before the two are compared.
    const QString conf = QDir::toNativeSeparators(Settings::instance().configFile());
    for (const char *button : {"continueButton", "forgotLink"}) {
        SCOPED_TRACE(button);
        auto *screen = openRegister();
        type("phoneField", QStringLiteral("771234567"));
        click(button);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), 3000);
        const QString message = screen->errorMessage();
        EXPECT_EQ(message, Settings::instance().missingServiceText());
        EXPECT_TRUE(message.startsWith(QStringLiteral("Aucun service n'est configuré sur cet ordinateur")))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("TEVO_API_URL"))) << message.toStdString();
        EXPECT_TRUE(message.contains(conf)) << message.toStdString();
        EXPECT_EQ(screen->phoneDigits(), QStringLiteral("771234567"));
    }
    grabToPng(window.get(), QStringLiteral("register_no_service"));
    // The test service is still running, so an empty list shows that neither button contacted it.
    EXPECT_TRUE(service->requests().empty());
}

// Both roads use one endpoint but read its answers differently. Here a token is enough, whether or
// not a password comes with it, and a missing token means that the number is unknown. HTML without
// a brace is reported as an invalid answer, where the other button shows the general error.
TEST_F(RegisterTest, theForgottenCodeRoadAnswers)
{
    struct Case {
        const char *name;
        Json shape;
        QString message; // empty: Opt opened in reset mode
    };
    const Case cases[] = {
        {"token and password", {{"body", {{"token", "t2"}, {"password", "1"}}}}, QString()},
        {"object after text", {{"raw", "Notice: x\n{\"token\":\"t2\"}"}}, QString()},
        {"no token", {{"body", {{"status", "error"}}}}, QStringLiteral("Numéro introuvable. Vérifiez votre téléphone ou créez un compte.")},
        {"not JSON", {{"raw", "page introuvable"}}, QStringLiteral("Réponse serveur invalide. Veuillez réessayer.")},
        {"HTML without brace", {{"raw", "<html>Erreur</html>"}}, QStringLiteral("Réponse serveur invalide. Veuillez réessayer.")},
        {"a list", {{"body", Json::array({{{"token", "t2"}}})}}, QStringLiteral("Une erreur est survenue. Veuillez réessayer.")},
        {"status 500", {{"status", 500}}, QStringLiteral("Erreur serveur. Veuillez réessayer plus tard.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(service->reset());
        ASSERT_TRUE(service->seed({{"connected", c.shape}}));
        auto *screen = openRegister();
        type("phoneField", QStringLiteral("771234567"));
        click("forgotLink");
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), 3000);
        // An empty message in the table marks the rows that succeed. They must open the code
        // screen in reset mode, which is what separates this road from the ordinary one.
        if (c.message.isEmpty()) {
            QTRY_VERIFY(qobject_cast<Opt *>(window->currentPage()));
            auto *opt = qobject_cast<Opt *>(window->currentPage());
            ASSERT_NE(opt, nullptr);
            EXPECT_TRUE(opt->resetPassword());
        } else {
            EXPECT_EQ(topName(), QStringLiteral("register"));
            EXPECT_EQ(screen->errorMessage(), c.message);
        }
        const Json sent = requestsFor("connected");
        ASSERT_EQ(sent.size(), 1u);
        // The field mot_de_passe_oublie is the one difference from the request that the other
        // button sends.
        EXPECT_EQ(sent[0]["fields"],
                  Json({{"tel", "771234567"}, {"signature", signatureValue}, {"mot_de_passe_oublie", "1"}}));
    }
}

TEST_F(RegisterTest, theNameDialogSendsTheTrimmedNameAndShowsARefusal)
{
    struct Case {
        const char *name;
        Json shape;
        QString message;
    };
    // Success is judged by the status, so an empty body with 200 is fine. With 400 the body is
    // shown to the user as it is, and a fixed sentence takes its place when the body is empty.
    const Case cases[] = {
        {"200 with an empty body", {{"raw", ""}}, QString()},
        {"400 with a sentence", {{"status", 400}, {"raw", "Numéro bloqué pour 24 h"}}, QStringLiteral("Numéro bloqué pour 24 h")},
        {"400 empty", {{"status", 400}, {"raw", ""}}, QStringLiteral("Erreur serveur. Veuillez réessayer.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(service->reset());
        // The empty nom is what makes the name dialog open; the token t3 has to come back in the
        // request that the dialog sends.
        ASSERT_TRUE(service->seed({{"connected", {{"body", {{"token", "t3"}, {"nom", ""}}}}}, {"sendOtp", c.shape}}));
        auto *screen = openRegister();
        type("phoneField", QStringLiteral("701234567"));
        click("continueButton");
        QTRY_COMPARE_WITH_TIMEOUT(dialogName(), QStringLiteral("nameDialog"), 3000);
        // Three spaces count as no name at all, so the dialog stays open with its own message.
        type("nameField", QStringLiteral("   "));
        click("nameContinueButton");
        QTRY_VERIFY(shown<QLabel>("nameMessage") && shown<QLabel>("nameMessage")->text() == QStringLiteral("Veuillez saisir un nom"));
        // Typing adds to what the field holds, so the spaces from the previous step have to be
        // removed first.
        shown<QLineEdit>("nameField")->clear();
        type("nameField", QStringLiteral("  awa diop "));
        click("nameContinueButton");
        QTRY_VERIFY_WITH_TIMEOUT(requestsFor("sendOtp").size() == 1u, 3000);
        // The service records the request before the screen has handled the answer, so a second
        // wait is needed before the page and the message are checked.
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), 3000);
        const Json sent = requestsFor("sendOtp");
        EXPECT_EQ(sent[0]["version"], "v3");
        // The name is trimmed and each word gets a capital: "  awa diop " is sent as "Awa Diop".
        EXPECT_EQ(sent[0]["fields"], Json({{"tel", "701234567"}, {"token", "t3"}, {"nom", "Awa Diop"}}));
        if (c.message.isEmpty()) {
            EXPECT_EQ(topName(), QStringLiteral("opt"));
        } else {
            EXPECT_EQ(topName(), QStringLiteral("register"));
            EXPECT_EQ(screen->errorMessage(), c.message);
        }
    }
    // Cancelling sends nothing and leaves no message.
    ASSERT_TRUE(service->reset());
    ASSERT_TRUE(service->seed({{"connected", {{"body", {{"token", "t3"}, {"nom", ""}}}}}}));
    auto *screen = openRegister();
    type("phoneField", QStringLiteral("701234567"));
    click("continueButton");
    QTRY_COMPARE_WITH_TIMEOUT(dialogName(), QStringLiteral("nameDialog"), 3000);
    click("cancelButton");
    // That nothing is sent can only be shown by watching for a while after the dialog has closed.
    EXPECT_STAYS(requestsFor("sendOtp").empty(), 400);
    EXPECT_TRUE(screen->errorMessage().isEmpty());
    EXPECT_FALSE(screen->isBusy());
}

// The security-code sign-in: what the code dialog accepts, and that nothing
// is written before the service says yes.
TEST_F(RegisterTest, theCodeDialogValidatesThenAcceptsOnlyWhatTheServiceAccepts)
{
    const QString refused = QStringLiteral("Code incorrect. Veuillez réessayer.");
    seedAccounts();
    auto *screen = openRegister();
    type("phoneField", QStringLiteral("771234567"));
    click("continueButton");
    QTRY_COMPARE_WITH_TIMEOUT(dialogName(), QStringLiteral("passwordLoginDialog"), 3000);
    // The rows break one rule each: no code, five digits, and six characters with a letter among
    // them. The field takes the letter, so it is the check on the button that refuses it.
    const std::pair<QString, QString> invalid[] = {
        {QString(), QStringLiteral("Veuillez entrer votre code")},
        {QStringLiteral("24681"), QStringLiteral("Le code doit contenir 6 chiffres")},
        {QStringLiteral("2468a0"), QStringLiteral("Le code doit contenir uniquement des chiffres")},
    };
    for (const auto &[code, message] : invalid) {
        shown<QLineEdit>("securityCodeField")->clear();
        type("securityCodeField", code);
        click("loginButton");
        QTRY_VERIFY(shown<QLabel>("securityCodeMessage") && shown<QLabel>("securityCodeMessage")->text() == message);
    }
    // The dialog has to catch all three codes by itself, before a request is made.
    EXPECT_TRUE(requestsFor("verifOtp").empty());

    // Five ways of not saying yes. Only a boolean true would be a yes, so the text "true" is
    // refused. The service's own sentence, "Mauvais code", is not shown either: a refusal, a
    // failed status and a lack of answer all give the same fixed message.
    const Json refusals[] = {
        {{"verifOtpPassword", {{"body", {{"success", false}, {"message", "Mauvais code"}}}}}},
        {{"verifOtpPassword", {{"body", {{"success", false}, {"data", Json::object()}}}}}},
        {{"verifOtpPassword", {{"body", {{"success", "true"}}}}}},
        {{"verifOtpPassword", {{"status", 502}}}},
        {{"verifOtpPassword", {{"hang", true}}}},
    };
    for (const Json &shape : refusals) {
        SCOPED_TRACE(shape.dump());
        ASSERT_TRUE(service->seed(shape));
        shown<QLineEdit>("securityCodeField")->clear();
        type("securityCodeField", QStringLiteral("246810"));
        click("loginButton");
        QTRY_COMPARE_WITH_TIMEOUT(shown<QLabel>("dialogError") ? shown<QLabel>("dialogError")->text() : QString(),
                                  refused, 3000);
        EXPECT_EQ(dialogName(), QStringLiteral("passwordLoginDialog"));
        // Neither the token from the first answer nor the mark of a verified code may be stored
        // while the dialog is still refusing.
        EXPECT_FALSE(prefs().contains("token"));
        EXPECT_FALSE(prefs().contains("otp_verified"));
    }
    const Json sent = requestsFor("verifOtp");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0]["fields"]["password"], "246810");
    EXPECT_EQ(sent[0]["fields"]["tel"], "771234567");
    // The names are compared as a list, so both the set of fields and their order are fixed. The
    // order is not alphabetical, which means that the Json type has to keep its keys as they were
    // inserted.
    EXPECT_EQ(std::vector<std::string>({"token", "password", "tel"}),
              [&] {
                  std::vector<std::string> keys;
                  for (const auto &item : sent[0]["fields"].items())
                      keys.push_back(item.key());
                  return keys;
              }());
    (void)screen;
}

TEST_F(RegisterTest, answerFieldsBecomeTheUserPreferences)
{
    // Read from `data` first, then from the answer; "default.png" is no avatar.
    const Json answer = {{"success", true},
                         {"role", "4"},
                         {"data", {{"id", 5}, {"uid", "u-5"}, {"nom", "Awa"}, {"avatar", "default.png"},
                                   {"droits", {{"stock", true}}}, {"agent", nullptr}}},
                         {"agent", "1"}};
    const auto writes = SignInAnswers::passwordLoginWrites(answer, "tok-x");
    // Fatal, because the loop below reads through the optional.
    ASSERT_TRUE(writes);
    QStringList keys;
    for (const auto &[key, value] : *writes)
        keys << key;
    // The order matters as well as the names: the two checks that follow pick entries by position,
    // 0 for user_id and 4 for user_droits.
    EXPECT_EQ(keys, (QStringList{"user_id", "uid", "role", "name", "user_droits", "agent", "token", "otp_verified"}));
    // The numeric id 5 is stored as text, and the rights object as compact JSON text.
    EXPECT_EQ(std::get<QString>(writes->at(0).second), QStringLiteral("5"));
    EXPECT_EQ(std::get<QString>(writes->at(4).second), QStringLiteral(R"({"stock":true})"));
    // When `data` is present but is not an object, the answer as a whole gives no writes, even
    // though it reports success.
    EXPECT_FALSE(SignInAnswers::passwordLoginWrites({{"success", true}, {"data", "texte"}}, "t"));

    struct Acttif {
        Json value;
        Preferences::Value stored;
    };
    // A number and a text that reads as a number are both stored as the integer 1. A boolean and
    // any other text stay text, so true becomes "true" and not 1.
    const Acttif acttif[] = {
        {1, qint64(1)}, {"1", qint64(1)}, {true, QStringLiteral("true")}, {"oui", QStringLiteral("oui")},
    };
    for (const Acttif &c : acttif) {
        const auto otp = SignInAnswers::otpWrites({{"success", true}, {"acttif", c.value}});
        ASSERT_TRUE(otp);
        ASSERT_EQ(otp->size(), 1);
        EXPECT_EQ(otp->at(0).first, QStringLiteral("user_acttif"));
        // The stored type counts too: the integer 1 and the text "1" are different values here.
        EXPECT_TRUE(otp->at(0).second == c.stored) << c.value.dump();
    }
}

// The opening: the badge springs in (elastic, 1.2 s), the content fades in
// and the card grows from 95 % (1 s); "Continuer" shrinks to 95 % over
// 200 ms when a valid number is sent, and a refused one brings it back.
TEST_F(RegisterTest, theBadgeSpringsTheCardGrowsAndTheButtonIsPressed)
{
    auto *screen = openRegister();
    // The animations are found by object name, so renaming one makes the lookup return null and
    // the assertion below stop the test.
    auto *spring = screen->findChild<QPropertyAnimation *>(QStringLiteral("badgeSpring"));
    auto *entrance = screen->findChild<QPropertyAnimation *>(QStringLiteral("entranceAnimation"));
    auto *press = screen->findChild<QPropertyAnimation *>(QStringLiteral("buttonPress"));
    ASSERT_TRUE(spring && entrance && press);
    EXPECT_EQ(spring->duration(), 1200);
    EXPECT_EQ(spring->easingCurve().type(), QEasingCurve::OutElastic);
    EXPECT_EQ(spring->propertyName(), QByteArray("spring"));
    EXPECT_EQ(entrance->duration(), 1000);
    EXPECT_EQ(press->duration(), 200);

    auto *badge = find<SignIn::Badge>("registerBadge");
    ASSERT_NE(badge, nullptr);
    // Both animations have to be over before the end values are read, and before setEntrance is
    // called by hand; a running one would write its own value over it.
    QTRY_VERIFY_WITH_TIMEOUT(spring->state() == QAbstractAnimation::Stopped && entrance->state() == QAbstractAnimation::Stopped, 5000);
    EXPECT_DOUBLE_EQ(badge->spring(), 1.0);
    EXPECT_DOUBLE_EQ(screen->cardScale(), 1.0);
    EXPECT_DOUBLE_EQ(screen->contentOpacity(), 1.0);

    // The curves: the card from 95 % (past its size on the way, the curve
    // overshoots), the content symmetric around the middle.
    screen->setEntrance(0.0);
    EXPECT_DOUBLE_EQ(screen->cardScale(), 0.95);
    EXPECT_DOUBLE_EQ(screen->contentOpacity(), 0.0);
    screen->setEntrance(0.5);
    EXPECT_GT(screen->cardScale(), 1.0);
    EXPECT_NEAR(screen->contentOpacity(), 0.5, 0.01);
    screen->setEntrance(1.0);
    grabToPng(window.get(), QStringLiteral("register_opened"));

    auto *button = find<SignIn::GradientButton>("continueButton");
    ASSERT_NE(button, nullptr);
    // An error from the service keeps this screen on top, so the button can still be looked at
    // after the request.
    ASSERT_TRUE(service->seed({{"connected", {{"status", 500}}}}));
    type("phoneField", QStringLiteral("771234567"));
    click("continueButton");
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy() && press->state() == QAbstractAnimation::Stopped, 3000);
    // The button stays pressed once the request is over, at a drawn size of 1 - 0.05 = 0.95.
    EXPECT_DOUBLE_EQ(button->press(), 1.0);
    EXPECT_DOUBLE_EQ(button->drawnScale(), 0.95);
    find<QLineEdit>("phoneField")->clear();
    // The field is now empty, so the number is refused. The button is back at full size straight
    // after the click, with no animation to wait for.
    click("continueButton");
    EXPECT_DOUBLE_EQ(button->press(), 0.0);
    EXPECT_DOUBLE_EQ(button->drawnScale(), 1.0);
}

// Caught mid-way, the badge is small and turned and the card not yet full size.
TEST_F(RegisterTest, midWayTheBadgeAndTheCardAreStillGrowing)
{
    auto *screen = openRegister();
    auto *spring = screen->findChild<QPropertyAnimation *>(QStringLiteral("badgeSpring"));
    auto *entrance = screen->findChild<QPropertyAnimation *>(QStringLiteral("entranceAnimation"));
    ASSERT_TRUE(spring && entrance);
    // The opening has to finish first. An animation that has stopped starts again from its
    // beginning, which gives the steps below a known starting point.
    QTRY_VERIFY_WITH_TIMEOUT(spring->state() == QAbstractAnimation::Stopped, 5000);
    for (QPropertyAnimation *animation : {spring, entrance}) {
        animation->start();
        // While paused, an animation keeps the time it is given; if it were running, the values
        // would have moved on before they were checked.
        animation->pause();
    }
    // That is 5 % of the 1200 ms. With Qt's default period an elastic curve first passes its end
    // value at 7.5 %, or 90 ms, so a time much later than this could find the badge larger than
    // its final size.
    spring->setCurrentTime(60);
    // At 15 % of its run the content has barely begun to appear, which the limit of 0.2 below
    // allows for.
    entrance->setCurrentTime(150);
    auto *badge = find<SignIn::Badge>("registerBadge");
    EXPECT_GT(badge->spring(), 0.0);
    EXPECT_LT(badge->spring(), 1.0);
    EXPECT_LT(screen->contentOpacity(), 0.2);
    QCoreApplication::processEvents(); // drawn mid-way, as the test set it
    grabToPng(window.get(), QStringLiteral("register_opening"));
}
