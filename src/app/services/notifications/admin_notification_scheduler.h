#pragma once

#include "core/dates/clock.h"
#include "platform/json.h"
#include "services/notifications/planned_notification_ids.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>

// Local reminders of planned administrator notifications on the console's
// own device ("Envoi programmé" at the planned time), kept in step with the
// console's list. Planned from in-process timers: they fire while the
// application runs.
class AdminNotificationScheduler : public QObject
{
    Q_OBJECT
public:
    static AdminNotificationScheduler &instance();
    // Replaces the shared scheduler (tests); nullptr restores the default one.
    static void setInstance(AdminNotificationScheduler *scheduler);

    explicit AdminNotificationScheduler(QObject *parent = nullptr);

    // Plans the reminders of the planned notifications more than 30 s ahead
    // and cancels those of this run that no longer qualify.
    void sync(const QList<Json> &notifications, std::function<void()> done = {});
    void cancel(const QString &notificationId, std::function<void()> done = {});

    // The hashed local id of a notification id: the same in every run.
    static int idFor(const QString &notificationId);
    // The local id this run uses for a notification id.
    int localIdFor(const QString &notificationId) const { return m_ids.find(notificationId, idFor(notificationId)); }

    const QSet<int> &plannedIds() const { return m_plannedIds; }

private:
    void ensureTz();
    void planAll(const QList<Json> &notifications);
    static QDateTime now() { return Clock::now(); }

    QSet<int> m_plannedIds;
    bool m_timeZonesReady = false;
    PlannedNotificationIds m_ids{700000};
};
