#pragma once

#include "store_key.h"
#include "store_status.h"
#include "store_value.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

class TypeAdapter;
class TypeRegistry;

// The bytes of a box file: entries of [length u32][key][value][crc32], little
// endian, one after the other. Knows nothing of open boxes.
namespace BoxFormat {

// Values nest at most this deep (lists, maps, records); deeper is refused on
// reading and on writing.
constexpr int maxDepth = 64;

enum Tag : quint8 {
    TagNull = 0,
    TagInteger = 1,
    TagReal = 2,
    TagBoolean = 3,
    TagText = 4,
    TagBytes = 5,
    TagIntegerList = 6,
    TagRealList = 7,
    TagBooleanList = 8,
    TagTextList = 9,
    TagList = 10,
    TagMap = 11,
    TagRecordReferences = 12,
    TagLegacyDateTime = 16,
    TagBigInteger = 17,
    TagDateTime = 18,
    FirstRecordTag = 32,
};

// CRC-32 of the zip format.
quint32 checksum(const char *data, qsizetype size);

// Little-endian fields, as every file of the store writes them.
inline quint16 readUint16(const char *at)
{
    const auto *b = reinterpret_cast<const unsigned char *>(at);
    return quint16(b[0] | (b[1] << 8));
}
inline quint32 readUint32(const char *at)
{
    const auto *b = reinterpret_cast<const unsigned char *>(at);
    return quint32(b[0]) | (quint32(b[1]) << 8) | (quint32(b[2]) << 16) | (quint32(b[3]) << 24);
}
inline quint64 readUint64(const char *at)
{
    return quint64(readUint32(at)) | (quint64(readUint32(at + 4)) << 32);
}
inline void putUint16(QByteArray &out, quint16 value)
{
    const char bytes[2] = {char(value & 0xff), char((value >> 8) & 0xff)};
    out.append(bytes, 2);
}
inline void putUint32(QByteArray &out, quint32 value)
{
    const char bytes[4] = {char(value & 0xff), char((value >> 8) & 0xff), char((value >> 16) & 0xff),
                           char((value >> 24) & 0xff)};
    out.append(bytes, 4);
}
inline void putUint64(QByteArray &out, quint64 value)
{
    putUint32(out, quint32(value & 0xffffffffu));
    putUint32(out, quint32(value >> 32));
}
// Writes `value` over the four bytes at `at`.
inline void setUint32(char *at, quint32 value)
{
    at[0] = char(value & 0xff);
    at[1] = char((value >> 8) & 0xff);
    at[2] = char((value >> 16) & 0xff);
    at[3] = char((value >> 24) & 0xff);
}

// A field of T's size (1, 2, 4 or 8 bytes) by the same rules, for the files
// laid out as rows of such fields.
template <class T>
void putField(QByteArray &out, T value)
{
    static_assert(std::is_integral_v<T> && (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8));
    if constexpr (sizeof(T) == 1)
        out.append(char(value));
    else if constexpr (sizeof(T) == 2)
        putUint16(out, quint16(value));
    else if constexpr (sizeof(T) == 4)
        putUint32(out, quint32(value));
    else
        putUint64(out, quint64(value));
}
template <class T>
T readField(const char *at)
{
    static_assert(std::is_integral_v<T> && (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8));
    if constexpr (sizeof(T) == 1)
        return T(quint8(*at));
    else if constexpr (sizeof(T) == 2)
        return T(readUint16(at));
    else if constexpr (sizeof(T) == 4)
        return T(readUint32(at));
    else
        return T(readUint64(at));
}

// The entry that starts `data`, as far as its frame tells: its length field
// (at least the length and the checksum, and no more than the bytes
// available) and the CRC-32 of everything before its last four bytes.
// Every reader of entries asks this, so that a torn tail and a bad checksum
// are told apart the same way everywhere.
struct Frame
{
    enum State : quint8 {
        Torn,        // no length that fits: fewer than 8 bytes, a length below 8 or past the bytes
        BadChecksum, // whole in length, its bytes do not check
        Whole,
    };
    State state = Torn;
    quint32 length = 0; // the length field; 0 when torn
};
inline Frame frameAt(const char *data, qsizetype available)
{
    if (available < 8)
        return {};
    const quint32 length = readUint32(data);
    if (length < 8 || qint64(length) > qint64(available))
        return {};
    const bool holds = checksum(data, length - 4) == readUint32(data + length - 4);
    return {holds ? Frame::Whole : Frame::BadChecksum, length};
}

// The bytes between `magic` and the trailing CRC-32 (little endian) of a
// file of ours made that way (the sidecar, the kept files); nothing when the
// magic or the checksum does not match.
std::optional<QByteArrayView> checkedBody(const QByteArray &bytes, QByteArrayView magic);

// A large file is read into memory the process has not touched yet: in
// pages of 2 MiB rather than 4 KiB, it takes far fewer faults to fill (and
// fewer look-ups to read later, as its records are built from it). Call on
// the buffer before reading into it.
void adviseLargePages(QByteArray &bytes);

// True when no byte has its high bit set. Most stored texts are short: they
// are taken in at most two loads that may overlap, the longer ones a word at
// a time. Here so that the checks of a record's texts at opening inline it.
inline bool isAscii(const char *data, qsizetype size)
{
    constexpr quint64 high = 0x8080808080808080ull;
    if (size >= 8) {
        quint64 any = 0;
        quint64 word;
        for (qsizetype i = 0; i + 8 <= size; i += 8) {
            std::memcpy(&word, data + i, 8);
            any |= word;
        }
        std::memcpy(&word, data + size - 8, 8);
        return ((any | word) & high) == 0;
    }
    if (size >= 4) {
        quint32 a, b;
        std::memcpy(&a, data, 4);
        std::memcpy(&b, data + size - 4, 4);
        return ((a | b) & quint32(high)) == 0;
    }
    if (size >= 2) {
        quint16 a, b;
        std::memcpy(&a, data, 2);
        std::memcpy(&b, data + size - 2, 2);
        return ((a | b) & quint16(high)) == 0;
    }
    return size <= 0 || (quint8(data[0]) & 0x80) == 0;
}

extern const char *const notEnoughBytes; // "Not enough bytes available."
extern const char *const unsupportedKey; // "Unsupported key type. Frame might be corrupted."

} // namespace BoxFormat

