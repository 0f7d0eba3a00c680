/*
 * Hands events straight to the socket's message handler and checks the effects: desktop
 * notifications, stored records, sounds and log lines. The handler's time comes from Clock, which
 * the fixture replaces with a member that the tests move by hand, so the time windows for
 * duplicates and repeated orders are crossed without sleeping. Most tests send several messages in
 * a row and depend on what the earlier ones left behind, so their order matters. The last test
 * needs no socket and calls the reading of table orders directly.
 */
#include "core/dates/clock.h"
#include "socket_fixture.h"

#include "services/restaurant/table_orders_notifier.h"

// The dispatch of received messages, without a connection.
class SocketDispatch : public SocketFixture
{
protected:
    void SetUp() override
    {
        SocketFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The lambda reads the member at each call, so assigning to clock is enough to move time
        // for the code under test.
        Clock::setForTesting([this] { return clock; });
    }
    void TearDown() override
    {
        // The override captures this fixture, so it is removed before the fixture goes away.
        Clock::setForTesting({});
        SocketFixture::TearDown();
    }
    void receive(const QString &event, const char *json) { socket->handleMessage(event, Json::parse(json)); }
    // Initialised when the fixture is constructed, before SetUp installs the override, so the
    // tests start from the current time and not from themselves.
    QDateTime clock = Clock::now();
};

TEST_F(SocketDispatch, connectionChatterAndSaleLinesAreDropped)
{
    // The payload is a proper product change; it is the event name that gets it dropped.
    socket->handleMessage("reconnect_done", Json::parse(R"({"table":"product","action":"create","data":{"pid":"a"}})"));
    socket->handleMessage("message", Json("Connected to the server"));
    receive("message", R"({"status":"connected"})");
    receive("message", R"({"table":"item_vente","action":"create","data":[{"id":"1"}]})");
    // The table name "item" does not settle the matter. This row has vid and vente and is taken
    // for a sale line, while the row further down, with id and nom, is shown as an article.
    receive("message", R"({"table":"item","action":"create","data":[{"vid":"v1","vente":"x"}]})");
    EXPECT_EQ(Boxes::getNotifications().value().length(), 0);
    EXPECT_TRUE(desktop->shown.isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("⚠️ Notification d'item de vente ignorée - Event: message, Table: item_vente")));
    // A line of another table goes on, with its own title.
    receive("message", R"({"table":"item","action":"create","data":[{"id":"1","nom":"x"}]})");
    ASSERT_EQ(desktop->shown.size(), 1);
    EXPECT_EQ(desktop->shown[0].title, QStringLiteral("Création de article"));
}

TEST_F(SocketDispatch, duplicatesWithinTwoSecondsAreDropped)
{
    const char *change = R"({"table":"product","action":"update","upid":"u1","data":[{"pid":"p1","nom":"x"}]})";
    receive("db", change);
    // 1900 ms after the first message, still inside the window, so the count stays at 1.
    clock = clock.addMSecs(1900);
    receive("db", change);
    EXPECT_EQ(desktop->shown.size(), 1);
    EXPECT_TRUE(logged(QStringLiteral("⚠️ Message dupliqué ignoré - Event: db")));
    // Now 4000 ms after the first message and 2100 ms after the dropped one, so the window is over
    // whichever of the two it is counted from.
    clock = clock.addMSecs(2100);
    receive("db", change);
    EXPECT_EQ(desktop->shown.size(), 2);
    // Same upid, another product: not a duplicate.
    receive("db", R"({"table":"product","action":"update","upid":"u1","data":[{"pid":"p2"}]})");
    // The clock has not moved since the previous message, so the different pid alone lets this one
    // through.
    EXPECT_EQ(desktop->shown.size(), 3);
    // The key holds the event and the whole message: one row field or the
    // event apart is another message.
    const QString key = SocketMessages::messageKey("db", Json::parse(change));
    EXPECT_TRUE(key.startsWith(QStringLiteral("db|")));
    EXPECT_NE(key, SocketMessages::messageKey("database_update", Json::parse(change)));
    EXPECT_NE(key, SocketMessages::messageKey(
                       "db", Json::parse(R"({"table":"product","action":"update","upid":"u1","data":[{"pid":"p1","nom":"y"}]})")));
    // A message that is plain text has a key as well, which depends on the text.
    EXPECT_EQ(SocketMessages::messageKey("db", Json("texte")), SocketMessages::messageKey("db", Json("texte")));
    EXPECT_NE(SocketMessages::messageKey("db", Json("texte")), SocketMessages::messageKey("db", Json("autre")));
}

