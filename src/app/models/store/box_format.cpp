/*
 * Reads and writes store entries in a tagged binary form and walks whole files of them. An entry
 * is a 4-byte length, a key, an optional value and a 4-byte checksum; without a value it is a
 * deletion. appendEntry() drives a BoxWriter and cuts the buffer back on failure. walk() frames
 * entries, gives their payloads to a BoxReader, passes good ones to a callback and sets damaged
 * spans aside. Large files are checked by up to four threads, and short repeated texts are shared
 * through a per-thread table that walk() or BoxTextShare::Scope installs.
 */
#include "box_format.h"

#include "record.h"
#include "type_adapter.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <sys/mman.h>
#include <system_error>
#include <thread>
#include <vector>
#include <zlib.h>

namespace BoxFormat {

const char *const notEnoughBytes = "Not enough bytes available.";
const char *const unsupportedKey = "Unsupported key type. Frame might be corrupted.";

quint32 checksum(const char *data, qsizetype size)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes uInt lengths: feed large ranges in pieces.
    while (size > 0) {
        const uInt piece = uInt(std::min<qsizetype>(size, 1 << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef *>(data), piece);
        data += piece;
        size -= piece;
    }
    return quint32(crc);
}

// Expects magic, body and a 4-byte checksum that covers both. With a 4-byte magic, 20 bytes give a
// checksum over the first 16 and a view of the 12 after the magic. The view points into the
// caller's array, which must outlive it and stay unchanged.
std::optional<QByteArrayView> checkedBody(const QByteArray &bytes, QByteArrayView magic)
{
    if (bytes.size() < magic.size() + 4 || QByteArrayView(bytes.constData(), magic.size()) != magic)
        return std::nullopt;
    const qsizetype body = bytes.size() - 4;
    if (checksum(bytes.constData(), body) != readUint32(bytes.constData() + body))
        return std::nullopt;
    return QByteArrayView(bytes.constData() + magic.size(), body - magic.size());
}

// Rounds the start up and the end down to 2 MiB, so the advice covers whole large pages inside the
// buffer. A 4 MiB buffer starting at 3 MiB ends at 7 MiB, and the span from 4 to 6 MiB is advised.
// The result is ignored because this is a hint and nothing depends on it.
void adviseLargePages(QByteArray &bytes)
{
    constexpr quintptr page = 2 * 1024 * 1024;
    if (bytes.size() < qsizetype(2 * page))
        return;
    const auto start = reinterpret_cast<quintptr>(bytes.data());
    const quintptr first = (start + page - 1) & ~(page - 1);
    const quintptr last = (start + quintptr(bytes.size())) & ~(page - 1);
    // A buffer of 2 MiB or a little more may hold no aligned page: from 3 to 5 MiB both ends round
    // to 4 MiB and there is nothing to advise.
    if (last > first)
        (void)::madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
}

} // namespace BoxFormat

