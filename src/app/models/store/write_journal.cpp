#include "write_journal.h"

#include "box.h"
#include "box_format.h"
#include "file_io.h"
#include "own_files.h"
#include "record_store.h"

#include "platform/log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace write_journal {

void putUint32(QByteArray &out, quint32 value)
{
    const char bytes[4] = {char(value & 0xff), char((value >> 8) & 0xff), char((value >> 16) & 0xff),
                           char((value >> 24) & 0xff)};
    out.append(bytes, 4);
}

void putUint16(QByteArray &out, quint16 value)
{
    const char bytes[2] = {char(value & 0xff), char((value >> 8) & 0xff)};
    out.append(bytes, 2);
}

quint32 readUint32(const char *at)
{
    const auto *b = reinterpret_cast<const unsigned char *>(at);
    return quint32(b[0]) | (quint32(b[1]) << 8) | (quint32(b[2]) << 16) | (quint32(b[3]) << 24);
}

quint16 readUint16(const char *at)
{
    const auto *b = reinterpret_cast<const unsigned char *>(at);
    return quint16(b[0] | (b[1] << 8));
}

QString systemText() { return QString::fromLocal8Bit(std::strerror(errno)); }

struct Entry {
    QString boxName;
    int typeId = -1;
    QByteArray frames;
};

struct Read {
    std::vector<Entry> entries; // every entry that checks, in the order written
    qsizetype end = 0;          // where the last of them ends
    // An entry that does not check although it was written whole, or
    // followed by a whole one: damage, not a stop in the middle of a note (a
    // note is on disk before its box write).
    bool damaged = false;
};

// The file: a header, then the notes of the action in progress. The file is
// used again by every action (never cut back, so a flush writes the notes
// and nothing of the file's own description): an action's notes are written
// over those of the actions before it, and the header's generation tells
// them apart. A note carries its action's stamp (drawn from the file's salt
// and the action's generation) at both its ends; the notes whose stamp is
// that of the generation after the last one ended are the action to take
// back. The header: [magic 8]["salt" u64][last ended generation u64][crc32]
// [4 zeros]. A note: [length u32][stamp u64][type id i16][name size u16]
// [name][frames][crc32 of all before][stamp u64].
//
// A file without the header was written before the file was used again: its
// notes ([length u32][type id i16][name size u16][name][frames][crc32]) fill
// it up to its end.
constexpr char magic[8] = {'T', 'E', 'V', 'O', 'J', 'N', 'L', '2'};
constexpr qsizetype legacyHead = 8;

bool hasMagic(const QByteArray &bytes)
{
    return bytes.size() >= qsizetype(sizeof magic) && std::memcmp(bytes.constData(), magic, sizeof magic) == 0;
}

quint64 readUint64(const char *at)
{
    return quint64(readUint32(at)) | (quint64(readUint32(at + 4)) << 32);
}

void putUint64(QByteArray &out, quint64 value)
{
    putUint32(out, quint32(value & 0xffffffffu));
    putUint32(out, quint32(value >> 32));
}

