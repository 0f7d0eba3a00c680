#include "support/theme_check.h"
#include "ui/app_theme.h"
#include "ui/painted.h"
#include "ui/tint.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPixmap>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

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

    // Shows `root`, then in each mode checks that its texts read, and
    // whatever `also` checks.
    static void expectReadableInBothModes(QWidget *root, const std::function<void()> &also = {})
    {
        root->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(root));
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            applyThemeForTest(mode);
            const QStringList unreadable = unreadableTexts(root);
            EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join('\n').toStdString();
            if (also)
                also();
        }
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
    expectReadableInBothModes(root.get());
}

struct FullCase {
    const char *name;
    Tint tint;
    // The fill a colour already dark enough for white keeps as it is.
    QColor keeps;
};

// A count or a glyph in white on a full ground of a data colour: a pale
// hue (an amber, a yellow) is darkened as far as white needs, a dark one
// is left alone.
TEST_F(PaintedLook, aFullGroundCarriesItsWhiteTextWhateverTheColour)
{
    const FullCase cases[] = {
        {"amber", Hue::Amber, {}},
        {"orange", Hue::Orange, {}},
        {"lightGreen", Hue::LightGreen, {}},
        {"cyan", Hue::Cyan, {}},
        {"yellow", QColor(0xFF, 0xEB, 0x3B), {}},
        {"indigo", Hue::Indigo, AppTheme::hue(Hue::Indigo)},
        {"expense", ColorRole::Expense, AppTheme::color(ColorRole::Expense, ThemeMode::Light)},
    };
    auto root = std::make_unique<QWidget>();
    root->resize(480, 60);
    auto *row = new QHBoxLayout(root.get());
    std::vector<TintBadge *> badges;
    for (const FullCase &c : cases) {
        auto *badge = new TintBadge(QStringLiteral("12"), c.tint, TintBadge::Ground::Full, root.get());
        badge->setObjectName(QLatin1String(c.name));
        badge->setFixedSize(44, 44);
        QFont bold = badge->font();
        bold.setPixelSize(16);
        bold.setBold(true);
        badge->setFont(bold);
        row->addWidget(badge);
        badges.push_back(badge);
    }
    expectReadableInBothModes(root.get(), [&] {
        for (std::size_t i = 0; i < badges.size(); ++i) {
            if (cases[i].keeps.isValid()) {
                EXPECT_EQ(badges[i]->fill().name(), cases[i].keeps.name()) << cases[i].name;
            }
        }
    });
}

// An avatar or a product picture: the picture shows in place of the glyph,
// inside the ring of the tint.
TEST_F(PaintedLook, aBadgeGivenAPictureShowsItInsideItsRing)
{
    applyThemeForTest(ThemeMode::Light);
    TintBadge badge(QString(), ColorRole::Income, TintBadge::Ground::None);
    badge.setFixedSize(54, 54);
    badge.setRadius(6);
    badge.setOutline(3);
    QPixmap picture(40, 40);
    picture.fill(QColor(0x12, 0x34, 0xAB));
    badge.setPixmap(picture);
    badge.setAlignment(Qt::AlignCenter);
    badge.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&badge));
    const QImage shot = badge.grab().toImage();
    EXPECT_EQ(shot.pixelColor(27, 27).name(), QStringLiteral("#1234ab"));
    EXPECT_EQ(shot.pixelColor(27, 1).name(), AppTheme::color(ColorRole::Income).name());
}

// A card's head rounds only its top right corner, its band along the left
// side stays inside the shape.
TEST_F(PaintedLook, aFrameRoundsOnlyTheCornersAskedFor)
{
    applyThemeForTest(ThemeMode::Light);
    auto root = std::make_unique<QWidget>();
    root->resize(120, 60);
    auto *frame = new TintFrame(root.get());
    frame->setGeometry(0, 0, 120, 60);
    frame->setFill(QColor(0x00, 0x80, 0x00));
    frame->setRadius(16);
    frame->setRoundedCorners(TintFrame::TopRight);
    frame->setLeftEdge(QColor(0x00, 0x00, 0xFF), 6);
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    const QImage shot = root->grab().toImage();
    EXPECT_NE(shot.pixelColor(118, 1).name(), QStringLiteral("#008000")) << "the top right corner is rounded";
    EXPECT_EQ(shot.pixelColor(118, 58).name(), QStringLiteral("#008000")) << "the bottom right corner is square";
    EXPECT_EQ(shot.pixelColor(1, 1).name(), QStringLiteral("#0000ff")) << "the band reaches the square top left corner";
    EXPECT_EQ(shot.pixelColor(60, 30).name(), QStringLiteral("#008000"));
}

struct GradientCase {
    const char *name;
    Qt::Orientations direction;
    // Points that show the first colour, the second, and two that lie on
    // the same line across the sweep (so they match).
    QPoint first, second, sameA, sameB;
};

