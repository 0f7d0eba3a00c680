#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

// Decoded inline product pictures, by the product image view's key (product
// id, "_", hash of the picture text, "_", version tag), kept for the run so
// that a grid does not decode the same base64 text on every rebuild. Holds
// at most 200 entries: when full, the 100 oldest go before a new one is
// stored. A shop change empties it.
class ProductImageCache
{
public:
    static constexpr int maxEntries = 200;
    static constexpr int dropWhenFull = 100;

    ProductImageCache() = delete;

    static std::optional<QByteArray> value(const QString &key);
    static void insert(const QString &key, const QByteArray &bytes);
    static bool contains(const QString &key);
    static qsizetype size();
    static void clear();
};
