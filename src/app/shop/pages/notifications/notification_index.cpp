/*
 * Reduces each stored notification to a small entry and derives the unread count and the sorted
 * key list from those entries. instance() calls ensure() on each use, then newestFirst() sorts
 * again only when version() differs from the one recorded at its last sort, so fetch the index
 * through instance() rather than keeping a reference.
 */
#include "shop/pages/notifications/notification_index.h"

#include "shop/pages/notifications/notification_presentation.h"

#include <algorithm>

NotificationIndex &NotificationIndex::instance()
{
    static auto *index = new NotificationIndex;
    index->ensure();
    return *index;
}

void NotificationIndex::readAll(const TypedBox<AllNotification> &box,
                                const std::function<void(const StoreKey &, const AllNotification &)> &visit) const
{
    box.forEachRecordReading(visit, &AllNotification::date, &AllNotification::event);
}

NotificationIndexEntry NotificationIndex::entryOf(const AllNotification &record) const
{
    NotificationIndexEntry entry;
    if (const std::optional<QDateTime> when = NotificationPresentation::readDate(record.date)) {
        entry.when = when->toMSecsSinceEpoch();
        entry.day = when->date().toJulianDay();
    }
    entry.read = record.isRead;
    // The comparison ignores case, and a record without an event compares as empty text, so it
    // stays listed.
    entry.hidden = record.event.value_or(QString()).toLower() == QLatin1String("shop_auto_joined");
    return entry;
}

const NotificationIndex::Keys &NotificationIndex::newestFirst()
{
    if (m_sortedVersion == version())
        return m_sorted;
    m_sorted.clear();
    m_sorted.reserve(std::size_t(entries().size()));
    for (auto it = entries().cbegin(); it != entries().cend(); ++it)
        if (!it->hidden)
            m_sorted.push_back(it.key());
    std::sort(m_sorted.begin(), m_sorted.end());
    // Box order first, so that equal moments keep it.
    std::stable_sort(m_sorted.begin(), m_sorted.end(), [this](const StoreKey &a, const StoreKey &b) {
        const std::optional<qint64> &da = entry(a)->when;
        const std::optional<qint64> &db = entry(b)->when;
        // Two undated entries compare as equal in both directions, which keeps the ordering valid
        // for the sort.
        if (!da || !db)
            return da.has_value() && !db.has_value();
        return *da > *db;
    });
    m_sortedVersion = version();
    return m_sorted;
}
