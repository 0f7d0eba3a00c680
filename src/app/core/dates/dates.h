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

// The local moment of milliseconds since 1970 (a clock, an id's time, a
// stored whole number).
QDateTime fromMillis(qint64 millis);

// "2024-03-05 14:03:07.123", local time: the date local writers store in a
// record.
QString recordText(const QDateTime &moment);
// "2024-03-05T14:03:07.123", local time without a zone: the ISO form the
// records that carry one are written with.
QString isoText(const QDateTime &moment);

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
