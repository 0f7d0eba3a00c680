#include "console_look_fixture.h"

#include "shop/two_modes_fixture.h"

#include <QApplication>
#include <gtest/gtest.h>

void expectReadableInBothModes(QWidget *window, const QString &name, const std::function<void()> &settle)
{
    ASSERT_NE(window, nullptr);
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        SCOPED_TRACE(mode == ThemeMode::Dark ? "dark" : "light");
        applyThemeForTest(mode);
        if (settle)
            settle();
        // The repaints and relayouts the change of look posted.
        QCoreApplication::sendPostedEvents();
        QApplication::processEvents();
        expectReadable(window, name, mode);
    }
    applyThemeForTest(ThemeMode::Light);
}
