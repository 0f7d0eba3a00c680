#pragma once

#include <functional>

class QWidget;

// What a form holds that only the user's typing put there: Escape or a
// click beside a sheet must not throw it away unasked. A field the screen
// filled itself counts only once the user changes it; a search field is
// never worth a question.
namespace TypedInput {

// True when the user typed into a text field of `root` since it was filled.
bool typedIn(const QWidget *root);

// Runs `drop` at once when nothing was typed in `root`; else asks first,
// over `context`, and runs it only when the user chooses to drop the input.
void confirmDrop(QWidget *context, const QWidget *root, std::function<void()> drop);

} // namespace TypedInput
