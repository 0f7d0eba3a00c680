/*
 * Tests the settings screen against a local test service: loading and flipping a shop's switches,
 * the hub's layout and the screens reached from it. A switch lives in the SettingState, in a
 * preference whose key ends in the shop id, and in the service's copy, and the tests compare these
 * after success, refusal, unreadable answers and changes of shop. Opening the screen sends one
 * settings request to load, and a second to save when the shop is new to the device. Requests are
 * read back by index, so their order matters. The last group walks through the hub and the
 * dashboard and goes back from each screen.
 */
#include "shop/shop_fixture.h"
#include "ui/app_theme.h"

#include "common/change_notifiers.h"
#include "common/session/feature_switches.h"
#include "crm/look_check.h"
#include "dashboard/dashboard.h"
#include "models/business_id.h"
#include "models/people_records.h"
#include "platform/settings.h"
#include "services/socket/socket_service.h"
#include "settings/setting.h"
#include "settings/setting_options_page.h"
#include "settings/setting_state.h"
#include "shop/core/caisse_opening.h"
#include "shop/pages/boutique/shop_switch.h"
#include "support/grab.h"
#include "ui/modal_layer.h"
#include "vente/ventab/vente_tab_state.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <functional>

namespace {

// Sets the shop's details but none of its switches. A test calls storeLoaded() to make shop 12 a
// known one, or leaves it out to get the first-time defaults and their extra save.
class SettingScreen : public ShopFixture
{
protected:
    void SetUp() override
    {
        ShopFixture::SetUp();
        online();
        prefs().setString("boutique", "Boutique Awa");
        prefs().setString("ntel", "338000000");
        prefs().setString("adresseb", "Dakar");
        prefs().setString("typebise", "1");
        prefs().setString("device", R"({"id":"dev-1"})");
    }

    // Opens the screen and waits until its shop and switches are loaded.
    Setting *openScreen(const QSize &size = QSize(1200, 860), int settingsCalls = 1)
    {
        auto *screen = push(new Setting(true), size);
        // `settingsCalls` is the total since the service was last reset, not the number for this
        // opening. A second screen in the same test therefore passes 2, as does a new shop, whose
        // load is followed by a save.
        EXPECT_TRUE(QTest::qWaitFor([&] { return requestsFor("settings").size() >= size_t(settingsCalls); }, 5000));
        settle();
        return screen;
    }

    static Json sentData(size_t index)
    {
        // The index counts all settings requests since the last reset: for a known shop 0 is the
        // load and 1 the first save. Past the end the result is a null Json instead of a read
        // outside the array.
        const Json requests = requestsFor("settings");
        return index < requests.size() ? requests[index]["fields"]["data"] : Json();
    }

    // Writes the record straight into the local users box, with no request. `uid` and `auteur` are
    // separate parameters so that a test can store someone who was created by the session's user
    // without being that user.
    static void addUser(const QString &uid, const QString &nom, const QString &avatar, const QString &auteur,
                        const QString &role)
    {
        auto users = Boxes::getUsers();
        ASSERT_TRUE(users.ok());
        auto user = std::make_shared<AllUser>();
        user->uid = uid;
        user->nom = nom;
        user->avatar = avatar;
        user->auteur = auteur;
        user->telephone = "770000000";
        user->email = "";
        user->role = role;
        user->actif = "1";
        ASSERT_TRUE(users.value().add(user).ok());
    }

