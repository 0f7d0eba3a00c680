/*
 * Handles paths where something other than an ordinary file may stand: it classifies what is
 * there, opens regular files only, renames things out of the way and words what was found. Neither
 * the check, the open nor the rename follows a link in the path's last component.
 */
#include "own_files.h"

#include "file_io.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OwnFiles {

Kind kindOf(const QString &path)
{
    struct stat info;
    // Every lstat failure counts as nothing there, not just a missing name; a dangling link still
    // gives Foreign.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return Kind::None;
    return S_ISREG(info.st_mode) ? Kind::Regular : Kind::Foreign;
}

Opened open(const QString &path, int flags)
{
    Opened out;
    // Not blocking on a fifo that stands in a box's place.
    const int fd = FileIo::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        out.error = errno;
        // O_NOFOLLOW fails with ELOOP on a link; ENXIO comes from a fifo opened for writing with
        // no reader.
        out.foreign = out.error == ELOOP || out.error == ENXIO;
        return out;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        out.error = errno;
        ::close(fd);
        return out;
    }
    // Directories or fifos can open for reading without error, so the type is checked on the
    // descriptor itself.
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        out.foreign = true;
        out.error = ELOOP;
        return out;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0)
        (void)::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    // Its user's only: boxes hold the session token in the changes they queue.
    if ((info.st_mode & 077) != 0)
        (void)::fchmod(fd, info.st_mode & 0700);
    out.fd = fd;
    return out;
}

std::optional<QString> setAside(const QString &path, const QDateTime &now)
{
    const QString stem = path + QStringLiteral(".lien-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = stem;
    // rename would replace an existing target, so a taken stem leads to stem-1, then stem-2.
    for (int n = 1; kindOf(target) != Kind::None; ++n)
        target = stem + QStringLiteral("-%1").arg(n);
    // rename(2) moves a link itself: what it points to is not touched.
    if (FileIo::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0)
        return std::nullopt;
    return target;
}

QString describe(const QString &path)
{
    const QString target = QFile::symLinkTarget(path);
    if (!target.isEmpty() || QFileInfo(path).isSymLink())
        return QStringLiteral("un lien symbolique vers %1").arg(target.isEmpty() ? QStringLiteral("?") : target);
    return QStringLiteral("un fichier spécial (ni fichier ordinaire ni lien)");
}

} // namespace OwnFiles
