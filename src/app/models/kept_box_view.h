#pragma once

#include "models/kept_box_file.h"
#include "models/store/box.h"
#include "models/store/store_key.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <algorithm>
#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

// A reading of a box's records kept beside it (KeptBoxFile) and kept
// current: an entry per record in key order, the texts the entries name
// each once, and the bytes they are kept in. A reader (the dashboard's
// sales facts) says what an entry holds; how it is ordered, followed,
// caught up from the file's mark and written is here, the same for every
// box it keeps.
namespace KeptBoxView {

// Where `key` is or goes in `keys` (sorted); whether it is there.
std::pair<size_t, bool> placeOf(const std::vector<StoreKey> &keys, const StoreKey &key);

// Room for `count` items, its pages made at once when it is large: a start
// fills tens of megabytes, and a fault per page of them costs more than the
// copy.
void reserveBytes(void *start, size_t bytes);
template <class T>
void reserve(std::vector<T> &items, size_t count)
{
    items.reserve(count);
    reserveBytes(items.data(), count * sizeof(T));
}

// Plain entries as their bytes: a count, then the items.
template <class T>
void putArray(QByteArray &out, const std::vector<T> &items)
{
    static_assert(std::is_trivially_copyable_v<T>);
    KeptBoxFile::put<quint64>(out, quint64(items.size()));
    if (!items.empty())
        out.append(reinterpret_cast<const char *>(items.data()), qsizetype(items.size() * sizeof(T)));
}

template <class T>
bool takeArray(const char *&at, const char *end, std::vector<T> &items)
{
    static_assert(std::is_trivially_copyable_v<T>);
    quint64 count = 0;
    if (!KeptBoxFile::take(at, end, count) || quint64(end - at) / sizeof(T) < count)
        return false;
    items.clear();
    reserve(items, size_t(count));
    items.resize(size_t(count));
    // An empty vector may have no storage at all.
    if (count > 0)
        std::memcpy(items.data(), at, size_t(count) * sizeof(T));
    at += count * sizeof(T);
    return true;
}

// Keys in order (those at `only`, when given): all integers as such, else
// each with its kind. A taken list holds each key once, in order.
void putKeys(QByteArray &out, const std::vector<StoreKey> &keys, const std::vector<size_t> *only = nullptr);
bool takeKeys(const char *&at, const char *end, std::vector<StoreKey> &keys);

void putMark(QByteArray &out, const KeptBoxFile::Mark &mark);
bool takeMark(const char *&at, const char *end, KeptBoxFile::Mark &mark);

} // namespace KeptBoxView

// The texts a kept reading names, each once, by index. Held as their UTF-8
// bytes, as the kept file holds them: a text is made a QString when it is
// first asked for, so that a start does not make every customer's ids
// (most are never shown) and an index of them.
class KeptTexts
{
public:
    qint32 size() const { return qint32(m_ends.size()); }
    const QString &at(qint32 i) const;
    bool isEmpty(qint32 i) const { return m_ends[size_t(i)] == startOf(i); }
    QByteArrayView utf8(qint32 i) const
    {
        return QByteArrayView(m_bytes.constData() + startOf(i), qsizetype(m_ends[size_t(i)] - startOf(i)));
    }
    // A hash of the text's bytes, the same in every process.
    static quint64 hashOf(QByteArrayView utf8);

    qint32 append(const QString &text, const QByteArray &utf8);
    void clear();

    // As the kept file holds them: where each text ends, the bytes' count,
    // the bytes. take() refuses ends out of order or past the bytes.
    void put(QByteArray &out) const;
    bool take(const char *&at, const char *end);

private:
    quint32 startOf(qint32 i) const { return i == 0 ? 0 : m_ends[size_t(i) - 1]; }
    QByteArray m_bytes;
    std::vector<quint32> m_ends; // where each text's bytes end
    mutable std::vector<QString> m_made;
    mutable std::vector<quint8> m_isMade;
};

// The entries `E` of one box, one per record in key order, with the box
// they follow and the mark of the kept file they were taken from.
template <class E>
struct KeptEntries {
    QPointer<Box> box;
    QMetaObject::Connection watch;
    std::vector<StoreKey> keys;
    std::vector<E> entries;
    KeptBoxFile::Mark mark; // of a kept file read, until caught up
    int reads = 0;

    void clear()
    {
        keys.clear();
        entries.clear();
    }

    // The entry of `key` replaced, added in its place, or taken away (null).
    void put(const StoreKey &key, const E *entry)
    {
        const auto [at, present] = KeptBoxView::placeOf(keys, key);
        if (!entry) {
            if (present) {
                keys.erase(keys.begin() + qsizetype(at));
                entries.erase(entries.begin() + qsizetype(at));
            }
        } else if (present) {
            entries[at] = *entry;
        } else {
            keys.insert(keys.begin() + qsizetype(at), key);
            entries.insert(entries.begin() + qsizetype(at), *entry);
        }
    }

    // The records `R` written after the mark, each told to `set` as it is
    // now (null when taken away): how many; -1 when the box's file is no
    // longer the one the mark was taken of, and all must be read again.
    template <class R, class Set>
    int catchUp(Set set)
    {
        // A box that holds nothing: nothing to read (its file may be empty,
        // which no mark describes).
        if (box->length() == 0) {
            const int dropped = int(keys.size());
            clear();
            return dropped;
        }
        auto since = KeptBoxFile::keysWrittenSince(*box, mark);
        if (!since)
            return -1;
        std::vector<StoreKey> written = std::move(*since);
        std::sort(written.begin(), written.end());
        written.erase(std::unique(written.begin(), written.end()), written.end());
        const TypedBox<R> records(box.data());
        for (const StoreKey &key : written) {
            const auto record = records.get(key);
            set(key, record.get());
        }
        return int(written.size());
    }
};
