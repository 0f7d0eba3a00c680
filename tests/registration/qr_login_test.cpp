/*
 * Drives the QR sign-in screen against a local test service and checks what the user sees, what
 * the service received and what was stored. The fixture shortens the state's timings and points
 * the socket address at that service, so connecting, showing a code, renewing it or giving up
 * takes seconds at most. A typical test opens the screen, waits for a code, sends a socket event
 * to that screen's own socket id, then follows the request and the page change. Timings and
 * environment have to be in place before the screen is built. Two plain tests cover the helpers
 * for ids, colours and answers without a window.
 */
#include "core/dates/clock.h"
#include "platform/socketio/socket_io_client.h"
#include "registration/create_shop.h"
#include "registration/make_updates.h"
#include "registration/opt.h"
#include "registration/qr_login.h"
#include "registration/qr_login_state.h"
#include "registration/register.h"
#include "registration_fixture.h"
#include "services/sync/full_sync_run.h"
#include "ui/pictures/qr_code_view.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTcpServer>

namespace {

// The watchdog at 300 ms is shorter than a websocket attempt at 500 ms, so it can fire while such
// an attempt is still waiting. Keep that order when changing either number.
QrLoginState::Timings quickQrTimings()
{
    QrLoginState::Timings t;
    t.startDelayMs = 10;
    t.renewalMs = 400;
    t.countdownTickMs = 25; // 20 ticks outlast one renewal
    t.watchdogMs = 300;
    t.pauseMs = 20;
    t.remoteLoginMs = 500;
    t.websocketAttemptMs = 500;
    t.pollingAttemptMs = 250;
    t.mixedAttemptMs = 400;
    return t;
}

class QrLoginTest : public RegistrationFixture
{
protected:
    void SetUp() override
    {
        RegistrationFixture::SetUp();
        // A fatal assertion in the base set-up returns from that function only. Without this check
        // the lines below would go on to use a service that may not have started.
        if (HasFatalFailure())
            return;
        QrLoginState::setTimingsForTesting(quickQrTimings());
        // The address goes into the environment before the reload, because the settings take it up
        // when they are reloaded. With the two lines swapped the screen would work from the former
        // address.
        qputenv("TEVO_SOCKET_URL", service->baseUrl().toString().toUtf8());
        Settings::instance().reload();
    }
    void TearDown() override
    {
        // The override is set through a static method, so it outlives the screen and the test.
        // Clearing it keeps the short limits from reaching later tests in the same process.
        QrLoginState::setTimingsForTesting(std::nullopt);
        qunsetenv("TEVO_SOCKET_URL");
        RegistrationFixture::TearDown();
    }

    QrLogin *openQr(QSize size = QSize(1920, 1080))
    {
        return show(new QrLogin(Clock::millis()), size);
    }

    // Sends one socket event to a single connection, chosen by its socket id. The return type has
    // to be void for ASSERT_EQ to compile, and a failure leaves this helper only: the calling test
    // carries on and fails at its next wait.
    static void emitTo(const QString &socketId, const char *event, const Json &data)
    {
        ASSERT_EQ(service->postJson(QStringLiteral("/__test/socket/emit"),
                                    {{"event", event}, {"data", data}, {"to", JsonText::toStd(socketId)}})
                      .status,
                  200);
    }

    // An answer that does not parse gives an empty list, so the caller checks for emptiness before
    // it takes the last entry.
    static Json qrConnections()
    {
        const StandInService::Reply reply = service->get(QStringLiteral("/__test/socket"));
        const std::optional<Json> state = JsonText::parse(reply.body);
        return state ? (*state)["connections"] : Json::array();
    }
};

} // namespace

