#include "box.h"
#include "box_testing.h"

#include "box_format.h"
#include "file_io.h"
#include "own_files.h"
#include "record_store.h"
#include "type_adapter.h"
#include "write_journal.h"

#include "platform/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

} // namespace

Box::Box(RecordStore *store, const QString &name, const QString &directory, const TypeAdapter *adapter,
         const TypeRegistry *registry)
    : QObject(store), m_store(store), m_name(name), m_adapter(adapter), m_registry(registry)
{
    const QDir dir(directory);
    m_dataPath = dir.filePath(RecordStore::dataFileName(name));
    m_compactionPath = dir.filePath(RecordStore::compactionFileName(name));
    m_lockPath = dir.filePath(RecordStore::lockFileName(name));
}

Box::~Box()
{
    release();
}

void Box::release()
{
    closeFiles();
    for (auto &[key, slot] : m_contents) {
        if (Record *record = recordOf(slot.value))
            RecordBinding::unbind(*record);
    }
    m_contents.clear();
    m_pending = 0;
    dropFileBytesWhenRead();
}

const StoreValue &Box::decode(const StoreKey &key, const Slot &slot) const
{
    // The entry was checked at opening: it reads.
    BoxTextShare::Scope shared(m_fileTexts.get());
    BoxReader reader(m_fileBytes.constData() + slot.source + 4, slot.length - 8, m_registry);
    (void)reader.readKey();
    slot.value = reader.readValue();
    slot.source = -1;
    if (reader.failed())
        Log::error(QStringLiteral("[Box] %1, key %2: %3").arg(m_name, key.toString(), reader.errorString()));
    if (Record *record = recordOf(slot.value))
        RecordBinding::bind(*record, const_cast<Box *>(this), key);
    --m_pending;
    dropFileBytesWhenRead();
    return slot.value;
}

void Box::dropFileBytesWhenRead() const
{
    if (m_pending > 0)
        return;
    m_fileBytes = QByteArray();
    m_fileTexts.reset();
}

StoreStatus Box::open()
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
        if (::unlink(encodedPath(m_lockPath).constData()) == 0)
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
        ::unlink(encodedPath(m_compactionPath).constData());
    } else if (data == OwnFiles::Kind::None && compaction == OwnFiles::Kind::Foreign) {
        if (StoreStatus status = setAsideForeign(m_compactionPath); !status) {
            closeFiles();
            return status;
        }
    } else if (data == OwnFiles::Kind::None && compaction == OwnFiles::Kind::Regular) {
        Log::write(QStringLiteral("Restoring compacted file."));
        if (::rename(encodedPath(m_compactionPath).constData(), encodedPath(m_dataPath).constData()) != 0) {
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
    // Sized exactly (resize() would round the block up): the bytes may be
    // kept while records are left in them.
    QByteArray bytes(qsizetype(info.st_size), Qt::Uninitialized);
    BoxFormat::adviseLargePages(bytes);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(m_fd, bytes.data() + got, size_t(bytes.size() - got), off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const StoreStatus status = ioFailure(QStringLiteral("Cannot read"), m_dataPath);
            closeFiles();
            return status;
        }
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);

    BoxFormat::WalkResult walked = readEntries(bytes);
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
        const qsizetype parts = walked.setAside.size();
        walked = readEntries(bytes);
        m_store->noteSetAside({m_name, length(), parts, copy, {}});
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
        m_store->noteSetAside({m_name, length(), 1, copy.value(), {}});
    }
    if (m_pending > 0) {
        m_fileTexts = std::make_unique<BoxTextShare>(bytes.size());
        m_fileBytes = std::move(bytes);
    }

    m_end = walked.goodEnd;
    if (walked.damaged && ::ftruncate(m_fd, off_t(m_end)) != 0)
        Log::warn(QStringLiteral("[Box] ") + systemError(QStringLiteral("Cannot truncate"), m_dataPath));
    return {};
}

StoreStatus Box::setAsideForeign(const QString &path)
{
    const QString what = OwnFiles::describe(path);
    const std::optional<QString> aside = OwnFiles::setAside(path, m_store->now());
    if (!aside)
        return ioFailure(QStringLiteral("Cannot set aside"), path);
    Log::warn(
        QStringLiteral("[Box] Box « %1 » : %2 était à la place de %3 ; mis de côté sous %4 sans toucher à sa cible, "
                       "la box repart vide")
            .arg(m_name, what, QFileInfo(path).fileName(), *aside));
    m_store->noteSetAside({m_name, 0, 1, *aside, what});
    return {};
}