namespace {

// True when every code unit of the text is below 0x80.
bool isAsciiText(const QString &text)
{
    // Four 16-bit units are tested at once: the mask keeps the bits of each unit that are set only
    // from 0x80 up. memcpy is used because the text need not be aligned for a 64-bit load.
    const char16_t *s = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype units = text.size();
    qsizetype i = 0;
    for (; i + 4 <= units; i += 4) {
        quint64 word;
        std::memcpy(&word, s + i, 8);
        if (word & 0xFF80FF80FF80FF80ull)
            return false;
    }
    for (; i < units; ++i) {
        if (s[i] >= 0x80)
            return false;
    }
    return true;
}

// Well-formed UTF-8 only: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const char *data, qsizetype size)
{
    const auto *s = reinterpret_cast<const unsigned char *>(data);
    qsizetype i = 0;
    while (i < size) {
        // Runs of ASCII, as in most of a text with a few accents, go a word at a time.
        if (size - i >= 8) {
            quint64 word;
            std::memcpy(&word, s + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra;
        // The bounds for the second byte, which the lead byte may narrow. E0 raises the lower one
        // to A0 and F0 to 90, to refuse overlong forms; ED lowers the upper one to 9F, to refuse
        // surrogates, and F4 to 8F, to stop at U+10FFFF.
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        } else {
            return false;
        }
        // The lead byte and its followers need extra + 1 bytes. This test comes before the
        // followers are read, so a sequence cut off at the end is refused without reading past it.
        if (size - i <= extra)
            return false;
        if (s[i + 1] < lo || s[i + 1] > hi)
            return false;
        for (int k = 2; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
        }
        i += extra + 1;
    }
    return true;
}

// Runs step one nesting level deeper. Past the deepest level allowed the
// reader or writer fails instead and step does not run.
template <typename Walker, typename Step>
auto oneLevelDeeper(Walker &walker, int &depth, Step step) -> decltype(step())
{
    // The level is counted before step runs and taken back after it, so siblings share one depth
    // and only nesting adds up. On refusal the empty result is a null value or false, and the
    // walker's failed state tells it from a real one.
    if (depth >= BoxFormat::maxDepth) {
        walker.fail(QStringLiteral("Values are nested too deeply."));
        return {};
    }
    ++depth;
    auto result = step();
    --depth;
    return result;
}

// Drops the fraction towards zero and clamps what a qint64 cannot hold: 2.9 gives 2, -2.9 gives -2
// and 1e19 gives the maximum. Infinity and NaN return false and leave *out untouched.
bool readTruncated(double d, qint64 *out)
{
    if (!std::isfinite(d))
        return false;
    const double t = std::trunc(d);
    // Converting a double outside the range of qint64 is undefined, so both ends are tested first.
    // 2^63 itself is already too large, hence >=, while -2^63 is a valid qint64, hence < below.
    if (t >= 9223372036854775808.0)
        *out = std::numeric_limits<qint64>::max();
    else if (t < -9223372036854775808.0)
        *out = std::numeric_limits<qint64>::min();
    else
        *out = qint64(t);
    return true;
}

// Texts read while one whole file is walked, shared between the values
// that repeat (tokens, shop ids, modes, statuses, "0"): the records then
// hold one buffer between them instead of one each. A direct-mapped table:
// a text that is not found takes its slot, so texts met once (ids, dates)
// cost one slot write and hold nothing for long.
class BoxWalkTexts
{
public:
    // Longer texts are seldom repeated.
    static constexpr qsizetype maxBytes = 40;

    explicit BoxWalkTexts(qsizetype fileSize)
    {
        // About one slot per 256 bytes of file, 64 to 4096.
        qsizetype slotCount = 64;
        // The count stays a power of two so that m_mask can pick a slot. A file of 100000 bytes
        // doubles 64 to 128, 256 and 512, where 512 * 256 = 131072 covers it, and the mask becomes
        // 511.
        while (slotCount < 4096 && slotCount * 256 < fileSize)
            slotCount *= 2;
        m_mask = quint32(slotCount - 1);
    }

    // Returns the slot's text when the bytes match, or decodes the bytes and replaces the slot.
    // size must not exceed maxBytes, since the bytes are copied into a fixed array; readUtf8()
    // checks that, and that the bytes are valid, before it calls.
    QString text(const char *data, qsizetype size, bool ascii)
    {
        // The slots are made on the first text, so a walk that meets no short text allocates none.
        if (!m_slots)
            m_slots = std::make_unique<Slot[]>(size_t(m_mask) + 1);
        Slot &slot = m_slots[hashOf(data, size) & m_mask];
        // The hash only chooses the slot; size and bytes decide the match, so two texts that
        // collide replace each other and are not confused.
        if (slot.size == size && slot.used && std::memcmp(slot.bytes, data, size_t(size)) == 0)
            return slot.text;
        slot.text = ascii ? QString::fromLatin1(data, size) : QString::fromUtf8(data, size);
        std::memcpy(slot.bytes, data, size_t(size));
        slot.size = size;
        slot.used = true;
        return slot.text;
    }

private:
    struct Slot
    {
        qsizetype size = 0;
        bool used = false;
        char bytes[maxBytes];
        QString text;
    };

    // The size goes into the seed because the last bytes are padded with zeros: without it, a text
    // and the same text followed by a zero byte would hash alike.
    static quint32 hashOf(const char *data, qsizetype size)
    {
        quint64 h = 0x9E3779B97F4A7C15ull ^ quint64(size);
        qsizetype i = 0;
        for (; i + 8 <= size; i += 8) {
            quint64 word;
            std::memcpy(&word, data + i, 8);
            h = (h ^ word) * 0xFF51AFD7ED558CCDull;
        }
        quint64 tail = 0;
        if (i < size)
            std::memcpy(&tail, data + i, size_t(size - i));
        h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
        // The mask takes low bits, so the high half is folded into them first.
        return quint32(h ^ (h >> 32));
    }

    std::unique_ptr<Slot[]> m_slots;
    quint32 m_mask = 0;
};

// The table of the walk running on this thread, if any. Readers made for
// single values (not a whole file) share nothing.
thread_local BoxWalkTexts *t_walkTexts = nullptr;

} // namespace

// Wraps the table so that BoxTextShare can own it through a pointer while BoxWalkTexts stays local
// to this source.
struct BoxTextShare::Texts
{
    explicit Texts(qsizetype fileSize) : table(fileSize) {}
    BoxWalkTexts table;
};

BoxTextShare::BoxTextShare(qsizetype fileSize) : m_texts(std::make_unique<Texts>(fileSize)) {}

// Defined after Texts because unique_ptr needs the complete type to destroy it.
BoxTextShare::~BoxTextShare() = default;

// Puts the share's table in place for this thread and remembers the one before it. A null share
// leaves the current table in use. Scopes must end on the thread that made them, in reverse order,
// and before their share is destroyed.
BoxTextShare::Scope::Scope(BoxTextShare *share) : m_outer(t_walkTexts)
{
    if (share)
        t_walkTexts = &share->m_texts->table;
}

BoxTextShare::Scope::~Scope()
{
    t_walkTexts = static_cast<BoxWalkTexts *>(m_outer);
}

// ---------------------------------------------------------------- reader

BoxReader::BoxReader(const char *data, qsizetype size, const TypeRegistry *registry)
    : m_pos(data), m_end(data + size), m_registry(registry)
{
}

// Keeps the first message, since later failures tend to follow from it. Moving to the end makes
// the bounds test of a later read come short, so a loop may notice the failure late without
// reading damaged bytes.
void BoxReader::fail(const QString &message)
{
    if (!m_failed) {
        m_failed = true;
        m_error = message;
    }
    m_pos = m_end;
}

// Tests for the bytes without taking them; callers advance m_pos themselves. The size is 64-bit so
// that products of a 32-bit count and an element size can be passed whole.
bool BoxReader::need(qint64 size)
{
    if (m_failed)
        return false;
    if (size < 0 || size > qint64(m_end - m_pos)) {
        fail(QString::fromLatin1(BoxFormat::notEnoughBytes));
        return false;
    }
    return true;
}

// The reads below test the bytes left and nothing else: a failed reader
// stands at its end (fail() puts it there), so it never reads on. need()
// only records why a read came short.

void BoxReader::cameShort(qint64 size)
{
    need(size);
}

double BoxReader::readDouble()
{
    if (Q_UNLIKELY(m_end - m_pos < 8)) {
        need(8);
        return 0;
    }
    const quint64 bits = BoxFormat::readUint64(m_pos);
    m_pos += 8;
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// Integers are stored as doubles, so this reads one and truncates it. A 0 can mean failure, and
// only the failed state tells that from a stored 0.
qint64 BoxReader::readInteger()
{
    const double d = readDouble();
    if (m_failed)
        return 0;
    qint64 v = 0;
    if (!readTruncated(d, &v)) {
        fail(QStringLiteral("Infinity or NaN cannot be read as an integer."));
        return 0;
    }
    return v;
}

bool BoxReader::validUtf8(const char *data, qsizetype size)
{
    if (isValidUtf8(data, size))
        return true;
    fail(QStringLiteral("Invalid UTF-8 text."));
    return false;
}

// Takes the bytes, checks them and decodes them. Plain ASCII skips the UTF-8 check and the slower
// decoding. Texts of 1 to 40 bytes go through the table of the walk when this thread has one.
QString BoxReader::readUtf8(quint32 size)
{
    if (Q_UNLIKELY(m_failed || qint64(size) > qint64(m_end - m_pos))) {
        need(size);
        return {};
    }
    const char *data = m_pos;
    // The position moves before the UTF-8 check; if that check fails, fail() sends the reader to
    // its end anyway.
    m_pos += size;
    const bool ascii = BoxFormat::isAscii(data, size);
    if (!ascii && !validUtf8(data, size))
        return {};
    if (size > 0 && size <= BoxWalkTexts::maxBytes && t_walkTexts)
        return t_walkTexts->text(data, size, ascii);
    return ascii ? QString::fromLatin1(data, size) : QString::fromUtf8(data, size);
}

// A kind byte leads: 0 is followed by a 4-byte integer, 1 by a length byte and that many bytes of
// UTF-8. The text key "ab" is 01 02 61 62. Another kind fails the reader, as the key's length is
// then unknown.
std::optional<StoreKey> BoxReader::readKey()
{
    const quint8 kind = readByte();
    if (m_failed)
        return std::nullopt;
    if (kind == 0) {
        const quint32 v = readUint32();
        if (m_failed)
            return std::nullopt;
        return StoreKey(v);
    }
    if (kind == 1) {
        const quint8 n = readByte();
        QString text = readUtf8(n);
        if (m_failed)
            return std::nullopt;
        return StoreKey(text);
    }
    fail(QString::fromLatin1(BoxFormat::unsupportedKey));
    return std::nullopt;
}

// Returns a null value on failure as well as for a stored null, so callers must look at failed()
// to tell them apart. A value built in part is dropped.
StoreValue BoxReader::readValue()
{
    const quint8 tag = readByte();
    if (m_failed)
        return {};
    StoreValue value = oneLevelDeeper(*this, m_depth, [&] { return readBody(tag); });
    if (m_failed)
        return {};
    return value;
}

// Steps over one value without building it. The sizes here must match those read in readBody(), or
// what follows would be read from the wrong place. Text is passed without a UTF-8 check and
// records need no adapter.
bool BoxReader::skipValue()
{
    using namespace BoxFormat;
    const quint8 tag = readByte();
    if (m_failed)
        return false;
    // The same limit as in readValue(). Depth is raised below only around the kinds that hold
    // other values, but the test runs for each value, so both ways refuse the same nesting.
    if (m_depth >= maxDepth) {
        fail(QStringLiteral("Values are nested too deeply."));
        return false;
    }
    auto skipEach = [this](quint32 count, qint64 unit) {
        return need(qint64(count) * unit) && skipBytes(quint32(qint64(count) * unit));
    };
    switch (tag) {
    case TagNull:
        return true;
    case TagInteger:
    case TagReal:
    case TagLegacyDateTime:
        return skipBytes(8);
    case TagBoolean:
        return skipBytes(1);
    case TagDateTime:
        return skipBytes(9);
    case TagText:
    case TagBytes:
    case TagBooleanList:
        return skipEach(readUint32(), 1);
    case TagIntegerList:
    case TagRealList:
        return skipEach(readUint32(), 8);
    case TagTextList: {
        const quint32 n = readUint32();
        for (quint32 i = 0; i < n && !m_failed; ++i)
            skipBytes(readUint32());
        return !m_failed;
    }
    case TagList:
    case TagMap: {
        const quint32 n = readUint32();
        // A map stores a key and a value for each pair, so 3 pairs are 6 values to skip. Each
        // takes at least its tag byte, which lets need() refuse an impossible count before the
        // loop.
        const quint32 values = tag == TagMap ? 2 : 1;
        if (!need(qint64(n) * values))
            return false;
        ++m_depth;
        // The counter is 64-bit because twice a 32-bit count may not fit in 32 bits.
        for (quint64 i = 0; i < quint64(n) * values && !m_failed; ++i)
            skipValue();
        --m_depth;
        return !m_failed;
    }
    case TagRecordReferences: {
        const quint32 n = readUint32();
        // The length and bytes of the box name stand between the count and the keys.
        skipBytes(readByte());
        for (quint32 i = 0; i < n && !m_failed; ++i)
            (void)readKey();
        return !m_failed;
    }
    case TagBigInteger:
        return skipBytes(readByte());
    default:
        break;
    }
    if (tag >= FirstRecordTag) {
        // A record is a pair count in one byte, then for each pair a field index in one byte and a
        // tagged value. That is enough to step over it without knowing its type.
        const int pairs = readByte();
        ++m_depth;
        for (int i = 0; i < pairs && !m_failed; ++i) {
            readByte();
            skipValue();
        }
        --m_depth;
        return !m_failed;
    }
    fail(QStringLiteral("Unknown value tag %1.").arg(tag));
    return false;
}

// Lets the adapter check the record in place, one level deeper as in readValue(), so that both
// meet the nesting limit at the same point. The reader must stand on the record's tag; the tag
// itself is not compared here.
bool BoxReader::skimRecord(const TypeAdapter &adapter)
{
    readByte(); // the record's tag, which the caller has seen
    if (m_failed)
        return false;
    const bool ok = oneLevelDeeper(*this, m_depth, [&] { return adapter.skim(*this); });
    // An adapter may return false without saying why; the reader is then failed here, so that a
    // refusal is not lost.
    if (!ok && !m_failed)
        fail(QStringLiteral("The record of type %1 could not be read.").arg(adapter.typeId()));
    return !m_failed;
}

// Runs inside oneLevelDeeper() with the tag already taken. Counts come from the file, so the list
// and map cases ask need() for the least bytes that many elements can take before they reserve
// memory.
StoreValue BoxReader::readBody(quint8 tag)
{
    using namespace BoxFormat;
    switch (tag) {
    case TagNull:
        return {};
    case TagInteger:
        return StoreValue(readInteger());
    case TagReal:
        return StoreValue(readDouble());
    case TagBoolean:
        return StoreValue(readByte() != 0);
    case TagText: {
        const quint32 n = readUint32();
        return StoreValue(readUtf8(n));
    }
    case TagBytes: {
        const quint32 n = readUint32();
        if (!need(n))
            return {};
        // This copies the bytes, so the value does not depend on the buffer being read.
        QByteArray bytes(m_pos, n);
        m_pos += n;
        return StoreValue::bytes(std::move(bytes));
    }
    case TagIntegerList: {
        const quint32 n = readUint32();
        // The product is taken in 64 bits: a count of 0x20000000 asks for 4 GiB, where 32 bits
        // would wrap to 0 and let the count through.
        if (!need(qint64(n) * 8))
            return {};
        std::vector<qint64> list;
        list.reserve(n);
        // The bytes are there, but an element can still be infinite or NaN, which fails
        // readInteger(), so this loop watches m_failed. The loops for reals and booleans need no
        // such test.
        for (quint32 i = 0; i < n && !m_failed; ++i)
            list.push_back(readInteger());
        return StoreValue::integerList(std::move(list));
    }
    case TagRealList: {
        const quint32 n = readUint32();
        if (!need(qint64(n) * 8))
            return {};
        std::vector<double> list;
        list.reserve(n);
        for (quint32 i = 0; i < n; ++i)
            list.push_back(readDouble());
        return StoreValue::realList(std::move(list));
    }
    case TagBooleanList: {
        const quint32 n = readUint32();
        if (!need(n))
            return {};
        std::vector<bool> list;
        list.reserve(n);
        for (quint32 i = 0; i < n; ++i)
            list.push_back(readByte() != 0);
        return StoreValue::booleanList(std::move(list));
    }
    case TagTextList: {
        const quint32 n = readUint32();
        // Each text has at least its 4-byte length, even when empty.
        if (!need(qint64(n) * 4))
            return {};
        QStringList list;
        list.reserve(n);
        for (quint32 i = 0; i < n && !m_failed; ++i) {
            const quint32 m = readUint32();
            list.append(readUtf8(m));
        }
        return StoreValue::textList(std::move(list));
    }
    case TagList: {
        const quint32 n = readUint32();
        if (!need(n)) // every element takes at least its tag byte
            return {};
        StoreList list;
        list.reserve(n);
        for (quint32 i = 0; i < n && !m_failed; ++i)
            list.push_back(readValue());
        return StoreValue(std::move(list));
    }
    case TagMap: {
        const quint32 n = readUint32();
        if (!need(qint64(n) * 2))
            return {};
        StoreMap map;
        map.reserve(n);
        for (quint32 i = 0; i < n && !m_failed; ++i) {
            // Two statements fix the order: as arguments of one call, key and value could be read
            // in either order. Pairs are appended as they come, without a search for equal keys.
            StoreValue key = readValue();
            StoreValue value = readValue();
            map.emplace_back(std::move(key), std::move(value));
        }
        return StoreValue(std::move(map));
    }
    case TagRecordReferences: {
        const quint32 n = readUint32();
        const quint8 m = readByte();
        if (!need(m))
            return {};
        StoreRecordReferences refs;
        refs.boxName = QString::fromLatin1(m_pos, m);
        m_pos += m;
        // The shortest key is an empty text: its kind and a length of 0, two bytes.
        if (!need(qint64(n) * 2))
            return {};
        refs.keys.reserve(n);
        for (quint32 i = 0; i < n && !m_failed; ++i) {
            std::optional<StoreKey> key = readKey();
            if (key)
                refs.keys.push_back(*key);
        }
        return StoreValue(std::move(refs));
    }
    case TagLegacyDateTime:
        return StoreValue(StoreLegacyDateTime{readDouble()});
    case TagBigInteger: {
        const quint8 n = readByte();
        if (!need(n))
            return {};
        const char *p = m_pos;
        m_pos += n;
        // Digits are kept as text, with an optional minus in front. "-12" starts the digit check
        // at 1 of 3; an empty text or a lone "-" has no digit left and fails.
        qsizetype i = (n > 0 && p[0] == '-') ? 1 : 0;
        if (i >= n) {
            fail(QStringLiteral("Invalid big integer."));
            return {};
        }
        for (; i < n; ++i) {
            if (p[i] < '0' || p[i] > '9') {
                fail(QStringLiteral("Invalid big integer."));
                return {};
            }
        }
        return StoreValue(StoreBigInteger{QString::fromLatin1(p, n)});
    }
    case TagDateTime: {
        const double ms = readDouble();
        const bool utc = readByte() != 0;
        return StoreValue(StoreDateTime{ms, utc});
    }
    default:
        break;
    }
    if (tag >= FirstRecordTag) {
        // The reverse of the sum in writeBody(). Without a registry, no record can be read.
        const int typeId = tag - FirstRecordTag;
        const TypeAdapter *adapter = m_registry ? m_registry->adapterForTypeId(typeId) : nullptr;
        if (!adapter) {
            fail(QStringLiteral("Cannot read, unknown typeId: %1. Did you forget to register an adapter?").arg(typeId));
            return {};
        }
        std::shared_ptr<Record> record = adapter->read(*this);
        if (!record && !m_failed)
            fail(QStringLiteral("The record of type %1 could not be read.").arg(typeId));
        // A record that an adapter began but could not finish is given up, so callers do not see
        // one that is half filled.
        return m_failed ? StoreValue() : StoreValue(std::move(record));
    }
    fail(QStringLiteral("Unknown value tag %1.").arg(tag));
    return {};
}

// ---------------------------------------------------------------- writer

BoxWriter::BoxWriter(QByteArray &buffer, const TypeRegistry *registry) : m_buffer(buffer), m_registry(registry) {}

// Keeps the first error and its kind. Bytes already written stay in the buffer, and the plain
// write methods go on appending, so the caller has to cut the buffer back, as appendEntry() does.
void BoxWriter::fail(const QString &message, StoreError kind)
{
    if (!m_failed) {
        m_failed = true;
        m_error = message;
        m_errorKind = kind;
    }
}

void BoxWriter::writeByte(quint8 value)
{
    m_buffer.append(char(value));
}

void BoxWriter::writeUint32(quint32 value)
{
    BoxFormat::putUint32(m_buffer, value);
}

void BoxWriter::writeDouble(double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, 8);
    BoxFormat::putUint64(m_buffer, bits);
}

// Writes a 4-byte length counted in UTF-8 bytes, not in characters, then the text.
void BoxWriter::writeUtf8WithLength(const QString &text)
{
    const qsizetype start = m_buffer.size();
    const qsizetype units = text.size();
    if (isAsciiText(text)) {
        // Most texts: one byte per code unit, the buffer sized once.
        m_buffer.resize(start + 4 + units);
        char *out = m_buffer.data() + start;
        BoxFormat::setUint32(out, quint32(units));
        const char16_t *s = reinterpret_cast<const char16_t *>(text.constData());
        for (qsizetype i = 0; i < units; ++i)
            out[4 + i] = char(s[i]);
        return;
    }
    // Room for the worst case: one UTF-16 unit takes at most 3 bytes, and a surrogate pair takes 4
    // for its two units. "é" gets 4 + 3 bytes, uses C3 A9, and the last resize leaves 4 + 2 with a
    // length of 2.
    m_buffer.resize(start + 4 + units * 3);
    // The pointer is taken after the resize, which may move the buffer.
    auto *out = reinterpret_cast<unsigned char *>(m_buffer.data() + start + 4);
    unsigned char *p = out;
    const char16_t *s = reinterpret_cast<const char16_t *>(text.constData());
    for (qsizetype i = 0; i < units; ++i) {
        char32_t c = s[i];
        if (c < 0x80) {
            *p++ = uchar(c);
            continue;
        }
        if (c < 0x800) {
            *p++ = uchar(0xC0 | (c >> 6));
            *p++ = uchar(0x80 | (c & 0x3F));
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200
            // = 0x1F600. The extra ++i passes the second unit.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
            *p++ = uchar(0xF0 | (c >> 18));
            *p++ = uchar(0x80 | ((c >> 12) & 0x3F));
            *p++ = uchar(0x80 | ((c >> 6) & 0x3F));
            *p++ = uchar(0x80 | (c & 0x3F));
            continue;
        }
        // Written as they stand, these units would give ED followed by a byte above 9F, which
        // isValidUtf8() refuses when the text is read back. The replacement keeps the entry
        // readable, though the text returns changed.
        if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD; // a lone surrogate has no UTF-8 form
        *p++ = uchar(0xE0 | (c >> 12));
        *p++ = uchar(0x80 | ((c >> 6) & 0x3F));
        *p++ = uchar(0x80 | (c & 0x3F));
    }
    const qsizetype bytes = p - out;
    BoxFormat::setUint32(m_buffer.data() + start, quint32(bytes));
    m_buffer.resize(start + 4 + bytes);
}

void BoxWriter::writeText(const QString &text)
{
    writeByte(BoxFormat::TagText);
    writeUtf8WithLength(text);
}

// The number is stored as a double, which is exact up to 2^53 in size. Beyond that it may be
// rounded: 9007199254740993 comes back as 9007199254740992.
void BoxWriter::writeInteger(qint64 value)
{
    writeByte(BoxFormat::TagInteger);
    writeDouble(double(value));
}

void BoxWriter::writeReal(double value)
{
    writeByte(BoxFormat::TagReal);
    writeDouble(value);
}

void BoxWriter::writeBoolean(bool value)
{
    writeByte(BoxFormat::TagBoolean);
    writeByte(value ? 1 : 0);
}

void BoxWriter::writeNull()
{
    writeByte(BoxFormat::TagNull);
}

// Wraps the list as a value so that it goes through the same tag, nesting and failure checks as
// other values.
bool BoxWriter::writeList(const StoreList &list)
{
    return writeValue(StoreValue(list));
}

// The limit of 255 follows from the length byte and counts UTF-8 bytes: 128 times "é" is 256 bytes
// and is refused. The test comes before the first byte is written, and the failure carries its own
// kind.
bool BoxWriter::writeKey(const StoreKey &key)
{
    if (key.isInteger()) {
        writeByte(0);
        writeUint32(key.integer());
        return true;
    }
    const QByteArray utf8 = key.text().toUtf8();
    if (utf8.size() > 255) {
        fail(QStringLiteral("String keys need to be at most 255 bytes long in UTF-8."), StoreError::Key);
        return false;
    }
    writeByte(1);
    writeByte(quint8(utf8.size()));
    m_buffer.append(utf8);
    return true;
}

// Does nothing once the writer has failed. A false return may leave part of the value in the
// buffer.
bool BoxWriter::writeValue(const StoreValue &value)
{
    if (m_failed)
        return false;
    const bool ok = oneLevelDeeper(*this, m_depth, [&] { return writeBody(value); });
    return ok && !m_failed;
}

// Writes the tag, then the layout that readBody() and skipValue() expect; a change to one of the
// three must be made in the others.
bool BoxWriter::writeBody(const StoreValue &value)
{
    using namespace BoxFormat;
    using Type = StoreValue::Type;
    switch (value.type()) {
    case Type::Null:
        writeNull();
        return true;
    case Type::Integer:
        writeInteger(value.toInteger());
        return true;
    case Type::Real:
        writeReal(value.toReal());
        return true;
    case Type::Boolean:
        writeBoolean(value.toBool());
        return true;
    case Type::Text:
        writeText(value.toText());
        return true;
    case Type::Bytes: {
        const QByteArray &bytes = value.toBytes();
        writeByte(TagBytes);
        writeUint32(quint32(bytes.size()));
        m_buffer.append(bytes);
        return true;
    }
    case Type::IntegerList: {
        const auto &list = value.toIntegerList();
        writeByte(TagIntegerList);
        writeUint32(quint32(list.size()));
        for (qint64 v : list)
            writeDouble(double(v));
        return true;
    }
    case Type::RealList: {
        const auto &list = value.toRealList();
        writeByte(TagRealList);
        writeUint32(quint32(list.size()));
        for (double v : list)
            writeDouble(v);
        return true;
    }
    case Type::BooleanList: {
        const auto &list = value.toBooleanList();
        writeByte(TagBooleanList);
        writeUint32(quint32(list.size()));
        for (bool v : list)
            writeByte(v ? 1 : 0);
        return true;
    }
    case Type::TextList: {
        const QStringList &list = value.toTextList();
        writeByte(TagTextList);
        writeUint32(quint32(list.size()));
        for (const QString &v : list)
            writeUtf8WithLength(v);
        return true;
    }
    case Type::List: {
        const StoreList &list = value.toList();
        writeByte(TagList);
        writeUint32(quint32(list.size()));
        // Elements go through writeValue(), not writeBody(), so that each nested level is counted
        // against the limit. The first failure stops the list.
        for (const StoreValue &v : list) {
            if (!writeValue(v))
                return false;
        }
        return true;
    }
    case Type::Map: {
        const StoreMap &map = value.toMap();
        writeByte(TagMap);
        writeUint32(quint32(map.size()));
        for (const auto &[k, v] : map) {
            if (!writeValue(k) || !writeValue(v))
                return false;
        }
        return true;
    }
    case Type::RecordReferences: {
        const StoreRecordReferences &refs = value.toRecordReferences();
        const QByteArray name = refs.boxName.toLatin1();
        // The length has to fit in the one byte written below. Testing before the tag leaves
        // nothing of this value in the buffer.
        if (name.size() > 255) {
            fail(QStringLiteral("Box names are at most 255 characters long."));
            return false;
        }
        writeByte(TagRecordReferences);
        writeUint32(quint32(refs.keys.size()));
        writeByte(quint8(name.size()));
        m_buffer.append(name);
        for (const StoreKey &key : refs.keys) {
            if (!writeKey(key))
                return false;
        }
        return true;
    }
    case Type::LegacyDateTime:
        writeByte(TagLegacyDateTime);
        writeDouble(value.toLegacyDateTime().millisecondsSinceEpoch);
        return true;
    case Type::BigInteger: {
        const QByteArray digits = value.toBigInteger().digits.toLatin1();
        if (digits.size() > 255) {
            fail(QStringLiteral("Big integers are at most 255 characters long."));
            return false;
        }
        writeByte(TagBigInteger);
        writeByte(quint8(digits.size()));
        m_buffer.append(digits);
        return true;
    }
    case Type::DateTime: {
        const StoreDateTime dt = value.toDateTime();
        writeByte(TagDateTime);
        writeDouble(dt.millisecondsSinceEpoch);
        writeByte(dt.isUtc ? 1 : 0);
        return true;
    }
    case Type::Record: {
        const std::shared_ptr<Record> &record = value.toRecord();
        // An empty pointer is written as a plain null, so it is read back as a null value and not
        // as a record.
        if (!record) {
            writeNull();
            return true;
        }
        const Record &object = *record;
        const TypeAdapter *adapter = m_registry ? m_registry->adapterForRecord(object) : nullptr;
        if (!adapter) {
            fail(QStringLiteral("Cannot write, unknown type: %1. Did you forget to register an adapter?")
                     .arg(QString::fromLatin1(typeid(object).name())));
            return false;
        }
        // The type id travels in the tag itself, from FirstRecordTag up; readBody() subtracts the
        // same base to find the adapter.
        writeByte(quint8(FirstRecordTag + adapter->typeId()));
        if (!adapter->write(*this, *record)) {
            if (!m_failed)
                fail(QStringLiteral("The record of type %1 could not be written.").arg(adapter->typeId()));
            return false;
        }
        return true;
    }
    }
    fail(QStringLiteral("Cannot write a value of this type."));
    return false;
}

// ---------------------------------------------------------------- entries

namespace BoxFormat {

// Appends one entry, or a deletion when value is null. On failure the buffer returns to its former
// size and false is returned; error and kind may each be null.
bool appendEntry(QByteArray &buffer, const StoreKey &key, const StoreValue *value, const TypeRegistry *registry,
                 QString *error, StoreError *kind)
{
    const qsizetype start = buffer.size();
    BoxWriter writer(buffer, registry);
    // Holds the place of the length, which is known only after key and value are written.
    writer.writeUint32(0);
    if (writer.writeKey(key) && value)
        writer.writeValue(*value);
    // The length counts the whole entry, with its own 4 bytes and the 4 of the checksum still to
    // come. Deleting an integer key gives 4 + 5 + 4 = 13.
    const qint64 length = qint64(buffer.size() - start) + 4;
    if (!writer.failed() && length > qint64(0xFFFFFFFFu))
        writer.fail(QStringLiteral("The entry is too large."));
    if (writer.failed()) {
        buffer.truncate(start);
        if (error)
            *error = writer.errorString();
        if (kind)
            *kind = writer.errorKind();
        return false;
    }
    // The length must be in place before the checksum is taken, because the sum covers it. For the
    // 13-byte deletion the sum runs over the first 9 bytes.
    setUint32(buffer.data() + start, quint32(length));
    const quint32 crc = checksum(buffer.constData() + start, length - 4);
    writer.writeUint32(crc);
    return true;
}

namespace {

// Files smaller than this many bytes are handled on the calling thread alone. It is atomic because
// it may be changed while another thread reads it.
std::atomic<qsizetype> g_walkParallelFrom{4 * 1024 * 1024};

// What the threads found of an entry before the walk reaches it.
enum WalkPrecheck : quint8 {
    PrecheckNone = 0,     // not looked at: the walk checks everything
    PrecheckSumGood = 1,  // the checksum matches
    PrecheckChecked = 2,  // the checksum matches and its lazy record passed the check
    PrecheckSumBad = 3,   // the checksum does not match
};

// The checksums of a large file, and the checks of its lazy records, shared
// between threads. Entries are found by their lengths alone, as the walk
// steps; a look-up that fails (a checksum, a record) is left for the walk to
// meet in its turn, so the same entry stops it with the same error.
std::vector<quint8> walkPrecheck(const char *data, qsizetype size, const TypeRegistry *registry,
                                 const TypeAdapter *lazy, int lazyTag, std::vector<qsizetype> &offsets)
{
    // Stays empty when the work is not shared out; walk() then checks the frames itself. Otherwise
    // it holds one flag for each offset, in the same order.
    std::vector<quint8> flags;
    const qsizetype from = g_walkParallelFrom.load(std::memory_order_relaxed);
    const int threads = std::min(QThread::idealThreadCount(), 4);
    if (size < from || threads < 2)
        return flags;
    for (qsizetype pos = 0; pos < size;) {
        const qsizetype left = size - pos;
        if (left < 4)
            break;
        const quint32 length = readUint32(data + pos);
        // Length and checksum alone take 8 bytes. Past a length that cannot be right there is no
        // telling where the next entry starts, so the stepping ends and later entries get no flag.
        if (length < 8 || qint64(length) > qint64(left))
            break;
        offsets.push_back(pos);
        pos += length;
    }
    const size_t count = offsets.size();
    if (count < 2)
        return flags;
    flags.assign(count, PrecheckNone);
    // Threads write to separate ranges of flags and otherwise only read, so no lock is needed.
    auto work = [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const char *entry = data + offsets[i];
            const Frame frame = frameAt(entry, size - offsets[i]);
            if (frame.state != Frame::Whole) {
                flags[i] = PrecheckSumBad;
                continue;
            }
            const quint32 length = frame.length;
            flags[i] = PrecheckSumGood;
            if (lazyTag < 0)
                continue;
            BoxReader reader(entry + 4, qsizetype(length) - 8, registry);
            (void)reader.readKey();
            // A record that fails here keeps PrecheckSumGood. The walk then checks it again and
            // reports the error itself.
            if (!reader.failed() && !reader.atEnd() && reader.peekByte() == lazyTag && reader.skimRecord(*lazy))
                flags[i] = PrecheckChecked;
        }
    };
    // Contiguous shares of about the same number of bytes; this thread takes the first.
    std::vector<size_t> bounds{0};
    for (int t = 1; t < threads; ++t) {
        const qsizetype target = size / threads * t;
        // The first entry starting at or after the share's byte target. With 8000000 bytes and 4
        // threads the targets are 2000000, 4000000 and 6000000. One huge entry can span two
        // targets; the bounds then coincide and a share is empty.
        const size_t at = size_t(std::lower_bound(offsets.begin(), offsets.end(), target) - offsets.begin());
        bounds.push_back(std::max(bounds.back(), at));
    }
    bounds.push_back(count);
    std::vector<std::thread> helpers;
    for (size_t t = 1; t + 1 < bounds.size(); ++t) {
        try {
            helpers.emplace_back(work, bounds[t], bounds[t + 1]);
        } catch (const std::system_error &) {
            // No thread to be had: the share is left unchecked, for the walk.
        }
    }
    work(bounds[0], bounds[1]);
    // The threads use flags and offsets by reference, so they must end before this returns.
    for (std::thread &helper : helpers)
        helper.join();
    return flags;
}

} // namespace

// Lists the entries of a whole file without building records, each thread taking a part of the
// bytes. It is all or nothing: a small file, a text key, a record of another type or a damaged
// frame gives nullopt, not a partial list.
std::optional<std::vector<ScannedEntry>> scanWholeFile(const char *data, qsizetype size, const TypeRegistry *registry,
                                                       const TypeAdapter &lazy)
{
    const int threads = std::min(QThread::idealThreadCount(), 4);
    if (size < g_walkParallelFrom.load(std::memory_order_relaxed) || threads < 2 || !registry
        || registry->adapterForTypeId(lazy.typeId()) != &lazy)
        return std::nullopt;
    const quint8 lazyTag = quint8(FirstRecordTag + lazy.typeId());
    // A frame at `at` that checks, holding an integer key and a record of
    // the class (or nothing: a deletion); the checksum is computed last, on
    // the few places that look like one.
    auto scannedAt = [&](qsizetype at, quint32 *length) {
        // 13 bytes is the shortest entry with an integer key: length 4, kind 1, key 4 and checksum
        // 4.
        if (size - at < 13)
            return false;
        *length = readUint32(data + at);
        // Cheap tests run first, since the search below tries this at successive bytes. The kind
        // byte at offset 4 must be 0, and after the 9 bytes of length and key comes the record's
        // tag. Frames above 64 MiB are not accepted.
        return *length >= 13 && *length <= (1u << 26) && qint64(*length) <= qint64(size - at) && data[at + 4] == 0
            && (*length == 13 || quint8(data[at + 9]) == lazyTag)
            && frameAt(data + at, size - at).state == Frame::Whole;
    };
    // Where each part starts: the first good frame from its share of the bytes on.
    std::vector<qsizetype> starts{0};
    for (int t = 1; t < threads; ++t) {
        qsizetype at = size / threads * t;
        // The search covers at most 1 MiB. With 40000000 bytes and 4 threads, the second part
        // looks from 10000000 up to 11048576, and finding no frame there gives up the whole scan.
        const qsizetype last = std::min(size, at + (qsizetype(1) << 20));
        quint32 length = 0;
        while (at < last && !scannedAt(at, &length))
            ++at;
        if (at >= last)
            return std::nullopt;
        // When one long entry covers several shares, their searches can end at the same frame; it
        // is then taken as a start once.
        if (at > starts.back())
            starts.push_back(at);
    }
    starts.push_back(size);
    const size_t parts = starts.size() - 1;
    std::vector<std::vector<ScannedEntry>> found(parts);
    // -1 marks a part that stopped early. It equals no start, so the check after the joins refuses
    // it.
    std::vector<qsizetype> ends(parts, -1);
    auto work = [&](size_t part) {
        std::vector<ScannedEntry> &out = found[part];
        // A guess of 64 bytes per entry; the vector still grows if there are more.
        out.reserve(size_t((starts[part + 1] - starts[part]) / 64));
        qsizetype pos = starts[part];
        while (pos < starts[part + 1]) {
            quint32 length = 0;
            if (!scannedAt(pos, &length))
                return; // damage, or an entry walk() must read: no end
            ScannedEntry e;
            e.offset = pos;
            e.length = length;
            e.crc = readUint32(data + pos + length - 4);
            e.key = readUint32(data + pos + 5);
            e.deleted = length == 13;
            if (!e.deleted && quint8(data[pos + 9]) != lazyTag)
                return;
            out.push_back(e);
            pos += length;
        }
        ends[part] = pos;
    };
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < parts; ++t) {
        try {
            helpers.emplace_back(work, t);
        } catch (const std::system_error &) {
            // Without a thread the part is scanned here at once, because unlike in walkPrecheck()
            // a missing part would void the result.
            work(t);
        }
    }
    work(0);
    for (std::thread &helper : helpers)
        helper.join();
    for (size_t t = 0; t < parts; ++t) {
        // A start found by searching may be bytes inside a value that merely look like a frame.
        // The part before steps entry by entry and would then not end exactly there, so the ends
        // prove that the parts join without gap or overlap.
        if (ends[t] != starts[t + 1])
            return std::nullopt;
    }
    size_t total = 0;
    for (const auto &part : found)
        total += part.size();
    // Parts are joined in order, so the list follows the order of the file.
    std::vector<ScannedEntry> all = std::move(found[0]);
    all.reserve(total);
    for (size_t t = 1; t < parts; ++t)
        all.insert(all.end(), found[t].begin(), found[t].end());
    return all;
}

