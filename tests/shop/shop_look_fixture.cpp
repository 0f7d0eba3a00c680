/*
 * Shows a screen in the light and then the dark mode and checks that its texts can be read. The
 * look belongs to the whole application, so it goes on before `open` builds the window and comes
 * off after both modes are done. settleLook must run before texts are measured or grabbed, or a
 * page in mid-slide would be judged.
 */
#include "shop_look_fixture.h"

#include "support/grab.h"
#include "support/theme_check.h"
#include "ui/navigator.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QPalette>
#include <QTest>
#include <gtest/gtest.h>

void settleLook(QWidget *window)
{
    if (!window)
        return;
    // Only the two named animations count; waiting for one that runs without end would use up the
    // 5000 ms and fail.
    auto moving = [window] {
        for (Navigator *nav : window->findChildren<Navigator *>())
            if (nav->isTransitioning())
                return true;
        // A sheet rising, a card fading in.
        for (QAbstractAnimation *a : window->findChildren<QAbstractAnimation *>())
            if (a->state() == QAbstractAnimation::Running
                && (a->objectName() == QLatin1String("bottomSheetEnter") || a->objectName() == QLatin1String("entranceAnimation")))
                return true;
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor([&moving] { return !moving(); }, 5000)) << "a page still moving";
    QApplication::processEvents();
}

void expectReadableInBothModes(const QString &name, const std::function<QWidget *(ThemeMode)> &open)
{
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        const QString shot = name + (mode == ThemeMode::Dark ? QStringLiteral("_dark") : QStringLiteral("_light"));
        SCOPED_TRACE(shot.toStdString());
        applyThemeForTest(mode);
        QWidget *window = open(mode);
        ASSERT_NE(window, nullptr);
        settleLook(window);
        const QStringList unreadable = unreadableTexts(window);
        EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(grabToPng(window, shot).isEmpty());
    }
    clearLookForTest();
}

void clearLookForTest()
{
    qApp->setStyleSheet(QString());
    // A default palette drops the colours set for the mode.
    qApp->setPalette(QPalette());
    AppTheme::resetForTests();
    QApplication::processEvents();
}
