#include "box.h"
#include "box_testing.h"

#include "added_keys.h"

#include "box_format.h"
#include "file_io.h"
#include "mapped_file.h"
#include "own_files.h"
#include "record_store.h"
#include "type_adapter.h"
#include "write_journal.h"

#include "core/dates/clock.h"
#include "platform/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <numeric>
#include <semaphore>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <typeindex>
#include <unistd.h>
#include <unordered_map>

namespace {

// Pieces of a compaction copy.
constexpr qsizetype copyBufferSize = 1 << 20;

QString systemError(const QString &what, const QString &path)
{
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno)));
}

std::function<bool(const QString &)> &writeFailure()
{
    static std::function<bool(const QString &)> fails;
    return fails;
}

std::function<bool(const QString &)> &turnWriteFailure()
{
    static std::function<bool(const QString &)> fails;
    return fails;
}

std::function<void(int)> &compactionHook()
{
    static std::function<void(int)> hook;
    return hook;
}

void compactionReached(int stage)
{
    if (const std::function<void(int)> &hook = compactionHook())
        hook(stage);
}

StoreStatus ioFailure(const QString &message)
{
    return StoreStatus::failure(StoreError::Io, message);
}

// errno is taken before anything else can change it.
StoreStatus ioFailure(const QString &what, const QString &path)
{
    const int code = errno;
    const QString message = QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(code)));
    return StoreStatus::failure(StoreError::Io, message, code);
}

QByteArray encodedPath(const QString &path)
{
    return QFile::encodeName(path);
}

Record *recordOf(const StoreValue &value)
{
    return value.type() == StoreValue::Type::Record ? value.toRecord().get() : nullptr;
}

std::atomic<qsizetype> &backgroundFromBytes()
{
    static std::atomic<qsizetype> bytes{qsizetype(1) << 20};
    return bytes;
}

// The jobs that run at once: the machine has other work (the window among it).
std::counting_semaphore<16> &jobSlots()
{
    static std::counting_semaphore<16> free(std::clamp(QThread::idealThreadCount() / 2, 1, 3));
    return free;
}

// One of the job slots, held while it lives; none when asked to stop first.
class JobSlot
{
public:
    explicit JobSlot(const std::atomic<bool> &stop)
    {
        while (!jobSlots().try_acquire_for(std::chrono::milliseconds(20))) {
            if (stop.load())
                return;
        }
        m_held = true;
    }
    ~JobSlot()
    {
        if (m_held)
            jobSlots().release();
    }
    JobSlot(const JobSlot &) = delete;
    JobSlot &operator=(const JobSlot &) = delete;
    bool held() const { return m_held; }

private:
    bool m_held = false;
};

} // namespace

// A piece of a box's work on a thread of its own. It may be asked to stop;
// it is waited for when it goes, so that nothing it reads goes first. It
// runs in one of the job slots, unless it takes one itself (Slot::Own).
class BoxJob
{
public:
    enum class Slot { Taken, Own };
    explicit BoxJob(std::function<void(const std::atomic<bool> &stop)> work, Slot slot = Slot::Taken)
        : m_thread([this, work = std::move(work), slot] {
              if (slot == Slot::Own) {
                  if (!m_stop.load())
                      work(m_stop);
                  return;
              }
              const JobSlot held(m_stop);
              if (held.held() && !m_stop.load())
                  work(m_stop);
          })
    {}
    ~BoxJob()
    {
        m_stop = true;
        wait();
    }
    BoxJob(const BoxJob &) = delete;
    BoxJob &operator=(const BoxJob &) = delete;

