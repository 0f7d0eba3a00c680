/*
 * Turns a list of planned administrator notifications into local reminders. `sync` waits for the
 * notification service to answer, then `planAll` schedules what is still far enough ahead and
 * hands the ids to keep to the cancelling step. `m_ids` links notification ids to local ones and
 * `m_plannedIds` holds the scheduled ones, so `cancel` has to look an id up through the same link.
 */
#include "services/notifications/admin_notification_scheduler.h"

#include "common/text_hash.h"
#include "core/dates/dates.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "platform/notifications/local_notifications.h"
#include "services/notifications/notification_service.h"

#include <QPointer>

namespace {

QPointer<AdminNotificationScheduler> &installedAdminScheduler()
{
    // A `QPointer`, so a destroyed scheduler is forgotten and `instance()` goes back to its
    // default.
    static QPointer<AdminNotificationScheduler> scheduler;
    return scheduler;
}

// A reminder 30000 ms ahead or less is not planned; one 30001 ms ahead is.
constexpr qint64 kAdminReminderLeadSecs = 30;

} // namespace

AdminNotificationScheduler &AdminNotificationScheduler::instance()
{
    if (installedAdminScheduler())
        return *installedAdminScheduler();
    static AdminNotificationScheduler *fallback = new AdminNotificationScheduler;
    return *fallback;
}

void AdminNotificationScheduler::setInstance(AdminNotificationScheduler *scheduler)
{
    installedAdminScheduler() = scheduler;
}

AdminNotificationScheduler::AdminNotificationScheduler(QObject *parent) : QObject(parent) {}

// Places the hash in a band that starts at 700000: a hash of 250000 leaves 50002 and gives 750002.
int AdminNotificationScheduler::idFor(const QString &notificationId)
{
    return 700000 + int(textHash(notificationId) % 99999u);
}

void AdminNotificationScheduler::ensureTz()
{
    // Qt carries its own time-zone data; planned instants are given in UTC.
    if (!m_timeZonesReady)
        m_timeZonesReady = true;
}

void AdminNotificationScheduler::sync(const QList<Json> &notifications, std::function<void()> done)
{
    ensureTz();
    QPointer<AdminNotificationScheduler> guard(this);
    // The answer itself is ignored: planning goes on even when it is false, and `done` still runs
    // if the scheduler has gone meanwhile.
    NotificationService::instance().initialize([guard, notifications, done](bool) {
        if (guard)
            guard->planAll(notifications);
        if (done)
            done();
    });
}

void AdminNotificationScheduler::planAll(const QList<Json> &notifications)
{
    QSet<int> keep;
    const QDateTime current = now();
    LocalNotifications &facility = LocalNotifications::instance();
    for (const Json &notification : notifications) {
        const QString status = JsonText::textOf(notification, "status");
        if (status == QStringLiteral("sent") || status == QStringLiteral("cancelled"))
            continue;
        const QString id = JsonText::textOf(notification, "id");
        if (id.isEmpty())
            continue;
        QString plannedText = JsonText::textOf(notification, "scheduledAt");
        if (plannedText.isNull())
            plannedText = JsonText::textOf(notification, "date");
        // A date that cannot be read becomes the current instant, which is 0 ms ahead and
        // therefore skipped just below.
        const QDateTime planned = Dates::read(plannedText).value_or(current);
        if (current.msecsTo(planned) <= kAdminReminderLeadSecs * 1000)
            continue;

        const int n = m_ids.assign(id, idFor(id));
        // Marked before the test for an existing plan, so that a reminder planned by an earlier
        // `sync` is among those kept at the end.
        keep.insert(n);
        if (m_plannedIds.contains(n))
            continue;

        QString title = JsonText::textOf(notification, "title").trimmed();
        if (title.isEmpty())
            title = QStringLiteral("Notification Tevo");
        QString message = JsonText::textOf(notification, "message");
        if (message.isNull())
            message = JsonText::textOf(notification, "content");
        message = message.trimmed();

        Json payload = Json::object();
        payload["type"] = "admin_scheduled_notification";
        payload["notificationId"] = JsonText::toStd(id);
        payload["title"] = JsonText::toStd(title);
        payload["body"] = JsonText::toStd(message);
        const bool scheduled = facility.schedule(n, QStringLiteral("Envoi programmé"),
                                                  title + QStringLiteral(" — envoi dans quelques instants"),
                                                  JsonText::dumpText(payload), planned.toUTC());
        if (!scheduled) {
            Log::write(QStringLiteral("⚠️ Planification notification admin %1: %2")
                           .arg(id, QStringLiteral("la notification n'a pas pu être planifiée")));
            // The id stays out of `m_plannedIds`, so the next `sync` tries to schedule it again.
            continue;
        }
        m_plannedIds.insert(n);
    }
    m_ids.cancelAllBut(m_plannedIds, keep);
}

void AdminNotificationScheduler::cancel(const QString &notificationId, std::function<void()> done)
{
    const int n = localIdFor(notificationId);
    m_ids.cancel(m_plannedIds, n);
    if (done)
        done();
}
