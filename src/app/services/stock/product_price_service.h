#pragma once

#include <QString>

// Copies the prices of a product's latest stock entry onto the product.
// Local only: the stock entry itself carries the prices to the server.
class ProductPriceService
{
public:
    static ProductPriceService &instance();

    // True when the product was changed. The sale price is copied only when
    // `updateSalePrice` is true and the entry has one.
    bool updateProductPriceFromLatestStock(const QString &productId, bool updateSalePrice);
};
