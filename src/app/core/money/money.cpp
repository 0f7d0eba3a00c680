/*
 * Holds the arithmetic and reading rules for amounts, rates and quantities. The lenient readers go
 * through `LenientAmount`, and the variants ending in `Or0` turn a failure into 0, with a warning
 * unless the text is absent or blank. What a user types takes the stricter `readTyped`, which
 * accepts digits only and can report an error message. Computed amounts all pass through `round`,
 * so VAT, net and shares follow one rounding rule.
 */
#include "core/money/money.h"

#include "core/money/lenient_amount.h"
#include "platform/log.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace Money {

namespace {

// Beyond this a real has no whole number to round to.
constexpr double wholeLimit = 9.2e18;

double unreadableIs0(const QString &text, const QString &context, const QString &what)
{
    // A blank text counts as 0 silently; only a text that holds something unreadable is worth a
    // warning.
    if (!text.trimmed().isEmpty())
        Log::warn(QStringLiteral("%1 %2: \"%3\"").arg(context, what, text));
    return 0.0;
}

} // namespace

std::optional<double> read(const QString &text)
{
    return LenientAmount::read(text);
}

double readOr0(const QString &text, const QString &context)
{
    if (const std::optional<double> value = read(text))
        return *value;
    return unreadableIs0(text, context, QStringLiteral("Montant illisible compté 0"));
}

double readOr0(const std::optional<QString> &text, const QString &context)
{
    return text ? readOr0(*text, context) : 0.0;
}

qint64 round(double value)
{
    // The limit lies just under the largest qint64, about 9.22e18; converting a larger value would
    // be undefined. Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    if (!std::isfinite(value) || std::fabs(value) > wholeLimit)
        return 0;
    return qint64(std::llround(value));
}

std::optional<qint64> readWhole(const QString &text)
{
    const std::optional<double> value = read(text);
    // Below about 2^53 a double holds whole numbers exactly, so rounding it is enough: "1500.6"
    // gives 1501.
    if (value && std::fabs(*value) < 9.0e15)
        return round(*value);
    // Digits alone are read exactly past what a real holds exactly.
    bool whole = false;
    // "9007199254740993" has no exact double and would come out one lower; reading the digits as
    // an integer keeps it.
    if (const qint64 exact = QStringView(text).toLongLong(&whole); whole)
        return exact;
    if (!value || std::fabs(*value) > wholeLimit)
        return std::nullopt;
    return round(*value);
}

qint64 readWholeOr0(const QString &text, const QString &context)
{
    return round(readOr0(text, context));
}

QString invalidMessage()
{
    return QStringLiteral("Montant invalide");
}

std::optional<qint64> readTyped(const QString &text, Typed rule, QString *error)
{
    QString digits;
    digits.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace() && c != QChar(0x202F))
            digits.append(c);
    }
    // Only one "+" is dropped, so "++5" still fails the digits test.
    if (digits.startsWith(QLatin1Char('+')))
        digits.remove(0, 1);
    static const QRegularExpression whole(QStringLiteral("^\\d+$"));
    auto refuse = [error]() -> std::optional<qint64> {
        if (error)
            *error = invalidMessage();
        return std::nullopt;
    };
    if (!whole.match(digits).hasMatch())
        return refuse();
    // Leading zeros say nothing; more than eleven digits left is above the bound.
    qsizetype first = 0;
    // Stops before the last digit, so "000" keeps one "0" instead of becoming empty.
    while (first < digits.size() - 1 && digits.at(first) == QLatin1Char('0'))
        ++first;
    const QString significant = digits.mid(first);
    if (significant.size() > 11)
        return refuse();
    const qint64 value = significant.toLongLong();
    const qint64 least = rule == Typed::Positive ? 1 : 0;
    if (value < least || value > maxTyped)
        return refuse();
    if (error)
        error->clear();
    return value;
}

qint64 vatOf(qint64 net, double rate)
{
    return round(double(net) * rate);
}

qint64 netOf(qint64 gross, double rate)
{
    // Takes the tax out of a gross amount: 1180 at 0.18 is 1180 / 1.18 = 1000.
    return round(double(gross) / (1.0 + rate));
}

