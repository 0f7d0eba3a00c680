#include "core/dates/clock.h"
#include "socket_fixture.h"

#include "home/home_navigation.h"

#include "support/slow_disk.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QTimer>

#include <ctime>

#include "common/change_notifiers.h"

namespace {

Json shopEvent(std::initializer_list<std::pair<const char *, Json>> members)
{
    Json out = Json::object();
    for (const auto &[k, v] : members)
        out[k] = v;
    return out;
}

QString authValue(const QueryItems &auth, const QString &key)
{
    for (const auto &[k, v] : auth)
        if (k == key)
            return v;
    return QStringLiteral("<absent>");
}

void addLaboratory(const QString &lid, const QString &shop, const QString &actif = QStringLiteral("1"))
{
    auto l = std::make_shared<Laboratoire>();
    l->lid = lid;
    l->name = lid;
    l->shopId = shop;
    l->actif = actif;
    l->date = QStringLiteral("0");
    ASSERT_TRUE(Boxes::getLaboratoires().value().add(l).ok());
}

} // namespace

using SocketAuth = SocketFixture;

TEST_F(SocketAuth, theMapFollowsThePreferences)
{
    addLaboratory("lab-1", "12");
    addLaboratory("lab-2", "");
    addLaboratory("lab-3", "99");
    addLaboratory("lab-4", "12", "0");
    struct Case {
        const char *what;
        std::function<void()> prepare;
        const char *key;
        QString expected;
    } cases[] = {
        {"uid is the user id", [] {}, "userId", QStringLiteral("u-7")},
        {"no id at all: the token stands in",
         [this] { prefs().remove("uid"); }, "userId", QStringLiteral("tok-secret")},
        {"an empty id: the token stands in", [this] { prefs().setString("id", ""); }, "userId", QStringLiteral("tok-secret")},
        {"no name", [this] { prefs().remove("nom"); }, "username", QStringLiteral("Utilisateur")},
        {"no rights: the shop's active laboratories", [] {}, "laboratoireIds", QStringLiteral("lab-1,lab-2")},
        {"device {} is not sent", [this] { prefs().setString("device", "{}"); }, "deviceId", QStringLiteral("<absent>")},
        {"device [] is not sent", [this] { prefs().setString("device", "[]"); }, "deviceId", QStringLiteral("<absent>")},
        {"device id member", [this] { prefs().setString("device", R"({"name":"x","id":"dev-1"})"); }, "deviceId",
         QStringLiteral("dev-1")},
        {"device raw text", [this] { prefs().setString("device", "poste-2"); }, "deviceId", QStringLiteral("poste-2")},
        {"role 3.1 has laboratory access", [this] { prefs().setString("role", "3.1"); }, "hasLaboAccess", QStringLiteral("1")},
        {"roleLabo as the text true gives no access",
         [this] { prefs().setString("user_droits", R"({"roleLabo":"true"})"); }, "hasLaboAccess", QStringLiteral("<absent>")},
        {"rights name their laboratories",
         [this] { prefs().setString("user_droits", R"({"roleLabo":true,"laboratoireIds":[" lab-9 ", "", 7]})"); },
         "laboratoireIds", QStringLiteral("lab-9,7")},
        {"rights with an empty list: the active ones",
         [this] { prefs().setString("user_droits", R"({"roleLabo":true,"laboratoireIds":[]})"); }, "laboratoireIds",
         QStringLiteral("lab-1,lab-2")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        prefs().setString("uid", "u-7");
        prefs().remove("id");
        prefs().setString("nom", "Awa");
        prefs().remove("role");
        prefs().remove("user_droits");
        prefs().remove("device");
        c.prepare();
        EXPECT_EQ(authValue(SocketService::buildAuthMap(), QString::fromLatin1(c.key)), c.expected);
    }
}

TEST_F(SocketAuth, noTokenNoConnection)
{
    useSocketServer();
    prefs().remove("token");
    socket->initialize();
    EXPECT_TRUE(logged(QStringLiteral("⚠️ Token manquant, impossible de se connecter à Socket.IO")));
    EXPECT_FALSE(socket->hasConnection());
    EXPECT_FALSE(socket->isConnected());
}

TEST_F(SocketAuth, noSocketAddressNoConnection)
{
    socket->initialize();
    EXPECT_FALSE(socket->hasConnection());
    EXPECT_TRUE(socketState()["connections"].empty());
}

TEST_F(SocketAuth, connectsSendsAuthAndNeverLogsTheToken)
{
    connectSocket();
    const Json connections = socketState()["connections"];
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0]["query"]["shopid"], "12");
    EXPECT_EQ(connections[0]["query"]["userId"], "u-7");
    EXPECT_EQ(connections[0]["transport"], "websocket");
    WAIT_FOR(eventsNamed("auth").size() == 1, 5000);
    const Json auth = eventsNamed("auth")[0]["args"][0];
    EXPECT_EQ(auth["token"], "tok-secret");
    EXPECT_EQ(auth["type"], "mobile");
    EXPECT_EQ(auth["username"], "Awa");
    for (const QString &line : logLines)
        EXPECT_FALSE(line.contains(QStringLiteral("tok-secret"))) << line.toStdString();
    EXPECT_TRUE(logged(QStringLiteral("✅ Socket.IO connecté")));
}

