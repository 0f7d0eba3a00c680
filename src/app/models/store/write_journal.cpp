#include "write_journal.h"

#include "box_format.h"
#include "file_io.h"
#include "legacy_journal.h"
#include "own_files.h"
#include "record_store.h"

#include "core/dates/clock.h"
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
#include <map>
#include <optional>
#include <utility>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace write_journal {

using BoxFormat::putUint16;
using BoxFormat::putUint32;
using BoxFormat::putUint64;
using BoxFormat::readUint16;
using BoxFormat::readUint32;
using BoxFormat::readUint64;

// A header slot: [magic 8][folder identity 16][cycle u64][salt u64][crc32 of
// what comes before], then zeros. A frame: [length u32][stamp u64][writes
// u32], each write [name size u16][name][offset u64][size u32][bytes], then
// [crc32 of all before][stamp u64].
constexpr char magic[8] = {'T', 'E', 'V', 'O', 'J', 'N', 'L', '3'};
constexpr qsizetype identitySize = 16;
constexpr qsizetype slotUsed = 8 + identitySize + 8 + 8 + 4;
constexpr qsizetype frameHead = 4 + 8 + 4;
constexpr qsizetype frameTail = 4 + 8;
// No checkpoint count comes near it: a cycle beyond is damage, never wrapped.
constexpr quint64 cycleBound = quint64(1) << 62;
// The file grows by this much at a time, so that most flushes find it the
// size it was.
constexpr qint64 growth = 256 * 1024;
// A cycle that needed a file larger than this gives the room back.
constexpr qint64 keptSize = 8 * WriteJournal::checkpointAt;

