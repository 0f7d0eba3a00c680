#pragma once

#include <QDate>
#include <QTime>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

// The calendar date picker of the forms: a dialog over the pages with a
// French (fr_FR) month calendar bounded by `first` and `last`, "Annuler" and
// "OK". `done` gets the chosen day, or nothing when the dialog was dismissed;
// it is never called when `context` is gone.
// Object names for tests: "datePickerDialog", "datePickerCalendar",
// "datePickerOk", "datePickerCancel".
namespace DatePicker {

using Done = std::function<void(const std::optional<QDate> &date)>;

void pick(QWidget *context, const QDate &initial, const QDate &first, const QDate &last, Done done,
          const QString &title = QString());

} // namespace DatePicker

// The hour-and-minute picker of the forms: the same dialog with a 24-hour
// time field. `done` gets the chosen time (seconds 0), or nothing.
// Object names for tests: "timePickerDialog", "timePickerEdit",
// "timePickerOk", "timePickerCancel".
namespace TimePicker {

using Done = std::function<void(const std::optional<QTime> &time)>;

void pick(QWidget *context, const QTime &initial, Done done);

} // namespace TimePicker