TEST_F(SocketAuth, initializeWhileConnectedReplacesTheConnection)
{
    connectSocket();
    SocketIoClient *first = socket->connection();
    socket->initialize();
    WAIT_FOR(socket->isConnected() && socket->connection() != first, 10000);
    WAIT_FOR(socketState()["disconnects"].size() == 1, 5000);
    serverEmit("database_update", Json::parse(R"({"table":"product","action":"create","data":[{"pid":"p1","nom":"Riz"}]})"));
    WAIT_FOR(Boxes::getProducts().value().length() == 1, 5000);
}

TEST_F(SocketAuth, threeFailuresDropTheConnectionForFiveMinutes)
{
    QDateTime clock = Clock::now();
    Clock::setForTesting([&clock] { return clock; });
    useSocketServer();
    ASSERT_EQ(service->postJson("/__test/socket/refuse", Json::parse(R"({"refuse":true})")).status, 200);
    for (int i = 1; i <= 3; ++i) {
        socket->initialize();
        WAIT_FOR(socket->consecutiveFailures() == i, 10000);
    }
    EXPECT_TRUE(logged(QStringLiteral("⚠️ Arrêt des tentatives de connexion après 3 échecs consécutifs")));
    EXPECT_TRUE(logged(QStringLiteral("   Nouvelle tentative de connexion Socket.IO dans 3 s")));
    EXPECT_FALSE(socket->hasConnection());

    ASSERT_EQ(service->postJson("/__test/socket/refuse", Json::parse(R"({"refuse":false})")).status, 200);
    clock = clock.addSecs(2 * 60 + 10);
    socket->initialize();
    EXPECT_TRUE(logged(QStringLiteral("⚠️ Trop d'échecs consécutifs (3/3)")));
    EXPECT_TRUE(logged(QStringLiteral("   Réessai automatique dans 3 minutes")));
    EXPECT_FALSE(socket->hasConnection());

    clock = clock.addSecs(4 * 60);
    socket->initialize();
    EXPECT_TRUE(logged(QStringLiteral("🔄 Réinitialisation automatique du compteur d'échecs après 6 minutes")));
    WAIT_FOR(socket->isConnected(), 10000);
    EXPECT_EQ(socket->consecutiveFailures(), 0);
    Clock::setForTesting({});
}

