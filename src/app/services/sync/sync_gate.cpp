/*
 * Refuses entry while the gate is held, ignores a leave() naming another holder, and emits
 * released() once it is free.
 */
#include "services/sync/sync_gate.h"

SyncGate &SyncGate::instance()
{
    static SyncGate *gate = new SyncGate();
    return *gate;
}

bool SyncGate::tryEnter(Holder holder)
{
    if (m_holder != Holder::None)
        return false;
    m_holder = holder;
    return true;
}

void SyncGate::leave(Holder holder)
{
    if (m_holder != holder)
        return;
    m_holder = Holder::None;
    emit released();
}
