#include "ui/still_shown.h"
#include "ui_fixture.h"

#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(StillShown, GuardedAnswerSkipsAClosedScreen)
{
    NavigatorWindow w;
    w.navigator->push(colourPage(QStringLiteral("home"), Qt::darkBlue));
    QWidget *screen = colourPage(QStringLiteral("screen"), Qt::gray);
    auto *label = screen->findChild<QLabel *>();
    w.navigator->push(screen);

    int answers = 0;
    auto answer = StillShown::guard(label, [&answers](const QString &text) {
        EXPECT_EQ(text, QStringLiteral("ok"));
        ++answers;
    });
    answer(QStringLiteral("ok"));
    EXPECT_EQ(answers, 1);

    w.navigator->pop();
    // Still alive during its closing transition, but no longer shown.
    EXPECT_NE(w.navigator->findChild<QWidget *>(QStringLiteral("screen")), nullptr);
    answer(QStringLiteral("ok"));
    EXPECT_EQ(answers, 1);
    QTRY_VERIFY(w.navigator->findChild<QWidget *>(QStringLiteral("screen")) == nullptr);
    answer(QStringLiteral("ok"));
    EXPECT_EQ(answers, 1);
}

TEST(AfterFirstFrame, RunsOnceAfterTheFirstShow)
{
    QWidget window;
    int calls = 0;
    afterFirstFrame(&window, [&calls] { ++calls; });
    // The claim is a time: nothing runs while the window is never shown.
    EXPECT_TRUE(TestWait::holdsFor([&calls] { return calls == 0; }, 20));
    window.show();
    EXPECT_EQ(calls, 0); // not from inside show()
    QTRY_COMPARE(calls, 1);
    window.hide();
    window.show();
    // The claim is a time: showing it again runs nothing more.
    EXPECT_TRUE(TestWait::holdsFor([&calls] { return calls == 1; }, 20));

    // Already shown: queued for the next turn.
    afterFirstFrame(&window, [&calls] { ++calls; });
    EXPECT_EQ(calls, 1);
    QTRY_COMPARE(calls, 2);
}

TEST(AfterFirstFrame, NothingRunsForAWidgetGoneBeforeTheNextTurn)
{
    auto *widget = new QWidget;
    int calls = 0;
    afterFirstFrame(widget, [&calls] { ++calls; });
    widget->show();
    delete widget;
    // The claim is a time: a widget deleted before its frame runs nothing.
    EXPECT_TRUE(TestWait::holdsFor([&calls] { return calls == 0; }, 30));
}

} // namespace
