#pragma once

#include "models/product_record.h"

#include <QString>
#include <functional>
#include <memory>

class ClickableFrame;

// The catalogue card of one product, as the counter and the table tab show
// it: picture, name, model and brand, kind, stock and price chips, and the
// status frame (expired or out of stock, expiring, below threshold). The
// caller connects clicked(); `formatPrice` writes the amount before " XOF".
namespace ProductCard {

ClickableFrame *build(const std::shared_ptr<AllProduct> &product, bool fullWidth, int width,
                      const std::function<QString(const QString &)> &formatPrice);

} // namespace ProductCard
