#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <optional>

// How the stock arithmetic reads the texts of stored records.
namespace StockReading {

// A quantity text, as every quantity is read (Money::readQuantity).
std::optional<double> quantity(QStringView text);

// A date text as an instant in microseconds since 1970 UTC (Dates::readMicros).
std::optional<qint64> instant(QStringView text);

// "2024-03-05 14:03:07.123": the date form the stock records are written
// with (microseconds are added when not zero; the clock gives none).
QString recordDate(const QDateTime &moment);
// "2024-03-05T14:03:07.123000": local ISO-8601 with microseconds.
QString isoMicros(const QDateTime &moment);

// Two decimals, then trailing zeros and a trailing point dropped (3, 2.5, 0).
QString shortNumber(double value);
// The shortest text that reads back to the value, always with a point or an
// exponent ("2.0", "-2.0", "0.5").
QString realText(double value);

} // namespace StockReading