TEST(QrLoginCodes, theSessionIdAndTheCodeHaveTheirShape)
{
    const QString session = QrLoginState::makeSessionId(1765000000123);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^zav-1765000000123-[a-z0-9]{9}$")).match(session).hasMatch())
        << session.toStdString();
    // Same time, different id: the nine characters at the end are what separates two sessions
    // opened in the same millisecond.
    EXPECT_NE(QrLoginState::makeSessionId(1765000000123), session);
    // A socket id with "-" is written whole.
    EXPECT_EQ(QrLoginState::remoteLoginCodeFor(QStringLiteral("ab-cd-ef"), 1765000000999),
              QStringLiteral("zav-ab-cd-ef-1765000000999"));
    // The pairs sit on both sides of each edge of the countdown: 11 to 20, 6 to 10 and 0 to 5
    // seconds each have one colour, and the colour changes between 11 and 10 and between 6 and 5.
    EXPECT_EQ(QrLogin::badgeColor(11), QrLogin::badgeColor(20));
    EXPECT_NE(QrLogin::badgeColor(10), QrLogin::badgeColor(11));
    EXPECT_EQ(QrLogin::badgeColor(6), QrLogin::badgeColor(10));
    EXPECT_NE(QrLogin::badgeColor(5), QrLogin::badgeColor(6));
    EXPECT_EQ(QrLogin::badgeColor(0), QrLogin::badgeColor(5));
}

// The values "ev-token" and "ev-shop" stand for what the socket event carried. A field in the
// answer wins over them, and they fill in when the answer has none; a telephone has no such
// fallback and stays empty.
TEST(QrLoginCodes, aRemoteLoginAnswerIsReadFromItsSources)
{
    struct Case {
        const char *name;
        int status;
        const char *body;
        bool accepted;
        bool success;
        const char *token;
        const char *tel;
        const char *shop;
    };
    // Acceptance and success are separate. An answer is accepted when the status is exactly 200
    // and an object can be read from it, so 201 is turned down even with a good body. Text in
    // front of the object is passed over in the row that starts with markup, but not in the one
    // that starts with plain words. The text "true" is accepted yet does not count as success; the
    // boolean or a status of "success" does.
    const Case cases[] = {
        {"success and data", 200, R"({"success":true,"data":{"token":"T2","telephone":"770000001"}})", true, true, "T2",
         "770000001", "ev-shop"},
        {"status success, no token", 200, R"({"status":"success","tel":"771","shopID":"9"})", true, true, "ev-token", "771", "9"},
        {"html preamble", 200, "<br><b>Notice</b>{\"success\":true,\"shopid\":\"12\"}", true, true, "ev-token", "", "12"},
        {"noise before json", 200, "Notice {\"success\":true}", false, false, "", "", ""},
        {"success as text", 200, R"({"success":"true","token":"X"})", true, false, "X", "", "ev-shop"},
        {"blank", 200, "  \n ", false, false, "", "", ""},
        {"created", 201, R"({"success":true})", false, false, "", "", ""},
        {"not an object", 200, "[1,2]", false, false, "", "", ""},
    };
    for (const Case &c : cases) {
        const auto answer = QrLoginState::readRemoteLoginAnswer(c.status, QByteArray(c.body), QStringLiteral("ev-token"),
                                                                QStringLiteral("ev-shop"));
        // This has to be fatal: if an answer were missing where one is expected, the checks below
        // would read an empty optional. For the rows that expect a refusal, the remaining columns
        // are not looked at.
        ASSERT_EQ(answer.has_value(), c.accepted) << c.name;
        if (!answer)
            continue;
        EXPECT_EQ(answer->success, c.success) << c.name;
        EXPECT_EQ(answer->token, QString::fromUtf8(c.token)) << c.name;
        EXPECT_EQ(answer->telephone, QString::fromUtf8(c.tel)) << c.name;
        EXPECT_EQ(answer->shopId, QString::fromUtf8(c.shop)) << c.name;
    }
}

