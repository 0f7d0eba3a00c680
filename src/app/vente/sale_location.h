#pragma once

#include "models/location_records.h"

#include <QList>
#include <QString>
#include <memory>

// The location the counter sells from: the shop's default location
// (LocationStock::getDefaultLocation) unless the seller chose another on
// this device. The choice is kept per shop, so that it outlives the counter
// screen that each sale closes; a chosen location made inactive or removed
// gives the default one back.
namespace SaleLocation {

// Nothing when no location is active. `logged`: the default location's
// choice is logged (a line added to the cart), not for a redraw.
std::shared_ptr<Location> current(bool logged = true);
// The active locations the seller may choose from, in box order.
QList<std::shared_ptr<Location>> choices();
// The active location of that id, or nothing.
std::shared_ptr<Location> active(const QString &locationId);
// Sells from `locationId` from now on; the default location's id forgets
// the choice. False when the choice could not be kept (logged).
bool choose(const QString &locationId);

} // namespace SaleLocation
