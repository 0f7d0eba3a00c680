#include "services/sale/cart_line.h"

#include "core/money/money.h"

#include <QLocale>
#include <cmath>

QString CartLine::realText(double value)
{
    if (!std::isfinite(value))
        return QString::number(value);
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
    if (k.is_number_unsigned() || k.is_number_integer()) {
        const qint64 v = k.get<qint64>();
        if (v >= 0 && v <= qint64(std::numeric_limits<quint32>::max()))
            return quint32(v);
        return std::nullopt;
    }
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

double CartLine::lineAmount(const Json &line)
{
    const double product = member(line, "prix").value_or(0.0) * member(line, "qt").value_or(0.0);
    return std::isfinite(product) ? product : 0.0;
}

qint64 CartLine::lineTotal(const Json &line)
{
    return Money::round(lineAmount(line));
}

double CartLine::amount(const Json &lines)
{
    double sum = 0;
    if (!lines.is_array())
        return 0;
    for (const Json &line : lines)
        sum += lineAmount(line);
    return sum;
}

qint64 CartLine::total(const Json &lines)
{
    qint64 sum = 0;
    if (!lines.is_array())
        return 0;
    for (const Json &line : lines)
        sum += lineTotal(line);
    return sum;
}

QString CartLine::formatQuantity(const QString &qt)
{
    const std::optional<double> value = Money::readQuantity(qt);
    if (!value)
        return qt;
    if (std::floor(*value) == *value && std::abs(*value) < 1e15)
        return QStringLiteral("%1").arg(qint64(*value), 2, 10, QLatin1Char('0'));
    return QString::number(*value, 'f', 1);
}

Json CartLine::make(const AllProduct &product, quint32 key, const QString &prix,
                    const std::shared_ptr<Location> &location)
{
    Json line = Json::object();
    line["key"] = key;
    line["pid"] = JsonText::toStd(product.pid.value_or(QString()));
    line["nom"] = JsonText::toStd(product.nom.value_or(QString()));
    line["prix"] = JsonText::toStd(prix);
    line["image"] = JsonText::toStd(product.image.value_or(QString()));
    line["qt"] = JsonText::toStd(realText(stepOf(&product)));
    if (location) {
        line["locationId"] = JsonText::toStd(location->locationId.value_or(QString()));
        line["locationName"] = JsonText::toStd(location->name.value_or(QString()));
    }
    return line;
}

int CartLine::addProduct(Json &lines, const AllProduct &product, quint32 key, const QString &prix,
                         const std::shared_ptr<Location> &location)
{
    if (!lines.is_array())
        lines = Json::array();
    const double step = stepOf(&product);
    const bool service = isService(&product);
    const QString wanted = QString::number(key);
    for (int i = 0; i < int(lines.size()); ++i) {
        Json &line = lines[size_t(i)];
        if (!line.is_object() || keyText(line) != wanted)
            continue;
        const double qt = line.contains("qt") ? readReal(line["qt"]).value_or(0.0) : 0.0;
        line["qt"] = JsonText::toStd(realText(qt + step));
        if (!service && location && !hasLocation(line)) {
            line["locationId"] = JsonText::toStd(location->locationId.value_or(QString()));
            line["locationName"] = JsonText::toStd(location->name.value_or(QString()));
        }
        return i;
    }
    lines.push_back(make(product, key, prix, service ? nullptr : location));
    return int(lines.size()) - 1;
}

double CartLine::quantityInCart(const Json &lines, const QString &wanted)
{
    double sum = 0;
    if (!lines.is_array())
        return 0;
    for (const Json &line : lines) {
        if (!line.is_object() || keyText(line) != wanted)
            continue;
        if (line.contains("qt"))
            sum += readReal(line["qt"]).value_or(0.0);
    }
    return sum;
}

Json CartLine::copyObjects(const Json &lines, int *skipped)
{
    Json out = Json::array();
    int left = 0;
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
    if (halfUnit && std::floor(v * 2) != v * 2)
        return QStringLiteral("Quantité doit être un multiple de 0.5");
    if (!halfUnit && std::floor(v) != v)
        return QStringLiteral("Quantité doit être un nombre entier");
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
    if (!typed || !min)
        return QStringLiteral("Prix invalide");
    if (*typed < *min)
        return QStringLiteral("Prix minimum ") + minimum + QStringLiteral(" XOF");
    return {};
}

CartLine CartLine::read(const Json &line)
{
    CartLine l;
    if (!line.is_object())
        return l;
    l.json = line;
    l.productKey = key(line);
    l.pid = text(line, "pid");
    l.nom = text(line, "nom");
    l.prix = text(line, "prix");
    l.unitPrice = member(line, "prix");
    l.qt = text(line, "qt");
    l.quantity = member(line, "qt");
    l.locationId = text(line, "locationId");
    return l;
}

std::vector<CartLine> CartLine::readAll(const Json &lines)
{
    std::vector<CartLine> read;
    if (!lines.is_array())
        return read;
    read.reserve(lines.size());
    for (const Json &line : lines)
        read.push_back(CartLine::read(line));
    return read;
}
