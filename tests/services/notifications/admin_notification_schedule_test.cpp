/*
 * Checks how admin notes and appointments become local reminders: which are planned, when, with
 * what text, and what cancels them. The tests pass JSON lists to a sync call, wait for its
 * callback, then look at `planner`, where `lastPlan` shows what was asked for and `isScheduled`
 * what is still live. Two clocks are at work: the fixture's `now` decides whether an item is far
 * enough ahead, while the timers fire by the system's clock. Some tests set the two apart on
 * purpose, to avoid long waits.
 */
#include "admin_notification_fixture.h"
#include "core/dates/clock.h"

namespace {

// Two ids whose hashed local ids meet (the same hash serves both ranges).
std::pair<QString, QString> collidingIds()
{
    // Maps each local id to the first text id that gave it, and stops at the first repeat. With
    // local ids from 700000 to 799998 there are 99999 values, so 100000 different texts must
    // produce a repeat.
    QHash<int, QString> seen;
    for (int i = 0; i < 100000; ++i) {
        const QString id = QStringLiteral("n%1").arg(i);
        const int local = AdminNotificationScheduler::idFor(id);
        const auto it = seen.constFind(local);
        if (it != seen.cend())
            return {*it, id};
        seen.insert(local, id);
    }
    return {};
}

// The time is written with milliseconds, which the test with a 300 ms delay depends on.
Json plannedNote(const QString &id, const QDateTime &at, const char *status = "scheduled")
{
    Json n = Json::object();
    n["id"] = JsonText::toStd(id);
    n["title"] = "Promo";
    n["message"] = "Deux pour un";
    n["status"] = status;
    n["scheduledAt"] = JsonText::toStd(at.toString(Qt::ISODateWithMs));
    return n;
}

// The time keeps only hours and minutes, so 10:15:42 would be written as 10:15. Callers need an
// `at` on a whole minute to compare instants exactly. An empty `shop` leaves the key out
// altogether.
Json rdv(const QString &id, const QDateTime &at, const QString &title, const QString &shop = QString(),
         const char *shopKey = "shopId")
{
    Json e = Json::object();
    e["id"] = JsonText::toStd(id);
    e["title"] = JsonText::toStd(title);
    e["date"] = JsonText::toStd(at.date().toString(Qt::ISODate));
    e["time"] = JsonText::toStd(at.time().toString(QStringLiteral("HH:mm")));
    if (!shop.isEmpty())
        e[shopKey] = JsonText::toStd(shop);
    return e;
}

} // namespace

class AdminNotificationSchedule : public AdminNotificationFixture
{
protected:
    void syncNow(const QList<Json> &list)
    {
        bool done = false;
        scheduler->sync(list, [&] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 2000));
    }
};

TEST_F(AdminNotificationSchedule, plansWhatIsMoreThanThirtySecondsAheadAndCancelsTheRest)
{
    EXPECT_EQ(AdminNotificationScheduler::idFor(QStringLiteral("abc")), 735493);
    Json untitled = plannedNote("c", now.addSecs(120));
    untitled.erase("title");
    // The limit is strict: 31 s ahead is planned, 30 s is not. "d" is left out for its status and
    // the last note for its empty id, so five notes give two plans.
    const QList<Json> list = {plannedNote("a", now.addSecs(31)), plannedNote("b", now.addSecs(30)), untitled,
                              plannedNote("d", now.addSecs(120), "sent"), plannedNote("", now.addSecs(120))};
    syncNow(list);
    const int a = scheduler->localIdFor("a");
    const int c = scheduler->localIdFor("c");
    EXPECT_TRUE(planner->isScheduled(a));
    EXPECT_FALSE(planner->lastPlan(scheduler->localIdFor("b")).has_value());
    EXPECT_FALSE(planner->lastPlan(scheduler->localIdFor("d")).has_value());
    ASSERT_TRUE(planner->lastPlan(c).has_value());
    EXPECT_EQ(planner->lastPlan(c)->body, QStringLiteral("Notification Tevo — envoi dans quelques instants"));
    EXPECT_EQ(planner->plans.size(), 2);

    // The count is of `schedule` calls, so staying at 2 shows that an unchanged list is not
    // planned again.
    syncNow(list);
    EXPECT_EQ(planner->plans.size(), 2);

    // "a" was sent; "c" is now only 20 s ahead.
    now = now.addSecs(100);
    // At 60 s ahead "a" would still pass the time limit, so its "sent" status alone has to cancel
    // it.
    syncNow({plannedNote("a", now.addSecs(60), "sent"), untitled});
    EXPECT_FALSE(planner->isScheduled(a));
    EXPECT_FALSE(planner->isScheduled(c));
    EXPECT_TRUE(scheduler->plannedIds().isEmpty());
}

