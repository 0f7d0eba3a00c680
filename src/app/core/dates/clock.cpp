/*
 * Gives the time from a function set by a test, else from the system clock moved by a fixed
 * offset, else from the plain system clock. The state sits in function-local statics, so it is
 * ready even for a reader that runs during static initialisation. Atomic flags keep the ordinary
 * path away from the mutex, which guards the chosen function. Clearing that function brings back
 * the run's clock, including its offset if one is set.
 */
#include "core/dates/clock.h"

#include <QMutex>
#include <QMutexLocker>
#include <atomic>
#include <memory>

namespace clock_state {

// Readers outside tests take neither the lock nor a copy.
std::atomic<bool> &shifted()
{
    static std::atomic<bool> value{false};
    return value;
}

std::atomic<qint64> &offsetMillis()
{
    static std::atomic<qint64> value{0};
    return value;
}

QMutex &mutex()
{
    static QMutex value;
    return value;
}

std::shared_ptr<const std::function<QDateTime()>> &chosen()
{
    static std::shared_ptr<const std::function<QDateTime()>> value;
    return value;
}

// The test runner notes which tests read the clock; a relaxed increment is
// all a reading pays for it.
std::atomic<quint64> &readings()
{
    static std::atomic<quint64> value{0};
    return value;
}

// Tells whether chosen() holds a function. It is written under the mutex together with it, and
// lets readers skip the lock while false.
std::atomic<bool> &anyChosen()
{
    static std::atomic<bool> value{false};
    return value;
}

QDateTime runClock()
{
    const QDateTime system = QDateTime::currentDateTime();
    return shifted().load(std::memory_order_relaxed) ? system.addMSecs(offsetMillis().load()) : system;
}

} // namespace clock_state

namespace Clock {

QDateTime now()
{
    using namespace clock_state;
    readings().fetch_add(1, std::memory_order_relaxed);
    if (anyChosen().load(std::memory_order_acquire)) {
        std::shared_ptr<const std::function<QDateTime()>> reading;
        {
            const QMutexLocker lock(&mutex());
            // The copied pointer keeps the function alive if another thread replaces it during the
            // call. It can be null when the function was cleared after the flag was read; the
            // run's clock then answers.
            reading = chosen();
        }
        // Called outside the lock: a test's function may read other state.
        if (reading)
            return (*reading)();
    }
    return runClock();
}

QDate today()
{
    return now().date();
}

QTime time()
{
    return now().time();
}

qint64 millis()
{
    using namespace clock_state;
    // This short path counts its own reading, while the other leaves that to now(), so a call
    // counts once either way.
    if (!anyChosen().load(std::memory_order_acquire) && !shifted().load(std::memory_order_relaxed)) {
        readings().fetch_add(1, std::memory_order_relaxed);
        return QDateTime::currentMSecsSinceEpoch();
    }
    return now().toMSecsSinceEpoch();
}

void setForTesting(std::function<QDateTime()> reading)
{
    using namespace clock_state;
    const QMutexLocker lock(&mutex());
    chosen() = reading ? std::make_shared<const std::function<QDateTime()>>(std::move(reading)) : nullptr;
    anyChosen().store(chosen() != nullptr, std::memory_order_release);
}

void stopAtForTesting(const QDateTime &moment)
{
    setForTesting([moment] { return moment; });
}

void startAtForTesting(const QDateTime &start)
{
    using namespace clock_state;
    // The difference is taken once: a start one hour ahead of the system stores 3600000, and later
    // readings advance with the system clock. A function set through setForTesting still takes
    // precedence.
    offsetMillis().store(start.isValid() ? start.toMSecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch() : 0);
    shifted().store(start.isValid());
}

quint64 readingsForTesting()
{
    return clock_state::readings().load(std::memory_order_relaxed);
}

} // namespace Clock
