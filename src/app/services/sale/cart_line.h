#pragma once

#include "models/location_records.h"
#include "models/product_record.h"
#include "platform/json.h"

#include <QString>
#include <memory>
#include <optional>

// A cart line is a JSON object, keys in this order:
//   "key"  the product's store key, an integer number (never text)
//   "pid", "nom", "prix", "image"  texts copied when the line is made
//   "qt"   real-number text ("1.0", "0.5", "2.5")
//   "locationId", "locationName"  optional texts, written together
// One line per product: every add looks for the first line with the same key.
namespace CartLine {

// Shortest decimal text that always keeps a point: 12 → "12.0", 3.5 → "3.5".
QString realText(double value);
// A text or number member read as a real number; nothing when absent,
// null or unreadable.
std::optional<double> readReal(const Json &value);
// The member as text ("" when absent or null; numbers as they are written).
QString text(const Json &line, const char *member);
// "key" written as text: 12 → "12".
QString keyText(const Json &line);
std::optional<quint32> key(const Json &line);
bool hasLocation(const Json &line);

// 0.5 for a product sold by half unit, else 1.
double stepOf(const AllProduct *product);
bool isService(const AllProduct *product);

// The one reading of a cart's money, from the counter to the recorded sale:
// prix × qt with both read leniently ("1500", "1500.0", " 1 500 "); absent
// or unreadable counts 0.
double lineAmount(const Json &line);
// round(prix × qt), halves away from zero.
qint64 lineTotal(const Json &line);
qint64 total(const Json &lines);
// The sum of the unrounded line amounts.
double amount(const Json &lines);
// A member read with readReal; nothing when the line lacks it.
std::optional<double> member(const Json &line, const char *name);

// What the seller sees for a quantity: whole numbers on at least two digits
// ("01", "12", "150"), else one decimal ("1.5"); an unreadable text as is.
QString formatQuantity(const QString &qt);

// A new line for the product (record key, price given by the entry's rule),
// with the location when given.
Json make(const AllProduct &product, quint32 key, const QString &prix,
          const std::shared_ptr<Location> &location = nullptr);

// The one adding rule. A service never takes a location here. Returns the
// index of the line that was changed or appended.
int addProduct(Json &lines, const AllProduct &product, quint32 key, const QString &prix,
               const std::shared_ptr<Location> &location);

// Sum of "qt" over the lines whose key, as text, is `keyText`.
double quantityInCart(const Json &lines, const QString &keyText);

// Copies of the lines that are objects (anything else left out).
Json copyObjects(const Json &lines, int *skipped = nullptr);

// The quantity dialog's check ("," read as "."): the message, or "" when
// the text is a valid quantity (then *value holds it).
QString validateQuantity(const QString &text, bool halfUnit, double *value = nullptr);
// The price dialog's check against the catalogue price `minimum`: the
// message, or "" when the text is accepted.
QString validatePrice(const QString &text, const QString &minimum);

} // namespace CartLine
