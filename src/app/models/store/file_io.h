#pragma once

#include <QtGlobal>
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

} // namespace FileIo
