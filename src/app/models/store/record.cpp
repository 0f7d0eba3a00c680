/*
 * Saving and removing go through the box the record is bound to, and fail when there is none.
 */
#include "record.h"

Record::~Record() = default;

static StoreStatus unbound()
{
    return StoreStatus::failure(StoreError::Binding,
                                QStringLiteral("This object is currently not in a box."));
}

StoreStatus Record::save()
{
    if (!m_box || !m_key)
        return unbound();
    std::shared_ptr<Record> self = weak_from_this().lock();
    if (!self)
        return StoreStatus::failure(StoreError::Binding, QStringLiteral("The record is not held by a shared pointer."));
    return m_box->putRecord(*m_key, self);
}

StoreStatus Record::remove()
{
    if (!m_box || !m_key)
        return unbound();
    // Copied because unbinding the record during the removal resets m_key, which a reference would
    // still point into.
    const StoreKey key = *m_key;
    return m_box->removeKey(key);
}