void setParallelCheckFrom(qsizetype bytes)
{
    g_walkParallelFrom.store(bytes, std::memory_order_relaxed);
}

qsizetype parallelCheckFrom()
{
    return g_walkParallelFrom.load(std::memory_order_relaxed);
}

WalkResult walk(const char *data, qsizetype size, const TypeRegistry *registry,
                const std::function<void(Entry &)> &onEntry, const TypeAdapter *lazy)
{
    WalkOptions options;
    options.lazy = lazy;
    return walk(data, size, registry, onEntry, options);
}

// Tries the lazy records between two offsets and returns those that cannot be read. from must be
// the start of an entry. Checksums are not tested, and entries with other values or an unreadable
// key are passed over. A bad length or a cancel ends the loop, and what was found so far is
// returned.
QList<SetAside> checkRecords(const char *data, qsizetype from, qsizetype to, const TypeRegistry *registry,
                             const TypeAdapter &lazy, const std::atomic<bool> *cancelled)
{
    QList<SetAside> unreadable;
    const int lazyTag = FirstRecordTag + lazy.typeId();
    qsizetype pos = from;
    while (to - pos >= 8) {
        if (cancelled && cancelled->load(std::memory_order_relaxed))
            break;
        const quint32 length = readUint32(data + pos);
        if (length < 8 || qint64(length) > qint64(to - pos))
            break;
        BoxReader reader(data + pos + 4, qsizetype(length) - 8, registry);
        (void)reader.readKey();
        if (!reader.failed() && !reader.atEnd() && reader.peekByte() == lazyTag && !reader.skimRecord(lazy))
            unreadable.append({pos, length, reader.errorString()});
        pos += length;
    }
    return unreadable;
}

