/*
 * Runs SocketIoClient against a local server and checks what it delivers, what the server recorded
 * and how the connection ends. A client starts connecting without a further call and delivers from
 * the event loop, so tests attach handlers right after building it and then wait with waitUntil.
 * Recorder keeps the deliveries in order, while socketState and connectionOf fetch the server's
 * view of the same exchange. The SocketIoTransports tests run once for each transport list; the
 * SocketIoClientTest ones build the server they need themselves.
 */
#include "platform/log.h"
#include "platform/socketio/socket_io_client.h"
#include "support/stand_in_service.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

// In milliseconds. A wait ends as soon as its condition holds, so the long limit costs time only
// when something fails.
constexpr int Wait = 10000;

bool waitUntil(const std::function<bool()> &condition, int timeoutMs = Wait)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

// Everything a client delivers, in order.
struct Recorder {
    // arguments is the array of the event's arguments, so a single payload sits at [0]. fromServer
    // is false for the client's own life events and true for what came through onAny; the name is
    // not enough, as a server may send an event called connect.
    struct Entry {
        QString name;
        Json arguments;
        bool fromServer = false;
    };
    QList<Entry> entries;

    // Nothing is missed by attaching after construction, as long as the event loop has not run in
    // between. The handlers point at this object, so it must not move.
    void attach(SocketIoClient &client)
    {
        for (const QString &name : SocketIoClient::systemEvents()) {
            // ping follows the heartbeat, and recording it would make the exact lists of names
            // depend on timing.
            if (name == QStringLiteral("ping"))
                continue;
            client.on(name, [this](const SocketIoEvent &event) { entries.append({event.name, event.arguments, false}); });
        }
        client.onAny([this](const SocketIoEvent &event) { entries.append({event.name, event.arguments, true}); });
    }
    int count(const QString &name) const
    {
        return int(std::count_if(entries.begin(), entries.end(), [&](const Entry &e) { return e.name == name; }));
    }
    // Searches from the end. An event that never came gives a null Json, whose text matches none
    // of the expected arrays.
    Json last(const QString &name) const
    {
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            if (it->name == name)
                return it->arguments;
        return Json();
    }
    QStringList names() const
    {
        QStringList list;
        for (const Entry &entry : entries)
            list << entry.name;
        return list;
    }
};

// The sink points at this object, which must stay in place. The destructor leaves an empty sink
// and not the one before it, so two captures should not be nested.
struct LogCapture {
    QStringList lines;
    LogCapture()
    {
        Log::setSink([this](const QString &line) { lines << line; });
    }
    ~LogCapture() { Log::setSink({}); }
    int count(const QString &part) const
    {
        return int(std::count_if(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(part); }));
    }
};

// Asks the service again at each call, so it can be polled inside waitUntil. An answer that is no
// object becomes an empty one, where a missing member reads as null with size 0: a condition
// waiting for entries just goes on waiting.
Json socketState(StandInService &service)
{
    const auto parsed = JsonText::parse(service.get(QStringLiteral("__test/socket")).body);
    return parsed && parsed->is_object() ? *parsed : Json::object();
}

// Gives a null Json when the server knows no connection with this id, which callers can tell with
// is_object().
Json connectionOf(StandInService &service, const QString &id)
{
    const Json state = socketState(service);
    for (const Json &connection : state["connections"])
        if (JsonText::textOf(connection, "id") == id)
            return connection;
    return Json();
}

// Reconnection is off here, so a single failure is final and isActive() turns false. Tests about
// reconnecting turn it on themselves.
SocketIoOptions optionsFor(const QStringList &transports)
{
    SocketIoOptions options;
    options.transports = transports;
    options.timeoutMs = 5000;
    options.reconnection = false;
    return options;
}

// GoogleTest accepts only letters, digits and underscores in the name of a parameterised test,
// hence polling_websocket.
QString transportLabel(const QStringList &transports)
{
    return transports.join(QLatin1Char('_'));
}

// The service is a member, so each run has its own, with no events or connections from another.
// The exact counts and the [0] lookups below rely on that.
class SocketIoTransports : public ::testing::TestWithParam<QStringList>
{
protected:
    void SetUp() override { ASSERT_TRUE(service.start()) << service.errorString().toStdString(); }
    StandInService service;
};