QString systemText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Stamps of two frames share no pattern, so that an older cycle's bytes
// never pass for the current one's.
quint64 stampOf(quint64 salt, quint64 cycle, quint64 sequence)
{
    quint64 z = salt ^ (cycle * 0xD6E8FEB86659FD93ull) ^ (sequence * 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

struct Slot {
    QByteArray identity;
    quint64 cycle = 0;
    quint64 salt = 0;
};

bool hasMagicAt(const QByteArray &bytes, qsizetype at)
{
    return bytes.size() >= at + qsizetype(sizeof magic)
           && std::memcmp(bytes.constData() + at, magic, sizeof magic) == 0;
}

QByteArray slotBytes(const QByteArray &identity, quint64 cycle, quint64 salt)
{
    QByteArray slot(magic, sizeof magic);
    slot.append(identity.left(identitySize));
    putUint64(slot, cycle);
    putUint64(slot, salt);
    putUint32(slot, BoxFormat::checksum(slot.constData(), slot.size()));
    slot.append(QByteArray(WriteJournal::slotSize - slot.size(), '\0'));
    return slot;
}

std::optional<Slot> slotAt(const QByteArray &bytes, int index)
{
    const qsizetype at = index * WriteJournal::slotSize;
    if (bytes.size() < at + slotUsed || !hasMagicAt(bytes, at))
        return std::nullopt;
    const char *slot = bytes.constData() + at;
    if (BoxFormat::checksum(slot, slotUsed - 4) != readUint32(slot + slotUsed - 4))
        return std::nullopt;
    return Slot{QByteArray(slot + 8, identitySize), readUint64(slot + 8 + identitySize),
                readUint64(slot + 16 + identitySize)};
}

// The slot of the current cycle: the valid one of the higher cycle.
std::optional<Slot> currentSlot(const QByteArray &bytes)
{
    const std::optional<Slot> first = slotAt(bytes, 0);
    const std::optional<Slot> second = slotAt(bytes, 1);
    if (first && second)
        return first->cycle >= second->cycle ? first : second;
    return first ? first : second;
}

// Whether the cycle of `slot` has a first frame (whole or not) in `bytes`.
bool holdsFrames(const QByteArray &bytes, const Slot &slot)
{
    return bytes.size() >= WriteJournal::framesStart + 12
           && readUint64(bytes.constData() + WriteJournal::framesStart + 4) == stampOf(slot.salt, slot.cycle, 1);
}

struct Write {
    QString box;
    qint64 at = 0;
    QByteArray bytes;
};

struct Frame {
    std::vector<Write> writes;
    qsizetype length = 0;
};

enum class Reading { Whole, Absent, Broken };

// The frame at `at` when it is the one of that stamp, whole and checked.
// Absent: nothing of it is there (another cycle's bytes, zeros, the end).
// Broken: it begins there but does not check (torn by a power cut, or damage).
Reading frameAt(const QByteArray &bytes, qsizetype at, quint64 stamp, Frame *frame)
{
    if (bytes.size() - at < frameHead + frameTail || readUint64(bytes.constData() + at + 4) != stamp)
        return Reading::Absent;
    const char *start = bytes.constData() + at;
    const quint32 length = readUint32(start);
    if (length < frameHead + frameTail || qint64(length) > bytes.size() - at)
        return Reading::Broken;
    if (readUint64(start + length - 8) != stamp
        || BoxFormat::checksum(start, length - frameTail) != readUint32(start + length - frameTail))
        return Reading::Broken;
    const quint32 count = readUint32(start + 12);
    qsizetype p = frameHead;
    const qsizetype bodyEnd = qsizetype(length) - frameTail;
    frame->writes.clear();
    for (quint32 i = 0; i < count; ++i) {
        if (bodyEnd - p < 2)
            return Reading::Broken;
        const quint16 nameSize = readUint16(start + p);
        p += 2;
        if (bodyEnd - p < qsizetype(nameSize) + 12)
            return Reading::Broken;
        Write write;
        write.box = QString::fromUtf8(start + p, nameSize);
        p += nameSize;
        write.at = qint64(readUint64(start + p));
        const quint32 size = readUint32(start + p + 8);
        p += 12;
        if (write.at < 0 || bodyEnd - p < qsizetype(size))
            return Reading::Broken;
        write.bytes = QByteArray(start + p, size);
        p += size;
        frame->writes.push_back(std::move(write));
    }
    if (p != bodyEnd)
        return Reading::Broken;
    frame->length = length;
    return Reading::Whole;
}

// Whether a whole frame of that stamp starts anywhere after `from`: then the
// broken one before it had been flushed (the next is written only once its
// flush returned), so it is damage, not a frame a power cut tore.
bool wholeFrameAfter(const QByteArray &bytes, qsizetype from, quint64 stamp)
{
    Frame frame;
    for (qsizetype at = from + 1; at + frameHead + frameTail <= bytes.size(); ++at) {
        if (readUint64(bytes.constData() + at + 4) == stamp && frameAt(bytes, at, stamp, &frame) == Reading::Whole)
            return true;
    }
    return false;
}

// A link (or a fifo, a device) in the journal's place: moved aside by name,
// its target never read nor cut, and told.
bool setAsideForeign(RecordStore *store, const QString &path)
{
    const QString what = OwnFiles::describe(path);
    const std::optional<QString> aside = OwnFiles::setAside(path, Clock::now());
    if (!aside) {
        Log::error(
            QStringLiteral("[Box] %1 est %2 et ne peut pas être mis de côté : %3").arg(path, what, systemText()));
        return false;
    }
    Log::warn(QStringLiteral("[Box] Le journal des écritures était %1 ; mis de côté sous %2 sans toucher à sa cible")
                  .arg(what, *aside));
    store->noteSetAside({WriteJournal::fileName(), 0, 1, *aside, what, {}, false});
    return true;
}

std::optional<QByteArray> readWhole(const QString &path, QString *error)
{
    OwnFiles::Opened opened = OwnFiles::open(path, O_RDONLY);
    if (opened.fd < 0) {
        if (opened.error != ENOENT)
            *error = QStringLiteral("Cannot read %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(opened.error)));
        return std::nullopt;
    }
    struct stat info {};
    QByteArray bytes;
    if (::fstat(opened.fd, &info) == 0 && info.st_size > 0) {
        bytes.resize(qsizetype(info.st_size));
        if (!FileIo::readAll(opened.fd, bytes.data(), bytes.size(), 0)) {
            *error = QStringLiteral("Cannot read %1: %2").arg(path, systemText());
            bytes.clear();
        }
    }
    ::close(opened.fd);
    return bytes;
}

} // namespace write_journal

WriteJournal::WriteJournal(RecordStore *store) : m_store(store) {}

WriteJournal::~WriteJournal()
{
    // Closing is no commit point a screen waits for.
    m_waiting.clear();
    closeFile();
}

QString WriteJournal::fileName()
{
    return QStringLiteral("ecritures_en_cours.journal");
}

QString WriteJournal::identityFileName()
{
    return QStringLiteral("dossier.identite");
}

void WriteJournal::setDirectory(const QString &directory)
{
    const QString path = QDir(directory).filePath(fileName());
    if (path == m_path)
        return;
    closeFile();
    m_path = path;
    m_directory = directory;
    m_identity.clear();
}

void WriteJournal::closeFile()
{
    if (m_fd >= 0)
        ::close(m_fd); // its lock goes with it
    m_fd = -1;
    m_end = framesStart;
    m_size = 0;
    m_sequence = 0;
}

bool WriteJournal::noting() const
{
    return !m_path.isEmpty() && !m_bypassed && QThread::currentThread() == m_store->thread();
}

StoreStatus WriteJournal::failure(const QString &what) const
{
    return StoreStatus::failure(StoreError::Io,
                                QStringLiteral("%1 %2: %3").arg(what, m_path, write_journal::systemText()));
}

QByteArray WriteJournal::folderIdentity()
{
    if (m_identity.size() == write_journal::identitySize)
        return m_identity;
    const QString path = QDir(m_directory).filePath(identityFileName());
    QString error;
    if (const std::optional<QByteArray> read = write_journal::readWhole(path, &error);
        read && read->size() == write_journal::identitySize) {
        m_identity = *read;
        return m_identity;
    }
    return {};
}

StoreStatus WriteJournal::ensureFile()
{
    if (m_fd >= 0)
        return {};
    // The folder's identity first, on the disk before any header names it.
    if (folderIdentity().isEmpty()) {
        const QString path = QDir(m_directory).filePath(identityFileName());
        if (OwnFiles::kindOf(path) != OwnFiles::Kind::None) {
            // Unreadable or of another size: made anew, so that no log made
            // along it is played here any more.
            const std::optional<QString> aside = OwnFiles::setAside(path, Clock::now());
            if (!aside)
                return failure(QStringLiteral("Cannot set aside"));
        }
        QByteArray identity(write_journal::identitySize, Qt::Uninitialized);
        QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(identity.data()),
                                             reinterpret_cast<quint32 *>(identity.data() + identity.size()));
        const OwnFiles::Opened made = OwnFiles::open(path, O_WRONLY | O_CREAT | O_EXCL);
        if (made.fd < 0) {
            errno = made.error;
            return failure(QStringLiteral("Cannot create the folder's identity beside"));
        }
        const bool written = FileIo::writeAll(made.fd, identity.constData(), identity.size(), 0)
                             && FileIo::flushData(made.fd) == 0;
        ::close(made.fd);
        if (!written || FileIo::flushDirectory(QFile::encodeName(m_directory).constData()) != 0)
            return failure(QStringLiteral("Cannot write the folder's identity beside"));
        m_identity = identity;
    }
    const bool existed = OwnFiles::kindOf(m_path) == OwnFiles::Kind::Regular;
    OwnFiles::Opened opened = OwnFiles::open(m_path, O_RDWR | O_CREAT);
    if (opened.foreign && write_journal::setAsideForeign(m_store, m_path))
        opened = OwnFiles::open(m_path, O_RDWR | O_CREAT | O_EXCL);
    if (opened.fd < 0) {
        errno = opened.error;
        return failure(QStringLiteral("Cannot open the write journal"));
    }
    // One program at a time writes the folder's log.
    if (::flock(opened.fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(opened.fd);
        return StoreStatus::failure(StoreError::Locked,
                                    QStringLiteral("The write journal %1 is in use by another process.").arg(m_path));
    }
    m_fd = opened.fd;
    struct stat info {};
    if (::fstat(m_fd, &info) != 0) {
        const StoreStatus status = failure(QStringLiteral("Cannot read the write journal"));
        closeFile();
        return status;
    }
    m_size = qint64(info.st_size);
    QByteArray bytes(qsizetype(std::min<qint64>(m_size, framesStart + 12)), Qt::Uninitialized);
    if (!bytes.isEmpty() && !FileIo::readAll(m_fd, bytes.data(), bytes.size(), 0))
        bytes.clear();
    const std::optional<write_journal::Slot> slot = write_journal::currentSlot(bytes);
    const bool ours = slot && slot->identity == m_identity && slot->cycle < write_journal::cycleBound;
    // Frames of its cycle that no start played forward: kept aside whole
    // rather than written over.
    const bool unplayed = ours && !std::exchange(m_played, false) && write_journal::holdsFrames(bytes, *slot);
    if (m_size > 0 && (!ours || unplayed)) {
        closeFile();
        const std::optional<QString> aside = OwnFiles::setAside(m_path, Clock::now());
        if (!aside)
            return failure(QStringLiteral("Cannot set aside the write journal"));
        Log::error(QStringLiteral("[Box] Journal des écritures non rejoué gardé dans %1").arg(*aside));
        m_store->noteSetAside({fileName(), 0, 1, *aside, {}, {}, false});
        return ensureFile();
    }
    m_cycle = ours ? slot->cycle : 0;
    if (StoreStatus started = startCycle(); !started) {
        closeFile();
        return started;
    }
    // The log's own name on the disk, or a power cut could take the file.
    if (!existed && FileIo::flushDirectory(QFile::encodeName(m_directory).constData()) != 0) {
        const StoreStatus status = failure(QStringLiteral("Cannot flush the folder of"));
        closeFile();
        return status;
    }
    return {};
}

bool WriteJournal::stillNamed() const
{
    struct stat open {}, named {};
    return ::fstat(m_fd, &open) == 0 && ::lstat(QFile::encodeName(m_path).constData(), &named) == 0
           && open.st_ino == named.st_ino && open.st_dev == named.st_dev;
}

StoreStatus WriteJournal::startCycle()
{
    if (m_fd < 0)
        return {};
    quint64 cycle = m_cycle + 1;
    if (cycle >= write_journal::cycleBound)
        cycle = 1; // never reached: a checkpoint a second for a hundred billion years
    const quint64 salt = QRandomGenerator::system()->generate64();
    // A cycle that needed a large file gives the room back: the cut is on
    // the disk with the header's flush.
    if (m_size > write_journal::keptSize) {
        if (FileIo::truncate(m_fd, framesStart) != 0)
            Log::warn(QStringLiteral("[Box] Cannot truncate the write journal %1").arg(m_path));
        else
            m_size = framesStart;
    }
    // The slot the current cycle does not use: a header torn by a power cut
    // leaves the other one whole.
    const QByteArray slot = write_journal::slotBytes(m_identity, cycle, salt);
    const qint64 at = qint64(cycle % 2) * slotSize;
    if (!FileIo::writeAll(m_fd, slot.constData(), slot.size(), at) || FileIo::flushData(m_fd) != 0)
        return failure(QStringLiteral("Cannot write the header of the write journal"));
    m_size = std::max(m_size, at + slot.size());
    m_cycle = cycle;
    m_salt = salt;
    m_sequence = 0;
    m_end = framesStart;
    return {};
}

StoreStatus WriteJournal::commitWrites(const std::vector<BoxWrite> &writes)
{
    if (writes.empty() || !noting())
        return {};
    if (m_fd >= 0 && !stillNamed()) {
        // Removed or replaced under the program (a link in its place): the
        // frames it held are made needless first, the boxes on the disk,
        // then a log of its own takes the name again.
        Log::warn(QStringLiteral("[Box] Le journal des écritures %1 a été retiré ou remplacé ; un nouveau le remplace")
                      .arg(m_path));
        if (StoreStatus flushed = m_store->flushBoxes(); !flushed)
            return flushed;
        closeFile();
    }
    if (StoreStatus status = ensureFile(); !status)
        return status;
    const quint64 stamp = write_journal::stampOf(m_salt, m_cycle, m_sequence + 1);
    qsizetype size = write_journal::frameHead + write_journal::frameTail;
    for (const BoxWrite &write : writes)
        size += 2 + write.box.size() * 3 + 12 + write.bytes.size();
    QByteArray frame;
    frame.reserve(size);
    write_journal::putUint32(frame, 0);
    write_journal::putUint64(frame, stamp);
    write_journal::putUint32(frame, quint32(writes.size()));
    for (const BoxWrite &write : writes) {
        const QByteArray name = write.box.toUtf8();
        write_journal::putUint16(frame, quint16(name.size()));
        frame.append(name);
        write_journal::putUint64(frame, quint64(write.at));
        write_journal::putUint32(frame, quint32(write.bytes.size()));
        frame.append(write.bytes.data(), write.bytes.size());
    }
    const qint64 length = qint64(frame.size()) + write_journal::frameTail;
    if (length > qint64(0xFFFFFFFFu))
        return StoreStatus::failure(StoreError::Io, QStringLiteral("The write is too large for the write journal."));
    BoxFormat::setUint32(frame.data(), quint32(length));
    write_journal::putUint32(frame, BoxFormat::checksum(frame.constData(), frame.size()));
    write_journal::putUint64(frame, stamp);
    // The file grows a step at a time: most frames are written where the
    // file already is, so that their flush writes them and nothing else.
    bool written = FileIo::writeAll(m_fd, frame.constData(), frame.size(), m_end);
    if (written && m_end + frame.size() > m_size) {
        // Room for the next frames, flushed with this one; a file that
        // cannot grow now grows frame by frame.
        const qint64 from = m_end + frame.size();
        const qint64 grown = (from / write_journal::growth + 1) * write_journal::growth;
        const QByteArray zeros(qsizetype(grown - from), '\0');
        m_size = FileIo::writeAll(m_fd, zeros.constData(), zeros.size(), from) ? grown : from;
    }
    if (!written || FileIo::flushData(m_fd) != 0) {
        const StoreStatus status = failure(QStringLiteral("Cannot write the write journal"));
        // The frame may have reached the disk in part or whole: its stamp
        // goes, so that no start plays an action the screen was told failed.
        const QByteArray zeros(12, '\0');
        if (FileIo::writeAll(m_fd, zeros.constData(), zeros.size(), m_end))
            (void)FileIo::flushData(m_fd);
        struct stat info {};
        if (::fstat(m_fd, &info) == 0)
            m_size = qint64(info.st_size);
        return status;
    }
    m_end += frame.size();
    m_size = std::max(m_size, m_end);
    ++m_sequence;
    return {};
}

void WriteJournal::scheduleCommit()
{
    if (m_commitScheduled)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return; // no event loop: each write is an action of its own
    m_commitScheduled = true;
    // Queued behind whatever the current turn has posted: it runs once the
    // code that wrote has given control back to the loop.
    QMetaObject::invokeMethod(m_store, [this] {
        m_commitScheduled = false;
        commit(m_store->endTurn());
    }, Qt::QueuedConnection);
    if (!m_quitHooked) {
        m_quitHooked = true;
        // A quit in the same turn as a write: the loop ends before the
        // queued commit runs.
        QObject::connect(app, &QCoreApplication::aboutToQuit, m_store,
                         [store = m_store] { store->journal().commit(store->endTurn()); });
    }
}

void WriteJournal::commit(bool kept)
{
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
    // Nothing held in this turn: the writes are past their commit point
    // once the code that made them has returned.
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

void WriteJournal::keepAside(Recovery &result, const QString &why)
{
    closeFile();
    const QString aside = m_path + QStringLiteral(".%1").arg(Clock::now().toMSecsSinceEpoch());
    if (FileIo::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(aside).constData()) != 0)
        FileIo::remove(QFile::encodeName(m_path).constData());
    result.keptAside = aside;
    BoxSetAside report{fileName(), 0, 1, aside, {}, {}, false};
    report.why = why;
    m_store->noteSetAside(report);
    Log::error(QStringLiteral("[Box] Journal des écritures non rejoué (%1), gardé dans %2").arg(result.error, aside));
}

WriteJournal::Recovery WriteJournal::recover()
{
    m_heldElsewhere = false;
    Recovery result = playForward();
    // The log opened now, as the start's: the first action then waits on
    // the disk once, not for the making of the log.
    if (!m_path.isEmpty() && !m_heldElsewhere && m_fd < 0) {
        if (StoreStatus opened = ensureFile(); !opened && result.error.isEmpty())
            result.error = opened.errorString();
    }
    return result;
}

WriteJournal::Recovery WriteJournal::playForward()
{
    Recovery result;
    if (m_path.isEmpty())
        return result;
    if (OwnFiles::kindOf(m_path) == OwnFiles::Kind::Foreign) {
        (void)write_journal::setAsideForeign(m_store, m_path);
        return result;
    }
    if (m_fd >= 0)
        return result; // this store writes it already: nothing was left by a stop
    QString error;
    const std::optional<QByteArray> read = write_journal::readWhole(m_path, &error);
    if (!read) {
        result.error = error;
        return result;
    }
    const QByteArray &bytes = *read;
    if (bytes.isEmpty())
        return result;
    // Another program writing this folder's log now: nothing of it is ours to play.
    {
        OwnFiles::Opened probe = OwnFiles::open(m_path, O_RDONLY);
        if (probe.fd >= 0) {
            const bool held = ::flock(probe.fd, LOCK_EX | LOCK_NB) != 0;
            ::close(probe.fd);
            if (held) {
                m_heldElsewhere = true;
                result.error = QStringLiteral("Le journal des écritures %1 est utilisé par un autre processus.").arg(m_path);
                return result;
            }
        }
    }

    if (!write_journal::hasMagicAt(bytes, 0) && !write_journal::hasMagicAt(bytes, slotSize)) {
        // The undo journal of an earlier version: played back once, written
        // straight to the boxes, which are on the disk before it goes.
        m_bypassed = true;
        const LegacyJournal::PlayedBack played = LegacyJournal::playBack(*m_store, bytes);
        m_bypassed = false;
        if (!played.error.isEmpty()) {
            result.error = played.error;
            keepAside(result, {});
            return result;
        }
        if (StoreStatus flushed = m_store->flushBoxes(); !flushed) {
            result.error = flushed.errorString();
            return result;
        }
        if (FileIo::remove(QFile::encodeName(m_path).constData()) != 0)
            Log::error(QStringLiteral("[Box] Cannot remove the write journal %1: %2")
                           .arg(m_path, write_journal::systemText()));
        result.actions = played.actions;
        result.writes = played.keys;
        if (played.actions > 0)
            Log::warn(
                QStringLiteral("[Box] Écriture interrompue à l'arrêt précédent annulée (%1 écriture(s), %2 clé(s))")
                    .arg(played.actions)
                    .arg(played.keys));
        return result;
    }

    const std::optional<write_journal::Slot> slot = write_journal::currentSlot(bytes);
    if (!slot || slot->cycle >= write_journal::cycleBound) {
        result.error = QStringLiteral("l'en-tête du journal des écritures est abîmé");
        keepAside(result, QStringLiteral("son en-tête est abîmé"));
        return result;
    }
    // Only this folder's own log is played here.
    const QByteArray identity = folderIdentity();
    if (identity.isEmpty() || identity != slot->identity) {
        result.error = QStringLiteral("le journal des écritures a été écrit dans un autre dossier");
        keepAside(result, QStringLiteral("il a été écrit dans un autre dossier de données"));
        return result;
    }

    // The cycle's frames, up to the first that is not there whole.
    std::vector<write_journal::Frame> frames;
    qsizetype at = framesStart;
    bool damaged = false;
    for (quint64 sequence = 1;; ++sequence) {
        const quint64 stamp = write_journal::stampOf(slot->salt, slot->cycle, sequence);
        write_journal::Frame frame;
        const write_journal::Reading reading = write_journal::frameAt(bytes, at, stamp, &frame);
        if (reading == write_journal::Reading::Broken)
            damaged = write_journal::wholeFrameAfter(
                bytes, at, write_journal::stampOf(slot->salt, slot->cycle, sequence + 1));
        if (reading != write_journal::Reading::Whole)
            break;
        at += frame.length;
        frames.push_back(std::move(frame));
    }

    // Each box must hold what this log leads to: at least the bytes before
    // its first write here (on the disk since the last checkpoint), and no
    // more than its last write here ends with (nothing reaches a box file
    // but through the log).
    struct Span {
        qint64 first = -1;
        qint64 end = 0;
    };
    std::map<QString, Span> spans;
    for (const write_journal::Frame &frame : frames) {
        for (const write_journal::Write &write : frame.writes) {
            Span &span = spans[write.box];
            if (span.first < 0)
                span.first = write.at;
            else if (write.at != span.end)
                damaged = true; // a box file is only appended to between checkpoints
            span.end = write.at + write.bytes.size();
        }
    }
    const QDir directory(m_directory);
    for (const auto &[box, span] : spans) {
        const QString path = directory.filePath(RecordStore::dataFileName(box));
        if (box.isEmpty() || RecordStore::dataFileName(box).contains(u'/')
            || OwnFiles::kindOf(path) == OwnFiles::Kind::Foreign) {
            result.error = QStringLiteral("le journal des écritures nomme une box %1 qui n'est pas un fichier du dossier").arg(box);
            keepAside(result, QStringLiteral("il nomme une box qui n'est pas un fichier de ce dossier"));
            return result;
        }
        const qint64 size = QFileInfo(path).exists() ? QFileInfo(path).size() : 0;
        if (size < span.first || size > span.end) {
            result.error = QStringLiteral("la box %1 a %2 octets, le journal des écritures la mène de %3 à %4")
                               .arg(box)
                               .arg(size)
                               .arg(span.first)
                               .arg(span.end);
            keepAside(result,
                      QStringLiteral("il ne correspond pas aux boxes de ce dossier (« %1 » a été écrite sans lui)").arg(box));
            return result;
        }
    }

    // Played forward, box by box, each flushed once.
    bool created = false;
    for (const auto &[box, span] : spans) {
        const QString path = directory.filePath(RecordStore::dataFileName(box));
        created = created || !QFileInfo::exists(path);
        const OwnFiles::Opened opened = OwnFiles::open(path, O_RDWR | O_CREAT);
        if (opened.fd < 0) {
            errno = opened.error;
            result.error = QStringLiteral("Ouverture impossible de %1 : %2").arg(path, write_journal::systemText());
            return result; // the log stays: the next start plays it again
        }
        bool written = true;
        for (const write_journal::Frame &frame : frames) {
            for (const write_journal::Write &write : frame.writes) {
                if (write.box != box)
                    continue;
                written = written && FileIo::writeAll(opened.fd, write.bytes.constData(), write.bytes.size(), write.at);
                ++result.writes;
            }
        }
        written = written && FileIo::flushData(opened.fd) == 0;
        ::close(opened.fd);
        if (!written) {
            result.error = QStringLiteral("Écriture impossible dans %1 : %2").arg(path, write_journal::systemText());
            return result;
        }
    }
    if (created && FileIo::flushDirectory(QFile::encodeName(m_directory).constData()) != 0) {
        result.error = failure(QStringLiteral("Cannot flush the folder of")).errorString();
        return result;
    }
    result.actions = int(frames.size());
    if (damaged) {
        // The actions before the damage are whole in the boxes; what follows
        // cannot be read: the log is kept aside, and the user told.
        result.error = QStringLiteral("le journal des écritures est abîmé après %1 action(s) entière(s)").arg(frames.size());
        keepAside(result, QStringLiteral("il est abîmé après %1 action(s) rejouée(s)").arg(frames.size()));
        return result;
    }
    // A new cycle: what was played is in the boxes, on the disk.
    m_played = true;
    if (StoreStatus opened = ensureFile(); !opened) {
        result.error = opened.errorString();
        return result;
    }
    if (!frames.empty())
        Log::warn(QStringLiteral("[Box] Écritures enregistrées avant l'arrêt précédent rejouées (%1 action(s), %2 "
                                 "écriture(s))")
                      .arg(result.actions)
                      .arg(result.writes));
    return result;
}
