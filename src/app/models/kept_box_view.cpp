/*
 * Turns sorted keys, marks and a list of texts into payload bytes and back, and finds places in
 * the sorted keys by binary search. Each take reads fields in the order its put wrote them, moves
 * the shared cursor `at` forward and returns false once the bytes do not fit; the cursor may have
 * moved by then, so the caller must give up the whole payload. Texts stay as UTF-8 with their end
 * offsets, and a QString is made and cached when one is first asked for.
 */
#include "models/kept_box_view.h"

#include <limits>
#include <sys/mman.h>

namespace KeptBoxView {

// With keys 2, 5, 9: key 5 gives {1, true}, 6 gives {2, false} and 10 gives {3, false}, the place
// to insert at.
std::pair<size_t, bool> placeOf(const std::vector<StoreKey> &keys, const StoreKey &key)
{
    const auto at = std::lower_bound(keys.begin(), keys.end(), key);
    return {size_t(at - keys.begin()), at != keys.end() && *at == key};
}

void reserveBytes(void *start, size_t bytes)
{
    constexpr quintptr page = 4096;
    const auto from = reinterpret_cast<quintptr>(start);
    // madvise needs a page-aligned start, and rounding inwards keeps to pages wholly inside the
    // range: start 5000 with 2000000 bytes gives 8192 to 2002944.
    const quintptr first = (from + page - 1) & ~(page - 1);
    const quintptr last = (from + bytes) & ~(page - 1);
#ifdef MADV_POPULATE_WRITE
    // The result is ignored because this only saves time: pages not made here are made on first
    // touch.
    if (bytes >= 1024 * 1024 && last > first)
        (void)::madvise(reinterpret_cast<void *>(first), last - first, MADV_POPULATE_WRITE);
#else
    (void)first;
    (void)last;
#endif
}

void putKeys(QByteArray &out, const std::vector<StoreKey> &keys, const std::vector<size_t> *only)
{
    const size_t count = only ? only->size() : keys.size();
    auto at = [&](size_t i) -> const StoreKey & { return keys[only ? (*only)[i] : i]; };
    // A single text key switches the whole list to the form with a kind and a length per key.
    bool integers = true;
    for (size_t i = 0; i < count && integers; ++i)
        integers = at(i).isInteger();
    KeptBoxFile::put<quint8>(out, integers ? 1 : 0);
    KeptBoxFile::put<quint64>(out, quint64(count));
    for (size_t i = 0; i < count; ++i) {
        const StoreKey &key = at(i);
        if (integers) {
            KeptBoxFile::put<quint32>(out, key.integer());
            continue;
        }
        // In a mixed list an integer is written as decimal text: 42 becomes kind 0, length 2,
        // "42".
        const QByteArray text = key.isText() ? key.text().toUtf8() : QByteArray::number(key.integer());
        KeptBoxFile::put<quint8>(out, key.isText() ? 1 : 0);
        KeptBoxFile::put<quint32>(out, quint32(text.size()));
        out.append(text);
    }
}

bool takeKeys(const char *&at, const char *end, std::vector<StoreKey> &keys)
{
    quint8 integers = 0;
    quint64 count = 0;
    // A key takes at least 4 bytes in either form, so 20 bytes left allow at most 5 keys. Testing
    // this first keeps a damaged count from reserving huge memory.
    if (!KeptBoxFile::take(at, end, integers) || !KeptBoxFile::take(at, end, count) || quint64(end - at) / 4 < count)
        return false;
    keys.clear();
    reserve(keys, size_t(count));
    for (quint64 i = 0; i < count; ++i) {
        if (integers) {
            quint32 key = 0;
            if (!KeptBoxFile::take(at, end, key))
                return false;
            keys.emplace_back(key);
            continue;
        }
        quint8 text = 0;
        quint32 length = 0;
        if (!KeptBoxFile::take(at, end, text) || !KeptBoxFile::take(at, end, length) || quint64(end - at) < length)
            return false;
        const QByteArray bytes(at, qsizetype(length));
        at += length;
        if (text) {
            keys.emplace_back(QString::fromUtf8(bytes));
        } else {
            bool ok = false;
            keys.emplace_back(quint32(bytes.toUInt(&ok)));
            if (!ok)
                return false;
        }
    }
    // Each once, in order: the look-ups go by halves.
    return std::adjacent_find(keys.cbegin(), keys.cend(), [](const StoreKey &a, const StoreKey &b) { return !(a < b); })
        == keys.cend();
}

void putMark(QByteArray &out, const KeptBoxFile::Mark &mark)
{
    KeptBoxFile::put<qint64>(out, mark.end);
    KeptBoxFile::put<quint32>(out, mark.window);
}

bool takeMark(const char *&at, const char *end, KeptBoxFile::Mark &mark)
{
    return KeptBoxFile::take(at, end, mark.end) && KeptBoxFile::take(at, end, mark.window);
}

} // namespace KeptBoxView