// Two changes of one product a second apart, with the same action, table,
// product and change id: each is its own message and both reach the record.
TEST_F(SocketDispatch, twoChangesOfOneProductASecondApartBothApply)
{
    receive("database_update", R"({"table":"product","action":"create","data":[{"pid":"p1","nom":"Café","prix":"500"}]})");
    clock = clock.addSecs(3);
    // Runs once with an empty change id and once with a real one, shared by all the updates of
    // that round.
    for (const char *upid : {"", "u7"}) {
        const std::string id = upid;
        receive("database_update",
                (R"({"table":"product","action":"update","upid":")" + id + R"(","data":[{"pid":"p1","nom":"Thé"}]})").c_str());
        // One second is inside the duplicate window, so the price change gets through because its
        // row differs from that of the name change.
        clock = clock.addSecs(1);
        receive("database_update",
                (R"({"table":"product","action":"update","upid":")" + id + R"(","data":[{"pid":"p1","prix":"900"}]})").c_str());
        const auto products = Boxes::getProducts().value().values();
        ASSERT_EQ(products.size(), 1);
        // The first update carries just the name and the second just the price. Finding both on
        // the record shows that an update merges its fields and leaves the others as they were.
        EXPECT_EQ(products[0]->nom, QStringLiteral("Thé")) << upid;
        EXPECT_EQ(products[0]->prix, QStringLiteral("900")) << upid;
        EXPECT_FALSE(logged(QStringLiteral("⚠️ Message dupliqué ignoré - Event: database_update"))) << upid;
        // Back to the first figures for the next case, long after.
        clock = clock.addSecs(5);
        receive("database_update",
                (R"({"table":"product","action":"update","upid":")" + id + R"(","data":[{"pid":"p1","nom":"Café","prix":"500"}]})").c_str());
        clock = clock.addSecs(5);
    }
}

TEST_F(SocketDispatch, titlesAndBodies)
{
    receive("x", R"({"table":"vente","action":"update","data":[{"vid":"v1"}]})");
    receive("join_room", R"({"room":"abc"})");
    receive("shop_update", R"({"a":1})");
    receive("x", R"({"table":"commandepublic","data":{"id":"o1","table":"0","device":"table: 7"}})");
    receive("y", R"({"table":"commandepublic","action":"create","data":{"id":"o2"}})");
    receive("z", R"({"a":"b"})");
    socket->handleMessage("t", Json("pas du json"));
    // Seven messages, five notifications: the map with no known field and the plain text would get
    // the default title, and those are not displayed.
    ASSERT_EQ(desktop->shown.size(), 5);
    EXPECT_EQ(desktop->shown[0].title, QStringLiteral("Modification de vente"));
    EXPECT_EQ(desktop->shown[0].body, QStringLiteral("Nouveau message reçu"));
    EXPECT_EQ(desktop->shown[1].title, QStringLiteral("Connexion au magasin"));
    EXPECT_EQ(desktop->shown[1].body, QStringLiteral("abc"));
    // An event without a title of its own is named after the event, with the underscore turned
    // into a space and the letters in capitals.
    EXPECT_EQ(desktop->shown[2].title, QStringLiteral("Événement: SHOP UPDATE"));
    EXPECT_EQ(desktop->shown[2].body, QStringLiteral("{a: 1}"));
    // Table "0" counts as no table, so the number is taken from the device text "table: 7". The
    // next order has neither and is labelled as online.
    EXPECT_EQ(desktop->shown[3].title, QStringLiteral("Commande client — Table 7"));
    EXPECT_EQ(desktop->shown[4].title, QStringLiteral("Commande client — en ligne"));
    EXPECT_TRUE(logged(QStringLiteral("⚠️ Notification ignorée (affichage) - Titre par défaut: \"Notification\"")));
}

