/*
 * Plans a local notification shortly before each upcoming appointment and drops planned ones that
 * a sync no longer lists. Both sync calls go through ensureReady, which waits for
 * NotificationService to finish its initialization, and then hand their events to resync. The
 * planned ids, the id assigned to each appointment and the shop of each reminder describe the same
 * reminders, so whatever cancels one must update all three.
 */
#include "services/notifications/crm_rdv_reminder_service.h"

#include "common/agenda_helpers.h"
#include "common/text_hash.h"
#include "platform/log.h"
#include "platform/notifications/local_notifications.h"
#include "services/notifications/notification_service.h"

#include <QPointer>

namespace {

// A QPointer turns null when the installed service is destroyed, so instance() then goes back to
// the default one.
QPointer<CrmRdvReminderService> &installedRdvReminders()
{
    static QPointer<CrmRdvReminderService> service;
    return service;
}

// The reminder text in resync spells out "5 min", so both must change together.
constexpr qint64 kRdvReminderLeadSecs = 300;

QString rdvShopIdOf(const Json &event)
{
    const QString shop = JsonText::textOf(event, "shopId");
    return shop.isNull() ? JsonText::textOf(event, "shopid") : shop;
}

} // namespace

CrmRdvReminderService &CrmRdvReminderService::instance()
{
    if (installedRdvReminders())
        return *installedRdvReminders();
    static CrmRdvReminderService *fallback = new CrmRdvReminderService;
    return *fallback;
}

void CrmRdvReminderService::setInstance(CrmRdvReminderService *service)
{
    installedRdvReminders() = service;
}

CrmRdvReminderService::CrmRdvReminderService(QObject *parent) : QObject(parent) {}

int CrmRdvReminderService::notificationIdForEvent(const QString &eventId)
{
    // With a hash of 250000 the remainder is 50002 and the id 650002. Two appointments can get the
    // same number, which is why resync passes it through m_ids.assign.
    return 600000 + int(textHash(eventId) % 99999u);
}

void CrmRdvReminderService::ensureReady(std::function<void()> then)
{
    // Qt carries its own time-zone data; reminders are planned in UTC.
    if (!m_timeZonesReady)
        m_timeZonesReady = true;
    // The callback may be queued until a running initialization ends, so the guard covers this
    // object being destroyed first. The outcome is ignored: `then` runs after a failure too.
    QPointer<CrmRdvReminderService> guard(this);
    NotificationService::instance().initialize([guard, then = std::move(then)](bool) {
        if (guard && then)
            then();
    });
}

void CrmRdvReminderService::syncAdminReminders(const QList<Json> &events, std::function<void()> done)
{
    ensureReady([this, events, done] {
        resync(events, QString(), std::nullopt);
        if (done)
            done();
    });
}

void CrmRdvReminderService::syncShopReminders(const QList<Json> &events, const QString &shopId,
                                              const QString &shopName, std::function<void()> done)
{
    ensureReady([this, events, shopId, shopName, done] {
        QList<Json> kept;
        for (const Json &event : events) {
            const QString shop = rdvShopIdOf(event);
            // An event without a shop is kept whichever shop is asked for, and an empty shopId
            // keeps every event.
            if (shopId.isEmpty() || shop.isEmpty() || shop == shopId)
                kept << event;
        }
        resync(kept, shopName, shopId);
        if (done)
            done();
    });
}

void CrmRdvReminderService::resync(const QList<Json> &events, const QString &label,
                                   const std::optional<QString> &scope)
{
    QSet<int> keep;
    const QDateTime current = now();
    LocalNotifications &facility = LocalNotifications::instance();
    for (const Json &event : events) {
        const QString id = JsonText::textOf(event, "id");
        if (id.isEmpty())
            continue;
        const QDateTime time = agendaEventDateTime(event);
        if (!(current < time))
            continue;
        const QDateTime remind = time.addSecs(-kRdvReminderLeadSecs);
        // At 13:56 an appointment at 14:00 has its reminder time, 13:55, behind it: nothing is
        // planned and its id stays out of `keep`.
        if (!(current < remind))
            continue;
        const int n = m_ids.assign(id, notificationIdForEvent(id));
        // Marked before the title and scheduling checks, so an event that stops there keeps a
        // reminder planned by an earlier sync.
        keep.insert(n);
        const QString title = JsonText::textOf(event, "title").trimmed();
        if (title.isEmpty())
            continue;

        const QString clock = time.toString(QStringLiteral("HH:mm"));
        const QString body = label.isEmpty()
                                 ? QStringLiteral("%1 dans 5 min (%2)").arg(title, clock)
                                 : QStringLiteral("%1 — %2 dans 5 min (%3)").arg(title, label, clock);
        Json payload = Json::object();
        payload["type"] = "crm_rdv_reminder";
        payload["eventId"] = JsonText::toStd(id);
        const QString shop = rdvShopIdOf(event);
        payload["shopId"] = shop.isEmpty() ? Json() : Json(JsonText::toStd(shop));
        if (!facility.schedule(n, QStringLiteral("Rappel rendez-vous"), body, JsonText::dumpText(payload),
                               remind.toUTC())) {
            Log::write(QStringLiteral("⚠️ Rappel RDV CRM non planifié (%1): %2")
                           .arg(id, QStringLiteral("le rappel n'a pas pu être planifié")));
            continue;
        }
        m_plannedIds.insert(n);
        m_shopOfPlanned.insert(n, shop);
    }
    // No scope cancels every unlisted reminder; an empty scope cancels none, as it names no shop
    // to compare with.
    if (!scope) {
        m_ids.cancelAllBut(m_plannedIds, keep);
    } else if (!scope->isEmpty()) {
        // cancel() removes from m_plannedIds, so the loop walks a copy.
        const QSet<int> before = m_plannedIds;
        for (const int n : before) {
            if (!keep.contains(n) && m_shopOfPlanned.value(n) == *scope)
                m_ids.cancel(m_plannedIds, n);
        }
    }
    // The shops of reminders no longer planned are forgotten.
    for (auto it = m_shopOfPlanned.begin(); it != m_shopOfPlanned.end();) {
        if (m_plannedIds.contains(it.key()))
            ++it;
        else
            it = m_shopOfPlanned.erase(it);
    }
}

void CrmRdvReminderService::cancelReminder(const QString &eventId, std::function<void()> done)
{
    if (eventId.isEmpty()) {
        if (done)
            done();
        return;
    }
    ensureReady([this, eventId, done] {
        // Read before the cancel, which releases the appointment's id.
        const int n = localIdFor(eventId);
        m_ids.cancel(m_plannedIds, n);
        m_shopOfPlanned.remove(n);
        if (done)
            done();
    });
}
