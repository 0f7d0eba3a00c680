#pragma once

#include <limits>

class QWidget;

// Layout decisions from the window's logical width: desktop from 900,
// phone-size below 600, mid-size in between (neither). Each call reads the
// width anew; the overloads taking a width serve screens that already have it.
class PlatformAdaptive
{
public:
    static constexpr double desktopMinWidth = 900.0;
    static constexpr double mobileMaxWidth = 600.0; // exclusive
    static constexpr double unbounded = std::numeric_limits<double>::infinity();

    // The logical width of the window that holds `context` (NaN without one).
    static double windowWidth(const QWidget *context);

    static bool isDesktop(const QWidget *context) { return isDesktop(windowWidth(context)); }
    static bool isMobile(const QWidget *context) { return isMobile(windowWidth(context)); }
    static double horizontalPadding(const QWidget *context) { return horizontalPadding(windowWidth(context)); }
    static double verticalPadding(const QWidget *context) { return verticalPadding(windowWidth(context)); }
    static double maxContainerWidth(const QWidget *context) { return maxContainerWidth(windowWidth(context)); }
    static double logoSize(const QWidget *context) { return logoSize(windowWidth(context)); }
    static double titleFontSize(const QWidget *context) { return titleFontSize(windowWidth(context)); }
    static double subtitleFontSize(const QWidget *context) { return subtitleFontSize(windowWidth(context)); }

    // A width that is not a number is neither desktop nor mobile.
    static constexpr bool isDesktop(double width) { return width >= desktopMinWidth; }
    static constexpr bool isMobile(double width) { return width < mobileMaxWidth; }
    static constexpr double horizontalPadding(double width) { return isMobile(width) ? 24.0 : 30.0; }
    static constexpr double verticalPadding(double width) { return isMobile(width) ? 20.0 : 40.0; }
    static constexpr double maxContainerWidth(double width) { return isMobile(width) ? unbounded : 800.0; }
    // The phone-size logo is the larger one.
    static constexpr double logoSize(double width) { return isMobile(width) ? 140.0 : 120.0; }
    static constexpr double titleFontSize(double width) { return isMobile(width) ? 28.0 : 32.0; }
    static constexpr double subtitleFontSize(double width) { return isMobile(width) ? 15.0 : 18.0; }
};
