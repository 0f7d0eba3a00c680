/*
 * Tests how a scanned or typed code signs another device in, first through the code parser and the
 * error wording as plain functions, then through the screen with a live socket. The fixture makes
 * its own SocketService the shared instance and shortens the screen's timings before a page is
 * pushed. A test that exchanges events calls connectSocket() first, feeds a code, reads what the
 * service received and plays the server's part with reply(). Outcomes are read from the status
 * text, the page's state and the value its route is popped with.
 */
#include "core/dates/clock.h"
#include "shop_fixture.h"

#include "platform/settings.h"
#include "services/socket/socket_service.h"
#include "shop/pages/auth/connect_device_scan.h"
#include "support/grab.h"

#include <QDateTime>
#include <QLabel>

namespace {

TEST(RemoteLoginCodeRules, codesAreReadAndAgedAsTheSignInScreenWritesThem)
{
    // A fixed now keeps the age limit exact: a stamp 20000 ms old is still accepted and one 20001
    // ms old is expired.
    const qint64 now = 1'700'000'020'000;
    struct Case {
        QString code;
        QString error;
        QString socketId;
    };
    const QString stamp = QString::number(now - 20000);
    // The prefix is case sensitive and has an error of its own. The stamp is what follows the last
    // dash, so an id may hold dashes itself: the last case gives "s-1-x_Y". A stamp 5 s ahead of
    // now is accepted.
    const Case cases[] = {
        {"ZAV-x-1", "Ce QR code n'est pas valide pour la connexion.", ""},
        {"zav-abc-", "Format du code QR incorrect.", ""},
        {"zav-", "Format du code QR incorrect.", ""},
        {"zav-abc", "Format du code QR incorrect.", ""},
        {"zav--" + stamp, "Format du code QR incorrect.", ""},
        {"zav-a-12b", "Erreur de lecture du code QR.", ""},
        {"zav-a-" + QString::number(now - 20001), "Code QR expiré. Veuillez en générer un nouveau.", ""},
        {"zav-a-" + stamp, "", "a"},
        {"zav-s-1-x_Y-" + QString::number(now + 5000), "", "s-1-x_Y"},
    };
    for (const Case &c : cases) {
        const RemoteLoginCode parsed = RemoteLoginCode::parse(c.code, now);
        EXPECT_EQ(parsed.error, c.error) << c.code.toStdString();
        if (c.error.isEmpty()) {
            EXPECT_EQ(parsed.socketId, c.socketId) << c.code.toStdString();
        }
    }
}

TEST(RemoteLoginCodeRules, errorRepliesGiveTheirMessage)
{
    struct Case {
        Json payload;
        const char *message;
    };
    // errorMsg wins over error, and a textual success is taken before detail. In an array a
    // leading text is the message, while [3] falls back to the general wording, although a bare 5
    // is shown as "5".
    const Case cases[] = {
        {Json(), "Erreur: Aucune information reçue du serveur"},
        {Json::object(), "Erreur lors de la connexion"},
        {Json{{"message", "Appareil inconnu"}}, "Appareil inconnu"},
        {Json{{"error", "a"}, {"errorMsg", "b"}}, "b"},
        {Json{{"success", "true"}, {"detail", "Refusé"}}, "true"},
        {Json::array({"Trop tard", 3}), "Trop tard"},
        {Json::array({3}), "Erreur lors de la connexion"},
        {Json("Refus"), "Refus"},
        {Json(5), "5"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ConnectDeviceScan::errorMessageOf(c.payload), c.message) << c.payload.dump();
}

class RemoteLogin : public ShopFixture
{
protected:
    void SetUp() override
    {
        ShopFixture::SetUp();
        socket = std::make_unique<SocketService>();
        SocketService::setInstance(socket.get());
        // These timings let the test without a reply end within its 5 s wait, though the message
        // it expects speaks of 15 seconds.
        ConnectDeviceScan::setTimingsForTesting(1500, 50, 100);
    }
    void TearDown() override
    {
        // The window goes first, while the socket its page used still exists. The shared instance
        // is cleared before its object is freed, so it is not left pointing at a destroyed
        // service.
        host.reset();
        ConnectDeviceScan::setTimingsForTesting(0, 0, 0);
        SocketService::setInstance(nullptr);
        socket.reset();
        qunsetenv("TEVO_SOCKET_URL");
        Settings::instance().reload();
        ShopFixture::TearDown();
    }
    void connectSocket()
    {
        // The address and the uid have to be in place before initialize(), and reload() is what
        // makes Settings see the changed environment.
        online();
        prefs().setString("uid", "u-1");
        qputenv("TEVO_SOCKET_URL", service->baseUrl().toString().toUtf8());
        Settings::instance().reload();
        socket->initialize();
        WAIT_FOR(socket->isConnected(), 10000);
    }
    Json socketEvents(const std::string &name)
    {
        Json out = Json::array();
        // An unreadable reply counts as no events, so a WAIT_FOR on this helper just polls again.
        const auto reply = service->get(QStringLiteral("/__test/socket"));
        const Json state = JsonText::parse(reply.body).value_or(Json::object());
        for (const Json &e : state.value("events", Json::array()))
            if (e.value("event", std::string()) == name)
                out.push_back(e);
        return out;
    }
    void reply(const char *event, const Json &data)
    {
        // A failed ASSERT leaves this helper alone; the calling test goes on.
        ASSERT_EQ(service->postJson(QStringLiteral("/__test/socket/emit"), {{"event", event}, {"data", data}}).status, 200);
    }
    QString pill() const
    {
        auto *label = find<QLabel>("connectScanStatus");
        return label ? label->text() : QString();
    }
    std::unique_ptr<SocketService> socket;
};

TEST_F(RemoteLogin, aTypedCodeSignsTheOtherDeviceInAndOtherListenersSurvive)
{
    connectSocket();
    int othersHeard = 0;
    // A second listener on the same event shows whether the screen, on closing, detaches more than
    // its own handler.
    socket->on("remote_login_success", [&othersHeard](const Json &) { ++othersHeard; });

    auto *scan = push(new ConnectDeviceScan, QSize(600, 800));
    QVariant result;
    // Connected before the code is entered, so that the pop cannot be missed.
    QObject::connect(navigator->currentRoute(), &PageRoute::popped, [&result](const QVariant &r) { result = r; });
    const QString code = "zav-sock-42-" + QString::number(Clock::millis());
    type("connectScanField", code);
    QTest::keyClick(find<QLineEdit>("connectScanField"), Qt::Key_Return);
    WAIT_FOR(socketEvents("remote_login").size() == 1, 5000);
    const Json sent = socketEvents("remote_login")[0]["args"][0];
    EXPECT_EQ(sent, Json({{"socketID", "sock-42"}, {"shopID", "12"}, {"token", "tok-shop"}}));
    EXPECT_TRUE(scan->isProcessing());
    EXPECT_FALSE(scan->isScanning());
    EXPECT_TRUE(pill().endsWith("En attente de confirmation..."));
    EXPECT_FALSE(grabToPng(host.get(), "connect_device_scan_waiting").isEmpty());

    reply("remote_login_error", Json());  // a refusal first: the screen offers a new scan
    WAIT_FOR(scan->isError(), 3000);
    EXPECT_TRUE(pill().endsWith("Erreur: Aucune information reçue du serveur"));
    WAIT_FOR(scan->isScanning(), 3000);

    // The code is stamped anew, and the count of two sent events shows that the screen took a
    // second scan after the refusal.
    type("connectScanField", "zav-sock-42-" + QString::number(Clock::millis()));
    QTest::keyClick(find<QLineEdit>("connectScanField"), Qt::Key_Return);
    WAIT_FOR(socketEvents("remote_login").size() == 2, 5000);
    reply("remote_login_success", Json{{"ok", true}});
    WAIT_FOR(pill().endsWith("Connexion réussie !"), 3000);
    WAIT_FOR(result.isValid(), 3000);
    EXPECT_TRUE(result.toBool());
    // The screen removed only its own handlers.
    EXPECT_EQ(othersHeard, 1);
    // The page is closed by now, so the count going from 1 to 2 comes from the listener that was
    // left in place.
    reply("remote_login_success", Json());
    WAIT_FOR(othersHeard == 2, 3000);
    EXPECT_FALSE(logged("tok-shop"));
}

TEST_F(RemoteLogin, badCodesAndMissingSessionStopBeforeAnythingIsSent)
{
    // The socket is not connected here: these refusals come before it is needed, and the text is
    // read without a wait.
    auto *scan = push(new ConnectDeviceScan, QSize(600, 800));
    type("connectScanField", "zav-abc-");
    QTest::keyClick(find<QLineEdit>("connectScanField"), Qt::Key_Return);
    EXPECT_TRUE(pill().endsWith("Format du code QR incorrect."));
    EXPECT_TRUE(scan->isError());
    EXPECT_FALSE(scan->isProcessing());
    EXPECT_FALSE(grabToPng(host.get(), "connect_device_scan_error").isEmpty());

    // The token is checked with the shop still stored, then put back before the shop id is
    // removed, so that each message has one cause.
    prefs().remove("token");
    scan->handleScan("zav-a-" + QString::number(Clock::millis()));
    EXPECT_TRUE(pill().endsWith("Erreur d'authentification locale."));
    prefs().setString("token", "tok-shop");
    prefs().remove("shopid");
    scan->handleScan("zav-a-" + QString::number(Clock::millis()));
    EXPECT_TRUE(pill().endsWith("Informations de boutique manquantes."));
}

TEST_F(RemoteLogin, noReplyEndsWithTheTimeOutMessage)
{
    connectSocket();
    auto *scan = push(new ConnectDeviceScan, QSize(600, 800));
    scan->handleScan("zav-s-" + QString::number(Clock::millis()));
    WAIT_FOR(scan->isError(), 5000);
    EXPECT_TRUE(pill().endsWith("Timeout: Aucune réponse du serveur après 15 secondes"));
}

} // namespace
