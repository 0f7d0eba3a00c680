#pragma once

#include <QtGlobal>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

// The integer keys written under each text hash since a business-id index
// was last sorted: a look-up gives every key once, in no set order. A pull
// adds hundreds of thousands at a time, one by one on the window's thread,
// so no add may ever move them all: when the table grows, the entries of
// the old one move to the new one a few at each add, and a look-up asks
// both meanwhile. The same key added twice under one hash is kept once.
class AddedKeys
{
public:
    AddedKeys() = default;
    AddedKeys(const AddedKeys &) = delete;
    AddedKeys &operator=(const AddedKeys &) = delete;

    void add(quint64 hash, quint32 key)
    {
        moveSome();
        if (holds(m_table, hash, key) || holds(m_old, hash, key))
            return;
        if ((m_table.used + 1) * 2 > m_table.size) {
            // Nothing is left in the old table by now (see moveSome); a
            // fresh one is zero pages the system gives on first touch.
            finishMove();
            m_old = std::move(m_table);
            m_table = Table(m_old.size ? m_old.size * 2 : firstSize);
            m_oldNext = 0;
        }
        place(m_table, hash, key);
    }

    // Every key added under `hash`.
    template <typename Visit>
    void forEach(quint64 hash, Visit visit) const
    {
        visitIn(m_table, hash, visit, 0);
        // The old table's slots before m_oldNext are in the new one already.
        visitIn(m_old, hash, visit, m_oldNext);
    }

    size_t size() const { return m_table.used + m_old.used; }

    void clear()
    {
        m_table = Table();
        m_old = Table();
        m_oldNext = 0;
    }

private:
    static constexpr size_t firstSize = 1024;
    // Slots of the old table looked at by each add: it holds at most half
    // its size, and the new one (twice as large) takes at least that many
    // adds before it grows again, so the old one is always empty by then.
    static constexpr size_t movedPerAdd = 8;

    struct Entry {
        quint64 hash;
        quint64 key; // the key + 1: zero marks a free slot
    };
    struct Free {
        void operator()(Entry *entries) const { std::free(entries); }
    };
    struct Table {
        Table() = default;
        explicit Table(size_t length) : entries(static_cast<Entry *>(std::calloc(length, sizeof(Entry)))), size(length)
        {
            if (!entries)
                throw std::bad_alloc();
        }
        std::unique_ptr<Entry[], Free> entries;
        size_t size = 0; // a power of two
        size_t used = 0;
    };

    static size_t slotOf(quint64 hash, size_t size)
    {
        // The text hashes are spread, but not by their low bits alone.
        return size_t((hash * 0x9E3779B97F4A7C15ULL) >> 32) & (size - 1);
    }
    static bool holds(const Table &table, quint64 hash, quint32 key)
    {
        if (!table.size)
            return false;
        for (size_t at = slotOf(hash, table.size);; at = (at + 1) & (table.size - 1)) {
            const Entry &entry = table.entries[at];
            if (!entry.key)
                return false;
            if (entry.hash == hash && entry.key == quint64(key) + 1)
                return true;
        }
    }
    static void place(Table &table, quint64 hash, quint32 key)
    {
        size_t at = slotOf(hash, table.size);
        while (table.entries[at].key)
            at = (at + 1) & (table.size - 1);
        table.entries[at] = Entry{hash, quint64(key) + 1};
        ++table.used;
    }
    template <typename Visit>
    static void visitIn(const Table &table, quint64 hash, Visit &visit, size_t movedBefore)
    {
        if (!table.size || !table.used)
            return;
        for (size_t at = slotOf(hash, table.size);; at = (at + 1) & (table.size - 1)) {
            const Entry &entry = table.entries[at];
            if (!entry.key)
                return;
            if (entry.hash == hash && at >= movedBefore)
                visit(quint32(entry.key - 1));
        }
    }
    // Moves the entries of the next few slots of the old table; an entry
    // of a slot not reached yet stays where a look-up finds it.
    void moveSome()
    {
        if (!m_old.size)
            return;
        const size_t end = std::min(m_old.size, m_oldNext + movedPerAdd);
        for (; m_oldNext < end; ++m_oldNext)
            moveSlot(m_oldNext);
        if (m_oldNext == m_old.size)
            m_old = Table();
    }
    void finishMove()
    {
        for (; m_oldNext < m_old.size; ++m_oldNext)
            moveSlot(m_oldNext);
        m_old = Table();
    }
    // Linear probing: taking an entry out would cut the runs that pass
    // over its slot, so it is only copied, and the old table stays whole
    // until it is dropped; its count tells what is not moved yet.
    void moveSlot(size_t at)
    {
        Entry &entry = m_old.entries[at];
        if (!entry.key)
            return;
        const quint32 key = quint32(entry.key - 1);
        if (!holds(m_table, entry.hash, key))
            place(m_table, entry.hash, key);
        --m_old.used;
    }

    Table m_table;
    Table m_old;
    size_t m_oldNext = 0;
};
