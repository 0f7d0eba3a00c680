#pragma once

#include "models/location_records.h"
#include "models/product_record.h"
#include "platform/json.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

class CartLine;
// A cart: its lines in the order they were added, one line per product.
using CartLines = std::vector<CartLine>;

// One line of a cart. Its saved form (what the counter's tabs store, what a
// restart restores, what the sale request and the queue carry) is a JSON
// object with these keys, in this order:
//   "key"  the product's store key, an integer number (never text)
//   "pid", "nom", "prix", "image"  texts copied when the line is made
//   "qt"   real-number text ("1.0", "0.5", "2.5")
//   "locationId", "locationName"  optional texts, written together
//
// A line is read from that form once (`read`), read through its members
// everywhere (the counter, the totals, the sale writer and its request), and
// changed only through its setters, which keep the saved form in step: a
// line that comes back from a restart or from another road keeps every
// member it carried, in its order, and what it is written back as changes
// only where the line was changed.
class CartLine
{
public:
    CartLine() = default;

    // Any value: a line that is no object reads as one with no members, and
    // is written back as the value it was.
    static CartLine read(const Json &line);
    // Every element of an array of lines, in order; nothing for any other value.
    static CartLines readAll(const Json &lines);
    // A new line for the product (record key, price given by the entry's rule),
    // with the location when given.
    static CartLine make(const AllProduct &product, quint32 key, const QString &prix,
                         const std::shared_ptr<Location> &location = nullptr);

    // The saved form of the line, and of a cart: the one place a cart
    // becomes JSON, for the tabs' save, the sale request and the queue.
    const Json &toJson() const { return m_saved; }
    static Json toJson(const CartLines &lines);
    // The same, leaving out the lines that are no object (counted in
    // `skipped`): what the counter's tabs save.
    static Json toSavedJson(const CartLines &lines, int *skipped = nullptr);

    // ---- What the line holds.
    bool isObject() const { return m_saved.is_object(); }
    // The product's store key, read by `key(const Json &)`.
    std::optional<quint32> productKey() const { return m_productKey; }
    // "key" as written ("12"); "" when absent.
    const QString &keyText() const { return m_keyText; }
    const QString &pid() const { return m_pid; }
    const QString &nom() const { return m_nom; }
    // "nom" is present and not null (an empty name is still a name).
    bool hasName() const { return m_hasName; }
    const QString &image() const { return m_image; }
    // The unit price as written, and read with readReal (nothing when absent
    // or unreadable).
    const QString &prix() const { return m_prix; }
    std::optional<double> unitPrice() const { return m_unitPrice; }
    // The quantity as written, and read with readReal.
    const QString &qt() const { return m_qt; }
    std::optional<double> quantity() const { return m_quantity; }
    // "qt" is present (null included).
    bool hasQuantity() const { return m_hasQuantity; }
    // "" when the line names no location.
    const QString &locationId() const { return m_locationId; }
    const QString &locationName() const { return m_locationName; }
    // "locationId" is present and not null.
    bool hasLocation() const { return m_hasLocation; }

    // The one reading of a cart's money, from the counter to the recorded
    // sale: prix × qt with both read leniently ("1500", "1500.0", " 1 500 ");
    // absent or unreadable counts 0.
    double amount() const;
    // round(prix × qt), halves away from zero.
    qint64 total() const;

    // ---- Changes (a line that is no object takes none).
    // "qt" ← the real-number text of the quantity.
    void setQuantity(double quantity);
    void setPrice(const QString &prix);
    void setLocation(const Location &location);

    // ---- A cart.
    static qint64 total(const CartLines &lines);
    // The sum of the unrounded line amounts.
    static double amount(const CartLines &lines);
    // The one adding rule. A service never takes a location here. Returns the
    // index of the line that was changed or appended.
    static int addProduct(CartLines &lines, const AllProduct &product, quint32 key, const QString &prix,
                          const std::shared_ptr<Location> &location);
    // Sum of "qt" over the lines whose key, as text, is `keyText`.
    static double quantityInCart(const CartLines &lines, const QString &keyText);
    // Whether a line of the cart has the key, as text.
    static bool holds(const CartLines &lines, const QString &keyText);

    // ---- The same, for the roads that keep their lines as JSON (a
    // restaurant table's tab, the sale editor, the service sale): each reads
    // the lines as above.
    static qint64 total(const Json &lines);
    static double amount(const Json &lines);
    static double lineAmount(const Json &line);
    static qint64 lineTotal(const Json &line);
    static int addProduct(Json &lines, const AllProduct &product, quint32 key, const QString &prix,
                          const std::shared_ptr<Location> &location);
    static double quantityInCart(const Json &lines, const QString &keyText);

    // ---- Readings of one member of a JSON line.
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
    // A member read with readReal; nothing when the line lacks it.
    static std::optional<double> member(const Json &line, const char *name);

    // 0.5 for a product sold by half unit, else 1.
    static double stepOf(const AllProduct *product);
    static bool isService(const AllProduct *product);

    // What the seller sees for a quantity: whole numbers on at least two digits
    // ("01", "12", "150"), else one decimal ("1.5"); an unreadable text as is.
    static QString formatQuantity(const QString &qt);

    // Copies of the lines that are objects (anything else left out).
    static Json copyObjects(const Json &lines, int *skipped = nullptr);

    // The quantity dialog's check ("," read as "."): the message, or "" when
    // the text is a valid quantity (then *value holds it).
    static QString validateQuantity(const QString &text, bool halfUnit, double *value = nullptr);
    // The price dialog's check against the catalogue price `minimum`: the
    // message, or "" when the text is accepted.
    static QString validatePrice(const QString &text, const QString &minimum);

private:
    // The members below, read again from the saved form.
    void readSaved();

    Json m_saved = Json::object();
    std::optional<quint32> m_productKey;
    QString m_keyText;
    QString m_pid;
    QString m_nom;
    QString m_image;
    QString m_prix;
    std::optional<double> m_unitPrice;
    QString m_qt;
    std::optional<double> m_quantity;
    QString m_locationId;
    QString m_locationName;
    bool m_hasLocation = false;
    bool m_hasName = false;
    bool m_hasQuantity = false;
};
