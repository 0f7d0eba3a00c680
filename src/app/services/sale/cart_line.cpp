/*
 * Turns the JSON lines of a cart into typed members and back, and holds the rules for adding,
 * pricing and checking them. The saved JSON is the source: each setter writes its keys there, then
 * readSaved refreshes the members, so the two must never be changed apart. The totals and the
 * adding rule work on parsed lines; their JSON overloads parse with readAll first and delegate,
 * and the adding one writes the whole cart back.
 */
#include "services/sale/cart_line.h"

#include "core/money/money.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

QString CartLine::realText(double value)
{
    // Infinity and NaN have no decimal form, so they are returned without the ".0" ending.
    if (!std::isfinite(value))
        return QString::number(value);
    // The 'f' format avoids exponents, and the shortest precision gives just the digits needed to
    // read the same double back: 0.1 stays "0.1".
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

std::optional<double> CartLine::readReal(const Json &value)
{
    if (value.is_number())
        return value.get<double>();
    if (value.is_string())
        return Money::readQuantity(JsonText::toQString(value.get<std::string>()));
    return std::nullopt;
}

QString CartLine::text(const Json &line, const char *member)
{
    if (!line.is_object())
        return {};
    return JsonText::textOf(line, member);
}

QString CartLine::keyText(const Json &line)
{
    return text(line, "key");
}

std::optional<quint32> CartLine::key(const Json &line)
{
    if (!line.is_object() || !line.contains("key"))
        return std::nullopt;
    const Json &k = line["key"];
    // A negative number or one above 4294967295 gives no key instead of being wrapped into another
    // product's key.
    if (k.is_number_unsigned() || k.is_number_integer()) {
        const qint64 v = k.get<qint64>();
        if (v >= 0 && v <= qint64(std::numeric_limits<quint32>::max()))
            return quint32(v);
        return std::nullopt;
    }
    // A key that is not a JSON integer is parsed from its text, so "12" gives 12 and "abc" gives
    // nothing.
    bool ok = false;
    const uint v = keyText(line).toUInt(&ok);
    return ok ? std::optional<quint32>(v) : std::nullopt;
}

bool CartLine::hasLocation(const Json &line)
{
    return line.is_object() && line.contains("locationId") && !line["locationId"].is_null();
}

double CartLine::stepOf(const AllProduct *product)
{
    return product && product->vendParDemiUnite ? 0.5 : 1.0;
}

bool CartLine::isService(const AllProduct *product)
{
    return product && product->tpd.value_or(QString()) == QStringLiteral("Service");
}

std::optional<double> CartLine::member(const Json &line, const char *name)
{
    if (!line.is_object() || !line.contains(name))
        return std::nullopt;
    return readReal(line[name]);
}

double CartLine::amount() const
{
    // A missing price or quantity makes the line worth 0. A product that overflows to infinity
    // also counts 0, so one line cannot spoil the sum of the cart.
    const double product = m_unitPrice.value_or(0.0) * m_quantity.value_or(0.0);
    return std::isfinite(product) ? product : 0.0;
}

qint64 CartLine::total() const
{
    return Money::round(amount());
}

double CartLine::amount(const CartLines &lines)
{
    double sum = 0;
    for (const CartLine &line : lines)
        sum += line.amount();
    return sum;
}

qint64 CartLine::total(const CartLines &lines)
{
    // Each line is rounded before it is added, so this can differ from rounding the cart's amount:
    // two lines of 10.5 give 11 + 11 = 22 here, while amount gives 21.
    qint64 sum = 0;
    for (const CartLine &line : lines)
        sum += line.total();
    return sum;
}

double CartLine::lineAmount(const Json &line)
{
    return read(line).amount();
}

qint64 CartLine::lineTotal(const Json &line)
{
    return read(line).total();
}

double CartLine::amount(const Json &lines)
{
    return amount(readAll(lines));
}

qint64 CartLine::total(const Json &lines)
{
    return total(readAll(lines));
}

QString CartLine::formatQuantity(const QString &qt)
{
    const std::optional<double> value = Money::readQuantity(qt);
    if (!value)
        return qt;
    // The 1e15 bound keeps the conversion to qint64 in range. 3 becomes "03" and 150 stays "150";
    // 1.5 goes on to the one-decimal form.
    if (std::floor(*value) == *value && std::abs(*value) < 1e15)
        return QStringLiteral("%1").arg(qint64(*value), 2, 10, QLatin1Char('0'));
    return QString::number(*value, 'f', 1);
}

CartLine CartLine::make(const AllProduct &product, quint32 key, const QString &prix,
                        const std::shared_ptr<Location> &location)
{
    Json line = Json::object();
    line["key"] = key;
    line["pid"] = JsonText::toStd(product.pid.value_or(QString()));
    line["nom"] = JsonText::toStd(product.nom.value_or(QString()));
    line["prix"] = JsonText::toStd(prix);
    line["image"] = JsonText::toStd(product.image.value_or(QString()));
    // A new line starts at one selling step: "0.5" for a product sold by half unit, "1.0"
    // otherwise.
    line["qt"] = JsonText::toStd(realText(stepOf(&product)));
    // Going through read fills the members the same way as for a line restored from storage.
    CartLine made = read(line);
    if (location)
        made.setLocation(*location);
    return made;
}

void CartLine::setQuantity(double quantity)
{
    if (!isObject())
        return;
    // The quantity is written as given, zero and negative values included; range checks belong to
    // the caller.
    m_saved["qt"] = JsonText::toStd(realText(quantity));
    readSaved();
}

void CartLine::setPrice(const QString &prix)
{
    if (!isObject())
        return;
    m_saved["prix"] = JsonText::toStd(prix);
    readSaved();
}

void CartLine::setLocation(const Location &location)
{
    if (!isObject())
        return;
    // A location without an id is saved as "", which is not null, so hasLocation is true
    // afterwards.
    m_saved["locationId"] = JsonText::toStd(location.locationId.value_or(QString()));
    m_saved["locationName"] = JsonText::toStd(location.name.value_or(QString()));
    readSaved();
}

int CartLine::addProduct(CartLines &lines, const AllProduct &product, quint32 key, const QString &prix,
                         const std::shared_ptr<Location> &location)
{
    const double step = stepOf(&product);
    const bool service = isService(&product);
    // Keys are compared as text, so a line matches whether it stores 12 or "12".
    const QString wanted = QString::number(key);
    for (int i = 0; i < int(lines.size()); ++i) {
        CartLine &line = lines[size_t(i)];
        if (!line.isObject() || line.keyText() != wanted)
            continue;
        // An unreadable quantity counts 0, so the line restarts at one step; otherwise 1.0 plus a
        // half step gives 1.5. The line keeps its own price: `prix` serves only a new line.
        line.setQuantity(line.quantity().value_or(0.0) + step);
        // A location already on the line is kept, even when another one is passed.
        if (!service && location && !line.hasLocation())
            line.setLocation(*location);
        return i;
    }
    lines.push_back(make(product, key, prix, service ? nullptr : location));
    return int(lines.size()) - 1;
}

int CartLine::addProduct(Json &lines, const AllProduct &product, quint32 key, const QString &prix,
                         const std::shared_ptr<Location> &location)
{
    // A value that is not an array reads as an empty cart, so it is replaced by an array holding
    // just the new line. Elements that are no object survive the round trip unchanged, and the
    // returned index is valid in the rewritten array.
    CartLines read = readAll(lines);
    const int index = addProduct(read, product, key, prix, location);
    lines = toJson(read);
    return index;
}

double CartLine::quantityInCart(const CartLines &lines, const QString &wanted)
{
    double sum = 0;
    for (const CartLine &line : lines) {
        // Lines that are no object have an empty key text; without the isObject test they would
        // match an empty `wanted`.
        if (line.isObject() && line.keyText() == wanted)
            sum += line.quantity().value_or(0.0);
    }
    return sum;
}

double CartLine::quantityInCart(const Json &lines, const QString &wanted)
{
    return quantityInCart(readAll(lines), wanted);
}

bool CartLine::holds(const CartLines &lines, const QString &wanted)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const CartLine &line) { return line.isObject() && line.keyText() == wanted; });
}