const QStringList WebSocketOnly{QStringLiteral("websocket")};
const QStringList PollingOnly{QStringLiteral("polling")};
// The order counts: the connection opens on the first and moves to the last. Tests that need the
// settled state wait until transport() equals GetParam().last().
const QStringList PollingThenWebSocket{QStringLiteral("polling"), QStringLiteral("websocket")};

} // namespace

TEST_P(SocketIoTransports, connectsWithItsQueryAndExchangesEventsAndAcks)
{
    SocketIoOptions options = optionsFor(GetParam());
    // These values hold characters with a meaning in a query: unescaped, the plus sign could be
    // read as a space and the ampersand would start another parameter.
    options.query = {{QStringLiteral("type"), QStringLiteral("mobile")},
                     {QStringLiteral("token"), QStringLiteral("jeton+secret/é&x=1")},
                     {QStringLiteral("username"), QStringLiteral("Awa Diop")},
                     {QStringLiteral("shopid"), QStringLiteral("12")}};
    SocketIoClient client(service.baseUrl(), options);
    Recorder recorder;
    recorder.attach(client);
    // Answers the demande event that the service is asked to emit further down. Its answer is then
    // looked up in the server's state.
    client.on(QStringLiteral("demande"), [](const SocketIoEvent &event) {
        EXPECT_TRUE(event.expectsAck());
        event.ack(Json::array({Json::parse(R"({"reçu":true,"nom":"é","quantité":2.5})")}));
        event.ack(Json::array({"une seconde fois"})); // ignored
    });

    ASSERT_TRUE(waitUntil([&] { return client.isConnected(); }));
    EXPECT_EQ(recorder.names().first(), QStringLiteral("connect"));
    // A list that contains websocket settles there even when it starts with polling. That move may
    // come after connect, which is why it has a wait of its own.
    const QString expectedTransport = GetParam().contains(QStringLiteral("websocket")) ? QStringLiteral("websocket")
                                                                                       : QStringLiteral("polling");
    ASSERT_TRUE(waitUntil([&] { return client.transport() == expectedTransport; })) << client.transport().toStdString();

    const Json connection = connectionOf(service, client.id());
    ASSERT_TRUE(connection.is_object()) << client.id().toStdString();
    EXPECT_EQ(connection["query"]["type"], "mobile");
    EXPECT_EQ(connection["query"]["token"], "jeton+secret/é&x=1");
    EXPECT_EQ(connection["query"]["username"], "Awa Diop");
    EXPECT_EQ(connection["query"]["shopid"], "12");
    // The service keeps the transport the connection was opened with, so polling followed by
    // websocket reads polling here although the client has moved on.
    EXPECT_EQ(connection["transport"], JsonText::toStd(GetParam().first()));

    // Client to server, with the server's acknowledgement.
    const Json map = Json::parse(
        R"({"shopid":"12","mode":"Espèces","montant":1500,"taux":0.18,"lignes":[{"nom":"Thé","qt":"2"},[1,"é",null,true]]})");
    // Null means that no answer has come yet; the acknowledgement brings an array, so the wait
    // below cannot mistake one for the other.
    Json acked;
    ASSERT_TRUE(client.emitEvent(QStringLiteral("caisse_sync"), map, [&](const Json &arguments) { acked = arguments; }));
    ASSERT_TRUE(waitUntil([&] { return !acked.is_null(); }));
    EXPECT_EQ(acked.dump(), R"([{"status":"ok","event":"caisse_sync"}])");

    // The server sends it back: order of members and numbers as sent.
    ASSERT_TRUE(client.emitEvent(QStringLiteral("echo"), map));
    ASSERT_TRUE(waitUntil([&] { return recorder.count(QStringLiteral("echo")) == 1; }));
    // Compared as text, because as Json values 1500 and 1500.0 would be equal.
    EXPECT_EQ(recorder.last(QStringLiteral("echo")).dump(), Json::array({map}).dump());

    // Server to client, asking for an acknowledgement.
    ASSERT_EQ(service
                  .postJson(QStringLiteral("__test/socket/emit"),
                            {{"event", "demande"}, {"data", {{"table", "vente"}, {"nom", "Espèces"}}}, {"ack", true},
                             {"to", JsonText::toStd(client.id())}})
                  .status,
              200);
    // Only the server can tell that the acknowledgement arrived, so its state is polled.
    ASSERT_TRUE(waitUntil([&] { return !socketState(service)["acks"].empty(); }));
    const Json ack = socketState(service)["acks"][0];
    EXPECT_TRUE(ack["error"].is_null());
    EXPECT_EQ(ack["responses"].dump(), R"([{"reçu":true,"nom":"é","quantité":2.5}])");

    const Json events = socketState(service)["events"];
    ASSERT_GE(events.size(), 1u);
    EXPECT_EQ(events[0]["event"], "caisse_sync");
    EXPECT_EQ(events[0]["args"].dump(), Json::array({map}).dump());
}

