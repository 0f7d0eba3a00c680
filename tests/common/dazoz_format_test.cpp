/*
 * Checks how DazozFormat turns an amount into grouped text and which date patterns Dateur offers.
 * A table drives the parameterised test: each row gets a fresh DazozFormat, goes through call, and
 * is compared with the expected text and with the result the object remembers. The plain tests
 * after it cover what a row cannot show: an absent amount, numbers that are not finite, and dates
 * written and read back with Dateur's patterns.
 */
#include "common/dateur.h"
#include "common/dazoz_format.h"
#include "core/dates/clock.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace {

// The amount is a QVariant so that one table can mix numbers, texts and a bool.
struct MoneyCase {
    QVariant amount;
    QString expected;
};

class DazozFormatCases : public ::testing::TestWithParam<MoneyCase> {};

TEST_P(DazozFormatCases, FormatsAmount)
{
    DazozFormat format;
    const auto result = format.call(GetParam().amount);
    // Stops here when there is no result, since the next line dereferences it.
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, GetParam().expected) << GetParam().amount.toString().toStdString();
    EXPECT_EQ(format.lastResult(), result);
}

// The sign is dropped and halves round away from zero: 1234.5 becomes 1235 and then "1.235", and
// -2.5 gives "3". In a text the dot is a decimal point, so "1.234" is a little over one and gives
// "1", while blanks between digits are ignored.
INSTANTIATE_TEST_SUITE_P(Table, DazozFormatCases, ::testing::Values(
    MoneyCase{QVariant(-1500), QStringLiteral("1.500")},
    MoneyCase{QVariant(QStringLiteral("-1500")), QStringLiteral("1.500")},
    MoneyCase{QVariant(1234.5), QStringLiteral("1.235")},
    MoneyCase{QVariant(0.4), QStringLiteral("0")},
    MoneyCase{QVariant(0.5), QStringLiteral("1")},
    MoneyCase{QVariant(2.5), QStringLiteral("3")},
    MoneyCase{QVariant(-2.5), QStringLiteral("3")},
    MoneyCase{QVariant(950), QStringLiteral("950")},
    MoneyCase{QVariant(12345), QStringLiteral("12.345")},
    MoneyCase{QVariant(123456), QStringLiteral("123.456")},
    MoneyCase{QVariant(1234567), QStringLiteral("1.234.567")},
    MoneyCase{QVariant(12345678), QStringLiteral("12.345.678")},
    MoneyCase{QVariant(123456789), QStringLiteral("123.456.789")},
    MoneyCase{QVariant(qint64(1234567890)), QStringLiteral("1.234.567.890")},
    MoneyCase{QVariant(qint64(9999998499)), QStringLiteral("9.999.998.499")},
    MoneyCase{QVariant(QStringLiteral(" 1 500 ")), QStringLiteral("1.500")},
    MoneyCase{QVariant(QStringLiteral("1500.0")), QStringLiteral("1.500")},
    // A text is read as every amount text is: what is no amount comes back
    // as given (these two once lost their letters or comma: "1.500", "1.250").
    MoneyCase{QVariant(QStringLiteral("1 500 F")), QStringLiteral("1 500 F")},
    MoneyCase{QVariant(QStringLiteral("12,50")), QStringLiteral("12,50")},
    MoneyCase{QVariant(QStringLiteral("1.234")), QStringLiteral("1")},
    MoneyCase{QVariant(QStringLiteral("abc")), QStringLiteral("abc")},
    MoneyCase{QVariant(QStringLiteral("")), QStringLiteral("")},
    MoneyCase{QVariant(QStringLiteral(" 1.2.3 ")), QStringLiteral(" 1.2.3 ")},
    MoneyCase{QVariant(true), QStringLiteral("true")}));

TEST(DazozFormat, AbsentAmountGivesTheLastResult)
{
    DazozFormat format;
    // Nothing has been formatted yet, so there is no earlier result to fall back on.
    EXPECT_FALSE(format(std::nullopt).has_value());
    EXPECT_EQ(format(1500), QStringLiteral("1.500"));
    EXPECT_EQ(format(std::nullopt), std::optional<QString>(QStringLiteral("1.500")));
}

TEST(DazozFormat, NumbersThatAreNotFiniteDoNotFail)
{
    DazozFormat format;
    EXPECT_EQ(format(std::numeric_limits<double>::quiet_NaN()), QStringLiteral("nan"));
    EXPECT_EQ(format(std::numeric_limits<double>::infinity()), QStringLiteral("inf"));
}

TEST(Dateur, PatternsShowADateAndTimeWithTwoBlanks)
{
    const Dateur dateur;
    // The two clock readings are taken one after the other, hence a margin of five seconds instead
    // of equality.
    EXPECT_LE(qAbs(dateur.now.secsTo(Clock::now())), 5);
    const QDateTime moment(QDate(2025, 3, 14), QTime(9, 30));
    // Only one blank is added here; the second one in the expected text comes from the patterns
    // themselves.
    EXPECT_EQ(moment.toString(dateur.displayDateFormat) + QLatin1Char(' ') + moment.toString(dateur.timeFormat),
              QStringLiteral("14-03-2025  09:30"));
    EXPECT_EQ(moment.toString(dateur.dateFormat), QStringLiteral("2025-03-14"));
    EXPECT_EQ(moment.toString(dateur.dateTimeFormat), QStringLiteral("2025-03-14 09:30"));
    // 14 cannot be a month, so a pattern with day and month swapped would not give this date.
    EXPECT_EQ(QDate::fromString(QStringLiteral("14-03-2025"), dateur.dayFirstFormat), QDate(2025, 3, 14));
}

} // namespace