TEST_F(AdminNotificationSchedule, aRefusedPlanIsTriedAgainAndCollidingIdsKeepBothReminders)
{
    planner->refuse = true;
    // A refused plan must not be remembered as planned; otherwise the same list, synced again
    // below, would be taken as already done.
    syncNow({plannedNote("r", now.addSecs(120))});
    EXPECT_TRUE(logged(QStringLiteral("⚠️ Planification notification admin r: ")));
    EXPECT_TRUE(scheduler->plannedIds().isEmpty());
    planner->refuse = false;
    syncNow({plannedNote("r", now.addSecs(120))});
    EXPECT_TRUE(planner->isScheduled(AdminNotificationScheduler::idFor("r")));

    const auto [first, second] = collidingIds();
    ASSERT_FALSE(first.isEmpty());
    // The first id keeps its hashed local id and the second has to move to another one within the
    // same range. Sharing one id would let the second reminder replace the first.
    syncNow({plannedNote(first, now.addSecs(120)), plannedNote(second, now.addSecs(180))});
    const int one = scheduler->localIdFor(first);
    const int two = scheduler->localIdFor(second);
    EXPECT_EQ(one, AdminNotificationScheduler::idFor(first));
    EXPECT_NE(one, two);
    EXPECT_GE(two, 700000);
    EXPECT_LE(two, 700000 + 99998);
    EXPECT_TRUE(planner->isScheduled(one));
    EXPECT_TRUE(planner->isScheduled(two));
    // The cancel has to use the local id actually given to `second`. Its plain hash belongs to
    // `first`, whose reminder would be lost.
    scheduler->cancel(second);
    EXPECT_TRUE(planner->isScheduled(one));
    EXPECT_FALSE(planner->isScheduled(two));
}

TEST_F(AdminNotificationSchedule, theReminderShowsAtThePlannedTime)
{
    // The system's clock, which the platform's notification timers keep.
    const QDateTime real = QDateTime::currentDateTime();
    // The console's clock runs 40 s behind: the note is 40.3 s ahead for it.
    now = real.addSecs(-40);
    syncNow({plannedNote("f", real.addMSecs(300))});
    ASSERT_TRUE(planner->isScheduled(scheduler->localIdFor("f")));
    WAIT_FOR(!planner->shown.isEmpty(), 3000);
    EXPECT_EQ(planner->shown[0].title, QStringLiteral("Envoi programmé"));
    EXPECT_EQ(planner->shown[0].body, QStringLiteral("Promo — envoi dans quelques instants"));
    // The reminder must not come early, even though the console's clock still reads about 40 s
    // before the due time.
    EXPECT_GE(QDateTime::currentDateTime(), real.addMSecs(300));
}

// Plans outlive the run that made them: the next start plans again what is
// still ahead and shows at once, marked late, what fell due in between.
TEST_F(AdminNotificationSchedule, whatAnEarlierRunPlannedComesBackAtTheNextStart)
{
    const QDateTime real = QDateTime::currentDateTime();
    now = real.addSecs(-40);
    // For the console these are 43 s and 3640 s ahead, so both pass the 30 s limit, yet "soon"
    // falls due after 3 real seconds.
    syncNow({plannedNote("soon", real.addSecs(3)), plannedNote("later", real.addSecs(3600))});
    const int soon = scheduler->localIdFor("soon");
    const int later = scheduler->localIdFor("later");
    ASSERT_TRUE(planner->isScheduled(soon));
    ASSERT_TRUE(planner->isScheduled(later));
    // The program ends before "soon" is due; its timers end with it.
    LocalNotifications::setInstance(desktop.get());
    planner.reset();
    ASSERT_TRUE(TestWait::until([&] { return QDateTime::currentDateTime() > real.addSecs(3); }, 8000));

    auto nextRun = std::make_unique<PlanningNotifications>();
    LocalNotifications::setInstance(nextRun.get());
    NotificationService startUp;
    bool initialised = false;
    startUp.initialize([&](bool ok) { initialised = ok; });
    // Checked without waiting, so `initialize` has to call back before it returns, with the late
    // reminder already shown.
    ASSERT_TRUE(initialised);
    ASSERT_EQ(nextRun->shown.size(), 1);
    EXPECT_EQ(nextRun->shown[0].id, soon);
    EXPECT_EQ(nextRun->shown[0].title, QStringLiteral("En retard : Envoi programmé"));
    EXPECT_EQ(nextRun->shown[0].body,
              QStringLiteral("Promo — envoi dans quelques instants\n(prévu le %1 à %2, pendant que Tevo était fermé)")
                  .arg(real.addSecs(3).toString(QStringLiteral("dd/MM/yyyy")),
                       real.addSecs(3).toString(QStringLiteral("HH:mm"))));
    EXPECT_EQ(JsonText::parse(nextRun->shown[0].payload).value().value("notificationId", std::string()), "soon");
    EXPECT_FALSE(nextRun->isScheduled(soon));
    EXPECT_TRUE(nextRun->isScheduled(later));

    // Shown once: a third start has only "later" left, and a cancel in
    // this run takes it off for good.
    nextRun->shown.clear();
    EXPECT_EQ(nextRun->restorePlanned(), 0);
    EXPECT_TRUE(nextRun->shown.isEmpty());
    // The cancel must remove the stored plan as well as the timer, or the third run would bring
    // "later" back.
    nextRun->cancel(later);
    auto thirdRun = std::make_unique<PlanningNotifications>();
    LocalNotifications::setInstance(thirdRun.get());
    EXPECT_EQ(thirdRun->restorePlanned(), 0);
    EXPECT_FALSE(thirdRun->isScheduled(later));
    // `nextRun` and `thirdRun` die at the end of this test, before TearDown, so the shared pointer
    // must leave them here.
    LocalNotifications::setInstance(desktop.get());
}

