#pragma once

#include "support/qtry.h"
#include "ui/entrance_animations.h"

#include <QApplication>
#include <QWidget>

namespace TestWait {
// What the screens' fixtures wait for after a tap, a push or a change of the
// boxes: what is posted has run and the sheets, pages and cards of every
// shown window have ended their animations, those that begin once drawn
// included. No fixed time: a test that reads what a timer or a worker brings
// waits for that itself. The windows are asked for again at each look, since
// a closing one may be gone.
inline void windowsAtRest(int timeoutMs = 10000)
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QSet<const QAbstractAnimation *> watched;
    QSet<const QAbstractAnimation *> ended;
    QObject watcher; // goes first, with the connections that note an end
    const auto running = [&]() -> QAbstractAnimation * {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (!window->isVisible())
                continue;
            for (QAbstractAnimation *a : runningAnimations(window))
                if (!ended.contains(a))
                    return a;
        }
        return nullptr;
    };
    // An entrance in view begins after the frame that shows it.
    const auto entering = [] {
        for (QWidget *window : QApplication::topLevelWidgets())
            for (const EntranceAnimation *e : window->findChildren<EntranceAnimation *>())
                if (!e->hasStarted() && e->isVisible() && !e->visibleRegion().isEmpty())
                    return true;
        return false;
    };
    const auto rested = [&] {
        if (entering())
            return false;
        QAbstractAnimation *a = running();
        if (!a)
            return true;
        noteEnd(a, watched, ended, watcher);
        return false;
    };
    if (!until(rested, timeoutMs))
        ADD_FAILURE() << "animations still running after " << timeoutMs << " ms";
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
} // namespace TestWait