Json CartLine::copyObjects(const Json &lines, int *skipped)
{
    Json out = Json::array();
    int left = 0;
    // Anything but an array gives an empty array and a skipped count of 0.
    if (lines.is_array()) {
        for (const Json &line : lines) {
            if (line.is_object())
                out.push_back(line);
            else
                ++left;
        }
    }
    if (skipped)
        *skipped = left;
    return out;
}

QString CartLine::validateQuantity(const QString &text, bool halfUnit, double *value)
{
    if (text.trimmed().isEmpty())
        return QStringLiteral("Veuillez saisir une quantité");
    const std::optional<double> typed = Money::readWritten(text);
    if (!typed || *typed <= 0)
        return QStringLiteral("Quantité invalide");
    const double v = *typed;
    // Doubling turns valid halves into whole numbers: 1.5 gives 3 and passes, 1.25 gives 2.5 and
    // is refused.
    if (halfUnit && std::floor(v * 2) != v * 2)
        return QStringLiteral("Quantité doit être un multiple de 0.5");
    if (!halfUnit && std::floor(v) != v)
        return QStringLiteral("Quantité doit être un nombre entier");
    // Written only on success, so a refused text leaves the caller's value untouched.
    if (value)
        *value = v;
    return {};
}

QString CartLine::validatePrice(const QString &text, const QString &minimum)
{
    if (text.trimmed().isEmpty())
        return QStringLiteral("Veuillez saisir un prix");
    // Whole francs only, as every amount is typed: "1500.0" is refused.
    const std::optional<qint64> typed = Money::readTyped(text, Money::Typed::ZeroAllowed);
    // The minimum is a stored amount: "1500.0" is 1500.
    const std::optional<qint64> min = Money::readWhole(minimum);
    // An unreadable minimum refuses the price too, since there is nothing to compare it with.
    if (!typed || !min)
        return QStringLiteral("Prix invalide");
    // A price equal to the minimum is accepted.
    if (*typed < *min)
        return QStringLiteral("Prix minimum ") + minimum + QStringLiteral(" XOF");
    return {};
}

