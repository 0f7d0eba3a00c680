/*
 * Checks the colours AppTheme hands out: named hues and shades, inks moved until they read on a
 * ground, tints laid over a base, and fixed paper colours. The contrast ratio is computed here
 * from the WCAG formula, so readableOn is measured independently of the theme's own arithmetic.
 */
#include "ui/app_theme.h"

#include <QColor>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Undoes the sRGB curve per channel before weighting; black gives 0 and white gives 1.
double luminance(const QColor &c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The order of the arguments does not matter. Black and white give 1.05 / 0.05 = 21.
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(NamedColors, theMaterialShadesAreTheOnesTheScreensNamed)
{
    EXPECT_EQ(AppTheme::hue(Hue::Green).name(), QStringLiteral("#4caf50"));
    EXPECT_EQ(AppTheme::hue(Hue::Red, 600).name(), QStringLiteral("#e53935"));
    EXPECT_EQ(AppTheme::hue(Hue::Amber).name(), QStringLiteral("#ffc107"));
    EXPECT_EQ(AppTheme::hue(Hue::Blue, 50).name(), QStringLiteral("#e3f2fd"));
    EXPECT_EQ(AppTheme::hue(Hue::Grey, 900).name(), QStringLiteral("#212121"));
    // A shade that does not exist: the 500.
    EXPECT_EQ(AppTheme::hue(Hue::Teal, 550), AppTheme::hue(Hue::Teal));
}

TEST(NamedColors, aDataColourIsMadeReadableOnWhatLiesBehindIt)
{
    const QColor white(255, 255, 255), night(0x12, 0x12, 0x12);
    // Reads already: kept as it is.
    EXPECT_EQ(AppTheme::readableOn(AppTheme::hue(Hue::Red, 700), white), AppTheme::hue(Hue::Red, 700));
    // Amber on white and deep purple on a dark ground: moved until they read.
    for (const auto &[ink, behind] : {std::pair{AppTheme::hue(Hue::Amber), white},
                                      std::pair{AppTheme::hue(Hue::DeepPurple, 800), night}}) {
        // Amber on white starts at about 1.05 / 0.64 = 1.6, far below the 4.5 required.
        const QColor read = AppTheme::readableOn(ink, behind);
        EXPECT_GE(contrast(read, behind), 4.5) << read.name().toStdString();
        // Also proves that the pair did not read to begin with.
        EXPECT_NE(read, ink);
    }
}

TEST(NamedColors, aTintOverABaseIsTheColourItShows)
{
    QColor half = AppTheme::hue(Hue::Blue);
    half.setAlphaF(0.5);
    const QColor shown = AppTheme::over(half, QColor(255, 255, 255));
    EXPECT_EQ(shown.alpha(), 255);
    // Half of 0x21 (33) and half of 255 make 144. The tolerance of 1 absorbs the rounding of alpha
    // and of the blend.
    EXPECT_NEAR(shown.red(), (0x21 + 255) / 2, 1);
    EXPECT_NEAR(shown.blue(), (0xf3 + 255) / 2, 1);
}

TEST(NamedColors, thePaperColoursAreBlackOnWhiteShades)
{
    EXPECT_EQ(AppTheme::documentInk(DocumentInk::Black).name(), QStringLiteral("#000000"));
    EXPECT_EQ(AppTheme::printColor(PrintRole::Ink).name(), QStringLiteral("#212121"));
    EXPECT_EQ(AppTheme::documentInk(DocumentInk::Line).name(), QStringLiteral("#e0e0e0"));
}

} // namespace
