/*
 * Strips the blanks from an amount text, checks its whole shape against a pattern and only then
 * converts it.
 */
#include "common/lenient_amount.h"

#include "platform/log.h"

#include <QRegularExpression>
#include <cmath>

namespace LenientAmount {

std::optional<double> read(const QString &text)
{
    QString compact;
    compact.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace() && c != QChar(0x202F))
            compact.append(c);
    }
    // Keeps out forms such as "1e5" or "nan"; "5." and ".5" pass, a lone "." or an empty text does
    // not.
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)$"));
    if (!number.match(compact).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = compact.toDouble(&ok);
    // A very long run of digits matches the pattern yet overflows a double.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

double readOrZero(const QString &text, const QString &context)
{
    if (const auto value = read(text))
        return *value;
    Log::warn(QStringLiteral("%1 Montant illisible compté 0: \"%2\"").arg(context, text));
    return 0.0;
}

} // namespace LenientAmount
