#pragma once

#include <QString>

class QLabel;
class QWidget;

// A field of a form as every form reads it: its label above it, then the
// line that says what is wrong with it, when the form has one.
namespace LabelledRow {

// The label, `input` and `error` (none when null) in one widget that owns them.
QWidget *build(const QString &label, QWidget *input, QLabel *error = nullptr);

// The error line that goes under a field: hidden until it has something to say.
QLabel *errorLine(const QString &objectName, QWidget *parent = nullptr);

} // namespace LabelledRow
