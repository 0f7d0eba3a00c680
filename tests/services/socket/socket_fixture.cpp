/*
 * Prepares what the socket tests run against and takes it down again. The fixture owns the two
 * recorders, the NotificationService and the SocketService, while the code under test reaches them
 * through registered global instances. SetUp() opens no connection: a test calls connectSocket()
 * when it wants one, and peer() for a second device. serverEmit(), socketState() and eventsNamed()
 * go to the same local service by separate requests, beside the socket.
 */
#include "socket_fixture.h"

void SocketFixture::SetUp()
{
    ServicesFixture::SetUp();
    // A fatal assertion in the base SetUp() returns only from that function, so without this check
    // the lines below would run on a half-built fixture.
    if (HasFatalFailure())
        return;
    prefs().setBool(QStringLiteral("otp_verified"), true);
    prefs().setString(QStringLiteral("uid"), QStringLiteral("u-7"));
    prefs().setString(QStringLiteral("nom"), QStringLiteral("Awa"));
    desktop = std::make_unique<RecordingNotifications>();
    LocalNotifications::setInstance(desktop.get());
    sounds = std::make_unique<RecordingSounds>();
    SoundPlayer::setInstance(sounds.get());
    notifications = std::make_unique<NotificationService>();
    NotificationService::setInstance(notifications.get());
    notifications->setTapDelayMs(0);
    socket = std::make_unique<SocketService>();
    SocketService::setInstance(socket.get());
}

void SocketFixture::TearDown()
{
    if (HasFailure()) {
        for (const QString &line : logLines)
            std::fprintf(stderr, "%s\n", qPrintable(line));
    }
    // Reverse order of SetUp(). Each instance is a raw pointer, cleared before its object is freed
    // so that it never dangles. After an early return from SetUp() the pointers are empty and
    // reset() does nothing.
    SocketService::setInstance(nullptr);
    socket.reset();
    NotificationService::setInstance(nullptr);
    notifications.reset();
    SoundPlayer::setInstance(nullptr);
    sounds.reset();
    LocalNotifications::setInstance(nullptr);
    desktop.reset();
    qunsetenv("TEVO_SOCKET_URL");
    Settings::instance().reload();
    ServicesFixture::TearDown();
}

void SocketFixture::useSocketServer()
{
    qputenv("TEVO_SOCKET_URL", service->baseUrl().toString().toUtf8());
    Settings::instance().reload();
}

void SocketFixture::connectSocket()
{
    useSocketServer();
    socket->initialize();
    WAIT_FOR(socket->isConnected(), 10000);
    // The stand-in has put the connection in its shop's room once it is
    // listed among the connections.
    WAIT_FOR(socketState()["connections"].size() >= 1, 5000);
}

std::unique_ptr<SocketIoClient> SocketFixture::peer(const QString &shop)
{
    SocketIoOptions options;
    options.transports = {QStringLiteral("websocket")};
    options.query = {{QStringLiteral("type"), QStringLiteral("mobile")}, {QStringLiteral("shopid"), shop}};
    options.reconnection = false;
    auto client = std::make_unique<SocketIoClient>(service->baseUrl(), options);
    client->open();
    // EXPECT, because ASSERT cannot be used in a function that returns a value: the caller gets
    // the client even when the wait fails.
    EXPECT_TRUE(QTest::qWaitFor([&] { return client->isConnected(); }, 10000));
    return client;
}

void SocketFixture::serverEmit(const QString &event, const Json &data)
{
    Json body = Json::object();
    body["event"] = JsonText::toStd(event);
    body["data"] = data;
    const StandInService::Reply reply = service->postJson(QStringLiteral("/__test/socket/emit"), body);
    EXPECT_EQ(reply.status, 200) << reply.error.toStdString();
}

Json SocketFixture::socketState()
{
    const StandInService::Reply reply = service->get(QStringLiteral("/__test/socket"));
    return JsonText::parse(reply.body).value_or(Json::object());
}

Json SocketFixture::eventsNamed(const std::string &name)
{
    Json out = Json::array();
    const Json state = socketState();
    for (const Json &e : state["events"]) {
        if (e.value("event", std::string()) == name)
            out.push_back(e);
    }
    return out;
}