// An outage long enough to spend the client's own attempts: while signed
// in, the service keeps trying after growing pauses, says live updates are
// paused, and is connected again once the server answers.
TEST_F(SocketAuth, anOutageLongerThanTheReconnectionsIsOutlived)
{
    socket->setRetryPausesForTesting(200, 800);
    connectSocket();
    QSignalSpy paused(socket.get(), &SocketService::livePausedChanged);
    HomeNavigation home([](HomeScreen, const HomeShellLayout &) { return new QWidget; });
    home.show();
    auto *notice = home.findChild<QLabel *>(QStringLiteral("livePausedNotice"));
    ASSERT_TRUE(notice);
    EXPECT_FALSE(notice->isVisible());
    ASSERT_EQ(service->postJson("/__test/socket/refuse", Json::parse(R"({"refuse":true})")).status, 200);
    ASSERT_EQ(service->postJson("/__test/socket/drop", Json::object()).status, 200);
    WAIT_FOR(socket->isLivePaused(), 20000);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), QStringLiteral("Mises à jour en direct en pause : reconnexion en cours…"));
    // Pauses that grow while the server still refuses, up to the longest.
    WAIT_FOR(logged(QStringLiteral("   Nouvelle tentative de connexion Socket.IO dans 0.4 s")), 20000);
    WAIT_FOR(logged(QStringLiteral("   Nouvelle tentative de connexion Socket.IO dans 0.8 s")), 20000);
    EXPECT_FALSE(socket->isConnected());
    ASSERT_EQ(service->postJson("/__test/socket/refuse", Json::parse(R"({"refuse":false})")).status, 200);
    WAIT_FOR(socket->isConnected(), 20000);
    EXPECT_FALSE(socket->isLivePaused());
    EXPECT_FALSE(notice->isVisible());
    ASSERT_GE(paused.size(), 2);
    EXPECT_EQ(paused.last().at(0).toBool(), false);
    serverEmit("database_update", Json::parse(R"({"table":"product","action":"create","data":[{"pid":"p9","nom":"Riz"}]})"));
    WAIT_FOR(Boxes::getProducts().value().length() == 1, 5000);
}

using SocketShop = SocketFixture;

