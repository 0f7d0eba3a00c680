#pragma once

#include "models/store/box.h"
#include "services/offline_write.h"

#include <QList>
#include <QString>
#include <algorithm>
#include <functional>
#include <memory>

// The records that one action writes together (a sale with its lines, its
// stock effects and its customer): every write is noted, so that a failure
// further on takes all of them back, and the changes for the service are
// held until every record is written, so that nothing half-written is sent.
// This takes back what a failure seen here leaves; what a kill leaves in the
// middle is taken back at the next start by the store's write journal.
class RecordBatch
{
public:
    // Runs `then` once everything written so far (the batch's records and
    // queued changes included) is past the action's commit point, where a
    // kill no longer takes it back (WriteJournal): the end of the turn that
    // wrote it. What tells the user the action is done, and the request that
    // carries its change, go there; `committed` false means the store could
    // not close the action, and the user is told it was not kept. Not run
    // once `context` is gone.
    static void whenCommitted(QObject *context, std::function<void(bool committed)> then);

    // A record now stored under `key`, which held nothing before.
    template <class T>
    void added(const TypedBox<T> &box, const StoreKey &key)
    {
        m_steps.append({box.name(), [box = TypedBox<T>(box), key]() mutable { return box.remove(key); }});
    }
    template <class T>
    void added(const TypedBox<T> &box, const QList<quint32> &keys)
    {
        QList<StoreKey> storeKeys;
        for (const quint32 key : keys)
            storeKeys.append(StoreKey(key));
        m_steps.append({box.name(), [box = TypedBox<T>(box), storeKeys]() mutable { return box.removeAll(storeKeys); }});
    }
    // Call before replacing or removing what `key` holds: `previous` is what
    // it held (nullptr when nothing). A copy is kept, so a record changed in
    // place afterwards still comes back as it was.
    template <class T>
    void replacing(const TypedBox<T> &box, const StoreKey &key, const std::shared_ptr<T> &previous)
    {
        std::shared_ptr<T> copy = previous ? std::make_shared<T>(*previous) : nullptr;
        m_steps.append({box.name(), [box = TypedBox<T>(box), key, copy]() mutable {
                            return copy ? box.put(key, std::make_shared<T>(*copy)) : box.remove(key);
                        }});
    }

    // A change to queue once every record is written.
    void hold(RecordChange change) { m_held.append(std::move(change)); }
    // The same, queued as the `index`-th of those held so far (the action's
    // own change ahead of its stock movements, behind its new customer).
    void holdAt(qsizetype index, RecordChange change)
    {
        m_held.insert(std::clamp<qsizetype>(index, 0, m_held.size()), std::move(change));
    }
    const QList<RecordChange> &held() const { return m_held; }
    // Queues the held changes in order and forgets them; when one cannot be
    // queued, false (logged), and the ones queued before it are taken back
    // by rollBack() like the records.
    bool queueHeld();
    // A change this action queued itself, to be taken back with the records.
    void queued(const RecordChange &change);

    // Puts back everything noted, newest first, and forgets it. False when
    // something could not be put back (each failure is logged).
    bool rollBack();
    // Keeps what was written: nothing is taken back any more.
    void commit();

    bool isEmpty() const { return m_steps.isEmpty() && m_held.isEmpty(); }

private:
    struct Step {
        QString boxName;
        std::function<StoreStatus()> undo;
    };
    QList<Step> m_steps;
    QList<RecordChange> m_held;
};
