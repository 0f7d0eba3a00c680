/*
 * Checks how the home picks its destinations from role, rights, business type and switches, and
 * how it behaves once shown: selection, recovery of a missing role, rebuilds on events, the token
 * check and the way into the kitchen. Most tests store preferences, call showHome and compare the
 * home's state with what the navigation really shows. The home reacts partly through the event
 * loop, so tests settle or poll before they read. Tests of the token check build the navigator
 * themselves, because showHome would wait past the moment they look at.
 */
#include "models/organisation_records.h"
#include "models/product_record.h"
#include "models/table_records.h"
#include "platform/json.h"

#include <QList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include "home_fixture.h"

#include <QPushButton>

namespace {

class HomeShellTest : public HomeFixture
{
};

// Works the layout out anew and names its last screen, as Config is expected at the end. An empty
// layout gives an empty name, which fails the comparison.
QString configScreen(Home *home)
{
    const HomeShellLayout layout = home->resolveHomeShell();
    return layout.screens.isEmpty() ? QString() : HomeShell::screenName(layout.screens.last());
}

} // namespace

// Role, business type and switches decide the destinations, their order and
// where Config sits.
TEST_F(HomeShellTest, destinationsFollowRoleBusinessTypeAndSwitches)
{
    // One set of preferences with the expected result. Config comes last, so settingsIndex is the
    // number of labels minus one: six labels give 5.
    struct Case {
        const char *name;
        QString role;
        QString typebise;
        bool conventions;
        bool laboMenu;
        QString droits;
        QStringList labels;
        QString config;
        int settingsIndex;
    };
    // An empty value means that the rights are removed from the preferences, not stored as an
    // empty text.
    const QString none;
    // The third label is "Carte" for type "5" and "Stock" for the others listed with it. A seller
    // gets "Labo" only with the menu on and at least one laboratory id, while a lab agent keeps it
    // with the menu off. With roleLabo in the rights, role "4" gets the lab agent's two
    // destinations, and rights that are not JSON leave the plain set.
    const std::vector<Case> cases = {
        {"owner restaurant, all switches", "4", "5", true, true, none,
         {"Ventes", "Contacts", "Carte", "Sessions", "Labo", "Config"}, "Setting", 5},
        {"lab agent, menu off", "3.1", "1", true, false, none, {"Labo", "Config"}, "BoutiqueRole3", 1},
        {"lab agent, menu on", "3.1", "5", true, true, none, {"Labo", "Config"}, "BoutiqueRole3", 1},
        {"seller hardware, switches off", "3", "2", false, false, none,
         {"Ventes", "Contacts", "Stock", "Config"}, "BoutiqueRole3", 3},
        {"seller with lab ids, menu on", "3", "1", false, true, R"({"laboratoireIds":["L1"]})",
         {"Ventes", "Contacts", "Stock", "Labo", "Config"}, "BoutiqueRole3", 4},
        {"seller with lab ids, menu off", "3", "1", false, false, R"({"laboratoireIds":["L1"]})",
         {"Ventes", "Contacts", "Stock", "Config"}, "BoutiqueRole3", 3},
        {"seller with empty lab ids, menu on", "3", "1", false, true, R"({"laboratoireIds":[]})",
         {"Ventes", "Contacts", "Stock", "Config"}, "BoutiqueRole3", 3},
        {"roleLabo in rights", "4", "2", true, true, R"({"roleLabo":true})", {"Labo", "Config"}, "BoutiqueRole3", 1},
        {"customer, pharmacy, conventions", "1", "4", true, false, none,
         {"Ventes", "Contacts", "Stock", "Sessions", "Config"}, "Boutique", 4},
        {"unknown business type", "4", "9", false, false, "pas du json",
         {"Ventes", "Contacts", "Stock", "Config"}, "Setting", 3},
    };
    // Preferences last from one case to the next, so each round writes or removes all five values.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        prefs().setString("role", c.role);
        prefs().setString("typebise", c.typebise);
        prefs().setBool("conventions_enabled_12", c.conventions);
        prefs().setBool("labo_menu_enabled_12", c.laboMenu);
        if (c.droits.isEmpty())
            prefs().remove("user_droits");
        else
            prefs().setString("user_droits", c.droits);
        Home *home = showHome();
        // A lab role enters the kitchen first, so its labels are checked after that step. The
        // void() is there because both branches of the operator need the same type.
        home->state().isRoleLabo() ? home->openLabo() : void();
        settle();
        // These labels come from the entries on screen, while the checks below use the computed
        // layout; together they show that the two agree.
        EXPECT_EQ(entryLabels(home), c.labels);
        EXPECT_EQ(configScreen(home), c.config);
        EXPECT_EQ(home->getSettingsIndex(), c.settingsIndex);
        EXPECT_EQ(home->resolveHomeShell().labels.indexOf("Config"), c.settingsIndex);
    }
}

