#include "shop/pages/admin/console/console_widgets.h"
#include "shop/two_modes_fixture.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

using ConsoleWidgets::ChoiceChip;

QImage shown(ChoiceChip &chip)
{
    chip.setFixedSize(160, 36);
    chip.show();
    QApplication::processEvents();
    return chip.grab().toImage();
}

// A chip picked before the mode changes reads as picked after it (bold, in
// its ring), like one picked in the new mode.
TEST(ConsoleChoiceChip, StaysPickedThroughAChangeOfMode)
{
    applyThemeForTest(ThemeMode::Light);
    ChoiceChip before(QStringLiteral("✓ Orange"), Hue::Orange);
    shown(before);
    before.setChosen(true);
    QApplication::processEvents();
    applyThemeForTest(ThemeMode::Dark);
    ChoiceChip fresh(QStringLiteral("✓ Orange"), Hue::Orange);
    fresh.setChosen(true);
    const QImage expected = shown(fresh);
    EXPECT_EQ(before.grab().toImage(), expected);
    resetLookForTest();
}

} // namespace