// Two devices of one shop on the stand-in: this one (the service under
// test) and a peer speaking the same events.
TEST_F(SocketShop, eventsTravelBetweenTwoDevicesOfTheShop)
{
    connectSocket();
    auto other = peer();
    Json received = Json::array();
    other->onAny([&received](const SocketIoEvent &e) { received.push_back({JsonText::toStd(e.name), e.data()}); });
    auto receivedNamed = [&received](const char *name) {
        Json out = Json::array();
        for (const Json &e : received)
            if (e[0] == name)
                out.push_back(e[1]);
        return out;
    };

    // This device opens a register: the peer hears of it.
    const Json caisse = Json::parse(R"({"cid":"c-1","datec":"2026-12-15","cash":"0","om":"0","wave":"0","paypal":"0",
        "carte":"0","etat":"1","auteur":"x","credit":"0","depense":"0","commentaire":"","fond":"5000","vcid":""})");
    socket->emitCaisseSync("open", caisse, "12");
    WAIT_FOR(receivedNamed("caisse_sync").size() == 1, 5000);
    EXPECT_EQ(receivedNamed("caisse_sync")[0]["caisse"]["cid"], "c-1");
    // Its own echo comes back too (this device's register screen stores
    // its own record before it emits; here the echo stores it once).
    WAIT_FOR(Boxes::getCaisses().value().length() == 1, 5000);

    // The peer opens and closes another register.
    Json open = shopEvent({{"shopid", "12"}, {"action", "open"}, {"caisse", Json::parse(R"({"cid":"c-2","cash":"100","fond":"2000"})")}});
    other->emitEvent("caisse_sync", open);
    WAIT_FOR(Boxes::getCaisses().value().length() == 2, 5000);
    std::shared_ptr<AllCaisse> c2;
    for (const auto &c : Boxes::getCaisses().value().values())
        if (c->cid == QStringLiteral("c-2"))
            c2 = c;
    ASSERT_TRUE(c2);
    EXPECT_EQ(c2->etat, QStringLiteral("1"));
    EXPECT_EQ(c2->fond, QStringLiteral("2000"));
    EXPECT_EQ(c2->om, QStringLiteral("0"));
    // Its closing is a record of its own: the opening keeps the float and
    // the time the session's sales count from.
    other->emitEvent("caisse_sync", shopEvent({{"shopid", "12"}, {"action", "close"},
                                               {"caisse", Json::parse(R"({"cid":"c-2","om":"300","datec":"2026-12-15 18:00:00.000"})")}}));
    WAIT_FOR(Boxes::getCaisses().value().length() == 3, 5000);
    const auto sessionC2 = [] {
        QList<std::shared_ptr<AllCaisse>> out;
        for (const auto &c : Boxes::getCaisses().value().values())
            if (c->cid == QStringLiteral("c-2"))
                out << c;
        return out;
    };
    ASSERT_EQ(sessionC2().size(), 2);
    EXPECT_EQ(sessionC2()[0]->etat, QStringLiteral("1"));
    EXPECT_EQ(sessionC2()[0]->fond, QStringLiteral("2000"));
    EXPECT_EQ(sessionC2()[0]->cash, QStringLiteral("100"));
    EXPECT_EQ(sessionC2()[1]->etat, QStringLiteral("0"));
    EXPECT_EQ(sessionC2()[1]->om, QStringLiteral("300"));
    EXPECT_EQ(sessionC2()[1]->cash, QStringLiteral("0")) << "not counted: nothing";
    EXPECT_EQ(sessionC2()[1]->datec, QStringLiteral("2026-12-15 18:00:00.000"));
    // The same closing heard again (this device's own echo, a second
    // relay) closes nothing more.
    other->emitEvent("caisse_sync", shopEvent({{"shopid", "12"}, {"action", "close"}, {"caisse", Json::parse(R"({"cid":"c-2","om":"999"})")}}));

    // A tab and a settings change from the peer.
    const qint64 settingsBefore = Commons::settingsChangeNotifier().value();
    other->emitEvent("tables_sync", Json::parse(R"({"shopid":"12","tabid":"t-4","vtid":"vt-1","action":"create",
        "ventab":{"vtid":"vt-1","selecteds":"[]","tabid":"t-4","vid":"","date":"1","auteur":"client"}})"));
    other->emitEvent("settings_sync", Json::parse(R"({"shopid":"12","settings":{"tva":" 1 ","depenses":"0","caisse":"0"}})"));
    WAIT_FOR(Commons::settingsChangeNotifier().value() > settingsBefore, 5000);
    ASSERT_EQ(sessionC2().size(), 2);
    EXPECT_EQ(sessionC2()[1]->om, QStringLiteral("300"));
    EXPECT_EQ(Boxes::getVentabs().value().length(), 1);
    EXPECT_EQ(prefs().getBool("tva_enabled_12"), true);
    EXPECT_EQ(prefs().getBool("expenses_enabled_12"), false);
    EXPECT_FALSE(prefs().contains("caisse_enabled_12")) << "0 never switches registers off";

    // A kitchen order queued while this device was offline, then flushed.
    socket->initialize();
    EXPECT_FALSE(socket->isConnected());
    socket->emitCommandeCuisine("1765800000000", Json::parse(R"([{"nom":"Yassa","qt":"1","prix":"2500","pid":"3"}])"),
                                {"lab-1"}, "2500", "pdv-1", "12", "cc-1");
    EXPECT_EQ(socket->pendingCommandeCuisine().size(), 1u);
    WAIT_FOR(socket->isConnected(), 10000);
    WAIT_FOR(receivedNamed("commande_cuisine").size() == 1, 5000);
    EXPECT_EQ(receivedNamed("commande_cuisine")[0]["vid"], "cc-1");
    EXPECT_TRUE(socket->pendingCommandeCuisine().empty());
    // Its echo reaches this device too, and is handled before the next one.
    auto holdsOrder = [](const char *id) {
        const auto orders = Boxes::getCommandesCuisine().value().values();
        return std::any_of(orders.cbegin(), orders.cend(),
                           [id](const auto &o) { return o->ccid == QString::fromLatin1(id); });
    };
    WAIT_FOR(holdsOrder("cc-1"), 5000);

    // The peer sends a kitchen order: stored, announced, one sound.
    const int receivedBefore = socket->commandeCuisineReceived();
    const qsizetype shownBefore = desktop->shown.size();
    sounds->played.clear();
    other->emitEvent("commande_cuisine", Json::parse(R"({"shopid":"12","vid":"cc-2","pointDeVenteId":"pdv-1","laboratoireIds":["lab-1"],
        "montant":"3000","date":"1765800000","items":[{"nom":"Thiéb","qt":"2","prix":"1500","pid":"8"}],"tableId":"t-4"})"));
    WAIT_FOR(socket->commandeCuisineReceived() == receivedBefore + 1, 5000);
    WAIT_FOR(desktop->shown.size() == shownBefore + 1, 5000);
    EXPECT_EQ(desktop->shown.last().title, QStringLiteral("Nouvelle commande cuisine #cc-2"));
    EXPECT_EQ(desktop->shown.last().body, QStringLiteral("3000 F – Thiéb"));
    EXPECT_EQ(sounds->played.count(QStringLiteral("commande")), 1);
    std::shared_ptr<CommandeCuisine> order;
    for (const auto &o : Boxes::getCommandesCuisine().value().values())
        if (o->ccid == QStringLiteral("cc-2"))
            order = o;
    ASSERT_TRUE(order);
    EXPECT_EQ(order->date, QStringLiteral("1765800000000")) << "seconds become milliseconds";
    EXPECT_EQ(order->tableId, QStringLiteral("t-4"));

    // This device's own order, online: its echo rings nothing.
    sounds->played.clear();
    socket->emitCommandeCuisine("1765800000000", Json::array(), {}, "100", "pdv-1", "12", "cc-3");
    WAIT_FOR(receivedNamed("commande_cuisine").size() == 3, 5000);
    // The echo reaches this device as it reaches the peer: no ring within the window.
    EXPECT_STAYS(sounds->played.count(QStringLiteral("commande")) == 0, 200);

    // The kitchen finishes the peer's order.
    socket->setTermineeHoldMs(300);
    other->emitEvent("vente_labo_status", Json::parse(R"({"shopid":"12","vid":"cc-2","labo":"preparation_terminee","date":"","timestamp":"x"})"));
    WAIT_FOR(order->statut == QStringLiteral("preparation_terminee"), 5000);
    EXPECT_EQ(socket->venteLaboTermineeVid(), QStringLiteral("cc-2"));
    WAIT_FOR(sounds->played.contains(QStringLiteral("terminer")), 2000);
    WAIT_FOR(!socket->venteLaboTermineeVid().has_value(), 2000);
}

