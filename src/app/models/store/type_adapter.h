#pragma once

#include "store_status.h"

#include <QString>
#include <memory>
#include <optional>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

class BoxReader;
class BoxWriter;
class Record;

// Turns records of one class into bytes and back. One per record class,
// registered under its type id (0 to 223); in the file its tag is id + 32.
class TypeAdapter
{
public:
    virtual ~TypeAdapter() = default;

    virtual int typeId() const = 0;
    // The exact record class this adapter writes and reads.
    virtual std::type_index recordType() const = 0;
    // True when the record is of that class or derives from it.
    virtual bool accepts(const Record &record) const = 0;
    // Consistency of the adapter itself, checked at registration.
    virtual StoreStatus check() const { return {}; }

    // Reads one record frame; on failure calls reader.fail() and may return null.
    virtual std::shared_ptr<Record> read(BoxReader &reader) const = 0;
    // Checks one record frame as read() would, keeping nothing: true exactly
    // when read() would give a record. This one reads the record and drops it.
    virtual bool skim(BoxReader &reader) const { return read(reader) != nullptr; }
    // Writes one record frame; on failure calls writer.fail() and returns false.
    virtual bool write(BoxWriter &writer, const Record &record) const = 0;
    // The text the record holds in the text field of that index, as it
    // would be written; nothing when it has no value there or the field
    // holds no text.
    virtual std::optional<QString> textOf(const Record &, int /*field*/) const { return std::nullopt; }

    friend bool operator==(const TypeAdapter &a, const TypeAdapter &b) { return a.typeId() == b.typeId(); }
};

size_t qHash(const TypeAdapter &adapter, size_t seed = 0);

// Adapters by type id. Refuses a second adapter for a type id, and type ids
// outside 0 to 223.
class TypeRegistry
{
public:
    static constexpr int maxTypeId = 223;

    StoreStatus registerAdapter(std::shared_ptr<const TypeAdapter> adapter);
    template <class A>
    StoreStatus registerAdapter()
    {
        return registerAdapter(std::make_shared<const A>());
    }

    bool isRegistered(int typeId) const;
    const TypeAdapter *adapterForTypeId(int typeId) const;
    // The adapter of exactly this class, nullptr when none.
    const TypeAdapter *adapterForClass(std::type_index type) const;
    template <class R>
    const TypeAdapter *adapterFor() const
    {
        return adapterForClass(std::type_index(typeid(R)));
    }
    // Exact class first, else the first adapter in registration order that
    // accepts the record.
    const TypeAdapter *adapterForRecord(const Record &record) const;

    // Forgets every adapter (tests).
    void clear();

private:
    std::vector<std::shared_ptr<const TypeAdapter>> m_inOrder;
    const TypeAdapter *m_byId[maxTypeId + 1] = {};
    std::unordered_map<std::type_index, const TypeAdapter *> m_byClass;
};
