#pragma once

// What the benchmarks of list screens do as a user: draw, scroll, type and
// tap, without the test library (offscreen, on the one UI thread).

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <functional>

// Runs what is queued, then paints `w` whole (what a screen shows next).
inline QSize drawNow(QWidget *w)
{
    QCoreApplication::processEvents();
    return w->grab().size();
}

// Runs the queued events for `ms` milliseconds (timers and deferred deletes).
inline void settleFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } while (clock.elapsed() < ms);
}

// The scrolling area that shows `w`: `w` itself, else its nearest ancestor.
inline QAbstractScrollArea *scrollAreaOf(QWidget *w)
{
    for (QWidget *at = w; at; at = at->parentWidget())
        if (auto *area = qobject_cast<QAbstractScrollArea *>(at))
            return area;
    return nullptr;
}

// The first child of `root` named `name` that is shown, or nullptr.
template <class T = QWidget>
T *shownChild(QWidget *root, const QString &name)
{
    for (T *w : root->findChildren<T *>(name))
        if (w->isVisible())
            return w;
    return nullptr;
}

// One page further down; back to the top past the end.
inline void scrollOnePage(QAbstractScrollArea *area)
{
    if (!area)
        return;
    QScrollBar *bar = area->verticalScrollBar();
    const int next = bar->value() + std::max(1, bar->pageStep());
    bar->setValue(next > bar->maximum() ? 0 : next);
}

// A keystroke: one letter typed at the end, or the last one taken back,
// then the search it starts, run at once rather than after the typing pause
// (the pause is the user's time, not the screen's).
inline void keystroke(QLineEdit *field, const QString &letter)
{
    if (!field)
        return;
    if (letter.isEmpty())
        field->backspace();
    else
        field->insert(letter);
    for (QTimer *pause : field->window()->findChildren<QTimer *>(QStringLiteral("searchDebounce"))) {
        if (!pause->isActive())
            continue;
        const int interval = pause->interval();
        pause->start(0);
        while (pause->isActive())
            QCoreApplication::processEvents();
        pause->setInterval(interval);
    }
}

// A tap (left press and release) in the middle of `w`.
inline void tap(QWidget *w)
{
    if (!w)
        return;
    const QPointF at = QRectF(w->rect()).center();
    const QPointF global = w->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
}
