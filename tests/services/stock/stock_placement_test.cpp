#include "services/stock/stock_placement.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

using StockPlacement::Of;
using StockPlacement::Order;

// "B 3" for three units from location B, "à placer 2" for two left to place.
QString described(const QList<StockPlacement::Share> &shares)
{
    QStringList out;
    for (const auto &s : shares)
        out << (s.locationId.isEmpty() ? QStringLiteral("à placer") : s.locationId) + u' '
                + QString::number(s.quantity);
    return out.join(QStringLiteral(", "));
}

// A product of 10 in stock: 4 at the shop's place B (the default), 3 at the
// depot D, 1 at the kiosk K, so 2 left to place.
Of tenWithTwoToPlace()
{
    return Of{10, {{QStringLiteral("B"), 4}, {QStringLiteral("D"), 3}, {QStringLiteral("K"), 1}}};
}

TEST(StockPlacement, unitsLeaveFromWhereTheyAre)
{
    const struct Case {
        const char *what;
        double quantity;
        const char *named;
        Order order;
        const char *expected;
    } cases[] = {
        {"a sale the shop's place covers", 3, "B", Order::From, "B 3"},
        {"a sale past the shop's place takes what is left to place", 5, "B", Order::From, "B 4, à placer 1"},
        {"then the fullest other location", 7, "B", Order::From, "B 4, à placer 2, D 1"},
        {"the whole stock", 10, "B", Order::From, "B 4, à placer 2, D 3, K 1"},
        {"more than the shop holds: what none holds is in no share", 12, "B", Order::From, "B 4, à placer 2, D 3, K 1"},
        {"a sale from the depot", 4, "D", Order::From, "D 3, à placer 1"},
        {"a sale naming no location", 3, "", Order::From, "à placer 2, B 1"},
        {"a stock-out takes what is left to place first", 3, "B", Order::ToPlaceFirst, "à placer 2, B 1"},
        {"a count far below", 7, "B", Order::ToPlaceFirst, "à placer 2, B 4, D 1"},
        {"nothing to take", 0, "B", Order::From, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            described(StockPlacement::shares(tenWithTwoToPlace(), c.quantity, QString::fromLatin1(c.named), c.order)),
            QString::fromUtf8(c.expected))
            << c.what;
}

TEST(StockPlacement, aLocationBelowZeroGivesNothingAndCountsBelowZero)
{
    // Two devices each took 6 of 10: -2 here, 12 moved there, the stock still 10.
    const Of merged{10, {{QStringLiteral("B"), -2}, {QStringLiteral("D"), 12}}};
    EXPECT_DOUBLE_EQ(merged.placed(), 10);
    EXPECT_DOUBLE_EQ(merged.toPlace(), 0);
    EXPECT_EQ(described(StockPlacement::shares(merged, 3, QStringLiteral("B"), Order::From)), QStringLiteral("D 3"));
}

TEST(StockPlacement, whatALocationOffersAndWhatTheRestOfTheShopHolds)
{
    const Of of = tenWithTwoToPlace();
    // The default location sells what is left to place too.
    EXPECT_DOUBLE_EQ(StockPlacement::availableAt(of, QStringLiteral("B"), true), 6);
    EXPECT_DOUBLE_EQ(StockPlacement::elsewhere(of, QStringLiteral("B"), true), 4);
    EXPECT_DOUBLE_EQ(StockPlacement::availableAt(of, QStringLiteral("D"), false), 3);
    EXPECT_DOUBLE_EQ(StockPlacement::elsewhere(of, QStringLiteral("D"), false), 7);
    // Nothing placed at all: all of it is sold from the default location.
    const Of seeded{20, {}};
    EXPECT_DOUBLE_EQ(StockPlacement::availableAt(seeded, QStringLiteral("B"), true), 20);
    EXPECT_DOUBLE_EQ(StockPlacement::elsewhere(seeded, QStringLiteral("B"), true), 0);
}

} // namespace