TEST_P(SocketIoTransports, keepsTheOrderOfEventsSentRightAfterConnecting)
{
    SocketIoClient client(service.baseUrl(), optionsFor(GetParam()));
    int sent = 0;
    // Sends from inside the connect handler, when a connection opened by polling may still have
    // its move to websocket ahead. Events around that switch must neither get lost nor overtake
    // one another.
    client.on(QStringLiteral("connect"), [&](const SocketIoEvent &) {
        for (int i = 0; i < 30; ++i)
            sent += client.emitEvent(QStringLiteral("ligne"), {{"n", i}, {"texte", "é"}}) ? 1 : 0;
    });
    // emitEvent returns true for an event it accepted, so 30 means that none was refused.
    ASSERT_TRUE(waitUntil([&] { return sent == 30; }));
    ASSERT_TRUE(waitUntil([&] { return socketState(service)["events"].size() == 30; }));
    const Json events = socketState(service)["events"];
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(events[size_t(i)]["args"][0]["n"], i);
}

TEST_P(SocketIoTransports, closingTellsTheServerAndEndsEveryCallback)
{
    SocketIoClient client(service.baseUrl(), optionsFor(GetParam()));
    Recorder recorder;
    recorder.attach(client);
    ASSERT_TRUE(waitUntil([&] { return client.isConnected(); }));
    // Taken before close(), because the server's record is compared with the id the connection
    // had.
    const QString id = client.id();

    client.close();
    // close() takes effect at once: these checks run without the event loop, and the disconnect
    // event has already been delivered.
    EXPECT_FALSE(client.isConnected());
    EXPECT_FALSE(client.isActive());
    EXPECT_EQ(recorder.last(QStringLiteral("disconnect")).dump(), R"(["io client disconnect"])");
    EXPECT_FALSE(client.emitEvent(QStringLiteral("x"), Json::object()));

    ASSERT_TRUE(waitUntil([&] { return !socketState(service)["disconnects"].empty(); }));
    const Json disconnect = socketState(service)["disconnects"][0];
    EXPECT_EQ(JsonText::textOf(disconnect, "id"), id);
    // Each side names the end from where it stands. This reason shows that the client took its
    // leave and that the link was not merely lost.
    EXPECT_EQ(disconnect["reason"], "client namespace disconnect");

    const int before = int(recorder.entries.size());
    service.postJson(QStringLiteral("__test/socket/emit"), {{"event", "tard"}, {"data", 1}});
    // A closed client has nothing that could tell it came: none within the window.
    EXPECT_STAYS(int(recorder.entries.size()) == before, 300);
}

TEST_P(SocketIoTransports, serverDisconnectIsNotFollowedByReconnection)
{
    SocketIoOptions options = optionsFor(GetParam());
    // Turned on so that an attempt would be due after 100 ms. Its absence below then shows that a
    // disconnect decided by the server is final.
    options.reconnection = true;
    options.reconnectionDelayMs = 100;
    SocketIoClient client(service.baseUrl(), options);
    Recorder recorder;
    recorder.attach(client);
    ASSERT_TRUE(waitUntil([&] { return client.isConnected(); }));

    service.postJson(QStringLiteral("__test/socket/disconnect"), Json::object());
    ASSERT_TRUE(waitUntil([&] { return recorder.count(QStringLiteral("disconnect")) == 1; }));
    EXPECT_EQ(recorder.last(QStringLiteral("disconnect")).dump(), R"(["io server disconnect"])");
    EXPECT_FALSE(client.isActive());
    // Five reconnection delays without an attempt.
    EXPECT_STAYS(recorder.count(QStringLiteral("reconnect_attempt")) == 0, 500);
    // The server's list keeps the one connection it accepted; a second entry would mean that the
    // client came back.
    EXPECT_EQ(socketState(service)["connections"].size(), 1u);
}