class CrmRdvReminders : public AdminNotificationFixture
{
protected:
    void SetUp() override
    {
        AdminNotificationFixture::SetUp();
        // A whole minute, so that appointment times written as "HH:mm" are exact.
        now = now.addSecs(60);
        // For example 10:15:42 becomes 10:16:42, then 10:16:00. Adding the minute first keeps
        // `now` from falling behind the real time, so planned timers stay ahead.
        now.setTime(QTime(now.time().hour(), now.time().minute()));
    }
    void syncAdmin(const QList<Json> &events)
    {
        bool done = false;
        reminders->syncAdminReminders(events, [&] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 2000));
    }
    void syncShop(const QList<Json> &events, const QString &shop, const QString &name)
    {
        bool done = false;
        reminders->syncShopReminders(events, shop, name, [&] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 2000));
    }
    bool scheduled(const QString &eventId) const { return planner->isScheduled(reminders->localIdFor(eventId)); }
};

TEST_F(CrmRdvReminders, anAppointmentSixMinutesAheadIsRemindedOneMinuteLater)
{
    const QDateTime at = now.addSecs(360);
    // Reminders come 5 minutes before the appointment. "abc" at 360 s is reminded at 60 s; "late"
    // at 300 s would be due right now, which is not ahead, so it gets no plan. The spaces around
    // the title must not reach the body.
    syncAdmin({rdv("abc", at, " Visite boutique ", "12"), rdv("late", now.addSecs(300), "Trop tard")});
    EXPECT_EQ(CrmRdvReminderService::notificationIdForEvent("abc"), 635493);
    const auto plan = planner->lastPlan(635493);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->title, QStringLiteral("Rappel rendez-vous"));
    EXPECT_EQ(plan->body, QStringLiteral("Visite boutique dans 5 min (%1)").arg(at.toString("HH:mm")));
    EXPECT_EQ(plan->at, now.addSecs(60).toUTC());
    // Equality of two QDateTime values compares instants, whatever their time zones, so the UTC
    // form needs a check of its own.
    EXPECT_EQ(plan->at.timeSpec(), Qt::UTC);
    EXPECT_EQ(JsonText::parse(plan->payload).value().dump(), R"({"type":"crm_rdv_reminder","eventId":"abc","shopId":"12"})");
    EXPECT_FALSE(planner->lastPlan(reminders->localIdFor("late")).has_value());

    // Two minutes on, the appointment is only four minutes ahead.
    now = now.addSecs(120);
    // The reminder time is now one minute past, so the sync has to withdraw the earlier plan, not
    // just skip the event.
    syncAdmin({rdv("abc", at, "Visite boutique", "12")});
    EXPECT_FALSE(planner->isScheduled(635493));
    EXPECT_TRUE(reminders->plannedIds().isEmpty());
}