    void wait()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The bytes of a mapped data file (a large file: they stay in the system's
// cache, out of the heap, and only what is read comes in).
struct Box::FileView {
    std::unique_ptr<MappedFile> mapped;
};

namespace box_view {

bool entryChecks(const char *entry, qint64 length)
{
    return length >= 8 && BoxFormat::readUint32(entry) == quint32(length)
        && BoxFormat::checksum(entry, length - 4) == BoxFormat::readUint32(entry + length - 4);
}

} // namespace box_view

// One business-id index: the keys by the hash of their record's text, the
// sorted part (from the sidecar or a whole read) and those written since.
// A key listed under a hash may no longer hold that text: every look-up
// checks the record.
struct Box::TextIndex {
    std::vector<std::pair<quint64, quint32>> sorted;
    // Grown without a pause of the window however many a pull writes.
    AddedKeys added;
    std::unordered_multimap<quint64, StoreKey> addedTexts;
    // The same in the order they came, for the sidecar: copied as it is,
    // not walked node by node on the window's thread. A text key in it
    // keeps the index out of the sidecar.
    std::vector<std::pair<quint64, quint32>> addedInOrder;
    bool addedTextKey = false;
    void add(quint64 hash, const StoreKey &key)
    {
        if (key.isInteger()) {
            added.add(hash, key.integer());
            addedInOrder.emplace_back(hash, key.integer());
        } else {
            addedTexts.emplace(hash, key);
            addedTextKey = true;
        }
    }
    void clearAdded()
    {
        added.clear();
        addedTexts.clear();
        addedInOrder.clear();
        addedTextKey = false;
    }
    // Being built by the check: writes are noted in `added` meanwhile.
    bool building = false;
    // Taken from the sidecar, not yet compared with the records it covers
    // (its checksum proves only that the file is whole): a miss in it is
    // asked again once the records have answered.
    bool unverified = false;
};

// What the check of a large box's records found, handed back to the box.
struct Box::CheckResult {
    std::mutex mutex;
    std::condition_variable indexed;
    // The indexes come first (a look-up waits for them, not for the check).
    bool indexesReady = false;
    bool indexesTaken = false;
    std::map<int, std::vector<std::pair<quint64, quint32>>> indexes;
    bool done = false;
    bool taken = false;
    qint64 checkedTo = 0;
    QList<std::pair<StoreKey, BoxFormat::SetAside>> unreadable;
    bool sidecarWritten = false;
    size_t indexesWritten = 0;
};

// The check of a large box's records an opening elsewhere left for later.
struct Box::PendingCheck {
    BoxFormat::WalkResult walked;
    std::vector<int> fields;
    std::vector<std::pair<quint32, qint64>> records; // Box::liveRecordsInBytes()
};

// A compaction's copy made on a worker: the live entries at its start,
// where each went in the copy, and how far it has caught up with the file.
struct Box::CompactionCopy {
    // Old offset, length: in key order, as the box held them at the start.
    std::vector<std::pair<qint64, qint64>> live;
    // Their offsets in the copy, in the same order.
    std::vector<qint64> copiedAt;
    qint64 snapshotEnd = 0;
    int deadAtSnapshot = 0;
    std::mutex mutex;
    // The worker's current step is over (the first copy, or a catch-up).
    bool done = false;
    bool taken = false;
    // The bytes of the live entries copied first.
    qint64 liveBytes = 0;
    // The copy holds the data file up to `covered` (the live entries before
    // snapshotEnd, then every byte after it), in `written` bytes, on disk.
    qint64 covered = 0;
    qint64 written = 0;
    // Steps that copied what was written meanwhile.
    int catchUps = 0;
    // The digest (BoxFormat::digestStep) and count of the entries copied, for
    // the sidecar of the new file; not `digested` when one did not read.
    quint64 digest = 0;
    qint64 entries = 0;
    bool digested = false;
    QString error;
};

int BoxTesting::holdJobSlots()
{
    int held = 0;
    while (jobSlots().try_acquire())
        ++held;
    return held;
}

void BoxTesting::giveJobSlots(int slots)
{
    jobSlots().release(slots);
}

qsizetype BoxTesting::setBackgroundFrom(qsizetype bytes)
{
    return backgroundFromBytes().exchange(bytes);
}

qsizetype BoxTesting::backgroundFrom()
{
    return backgroundFromBytes().load();
}

Box::Box(RecordStore *store, const QString &name, const QString &directory, const TypeAdapter *adapter,
         const TypeRegistry *registry)
    : QObject(store), m_store(store), m_name(name), m_adapter(adapter), m_registry(registry)
{
    const QDir dir(directory);
    m_dataPath = dir.filePath(RecordStore::dataFileName(name));
    m_compactionPath = dir.filePath(RecordStore::compactionFileName(name));
    m_sidecarPath = dir.filePath(BoxSidecar::fileName(RecordStore::normalizedName(name)));
    m_lockPath = dir.filePath(RecordStore::lockFileName(name));
}

Box::~Box()
{
    release();
}

void Box::release()
{
    stopBackgroundWork();
    closeFiles();
    for (auto &[key, slot] : m_contents) {
        if (Record *record = recordOf(slot.value()))
            RecordBinding::unbind(*record);
    }
    m_contents.clear();
    m_pending = 0;
    dropFileBytesWhenRead();
}

const StoreValue &Box::decode(const StoreKey &key, const Slot &slot) const
{
    // A record built is kept (and may be written again): the bytes of a
    // mapped file are checked again, as another program may have changed
    // them since the opening did.
    if (m_view && !stillReads(key, slot))
        return slot.value();
    BoxTextShare::Scope shared(m_fileTexts.get());
    BoxReader reader(m_fileBytes.constData() + slot.source + 4, slot.length - 8, m_registry);
    (void)reader.readKey();
    StoreValue value = reader.readValue();
    if (reader.failed()) {
        // Not checked yet at the opening (a large box): set aside alone.
        noteUnreadable(key, slot, reader.errorString());
        return slot.value();
    }
    slot.setValue(std::move(value));
    slot.source = -1;
    --m_pending;
    if (Record *record = recordOf(slot.value()))
        RecordBinding::bind(*record, const_cast<Box *>(this), key);
    dropFileBytesWhenRead();
    return slot.value();
}

void Box::noteUnreadable(const StoreKey &key, const Slot &slot, const QString &reason) const
{
    Log::error(QStringLiteral("[Box] %1, key %2: %3").arg(m_name, key.toString(), reason));
    m_unreadable.append({key, BoxFormat::SetAside{slot.source, slot.length, reason}});
    slot.setValue(StoreValue());
    slot.source = unreadable;
    --m_pending;
    scheduleSetAside();
}

bool Box::bytesChangedUnderUs() const
{
    if (!m_bytesChanged && m_view && m_view->mapped->changedUnderUs())
        m_bytesChanged = true;
    return m_bytesChanged;
}

bool Box::stillReads(const StoreKey &key, const Slot &slot) const
{
    if (box_view::entryChecks(m_fileBytes.constData() + slot.source, slot.length))
        return true;
    // Checked at the opening: changed since, by another program.
    m_bytesChanged = true;
    noteUnreadable(key, slot, QStringLiteral("its bytes were changed on the disk by another program"));
    return false;
}

void Box::dropFileBytesWhenRead() const
{
    if (m_pending > 0 || !m_unreadable.isEmpty())
        return;
    m_fileBytes = QByteArray();
    m_view.reset();
    m_fileTexts.reset();
}

bool Box::isLarge(qint64 fileSize) const
{
    return m_adapter && fileSize > 0 && fileSize >= backgroundFromBytes().load();
}

StoreResult<QByteArray> Box::readFile(qint64 size, bool map)
{
    m_view.reset();
    m_bytesChanged = false;
    if (map) {
        if (std::unique_ptr<MappedFile> mapped = MappedFile::map(m_fd, qsizetype(size), true)) {
            auto view = std::make_shared<FileView>();
            const char *data = mapped->data();
            view->mapped = std::move(mapped);
            m_view = view;
            return QByteArray::fromRawData(data, qsizetype(size));
        }
    }
    // Sized exactly (resize() would round the block up): the bytes may be
    // kept while records are left in them.
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    BoxFormat::adviseLargePages(bytes);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(m_fd, bytes.data() + got, size_t(bytes.size() - got), off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return ioFailure(QStringLiteral("Cannot read"), m_dataPath);
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    return bytes;
}

StoreStatus Box::open(bool workNow)
{
    // The lock comes first: the files of a box held by another process are
    // left alone, its compaction file included. A lock file holds nothing:
    // a link standing in its place goes (its target untouched), and it is
    // never emptied, so nothing outside the folder is ever cut through it.
    OwnFiles::Opened lock = OwnFiles::open(m_lockPath, O_WRONLY | O_CREAT);
    if (lock.foreign) {
        Log::warn(QStringLiteral(
                      "[Box] %1 : %2 était à la place du fichier de verrou ; il est retiré, sa cible n'est pas touchée")
                      .arg(m_name, OwnFiles::describe(m_lockPath)));
        if (FileIo::remove(encodedPath(m_lockPath).constData()) == 0)
            lock = OwnFiles::open(m_lockPath, O_WRONLY | O_CREAT | O_EXCL);
    }
    if (lock.fd < 0) {
        errno = lock.error;
        return ioFailure(QStringLiteral("Cannot open the lock file"), m_lockPath);
    }
    m_lockFd = lock.fd;
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
        return StoreStatus::failure(StoreError::Locked,
                                    QStringLiteral("The box \"%1\" is already open in another process.").arg(m_name));
    }

    const OwnFiles::Kind data = OwnFiles::kindOf(m_dataPath);
    const OwnFiles::Kind compaction = OwnFiles::kindOf(m_compactionPath);
    if (data != OwnFiles::Kind::None && compaction != OwnFiles::Kind::None) {
        FileIo::remove(encodedPath(m_compactionPath).constData());
    } else if (data == OwnFiles::Kind::None && compaction == OwnFiles::Kind::Foreign) {
        if (StoreStatus status = setAsideForeign(m_compactionPath); !status) {
            closeFiles();
            return status;
        }
    } else if (data == OwnFiles::Kind::None && compaction == OwnFiles::Kind::Regular) {
        Log::write(QStringLiteral("Restoring compacted file."));
        if (FileIo::rename(encodedPath(m_compactionPath).constData(), encodedPath(m_dataPath).constData()) != 0) {
            const StoreStatus status = ioFailure(QStringLiteral("Cannot restore"), m_compactionPath);
            closeFiles();
            return status;
        }
    }

    OwnFiles::Opened opened = OwnFiles::open(m_dataPath, O_RDWR | O_CREAT);
    if (opened.foreign) {
        // Set aside by name, the box opens empty: what the link points to
        // is neither read nor cut nor written.
        if (StoreStatus status = setAsideForeign(m_dataPath); !status) {
            closeFiles();
            return status;
        }
        opened = OwnFiles::open(m_dataPath, O_RDWR | O_CREAT | O_EXCL);
    }
    m_fd = opened.fd;
    if (m_fd < 0) {
        errno = opened.error;
        const StoreStatus status = ioFailure(QStringLiteral("Cannot open"), m_dataPath);
        closeFiles();
        return status;
    }

    struct stat info;
    if (::fstat(m_fd, &info) != 0) {
        const StoreStatus status = ioFailure(QStringLiteral("Cannot read"), m_dataPath);
        closeFiles();
        return status;
    }
    // A large file is mapped and its records left unchecked: a worker
    // checks them after the opening (the entries' checksums guard their
    // bytes meanwhile), unless the sidecar says they were checked before.
    const bool large = isLarge(info.st_size);
    StoreResult<QByteArray> read = readFile(info.st_size, large);
    if (!read) {
        closeFiles();
        return read.status();
    }
    QByteArray bytes = std::move(read.value());
    // The sidecar (its indexes are large) is read beside the walk of the
    // file, which needs of it only where to take its digest.
    std::optional<BoxSidecar::Contents> sidecar;
    const std::optional<qint64> covered = large ? BoxSidecar::readCovered(m_sidecarPath) : std::nullopt;
    std::thread sidecarReader;
    if (covered) {
        try {
            sidecarReader = std::thread([path = m_sidecarPath, &sidecar] { sidecar = BoxSidecar::read(path); });
        } catch (const std::system_error &) {
            sidecar = BoxSidecar::read(m_sidecarPath);
        }
    }
    BoxFormat::WalkOptions options;
    options.lazy = m_adapter;
    options.checkLazy = !large;
    options.mark = covered.value_or(-1);

    std::vector<StoreKey> tailKeys;
    BoxFormat::WalkResult walked = readEntries(bytes, options, &tailKeys);
    if (sidecarReader.joinable())
        sidecarReader.join();
    // Replaced between its two reads: no description of this walk.
    if (sidecar && sidecar->covered != *covered)
        sidecar.reset();
    if (!walked.setAside.isEmpty()) {
        // Damage between good entries: the file as it was is kept aside, then
        // rewritten with every good entry, and read again from those bytes.
        QString copy;
        StoreResult<QByteArray> cleaned = setAsideDamage(bytes, walked, &copy);
        if (!cleaned) {
            m_contents.clear();
            m_pending = 0;
            closeFiles();
            return cleaned.status();
        }
        bytes = std::move(cleaned.value());
        m_view.reset();
        const qsizetype parts = walked.setAside.size();
        options.mark = -1;
        tailKeys.clear();
        walked = readEntries(bytes, options);
        m_store->noteSetAside({m_name, length(), parts, copy, {}, {}, false});
        m_setAsideAtOpen = true;
    } else if (walked.damaged) {
        // Bytes after the last good entry that make no entry (a torn write,
        // or anything else): cut only once a copy of the file is kept.
        StoreResult<QString> copy = keepCopy(bytes);
        if (!copy) {
            m_contents.clear();
            m_pending = 0;
            closeFiles();
            return copy.status();
        }
        Log::warn(
            QStringLiteral("[Box] Box « %1 » endommagée : %2 octet(s) illisible(s) après la position %3 mis de côté")
                .arg(m_name)
                .arg(bytes.size() - walked.goodEnd)
                .arg(walked.goodEnd));
        Log::write(QStringLiteral("   → Copie gardée: ") + copy.value());
        m_store->noteSetAside({m_name, length(), 1, copy.value(), {}, {}, false});
        m_setAsideAtOpen = true;
    }
    if (m_pending > 0) {
        m_fileTexts = std::make_unique<BoxTextShare>(bytes.size());
        m_fileBytes = std::move(bytes);
    } else {
        m_view.reset();
    }

    m_end = walked.goodEnd;
    m_flushedEnd = m_end;
    m_syncedEnd = m_end;
    m_createdUnflushed = data == OwnFiles::Kind::None && compaction != OwnFiles::Kind::Regular;
    if (walked.damaged && FileIo::truncate(m_fd, off_t(m_end)) != 0)
        Log::warn(QStringLiteral("[Box] ") + systemError(QStringLiteral("Cannot truncate"), m_dataPath));
    m_sidecarMatched = sidecar && walked.digestAtMark && *walked.digestAtMark == sidecar->digest
        && walked.entriesAtMark == sidecar->entries && sidecar->covered > 0;
    if (!large) {
        m_checkedEnd = m_end;
        return {};
    }
    // The business ids of the records: those the sidecar kept (another file:
    // the same fields read again), the first field when there is none.
    m_checkedEnd = 0;
    std::vector<int> fields{0};
    if (sidecar) {
        fields.clear();
        for (const BoxSidecar::TextIndex &index : sidecar->indexes)
            fields.push_back(index.field);
    }
    for (const int field : m_fieldsOnOpen) {
        if (std::find(fields.begin(), fields.end(), field) == fields.end())
            fields.push_back(field);
    }
    if (m_sidecarMatched) {
        m_checkedEnd = sidecar->covered;
        m_sidecarCovered = sidecar->covered;
        m_sidecarEntries = sidecar->entries;
        m_sidecarDigest = sidecar->digest;
        for (BoxSidecar::TextIndex &kept : sidecar->indexes) {
            auto index = std::make_unique<TextIndex>();
            index->sorted = std::move(kept.sorted);
            index->unverified = true;
            // What the file holds past what the sidecar covers.
            for (const StoreKey &key : tailKeys) {
                const auto it = m_contents.find(key);
                if (it == m_contents.end() || it->second.offset < sidecar->covered)
                    continue;
                if (const std::optional<QString> text = currentText(key, it->second, kept.field))
                    index->add(BoxFormat::textHash(text->toUtf8()), key);
            }
            m_textIndexes[kept.field] = std::move(index);
        }
    }
    // The kept indexes are compared with the records by the check, even of
    // a file the sidecar covers whole.
    if (m_checkedEnd < m_end || m_sidecarMatched) {
        if (workNow)
            startCheck(walked, fields);
        else {
            // The records listed here, off the store's thread.
            bool integerKeys = true;
            std::vector<std::pair<quint32, qint64>> records = liveRecordsInBytes(&integerKeys);
            m_pendingCheck =
                std::make_unique<PendingCheck>(PendingCheck{std::move(walked), std::move(fields), std::move(records)});
        }
    }
    return {};
}

void Box::startWorkAfterOpen()
{
    if (const std::unique_ptr<PendingCheck> pending = std::move(m_pendingCheck); pending && isOpen())
        startCheck(pending->walked, pending->fields, &pending->records);
}

namespace {

using IndexPairs = std::vector<std::pair<quint64, quint32>>;

// The business-id indexes of `records` (key, where its entry starts) for
// each of `fields`, sorted: a look-up waits for them, so the records are
// shared between a few threads, each sorting its share, and the shares are
// merged. A field of `base` keeps its pairs for the records before
// `covered` (those the sidecar held). With `lacking`, those records are
// read too and each pair of theirs looked for in `base`: a field of `base`
// without one of them (or out of order) is made from the records instead,
// and how many it lacked is noted there.
std::map<int, IndexPairs> indexRecords(const char *data, qsizetype size,
                                       const std::vector<std::pair<quint32, qint64>> &records,
                                       const std::vector<int> &fields, std::map<int, IndexPairs> base, qint64 covered,
                                       const std::atomic<bool> &stop, std::map<int, size_t> *lacking = nullptr)
{
    const size_t shares = records.size() < 65536 ? 1 : size_t(std::clamp(QThread::idealThreadCount() / 2, 1, 4));
    // runs[field][share], and read[field][share] the pairs of the records
    // `base` covers.
    std::vector<std::vector<IndexPairs>> runs(fields.size(), std::vector<IndexPairs>(shares));
    std::vector<std::vector<IndexPairs>> read(fields.size(), std::vector<IndexPairs>(shares));
    auto index = [&](size_t share) {
        const size_t from = records.size() * share / shares;
        const size_t to = records.size() * (share + 1) / shares;
        for (size_t f = 0; f < fields.size() && !stop.load(); ++f) {
            const bool kept = base.count(fields[f]) != 0;
            IndexPairs &run = runs[f][share];
            run.reserve(to - from);
            for (size_t i = from; i < to; ++i) {
                const auto &[key, source] = records[i];
                const bool inBase = kept && source < covered;
                if (inBase && !lacking)
                    continue; // in the sidecar already
                const quint32 length = quint32(quint8(data[source])) | quint32(quint8(data[source + 1])) << 8
                    | quint32(quint8(data[source + 2])) << 16 | quint32(quint8(data[source + 3])) << 24;
                // Bytes changed under us may give any length.
                const std::optional<QByteArrayView> text = qint64(length) <= size - source
                    ? BoxFormat::recordText(data + source, length, fields[f])
                    : std::nullopt;
                (inBase ? read[f][share] : run).emplace_back(BoxFormat::textHash(text.value_or(QByteArrayView())), key);
            }
            std::sort(run.begin(), run.end());
            std::sort(read[f][share].begin(), read[f][share].end());
        }
    };
    std::vector<std::thread> helpers;
    std::vector<size_t> leftOver;
    for (size_t share = 1; share < shares; ++share) {
        try {
            helpers.emplace_back(index, share);
        } catch (const std::system_error &) {
            leftOver.push_back(share); // no thread to be had: done here
        }
    }
    index(0);
    for (const size_t share : leftOver)
        index(share);
    for (std::thread &helper : helpers)
        helper.join();
    auto mergeInto = [](IndexPairs &merged, std::vector<IndexPairs> &shareRuns) {
        size_t total = merged.size();
        for (const IndexPairs &run : shareRuns)
            total += run.size();
        merged.reserve(total);
        for (IndexPairs &run : shareRuns) {
            const auto middle = merged.insert(merged.end(), run.begin(), run.end());
            std::inplace_merge(merged.begin(), middle, merged.end());
            IndexPairs().swap(run);
        }
    };
    std::map<int, IndexPairs> indexes;
    for (size_t f = 0; f < fields.size() && !stop.load(); ++f) {
        IndexPairs merged;
        if (const auto kept = base.find(fields[f]); kept != base.end()) {
            merged = std::move(kept->second);
            if (lacking) {
                IndexPairs fromRecords;
                mergeInto(fromRecords, read[f]);
                size_t absent = 0;
                auto at = merged.cbegin();
                for (const auto &pair : fromRecords) {
                    while (at != merged.cend() && *at < pair)
                        ++at;
                    if (at == merged.cend() || *at != pair)
                        ++absent;
                }
                // Out of order, no look-up in it finds anything reliably.
                const bool inOrder = std::is_sorted(merged.begin(), merged.end());
                if (!inOrder)
                    absent = fromRecords.size();
                if (absent || !inOrder) {
                    (*lacking)[fields[f]] = absent;
                    merged = std::move(fromRecords);
                }
            }
        }
        mergeInto(merged, runs[f]);
        indexes[fields[f]] = std::move(merged);
    }
    return indexes;
}

} // namespace

std::vector<std::pair<quint32, qint64>> Box::liveRecordsInBytes(bool *integerKeys) const
{
    // Their ids go to the indexes (integer keys only: an index with text
    // keys stays in memory).
    std::vector<std::pair<quint32, qint64>> records;
    *integerKeys = true;
    records.reserve(m_contents.size());
    *integerKeys = m_contents.forEachWhile([&records](const auto &entry) {
        if (!entry.first.isInteger() || entry.second.source < 0)
            return false;
        records.emplace_back(entry.first.integer(), entry.second.source);
        return true;
    });
    if (!*integerKeys)
        return {};
    return records;
}

void Box::startCheck(const BoxFormat::WalkResult &walked, const std::vector<int> &fields,
                     std::vector<std::pair<quint32, qint64>> *listed)
{
    if (m_fileBytes.isEmpty())
        return;
    auto result = std::make_shared<CheckResult>();
    m_checkResult = result;
    bool integerKeys = true;
    std::vector<std::pair<quint32, qint64>> records = listed ? std::move(*listed) : liveRecordsInBytes(&integerKeys);
    if (listed)
        integerKeys = !records.empty() || m_contents.empty();
    std::map<int, std::vector<std::pair<quint64, quint32>>> base;
    std::vector<int> wanted;
    if (integerKeys) {
        for (const int field : fields) {
            wanted.push_back(field);
            auto &index = m_textIndexes[field];
            if (index) {
                base[field] = index->sorted; // grown with the records past the sidecar
            } else {
                index = std::make_unique<TextIndex>();
                index->building = true;
            }
        }
    } else {
        records.clear();
    }
    const QByteArray bytes = m_fileBytes;
    const std::shared_ptr<const FileView> view = m_view;
    const qint64 from = m_checkedEnd;
    const qint64 covered = m_sidecarMatched ? m_sidecarCovered : 0;
    const qint64 to = walked.goodEnd;
    const qint64 entries = walked.entries;
    const quint64 digest = walked.digest;
    const TypeRegistry *registry = m_registry;
    const TypeAdapter *adapter = m_adapter;
    const QString sidecarPath = m_sidecarPath;
    const bool vouch = covered > 0;
    const bool newFields = base.size() < wanted.size();
    const QString name = m_name;
    Box *self = this;
    m_check = std::make_unique<BoxJob>(
        [=, records = std::move(records), base = std::move(base)](const std::atomic<bool> &stop) mutable {
        const char *data = bytes.constData();
        std::map<int, size_t> lacking;
        std::map<int, std::vector<std::pair<quint64, quint32>>> indexes =
            indexRecords(data, bytes.size(), records, wanted, std::move(base), covered, stop, vouch ? &lacking : nullptr);
        for (const auto &[field, absent] : lacking)
            Log::warn(QStringLiteral("[Box] Box « %1 » : l'index du champ %2 gardé à côté ne correspondait pas aux "
                                     "enregistrements (%3 absent(s) ou hors d'ordre) ; refait à partir d'eux")
                          .arg(name)
                          .arg(field)
                          .arg(absent));
        {
            std::lock_guard<std::mutex> lock(result->mutex);
            result->indexes = indexes;
            result->indexesReady = true;
        }
        result->indexed.notify_all();
        // A look-up waits for the indexes alone: they are made at once, the
        // check of every record waits for its turn with the other jobs.
        const JobSlot turn(stop);
        if (!turn.held())
            return;
        QList<std::pair<StoreKey, BoxFormat::SetAside>> bad;
        for (const BoxFormat::SetAside &part : BoxFormat::checkRecords(data, from, to, registry, *adapter, &stop)) {
            BoxReader reader(data + part.offset + 4, part.length - 8, registry);
            bad.append({reader.readKey().value_or(StoreKey()), part});
        }
        if (stop.load())
            return;
        bool written = false;
        // A file changed under us is not described; a sidecar that covers
        // the file whole and agrees is kept as it is.
        if (bad.isEmpty() && !(view && view->mapped->changedUnderUs())
            && (from < to || newFields || !lacking.empty())) {
            BoxSidecar::Contents contents;
            contents.covered = to;
            contents.entries = entries;
            contents.digest = digest;
            for (const auto &[field, index] : indexes)
                contents.indexes.push_back({field, index});
            QString error;
            written = BoxSidecar::write(sidecarPath, contents, &error);
            if (!written)
                Log::warn(QStringLiteral("[Box] ") + error);
        }
        {
            std::lock_guard<std::mutex> lock(result->mutex);
            result->checkedTo = to;
            result->unreadable = std::move(bad);
            result->sidecarWritten = written;
            result->indexesWritten = indexes.size();
            result->done = true;
        }
        QMetaObject::invokeMethod(
            self, [self] { self->takeCheckResult(); }, Qt::QueuedConnection);
    }, BoxJob::Slot::Own);
}

void Box::takeCheckResult()
{
    const std::shared_ptr<CheckResult> result = m_checkResult;
    if (!result)
        return;
    {
        std::lock_guard<std::mutex> lock(result->mutex);
        if (!result->done || result->taken)
            return;
        result->taken = true;
    }
    takeIndexes(*result);
    m_checkResult.reset();
    m_check.reset();
    if (!result->unreadable.isEmpty()) {
        setAsideUnreadable(result->unreadable);
        return;
    }
    m_checkedEnd = std::max(m_checkedEnd, result->checkedTo);
    if (result->sidecarWritten) {
        // What the sidecar now says, for the indexes written later on.
        m_sidecarCovered = result->checkedTo;
        m_sidecarMatched = true;
        // An index made meanwhile (a look-up by another field) is kept too.
        if (m_textIndexes.size() > result->indexesWritten)
            scheduleSidecar();
    }
}

void Box::takeIndexes(CheckResult &result)
{
    std::map<int, std::vector<std::pair<quint64, quint32>>> indexes;
    {
        std::lock_guard<std::mutex> lock(result.mutex);
        if (!result.indexesReady || result.indexesTaken)
            return;
        result.indexesTaken = true;
        indexes = std::move(result.indexes);
    }
    if (bytesChangedUnderUs()) {
        // Read from bytes changed under us: made again from what still reads.
        for (const auto &[field, sorted] : indexes)
            m_textIndexes.erase(field);
        indexes.clear();
    }
    for (auto &[field, sorted] : indexes) {
        std::unique_ptr<TextIndex> &index = m_textIndexes[field];
        if (!index)
            index = std::make_unique<TextIndex>();
        // What was written meanwhile stays in `added`.
        index->sorted = std::move(sorted);
        index->building = false;
        index->unverified = false; // the records answered for it
    }
    for (auto &[field, index] : m_textIndexes)
        index->building = false;
}

void Box::scheduleSetAside() const
{
    if (m_setAsideScheduled)
        return;
    m_setAsideScheduled = true;
    Box *self = const_cast<Box *>(this);
    QMetaObject::invokeMethod(
        self,
        [self] {
        self->m_setAsideScheduled = false;
        self->setAsideUnreadable(std::exchange(self->m_unreadable, {}));
        self->dropFileBytesWhenRead();
        },
        Qt::QueuedConnection);
}

StoreStatus Box::setAsideForeign(const QString &path)
{
    const QString what = OwnFiles::describe(path);
    const std::optional<QString> aside = OwnFiles::setAside(path, Clock::now());
    if (!aside)
        return ioFailure(QStringLiteral("Cannot set aside"), path);
    Log::warn(
        QStringLiteral("[Box] Box « %1 » : %2 était à la place de %3 ; mis de côté sous %4 sans toucher à sa cible, "
                       "la box repart vide")
            .arg(m_name, what, QFileInfo(path).fileName(), *aside));
    m_store->noteSetAside({m_name, 0, 1, *aside, what, {}, false});
    m_setAsideAtOpen = true;
    return {};
}

StoreResult<QString> Box::keepCopy(const QByteArray &bytes)
{
    QString copy =
        m_dataPath + QStringLiteral(".corrupt-") + Clock::now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // Never over an earlier copy.
    const QString stem = copy;
    int fd = -1;
    for (int n = 1; fd < 0; ++n) {
        fd = FileIo::open(encodedPath(copy).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return ioFailure(QStringLiteral("Cannot keep a copy of"), m_dataPath);
        if (fd < 0)
            copy = stem + QStringLiteral("-%1").arg(n);
    }
    const bool copied = FileIo::writeAll(fd, bytes.constData(), bytes.size(), 0) && FileIo::flushAll(fd) == 0;
    const int copyErrno = errno;
    ::close(fd);
    if (!copied) {
        FileIo::remove(encodedPath(copy).constData());
        errno = copyErrno;
        return ioFailure(QStringLiteral("Cannot keep a copy of"), m_dataPath);
    }
    return copy;
}

QString Box::keepCopyOfFile()
{
    QString copy =
        m_dataPath + QStringLiteral(".corrupt-") + Clock::now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString stem = copy;
    for (int n = 1; QFile::exists(copy); ++n)
        copy = stem + QStringLiteral("-%1").arg(n);
    if (!QFile::copy(m_dataPath, copy)) {
        Log::warn(QStringLiteral("[Box] Cannot keep a copy of %1").arg(m_dataPath));
        return {};
    }
    // The copy holds what the box does: its user's only.
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return copy;
}

namespace box_files {

// A file of the box's own made anew, never opened through what stands
// there (a link goes); -1 with errno on failure. Any thread.
int createAnew(const QString &path)
{
    if (FileIo::remove(encodedPath(path).constData()) != 0 && errno != ENOENT)
        return -1;
    const OwnFiles::Opened out = OwnFiles::open(path, O_WRONLY | O_CREAT | O_EXCL);
    errno = out.error;
    return out.fd;
}

} // namespace box_files

int Box::createCompactionFile()
{
    return box_files::createAnew(m_compactionPath);
}

void Box::setAsideUnreadable(const QList<std::pair<StoreKey, BoxFormat::SetAside>> &parts)
{
    if (!isOpen())
        return;
    // Bytes of a mapped file that no longer check are no damage: another
    // program cut or wrote over the file, which is its own now. Nothing of
    // it is cut, rewritten or copied aside, and no compaction copies it.
    bool changedOnDisk = bytesChangedUnderUs();
    for (const auto &[key, part] : parts) {
        if (!changedOnDisk && m_view && part.offset + part.length <= m_fileBytes.size())
            changedOnDisk = !box_view::entryChecks(m_fileBytes.constData() + part.offset, part.length);
    }
    QList<StoreKey> removed;
    for (const auto &[key, part] : parts) {
        const auto it = m_contents.find(key);
        if (it == m_contents.end())
            continue;
        Slot &slot = it->second;
        // Found at its first read, or still the very entry the check read.
        const bool marked = slot.source == unreadable;
        const bool same = slot.source >= 0 && slot.source == part.offset;
        if (!marked && !same)
            continue;
        if (same)
            --m_pending;
        Log::write(QStringLiteral("⚠️ [Box] %1: %2 octets illisibles %3 à la position %4 (%5)")
                       .arg(m_name)
                       .arg(part.length)
                       .arg(changedOnDisk ? QStringLiteral("laissés dans le fichier") : QStringLiteral("mis de côté"))
                       .arg(slot.offset)
                       .arg(part.reason));
        m_contents.erase(it);
        ++m_deadEntries;
        removed.append(key);
    }
    if (removed.isEmpty())
        return;
    QString copy;
    if (changedOnDisk) {
        m_compactionFailed = true;
        Log::warn(QStringLiteral("[Box] La box « %1 » a été modifiée sur le disque par un autre programme pendant que "
                                 "Tevo l'utilisait : %2 enregistrement(s) qui n'y sont plus lisibles ne sont plus lus, "
                                 "le fichier est laissé tel quel")
                      .arg(m_name)
                      .arg(removed.size()));
    } else {
        Log::warn(QStringLiteral("[Box] Box « %1 » endommagée : %2 partie(s) illisible(s) mise(s) de côté")
                      .arg(m_name)
                      .arg(removed.size()));
        copy = keepCopyOfFile();
        // The file without them: they are no live entry any more.
        if (StoreStatus status = compact(); !status) {
            m_compactionFailed = true;
            Log::error(QStringLiteral("[Box] ") + status.errorString());
        }
        if (!copy.isEmpty())
            Log::write(QStringLiteral("   → Copie gardée: ") + copy);
    }
    m_store->noteSetAside({m_name, length(), removed.size(), copy, {}, {}, changedOnDisk});
    emit m_store->setAsideFound();
    QPointer<Box> self(this);
    for (const StoreKey &key : removed) {
        if (!self)
            return;
        emit changed(key, StoreValue(), true);
    }
}

std::optional<QString> Box::currentText(const StoreKey &key, const Slot &slot, int field) const
{
    if (slot.source == unreadable || (slot.source >= 0 && m_bytesChanged && !stillReads(key, slot)))
        return std::nullopt;
    if (slot.source >= 0) {
        const std::optional<QByteArrayView> text =
            BoxFormat::recordText(m_fileBytes.constData() + slot.source, slot.length, field);
        return text ? QString::fromUtf8(*text) : QString();
    }
    const Record *record = recordOf(slot.value());
    if (!record || !m_adapter)
        return std::nullopt;
    return m_adapter->textOf(*record, field).value_or(QString());
}

namespace box_indexes {

// The check reads the indexes first: a look-up waits for them, not for the
// check of every record.
template <class CheckResult>
void waitForIndexes(CheckResult &result)
{
    std::unique_lock<std::mutex> lock(result.mutex);
    result.indexed.wait(lock, [&result] { return result.indexesReady || result.done; });
}

} // namespace box_indexes

Box::TextIndex &Box::textIndex(int field)
{
    auto it = m_textIndexes.find(field);
    if (it != m_textIndexes.end() && it->second->building && m_checkResult) {
        const std::shared_ptr<CheckResult> result = m_checkResult;
        box_indexes::waitForIndexes(*result);
        takeIndexes(*result);
        it = m_textIndexes.find(field);
    }
    if (it != m_textIndexes.end() && !it->second->building)
        return *it->second;
    auto index = std::make_unique<TextIndex>();
    ++m_wholePasses;
    (void)bytesChangedUnderUs();
    for (const auto &[key, slot] : m_contents) {
        const std::optional<QString> text = currentText(key, slot, field);
        if (!text)
            continue;
        const quint64 hash = BoxFormat::textHash(text->toUtf8());
        if (key.isInteger())
            index->sorted.emplace_back(hash, key.integer());
        else
            index->add(hash, key);
    }
    std::sort(index->sorted.begin(), index->sorted.end());
    TextIndex &made = *index;
    m_textIndexes[field] = std::move(index);
    scheduleSidecar();
    return made;
}

std::vector<StoreKey> Box::keysWithText(int field, const QString &text)
{
    return keysMatching(field, text, false);
}

std::vector<StoreKey> Box::keysWithTrimmedText(int field, const QString &trimmed)
{
    return keysMatching(field, trimmed, true);
}

std::optional<QString> Box::textAt(const StoreKey &key, int field) const
{
    const auto it = m_contents.find(key);
    if (it == m_contents.end() || !m_adapter || field < 0 || field > 255)
        return std::nullopt;
    return currentText(key, it->second, field);
}

std::vector<StoreKey> Box::keysMatching(int field, const QString &text, bool trimmed)
{
    if (!isOpen() || !m_adapter || field < 0 || field > 255)
        return {};
    const quint64 hash = BoxFormat::textHash(text.toUtf8());
    auto lookUp = [&](const TextIndex &index) {
        std::vector<StoreKey> candidates;
        const auto first = std::lower_bound(index.sorted.begin(), index.sorted.end(), std::make_pair(hash, quint32(0)));
        for (auto at = first; at != index.sorted.end() && at->first == hash; ++at)
            candidates.emplace_back(at->second);
        index.added.forEach(hash, [&candidates](quint32 key) { candidates.emplace_back(key); });
        const auto [from, to] = index.addedTexts.equal_range(hash);
        for (auto at = from; at != to; ++at)
            candidates.push_back(at->second);
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        std::vector<StoreKey> keys;
        (void)bytesChangedUnderUs();
        for (const StoreKey &key : candidates) {
            const auto it = m_contents.find(key);
            if (it == m_contents.end())
                continue;
            const std::optional<QString> held = currentText(key, it->second, field);
            if (held && (trimmed ? QStringView(*held).trimmed() == text : *held == text))
                keys.push_back(key);
        }
        return keys;
    };
    TextIndex *index = &textIndex(field);
    std::vector<StoreKey> keys = lookUp(*index);
    if (!keys.empty() || !index->unverified)
        return keys;
    // A miss in what the sidecar kept is believed once the records have
    // answered for it: the check's reading of them, or (none coming) every
    // record read here.
    if (const std::shared_ptr<CheckResult> result = m_checkResult) {
        box_indexes::waitForIndexes(*result);
        takeIndexes(*result);
    }
    if (!index->unverified)
        return lookUp(*index);
    m_textIndexes.erase(field);
    keys = lookUp(textIndex(field));
    if (!keys.empty())
        Log::warn(QStringLiteral("[Box] Box « %1 » : l'index du champ %2 gardé à côté ne correspondait pas aux "
                                 "enregistrements ; refait en les lisant tous")
                      .arg(m_name)
                      .arg(field));
    return keys;
}

void Box::indexWritten(const StoreKey &key, const StoreValue &value)
{
    if (m_textIndexes.empty() || !m_adapter)
        return;
    const Record *record = recordOf(value);
    if (!record)
        return;
    for (auto &[field, index] : m_textIndexes)
        index->add(BoxFormat::textHash(m_adapter->textOf(*record, field).value_or(QString()).toUtf8()), key);
}

BoxSidecar::Contents Box::sidecarContents() const
{
    BoxSidecar::Contents contents;
    contents.covered = m_sidecarCovered;
    contents.entries = m_sidecarEntries;
    contents.digest = m_sidecarDigest;
    for (const auto &[field, index] : m_textIndexes) {
        if (index->building || index->addedTextKey)
            continue;
        BoxSidecar::TextIndex kept{field, {}};
        kept.sorted.reserve(index->sorted.size() + index->addedInOrder.size());
        kept.sorted.insert(kept.sorted.end(), index->sorted.begin(), index->sorted.end());
        kept.sorted.insert(kept.sorted.end(), index->addedInOrder.begin(), index->addedInOrder.end());
        // Sorted (and freed of repeats) on the worker that writes it: the
        // keys written since come after the sorted part.
        contents.indexes.push_back(std::move(kept));
    }
    return contents;
}

// The indexes put in order (those written since the opening follow the
// sorted part): on the worker that writes the sidecar.
static void sortSidecarIndexes(BoxSidecar::Contents &contents)
{
    for (BoxSidecar::TextIndex &index : contents.indexes) {
        std::vector<std::pair<quint64, quint32>> &pairs = index.sorted;
        const auto tail = std::is_sorted_until(pairs.begin(), pairs.end());
        std::sort(tail, pairs.end());
        std::inplace_merge(pairs.begin(), tail, pairs.end());
        pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    }
}

void Box::scheduleSidecar()
{
    // Only a file whose sidecar was checked and written is described.
    if (m_sidecarCovered <= 0 || m_sidecarScheduled)
        return;
    m_sidecarScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
        m_sidecarScheduled = false;
        if (!isOpen() || m_sidecarCovered <= 0)
            return;
        if (m_sidecarJob)
            m_sidecarJob->wait();
        const QString path = m_sidecarPath;
        m_sidecarJob =
            std::make_unique<BoxJob>([path, contents = sidecarContents()](const std::atomic<bool> &) mutable {
                sortSidecarIndexes(contents);
                QString error;
                if (!BoxSidecar::write(path, contents, &error))
                    Log::warn(QStringLiteral("[Box] ") + error);
            });
        },
        Qt::QueuedConnection);
}

void Box::stopBackgroundWork()
{
    m_check.reset();
    m_checkResult.reset();
    m_sidecarJob.reset();
    m_compaction.reset();
    m_copy.reset();
    for (auto &[field, index] : m_textIndexes)
        index->building = false;
}

void Box::finishBackgroundWork()
{
    if (m_check) {
        m_check->wait();
        takeCheckResult();
    }
    if (m_sidecarJob) {
        m_sidecarJob->wait();
        m_sidecarJob.reset();
    }
    // A compaction may take a few steps (what was written meanwhile is
    // copied after the rest); none is left to wait for while writes are held.
    while (m_compaction && !(m_store && m_store->inAction())) {
        m_compaction->wait();
        bool ready = false;
        if (const std::shared_ptr<CompactionCopy> copy = m_copy) {
            std::lock_guard<std::mutex> lock(copy->mutex);
            ready = copy->done && !copy->taken;
        }
        if (!ready) {
            m_compaction.reset();
            break;
        }
        takeCompactionCopy();
    }
    if (!m_unreadable.isEmpty()) {
        setAsideUnreadable(std::exchange(m_unreadable, {}));
        dropFileBytesWhenRead();
    }
}

BoxFormat::WalkResult Box::readEntries(const QByteArray &bytes, const BoxFormat::WalkOptions &options,
                                       std::vector<StoreKey> *keysFromMark)
{
    m_contents.clear();
    m_keyCounter = -1;
    m_deadEntries = 0;
    m_pending = 0;
    // A large file of records under integer keys, unchecked: its frames are
    // found and checked by a few threads, then put in place here.
    if (m_adapter && !options.checkLazy) {
        if (std::optional<std::vector<BoxFormat::ScannedEntry>> scanned =
                BoxFormat::scanWholeFile(bytes.constData(), bytes.size(), m_registry, *m_adapter)) {
            BoxFormat::WalkResult result;
            m_contents.reserveWhileReading(scanned->size());
            for (const BoxFormat::ScannedEntry &e : *scanned) {
                if (e.offset == options.mark) {
                    result.digestAtMark = result.digest;
                    result.entriesAtMark = result.entries;
                }
                result.digest = BoxFormat::digestStep(result.digest, e.length, e.crc);
                ++result.entries;
                const StoreKey key(e.key);
                if (keysFromMark && options.mark >= 0 && e.offset >= options.mark && !e.deleted)
                    keysFromMark->push_back(key);
                const bool above = m_contents.above(key);
                auto it = above ? m_contents.end() : m_contents.find(key);
                if (it != m_contents.end() && it->second.source >= 0)
                    --m_pending;
                if (e.deleted) {
                    if (it != m_contents.end()) {
                        m_contents.erase(it);
                        ++m_deadEntries;
                    }
                    continue;
                }
                if (qint64(e.key) > m_keyCounter)
                    m_keyCounter = e.key;
                ++m_pending;
                Slot slot = Slot::inBytes(e.offset, e.length);
                if (it != m_contents.end()) {
                    it->second = std::move(slot);
                    ++m_deadEntries;
                } else if (above) {
                    m_contents.appendWhileReading(key, std::move(slot));
                } else {
                    m_contents.emplace(key, std::move(slot));
                }
            }
            if (bytes.size() == options.mark) {
                result.digestAtMark = result.digest;
                result.entriesAtMark = result.entries;
            }
            result.goodEnd = bytes.size();
            return result;
        }
    }
    QList<BoxFormat::SetAside> foreign; // values not of the box's class
    // Records of the box's class are checked now and built when first read.
    BoxFormat::WalkResult walked = BoxFormat::walk(
        bytes.constData(), bytes.size(), m_registry,
        [this, &foreign, &options, keysFromMark](BoxFormat::Entry &entry) {
        if (keysFromMark && options.mark >= 0 && entry.offset >= options.mark && !entry.deleted)
            keysFromMark->push_back(entry.key);
        Record *record = recordOf(entry.value);
        if (m_adapter && !entry.deleted && !entry.pending
            && (!record
                || (std::type_index(typeid(std::as_const(*record))) != m_adapter->recordType()
                    && !m_adapter->accepts(*record)))) {
            foreign.append({entry.offset, entry.length,
                            QStringLiteral("A value of another class under key %1.").arg(entry.key.toString())});
            return;
        }
        // Keys mostly come in ascending order: a key above every other
        // one is new, without a search.
        const bool above = m_contents.above(entry.key);
        auto it = above ? m_contents.end() : m_contents.find(entry.key);
        if (it != m_contents.end() && it->second.source >= 0)
            --m_pending;
        if (entry.deleted) {
            if (it != m_contents.end()) {
                m_contents.erase(it);
                ++m_deadEntries;
            }
            return;
        }
        if (entry.key.isInteger() && qint64(entry.key.integer()) > m_keyCounter)
            m_keyCounter = entry.key.integer();
        Slot slot{std::move(entry.value), entry.offset, entry.length, entry.pending ? entry.offset : -1};
        if (entry.pending)
            ++m_pending;
        if (it != m_contents.end()) {
            it->second = std::move(slot);
            ++m_deadEntries;
        } else if (above) {
            m_contents.appendWhileReading(entry.key, std::move(slot));
        } else {
            m_contents.emplace(entry.key, std::move(slot));
        }
        if (record)
            RecordBinding::bind(*record, this, entry.key);
        },
        options);
    if (!foreign.isEmpty()) {
        walked.setAside += foreign;
        std::sort(walked.setAside.begin(), walked.setAside.end(),
                  [](const BoxFormat::SetAside &a, const BoxFormat::SetAside &b) { return a.offset < b.offset; });
    }
    return walked;
}

StoreResult<QByteArray> Box::setAsideDamage(const QByteArray &bytes, const BoxFormat::WalkResult &walked,
                                            QString *keptCopy)
{
    Log::warn(QStringLiteral("[Box] Box « %1 » endommagée : %2 partie(s) illisible(s) mise(s) de côté")
                  .arg(m_name)
                  .arg(walked.setAside.size()));
    StoreResult<QString> kept = keepCopy(bytes);
    if (!kept)
        return kept.status();
    const QString copy = kept.value();

    QByteArray cleaned;
    cleaned.reserve(walked.goodEnd);
    qsizetype from = 0;
    for (const BoxFormat::SetAside &part : walked.setAside) {
        cleaned.append(bytes.constData() + from, part.offset - from);
        from = part.offset + part.length;
        Log::write(QStringLiteral("⚠️ [Box] %1: %2 octets illisibles mis de côté à la position %3 (%4)")
                       .arg(m_name)
                       .arg(part.length)
                       .arg(part.offset)
                       .arg(part.reason));
    }
    cleaned.append(bytes.constData() + from, walked.goodEnd - from);

    // Written beside, then put in place in one step: a crash in between
    // leaves the old file, which is set aside again at the next opening.
    // The file stays as it was when it cannot be rewritten: the copy goes.
    auto notRewritten = [&] {
        const StoreStatus failure = ioFailure(QStringLiteral("Cannot rewrite"), m_dataPath);
        FileIo::remove(encodedPath(copy).constData());
        return failure;
    };
    const int out = createCompactionFile();
    if (out < 0)
        return notRewritten();
    const bool written = FileIo::writeAll(out, cleaned.constData(), cleaned.size(), 0) && FileIo::flushAll(out) == 0;
    const int writeErrno = errno;
    ::close(out);
    if (!written || FileIo::rename(encodedPath(m_compactionPath).constData(), encodedPath(m_dataPath).constData()) != 0) {
        if (!written)
            errno = writeErrno;
        const StoreStatus failure = notRewritten();
        FileIo::remove(encodedPath(m_compactionPath).constData());
        return failure;
    }
    ::close(m_fd);
    m_fd = OwnFiles::open(m_dataPath, O_RDWR | O_CREAT).fd;
    if (m_fd < 0)
        return ioFailure(QStringLiteral("Cannot reopen"), m_dataPath);
    Log::write(QStringLiteral("   → Copie gardée: ") + copy);
    *keptCopy = copy;
    return cleaned;
}

void Box::closeFiles()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_lockFd >= 0) {
        FileIo::remove(encodedPath(m_lockPath).constData());
        ::close(m_lockFd);
        m_lockFd = -1;
    }
}