TEST_P(SocketIoTransports, reconnectsToARestartedServerThenGivesUpAfterTheLimit)
{
    // A poll sent while the server shuts down may hang: the heartbeat is what
    // notices it, so keep it short here.
    service.setExtraArguments({QStringLiteral("--ping-interval"), QStringLiteral("500"),
                               QStringLiteral("--ping-timeout"), QStringLiteral("500")});
    // SetUp has already started the service; this second start is for the arguments above, and it
    // comes before a client connects.
    ASSERT_TRUE(service.start());
    SocketIoOptions options = optionsFor(GetParam());
    options.reconnection = true;
    options.reconnectionDelayMs = 200;
    options.reconnectionAttempts = 4;
    options.timeoutMs = 2000;
    options.query = {{QStringLiteral("shopid"), QStringLiteral("12")}};
    SocketIoClient client(service.baseUrl(), options);
    Recorder recorder;
    recorder.attach(client);
    ASSERT_TRUE(waitUntil([&] { return client.isConnected(); }));
    // The client goes on trying the address it was built with, so the service has to return on the
    // same port.
    const quint16 port = service.port();

    service.stop();
    ASSERT_TRUE(waitUntil([&] { return recorder.count(QStringLiteral("disconnect")) == 1; }));
    // The restart waits for one failed attempt, so that the reconnection is known to have been
    // tried more than once.
    ASSERT_TRUE(waitUntil([&] { return recorder.count(QStringLiteral("reconnect_error")) >= 1; }));
    ASSERT_TRUE(service.start(port)) << service.errorString().toStdString();
    ASSERT_TRUE(waitUntil([&] { return recorder.count(QStringLiteral("reconnect")) == 1; }));
    EXPECT_TRUE(client.isConnected());
    EXPECT_EQ(recorder.count(QStringLiteral("connect")), 2);
    EXPECT_EQ(recorder.count(QStringLiteral("reconnect_failed")), 0);
    // reconnect carries the number of the attempt that succeeded: at least 2, since one failed
    // above, and at most the limit of 4.
    const int attempts = recorder.last(QStringLiteral("reconnect"))[0].get<int>();
    EXPECT_GE(attempts, 2);
    EXPECT_LE(attempts, 4);
    // "connect" comes first, so that its handlers can already send.
    EXPECT_EQ(recorder.names().mid(recorder.names().lastIndexOf(QStringLiteral("connect"))),
              (QStringList{QStringLiteral("connect"), QStringLiteral("reconnect")}));
    // The id is read again for the new connection, which has to carry the query from the options
    // as the first one did.
    EXPECT_EQ(connectionOf(service, client.id())["query"]["shopid"], "12");

    // Kept down: four attempts, then the end.
    recorder.entries.clear();
    service.stop();
    ASSERT_TRUE(waitUntil([&] { return recorder.count(QStringLiteral("reconnect_failed")) == 1; }));
    EXPECT_FALSE(client.isActive());
    QStringList attemptsSeen;
    for (const auto &entry : recorder.entries)
        if (entry.name == QStringLiteral("reconnect_attempt"))
            attemptsSeen << QString::number(entry.arguments[0].get<int>());
    // The count begins again at 1 after a successful reconnection, so the full limit of four is
    // available each time.
    EXPECT_EQ(attemptsSeen.join(QLatin1Char(',')), QStringLiteral("1,2,3,4"));
    EXPECT_EQ(recorder.count(QStringLiteral("reconnect_error")), 4);
    EXPECT_EQ(recorder.names().last(), QStringLiteral("reconnect_failed"));
}

