/*
 * Builds and takes down the surroundings the console tabs need: preferences, the admin token, a
 * reminder recorder, a provider already holding statistics and an agenda store. The helpers seed
 * the service, filter its recorded requests and wait for callbacks. Global instances point at
 * objects owned here, so the order of both set-up and tear-down matters.
 */
#include "admin_tabs_fixture.h"

#include "platform/settings.h"

void AdminTabsFixture::SetUp()
{
    ShopFixture::SetUp();
    // A fatal failure in the base leaves only that function, so it is checked before anything
    // relies on its work.
    if (HasFatalFailure())
        return;
    prefs().setString(QStringLiteral("token"), QStringLiteral("tok-admin"));
    prefs().setString(QStringLiteral("shopid"), QStringLiteral("12"));
    qputenv("TEVO_ADMIN_TOKEN", "tok-admin");
    online();
    recorder = std::make_unique<AdminReminderRecorder>();
    // Installed before the reminder service is created, so reminders go to memory from the start.
    LocalNotifications::setInstance(recorder.get());
    reminders = std::make_unique<CrmRdvReminderService>();
    CrmRdvReminderService::setInstance(reminders.get());
    provider = std::make_unique<SuperAdminProvider>();
    // Filled in directly, so a tab has statistics without a load first.
    SuperAdminState &state = provider->mutableState();
    state.token = QStringLiteral("tok-admin");
    state.userName = QStringLiteral("Awa Diop");
    state.stats = sampleStats();
    // A reload asks the service, which answers the same statistics.
    seed("superAdmin", Json{{"stats", sampleStats()}});
    store = std::make_unique<AdminAgendaStore>();
}

void AdminTabsFixture::TearDown()
{
    // The widgets go first, while the store and provider they may use still exist.
    host.reset();
    navigator = nullptr;
    store.reset();
    provider.reset();
    // Each global pointer is cleared before its object is destroyed, so none is left dangling.
    CrmRdvReminderService::setInstance(nullptr);
    reminders.reset();
    LocalNotifications::setInstance(nullptr);
    recorder.reset();
    qunsetenv("TEVO_ADMIN_TOKEN");
    ShopFixture::TearDown();
}

// Mixes number and text ids, missing fields and entries that are not objects, so tabs meet uneven
// data.
Json AdminTabsFixture::sampleStats()
{
    return Json::parse(R"({
      "shops": [
        {"id": 12, "nom": "Boutique Awa", "adresse": "Dakar", "telephone": "338000000", "user_id": 7,
         "users": [{"id": 7, "role": "4"}, {"id": 9, "role": "3"}]},
        {"id": "20", "nom": "Pharmacie Ndiaye", "user_id": "7", "users": [{"id": 9, "role": "2"}]},
        {"id": 30, "user_id": 99},
        "not a shop"
      ],
      "users": [
        {"id": 7, "prenom": "Moussa", "nom": "FALL", "telephone": "770000001", "role": "4", "avatar": "default.png", "shopid": 12, "agent": 0},
        {"id": 9, "prenom": "Fatou", "nom": "Sarr", "telephone": "780000002", "role": "3", "shopid": "55"},
        {"id": 11, "telephone": "760000003"},
        42
      ],
      "userAdmin": [
        {"id": 3, "prenom": "Ibou", "nom": "Ba", "telephone": "700000004", "role": "1", "agent": "1",
         "shops": [{"shopid": 12, "nom": "Boutique Awa", "role": "2"}, {"id": 20, "nom": "Pharmacie Ndiaye"},
                   {"shopid": 40}]}
      ]
    })");
}

void AdminTabsFixture::seed(const char *key, const Json &shape)
{
    Json state = Json::object();
    state[key] = shape;
    ASSERT_TRUE(service->seed(state));
}

Json AdminTabsFixture::notesRequests(const std::string &action, const std::string &type)
{
    Json out = Json::array();
    for (const Json &r : requestsFor("notes")) {
        // A request lacking either field compares as an empty string and is passed over.
        const Json &f = r["fields"];
        if (f.value("action", std::string()) == action && f.value("type", std::string()) == type)
            out.push_back(r);
    }
    return out;
}

void AdminTabsFixture::await(const std::function<void(std::function<void()>)> &run, int timeoutMs)
{
    // Shared with the callback, which may still fire after the timeout, when a local flag would be
    // gone.
    auto done = std::make_shared<bool>(false);
    run([done] { *done = true; });
    EXPECT_TRUE(TestWait::until([done] { return *done; }, timeoutMs));
}