// A message that names its own title: the body is its message, body or, in
// its first row, content; a text that holds a map is read as that map.
TEST_F(SocketDispatch, aTitleGivenByTheMessageOrItsFirstRowIsShownWithItsBody)
{
    // Surrounding spaces are trimmed, so " Promo " is shown as "Promo". A title with no text
    // beside it gets the default body.
    const struct {
        Json message;
        const char *title;
        const char *body;
    } cases[] = {
        {Json::parse(R"({"title":" Promo ","message":" Riz -10% "})"), "Promo", "Riz -10%"},
        {Json::parse(R"({"title":"Promo","body":"Riz"})"), "Promo", "Riz"},
        {Json::parse(R"({"data":[{"title":"Stock","content":"Riz bas"}]})"), "Stock", "Riz bas"},
        {Json::parse(R"({"data":[{"title":"Stock"}]})"), "Stock", "Nouveau message reçu"},
        {Json(R"({"title":"Texte","message":"décodé"})"), "Texte", "décodé"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message.dump());
        const auto before = desktop->shown.size();
        // The clock stands still during the loop; the messages pass the duplicate check because no
        // two are alike.
        socket->handleMessage("news", c.message);
        ASSERT_EQ(desktop->shown.size(), before + 1);
        EXPECT_EQ(desktop->shown.last().title, QString::fromUtf8(c.title));
        EXPECT_EQ(desktop->shown.last().body, QString::fromUtf8(c.body));
    }
    EXPECT_TRUE(logged(QStringLiteral("ℹ️ Socket: événement \"news\" sans mise à jour locale")));
}

TEST_F(SocketDispatch, pausedStoresNothingButStillApplies)
{
    notifications->pushSettingsPagePause();
    receive("database_update", R"({"table":"product","action":"create","data":[{"pid":"p1"}]})");
    // The pause concerns display and storage of notifications; the product itself must still
    // arrive, or the local data would fall behind.
    EXPECT_EQ(Boxes::getProducts().value().length(), 1);
    EXPECT_TRUE(desktop->shown.isEmpty());
    EXPECT_EQ(Boxes::getNotifications().value().length(), 0);
    notifications->popSettingsPagePause();
    // One pop more than there were pushes. The count stops at 0; at -1 the next push would bring
    // it to 0 and fail to pause.
    notifications->popSettingsPagePause();
    EXPECT_EQ(notifications->settingsPagePauseCount(), 0);
    notifications->setSettingsTabActive(true);
    // The active settings tab is a separate ground for pausing, which holds even with the count at
    // 0.
    EXPECT_TRUE(notifications->isPaused());
}

