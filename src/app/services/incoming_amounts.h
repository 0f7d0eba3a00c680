#pragma once

#include "platform/json.h"

#include <QString>
#include <optional>

// Rows that reach this device from outside (the pull, the socket, another
// device, a spreadsheet) carry amounts and quantities as texts or numbers.
// Each is read by the one incoming rule (`Money::readIncoming`): a member
// that is there but holds no amount ("abc", "[1, 2]", 1e300, "nan"), a
// price below 0, a product's price left blank or not in whole francs is
// refused where the row enters, so that the stored value is kept. What is accepted is stored in a form every reader
// reads.
namespace IncomingAmounts {

// A finite number within the incoming bounds, a text that reads as one
// (blanks allowed), or nothing at all (null, absent, empty text).
bool isAmountOrBlank(const Json *value);

// Why a `table` row is refused, in French ("'prix' n'est pas un montant"),
// for its first amount member that is, with the rows nested in it (the
// lines of a sale); nothing when every one reads. A product's price is
// whole francs: "0.3", "0.5" or "1500.5" would sell at 0, 1 or 1501 F.
std::optional<QString> refusal(const QString &table, const Json &row);

// The rule of a product's price, for the roads that read a price typed or
// written by a person (a spreadsheet cell): whole francs, 0 or more.
bool isWholePrice(double value);

// The rows of `table` (a list of rows, or one row) with every accepted
// amount member that the readers would not read as it came ("1500,50",
// the number 1e-05) rewritten in its stored form. When nothing needs it the
// answer is `rows` itself; otherwise the rewritten rows, built in `kept`.
const Json &normalised(const QString &table, const Json &rows, Json &kept);

} // namespace IncomingAmounts
