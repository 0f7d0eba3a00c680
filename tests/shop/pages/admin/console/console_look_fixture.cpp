#include "console_look_fixture.h"

#include "support/grab.h"
#include "support/theme_check.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

void expectReadableInBothModes(QWidget *window, const QString &name, const std::function<void()> &settle)
{
    ASSERT_NE(window, nullptr);
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        const bool dark = mode == ThemeMode::Dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        applyThemeForTest(mode);
        if (settle)
            settle();
        QTest::qWait(50);
        QApplication::processEvents();
        const QStringList unreadable = unreadableTexts(window);
        EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(grabToPng(window, name + (dark ? QStringLiteral("_dark") : QStringLiteral("_light"))).isEmpty());
    }
    applyThemeForTest(ThemeMode::Light);
}