    static void storeLoaded()
    {
        // A shop already known on this device: no first-time defaults.
        prefs().setBool("tva_enabled_12", false);
        prefs().setBool("credit_enabled_12", true);
    }
};

TEST_F(SettingScreen, flippingVatSendsTheFullMapStoresItBumpsTheCounterAndTellsTheOtherDevices)
{
    storeLoaded();
    Setting *screen = openScreen();
    // Read after the screen has loaded, because a load that applies switches raises the counter as
    // well.
    const qint64 before = Commons::settingsChangeNotifier().value();
    bool finished = false;
    screen->state()->updateSwitch("tva", true, [&] { finished = true; });
    WAIT_FOR(finished, 5000);

    const Json data = sentData(1);
    // One flip sends the whole map and not just the changed switch. It has 44 entries, one more
    // than the first save of a new shop, which leaves out qrcode_marchand.
    ASSERT_EQ(data.size(), 44u);
    // Switches travel as the texts "1" and "0", while the preferences and the state hold them as
    // bools.
    EXPECT_EQ(data["tva"], "1");
    EXPECT_EQ(data["qrcode_marchand"], "0");
    EXPECT_EQ(data["product_form_field_prixAchat_enabled"], "1") << "six-field default";
    EXPECT_EQ(data["product_form_field_marque_enabled"], "0");
    const Json fields = requestsFor("settings")[1]["fields"];
    EXPECT_EQ(fields["token"], "tok-shop");
    EXPECT_EQ(fields["shopid"], "12");
    EXPECT_EQ(fields["device"], "dev-1");
    EXPECT_EQ(prefs().getBool("tva_enabled_12"), true);
    // Exactly one step for one accepted flip, although the save touches the state, the preference
    // and the service.
    EXPECT_EQ(Commons::settingsChangeNotifier().value(), before + 1);
    EXPECT_TRUE(screen->state()->sw.tva);
    EXPECT_TRUE(snack().contains("TVA activée avec succès !")) << snack().toStdString();

    // With the socket connected, the next flip reaches the shop's other devices.
    auto socket = std::make_unique<SocketService>();
    // The service gets a plain pointer and the unique_ptr stays the owner, so the instance has to
    // be cleared again before the socket is destroyed.
    SocketService::setInstance(socket.get());
    // The order matters: the variable is set, Settings reads it in reload(), and only then does
    // initialize() connect.
    qputenv("TEVO_SOCKET_URL", service->baseUrl().toString().toUtf8());
    Settings::instance().reload();
    socket->initialize();
    WAIT_FOR(socket->isConnected(), 10000);
    finished = false;
    screen->state()->updateSwitch("tva", false, [&] { finished = true; });
    WAIT_FOR(finished, 5000);
    bool emitted = false;
    (void)QTest::qWaitFor([&] {
        // `finished` does not say that the event has gone out, so the service's event list is
        // fetched anew at each poll. `emitted` is overwritten for each settings_sync, so the last
        // one in the list decides: shop 12, VAT "0" and all 44 entries.
        const Json events = Json::parse(service->get("/__test/socket").body.toStdString())["events"];
        for (const Json &e : events)
            if (e.value("event", "") == "settings_sync")
                emitted = e["args"][0]["shopid"] == "12" && e["args"][0]["settings"]["tva"] == "0"
                          && e["args"][0]["settings"].size() == 44u;
        return emitted;
    }, 5000);
    EXPECT_TRUE(emitted);
    // Unregisters the socket before destroying it, then removes the variable and reloads, so later
    // tests do not keep this test's socket address.
    SocketService::setInstance(nullptr);
    socket.reset();
    qunsetenv("TEVO_SOCKET_URL");
    Settings::instance().reload();
}

TEST_F(SettingScreen, aRefusedSaveRestoresTheSwitchAndThePreferenceWithoutBumpingTheCounter)
{
    struct Case {
        Json shape;
        const char *why;
    };
    // A refusal can come from the status or from the body. 201 is in the list because a success
    // status other than 200 must not count as saved.
    const QList<Case> cases = {
        {{{"status", 500}}, "server error"},
        {{{"status", 201}}, "only 200 counts"},
        {{{"body", {{"success", false}, {"message", "Boutique introuvable"}}}}, "an answer that says it failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // The reset empties the request list, so in every round index 0 is the load and index 1
        // the save. Without it, sentData(1) would read a request of the first case.
        service->reset();
        host.reset();
        storeLoaded();
        prefs().setBool("credit_enabled_12", true);
        Setting *screen = openScreen();
        // Seeded after the screen has opened, so the load succeeds and the refusal meets the save
        // alone.
        ASSERT_TRUE(service->seed({{"settings", c.shape}}));
        const qint64 before = Commons::settingsChangeNotifier().value();
        bool finished = false;
        screen->state()->updateSwitch("credit", false, [&] { finished = true; });
        WAIT_FOR(finished, 5000);
        // The request did carry the new value "0"; the two checks below show the state and the
        // preference back at on.
        EXPECT_EQ(sentData(1)["credit"], "0");
        EXPECT_TRUE(screen->state()->sw.credit);
        EXPECT_EQ(prefs().getBool("credit_enabled_12"), true);
        EXPECT_EQ(Commons::settingsChangeNotifier().value(), before);
        EXPECT_TRUE(snack().contains("Erreur lors de la sauvegarde sur le serveur")) << snack().toStdString();
        ASSERT_TRUE(service->seed({{"settings", Json::object()}}));
    }
}

TEST_F(SettingScreen, aBusySwitchIgnoresASecondFlipAndAMissingShopOnlySaysSo)
{
    storeLoaded();
    Setting *screen = openScreen();
    // Holds the first answer back for 400 ms, so the second flip arrives while the switch is still
    // busy.
    ASSERT_TRUE(service->seed({{"settings", {{"delayMs", 400}}}}));
    int done = 0;
    screen->state()->updateSwitch("conventions", true, [&] { ++done; });
    screen->state()->updateSwitch("conventions", false, [&] { ++done; });
    // The ignored flip runs its callback too, so a caller waiting for the end is not left hanging.
    // That is why the count must reach 2 although one request is sent.
    WAIT_FOR(done == 2, 5000);
    EXPECT_STAYS(requestsFor("settings").size() == 2u, 50) << "the second flip sends nothing";
    // The first flip wins: true is stored, not the false of the flip that was ignored.
    EXPECT_EQ(prefs().getBool("conventions_enabled_12"), true);

    // The shop id is part of the preference key and of the request. Without it the flip ends in a
    // message: the switch stays off and the request count stays at 2.
    prefs().remove("shopid");
    screen->state()->updateSwitch("tva", true);
    WAIT_EQ(snack(), QStringLiteral("Impossible de mettre à jour la TVA: shopid manquant"), 5000);
    EXPECT_FALSE(screen->state()->sw.tva);
    EXPECT_EQ(requestsFor("settings").size(), 2u);
}

TEST_F(SettingScreen, aNewShopGetsItsDefaultsAndOneSaveOfFortyThreeEntries)
{
    // Switches already on this device are not replaced by the defaults.
    prefs().setBool("conventions_enabled_12", true);
    prefs().setBool("product_form_field_marque_enabled_12", true);
    // Two requests are awaited because the load finds a new shop and is followed by a save of its
    // switches.
    Setting *screen = openScreen(QSize(1200, 860), 2);
    const SettingState *state = screen->state();
    ASSERT_EQ(requestsFor("settings").size(), 2u);
    const Json saved = sentData(1);
    EXPECT_EQ(saved.size(), 43u);
    // The merchant QR switch is kept on the device, so it is the one entry missing here compared
    // with the 44 of a later flip.
    EXPECT_FALSE(saved.contains("qrcode_marchand"));
    EXPECT_EQ(saved["credit"], "1");
    EXPECT_EQ(saved["calendar"], "0");
    // Both of these are off by default and were stored as on before the opening, so "1" shows that
    // the device's value went into the save instead of the default.
    EXPECT_EQ(saved["conventions"], "1");
    EXPECT_EQ(saved["product_form_field_marque_enabled"], "1");
    EXPECT_EQ(prefs().getBool("conventions_enabled_12"), true);
    // The defaults are also written to the preferences under the shop's own keys, and they are a
    // mixture of on and off. Checking both kinds tells them apart from a plain reset to off.
    EXPECT_EQ(prefs().getBool("tva_enabled_12"), false);
    EXPECT_EQ(prefs().getBool("stock_add_enabled_12"), true);
    EXPECT_EQ(prefs().getBool("labo_menu_enabled_12"), false);
    EXPECT_EQ(prefs().getBool("product_form_field_expiration_enabled_12"), true);
    EXPECT_EQ(prefs().getBool("product_form_field_quant_enabled_12"), false);
    EXPECT_TRUE(state->sw.credit);
    EXPECT_FALSE(state->sw.caisse);

    // A shop with only its credit switch stored is not new.
    service->reset();
    host.reset();
    prefs().setString("shopid", "77");
    // Stored as false on purpose: the presence of the key makes the shop known, not its value.
    prefs().setBool("credit_enabled_77", false);
    openScreen();
    // Watches for 200 ms, because a second request would come after the load and a single check
    // could run too early to see it.
    EXPECT_STAYS(requestsFor("settings").size() == 1u, 200);
}

// One device, a shop and a salon the service keeps, then a third shop made
// on the way: a change of shop forgets the switches of the shop left, so
// what each shop gets back must be its own, at the service and here.
TEST_F(SettingScreen, eachShopKeepsItsOwnSwitchesThroughChangesOfShopAndANewShop)
{
    ASSERT_TRUE(service->seed({{"publishDirectChanges", true},
                               {"shopRecords", {{"12", {{"id", "12"}, {"nom", "Boutique Awa"}, {"typebise", "1"}}},
                                                {"20", {{"id", "20"}, {"nom", "Salon Awa"}, {"typebise", "3"}}}}}}));
    // Runs the real change of shop and waits for its outcome. A fatal failure in here leaves the
    // lambda and not the test, so the checks that follow still run.
    const auto switchTo = [](const QString &shopId, const QString &typebise) {
        const Json entry = {{"shopid", JsonText::toStd(shopId)}, {"nom", "Boutique"}, {"typebise", JsonText::toStd(typebise)},
                            {"role", "4"}};
        std::optional<ShopSwitch::Outcome> outcome;
        ShopSwitch::run(entry, nullptr, [&](const ShopSwitch::Result &result) { outcome = result.outcome; });
        WAIT_FOR(outcome.has_value(), 10000);
        ASSERT_EQ(*outcome, ShopSwitch::Outcome::Switched);
    };
    Setting *screen = openScreen(QSize(1200, 860), 2);
    SettingState *state = screen->state();
    // Switches on and never off, so a switch found off later in the walk was not set for that
    // shop.
    const auto flip = [state](const QString &key) {
        bool finished = false;
        state->updateSwitch(key, true, [&] { finished = true; });
        WAIT_FOR(finished, 5000);
    };
    // getShop() on the same state reads whichever shop is current in the preferences, so after a
    // switch no new screen is needed.
    const auto load = [state] {
        bool loaded = false;
        state->getShop([&] { loaded = true; });
        WAIT_FOR(loaded, 10000);
    };
    for (const char *key : {"tva", "caisse", "conventions"})
        flip(QString::fromLatin1(key));
    // Shop 12 now has VAT, caisse and conventions on, and shop 20 gets only barlo. The two sets do
    // not overlap, so a switch carried from one shop to the other shows up in the walk.
    switchTo("20", "3");
    load();
    flip("barlo");

    // What a shop must show when it is entered. The trailing underscore is there because
    // `register` is a reserved word in C++.
    struct Expected {
        const char *shop, *typebise;
        bool vat, register_, conventions, barter;
    };
    // The walk starts from shop 20 and goes 12, 20, 12, so each arrival comes right after the
    // other shop, and shop 12 is checked again after shop 20 has been loaded in between.
    const Expected walk[] = {
        {"12", "1", true, true, true, false},
        {"20", "3", false, false, false, true},
        {"12", "1", true, true, true, false},
    };
    for (const Expected &e : walk) {
        SCOPED_TRACE(e.shop);
        const QString shop = QString::fromLatin1(e.shop);
        switchTo(shop, QString::fromLatin1(e.typebise));
        // Read before any settings screen loads the shop: what the counter and the sidebar see first.
        EXPECT_EQ(prefs().getBool("tva_enabled_" + shop), e.vat);
        EXPECT_EQ(prefs().getBool("caisse_enabled_" + shop), e.register_);
        EXPECT_EQ(prefs().getBool("conventions_enabled_" + shop), e.conventions);
        // The preferences were right before this load. The second set of checks shows that loading
        // brings the same values into the state and does not put defaults over them.
        load();
        EXPECT_EQ(state->sw.tva, e.vat);
        EXPECT_EQ(state->sw.caisse, e.register_);
        EXPECT_EQ(state->sw.conventions, e.conventions);
        EXPECT_EQ(state->sw.barlo, e.barter);
    }

    // A shop made now starts from its own defaults, not from the shops before it.
    const StandInService::Reply made = service->postJson("/?v1&e=createShop", {{"token", "tok-shop"}, {"nom", "Resto"},
                                                                               {"typebise", "5"}});
    ASSERT_EQ(made.status, 200);
    // The service picks the id. It must differ from 12 and 20, or the checks below would be
    // reading a shop that already has switches.
    const QString fresh = JsonText::toQString(Json::parse(made.body.toStdString())["shopid"].get<std::string>());
    ASSERT_NE(fresh, "12");
    ASSERT_NE(fresh, "20");
    switchTo(fresh, "5");
    load();
    EXPECT_FALSE(state->sw.tva);
    EXPECT_FALSE(state->sw.caisse);
    EXPECT_FALSE(state->sw.conventions);
    EXPECT_FALSE(state->sw.barlo);
    // Credit is on by default. With the four switches above off, this shows that the new shop
    // received its defaults and not just a cleared set.
    EXPECT_TRUE(state->sw.credit);

    switchTo("12", "1");
    EXPECT_EQ(prefs().getBool("tva_enabled_12"), true);
    EXPECT_EQ(prefs().getBool("caisse_enabled_12"), true);
    EXPECT_EQ(prefs().getBool("barlo_enabled_12"), false);
    // The service holds each shop's own copy.
    const auto keptAt = [](const char *shop) {
        // Sends an empty map, so no switch value goes with the question. The answer is parsed
        // twice because the settings come as JSON text inside the JSON of the shop.
        const StandInService::Reply answer = service->postJson("/?v1&e=settings", {{"shopid", shop}, {"data", Json::object()}});
        return Json::parse(Json::parse(answer.body.toStdString())["shop"]["settings"].get<std::string>());
    };
    EXPECT_EQ(keptAt("12").value("tva", ""), "1");
    EXPECT_EQ(keptAt("12").value("barlo", ""), "0");
    EXPECT_EQ(keptAt("20").value("tva", ""), "0");
    EXPECT_EQ(keptAt("20").value("barlo", ""), "1");
    EXPECT_EQ(keptAt(JsonText::toStd(fresh).c_str()).value("conventions", ""), "0");

    // A change of shop whose settings never came (the service did not
    // answer it) leaves the shop forgotten here: the next load brings its
    // switches back, and the first-time defaults replace none of them.
    for (const QString &key : prefs().keys())
        if (key.endsWith("_12"))
            prefs().remove(key);
    // The loads and saves above have already sent settings requests, so the next load is measured
    // from here instead of from zero.
    const size_t before = requestsFor("settings").size();
    load();
    EXPECT_TRUE(state->sw.conventions);
    EXPECT_EQ(prefs().getBool("conventions_enabled_12"), true);
    EXPECT_EQ(prefs().getBool("caisse_enabled_12"), true);
    const Json sent = requestsFor("settings");
    ASSERT_EQ(sent.size(), before + 2) << "the load, then the save of a shop seen for the first time";
    // With the local keys gone the shop counts as new and is saved again. That save must carry the
    // "1" the load brought back; the default "0" would wipe the switch at the service.
    EXPECT_EQ(sent[before + 1]["fields"]["data"].value("conventions", ""), "1");
    EXPECT_EQ(keptAt("12").value("conventions", ""), "1");
}

// A restaurant where VAT was never switched on, on a device where an older
// version left the VAT switch under the key without shop id (another
// shop's): passing through the settings to open a register at a new point
// of sale leaves the shop without VAT, and its table still totals 3,000.
TEST_F(SettingScreen, aRegisterOpenedAtANewPointOfSaleAddsNoVatToATable)
{
    prefs().setString("typebise", "5");
    prefs().setBool("tva_enabled", true);
    // No key for shop 12 exists yet, so it counts as new and two requests are awaited. The old key
    // without shop id must not be taken for this shop's value.
    Setting *screen = openScreen(QSize(1200, 860), 2);
    EXPECT_FALSE(screen->state()->sw.tva);
    EXPECT_EQ(sentData(1)["tva"], "0") << "the shop's saved switches carry no VAT";

    bool opened = false;
    CaisseOpening::Amounts amounts;
    amounts.fond = QStringLiteral("5000");
    CaisseOpening::open(amounts, QStringLiteral("pdv-new"), BusinessId::nextText(), nullptr,
                        [&](const CaisseOpening::Result &result) { opened = result.opened(); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened; }, 5000));
    settle();

    // Compared with on and not with off, because a missing key is as good as false here: neither
    // adds VAT.
    EXPECT_NE(prefs().getBool("tva_enabled_12"), std::optional<bool>(true));
    AllVentab tab;
    tab.vtid = BusinessId::nextText();
    tab.tabid = QStringLiteral("t1");
    Json line = Json::object();
    line["key"] = 1;
    line["pid"] = "p1";
    line["nom"] = "Thieboudienne";
    line["prix"] = "3000";
    line["image"] = "";
    line["qt"] = "1";
    // The table keeps its lines as the text of a JSON array, so the single line is wrapped in an
    // array and dumped.
    tab.selecteds = JsonText::dumpText(Json::array({line}));
    VenteTabState table(tab);
    // One portion at 3000 gives 3000 × 1 = 3000. Had the old VAT key been picked up, the total
    // would no longer be the bare price.
    EXPECT_EQ(table.computeTotalWithRemise().totalFinal, 3000);
}

TEST_F(SettingScreen, aLoadThatCannotBeReadLeavesEveryStoredSwitchAsItWas)
{
    struct Case {
        Json seed;
        const char *why;
    };
    // The first and third seeds also contain tva "1", so applying anything from those answers
    // would turn the stored false into true and fail the case.
    const QList<Case> cases = {
        {{{"settingsShop", {{"settings", {{"tva", "1"}}}}}}, "settings as an object"},
        {{{"settings", {{"raw", "<html><body>Erreur</body></html>"}}}}, "HTML with status 200"},
        {{{"settings", {{"status", 503}}}, {"shopSettings", R"({"tva":"1"})"}}, "status 503"},
        {{{"settings", {{"raw", ""}}}}, "empty body"},
        {{{"settings", {{"raw", "pas du json"}}}}, "not JSON"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        service->reset();
        host.reset();
        prefs().setBool("tva_enabled_12", false);
        // Credit is on by default, so storing it as off also reveals a failed load that falls back
        // to the defaults. VAT alone could not show that, since its default is off as well.
        prefs().setBool("credit_enabled_12", false);
        prefs().remove("caisse_enabled_12");
        ASSERT_TRUE(service->seed(c.seed));
        Setting *screen = openScreen();
        EXPECT_EQ(prefs().getBool("tva_enabled_12"), false);
        EXPECT_EQ(prefs().getBool("credit_enabled_12"), false);
        EXPECT_FALSE(screen->state()->sw.tva);
        EXPECT_FALSE(screen->state()->sw.credit);
    }
}

TEST_F(SettingScreen, theLoadAppliesTheServersSwitchesNullCashRegisterMeansOff)
{
    prefs().setBool("tva_enabled_12", true);
    prefs().setBool("caisse_enabled_12", true);
    // VAT and caisse are both null over a stored true, so the different results below come from
    // the rule for each key. The settings are seeded as text, the form the load can read.
    ASSERT_TRUE(service->seed({{"shopSettings", R"({"tva":null,"caisse":null,"credit":"0","product_form_field_marque_enabled":"1"})"}}));
    const qint64 before = Commons::settingsChangeNotifier().value();
    Setting *screen = openScreen();
    EXPECT_EQ(prefs().getBool("tva_enabled_12"), true) << "null keeps the local value";
    EXPECT_EQ(prefs().getBool("caisse_enabled_12"), false) << "caisse null means off";
    EXPECT_EQ(prefs().getBool("credit_enabled_12"), false);
    EXPECT_EQ(prefs().getBool("product_form_field_marque_enabled_12"), true);
    // The answer does not name this field, and the load then stores it as off. A save from a known
    // shop that has no value for it sends "1" instead, so the two defaults must not be merged.
    EXPECT_EQ(prefs().getBool("product_form_field_prixAchat_enabled_12"), false) << "the load's narrow default";
    EXPECT_FALSE(screen->state()->sw.credit);
    // Checks for a rise and not for one step, since how often a load raises the counter is left
    // open here.
    EXPECT_GT(Commons::settingsChangeNotifier().value(), before);

    // The same answer again, once the screen shows it, changes nothing.
    const qint64 second = Commons::settingsChangeNotifier().value();
    bool finished = false;
    screen->state()->loadShopSettingsFromServer([&] { finished = true; });
    WAIT_FOR(finished, 5000);
    // An unchanged answer must not raise the counter; otherwise whoever listens to it would
    // refresh after every load for nothing.
    EXPECT_EQ(Commons::settingsChangeNotifier().value(), second);
}

TEST_F(SettingScreen, stockSwitchesSendTheShopFromThePreferencesAndWriteBothKeysOnlyWhenAccepted)
{
    storeLoaded();
    Setting *screen = openScreen();
    // Stored under the key without shop id, with no key for shop 12, to show which value the
    // request falls back to. The caisse switch below has its shop key and is read from there.
    prefs().setBool("stock_scan_enabled", false);
    prefs().setBool("caisse_enabled_12", true);
    // The shop was renamed elsewhere after the screen loaded.
    prefs().setString("boutique", "Boutique Awa & Fils");
    bool finished = false;
    screen->state()->updateSwitch("stock_add", false, [&] { finished = true; });
    WAIT_FOR(finished, 5000);
    // Stock switches are saved through updateShop, which carries the shop's details as well, and
    // not through the settings request used by the other switches.
    const Json shops = requestsFor("updateShop");
    ASSERT_EQ(shops.size(), 1u);
    const Json f = shops[0]["fields"];
    // The name is read from the preferences when the request is built. Using the copy the screen
    // loaded would rename the shop back to its old name.
    EXPECT_EQ(f["nom"], "Boutique Awa & Fils");
    EXPECT_EQ(f["auteur"], "tok-shop");
    EXPECT_FALSE(f.contains("token"));
    EXPECT_EQ(f["stock_add"], "0");
    EXPECT_EQ(f["stock_import"], "1");
    EXPECT_EQ(f["stock_scan"], "0") << "global key as fallback";
    EXPECT_EQ(f["caisse"], "1");
    EXPECT_EQ(f["data"][0]["boutique"], "Boutique Awa & Fils");
    EXPECT_EQ(f["data"][0]["tva"], "0");
    // An accepted stock flip writes the shop's key and the one without shop id, so a reader that
    // uses the latter sees the new value too.
    EXPECT_EQ(prefs().getBool("stock_add_enabled_12"), false);
    EXPECT_EQ(prefs().getBool("stock_add_enabled"), false);
    EXPECT_TRUE(snack().contains("Ajout de produits désactivé avec succès !"));

    // Refused, by its status or by what it says: nothing written, switch back.
    for (const Json &refusal : {Json{{"status", 400}}, Json{{"body", {{"status", 0}, {"message", "Refusé"}}}}}) {
        SCOPED_TRACE(refusal.dump());
        ASSERT_TRUE(service->seed({{"updateShop", refusal}}));
        finished = false;
        screen->state()->updateSwitch("stock_import", false, [&] { finished = true; });
        WAIT_FOR(finished, 5000);
        EXPECT_TRUE(screen->state()->sw.stockImport);
        // The key did not exist before the flip, as a known shop gets no defaults written. A
        // refusal must not create it, not even with the old value.
        EXPECT_FALSE(prefs().contains("stock_import_enabled_12"));
        EXPECT_TRUE(snack().contains("Erreur lors de la sauvegarde sur le serveur"));
    }

    // A logo held as picture data is not sent as the logo's name.
    ASSERT_TRUE(service->seed({{"updateShop", Json::object()}}));
    // 64 bytes become 88 base64 characters, which is a picture's content and not a file name.
    prefs().setString("logo", QString::fromLatin1(QByteArray(64, 'x').toBase64()));
    finished = false;
    screen->state()->updateSwitch("stock_import", false, [&] { finished = true; });
    WAIT_FOR(finished, 5000);
    // back() is this flip's request; the accepted one and the two refused ones come before it in
    // the list. Both the top-level fields and the record inside `data` must leave the logo out.
    EXPECT_FALSE(requestsFor("updateShop").back()["fields"].contains("logo"));
    EXPECT_FALSE(requestsFor("updateShop").back()["fields"]["data"][0].contains("logo"));

    // Without the shop's name on this device nothing is sent.
    prefs().remove("boutique");
    finished = false;
    screen->state()->updateSwitch("stock_scan", true, [&] { finished = true; });
    WAIT_FOR(finished, 5000);
    // One accepted, two refused and one with the picture logo make 4. The flip without a shop name
    // adds none, leaves the switch off and tells the user something.
    EXPECT_EQ(requestsFor("updateShop").size(), 4u);
    EXPECT_FALSE(screen->state()->sw.stockScan);
    EXPECT_FALSE(snack().isEmpty());
}

TEST_F(SettingScreen, theMerchantQrSwitchNeedsNoNetwork)
{
    storeLoaded();
    Setting *screen = openScreen();
    // Goes offline only now, because opening the screen still has to reach the service for its
    // load.
    offline();
    const qint64 before = Commons::settingsChangeNotifier().value();
    screen->state()->updateSwitch("qrcode_marchand", true);
    QTRY_COMPARE(prefs().getBool("qrcode_marchand_enabled_12"), std::optional<bool>(true));
    // The switch is stored on this device without a save, yet it raises the counter once, as an
    // accepted save does, so listeners learn of it.
    EXPECT_EQ(Commons::settingsChangeNotifier().value(), before + 1);
    EXPECT_TRUE(snack().endsWith("QR code marchand activé")) << snack().toStdString();
}

TEST_F(SettingScreen, theNameAndAvatarComeOnlyFromTheUsersOwnRecord)
{
    storeLoaded();
    prefs().setString("uid", "u-1");
    // This record has the session's token as its `auteur` but another uid. Matching by creator
    // would show a client's name and picture as the user's own.
    addUser("c-9", "Client Créé", "client.png", "tok-shop", "1");
    Setting *screen = openScreen();
    EXPECT_EQ(screen->state()->userName, std::nullopt);
    EXPECT_NE(screen->state()->avatar, std::optional<QString>("client.png"));

    addUser("u-1", "Awa Diop", "awa.png", "", "4");
    host.reset();
    // The service was not reset, so the load of the first screen still counts and the total to
    // wait for is 2.
    screen = openScreen(QSize(1200, 860), 2);
    EXPECT_EQ(screen->state()->userName, std::optional<QString>("Awa Diop"));
    EXPECT_EQ(screen->state()->avatar, std::optional<QString>("awa.png"));
    auto *title = find<QLabel>("settingTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Awa Diop");
}

TEST_F(SettingScreen, theOptionsPageKeepsItsOwnCopyAndHandsFlipsToTheOperations)
{
    storeLoaded();
    Setting *screen = openScreen();
    // Seeded after the hub has loaded, so the flip made on the options page is the request that
    // gets refused.
    ASSERT_TRUE(service->seed({{"settings", {{"status", 500}}}}));
    auto *page = push(new SettingOptionsPage(screen->state()), QSize(1200, 860));
    ASSERT_EQ(page->rows().size(), 15);
    EXPECT_EQ(page->rows()[2].title, "Activer la TVA");
    EXPECT_FALSE(page->rows()[2].value);
    auto *tva = find<QCheckBox>("optionSwitch_tva");
    ASSERT_NE(tva, nullptr);
    tva->click();
    WAIT_FOR(requestsFor("settings").size() == 2u, 5000);
    // The refused save puts the shared state back to off, while the page's row stays on. The two
    // are separate copies, and the page does not follow the state back.
    QTRY_VERIFY(!screen->state()->sw.tva);
    EXPECT_TRUE(page->rows()[2].value) << "the page keeps the chosen value";
    EXPECT_FALSE(grabToPng(host.get(), "setting_options").isEmpty());
}

// The hub, its features sheet and its options page, opened afresh in each
// mode, at a phone's width and a desktop's: every text reads on what lies
// behind it.
TEST_F(SettingScreen, theHubItsFeaturesSheetAndItsOptionsReadInBothModes)
{
    storeLoaded();
    // One view to be judged: the hub is opened at `size`, then `then` takes it to the sheet or
    // page in question. An empty `then` judges the hub itself.
    struct Screen {
        const char *name;
        QSize size;
        std::function<void(Setting *)> then;
        bool sheet = false; // read on the sheet's surface
    };
    const Screen screens[] = {
        {"setting_hub_look", QSize(1200, 860), [](Setting *) {}},
        {"setting_hub_phone_look", QSize(420, 860), [](Setting *) {}},
        {"setting_features_sheet_look", QSize(1200, 860),
         [this](Setting *) {
             click(find<QPushButton>("featuresButton"));
             EXPECT_NE(shown("sandboxCard"), nullptr);
         },
         true},
        {"setting_options_look", QSize(1200, 860),
         [this](Setting *screen) {
             push(new SettingOptionsPage(screen->state()), QSize(1200, 860));
             TestWait::settleAnimations(host.get());
         }},
    };
    // Counts openings over all the views and modes, because the service keeps its requests
    // throughout and openScreen() waits for the running total.
    int loads = 0;
    for (const Screen &screen : screens) {
        SCOPED_TRACE(screen.name);
        checkBothModes(QString::fromLatin1(screen.name), [&] {
            Setting *hub = openScreen(screen.size, ++loads);
            screen.then(hub);
            // For the sheet, the widget around the layer's content is what gets judged, since its
            // texts lie on that surface; the other views are judged as the whole host.
            ModalLayer *layer = screen.sheet ? navigator->topLayer() : nullptr;
            return LookShot{layer && layer->content() ? layer->content()->parentWidget() : host.get(), host.get()};
        }, [this] {
            // Destroying the host takes the navigator with it, so the pointer is cleared and does
            // not stay behind dangling.
            host.reset();
            navigator = nullptr;
        });
    }
    clearLook();
}

TEST(SettingLayout, gridColumnsGapsAndTileWidthsFollowTheScreenWidth)
{
    struct Case {
        double width;
        bool twoPerRow;
        int columns;
        double gap, tile;
    };
    // The tiles and their gaps fill a row. At 600 they take 3 × 173.333 + 2 × 16 = 552, which is
    // 48 less than the screen. At 2000 they take 5 × 288 + 4 × 24 = 1536, which is 64 less than
    // the content limit of 1600. At 599 the two tiles get (599 − 32 − 12) / 2 = 277.5 each.
    const QList<Case> cases = {
        {599, true, 2, 12, (599 - 32 - 12) / 2.0},
        {600, false, 3, 16, 173.333},
        {1000, false, 4, 18, 224.5},
        {1300, false, 5, 20, 211.2},
        {2000, false, 5, 24, 288},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        const Setting::Grid g = Setting::gridFor(c.width);
        EXPECT_EQ(g.twoPerRow, c.twoPerRow);
        EXPECT_EQ(g.columns, c.columns);
        EXPECT_DOUBLE_EQ(g.gap, c.gap);
        EXPECT_NEAR(g.tileWidth, c.tile, 0.01);
    }
    // 1920 is the first width with the 1600 limit; one pixel less already falls back to 1400.
    EXPECT_EQ(Setting::contentMaxWidth(1920), 1600);
    EXPECT_EQ(Setting::contentMaxWidth(1919), 1400);
    EXPECT_EQ(Setting::contentMaxWidth(1400), 1300);
}

TEST(SettingLayout, logoAvatarAndTypeRules)
{
    // 34 bytes become 48 base64 characters, long enough to be taken for a picture in the data URL
    // case below.
    const QString picture = QString::fromLatin1(QByteArray("une image assez longue pour passer").toBase64());
    // The default picture, with or without a folder in front, is treated like a missing logo: no
    // name comes back.
    EXPECT_FALSE(Setting::prepareLogo(QString("default.png")).name);
    EXPECT_FALSE(Setting::prepareLogo(QString("shops/default.png")).name);
    EXPECT_FALSE(Setting::prepareLogo(std::nullopt).name);
    EXPECT_TRUE(Setting::prepareLogo("data:image/png;base64," + picture).inline_);
    // Twenty letters also fit the base64 alphabet and its groups of four, yet this must stay a
    // file name. Looking at the characters alone would take such a name for picture data.
    EXPECT_EQ(Setting::prepareLogo(QString("abcdefghijklmnopqrst")).name, std::optional<QString>("abcdefghijklmnopqrst"));
    EXPECT_EQ(Setting::prepareLogo(QString("logo-de-la-boutique.png")).name, std::optional<QString>("logo-de-la-boutique.png"));
    EXPECT_EQ(Setting::typeLabel(QString("3")), "Salon");
    // A type code without a label is shown as it is, and an empty one stays empty, so the text is
    // never made up.
    EXPECT_EQ(Setting::typeLabel(QString("9")), "9");
    EXPECT_EQ(Setting::typeLabel(QString()), "");
    // A shop name made of spaces counts as no name; the general sentence is used instead of one
    // with a gap in it.
    EXPECT_EQ(Setting::whatsAppMessage(QString("  ")), "Bonjour, j'ai besoin d'aide avec mon application Tevo.");
    EXPECT_EQ(Setting::whatsAppMessage(QString("Awa")), "Bonjour, j'ai besoin d'aide concernant ma boutique Awa.");

    // The avatar address is built from Settings, which must reload after the variable changes. The
    // base ends in a slash, and the expected address has just one slash before `public`.
    qputenv("TEVO_API_URL", "http://127.0.0.1:9/");
    Settings::instance().reload();
    EXPECT_EQ(Setting::avatarUrl("awa photo.png")->toString(QUrl::FullyEncoded),
              "http://127.0.0.1:9/public/uploads/avatar/awa%20photo.png");
    // The percent sign in the name is itself encoded, so a%3F.png is sent as a%253F.png and
    // decodes to the same name. Left alone, %3F would decode to a question mark and ask for
    // another file.
    EXPECT_EQ(Setting::avatarUrl("a%3F.png")->path(QUrl::FullyEncoded), "/public/uploads/avatar/a%253F.png");
    // Names with a folder part or a bare ".." give no address, so a stored name cannot lead out of
    // the avatar folder. The default picture gives none either.
    for (const char *bad : {"../secret.png", "x/y.png", "..", "default.png"})
        EXPECT_FALSE(Setting::avatarUrl(bad)) << bad;
    qunsetenv("TEVO_API_URL");
    Settings::instance().reload();
}

TEST_F(SettingScreen, theHubShowsTwoSectionsOfSixTilesAtEachWidthAndOpensItsTargets)
{
    storeLoaded();
    // 599 and 600 lie on either side of the change from two tiles per row to three columns, and
    // 1300 gives five.
    for (int width : {599, 600, 1300}) {
        SCOPED_TRACE(width);
        service->reset();
        host.reset();
        Setting *screen = openScreen(QSize(width, 1400));
        // Business type 1 shows the inventory; its counterpart, Tables, belongs to restaurants and
        // must be absent.
        ASSERT_NE(find("hubTile_Inventaire"), nullptr);
        EXPECT_EQ(find("hubTile_Tables"), nullptr);
        EXPECT_NE(find("hubTile_Statistiques"), nullptr);
        // These are neighbours in one section. With two per row the third drops to the next line,
        // while with three or more columns all of them share the first.
        QWidget *a = find("hubTile_Points_de_vente");
        QWidget *b = find("hubTile_Utilisateurs");
        QWidget *c = find("hubTile_Businesses");
        ASSERT_TRUE(a && b && c);
        const Setting::Grid g = Setting::gridFor(width);
        if (g.twoPerRow) {
            EXPECT_EQ(a->y(), b->y());
            EXPECT_GT(c->y(), a->y()) << "two per row";
        } else {
            EXPECT_EQ(a->y(), c->y());
            // Widget widths are whole pixels and the computed width may not be, such as 173.333 at
            // 600, hence the tolerance of one pixel.
            EXPECT_NEAR(a->width(), g.tileWidth, 1.0);
        }
        EXPECT_FALSE(grabToPng(host.get(), QString("setting_hub_%1").arg(width)).isEmpty());
        (void)screen;
    }
    click(find("hubTile_Caisses"));
    QTRY_COMPARE(QByteArray(navigator->currentPage()->metaObject()->className()), QByteArray("Caisse"));
}

} // namespace

namespace {

TEST_F(SettingScreen, theTitleBarGatesTheConsoleAndTheFeaturesSheetLeadsToTheOptions)
{
    storeLoaded();
    openScreen();
    // The console button depends on the `agent` preference, which is not set until the second half
    // of the test.
    EXPECT_EQ(find("superAdminButton"), nullptr);
    // The theme switch: a moon in the light ("Mode sombre"), a sun in the
    // dark ("Mode clair"), saved for the next run, and following a change
    // made elsewhere.
    auto *themeSwitch = find<QPushButton>("themeSwitch");
    ASSERT_NE(themeSwitch, nullptr);
    EXPECT_EQ(themeSwitch->toolTip(), "Mode sombre");
    EXPECT_EQ(themeSwitch->text(), QStringLiteral("☾"));
    click(themeSwitch);
    EXPECT_EQ(AppTheme::themeMode(), ThemeMode::Dark);
    // The button is looked up again after each theme change instead of reusing the pointer, as the
    // title bar may have been built anew.
    themeSwitch = find<QPushButton>("themeSwitch");
    ASSERT_NE(themeSwitch, nullptr);
    EXPECT_EQ(themeSwitch->toolTip(), "Mode clair");
    EXPECT_EQ(themeSwitch->text(), QStringLiteral("☀"));
    EXPECT_EQ(prefs().getBool("dark_mode"), std::optional<bool>(true));
    // Changes the theme without the button, which must follow all the same. It also brings the
    // light mode back, so the dark one does not stay for what comes next.
    AppTheme::toggleDarkMode();
    themeSwitch = find<QPushButton>("themeSwitch");
    ASSERT_NE(themeSwitch, nullptr);
    EXPECT_EQ(themeSwitch->toolTip(), "Mode sombre");
    EXPECT_EQ(prefs().getBool("dark_mode"), std::optional<bool>(false));
    EXPECT_NE(find("featuresButton"), nullptr);
    auto *title = find<QLabel>("settingTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Paramètres");

    host.reset();
    // The spaces around the 1 are deliberate: the value must still open the console button.
    prefs().setString("agent", " 1 ");
    // "aucun" counts as no name, so the title is put together from `prenom` and `nom`, in that
    // order.
    prefs().setString("name", "aucun");
    prefs().setString("nom", "Diop");
    prefs().setString("prenom", "Awa");
    openScreen(QSize(1200, 860), 2);
    EXPECT_NE(find("superAdminButton"), nullptr);
    EXPECT_EQ(find<QLabel>("settingTitle")->text(), "Awa Diop");

    click(find<QPushButton>("featuresButton"));
    ASSERT_NE(shown("sandboxCard"), nullptr);
    EXPECT_FALSE(grabToPng(host.get(), "setting_features_sheet").isEmpty());
    click(find("featureOptions"));
    QTRY_COMPARE(QByteArray(navigator->currentPage()->metaObject()->className()), QByteArray("SettingOptionsPage"));
}

TEST_F(SettingScreen, supportLinksWithoutAConfiguredNumberSayWhatToDo)
{
    storeLoaded();
    Setting *screen = openScreen();
    screen->openWhatsAppSupport();
    settle();
    EXPECT_EQ(snack(), "Impossible d'ouvrir WhatsApp");
    screen->callSupportPhone();
    settle();
    // Only the start of the sentence is compared, so the test does not depend on what follows
    // these words.
    EXPECT_TRUE(snack().startsWith("Appelez le ")) << snack().toStdString();
}

} // namespace

// Every entry of the settings hub and of the dashboard opens its screen, and
// every screen pushed from them has its way back.
namespace {

// How the user goes back from a pushed screen.
enum class BackWay { EscapeKey, AltLeft, MouseBackButton, BackButton };

// Names the way in the test trace, so a failure inside the nested loops says which one it was. The
// switch has no default branch; the last return covers a value outside the enum.
const char *backWayName(BackWay way)
{
    switch (way) {
    case BackWay::EscapeKey: return "Escape";
    case BackWay::AltLeft: return "Alt+Left";
    case BackWay::MouseBackButton: return "mouse back button";
    case BackWay::BackButton: return "back button";
    }
    return "";
}

// Adds to the shop session what the hub and the dashboard need: a role, a user id and stored
// switches. With the credit key present, the shop is not treated as new.
class PushedScreens : public ShopFixture
{
protected:
    void SetUp() override
    {
        ShopFixture::SetUp();
        // A fatal failure in the base SetUp() returns from that function alone, so it has to be
        // checked here before the setup goes on.
        if (HasFatalFailure())
            return;
        prefs().setString("boutique", "Boutique Awa");
        prefs().setString("ntel", "338000000");
        prefs().setString("adresseb", "Dakar");
        prefs().setString("typebise", "1");
        prefs().setString("role", "4");
        prefs().setString("uid", "u-1");
        prefs().setString("device", R"({"id":"dev-1"})");
        prefs().setBool("tva_enabled_12", false);
        prefs().setBool("credit_enabled_12", true);
        prefs().setBool("qrcode_marchand_enabled_12", true);
    }

