#include "core/dates/clock.h"
#include "ui/date_picker.h"

#include "ui_fixture.h"

#include <QCalendarWidget>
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
    DatePicker::pick(w.navigator, QDate(), QDate(), QDate(), [&](const std::optional<QDate> &d) { answer = d; });
    QTRY_VERIFY(shownDatePicker(w.window.get()) != nullptr);
    EXPECT_EQ(shownDatePicker(w.window.get())->selectedDate(), Clock::today());
    QTest::mouseClick(w.window->findChild<QPushButton *>(QStringLiteral("datePickerCancel")), Qt::LeftButton);
    QTRY_VERIFY(answer.has_value());
    EXPECT_FALSE(answer->has_value());
}
