#include "common/app_theme.h"
#include "support/theme_check.h"
#include "ui/painted.h"

#include <QApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace {

class PaintedLook : public ::testing::Test
{
protected:
    void SetUp() override { AppTheme::resetForTests(); }
    void TearDown() override
    {
        qApp->setStyleSheet(QString());
        qApp->setPalette(QPalette());
        AppTheme::resetForTests();
    }

    static QColor middle(QWidget *w)
    {
        const QImage shot = w->grab().toImage();
        return shot.pixelColor(shot.width() / 2, 2);
    }
};

TEST_F(PaintedLook, aLookIsReadAgainOnAChangeOfMode)
{
    applyThemeForTest(ThemeMode::Light);
    auto root = std::make_unique<QWidget>();
    root->resize(200, 80);
    auto *column = new QVBoxLayout(root.get());
    auto *panel = new QLabel(QStringLiteral("Boutique"), root.get());
    panel->setMinimumHeight(40);
    Style::setTone(panel, Style::Tone::Secondary);
    Style::setPainted(panel, [] {
        Style::Painted look;
        look.fill = AppTheme::color(ColorRole::Surface);
        look.ink = AppTheme::color(ColorRole::Text);
        return look;
    });
    column->addWidget(panel);
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    // The ink takes the place of the tone.
    EXPECT_FALSE(panel->property("tone").isValid());
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        applyThemeForTest(mode);
        EXPECT_EQ(middle(panel).name(), AppTheme::color(ColorRole::Surface, mode).name());
        EXPECT_EQ(panel->palette().color(QPalette::WindowText), AppTheme::color(ColorRole::Text, mode));
        EXPECT_TRUE(unreadableTexts(root.get()).isEmpty()) << unreadableTexts(root.get()).join('\n').toStdString();
    }
}

TEST_F(PaintedLook, aGradientSpansTheWidgetAndALaterLookReplacesTheFirst)
{
    applyThemeForTest(ThemeMode::Light);
    auto tile = std::make_unique<QLabel>(QStringLiteral("A"));
    tile->resize(100, 20);
    QLinearGradient g(0, 0, 1, 0);
    g.setColorAt(0, QColor(255, 0, 0));
    g.setColorAt(1, QColor(0, 0, 255));
    Style::setPainted(tile.get(), [g] { return Style::Painted{QBrush(g), {}, 1, 0, {}}; });
    QImage shot = tile->grab().toImage();
    EXPECT_GT(shot.pixelColor(2, 2).red(), 200);
    EXPECT_GT(shot.pixelColor(97, 2).blue(), 200);
    Style::setPainted(tile.get(), [] { return Style::Painted{QBrush(QColor(0, 128, 0)), {}, 1, 0, {}}; });
    EXPECT_EQ(tile->findChildren<QObject *>(QStringLiteral("stylePainter")).size(), 1);
    shot = tile->grab().toImage();
    EXPECT_EQ(shot.pixelColor(50, 10).name(), QStringLiteral("#008000"));
}

TEST_F(PaintedLook, aTintOfADataColourReadsInBothModes)
{
    auto root = std::make_unique<QWidget>();
    root->resize(240, 80);
    Style::setSurface(root.get(), Style::Surface::Card);
    auto *column = new QVBoxLayout(root.get());
    for (const QColor &colour : {QColor(0xFF, 0xC1, 0x07), QColor(0x45, 0x27, 0xA0)}) {
        auto *chip = new QLabel(QStringLiteral("En rupture"), root.get());
        Style::setTint(chip, colour, 0.15, 8, 0.4);
        column->addWidget(chip);
    }
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        applyThemeForTest(mode);
        const QStringList unreadable = unreadableTexts(root.get());
        EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join('\n').toStdString();
    }
}

} // namespace
