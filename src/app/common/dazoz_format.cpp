#include "common/dazoz_format.h"

#include "core/money/money.h"

#include <cmath>

namespace {

QString grouped(const QString &digits)
{
    const int n = int(digits.size());
    // Every amount of four digits or more is grouped, the largest too.
    if (n < 4)
        return digits;
    QString out;
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out.append(QLatin1Char('.'));
        out.append(digits.at(i));
    }
    return out;
}

} // namespace

std::optional<QString> DazozFormat::call(const QVariant &amount)
{
    if (!amount.isValid() || amount.isNull())
        return m_lastResult;

    std::optional<double> number;
    const QString asText = amount.toString();
    switch (amount.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        number = amount.toDouble();
        break;
    default:
        number = Money::read(asText);
        break;
    }

    // A number that is not finite has no digits to show: it comes back as
    // its own text, like any text that holds no number.
    if (!number || !std::isfinite(*number)) {
        m_lastResult = asText;
        return m_lastResult;
    }

    const double rounded = std::round(*number); // halves away from zero
    QString digits;
    for (const QChar c : QString::number(rounded, 'f', 0)) {
        if (c.isDigit())
            digits.append(c);
    }
    m_lastResult = grouped(digits);
    return m_lastResult;
}
