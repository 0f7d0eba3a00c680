/*
 * Turns a product list into a list of distinct picture downloads and feeds them to the shared
 * image cache in small batches. Collecting happens in the caller's turn; the downloads start later
 * from the event loop. Batches chain themselves: the last answer of one schedules the next, and
 * the fetch list travels along in a shared pointer, so no preloader object is needed in between.
 */
#include "services/product_image_preloader.h"

#include "common/product_image_rules.h"
#include "platform/image_cache/network_image_cache.h"

#include <QSet>
#include <QTimer>
#include <QUrl>

QList<ProductImagePreloader::Fetch> ProductImagePreloader::collect(const QList<std::shared_ptr<AllProduct>> &products)
{
    QList<Fetch> fetches;
    QSet<QString> keys;
    const QString defaultPicture = ProductImageRules::defaultPictureUrl();
    // The cap counts products looked at, not downloads: of 200 products the first 80 are examined,
    // and later ones do not make up for those skipped below.
    const qsizetype count = std::min<qsizetype>(products.size(), maxItems);
    for (qsizetype i = 0; i < count; ++i) {
        const std::shared_ptr<AllProduct> &product = products.at(i);
        if (!product)
            continue;
        const QString image = product->image.value_or(QString());
        // Inline pictures need no download.
        if (image.size() > 100 && image.startsWith(u"data:image"))
            continue;
        const std::optional<QString> url =
            ProductImageRules::resolveUrl(image.trimmed(), product->pid.value_or(QString()).trimmed());
        if (!url || *url == defaultPicture)
            continue;
        const std::optional<QString> tag = ProductImageRules::versionTag(*product);
        const QString key = ProductImageRules::networkCacheKey(*url, tag);
        if (keys.contains(key))
            continue;
        keys.insert(key);
        fetches.append(Fetch{ProductImageRules::networkUrlWithCacheBuster(*url, tag), key});
    }
    return fetches;
}

void ProductImagePreloader::preloadInBackground(const QList<std::shared_ptr<AllProduct>> &products)
{
    if (products.isEmpty())
        return;
    const QList<Fetch> fetches = collect(products);
    if (fetches.isEmpty())
        return;
    QTimer::singleShot(0, [fetches] { preloadUrls(fetches); });
}

namespace {
void runBatch(std::shared_ptr<const QList<ProductImagePreloader::Fetch>> fetches, qsizetype start,
              std::function<void()> done)
{
    if (start >= fetches->size()) {
        if (done)
            done();
        return;
    }
    const qsizetype end = std::min<qsizetype>(start + ProductImagePreloader::batchSize, fetches->size());
    // Shared by this batch's callbacks: each answer counts it down by one, whatever its result,
    // and the last one moves on. With 7 fetches the batches cover indexes 0 to 2, 3 to 5, then 6
    // alone, where the counter starts at 1.
    auto remaining = std::make_shared<int>(int(end - start));
    for (qsizetype i = start; i < end; ++i) {
        const ProductImagePreloader::Fetch &fetch = fetches->at(i);
        NetworkImageCache::instance().load(
            QUrl(fetch.url), fetch.key, {}, nullptr, [fetches, end, remaining, done](const NetworkImageCache::Result &) {
                if (--*remaining > 0)
                    return;
                if (end >= fetches->size()) {
                    if (done)
                        done();
                    return;
                }
                QTimer::singleShot(ProductImagePreloader::pauseMs, [fetches, end, done] { runBatch(fetches, end, done); });
            });
    }
}
} // namespace

void ProductImagePreloader::preloadUrls(const QList<Fetch> &fetches, std::function<void()> done)
{
    runBatch(std::make_shared<const QList<Fetch>>(fetches), 0, std::move(done));
}