StoreStatus Box::checkOpen() const
{
    if (!isOpen())
        return StoreStatus::failure(StoreError::Closed, QStringLiteral("Box has already been closed."));
    return {};
}

std::optional<StoreValue> Box::get(const StoreKey &key) const
{
    auto it = m_contents.find(key);
    if (it == m_contents.end())
        return std::nullopt;
    const StoreValue &value = valueOf(it->first, it->second);
    if (it->second.source == unreadable)
        return std::nullopt;
    return value;
}

QList<StoreKey> Box::keys() const
{
    QList<StoreKey> out;
    out.reserve(qsizetype(m_contents.size()));
    for (const auto &[key, slot] : m_contents)
        out.append(key);
    return out;
}

QList<StoreValue> Box::values() const
{
    QList<StoreValue> out;
    out.reserve(qsizetype(m_contents.size()));
    for (const auto &[key, slot] : m_contents) {
        const StoreValue &value = valueOf(key, slot);
        if (Q_LIKELY(slot.source != unreadable))
            out.append(value);
    }
    return out;
}

QList<std::pair<StoreKey, StoreValue>> Box::toMap() const
{
    QList<std::pair<StoreKey, StoreValue>> out;
    out.reserve(qsizetype(m_contents.size()));
    for (const auto &[key, slot] : m_contents) {
        const StoreValue &value = valueOf(key, slot);
        if (Q_LIKELY(slot.source != unreadable))
            out.append({key, value});
    }
    return out;
}