// Reads keys and values from a byte range. Never reads outside it; the first
// failure is kept and every later read yields empty values.
class BoxReader
{
public:
    BoxReader(const char *data, qsizetype size, const TypeRegistry *registry);

    bool failed() const { return m_failed; }
    const QString &errorString() const { return m_error; }
    void fail(const QString &message);

    qsizetype remaining() const { return m_end - m_pos; }
    bool atEnd() const { return m_pos >= m_end; }

    // These test the bytes left and nothing else: a failed reader stands at
    // its end (fail() puts it there), so it never reads on.
    quint8 readByte()
    {
        if (Q_LIKELY(m_pos < m_end))
            return quint8(*m_pos++);
        cameShort(1);
        return 0;
    }
    // The next byte without moving past it; -1 at the end.
    int peekByte() const { return m_pos < m_end ? int(quint8(*m_pos)) : -1; }
    quint32 readUint32()
    {
        if (Q_UNLIKELY(m_end - m_pos < 4)) {
            cameShort(4);
            return 0;
        }
        const quint32 value = BoxFormat::readUint32(m_pos);
        m_pos += 4;
        return value;
    }
    // A text pair (index, text tag, u32 size, then the text) whose first six
    // bytes are all there: its index, without moving; -1 for anything else.
    int peekTextPairIndex() const
    {
        return m_end - m_pos >= 6 && quint8(m_pos[1]) == BoxFormat::TagText ? int(quint8(m_pos[0])) : -1;
    }
    // Passes over the six bytes peekTextPairIndex() saw; yields the text's size.
    quint32 takeTextPairHead()
    {
        const quint32 size = BoxFormat::readUint32(m_pos + 2);
        m_pos += 6;
        return size;
    }
    double readDouble();
    qint64 readInteger(); // binary64, truncated toward zero
    QString readUtf8(quint32 size);
    // Checks and passes over a text as readUtf8 would read it, building
    // nothing; false when the reader failed.
    bool skipUtf8(quint32 size)
    {
        if (Q_UNLIKELY(m_failed || qint64(size) > qint64(m_end - m_pos))) {
            need(size);
            return false;
        }
        const char *data = m_pos;
        m_pos += size;
        return BoxFormat::isAscii(data, size) || validUtf8(data, size);
    }

