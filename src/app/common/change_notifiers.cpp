/*
 * Stores the new value before emitting changed(), and hands out the shared notifiers as
 * function-local statics, so that later calls reach the same object.
 */
#include "common/change_notifiers.h"

void FlagNotifier::setValue(bool value)
{
    if (m_value == value)
        return;
    // Stored before the signal, so a slot that calls value() reads the new state.
    m_value = value;
    emit changed();
}

void CounterNotifier::bump()
{
    ++m_value;
    emit changed();
}

namespace Commons {

FlagNotifier &syncInProgressNotifier()
{
    static FlagNotifier notifier;
    return notifier;
}

CounterNotifier &settingsChangeNotifier()
{
    static CounterNotifier notifier;
    return notifier;
}

CounterNotifier &caisseChangeNotifier()
{
    static CounterNotifier notifier;
    return notifier;
}

CounterNotifier &venteCartsResetNotifier()
{
    static CounterNotifier notifier;
    return notifier;
}

} // namespace Commons

CounterNotifier &TablesSyncNotifier()
{
    static CounterNotifier notifier;
    return notifier;
}
