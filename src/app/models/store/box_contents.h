#pragma once

#include "node_pool.h"
#include "store_key.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

// The entries of an open box by key, as a std::map holds them, in two parts:
// the integer keys its opening read from the file in ascending order, in one
// sorted array, and every other key (those written since the opening, text
// keys, keys the file holds out of order) in a map beside it. A box of
// millions of records then opens with one array filled in one pass instead
// of one tree node allocated and linked per record, in two thirds of the
// memory. A key is in one part only: an array entry removed stays in its
// place, marked, and a write of that key again takes it back.
//
// The array grows only while the file is read (appendWhileReading()), before
// anyone holds an entry: afterwards an entry never moves, as a map node never
// does.
template <class Slot>
class BoxContents
{
public:
    using value_type = std::pair<const StoreKey, Slot>;
    using Overlay = std::map<StoreKey, Slot, std::less<StoreKey>, NodePoolAllocator<value_type>>;

    // Walks both parts in key order, past the removed array entries.
    class iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = BoxContents::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = value_type *;
        using reference = value_type &;

        iterator() = default;
        reference operator*() const { return m_onBase ? m_of->m_base[m_base] : *m_overlay; }
        pointer operator->() const { return &**this; }
        iterator &operator++()
        {
            if (m_onBase) {
                ++m_base;
                m_base = m_of->liveFrom(m_base);
            } else {
                ++m_overlay;
            }
            settle();
            return *this;
        }
        iterator operator++(int)
        {
            iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const iterator &a, const iterator &b)
        {
            return a.m_base == b.m_base && a.m_overlay == b.m_overlay;
        }
        friend bool operator!=(const iterator &a, const iterator &b) { return !(a == b); }

    private:
        friend class BoxContents;
        iterator(BoxContents *of, std::size_t base, typename Overlay::iterator overlay)
            : m_of(of), m_base(base), m_overlay(overlay)
        {
            settle();
        }
        // The part whose entry comes first in key order is the current one.
        void settle()
        {
            const bool baseLeft = m_base < m_of->m_base.size();
            const bool overlayLeft = m_overlay != m_of->m_overlay.end();
            m_onBase = baseLeft && (!overlayLeft || m_of->m_base[m_base].first < m_overlay->first);
        }

        BoxContents *m_of = nullptr;
        std::size_t m_base = 0;
        typename Overlay::iterator m_overlay;
        bool m_onBase = false;
    };

    BoxContents() = default;
    BoxContents(const BoxContents &) = delete;
    BoxContents &operator=(const BoxContents &) = delete;
    BoxContents(BoxContents &&other) noexcept { swap(other); }
    BoxContents &operator=(BoxContents &&other) noexcept
    {
        if (this != &other) {
            clear();
            swap(other);
        }
        return *this;
    }

    // The contents are read and changed on one thread; begin() of a const
    // box hands out the same iterator, as its slots change only through
    // their mutable members there.
    iterator begin() const { return self()->at(liveFrom(0), self()->m_overlay.begin()); }
    iterator end() const { return self()->at(m_base.size(), self()->m_overlay.end()); }

    std::size_t size() const { return m_liveInBase + m_overlay.size(); }
    bool empty() const { return size() == 0; }
    std::size_t count(const StoreKey &key) const { return find(key) != end() ? 1 : 0; }

    iterator find(const StoreKey &key) const
    {
        const std::size_t from = baseLowerBound(key);
        if (from < m_base.size() && m_base[from].first == key)
            return m_live[from] ? self()->at(from, self()->m_overlay.lower_bound(key)) : end();
        const auto found = self()->m_overlay.find(key);
        return found == m_overlay.end() ? end() : self()->at(liveFrom(from), found);
    }
    // The first entry whose key is not below `key`.
    iterator lower_bound(const StoreKey &key) const
    {
        return self()->at(liveFrom(baseLowerBound(key)), self()->m_overlay.lower_bound(key));
    }

    // Inserts when the key holds nothing: an array entry removed before is
    // taken back in its place, any other key goes to the map.
    std::pair<iterator, bool> emplace(const StoreKey &key, Slot slot)
    {
        const std::size_t from = baseLowerBound(key);
        if (from < m_base.size() && m_base[from].first == key) {
            const bool inserted = !m_live[from];
            if (inserted) {
                m_base[from].second = std::move(slot);
                m_live[from] = true;
                ++m_liveInBase;
            }
            return {at(from, m_overlay.lower_bound(key)), inserted};
        }
        const auto [placed, inserted] = m_overlay.emplace(key, std::move(slot));
        return {at(liveFrom(from), placed), inserted};
    }
    iterator emplace_hint(iterator, const StoreKey &key, Slot slot) { return emplace(key, std::move(slot)).first; }

    void erase(iterator it)
    {
        if (it.m_onBase) {
            m_base[it.m_base].second = Slot();
            m_live[it.m_base] = false;
            --m_liveInBase;
        } else {
            m_overlay.erase(it.m_overlay);
        }
    }

    // fn(entry) for every entry in key order, while it answers true (a pass
    // over the array alone when the map is empty); false when it stopped.
    template <class Fn>
    bool forEachWhile(Fn &&fn) const
    {
        if (m_overlay.empty()) {
            for (std::size_t at = 0; at < m_base.size(); ++at) {
                if (m_live[at] && !fn(m_base[at]))
                    return false;
            }
            return true;
        }
        for (const value_type &entry : *this) {
            if (!fn(entry))
                return false;
        }
        return true;
    }

    // Whether `key` comes after every key held or once held.
    bool above(const StoreKey &key) const
    {
        return (m_base.empty() || m_base.back().first < key) && (m_overlay.empty() || m_overlay.rbegin()->first < key);
    }
    // Adds an entry for a key above() every other, while the file is read.
    void appendWhileReading(const StoreKey &key, Slot slot)
    {
        if (key.isInteger()) {
            m_base.emplace_back(key, std::move(slot));
            m_live.push_back(true);
            ++m_liveInBase;
        } else {
            m_overlay.emplace_hint(m_overlay.end(), key, std::move(slot));
        }
    }
    void reserveWhileReading(std::size_t entries)
    {
        m_base.reserve(entries);
        m_live.reserve(entries);
    }

    void clear()
    {
        std::vector<value_type>().swap(m_base);
        std::vector<bool>().swap(m_live);
        m_liveInBase = 0;
        m_overlay.clear();
    }
    void swap(BoxContents &other) noexcept
    {
        m_base.swap(other.m_base);
        m_live.swap(other.m_live);
        std::swap(m_liveInBase, other.m_liveInBase);
        m_overlay.swap(other.m_overlay);
    }

private:
    BoxContents *self() const { return const_cast<BoxContents *>(this); }
    iterator at(std::size_t base, typename Overlay::iterator overlay) { return iterator(this, base, overlay); }
    std::size_t liveFrom(std::size_t at) const
    {
        while (at < m_base.size() && !m_live[at])
            ++at;
        return at;
    }
    // The first array entry, removed or not, whose key is not below `key`.
    std::size_t baseLowerBound(const StoreKey &key) const
    {
        if (!key.isInteger())
            return m_base.size();
        return std::size_t(std::partition_point(m_base.begin(), m_base.end(),
                                                [&key](const value_type &e) { return e.first < key; })
                           - m_base.begin());
    }

    std::vector<value_type> m_base;
    std::vector<bool> m_live;
    std::size_t m_liveInBase = 0;
    Overlay m_overlay;
};