// A frame filled from one fixed colour to another sweeps the way it is
// asked: from the top left by default, left to right, or top to bottom.
TEST_F(PaintedLook, aFrameGradientSweepsTheWayAsked)
{
    const GradientCase cases[] = {
        {"diagonal", Qt::Horizontal | Qt::Vertical, {2, 2}, {117, 57}, {117, 2}, {2, 57}},
        {"across", Qt::Horizontal, {2, 30}, {117, 30}, {60, 2}, {60, 57}},
        {"down", Qt::Vertical, {60, 2}, {60, 57}, {2, 30}, {117, 30}},
    };
    applyThemeForTest(ThemeMode::Light);
    for (const GradientCase &c : cases) {
        SCOPED_TRACE(c.name);
        TintFrame frame;
        frame.resize(120, 60);
        frame.setRadius(0);
        frame.setGradient(QColor(0xFF, 0x00, 0x00), QColor(0x00, 0x00, 0xFF), c.direction);
        const QImage shot = frame.grab().toImage();
        EXPECT_GT(shot.pixelColor(c.first).red(), 230);
        EXPECT_GT(shot.pixelColor(c.second).blue(), 230);
        const QColor a = shot.pixelColor(c.sameA), b = shot.pixelColor(c.sameB);
        EXPECT_NEAR(a.red(), b.red(), 8);
        EXPECT_NEAR(a.blue(), b.blue(), 8);
    }
}

// A glyph in one colour on a disc of another: the disc follows the mode
// when it is a role, and keeps the opacity it was given.
TEST_F(PaintedLook, aBadgeGroundOfItsOwnColourFollowsTheMode)
{
    auto root = std::make_unique<QWidget>();
    root->resize(160, 60);
    Style::setSurface(root.get(), Style::Surface::Page);
    auto *row = new QHBoxLayout(root.get());
    auto *onSurface = new TintBadge(QStringLiteral("▤"), ColorRole::Income, TintBadge::Ground::Pale, root.get());
    onSurface->setGroundTint(ColorRole::Surface);
    auto *pale = new TintBadge(QStringLiteral("¤"), ColorRole::Text, TintBadge::Ground::Pale, root.get());
    pale->setGroundTint(QColor(0x21, 0x96, 0xF3), 0.18);
    for (TintBadge *badge : {onSurface, pale}) {
        badge->setFixedSize(40, 40);
        row->addWidget(badge);
    }
    expectReadableInBothModes(root.get(), [&] {
        EXPECT_EQ(onSurface->fill(), AppTheme::color(ColorRole::Surface));
        EXPECT_EQ(onSurface->ink(), AppTheme::color(ColorRole::Income));
        EXPECT_EQ(middle(onSurface).name(), AppTheme::color(ColorRole::Surface).name());
        EXPECT_EQ(pale->fill(), AppTheme::withAlpha(QColor(0x21, 0x96, 0xF3), 0.18));
        EXPECT_EQ(pale->ink(), AppTheme::color(ColorRole::Text));
    });
}

// An amount pill runs from its first colour on the left to its second on
// the right, under white text, the same in both modes.
TEST_F(PaintedLook, aBadgeGradientRunsLeftToRightUnderWhiteText)
{
    auto root = std::make_unique<QWidget>();
    root->resize(200, 60);
    auto *row = new QHBoxLayout(root.get());
    auto *pill = new TintBadge(QStringLiteral("12.500f"), QColor(0x43, 0xA0, 0x47), TintBadge::Ground::Pale, root.get());
    pill->setGradient(QColor(0x43, 0xA0, 0x47), QColor(0x1B, 0x5E, 0x20));
    pill->setRadius(8);
    pill->setFixedSize(160, 36);
    QFont bold = pill->font();
    bold.setBold(true);
    pill->setFont(bold);
    row->addWidget(pill);
    expectReadableInBothModes(root.get(), [&] {
        EXPECT_EQ(pill->ink(), AppTheme::color(ColorRole::OnPrimary));
        const QImage shot = pill->grab().toImage();
        const auto near = [](const QColor &seen, const QColor &wanted) {
            return std::abs(seen.red() - wanted.red()) <= 6 && std::abs(seen.green() - wanted.green()) <= 6 &&
                   std::abs(seen.blue() - wanted.blue()) <= 6;
        };
        EXPECT_TRUE(near(shot.pixelColor(3, 18), QColor(0x43, 0xA0, 0x47))) << shot.pixelColor(3, 18).name().toStdString();
        EXPECT_TRUE(near(shot.pixelColor(156, 18), QColor(0x1B, 0x5E, 0x20))) << shot.pixelColor(156, 18).name().toStdString();
    });
}

} // namespace
