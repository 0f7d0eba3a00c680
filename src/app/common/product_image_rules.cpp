/*
 * Works out where a product's picture comes from, how big to decode it and under which key to
 * cache it. Picture text is either inline base64, turned into bytes, or a reference, turned into
 * an address on the service with the product id as the second choice. The version tag goes into
 * both the cache keys and the requested address, so a changed product gets new ones.
 */
#include "common/product_image_rules.h"

#include "common/request_helpers.h"
#include "models/product_record.h"

#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace ProductImageRules {

QString uploadBase()
{
    return serviceBaseAddress() + QStringLiteral("/public/uploads/products/");
}

QString defaultPictureUrl()
{
    return uploadBase() + QStringLiteral("default.png");
}

std::optional<QByteArray> tryDecodeBase64(const QString &text)
{
    QString data = text.trimmed();
    if (data.size() < 20)
        return std::nullopt;
    if (data.startsWith(u"data:image")) {
        const qsizetype at = data.indexOf(u"base64,");
        if (at >= 0)
            data = data.mid(at + 7);
    }
    data.remove(QRegularExpression(QStringLiteral("\\s")));
    // Measured again because removing whitespace may have shortened the text below the minimum.
    if (data.size() < 20)
        return std::nullopt;
    // A reference such as "products/12.jpg" fails here because of its dot, so it is not mistaken
    // for picture data.
    static const QRegularExpression letters(QStringLiteral("^[A-Za-z0-9+/]*={0,2}$"));
    if (!letters.match(data).hasMatch())
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

std::optional<QString> resolveUrl(const QString &image, const QString &pid)
{
    QString reference = image.trimmed();
    const QString id = pid.trimmed();
    if (reference.startsWith(u"//"))
        reference.prepend(QStringLiteral("https:"));
    if (!reference.isEmpty() && !reference.contains(u"default.png")) {
        if (reference.startsWith(u"http"))
            return reference;
        // Each prefix is tried once, in this order, on what the previous one left:
        // "uploads/products/products/a.jpg" becomes "a.jpg".
        for (const QString &prefix : {QStringLiteral("uploads/products/"), QStringLiteral("products/"),
                                      QStringLiteral("public/uploads/products/")}) {
            if (reference.startsWith(prefix))
                reference = reference.mid(prefix.size());
        }
        reference = reference.trimmed();
        // A reference that was only a prefix is empty by now and falls through to the product id.
        if (!reference.isEmpty())
            return serviceBaseAddress().isEmpty() ? std::nullopt : std::optional<QString>(uploadBase() + reference);
    }
    // Offline by configuration: no service, no address on it.
    if (!id.isEmpty() && !serviceBaseAddress().isEmpty())
        return uploadBase() + id + QStringLiteral(".jpg");
    return std::nullopt;
}

QString networkUrlWithCacheBuster(const QString &url, const std::optional<QString> &versionTag)
{
    const QString tag = versionTag.value_or(QString()).trimmed();
    if (tag.isEmpty())
        return url;
    // As a URI component: these stay as they are.
    const QByteArray encoded = QUrl::toPercentEncoding(tag, "!*'()");
    // With tag "2024 01", "a.jpg" becomes "a.jpg?v=2024%2001", and "a.jpg?x=1" gets "&v=" instead.
    return url + (url.contains(u'?') ? u'&' : u'?') + QStringLiteral("v=") + QString::fromLatin1(encoded);
}

QString networkCacheKey(const QString &url, const std::optional<QString> &versionTag)
{
    return url + u'_' + versionTag.value_or(QString());
}

QString memoryCacheKey(const QString &pid, const QString &image, const std::optional<QString> &versionTag)
{
    // The fixed seed gives equal picture text the same hash in every call.
    return pid + u'_' + QString::number(qHash(image, size_t(0))) + u'_' + versionTag.value_or(QString());
}

std::optional<QString> versionTag(const AllProduct &product)
{
    if (product.dateModification && !product.dateModification->isEmpty())
        return product.dateModification;
    if (product.dateCreation && !product.dateCreation->isEmpty())
        return product.dateCreation;
    return std::nullopt;
}

std::pair<std::optional<int>, std::optional<int>>
decodeCachePixels(std::optional<double> width, std::optional<double> height, ImageFit fit, double pixelRatio)
{
    const double ratio = pixelRatio > 0 && std::isfinite(pixelRatio) ? pixelRatio : 1.0;
    // At ratio 1.5 a side of 100 gives 150; a side of 0 is raised to 1 and one of 5000 is cut to
    // 4096.
    auto pixels = [ratio](std::optional<double> size) -> std::optional<int> {
        if (!size || !std::isfinite(*size))
            return std::nullopt;
        return int(std::clamp<long long>(std::llround(*size * ratio), 1, 4096));
    };
    std::optional<int> w = pixels(width);
    std::optional<int> h = pixels(height);
    // With only a height given, these fits return neither side, so the decode size is free.
    if (fit == ImageFit::Contain || fit == ImageFit::ScaleDown)
        h.reset();
    return {w, h};
}

} // namespace ProductImageRules
