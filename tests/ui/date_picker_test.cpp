/*
 * Opens DatePicker through a real navigator window and checks its range, language, answer and
 * layout. Each test calls pick, waits for the calendar to appear in the window, then acts on it or
 * measures it. The answer comes back through a callback, so the tests wait for that as well.
 */
#include "core/dates/clock.h"
#include "ui/date_picker.h"

#include "ui/app_theme.h"

#include "ui_fixture.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QTableView>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {
QCalendarWidget *shownDatePicker(QWidget *window)
{
    return window->findChild<QCalendarWidget *>(QStringLiteral("datePickerCalendar"));
}
} // namespace

TEST(DatePicker, opensBoundedInFrenchAndHandsBackTheChosenDay)
{
    NavigatorWindow w;
    // The outer optional tells whether the callback ran, the inner one whether a day was chosen. A
    // cancel is therefore a set outer value holding an empty inner one.
    std::optional<std::optional<QDate>> answer;
    const QDate first(2020, 1, 1);
    const QDate last(2026, 12, 31);
    DatePicker::pick(w.navigator, QDate(2019, 5, 5), first, last, [&](const std::optional<QDate> &d) { answer = d; });
    QCalendarWidget *calendar = nullptr;
    QTRY_VERIFY((calendar = shownDatePicker(w.window.get())) != nullptr);
    EXPECT_EQ(calendar->selectedDate(), first) << "an initial day before the range opens on its first day";
    EXPECT_EQ(calendar->minimumDate(), first);
    EXPECT_EQ(calendar->maximumDate(), last);
    EXPECT_EQ(calendar->locale().language(), QLocale::French);
    calendar->setSelectedDate(QDate(2024, 2, 29));
    auto *ok = w.window->findChild<QPushButton *>(QStringLiteral("datePickerOk"));
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
    QTRY_VERIFY(answer.has_value());
    EXPECT_EQ(*answer, std::optional<QDate>(QDate(2024, 2, 29)));
}

TEST(DatePicker, cancelGivesNothing)
{
    NavigatorWindow w;
    std::optional<std::optional<QDate>> answer;
    // Null dates for the initial day and both bounds: the picker opens on today.
    DatePicker::pick(w.navigator, QDate(), QDate(), QDate(), [&](const std::optional<QDate> &d) { answer = d; });
    QTRY_VERIFY(shownDatePicker(w.window.get()) != nullptr);
    EXPECT_EQ(shownDatePicker(w.window.get())->selectedDate(), Clock::today());
    QTest::mouseClick(w.window->findChild<QPushButton *>(QStringLiteral("datePickerCancel")), Qt::LeftButton);
    QTRY_VERIFY(answer.has_value());
    EXPECT_FALSE(answer->has_value());
}

// A month spreads over six weeks at most: all six rows are on screen whole,
// the last one too, in the application's own font.
TEST(DatePicker, everyWeekOfTheMonthIsShownWhole)
{
    AppTheme::applyToApplication();
    NavigatorWindow w({1000, 900});
    DatePicker::pick(w.navigator, QDate(2026, 11, 15), {}, {}, [](const std::optional<QDate> &) {});
    QCalendarWidget *calendar = nullptr;
    QTRY_VERIFY((calendar = shownDatePicker(w.window.get())) != nullptr);
    auto *view = calendar->findChild<QTableView *>();
    ASSERT_NE(view, nullptr);
    QTRY_VERIFY(view->isVisible());
    // Row positions are measured only once the opening animations have settled, as the layout may
    // still move before that.
    TestWait::settleAnimations(w.window.get());
    const int rows = view->model()->rowCount();
    ASSERT_GE(rows, 7); // the day names and six weeks
    // Lower edge of the last row in viewport coordinates: its top plus its height. Beyond the
    // viewport's height, part of the row would be hidden.
    const int bottom = view->rowViewportPosition(rows - 1) + view->rowHeight(rows - 1);
    EXPECT_LE(bottom, view->viewport()->height()) << "the last week is cut";
}
