#pragma once

#include "box_format.h"
#include "node_pool.h"
#include "record.h"
#include "store_key.h"
#include "store_status.h"
#include "store_value.h"
#include "table_adapter.h"
#include "type_adapter.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <map>
#include <memory>
#include <utility>

class BoxTextShare;
class TypeAdapter;
class TypeRegistry;
class RecordStore;

// One open box: its contents in memory, its data file and lock file on disk.
// Every writing operation changes the contents at once, sends one changed()
// per key, and appends all its entries with one file write; a failed write
// puts the previous contents back (with changed() for each key).
//
// Values of a typed box are records of its class; the untyped box holds
// plain values, lists and maps.
class Box : public QObject, public RecordContainer
{
    Q_OBJECT

public:
    ~Box() override;

    QString name() const override { return m_name; }
    bool isOpen() const { return m_fd >= 0; }
    // nullptr for the untyped box.
    const TypeAdapter *adapter() const { return m_adapter; }

    qsizetype length() const { return qsizetype(m_contents.size()); }
    bool isEmpty() const { return m_contents.empty(); }
    bool containsKey(const StoreKey &key) const { return m_contents.count(key) != 0; }
    // Nothing when absent.
    std::optional<StoreValue> get(const StoreKey &key) const;
    // In key order: integer keys ascending, then text keys.
    QList<StoreKey> keys() const;
    QList<StoreValue> values() const;
    QList<std::pair<StoreKey, StoreValue>> toMap() const;
    // Visits every entry in key order without copying it: fn(key, value).
    // The box must not be changed while it is visited.
    template <class Fn>
    void forEachEntry(Fn &&fn) const
    {
        for (const auto &[key, slot] : m_contents)
            fn(key, valueOf(key, slot));
    }

    // Visits every entry in key order without building what is still in the
    // file's bytes: fn(key, value) for a value in memory, frame(key, reader)
    // for a record left in the bytes, the reader standing at its fields (past
    // its key and its record tag). Nothing read that way is kept. The box
    // must not be changed while it is visited.
    template <class Fn, class FrameFn>
    void forEachEntryOrFrame(Fn &&fn, FrameFn &&frame) const
    {
        for (const auto &[key, slot] : m_contents) {
            if (Q_LIKELY(slot.source < 0)) {
                fn(key, slot.value);
                continue;
            }
            BoxReader reader(m_fileBytes.constData() + slot.source + 4, slot.length - 8, m_registry);
            (void)reader.readKey();
            (void)reader.readByte();
            frame(key, reader);
        }
    }

    // Appends under the next integer key (one above the key counter).
    StoreResult<quint32> add(const StoreValue &value);
    StoreResult<QList<quint32>> addAll(const QList<StoreValue> &values);
    StoreStatus put(const StoreKey &key, const StoreValue &value);
    StoreStatus putAll(const QList<std::pair<StoreKey, StoreValue>> &entries);
    // Absent keys are skipped (nothing written for them).
    StoreStatus remove(const StoreKey &key);
    StoreStatus removeAll(const QList<StoreKey> &keys);
    // Truncates the file, then removes every key; yields how many were removed.
    StoreResult<int> clear();

    // While one lives, writes leave the compaction of their box for later,
    // so that a long run of writes spread over many turns of the event loop
    // (a pull) does not stop for a whole-file copy in one of them; the run
    // calls compactIfDue() on the boxes it wrote once it is over.
    class CompactionDeferral
    {
    public:
        CompactionDeferral() { ++s_compactionDeferrals; }
        ~CompactionDeferral() { --s_compactionDeferrals; }
        CompactionDeferral(const CompactionDeferral &) = delete;
        CompactionDeferral &operator=(const CompactionDeferral &) = delete;
    };
    // Compacts the file when its dead entries call for it (and no deferral
    // lives); a failure is logged and kept, the entries stay as written.
    StoreStatus compactIfDue();

    // RecordContainer
    StoreStatus putRecord(const StoreKey &key, const std::shared_ptr<Record> &record) override;
    StoreStatus removeKey(const StoreKey &key) override { return remove(key); }