TEST_F(QrLoginTest, aWideWindowShowsTheCodeOfItsOwnConnectionAndRenewsIt)
{
    QrLogin *screen = openQr();
    QrLoginState *state = screen->state();
    QTRY_VERIFY_WITH_TIMEOUT(!state->remoteLoginCode().isEmpty(), 5000);
    const QString socketId = state->socketId();
    ASSERT_FALSE(socketId.isEmpty());
    // The socket id is escaped because it is chosen by the server and may hold characters with a
    // meaning in a pattern. The 13 digits are a time in milliseconds, such as 1765000000999.
    const QRegularExpression shape(QStringLiteral("^zav-") + QRegularExpression::escape(socketId) + QStringLiteral("-\\d{13}$"));
    const QString first = state->remoteLoginCode();
    EXPECT_TRUE(shape.match(first).hasMatch()) << first.toStdString();
    EXPECT_EQ(state->view(), QrLoginState::View::CodeShown);

    // Its own connection, with the session id and no credentials.
    const Json connections = qrConnections();
    ASSERT_FALSE(connections.empty());
    // The last entry is the newest connection, which is the one this screen has just opened.
    const Json &query = connections.back()["query"];
    EXPECT_EQ(JsonText::toQString(query.value("CTID", std::string())), state->sessionId());
    EXPECT_FALSE(query.contains("token"));
    EXPECT_EQ(connections.back()["transport"], "websocket");

    auto *view = find<QrCodeView>("qrCode");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->size(), QSize(200, 200));
    TestWait::settleAnimations(window.get()); // the entrance
    const QString png = grabToPng(window.get(), QStringLiteral("qr_login_code_1920"));
    ASSERT_FALSE(png.isEmpty());
    // Decoding the grabbed picture proves that the drawn code can be read at its real size, not
    // merely that the state holds the right text. The entrance has to be over first, or the code
    // would be grabbed half drawn.
    EXPECT_EQ(BarcodeImage::decode(QImage(png)), QStringList{state->remoteLoginCode()});

    // Renewed with a new time and the same socket id; the countdown starts again.
    const QString shown = state->remoteLoginCode();
    EXPECT_TRUE(shape.match(shown).hasMatch());
    QTRY_VERIFY_WITH_TIMEOUT(state->remoteLoginCode() != shown, 2000);
    EXPECT_TRUE(shape.match(state->remoteLoginCode()).hasMatch());
    EXPECT_EQ(state->socketId(), socketId);
    // A renewal after 400 ms comes 16 ticks of 25 ms into the countdown, which leaves 4 of 20. A
    // value above 5 therefore shows that the countdown was started again and did not just run on.
    EXPECT_GT(state->secondsLeft(), 5);

    // Narrow: the smaller sizes, nothing else changes.
    window->resize(800, 900);
    settle();
    EXPECT_EQ(view->size(), QSize(180, 180));
    EXPECT_EQ(state->socketId(), socketId);
}

// Follows a remote login from end to end: the event leads to one POST of remoteLogin, the shop is
// then fetched, and its id decides the next page. Id "34" leads to the resynchronisation, id "0"
// to the creation of a shop.
TEST_F(QrLoginTest, aRemoteLoginOpensTheResynchronisationOrTheShopCreation)
{
    struct Case {
        Json shop;
        QString next;
    };
    const Case cases[] = {
        {{{"id", "34"}, {"nom", "Boutique Awa"}, {"typebise", "1"}}, QStringLiteral("makeUpdates")},
        {{{"id", "0"}}, QStringLiteral("createShop")},
    };
    for (const Case &c : cases) {
        // Each round starts from an empty request log; otherwise the second round would find two
        // remoteLogin requests where it expects one.
        ASSERT_TRUE(service->reset());
        ASSERT_TRUE(service->seed({{"getShop", {{"body", c.shop}}}}));
        QrLogin *screen = openQr();
        QTRY_VERIFY_WITH_TIMEOUT(!screen->state()->remoteLoginCode().isEmpty(), 5000);
        const QString socketId = screen->state()->socketId();
        emitTo(socketId, "remote_login", {{"socketID", JsonText::toStd(socketId)}, {"shopID", "34"}, {"token", "tok-remote-7"}});
        QTRY_COMPARE_WITH_TIMEOUT(topName(), c.next, 5000);
        const Json sent = requestsFor("remoteLogin");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0]["method"], "POST");
        // The event spells the shop as shopID, while the form sent to the service uses shopid.
        EXPECT_EQ(sent[0]["fields"]["socketID"], JsonText::toStd(socketId));
        EXPECT_EQ(sent[0]["fields"]["shopid"], "34");
        EXPECT_EQ(sent[0]["fields"]["token"], "tok-remote-7");
        EXPECT_TRUE(sent[0]["fields"].contains("device"));
        // The token that came with the event ends up in the preferences, and the next check makes
        // sure that it did not reach the log on the way.
        EXPECT_EQ(prefs().getString(QStringLiteral("token")), QStringLiteral("tok-remote-7"));
        expectNoSecretLogged({QStringLiteral("tok-remote-7")});
        if (c.next == QStringLiteral("createShop"))
            grabBoth(QStringLiteral("qr_login_create_shop"));
    }
}