    // Passes over size bytes, unchecked; false when they are not all there.
    bool skipBytes(quint32 size)
    {
        if (Q_UNLIKELY(m_failed || qint64(size) > qint64(m_end - m_pos))) {
            need(size);
            return false;
        }
        m_pos += size;
        return true;
    }

    std::optional<StoreKey> readKey();
    StoreValue readValue();
    // Passes over one value (tag included) as readValue would read it,
    // building nothing and checking nothing inside texts; false when the
    // reader failed.
    bool skipValue();
    // Checks one value holding a record of adapter's class (tag included) as
    // readValue would read it, without building the record.
    bool skimRecord(const TypeAdapter &adapter);

    const TypeRegistry *registry() const { return m_registry; }

private:
    StoreValue readBody(quint8 tag);
    bool need(qint64 size);
    void cameShort(qint64 size);
    bool validUtf8(const char *data, qsizetype size);

    const char *m_pos;
    const char *m_end;
    const TypeRegistry *m_registry;
    int m_depth = 0;
    bool m_failed = false;
    QString m_error;
};

// Texts read on this thread while a scope of the share is open are shared
// between the values that repeat (tokens, shop ids, modes, statuses, "0"):
// the records then hold one buffer between them instead of one each.
class BoxTextShare
{
public:
    explicit BoxTextShare(qsizetype fileSize);
    ~BoxTextShare();
    BoxTextShare(const BoxTextShare &) = delete;
    BoxTextShare &operator=(const BoxTextShare &) = delete;

    class Scope
    {
    public:
        explicit Scope(BoxTextShare *share);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        void *m_outer;
    };

private:
    struct Texts;
    std::unique_ptr<Texts> m_texts;
};

// Appends keys and values to a buffer. The first failure is kept, with its
// kind, so that the store reports it without reading the text.
class BoxWriter
{
public:
    BoxWriter(QByteArray &buffer, const TypeRegistry *registry);

    bool failed() const { return m_failed; }
    const QString &errorString() const { return m_error; }
    StoreError errorKind() const { return m_errorKind; }
    void fail(const QString &message, StoreError kind = StoreError::Type);

    void writeByte(quint8 value);
    void writeUint32(quint32 value);
    void writeDouble(double value);
    void writeUtf8WithLength(const QString &text); // u32 byte count, then UTF-8

    bool writeKey(const StoreKey &key);
    bool writeValue(const StoreValue &value);
    // Tagged shortcuts used by adapters.
    void writeText(const QString &text);
    void writeInteger(qint64 value);
    void writeReal(double value);
    void writeBoolean(bool value);
    void writeNull();
    bool writeList(const StoreList &list);

private:
    bool writeBody(const StoreValue &value);

    QByteArray &m_buffer;
    const TypeRegistry *m_registry;
    int m_depth = 0;
    bool m_failed = false;
    QString m_error;
    StoreError m_errorKind = StoreError::None;
};

