#include "core/dates/dates.h"
#include "models/boxes.h"
#include "support/local_zone.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace {

QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

void expectMoment(const std::optional<QDateTime> &got, const std::optional<QDateTime> &expected, const char *text,
                  const char *reader)
{
    ASSERT_EQ(got.has_value(), expected.has_value()) << reader << " of \"" << text << "\"";
    if (!expected)
        return;
    EXPECT_EQ(got->toMSecsSinceEpoch(), expected->toMSecsSinceEpoch())
        << reader << " of \"" << text << "\" read as " << qPrintable(got->toString(Qt::ISODateWithMs));
    EXPECT_EQ(got->timeSpec(), Qt::LocalTime) << reader << " of \"" << text << "\"";
}

// What each reader makes of each form: the lenient one reads the stored form
// to the minute and the day-first forms, the ISO one keeps the seconds and
// reads only year-first texts; neither takes a business id for a date.
TEST(Dates, eachReaderReadsItsFormsAndRefusesTheRest)
{
    LocalZone zone("Europe/Paris");
    struct Case {
        const char *text;
        std::optional<QDateTime> lenient;
        std::optional<QDateTime> iso;
    };
    const Case cases[] = {
        {"2024-05-01 10:30:45.123", local(2024, 5, 1, 10, 30), local(2024, 5, 1, 10, 30, 45, 123)},
        {"2024-05-01 10:30:45.123456", local(2024, 5, 1, 10, 30), local(2024, 5, 1, 10, 30, 45, 123)},
        {" 2024-05-01 10:30 ", local(2024, 5, 1, 10, 30), local(2024, 5, 1, 10, 30)},
        {"2024-05-01", local(2024, 5, 1), local(2024, 5, 1)},
        {"2024-05-01T10:30:15.250", local(2024, 5, 1, 10, 30, 15, 250), local(2024, 5, 1, 10, 30, 15, 250)},
        {"2024-05-01T10:30:00Z", utc(2024, 5, 1, 10, 30), utc(2024, 5, 1, 10, 30)},
        {"2024-05-01T10:30:00.123456Z", utc(2024, 5, 1, 10, 30, 0, 123), utc(2024, 5, 1, 10, 30, 0, 123)},
        {"2024-05-01T10:30:00+02:00", utc(2024, 5, 1, 8, 30), utc(2024, 5, 1, 8, 30)},
        {"2024-05-01T10:30:00-0130", utc(2024, 5, 1, 12, 0), utc(2024, 5, 1, 12, 0)},
        {"2024-05-01T24:00:00", std::nullopt, local(2024, 5, 2)},
        {"01-05-2024", local(2024, 5, 1), std::nullopt},
        {"05/03/2024", local(2024, 3, 5), std::nullopt},
        {"05/03/2024 14:00", local(2024, 3, 5, 14, 0), std::nullopt},
        {"2024/05/01 10:30", local(2024, 5, 1, 10, 30), local(2024, 5, 1, 10, 30)},
        // never dates
        {"", std::nullopt, std::nullopt},
        {"hier", std::nullopt, std::nullopt},
        {"1714559400000", std::nullopt, std::nullopt},
        {"1714559400000123", std::nullopt, std::nullopt},
        {"2024-02-30", std::nullopt, std::nullopt},
        {"31/04/2024", std::nullopt, std::nullopt},
        {"2024-05-01 25:00", std::nullopt, std::nullopt},
        {"2024-05-01T10:30:00+25:00", std::nullopt, std::nullopt},
        // the hour the clock skips in spring does not exist
        {"2024-03-31 02:30", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        expectMoment(Dates::read(text), c.lenient, c.text, "read");
        expectMoment(Dates::read(std::optional<QString>(text)), c.lenient, c.text, "read of a field");
        expectMoment(Dates::readIso(text), c.iso, c.text, "readIso");
        expectMoment(Dates::readOrIso(text), c.lenient ? c.lenient : c.iso, c.text, "readOrIso");
    }
    EXPECT_FALSE(Dates::read(std::optional<QString>()).has_value()) << "an absent field";
}

// A typed day is the mask's form alone.
TEST(Dates, aTypedDayIsTheMasksFormAlone)
{
    const struct {
        const char *text;
        QDate day;
    } cases[] = {
        {"05-03-2024", QDate(2024, 3, 5)},
        {" 05-03-2024 ", QDate(2024, 3, 5)},
        {"31-02-2024", QDate()},
        {"2024-03-05", QDate()},
        {"05/03/2024", QDate()},
        {"05-03-24", QDate()},
        {"", QDate()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Dates::readTypedDay(QString::fromUtf8(c.text)).value_or(QDate()), c.day) << c.text;
}

// The reading as written keeps the zone the writer gave (so its wall clock
// and day are the writer's), while the moment is the one readIso gives.
TEST(Dates, readingAsWrittenKeepsTheWritersZone)
{
    LocalZone zone("Europe/Paris");
    struct Case {
        const char *text;
        std::optional<QDateTime> written;
    };
    const Case cases[] = {
        {"2024-05-01T23:30:00Z", utc(2024, 5, 1, 23, 30)},
        {"2024-05-01T01:30:00.250+05:00", QDateTime(QDate(2024, 5, 1), QTime(1, 30, 0, 250), QTimeZone(5 * 3600))},
        {" 2024-05-01 10:30:15 ", local(2024, 5, 1, 10, 30, 15)},
        {"2024-05-01", local(2024, 5, 1)},
        {"01/05/2024", std::nullopt},
        {"1714559400000", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto got = Dates::readIsoAsWritten(QString::fromUtf8(c.text));
        ASSERT_EQ(got.has_value(), c.written.has_value()) << c.text;
        if (!got)
            continue;
        EXPECT_EQ(*got, *c.written) << c.text;
        EXPECT_EQ(got->date(), c.written->date()) << c.text;
        EXPECT_EQ(got->time(), c.written->time()) << c.text;
        EXPECT_EQ(got->offsetFromUtc(), c.written->offsetFromUtc()) << c.text;
        EXPECT_EQ(*Dates::readIso(QString::fromUtf8(c.text)), *got) << c.text;
    }
}

// Milliseconds since 1970 are a local moment, on either side of a change
// of the clock.
TEST(Dates, millisecondsAreTheLocalMomentTheyCount)
{
    LocalZone zone("Europe/Paris");
    for (const QDateTime &moment :
         {local(2024, 3, 31, 1, 59, 59, 999), local(2024, 3, 31, 3, 0), local(2024, 7, 1, 12, 0)}) {
        const QDateTime read = Dates::fromMillis(moment.toMSecsSinceEpoch());
        EXPECT_EQ(read, moment);
        EXPECT_EQ(read.time(), moment.time());
        EXPECT_EQ(read.timeSpec(), Qt::LocalTime);
    }
    EXPECT_EQ(Dates::fromMillis(0).toUTC(), utc(1970, 1, 1, 0, 0));
}

// A written date reads back as the moment it was written from, whatever
// zone the moment was given in.
TEST(Dates, writtenFormsReadBackAsTheirMoment)
{
    LocalZone zone("Africa/Abidjan");
    const QDateTime moment = utc(2024, 5, 1, 22, 5, 7, 89).toTimeZone(QTimeZone(3600));
    EXPECT_EQ(Dates::recordText(moment), QStringLiteral("2024-05-01 22:05:07.089"));
    EXPECT_EQ(Dates::isoText(moment), QStringLiteral("2024-05-01T22:05:07.089"));
    EXPECT_EQ(Dates::readIso(Dates::recordText(moment)), moment);
    EXPECT_EQ(Dates::readIso(Dates::isoText(moment)), moment);
    EXPECT_EQ(Dates::read(Dates::recordText(moment)), local(2024, 5, 1, 22, 5));
}

// The bounds of the periods where the clock changes: a Monday whose midnight
// the clock skips (Tehran, 22 March 2021) still begins its week, so a sale of
// the month before is not in the week.
TEST(Dates, periodBoundsExistWhereTheClockSkipsMidnight)
{
    LocalZone zone("Asia/Tehran");
    const QDate monday(2021, 3, 22);
    ASSERT_FALSE(QDateTime(monday, QTime(0, 0)).isValid()) << "the zone no longer skips that midnight";
    const QDateTime wednesday = local(2021, 3, 24, 12, 0);

    EXPECT_EQ(Dates::startOfDay(monday), local(2021, 3, 22, 1, 0));
    EXPECT_EQ(Dates::mondayOf(wednesday.date()), monday);
    EXPECT_EQ(Dates::startOfWeek(wednesday.date()), local(2021, 3, 22, 1, 0));
    EXPECT_EQ(Dates::startOfWeek(monday), local(2021, 3, 22, 1, 0));
    EXPECT_EQ(Dates::startOfMonth(wednesday.date()), local(2021, 3, 1));
    EXPECT_EQ(Dates::endOfDay(wednesday.date()), local(2021, 3, 24, 23, 59, 59, 999));

    struct Sale {
        QDateTime when;
        bool inWeek;
    };
    const Sale sales[] = {
        {local(2021, 3, 1, 9, 0), false},
        {local(2021, 3, 21, 23, 59), false},
        {local(2021, 3, 22, 1, 0), true},
        {local(2021, 3, 24, 8, 0), true},
    };
    for (const Sale &sale : sales)
        EXPECT_EQ(Boxes::isInPeriod(2, sale.when, wednesday), sale.inWeek)
            << qPrintable(sale.when.toString(Qt::ISODate));
}

// Where the clock changes later in the night, the day still begins at
// midnight and a week at Monday's midnight.
TEST(Dates, periodBoundsAreMidnightWhereTheClockChangesLater)
{
    LocalZone zone("Europe/Paris");
    EXPECT_EQ(Dates::startOfDay(QDate(2024, 3, 31)), local(2024, 3, 31));
    EXPECT_EQ(Dates::endOfDay(QDate(2024, 3, 31)).toMSecsSinceEpoch() + 1,
              local(2024, 4, 1).toMSecsSinceEpoch());
    EXPECT_EQ(Dates::startOfWeek(QDate(2024, 3, 31)), local(2024, 3, 25));
    EXPECT_EQ(Dates::startOfWeek(QDate(2024, 4, 1)), local(2024, 4, 1));
}

// The minute key and the wall clocks are `read` and `readIso` of every
// form, as numbers: the digits of the stored form, the local moment of any
// other, nothing where the reader gives nothing.
TEST(Dates, minuteKeysAndWallClocksAreTheReadersAsNumbers)
{
    LocalZone zone("Africa/Abidjan");
    const char *texts[] = {
        "2024-05-01 10:30:45.123",
        " 2024-5-1 9:05 ",
        "2024/05/01 10:30",
        "2024-05-01",
        "2024-05-01T10:30:15.250",
        "2024-05-01T10:30:00Z",
        "2024-05-01T12:30:00+02:00",
        "2024-05-01 10:30:15",
        "01/05/2024",
        "01-05-2024 10:30",
        "2024-12-31T23:59:59.999",
        "2024-05-01T24:00:00",
        "",
        "hier",
        "1714559400000",
        "2024-02-30 10:00",
        "2024-05-01 25:00",
        "20x4-05-01",
        "2024-05-01T10:3x",
        "2024-05-01 10:30:1x",
    };
    for (const char *c : texts) {
        SCOPED_TRACE(c);
        const QString text = QString::fromUtf8(c);
        const std::optional<QDateTime> lenient = Dates::read(text), iso = Dates::readIso(text);
        const auto wall = [](const QDateTime &at) { return Dates::wallClock(at.date(), at.time()); };
        EXPECT_EQ(Dates::readWallClock(text), lenient ? std::optional(wall(*lenient)) : std::nullopt);
        EXPECT_EQ(Dates::readIsoWallClock(text), iso ? std::optional(wall(*iso)) : std::nullopt);
        const std::optional<qint64> key =
            lenient ? std::optional(lenient->toString(QStringLiteral("yyyyMMddHHmm")).toLongLong()) : std::nullopt;
        EXPECT_EQ(Dates::minuteKey(text), key);
    }
    EXPECT_EQ(Dates::minuteKey(u"2024-05-01T10:30:00+01:00"), 202405010930LL);
    EXPECT_EQ(Dates::readWallClock(QStringLiteral("01/05/2024 10:30")),
              Dates::wallClock(QDate(2024, 5, 1), QTime(10, 30)));
    EXPECT_EQ(Dates::dayOf(Dates::wallClock(QDate(2024, 5, 1), QTime(23, 59, 59, 999))), QDate(2024, 5, 1));
    EXPECT_LT(Dates::wallClock(QDate(2024, 4, 30), QTime(23, 59, 59, 999)),
              Dates::wallClock(QDate(2024, 5, 1), QTime(0, 0)));
}

// Microseconds since 1970 keep what Qt's milliseconds drop, in local time
// where the text names no zone, on either side of a change of the clock.
TEST(Dates, microsecondsKeepTheFractionAndTheZone)
{
    LocalZone zone("Europe/Paris");
    const auto micros = [](const QDateTime &at, qint64 extra = 0) {
        return std::optional(at.toMSecsSinceEpoch() * 1000 + extra);
    };
    const struct {
        const char *text;
        std::optional<qint64> expected;
    } cases[] = {
        {"2024-03-05 14:03:07.123456", micros(local(2024, 3, 5, 14, 3, 7, 123), 456)},
        {" 2024-03-05T14:03:07.123456789 ", micros(local(2024, 3, 5, 14, 3, 7, 123), 456)},
        {"2024-03-05T14:03:07,5", micros(local(2024, 3, 5, 14, 3, 7, 500))},
        {"2024-07-05 14:03", micros(local(2024, 7, 5, 14, 3))},
        {"2024-03-05T12:00:00Z", micros(utc(2024, 3, 5, 12, 0))},
        {"2024-03-05T13:30:00+01:30", micros(utc(2024, 3, 5, 12, 0))},
        {"2024-03-05T10:00:00-0200", micros(utc(2024, 3, 5, 12, 0))},
        {"2024-03-05", micros(local(2024, 3, 5))},
        {"05/03/2024", micros(local(2024, 3, 5))},
        {"5/3/2024 14:03:07", micros(local(2024, 3, 5, 14, 3, 7))},
        {"05-07-2024 14:03", micros(local(2024, 7, 5, 14, 3))},
        {"2024-02-30", std::nullopt},
        {"2024-03-05 25:00:00", std::nullopt},
        {"2024-03-05X10:00", std::nullopt},
        {"2024-03-05T10:00:00+25:00", std::nullopt},
        {"2024-03-05T10:00:00.", std::nullopt},
        {"05/03-2024", std::nullopt},
        {"05.03.2024", std::nullopt},
        {"1714559400000", std::nullopt},
        {"hier", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Dates::readMicros(QString::fromUtf8(c.text)), c.expected);
    }
}

} // namespace
