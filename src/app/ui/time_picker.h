#pragma once

#include <QTime>
#include <functional>
#include <optional>

class QWidget;

// The hour-and-minute picker of the forms: a dialog over the pages with a
// 24-hour time field, "Annuler" and "OK". `done` gets the chosen time
// (seconds 0), or nothing when the dialog was dismissed; it is never called
// when `context` is gone.
// Object names for tests: "timePickerDialog", "timePickerEdit",
// "timePickerOk", "timePickerCancel".
namespace TimePicker {

using Done = std::function<void(const std::optional<QTime> &time)>;

void pick(QWidget *context, const QTime &initial, Done done);

} // namespace TimePicker
