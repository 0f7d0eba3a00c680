#include "common/change_notifiers.h"
#include "services/auth_service.h"
#include "services/shop_change_cleanup.h"
#include "services_fixture.h"

#include <QDir>

namespace {

using Outcome = AuthService::Outcome;

class AuthServiceTest : public ServicesFixture
{
protected:
    void SetUp() override
    {
        ServicesFixture::SetUp();
        // Both limits are 400 ms so that a reply that hangs ends well within the 5000 ms signIn
        // waits. They are static, hence the second call in TearDown.
        AuthService::setTimeoutsMsForTesting(400, 400);
    }
    void TearDown() override
    {
        AuthService::setTimeoutsMsForTesting(0, 0);
        ServicesFixture::TearDown();
    }

    // Turns the callback of processLoginAfterAuth into a return value by running the event loop
    // until it fires. If it never fires, the result is LookupFailed.
    Outcome signIn(const QString &token, const AuthService::PreferenceWrites &writes = {})
    {
        std::optional<Outcome> outcome;
        AuthService::instance().processLoginAfterAuth(token, nullptr, [&](Outcome o) { outcome = o; }, writes);
        // On failure the QTRY macro executes a bare return, which does not compile in a function
        // that returns an Outcome; the void lambda takes that return instead.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 5000); }();
        return outcome.value_or(Outcome::LookupFailed);
    }

    // The id is a number here while other tests send it as text, and both must work. "settings"
    // and "horaires" are texts that contain JSON, not nested objects, and some switches are null
    // to exercise the defaults.
    static Json shopRecord()
    {
        return {{"id", 34},
                {"nom", "Boutique Awa"},
                {"telephone", "771112233"},
                {"adresse", "Médina, Dakar"},
                {"typebise", "2"},
                {"logo", "logo34.png"},
                {"settings", R"({"tva":1,"credit":null,"caisse":null,"depenses":"0","product_form_field_prix_enabled":null,"labo_menu":"1"})"},
                {"horaires", R"([{"jour":"lundi","ouverture":"08:00"}])"}};
    }
};

} // namespace

TEST_F(AuthServiceTest, aFoundShopBecomesTheSessionAndTheServerIsToldWhichShopIsInUse)
{
    ASSERT_TRUE(service->seed({{"getShop", {{"body", shopRecord()}}}}));
    prefs().setBool("tva_enabled_12", true); // the shop left behind
    EXPECT_EQ(signIn("tok-new"), Outcome::ShopFound);

    const Json lookups = requestsFor("getShop");
    // The size is asserted before the first element is read, since indexing an empty list would
    // not be valid.
    ASSERT_EQ(lookups.size(), 1u);
    // A urlencoded form with the token alone.
    EXPECT_EQ(lookups[0]["fields"], Json({{"token", "tok-new"}}));
    EXPECT_EQ(lookups[0]["method"], "POST");
    const Json switches = requestsFor("switcher");
    ASSERT_EQ(switches.size(), 1u);
    EXPECT_EQ(switches[0]["fields"], Json({{"token", "tok-new"}, {"shopid", "34"}}));

    EXPECT_EQ(prefs().getString("token"), QStringLiteral("tok-new"));
    EXPECT_EQ(prefs().getString("shopid"), QStringLiteral("34"));
    EXPECT_EQ(prefs().getString("boutique"), QStringLiteral("Boutique Awa"));
    EXPECT_EQ(prefs().getString("adresseb"), QStringLiteral("Médina, Dakar"));
    EXPECT_EQ(prefs().getString("typebise"), QStringLiteral("2"));
    // The record has no "tva" member of its own, so this preference is "0" although the settings
    // text has tva 1; that one goes to the switch of shop 34.
    EXPECT_EQ(prefs().getString("tva"), QStringLiteral("0"));
    EXPECT_EQ(prefs().getString("myshop"), QStringLiteral("active"));
    EXPECT_EQ(prefs().getBool("otp_verified"), true);
    EXPECT_FALSE(prefs().contains("tevostore"));
    // The switch planted above for shop 12 must be gone, which shows that the change of shop
    // removed it.
    EXPECT_FALSE(prefs().contains("tva_enabled_12"));
    EXPECT_FALSE(prefs().contains("createShop"));
    EXPECT_EQ(prefs().getString("horaires_ouverture_34"), QStringLiteral(R"([{"jour":"lundi","ouverture":"08:00"}])"));
}