// Whatever stops the sign-in, the outcome is the same: the code disappears, the sign-in ends, the
// page stays, no token is stored and the next renewal shows a code again.
TEST_F(QrLoginTest, aRemoteLoginThatCannotCompleteGoesBackToTheNextCode)
{
    struct Case {
        const char *name;
        Json event; // socket id added when asked
        bool withSocket;
        Json shape;
        bool sent;
    };
    // Without a shop id the event is dropped before any request. The other rows do send one and
    // fail on the answer: wrong status, blank body, a refusal, or no answer before the 500 ms
    // limit for the remote login. The ShopID spelling in the third row is read as well.
    const Case cases[] = {
        {"no shop id", {{"token", "tk"}}, true, Json(), false},
        {"status 201", {{"shopid", "34"}, {"token", "tk"}}, true, {{"status", 201}}, true},
        {"blank body", {{"ShopID", "34"}, {"token", "tk"}}, true, {{"raw", "  "}}, true},
        {"refused", {{"shopid", "34"}, {"token", "tk"}}, true, {{"body", {{"success", false}}}}, true},
        {"too slow", {{"shopid", "34"}, {"token", "tk"}}, true, {{"hang", true}}, true},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(service->reset());
        if (!c.shape.is_null()) {
            ASSERT_TRUE(service->seed({{"remoteLogin", c.shape}}));
        }
        QrLogin *screen = openQr(QSize(1280, 800));
        QrLoginState *state = screen->state();
        QTRY_VERIFY_WITH_TIMEOUT(!state->remoteLoginCode().isEmpty(), 5000);
        Json event = c.event;
        // The id can only be filled in here, since it is not known until the screen has connected.
        event["socketId"] = JsonText::toStd(state->socketId());
        emitTo(state->socketId(), "remote_login", event);
        // The code goes at once (the sign-in may already be over).
        QTRY_VERIFY_WITH_TIMEOUT(state->remoteLoginCode().isEmpty(), 2000);
        QTRY_VERIFY_WITH_TIMEOUT(!state->isSigningIn(), 3000);
        EXPECT_EQ(requestsFor("remoteLogin").size(), c.sent ? 1u : 0u) << c.name;
        EXPECT_EQ(topName(), QStringLiteral("qrLogin")) << c.name;
        // The next renewal brings the code back on the same connection.
        QTRY_VERIFY_WITH_TIMEOUT(!state->remoteLoginCode().isEmpty(), 2000);
        EXPECT_FALSE(prefs().contains(QStringLiteral("token"))) << c.name;
    }
}

TEST_F(QrLoginTest, aOneTimeCodeEventOpensTheCodeScreenWithTheUserId)
{
    QrLogin *screen = openQr();
    QrLoginState *state = screen->state();
    QTRY_VERIFY_WITH_TIMEOUT(!state->remoteLoginCode().isEmpty(), 5000);
    emitTo(state->socketId(), "qr_auth_success", {{"token", ""}, {"userId", "771112233"}});
    // An event with an empty token must do nothing. Staying unchanged can only be shown by
    // watching for a while, here 200 ms, before the event with a token is sent.
    EXPECT_STAYS(!state->isSigningIn() && topName() == QStringLiteral("qrLogin"), 200);
    emitTo(state->socketId(), "initconnexion", {{"token", "tok-otp"}, {"userId", "771112233"}});
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<Opt *>(window->currentPage()), 3000);
    EXPECT_EQ(qobject_cast<Opt *>(window->currentPage())->phone(), QStringLiteral("771112233"));
    EXPECT_FALSE(qobject_cast<Opt *>(window->currentPage())->resetPassword());
}

