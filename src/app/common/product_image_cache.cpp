/*
 * Keeps picture bytes in one process-wide hash, beside a list of keys in order of first insertion
 * that decides what is evicted. The two must change together, or eviction would miss entries.
 */
#include "common/product_image_cache.h"

namespace {
struct Store {
    QHash<QString, QByteArray> bytes;
    QStringList order; // insertion order, oldest first
};

Store &store()
{
    static Store s;
    return s;
}
} // namespace

std::optional<QByteArray> ProductImageCache::value(const QString &key)
{
    const auto it = store().bytes.constFind(key);
    if (it == store().bytes.constEnd())
        return std::nullopt;
    return *it;
}

bool ProductImageCache::contains(const QString &key)
{
    return store().bytes.contains(key);
}

void ProductImageCache::insert(const QString &key, const QByteArray &bytes)
{
    Store &s = store();
    // Replacing leaves the key at its old place in the order; appending it again would list it
    // twice.
    if (s.bytes.contains(key)) {
        s.bytes.insert(key, bytes);
        return;
    }
    // At 200 entries a new key drops the 100 oldest and leaves 101.
    if (s.bytes.size() >= maxEntries) {
        const qsizetype drop = std::min<qsizetype>(dropWhenFull, s.order.size());
        for (qsizetype i = 0; i < drop; ++i)
            s.bytes.remove(s.order.at(i));
        s.order.remove(0, drop);
    }
    s.bytes.insert(key, bytes);
    s.order.append(key);
}

qsizetype ProductImageCache::size()
{
    return store().bytes.size();
}

void ProductImageCache::clear()
{
    store().bytes.clear();
    store().order.clear();
}
