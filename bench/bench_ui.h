#pragma once

// Driving a screen offscreen the way a user does (clicks, keys, resizes),
// and the two clocks its benchmarks read: the wall clock for a first paint
// (what the user waits for) and the UI thread's CPU time for a tap, a key
// or a redraw (how long the screen is frozen; the wait of a debounce timer
// costs no CPU and is not counted).
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

// CPU time of the calling thread, in nanoseconds.
inline qint64 benchThreadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Runs the event loop for `ms` milliseconds, then deletes what was left
// for deletion, so that the next measure starts from a quiet screen.
inline void benchSettle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Runs the event loop until `done` holds or `timeoutMs` passed; whether it
// held. `done` is asked every `pollMs`: 1 for a wall-clock measure, more
// for a CPU-time measure (each look costs CPU of its own).
inline bool benchWaitUntil(const std::function<bool()> &done, int timeoutMs, int pollMs = 1)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(pollMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// A left click in the middle of `w`.
inline void benchClick(QWidget *w)
{
    if (!w)
        return;
    const QPointF local(w->width() / 2.0, w->height() / 2.0);
    const QPointF global = w->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
}

// One key typed into `w`: a character, or Backspace when `text` is empty.
inline void benchKey(QWidget *w, const QString &text)
{
    if (!w)
        return;
    const int key = text.isEmpty() ? int(Qt::Key_Backspace) : int(text.at(0).toUpper().unicode());
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(w, &release);
}

// The first child of `root` (in creation order) whose objectName starts
// with `prefix` and that is shown; nullptr when there is none.
template <class T = QWidget>
T *benchFindShown(QWidget *root, const QString &prefix)
{
    if (!root)
        return nullptr;
    for (T *w : root->findChildren<T *>())
        if (w->objectName().startsWith(prefix) && w->isVisible())
            return w;
    return nullptr;
}

// UI-thread CPU time, in seconds, of `act` followed by `settleMs` of the
// event loop (the redraws it posted, a debounce, the deletions).
inline double benchCpuSeconds(const std::function<void()> &act, int settleMs)
{
    const qint64 start = benchThreadCpuNs();
    act();
    benchSettle(settleMs);
    return double(benchThreadCpuNs() - start) / 1e9;
}

// A time budget for the iterations of one benchmark: a screen that was very
// slow before a change must not keep a run busy for hours. Once the budget
// is spent, an iteration is no longer run and counts as the mean of those
// that were; the counter "measured" says how many were.
class BenchBudget
{
public:
    explicit BenchBudget(int seconds) : m_budgetMs(qint64(seconds) * 1000) { m_clock.start(); }

    // The seconds `measure` reports, or the mean so far once the budget is spent.
    double run(const std::function<double()> &measure)
    {
        if (m_measured > 0 && m_clock.elapsed() > m_budgetMs)
            return m_sum / m_measured;
        const double seconds = measure();
        m_sum += seconds;
        ++m_measured;
        return seconds;
    }
    void report(benchmark::State &state) const { state.counters["measured"] = m_measured; }

private:
    QElapsedTimer m_clock;
    qint64 m_budgetMs;
    double m_sum = 0;
    int m_measured = 0;
};

// A screen whose add-products dialog the benchmarks open and close:
// `openDialog()` asks the screen for it and waits until it is shown and
// painted, `closeDialog()` taps its button named `cancel`.
template <class Screen>
struct BenchAddDialogHost
{
    std::unique_ptr<Screen> editor;
    QString cancel;

    QWidget *dialog() const { return benchFindShown(editor.get(), QStringLiteral("addProductsDialog")); }
    bool openDialog()
    {
        editor->showAddProductsDialog();
        const bool shown = benchWaitUntil([this] { return dialog() != nullptr; }, 600000);
        editor->repaint();
        return shown;
    }
    void closeDialog()
    {
        benchClick(benchFindShown<QPushButton>(editor.get(), cancel));
        benchSettle(50);
    }
};

// A dialog's first paint, the wall clock from `open.openDialog()` to the
// painted dialog, each iteration closing it again (untimed).
template <class Opener>
void benchDialogFirstPaint(benchmark::State &state, Opener &open, const QString &aims)
{
    BenchBudget budget(60);
    for (auto _ : state) {
        state.SetIterationTime(budget.run([&open] {
            QElapsedTimer clock;
            clock.start();
            open.openDialog();
            const double seconds = double(clock.nsecsElapsed()) / 1e9;
            open.closeDialog();
            return seconds;
        }));
    }
    budget.report(state);
    state.SetLabel(aims.toStdString());
}

// A figure's label: the aims `absolute` and, at a size other than `small`,
// at most 1.5 times the figure `name` at `small`.
inline std::string benchGrowthAims(const benchmark::State &state, int small, const char *name, const QString &absolute)
{
    QString aims = absolute;
    if (state.range(0) != small)
        aims += QStringLiteral(" aim=1.5x:%1/%2").arg(QLatin1String(name)).arg(small);
    return aims.toStdString();
}

// Each iteration timed as `measure()` reports it (manual time), within a
// budget of 60 seconds.
template <class Measure>
void benchManualTimes(benchmark::State &state, Measure measure)
{
    BenchBudget budget(60);
    for (auto _ : state)
        state.SetIterationTime(budget.run(measure));
    budget.report(state);
}

// The UI-thread CPU time of a tap on the first shown child of `root` whose
// name starts with `prefix`, with 30 ms of the event loop after it.
inline double benchTapSeconds(QWidget *root, const QString &prefix)
{
    QWidget *target = benchFindShown(root, prefix);
    return benchCpuSeconds([target] { benchClick(target); }, 30);
}

// `letter` typed into `search` and taken back in turn, each timed with the
// search its typing pause (400 ms) then starts.
inline void benchTypeInTurn(benchmark::State &state, QWidget *search, const QString &letter)
{
    bool add = true;
    benchManualTimes(state, [search, letter, &add] {
        const bool typing = add;
        add = !add;
        return benchCpuSeconds([search, letter, typing] { benchKey(search, typing ? letter : QString()); }, 400);
    });
}

// Opens the dialog of `open`; false, the figure skipped, when it does not open.
template <class Opener>
bool benchDialogOpened(benchmark::State &state, Opener &open)
{
    if (open.openDialog())
        return true;
    state.SkipWithError("the dialog did not open");
    return false;
}
