#pragma once

#include "support/grab.h"
#include "support/theme_check.h"
#include "support/wait_for.h"

#include "ui/app_theme.h"
#include "ui/entrance_animations.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QPalette>
#include <functional>
#include <gtest/gtest.h>

// Every text of `root` reads on what lies behind it in `mode`, and its
// picture is kept as <name>_light or <name>_dark.
inline void expectReadable(QWidget *root, const QString &name, ThemeMode mode)
{
    const QStringList unreadable = unreadableTexts(root);
    EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join('\n').toStdString();
    EXPECT_FALSE(grabToPng(root, name + (mode == ThemeMode::Dark ? "_dark" : "_light")).isEmpty());
}

// Back to the look the application starts with.
inline void resetLookForTest()
{
    qApp->setStyleSheet(QString());
    qApp->setPalette(QPalette());
    AppTheme::resetForTests();
}

// A screen as a user gets it, in the light and in the dark: every text
// reads on what lies behind it, and each pair of pictures is kept
// (<screen>_light, <screen>_dark). `Base` is a fixture with a window
// (`host`) and its navigator.
template <class Base>
class TwoModesFixture : public Base
{
protected:
    void TearDown() override
    {
        Base::TearDown();
        resetLookForTest();
    }

    // Opens a screen anew in each mode, on a window of its own.
    void inBothModes(const QString &name, const std::function<void()> &open)
    {
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            SCOPED_TRACE(mode == ThemeMode::Dark ? "dark" : "light");
            this->host.reset();
            this->navigator = nullptr;
            applyThemeForTest(mode);
            open();
            if (this->HasFatalFailure())
                return;
            WAIT_FOR(settled(), 5000);
            expectReadable(this->host.get(), name, mode);
        }
    }
    // No page slides and no card is still entering.
    bool settled() const
    {
        if (this->navigator && this->navigator->isTransitioning())
            return false;
        for (EntranceAnimation *a : this->host->template findChildren<EntranceAnimation *>())
            if (a->isVisible() && (!a->hasStarted() || a->isRunning()))
                return false;
        return true;
    }
};