StoreStatus Box::checkValue(const StoreKey &key, const StoreValue &value) const
{
    if (key.isText() && key.text().toUtf8().size() > 255)
        return StoreStatus::failure(StoreError::Key,
                                    QStringLiteral("String keys need to be at most 255 bytes long in UTF-8."));
    if (m_adapter) {
        const Record *record = recordOf(value);
        if (!record || !m_adapter->accepts(*record))
            return StoreStatus::failure(StoreError::WrongClass,
                                        QStringLiteral("The box \"%1\" holds records of one class only.").arg(m_name));
    }
    return {};
}

StoreResult<quint32> Box::add(const StoreValue &value)
{
    StoreResult<QList<quint32>> keys = addAll({value});
    if (!keys)
        return keys.status();
    return keys.value().first();
}

StoreResult<QList<quint32>> Box::addAll(const QList<StoreValue> &values)
{
    if (StoreStatus status = checkOpen(); !status)
        return status;
    if (m_keyCounter + qint64(values.size()) > qint64(0xFFFFFFFFu))
        return StoreStatus::failure(StoreError::Key, QStringLiteral("No integer key is left in box \"%1\".").arg(m_name));
    QList<Change> changes;
    QList<quint32> keys;
    changes.reserve(values.size());
    keys.reserve(values.size());
    qint64 next = m_keyCounter;
    for (const StoreValue &value : values) {
        const quint32 key = quint32(++next);
        keys.append(key);
        changes.append({StoreKey(key), value});
    }
    if (StoreStatus status = write(changes); !status)
        return status;
    return keys;
}