    QByteArray currentClass() const
    {
        QWidget *page = navigator ? navigator->currentPage() : nullptr;
        return page ? QByteArray(page->metaObject()->className()) : QByteArray("<none>");
    }

    // The visible control of `page` that closes it: an arrow or a "Retour" /
    // "Fermer" button, whatever each screen calls it.
    static QAbstractButton *backButtonOf(QWidget *page)
    {
        for (QAbstractButton *b : page->findChildren<QAbstractButton *>()) {
            // Hidden and disabled buttons are passed over, because a user could not go back with
            // them. The first remaining match is taken.
            if (!b->isVisible() || !b->isEnabled())
                continue;
            const QString name = b->objectName().toLower();
            const QString text = b->text().trimmed();
            const QString tip = b->toolTip();
            if (name.contains(QLatin1String("back")) || text == QStringLiteral("←") || text == QStringLiteral("‹")
                || tip == QStringLiteral("Retour") || tip == QStringLiteral("Fermer"))
                return b;
        }
        return nullptr;
    }

    // Goes back from the top screen one way and waits until `below` is on top again.
    void goBack(BackWay way, QWidget *below)
    {
        // Kept from before the action, because the mouse and button ways must act on the page that
        // is about to be closed.
        QWidget *page = navigator->currentPage();
        ASSERT_NE(page, nullptr);
        switch (way) {
        case BackWay::EscapeKey:
            // Where the keyboard is, else the window itself.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : host.get(), Qt::Key_Escape);
            break;
        case BackWay::AltLeft:
            QTest::keyClick(host.get(), Qt::Key_Left, Qt::AltModifier);
            break;
        case BackWay::MouseBackButton:
            QTest::mouseClick(page, Qt::BackButton, {}, page->rect().center());
            break;
        case BackWay::BackButton: {
            QAbstractButton *back = backButtonOf(page);
            ASSERT_NE(back, nullptr) << page->metaObject()->className() << " has no back button";
            QTest::mouseClick(back, Qt::LeftButton, {}, back->rect().center());
            break;
        }
        }
        // currentPage() can be the lower screen while the animation still runs, so both conditions
        // are needed before the next click is made.
        const bool back = QTest::qWaitFor([&] { return navigator->currentPage() == below && !navigator->isTransitioning(); }, 3000);
        EXPECT_TRUE(back) << "still on " << currentClass().constData();
        // Back by hand, so that the next entry is tried all the same.
        while (!back && navigator->depth() > 1 && navigator->currentPage() != below)
            navigator->pop();
        // Also covers the forced pops above: the next entry must start from a navigator at rest,
        // with `below` on top.
        WAIT_FOR(navigator->currentPage() == below && !navigator->isTransitioning(), 3000);
        settle();
    }
};

// `tile` is the label, from which the widget name is made by turning spaces into underscores:
// "Points de vente" gives hubTile_Points_de_vente. `screen` is the class name expected on top
// after the click.
struct HubEntry {
    const char *tile;
    const char *screen;
    // The screen's title bar shows a back arrow when pushed.
    bool hasBackButton;
    // The shop's business type ("typebise"): a restaurant ("5") sees its
    // tables where other shops see their inventory.
    const char *businessType = "1";
};

TEST_F(PushedScreens, everyHubTileOpensItsScreenAndEveryScreenGoesBackEachWay)
{
    // Twelve entries share business type 1 and "Tables" needs type 5. With the odd one last, the
    // hub is built only twice.
    const HubEntry entries[] = {
        {"Points de vente", "PosPage", true},       {"Utilisateurs", "User", true},
        {"Businesses", "Boutique", true},           {"Inventaire", "MesInventairesPage", true},
        {"Admin Stock", "StockAdminPage", true},    {"Laboratoires", "LaboratoiresPage", true},
        {"Caisses", "Caisse", true},                {"Crédit", "Credit", true},
        {"Factures", "Facture", true},              {"Dépenses", "Depense", true},
        {"Versements", "VersementPage", true},      {"Statistiques", "Analytics", true},
        {"Tables", "Tabale", true, "5"},
    };
    const BackWay ways[] = {BackWay::EscapeKey, BackWay::AltLeft, BackWay::MouseBackButton, BackWay::BackButton};
    // The hub and its business type are carried from entry to entry, so a new hub is made only
    // when the type changes.
    Setting *setting = nullptr;
    QString shownType;
    for (const HubEntry &entry : entries) {
        const QString label = QString::fromUtf8(entry.tile);
        const QString tileName = QStringLiteral("hubTile_") + QString(label).replace(QLatin1Char(' '), QLatin1Char('_'));
        SCOPED_TRACE(entry.tile);
        // The hub reads the business type when it is made: another type
        // needs a hub of its own.
        if (shownType != QLatin1String(entry.businessType)) {
            shownType = QString::fromLatin1(entry.businessType);
            if (setting) {
                // The old hub is popped before the new one is pushed; otherwise both would be on
                // the stack, one above the other.
                navigator->pop();
                WAIT_FOR(navigator->currentPage() != setting && !navigator->isTransitioning(), 3000);
            }
            prefs().setString("typebise", shownType);
            setting = push(new Setting(true), QSize(1300, 1400));
            WAIT_FOR(find(tileName) != nullptr, 5000);
            TestWait::settleAnimations(host.get());
        }
        for (const BackWay way : ways) {
            if (!entry.hasBackButton && way == BackWay::BackButton)
                continue;
            SCOPED_TRACE(backWayName(way));
            QWidget *tile = find(tileName);
            ASSERT_NE(tile, nullptr);
            // Clicks 6 pixels above the bottom edge and not in the middle, so the tile must
            // respond outside its icon and label too.
            QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(tile->width() / 2, tile->height() - 6));
            // If another screen opens, the failure is noted, the stack is popped down to the hub,
            // and the break skips the remaining ways for this tile. The next tile can still be
            // tried.
            if (!QTest::qWaitFor([&] { return currentClass() == QByteArray(entry.screen); }, 3000)) {
                ADD_FAILURE() << entry.tile << " opened " << currentClass().constData();
                while (navigator->currentPage() != setting && navigator->depth() > 1)
                    navigator->pop();
                break;
            }
            // The class name is already right while the page is sliding in, so the end of the
            // transition is awaited separately.
            WAIT_FOR(!navigator->isTransitioning(), 3000);
            TestWait::settleAnimations(host.get());
            if (entry.hasBackButton) {
                EXPECT_NE(backButtonOf(navigator->currentPage()), nullptr) << entry.screen << " shows no back button";
            }
            if (way == BackWay::EscapeKey)
                grabToPng(host.get(), QStringLiteral("hub_") + QString::fromLatin1(entry.screen));
            goBack(way, setting);
            // The fatal checks in goBack() leave that function only. Without this test the loop
            // would go on from an unknown screen.
            if (HasFatalFailure())
                return;
        }
    }
}

TEST_F(PushedScreens, aDialogThatMustBeAnsweredStaysAndTheFirstPageIsNeverLeft)
{
    push(new Setting(true), QSize(1300, 1400));
    WAIT_FOR(find("hubTile_Statistiques") != nullptr, 5000);
    // Taken before the dialog opens, to show that Escape and the mouse back button pop nothing
    // beneath it.
    const int depth = navigator->depth();
    auto *content = new QLabel(QStringLiteral("Patientez"));
    // The last argument, false, makes this a dialog that Escape and the back button must leave
    // open; done() below closes it from the code.
    ModalDialog *dialog = ModalDialog::open(navigator->currentPage(), content, false);
    ASSERT_NE(dialog, nullptr);
    settle();
    QTest::keyClick(host.get(), Qt::Key_Escape);
    QTest::mouseClick(navigator->currentPage(), Qt::BackButton);
    settle();
    EXPECT_FALSE(dialog->isClosing());
    EXPECT_EQ(navigator->depth(), depth);
    dialog->done();
    settle();

    navigator->pop();
    // Depth 1 is the plain widget under the hub. Escape and Alt+Left must leave it in place, as an
    // empty navigator would have no page to show.
    WAIT_FOR(navigator->depth() == 1 && !navigator->isTransitioning(), 3000);
    QTest::keyClick(host.get(), Qt::Key_Escape);
    QTest::keyClick(host.get(), Qt::Key_Left, Qt::AltModifier);
    settle();
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_EQ(currentClass(), QByteArray("QWidget"));
}

// The `dialog` flag decides how `opens` is read: as the class name of a pushed page, or as the
// object name of a dialog that appears over the dashboard.
struct DashboardEntry {
    const char *control;
    // The screen it opens, or the dialog's object name.
    const char *opens;
    bool dialog;
};

TEST_F(PushedScreens, everyDashboardCardAndShortcutOpensItsScreen)
{
    // Opening the settings is left to the callback given to the dashboard, so it is counted here
    // instead of looking for a pushed page.
    int settingsOpened = 0;
    auto *dashboard = push(new Dashboard([&settingsOpened] { ++settingsOpened; }), QSize(1200, 860));
    dashboard->rebuildNow();
    TestWait::settleAnimations(host.get());
    const DashboardEntry entries[] = {
        {"summaryMainCard", "Credit", false},       {"summaryDepenseCard", "Depense", false},
        {"encaisseCard0", "figureDetailDialog", true}, {"secondCard0", "Credit", false},
        {"depenseCard0", "figureDetailDialog", true},  {"creditButton", "Credit", false},
        {"notificationsButton", "NotificationsPage", false}, {"paiementsHeader", "PaiementsPage", false},
    };
    int turn = 0;
    for (const DashboardEntry &entry : entries) {
        SCOPED_TRACE(entry.control);
        WAIT_FOR(find(QString::fromLatin1(entry.control)) != nullptr, 3000);
        QWidget *control = find(QString::fromLatin1(entry.control));
        // Clicks 8 pixels from the right edge, so the whole width of a card must respond and not
        // only its text.
        QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(control->width() - 8, control->height() / 2));
        // A dialog is not a page on the navigator: it is found by name and closed with Escape, and
        // the dashboard must have stayed the current page.
        if (entry.dialog) {
            WAIT_FOR(find(QString::fromLatin1(entry.opens)) != nullptr, 3000);
            QTest::keyClick(host.get(), Qt::Key_Escape);
            WAIT_FOR(find(QString::fromLatin1(entry.opens)) == nullptr, 3000);
            EXPECT_EQ(navigator->currentPage(), dashboard);
            continue;
        }
        if (!QTest::qWaitFor([&] { return currentClass() == QByteArray(entry.opens); }, 3000)) {
            ADD_FAILURE() << entry.control << " opened " << currentClass().constData();
            while (navigator->currentPage() != dashboard && navigator->depth() > 1)
                navigator->pop();
            continue;
        }
        WAIT_FOR(!navigator->isTransitioning(), 3000);
        TestWait::settleAnimations(host.get());
        // Alternates the way back: the first page uses Escape, the second the mouse back button,
        // and so on. Dialogs and failed openings continue before this line and do not use up a
        // turn, so the six pages get three of each.
        goBack(turn++ % 2 ? BackWay::MouseBackButton : BackWay::EscapeKey, dashboard);
        if (HasFatalFailure())
            return;
    }
    click(find("dashboardShopLogo"));
    EXPECT_EQ(settingsOpened, 1);

    // A restaurant's main card is its tables: with no table open, the
    // restaurant screen.
    navigator->pop();
    WAIT_FOR(navigator->currentPage() != dashboard && !navigator->isTransitioning(), 3000);
    // Changed before the new dashboard is made, with the old one already popped, so the main card
    // is built for a restaurant from the start.
    prefs().setString("typebise", "5");
    auto *restaurant = push(new Dashboard({}), QSize(1200, 860));
    restaurant->rebuildNow();
    WAIT_FOR(find("summaryMainCard") != nullptr, 3000);
    QWidget *tables = find("summaryMainCard");
    QTest::mouseClick(tables, Qt::LeftButton, {}, QPoint(tables->width() - 8, tables->height() / 2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return currentClass() == QByteArray("Resto"); }, 3000)) << currentClass().constData();
    WAIT_FOR(!navigator->isTransitioning(), 3000);
    TestWait::settleAnimations(host.get());
    goBack(BackWay::EscapeKey, restaurant);
}

} // namespace
