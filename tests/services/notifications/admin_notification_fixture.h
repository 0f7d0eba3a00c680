/*
 * Swaps the process-wide notification layer, clock and three services for ones a test controls,
 * then puts them back. Data goes from a service through its `schedule` call into `plans`, which is
 * a history, while the inherited timers decide what is still live. SetUp installs the layer and
 * clock before it builds the services, and TearDown withdraws the services first. The load and
 * save helpers turn callback answers into plain return values by running the event loop.
 */
#pragma once

#include "core/dates/clock.h"
#include "services/notifications/admin_notification_scheduler.h"
#include "services/notifications/admin_notification_service.h"
#include "services/notifications/crm_rdv_reminder_service.h"
#include "services/socket/socket_fixture.h"

#include <optional>

// The notification layer as the reminder tests see it: every plan is kept
// with its instant, then handed to the in-process timers of the real layer.
class PlanningNotifications : public RecordingNotifications
{
public:
    struct Plan {
        int id;
        QString title;
        QString body;
        QString payload;
        QDateTime at;
    };
    bool schedule(int id, const QString &title, const QString &body, const QString &payload,
                  const QDateTime &at) override
    {
        // Recorded before the refusal check, so a refused attempt still shows up in `lastPlan` and
        // `plansOf`.
        plans.append({id, title, body, payload, at});
        if (refuse)
            return false;
        return LocalNotifications::schedule(id, title, body, payload, at);
    }
    // Searches from the newest entry, so an id planned twice gives its latest text and time. A
    // cancelled plan is still found here; `isScheduled` tells whether it is live.
    std::optional<Plan> lastPlan(int id) const
    {
        for (auto it = plans.crbegin(); it != plans.crend(); ++it) {
            if (it->id == id)
                return *it;
        }
        return std::nullopt;
    }
    int plansOf(int id) const
    {
        int count = 0;
        for (const Plan &plan : plans)
            count += plan.id == id ? 1 : 0;
        return count;
    }
    QList<Plan> plans;
    bool refuse = false;
};

// Fresh notification services over the stand-in, a fixed clock (a whole
// second of the real present, so the real timers of planned reminders stay
// ahead) and short request time-outs.
class AdminNotificationFixture : public SocketFixture
{
protected:
    void SetUp() override
    {
        SocketFixture::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so this one has to stop
        // by itself.
        if (HasFatalFailure())
            return;
        planner = std::make_unique<PlanningNotifications>();
        LocalNotifications::setInstance(planner.get());
        now = QDateTime::currentDateTime();
        now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
        // The lambda reads the member on each call, so a test moves time just by assigning `now`.
        // The real timers don't follow it.
        Clock::setForTesting([this] { return now; });
        notes = std::make_unique<AdminNotificationService>();
        notes->setTimeouts(1500, 600);
        AdminNotificationService::setInstance(notes.get());
        scheduler = std::make_unique<AdminNotificationScheduler>();
        AdminNotificationScheduler::setInstance(scheduler.get());
        reminders = std::make_unique<CrmRdvReminderService>();
        CrmRdvReminderService::setInstance(reminders.get());
    }
    void TearDown() override
    {
        // Each shared pointer is cleared before its object is destroyed, so it never points at a
        // dead service.
        CrmRdvReminderService::setInstance(nullptr);
        reminders.reset();
        AdminNotificationScheduler::setInstance(nullptr);
        scheduler.reset();
        AdminNotificationService::setInstance(nullptr);
        notes.reset();
        // `desktop` takes over again before `planner` goes, because the base TearDown has yet to
        // run.
        LocalNotifications::setInstance(desktop.get());
        planner.reset();
        Clock::setForTesting({});
        SocketFixture::TearDown();
    }

    // The parameter hides the `notes` service member. A failed assertion leaves this helper only,
    // and the calling test goes on.
    void seedNotes(const Json &notes)
    {
        Json state = Json::object();
        state["notes"] = notes;
        ASSERT_TRUE(service->seed(state));
    }
    // The "notes" requests whose action is `action` (all when empty).
    static Json notesRequests(const std::string &action = {})
    {
        Json out = Json::array();
        for (const Json &r : requestsFor("notes")) {
            if (action.empty() || r["fields"].value("action", std::string()) == action)
                out.push_back(r);
        }
        return out;
    }
    static QStringList fieldNames(const Json &request)
    {
        QStringList names;
        for (auto it = request["fields"].begin(); it != request["fields"].end(); ++it)
            names << QString::fromStdString(it.key());
        return names;
    }
    static QString iso(const QDateTime &moment) { return moment.toString(Qt::ISODateWithMs); }

    // The optional tells an empty list from no answer at all. After 8 seconds without one, the
    // failure is recorded and an empty list returned; EXPECT is used because ASSERT cannot leave a
    // function that returns a value.
    QList<Json> loadAll()
    {
        std::optional<QList<Json>> out;
        notes->load(QStringLiteral("tok-secret"), [&](QList<Json> list) { out = std::move(list); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 8000));
        return out.value_or(QList<Json>());
    }
    AdminNotificationSaveResult saveOne(const Json &notification, bool isUpdate, bool sendNow)
    {
        std::optional<AdminNotificationSaveResult> out;
        notes->save(QStringLiteral("tok-secret"), notification, isUpdate, sendNow,
                    [&](AdminNotificationSaveResult result) { out = result; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 8000));
        return out.value_or(AdminNotificationSaveResult::failed(QStringLiteral("<pas de réponse>")));
    }
    // Gives a null Json when the cache holds no entry for the id.
    Json cacheEntry(const QString &id)
    {
        const Json cache = notes->loadLocalCache();
        return cache.value(id.toStdString(), Json());
    }

    QDateTime now;
    std::unique_ptr<PlanningNotifications> planner;
    std::unique_ptr<AdminNotificationService> notes;
    std::unique_ptr<AdminNotificationScheduler> scheduler;
    std::unique_ptr<CrmRdvReminderService> reminders;
};
