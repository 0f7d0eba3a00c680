#pragma once

#include "store_key.h"
#include "store_status.h"

#include <memory>
#include <optional>

class Record;

// What a record needs of the box that holds it.
class RecordContainer
{
public:
    virtual ~RecordContainer() = default;
    virtual QString name() const = 0;
    virtual StoreStatus putRecord(const StoreKey &key, const std::shared_ptr<Record> &record) = 0;
    virtual StoreStatus removeKey(const StoreKey &key) = 0;
};

// Base of every record class. A record knows the box and key it is stored
// under; it is bound when appended, stored or read at open, and unbound when
// replaced, deleted or removed by emptying the box. Records live in
// std::shared_ptr (create them with std::make_shared).
//
// Copying a record copies its fields, never its binding: the copy is a new,
// unbound record.
class Record : public std::enable_shared_from_this<Record>
{
public:
    Record() = default;
    Record(const Record &) : std::enable_shared_from_this<Record>() {}
    Record &operator=(const Record &) { return *this; }
    virtual ~Record();

    bool isInBox() const { return m_box != nullptr; }
    // The box that holds the record; nullptr when unbound.
    RecordContainer *box() const { return m_box; }
    // Its key in that box; nothing when unbound.
    const std::optional<StoreKey> &key() const { return m_key; }

    // Stores the record again under its own key (a new entry).
    StoreStatus save();
    // Deletes its key from its box.
    StoreStatus remove();

private:
    friend class RecordBinding;
    RecordContainer *m_box = nullptr;
    std::optional<StoreKey> m_key;
};

// Used by the box engine only.
class RecordBinding
{
public:
    static void bind(Record &record, RecordContainer *box, const StoreKey &key)
    {
        record.m_box = box;
        record.m_key = key;
    }
    static void unbind(Record &record)
    {
        record.m_box = nullptr;
        record.m_key.reset();
    }
};
