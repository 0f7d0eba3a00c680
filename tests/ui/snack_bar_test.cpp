#include "support/grab.h"
#include "support/theme_check.h"
#include "ui/modal_layer.h"
#include "ui/snack_bar.h"
#include "ui/style.h"
#include "ui_fixture.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <cstring>
#include <memory>
#include <vector>
#include <gtest/gtest.h>

namespace {

struct KindCase {
    SnackBar::Kind kind;
    QRgb colour; // the same in both modes
    const char *name;
};

class SnackBarKinds : public ::testing::TestWithParam<KindCase> {};

// Shown over a page of the mode with an action, in each mode: its fill,
// its text and its button read, and it sits at the bottom centre.
TEST_P(SnackBarKinds, PaintsItsColourAndReadsInBothModes)
{
    const ThemeMode before = AppTheme::themeMode();
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        const QString modeName = mode == ThemeMode::Dark ? QStringLiteral("dark") : QStringLiteral("light");
        SCOPED_TRACE(modeName.toStdString());
        applyThemeForTest(mode);
        NavigatorWindow w;
        auto *page = new QWidget;
        page->setObjectName(QStringLiteral("home"));
        Style::setSurface(page, Style::Surface::Page);
        w.navigator->push(page);
        SnackBar *bar = showSnackBar(w.navigator, QStringLiteral("Vente enregistrée avec succès"), GetParam().kind);
        ASSERT_NE(bar, nullptr);
        bar->setAction(QStringLiteral("Réessayer"), [] {});
        EXPECT_EQ(bar->kind(), GetParam().kind);
        EXPECT_EQ(SnackBar::colorFor(GetParam().kind), QColor::fromRgba(GetParam().colour));
        auto *action = bar->findChild<QPushButton *>(QStringLiteral("snackBarAction"));
        ASSERT_NE(action, nullptr);
        QTRY_VERIFY(bar->isVisible() && action->isVisible());
        const QImage image = bar->grab().toImage();
        // Inside the rounded corners, left of the text.
        EXPECT_EQ(image.pixelColor(6, image.height() / 2), QColor::fromRgba(GetParam().colour));
        const QStringList unreadable = unreadableTexts(w.window.get());
        EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join('\n').toStdString();
        // Bottom centre of the window, inside it.
        EXPECT_NEAR(bar->geometry().center().x(), 400, 1);
        EXPECT_LT(bar->geometry().bottom(), 600);
        EXPECT_GT(bar->geometry().top(), 450);
        EXPECT_FALSE(grabToPng(w.window.get(), QStringLiteral("snack_bar_%1_%2").arg(QLatin1String(GetParam().name), modeName))
                         .isEmpty());
    }
    applyThemeForTest(before);
}

INSTANTIATE_TEST_SUITE_P(Table, SnackBarKinds, ::testing::Values(
    KindCase{SnackBar::Kind::Error, 0xFFD32F2F, "error"},
    KindCase{SnackBar::Kind::Success, 0xFF388E3C, "success"},
    KindCase{SnackBar::Kind::Warning, 0xFFE65100, "warning"},
    KindCase{SnackBar::Kind::Info, 0xFF2A2A2A, "info"}));

TEST(SnackBar, GoesAwayByItself)
{
    NavigatorWindow w;
    QPointer<SnackBar> bar = showSnackBar(w.navigator, QStringLiteral("Hors ligne"), SnackBar::Kind::Warning, 400);
    QSignalSpy dismissed(bar.data(), &SnackBar::dismissed);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(SnackBar::current(w.navigator), bar.data());
    // Shown for its 400 ms: still there well within them.
    EXPECT_STAYS(dismissed.count() == 0, 50);
    QTRY_VERIFY(bar.isNull());
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_EQ(SnackBar::current(w.navigator), nullptr);
}

TEST(SnackBar, DefaultsToFourSeconds)
{
    NavigatorWindow w;
    SnackBar *bar = SnackBars::error(w.navigator, QStringLiteral("Erreur"));
    EXPECT_EQ(bar->durationMs(), 4000);
    EXPECT_EQ(bar->text(), QStringLiteral("Erreur"));
}

TEST(SnackBar, ANewOneReplacesTheOneShown)
{
    NavigatorWindow w;
    QPointer<SnackBar> first = SnackBars::info(w.navigator, QStringLiteral("Premier"));
    SnackBar *second = SnackBars::success(w.navigator, QStringLiteral("Second"));
    EXPECT_TRUE(first.isNull() || first->isDismissed());
    EXPECT_EQ(SnackBar::current(w.navigator), second);
    QTRY_VERIFY(first.isNull());
    EXPECT_EQ(w.window->findChildren<SnackBar *>().size(), 1);
}

