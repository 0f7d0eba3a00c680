#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

// The date rules every screen shares: reading the date texts records hold,
// the forms local writers store, and the bounds of the days, weeks and
// months the figures count in. Every result is local time.
namespace Dates {

// The lenient reader of stored date texts, trimmed first:
// - "yyyy-MM-dd HH:mm" ("-" or "/", one or two digits each), whatever
//   follows the minutes ignored: the form local writers store, read to the
//   minute;
// - ISO-8601 with "T", seconds, a fraction and "Z" or an offset;
// - "yyyy-MM-dd" alone, and the day-first "dd-MM-yyyy" and "dd/MM/yyyy",
//   alone or with " HH:mm".
// A date or time that does not exist, a text in no such form (a business
// id, "hier") or an empty one gives nothing.
std::optional<QDateTime> read(const QString &text);
// The same for a record's optional field: an absent text reads as nothing.
std::optional<QDateTime> read(const std::optional<QString> &text);

// The ISO-8601 reading: "yyyy-MM-dd", alone or with a time after a "T" or a
// blank, seconds and a fraction kept, "Z" or an offset brought to local
// time. Nothing for any other text.
std::optional<QDateTime> readIso(const QString &text);

// `readIso` with the zone the text was written in kept ("Z" stays UTC, an
// offset stays that offset, no zone stays local): for screens that show a
// service's moment as its writer wrote it.
std::optional<QDateTime> readIsoAsWritten(const QString &text);

// `read`, else `readIso`: the reading of the sales' dates in the figures.
std::optional<QDateTime> readOrIso(const QString &text);

// The local minute `read` gives, as the number yyyyMMddHHmm, which orders
// as the dates do: for lists that sort and group thousands of records
// without building a date. The stored form is read from its digits (a wall
// time the clock skips keeps its numbers); any other form is `read`'s.
std::optional<qint64> minuteKey(QStringView text);

// A local date-time as milliseconds of the wall clock (its Julian day times
// 86 400 000, plus the milliseconds of its day): these order as the
// date-times do, a change of the clock aside, without going through the
// time zone, which over the sales of a shop costs more than a whole screen.
using WallClock = qint64;
WallClock wallClock(const QDate &date, const QTime &time);
inline QDate dayOf(WallClock at)
{
    return QDate::fromJulianDay(at / 86400000);
}
// `read` as a wall clock, the stored form read from its digits.
std::optional<WallClock> readWallClock(const QString &text);
// `readIso` as a wall clock, the forms without a zone read from their digits.
std::optional<WallClock> readIsoWallClock(const QString &text);

// A date text as an instant in microseconds since 1970 UTC, for arithmetic
// finer than Qt's milliseconds: ISO-8601 ("2024-03-05",
// "2024-03-05 14:03:07.123456", "T", "Z" or an offset; no zone is local
// time) and the day-first "05/03/2024" and "05-03-2024", optionally with
// " HH:mm[:ss]". Anything else, or a day that does not exist, gives nothing.
// Read by hand: the stock figures read every movement of a shop.
std::optional<qint64> readMicros(QStringView text);

// The day a user types through a "dd-MM-yyyy" mask; nothing for any other
// text, a day that does not exist included: a field that takes only that
// form refuses the rest.
std::optional<QDate> readTypedDay(const QString &text);

// The local moment of milliseconds since 1970 (a clock, an id's time, a
// stored whole number).
QDateTime fromMillis(qint64 millis);

// "2024-03-05 14:03:07.123", local time: the date local writers store in a
// record.
QString recordText(const QDateTime &moment);
// "2024-03-05T14:03:07.123", local time without a zone: the ISO form the
// records that carry one are written with.
QString isoText(const QDateTime &moment);
// "2024-03-05": a day as the records that keep a day alone write it (an
// expiry, a convention's day, the dish of the day).
QString dayText(const QDate &day);
// "2024-03-05 14:03", local time: the moment to the minute, as the cash
// deposits keep it.
QString minuteText(const QDateTime &moment);

// The first moment of a day. Where the clock skips midnight the day begins
// when the clock resumes, never at a moment that does not exist.
QDateTime startOfDay(const QDate &day);
// The last millisecond of a day.
QDateTime endOfDay(const QDate &day);
// The Monday of the week a day is in.
QDate mondayOf(const QDate &day);
// The first moment of the week (from Monday) a day is in.
QDateTime startOfWeek(const QDate &day);
// The first moment of the month a day is in.
QDateTime startOfMonth(const QDate &day);

} // namespace Dates
