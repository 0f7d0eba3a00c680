#pragma once

#include "models/store/box.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVarLengthArray>
#include <algorithm>
#include <functional>
#include <vector>

// What a screen needs of every record of one box (an entry per record,
// and the records grouped by an id such as their customer), kept current
// by the box's change events: one pass that reads only the fields the
// entries need, then one record at a time. A box reopened (another shop,
// a test) is read again at the next use.
class RecordIndexBase : public QObject
{
    Q_OBJECT
public:
    // The state of the box the index follows changes with each change event.
    quint64 version() const { return m_version; }

signals:
    // One record of the box was stored, replaced or deleted.
    void changed();

protected:
    quint64 m_version = 0;
};

// `Entry` holds what is kept of one record, and `groups()` the ids it is
// listed under (none, one or a few). A subclass says how a record becomes
// an entry, which fields the first pass reads, and may follow each entry
// in and out (added / removed) to keep figures of its own.
template <class T, class Entry>
class RecordIndex : public RecordIndexBase
{
public:
    using Groups = QVarLengthArray<QString, 2>;
    using Keys = std::vector<StoreKey>;

    // Reads the box when it is not followed yet; false when it cannot be opened.
    bool ensure()
    {
        auto opened = openBox();
        Box *box = opened.ok() ? opened.value().box() : nullptr;
        if (!box) {
            if (m_built || !m_entries.isEmpty())
                ++m_version;
            dropAll();
            m_box.clear();
            m_built = false;
            return false;
        }
        if (m_box.isNull() || m_box.data() != box) {
            QObject::disconnect(m_watch);
            m_box = box;
            m_watch = QObject::connect(box, &Box::changed, this, [this](const StoreKey &key, const StoreValue &value, bool deleted) {
                onChanged(key, value, deleted);
            });
            m_built = false;
        }
        if (!m_built) {
            dropAll();
            if (!seed(box, [this](const StoreKey &key, const Entry &entry) { insert(key, entry); }))
                readAll(opened.value(), [this](const StoreKey &key, const T &record) { insert(key, entryOf(record)); });
            m_built = true;
            ++m_version;
        }
        return true;
    }

    const QHash<StoreKey, Entry> &entries() const { return m_entries; }
    const Entry *entry(const StoreKey &key) const
    {
        const auto it = m_entries.constFind(key);
        return it == m_entries.constEnd() ? nullptr : &*it;
    }
    // The keys listed under `group`, in box order.
    const Keys &keysOf(const QString &group) const
    {
        static const Keys none;
        const auto it = m_groups.constFind(group);
        return it == m_groups.constEnd() ? none : *it;
    }
    const QHash<QString, Keys> &groups() const { return m_groups; }
    // Every key, in box order.
    Keys orderedKeys() const
    {
        Keys keys;
        keys.reserve(size_t(m_entries.size()));
        for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
            keys.push_back(it.key());
        std::sort(keys.begin(), keys.end());
        return keys;
    }

protected:
    virtual StoreResult<TypedBox<T>> openBox() const = 0;
    // One pass over the box: visit(key, record) for each, reading only
    // the fields entryOf() uses (forEachRecordReading).
    virtual void readAll(const TypedBox<T> &box, const std::function<void(const StoreKey &, const T &)> &visit) const = 0;
    virtual Entry entryOf(const T &record) const = 0;
    // The entries known without reading the box (kept beside it): each
    // given to insert(key, entry), in key order; false to read the box.
    virtual bool seed(Box *, const std::function<void(const StoreKey &, const Entry &)> &) { return false; }
    virtual Groups groupsOf(const Entry &entry) const = 0;
    virtual void added(const StoreKey &, const Entry &) {}
    virtual void removed(const StoreKey &, const Entry &) {}
    virtual void cleared() {}

private:
    void insert(const StoreKey &key, Entry entry)
    {
        auto it = m_entries.insert(key, std::move(entry));
        for (const QString &group : groupsOf(*it)) {
            Keys &keys = m_groups[group];
            if (keys.empty() || keys.back() < key)
                keys.push_back(key); // a new record: the usual case
            else
                keys.insert(std::lower_bound(keys.begin(), keys.end(), key), key);
        }
        added(key, *it);
    }

    void take(const StoreKey &key)
    {
        auto it = m_entries.find(key);
        if (it == m_entries.end())
            return;
        for (const QString &group : groupsOf(*it)) {
            auto g = m_groups.find(group);
            if (g == m_groups.end())
                continue;
            const auto at = std::lower_bound(g->begin(), g->end(), key);
            if (at != g->end() && *at == key)
                g->erase(at);
            if (g->empty())
                m_groups.erase(g);
        }
        removed(key, *it);
        m_entries.erase(it);
    }

    void onChanged(const StoreKey &key, const StoreValue &value, bool deleted)
    {
        if (!m_built)
            return;
        take(key);
        if (!deleted) {
            const std::shared_ptr<Record> record = value.toRecord();
            if (const T *typed = dynamic_cast<const T *>(record.get()))
                insert(key, entryOf(*typed));
        }
        ++m_version;
        emit changed();
    }

    void dropAll()
    {
        m_entries.clear();
        m_groups.clear();
        cleared();
    }

    QPointer<Box> m_box;
    QMetaObject::Connection m_watch;
    bool m_built = false;
    QHash<StoreKey, Entry> m_entries;
    QHash<QString, Keys> m_groups;
};
