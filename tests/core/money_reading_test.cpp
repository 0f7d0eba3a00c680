/*
 * Fixes how money and quantity texts become numbers across the family of Money readers. Most tests
 * walk a table of text and expected value, where nullopt means the text is refused, not zero. The
 * variants that count unreadable text as 0 are checked through a captured log, and quantities are
 * also compared with the stock reader so the two cannot drift apart.
 */
#include "core/money/money.h"
#include "platform/log.h"
#include "services/stock/stock_reading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The plain-digit path and the general reader give the same figure: the
// texts on either side of the path's edge, and those it must leave alone.
TEST(MoneyReading, amountsReadTheSameOnEitherSideOfThePlainDigitPath)
{
    // The 15- and 16-digit figures both lie below 2^53 (9007199254740992), so a double holds them
    // exactly and plain equality is a fair test.
    const std::pair<const char *, std::optional<double>> cases[] = {
        {"0", 0.0},
        {"7", 7.0},
        {"007", 7.0},
        {"1500", 1500.0},
        {"-250", -250.0},
        {"123456789012345", 123456789012345.0},
        {"1234567890123456", 1234567890123456.0},
        {" 1500", 1500.0},
        {"1500 ", 1500.0},
        {" 1 500 ", 1500.0},
        {"1\u202f500", 1500.0},
        {"1500.0", 1500.0},
        {"+3", 3.0},
        {".5", 0.5},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"12a", std::nullopt},
        {"12,5", std::nullopt},
        {"\u0663", std::nullopt},
        {"١٥٠٠", std::nullopt},
        {"1e3", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Money::read(QString::fromUtf8(text)), expected);
    }
}

// Quantities read as amounts, stay real, and also read the exponent form in
// which the shortest text of a real such as 10 or 1 000 000 is written.
TEST(MoneyReading, quantitiesStayRealAndReadTheShortestTextOfAReal)
{
    // The exponent is accepted here although Money::read refuses "1e3". "1e400" is beyond the
    // range of a double and must give nothing, not infinity.
    const std::pair<const char *, std::optional<double>> cases[] = {
        {"2", 2.0},          {"1.5", 1.5},         {" 1 000 ", 1000.0}, {"1e+01", 10.0},
        {"1e+06", 1e6},      {"2.5e-07", 2.5e-7},  {"-2.0", -2.0},      {"1,5", std::nullopt},
        {"1e", std::nullopt}, {"1e400", std::nullopt}, {"NaN", std::nullopt}, {"", std::nullopt},
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Money::readQuantity(QString::fromUtf8(text)), expected);
        // The stock arithmetic reads them the same way.
        EXPECT_EQ(StockReading::quantity(QString::fromUtf8(text)), expected);
    }
    // A zero fraction is still whole, so "12.0" gives 12, while "2.5" is refused rather than
    // rounded.
    const std::pair<const char *, std::optional<qint64>> whole[] = {
        {"12", 12}, {"12.0", 12}, {" -3 ", -3}, {"1e+06", 1000000}, {"2.5", std::nullopt}, {"abc", std::nullopt},
    };
    for (const auto &[text, expected] : whole)
        EXPECT_EQ(Money::readWholeQuantity(QString::fromUtf8(text)), expected) << text;
}

