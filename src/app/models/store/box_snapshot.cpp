#include "box_snapshot.h"

#include "box.h"
#include "box_format.h"
#include "file_io.h"
#include "type_adapter.h"

#include <algorithm>
#include <fcntl.h>
#include <numeric>
#include <unistd.h>

namespace {

// The file is read in pieces of about this size, each holding the entries
// that lie next to one another in it.
constexpr qint64 snapshotPieceBytes = 8 * 1024 * 1024;

} // namespace

BoxSnapshot::~BoxSnapshot()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool BoxSnapshot::forEachEntry(const std::function<void(size_t, const char *, quint32)> &fn,
                               const std::atomic<bool> *stop) const
{
    std::vector<size_t> order(m_places.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(),
              [this](size_t a, size_t b) { return m_places[a].offset < m_places[b].offset; });
    QByteArray piece;
    size_t next = 0;
    while (next < order.size()) {
        if (stop && stop->load())
            return false;
        // The entries from `next` that fit one piece (at least one).
        const qint64 from = m_places[order[next]].offset;
        size_t last = next + 1;
        qint64 to = from + m_places[order[next]].length;
        while (last < order.size()) {
            const Place &p = m_places[order[last]];
            if (p.offset + p.length - from > snapshotPieceBytes)
                break;
            to = std::max(to, p.offset + qint64(p.length));
            ++last;
        }
        if (piece.size() < to - from)
            piece.resize(qsizetype(to - from));
        if (!FileIo::readAll(m_fd, piece.data(), qsizetype(to - from), from))
            return false;
        // Read after the box was emptied: its places may hold other records.
        if (m_emptyings && m_emptyings->load() != m_emptyingsAt)
            return false;
        for (size_t i = next; i < last; ++i) {
            const size_t index = order[i];
            const Place &p = m_places[index];
            const char *entry = piece.constData() + (p.offset - from);
            const BoxFormat::Frame frame = BoxFormat::frameAt(entry, p.length);
            if (frame.state != BoxFormat::Frame::Whole || frame.length != p.length)
                return false;
            BoxReader reader(entry + 4, qsizetype(p.length) - 8, m_registry.get());
            const std::optional<StoreKey> key = reader.readKey();
            if (!key || !(*key == m_keys[index]))
                return false;
            fn(index, entry, p.length);
        }
        next = last;
    }
    return true;
}

std::shared_ptr<const BoxSnapshot> Box::snapshot() const
{
    // Bytes an action still holds are not in the file yet.
    if (!isOpen() || m_flushedEnd != m_end)
        return nullptr;
    std::shared_ptr<BoxSnapshot> snapshot(new BoxSnapshot);
    snapshot->m_fd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    if (snapshot->m_fd < 0)
        return nullptr;
    // The store's types may be forgotten (tests) while a worker reads.
    if (m_registry) {
        snapshot->m_registry = std::make_shared<const TypeRegistry>(*m_registry);
        snapshot->m_adapter = m_adapter ? snapshot->m_registry->adapterForTypeId(m_adapter->typeId()) : nullptr;
    }
    snapshot->m_emptyings = m_emptyings;
    snapshot->m_emptyingsAt = m_emptyings->load();
    snapshot->m_keys.reserve(m_contents.size());
    snapshot->m_places.reserve(m_contents.size());
    for (const auto &[key, slot] : m_contents) {
        if (slot.source == unreadable)
            continue;
        snapshot->m_keys.push_back(key);
        snapshot->m_places.push_back({slot.offset, slot.length});
    }
    return snapshot;
}
