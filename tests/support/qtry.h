#pragma once

// QTest's waiting checks report through QTest's own log, which nobody reads
// under GoogleTest: a wait that timed out would return quietly and the test
// would pass. Every test program takes these instead (through the shared
// precompiled header): same names and use, but a time-out is a GoogleTest
// failure.
#include "core/dates/clock.h"

#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
// The core's tests build without the widget modules: charts' scenes exist
// only where widgets do.
#if __has_include(<QGraphicsView>)
#include <QGraphicsObject>
#include <QGraphicsScene>
#include <QGraphicsView>
#define TEVO_TEST_WIDGETS 1
#endif
#include <QSet>
#include <QTimer>
#include <functional>

namespace TestWait {
// Runs the event loop until `condition` holds or `timeoutMs` has passed;
// answers the last reading of the condition.
inline bool until(const std::function<bool()> &condition, int timeoutMs)
{
    if (condition())
        return true;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Events run for the whole slice (not once then a sleep, as
        // qWaitFor does): what one event posts, a widget shown by the layout
        // it joined, has happened when the condition holds.
        QTest::qWait(10);
        if (condition())
            return true;
    }
    return condition();
}

// Returns once the wall clock shows a later millisecond than at the call: for
// a test whose records are ordered or named by the time they were written.
inline void nextMillisecond()
{
    const qint64 now = Clock::millis();
    if (!QTest::qWaitFor([now] { return Clock::millis() > now; }, 1000))
        ADD_FAILURE() << "the clock did not move";
}

// Runs the event loop for `windowMs` and answers whether `condition` held
// all along (false as soon as it does not): for the few tests whose claim is
// that nothing happens within a stated time, the window being the claim.
inline bool holdsFor(const std::function<bool()> &condition, int windowMs)
{
    QDeadlineTimer deadline(windowMs);
    if (!condition())
        return false;
    (void)QTest::qWaitFor([&] { return !condition() || deadline.hasExpired(); }, windowMs + 1000);
    return condition();
}

// Runs the event loop until no single-shot timer of `intervalMs` under
// `context` is waiting, so that what it delays (a search once typing pauses,
// a reload after a burst of changes) has run; a time-out is a failure.
inline void debounced(const QObject *context, int intervalMs, int timeoutMs = 5000)
{
    const auto waiting = [context, intervalMs] {
        for (const QTimer *timer : context->findChildren<QTimer *>())
            if (timer->isActive() && timer->isSingleShot() && timer->interval() == intervalMs)
                return true;
        return false;
    };
    if (!until([&] { return !waiting(); }, timeoutMs))
        ADD_FAILURE() << "a " << intervalMs << " ms timer still waiting after " << timeoutMs << " ms";
    QCoreApplication::processEvents();
}

// The animations of a finite length running under `root`, the charts'
// scenes included (a busy indicator that loops forever is left out).
inline QList<QAbstractAnimation *> runningAnimations(const QObject *root)
{
    QList<QAbstractAnimation *> all = root->findChildren<QAbstractAnimation *>();
#ifdef TEVO_TEST_WIDGETS
    for (const QGraphicsView *view : root->findChildren<QGraphicsView *>()) {
        if (!view->scene())
            continue;
        for (QGraphicsItem *item : view->scene()->items())
            if (QGraphicsObject *object = item->toGraphicsObject())
                all += object->findChildren<QAbstractAnimation *>();
    }
#endif
    QList<QAbstractAnimation *> running;
    for (QAbstractAnimation *a : all)
        if (a->state() == QAbstractAnimation::Running && a->loopCount() >= 0 && !a->group())
            running.append(a);
    return running;
}

// Notes in `ended` when `a` ends, once (on `watcher`'s connections, which
// go with it): an animation that starts again as it ends is a pulse.
inline void noteEnd(QAbstractAnimation *a, QSet<const QAbstractAnimation *> &watched,
                    QSet<const QAbstractAnimation *> &ended, QObject &watcher)
{
    if (watched.contains(a))
        return;
    watched.insert(a);
    QObject::connect(a, &QAbstractAnimation::finished, &watcher, [&ended, a] { ended.insert(a); });
    // Another animation may come at the same address.
    QObject::connect(a, &QObject::destroyed, &watcher, [&watched, &ended, a] {
        watched.remove(a);
        ended.remove(a);
    });
}

// Waits for the sheets, pages and cards under `root` to end their
// animations, then lets the redraws and removals already posted run: before
// a picture is taken, a control is used or a redrawn screen is read. An
// animation that starts again each time it ends (a pulse while the screen
// lives) is waited for once. A time-out is a failure.
inline void settleAnimations(const QObject *root, int timeoutMs = 10000)
{
    if (!root) {
        ADD_FAILURE() << "nothing to wait for";
        return;
    }
    QSet<const QAbstractAnimation *> watched;
    QSet<const QAbstractAnimation *> ended;
    QObject watcher; // goes first, with the connections that note an end
    const auto settled = [&] {
        for (QAbstractAnimation *a : runningAnimations(root)) {
            if (ended.contains(a))
                continue;
            noteEnd(a, watched, ended, watcher);
            return false;
        }
        return true;
    };
    if (!until(settled, timeoutMs))
        ADD_FAILURE() << "animations still running after " << timeoutMs << " ms";
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
} // namespace TestWait

#undef QTRY_VERIFY_WITH_TIMEOUT
#undef QTRY_VERIFY
#undef QTRY_COMPARE_WITH_TIMEOUT
#undef QTRY_COMPARE

#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeout)                                                   \
    do {                                                                                          \
        if (!TestWait::until([&]() -> bool { return static_cast<bool>(expr); }, (timeout))) {     \
            ADD_FAILURE() << "Still false after " << (timeout) << " ms: " #expr;                  \
            return;                                                                               \
        }                                                                                         \
    } while (false)
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 5000)

#define QTRY_COMPARE_WITH_TIMEOUT(expr, expected, timeout)                                        \
    do {                                                                                          \
        if (!TestWait::until([&]() -> bool { return (expr) == (expected); }, (timeout))) {        \
            ADD_FAILURE() << "Still different after " << (timeout) << " ms: " #expr " == " #expected; \
            return;                                                                               \
        }                                                                                         \
    } while (false)
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, 5000)

// Fails when `expr` turns false at any point of the next `windowMs`.
#define EXPECT_STAYS(expr, windowMs)                                                                                   \
    EXPECT_TRUE(TestWait::holdsFor([&]() -> bool { return static_cast<bool>(expr); }, (windowMs)))                     \
        << "turned false within " << (windowMs) << " ms: " #expr