// The per-shop key wins; without a shop id only the shared key is read.
TEST_F(HomeShellTest, switchesReadThePerShopKeyThenTheSharedOne)
{
    // Each step builds a new home, so the switch is read again. Per-shop false beats shared true;
    // with the per-shop key gone the shared true counts; with no shop id the per-shop false is not
    // looked at and the result is true again.
    prefs().setString("role", "4");
    prefs().setBool("conventions_enabled_12", false);
    prefs().setBool("conventions_enabled", true);
    EXPECT_FALSE(showHome()->state().conventionsEnabled);

    prefs().remove("conventions_enabled_12");
    EXPECT_TRUE(showHome()->state().conventionsEnabled);

    prefs().setBool("conventions_enabled_12", false);
    prefs().remove("shopid");
    EXPECT_TRUE(showHome()->state().conventionsEnabled);
}

// A given business type wins over the preference.
TEST_F(HomeShellTest, theGivenBusinessTypeWinsOverThePreference)
{
    prefs().setString("role", "4");
    prefs().setString("typebise", "1");
    Home *home = showHome(QStringLiteral("5"));
    // value(2) gives an empty text for a short list, so a missing entry fails the check without
    // going out of range. The stored type "1" would show "Stock" here.
    EXPECT_EQ(entryLabels(home).value(2), "Carte");
    EXPECT_EQ(AppTheme::businessTypeCode(), QStringLiteral("5"));
}

TEST_F(HomeShellTest, anEmptyRoleIsRecoveredFromTheConfigurationByTelephone)
{
    // The role is stored but empty here; the next test covers a role that is absent.
    prefs().setString("role", "");
    prefs().setString("telephone", "+221770000001");
    auto other = std::make_shared<AllConfig>();
    other->cid = "c0"; other->uid = "someone"; other->role = "1"; other->pass = ""; other->telephone = "+221779999999";
    other->nom = "Autre"; other->avatar = "";
    // The copy differs only in cid, telephone and role. Both records carry the uid "someone", so
    // only the telephone can tell them apart, and "other" goes in first so that taking the first
    // record would give "1".
    auto mine = std::make_shared<AllConfig>(*other);
    mine->cid = "c1"; mine->telephone = "+221770000001"; mine->role = "3";
    ASSERT_TRUE(Boxes::getConfigs().value().add(other).ok());
    ASSERT_TRUE(Boxes::getConfigs().value().add(mine).ok());

    Home *home = showHome();
    EXPECT_EQ(home->state().role, QStringLiteral("3"));
    // The recovered role must also be written back to the preferences, not just kept in the state.
    EXPECT_EQ(prefs().getString("role"), QStringLiteral("3"));
    // The recovery writes to the log, and the token must not appear in any line of it.
    for (const QString &line : logLines)
        EXPECT_FALSE(line.contains("tok-seller")) << line.toStdString();
}

TEST_F(HomeShellTest, anEmptyRoleFallsBackToTheUserRecordOfTheUserId)
{
    prefs().remove("role");
    prefs().setString("user_id", "member-7");
    auto user = std::make_shared<AllUser>();
    user->uid = "x"; user->nom = "Awa"; user->avatar = ""; user->telephone = ""; user->email = "";
    // The link is the record's auteur, which equals the stored user_id; its uid is "x" and matches
    // nothing.
    user->role = "4"; user->auteur = "member-7"; user->actif = "1";
    ASSERT_TRUE(Boxes::getUsers().value().add(user).ok());
    EXPECT_EQ(showHome()->state().role, QStringLiteral("4"));
    EXPECT_EQ(prefs().getString("role"), QStringLiteral("4"));
}

TEST_F(HomeShellTest, withoutTokenTheRoleStaysEmpty)
{
    prefs().remove("role");
    prefs().remove("token");
    // This record carries the stored uid "u-1" and a role, yet with no token the home must not
    // take the role from it.
    auto user = std::make_shared<AllUser>();
    user->uid = "u-1"; user->nom = "Awa"; user->avatar = ""; user->telephone = ""; user->email = "";
    user->role = "4"; user->auteur = "a"; user->actif = "1";
    ASSERT_TRUE(Boxes::getUsers().value().add(user).ok());
    // No window and no waiting: the state is read straight after construction. The role must be
    // absent, which is not the same as an empty text.
    Home home;
    EXPECT_FALSE(home.state().role.has_value());
}

