/*
 * Queues the changes held by a batch and undoes its writes on failure. Queued changes join the
 * same list of undo steps as the records, so one rollBack() covers both; commit() just forgets the
 * list.
 */
#include "services/record_batch.h"

#include "models/boxes.h"
#include "models/store/record_store.h"
#include "platform/log.h"

void RecordBatch::whenCommitted(QObject *context, std::function<void(bool)> then)
{
    RecordStore::instance().journal().whenCommitted(context, std::move(then));
}

bool RecordBatch::queueHeld()
{
    // Emptied before queueing, so after a failure the changes not yet reached are no longer held.
    const QList<RecordChange> changes = std::exchange(m_held, {});
    for (const RecordChange &change : changes) {
        if (!OfflineWrite::queue(change))
            return false;
        queued(change);
    }
    return true;
}

void RecordBatch::queued(const RecordChange &change)
{
    m_steps.append({QStringLiteral("updates"), [change]() -> StoreStatus {
                        auto box = Boxes::getUpdates();
                        if (!box.ok())
                            return box.status();
                        QList<StoreKey> keys;
                        // The queue entry's key is not known here, so entries are found by their
                        // four identifying values, and every match is removed.
                        for (const auto &[key, update] : box.value().toMap()) {
                            if (update && update->upid == change.upid && update->table == change.table
                                && update->keyp == change.keyp && update->action == change.action)
                                keys.append(key);
                        }
                        return box.value().removeAll(keys);
                    }});
}

bool RecordBatch::rollBack()
{
    m_held.clear();
    bool ok = true;
    const QList<Step> steps = std::exchange(m_steps, {});
    // Newest first matters when one key was written twice: A, then B, then C goes back to B, then
    // A. A failed step does not stop the older ones.
    for (auto it = steps.crbegin(); it != steps.crend(); ++it) {
        const StoreStatus status = it->undo();
        if (!status.ok()) {
            ok = false;
            Log::error(QStringLiteral("❌ Écriture incomplète non annulée dans la box %1: %2")
                           .arg(it->boxName, status.errorString()));
        }
    }
    return ok;
}

void RecordBatch::commit()
{
    m_steps.clear();
    m_held.clear();
}
