#pragma once

#include <QtGlobal>
#include <atomic>
#include <cerrno>
#include <unistd.h>

// Whole reads and writes at an offset: the system may move fewer bytes than
// asked, or be interrupted. False with errno set when they could not all move.
namespace FileIo {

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

// fdatasync, counted.
inline int flushData(int fd)
{
    flushCount().fetch_add(1, std::memory_order_relaxed);
    return ::fdatasync(fd);
}

// fsync, counted.
inline int flushAll(int fd)
{
    flushCount().fetch_add(1, std::memory_order_relaxed);
    return ::fsync(fd);
}

} // namespace FileIo