StoreResult<QString> Box::keepCopy(const QByteArray &bytes)
{
    QString copy =
        m_dataPath + QStringLiteral(".corrupt-") + m_store->now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // Never over an earlier copy.
    const QString stem = copy;
    int fd = -1;
    for (int n = 1; fd < 0; ++n) {
        fd = ::open(encodedPath(copy).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return ioFailure(QStringLiteral("Cannot keep a copy of"), m_dataPath);
        if (fd < 0)
            copy = stem + QStringLiteral("-%1").arg(n);
    }
    const bool copied = FileIo::writeAll(fd, bytes.constData(), bytes.size(), 0) && ::fsync(fd) == 0;
    const int copyErrno = errno;
    ::close(fd);
    if (!copied) {
        ::unlink(encodedPath(copy).constData());
        errno = copyErrno;
        return ioFailure(QStringLiteral("Cannot keep a copy of"), m_dataPath);
    }
    return copy;
}

int Box::createCompactionFile()
{
    // Made anew, never opened through what stands there (a link goes).
    if (::unlink(encodedPath(m_compactionPath).constData()) != 0 && errno != ENOENT)
        return -1;
    const OwnFiles::Opened out = OwnFiles::open(m_compactionPath, O_WRONLY | O_CREAT | O_EXCL);
    errno = out.error;
    return out.fd;
}

BoxFormat::WalkResult Box::readEntries(const QByteArray &bytes)
{
    m_contents.clear();
    m_keyCounter = -1;
    m_deadEntries = 0;
    m_pending = 0;
    QList<BoxFormat::SetAside> foreign; // values not of the box's class
    // Records of the box's class are checked now and built when first read.
    BoxFormat::WalkResult walked = BoxFormat::walk(
        bytes.constData(), bytes.size(), m_registry,
        [this, &foreign](BoxFormat::Entry &entry) {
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
            const bool above = m_contents.empty() || m_contents.rbegin()->first < entry.key;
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
                it = m_contents.emplace_hint(m_contents.end(), entry.key, std::move(slot));
            } else {
                it = m_contents.emplace(entry.key, std::move(slot)).first;
            }
            if (record)
                RecordBinding::bind(*record, this, it->first);
        },
        m_adapter);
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
        ::unlink(encodedPath(copy).constData());
        return failure;
    };
    const int out = createCompactionFile();
    if (out < 0)
        return notRewritten();
    const bool written = FileIo::writeAll(out, cleaned.constData(), cleaned.size(), 0) && ::fsync(out) == 0;
    const int writeErrno = errno;
    ::close(out);
    if (!written || ::rename(encodedPath(m_compactionPath).constData(), encodedPath(m_dataPath).constData()) != 0) {
        if (!written)
            errno = writeErrno;
        const StoreStatus failure = notRewritten();
        ::unlink(encodedPath(m_compactionPath).constData());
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
        ::unlink(encodedPath(m_lockPath).constData());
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
    return valueOf(it->first, it->second);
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
    for (const auto &[key, slot] : m_contents)
        out.append(valueOf(key, slot));
    return out;
}

