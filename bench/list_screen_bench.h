#pragma once

// What the benchmarks of list screens do as a user: draw, scroll, type and
// tap, without the test library (offscreen, on the one UI thread).

#include "bench_store.h"
#include "platform/log.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <functional>
#include <memory>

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

// The label of a figure timed at two sizes: `smallAims` at the size `small`,
// `largeAims` at the other.
inline const char *aimsAtSize(benchmark::State &state, int small, const char *smallAims, const char *largeAims)
{
    return state.range(0) == small ? smallAims : largeAims;
}

// Shows `screen` at a desktop size, paints it and lets its entrance settle.
inline void showListScreen(QWidget *screen, int width = 1200, int height = 900, int settleMs = 50)
{
    screen->resize(width, height);
    screen->show();
    drawNow(screen);
    settleFor(settleMs);
}

// A screen built from `args`, shown as above.
template <class Screen, class... Args>
std::unique_ptr<Screen> openListScreen(Args &&...args)
{
    auto screen = std::make_unique<Screen>(std::forward<Args>(args)...);
    showListScreen(screen.get());
    return screen;
}

// A first paint: the screen `make()` builds, shown at a desktop size and
// painted; deleting it again is not timed.
template <class Make>
void timeFirstPaints(benchmark::State &state, Make make, int width = 1200, int height = 900)
{
    for (auto _ : state) {
        QWidget *screen = make();
        screen->resize(width, height);
        screen->show();
        benchmark::DoNotOptimize(drawNow(screen));
        state.PauseTiming();
        delete screen;
        settleFor(10);
        state.ResumeTiming();
    }
}

// Each iteration `act()`, then `screen` painted.
template <class Act>
void timeRedraws(benchmark::State &state, QWidget *screen, Act act)
{
    for (auto _ : state) {
        act();
        benchmark::DoNotOptimize(drawNow(screen));
    }
}

// `letter` typed in `field` and taken back in turn, each to the painted screen.
inline void timeKeystrokes(benchmark::State &state, QWidget *screen, QLineEdit *field, const QString &letter)
{
    int turn = 0;
    timeRedraws(state, screen, [&] { keystroke(field, turn++ % 2 ? QString() : letter); });
}

// One page further down `area` (back to the top past its end), painted.
inline void timeScrolls(benchmark::State &state, QWidget *screen, QAbstractScrollArea *area)
{
    timeRedraws(state, screen, [area] { scrollOnePage(area); });
}

// A record stored (`store()`, not timed), then `reload()` and the painted screen.
template <class Store, class Reload>
void timeReloads(benchmark::State &state, QWidget *screen, Store store, Reload reload)
{
    for (auto _ : state) {
        state.PauseTiming();
        store();
        state.ResumeTiming();
        reload();
        benchmark::DoNotOptimize(drawNow(screen));
    }
}

// The main of a list-screen benchmark program: offscreen, the log silenced,
// `prepare()` (by default a temporary data directory), then every benchmark.
inline int runListBenchmarks(int argc, char **argv, const std::function<void()> &prepare = [] { openTemporaryBenchDataDir(); })
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Log::setSink([](const QString &) {});
    prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