// Finds the text of one field without building the record. The result points into the entry's
// bytes, so these must outlive it, and the text is not checked as UTF-8. No registry is needed,
// because other fields are stepped over by skipValue().
std::optional<QByteArrayView> recordText(const char *entry, qsizetype length, int field)
{
    if (length < 8)
        return std::nullopt;
    BoxReader reader(entry + 4, length - 8, nullptr);
    (void)reader.readKey();
    if (reader.failed() || reader.atEnd() || reader.peekByte() < FirstRecordTag)
        return std::nullopt;
    (void)reader.readByte();
    const int pairs = reader.readByte();
    std::optional<QByteArrayView> found;
    for (int i = 0; i < pairs && !reader.failed(); ++i) {
        const int index = reader.readByte();
        if (index == field && reader.peekByte() == TagText) {
            (void)reader.readByte();
            const quint32 size = reader.readUint32();
            // Bytes of payload already read, which is where the text starts. For an integer key
            // and a first field "ab": 5 for the key, then tag, pair count, index, text tag and a
            // 4-byte size make 13; the payload is 15 and 2 remain.
            const qsizetype at = (length - 8) - reader.remaining();
            if (!reader.skipBytes(size))
                return std::nullopt;
            // The loop goes on after a match, so that a later pair with the same index replaces
            // this one.
            found = QByteArrayView(entry + 4 + at, qsizetype(size));
            continue;
        }
        if (index == field)
            found.reset(); // a later pair of another kind replaces the text
        reader.skipValue();
    }
    if (reader.failed())
        return std::nullopt;
    return found;
}

