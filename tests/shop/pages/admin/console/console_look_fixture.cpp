#include "console_look_fixture.h"

#include "shop/shop_look_fixture.h"
#include "shop/two_modes_fixture.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

void expectReadableInBothModes(QWidget *window, const QString &name, const std::function<void()> &settle)
{
    ASSERT_NE(window, nullptr);
    // A screen that builds itself again for the new look lets its cards
    // enter again: they are read once they are in.
    auto entering = [window] {
        for (EntranceAnimation *a : window->findChildren<EntranceAnimation *>())
            if (a->isVisible() && (!a->hasStarted() || a->isRunning()))
                return true;
        return false;
    };
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        SCOPED_TRACE(mode == ThemeMode::Dark ? "dark" : "light");
        applyThemeForTest(mode);
        if (settle)
            settle();
        EXPECT_TRUE(QTest::qWaitFor([&entering] { return !entering(); }, 5000)) << "a card still entering";
        settleLook(window);
        expectReadable(window, name, mode);
    }
    applyThemeForTest(ThemeMode::Light);
}
