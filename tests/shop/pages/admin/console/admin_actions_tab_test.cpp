/*
 * Checks the console's list of users and staff at two levels: the rules that turn statistics JSON
 * into entries, search results and error texts, and the tab itself, driven by clicks and typing.
 * In the tab, a click on a card opens the details dialog, and its switch closes that dialog, shows
 * a waiting one and sends a request; the outcome appears as a snack message. The fixture supplies
 * the provider, the seeded service answers and the record of requests. Tests seed an answer before
 * the click that asks for it and let the interface settle before looking up widgets.
 */
#include "admin_tabs_fixture.h"
#include "console_look_fixture.h"

#include "platform/settings.h"
#include "shop/pages/admin/console/admin_actions_tab.h"
#include "support/grab.h"
#include "ui/modal_layer.h"

#include <QCheckBox>
#include <QLabel>
#include <QTabWidget>

namespace {

using namespace AdminUsersRules;

// Collects the text under one key from the entries, in their order, so that a single comparison
// checks both the values and the sorting.
QStringList actionsColumn(const std::vector<Json> &entries, const char *key)
{
    QStringList out;
    for (const Json &e : entries)
        out << JsonText::textOf(e, key);
    return out;
}

// Adds lookups for cards and for the details dialog to the shared fixture. They search the live
// widgets at each call, so a result should not be kept across a step that rebuilds the list.
class AdminUsers : public AdminTabsFixture
{
protected:
    // Needs statistics to be present. It refers to the provider's own state, so a call after a
    // reload sees the new values.
    const Json &stats() { return *provider->state().stats; }
    AdminActionsTab *openTab()
    {
        auto *tab = push(new AdminActionsTab(provider.get()), QSize(1000, 1000));
        settle();
        return tab;
    }
    // Compares the whole shown name, case included, and gives the first match. A staff member with
    // several entries is therefore found by the first card, and an unknown name gives nullptr.
    QWidget *cardNamed(const QString &name) const
    {
        for (QWidget *card : findAll("userCard")) {
            if (card->findChild<QLabel *>("userName")->text() == name)
                return card;
        }
        return nullptr;
    }
    // Is nullptr while no details dialog is open, which the tests use to tell open from closed.
    QWidget *details() const { return find("userDetailsDialog"); }
};

TEST_F(AdminUsers, entriesStandForEachShopOfAStaffMember)
{
    const std::vector<Json> users = buildUsersList(stats());
    // Four people make six entries: 7, 9 and 11 have one each, and staff member 3 has one for each
    // of the shops 12, 20 and 40.
    EXPECT_EQ(actionsColumn(users, "id"), (QStringList{"7", "9", "11", "3", "3", "3"}));
    EXPECT_EQ(actionsColumn(users, "shopId"), (QStringList{"12", "55", "N/A", "12", "20", "40"}));
    EXPECT_EQ(actionsColumn(users, "shopName"),
              (QStringList{"Boutique Awa", "Boutique 55", "Aucune boutique", "Boutique Awa", "Pharmacie Ndiaye", "Boutique sans nom"}));
    EXPECT_EQ(actionsColumn(users, "role"), (QStringList{"4", "3", "", "2", "1", "1"}));
    // Splitting by shop does not cut the data: the first entry of staff member 3 still carries the
    // full list of three shops.
    EXPECT_EQ(users[3]["shops"].size(), 3u);
    EXPECT_EQ(buildStaffList(stats()).size(), 3u);
    EXPECT_EQ(displayName(users[2]), QStringLiteral("Utilisateur 11"));
    EXPECT_EQ(displayName(users[0]), QStringLiteral("Moussa FALL"));
    // A userAdmin value that is not a list gives no staff, and the ordinary users are not taken in
    // its place.
    EXPECT_TRUE(buildStaffList(Json::parse(R"({"userAdmin":"rien","users":[{"id":1}]})")).empty());
    EXPECT_EQ(roleLabel("4").label, QStringLiteral("Propriétaire"));
    EXPECT_EQ(roleLabel("N/A").label, QStringLiteral("Utilisateur"));
    EXPECT_EQ(roleLabel("9").label, QStringLiteral("Utilisateur"));
    EXPECT_TRUE(avatarUrl(users[0]).isEmpty()); // default.png is never fetched
}

TEST_F(AdminUsers, searchMatchesNamesPhonesAndShopsWhateverTheCase)
{
    const std::vector<Json> users = buildUsersList(stats());
    // The filter answers with positions in the users vector, not with ids. "boutique awa" gives 0
    // and 3 because the entry at 3 is staff member 3 at that shop. "a f" matches across the space
    // in "Moussa FALL", so first and last name are searched as one text.
    const SearchIndex index(users);
    struct Case {
        const char *search;
        std::vector<int> found;
    } cases[] = {
        {"", {0, 1, 2, 3, 4, 5}}, {"fall", {0}}, {"moussa fall", {0}}, {"78000", {1}},
        {"pharmacie", {4}},       {"boutique awa", {0, 3}}, {"zzz", {}}, {"a f", {0}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(index.filter(QString::fromUtf8(c.search)), c.found) << c.search;
}

TEST_F(AdminUsers, associatedShopsAreSearchedInFourStages)
{
    Json s = stats();
    // User 7 owns two shops, as the check below shows. Once 7 is also listed as staff, that match
    // ends the search even without a shop list, so the result is empty.
    s["userAdmin"].push_back(Json::parse(R"({"id":7,"prenom":"Moussa"})")); // staff without a shop list
    EXPECT_EQ(associatedShops(stats(), "3").size(), 3u);
    EXPECT_TRUE(associatedShops(s, "7").empty());
    const std::vector<Json> owned = associatedShops(stats(), "7");
    EXPECT_EQ(actionsColumn(owned, "nom"), (QStringList{"Boutique Awa", "Pharmacie Ndiaye"}));
    const std::vector<Json> member = associatedShops(stats(), "9");
    EXPECT_EQ(actionsColumn(member, "nom"), (QStringList{"Boutique Awa", "Pharmacie Ndiaye"}));
    // The role belongs to the link between member and shop, so user 9 has role 3 in one shop and 2
    // in the other.
    EXPECT_EQ(actionsColumn(member, "role"), (QStringList{"3", "2"}));
    EXPECT_EQ(member[1]["shopid"], "20");
    EXPECT_EQ(member[1]["user_id"], 9);
    EXPECT_TRUE(associatedShops(stats(), "11").empty());
}

TEST(AdminUsersRules, agentFlagAndStaffAnswers)
{
    for (const char *yes : {R"({"agent":"1"})", R"({"agent":1})", R"({"agent":true})"})
        EXPECT_TRUE(isAgent(Json::parse(yes))) << yes;
    // A missing key and a word such as "oui" both count as no; just the forms of one and true
    // above mean yes.
    for (const char *no : {R"({"agent":"0"})", R"({"agent":0})", R"({"agent":false})", "{}", R"({"agent":"oui"})"})
        EXPECT_FALSE(isAgent(Json::parse(no))) << no;
    // An error of nullopt means the change was accepted. The status is judged before the body, so
    // 500 fails even with success true. With 200, an empty body or "OK" passes, while HTML is
    // refused. A message in the answer replaces the standard refusal text.
    struct Case {
        int status;
        const char *body;
        std::optional<QString> error;
    } cases[] = {
        {200, R"({"success":true})", std::nullopt},
        {200, "", std::nullopt},
        {200, "OK", std::nullopt},
        {200, "<html>Erreur</html>", QStringLiteral("Exception: Réponse invalide du serveur")},
        {200, R"({"success":false})", QStringLiteral("Exception: Refusé par le serveur")},
        {200, R"({"status":"error","message":"Interdit"})", QStringLiteral("Exception: Interdit")},
        {500, R"({"success":true})", QStringLiteral("Exception: Erreur HTTP: 500")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(staffAnswerError(c.status, c.body), c.error) << c.body;
}

TEST_F(AdminUsers, theUsersTabFiltersPerKeystrokeAndShowsItsEmptyBoxes)
{
    auto *tab = openTab();
    // Counts entries, not people: staff member 3 accounts for three of the six.
    EXPECT_EQ(tab->shownUserCount(), 6);
    EXPECT_FALSE(findAll("userCard").isEmpty());
    ASSERT_NE(cardNamed("Moussa FALL"), nullptr);
    EXPECT_EQ(cardNamed("Moussa FALL")->findChild<QLabel *>("userShop")->text(), QStringLiteral("⌂  Boutique Awa"));
    grabToPng(host.get(), QStringLiteral("admin_users_tab"));
    type("userSearchField", "SARR");
    settle();
    EXPECT_EQ(tab->shownUserCount(), 1);
    type("userSearchField", "personne");
    settle();
    EXPECT_EQ(find<QLabel>("userEmptyBox")->text(), QStringLiteral("⚇\nAucun utilisateur ne correspond à votre recherche"));
    find<QLineEdit>("userSearchField")->clear();
    settle();
    EXPECT_EQ(tab->shownUserCount(), 6);
    EXPECT_EQ(find("userEmptyBox"), nullptr);
    find<QTabWidget>("actionsTabs")->setCurrentIndex(1);
    settle();
    EXPECT_EQ(findAll("userCard").size(), 3);
    grabToPng(host.get(), QStringLiteral("admin_team_tab"));

    // Writing to the mutable state does not tell the tab, so the signal is emitted by hand.
    // Without userAdmin in the statistics, the team tab still in front has to show its empty box.
    provider->mutableState().stats = Json::parse(R"({"users":[]})");
    emit provider->stateChanged();
    settle();
    EXPECT_NE(find("staffEmptyBox"), nullptr);
}

TEST_F(AdminUsers, grantingTheStaffFlagPatchesReloadsAndReopensTheDialog)
{
    openTab();
    QTest::mouseClick(cardNamed("Fatou Sarr"), Qt::LeftButton, {}, QPoint(200, 20));
    ASSERT_TRUE(TestWait::until([&] { return details() != nullptr; }, 2000));
    EXPECT_EQ(find<QLabel>("shopsHeading")->text(), QStringLiteral("Boutiques associées (2)"));
    EXPECT_EQ(find<QLabel>("staffLine")->text(), QStringLiteral("Cet utilisateur n'est pas membre de la Team Admin"));
    grabToPng(host.get(), QStringLiteral("admin_user_details"));
    // The delay holds the answer back long enough for the waiting dialog to be seen and checked.
    seed("userAdmin", Json{{"delayMs", 400}});
    find<QCheckBox>("teamAdminSwitch")->click();
    ASSERT_TRUE(TestWait::until([&] { return find("teamAdminWaiting") != nullptr; }, 2000));
    EXPECT_EQ(details(), nullptr);
    EXPECT_EQ(find<QLabel>("waitingTitle")->text(), QStringLiteral("Activation en cours..."));
    grabToPng(host.get(), QStringLiteral("admin_staff_waiting"));
    // The success message comes after the request and its reload, hence the longer limit. Details
    // then open again, built from the new statistics.
    ASSERT_TRUE(TestWait::until([&] { return snack() == QStringLiteral("Utilisateur activé en tant que membre de la Team Admin"); }, 8000));
    ASSERT_TRUE(TestWait::until([&] { return details() != nullptr; }, 2000));
    EXPECT_EQ(find("teamAdminWaiting"), nullptr);
    EXPECT_TRUE(find<QCheckBox>("teamAdminSwitch")->isChecked());
    EXPECT_EQ(find<QLabel>("staffLine")->text(), QStringLiteral("Cet utilisateur est membre de la Team Admin"));
    EXPECT_EQ(stats().at("users").at(1).value("agent", Json()), 1);

    const Json requests = requestsFor("userAdmin");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["version"], "v2");
    QStringList names;
    // Both the set of fields and their order count here, as the names are collected in the order
    // in which they were recorded.
    for (auto it = requests[0]["fields"].begin(); it != requests[0]["fields"].end(); ++it)
        names << QString::fromStdString(it.key());
    EXPECT_EQ(names, (QStringList{"token", "shopid", "id", "agent", "device"}));
    EXPECT_EQ(requests[0]["fields"]["id"], "9");
    EXPECT_EQ(requests[0]["fields"]["agent"], "1");
    for (const QString &line : logLines)
        EXPECT_FALSE(line.contains(QStringLiteral("tok-admin"))) << line.toStdString();
}

TEST_F(AdminUsers, aRefusedChangeLeavesTheStatisticsAndNoDialog)
{
    openTab();
    find<QTabWidget>("actionsTabs")->setCurrentIndex(1);
    settle();
    // Three ways to fail, each with its own text: a bad HTTP status, a JSON refusal, and a body
    // that is not JSON.
    const std::pair<Json, const char *> refusals[] = {{Json{{"status", 500}}, "Erreur HTTP: 500"},
                                                      {Json{{"body", {{"success", false}}}}, "Refusé par le serveur"},
                                                      {Json{{"raw", "<html></html>"}}, "Réponse invalide du serveur"}};
    std::size_t sent = 0;
    for (const auto &[shape, why] : refusals) {
        SCOPED_TRACE(shape.dump());
        seed("userAdmin", shape);
        QTest::mouseClick(findAll("userCard").at(0), Qt::LeftButton, {}, QPoint(200, 20));
        ASSERT_TRUE(TestWait::until([&] { return details() != nullptr; }, 2000));
        // Still being checked on the second and third turns shows that the earlier refusal did not
        // change the staff flag.
        ASSERT_TRUE(find<QCheckBox>("teamAdminSwitch")->isChecked());
        find<QCheckBox>("teamAdminSwitch")->click();
        // This refusal's own message: the one before it may still be shown.
        const QString refused = QStringLiteral("Erreur lors de la mise à jour: Exception: ") + QString::fromUtf8(why);
        ASSERT_TRUE(TestWait::until([&] { return snack() == refused; }, 8000)) << snack().toStdString();
        // The running count goes 1, 2, 3, so a refused change is sent once and not repeated.
        EXPECT_EQ(requestsFor("userAdmin").size(), ++sent);
        EXPECT_EQ(details(), nullptr);
        EXPECT_EQ(find("teamAdminWaiting"), nullptr);
        EXPECT_EQ(stats().at("userAdmin").at(0).value("agent", Json()), "1");
    }
    EXPECT_EQ(snack(), QStringLiteral("Erreur lors de la mise à jour: Exception: Réponse invalide du serveur"));
}

// The users and the team, a member's details and the wait in the light
// and the dark look: roles, avatars, phones and switches readable.
TEST_F(AdminUsers, everyViewReadsInBothModes)
{
    openTab();
    expectReadableInBothModes(host.get(), QStringLiteral("admin_users"), [&] { settle(); });
    find<QTabWidget>("actionsTabs")->setCurrentIndex(1);
    settle();
    expectReadableInBothModes(host.get(), QStringLiteral("admin_team"), [&] { settle(); });
    QTest::mouseClick(findAll("userCard").at(0), Qt::LeftButton, {}, QPoint(200, 20));
    ASSERT_TRUE(TestWait::until([&] { return details() != nullptr; }, 2000));
    settle();
    expectReadableInBothModes(host.get(), QStringLiteral("admin_user_details"), [&] { settle(); });
    // Three seconds keep the waiting dialog open while it is examined in both looks.
    seed("userAdmin", Json{{"delayMs", 3000}});
    find<QCheckBox>("teamAdminSwitch")->click();
    ASSERT_TRUE(TestWait::until([&] { return find("teamAdminWaiting") != nullptr; }, 2000));
    settle();
    expectReadableInBothModes(host.get(), QStringLiteral("admin_staff_waiting"));
    // The test stays until the delayed answer has closed the dialog, so that it does not end with
    // the request still open.
    ASSERT_TRUE(TestWait::until([&] { return find("teamAdminWaiting") == nullptr; }, 10000));
    settle();
}

TEST_F(AdminUsers, onlyThePrimaryAdministratorGetsTheSwitchAndASessionIsNeeded)
{
    openTab();
    // With the shop id gone the switch fails at once: the message is there without waiting,
    // nothing is sent, and the dialog stays open.
    prefs().remove(QStringLiteral("shopid"));
    QTest::mouseClick(cardNamed("Moussa FALL"), Qt::LeftButton, {}, QPoint(200, 20));
    ASSERT_TRUE(TestWait::until([&] { return details() != nullptr; }, 2000));
    find<QCheckBox>("teamAdminSwitch")->click();
    EXPECT_EQ(snack(), QStringLiteral("Erreur: Token ou ShopID manquant"));
    EXPECT_NE(details(), nullptr);
    EXPECT_TRUE(requestsFor("userAdmin").empty());
    // The first dialog is closed through its layer, otherwise the wait for details below would be
    // met by the old one.
    ModalLayer::of(details())->done();
    settle();

    // The switch depends on the session's token: with another one the dialog still opens, but the
    // switch is not created at all.
    provider->mutableState().token = QStringLiteral("tok-autre");
    QTest::mouseClick(cardNamed("Moussa FALL"), Qt::LeftButton, {}, QPoint(200, 20));
    ASSERT_TRUE(TestWait::until([&] { return details() != nullptr; }, 2000));
    EXPECT_EQ(find("teamAdminSwitch"), nullptr);
}

} // namespace