TEST_P(SocketIoTransports, aServerThatStopsAnsweringIsDetectedWithinThePingTimeOut)
{
    service.setExtraArguments({QStringLiteral("--ping-interval"), QStringLiteral("300"),
                               QStringLiteral("--ping-timeout"), QStringLiteral("200")});
    ASSERT_TRUE(service.start());
    SocketIoClient client(service.baseUrl(), optionsFor(GetParam()));
    Recorder recorder;
    recorder.attach(client);
    // Waits for the last transport as well, so that the pause does not fall in the middle of the
    // move from polling to websocket.
    ASSERT_TRUE(waitUntil([&] { return client.isConnected() && client.transport() == GetParam().last(); }));
    // A few heartbeats go by without a disconnection.
    ASSERT_TRUE(TestWait::holdsFor([&] { return client.isConnected(); }, 800));

    QElapsedTimer elapsed;
    elapsed.start();
    // Nothing closes the connection here. The expected reason is a ping timeout, so the silence
    // itself has to be noticed.
    service.pause();
    ASSERT_TRUE(waitUntil([&] { return recorder.count(QStringLiteral("disconnect")) == 1; }, 5000));
    // Read before the service resumes, so that it measures only the time until the silence was
    // noticed.
    const qint64 detectedAfter = elapsed.elapsed();
    service.resume();
    EXPECT_EQ(recorder.last(QStringLiteral("disconnect")).dump(), R"(["ping timeout"])");
    // Interval and time-out are 500 ms together; the last sign of life came
    // at most that long before the pause.
    EXPECT_LE(detectedAfter, 1500);
}

TEST_P(SocketIoTransports, badPacketsAreDroppedAndTheConnectionGoesOn)
{
    SocketIoClient client(service.baseUrl(), optionsFor(GetParam()));
    Recorder recorder;
    recorder.attach(client);
    ASSERT_TRUE(waitUntil([&] { return client.isConnected() && client.transport() == GetParam().last(); }));

    // Starts after the connection is up, so the warnings counted below belong to the frames that
    // follow.
    LogCapture logs;
    // The leading digit is the Socket.IO packet type: 0 connect, 2 event, 3 acknowledgement, 5
    // binary event. Among these are cut JSON, the unknown type 9, lists nested 200 deep, an object
    // where an array is due, an acknowledgement 999 that nobody waits for, another namespace and a
    // second connect packet. The event named connect is well formed and does come through.
    const Json frames = Json::array({
        "2[\"coupé\"",
        "9",
        "51-[\"binaire\",{\"_placeholder\":true,\"num\":0}]",
        "2[\"profond\"," + std::string(200, '[') + std::string(200, ']') + "]",
        "2{\"a\":1}",
        "3999[1]",
        "2/autre,[\"ailleurs\"]",
        "0{\"sid\":\"faux\"}",
        "2[\"connect\"]",
        {{"base64", "AQID"}},
    });
    service.postJson(QStringLiteral("__test/socket/raw"), {{"frames", frames}});
    // Sent after the raw frames, so once it arrives they have been read too.
    service.postJson(QStringLiteral("__test/socket/emit"), {{"event", "apres"}, {"data", {{"nom", "é"}}}});
    ASSERT_TRUE(waitUntil([&] { return recorder.count(QStringLiteral("apres")) == 1; }));
    EXPECT_TRUE(client.isConnected());
    EXPECT_EQ(recorder.last(QStringLiteral("apres")).dump(), R"([{"nom":"é"}])");
    // A server event named like a life event reaches only the every-event
    // handlers.
    EXPECT_EQ(recorder.count(QStringLiteral("connect")), 2);
    // Of the two connect entries one is the life event and one the server's frame; fromServer
    // tells them apart.
    int fromServerConnect = 0;
    for (const auto &entry : recorder.entries)
        fromServerConnect += entry.name == QStringLiteral("connect") && entry.fromServer;
    EXPECT_EQ(fromServerConnect, 1);
    EXPECT_GE(logs.count(QStringLiteral("⚠️ [Socket.IO]")), 8) << logs.lines.join('\n').toStdString();
    // An event whose JSON is cut must not be delivered in part.
    for (const auto &entry : recorder.entries)
        EXPECT_NE(entry.name, QStringLiteral("coupé"));
}

INSTANTIATE_TEST_SUITE_P(Transports, SocketIoTransports,
                         ::testing::Values(WebSocketOnly, PollingOnly, PollingThenWebSocket),
                         [](const auto &info) { return transportLabel(info.param).toStdString(); });

// Holds nothing: these tests take no transport parameter and start a server only where they need
// one.
class SocketIoClientTest : public ::testing::Test
{
};