TEST_F(SocketShop, eventsOfAnotherShopAreIgnored)
{
    connectSocket();
    serverEmit("caisse_sync", Json::parse(R"({"shopid":"99","action":"open","caisse":{"cid":"c-9"}})"));
    serverEmit("commande_cuisine", Json::parse(R"({"shopid":"99","vid":"cc-9","montant":"1"})"));
    WAIT_FOR(logged(QStringLiteral("⚠️ Socket: commande_cuisine d'une autre boutique ignoré (shopid=99)")), 5000);
    EXPECT_TRUE(logged(QStringLiteral("⚠️ Socket: caisse_sync d'une autre boutique ignoré (shopid=99)")));
    EXPECT_EQ(Boxes::getCaisses().value().length(), 0);
    EXPECT_EQ(Boxes::getCommandesCuisine().value().length(), 0);
    EXPECT_TRUE(sounds->played.isEmpty());
}

TEST_F(SocketShop, aRecordChangeFromTheServerLandsInTheBoxes)
{
    connectSocket();
    // A product whose name holds "connect" is a record change, not chatter.
    serverEmit("database_update", Json::parse(R"({"table":"product","action":"create","upid":"u1",
        "data":[{"pid":"p-9","nom":"Connecteur RJ45","prix":1500}]})"));
    WAIT_FOR(Boxes::getProducts().value().length() == 1, 5000);
    const auto p = Boxes::getProducts().value().values()[0];
    EXPECT_EQ(p->nom, QStringLiteral("Connecteur RJ45"));
    EXPECT_EQ(p->prix, QStringLiteral("1500"));
    EXPECT_TRUE(p->isActive);
    WAIT_FOR(!desktop->shown.isEmpty(), 5000);
    EXPECT_EQ(desktop->shown[0].title, QStringLiteral("Création de produit"));
    EXPECT_EQ(Boxes::getNotifications().value().length(), 1);
}

