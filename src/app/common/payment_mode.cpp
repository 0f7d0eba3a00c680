/*
 * Maps a free payment-mode text to a Kind by testing keywords in a fixed order on a lower-case
 * copy without blanks.
 */
#include "common/payment_mode.h"

#include <QRegularExpression>

namespace PaymentMode {

bool hasOmWord(const QString &mode)
{
    // Unicode classes are used because a plain \b would take an accented letter for a word edge.
    static const QRegularExpression omWord(QStringLiteral("(^|[^\\p{L}\\p{N}])om($|[^\\p{L}\\p{N}])"));
    return omWord.match(mode.toLower()).hasMatch();
}

Kind classify(const QString &mode)
{
    const QString trimmed = mode.trimmed();
    QString compact = trimmed.toLower();
    compact.remove(QRegularExpression(QStringLiteral("\\s+")));
    if (compact.isEmpty())
        return Kind::Other;
    if (trimmed == QLatin1String("1") || compact == QLatin1String("cash") || compact.startsWith(QLatin1String("esp")))
        return Kind::Cash;
    if (compact.contains(QLatin1String("wave")))
        return Kind::Wave;
    // The first match wins, so "carte orange" is OrangeMoney, not Card. hasOmWord gets trimmed
    // because compact would turn "paiement om" into "paiementom".
    if (compact.contains(QLatin1String("orange")) || compact == QLatin1String("om") || hasOmWord(trimmed))
        return Kind::OrangeMoney;
    if (compact.contains(QLatin1String("carte")) || compact.contains(QLatin1String("card"))
        || compact.contains(QLatin1String("visa")) || compact.contains(QLatin1String("mastercard"))
        || compact.contains(QLatin1String("tpe")))
        return Kind::Card;
    if (compact.contains(QLatin1String("paypal")))
        return Kind::PayPal;
    return Kind::Other;
}

} // namespace PaymentMode
