#pragma once

#include "store_key.h"

#include <QtGlobal>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class Box;
class TypeAdapter;
class TypeRegistry;

// A box's records as they stood at one moment, for a worker to read while
// the box goes on changing on its own thread: the key and the place in the
// data file of every live record, and a descriptor of that file of its own,
// so that a compaction that swaps the file, a close or a reopening leave
// these bytes readable. Nothing in it points into the box or the store (it
// holds its own copy of the record types).
//
// Each entry is read again from the file and checked (its checksum, its key)
// before it is given: bytes changed in place since (a box emptied, its file
// cut short) end the reading as failed, never as other records; a box
// emptied since (and perhaps written again alike, the same keys in the same
// places) ends it as failed too.
class BoxSnapshot
{
public:
    ~BoxSnapshot();
    BoxSnapshot(const BoxSnapshot &) = delete;
    BoxSnapshot &operator=(const BoxSnapshot &) = delete;

    // In key order.
    size_t size() const { return m_keys.size(); }
    const std::vector<StoreKey> &keys() const { return m_keys; }
    // Its own copies, which live as long as it does.
    const TypeRegistry *registry() const { return m_registry.get(); }
    const TypeAdapter *adapter() const { return m_adapter; }

    // On any thread. fn(index in keys(), entry, length) for every record, in
    // file order, given as its whole entry (length and checksum included);
    // false as soon as an entry no longer reads as it was, or `stop` turns
    // true.
    bool forEachEntry(const std::function<void(size_t index, const char *entry, quint32 length)> &fn,
                      const std::atomic<bool> *stop = nullptr) const;

private:
    friend class Box;
    BoxSnapshot() = default;

    struct Place {
        qint64 offset = 0;
        quint32 length = 0;
    };
    std::vector<StoreKey> m_keys;
    std::vector<Place> m_places; // by key, as m_keys
    // How many times the box had been emptied when the snapshot was taken:
    // an emptying since may have put other records in the same places.
    std::shared_ptr<const std::atomic<quint64>> m_emptyings;
    quint64 m_emptyingsAt = 0;
    int m_fd = -1;
    std::shared_ptr<const TypeRegistry> m_registry;
    const TypeAdapter *m_adapter = nullptr;
};
