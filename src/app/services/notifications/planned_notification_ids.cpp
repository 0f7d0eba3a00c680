/*
 * Maps sources to notification ids and back, so that two sources hashed to one id can get
 * different ones; both maps must change together.
 */
#include "services/notifications/planned_notification_ids.h"

#include "platform/notifications/local_notifications.h"

int PlannedNotificationIds::assign(const QString &source, int hashedId)
{
    if (const auto it = m_localOf.constFind(source); it != m_localOf.cend())
        return *it;
    int id = hashedId;
    // A taken id moves on by one, wrapping to m_base after the last: with base 600000, a taken
    // 600005 leads to 600006.
    for (int step = 0; step < kRange && m_sourceOf.contains(id); ++step)
        id = m_base + (id - m_base + 1) % kRange;
    m_sourceOf.insert(id, source);
    m_localOf.insert(source, id);
    return id;
}

void PlannedNotificationIds::release(int localId)
{
    const auto it = m_sourceOf.constFind(localId);
    if (it == m_sourceOf.cend())
        return;
    // Done first, as erasing invalidates `it`.
    m_localOf.remove(*it);
    m_sourceOf.erase(it);
}

void PlannedNotificationIds::cancel(QSet<int> &planned, int localId)
{
    LocalNotifications::instance().cancel(localId);
    planned.remove(localId);
    release(localId);
}

void PlannedNotificationIds::cancelAllBut(QSet<int> &planned, const QSet<int> &keep)
{
    const QSet<int> before = planned;
    for (const int id : before) {
        if (!keep.contains(id))
            cancel(planned, id);
    }
}
