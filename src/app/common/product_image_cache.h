#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

// Decoded product images by their image text, kept for the whole run; a shop
// change empties it.
class ProductImageCache
{
public:
    ProductImageCache() = delete;

    static std::optional<QByteArray> value(const QString &image);
    static void insert(const QString &image, const QByteArray &bytes);
    static qsizetype size();
    static void clear();
};