// Hashes a text without the spaces around it, so " ab" and "ab" give the same number, and a text
// of spaces alone gives that of the empty text.
quint64 textHash(QByteArrayView utf8)
{
    // The usual id starts and ends with a character that is plainly no
    // space; anything else is trimmed by Qt's own rule.
    auto plain = [](char c) { return quint8(c) < 0x80 && quint8(c) > 0x20; };
    if (!utf8.isEmpty() && (!plain(utf8.front()) || !plain(utf8.back()))) {
        const QString text = QString::fromUtf8(utf8);
        const QString trimmed = text.trimmed();
        if (trimmed.size() != text.size()) {
            const QByteArray bytes = trimmed.toUtf8();
            // Calls itself once at most: the text is now trimmed, so the next call finds equal
            // sizes and goes on to the hash.
            return textHash(QByteArrayView(bytes));
        }
    }
    // FNV-1a over the bytes, then mixed: fixed for good, whatever the platform.
    quint64 h = 0xCBF29CE484222325ull;
    for (const char c : utf8) {
        h ^= quint8(c);
        h *= 0x100000001B3ull;
    }
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 33);
}

WalkResult walk(const char *data, qsizetype size, const TypeRegistry *registry,
                const std::function<void(Entry &)> &onEntry, const WalkOptions &options)
{
    const TypeAdapter *lazy = options.lazy;
    // A lazy adapter stands for its tag only when the registry reads that
    // tag with it.
    int lazyTag = -1;
    // Left at -1, the tag matches no byte of a file, so no entry is held back and records are read
    // in full.
    if (lazy && registry && registry->adapterForTypeId(lazy->typeId()) == lazy)
        lazyTag = FirstRecordTag + lazy->typeId();
    std::vector<qsizetype> offsets;
    // With checkLazy off the threads get -1 and test checksums alone.
    const std::vector<quint8> prechecked =
        walkPrecheck(data, size, registry, lazy, options.checkLazy ? lazyTag : -1, offsets);
    size_t index = 0; // of the entry at pos among the offsets
    WalkResult result;
    qsizetype pos = 0;
    // One object serves the whole walk and is filled again for each entry, so a callback that
    // wants to keep something has to take it out.
    Entry entry;
    BoxWalkTexts texts(size);
    BoxWalkTexts *const outerTexts = t_walkTexts;
    t_walkTexts = &texts;
    // Puts the former table back on each way out, even when the callback throws. The table lives
    // on this stack, and t_walkTexts must not point to it afterwards.
    struct RestoreTexts
    {
        BoxWalkTexts *outer;
        ~RestoreTexts() { t_walkTexts = outer; }
    } restoreTexts{outerTexts};
    // A bad frame at pos: the next good frame, or -1 when none follows
    // (a torn tail).
    auto nextGoodFrame = [&](qsizetype from) -> qsizetype {
        for (qsizetype at = from + 1; at + 8 <= size; ++at) {
            if (frameAt(data + at, size - at).state == Frame::Whole)
                return at;
        }
        return -1;
    };
    auto passOver = [&](qsizetype from, qsizetype to, const QString &reason) {
        result.setAside.append({from, to - from, reason});
        pos = to;
        // The threads stepped from the start by lengths alone: past a
        // damaged span, their flags hold only where their steps met ours.
        const auto at = std::lower_bound(offsets.begin(), offsets.end(), pos);
        // Say the threads stepped to 0, 100 and 250, and 100 is damaged. If the next good frame is
        // at 250, index becomes 2 and the flags apply again. If it is at 180, index goes past the
        // flags and the walk tests the frames itself.
        index = at != offsets.end() && *at == pos ? size_t(at - offsets.begin()) : prechecked.size();
    };
    while (pos < size) {
        const qsizetype left = size - pos;
        // The threads stepped as this loop does: the entry at pos is theirs,
        // its length fits, and they found whether its checksum holds.
        const quint8 precheck =
            index < prechecked.size() && offsets[index] == pos ? prechecked[index] : quint8(PrecheckNone);
        const Frame frame = precheck == PrecheckNone
            ? frameAt(data + pos, left)
            : Frame{precheck == PrecheckSumBad ? Frame::BadChecksum : Frame::Whole, readUint32(data + pos)};
        const quint32 length = frame.length;
        if (frame.state != Frame::Whole) {
            const qsizetype next = nextGoodFrame(pos);
            // A last frame whole in length, whose bytes do not check, is
            // damage, not a stop in the middle of a write.
            if (next < 0 && frame.state == Frame::BadChecksum && qint64(length) == qint64(left)) {
                passOver(pos, size, QStringLiteral("Bad checksum."));
                continue;
            }
            // Nothing good follows, so pos stays at the start of the torn frame and goodEnd
            // reports it.
            if (next < 0) {
                result.damaged = true;
                break;
            }
            passOver(pos, next, QStringLiteral("Bad length or checksum."));
            continue;
        }
        ++index;
        // The reader sees key and value only: 4 bytes of length in front and 4 of checksum behind
        // are left out, so its end is the end of the value.
        BoxReader reader(data + pos + 4, qsizetype(length) - 8, registry);
        std::optional<StoreKey> key = reader.readKey();
        if (!reader.failed()) {
            entry.offset = pos;
            entry.length = length;
            entry.key = std::move(*key);
            entry.deleted = reader.atEnd();
            // A pending entry carries no value; its offset and length let the callback find the
            // record later.
            entry.pending = !entry.deleted && reader.peekByte() == lazyTag;
            if (entry.deleted || entry.pending)
                entry.value = StoreValue();
            else
                entry.value = reader.readValue();
            // Skipped when a thread has already passed this record. A failure here sets the entry
            // aside just as an unreadable value does.
            if (entry.pending && options.checkLazy && precheck != PrecheckChecked)
                reader.skimRecord(*lazy);
        }
        // The frame is whole, so its length gives the next entry and no search is needed. The
        // callback does not see this entry, and it stays out of digest and count.
        if (reader.failed()) {
            const qsizetype from = pos;
            passOver(from, from + length, reader.errorString());
            continue;
        }
        // Taken before the entry at the mark is added, so it covers just the entries in front of
        // it. A span set aside earlier, or a mark inside an entry, leaves these fields as they
        // were.
        if (pos == options.mark && result.setAside.isEmpty()) {
            result.digestAtMark = result.digest;
            result.entriesAtMark = result.entries;
        }
        // Each entry adds its length and stored checksum to the running digest, so the result
        // depends on the entries before it as well.
        result.digest = digestStep(result.digest, length, readUint32(data + pos + length - 4));
        ++result.entries;
        onEntry(entry);
        pos += length;
    }
    // The loop tests the mark only at an entry's start; a mark at the end of the walked bytes is
    // met here.
    if (pos == options.mark && result.setAside.isEmpty()) {
        result.digestAtMark = result.digest;
        result.entriesAtMark = result.entries;
    }
    // Equals size unless a torn tail stopped the walk.
    result.goodEnd = pos;
    return result;
}

} // namespace BoxFormat