    // State of the file bookkeeping (tests and diagnostics).
    qint64 keyCounter() const { return m_keyCounter; }
    int deadEntryCount() const { return m_deadEntries; }
    qint64 fileEnd() const { return m_end; }
    bool compactionRefused() const { return m_compactionFailed; }
    // Appends made to the data file since the box was opened.
    int appendCount() const { return m_appends; }

signals:
    // One per stored, replaced or deleted key; value is null when deleted.
    void changed(const StoreKey &key, const StoreValue &value, bool deleted);

private:
    friend class RecordStore;

    // A record read at opening stays in the bytes of the file until it is
    // first asked for (source is then its offset in m_fileBytes, value null).
    struct Slot
    {
        mutable StoreValue value;
        qint64 offset = 0;
        qint64 length = 0;
        mutable qint64 source = -1;
    };
    // In key order; the nodes come from one pool of the box.
    using Contents = std::map<StoreKey, Slot, std::less<StoreKey>, NodePoolAllocator<std::pair<const StoreKey, Slot>>>;
    struct Change
    {
        StoreKey key;
        std::optional<StoreValue> value; // nothing for a deletion
    };

    Box(RecordStore *store, const QString &name, const QString &directory, const TypeAdapter *adapter,
        const TypeRegistry *registry);
    StoreStatus open();
    // Fills the contents from the bytes of the data file; values not of the
    // box's class are set aside as unreadable entries are.
    BoxFormat::WalkResult readEntries(const QByteArray &bytes);
    // Keeps a copy of the file as read, then rewrites the data file with the
    // good entries only; yields those bytes.
    StoreResult<QByteArray> setAsideDamage(const QByteArray &bytes, const BoxFormat::WalkResult &walked,
                                           QString *keptCopy);
    // "<data file>.corrupt-<time>": the bytes as read, readable by the user only.
    StoreResult<QString> keepCopy(const QByteArray &bytes);
    // A link or another kind of file at `path` moves aside by name (told).
    StoreStatus setAsideForeign(const QString &path);
    // The compaction file, created anew; -1 with errno on failure.
    int createCompactionFile();
    void closeFiles();
    // Closed for good: files released, contents dropped, records unbound.
    void release();
    StoreStatus checkOpen() const;
    const StoreValue &valueOf(const StoreKey &key, const Slot &slot) const
    {
        return Q_LIKELY(slot.source < 0) ? slot.value : decode(key, slot);
    }
    const StoreValue &decode(const StoreKey &key, const Slot &slot) const;
    // The file bytes go once no record is left in them.
    void dropFileBytesWhenRead() const;
    StoreStatus checkValue(const StoreKey &key, const StoreValue &value) const;
    StoreStatus write(const QList<Change> &changes);
    bool shouldCompact() const;
    StoreStatus compact();

    RecordStore *m_store;
    QString m_name;
    QString m_dataPath;
    QString m_compactionPath;
    QString m_lockPath;
    const TypeAdapter *m_adapter;
    const TypeRegistry *m_registry;
    int m_fd = -1;
    int m_lockFd = -1;
    qint64 m_end = 0;
    qint64 m_keyCounter = -1;
    int m_deadEntries = 0;
    bool m_compactionFailed = false;
    static inline int s_compactionDeferrals = 0;
    int m_appends = 0;
    Contents m_contents;
    // The file as read at opening, while records are left in it.
    mutable QByteArray m_fileBytes;
    mutable std::unique_ptr<BoxTextShare> m_fileTexts;
    mutable qsizetype m_pending = 0;
};

// A box of record class T. A cheap handle: when the box is closed the handle
// reads as empty and every write fails.
template <class T>
class TypedBox
{
public:
    using Ptr = std::shared_ptr<T>;

    TypedBox() = default;
    explicit TypedBox(Box *box) : m_box(box) {}

    // The box itself, for changed() and the value-level operations.
    Box *box() const { return m_box.data(); }
    bool isOpen() const { return m_box && m_box->isOpen(); }
    QString name() const { return m_box ? m_box->name() : QString(); }

    qsizetype length() const { return m_box ? m_box->length() : 0; }
    bool isEmpty() const { return length() == 0; }
    bool containsKey(const StoreKey &key) const { return m_box && m_box->containsKey(key); }
    QList<StoreKey> keys() const { return m_box ? m_box->keys() : QList<StoreKey>(); }

