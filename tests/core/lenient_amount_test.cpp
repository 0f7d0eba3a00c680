/*
 * Checks which texts the lenient reader turns into a number and which it refuses. A table feeds
 * one parameterized test per text, and a separate test covers the variant that counts refused text
 * as zero and logs it.
 */
#include "core/money/lenient_amount.h"
#include "platform/log.h"

#include <gtest/gtest.h>

namespace {

struct AmountCase {
    QString text;
    std::optional<double> expected;
};

class LenientAmountCases : public ::testing::TestWithParam<AmountCase> {};

TEST_P(LenientAmountCases, ReadsTheAmount)
{
    EXPECT_EQ(LenientAmount::read(GetParam().text), GetParam().expected) << GetParam().text.toStdString();
}

// Spaces inside a number, U+00A0 included, are grouping and drop out, but a comma is refused:
// "12,50" gives nothing rather than 12.5 or 1250.
INSTANTIATE_TEST_SUITE_P(Table, LenientAmountCases, ::testing::Values(
    AmountCase{QStringLiteral("1500"), 1500.0},
    AmountCase{QStringLiteral("1500.0"), 1500.0},
    AmountCase{QStringLiteral(" 1 500 "), 1500.0},
    AmountCase{QStringLiteral("1\u00a0500"), 1500.0},
    AmountCase{QStringLiteral("-250"), -250.0},
    AmountCase{QStringLiteral("1.5"), 1.5},
    AmountCase{QStringLiteral(".5"), 0.5},
    AmountCase{QString(), std::nullopt},
    AmountCase{QStringLiteral("abc"), std::nullopt},
    AmountCase{QStringLiteral("12,50"), std::nullopt},
    AmountCase{QStringLiteral("1.2.3"), std::nullopt},
    AmountCase{QStringLiteral("1e3"), std::nullopt},
    AmountCase{QStringLiteral("inf"), std::nullopt},
    AmountCase{QStringLiteral("-"), std::nullopt}));

TEST(LenientAmount, UnreadableCountsZeroWithALogLine)
{
    QStringList lines;
    Log::setSink([&](const QString &line) { lines << line; });
    EXPECT_EQ(LenientAmount::readOrZero(QStringLiteral("douze"), QStringLiteral("[Boxes]")), 0.0);
    EXPECT_EQ(LenientAmount::readOrZero(QStringLiteral("12"), QStringLiteral("[Boxes]")), 12.0);
    // The sink holds `lines` by reference, so it is replaced before ASSERT_EQ can leave the test
    // early.
    Log::setSink({});
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains(QStringLiteral("[Boxes]")));
    EXPECT_TRUE(lines.first().contains(QStringLiteral("douze")));
}

} // namespace