QList<std::pair<StoreKey, StoreValue>> Box::toMap() const
{
    QList<std::pair<StoreKey, StoreValue>> out;
    out.reserve(qsizetype(m_contents.size()));
    for (const auto &[key, slot] : m_contents)
        out.append({key, valueOf(key, slot)});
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
        if (!BoxFormat::appendEntry(buffer, change.key, change.value ? &*change.value : nullptr, m_registry, &error))
            return StoreStatus::failure(error.contains(QLatin1String("initialized")) ? StoreError::Initialization
                                                                                     : StoreError::Type,
                                        error);
        frames.emplace_back(start, buffer.size() - start);
    }

    // What the keys hold on disk goes to the journal first, so that a stop
    // before the action ends takes this write back whole.
    if (m_store && m_store->journal().noting()) {
        QByteArray previous;
        for (const Change &change : changes) {
            const auto it = m_contents.find(change.key);
            if (it == m_contents.end()) {
                QString error;
                if (!BoxFormat::appendEntry(previous, change.key, nullptr, m_registry, &error))
                    return StoreStatus::failure(StoreError::Key, error);
                continue;
            }
            const Slot &slot = it->second;
            if (slot.source >= 0) {
                previous.append(m_fileBytes.constData() + slot.source, slot.length);
                continue;
            }
            const qsizetype at = previous.size();
            previous.resize(at + slot.length);
            if (!FileIo::readAll(m_fd, previous.data() + at, slot.length, slot.offset))
                return ioFailure(systemError(QStringLiteral("Cannot read"), m_dataPath));
        }
        if (StoreStatus status = m_store->journal().note(m_name, m_adapter ? m_adapter->typeId() : -1, previous); !status)
            return status;
    }

    // In memory at once, remembering what was there.
    struct Undo
    {
        StoreKey key;
        std::optional<Slot> previous;
    };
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
            previousRecord = recordOf(step.previous->value);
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

    ++m_appends;
    const bool refused = writeFailure() && writeFailure()(m_name);
    if (refused)
        errno = EIO;
    if (refused || !FileIo::writeAll(m_fd, buffer.constData(), buffer.size(), m_end)) {
        const StoreStatus failure = ioFailure(systemError(QStringLiteral("Cannot write"), m_dataPath));
        // Bytes that did reach the file must not come back at the next open.
        if (::ftruncate(m_fd, off_t(m_end)) != 0)
            Log::warn(QStringLiteral("[Box] ") + systemError(QStringLiteral("Cannot truncate"), m_dataPath));
        else if (m_store && m_store->journal().noting())
            m_store->journal().dropLastNote();
        for (auto step = undo.rbegin(); step != undo.rend(); ++step) {
            auto it = m_contents.find(step->key);
            Record *current = it != m_contents.end() ? recordOf(it->second.value) : nullptr;
            Record *previous = step->previous ? recordOf(step->previous->value) : nullptr;
            if (current && current != previous)
                RecordBinding::unbind(*current);
            if (step->previous) {
                if (step->previous->source >= 0)
                    ++m_pending;
                if (it != m_contents.end())
                    it->second = *step->previous;
                else
                    m_contents.emplace(step->key, *step->previous);
                if (previous)
                    RecordBinding::bind(*previous, this, step->key);
            } else if (it != m_contents.end()) {
                m_contents.erase(it);
            }
        }
        m_keyCounter = counterBefore;
        m_deadEntries = deadBefore;
        return failure;
    }
    m_end += buffer.size();
    undo.clear();
    dropFileBytesWhenRead();

    // The write has finished: watchers hear of it now, and a watcher that
    // writes from its handler appends after this write.
    QPointer<Box> self(this);
    for (const Change &change : changes) {
        if (!self)
            break;
        emit changed(change.key, change.value ? *change.value : StoreValue(), !change.value);
    }
    if (!self || !isOpen())
        return {};

    // The entries are written; a failed compaction does not undo that.
    (void)compactIfDue();
    return {};
}