StoreStatus Box::put(const StoreKey &key, const StoreValue &value)
{
    return putAll({{key, value}});
}

StoreStatus Box::putAll(const QList<std::pair<StoreKey, StoreValue>> &entries)
{
    if (StoreStatus status = checkOpen(); !status)
        return status;
    QList<Change> changes;
    changes.reserve(entries.size());
    for (const auto &[key, value] : entries)
        changes.append({key, value});
    return write(changes);
}

StoreStatus Box::putRecord(const StoreKey &key, const std::shared_ptr<Record> &record)
{
    return put(key, StoreValue(record));
}

StoreStatus Box::remove(const StoreKey &key)
{
    return removeAll({key});
}

StoreStatus Box::removeAll(const QList<StoreKey> &keys)
{
    if (StoreStatus status = checkOpen(); !status)
        return status;
    QList<Change> changes;
    QSet<StoreKey> seen;
    for (const StoreKey &key : keys) {
        // Only present keys, each once: deleting twice writes one entry.
        if (containsKey(key) && !seen.contains(key)) {
            seen.insert(key);
            changes.append({key, std::nullopt});
        }
    }
    if (changes.isEmpty())
        return {};
    return write(changes);
}

StoreStatus Box::write(const QList<Change> &changes)
{
    if (changes.isEmpty())
        return {};

    // Checks and encoding come first: a refused write changes nothing at all.
    std::unordered_map<const Record *, StoreKey> placed;
    placed.reserve(size_t(changes.size()));
    for (const Change &change : changes) {
        if (!change.value)
            continue;
        if (StoreStatus status = checkValue(change.key, *change.value); !status)
            return status;
        const Record *record = recordOf(*change.value);
        if (!record)
            continue;
        if (record->box() && record->box() != this)
            return StoreStatus::failure(StoreError::Binding,
                                        QStringLiteral("The same instance of a record cannot be stored in two different boxes."));
        if (record->box() == this && record->key() && *record->key() != change.key)
            return StoreStatus::failure(StoreError::Binding,
                                        QStringLiteral("The same instance of a record cannot be stored with two different keys (\"%1\" and \"%2\").")
                                            .arg(record->key()->toString(), change.key.toString()));
        auto [at, inserted] = placed.emplace(record, change.key);
        if (!inserted && at->second != change.key)
            return StoreStatus::failure(StoreError::Binding,
                                        QStringLiteral("The same instance of a record cannot be stored with two different keys (\"%1\" and \"%2\").")
                                            .arg(at->second.toString(), change.key.toString()));
    }

    QByteArray buffer;
    buffer.reserve(4096);
    std::vector<std::pair<qint64, qint64>> frames; // offset in buffer, length
    frames.reserve(size_t(changes.size()));
    for (const Change &change : changes) {
        const qsizetype start = buffer.size();
        QString error;
        if (StoreError kind = StoreError::Type; !BoxFormat::appendEntry(
                buffer, change.key, change.value ? &*change.value : nullptr, m_registry, &error, &kind))
            return StoreStatus::failure(kind, error);
        frames.emplace_back(start, buffer.size() - start);
    }

    // Another program changed the file under the box: appending where the
    // box thinks the file ends would write into bytes it does not know.
    if (bytesChangedUnderUs())
        return StoreStatus::failure(StoreError::Io,
                                    QStringLiteral("The file of box %1 was changed on the disk by another program: "
                                                   "nothing more is written to it until the next start.")
                                        .arg(m_name));
    const bool held = m_store && m_store->holdsWrite();
    const bool logged = !held && m_store && m_store->journal().noting();

    // In memory at once, remembering what was there.
    std::vector<Undo> undo;
    undo.reserve(size_t(changes.size()));
    const qint64 counterBefore = m_keyCounter;
    const int deadBefore = m_deadEntries;
    for (qsizetype i = 0; i < changes.size(); ++i) {
        const Change &change = changes[i];
        // One search serves the look-up and, for a new key, the insertion.
        auto it = m_contents.lower_bound(change.key);
        const bool present = it != m_contents.end() && !(change.key < it->first);
        Undo step{change.key, std::nullopt};
        Record *previousRecord = nullptr;
        if (present) {
            // Moved, not copied: the slot is overwritten or erased below.
            step.previous = std::move(it->second);
            previousRecord = recordOf(step.previous->value());
            if (step.previous->source >= 0)
                --m_pending;
            ++m_deadEntries;
        }
        if (!change.value) {
            if (present)
                m_contents.erase(it);
            if (previousRecord)
                RecordBinding::unbind(*previousRecord);
        } else {
            Record *record = recordOf(*change.value);
            if (previousRecord && previousRecord != record)
                RecordBinding::unbind(*previousRecord);
            Slot slot{*change.value, m_end + frames[size_t(i)].first, frames[size_t(i)].second};
            if (present)
                it->second = std::move(slot);
            else
                m_contents.emplace_hint(it, change.key, std::move(slot));
            if (record)
                RecordBinding::bind(*record, this, change.key);
            if (change.key.isInteger() && qint64(change.key.integer()) > m_keyCounter)
                m_keyCounter = change.key.integer();
        }
        undo.push_back(std::move(step));
    }

    // A write held for the turn is refused here as its file write would be
    // (the test seam stands for a full disk): the caller sees it at once.
    const bool ofTheTurn = held && !m_store->inExplicitAction();
    if (ofTheTurn && writeFailure() && writeFailure()(m_name)) {
        undoChanges(undo, counterBefore, deadBefore, false);
        errno = EIO;
        return ioFailure(systemError(QStringLiteral("Cannot write"), m_dataPath));
    }
    if (held) {
        // Written with the other writes of the action, once its journal
        // notes are on the disk (RecordStore::Action).
        auto write = std::make_shared<HeldWrite>();
        write->ofTheTurn = ofTheTurn;
        write->box = this;
        write->at = m_end;
        write->bytes = std::move(buffer);
        write->undo = std::move(undo);
        write->counterBefore = counterBefore;
        write->deadBefore = deadBefore;
        m_end += write->bytes.size();
        m_store->hold(std::move(write));
    } else {
        ++m_appends;
        const bool refused = writeFailure() && writeFailure()(m_name);
        if (refused)
            errno = EIO;
        // A write of its own: its commit point is its frame in the journal.
        StoreStatus committed = refused ? ioFailure(systemError(QStringLiteral("Cannot write"), m_dataPath))
                                        : logged ? m_store->journal().commitWrites({{m_name, m_end, QByteArrayView(buffer)}})
                                                 : StoreStatus();
        if (!committed) {
            undoChanges(undo, counterBefore, deadBefore, false);
            return committed;
        }
        if (logged) {
            // Past the commit point: the write stands, whatever its file says.
            if (StoreStatus written = appendCommitted(buffer, m_end); !written)
                Log::error(QStringLiteral("[Box] ") + written.errorString());
        } else if (!FileIo::writeAll(m_fd, buffer.constData(), buffer.size(), m_end)) {
            const StoreStatus failure = ioFailure(systemError(QStringLiteral("Cannot write"), m_dataPath));
            // Bytes that did reach the file must not come back at the next open.
            if (FileIo::truncate(m_fd, m_end) != 0)
                Log::warn(QStringLiteral("[Box] ") + systemError(QStringLiteral("Cannot truncate"), m_dataPath));
            undoChanges(undo, counterBefore, deadBefore, false);
            return failure;
        } else {
            m_flushedEnd = m_end + buffer.size();
        }
        m_end += buffer.size();
    }
    undo.clear();
    dropFileBytesWhenRead();
    for (const Change &change : changes) {
        if (change.value)
            indexWritten(change.key, *change.value);
    }

    // The write has finished: watchers hear of it now, and a watcher that
    // writes from its handler appends after this write.
    QPointer<Box> self(this);
    for (const Change &change : changes) {
        if (!self)
            break;
        emit changed(change.key, change.value ? *change.value : StoreValue(), !change.value);
    }
    if (!self || !isOpen() || held)
        return {};

    // The entries are written; a failed compaction does not undo that.
    (void)compactIfDue();
    return {};
}