TEST_F(SocketShop, emittersDropWhileOfflineAndTheStatusIsStillAppliedHere)
{
    auto vente = std::make_shared<AllVente>();
    vente->vid = QStringLiteral("v-1");
    for (std::optional<QString> AllVente::*f : {&AllVente::date, &AllVente::montant, &AllVente::client, &AllVente::type,
                                                &AllVente::recu, &AllVente::auteur, &AllVente::mode, &AllVente::cpar,
                                                &AllVente::mtc, &AllVente::motif})
        (*vente).*f = QStringLiteral("1");
    ASSERT_TRUE(Boxes::getVentes().value().add(vente).ok());
    socket->emitCaisseSync("open", Json::object(), "12");
    socket->emitTablesSync("create", "12", "t-1", Json::object(), "vt-1");
    socket->emitSettingsSync(Json::object(), "12");
    EXPECT_FALSE(socket->emitAdminNotificationBroadcast("", std::nullopt, "m", std::nullopt, std::nullopt, "all", "t"));
    socket->emitVenteLaboStatus("", "en_preparation", "", "12", "v-1");
    EXPECT_EQ(vente->labo, QStringLiteral("en_preparation"));
    EXPECT_TRUE(logged(QStringLiteral("⚠️ Socket non connecté — broadcast admin notification ignoré")));
}

namespace {

// A map 100,000 levels deep (1.2 MB of text), inside a record change.
QString deeplyNestedChange()
{
    QString text = QStringLiteral(R"({"table":"product","action":"create","data":[{"pid":"p-deep","nom":)");
    text += QStringLiteral("{\"a\":").repeated(100000) + QStringLiteral("1") + QStringLiteral("}").repeated(100000);
    return text + QStringLiteral("}]}");
}

} // namespace

// One message nested too deep never brings the program down, in any of the
// shapes the dispatcher reads; the next message is applied as usual.
TEST_F(SocketShop, aMessageNestedTooDeepIsRefusedAndTheNextOneApplies)
{
    connectSocket();
    const QString deep = deeplyNestedChange();
    struct Shape {
        const char *what;
        Json data;
    } shapes[] = {
        {"a JSON text", Json(JsonText::toStd(deep))},
        {"a JSON text in message", Json::object({{"message", JsonText::toStd(deep)}})},
        {"a JSON text in body of a change map",
         Json::object({{"type", "database_update"}, {"body", JsonText::toStd(deep)}})},
    };
    int n = 0;
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(shape.what);
        serverEmit("database_update", shape.data);
        const QString pid = QStringLiteral("p-%1").arg(++n);
        serverEmit(
            "database_update",
            Json::object({{"table", "product"},
                          {"action", "create"},
                          {"data", Json::array({Json::object({{"pid", JsonText::toStd(pid)}, {"nom", "Riz"}})})}}));
        WAIT_EQ(Boxes::getProducts().value().length(), n, 10000);
    }
    EXPECT_TRUE(logged(QStringLiteral("JSON trop imbriqué (plus de 40 niveaux)")));
    for (const auto &p : Boxes::getProducts().value().values())
        EXPECT_NE(p->pid, QStringLiteral("p-deep"));
    EXPECT_TRUE(socket->isConnected());
}

// 20,000 record changes at 10,000 a second through the stand-in's socket:
// every event is handled or counted as dropped, the window gets a turn after
// every slice, what waits stays bounded, the log gets a few lines a second,
// the link stays up, and a change sent after the flood is applied (within
// 5 s: the old dispatcher had not reached it by then). On a fast disk, and on
// one whose every flush takes 20 ms: a turn held by the disk leaves the
// messages that came meanwhile to be read a piece a turn, not all at once.
// How long a turn waits depends on the machine: bench/socket_flood_bench.cpp
// measures it.
class SocketFlood : public SocketFixture, public ::testing::WithParamInterface<int>
{
};