TEST_F(SocketDispatch, kitchenOrdersRepeatedSoonRingOnce)
{
    // The three items come in three forms: an object, a text holding a map, and a plain text. All
    // of them count towards "3 articles", and the second is decoded into fields, with the quantity
    // kept as the text "2".
    const char *order = R"({"vid":"k1","montant":"","items":[{"nom":"a"},"{nom: Thé, qt: 2, prix: 300}","x"]})";
    receive("commande_cuisine", order);
    // The repeat comes 400 ms later and must add no sound, no notification and no second record.
    clock = clock.addMSecs(400);
    receive("commande_cuisine", order);
    EXPECT_EQ(sounds->played.count("commande"), 1);
    ASSERT_EQ(desktop->shown.size(), 1);
    EXPECT_EQ(desktop->shown[0].body, QStringLiteral("3 articles"));
    ASSERT_EQ(Boxes::getCommandesCuisine().value().length(), 1);
    const Json lines = Json::parse(Boxes::getCommandesCuisine().value().values()[0]->itemsJson->toStdString());
    EXPECT_EQ(lines[1]["nom"], "Thé");
    EXPECT_EQ(lines[1]["qt"], "2");
    // Well after the first order, the same vid is processed again, as the counter shows, but it is
    // already known and so rings and notifies no more.
    clock = clock.addSecs(5);
    const int before = socket->commandeCuisineReceived();
    receive("commande_cuisine", order);
    EXPECT_EQ(socket->commandeCuisineReceived(), before + 1) << "refreshed";
    EXPECT_EQ(sounds->played.count("commande"), 1);
    EXPECT_EQ(desktop->shown.size(), 1);
    // With neither vid nor items, the title is the general one and the body falls back on the
    // amount.
    receive("commande_cuisine", R"({"montant":"500"})");
    EXPECT_EQ(desktop->shown.last().title, QStringLiteral("Nouvelle commande cuisine"));
    EXPECT_EQ(desktop->shown.last().body, QStringLiteral("500 F"));
}

TEST_F(SocketDispatch, badInputNeverCrashes)
{
    // Two thousand nested arrays inside a text. The handler tries to read texts as JSON, and a
    // reader that recursed without a limit could exhaust the stack.
    std::string deep(2000, '[');
    deep += std::string(2000, ']');
    socket->handleMessage("a", Json(deep));
    socket->handleMessage("b", Json(nullptr));
    socket->handleMessage("c", Json::parse(R"([1, "x", {"table":"product"}])"));
    // The number, the text and the null are skipped without losing the valid row after them, whose
    // pid is trimmed from " p7 " to "p7".
    receive("database_update", R"({"table":"product","action":"create","data":[1, "x", null, {"pid":" p7 "}]})");
    receive("database_update", R"({"table":"unknown","action":"create","data":[{}]})");
    // Deleting is not a supported action here, so p7 must still be there at the end.
    receive("database_update", R"({"table":"product","action":"delete","data":[{"pid":"p7"}]})");
    // The type rules this message out although its table, action and row would otherwise create
    // p8.
    receive("database_update", R"({"type":"admin_notification","table":"product","action":"create","data":[{"pid":"p8"}]})");
    receive("caisse_sync", R"("x")");
    receive("tables_sync", R"({"vtid":"","action":"create"})");
    receive("settings_sync", R"({"shopid":"12","settings":[1]})");
    receive("vente_labo_status", R"({"vid":"nope","labo":"en_attente"})");
    // p7 alone remains: the delete did not remove it and the admin notification did not add p8.
    ASSERT_EQ(Boxes::getProducts().value().length(), 1);
    EXPECT_EQ(Boxes::getProducts().value().values()[0]->pid, QStringLiteral("p7"));
    EXPECT_TRUE(logged(QStringLiteral("   ⚠️ Action non supportée: delete")));
    EXPECT_TRUE(logged(QStringLiteral("   ⚠️ Table non supportée pour mise à jour: unknown")));
    EXPECT_TRUE(logged(QStringLiteral("   ⚠️ Type de notification non supporté pour mise à jour: admin_notification")));
}