void Box::undoChanges(std::vector<Undo> &undo, qint64 counterBefore, int deadBefore, bool tell)
{
    std::vector<std::pair<StoreKey, std::optional<StoreValue>>> told;
    for (auto step = undo.rbegin(); step != undo.rend(); ++step) {
        auto it = m_contents.find(step->key);
        Record *current = it != m_contents.end() ? recordOf(it->second.value()) : nullptr;
        Record *previous = step->previous ? recordOf(step->previous->value()) : nullptr;
        if (current && current != previous)
            RecordBinding::unbind(*current);
        if (step->previous) {
            if (step->previous->source >= 0)
                ++m_pending;
            if (it != m_contents.end())
                it->second = *step->previous;
            else
                it = m_contents.emplace(step->key, *step->previous).first;
            if (previous)
                RecordBinding::bind(*previous, this, step->key);
            if (tell)
                told.emplace_back(step->key, valueOf(it->first, it->second));
        } else if (it != m_contents.end()) {
            m_contents.erase(it);
            if (tell)
                told.emplace_back(step->key, std::nullopt);
        }
    }
    m_keyCounter = counterBefore;
    m_deadEntries = deadBefore;
    QPointer<Box> self(this);
    for (const auto &[key, value] : told) {
        if (!self)
            return;
        if (value)
            indexWritten(key, *value);
        emit changed(key, value ? *value : StoreValue(), !value);
    }
}

StoreStatus Box::refusedBeforeCommit(const HeldWrite &write) const
{
    const auto &fails = write.ofTheTurn ? turnWriteFailure() : writeFailure();
    if (!fails || !fails(m_name))
        return {};
    errno = EIO;
    return ioFailure(systemError(QStringLiteral("Cannot write"), m_dataPath));
}

StoreStatus Box::flushHeld(const std::vector<const HeldWrite *> &writes)
{
    if (writes.empty())
        return {};
    ++m_appends;
    const HeldWrite &first = *writes.front();
    if (writes.size() == 1)
        return appendCommitted(first.bytes, first.at);
    QByteArray joined;
    qsizetype size = 0;
    for (const HeldWrite *write : writes)
        size += write->bytes.size();
    joined.reserve(size);
    for (const HeldWrite *write : writes)
        joined.append(write->bytes);
    return appendCommitted(joined, first.at);
}

StoreStatus Box::appendCommitted(const QByteArray &bytes, qint64 at)
{
    if (m_fd < 0)
        return checkOpen();
    // What an earlier write could not put in the file goes first: the file
    // never has a hole.
    if (m_flushedEnd + m_backlog.size() != at)
        return StoreStatus::failure(StoreError::Io,
                                    QStringLiteral("Box %1: a committed write does not follow the file's end.").arg(m_name));
    if (!m_backlog.isEmpty()) {
        m_backlog.append(bytes);
        if (!FileIo::writeAll(m_fd, m_backlog.constData(), m_backlog.size(), m_flushedEnd))
            return ioFailure(systemError(QStringLiteral("Cannot write"), m_dataPath));
        m_flushedEnd += m_backlog.size();
        m_backlog.clear();
        return {};
    }
    if (!FileIo::writeAll(m_fd, bytes.constData(), bytes.size(), at)) {
        const StoreStatus failure = ioFailure(systemError(QStringLiteral("Cannot write"), m_dataPath));
        m_backlog = bytes;
        return failure;
    }
    m_flushedEnd = at + bytes.size();
    return {};
}

StoreStatus Box::flushFile(bool *created)
{
    if (m_fd < 0)
        return {};
    if (!m_backlog.isEmpty()) {
        const QByteArray pending = std::exchange(m_backlog, {});
        if (StoreStatus status = appendCommitted(pending, m_flushedEnd); !status)
            return status;
    }
    // A file created empty that nothing was written to yet needs no flush
    // (nor its folder): after a power cut it opens empty, as it is. On a
    // slow disk the first checkpoint after a first start would otherwise
    // wait on every box the application opened.
    if (m_createdUnflushed && m_flushedEnd == 0)
        return {};
    if (m_syncedEnd != m_flushedEnd || m_createdUnflushed) {
        if (FileIo::flushData(m_fd) != 0)
            return ioFailure(systemError(QStringLiteral("Cannot flush"), m_dataPath));
        m_syncedEnd = m_flushedEnd;
    }
    if (created && m_createdUnflushed)
        *created = true;
    return {};
}

void Box::undoHeld(HeldWrite &write)
{
    // Nothing of it reached the file: it is taken back before the commit point.
    m_end = write.at;
    undoChanges(write.undo, write.counterBefore, write.deadBefore, true);
}