TEST_F(SocketIoClientTest, connectionTimeOutAgainstAServerThatNeverAnswers)
{
    // Takes TCP connections but writes nothing, so the handshake stays open and only the client's
    // own time-out can end it.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    // Kept until the end of the test, so that the connections stay open while the clients wait.
    QList<QTcpSocket *> accepted;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        // One signal may stand for several waiting connections, so the queue is read until it
        // gives null.
        while (QTcpSocket *socket = silent.nextPendingConnection())
            accepted << socket;
    });
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort()));

    for (const QStringList &transports : {WebSocketOnly, PollingOnly}) {
        SCOPED_TRACE(transportLabel(transports).toStdString());
        SocketIoOptions options = optionsFor(transports);
        options.timeoutMs = 300;
        SocketIoClient client(url, options);
        Recorder recorder;
        recorder.attach(client);
        ASSERT_TRUE(waitUntil([&] { return recorder.count(QStringLiteral("connect_timeout")) == 1; }, 5000));
        EXPECT_EQ(recorder.names(), QStringList{QStringLiteral("connect_timeout")});
        EXPECT_EQ(recorder.last(QStringLiteral("connect_timeout")).dump(), "[300]");
        EXPECT_FALSE(client.isActive());
    }
    // Shows that the clients did reach the server, so the time-outs above were not refused
    // connections.
    EXPECT_FALSE(accepted.isEmpty());

    // With reconnection: each attempt times out in turn, then the end.
    SocketIoOptions options = optionsFor(WebSocketOnly);
    options.timeoutMs = 200;
    options.reconnection = true;
    options.reconnectionDelayMs = 50;
    // Two attempts follow the first try, which makes three time-outs of 200 ms. The first is told
    // as connect_timeout, the other two as reconnect_error.
    options.reconnectionAttempts = 2;
    SocketIoClient client(url, options);
    Recorder recorder;
    recorder.attach(client);
    ASSERT_TRUE(waitUntil([&] { return recorder.count(QStringLiteral("reconnect_failed")) == 1; }, 5000));
    EXPECT_EQ(recorder.names(),
              (QStringList{QStringLiteral("connect_timeout"), QStringLiteral("reconnect_attempt"),
                           QStringLiteral("reconnect_error"), QStringLiteral("reconnect_attempt"),
                           QStringLiteral("reconnect_error"), QStringLiteral("reconnect_failed")}));
    EXPECT_EQ(recorder.last(QStringLiteral("reconnect_error")).dump(), R"(["timeout"])");
    qDeleteAll(accepted);
}

TEST_F(SocketIoClientTest, anUnreachableServerIsAConnectionErrorThatNeverShowsTheQuery)
{
    // The probe is given a free port by the system and releases it at the end of the block, so
    // nothing should be listening there when the clients try it.
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    LogCapture logs;
    for (const QStringList &transports : {WebSocketOnly, PollingOnly}) {
        SCOPED_TRACE(transportLabel(transports).toStdString());
        SocketIoOptions options = optionsFor(transports);
        // The same value sits under two names, so hiding one parameter by its name would still let
        // the other show it.
        options.query = {{QStringLiteral("token"), QStringLiteral("eyJsecretjeton")},
                         {QStringLiteral("userId"), QStringLiteral("eyJsecretjeton")}};
        SocketIoClient client(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), options);
        Recorder recorder;
        recorder.attach(client);
        ASSERT_TRUE(waitUntil([&] { return recorder.count(QStringLiteral("connect_error")) == 1; }));
        const Json error = recorder.last(QStringLiteral("connect_error"));
        ASSERT_TRUE(error[0].is_string());
        EXPECT_FALSE(error[0].get<std::string>().empty());
        // Looks for the beginning of the value only, so a shortened copy would be found as well.
        EXPECT_EQ(error.dump().find("eyJsecret"), std::string::npos) << error.dump();
        EXPECT_FALSE(client.isActive());
    }
    for (const QString &line : logs.lines)
        EXPECT_FALSE(line.contains(QStringLiteral("eyJsecret"))) << line.toStdString();
}