TEST(MoneyReading, unreadableQuantitiesCount0AndAreLoggedBlankOnesSilently)
{
    QStringList lines;
    Log::setSink([&](const QString &line) { lines << line; });
    EXPECT_EQ(Money::readQuantityOr0(QStringLiteral("deux"), QStringLiteral("[Stock]")), 0.0);
    EXPECT_EQ(Money::readQuantityOr0(QStringLiteral("  "), QStringLiteral("[Stock]")), 0.0);
    EXPECT_EQ(Money::readQuantityOr0(std::optional<QString>(), QStringLiteral("[Stock]")), 0.0);
    EXPECT_EQ(Money::readQuantityOr0(QStringLiteral("1.5"), QStringLiteral("[Stock]")), 1.5);
    EXPECT_EQ(Money::readOr0(QStringLiteral("douze"), QStringLiteral("[Vente]")), 0.0);
    EXPECT_EQ(Money::readOr0(QStringLiteral(""), QStringLiteral("[Vente]")), 0.0);
    // Drops the lambda that refers to the local `lines` before an assertion can end the test.
    Log::setSink({});
    // Of the six calls, "deux" and "douze" leave a line. Empty, blank and absent texts also count
    // 0 but say nothing, and "1.5" is readable.
    ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("[Stock] Quantité illisible comptée 0: \"deux\"")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("[Vente] Montant illisible compté 0: \"douze\"")));
}

TEST(MoneyReading, wholeAmountsAreExactForDigitsAndNothingBeyondAWholeNumber)
{
    // The lowest qint64 has no positive counterpart, so reading the digits first and negating
    // afterwards would overflow.
    EXPECT_EQ(Money::readWhole(QStringLiteral("-9223372036854775808")), std::numeric_limits<qint64>::min());
    // This is 2^53 + 1, which a double cannot hold: a detour through one would give
    // 9007199254740992.
    EXPECT_EQ(Money::readWhole(QStringLiteral("9007199254740993")), 9007199254740993LL);
    // A fraction is rounded to the nearest whole, unlike in readWholeQuantity, which refuses it.
    EXPECT_EQ(Money::readWhole(QStringLiteral("2500.75")), 2501);
    EXPECT_EQ(Money::readWhole(QStringLiteral(" 2 500 ")), 2500);
    EXPECT_EQ(Money::readWhole(QStringLiteral("99999999999999999999")), std::nullopt);
    EXPECT_EQ(Money::readWhole(QStringLiteral("1e3")), std::nullopt);
    // 1e19 exceeds the qint64 maximum of about 9.22e18, where a plain conversion is undefined;
    // round gives 0 on both sides.
    EXPECT_EQ(Money::round(1e19), 0);
    EXPECT_EQ(Money::round(-1e19), 0);
}

TEST(MoneyReading, numbersWrittenByHandTakeTheCommaAsThePoint)
{
    // With the comma taken as the point, "1,2,3" has two points and is refused.
    const std::pair<const char *, std::optional<double>> cases[] = {
        {"1,5", 1.5}, {"1.5", 1.5}, {" 12,50 ", 12.5}, {"3", 3.0}, {"1,2,3", std::nullopt}, {"abc", std::nullopt},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(Money::readWritten(QString::fromUtf8(text)), expected) << text;
}

TEST(MoneyReading, aTypedDifferenceMayBeBelowZero)
{
    // One sign may lead, with spaces around it, so " - 2 000 " gives -2000 but "-+5" is refused.
    // "-20000000000" would fit a qint64, so the accepted range is narrower than the type.
    const std::pair<const char *, std::optional<qint64>> cases[] = {
        {"2000", 2000},           {"-2000", -2000},        {" - 2 000 ", -2000},    {"+5", 5},
        {"0", 0},                 {"-+5", std::nullopt},   {"--5", std::nullopt},   {"2.5", std::nullopt},
        {"-", std::nullopt},      {"", std::nullopt},      {"-20000000000", std::nullopt},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(Money::readTypedDifference(QString::fromUtf8(text)), expected) << text;
}

TEST(MoneyReading, theAnnulationFieldSaysCancelledByItsOne)
{
    for (const char *text : {"1", " 1 "})
        EXPECT_TRUE(Money::annulationSaysCancelled(QString::fromUtf8(text))) << text;
    // Any other text, even "2" or a written yes, leaves the record not cancelled.
    for (const char *text : {"0", "", "2", "oui"})
        EXPECT_FALSE(Money::annulationSaysCancelled(QString::fromUtf8(text))) << text;
}

} // namespace