CartLine CartLine::read(const Json &line)
{
    CartLine l;
    l.m_saved = line;
    l.readSaved();
    return l;
}

void CartLine::readSaved()
{
    // Every cached member is reassigned, so nothing stale remains when a key is absent. Price and
    // quantity are kept both as text, for display and unchanged copies, and as numbers, which stay
    // empty when unreadable.
    const Json &line = m_saved;
    m_productKey = key(line);
    m_keyText = keyText(line);
    m_pid = text(line, "pid");
    m_nom = text(line, "nom");
    m_image = text(line, "image");
    m_prix = text(line, "prix");
    m_unitPrice = member(line, "prix");
    m_qt = text(line, "qt");
    m_quantity = member(line, "qt");
    m_locationId = text(line, "locationId");
    m_locationName = text(line, "locationName");
    m_hasLocation = hasLocation(line);
    m_hasName = line.is_object() && line.contains("nom") && !line["nom"].is_null();
    m_hasQuantity = line.is_object() && line.contains("qt");
}

CartLines CartLine::readAll(const Json &lines)
{
    CartLines read;
    if (!lines.is_array())
        return read;
    read.reserve(lines.size());
    // Elements that are no object still take a place, so positions match those of the source
    // array.
    for (const Json &line : lines)
        read.push_back(CartLine::read(line));
    return read;
}

Json CartLine::toJson(const CartLines &lines)
{
    Json out = Json::array();
    for (const CartLine &line : lines)
        out.push_back(line.toJson());
    return out;
}

Json CartLine::toSavedJson(const CartLines &lines, int *skipped)
{
    Json out = Json::array();
    int left = 0;
    for (const CartLine &line : lines) {
        // Dropping a line shifts the ones after it, so indexes into `lines` may not fit the
        // result.
        if (line.isObject())
            out.push_back(line.toJson());
        else
            ++left;
    }
    if (skipped)
        *skipped = left;
    return out;
}
