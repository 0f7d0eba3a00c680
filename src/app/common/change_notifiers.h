#pragma once

#include <QObject>

// A yes/no value that screens of different areas watch; it notifies only
// when the value really changes.
class FlagNotifier : public QObject
{
    Q_OBJECT
public:
    explicit FlagNotifier(QObject *parent = nullptr) : QObject(parent) {}

    bool value() const { return m_value; }
    void setValue(bool value);

signals:
    void changed();

private:
    bool m_value = false;
};

// A counter whose value means nothing: each bump tells the listeners to
// re-read what they show from the preferences or the boxes.
class CounterNotifier : public QObject
{
    Q_OBJECT
public:
    explicit CounterNotifier(QObject *parent = nullptr) : QObject(parent) {}

    qint64 value() const { return m_value; }
    // Always notifies.
    void bump();

signals:
    void changed();

private:
    qint64 m_value = 0;
};

// The application-wide change notifiers: one of each for the whole run,
// created on first use. Listeners run on the UI thread in the order they
// were connected.
namespace Commons {

// True while a full resynchronisation runs.
FlagNotifier &syncInProgressNotifier();
// The shop's settings (feature switches and related preferences) changed.
CounterNotifier &settingsChangeNotifier();
// A cash-register session is about to be closed, or the runtime state was reset.
CounterNotifier &caisseChangeNotifier();
// The current shop was replaced: sales carts must be dropped.
CounterNotifier &venteCartsResetNotifier();

} // namespace Commons

// The tables change counter: every writer of tables and tabs bumps it, and
// the screens showing tables re-read them.
CounterNotifier &TablesSyncNotifier();
