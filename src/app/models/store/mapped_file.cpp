/*
 * Maps a file read-only and keeps its readers running when the file is cut short beneath them.
 * Each mapping publishes its address range in a fixed table, which a process-wide SIGBUS handler
 * searches without a lock. A fault inside a listed range gets zero pages in place of the lost ones
 * and marks the mapping as cut; other faults go to the handler that was there before. Readers must
 * therefore ask changedUnderUs() after reading, since zeros may stand for lost bytes.
 */
#include "mapped_file.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mapped_file {

// The mappings the handler knows, in places it reads without a lock: a box
// or kept file holds one each.
constexpr int placeCount = 256;
// Claimed keeps a place from other threads while its range is not yet written; the handler looks
// at Live ones alone.
enum State : int { Free, Claimed, Live };

struct Place {
    std::atomic<int> state{Free};
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> cut{false};
};

Place places[placeCount];
struct sigaction before {};
std::uintptr_t pageSize = 4096;
std::once_flag installed;

void onBusError(int signal, siginfo_t *info, void *context)
{
    // The interrupted code may be about to read errno, which mmap can change.
    const int savedErrno = errno;
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (info->si_code == BUS_ADRERR) {
        for (Place &place : places) {
            if (place.state.load(std::memory_order_acquire) != Live)
                continue;
            const std::uintptr_t end = place.end.load(std::memory_order_relaxed);
            if (at < place.begin.load(std::memory_order_relaxed) || at >= end)
                continue;
            // The file now ends before this page, so before every page after
            // it too: zeros over all of them at once, in one mapping.
            const std::uintptr_t page = at & ~(pageSize - 1);
            // MAP_FIXED keeps the address, so the interrupted read runs again and succeeds. With
            // 4096-byte pages, a fault 5000 bytes into a 10000-byte mapping puts zeros from byte
            // 4096 to the end.
            if (::mmap(reinterpret_cast<void *>(page), size_t(end - page), PROT_READ,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0)
                != MAP_FAILED) {
                place.cut.store(true);
                errno = savedErrno;
                return;
            }
            break;
        }
    }
    errno = savedErrno;
    if (before.sa_flags & SA_SIGINFO) {
        before.sa_sigaction(signal, info, context);
        return;
    }
    if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
        before.sa_handler(signal);
        return;
    }
    // As without us: the fault comes again and ends the program.
    ::sigaction(SIGBUS, &before, nullptr);
}

void install()
{
    pageSize = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    ::sigaction(SIGBUS, &action, &before);
}

} // namespace mapped_file

std::unique_ptr<MappedFile> MappedFile::map(int fd, qsizetype size, bool populate)
{
    using namespace mapped_file;
    // Once only: a second install would save onBusError itself as the previous handler, and
    // forwarding would never end.
    std::call_once(installed, install);
    int claimed = -1;
    for (int i = 0; i < placeCount && claimed < 0; ++i) {
        int free = Free;
        if (places[i].state.compare_exchange_strong(free, Claimed))
            claimed = i;
    }
    if (claimed < 0) {
        errno = ENOMEM;
        return nullptr;
    }
    void *at = ::mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE | (populate ? MAP_POPULATE : 0), fd, 0);
    Place &place = places[claimed];
    if (at == MAP_FAILED) {
        place.state.store(Free);
        return nullptr;
    }
    place.begin.store(reinterpret_cast<std::uintptr_t>(at), std::memory_order_relaxed);
    place.end.store(reinterpret_cast<std::uintptr_t>(at) + std::uintptr_t(size), std::memory_order_relaxed);
    place.cut.store(false, std::memory_order_relaxed);
    // Published last, with release: a handler that sees Live also sees this range, not the place's
    // former one.
    place.state.store(Live, std::memory_order_release);
    std::unique_ptr<MappedFile> mapped(new MappedFile);
    mapped->m_data = static_cast<const char *>(at);
    mapped->m_size = size;
    mapped->m_place = claimed;
    mapped->m_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return mapped;
}

MappedFile::~MappedFile()
{
    // Nothing reads it any more: no fault of it can be on its way.
    mapped_file::places[m_place].state.store(mapped_file::Free, std::memory_order_release);
    ::munmap(const_cast<char *>(m_data), size_t(m_size));
    if (m_fd >= 0)
        ::close(m_fd);
}

bool MappedFile::changedUnderUs() const
{
    if (mapped_file::places[m_place].cut.load())
        return true;
    // Finds a cut that raised no fault: 10000 bytes cut to 9000 end in the same 4096-byte page.
    struct stat info {};
    return m_fd >= 0 && ::fstat(m_fd, &info) == 0 && qsizetype(info.st_size) < m_size;
}