// The QR screen keeps its connection while the telephone screen lies on top of it, so an event can
// still arrive there. The new page takes the place of the telephone screen instead of being
// stacked over it.
TEST_F(QrLoginTest, aSignInReceivedUnderTheTelephoneScreenReplacesIt)
{
    ASSERT_TRUE(service->seed({{"getShop", {{"body", {{"id", "0"}}}}}}));
    QrLogin *screen = openQr();
    QrLoginState *state = screen->state();
    QTRY_VERIFY_WITH_TIMEOUT(!state->remoteLoginCode().isEmpty(), 5000);
    click("phoneModeButton");
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<Register *>(window->currentPage()), 2000);
    emitTo(state->socketId(), "remote_login", {{"socketID", JsonText::toStd(state->socketId())}, {"shopid", "34"}, {"token", "tk"}});
    QTRY_COMPARE_WITH_TIMEOUT(topName(), QStringLiteral("createShop"), 5000);
    // The pages are counted once the change of page has finished. Two remain, the QR screen and
    // the shop creation; a third would mean that the telephone screen was left in between.
    TestWait::settleAnimations(window.get());
    ASSERT_EQ(window->pages().size(), 2);
    EXPECT_EQ(window->pages().front()->objectName(), QStringLiteral("qrLogin"));
}

