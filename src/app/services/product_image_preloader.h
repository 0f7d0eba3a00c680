#pragma once

#include "models/product_record.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>

// Warms the network image cache with the pictures of the products the
// seller is about to see, so that the counter grid fills at once. Each
// picture is fetched from the address the product image view requests and
// kept under the view's own cache key, so the view finds it. At most 80
// products are looked at; downloads run 3 at a time with a 100 ms pause
// between batches. Nothing is reported: a failed download leaves no trace.
class ProductImagePreloader
{
public:
    static constexpr int maxItems = 80;
    static constexpr int batchSize = 3;
    static constexpr int pauseMs = 100;

    struct Fetch {
        QString url; // as the view requests it (cache-buster included)
        QString key; // the view's network cache key
    };

    ProductImagePreloader() = delete;

    // Starts without waiting; never fails towards the caller.
    static void preloadInBackground(const QList<std::shared_ptr<AllProduct>> &products);
    // The work list for `products`: one fetch per key, in list order.
    static QList<Fetch> collect(const QList<std::shared_ptr<AllProduct>> &products);
    // Fetches in batches; `done` runs when every batch has finished.
    static void preloadUrls(const QList<Fetch> &fetches, std::function<void()> done = {});
};