TEST_F(CrmRdvReminders, aDayWithoutATimeIsMidnight)
{
    // Noon tomorrow puts the two midnights on either side: "t1" is reminded at 23:55 the same day,
    // while the reminder for "t0" would have been due at 23:55 the day before.
    now = QDateTime(Clock::today().addDays(1), QTime(12, 0));
    Json tomorrow = Json::object();
    tomorrow["id"] = "t1";
    tomorrow["title"] = "Livraison";
    tomorrow["date"] = JsonText::toStd(now.date().addDays(1).toString(Qt::ISODate));
    Json today = tomorrow;
    today["id"] = "t0";
    today["date"] = JsonText::toStd(now.date().toString(Qt::ISODate));
    syncAdmin({tomorrow, today});
    const auto plan = planner->lastPlan(reminders->localIdFor("t1"));
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->at, QDateTime(now.date(), QTime(23, 55)).toUTC());
    EXPECT_EQ(plan->body, QStringLiteral("Livraison dans 5 min (00:00)"));
    EXPECT_FALSE(planner->lastPlan(reminders->localIdFor("t0")).has_value());
}

TEST_F(CrmRdvReminders, aShopPageKeepsItsShopAndLabelsItsReminders)
{
    const QDateTime at = now.addSecs(3600);
    // "e13" spells its key `shopid`, and that spelling must count as a shop too. Otherwise shop
    // 12's page would treat it as an appointment without a shop.
    const QList<Json> events = {rdv("e12", at, "Visite", "12"), rdv("e0", at, "Appel"),
                                rdv("e13", at, "Formation", "13", "shopid")};
    syncAdmin(events);
    EXPECT_TRUE(scheduled("e13"));
    EXPECT_FALSE(planner->lastPlan(reminders->localIdFor("e12"))->body.contains(QStringLiteral("—")));

    syncShop(events, "12", "Chez Awa");
    EXPECT_TRUE(scheduled("e12"));
    EXPECT_TRUE(scheduled("e0"));
    // Another shop's reminder is not this page's to cancel.
    EXPECT_TRUE(scheduled("e13"));
    // The appointment time is unchanged, so the new shop name in the text is enough to have the
    // reminder planned again.
    EXPECT_EQ(planner->lastPlan(reminders->localIdFor("e12"))->body,
              QStringLiteral("Visite — Chez Awa dans 5 min (%1)").arg(at.toString("HH:mm")));
    EXPECT_EQ(JsonText::parse(planner->lastPlan(reminders->localIdFor("e0"))->payload).value()["shopId"], Json());

    // The shop's page no longer lists e12: only that reminder goes; the
    // other shop's and the one without a shop stay.
    const int e12 = reminders->localIdFor("e12");
    syncShop({}, "12", "Chez Awa");
    EXPECT_FALSE(planner->isScheduled(e12));
    EXPECT_TRUE(scheduled("e13"));
    EXPECT_TRUE(scheduled("e0"));
    // A page of a shop without id cancels nothing.
    syncShop({}, "", "Boutique");
    EXPECT_TRUE(scheduled("e13"));
    // The console's agenda still replaces the whole set.
    syncAdmin({});
    EXPECT_TRUE(reminders->plannedIds().isEmpty());
}

TEST_F(CrmRdvReminders, aBlankTitleKeepsTheEarlierReminderAndCancelFindsCollidingIds)
{
    const QDateTime at = now.addSecs(3600);
    syncAdmin({rdv("e1", at, "Visite")});
    syncAdmin({rdv("e1", at, "   ")});
    // One plan in the history shows that the blank title never reached the planner, and the next
    // check that it did not cancel the earlier reminder either.
    EXPECT_EQ(planner->plansOf(reminders->localIdFor("e1")), 1);
    EXPECT_TRUE(scheduled("e1"));
    bool done = false;
    reminders->cancelReminder(QString(), [&] { done = true; });
    // No wait here: with an empty id the callback has to run before the call returns.
    EXPECT_TRUE(done);
    EXPECT_TRUE(scheduled("e1"));

    const auto [first, second] = collidingIds();
    // "e1" is listed again because an admin sync replaces the whole set and would otherwise drop
    // it.
    syncAdmin({rdv("e1", at, "Visite"), rdv(first, at, "Un"), rdv(second, at, "Deux")});
    const int one = reminders->localIdFor(first);
    const int two = reminders->localIdFor(second);
    EXPECT_EQ(one, CrmRdvReminderService::notificationIdForEvent(first));
    EXPECT_NE(one, two);
    // Makes sure the moved local id carries the second appointment's text, not the first one's.
    EXPECT_EQ(planner->lastPlan(two)->body.left(4), QStringLiteral("Deux"));
    done = false;
    reminders->cancelReminder(second, [&] { done = true; });
    WAIT_FOR(done, 2000);
    EXPECT_TRUE(planner->isScheduled(one));
    EXPECT_FALSE(planner->isScheduled(two));
    EXPECT_TRUE(scheduled("e1"));
}
