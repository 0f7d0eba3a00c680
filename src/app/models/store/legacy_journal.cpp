#include "legacy_journal.h"

#include "box.h"
#include "box_format.h"
#include "record_store.h"

#include <QDir>
#include <QFileInfo>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace legacy_journal {

using BoxFormat::readUint16;
using BoxFormat::readUint32;
using BoxFormat::readUint64;

// The layouts: a header ([magic 8][salt u64][last ended generation u64]
// [crc32][4 zeros]) then notes ([length u32][stamp u64][type id i16][name
// size u16][name][frames][crc32 of all before][stamp u64]) of the action in
// progress, or, older still, notes without the header nor the stamps.
constexpr char magic[8] = {'T', 'E', 'V', 'O', 'J', 'N', 'L', '2'};
constexpr qsizetype legacyHead = 8;
constexpr qsizetype headerSize = 32;

bool hasMagic(const QByteArray &bytes)
{
    return bytes.size() >= qsizetype(sizeof magic) && std::memcmp(bytes.constData(), magic, sizeof magic) == 0;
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
struct Header {
    quint64 salt = 0;
    quint64 ended = 0;
};

std::optional<Header> headerOf(const QByteArray &bytes)
{
    if (bytes.size() < headerSize || !hasMagic(bytes)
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

// The notes of the action a stop left in `bytes` (the whole file), in
// either layout.
Read readJournal(const QByteArray &bytes, const Plausible &plausible)
{
    if (!hasMagic(bytes))
        return readEntries(bytes, 0, legacyLayout(), plausible);
    const std::optional<Header> header = headerOf(bytes);
    // A generation no action could have reached would wrap.
    if (!header || header->ended == ~quint64(0)) {
        Read read;
        read.damaged = true;
        return read;
    }
    return readEntries(bytes, headerSize, currentLayout(stampOf(header->salt, header->ended + 1)),
                       plausible);
}
} // namespace legacy_journal

namespace LegacyJournal {

PlayedBack playBack(RecordStore &store, const QByteArray &bytes)
{
    using namespace legacy_journal;
    PlayedBack result;
    const QDir directory(store.directory());
    const Read read = readJournal(bytes, [&store, &directory](const Entry &e) {
        return (e.typeId < 0 || store.registry().adapterForTypeId(e.typeId))
               && QFileInfo::exists(directory.filePath(RecordStore::dataFileName(e.boxName)));
    });
    const std::vector<Entry> &entries = read.entries;
    if (read.damaged) {
        // What the damaged note covered cannot be put back: taking back
        // only the others would leave the action half undone.
        result.error = QStringLiteral("le journal des écritures est abîmé après %1 entrée(s) entière(s)").arg(entries.size());
        return result;
    }
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        const TypeAdapter *adapter = entry->typeId >= 0 ? store.registry().adapterForTypeId(entry->typeId) : nullptr;
        if (entry->typeId >= 0 && !adapter) {
            result.error = QStringLiteral("Aucun adaptateur pour le type %1 de la box %2 dans le journal des écritures.")
                               .arg(entry->typeId)
                               .arg(entry->boxName);
            return result;
        }
        StoreResult<Box *> box = store.openWith(entry->boxName, adapter);
        if (!box) {
            result.error = QStringLiteral("Ouverture impossible de la box %1 pour défaire une écriture interrompue : %2")
                               .arg(entry->boxName, box.errorString());
            return result;
        }
        // The frames of one write, taken back last first.
        std::vector<std::pair<qsizetype, qsizetype>> frames;
        qsizetype at = 0;
        while (entry->frames.size() - at >= 8) {
            const quint32 length = readUint32(entry->frames.constData() + at);
            if (length < 8 || qint64(length) > entry->frames.size() - at)
                break;
            frames.emplace_back(at, qsizetype(length));
            at += length;
        }
        for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame) {
            BoxReader reader(entry->frames.constData() + frame->first + 4, frame->second - 8, &store.registry());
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
                result.error = QStringLiteral("Impossible de défaire une écriture interrompue dans la box %1 : %2")
                                   .arg(entry->boxName, status.errorString());
                return result;
            }
            ++result.keys;
        }
        ++result.actions;
    }
    return result;
}

} // namespace LegacyJournal
