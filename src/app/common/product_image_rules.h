#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>

class AllProduct;

// How a picture fills its box.
enum class ImageFit { Cover, Contain, ScaleDown, Fill };
enum class FilterQuality { None, Low, Medium, High };

// The rules that turn a product's picture field into what is drawn. The
// product image view and the preloader both go through them, so that a
// preloaded picture is found under the key the view asks for.
namespace ProductImageRules {

// "<service origin>/public/uploads/products/" and its "default.png".
QString uploadBase();
QString defaultPictureUrl();

// Inline picture data (base64, with or without a "data:image...base64,"
// prefix): the bytes, or nothing when the text is not such data.
std::optional<QByteArray> tryDecodeBase64(const QString &text);
// The address a picture field names (a file on the service, a full or
// protocol-relative address), else the picture named after the product id;
// nothing when there is neither.
std::optional<QString> resolveUrl(const QString &image, const QString &pid);
// The address to request: with "v=<tag>" when the version tag is not blank.
QString networkUrlWithCacheBuster(const QString &url, const std::optional<QString> &versionTag);
// The network cache key: the bare address, "_", the tag (or "").
QString networkCacheKey(const QString &url, const std::optional<QString> &versionTag);
// The decoded-bytes cache key: pid, "_", hash of the untrimmed text, "_", tag.
QString memoryCacheKey(const QString &pid, const QString &image, const std::optional<QString> &versionTag);
// A product's version tag: its modification date, else its creation date.
std::optional<QString> versionTag(const AllProduct &product);
// Decode size in device pixels for a box (nothing: free), clamped to 1...4096;
// contain and scale-down keep only the width so the proportions stay.
std::pair<std::optional<int>, std::optional<int>>
decodeCachePixels(std::optional<double> width, std::optional<double> height, ImageFit fit, double pixelRatio);

} // namespace ProductImageRules
