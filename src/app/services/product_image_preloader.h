#pragma once

#include "models/product_record.h"

#include <QList>
#include <memory>

// Fetches product images ahead of the sales grid. Until the image download
// is in place it does nothing.
class ProductImagePreloader
{
public:
    ProductImagePreloader() = delete;

    // Starts without waiting; never fails towards the caller.
    static void preloadInBackground(const QList<std::shared_ptr<AllProduct>> &products);
};
