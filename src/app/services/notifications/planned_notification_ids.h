#pragma once

#include <QHash>
#include <QSet>
#include <QString>

// Local ids of planned reminders, hashed from a source id into a range of
// 99999 ids. Two sources whose hashes meet would replace each other's
// reminder, so within one run a second source takes the next free id of the
// range, and the source is found again through this map when cancelled.
class PlannedNotificationIds
{
public:
    explicit PlannedNotificationIds(int base) : m_base(base) {}

    // The id the source holds, else its hashed id or the next free one.
    int assign(const QString &source, int hashedId);
    // The id the source holds, else its hashed id (planned in another run).
    int find(const QString &source, int hashedId) const { return m_localOf.value(source, hashedId); }
    void release(int localId);

    // Cancels a reminder of the local notification layer and forgets it.
    void cancel(QSet<int> &planned, int localId);
    // Cancels every planned reminder that is not kept.
    void cancelAllBut(QSet<int> &planned, const QSet<int> &keep);

private:
    static constexpr int kRange = 99999;
    int m_base;
    QHash<int, QString> m_sourceOf;
    QHash<QString, int> m_localOf;
};