TEST_F(SocketDispatch, anotherShopOrAnUnknownEventChangesNothing)
{
    // A product of the signed-in shop, the reference that each case below tries to change.
    receive("database_update", R"({"table":"product","action":"create","data":[{"pid":"riz","nom":"Riz","prix":"3500","shopid":"12"}]})");
    ASSERT_EQ(Boxes::getProducts().value().length(), 1);
    // The foreign shop id appears at the top of the message, inside the row, and once spelled
    // shopId; all three must be recognised. The last cases keep to the right shop but use an
    // unknown event or a price that is not an amount.
    struct Case {
        const char *name;
        const char *event;
        const char *json;
    } cases[] = {
        {"other shop's product", "database_update", R"({"shopid":"99","table":"product","action":"create","data":[{"pid":"x1"}]})"},
        {"rice moved to the other shop", "record_change", R"({"table":"product","action":"update","data":[{"pid":"riz","prix":"1","shopid":"99"}]})"},
        {"other shop's user", "database_update", R"({"table":"user","action":"create","data":[{"uid":"u9","shopId":"99"}]})"},
        {"other shop's sale", "database_update", R"({"table":"vente","action":"create","data":[{"vid":"v9","montant":"777000","shopid":"99"}]})"},
        {"unknown event", "zzz_unknown_event", R"({"table":"product","action":"update","data":[{"pid":"riz","prix":"1"}]})"},
        {"garbage price", "database_update", R"({"table":"product","action":"update","data":[{"pid":"riz","prix":"abc"}]})"},
        {"list as a price", "database_update", R"({"table":"product","action":"update","data":{"pid":"riz","prix":[1,2]}})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Ten seconds between cases rules out the duplicate filter as the reason why nothing
        // changes.
        clock = clock.addSecs(10);
        receive(c.event, c.json);
        ASSERT_EQ(Boxes::getProducts().value().length(), 1);
        const auto riz = Boxes::getProducts().value().values()[0];
        EXPECT_EQ(riz->prix, QStringLiteral("3500"));
        EXPECT_EQ(riz->shopid, QStringLiteral("12"));
        EXPECT_TRUE(Boxes::getUsers().value().isEmpty());
        EXPECT_TRUE(Boxes::getVentes().value().isEmpty());
    }
    // Settings of another shop write no preference.
    receive("settings_sync", R"({"shopid":"99","settings":{"tva":1}})");
    // Checks that no value was written at all, which a stored false would not satisfy.
    EXPECT_FALSE(Preferences::instance().getBool(QStringLiteral("tva_enabled_99")).has_value());
    EXPECT_TRUE(logged(QStringLiteral("⚠️ Socket: settings_sync d'une autre boutique ignoré (shopid=99)")));
    EXPECT_TRUE(logged(QStringLiteral("⚠️ Socket: record_change d'une autre boutique ignoré (shopid=99)")));
    EXPECT_TRUE(logged(QStringLiteral("ℹ️ Socket: événement \"zzz_unknown_event\" sans mise à jour locale")));
    EXPECT_TRUE(logged(QStringLiteral("   ⚠️ Changement de product refusé: 'prix' n'est pas un montant")));
}

// These functions take the order as JSON and need neither boxes nor a session, so the test uses no
// fixture.
TEST(TableOrderReading, tableNumberAndPaid)
{
    EXPECT_EQ(TableOrdersNotifier::tableNumberFromOrderMap(Json::parse(R"({"table":" 4 "})")), QStringLiteral("4"));
    EXPECT_EQ(TableOrdersNotifier::tableNumberFromOrderMap(Json::parse(R"({"table":"0","device":"table: 7"})")), QStringLiteral("7"));
    EXPECT_EQ(TableOrdersNotifier::tableNumberFromOrderMap(Json::parse(R"({"table":"0"})")), std::nullopt);
    // Received 2000 for 1500 is paid, and 1000 for 1500 is not. Zero for zero is not paid either,
    // although the amounts match. With payment_method "cash" the order stays unpaid even when its
    // status says "paid".
    const struct {
        const char *order;
        bool paid;
    } cases[] = {
        {R"({"status":" Payée "})", true},
        {R"({"paid":1})", true},
        {R"({"paye":"1"})", true},
        {R"({"is_paid":true})", true},
        {R"({"recu":"2000","montant":"1500"})", true},
        {R"({"recu":"1000","montant":"1500"})", false},
        {R"({"recu":"0","montant":"0"})", false},
        {R"({"payment_method":"cash","status":"paid"})", false},
        {R"({"status":"pending"})", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TableOrdersNotifier::isCommandePublicPaid(Json::parse(c.order)), c.paid) << c.order;
}
