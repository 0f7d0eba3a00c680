/*
 * Turns date texts into local date-times, or into plain numbers that sort, and works out where
 * days, weeks and months begin and end. The lenient `read` tries digit scanning, then patterns;
 * the ISO readers try `datesQuickIso`, then Qt's parser. `minuteKey`, `readWallClock` and
 * `readIsoWallClock` take the common shapes straight from their digits and fall back on those
 * readers for the rest, so a fast path has to agree with its fallback. `readMicros` is a separate
 * parser with its own helpers and no fallback. What outlives a call is the compiled patterns and
 * the cache of local offsets.
 */
#include "core/dates/dates.h"

#include "core/dates/local_writer_date.h"

#include <QHash>
#include <QRegularExpression>
#include <QTimeZone>

namespace {

// Gives nothing when the day or the time does not exist, such as 30 February or hour 24. The
// combined value is tested again because only QDateTime knows whether the local zone accepts that
// wall time.
std::optional<QDateTime> datesLocalDateTime(int year, int month, int day, int hour = 0, int minute = 0)
{
    const QDate date(year, month, day);
    const QTime time(hour, minute);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    QDateTime result(date, time);
    if (!result.isValid())
        return std::nullopt;
    return result;
}

int datesInt(const QRegularExpressionMatch &m, int group)
{
    return m.captured(group).toInt();
}

// The length of the run of ASCII digits at `from`, at most `most` + 1 (a
// run longer than `most` is as unusable as one of `most` + 1).
qsizetype datesDigitRun(QStringView text, qsizetype from, qsizetype most)
{
    qsizetype end = from;
    // The size test has to come before the index. With `most` 2, "1234" stops at 3, which is
    // enough for the caller to see that the run is too long.
    while (end < text.size() && end - from <= most && text[end] >= u'0' && text[end] <= u'9')
        ++end;
    return end - from;
}

// Checks neither bounds nor characters: callers pass a run `datesDigitRun` has already measured.
// "2025" builds up as 2, 20, 202, 2025.
int datesDigits(QStringView text, qsizetype from, qsizetype length)
{
    int value = 0;
    for (qsizetype i = from; i < from + length; ++i)
        value = value * 10 + (text[i].unicode() - u'0');
    return value;
}

// The usual ISO shapes read by hand ("2025-03-14", "2025-03-14T09:30",
// "2025-03-14 09:30:00.000Z", "...+02:00"): screens read thousands of
// service dates per load. Nothing: not such a shape, the full reader
// decides; an empty inner value: such a shape naming no date.
bool datesIsoDigits(const QString &text, int at, int count, int *value)
{
    // The bounds test lets callers ask for digits past the end of the text and simply get false.
    // `value` is written only on success, so defaults such as `second = 0` survive a failure.
    if (at + count > text.size())
        return false;
    int v = 0;
    for (int i = at; i < at + count; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + int(c - u'0');
    }
    *value = v;
    return true;
}

// The two levels of optional keep apart "not my shape" and "my shape, but no such day".
// "2025-3-14" gives the outer nothing and goes on to Qt; "2025-02-30" gives an empty inner value,
// which `readIsoAsWritten` returns as nothing without a second parse.
std::optional<std::optional<QDateTime>> datesQuickIso(const QString &text)
{
    int year, month, day;
    // The length is tested first, which makes the reads at 4 and 7 valid.
    if (text.size() < 10 || text.at(4) != u'-' || text.at(7) != u'-' || !datesIsoDigits(text, 0, 4, &year)
        || !datesIsoDigits(text, 5, 2, &month) || !datesIsoDigits(text, 8, 2, &day))
        return std::nullopt;
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::optional<QDateTime>();
    if (text.size() == 10)
        return std::optional<QDateTime>(QDateTime(date, QTime(0, 0)));
    int hour, minute, second = 0, ms = 0;
    // The text has at least 11 characters here, so index 10 exists; the test for 16 must stay
    // ahead of the read at 13.
    if ((text.at(10) != u'T' && text.at(10) != u' ') || !datesIsoDigits(text, 11, 2, &hour) || text.size() < 16
        || text.at(13) != u':' || !datesIsoDigits(text, 14, 2, &minute))
        return std::nullopt;
    int at = 16;
    if (at < text.size() && text.at(at) == u':') {
        if (!datesIsoDigits(text, at + 1, 2, &second))
            return std::nullopt;
        at += 3;
        // Only a fraction of exactly three digits is taken. With one, two or four digits, scaling
        // or rounding would be needed, and the full reader does that.
        if (at < text.size() && text.at(at) == u'.') {
            if (!datesIsoDigits(text, at + 1, 3, &ms))
                return std::nullopt;
            at += 4;
            if (at < text.size() && text.at(at).isDigit())
                return std::nullopt;
        }
    }
    const QTime time(hour, minute, second, ms);
    // Unlike an impossible day, an impossible time gives the outer nothing, so Qt's parser has the
    // last word on a text such as "24:00".
    if (!time.isValid())
        return std::nullopt;
    if (at == text.size())
        return std::optional<QDateTime>(QDateTime(date, time));
    if (at + 1 == text.size() && text.at(at) == u'Z')
        return std::optional<QDateTime>(QDateTime(date, time, Qt::UTC));
    int offsetHours, offsetMinutes;
    // The offset must be the last six characters, "+02:00". That length test also guards the reads
    // that follow it.
    if (at + 6 == text.size() && (text.at(at) == u'+' || text.at(at) == u'-')
        && datesIsoDigits(text, at + 1, 2, &offsetHours) && text.at(at + 3) == u':'
        && datesIsoDigits(text, at + 4, 2, &offsetMinutes) && offsetHours < 24 && offsetMinutes < 60) {
        // The sign covers hours and minutes together: "-02:30" is (7200 + 1800) * -1 = -9000
        // seconds.
        const int seconds = (offsetHours * 3600 + offsetMinutes * 60) * (text.at(at) == u'-' ? -1 : 1);
        return std::optional<QDateTime>(QDateTime(date, time, Qt::OffsetFromUTC, seconds));
    }
    return std::nullopt;
}

Dates::WallClock datesWallOf(const QDateTime &at)
{
    // Other time specs are brought to local time first, since a wall clock holds bare numbers and
    // two of them compare only within one zone.
    const QDateTime local = at.timeSpec() == Qt::LocalTime ? at : at.toLocalTime();
    return Dates::wallClock(local.date(), local.time());
}

std::optional<Dates::WallClock> datesWallOf(const std::optional<QDateTime> &at)
{
    if (!at || !at->isValid())
        return std::nullopt;
    return datesWallOf(*at);
}

qint64 datesMinuteNumber(const QDate &date, int hour, int minute)
{
    // Two decimal places per field keep the order of the dates: 2025-03-14 09:30 becomes
    // 202503140930. The widening to qint64 comes first because the result does not fit in 32 bits.
    return (((qint64(date.year()) * 100 + date.month()) * 100 + date.day()) * 100 + hour) * 100 + minute;
}

// Exactly `count` digits at `pos`, which moves past them.
bool datesMicroDigits(QStringView s, qsizetype &pos, int count, int &out)
{
    // On failure neither `pos` nor `out` changes; on success `pos` stands on the first character
    // after the digits.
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

// One or two digits (day-first dates write "5/3/2024" too).
bool datesMicroShortDigits(QStringView s, qsizetype &pos, int &out)
{
    if (pos >= s.size() || s[pos] < u'0' || s[pos] > u'9')
        return false;
    out = s[pos].unicode() - u'0';
    ++pos;
    // A third digit is left in place, so "123/4/2024" reads 12 and the caller then refuses "3"
    // where it wants a separator.
    if (pos < s.size() && s[pos] >= u'0' && s[pos] <= u'9') {
        out = out * 10 + (s[pos].unicode() - u'0');
        ++pos;
    }
    return true;
}

// The local offset for one hour of one day, kept: converting local time is
// the slow part of reading thousands of dates.
qint64 datesMicroLocalOffsetMs(const QDate &date, int hour)
{
    static QHash<qint64, qint64> cache;
    // A one-entry memory in front of the hash, for runs of dates in the same hour. -1 matches no
    // real slot, because the four-digit years read here have positive Julian days.
    static qint64 lastSlot = -1;
    static qint64 lastOffset = 0;
    const qint64 slot = date.toJulianDay() * 24 + hour;
    if (slot == lastSlot)
        return lastOffset;
    // Set before the lookup; each return below also sets `lastOffset`, so the two always describe
    // the same slot.
    lastSlot = slot;
    const auto found = cache.constFind(slot);
    if (found != cache.constEnd())
        return lastOffset = *found;
    // The same wall time is built in both zones and subtracted. At UTC+1, local 10:00 is 09:00
    // UTC, so the offset is +3 600 000 ms. The offset at the start of the hour serves all its
    // minutes.
    const QDateTime local(date, QTime(hour, 0), Qt::LocalTime);
    const QDateTime utc(date, QTime(hour, 0), Qt::UTC);
    // East of UTC a wall time comes before the same wall time in UTC.
    const qint64 offset = local.isValid() ? utc.toMSecsSinceEpoch() - local.toMSecsSinceEpoch() : 0;
    // Bounds the memory by starting afresh: 100 000 hourly slots are a little over eleven years of
    // hours, and a dropped offset is just computed again.
    if (cache.size() > 100000)
        cache.clear();
    cache.insert(slot, offset);
    return lastOffset = offset;
}

// hh:mm[:ss[.fraction]] at pos; the fraction is kept to the microsecond.
bool datesMicroTime(QStringView s, qsizetype &pos, int &h, int &m, int &sec, qint64 &micros)
{
    // `++pos` steps over the colon only once the test before it has found one, so the order of
    // these conditions matters.
    if (!datesMicroDigits(s, pos, 2, h) || pos >= s.size() || s[pos] != u':' || !datesMicroDigits(s, ++pos, 2, m))
        return false;
    sec = 0;
    micros = 0;
    if (pos < s.size() && s[pos] == u':') {
        ++pos;
        if (!datesMicroDigits(s, pos, 2, sec))
            return false;
        if (pos < s.size() && (s[pos] == u'.' || s[pos] == u',')) {
            ++pos;
            int count = 0;
            qint64 scale = 100000;
            while (pos < s.size() && s[pos] >= u'0' && s[pos] <= u'9') {
                // Digits past the sixth are passed over but not counted in: ".5" gives 500000 and
                // ".1234567" gives 123456, cut rather than rounded.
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
    // Checked here because `datesMicroBuild` tests only the date and would quietly carry minute 75
    // into the next hour.
    return h <= 23 && m <= 59 && sec <= 59;
}

// Counts the wall time as if it were UTC, then subtracts the offset. 1970-01-02 00:00 at +01:00 is
// 86 400 000 - 3 600 000 = 82 800 000 ms, times 1000 in microseconds. An absent `offsetMinutes`
// means local time, which is not the same as 0, meaning UTC.
std::optional<qint64> datesMicroBuild(int y, int mo, int d, int h, int mi, int sec, qint64 micros,
                                      std::optional<int> offsetMinutes)
{
    const QDate date(y, mo, d);
    if (!date.isValid())
        return std::nullopt;
    const qint64 dayMs = (date.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * 86400000LL;
    const qint64 naiveMs = dayMs + ((h * 60LL + mi) * 60LL + sec) * 1000LL;
    const qint64 offsetMs = offsetMinutes ? *offsetMinutes * 60000LL : datesMicroLocalOffsetMs(date, h);
    return (naiveMs - offsetMs) * 1000LL + micros;
}

} // namespace

// Expects a trimmed text and checks shape only: month 13 or hour 99 is returned as read, so
// callers must check the ranges. The minimum length of 12 is that of "2025-1-2 3:4".
std::optional<LocalWriterDate> LocalWriterDate::read(QStringView t)
{
    // Exactly what "^(\d{4})([-/])(\d{1,2})\2(\d{1,2}) +(\d{1,2}):(\d{1,2})(?!\d)"
    // matches: each run of digits is whole (the next character is not a
    // digit), so its length decides.
    if (t.size() < 12 || datesDigitRun(t, 0, 4) != 4)
        return std::nullopt;
    const QChar separator = t[4];
    if (separator != u'-' && separator != u'/')
        return std::nullopt;
    LocalWriterDate fields;
    fields.year = datesDigits(t, 0, 4);
    qsizetype pos = 5;
    // Month, day, hour, minute with what must follow each.
    const QChar after[4] = {separator, QChar(u' '), QChar(u':'), QChar()};
    // Each target is paired with the character `after` wants behind it. The fourth entry of
    // `after` is never compared, as the loop leaves after the minutes.
    int *targets[4] = {&fields.month, &fields.day, &fields.hour, &fields.minute};
    for (int part = 0; part < 4; ++part) {
        const qsizetype run = datesDigitRun(t, pos, 2);
        if (run < 1 || run > 2)
            return std::nullopt;
        *targets[part] = datesDigits(t, pos, run);
        pos += run;
        if (part == 3)
            break;
        if (pos >= t.size() || t[pos] != after[part])
            return std::nullopt;
        ++pos;
        // One blank after the day is required and already passed; further ones are skipped, like
        // the " +" of the pattern.
        if (part == 1) {
            while (pos < t.size() && t[pos] == u' ')
                ++pos;
        }
    }
    return fields;
}

namespace Dates {

std::optional<QDateTime> read(const std::optional<QString> &text)
{
    return text ? read(*text) : std::nullopt;
}

// The first form whose shape fits decides: if its day or time does not exist, the answer is
// nothing and no later form is tried.
std::optional<QDateTime> read(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;

    // The usual form first, without the regular expressions.
    if (const auto fields = LocalWriterDate::read(t))
        return datesLocalDateTime(fields->year, fields->month, fields->day, fields->hour, fields->minute);

    // Year first with a blank and a time: the form local writers store.
    static const QRegularExpression yearFirstTime(QStringLiteral(
        "^(\\d{4})([-/])(\\d{1,2})\\2(\\d{1,2}) +(\\d{1,2}):(\\d{1,2})(?!\\d)"));
    if (const auto m = yearFirstTime.match(t); m.hasMatch())
        return datesLocalDateTime(datesInt(m, 1), datesInt(m, 3), datesInt(m, 4), datesInt(m, 5), datesInt(m, 6));

    static const QRegularExpression iso(QStringLiteral(
        "^(\\d{4})-(\\d{1,2})-(\\d{1,2})T(\\d{1,2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d+))?)?"
        "\\s*(Z|[+-]\\d{2}(?::?\\d{2})?)?$"),
        QRegularExpression::CaseInsensitiveOption);
    if (const auto m = iso.match(t); m.hasMatch()) {
        const QDate date(datesInt(m, 1), datesInt(m, 2), datesInt(m, 3));
        // The fraction is cut or padded to milliseconds: "5" becomes "500" and "1234" becomes
        // "123". Without the padding ".5" would read as 5 ms.
        const int ms = m.captured(7).isEmpty() ? 0 : m.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
        const QTime time(datesInt(m, 4), datesInt(m, 5), m.captured(6).isEmpty() ? 0 : datesInt(m, 6), ms);
        if (!date.isValid() || !time.isValid())
            return std::nullopt;
        const QString zone = m.captured(8);
        if (zone.isEmpty()) {
            QDateTime local(date, time);
            return local.isValid() ? std::optional<QDateTime>(local) : std::nullopt;
        }
        int offset = 0;
        if (zone.compare(QLatin1String("Z"), Qt::CaseInsensitive) != 0) {
            // Dropping the colon makes "+05:30" and "+0530" the same "0530", or 5 * 3600 + 30 * 60
            // = 19800 seconds. For "+05" the minutes are an empty text, which converts to 0.
            const QString digits = QString(zone.mid(1)).remove(QLatin1Char(':'));
            offset = digits.left(2).toInt() * 3600 + digits.mid(2).toInt() * 60;
            if (zone.startsWith(QLatin1Char('-')))
                offset = -offset;
            if (qAbs(offset) > 18 * 3600)
                return std::nullopt;
        }
        const QDateTime zoned(date, time, offset == 0 ? QTimeZone::utc() : QTimeZone(offset));
        if (!zoned.isValid())
            return std::nullopt;
        return zoned.toLocalTime();
    }

    static const QRegularExpression yearFirstDate(QStringLiteral("^(\\d{4})([-/])(\\d{1,2})\\2(\\d{1,2})$"));
    if (const auto m = yearFirstDate.match(t); m.hasMatch())
        return datesLocalDateTime(datesInt(m, 1), datesInt(m, 3), datesInt(m, 4));

    static const QRegularExpression dayFirst(QStringLiteral(
        "^(\\d{1,2})([-/])(\\d{1,2})\\2(\\d{4})(?:$| +(\\d{1,2}):(\\d{1,2})(?!\\d))"));
    // The groups run day, separator, month, year, hence the order 4, 3, 1: "05/03/2024" is 5
    // March. Group 5 is empty when the text ends after the year.
    if (const auto m = dayFirst.match(t); m.hasMatch()) {
        if (m.captured(5).isEmpty())
            return datesLocalDateTime(datesInt(m, 4), datesInt(m, 3), datesInt(m, 1));
        return datesLocalDateTime(datesInt(m, 4), datesInt(m, 3), datesInt(m, 1), datesInt(m, 5), datesInt(m, 6));
    }

    return std::nullopt;
}

std::optional<QDateTime> readIsoAsWritten(const QString &text)
{
    QString iso = text.trimmed();
    if (const auto quick = datesQuickIso(iso)) {
        if (!*quick)
            return std::nullopt;
        // A wall time the clock skips is left to Qt's rule.
        if ((*quick)->isValid())
            return *quick;
    }
    // Both spellings of the separator reach Qt as "T". A day alone has ten characters, so the size
    // test keeps index 10 in range.
    if (iso.size() > 10 && iso.at(10) == QLatin1Char(' '))
        iso[10] = QLatin1Char('T');
    const QDateTime when = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!when.isValid())
        return std::nullopt;
    return when;
}

std::optional<QDateTime> readIso(const QString &text)
{
    const auto when = readIsoAsWritten(text);
    if (!when)
        return std::nullopt;
    return when->toLocalTime();
}

std::optional<QDateTime> readOrIso(const QString &text)
{
    // The order shows in the result: `read` takes "2025-03-14 09:30:00Z" as local 09:30 and
    // ignores the rest, where `readIso` would convert it from UTC. Only texts `read` refuses get
    // that far.
    if (auto when = read(text))
        return when;
    return readIso(text);
}

std::optional<qint64> minuteKey(QStringView text)
{
    const QStringView t = text.trimmed();
    if (const auto fields = LocalWriterDate::read(t)) {
        // `LocalWriterDate::read` leaves its numbers unchecked, so the ranges are tested here;
        // otherwise "2025-13-01 09:30" would yield a key for no real day.
        if (!QDate::isValid(fields->year, fields->month, fields->day) || fields->hour > 23 || fields->minute > 59)
            return std::nullopt;
        return datesMinuteNumber(QDate(fields->year, fields->month, fields->day), fields->hour, fields->minute);
    }
    const auto when = read(t.toString());
    if (!when)
        return std::nullopt;
    const QTime time = when->time();
    return datesMinuteNumber(when->date(), time.hour(), time.minute());
}

WallClock wallClock(const QDate &date, const QTime &time)
{
    // Noon is the Julian day times 86 400 000, plus 43 200 000. The time part stays below one day,
    // which is why `dayOf` can get the day back by a plain division.
    return date.toJulianDay() * 86400000 + time.msecsSinceStartOfDay();
}

std::optional<WallClock> readWallClock(const QString &text)
{
    if (const auto fields = LocalWriterDate::read(QStringView(text).trimmed())) {
        const QDate date(fields->year, fields->month, fields->day);
        const QTime time(fields->hour, fields->minute);
        // An impossible day or time falls through to `read`, which recognises the same form and
        // gives nothing.
        if (date.isValid() && time.isValid())
            return wallClock(date, time);
    }
    return datesWallOf(read(text));
}

std::optional<WallClock> readIsoWallClock(const QString &text)
{
    const QString t = text.trimmed();
    // "yyyy-MM-dd", then " " or "T" and "HH:mm", ":ss", ".zzz"; a zone or
    // any other shape goes to readIso.
    const qsizetype n = t.size();
    // The length says which parts are present, and each index is tested only when the length
    // covers it. "2025-03-14T09:30+02" also has 19 characters, but the "+" at 16 sends it to
    // `readIso`, so its offset is not lost.
    if ((n == 10 || n == 16 || n == 19 || n == 23) && t[4] == u'-' && t[7] == u'-'
        && (n == 10 || ((t[10] == u' ' || t[10] == u'T') && t[13] == u':')) && (n < 19 || t[16] == u':')
        && (n < 23 || t[19] == u'.')) {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
        if (datesIsoDigits(t, 0, 4, &year) && datesIsoDigits(t, 5, 2, &month) && datesIsoDigits(t, 8, 2, &day)
            && (n == 10 || (datesIsoDigits(t, 11, 2, &hour) && datesIsoDigits(t, 14, 2, &minute)))
            && (n < 19 || datesIsoDigits(t, 17, 2, &second)) && (n < 23 || datesIsoDigits(t, 20, 3, &ms))) {
            const QDate date(year, month, day);
            const QTime time(hour, minute, second, ms);
            if (date.isValid() && time.isValid())
                return wallClock(date, time);
        }
    }
    return datesWallOf(readIso(text));
}

std::optional<qint64> readMicros(QStringView text)
{
    const QStringView s = text.trimmed();
    // Eight characters is the shortest day-first date, "1/2/2024".
    if (s.size() < 8)
        return std::nullopt;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    qint64 micros = 0;
    qsizetype pos = 0;
    std::optional<int> offset;
    if (s.size() >= 10 && s[4] == u'-') {
        // Year first (ISO-8601).
        if (!datesMicroDigits(s, pos, 4, y) || s[pos++] != u'-' || !datesMicroDigits(s, pos, 2, mo) || pos >= s.size()
            || s[pos++] != u'-' || !datesMicroDigits(s, pos, 2, d))
            return std::nullopt;
        if (pos < s.size()) {
            if (s[pos] != u' ' && s[pos] != u'T')
                return std::nullopt;
            ++pos;
            if (!datesMicroTime(s, pos, h, mi, sec, micros))
                return std::nullopt;
            if (pos < s.size()) {
                // A "Z" with anything behind it is not consumed, and the end test below then
                // refuses the text.
                if (s[pos] == u'Z' && pos + 1 == s.size()) {
                    offset = 0;
                    ++pos;
                } else if (s[pos] == u'+' || s[pos] == u'-') {
                    const int sign = s[pos] == u'-' ? -1 : 1;
                    ++pos;
                    int oh = 0, om = 0;
                    if (!datesMicroDigits(s, pos, 2, oh))
                        return std::nullopt;
                    // The colon is optional and so are the minutes: "+02", "+0200" and "+02:00"
                    // all give 120.
                    if (pos < s.size() && s[pos] == u':')
                        ++pos;
                    if (pos < s.size() && !datesMicroDigits(s, pos, 2, om))
                        return std::nullopt;
                    if (oh > 23 || om > 59)
                        return std::nullopt;
                    // In minutes, the sign applied to the whole: "-02:30" is -150. Left unset, the
                    // offset means local time.
                    offset = sign * (oh * 60 + om);
                }
            }
            if (pos != s.size())
                return std::nullopt;
        }
    } else {
        // Day first: dd/MM/yyyy or dd-MM-yyyy, optionally " hh:mm[:ss]".
        if (!datesMicroShortDigits(s, pos, d) || pos >= s.size())
            return std::nullopt;
        const QChar sep = s[pos];
        if (sep != u'/' && sep != u'-')
            return std::nullopt;
        ++pos;
        // Both separators must be the same, so "05/03-2024" is refused. The year takes exactly
        // four digits, and a fifth fails the blank test that follows.
        if (!datesMicroShortDigits(s, pos, mo) || pos >= s.size() || s[pos] != sep || !datesMicroDigits(s, ++pos, 4, y))
            return std::nullopt;
        if (pos < s.size()) {
            if (s[pos] != u' ')
                return std::nullopt;
            ++pos;
            // The time must end the text: no zone is taken after a day-first date, so `offset`
            // stays unset and the moment is local.
            if (!datesMicroTime(s, pos, h, mi, sec, micros) || pos != s.size())
                return std::nullopt;
        }
    }
    return datesMicroBuild(y, mo, d, h, mi, sec, micros, offset);
}

std::optional<QDate> readTypedDay(const QString &text)
{
    const QDate day = QDate::fromString(text.trimmed(), QStringLiteral("dd-MM-yyyy"));
    return day.isValid() ? std::optional<QDate>(day) : std::nullopt;
}

QDateTime fromMillis(qint64 millis)
{
    return QDateTime::fromMSecsSinceEpoch(millis);
}

QString recordText(const QDateTime &moment)
{
    return moment.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QString isoText(const QDateTime &moment)
{
    return moment.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QString dayText(const QDate &day)
{
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

QString minuteText(const QDateTime &moment)
{
    return moment.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QDateTime startOfDay(const QDate &day)
{
    return day.startOfDay();
}

QDateTime endOfDay(const QDate &day)
{
    return day.endOfDay();
}

QDate mondayOf(const QDate &day)
{
    // Qt numbers the days 1 for Monday to 7 for Sunday. Tuesday 2024-03-05 moves by 1 - 2 = -1 to
    // 4 March; a Sunday goes back six days and a Monday stays.
    return day.addDays(1 - day.dayOfWeek());
}

QDateTime startOfWeek(const QDate &day)
{
    return mondayOf(day).startOfDay();
}

QDateTime startOfMonth(const QDate &day)
{
    return QDate(day.year(), day.month(), 1).startOfDay();
}

} // namespace Dates