// The index must lie within size(); it is not checked. Though const, this fills the caches without
// a lock, and the returned reference lasts only until the caches grow or are cleared.
const QString &KeptTexts::at(qint32 i) const
{
    if (m_made.size() < m_ends.size()) {
        m_made.resize(m_ends.size());
        m_isMade.resize(m_ends.size(), 0);
    }
    const size_t at = size_t(i);
    // A separate flag is needed because an empty QString may be a text already made.
    if (!m_isMade[at]) {
        m_made[at] = QString::fromUtf8(utf8(i));
        m_isMade[at] = 1;
    }
    return m_made[at];
}

quint64 KeptTexts::hashOf(QByteArrayView utf8)
{
    // FNV-1a: kept in the file, so never seeded.
    quint64 hash = 14695981039346656037ULL;
    for (const char c : utf8) {
        // The cast keeps bytes above 127 from being sign-extended into the upper bits, which would
        // make the hash depend on the platform's char.
        hash ^= quint8(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

// Both arguments must be the same text; duplicates are not looked for here.
qint32 KeptTexts::append(const QString &text, const QByteArray &utf8)
{
    const qint32 at = size();
    m_bytes.append(utf8);
    m_ends.push_back(quint32(m_bytes.size()));
    // The texts made so far stay made; the others are made when asked for.
    if (m_made.size() == size_t(at)) {
        m_made.push_back(text);
        m_isMade.push_back(1);
    }
    return at;
}

void KeptTexts::clear()
{
    m_bytes.clear();
    m_ends.clear();
    m_made.clear();
    m_isMade.clear();
}

void KeptTexts::put(QByteArray &out) const
{
    KeptBoxView::putArray(out, m_ends);
    KeptBoxFile::put<quint64>(out, quint64(m_bytes.size()));
    out.append(m_bytes);
}

bool KeptTexts::take(const char *&at, const char *end)
{
    // Read into a local first, so a refused payload leaves the present texts untouched.
    std::vector<quint32> ends;
    quint64 byteCount = 0;
    if (!KeptBoxView::takeArray(at, end, ends) || !KeptBoxFile::take(at, end, byteCount)
        || quint64(end - at) < byteCount || ends.size() > size_t(std::numeric_limits<qint32>::max()))
        return false;
    // Each text's bytes within the others', in order.
    for (size_t i = 0; i < ends.size(); ++i) {
        // Equal ends are an empty text: 3, 3, 7 passes, while 3, 2 is refused.
        if (ends[i] < (i == 0 ? 0 : ends[i - 1]))
            return false;
    }
    if ((ends.empty() ? 0 : ends.back()) != byteCount)
        return false;
    // Also drops the cached QStrings, which would otherwise answer for the new texts' indexes.
    clear();
    m_bytes = QByteArray(at, qsizetype(byteCount));
    at += byteCount;
    m_ends = std::move(ends);
    return true;
}
