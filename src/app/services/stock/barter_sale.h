#pragma once

#include <QString>
#include <optional>

// What a barter's record says of its sale.
namespace BarterSale {

// The product that the barter sale `vid` took in from the customer (its
// barter's `clientProductId`); nothing for any other sale, or when the
// barters' box is not open.
std::optional<QString> receivedProduct(const QString &vid);

} // namespace BarterSale