TEST_F(SocketIoClientTest, aRefusalByTheServerIsAConnectionErrorWithoutReconnection)
{
    StandInService service;
    ASSERT_TRUE(service.start()) << service.errorString().toStdString();
    SocketIoOptions options = optionsFor(WebSocketOnly);
    // Turned on to show the difference: an unreachable server is tried again, while a refusal ends
    // the client at once.
    options.reconnection = true;
    options.reconnectionDelayMs = 50;
    options.query = {{QStringLiteral("refuse"), QStringLiteral("1")}};
    SocketIoClient client(service.baseUrl(), options);
    Recorder recorder;
    recorder.attach(client);
    ASSERT_TRUE(waitUntil([&] { return recorder.count(QStringLiteral("connect_error")) == 1; }));
    // The server's own error object is passed on as the argument, not a text made by the client.
    EXPECT_EQ(recorder.last(QStringLiteral("connect_error")).dump(), R"([{"message":"connexion refusée"}])");
    // Six reconnection delays without another attempt.
    EXPECT_STAYS(recorder.names() == QStringList{QStringLiteral("connect_error")}, 300);
    EXPECT_FALSE(client.isActive());
}

TEST_F(SocketIoClientTest, handlersFollowTheirReceiversAndTheirRemoval)
{
    StandInService service;
    ASSERT_TRUE(service.start()) << service.errorString().toStdString();
    // Held by pointer because a handler further down hands the client over to deleteLater().
    auto client = std::make_unique<SocketIoClient>(service.baseUrl(), optionsFor(WebSocketOnly));
    LogCapture logs;
    // The event loop has not run yet, so the client cannot be connected. The event is refused and
    // not queued: the server later counts exactly the two echoes.
    EXPECT_FALSE(client->emitEvent(QStringLiteral("remote_login"), Json::object()));
    EXPECT_EQ(logs.count(QStringLiteral("non connecté, événement non envoyé : remote_login")), 1);

    QStringList calls;
    auto receiver = std::make_unique<QObject>();
    // The last argument ties the handler to receiver, which is destroyed before the connection is
    // up, so "gone" must not appear in calls.
    client->on(QStringLiteral("echo"), [&](const SocketIoEvent &) { calls << "gone"; }, receiver.get());
    client->on(QStringLiteral("echo"), [&](const SocketIoEvent &) {
        calls << "first";
        // Removes the handlers of echo, the running one included, so the second echo finds none
        // and calls keeps its single entry.
        client->off(QStringLiteral("echo")); // the next handler of this event is not called
    });
    client->on(QStringLiteral("echo"), [&](const SocketIoEvent &) { calls << "second"; });
    receiver.reset();
    ASSERT_TRUE(waitUntil([&] { return client->isConnected(); }));
    ASSERT_TRUE(client->emitEvent(QStringLiteral("echo"), "un"));
    ASSERT_TRUE(client->emitEvent(QStringLiteral("echo"), "deux"));
    ASSERT_TRUE(waitUntil([&] { return socketState(service)["events"].size() == 2; }));
    // The server sent both echoes before this mark: once it is here, so are they.
    bool marked = false;
    client->on(QStringLiteral("repere"), [&](const SocketIoEvent &) { marked = true; });
    service.postJson(QStringLiteral("__test/socket/emit"), {{"event", "repere"}, {"data", 1}});
    ASSERT_TRUE(waitUntil([&] { return marked; }));
    EXPECT_EQ(calls, QStringList{QStringLiteral("first")});

    // A handler may end the client it belongs to.
    QPointer<SocketIoClient> watched = client.get();
    // release() empties the unique_ptr, which would otherwise delete the client a second time.
    // deleteLater() waits for the event loop, so this handler and the next one still run on a
    // living client.
    client->on(QStringLiteral("echo"), [&](const SocketIoEvent &) { client.release()->deleteLater(); });
    client->on(QStringLiteral("echo"), [&](const SocketIoEvent &) { calls << "after deleteLater"; });
    ASSERT_TRUE(client->emitEvent(QStringLiteral("echo"), "trois"));
    // The QPointer turns null when the client is destroyed. It has to be asked here because client
    // itself is empty after release().
    ASSERT_TRUE(waitUntil([&] { return watched.isNull(); }));
    EXPECT_EQ(calls, (QStringList{QStringLiteral("first"), QStringLiteral("after deleteLater")}));
}
