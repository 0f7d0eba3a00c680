#pragma once

#include "platform/json.h"

#include <QString>
#include <optional>

// Rows that reach this device from outside (the pull, the socket, another
// device) carry amounts and quantities as texts or numbers. A member that is
// there but holds no amount ("abc", "[1, 2]", "1e309", "nan") is refused
// where the row enters, so that the stored value is kept.
namespace IncomingAmounts {

// A finite number, a text that reads as one (blanks allowed), or nothing
// at all (null, absent, empty text).
bool isAmountOrBlank(const Json *value);

// The first amount member of a `table` row that holds no amount, with the
// rows nested in it (the lines of a sale); nothing when every one reads.
std::optional<QString> firstRefused(const QString &table, const Json &row);

} // namespace IncomingAmounts
