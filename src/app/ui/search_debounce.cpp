/*
 * Wires a line edit to a restartable timer, so edits at 0, 100 and 150 ms lead to one callback
 * near 350 ms.
 */
#include "ui/search_debounce.h"

#include <QLineEdit>

namespace SearchDebounce {

QTimer *attach(QLineEdit *field, QObject *context, std::function<void()> apply)
{
    auto *timer = new QTimer(context);
    timer->setObjectName(QStringLiteral("searchDebounce"));
    timer->setSingleShot(true);
    timer->setInterval(delayMs);
    // With `context` as receiver, the callback is disconnected once that object is destroyed.
    QObject::connect(timer, &QTimer::timeout, context, std::move(apply));
    QObject::connect(field, &QLineEdit::textChanged, timer, qOverload<>(&QTimer::start));
    return timer;
}

} // namespace SearchDebounce
