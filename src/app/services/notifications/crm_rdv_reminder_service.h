#pragma once

#include "core/dates/clock.h"
#include "platform/json.h"
#include "services/notifications/planned_notification_ids.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

// "Rappel rendez-vous" 5 minutes before each appointment still ahead, on the
// device that shows the agenda. Each sync replaces the whole set of
// reminders planned in this run. In-process timers: they fire while the
// application runs.
class CrmRdvReminderService : public QObject
{
    Q_OBJECT
public:
    static CrmRdvReminderService &instance();
    // Replaces the shared service (tests); nullptr restores the default one.
    static void setInstance(CrmRdvReminderService *service);

    explicit CrmRdvReminderService(QObject *parent = nullptr);

    // The console's agenda: no label.
    void syncAdminReminders(const QList<Json> &events, std::function<void()> done = {});
    // One shop's follow-up page: its events and those without a shop; the
    // shop name labels every reminder. Only that shop's earlier reminders
    // that are no longer listed are cancelled: the other shops' stay.
    void syncShopReminders(const QList<Json> &events, const QString &shopId, const QString &shopName,
                           std::function<void()> done = {});
    void cancelReminder(const QString &eventId, std::function<void()> done = {});

    // The hashed reminder id of an appointment id: the same in every run.
    static int notificationIdForEvent(const QString &eventId);
    // The reminder id this run uses for an appointment id.
    int localIdFor(const QString &eventId) const { return m_ids.find(eventId, notificationIdForEvent(eventId)); }

    const QSet<int> &plannedIds() const { return m_plannedIds; }

private:
    void ensureReady(std::function<void()> then);
    // `scope`: cancel only the unlisted reminders of that shop; none: all.
    void resync(const QList<Json> &events, const QString &label, const std::optional<QString> &scope);
    static QDateTime now() { return Clock::now(); }

    bool m_timeZonesReady = false;
    QSet<int> m_plannedIds;
    QHash<int, QString> m_shopOfPlanned; // the shop id of each planned reminder
    PlannedNotificationIds m_ids{600000};
};
