#pragma once

#include "support/grab.h"
#include "support/theme_check.h"
#include "ui/app_theme.h"

#include <QApplication>
#include <QPalette>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

// What a screen opened for a look check hands back: the widget whose texts
// are read (the window, or the sheet over it) and the one grabbed.
struct LookShot
{
    QWidget *read = nullptr;
    QWidget *grabbed = nullptr;
};

// Opens a screen afresh in the light and in the dark look: every text of
// what `open` hands back reads on what lies behind it, and a picture of
// each look is kept as <name>_light and <name>_dark. `close` ends the
// screen before the next look.
inline void checkBothModes(const QString &name, const std::function<LookShot()> &open, const std::function<void()> &close)
{
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        const bool dark = mode == ThemeMode::Dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        applyThemeForTest(mode);
        const LookShot shot = open();
        QApplication::processEvents();
        EXPECT_NE(shot.read, nullptr);
        EXPECT_NE(shot.grabbed, nullptr);
        if (shot.read && shot.grabbed) {
            const QStringList unreadable = unreadableTexts(shot.read);
            EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join(QLatin1Char('\n')).toStdString();
            EXPECT_FALSE(grabToPng(shot.grabbed, name + (dark ? QStringLiteral("_dark") : QStringLiteral("_light"))).isEmpty());
        }
        close();
    }
}

// Leaves the application as a test found it: no look applied.
inline void clearLook()
{
    qApp->setStyleSheet(QString());
    qApp->setPalette(QPalette());
    AppTheme::resetForTests();
}
