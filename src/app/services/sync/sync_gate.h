#pragma once

#include <QObject>

// One synchronisation at a time (full or incremental), so that no queue is
// pushed twice and no two runs apply the same elements at once.
class SyncGate : public QObject
{
    Q_OBJECT
public:
    enum class Holder { None, Full, Incremental };

    static SyncGate &instance();

    bool tryEnter(Holder holder);
    void leave(Holder holder);
    Holder holder() const { return m_holder; }
    bool isBusy() const { return m_holder != Holder::None; }

signals:
    void released();

private:
    Holder m_holder = Holder::None;
};
