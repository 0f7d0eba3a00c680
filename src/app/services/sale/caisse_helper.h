#pragma once

#include "models/payment_records.h"

#include <QString>
#include <memory>
#include <optional>

// The signed-in user's open cash register, and the shop's feature switches
// the checkout reads.
namespace CaisseHelper {

// The register record that decides for the current user: the first really
// open record, in key order, whose auteur is the user ("token", else "uid"
// when no token is stored). Nothing without a user or an open register.
std::shared_ptr<AllCaisse> openCaisseOfCurrentUser();

// The cid (trimmed) of that register, nothing when it has none.
std::optional<QString> getCurrentCaisseId();

// The cash-register rule of a sale: with registers enabled, the user must
// have an open one. True when the sale may go on.
bool saleAllowedByCaisseRule();

} // namespace CaisseHelper
