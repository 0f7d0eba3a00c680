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
#include <QThread>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <functional>
#include <optional>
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
    // An entry of its full length that does not check: damage, not a stop
    // in the middle of a note (a note is on disk before its box write).
    bool damaged = false;
};

// The entry at `at` when it is whole and checks.
std::optional<Entry> entryAt(const QByteArray &bytes, qsizetype at)
{
    if (bytes.size() - at < 12)
        return std::nullopt;
    const quint32 length = readUint32(bytes.constData() + at);
    if (length < 12 || qint64(length) > bytes.size() - at)
        return std::nullopt;
    const char *entry = bytes.constData() + at;
    const quint16 nameSize = readUint16(entry + 6);
    if (BoxFormat::checksum(entry, qsizetype(length) - 4) != readUint32(entry + length - 4)
        || 8 + qint64(nameSize) + 4 > qint64(length))
        return std::nullopt;
    Entry e;
    e.typeId = qint16(readUint16(entry + 4));
    e.boxName = QString::fromUtf8(entry + 8, nameSize);
    e.frames = QByteArray(entry + 8 + nameSize, qsizetype(length) - 12 - nameSize);
    return e;
}

using Plausible = std::function<bool(const Entry &)>;

// Whether a whole entry naming a box of the store starts after `from`: the
// box frames inside a note check as entries do, the box they would name
// does not exist.
bool wholeEntryAfter(const QByteArray &bytes, qsizetype from, const Plausible &plausible)
{
    for (qsizetype at = from + 1; at + 12 <= bytes.size(); ++at) {
        if (const std::optional<Entry> e = entryAt(bytes, at); e && plausible(*e))
            return true;
    }
    return false;
}

// Reading stops at the first entry that is cut (the last one, torn by a
// stop: its box write never began) or that does not check.
Read readEntries(const QByteArray &bytes, const Plausible &plausible)
{
    Read read;
    qsizetype at = 0;
    while (bytes.size() - at >= 12) {
        const quint32 length = readUint32(bytes.constData() + at);
        if (length < 12 || qint64(length) > bytes.size() - at) {
            // Cut by a stop (or left as zeros) only when nothing whole follows.
            read.damaged = wholeEntryAfter(bytes, at, plausible);
            break;
        }
        std::optional<Entry> e = entryAt(bytes, at);
        if (!e) {
            read.damaged = true;
            break;
        }
        read.entries.push_back(std::move(*e));
        at += length;
    }
    return read;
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
    m_end = 0;
    m_path = path;
}

bool WriteJournal::noting() const
{
    return m_paused == 0 && !m_path.isEmpty() && QThread::currentThread() == m_store->thread();
}

bool WriteJournal::ensureFile()
{
    if (m_fd >= 0)
        return true;
    OwnFiles::Opened opened = OwnFiles::open(m_path, O_RDWR | O_CREAT);
    if (opened.foreign && write_journal::setAsideForeign(m_store, m_path))
        opened = OwnFiles::open(m_path, O_RDWR | O_CREAT | O_EXCL);
    m_fd = opened.fd;
    if (m_fd < 0) {
        errno = opened.error;
        return false;
    }
    const off_t end = ::lseek(m_fd, 0, SEEK_END);
    m_end = end > 0 ? qint64(end) : 0;
    // What is there was left by a stop that the start has not played back
    // (or could not): it stays, and this action follows it.
    m_open = m_end > 0;
    return true;
}

StoreResult<QByteArray> WriteJournal::entryFor(const QString &boxName, int typeId, const QByteArray &frames)
{
    const QByteArray name = boxName.toUtf8();
    QByteArray entry;
    entry.reserve(12 + name.size() + frames.size());
    write_journal::putUint32(entry, 0);
    write_journal::putUint16(entry, quint16(qint16(typeId)));
    write_journal::putUint16(entry, quint16(name.size()));
    entry.append(name);
    entry.append(frames);
    const qint64 length = qint64(entry.size()) + 4;
    if (length > qint64(0xFFFFFFFFu))
        return StoreStatus::failure(StoreError::Io, QStringLiteral("The write is too large for the write journal."));
    const quint32 size = quint32(length);
    entry[0] = char(size & 0xff);
    entry[1] = char((size >> 8) & 0xff);
    entry[2] = char((size >> 16) & 0xff);
    entry[3] = char((size >> 24) & 0xff);
    write_journal::putUint32(entry, BoxFormat::checksum(entry.constData(), entry.size()));
    return entry;
}

StoreStatus WriteJournal::gather(const QString &boxName, int typeId, const QByteArray &frames)
{
    if (!noting())
        return {};
    StoreResult<QByteArray> entry = entryFor(boxName, typeId, frames);
    if (!entry)
        return entry.status();
    m_gathered.append(entry.value());
    return {};
}

StoreResult<qint64> WriteJournal::appendFlushed(const QByteArray &bytes)
{
    if (!ensureFile())
        return StoreStatus::failure(
            StoreError::Io,
            QStringLiteral("Cannot open the write journal %1: %2").arg(m_path, write_journal::systemText()));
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
    m_open = m_end > 0;
}

StoreStatus WriteJournal::writeGathered()
{
    if (m_gathered.isEmpty())
        return {};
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
    if (::ftruncate(m_fd, 0) != 0) {
        Log::error(QStringLiteral("[Box] Cannot empty the write journal %1: %2").arg(m_path, write_journal::systemText()));
        runCommitted(false);
        return;
    }
    m_end = 0;
    m_lastNote = -1;
    m_open = false;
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
    const write_journal::Read read = write_journal::readEntries(bytes, [this, &directory](const write_journal::Entry &e) {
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
        m_end = 0;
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
    if (ensureFile())
        m_open = true;
    commit();
    if (result.actions > 0)
        Log::warn(QStringLiteral("[Box] Écriture interrompue à l'arrêt précédent annulée (%1 écriture(s), %2 clé(s))")
                      .arg(result.actions)
                      .arg(result.keys));
    return result;
}