// Selecting moves highlight and screen; the screens live on; selecting the
// selected one does nothing; Config silences notifications for role "4".
TEST_F(HomeShellTest, selectingADestinationKeepsEveryScreenAlive)
{
    prefs().setString("role", "4");
    prefs().setString("typebise", "5");
    prefs().setBool("conventions_enabled_12", true);
    prefs().setBool("labo_menu_enabled_12", true);
    Home *home = showHome();
    HomeNavigation *nav = home->navigation();
    ASSERT_NE(nav, nullptr);
    ASSERT_EQ(nav->entries().size(), 6);
    for (HomeScreen s : {HomeScreen::Dashboard, HomeScreen::Customer, HomeScreen::Carte, HomeScreen::ConventionsPage,
                         HomeScreen::LaboPage, HomeScreen::Setting})
        EXPECT_NE(nav->screen(s), nullptr) << HomeShell::screenName(s).toStdString();
    // Kept to compare addresses later: the same pointer after other selections proves that the
    // screen was not built again.
    QWidget *customer = nav->screen(HomeScreen::Customer);
    EXPECT_EQ(nav->currentScreen(), nav->screen(HomeScreen::Dashboard));
    EXPECT_TRUE(nav->entries().at(0)->isSelected());

    QTest::mouseClick(nav->entries().at(1), Qt::LeftButton);
    settle();
    EXPECT_EQ(home->state().selectedIndex, 1);
    EXPECT_TRUE(nav->entries().at(1)->isSelected());
    EXPECT_FALSE(nav->entries().at(0)->isSelected());
    EXPECT_EQ(nav->currentScreen(), customer);
    EXPECT_FALSE(effects.tableOrders);

    // Both counters are noted first, so the second tap on index 1 must leave builds and effects
    // exactly as they were.
    const int builds = home->buildCount();
    const int effectCalls = effects.calls;
    home->onItemTapped(1);
    settle();
    EXPECT_EQ(home->buildCount(), builds);
    EXPECT_EQ(effects.calls, effectCalls);

    // Entry 5 is Config, the last of the six. For role "4" both effects go on there, and both go
    // off again when another destination is selected.
    QTest::mouseClick(nav->entries().at(5), Qt::LeftButton);
    settle();
    EXPECT_EQ(nav->currentScreen(), nav->screen(HomeScreen::Setting));
    EXPECT_TRUE(effects.notification);
    EXPECT_TRUE(effects.tableOrders);

    home->onItemTapped(1);
    settle();
    EXPECT_EQ(nav->screen(HomeScreen::Customer), customer);
    EXPECT_FALSE(effects.notification);
    EXPECT_FALSE(effects.tableOrders);

    // Six entries make 5 the highest index, so 6 is refused with a log line and the selection
    // stays at 1.
    home->onItemTapped(6);
    EXPECT_TRUE(logged("⚠️ Index invalide: 6 (max: 5)"));
    EXPECT_EQ(home->state().selectedIndex, 1);
}

// The counterpart for role "3": Config turns on the table order effect but leaves the notification
// one off.
TEST_F(HomeShellTest, configAsSellerStopsOnlyTheOrderAlerts)
{
    prefs().setString("role", "3");
    Home *home = showHome();
    home->onItemTapped(home->getSettingsIndex());
    settle();
    EXPECT_FALSE(effects.notification);
    EXPECT_TRUE(effects.tableOrders);
}

// The dashboard's logo reaches Config through the home.
TEST_F(HomeShellTest, theDashboardOpensConfig)
{
    prefs().setString("role", "4");
    Home *home = showHome();
    auto *logo = home->destination(HomeScreen::Dashboard)->findChild<QPushButton *>("dashboardShopLogo");
    ASSERT_NE(logo, nullptr);
    QTest::mouseClick(logo, Qt::LeftButton);
    settle();
    // With no switches set the destinations are Ventes, Contacts, Stock and Config, which puts
    // Config at 3.
    EXPECT_EQ(home->state().selectedIndex, 3);
    EXPECT_EQ(home->navigation()->currentScreen(), home->destination(HomeScreen::Setting));
}

TEST_F(HomeShellTest, conventionsSwitchedOffWhileSessionsIsShownGoesBackToTheFirstDestination)
{
    prefs().setString("role", "4");
    prefs().setBool("conventions_enabled_12", true);
    Home *home = showHome();
    // With conventions on, index 3 is Sessions. Once they are off, the same index belongs to
    // Config, so keeping the number would show the wrong screen; the home has to go to 0.
    home->onItemTapped(3);
    settle();
    ASSERT_EQ(home->navigation()->currentScreen(), home->destination(HomeScreen::ConventionsPage));

    prefs().setBool("conventions_enabled_12", false);
    // The notifier is what tells the running home that the preference above has changed.
    Commons::settingsChangeNotifier().bump();
    QTRY_COMPARE_WITH_TIMEOUT(home->state().selectedIndex, 0, 3000);
    settle();
    EXPECT_TRUE(logged("🔍 Conventions désactivées (était actif), sortie de l'index Sessions (3) → 0"));
    EXPECT_EQ(entryLabels(home), (QStringList{"Ventes", "Contacts", "Stock", "Config"}));
    EXPECT_EQ(home->navigation()->currentScreen(), home->destination(HomeScreen::Dashboard));
}

