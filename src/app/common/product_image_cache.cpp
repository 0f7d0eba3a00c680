#include "common/product_image_cache.h"

namespace {
QHash<QString, QByteArray> &images()
{
    static QHash<QString, QByteArray> map;
    return map;
}
} // namespace

std::optional<QByteArray> ProductImageCache::value(const QString &image)
{
    const auto it = images().constFind(image);
    if (it == images().constEnd())
        return std::nullopt;
    return *it;
}

void ProductImageCache::insert(const QString &image, const QByteArray &bytes)
{
    images().insert(image, bytes);
}

qsizetype ProductImageCache::size()
{
    return images().size();
}

void ProductImageCache::clear()
{
    images().clear();
}
