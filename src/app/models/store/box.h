#pragma once

#include "box_contents.h"
#include "box_format.h"
#include "box_sidecar.h"
#include "box_snapshot.h"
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
#include <unordered_map>
#include <utility>
#include <vector>

class BoxTextShare;
class BoxJob;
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
    const TypeRegistry *registry() const { return m_registry; }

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
        ++m_wholePasses;
        for (const auto &[key, slot] : m_contents) {
            const StoreValue &value = valueOf(key, slot);
            if (Q_LIKELY(slot.source != unreadable))
                fn(key, value);
        }
    }

    // Visits every entry in key order without building what is still in the
    // file's bytes: fn(key, value) for a value in memory, frame(key, entry,
    // length) for a record left in the bytes, given as its whole entry
    // (length and checksum included). Nothing read that way is kept. The box
    // must not be changed while it is visited.
    template <class Fn, class FrameFn>
    void forEachEntryOrBytes(Fn &&fn, FrameFn &&frame) const
    {
        ++m_wholePasses;
        const bool recheck = bytesChangedUnderUs();
        for (const auto &[key, slot] : m_contents) {
            if (Q_LIKELY(slot.source == -1)) {
                fn(key, slot.value());
                continue;
            }
            if (slot.source == unreadable || (Q_UNLIKELY(recheck) && !stillReads(key, slot)))
                continue;
            frame(key, m_fileBytes.constData() + slot.source, slot.length);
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

    // The keys, in key order, of the records whose text field of index
    // `field` holds `text` (a field without a value counts as the empty
    // text): the look-up of a record by its business id. The first call for
    // a field reads that field of every record (a large box takes it from
    // its sidecar); the writes keep it current.
    std::vector<StoreKey> keysWithText(int field, const QString &text);
    // The same look-up for the records whose text, white space at either end
    // left out, is `trimmed` (an id as the stock reads it), through the same
    // index.
    std::vector<StoreKey> keysWithTrimmedText(int field, const QString &trimmed);
    // The text of field `field` of the record under `key`, as the look-ups
    // read it (a field without a text reads as the empty text), without
    // building the record; nothing when the key holds no readable record.
    std::optional<QString> textAt(const StoreKey &key, int field) const;

    // Waits for what the opening or a write left to a worker (the check of
    // the records of a large box, its sidecar, a compaction's copy) and
    // takes its results now (tests; closing only stops it).
    void finishBackgroundWork();
    // The box's records as they are now, for a worker to read (BoxSnapshot);
    // nothing when the box is closed or holds writes not yet in its file.
    std::shared_ptr<const BoxSnapshot> snapshot() const;
    // The first bytes of the file whose records are known to read.
    qint64 checkedEnd() const { return m_checkedEnd; }
    // The opening took the sidecar's check and indexes (tests).
    bool openedWithSidecar() const { return m_sidecarMatched; }
    // Passes over every record since the box opened: visits of every entry,
    // and business-id indexes made by reading a field of each (tests).
    int wholePasses() const { return m_wholePasses; }

    // State of the file bookkeeping (tests and diagnostics).
    qint64 keyCounter() const { return m_keyCounter; }
    int deadEntryCount() const { return m_deadEntries; }
    qint64 fileEnd() const { return m_end; }
    // Where the file's bytes known to be on the disk (flushed) end.
    qint64 endOnDisk() const { return m_syncedEnd; }
    bool compactionRefused() const { return m_compactionFailed; }
    // Appends made to the data file since the box was opened.
    int appendCount() const { return m_appends; }

signals:
    // One per stored, replaced or deleted key; value is null when deleted.
    void changed(const StoreKey &key, const StoreValue &value, bool deleted);

private:
    friend class RecordStore;
    friend class BoxJob;
    struct FileView;
    struct TextIndex;
    struct CheckResult;
    struct CompactionCopy;

    // A record read at opening stays in the bytes of the file until it is
    // first asked for (source is then its offset in m_fileBytes, value null);
    // one whose bytes did not read there is `unreadable` until it is set
    // aside.
    static constexpr qint64 unreadable = -2;
    // Small, as a box holds one per record: the value is held apart, and
    // only once there is one (a record left in the file's bytes has none).
    struct Slot
    {
        Slot() = default;
        Slot(StoreValue v, qint64 at, qint64 size, qint64 from = -1) : offset(at), source(from), length(quint32(size))
        {
            setValue(std::move(v));
        }
        // A record left in the file's bytes at `at`: nothing built for it.
        static Slot inBytes(qint64 at, qint64 size)
        {
            Slot slot;
            slot.offset = at;
            slot.source = at;
            slot.length = quint32(size);
            return slot;
        }
        Slot(const Slot &other)
            : held(other.held ? std::make_unique<StoreValue>(*other.held) : nullptr), offset(other.offset),
              source(other.source), length(other.length)
        {}
        Slot(Slot &&) noexcept = default;
        Slot &operator=(const Slot &other)
        {
            if (this != &other)
                *this = Slot(other);
            return *this;
        }
        Slot &operator=(Slot &&) noexcept = default;

        const StoreValue &value() const { return held ? *held : nullValue(); }
        void setValue(StoreValue v) const
        {
            held = v.type() == StoreValue::Type::Null ? nullptr : std::make_unique<StoreValue>(std::move(v));
        }
        static const StoreValue &nullValue()
        {
            static const StoreValue null;
            return null;
        }

        mutable std::unique_ptr<StoreValue> held;
        qint64 offset = 0;
        mutable qint64 source = -1;
        quint32 length = 0;
    };
    // In key order; what the opening read lies in one array.
    using Contents = BoxContents<Slot>;
    struct Change
    {
        StoreKey key;
        std::optional<StoreValue> value; // nothing for a deletion
    };
    // What a key held before a write, to put it back.
    struct Undo {
        StoreKey key;
        std::optional<Slot> previous;
    };
    // A write of an action, in memory already, its bytes not in the file yet.
    struct HeldWrite {
        QPointer<Box> box;
        qint64 at = 0;
        QByteArray bytes;
        std::vector<Undo> undo;
        qint64 counterBefore = -1;
        int deadBefore = 0;
        bool ofTheTurn = false; // held for the turn, not by an Action
    };
    void undoChanges(std::vector<Undo> &undo, qint64 counterBefore, int deadBefore, bool tell);
    // The test seam's word on a held write, asked before the commit point.
    StoreStatus refusedBeforeCommit(const HeldWrite &write) const;
    // Writes committed one after another in this file, with one write (and
    // what an earlier write could not put there first).
    StoreStatus flushHeld(const std::vector<const HeldWrite *> &writes);
    // Appends committed bytes at the file's end; kept to write again when
    // they cannot go there now.
    StoreStatus appendCommitted(const QByteArray &bytes, qint64 at);
    // The file on the disk as written so far (a checkpoint); `created` is
    // set when the box made its file since the folder was last flushed.
    StoreStatus flushFile(bool *created);
    void undoHeld(HeldWrite &write);

    Box(RecordStore *store, const QString &name, const QString &directory, const TypeAdapter *adapter,
        const TypeRegistry *registry);
    // With `workNow` false, what the opening leaves to a worker and the
    // store's thread (the check of a large box's records) waits for
    // startWorkAfterOpen(): an opening on another thread touches this box
    // alone.
    StoreStatus open(bool workNow = true);
    void startWorkAfterOpen();
    // Fills the contents from the bytes of the data file; values not of the
    // box's class are set aside as unreadable entries are.
    BoxFormat::WalkResult readEntries(const QByteArray &bytes, const BoxFormat::WalkOptions &options,
                                      std::vector<StoreKey> *keysFromMark = nullptr);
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
        return Q_LIKELY(slot.source < 0) ? slot.value() : decode(key, slot);
    }
    bool isLarge(qint64 fileSize) const;
    // Maps (or reads) the whole data file.
    StoreResult<QByteArray> readFile(qint64 size, bool map);
    // After the opening of a large box: the check of its records beyond
    // what the sidecar vouches for, and its sidecar, on a worker.
    // `listed`: the records liveRecordsInBytes() gave, when listed before.
    void startCheck(const BoxFormat::WalkResult &walked, const std::vector<int> &fields,
                    std::vector<std::pair<quint32, qint64>> *listed = nullptr);
    // The live records (key, where the entry starts), all still in the
    // file's bytes under integer keys; none, and `integerKeys` false, when
    // one is not.
    std::vector<std::pair<quint32, qint64>> liveRecordsInBytes(bool *integerKeys) const;
    void takeCheckResult();
    void takeIndexes(CheckResult &result);
    // Records whose bytes do not read, found by the check or by a first
    // read: taken out (a copy of the file is kept) and the user told.
    void setAsideUnreadable(const QList<std::pair<StoreKey, BoxFormat::SetAside>> &parts);
    void scheduleSetAside() const;
    QString keepCopyOfFile();
    TextIndex &textIndex(int field);
    std::vector<StoreKey> keysMatching(int field, const QString &text, bool trimmed);
    std::optional<QString> currentText(const StoreKey &key, const Slot &slot, int field) const;
    void indexWritten(const StoreKey &key, const StoreValue &value);
    void scheduleSidecar();
    BoxSidecar::Contents sidecarContents() const;
    void stopBackgroundWork();
    void startCompactionCopy();
    void takeCompactionCopy();
    const StoreValue &decode(const StoreKey &key, const Slot &slot) const;
    // The mapped file was cut or written over by another program since it
    // was mapped (kept once found).
    bool bytesChangedUnderUs() const;
    // False, and the record noted unreadable, when its entry in the file's
    // bytes no longer checks.
    bool stillReads(const StoreKey &key, const Slot &slot) const;
    void noteUnreadable(const StoreKey &key, const Slot &slot, const QString &reason) const;
    // The file bytes go once no record is left in them.
    void dropFileBytesWhenRead() const;
    StoreStatus checkValue(const StoreKey &key, const StoreValue &value) const;
    StoreStatus write(const QList<Change> &changes);
    bool shouldCompact() const;
    StoreStatus compact();
    StoreStatus swapInCompaction();

    RecordStore *m_store;
    // The fields indexed on opening besides those of the sidecar (given by
    // the store before open()).
    std::vector<int> m_fieldsOnOpen;
    // The opening put damage aside (told to the store).
    bool m_setAsideAtOpen = false;
    // The check open(false) left for startWorkAfterOpen().
    struct PendingCheck;
    std::unique_ptr<PendingCheck> m_pendingCheck;
    QString m_name;
    QString m_dataPath;
    QString m_compactionPath;
    QString m_lockPath;
    QString m_sidecarPath;
    const TypeAdapter *m_adapter;
    const TypeRegistry *m_registry;
    int m_fd = -1;
    int m_lockFd = -1;
    qint64 m_end = 0;
    // Where the bytes in the file end: before m_end while an action holds
    // writes of this box.
    qint64 m_flushedEnd = 0;
    // Committed bytes the file could not take yet, from m_flushedEnd on.
    QByteArray m_backlog;
    // Times the box was emptied, shared with its snapshots.
    std::shared_ptr<std::atomic<quint64>> m_emptyings = std::make_shared<std::atomic<quint64>>(0);
    // Where the bytes on the disk end (flushed); the box made its file and
    // the folder was not flushed since.
    qint64 m_syncedEnd = 0;
    bool m_createdUnflushed = false;
    qint64 m_keyCounter = -1;
    int m_deadEntries = 0;
    bool m_compactionFailed = false;
    static inline int s_compactionDeferrals = 0;
    int m_appends = 0;
    mutable int m_wholePasses = 0;
    Contents m_contents;
    // The file as read (or mapped) at opening, while records are left in it.
    mutable QByteArray m_fileBytes;
    mutable std::shared_ptr<const FileView> m_view;
    mutable bool m_bytesChanged = false;
    mutable std::unique_ptr<BoxTextShare> m_fileTexts;
    mutable qsizetype m_pending = 0;
    // The records before it are known to read; the sidecar's description of
    // the file (what it covers, its digest) once checked.
    qint64 m_checkedEnd = 0;
    bool m_sidecarMatched = false;
    qint64 m_sidecarCovered = 0;
    qint64 m_sidecarEntries = 0;
    quint64 m_sidecarDigest = 0;
    // Records found unreadable at their first read, waiting to be set aside.
    mutable QList<std::pair<StoreKey, BoxFormat::SetAside>> m_unreadable;
    mutable bool m_setAsideScheduled = false;
    // The business-id indexes by field index.
    std::map<int, std::unique_ptr<TextIndex>> m_textIndexes;
    bool m_sidecarScheduled = false;
    std::unique_ptr<BoxJob> m_check;
    std::unique_ptr<BoxJob> m_sidecarJob;
    std::unique_ptr<BoxJob> m_compaction;
    std::shared_ptr<CompactionCopy> m_copy;
    std::shared_ptr<CheckResult> m_checkResult;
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
        forEachRecordReadingWhere(-1, nullptr, fn, texts...);
    }

    // forEachRecordReading() over the records whose text field of index
    // `field` passes keep(utf8) (an absent text passes an empty view): a
    // record still in the file's bytes is tested on that text alone before
    // anything else of it is read, and passed over when it does not pass.
    // A field below 0 passes every record.
    template <class Keep, class Fn, class... Texts>
    void forEachRecordReadingWhere(int field, Keep keep, Fn fn, Texts T::*...texts) const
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
        auto passes = [&](QByteArrayView text) {
            if constexpr (std::is_null_pointer_v<Keep>)
                return true;
            else
                return field < 0 || keep(text);
        };
        const bool exact = holdsExactlyT();
        T scratch;
        const TypeRegistry *registry = m_box->registry();
        m_box->forEachEntryOrBytes(
            [&](const StoreKey &key, const StoreValue &value) {
            const Record *record = value.toRecord().get();
            const T *typed = exact ? static_cast<const T *>(record) : dynamic_cast<const T *>(record);
            if (!typed)
                return;
            if (field >= 0) {
                const QByteArray text =
                    table ? table->textOf(*typed, field).value_or(QString()).toUtf8() : QByteArray();
                if (!passes(QByteArrayView(text)))
                    return;
            }
            fn(key, *typed);
            },
            [&](const StoreKey &key, const char *entry, quint32 length) {
            if (field >= 0 && !passes(BoxFormat::recordText(entry, length, field).value_or(QByteArrayView())))
                return;
            if (readPart(table, registry, entry, length, scratch, wanted)) {
                fn(key, std::as_const(scratch));
                return;
            }
            // Read whole (and kept), as any other read would.
            if (const Ptr whole = get(key))
                fn(key, std::as_const(*whole));
        });
    }

    // The records of a snapshot of a box of T, read on any thread the way
    // forEachRecordReading() reads those left in the file's bytes:
    // fn(index in the snapshot's keys, record), in file order; a record
    // whose bytes do not read is passed over, as the box sets it aside.
    // False when the snapshot no longer reads (BoxSnapshot::forEachEntry).
    template <class Fn, class... Texts>
    static bool forEachSnapshotRecord(const BoxSnapshot &snapshot, const std::atomic<bool> *stop, Fn fn,
                                      Texts T::*...texts)
    {
        const auto *table = dynamic_cast<const TableAdapter<T> *>(snapshot.adapter());
        bool wanted[256] = {};
        if (table) {
            for (const int slot : {table->slotOf(texts)...}) {
                if (slot >= 0)
                    wanted[slot] = true;
            }
        }
        T scratch;
        return snapshot.forEachEntry(
            [&](size_t index, const char *entry, quint32 length) {
            if (readPart(table, snapshot.registry(), entry, length, scratch, wanted)) {
                fn(index, std::as_const(scratch));
                return;
            }
            // Read whole, as a first read of the box would.
            BoxReader whole(entry + 4, qsizetype(length) - 8, snapshot.registry());
            (void)whole.readKey();
            const StoreValue value = whole.readValue();
            const std::shared_ptr<Record> record = whole.failed() ? nullptr : value.toRecord();
            if (const T *typed = dynamic_cast<const T *>(record.get()))
                fn(index, *typed);
            },
            stop);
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
    // The named members of the record of the entry (its whole entry) read
    // into `into`; false when they do not read that way.
    static bool readPart(const TableAdapter<T> *table, const TypeRegistry *registry, const char *entry, quint32 length,
                         T &into, const bool *wanted)
    {
        if (!table)
            return false;
        BoxReader frame(entry + 4, qsizetype(length) - 8, registry);
        (void)frame.readKey();
        (void)frame.readByte();
        return table->readPartly(frame, into, wanted) && !frame.failed();
    }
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