    // nullptr when absent.
    Ptr get(const StoreKey &key) const
    {
        if (!m_box)
            return nullptr;
        std::optional<StoreValue> value = m_box->get(key);
        return value ? cast(*value) : nullptr;
    }
    QList<Ptr> values() const
    {
        QList<Ptr> out;
        if (!m_box)
            return out;
        const QList<StoreValue> all = m_box->values();
        out.reserve(all.size());
        const bool exact = holdsExactlyT();
        for (const StoreValue &value : all)
            out.append(exact ? std::static_pointer_cast<T>(value.toRecord()) : std::dynamic_pointer_cast<T>(value.toRecord()));
        return out;
    }
    QList<std::pair<StoreKey, Ptr>> toMap() const
    {
        QList<std::pair<StoreKey, Ptr>> out;
        if (!m_box)
            return out;
        for (const auto &[key, value] : m_box->toMap())
            out.append({key, cast(value)});
        return out;
    }

    // Every record with its key, in key order, without building those still
    // in the file's bytes: they are read one after the other into a scratch
    // record with only the text members named built (its other text members
    // hold anything), and nothing of them is kept. fn(key, record) reads the
    // named members and the fields other than texts only. Records in memory
    // come as they are.
    template <class Fn, class... Texts>
    void forEachRecordReading(Fn fn, Texts T::*...texts) const
    {
        if (!m_box)
            return;
        const auto *table = dynamic_cast<const TableAdapter<T> *>(m_box->adapter());
        bool wanted[256] = {};
        if (table) {
            for (const int slot : {table->slotOf(texts)...}) {
                if (slot >= 0)
                    wanted[slot] = true;
            }
        }
        const bool exact = holdsExactlyT();
        T scratch;
        m_box->forEachEntryOrFrame(
            [&](const StoreKey &key, const StoreValue &value) {
                const Record *record = value.toRecord().get();
                const T *typed = exact ? static_cast<const T *>(record) : dynamic_cast<const T *>(record);
                if (typed)
                    fn(key, *typed);
            },
            [&](const StoreKey &key, BoxReader &frame) {
                if (table && table->readPartly(frame, scratch, wanted) && !frame.failed()) {
                    fn(key, std::as_const(scratch));
                    return;
                }
                // Read whole (and kept), as any other read would.
                if (const Ptr whole = get(key))
                    fn(key, std::as_const(*whole));
            });
    }

    StoreResult<quint32> add(const Ptr &record)
    {
        if (!m_box)
            return closed();
        return m_box->add(StoreValue(std::static_pointer_cast<Record>(record)));
    }
    StoreResult<QList<quint32>> addAll(const QList<Ptr> &records)
    {
        if (!m_box)
            return closed();
        QList<StoreValue> values;
        values.reserve(records.size());
        for (const Ptr &record : records)
            values.append(StoreValue(std::static_pointer_cast<Record>(record)));
        return m_box->addAll(values);
    }
    StoreStatus put(const StoreKey &key, const Ptr &record)
    {
        if (!m_box)
            return closed();
        return m_box->put(key, StoreValue(std::static_pointer_cast<Record>(record)));
    }
    StoreStatus putAll(const QList<std::pair<StoreKey, Ptr>> &entries)
    {
        if (!m_box)
            return closed();
        QList<std::pair<StoreKey, StoreValue>> values;
        values.reserve(entries.size());
        for (const auto &[key, record] : entries)
            values.append({key, StoreValue(std::static_pointer_cast<Record>(record))});
        return m_box->putAll(values);
    }
    StoreStatus remove(const StoreKey &key) { return m_box ? m_box->remove(key) : closed(); }
    StoreStatus removeAll(const QList<StoreKey> &keys) { return m_box ? m_box->removeAll(keys) : closed(); }
    StoreResult<int> clear() { return m_box ? m_box->clear() : StoreResult<int>(closed()); }

private:
    static StoreStatus closed()
    {
        return StoreStatus::failure(StoreError::Closed, QStringLiteral("Box has already been closed."));
    }
    bool holdsExactlyT() const
    {
        const TypeAdapter *adapter = m_box ? m_box->adapter() : nullptr;
        return adapter && adapter->recordType() == std::type_index(typeid(T));
    }
    Ptr cast(const StoreValue &value) const
    {
        // A box opened for T holds records of T (or of classes derived from it) only.
        if (holdsExactlyT())
            return std::static_pointer_cast<T>(value.toRecord());
        return std::dynamic_pointer_cast<T>(value.toRecord());
    }

    QPointer<Box> m_box;
};