TEST_P(SocketFlood, aFloodOfEventsNeverStarvesTheWindowAndStaysBounded)
{
    std::optional<SlowDisk> disk;
    if (GetParam() > 0)
        disk.emplace(std::chrono::milliseconds(GetParam()));
    for (int i = 1; i <= 50; ++i) {
        auto p = std::make_shared<AllProduct>();
        p->pid = QStringLiteral("p%1").arg(i);
        p->nom = QStringLiteral("Produit %1").arg(i);
        p->prix = QStringLiteral("1000");
        p->quant = QStringLiteral("5");
        p->upcean = p->image = p->typec = p->auteur = QString();
        p->shopid = QStringLiteral("12");
        p->tpd = QStringLiteral("Produit");
        ASSERT_TRUE(Boxes::getProducts().value().add(p).ok());
    }
    connectSocket();
    const qsizetype linesBefore = logLines.size();
    const SocketService::InboxTally before = socket->inboxTally();
    qsizetype mostWaiting = 0;
    qsizetype mostRemembered = 0;
    // A turn of the window is this timer's tick; a slice that ends with
    // messages still waiting must leave one before the next slice starts.
    qint64 slicesSeen = before.slices;
    qint64 slicesWithoutTurn = 0;
    qint64 turnsWhileWaiting = 0;
    qint64 turns = 0;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 slices = socket->inboxTally().slices;
        slicesWithoutTurn = std::max(slicesWithoutTurn, slices - slicesSeen);
        slicesSeen = slices;
        turnsWhileWaiting += socket->inboxSize() > 0 ? 1 : 0;
        ++turns;
        mostWaiting = std::max(mostWaiting, socket->inboxSize());
        mostRemembered = std::max(mostRemembered, socket->duplicateMemorySize());
    });
    tick.start();
    Json flood = Json::object();
    flood["event"] = "database_update";
    flood["data"] = Json::parse(R"({"table":"product","action":"update","data":[{"pid":"p1","nom":"Riz {{n}}"}]})");
    flood["count"] = 20000;
    flood["perSecond"] = 10000;
    ASSERT_EQ(service->postJson(QStringLiteral("/__test/socket/flood"), flood).status, 200);
    WAIT_FOR(socketState()["flood"]["endedAt"].is_number(), 30000);
    WAIT_FOR(socket->inboxSize() == 0, 30000);
    // A whole inbox read in one turn, as a long pause of the link leaves it:
    // handled in more slices than one as soon as it takes longer than a few,
    // with a turn of the window between each two.
    const qint64 burstSlicesBefore = socket->inboxTally().slices;
    for (int n = 1; n <= SocketService::inboxLimit; ++n)
        socket->receiveForTesting(QStringLiteral("database_update"),
                                  Json::parse(R"({"table":"product","action":"update","data":[{"pid":"p3","nom":"Sucre )"
                                              + std::to_string(n) + R"("}]})"),
                                  80);
    const qint64 turnsBefore = turns;
    QElapsedTimer burst;
    burst.start();
    WAIT_FOR(socket->inboxSize() == 0, 30000);
    const qint64 burstMs = burst.elapsed();
    const qint64 burstSlices = socket->inboxTally().slices - burstSlicesBefore;
    EXPECT_TRUE(burstMs <= 5 * SocketService::sliceMs || burstSlices >= 2)
        << burstMs << " ms in " << burstSlices << " slice(s)";
    EXPECT_GE(turns - turnsBefore, burstSlices - 1);
    tick.stop();

    serverEmit("database_update",
               Json::parse(R"({"table":"product","action":"update","data":[{"pid":"p2","nom":"Marqueur"}]})"));
    auto nameOf = [](const char *pid) {
        for (const auto &p : Boxes::getProducts().value().values()) {
            if (p->pid == QString::fromLatin1(pid))
                return p->nom.value_or(QString());
        }
        return QString();
    };
    WAIT_EQ(nameOf("p2"), QStringLiteral("Marqueur"), 5000);
    // What is dropped is the oldest: the rice ends with the flood's last name.
    EXPECT_EQ(nameOf("p1"), QStringLiteral("Riz 20000"));
    const SocketService::InboxTally after = socket->inboxTally();
    const qint64 received = after.received - before.received;
    EXPECT_GE(received, 20000 + SocketService::inboxLimit + 1) << "the flood, the full inbox and the marker";
    EXPECT_EQ(received, (after.handled - before.handled) + (after.dropped - before.dropped));
    EXPECT_GT(after.slices - before.slices, 1);
    // One slice per turn at most: the window is never held for two, and it
    // was given turns while messages still waited.
    EXPECT_LE(slicesWithoutTurn, 1);
    EXPECT_GT(turnsWhileWaiting, 0);
    EXPECT_LE(mostWaiting, qsizetype(SocketService::inboxLimit));
    EXPECT_LT(mostRemembered, 30000);
    EXPECT_TRUE(socket->isConnected());
    EXPECT_TRUE(socketState()["disconnects"].empty());
    // The log tells each message handled, not each one dropped: how many a
    // machine handles before the inbox fills depends on its speed.
    EXPECT_LT(logLines.size() - linesBefore, 8 * (after.handled - before.handled) + 200);
    EXPECT_LT(Boxes::getNotifications().value().length(), 400);
}