TEST(SnackBar, ActionRunsAndCloses)
{
    NavigatorWindow w;
    QPointer<SnackBar> bar = SnackBars::error(w.navigator, QStringLiteral("Échec de l'envoi"));
    int retries = 0;
    bar->setAction(QStringLiteral("Réessayer"), [&retries] { ++retries; });
    auto *action = bar->findChild<QPushButton *>(QStringLiteral("snackBarAction"));
    ASSERT_NE(action, nullptr);
    QTest::mouseClick(action, Qt::LeftButton);
    EXPECT_EQ(retries, 1);
    QTRY_VERIFY(bar.isNull());
}

// The counter's "OK" on a refused sale, then the user switches the look:
// the application's restyle must not reach the closed bar's button. What
// the button leaves is taken and scribbled over before the look changes,
// as a busy program would, so that a stale reference crashes at once
// instead of reading memory that happens to be intact.
TEST(SnackBar, ALookChangedAfterABarWithAnActionClosedRestylesTheApplication)
{
    const ThemeMode before = AppTheme::themeMode();
    applyThemeForTest(ThemeMode::Light);
    std::vector<std::unique_ptr<char[]>> scribbles;
    {
        NavigatorWindow w;
        w.navigator->push(colourPage(QStringLiteral("home"), Qt::white));
        QPointer<SnackBar> bar = SnackBars::error(w.navigator, QStringLiteral("Veuillez ouvrir une caisse"));
        int first = 0;
        int second = 0;
        bar->setAction(QStringLiteral("OK"), [&first] { ++first; });
        // A new label takes the place of the first one, and of its tap.
        bar->setAction(QStringLiteral("Fermer"), [&second] { ++second; });
        auto *action = bar->findChild<QPushButton *>(QStringLiteral("snackBarAction"));
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), QStringLiteral("Fermer"));
        QTRY_VERIFY(action->isVisible());
        EXPECT_FALSE(bar->grab().isNull());
        QTest::mouseClick(action, Qt::LeftButton);
        EXPECT_EQ(first, 0);
        EXPECT_EQ(second, 1);
        QTRY_VERIFY(bar.isNull());
        for (int i = 0; i < 4096; ++i) {
            scribbles.emplace_back(new char[sizeof(QPushButton)]);
            std::memset(scribbles.back().get(), 0xA5, sizeof(QPushButton));
        }
    }
    applyThemeForTest(ThemeMode::Dark);
    applyThemeForTest(ThemeMode::Light);
    scribbles.clear();
    applyThemeForTest(before);
}

TEST(SnackBar, APagePushedOverItsScreenHidesItAndAClosingScreenLeavesItToTheOneBelow)
{
    // The window itself is the navigator: the bar is one of its children.
    Navigator navigator;
    navigator.resize(800, 600);
    navigator.show();
    QWidget *home = colourPage(QStringLiteral("home"), Qt::white);
    navigator.push(home);
    QPointer<SnackBar> bar = SnackBars::info(&navigator, QStringLiteral("Synchronisation terminée"));
    QWidget *next = colourPage(QStringLiteral("next"), Qt::darkGreen);
    navigator.push(next);
    ASSERT_FALSE(bar.isNull());
    EXPECT_FALSE(bar->isVisible()) << "it would lie over the new screen's buttons";
    EXPECT_NE(navigator.childAt(bar->geometry().center()), bar.data());
    navigator.pop();
    EXPECT_TRUE(bar->isVisible()) << "its own screen is back";

    // A screen that closes leaves its message to the one it returns to.
    navigator.push(colourPage(QStringLiteral("form"), Qt::darkBlue));
    QPointer<SnackBar> result = SnackBars::success(navigator.currentPage(), QStringLiteral("Enregistré"));
    navigator.pop();
    TestWait::settleAnimations(navigator.window());
    ASSERT_FALSE(result.isNull());
    EXPECT_TRUE(result->isVisible());
    EXPECT_EQ(SnackBar::current(&navigator), result.data());
}

TEST(SnackBar, ASheetOpenedAfterItLiesOverIt)
{
    NavigatorWindow w;
    w.navigator->push(colourPage(QStringLiteral("home"), Qt::white));
    SnackBar *bar = SnackBars::warning(w.navigator->currentPage(), QStringLiteral("Bluetooth non activé"));
    auto *content = new QPushButton(QStringLiteral("Annuler"));
    content->setMinimumHeight(120);
    BottomSheet *sheet = BottomSheet::open(w.navigator->currentPage(), content);
    ASSERT_NE(sheet, nullptr);
    TestWait::settleAnimations(w.window.get());
    const QPoint where = bar->geometry().center();
    ASSERT_TRUE(content->rect().contains(content->mapFrom(w.window.get(), bar->mapTo(w.window.get(), bar->rect().center()))));
    EXPECT_EQ(w.window->childAt(bar->mapTo(w.window.get(), bar->rect().center())), content) << where.y();

    // A message of the sheet itself shows over it.
    SnackBar *own = SnackBars::error(content, QStringLiteral("Échec"));
    TestWait::settleAnimations(w.window.get());
    EXPECT_EQ(w.window->childAt(own->mapTo(w.window.get(), QPoint(4, own->height() / 2))), own);
}

} // namespace
