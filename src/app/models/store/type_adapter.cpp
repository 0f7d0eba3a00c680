/*
 * Keeps the record adapters and finds them by type id, by exact class or by a record at hand. The
 * vector owns them; the id array and the class map hold bare pointers into it, so all three are
 * filled and cleared together. Registration runs every check before its first change, so a refused
 * adapter leaves the registry as it was.
 */
#include "type_adapter.h"

#include "record.h"

#include <QHash>

size_t qHash(const TypeAdapter &adapter, size_t seed)
{
    return qHash(adapter.typeId(), seed);
}

StoreStatus TypeRegistry::registerAdapter(std::shared_ptr<const TypeAdapter> adapter)
{
    if (!adapter)
        return StoreStatus::failure(StoreError::Registry, QStringLiteral("No adapter given."));
    // The range is checked before the id indexes the array: 223 is the last slot, 224 would read
    // past it.
    const int id = adapter->typeId();
    if (id < 0 || id > maxTypeId)
        return StoreStatus::failure(StoreError::Registry,
                                    QStringLiteral("TypeId %1 not allowed. Type ids must be in the range 0 <= typeId <= %2.")
                                        .arg(id)
                                        .arg(maxTypeId));
    if (m_byId[id])
        return StoreStatus::failure(StoreError::Registry,
                                    QStringLiteral("There is already a TypeAdapter for typeId %1.").arg(id));
    if (StoreStatus status = adapter->check(); !status)
        return status;
    m_byId[id] = adapter.get();
    // emplace keeps an existing entry: a second adapter for the same class under another id is
    // found by its id, while the class still leads to the first.
    m_byClass.emplace(adapter->recordType(), adapter.get());
    // Last, since the move empties the pointer that the two lines above read.
    m_inOrder.push_back(std::move(adapter));
    return {};
}

bool TypeRegistry::isRegistered(int typeId) const
{
    return adapterForTypeId(typeId) != nullptr;
}

const TypeAdapter *TypeRegistry::adapterForTypeId(int typeId) const
{
    if (typeId < 0 || typeId > maxTypeId)
        return nullptr;
    return m_byId[typeId];
}

const TypeAdapter *TypeRegistry::adapterForClass(std::type_index type) const
{
    auto it = m_byClass.find(type);
    return it == m_byClass.end() ? nullptr : it->second;
}

const TypeAdapter *TypeRegistry::adapterForRecord(const Record &record) const
{
    if (const TypeAdapter *exact = adapterForClass(std::type_index(typeid(record))))
        return exact;
    // No adapter for the exact class: registration order decides, so of two that accept the record
    // the one registered earlier wins.
    for (const auto &adapter : m_inOrder) {
        if (adapter->accepts(record))
            return adapter.get();
    }
    return nullptr;
}

void TypeRegistry::clear()
{
    m_inOrder.clear();
    m_byClass.clear();
    std::fill(std::begin(m_byId), std::end(m_byId), nullptr);
}