double rateOf(const QString &text)
{
    // A stored rate of 0 or less is replaced by `vatRate` here, while `storedRate` returns it as
    // it stands.
    const double rate = storedRate(text);
    return rate > 0 ? rate : vatRate;
}

double storedRate(const QString &text)
{
    return read(text).value_or(vatRate);
}

QString vatRateText()
{
    return QStringLiteral("0.18");
}

QString vatLabel(const QString &word, const QString &percentSign, double rate)
{
    // Rounds to two decimals of a percent, hiding binary noise: 0.18 shows as 18 and 0.055 as 5.5.
    const double percent = std::round(rate * 10000.0) / 100.0;
    return word + QStringLiteral(" (") + QString::number(percent, 'f', QLocale::FloatingPointShortest) + percentSign
           + QLatin1Char(')');
}

double percentWithin(double percent)
{
    // Needed before the clamp, which would let a NaN through.
    if (!std::isfinite(percent))
        return 0;
    return std::clamp(percent, 0.0, 100.0);
}

qint64 shareOf(qint64 total, double percent)
{
    return round(double(total) * percentWithin(percent) / 100.0);
}

bool motifSaysCancelled(const QString &motif)
{
    // The motif the cancellation writes, whole: an expense or a product
    // whose own text holds the word ("Frais d'annulation", "Joint annulaire")
    // was never cancelled.
    return QStringView(motif).trimmed().compare(u"Vente annulée", Qt::CaseInsensitive) == 0;
}

// ---- Quantities and numbers written by hand ----

std::optional<double> readQuantity(QStringView text)
{
    return LenientAmount::read(text, LenientAmount::Exponent::Read);
}

double readQuantityOr0(const QString &text, const QString &context)
{
    if (const std::optional<double> value = readQuantity(text))
        return *value;
    return unreadableIs0(text, context, QStringLiteral("Quantité illisible comptée 0"));
}

double readQuantityOr0(const std::optional<QString> &text, const QString &context)
{
    return text ? readQuantityOr0(*text, context) : 0.0;
}

std::optional<qint64> readWholeQuantity(const QString &text)
{
    const std::optional<double> quantity = readQuantity(text);
    // A fraction is refused, not rounded: "2.0" gives 2 and "2.5" gives nothing.
    if (!quantity || *quantity != std::floor(*quantity) || std::fabs(*quantity) > wholeLimit)
        return std::nullopt;
    return qint64(*quantity);
}

std::optional<qint64> readTypedDifference(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(QLatin1Char('-')))
        return readTyped(trimmed, Typed::ZeroAllowed);
    const std::optional<qint64> magnitude = readTyped(trimmed.mid(1), Typed::ZeroAllowed);
    // `readTyped` drops a leading "+", so without this second test "-+5" would read as -5.
    if (!magnitude || trimmed.mid(1).trimmed().startsWith(QLatin1Char('+')))
        return std::nullopt;
    return -*magnitude;
}

bool annulationSaysCancelled(const QString &annulation)
{
    return QStringView(annulation).trimmed() == u"1";
}

std::optional<double> readWritten(const QString &text)
{
    if (!text.contains(QLatin1Char(',')))
        return read(text);
    // "12,5" reads as 12.5. With "1,234.5" the text ends up with two points, which `read` refuses.
    return read(QString(text).replace(QLatin1Char(','), QLatin1Char('.')));
}

std::optional<double> readIncoming(const QString &text)
{
    const std::optional<double> value = readWritten(text);
    if (!value || std::fabs(*value) > double(maxTyped))
        return std::nullopt;
    return value;
}

QString incomingText(double value)
{
    if (value == std::trunc(value))
        return QString::number(qint64(value));
    // Six decimals, then trailing zeros go: 2.5 is "2.500000", then "2.5". A tiny negative such as
    // -0.0000001 shrinks to "-0", which the last line turns into "0".
    QString text = QString::number(value, 'f', 6);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text == QStringLiteral("-0") ? QStringLiteral("0") : text;
}

std::optional<qint64> readPlainWhole(const QString &text)
{
    // No blanks are tolerated here, and eighteen digits always fit in a qint64.
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]{1,18}$"));
    if (!whole.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace Money