// Stamps of two generations share no pattern, so that an older note's bytes
// never pass for the current one's.
quint64 stampOf(quint64 salt, quint64 generation)
{
    quint64 z = salt ^ (generation * 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

QByteArray headerBytes(quint64 salt, quint64 ended)
{
    QByteArray header(magic, sizeof magic);
    putUint64(header, salt);
    putUint64(header, ended);
    putUint32(header, BoxFormat::checksum(header.constData(), header.size()));
    putUint32(header, 0);
    return header;
}

struct Header {
    quint64 salt = 0;
    quint64 ended = 0;
};

std::optional<Header> headerOf(const QByteArray &bytes)
{
    if (bytes.size() < WriteJournal::headerSize || !hasMagic(bytes)
        || BoxFormat::checksum(bytes.constData(), 24) != readUint32(bytes.constData() + 24))
        return std::nullopt;
    return Header{readUint64(bytes.constData() + 8), readUint64(bytes.constData() + 16)};
}

// How one layout's notes read: where the name starts, what a note carries
// after its checksum, and the stamp a note must have (none in the old one).
struct Layout {
    qsizetype head = legacyHead;
    qsizetype tail = 0;
    std::optional<quint64> stamp;

    qsizetype smallest() const { return head + 4 + tail; }
    bool stampAt(const char *at) const { return !stamp || readUint64(at) == *stamp; }
};

Layout legacyLayout()
{
    return {};
}

Layout currentLayout(quint64 stamp)
{
    return {legacyHead + 8, 8, stamp};
}

// The note at `at` when it is whole and checks.
std::optional<Entry> entryAt(const QByteArray &bytes, qsizetype at, const Layout &layout)
{
    if (bytes.size() - at < layout.smallest())
        return std::nullopt;
    const char *entry = bytes.constData() + at;
    const quint32 length = readUint32(entry);
    if (length < layout.smallest() || qint64(length) > bytes.size() - at)
        return std::nullopt;
    if (layout.stamp && !layout.stampAt(entry + 4))
        return std::nullopt;
    const char *names = entry + layout.head - 4;
    const quint16 nameSize = readUint16(names + 2);
    const qsizetype checked = qsizetype(length) - layout.tail - 4;
    if (BoxFormat::checksum(entry, checked) != readUint32(entry + checked)
        || layout.head + qint64(nameSize) + 4 + layout.tail > qint64(length))
        return std::nullopt;
    Entry e;
    e.typeId = qint16(readUint16(names));
    e.boxName = QString::fromUtf8(entry + layout.head, nameSize);
    e.frames = QByteArray(entry + layout.head + nameSize, checked - layout.head - nameSize);
    return e;
}

using Plausible = std::function<bool(const Entry &)>;

// Whether a whole entry naming a box of the store starts after `from`: the
// box frames inside a note check as entries do, the box they would name
// does not exist.
bool wholeEntryAfter(const QByteArray &bytes, qsizetype from, const Layout &layout, const Plausible &plausible)
{
    for (qsizetype at = from + 1; at + layout.smallest() <= bytes.size(); ++at) {
        // The stamp first: most places are passed over without a checksum.
        if (layout.stamp && !layout.stampAt(bytes.constData() + at + 4))
            continue;
        if (const std::optional<Entry> e = entryAt(bytes, at, layout); e && plausible(*e))
            return true;
    }
    return false;
}

// Reading stops at the first entry that is cut (the last one, torn by a
// stop: its box write never began) or that does not check. In the file used
// again, what follows the last note is an older action's (another stamp), or
// what a torn note did not cover yet: a note whose closing stamp is there was
// written whole, so one that does not check is damage.
Read readEntries(const QByteArray &bytes, qsizetype from, const Layout &layout, const Plausible &plausible)
{
    Read read;
    qsizetype at = from;
    read.end = at;
    while (bytes.size() - at >= layout.smallest()) {
        const char *entry = bytes.constData() + at;
        const quint32 length = readUint32(entry);
        const bool sized = length >= layout.smallest() && qint64(length) <= bytes.size() - at;
        const bool closed = sized && layout.stamp && layout.stampAt(entry + length - 8);
        if (!sized || !layout.stampAt(entry + 4)) {
            // Cut by a stop (or left as zeros, or an older action's) only
            // when nothing whole follows.
            read.damaged = closed || wholeEntryAfter(bytes, at, layout, plausible);
            return read;
        }
        std::optional<Entry> e = entryAt(bytes, at, layout);
        if (!e) {
            read.damaged = !layout.stamp || closed || wholeEntryAfter(bytes, at, layout, plausible);
            return read;
        }
        read.entries.push_back(std::move(*e));
        at += length;
        read.end = at;
    }
    if (layout.stamp && at < bytes.size())
        read.damaged = wholeEntryAfter(bytes, at - 1, layout, plausible);
    return read;
}

// Notes of another action given the stamp `stamp`.
void restamp(QByteArray &notes, quint64 stamp)
{
    QByteArray stamped;
    putUint64(stamped, stamp);
    qsizetype at = 0;
    while (notes.size() - at >= 28) {
        const qsizetype length = qsizetype(readUint32(notes.constData() + at));
        char *entry = notes.data() + at;
        std::memcpy(entry + 4, stamped.constData(), 8);
        std::memcpy(entry + length - 8, stamped.constData(), 8);
        QByteArray crc;
        putUint32(crc, BoxFormat::checksum(entry, length - 12));
        std::memcpy(entry + length - 12, crc.constData(), 4);
        at += length;
    }
}

// The notes of the action a stop left in `bytes` (the whole file), in
// either layout.
Read readJournal(const QByteArray &bytes, const Plausible &plausible)
{
    if (!hasMagic(bytes))
        return readEntries(bytes, 0, legacyLayout(), plausible);
    const std::optional<Header> header = headerOf(bytes);
    if (!header) {
        Read read;
        read.damaged = true;
        return read;
    }
    return readEntries(bytes, WriteJournal::headerSize, currentLayout(stampOf(header->salt, header->ended + 1)),
                       plausible);
}

// A link (or a fifo, a device) in the journal's place: moved aside by name,
// its target never read nor cut, and told.
bool setAsideForeign(RecordStore *store, const QString &path)
{
    const QString what = OwnFiles::describe(path);
    const std::optional<QString> aside = OwnFiles::setAside(path, store->now());
    if (!aside) {
        Log::error(
            QStringLiteral("[Box] %1 est %2 et ne peut pas être mis de côté : %3").arg(path, what, systemText()));
        return false;
    }
    Log::warn(QStringLiteral("[Box] Le journal des écritures était %1 ; mis de côté sous %2 sans toucher à sa cible")
                  .arg(what, *aside));
    store->noteSetAside({WriteJournal::fileName(), 0, 1, *aside, what});
    return true;
}

} // namespace write_journal

WriteJournal::WriteJournal(RecordStore *store) : m_store(store) {}

WriteJournal::~WriteJournal()
{
    // Closing is no commit point a screen waits for.
    m_waiting.clear();
    commit();
    if (m_fd >= 0)
        ::close(m_fd);
}

QString WriteJournal::fileName()
{
    return QStringLiteral("ecritures_en_cours.journal");
}

void WriteJournal::setDirectory(const QString &directory)
{
    const QString path = QDir(directory).filePath(fileName());
    if (path == m_path)
        return;
    commit();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_end = headerSize;
    m_open = false;
    m_path = path;
}

bool WriteJournal::noting() const
{
    return m_paused == 0 && !m_path.isEmpty() && QThread::currentThread() == m_store->thread();
}

bool WriteJournal::ensureFile()
{
    if (m_fd >= 0) {
        if (m_open || m_headerRead || headerStillHolds())
            return true;
        ::close(m_fd);
        m_fd = -1;
    }
    OwnFiles::Opened opened = OwnFiles::open(m_path, O_RDWR | O_CREAT);
    if (opened.foreign && write_journal::setAsideForeign(m_store, m_path))
        opened = OwnFiles::open(m_path, O_RDWR | O_CREAT | O_EXCL);
    m_fd = opened.fd;
    if (m_fd < 0) {
        errno = opened.error;
        return false;
    }
    const off_t size = ::lseek(m_fd, 0, SEEK_END);
    QByteArray bytes(size > 0 ? qsizetype(size) : 0, Qt::Uninitialized);
    if (!bytes.isEmpty() && !FileIo::readAll(m_fd, bytes.data(), bytes.size(), 0)) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    if (const std::optional<write_journal::Header> header = write_journal::headerOf(bytes)) {
        m_salt = header->salt;
        m_ended = header->ended;
        const write_journal::Read read =
            write_journal::readEntries(bytes, headerSize, write_journal::currentLayout(liveStamp()),
                                       [](const write_journal::Entry &) { return true; });
        if (!read.damaged) {
            // What is there was left by a stop that the start has not played
            // back: it stays, and this action follows it.
            m_end = read.end;
            m_open = !read.entries.empty();
            m_headerRead = true;
            return true;
        }
    }
    if (!bytes.isEmpty()) {
        // Notes the start did not play back, in the old layout or damaged:
        // kept aside whole rather than written over.
        ::close(m_fd);
        m_fd = -1;
        const std::optional<QString> aside = OwnFiles::setAside(m_path, m_store->now());
        if (!aside)
            return false;
        Log::error(QStringLiteral("[Box] Journal des écritures non rejoué gardé dans %1").arg(*aside));
        m_store->noteSetAside({fileName(), 0, 1, *aside, {}});
        opened = OwnFiles::open(m_path, O_RDWR | O_CREAT | O_EXCL);
        m_fd = opened.fd;
        if (m_fd < 0) {
            errno = opened.error;
            return false;
        }
    }
    // A new file: its header first, alone, so that no stop finds notes
    // without it.
    m_salt = QRandomGenerator::system()->generate64();
    m_ended = 0;
    const QByteArray header = write_journal::headerBytes(m_salt, m_ended);
    if (!FileIo::writeAll(m_fd, header.constData(), header.size(), 0)) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    m_end = headerSize;
    m_open = false;
    m_headerRead = true;
    return true;
}

bool WriteJournal::headerStillHolds()
{
    // Between two actions the file may have been written by another start
    // in the same directory, or set aside: its header is read again.
    struct stat open {
    }, named{};
    if (::fstat(m_fd, &open) != 0 || ::stat(QFile::encodeName(m_path).constData(), &named) != 0
        || open.st_ino != named.st_ino || open.st_dev != named.st_dev)
        return false;
    QByteArray header(headerSize, Qt::Uninitialized);
    if (!FileIo::readAll(m_fd, header.data(), header.size(), 0))
        return false;
    const std::optional<write_journal::Header> read = write_journal::headerOf(header);
    if (!read)
        return false;
    m_salt = read->salt;
    m_ended = read->ended;
    m_end = headerSize;
    m_headerRead = true;
    return true;
}

quint64 WriteJournal::liveStamp() const
{
    return write_journal::stampOf(m_salt, m_ended + 1);
}

StoreResult<QByteArray> WriteJournal::entryFor(const QString &boxName, int typeId, const QByteArray &frames) const
{
    const QByteArray name = boxName.toUtf8();
    const quint64 stamp = liveStamp();
    QByteArray entry;
    entry.reserve(28 + name.size() + frames.size());
    write_journal::putUint32(entry, 0);
    write_journal::putUint64(entry, stamp);
    write_journal::putUint16(entry, quint16(qint16(typeId)));
    write_journal::putUint16(entry, quint16(name.size()));
    entry.append(name);
    entry.append(frames);
    const qint64 length = qint64(entry.size()) + 12;
    if (length > qint64(0xFFFFFFFFu))
        return StoreStatus::failure(StoreError::Io, QStringLiteral("The write is too large for the write journal."));
    const quint32 size = quint32(length);
    entry[0] = char(size & 0xff);
    entry[1] = char((size >> 8) & 0xff);
    entry[2] = char((size >> 16) & 0xff);
    entry[3] = char((size >> 24) & 0xff);
    write_journal::putUint32(entry, BoxFormat::checksum(entry.constData(), entry.size()));
    write_journal::putUint64(entry, stamp);
    return entry;
}

StoreStatus WriteJournal::openFailure() const
{
    return StoreStatus::failure(
        StoreError::Io,
        QStringLiteral("Cannot open the write journal %1: %2").arg(m_path, write_journal::systemText()));
}

StoreStatus WriteJournal::gather(const QString &boxName, int typeId, const QByteArray &frames)
{
    if (!noting())
        return {};
    // The action's first note: the file's header gives its stamp.
    if (m_gathered.isEmpty() && !ensureFile())
        return openFailure();
    StoreResult<QByteArray> entry = entryFor(boxName, typeId, frames);
    if (!entry)
        return entry.status();
    if (m_gathered.isEmpty())
        m_gatheredStamp = liveStamp();
    m_gathered.append(entry.value());
    return {};
}

StoreResult<qint64> WriteJournal::appendFlushed(const QByteArray &bytes)
{
    if (!ensureFile())
        return openFailure();
    auto failed = [this](const char *what) {
        const QString error = write_journal::systemText();
        // A part that did reach the file reads as a torn entry: cut it anyway.
        if (::ftruncate(m_fd, off_t(m_end)) != 0)
            Log::warn(QStringLiteral("[Box] Cannot truncate the write journal %1").arg(m_path));
        return StoreStatus::failure(StoreError::Io,
                                    QStringLiteral("%1 %2: %3").arg(QLatin1String(what), m_path, error));
    };
    if (!FileIo::writeAll(m_fd, bytes.constData(), bytes.size(), m_end))
        return failed("Cannot write the write journal");
    // On disk before the box writes it covers: a power cut can then tear
    // only a note whose write never began.
    if (FileIo::flushData(m_fd) != 0)
        return failed("Cannot flush the write journal");
    const qint64 at = m_end;
    m_end += bytes.size();
    m_open = true;
    scheduleCommit();
    return at;
}

void WriteJournal::cutBackTo(qint64 &mark)
{
    if (m_fd < 0 || mark < 0)
        return;
    if (::ftruncate(m_fd, off_t(mark)) != 0)
        return; // played back at a start, it puts back what is already there
    m_end = mark;
    mark = -1;
    m_open = m_end > headerSize;
}

StoreStatus WriteJournal::writeGathered()
{
    if (m_gathered.isEmpty())
        return {};
    if (!ensureFile())
        return openFailure();
    // Notes gathered before an action ended (the journal emptied in the
    // middle of a turn) belong to the next one: they take its stamp.
    if (m_gatheredStamp != liveStamp())
        write_journal::restamp(m_gathered, liveStamp());
    // One flush for every note of the action, before any of its box writes.
    StoreResult<qint64> at = appendFlushed(std::exchange(m_gathered, {}));
    if (!at)
        return at.status();
    m_gatheredAt = at.value();
    m_lastNote = -1;
    return {};
}

void WriteJournal::dropGathered()
{
    m_gathered.clear();
    cutBackTo(m_gatheredAt);
}

StoreStatus WriteJournal::note(const QString &boxName, int typeId, const QByteArray &frames)
{
    if (!noting())
        return {};
    if (!ensureFile())
        return openFailure();
    StoreResult<QByteArray> entry = entryFor(boxName, typeId, frames);
    if (!entry)
        return entry.status();
    StoreResult<qint64> at = appendFlushed(entry.value());
    if (!at)
        return at.status();
    m_lastNote = at.value();
    return {};
}

void WriteJournal::dropLastNote()
{
    cutBackTo(m_lastNote);
}

void WriteJournal::scheduleCommit()
{
    if (m_commitScheduled)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return; // no event loop: the action ends when the store is closed
    m_commitScheduled = true;
    // Queued behind whatever the current turn has posted: it runs once the
    // code that wrote has given control back to the loop.
    QMetaObject::invokeMethod(m_store, [this] {
        m_commitScheduled = false;
        commit(m_store->endTurn());
    }, Qt::QueuedConnection);
    static bool quitHooked = false;
    if (!quitHooked) {
        quitHooked = true;
        // A quit in the same turn as a write: the loop ends before the
        // queued commit runs.
        QObject::connect(app, &QCoreApplication::aboutToQuit, m_store,
                         [store = m_store] { store->journal().commit(store->endTurn()); });
    }
}

void WriteJournal::commit(bool kept)
{
    m_gatheredAt = -1;
    if (!m_open || m_fd < 0) {
        runCommitted(kept);
        return;
    }
    // The action ends when the header names its generation: from there on its
    // notes are an older action's. The file keeps its size, so the next
    // action's flush writes its notes alone.
    const QByteArray header = write_journal::headerBytes(m_salt, m_ended + 1);
    if (!FileIo::writeAll(m_fd, header.constData(), header.size(), 0)) {
        Log::error(QStringLiteral("[Box] Cannot empty the write journal %1: %2").arg(m_path, write_journal::systemText()));
        runCommitted(false);
        return;
    }
    ++m_ended;
    // After an action of many notes the file goes back to a small size.
    if (m_end > keptSize && ::ftruncate(m_fd, off_t(headerSize)) != 0)
        Log::warn(QStringLiteral("[Box] Cannot truncate the write journal %1").arg(m_path));
    m_end = headerSize;
    m_lastNote = -1;
    m_open = false;
    m_headerRead = false;
    runCommitted(kept);
}

void WriteJournal::whenCommitted(QObject *context, std::function<void(bool)> then)
{
    if (!then)
        return;
    m_waiting.append({QPointer<QObject>(context), context != nullptr, std::move(then)});
    if (m_commitScheduled)
        return; // run by the commit at the end of this turn
    if (!QCoreApplication::instance()) {
        commit();
        return;
    }
    // Nothing noted in this turn (no journal, or paused): the writes are
    // past their commit point once the code that made them has returned.
    QMetaObject::invokeMethod(
        m_store, [this] { commit(); }, Qt::QueuedConnection);
}

void WriteJournal::runCommitted(bool committed)
{
    const QList<Waiting> waiting = std::exchange(m_waiting, {});
    for (const Waiting &w : waiting) {
        if (w.context || !w.guarded)
            w.then(committed);
    }
}

WriteJournal::Pause::Pause(RecordStore &store) : m_journal(store.journal())
{
    ++m_journal.m_paused;
}

WriteJournal::Pause::~Pause()
{
    --m_journal.m_paused;
}

WriteJournal::Recovery WriteJournal::recover()
{
    Recovery result;
    if (m_path.isEmpty())
        return result;
    if (OwnFiles::kindOf(m_path) == OwnFiles::Kind::Foreign) {
        (void)write_journal::setAsideForeign(m_store, m_path);
        return result;
    }
    QFile file(m_path);
    if (!file.exists())
        return result;
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("Cannot read the write journal %1: %2").arg(m_path, file.errorString());
        return result;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    if (bytes.isEmpty())
        return result;

    const QDir directory = QFileInfo(m_path).dir();
    const bool legacy = !write_journal::hasMagic(bytes);
    const write_journal::Read read = write_journal::readJournal(bytes,
                                                                [this, &directory](const write_journal::Entry &e) {
        return (e.typeId < 0 || m_store->registry().adapterForTypeId(e.typeId))
               && QFileInfo::exists(directory.filePath(RecordStore::dataFileName(e.boxName)));
    });
    const std::vector<write_journal::Entry> &entries = read.entries;
    // A journal that cannot be played back is kept beside the boxes, whole,
    // never emptied by the next action, and the user is told.
    const auto keepAside = [this, &result] {
        const QString aside = m_path + QStringLiteral(".%1").arg(QDateTime::currentMSecsSinceEpoch());
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        m_open = false;
        m_end = headerSize;
        if (!QFile::rename(m_path, aside))
            QFile::remove(m_path);
        result.keptAside = aside;
        m_store->noteSetAside({fileName(), 0, 1, aside, {}});
        Log::error(QStringLiteral("[Box] Écriture interrompue non annulée (%1), journal gardé dans %2").arg(result.error, aside));
    };
    if (read.damaged) {
        // What the damaged note covered cannot be put back: taking back
        // only the others would leave the action half undone. The boxes
        // stay as the stop left them; those the journal names are opened
        // now, so that their own damage is found and told.
        result.error = QStringLiteral("the write journal is damaged after %1 whole entrie(s)").arg(entries.size());
        for (const write_journal::Entry &entry : entries) {
            const TypeAdapter *adapter = entry.typeId >= 0 ? m_store->registry().adapterForTypeId(entry.typeId) : nullptr;
            if (entry.typeId < 0 || adapter) {
                if (StoreResult<Box *> box = m_store->openWith(entry.boxName, adapter); !box)
                    Log::error(QStringLiteral("[Box] %1: %2").arg(entry.boxName, box.errorString()));
            }
        }
        keepAside();
        return result;
    }
    Pause pause(*m_store);
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        const TypeAdapter *adapter = entry->typeId >= 0 ? m_store->registry().adapterForTypeId(entry->typeId) : nullptr;
        if (entry->typeId >= 0 && !adapter) {
            result.error = QStringLiteral("No adapter for type %1 of box %2 in the write journal.")
                               .arg(entry->typeId)
                               .arg(entry->boxName);
            keepAside();
            return result;
        }
        StoreResult<Box *> box = m_store->openWith(entry->boxName, adapter);
        if (!box) {
            result.error = QStringLiteral("Cannot open box %1 to undo an interrupted write: %2")
                               .arg(entry->boxName, box.errorString());
            keepAside();
            return result;
        }
        // The frames of one write, taken back last first.
        std::vector<std::pair<qsizetype, qsizetype>> frames;
        qsizetype at = 0;
        while (entry->frames.size() - at >= 8) {
            const quint32 length = write_journal::readUint32(entry->frames.constData() + at);
            if (length < 8 || qint64(length) > entry->frames.size() - at)
                break;
            frames.emplace_back(at, qsizetype(length));
            at += length;
        }
        for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame) {
            BoxReader reader(entry->frames.constData() + frame->first + 4, frame->second - 8, &m_store->registry());
            const std::optional<StoreKey> key = reader.readKey();
            if (!key || reader.failed())
                continue;
            StoreStatus status;
            if (reader.atEnd()) {
                status = box.value()->remove(*key);
            } else {
                const StoreValue value = reader.readValue();
                if (reader.failed())
                    continue;
                status = box.value()->put(*key, value);
            }
            if (!status) {
                result.error = QStringLiteral("Cannot undo an interrupted write in box %1: %2")
                                   .arg(entry->boxName, status.errorString());
                keepAside();
                return result;
            }
            ++result.keys;
        }
        ++result.actions;
    }
    // Played back whole: a stop from here on finds nothing to undo again.
    if (legacy) {
        // The old layout is emptied; the next action writes the new one.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        if (::truncate(QFile::encodeName(m_path).constData(), 0) != 0)
            Log::error(
                QStringLiteral("[Box] Cannot empty the write journal %1: %2").arg(m_path, write_journal::systemText()));
        m_open = false;
    } else {
        // Opened again: the notes just played back are those it reads.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_open = false;
        if (ensureFile())
            m_open = true;
        commit();
    }
    if (result.actions > 0)
        Log::warn(QStringLiteral("[Box] Écriture interrompue à l'arrêt précédent annulée (%1 écriture(s), %2 clé(s))")
                      .arg(result.actions)
                      .arg(result.keys));
    return result;
}
