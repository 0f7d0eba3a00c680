/*
 * Feeds texts to Dates::read and checks which moment comes out, or that nothing does. The table
 * pairs a text with the moment expected, and the one parameterised test runs once per row, naming
 * the text when a check fails.
 */
#include "core/dates/dates.h"
#include "models/boxes.h"

#include <gtest/gtest.h>
#include <QTimeZone>

namespace {

// An empty expected means that the text must be refused.
struct DateCase {
    const char *text;
    std::optional<QDateTime> expected;
};

// Taken in the machine's own time zone, so the rows hold wherever the tests run.
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

// For texts that carry an offset: 10:30 at +02:00 is 08:30 here, and 10:30 at -0130 is 12:00.
QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

class ParseDateSafely : public ::testing::TestWithParam<DateCase> {};

TEST_P(ParseDateSafely, ReadsTheDateItHolds)
{
    const auto &c = GetParam();
    const auto result = Dates::read(QString::fromUtf8(c.text));
    // Stops the case on a mismatch, since the checks below dereference the result.
    ASSERT_EQ(result.has_value(), c.expected.has_value()) << c.text;
    if (c.expected) {
        // Compared as instants, so a moment built in UTC can equal a result given in local time;
        // the time spec is checked apart.
        EXPECT_EQ(result->toMSecsSinceEpoch(), c.expected->toMSecsSinceEpoch())
            << c.text << " read as " << result->toString(Qt::ISODateWithMs).toStdString();
        EXPECT_EQ(result->timeSpec(), Qt::LocalTime) << c.text;
    }
}

// With a space before the time the seconds are dropped (10:30:45 gives 10:30), while the T form
// keeps them down to the milliseconds (15.250). Day first means 05/03/2024 is 5 March.
INSTANTIATE_TEST_SUITE_P(Table, ParseDateSafely, ::testing::Values(
    // the form local writers store: read to the minute
    DateCase{"2024-05-01 10:30:45", local(2024, 5, 1, 10, 30)},
    DateCase{"2024-05-01 10:30:45.123456", local(2024, 5, 1, 10, 30)},
    DateCase{"2024-05-01 10:30", local(2024, 5, 1, 10, 30)},
    DateCase{"2024-5-1 9:05", local(2024, 5, 1, 9, 5)},
    DateCase{"  2024-12-31 23:59:59.999  ", local(2024, 12, 31, 23, 59)},
    DateCase{"2024/05/01 10:30", local(2024, 5, 1, 10, 30)},
    // year first without time
    DateCase{"2024-05-01", local(2024, 5, 1)},
    // ISO-8601
    DateCase{"2024-05-01T10:30:00", local(2024, 5, 1, 10, 30)},
    DateCase{"2024-05-01T10:30:15.250", local(2024, 5, 1, 10, 30, 15, 250)},
    DateCase{"2024-05-01T10:30", local(2024, 5, 1, 10, 30)},
    DateCase{"2024-05-01T10:30:00Z", utc(2024, 5, 1, 10, 30)},
    DateCase{"2024-05-01T10:30:00.5Z", utc(2024, 5, 1, 10, 30, 0, 500)},
    DateCase{"2024-05-01T10:30:00+02:00", utc(2024, 5, 1, 8, 30)},
    DateCase{"2024-05-01T10:30:00-0130", utc(2024, 5, 1, 12, 0)},
    // day first, read as the dates they are
    DateCase{"01-05-2024 10:30", local(2024, 5, 1, 10, 30)},
    DateCase{"01-05-2024 10:30:59", local(2024, 5, 1, 10, 30)},
    DateCase{"01-05-2024", local(2024, 5, 1)},
    DateCase{"05/03/2024 14:00", local(2024, 3, 5, 14, 0)},
    DateCase{"05/03/2024", local(2024, 3, 5)},
    // unreadable gives nothing
    DateCase{"", std::nullopt},
    DateCase{"   ", std::nullopt},
    DateCase{"hier", std::nullopt},
    DateCase{"2024-13-01 10:00", std::nullopt},
    DateCase{"2024-01-32", std::nullopt},
    DateCase{"31-04-2024", std::nullopt},
    DateCase{"2024-05-01 25:00", std::nullopt},
    DateCase{"2024-05-01T10:30:00+25:00", std::nullopt},
    DateCase{"2024-05/01", std::nullopt},
    DateCase{"24-05-01", std::nullopt},
    DateCase{"1714559400000", std::nullopt}));

} // namespace