namespace BoxFormat {

// Appends one entry (a deletion when value is nullptr) to buffer. On failure
// the buffer is left as it was, error says why and kind what it was
// (StoreError::Initialization for a required field without a value).
bool appendEntry(QByteArray &buffer, const StoreKey &key, const StoreValue *value, const TypeRegistry *registry,
                 QString *error, StoreError *kind = nullptr);

struct Entry
{
    qsizetype offset = 0;
    qsizetype length = 0;
    StoreKey key;
    bool deleted = false;
    // Set when the value was checked but not built (see walk()); value is
    // then null and the entry's bytes hold it.
    bool pending = false;
    StoreValue value;
};

// Bytes between good entries that the walk passed over: a frame whose length
// or checksum is wrong followed further on by good frames, or a
// well-checksummed entry that cannot be read.
struct SetAside
{
    qsizetype offset = 0;
    qsizetype length = 0;
    QString reason;
};

// A running digest of a file's entries: their lengths and checksums, in
// order. Two files whose digests agree hold (but for a collision) the same
// entries, as every entry's checksum guards its bytes.
inline quint64 digestStep(quint64 digest, quint32 length, quint32 crc)
{
    digest ^= (quint64(length) << 32) | crc;
    digest *= 0x9E3779B97F4A7C15ull;
    return digest ^ (digest >> 29);
}

struct WalkResult
{
    // Where the good entries end; the file is cut there when damaged is set.
    qsizetype goodEnd = 0;
    // The file ends in a torn entry (no good frame after it).
    bool damaged = false;
    // In file order, all before goodEnd.
    QList<SetAside> setAside;
    // The digest of the good entries before WalkOptions::mark, when an entry
    // ends exactly there and nothing before it was set aside.
    std::optional<quint64> digestAtMark;
    qint64 entriesAtMark = 0;
    // The digest of every good entry and how many they are.
    quint64 digest = 0;
    qint64 entries = 0;
};

struct WalkOptions {
    // Values holding a record of this class come pending (see walk()).
    const TypeAdapter *lazy = nullptr;
    // Pending records are checked as reading them would (otherwise they are
    // left for a check later, and only their entry's checksum is tested).
    bool checkLazy = true;
    // Where WalkResult::digestAtMark is taken.
    qsizetype mark = -1;
};

// Walks every entry of a whole file. A frame whose length or checksum is
// wrong is passed over up to the next good frame; with none after it, it is
// a torn tail and the walk stops (damaged), unless its length reaches the
// end of the file exactly: a whole last frame that does not check is passed
// over as damage. An entry whose checksum is right
// but whose contents cannot be read is passed over alone. Both are listed in
// setAside. onEntry may move the entry's value away.
//
// With a lazy adapter, values holding a record of its class are checked
// exactly as reading them would (the same entries fail, with the same
// error) but not built: their entries come pending, to be read later from
// the same bytes.
//
// From parallelCheckFrom() bytes, the checksums and the checks of lazy
// records are first shared between a few threads; the walk itself, onEntry
// and what it yields stay exactly as with one thread.
WalkResult walk(const char *data, qsizetype size, const TypeRegistry *registry,
                const std::function<void(Entry &)> &onEntry, const TypeAdapter *lazy = nullptr);
WalkResult walk(const char *data, qsizetype size, const TypeRegistry *registry,
                const std::function<void(Entry &)> &onEntry, const WalkOptions &options);

// The entries from `from` to `to` of bytes a walk passed (every frame
// whole and checked): the values holding a record of lazy's class are
// checked as reading them would; those that do not read are listed. Stops
// early, with what it found, when `cancelled` turns true.
QList<SetAside> checkRecords(const char *data, qsizetype from, qsizetype to, const TypeRegistry *registry,
                             const TypeAdapter &lazy, const std::atomic<bool> *cancelled);

// The UTF-8 bytes of the text at field index `field` of the record whose
// entry is `entry` (the whole entry, length and checksum included); the
// last pair of that index counts. Nothing when the entry holds no record,
// the field is absent or holds no text, or the bytes do not read.
std::optional<QByteArrayView> recordText(const char *entry, qsizetype length, int field);

// A hash of a text's UTF-8 bytes that stays the same from one run, and one
// version of Qt, to the next: the business-id indexes kept beside the box
// files are sorted by it. White space at either end (as QString::trimmed()
// tells it) is left out, so that one index finds an id written exactly and
// an id read the way the stock reads ids, trimmed.
quint64 textHash(QByteArrayView utf8);

// One entry of a file scanned by scanWholeFile(): a record of the lazy
// class under an integer key, or the deletion of an integer key.
struct ScannedEntry {
    qint64 offset = 0;
    quint32 length = 0;
    quint32 crc = 0;
    quint32 key = 0;
    bool deleted = false;
};

// The entries of a whole file, each frame's checksum checked, the work
// shared between a few threads (each takes a part of the file, starting at
// the first good frame it finds there; the parts must meet exactly); for a
// file of good frames only, holding integer keys and records of lazy's
// class (left unchecked) or deletions. Nothing for any other file, or one
// below parallelCheckFrom(): walk() reads it.
std::optional<std::vector<ScannedEntry>> scanWholeFile(const char *data, qsizetype size, const TypeRegistry *registry,
                                                       const TypeAdapter &lazy);

// The file size from which walk() shares its checks between threads (tests
// lower it to try the shared checks on small files).
void setParallelCheckFrom(qsizetype bytes);
qsizetype parallelCheckFrom();

} // namespace BoxFormat