INSTANTIATE_TEST_SUITE_P(Disks, SocketFlood, ::testing::Values(0, 20),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return info.param > 0 ? std::string("slowDisk") : std::string("fastDisk");
                         });

// The service ends the session (a server-side disconnect): the link is
// opened again after the growing pause, the home says live updates are
// paused meanwhile, and live changes reach the boxes again.
TEST_F(SocketAuth, aSessionTheServiceEndsIsOpenedAgain)
{
    socket->setRetryPausesForTesting(300, 1200);
    connectSocket();
    HomeNavigation home([](HomeScreen, const HomeShellLayout &) { return new QWidget; });
    home.show();
    auto *notice = home.findChild<QLabel *>(QStringLiteral("livePausedNotice"));
    ASSERT_TRUE(notice);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const QString before = socket->connection()->id();
        ASSERT_EQ(service->postJson("/__test/socket/disconnect", Json::object()).status, 200);
        WAIT_FOR(socket->isLivePaused(), 5000);
        EXPECT_TRUE(notice->isVisible());
        EXPECT_EQ(notice->text(), QStringLiteral("Mises à jour en direct en pause : reconnexion en cours…"));
        WAIT_FOR(socket->isConnected() && socket->connection()->id() != before, 10000);
        EXPECT_FALSE(socket->isLivePaused());
        EXPECT_FALSE(notice->isVisible());
    }
    serverEmit("database_update",
               Json::parse(R"({"table":"product","action":"create","data":[{"pid":"p9","nom":"Riz"}]})"));
    WAIT_FOR(Boxes::getProducts().value().length() == 1, 5000);
}

// The shop member compared without case: another shop's row under any
// spelling changes nothing, this shop's own row is applied.
TEST_F(SocketShop, anotherShopsRowIsRefusedWhateverTheCaseOfItsShopMember)
{
    connectSocket();
    int n = 0;
    for (const char *member : {"shopid", "shopId", "shopID", "shop_id", "ShopId", "SHOPID", "Shop_ID", "SHOP_ID"}) {
        SCOPED_TRACE(member);
        Json row = Json::object({{"pid", JsonText::toStd(QStringLiteral("autre-%1").arg(++n))}, {"nom", "Riz"}});
        row[member] = "99";
        serverEmit("database_update",
                   Json::object({{"table", "product"}, {"action", "create"}, {"data", Json::array({row})}}));
        Json own = Json::object({{"pid", JsonText::toStd(QStringLiteral("ici-%1").arg(n))}, {"nom", "Riz"}});
        own[member] = "12";
        serverEmit("database_update",
                   Json::object({{"table", "product"}, {"action", "create"}, {"data", Json::array({own})}}));
        WAIT_EQ(Boxes::getProducts().value().length(), n, 5000);
    }
    for (const auto &p : Boxes::getProducts().value().values())
        EXPECT_TRUE(p->pid.value_or(QString()).startsWith(QStringLiteral("ici-")))
            << p->pid.value_or(QString()).toStdString();
}