// A port that accepts and stays silent makes the attempts run to their time limits, where a closed
// port would fail at once and leave the watchdog nothing to do.
TEST_F(QrLoginTest, anUnreachableServerShowsTheWatchdogThenTheFullMessageAndRetries)
{
    // Takes connections and never answers them.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const quint16 port = silent.serverPort();
    const QString address = QStringLiteral("http://127.0.0.1:%1").arg(port);
    qputenv("TEVO_SOCKET_URL", address.toUtf8());
    Settings::instance().reload();
    // Attempts that last longer than the watchdog.
    QrLoginState::Timings t = quickQrTimings();
    // With 700 ms for each kind of attempt, the 300 ms watchdog fires during the first one. Its
    // text appears early and gives way to the full message once the attempts are used up.
    t.websocketAttemptMs = t.mixedAttemptMs = t.pollingAttemptMs = 700;
    QrLoginState::setTimingsForTesting(t);

    QrLogin *screen = openQr();
    QrLoginState *state = screen->state();
    QTRY_VERIFY_WITH_TIMEOUT(state->isGenerating(), 1000);
    EXPECT_EQ(find<QLabel>("qrProgressText")->text(), QStringLiteral("Connexion au serveur..."));
    QTRY_COMPARE_WITH_TIMEOUT(state->errorText(), QrLoginState::watchdogText(), 2000);
    // The watchdog ends the waiting state on the screen and frees the retry button, although the
    // attempts go on behind it.
    EXPECT_FALSE(state->isGenerating());
    EXPECT_TRUE(find<QPushButton>("retryButton")->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(state->errorText(), QrLoginState::unreachableText(true), 5000);
    EXPECT_TRUE(state->errorText().contains(QStringLiteral("bouton « Téléphone »")));
    EXPECT_FALSE(state->errorText().contains(address));
    EXPECT_EQ(state->view(), QrLoginState::View::Error);
    grabBoth(QStringLiteral("qr_login_unreachable"));

    // The service comes back: the retry shows a code.
    qputenv("TEVO_SOCKET_URL", service->baseUrl().toString().toUtf8());
    Settings::instance().reload();
    click("retryButton");
    // Checked without waiting: the click itself clears the old message, before any connection is
    // made.
    EXPECT_TRUE(state->errorText().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!state->remoteLoginCode().isEmpty(), 5000);
}

// The messages say what the user can do; how the sign-in connects (its
// server kind, port, address or library) is none of their business.
TEST_F(QrLoginTest, withoutASocketAddressTheScreenSaysSoAndOffersTheTelephone)
{
    qunsetenv("TEVO_SOCKET_URL");
    Settings::instance().reload();
    QrLogin *screen = openQr();
    QrLoginState *state = screen->state();
    QTRY_COMPARE_WITH_TIMEOUT(state->errorText(), QrLoginState::unreachableText(false), 8000);
    EXPECT_EQ(state->view(), QrLoginState::View::Error);
    EXPECT_TRUE(state->errorText().contains(QStringLiteral("bouton « Téléphone »")));
    grabBoth(QStringLiteral("qr_login_not_configured"));
    for (const bool configured : {false, true}) {
        const QString text = QrLoginState::unreachableText(configured);
        // The comparison is case-sensitive, hence both spellings of socket. The spaces around
        // "port" keep longer words that contain it from matching.
        for (const char *word : {"Socket", "socket", "Port", " port ", "3000", "Qt", "adresse non configurée", "http"})
            EXPECT_FALSE(text.contains(QString::fromUtf8(word))) << word << " in " << text.toStdString();
    }
}

// With no service at all the telephone is no way round either: the screen
// says a service is needed and where to give it.
TEST_F(QrLoginTest, withNoServiceAtAllTheScreenSaysWhereToGiveIt)
{
    qunsetenv("TEVO_SOCKET_URL");
    qunsetenv("TEVO_API_URL");
    Settings::instance().reload();
    QrLogin *screen = openQr();
    QrLoginState *state = screen->state();
    QTRY_COMPARE_WITH_TIMEOUT(state->errorText(), Settings::instance().missingServiceText(), 8000);
    EXPECT_EQ(state->view(), QrLoginState::View::Error);
    EXPECT_TRUE(state->errorText().contains(QStringLiteral("TEVO_API_URL")));
    // Every line of it is shown: the card is as tall as the text needs.
    auto *text = find<QLabel>("qrErrorText");
    ASSERT_NE(text, nullptr);
    // The label wraps, so the height it needs depends on the width it was given. The check is
    // repeated because the layout may still be settling after the text changed.
    QTRY_VERIFY(text->height() >= text->heightForWidth(text->width()));
    auto *retry = find<QPushButton>("retryButton");
    ASSERT_NE(retry, nullptr);
    EXPECT_GE(retry->geometry().top(), text->geometry().bottom()) << "the button stands under the text";
    // The card's own margin under the button is kept: nothing of it is cut.
    auto *card = find<QWidget>("qrErrorCard");
    ASSERT_NE(card, nullptr);
    EXPECT_GE(card->height(), card->layout()->totalHeightForWidth(card->width()));
    grabBoth(QStringLiteral("qr_login_no_service"));
    // The test service is still running, so a request sent to it by mistake would show up in this
    // list.
    EXPECT_TRUE(service->requests().empty());
}

// A retry starts a second generation while the first is still inside its attempts. When the first
// one finally ends, it must neither replace the new connection nor put its error on the screen.
TEST_F(QrLoginTest, aRetryWhileAnEarlierGenerationStillRunsKeepsTheNewConnection)
{
    // The first generation waits on a service that has stopped answering.
    QrLoginState::Timings t = quickQrTimings();
    t.websocketAttemptMs = t.mixedAttemptMs = t.pollingAttemptMs = 700;
    QrLoginState::setTimingsForTesting(t);
    service->pause();
    QrLogin *screen = openQr();
    QrLoginState *state = screen->state();
    QTRY_COMPARE_WITH_TIMEOUT(state->errorText(), QrLoginState::watchdogText(), 2000);
    service->resume();
    click("retryButton");
    QTRY_VERIFY_WITH_TIMEOUT(!state->remoteLoginCode().isEmpty(), 5000);
    // The pointer turns null if the client is deleted. That is why the condition below also tests
    // the pointer itself: two null pointers would compare equal and hide the loss.
    const QPointer<SocketIoClient> connection = state->connection();
    const QString socketId = state->socketId();
    ASSERT_TRUE(connection);
    // Longer than what is left of the earlier generation's attempts.
    EXPECT_STAYS(state->connection() == connection.data() && connection && connection->isConnected()
                     && state->socketId() == socketId && state->errorText().isEmpty(),
                 2200);
}

TEST_F(QrLoginTest, closingTheScreenEndsItsConnectionAndTimers)
{
    // A page underneath gives the back button somewhere to return to.
    show(new QWidget);
    window->push(new QrLogin(1));
    QrLogin *screen = qobject_cast<QrLogin *>(window->currentPage());
    ASSERT_NE(screen, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(!screen->state()->remoteLoginCode().isEmpty(), 5000);
    // Copied before the click, because the screen and its state may be gone once it has been
    // closed.
    const QString socketId = screen->state()->socketId();
    click("backButton");
    // The end of the connection is read from the service's side, whose list of disconnects has to
    // name this socket id.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const std::optional<Json> state = JsonText::parse(service->get(QStringLiteral("/__test/socket")).body);
            for (const Json &d : (*state)["disconnects"])
                if (d["id"] == JsonText::toStd(socketId))
                    return true;
            return false;
        }(),
        3000);
}
