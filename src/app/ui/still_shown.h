#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <utility>

// Async answers (requests, timers, worker results) come back after the user
// may have left the screen that asked. Each guards its touch of the screen
// with these: a screen counts as shown while it exists and neither it nor
// a widget holding it has been closed by the navigator or a modal layer.
namespace StillShown {

bool isShown(const QWidget *widget);
// Called by whoever removes a screen, before it is actually deleted.
void markClosed(QWidget *widget);

// `fn` wrapped so that it runs only while `widget` is still shown.
template <typename Fn>
auto guard(QWidget *widget, Fn fn)
{
    return [watched = QPointer<QWidget>(widget), fn = std::move(fn)](auto &&...args) mutable {
        if (isShown(watched.data()))
            fn(std::forward<decltype(args)>(args)...);
    };
}

} // namespace StillShown

// Runs `callback` once, on the next turn of the event loop after `widget`
// is first shown (at once queued when it already is), and only if the widget
// is still shown then.
void afterFirstFrame(QWidget *widget, std::function<void()> callback);
