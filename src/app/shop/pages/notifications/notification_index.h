#pragma once

#include "models/boxes.h"
#include "models/record_index.h"

#include <optional>

// What the notification centre reads of every stored notification (the
// moment its date stands for, its day, its read mark, whether it is listed
// at all), kept current by the box's change events: a rebuild of the
// centre sorts and filters these, never the records themselves.
struct NotificationIndexEntry {
    std::optional<qint64> when; // ms since 1970; none when the date does not read
    qint64 day = 0;             // julian day of the date, when it reads
    bool read = false;
    bool hidden = false; // "shop_auto_joined": never listed nor counted
};

class NotificationIndex : public RecordIndex<AllNotification, NotificationIndexEntry>
{
public:
    // One for the process, brought up to date at each use.
    static NotificationIndex &instance();
    // Every listed notification, newest first, those whose date does not
    // read last, equal moments in box order; sorted again only after a change.
    const Keys &newestFirst();
    // Listed and not read.
    int unreadCount() const { return m_unread; }

protected:
    StoreResult<TypedBox<AllNotification>> openBox() const override { return Boxes::getNotifications(); }
    void readAll(const TypedBox<AllNotification> &box,
                 const std::function<void(const StoreKey &, const AllNotification &)> &visit) const override;
    NotificationIndexEntry entryOf(const AllNotification &record) const override;
    Groups groupsOf(const NotificationIndexEntry &) const override { return Groups{}; }
    void added(const StoreKey &, const NotificationIndexEntry &entry) override { m_unread += counted(entry); }
    void removed(const StoreKey &, const NotificationIndexEntry &entry) override { m_unread -= counted(entry); }
    void cleared() override { m_unread = 0; }

private:
    static int counted(const NotificationIndexEntry &entry) { return !entry.hidden && !entry.read ? 1 : 0; }

    int m_unread = 0;
    Keys m_sorted;
    quint64 m_sortedVersion = ~quint64(0);
};
