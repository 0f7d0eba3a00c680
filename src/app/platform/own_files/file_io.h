#pragma once

#include <QtGlobal>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

// Every change the store makes to a file of its folder goes through here:
// whole reads and writes at an offset (the system may move fewer bytes than
// asked, or be interrupted; false with errno set when they could not all
// move), flushes, cuts, renames and removals. A test can watch them all
// (setObserver) to build the disk states a power cut may leave.
namespace FileIo {

// What a test hears of the store's file changes, on the thread that made
// them. `path` is the file's path as the store named it when it opened it.
class Observer
{
public:
    virtual ~Observer() = default;
    virtual void opened(int fd, const char *path) = 0;
    virtual void wrote(int fd, const char *data, qsizetype size, qint64 offset) = 0;
    // fdatasync or fsync: every write of the file before it is on the disk.
    virtual void flushed(int fd) = 0;
    virtual void truncated(int fd, qint64 size) = 0;
    virtual void renamed(const char *from, const char *to) = 0;
    virtual void removed(const char *path) = 0;
    // fsync of a directory: its renames, creations and removals are on the disk.
    virtual void directoryFlushed(const char *path) = 0;
};

inline std::atomic<Observer *> &observerSlot()
{
    static std::atomic<Observer *> observer{nullptr};
    return observer;
}

// Tests only: nullptr stops watching.
inline void setObserver(Observer *observer)
{
    observerSlot().store(observer);
}

inline Observer *observer()
{
    return observerSlot().load(std::memory_order_relaxed);
}

template <class Call, class Bytes>
bool moveAll(Call call, int fd, Bytes data, qsizetype size, qint64 offset)
{
    while (size > 0) {
        const ssize_t n = call(fd, data, size_t(size), off_t(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= n;
        offset += n;
    }
    return true;
}

inline bool writeAll(int fd, const char *data, qsizetype size, qint64 offset)
{
    if (Observer *o = observer())
        o->wrote(fd, data, size, offset);
    return moveAll(::pwrite, fd, data, size, offset);
}

inline bool readAll(int fd, char *data, qsizetype size, qint64 offset)
{
    return moveAll(::pread, fd, data, size, offset);
}

// Flushes to the disk made by the store since the process started: what a
// write costs in waits on the disk (benchmarks and tests read it).
inline std::atomic<qint64> &flushCount()
{
    static std::atomic<qint64> count{0};
    return count;
}

// Time spent waiting on those flushes, in nanoseconds: what a caller that
// paces its work by how long its writes took leaves out, the disk's wait
// being by commit, not by what was written.
inline std::atomic<qint64> &flushWaitNs()
{
    static std::atomic<qint64> waited{0};
    return waited;
}

inline qint64 monotonicNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Calls flush(fd), counted and timed; tell(observer) once it succeeded
// (a test's slow disk waits there, so its wait is counted too).
template <typename Flush, typename Tell>
int countedFlush(Flush flush, int fd, Tell tell)
{
    flushCount().fetch_add(1, std::memory_order_relaxed);
    const qint64 started = monotonicNs();
    const int status = flush(fd);
    if (status == 0)
        if (Observer *o = observer())
            tell(o);
    flushWaitNs().fetch_add(monotonicNs() - started, std::memory_order_relaxed);
    return status;
}

// fdatasync, counted.
inline int flushData(int fd)
{
    return countedFlush(::fdatasync, fd, [fd](Observer *o) { o->flushed(fd); });
}

// fsync, counted.
inline int flushAll(int fd)
{
    return countedFlush(::fsync, fd, [fd](Observer *o) { o->flushed(fd); });
}

inline int truncate(int fd, qint64 size)
{
    if (Observer *o = observer())
        o->truncated(fd, size);
    return ::ftruncate(fd, off_t(size));
}

inline int rename(const char *from, const char *to)
{
    if (Observer *o = observer())
        o->renamed(from, to);
    return ::rename(from, to);
}

inline int remove(const char *path)
{
    if (Observer *o = observer())
        o->removed(path);
    return ::unlink(path);
}

// open(2) of a file the store then writes through the calls above, made
// known to the observer.
inline int open(const char *path, int flags, mode_t mode)
{
    const int fd = ::open(path, flags, mode);
    if (fd >= 0)
        if (Observer *o = observer())
            o->opened(fd, path);
    return fd;
}

// The directory's entries (a file created, renamed or removed in it) on the
// disk, counted with the flushes.
inline int flushDirectory(const char *path)
{
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const int status = countedFlush(::fsync, fd, [path](Observer *o) { o->directoryFlushed(path); });
    ::close(fd);
    return status;
}

} // namespace FileIo
