#pragma once

#include "models/location_records.h"
#include "models/product_record.h"
#include "platform/json.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

// A cart line. The counter keeps it as a JSON object (its tabs are saved
// and restored in that form, the request carries it whole), keys in this
// order:
//   "key"  the product's store key, an integer number (never text)
//   "pid", "nom", "prix", "image"  texts copied when the line is made
//   "qt"   real-number text ("1.0", "0.5", "2.5")
//   "locationId", "locationName"  optional texts, written together
// One line per product: every add looks for the first line with the same key.
//
// A `CartLine` value is that object read once, with the rules below: what
// the sale writer and its checks read of a line, instead of each member
// read again by name where it is needed.
struct CartLine {
    std::optional<quint32> productKey; // the product's store key, read by `key`
    QString pid;
    QString nom;
    QString prix;                    // as written
    std::optional<double> unitPrice; // `prix` read with readReal; nothing when absent or unreadable
    QString qt;                      // as written
    std::optional<double> quantity;  // `qt` read with readReal
    QString locationId;              // "" when the line names no location
    Json json = Json::object();      // the line as it was given, for what carries it whole

    // Any value: a line that is no object reads as one with no members.
    static CartLine read(const Json &line);
    // Every element of an array of lines, in order; nothing for any other value.
    static std::vector<CartLine> readAll(const Json &lines);

    // Shortest decimal text that always keeps a point: 12 → "12.0", 3.5 → "3.5".
    static QString realText(double value);
    // A text or number member read as a real number; nothing when absent,
    // null or unreadable.
    static std::optional<double> readReal(const Json &value);
    // The member as text ("" when absent or null; numbers as they are written).
    static QString text(const Json &line, const char *member);
    // "key" written as text: 12 → "12".
    static QString keyText(const Json &line);
    static std::optional<quint32> key(const Json &line);
    static bool hasLocation(const Json &line);

    // 0.5 for a product sold by half unit, else 1.
    static double stepOf(const AllProduct *product);
    static bool isService(const AllProduct *product);

    // The one reading of a cart's money, from the counter to the recorded sale:
    // prix × qt with both read leniently ("1500", "1500.0", " 1 500 "); absent
    // or unreadable counts 0.
    static double lineAmount(const Json &line);
    // round(prix × qt), halves away from zero.
    static qint64 lineTotal(const Json &line);
    static qint64 total(const Json &lines);
    // The sum of the unrounded line amounts.
    static double amount(const Json &lines);
    // A member read with readReal; nothing when the line lacks it.
    static std::optional<double> member(const Json &line, const char *name);

    // What the seller sees for a quantity: whole numbers on at least two digits
    // ("01", "12", "150"), else one decimal ("1.5"); an unreadable text as is.
    static QString formatQuantity(const QString &qt);

    // A new line for the product (record key, price given by the entry's rule),
    // with the location when given.
    static Json make(const AllProduct &product, quint32 key, const QString &prix,
                     const std::shared_ptr<Location> &location = nullptr);

    // The one adding rule. A service never takes a location here. Returns the
    // index of the line that was changed or appended.
    static int addProduct(Json &lines, const AllProduct &product, quint32 key, const QString &prix,
                          const std::shared_ptr<Location> &location);

    // Sum of "qt" over the lines whose key, as text, is `keyText`.
    static double quantityInCart(const Json &lines, const QString &keyText);

    // Copies of the lines that are objects (anything else left out).
    static Json copyObjects(const Json &lines, int *skipped = nullptr);

    // The quantity dialog's check ("," read as "."): the message, or "" when
    // the text is a valid quantity (then *value holds it).
    static QString validateQuantity(const QString &text, bool halfUnit, double *value = nullptr);
    // The price dialog's check against the catalogue price `minimum`: the
    // message, or "" when the text is accepted.
    static QString validatePrice(const QString &text, const QString &minimum);
};