TEST_F(AuthServiceTest, onlyAnAnswerWithoutShopLeadsToTheShopCreationAndAFailedLookUpWritesNothing)
{
    // Builds 41 opening and 41 closing brackets. They balance and parse as JSON, so it is not a
    // syntax error that makes this case fail.
    QString deep;
    for (int i = 0; i < 41; ++i)
        deep += u'[';
    for (int i = 0; i < 41; ++i)
        deep += u']';
    struct Case {
        const char *name;
        Json shape;
        Outcome expected;
    };
    // A JSON object whose id is zero, null or absent says that there is no shop. An HTTP error,
    // unreadable text, a list or silence says nothing about it, and must not send an owner to
    // create a second shop.
    const Case cases[] = {
        {"id 0", {{"body", {{"id", "0"}}}}, Outcome::NoShop},
        {"id null", {{"body", {{"id", nullptr}, {"nom", "x"}}}}, Outcome::NoShop},
        {"no id", {{"body", Json::object()}}, Outcome::NoShop},
        {"status 500", {{"status", 500}}, Outcome::LookupFailed},
        {"HTML with 200", {{"raw", "<html><body>Maintenance</body></html>"}}, Outcome::LookupFailed},
        {"41 levels", {{"raw", deep.toStdString()}}, Outcome::LookupFailed},
        {"not JSON", {{"raw", "id=34"}}, Outcome::LookupFailed},
        {"a list", {{"body", Json::array({{{"id", 34}}})}}, Outcome::LookupFailed},
        {"hang", {{"hang", true}}, Outcome::LookupFailed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The reset drops the requests of the previous case, so the switcher check at the end of
        // the loop counts this one alone.
        ASSERT_TRUE(service->reset());
        ASSERT_TRUE(service->seed({{"getShop", c.shape}}));
        // A NoShop case writes the new token and three other keys. They are put back here, or the
        // next failed look-up would seem to have written them.
        prefs().setString("token", "tok-old");
        prefs().setString("shopid", "12");
        prefs().remove("createShop");
        prefs().remove("otp_verified");
        prefs().remove("user_id");
        // These extra writes belong to the sign-in: they are stored along with the token when the
        // look-up gets an answer and dropped when it fails.
        const AuthService::PreferenceWrites session = {{"user_id", QStringLiteral("5")}};
        EXPECT_EQ(signIn("tok-new", session), c.expected);
        if (c.expected == Outcome::NoShop) {
            EXPECT_EQ(prefs().getString("token"), QStringLiteral("tok-new"));
            EXPECT_EQ(prefs().getString("createShop"), QStringLiteral("1"));
            EXPECT_EQ(prefs().getBool("otp_verified"), true);
            EXPECT_EQ(prefs().getString("user_id"), QStringLiteral("5"));
        } else {
            EXPECT_EQ(prefs().getString("token"), QStringLiteral("tok-old"));
            EXPECT_FALSE(prefs().contains("createShop"));
            EXPECT_FALSE(prefs().contains("otp_verified"));
            EXPECT_FALSE(prefs().contains("user_id"));
        }
        // Neither path clears the shop that was open.
        EXPECT_EQ(prefs().getString("shopid"), QStringLiteral("12"));
        EXPECT_TRUE(requestsFor("switcher").empty());
    }
}

TEST_F(AuthServiceTest, aFailingSwitcherDoesNotStopTheSignIn)
{
    // The shop is already known when the switcher is called, so an error or a timeout there must
    // still end in ShopFound with the new shop id stored.
    for (const Json &shape : {Json{{"status", 500}}, Json{{"hang", true}}}) {
        ASSERT_TRUE(service->reset());
        ASSERT_TRUE(service->seed({{"getShop", {{"body", {{"id", "34"}}}}}, {"switcher", shape}}));
        EXPECT_EQ(signIn("tok-new"), Outcome::ShopFound);
        EXPECT_EQ(prefs().getString("shopid"), QStringLiteral("34"));
    }
}

TEST_F(AuthServiceTest, theQueueOfTheShopSignedIntoAgainWaitsForTheNextPush)
{
    ASSERT_TRUE(service->seed({{"getShop", {{"body", {{"id", "12"}}}}}}));
    // The change was queued for shop 12 and the sign-in returns to shop 12. It can therefore stay
    // in the queue without being sent under a wrong shop.
    queueChange("801");
    EXPECT_EQ(signIn("tok-new"), Outcome::ShopFound);
    EXPECT_TRUE(requestsFor("updates").empty());
    EXPECT_EQ(queuedUpids(), QStringList{"801"});
}

TEST_F(AuthServiceTest, anotherShopsQueueIsSentUnderItsOwnShopAndWhatFailsIsKeptAside)
{
    ASSERT_TRUE(service->seed({{"getShop", {{"body", {{"id", "34"}}}}}, {"updates", {{"status", 500}}}}));
    queueChange("901");
    EXPECT_EQ(signIn("tok-new"), Outcome::ShopFound);
    const Json pushes = requestsFor("updates");
    ASSERT_EQ(pushes.size(), 1u);
    // The push carries the old shop and the old token, so it has to use them before the new
    // session takes their place.
    EXPECT_EQ(pushes[0]["fields"]["shopid"], "12");
    EXPECT_EQ(pushes[0]["fields"]["token"], "tok-secret");
    // The 500 reply must not leave the change in the queue, where the next push would send it as
    // one of shop 34. It is moved to a file named after shop 12.
    EXPECT_TRUE(queuedUpids().isEmpty());
    EXPECT_EQ(QDir(ShopChangeCleanup::setAsideDir()).entryList({"boutique_12_*.json"}).size(), 1);
    EXPECT_TRUE(logged("1 modification(s) non envoyée(s) mise(s) de côté"));
}

TEST_F(AuthServiceTest, switchesAreReadFromTheSettingsTextOnly)
{
    const qint64 before = Commons::settingsChangeNotifier().value();
    SettingsHelper::extractAndSaveSettingsFromShopData(shopRecord(), "34");
    EXPECT_EQ(prefs().getBool("tva_enabled_34"), true);
    EXPECT_EQ(prefs().getBool("credit_enabled_34"), true); // null takes "1"
    EXPECT_EQ(prefs().getBool("caisse_enabled_34"), false); // null takes "0"
    EXPECT_EQ(prefs().getBool("expenses_enabled_34"), false);
    EXPECT_EQ(prefs().getBool("product_form_field_prix_enabled_34"), false);
    // A switch absent from the text writes no key at all, unlike a null one, which gets a default.
    EXPECT_FALSE(prefs().contains("stock_scan_enabled_34"));
    // Beyond the fourteen main switches: the sidebar reads the kitchen menu.
    EXPECT_EQ(prefs().getBool("labo_menu_enabled_34"), true);
    // One extraction moves the counter by one, however many switches it stored.
    EXPECT_EQ(Commons::settingsChangeNotifier().value(), before + 1);

    // A salon's calendar given as null takes the salon's default; Barlo and
    // the expiry field are copied like the others.
    SettingsHelper::extractAndSaveSettingsFromShopData(
        {{"typebise", "3"},
         {"settings", R"({"calendar":null,"barlo":"1","product_form_field_expiration_enabled":"1"})"}},
        "36");
    EXPECT_EQ(prefs().getBool("calendar_enabled_36"), true);
    EXPECT_EQ(prefs().getBool("barlo_enabled_36"), true);
    EXPECT_EQ(prefs().getBool("product_form_field_expiration_enabled_36"), true);

    struct Case {
        const char *name;
        Json settings;
        std::optional<bool> tva;
    };
    // The text "1" turns the switch on. A boolean or a text with a space is stored as false, while
    // settings that are not a text holding an object with the switch store nothing.
    const Case cases[] = {
        {"boolean true", R"({"tva":true})", false},
        {"text with a space", R"({"tva":" 1"})", false},
        {"text one", R"({"tva":"1"})", true},
        {"an object, not a text", Json{{"tva", "1"}}, std::nullopt},
        {"a list", R"([{"tva":"1"}])", std::nullopt},
        {"empty object", "{}", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        prefs().remove("tva_enabled_35");
        const qint64 count = Commons::settingsChangeNotifier().value();
        SettingsHelper::extractAndSaveSettingsFromShopData({{"settings", c.settings}}, "35");
        EXPECT_EQ(prefs().getBool("tva_enabled_35"), c.tva);
        // c.tva is tested for presence and not for its value: a stored false still adds 1, and
        // only a case that stores nothing leaves the counter alone.
        EXPECT_EQ(Commons::settingsChangeNotifier().value(), count + (c.tva ? 1 : 0));
    }
    // With an empty shop id the key would end at the underscore and belong to no shop, so nothing
    // may be written.
    SettingsHelper::extractAndSaveSettingsFromShopData(shopRecord(), "");
    EXPECT_FALSE(prefs().contains("tva_enabled_"));
}

TEST_F(AuthServiceTest, openingHoursAreStoredAsReceivedWhenTheyAreJson)
{
    SettingsHelper::extractAndSaveHorairesFromShopData({{"horaires", "[1, 2]"}}, "34");
    // The space after the comma survives, so the text is copied and not written out again from the
    // parsed value.
    EXPECT_EQ(prefs().getString("horaires_ouverture_34"), QStringLiteral("[1, 2]"));
    // An empty object is valid JSON but is left out like plain text and the empty string.
    for (const char *text : {"fermé le dimanche", "{}", ""}) {
        SettingsHelper::extractAndSaveHorairesFromShopData({{"horaires", text}}, "35");
        EXPECT_FALSE(prefs().contains("horaires_ouverture_35")) << text;
    }
}

TEST_F(AuthServiceTest, userDataKeepsAStoredRoleAndReadsTheNestedRecordFirst)
{
    prefs().setString("role", "3");
    // "data" has no email, so that one is taken from the outer object. The role "4" must lose
    // against the stored "3", and the rights object is kept as compact JSON text.
    const Json user = {{"data", {{"uid", "u-9"}, {"prenom", ""}, {"nom", "Diop"}, {"role", "4"},
                                 {"droits", {{"ventes", true}}}, {"avatar", "default.png"}}},
                       {"email", "awa@example.sn"}};
    ASSERT_TRUE(AuthService::saveUserDataToPreferences(user, "771234567", "tok-qr"));
    EXPECT_EQ(prefs().getString("uid"), QStringLiteral("u-9"));
    EXPECT_EQ(prefs().getString("role"), QStringLiteral("3"));
    EXPECT_FALSE(prefs().contains("name")); // an empty first name writes nothing
    EXPECT_EQ(prefs().getString("user_droits"), QStringLiteral(R"({"ventes":true})"));
    EXPECT_FALSE(prefs().contains("avatar"));
    EXPECT_EQ(prefs().getString("email"), QStringLiteral("awa@example.sn"));
    EXPECT_EQ(prefs().getString("token"), QStringLiteral("tok-qr"));
}

TEST_F(AuthServiceTest, storedDeviceInformationStaysAndAnEmptyOneIsReplaced)
{
    prefs().setString("device", R"({"name":"caisse-1","systemName":"Linux"})");
    AuthService::ensureDeviceInfoSaved();
    // Comparing the exact text shows that a filled record is not rewritten; "{}" below counts as
    // empty and is replaced.
    EXPECT_EQ(prefs().getString("device"), QStringLiteral(R"({"name":"caisse-1","systemName":"Linux"})"));
    prefs().setString("device", "{}");
    AuthService::ensureDeviceInfoSaved();
    const std::optional<Json> device = JsonText::parse(prefs().getString("device").value_or(QString()));
    ASSERT_TRUE(device && device->is_object());
    EXPECT_EQ((*device)["systemName"], "Linux");
}
