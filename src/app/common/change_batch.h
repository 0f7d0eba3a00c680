#pragma once

#include <QPointer>

// What a state holder keeps so that a step setting several of its fields
// tells the screen once: while a ChangeBatch of the holder lives (nested
// ones until the outermost ends), the changes it notes are held, and the
// last batch to end lets one changed() out.
class ChangeGate
{
public:
    // False while a batch holds the changes; the change is kept for its end.
    bool mayTell()
    {
        if (m_depth == 0)
            return true;
        m_held = true;
        return false;
    }
    void enter() { ++m_depth; }
    // True when the outermost batch ends with a change held.
    bool leave()
    {
        if (--m_depth > 0 || !m_held)
            return false;
        m_held = false;
        return true;
    }

private:
    int m_depth = 0;
    bool m_held = false;
};

// Holds `Holder`'s changed() back while it lives. The holder keeps a
// ChangeGate named m_changeGate and makes this class its friend.
template <class Holder>
class ChangeBatch
{
public:
    explicit ChangeBatch(Holder &holder) : m_holder(&holder) { holder.m_changeGate.enter(); }
    ~ChangeBatch()
    {
        if (m_holder && m_holder->m_changeGate.leave())
            emit m_holder->changed();
    }
    ChangeBatch(const ChangeBatch &) = delete;
    ChangeBatch &operator=(const ChangeBatch &) = delete;

private:
    QPointer<Holder> m_holder;
};
