#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <optional>

// The moment a screen was built and the date patterns screens read and show
// dates with. Never changes after construction.
class Dateur
{
public:
    Dateur() : now(QDateTime::currentDateTime()) {}

    const QDateTime now;
    const QString dateFormat = QStringLiteral("yyyy-MM-dd");
    const QString dayFirstFormat = QStringLiteral("dd-MM-yyyy");
    const QString dateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm");
    // The trailing blank is part of the pattern: a date shown before a time
    // has two blanks between them.
    const QString displayDateFormat = QStringLiteral("dd-MM-yyyy ");
    const QString timeFormat = QStringLiteral("HH:mm");

    // A text read with dateTimeFormat: it must begin "yyyy-MM-dd HH:mm" with
    // a date and time that exist; whatever follows the minutes is ignored.
    // Read by hand, as lists read thousands of stored dates at a time.
    static std::optional<QDateTime> readStored(QStringView text)
    {
        const auto key = storedMinuteKey(text);
        if (!key)
            return std::nullopt;
        const qint64 k = *key;
        return QDateTime(QDate(int(k / 100000000), int(k / 1000000 % 100), int(k / 10000 % 100)),
                         QTime(int(k / 100 % 100), int(k % 100)));
    }

    // The same reading as a number that orders dates to the minute
    // (yyyyMMddHHmm), for comparisons that need no QDateTime.
    static std::optional<qint64> storedMinuteKey(QStringView text)
    {
        if (text.size() < 16)
            return std::nullopt;
        auto number = [&](int from, int count) -> int {
            int value = 0;
            for (int i = from; i < from + count; ++i) {
                const QChar c = text[i];
                if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                    return -1;
                value = value * 10 + (c.unicode() - '0');
            }
            return value;
        };
        if (text[4] != QLatin1Char('-') || text[7] != QLatin1Char('-') || text[10] != QLatin1Char(' ')
            || text[13] != QLatin1Char(':'))
            return std::nullopt;
        const int y = number(0, 4), mo = number(5, 2), d = number(8, 2), h = number(11, 2), mi = number(14, 2);
        if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || !QDate::isValid(y, mo, d) || !QTime::isValid(h, mi, 0))
            return std::nullopt;
        return ((((qint64(y) * 100 + mo) * 100 + d) * 100 + h) * 100) + mi;
    }
};
