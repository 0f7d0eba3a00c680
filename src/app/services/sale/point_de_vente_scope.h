#pragma once

#include <QString>
#include <optional>

// Which point of sale the sale screens work for.
namespace PointDeVenteScope {

// True when either id is absent or blank (the record belongs to every point
// of sale), else when both trimmed ids are equal.
bool matchesPointDeVente(const std::optional<QString> &a, const std::optional<QString> &b);

// The point of sale of the user's open cash register (trimmed), nothing when
// the user has no open register or it names none.
std::optional<QString> getCurrentPointDeVenteId();

} // namespace PointDeVenteScope