TEST_F(HomeShellTest, registerEventsRebuildUnlessAFullSyncRuns)
{
    prefs().setString("role", "3");
    Home *home = showHome();
    // The home reads the role and the switches again shortly after it is
    // built, and rebuilds: let that pass before counting.
    settle();
    int builds = home->buildCount();
    // While the flag is set, neither the notifier nor a register really stored may cause a
    // rebuild, so both are tried.
    Commons::syncInProgressNotifier().setValue(true);
    Commons::caisseChangeNotifier().bump();
    addCaisse("c-x", "someone", "1");
    settle();
    EXPECT_EQ(home->buildCount(), builds);
    Commons::syncInProgressNotifier().setValue(false);
    Commons::caisseChangeNotifier().bump();
    settle();
    // Only a higher count is asked for, since one event may lead to more than one build.
    EXPECT_GT(home->buildCount(), builds);
}

TEST_F(HomeShellTest, aTokenWithoutVerifiedCodeIsRepairedInPlace)
{
    // Undoes what SetUp stored, leaving a token without the values that normally go with it.
    prefs().setBool("otp_verified", false);
    prefs().remove("myshop");
    Home *home = showHome();
    QTRY_COMPARE(prefs().getBool("otp_verified"), std::optional<bool>(true));
    QTRY_COMPARE(prefs().getString("myshop"), std::optional<QString>(QStringLiteral("active")));
    // The same page must still be on top: the repair happens without leaving the home.
    EXPECT_EQ(window->currentPage(), home);
}

TEST_F(HomeShellTest, withoutTokenTheWelcomeScreenReplacesTheStack)
{
    prefs().remove("token");
    // Built by hand because showHome settles, and the check could then be over before the first
    // look at the page.
    window = std::make_unique<Navigator>();
    window->resize(1280, 800);
    window->push(new Home);
    window->show();
    // The check takes its time: the home is shown first, then replaced.
    EXPECT_EQ(window->currentPage()->objectName(), QStringLiteral("home"));
    QTRY_COMPARE_WITH_TIMEOUT(window->currentPage()->objectName(), QStringLiteral("begin"), 2000);
    // A depth of 1 shows that the welcome screen took the home's place and was not pushed above
    // it.
    EXPECT_EQ(window->depth(), 1);
    EXPECT_TRUE(logged("❌ [Home] Token vraiment absent après vérifications - Redirection vers Begin"));
}

TEST_F(HomeShellTest, aTokenStoredDuringTheCheckKeepsTheHome)
{
    prefs().remove("token");
    window = std::make_unique<Navigator>();
    auto *home = new Home;
    window->push(home);
    // The token arrives after the home was built without one and before the event loop runs again,
    // so it is the later check that has to find it.
    prefs().setString("token", "arrived");
    QTRY_VERIFY(logged("[Home] État corrigé, AUCUNE redirection"));
    // Watched for a while, because a redirection that came late would escape a single look.
    EXPECT_STAYS(window->currentPage() == home, 300);
    EXPECT_EQ(prefs().getBool("otp_verified"), true);
}

// Entering the kitchen selects the "Labo" destination, or pushes the
// workspace when the home has none.
TEST_F(HomeShellTest, enteringTheKitchenSelectsLaboOrPushesIt)
{
    prefs().setString("role", "4");
    prefs().setBool("labo_menu_enabled_12", true);
    addProduct("a1", "Produit");
    Home *home = showHome();
    home->openLabo();
    settle();
    EXPECT_EQ(home->navigation()->currentScreen(), home->destination(HomeScreen::LaboPage));
    // Nothing was pushed: the kitchen is shown inside the home.
    EXPECT_EQ(window->depth(), 1);

    prefs().setBool("labo_menu_enabled_12", false);
    // A new home is needed to read the switch again, and the pointer must be replaced because the
    // old window is gone.
    home = showHome();
    home->openLabo();
    settle();
    // With no "Labo" destination the workspace lies above the home, which makes two pages.
    EXPECT_EQ(window->depth(), 2);
    EXPECT_EQ(window->currentPage()->objectName(), QStringLiteral("LaboPage"));
}