StoreStatus Box::compactIfDue()
{
    if (s_compactionDeferrals > 0 || !isOpen() || !shouldCompact())
        return {};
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
    // The journal cannot give back what an emptied box held: what the action
    // wrote before stays as written.
    if (m_store)
        m_store->journal().commit();
    if (::ftruncate(m_fd, 0) != 0)
        return ioFailure(systemError(QStringLiteral("Cannot empty"), m_dataPath));
    m_end = 0;
    Contents removed;
    removed.swap(m_contents);
    m_keyCounter = -1;
    m_deadEntries = 0;
    m_pending = 0;
    dropFileBytesWhenRead();
    for (auto &[key, slot] : removed) {
        if (Record *record = recordOf(slot.value))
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

StoreStatus Box::compact()
{
    std::vector<Slot *> live;
    live.reserve(m_contents.size());
    for (auto &[key, slot] : m_contents)
        live.push_back(&slot);
    std::sort(live.begin(), live.end(), [](const Slot *a, const Slot *b) { return a->offset < b->offset; });

    const int out = createCompactionFile();
    if (out < 0)
        return ioFailure(QStringLiteral("Could not compact box: ")
                         + systemError(QStringLiteral("cannot create"), m_compactionPath));

    // Live entries mostly lie next to one another: each run of adjacent
    // entries is copied as one range, in large pieces, rather than entry by
    // entry. The bytes written are the same.
    QByteArray copyBuffer(copyBufferSize, Qt::Uninitialized);
    qint64 written = 0;
    // The kernel copies between the two files without bringing the bytes
    // up here; where it cannot (another file system kind), the copy goes
    // through the buffer.
    bool kernelCopy = true;
    auto copyRange = [&](qint64 at, qint64 left) -> StoreStatus {
        while (left > 0 && kernelCopy) {
            loff_t from = loff_t(at);
            loff_t to = loff_t(written);
            const ssize_t n = ::copy_file_range(m_fd, &from, out, &to, size_t(left), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF)) {
                kernelCopy = false;
                break;
            }
            if (n < 0)
                return ioFailure(QStringLiteral("Could not compact box: ")
                                 + systemError(QStringLiteral("cannot copy"), m_dataPath));
            if (n == 0)
                return ioFailure(QStringLiteral("Could not compact box: Unexpected EOF."));
            written += n;
            left -= n;
            at += n;
        }
        while (left > 0) {
            const ssize_t n = ::pread(m_fd, copyBuffer.data(), size_t(std::min<qint64>(left, copyBufferSize)), off_t(at));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return ioFailure(QStringLiteral("Could not compact box: ")
                                 + systemError(QStringLiteral("cannot read"), m_dataPath));
            if (n == 0)
                return ioFailure(QStringLiteral("Could not compact box: Unexpected EOF."));
            if (!FileIo::writeAll(out, copyBuffer.constData(), n, written))
                return ioFailure(QStringLiteral("Could not compact box: ")
                                 + systemError(QStringLiteral("cannot write"), m_compactionPath));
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
                             + systemError(QStringLiteral("cannot write"), m_compactionPath));
        written += gathered.size();
        gathered.clear();
        return {};
    };
    auto gather = [&](qint64 at, qint64 left) -> StoreStatus {
        while (left > 0) {
            if (at < windowAt || at >= windowAt + windowLength) {
                ssize_t n = 0;
                do
                    n = ::pread(m_fd, window.data(), size_t(copyBufferSize), off_t(at));
                while (n < 0 && errno == EINTR);
                if (n < 0)
                    return ioFailure(QStringLiteral("Could not compact box: ")
                                     + systemError(QStringLiteral("cannot read"), m_dataPath));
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
        const qint64 runStart = live[first]->offset;
        qint64 runEnd = runStart + live[first]->length;
        size_t next = first + 1;
        while (next < live.size() && live[next]->offset == runEnd) {
            runEnd += live[next]->length;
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
        if (!status) {
            ::close(out);
            return status;
        }
        first = next;
    }
    if (StoreStatus status = flushGathered(); !status) {
        ::close(out);
        return status;
    }
    if (::fsync(out) != 0) {
        ::close(out);
        return ioFailure(QStringLiteral("Could not compact box: ")
                         + systemError(QStringLiteral("cannot write"), m_compactionPath));
    }
    ::close(out);

    ::close(m_fd);
    m_fd = -1;
    const bool renamed =
        ::rename(encodedPath(m_compactionPath).constData(), encodedPath(m_dataPath).constData()) == 0;
    const int renameErrno = errno;
    m_fd = OwnFiles::open(m_dataPath, O_RDWR | O_CREAT).fd;
    if (m_fd < 0) {
        const StoreStatus status = ioFailure(systemError(QStringLiteral("Cannot reopen"), m_dataPath));
        closeFiles();
        return status;
    }
    if (!renamed) {
        errno = renameErrno;
        return ioFailure(QStringLiteral("Could not compact box: ")
                         + systemError(QStringLiteral("cannot rename"), m_compactionPath));
    }

    qint64 offset = 0;
    for (Slot *slot : live) {
        slot->offset = offset;
        offset += slot->length;
    }
    m_end = offset;
    m_deadEntries = 0;
    return {};
}

void BoxTesting::setWriteFailure(std::function<bool(const QString &boxName)> fails)
{
    writeFailure() = std::move(fails);
}
