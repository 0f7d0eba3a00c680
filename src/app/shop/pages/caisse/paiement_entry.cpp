/*
 * Reads payment entries held as JSON and derives the order, totals, names and colours to show for
 * them. The field readers go through text(), where a missing field, a null and an entry that is
 * not an object all become an empty text. isCashout() splits the entries between the two totals,
 * so each one counts in exactly one of them. kindOf() turns a stored mode into the Kind by which
 * PaymentModes gives the label, the colour and whether there is a badge.
 */
#include "shop/pages/caisse/paiement_entry.h"

#include "common/dazoz_format.h"
#include "core/dates/dates.h"
#include "core/money/money.h"
#include "models/boxes.h"
#include "money/payment_modes.h"
#include "ui/app_theme.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace PaiementEntry {

QString text(const Json &entry, const char *key)
{
    // The object test comes before the key lookup, so an entry of any JSON type can be passed.
    if (!entry.is_object() || !entry.contains(key))
        return QString();
    const Json &value = entry[key];
    if (value.is_null())
        return QString();
    if (value.is_string())
        return JsonText::toQString(value.get<std::string>());
    return JsonText::textOf(entry, key);
}

qint64 amount(const Json &entry)
{
    // A missing, null or empty amount is read as "0", so it adds nothing to a total.
    const QString montant = entry.is_object() && entry.contains("montant") ? text(entry, "montant") : QStringLiteral("0");
    const double value = Money::readOr0(montant.isEmpty() ? QStringLiteral("0") : montant,
                                                   QStringLiteral("[Paiements]"));
    // Rounds to the nearest whole unit, halves away from zero: 1500.5 gives 1501.
    return std::llround(value);
}

bool isCashout(const Json &entry)
{
    // "s" is what Cashout::request() writes in the "client" field.
    return text(entry, "client") == QStringLiteral("s");
}

std::optional<QDateTime> date(const Json &entry)
{
    return Dates::read(text(entry, "date"));
}

QString phone(const Json &entry)
{
    // The first key present decides, even if its value is empty; the later ones are then not
    // tried.
    for (const char *key : {"telephone", "tel", "phone"}) {
        if (entry.is_object() && entry.contains(key))
            return text(entry, key);
    }
    return QString();
}

QList<Json> sorted(const QList<Json> &entries)
{
    // Each date is read once here, not at every comparison. The pointers hold because `entries`
    // does not change during the sort.
    struct Keyed {
        std::optional<QDateTime> when;
        const Json *entry;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(entries.size()));
    for (const Json &entry : entries)
        keyed.push_back({date(entry), &entry});
    // Newest first, undated entries last; equal or undated ones keep their given order. Entries at
    // noon, undated and at 15:00 come out as 15:00, noon, undated.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.when && b.when)
            return *a.when > *b.when;
        return a.when.has_value() && !b.when.has_value();
    });
    QList<Json> out;
    out.reserve(entries.size());
    for (const Keyed &k : keyed)
        out.append(*k.entry);
    return out;
}

// Withdrawals are left out, not subtracted, so this is not a balance.
qint64 totalRecu(const QList<Json> &entries)
{
    qint64 total = 0;
    for (const Json &entry : entries) {
        if (!isCashout(entry))
            total += amount(entry);
    }
    return total;
}

qint64 totalCashout(const QList<Json> &entries)
{
    qint64 total = 0;
    for (const Json &entry : entries) {
        if (isCashout(entry))
            total += amount(entry);
    }
    return total;
}

Kind kindOf(const QString &mode)
{
    // The service numbers the methods of its online payments: 1 card,
    // 2 PayPal, 3 Orange Money, 4 Wave. A text is read as every screen
    // reads a payment mode.
    bool isNumber = false;
    const int code = mode.trimmed().toInt(&isNumber);
    if (isNumber) {
        // The order must follow the codes, as the index is the distance from the card's: code 3
        // gives index 2, Orange Money. A number out of range is classified as text.
        static constexpr Kind numbered[] = {Kind::Card, Kind::PayPal, Kind::OrangeMoney, Kind::Wave};
        if (code >= codeCarte && code <= codeWave)
            return numbered[code - codeCarte];
    }
    return PaymentModes::classify(mode);
}

QString kindName(Kind kind)
{
    return PaymentModes::of(kind).labelText();
}

QColor kindColor(Kind kind)
{
    const PaymentModes::Rgba colour = PaymentModes::of(kind).colour;
    // A colour of 0 means the mode has none of its own, and the first primary colour stands in.
    return colour ? QColor::fromRgba(colour) : AppTheme::primaryColors().value(0);
}

bool kindHasLogo(Kind kind)
{
    return PaymentModes::of(kind).paidByLink;
}

// True for a number in the range only: the text "Wave" gives false here, though kindOf() also
// takes texts.
bool isOperatorCode(const QString &mode)
{
    bool isNumber = false;
    const int code = mode.trimmed().toInt(&isNumber);
    return isNumber && code >= codeCarte && code <= codeWave;
}

QColor darkerColor(const QColor &color)
{
    const QList<QColor> primary = AppTheme::primaryColors();
    const QColor first = primary.value(0);
    // The same colour whatever its opacity.
    const auto same = [](QColor a, QColor b) {
        a.setAlpha(255);
        b.setAlpha(255);
        return a == b;
    };
    // The tests run in order and the first match wins. With a single primary colour, that colour
    // is its own darker shade.
    if (same(color, first))
        return primary.value(1, first);
    if (same(color, AppTheme::hue(Hue::Blue)))
        return first;
    if (same(color, AppTheme::hue(Hue::Red)))
        return AppTheme::hue(Hue::Red, 700);
    if (same(color, AppTheme::hue(Hue::Green)))
        return AppTheme::hue(Hue::Green, 700);
    QColor darker;
    // For other colours each channel is cut to 70 %, so 200 becomes 140. The result is opaque
    // whatever the opacity given.
    darker.setRgb(int(std::lround(color.red() * 0.7)), int(std::lround(color.green() * 0.7)),
                  int(std::lround(color.blue() * 0.7)));
    return darker;
}

QString moneyText(qint64 amount)
{
    DazozFormat format;
    // The sign is set aside so that the formatter only gets the magnitude: -2500 becomes a minus,
    // the formatted 2500 and "f".
    const QString digits = format(amount < 0 ? -amount : amount);
    return (amount < 0 ? QStringLiteral("-") : QString()) + digits + QStringLiteral("f");
}

} // namespace PaiementEntry
