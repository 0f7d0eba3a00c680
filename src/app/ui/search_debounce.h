#pragma once

#include <QTimer>
#include <functional>

class QLineEdit;

// A search field that filters once typing pauses: each edit restarts a
// short single-shot timer (a child of `context`), and `apply` runs when it
// fires, so a word typed quickly filters once, not once per letter.
namespace SearchDebounce {

constexpr int delayMs = 200;

QTimer *attach(QLineEdit *field, QObject *context, std::function<void()> apply);

} // namespace SearchDebounce
