#include "services/stock/stock_reading.h"

#include "core/dates/dates.h"
#include "core/money/money.h"

#include <QDate>
#include <QHash>
#include <QTime>
#include <cmath>

namespace StockReading {

namespace {

// Reads exactly `count` digits at `pos`.
bool digits(QStringView s, qsizetype &pos, int count, int &out)
{
    if (pos + count > s.size())
        return false;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = s[pos + i];
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c.unicode() - u'0');
    }
    pos += count;
    out = value;
    return true;
}

// One to two digits (day-first dates write "5/3/2024" too).
bool shortDigits(QStringView s, qsizetype &pos, int &out)
{
    if (pos >= s.size() || s[pos] < u'0' || s[pos] > u'9')
        return false;
    out = s[pos].unicode() - u'0';
    ++pos;
    if (pos < s.size() && s[pos] >= u'0' && s[pos] <= u'9') {
        out = out * 10 + (s[pos].unicode() - u'0');
        ++pos;
    }
    return true;
}

// The local offset for one hour of one day, kept: converting local time is
// the slow part of reading thousands of dates.
qint64 localOffsetMs(const QDate &date, int hour)
{
    static QHash<qint64, qint64> cache;
    static qint64 lastSlot = -1;
    static qint64 lastOffset = 0;
    const qint64 slot = date.toJulianDay() * 24 + hour;
    if (slot == lastSlot)
        return lastOffset;
    lastSlot = slot;
    const auto found = cache.constFind(slot);
    if (found != cache.constEnd())
        return lastOffset = *found;
    const QDateTime local(date, QTime(hour, 0), Qt::LocalTime);
    const QDateTime utc(date, QTime(hour, 0), Qt::UTC);
    const qint64 offset = local.isValid() ? local.toMSecsSinceEpoch() - utc.toMSecsSinceEpoch() : 0;
    if (cache.size() > 100000)
        cache.clear();
    cache.insert(slot, offset);
    return lastOffset = offset;
}

// hh:mm[:ss[.fraction]] at pos; the fraction is kept to the microsecond.
bool readTime(QStringView s, qsizetype &pos, int &h, int &m, int &sec, qint64 &micros)
{
    if (!digits(s, pos, 2, h) || pos >= s.size() || s[pos] != u':' || !digits(s, ++pos, 2, m))
        return false;
    sec = 0;
    micros = 0;
    if (pos < s.size() && s[pos] == u':') {
        ++pos;
        if (!digits(s, pos, 2, sec))
            return false;
        if (pos < s.size() && (s[pos] == u'.' || s[pos] == u',')) {
            ++pos;
            int count = 0;
            qint64 scale = 100000;
            while (pos < s.size() && s[pos] >= u'0' && s[pos] <= u'9') {
                if (count < 6) {
                    micros += (s[pos].unicode() - u'0') * scale;
                    scale /= 10;
                }
                ++count;
                ++pos;
            }
            if (count == 0)
                return false;
        }
    }
    return h <= 23 && m <= 59 && sec <= 59;
}

std::optional<qint64> build(int y, int mo, int d, int h, int mi, int sec, qint64 micros,
                            std::optional<int> offsetMinutes)
{
    const QDate date(y, mo, d);
    if (!date.isValid())
        return std::nullopt;
    const qint64 dayMs = (date.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * 86400000LL;
    const qint64 naiveMs = dayMs + ((h * 60LL + mi) * 60LL + sec) * 1000LL;
    const qint64 offsetMs = offsetMinutes ? *offsetMinutes * 60000LL : localOffsetMs(date, h);
    return (naiveMs - offsetMs) * 1000LL + micros;
}

} // namespace

std::optional<double> quantity(QStringView text)
{
    return Money::readQuantity(text);
}

std::optional<qint64> instant(QStringView text)
{
    const QStringView s = text.trimmed();
    if (s.size() < 8)
        return std::nullopt;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    qint64 micros = 0;
    qsizetype pos = 0;
    std::optional<int> offset;
    if (s.size() >= 10 && s[4] == u'-') {
        // Year first (ISO-8601).
        if (!digits(s, pos, 4, y) || s[pos++] != u'-' || !digits(s, pos, 2, mo) || pos >= s.size()
            || s[pos++] != u'-' || !digits(s, pos, 2, d))
            return std::nullopt;
        if (pos < s.size()) {
            if (s[pos] != u' ' && s[pos] != u'T')
                return std::nullopt;
            ++pos;
            if (!readTime(s, pos, h, mi, sec, micros))
                return std::nullopt;
            if (pos < s.size()) {
                if (s[pos] == u'Z' && pos + 1 == s.size()) {
                    offset = 0;
                    ++pos;
                } else if (s[pos] == u'+' || s[pos] == u'-') {
                    const int sign = s[pos] == u'-' ? -1 : 1;
                    ++pos;
                    int oh = 0, om = 0;
                    if (!digits(s, pos, 2, oh))
                        return std::nullopt;
                    if (pos < s.size() && s[pos] == u':')
                        ++pos;
                    if (pos < s.size() && !digits(s, pos, 2, om))
                        return std::nullopt;
                    if (oh > 23 || om > 59)
                        return std::nullopt;
                    offset = sign * (oh * 60 + om);
                }
            }
            if (pos != s.size())
                return std::nullopt;
        }
    } else {
        // Day first: dd/MM/yyyy or dd-MM-yyyy, optionally " hh:mm[:ss]".
        if (!shortDigits(s, pos, d) || pos >= s.size())
            return std::nullopt;
        const QChar sep = s[pos];
        if (sep != u'/' && sep != u'-')
            return std::nullopt;
        ++pos;
        if (!shortDigits(s, pos, mo) || pos >= s.size() || s[pos] != sep || !digits(s, ++pos, 4, y))
            return std::nullopt;
        if (pos < s.size()) {
            if (s[pos] != u' ')
                return std::nullopt;
            ++pos;
            if (!readTime(s, pos, h, mi, sec, micros) || pos != s.size())
                return std::nullopt;
        }
    }
    return build(y, mo, d, h, mi, sec, micros, offset);
}

QString recordDate(const QDateTime &moment)
{
    return Dates::recordText(moment);
}

QString isoMicros(const QDateTime &moment)
{
    return moment.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("000");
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
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

QString realText(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (std::isfinite(value) && !text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

} // namespace StockReading
