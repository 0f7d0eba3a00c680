#pragma once

// A start from a cold page cache, as after the machine is switched on:
// what a benchmark reads then comes from the disk. The system's whole cache
// is dropped where this process may (root); elsewhere each file of the
// folders named is flushed and advised out of the cache, which leaves the
// libraries the benchmark itself has mapped warm.

#include <QDirIterator>
#include <QFile>
#include <QStringList>

#include <fcntl.h>
#include <unistd.h>

namespace ColdCache {

enum class Dropped { WholeCache, FilesAdvised };

inline bool dropWholeCache()
{
    ::sync();
    const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, "1", 1) == 1;
    ::close(fd);
    return written;
}

inline void adviseOut(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    // Dirty pages are not dropped: on the disk first.
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// Every file under `folders` (and the files named) out of the page cache.
inline Dropped drop(const QStringList &folders, const QStringList &files = {})
{
    if (dropWholeCache())
        return Dropped::WholeCache;
    for (const QString &folder : folders) {
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            adviseOut(it.next());
    }
    for (const QString &file : files)
        adviseOut(file);
    return Dropped::FilesAdvised;
}

// For a figure's label: how cold its start was.
inline const char *words(Dropped how)
{
    return how == Dropped::WholeCache ? "page cache dropped (drop_caches)"
                                      : "no drop_caches here: the files advised out (POSIX_FADV_DONTNEED), the"
                                        " libraries warm";
}

} // namespace ColdCache