StoreStatus Box::compactIfDue()
{
    if (s_compactionDeferrals > 0 || !isOpen() || m_copy || (m_store && m_store->inAction()) || !m_backlog.isEmpty()
        || m_flushedEnd != m_end || !shouldCompact())
        return {};
    // A large file is copied on a worker; only what came after the copy's
    // start, and the swap, are done here.
    if (isLarge(m_end)) {
        startCompactionCopy();
        return {};
    }
    StoreStatus status = compact();
    if (!status) {
        m_compactionFailed = true;
        Log::error(QStringLiteral("[Box] ") + status.errorString());
    }
    return status;
}

StoreResult<int> Box::clear()
{
    if (StoreStatus status = checkOpen(); !status)
        return status;
    // What the action wrote before stays as written; the journal then names
    // nothing of this file's bytes, which go.
    if (m_store) {
        if (StoreStatus status = m_store->writeHeld(); !status)
            return status;
        if (StoreStatus status = m_store->checkpoint(); !status)
            return status;
        m_store->journal().commit();
    }
    // Nothing may read the file's bytes once it is cut; a snapshot taken
    // before no longer reads as this box.
    stopBackgroundWork();
    m_emptyings->fetch_add(1);
    FileIo::remove(encodedPath(m_compactionPath).constData());
    // Emptied on the disk before anything is written again, so that no
    // power cut brings the old bytes back under the new ones.
    if (FileIo::truncate(m_fd, 0) != 0 || FileIo::flushData(m_fd) != 0)
        return ioFailure(systemError(QStringLiteral("Cannot empty"), m_dataPath));
    FileIo::remove(encodedPath(m_sidecarPath).constData());
    m_sidecarCovered = 0;
    m_sidecarMatched = false;
    m_checkedEnd = 0;
    m_unreadable.clear();
    for (auto &[field, index] : m_textIndexes) {
        index->sorted.clear();
        index->clearAdded();
    }
    m_end = 0;
    m_flushedEnd = 0;
    m_syncedEnd = 0;
    m_backlog.clear();
    Contents removed;
    removed.swap(m_contents);
    m_keyCounter = -1;
    m_deadEntries = 0;
    m_pending = 0;
    dropFileBytesWhenRead();
    for (auto &[key, slot] : removed) {
        if (Record *record = recordOf(slot.value()))
            RecordBinding::unbind(*record);
    }
    QPointer<Box> self(this);
    for (const auto &[key, slot] : removed) {
        if (!self)
            break;
        emit changed(key, StoreValue(), true);
    }
    return int(removed.size());
}

bool Box::shouldCompact() const
{
    if (m_compactionFailed || m_deadEntries <= 60)
        return false;
    if (m_contents.empty())
        return true;
    return double(m_deadEntries) / double(m_contents.size()) > 0.15;
}

namespace box_compaction {

// Copies the live entries (offset and length in `in`, by offset) into
// `out` one after the other from `outAt`, byte for byte; gives where the
// copy ends.
StoreStatus copyLiveEntries(int in, int out, const std::vector<std::pair<qint64, qint64>> &live, qint64 *copied,
                            const QString &dataPath, const QString &compactionPath, qint64 outAt = 0)
{
    // Live entries mostly lie next to one another: each run of adjacent
    // entries is copied as one range, in large pieces, rather than entry by
    // entry. The bytes written are the same.
    QByteArray copyBuffer(copyBufferSize, Qt::Uninitialized);
    qint64 written = outAt;
    // The kernel copies between the two files without bringing the bytes
    // up here; where it cannot (another file system kind), the copy goes
    // through the buffer.
    bool kernelCopy = true;
    auto copyRange = [&](qint64 at, qint64 left) -> StoreStatus {
        while (left > 0 && kernelCopy) {
            loff_t from = loff_t(at);
            loff_t to = loff_t(written);
            const ssize_t n = ::copy_file_range(in, &from, out, &to, size_t(left), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF)) {
                kernelCopy = false;
                break;
            }
            if (n < 0)
                return ioFailure(QStringLiteral("Could not compact box: ")
                                 + systemError(QStringLiteral("cannot copy"), dataPath));
            if (n == 0)
                return ioFailure(QStringLiteral("Could not compact box: Unexpected EOF."));
            written += n;
            left -= n;
            at += n;
        }
        while (left > 0) {
            const ssize_t n = ::pread(in, copyBuffer.data(), size_t(std::min<qint64>(left, copyBufferSize)), off_t(at));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return ioFailure(QStringLiteral("Could not compact box: ")
                                 + systemError(QStringLiteral("cannot read"), dataPath));
            if (n == 0)
                return ioFailure(QStringLiteral("Could not compact box: Unexpected EOF."));
            if (!FileIo::writeAll(out, copyBuffer.constData(), n, written))
                return ioFailure(QStringLiteral("Could not compact box: ")
                                 + systemError(QStringLiteral("cannot write"), compactionPath));
            written += n;
            left -= n;
            at += n;
        }
        return {};
    };
    // Short runs (records changed one at a time lie between dead entries)
    // would cost a system call each: they are gathered through two buffers,
    // the file read forward in large pieces, the copy written in large ones.
    QByteArray gathered;
    gathered.reserve(copyBufferSize);
    QByteArray window(copyBufferSize, Qt::Uninitialized);
    qint64 windowAt = 0;
    qint64 windowLength = 0;
    auto flushGathered = [&]() -> StoreStatus {
        if (gathered.isEmpty())
            return {};
        if (!FileIo::writeAll(out, gathered.constData(), gathered.size(), written))
            return ioFailure(QStringLiteral("Could not compact box: ")
                             + systemError(QStringLiteral("cannot write"), compactionPath));
        written += gathered.size();
        gathered.clear();
        return {};
    };
    auto gather = [&](qint64 at, qint64 left) -> StoreStatus {
        while (left > 0) {
            if (at < windowAt || at >= windowAt + windowLength) {
                ssize_t n = 0;
                do
                    n = ::pread(in, window.data(), size_t(copyBufferSize), off_t(at));
                while (n < 0 && errno == EINTR);
                if (n < 0)
                    return ioFailure(QStringLiteral("Could not compact box: ")
                                     + systemError(QStringLiteral("cannot read"), dataPath));
                if (n == 0)
                    return ioFailure(QStringLiteral("Could not compact box: Unexpected EOF."));
                windowAt = at;
                windowLength = n;
            }
            const qint64 take = std::min(left, windowAt + windowLength - at);
            gathered.append(window.constData() + (at - windowAt), qsizetype(take));
            at += take;
            left -= take;
            if (gathered.size() >= copyBufferSize) {
                if (StoreStatus status = flushGathered(); !status)
                    return status;
            }
        }
        return {};
    };
    size_t first = 0;
    while (first < live.size()) {
        const qint64 runStart = live[first].first;
        qint64 runEnd = runStart + live[first].second;
        size_t next = first + 1;
        while (next < live.size() && live[next].first == runEnd) {
            runEnd += live[next].second;
            ++next;
        }
        StoreStatus status;
        if (runEnd - runStart < copyBufferSize) {
            status = gather(runStart, runEnd - runStart);
        } else {
            status = flushGathered();
            if (status)
                status = copyRange(runStart, runEnd - runStart);
        }
        if (!status)
            return status;
        first = next;
    }
    if (StoreStatus status = flushGathered(); !status)
        return status;
    *copied = written;
    return {};
}

// The digest (BoxFormat::digestStep) of `entries` (offset, length; by
// offset) of the file `fd`, continuing `digest`: their lengths and checksums
// are read through a window, the file forward in large pieces. False when
// one no longer starts with its length: the file is not the one the box
// wrote (another program cut or wrote over it).
bool digestOfEntries(int fd, const std::vector<std::pair<qint64, qint64>> &entries, quint64 *digest)
{
    QByteArray window;
    qint64 windowAt = 0;
    auto load = [&](qint64 at, quint32 *value) {
        if (at < windowAt || at + 4 > windowAt + window.size()) {
            window.resize(copyBufferSize);
            const ssize_t n = ::pread(fd, window.data(), size_t(window.size()), off_t(at));
            if (n < 4)
                return false;
            window.resize(qsizetype(n));
            windowAt = at;
        }
        *value = BoxFormat::readUint32(window.constData() + (at - windowAt));
        return true;
    };
    for (const auto &[at, length] : entries) {
        quint32 stored = 0;
        quint32 crc = 0;
        if (length < 8 || !load(at, &stored) || stored != quint32(length) || !load(at + length - 4, &crc))
            return false;
        *digest = BoxFormat::digestStep(*digest, quint32(length), crc);
    }
    return true;
}

// The entries one after another in `bytes` (a run of the file), with their
// offsets counted from `at`; nothing when one is cut.
std::optional<std::vector<std::pair<qint64, qint64>>> entriesIn(const QByteArray &bytes, qint64 at)
{
    std::vector<std::pair<qint64, qint64>> entries;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        if (bytes.size() - pos < 8)
            return std::nullopt;
        const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData() + pos);
        const qint64 length = qint64(quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24);
        if (length < 8 || length > bytes.size() - pos)
            return std::nullopt;
        entries.emplace_back(at + pos, length);
        pos += qsizetype(length);
    }
    return entries;
}

// The live entries of a box, by offset.
template <class Contents>
std::vector<std::pair<qint64, qint64>> liveEntries(const Contents &contents)
{
    std::vector<std::pair<qint64, qint64>> live;
    live.reserve(contents.size());
    for (const auto &[key, slot] : contents)
        live.emplace_back(slot.offset, slot.length);
    std::sort(live.begin(), live.end());
    return live;
}

} // namespace box_compaction

StoreStatus Box::compact()
{
    const std::vector<std::pair<qint64, qint64>> live = box_compaction::liveEntries(m_contents);
    const int out = createCompactionFile();
    if (out < 0)
        return ioFailure(QStringLiteral("Could not compact box: ")
                         + systemError(QStringLiteral("cannot create"), m_compactionPath));
    qint64 written = 0;
    if (StoreStatus status = box_compaction::copyLiveEntries(m_fd, out, live, &written, m_dataPath, m_compactionPath);
        !status) {
        ::close(out);
        return status;
    }
    if (FileIo::flushAll(out) != 0) {
        ::close(out);
        return ioFailure(QStringLiteral("Could not compact box: ")
                         + systemError(QStringLiteral("cannot write"), m_compactionPath));
    }
    ::close(out);
    if (StoreStatus status = swapInCompaction(); !status)
        return status;

    // Entries keep their order: each one's new offset follows from the lengths before it.
    std::vector<Slot *> ordered;
    ordered.reserve(m_contents.size());
    for (auto &[key, slot] : m_contents)
        ordered.push_back(&slot);
    std::sort(ordered.begin(), ordered.end(), [](const Slot *a, const Slot *b) { return a->offset < b->offset; });
    qint64 offset = 0;
    for (Slot *slot : ordered) {
        slot->offset = offset;
        offset += slot->length;
    }
    m_end = offset;
    m_flushedEnd = m_end;
    m_syncedEnd = m_end; // the copy was flushed before its swap
    m_deadEntries = 0;
    return {};
}

