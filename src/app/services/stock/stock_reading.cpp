/*
 * Turns stored quantity and date texts into numbers and instants, and back into the forms records
 * and messages use.
 */
#include "services/stock/stock_reading.h"

#include "core/dates/dates.h"
#include "core/money/money.h"

#include <QDate>
#include <QTime>
#include <cmath>

namespace StockReading {

std::optional<double> quantity(QStringView text)
{
    return Money::readQuantity(text);
}

std::optional<qint64> instant(QStringView text)
{
    return Dates::readMicros(text);
}

QString recordDate(const QDateTime &moment)
{
    return Dates::recordText(moment);
}

QString isoMicros(const QDateTime &moment)
{
    return Dates::isoText(moment) + QStringLiteral("000");
}

QString shortNumber(double value)
{
    QString text = QString::number(value, 'f', 2);
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    // A small negative rounds to a signed zero: -0.001 gives "-0.00", trimmed to "-0", then shown
    // as "0".
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

QString realText(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // Only a finite whole number lacks both marks: -2 gives "-2" and becomes "-2.0"; infinities
    // and NaN keep their text.
    if (std::isfinite(value) && !text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

} // namespace StockReading
