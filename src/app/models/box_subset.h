#pragma once

#include "models/store/box.h"

#include <QObject>
#include <functional>
#include <map>
#include <memory>

// The records of one box that pass a test, in the box's key order: read with
// one pass when made, then kept current by the box's change events, so a
// screen that lists them never reads the whole box again. `revision()` moves
// with each change that touched the subset; `onChange(key, removed, added)`
// (either may be null) hears each of them, for figures kept beside the
// subset. A record saved again after an edit in place comes as both: its old
// values are gone, so such figures keep by key what they counted.
template <class T>
class BoxSubset
{
public:
    using Ptr = std::shared_ptr<T>;
    using Test = std::function<bool(const T &)>;
    using Hook = std::function<void(const StoreKey &key, const Ptr &removed, const Ptr &added)>;

    BoxSubset(TypedBox<T> box, Test keep) : m_keep(std::move(keep))
    {
        Box *raw = box.box();
        if (!raw)
            return;
        for (const auto &[key, record] : box.toMap())
            if (record && m_keep(*record))
                m_records.emplace(key, record);
        m_connection = QObject::connect(raw, &Box::changed, raw, [this](const StoreKey &key, const StoreValue &value, bool deleted) {
            apply(key, value, deleted);
        });
    }
    ~BoxSubset() { QObject::disconnect(m_connection); }
    BoxSubset(const BoxSubset &) = delete;
    BoxSubset &operator=(const BoxSubset &) = delete;

    const std::map<StoreKey, Ptr> &records() const { return m_records; }
    int revision() const { return m_revision; }
    void setOnChange(Hook hook) { m_onChange = std::move(hook); }

private:
    void apply(const StoreKey &key, const StoreValue &value, bool deleted)
    {
        Ptr removed;
        if (auto it = m_records.find(key); it != m_records.end()) {
            removed = it->second;
            m_records.erase(it);
        }
        Ptr added;
        if (!deleted) {
            added = std::dynamic_pointer_cast<T>(value.toRecord());
            if (added && m_keep(*added))
                m_records.emplace(key, added);
            else
                added.reset();
        }
        if (!removed && !added)
            return;
        ++m_revision;
        if (m_onChange)
            m_onChange(key, removed, added);
    }

    Test m_keep;
    Hook m_onChange;
    std::map<StoreKey, Ptr> m_records;
    QMetaObject::Connection m_connection;
    int m_revision = 0;
};