StoreStatus Box::swapInCompaction()
{
    // The journal's writes name places in the file the copy replaces: every
    // box holds them on the disk before the swap, and the log starts again.
    if (m_store) {
        if (StoreStatus status = m_store->checkpoint(); !status)
            return status;
    }
    // The old file stays open until the copy has its name: its last
    // descriptor then goes on a worker, and with it the freeing of its
    // blocks (long for a large file), not on this thread.
    const bool renamed =
        FileIo::rename(encodedPath(m_compactionPath).constData(), encodedPath(m_dataPath).constData()) == 0;
    if (!renamed)
        return ioFailure(QStringLiteral("Could not compact box: ")
                         + systemError(QStringLiteral("cannot rename"), m_compactionPath));
    // The new name on the disk: a power cut leaves the old file or the copy,
    // both whole.
    if (FileIo::flushDirectory(QFile::encodeName(QFileInfo(m_dataPath).absolutePath()).constData()) != 0)
        Log::warn(QStringLiteral("[Box] ") + systemError(QStringLiteral("Cannot flush the folder of"), m_dataPath));
    const int old = m_fd;
    m_fd = OwnFiles::open(m_dataPath, O_RDWR | O_CREAT).fd;
    try {
        std::thread([old] { ::close(old); }).detach();
    } catch (const std::system_error &) {
        ::close(old);
    }
    if (m_fd < 0) {
        const StoreStatus status = ioFailure(systemError(QStringLiteral("Cannot reopen"), m_dataPath));
        closeFiles();
        return status;
    }
    // Another file: the sidecar described the one before it.
    FileIo::remove(encodedPath(m_sidecarPath).constData());
    m_sidecarCovered = 0;
    m_sidecarMatched = false;
    return {};
}

void Box::startCompactionCopy()
{
    // Here only a walk over the keys: the sort by offset, the copy and its
    // flush to the disk are the worker's.
    auto copy = std::make_shared<CompactionCopy>();
    copy->live.reserve(m_contents.size());
    for (const auto &[key, slot] : m_contents)
        copy->live.emplace_back(slot.offset, slot.length);
    copy->snapshotEnd = m_end;
    copy->covered = m_end;
    copy->deadAtSnapshot = m_deadEntries;
    m_copy = copy;
    const QString dataPath = m_dataPath;
    const QString compactionPath = m_compactionPath;
    Box *self = this;
    m_compaction = std::make_unique<BoxJob>([copy, dataPath, compactionPath, self](const std::atomic<bool> &stop) {
        std::vector<size_t> order(copy->live.size());
        std::iota(order.begin(), order.end(), size_t(0));
        std::sort(order.begin(), order.end(),
                  [&live = copy->live](size_t a, size_t b) { return live[a].first < live[b].first; });
        std::vector<std::pair<qint64, qint64>> byOffset;
        byOffset.reserve(order.size());
        std::vector<qint64> copiedAt(order.size());
        qint64 at = 0;
        for (const size_t i : order) {
            byOffset.push_back(copy->live[i]);
            copiedAt[i] = at;
            at += copy->live[i].second;
        }
        StoreStatus status;
        qint64 written = 0;
        const int in = OwnFiles::open(dataPath, O_RDONLY).fd;
        const int out = box_files::createAnew(compactionPath);
        if (in < 0)
            status = ioFailure(QStringLiteral("Could not compact box: ")
                               + systemError(QStringLiteral("cannot read"), dataPath));
        else if (out < 0)
            status = ioFailure(QStringLiteral("Could not compact box: ")
                               + systemError(QStringLiteral("cannot create"), compactionPath));
        else
            status = box_compaction::copyLiveEntries(in, out, byOffset, &written, dataPath, compactionPath);
        if (status && FileIo::flushAll(out) != 0)
            status = ioFailure(QStringLiteral("Could not compact box: ")
                               + systemError(QStringLiteral("cannot write"), compactionPath));
        // What the sidecar of the new file will say of the part copied here.
        quint64 digest = 0;
        const bool digested = status && !stop.load() && box_compaction::digestOfEntries(in, byOffset, &digest);
        if (status && !stop.load() && !digested)
            status = ioFailure(QStringLiteral("Could not compact box: its entries are no longer where it wrote them in ")
                               + dataPath + QStringLiteral(" (changed by another program)."));
        if (in >= 0)
            ::close(in);
        if (out >= 0)
            ::close(out);
        if (stop.load())
            return;
        {
            std::lock_guard<std::mutex> lock(copy->mutex);
            copy->copiedAt = std::move(copiedAt);
            copy->liveBytes = written;
            copy->written = written;
            copy->digest = digest;
            copy->entries = qint64(byOffset.size());
            copy->digested = digested;
            copy->error = status ? QString() : status.errorString();
            copy->done = true;
        }
        compactionReached(0);
        QMetaObject::invokeMethod(
            self, [self] { self->takeCompactionCopy(); }, Qt::QueuedConnection);
    });
}

namespace box_compaction {

// Appends the data file's bytes [from, to) to the copy (`written` bytes
// long so far), adds their entries to the digest, and flushes the copy.
StoreStatus catchUp(const QString &dataPath, const QString &compactionPath, qint64 from, qint64 to, qint64 written,
                    quint64 *digest, qint64 *entries, bool *digested)
{
    const int in = OwnFiles::open(dataPath, O_RDONLY).fd;
    if (in < 0)
        return ioFailure(QStringLiteral("Could not compact box: ")
                         + systemError(QStringLiteral("cannot read"), dataPath));
    QByteArray tail(qsizetype(to - from), Qt::Uninitialized);
    const bool read = FileIo::readAll(in, tail.data(), tail.size(), from);
    ::close(in);
    if (!read)
        return ioFailure(QStringLiteral("Could not compact box: ")
                         + systemError(QStringLiteral("cannot read"), dataPath));
    if (*digested) {
        const std::optional<std::vector<std::pair<qint64, qint64>>> inTail = entriesIn(tail, 0);
        *digested = inTail.has_value();
        if (inTail) {
            for (const auto &[at, length] : *inTail) {
                const auto *b = reinterpret_cast<const unsigned char *>(tail.constData() + at + length - 4);
                *digest = BoxFormat::digestStep(*digest, quint32(length),
                                                quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16
                                                    | quint32(b[3]) << 24);
            }
            *entries += qint64(inTail->size());
        }
    }
    const int out = OwnFiles::open(compactionPath, O_WRONLY).fd;
    if (out < 0)
        return ioFailure(QStringLiteral("Could not compact box: ")
                         + systemError(QStringLiteral("cannot write"), compactionPath));
    const bool copied = FileIo::writeAll(out, tail.constData(), tail.size(), written) && FileIo::flushData(out) == 0;
    ::close(out);
    if (!copied)
        return ioFailure(QStringLiteral("Could not compact box: ")
                         + systemError(QStringLiteral("cannot write"), compactionPath));
    return {};
}

} // namespace box_compaction

void Box::takeCompactionCopy()
{
    const std::shared_ptr<CompactionCopy> copy = m_copy;
    if (!copy)
        return;
    if (m_store && m_store->inAction()) {
        // Held writes are not in the file yet: the swap waits for them.
        QMetaObject::invokeMethod(
            this, [this] { takeCompactionCopy(); }, Qt::QueuedConnection);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(copy->mutex);
        if (!copy->done || copy->taken)
            return;
    }
    m_compaction.reset();
    auto failed = [this](const QString &error) {
        m_copy.reset();
        FileIo::remove(encodedPath(m_compactionPath).constData());
        m_compactionFailed = true;
        Log::error(QStringLiteral("[Box] ") + error);
    };
    if (!copy->error.isEmpty() || !isOpen())
        return failed(copy->error);
    if (!m_backlog.isEmpty())
        return failed(QStringLiteral("Could not compact box %1: committed writes are not in its file yet.").arg(m_name));
    // The bytes before the file's end stay as they are now (a write held
    // later goes after them, and one taken back cuts the file back to where
    // it began): what was written while the copy went on is appended to it
    // and flushed by a worker, and the swap waits again, until nothing new
    // came meanwhile. Past a few such steps (the box is written all the
    // time) the last one is done here.
    constexpr int catchUpsOnAWorker = 4;
    const qint64 from = copy->covered;
    const qint64 to = m_end;
    if (to > from) {
        const qint64 written = copy->written;
        const QString dataPath = m_dataPath;
        const QString compactionPath = m_compactionPath;
        auto step = [copy, dataPath, compactionPath, from, to, written] {
            quint64 digest = copy->digest;
            qint64 entries = copy->entries;
            bool digested = copy->digested;
            const StoreStatus status =
                box_compaction::catchUp(dataPath, compactionPath, from, to, written, &digest, &entries, &digested);
            std::lock_guard<std::mutex> lock(copy->mutex);
            copy->covered = to;
            copy->written = written + (to - from);
            copy->digest = digest;
            copy->entries = entries;
            copy->digested = digested;
            copy->error = status ? QString() : status.errorString();
            copy->done = true;
            ++copy->catchUps;
            compactionReached(1);
        };
        {
            std::lock_guard<std::mutex> lock(copy->mutex);
            copy->done = false;
        }
        if (copy->catchUps < catchUpsOnAWorker) {
            Box *self = this;
            m_compaction = std::make_unique<BoxJob>([step, self](const std::atomic<bool> &stop) {
                step();
                if (!stop.load())
                    QMetaObject::invokeMethod(
                        self, [self] { self->takeCompactionCopy(); }, Qt::QueuedConnection);
            });
            return;
        }
        step();
        if (!copy->error.isEmpty())
            return failed(copy->error);
    }
    {
        std::lock_guard<std::mutex> lock(copy->mutex);
        copy->taken = true;
    }

    // Where each record lies in the copy, in key order. A record unchanged
    // since the copy began (before snapshotEnd) is one of the copy's, met
    // in the same order; one written since lies in what was appended.
    std::vector<qint64> offsets;
    offsets.reserve(m_contents.size());
    size_t next = 0;
    const qint64 moved = copy->liveBytes - copy->snapshotEnd;
    for (const auto &[key, slot] : m_contents) {
        if (slot.offset >= copy->snapshotEnd) {
            offsets.push_back(slot.offset + moved);
            continue;
        }
        while (next < copy->live.size() && copy->live[next].first != slot.offset)
            ++next;
        if (next == copy->live.size())
            return failed(QStringLiteral("Could not compact box: an entry is not in the copy."));
        offsets.push_back(copy->copiedAt[next++]);
    }
    // The new file is described by a sidecar at once, when everything in it
    // is known to read: no check of the old file still going on, nothing
    // waiting to be set aside.
    const bool describe = copy->digested && !m_checkResult && m_unreadable.isEmpty();
    const qint64 end = copy->written;
    m_copy.reset();
    compactionReached(2);
    if (StoreStatus swapped = swapInCompaction(); !swapped)
        return failed(swapped.errorString());
    compactionReached(3);
    auto offset = offsets.cbegin();
    for (auto &[key, slot] : m_contents)
        slot.offset = *offset++;
    m_end = end;
    m_flushedEnd = m_end;
    m_syncedEnd = m_end; // the copy was flushed before its swap
    m_deadEntries = std::max(0, m_deadEntries - copy->deadAtSnapshot);
    if (describe && isLarge(end)) {
        // Written by a worker; a stop before it is in place leaves no
        // sidecar, and the next opening checks the file.
        m_checkedEnd = end;
        m_sidecarCovered = end;
        m_sidecarEntries = copy->entries;
        m_sidecarDigest = copy->digest;
        m_sidecarMatched = true;
        scheduleSidecar();
    }
}

void BoxTesting::setWriteFailure(std::function<bool(const QString &boxName)> fails)
{
    writeFailure() = std::move(fails);
}

void BoxTesting::setCompactionHook(std::function<void(int stage)> hook)
{
    compactionHook() = std::move(hook);
}

void BoxTesting::setTurnWriteFailure(std::function<bool(const QString &boxName)> fails)
{
    turnWriteFailure() = std::move(fails);
}
