/*
 * Checks layout decisions taken from a width: desktop or mobile, paddings, container limit and
 * font sizes. A table drives the overloads that take a number, with rows on both sides of the two
 * limits, 600 and 900. A separate test covers the overloads that take a widget, which must measure
 * its window.
 */
#include "ui/platform_adaptive.h"

#include <QWidget>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

struct WidthCase {
    double width;
    bool desktop;
    bool mobile;
    double horizontalPadding;
    double verticalPadding;
    double maxContainerWidth;
    double logoSize;
    double titleFontSize;
    double subtitleFontSize;
};

class PlatformAdaptiveWidths : public ::testing::TestWithParam<WidthCase> {};

TEST_P(PlatformAdaptiveWidths, DecidesFromTheWidth)
{
    const WidthCase &c = GetParam();
    EXPECT_EQ(PlatformAdaptive::isDesktop(c.width), c.desktop);
    EXPECT_EQ(PlatformAdaptive::isMobile(c.width), c.mobile);
    EXPECT_EQ(PlatformAdaptive::horizontalPadding(c.width), c.horizontalPadding);
    EXPECT_EQ(PlatformAdaptive::verticalPadding(c.width), c.verticalPadding);
    EXPECT_EQ(PlatformAdaptive::maxContainerWidth(c.width), c.maxContainerWidth);
    EXPECT_EQ(PlatformAdaptive::logoSize(c.width), c.logoSize);
    EXPECT_EQ(PlatformAdaptive::titleFontSize(c.width), c.titleFontSize);
    EXPECT_EQ(PlatformAdaptive::subtitleFontSize(c.width), c.subtitleFontSize);
}

// No limit on the container: infinity equals itself, so the exact comparison in the table test
// holds for it.
constexpr double inf = std::numeric_limits<double>::infinity();

// 599.9 is still mobile and 600 is not; 899.9 is not yet desktop and 900 is. The sizes change only
// at 600. NaN fails every comparison, so it is neither mobile nor desktop and gets the sizes of
// the wider rows.
INSTANTIATE_TEST_SUITE_P(Table, PlatformAdaptiveWidths, ::testing::Values(
    WidthCase{320, false, true, 24, 20, inf, 140, 28, 15},
    WidthCase{599.9, false, true, 24, 20, inf, 140, 28, 15},
    WidthCase{600, false, false, 30, 40, 800, 120, 32, 18},
    WidthCase{700, false, false, 30, 40, 800, 120, 32, 18},
    WidthCase{899.9, false, false, 30, 40, 800, 120, 32, 18},
    WidthCase{900, true, false, 30, 40, 800, 120, 32, 18},
    WidthCase{1920, true, false, 30, 40, 800, 120, 32, 18},
    WidthCase{std::numeric_limits<double>::quiet_NaN(), false, false, 30, 40, 800, 120, 32, 18}));

// The child stays 200 wide throughout: only the window's change from 1000 to 500 turns the answer
// from desktop to mobile. A null widget is neither.
TEST(PlatformAdaptive, ReadsTheWindowWidthNotTheWidget)
{
    QWidget window;
    window.resize(1000, 700);
    QWidget narrow(&window);
    narrow.resize(200, 100);
    EXPECT_TRUE(PlatformAdaptive::isDesktop(&narrow));
    window.resize(500, 700);
    EXPECT_TRUE(PlatformAdaptive::isMobile(&narrow));
    EXPECT_EQ(PlatformAdaptive::logoSize(&narrow), 140.0);
    EXPECT_FALSE(PlatformAdaptive::isMobile(nullptr));
    EXPECT_FALSE(PlatformAdaptive::isDesktop(nullptr));
}

} // namespace
