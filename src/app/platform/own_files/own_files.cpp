/*
 * Opens, reads, replaces and appends files by path while refusing to go through a link or special
 * file that stands there. The writing calls first move such an intruder aside, then open the path
 * without following links and check the descriptor they got. Failures travel through errno: each
 * step leaves its code there, and the French message is built from it before another system call
 * can change it. Content is put in place by a temporary file and a rename, whose steps must keep
 * their order to survive a power cut.
 */
#include "platform/own_files/own_files.h"

#include "core/dates/clock.h"
#include "platform/log.h"
#include "platform/own_files/file_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OwnFiles {

namespace own_files {

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The code comes in by value, so building the message cannot disturb it, and errno is set again
// last for a caller that reads it after the false. Returning false lets a caller fail in one
// statement.
bool failed(QString *error, const QString &what, const QString &path, int code)
{
    if (error)
        *error = QStringLiteral("%1 %2 : %3").arg(what, path, systemText(code));
    errno = code;
    return false;
}

} // namespace own_files

// A failed lstat counts as None whatever its reason, so None also covers a path that could not be
// examined.
Kind kindOf(const QString &path)
{
    struct stat info;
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
        // O_NOFOLLOW makes a link in the last place fail with ELOOP, and opening a fifo for
        // writing with no reader, or a socket, fails with ENXIO.
        out.foreign = out.error == ELOOP || out.error == ENXIO;
        return out;
    }
    struct stat info;
    // The descriptor is examined, not the path, so the answer holds for what was really opened
    // even if the path changes meanwhile.
    if (::fstat(fd, &info) != 0) {
        out.error = errno;
        ::close(fd);
        return out;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        out.foreign = true;
        // The open itself succeeded here, for a folder or device for example, so errno holds
        // nothing useful and the code is given by hand.
        out.error = ELOOP;
        return out;
    }
    // O_NONBLOCK served the opening only; the caller gets a descriptor with the usual blocking
    // behaviour.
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
    // Two moves within one second share a stem: the first takes it bare, the second gets "-1", the
    // third "-2".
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
    // The second test catches a link whose target comes back empty; it is still told as a link,
    // with "?" for its target.
    if (!target.isEmpty() || QFileInfo(path).isSymLink())
        return QStringLiteral("un lien symbolique vers %1").arg(target.isEmpty() ? QStringLiteral("?") : target);
    return QStringLiteral("un fichier spécial (ni fichier ordinaire ni lien)");
}

bool clearForeign(const QString &path, const QString &tag)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || S_ISREG(info.st_mode))
        return true;
    // A folder in a file's place is the user's: the write fails, nothing moves.
    if (S_ISDIR(info.st_mode)) {
        // Nothing has failed yet at this point, so errno is set by hand for the callers that put
        // it in their message.
        errno = EISDIR;
        return false;
    }
    // Described before the move, since afterwards nothing is left at the path to look at.
    const QString what = describe(path);
    const std::optional<QString> aside = setAside(path, Clock::now());
    if (!aside) {
        Log::error(QStringLiteral("%1 %2 est %3 et ne peut pas être mis de côté : %4")
                       .arg(tag, path, what, own_files::systemText(errno)));
        return false;
    }
    Log::warn(
        QStringLiteral("%1 %2 était %3 ; mis de côté sous %4 sans toucher à sa cible").arg(tag, path, what, *aside));
    return true;
}

std::optional<QByteArray> read(const QString &path)
{
    // An empty file gives an empty array, not nothing. A file that shrinks between the size and
    // the read gives nothing, because readAll fails when the bytes run out.
    const Opened opened = open(path, O_RDONLY);
    if (opened.fd < 0)
        return std::nullopt;
    struct stat info;
    std::optional<QByteArray> out;
    if (::fstat(opened.fd, &info) == 0) {
        QByteArray bytes(qsizetype(info.st_size), Qt::Uninitialized);
        if (FileIo::readAll(opened.fd, bytes.data(), bytes.size(), 0))
            out = std::move(bytes);
    }
    ::close(opened.fd);
    return out;
}

bool makeFolders(const QString &root, const QString &folder, const QString &tag, QString *error)
{
    // With root /data and folder /data/a/b this gives "a/b", so the loop visits /data/a, then
    // /data/a/b. The root itself gives ".", which the loop skips.
    const QString relative = QDir(root).relativeFilePath(folder);
    if (relative.startsWith(QStringLiteral("..")) || QDir::isAbsolutePath(relative))
        return own_files::failed(error, QStringLiteral("Dossier hors des données"), folder, EXDEV);
    QString at = QDir(root).absolutePath();
    if (!QFileInfo::exists(at) && (!QDir().mkpath(at) || ::chmod(QFile::encodeName(at).constData(), 0700) != 0))
        return own_files::failed(error, QStringLiteral("Dossier impossible à créer"), at, errno);
    for (const QString &part : relative.split(u'/', Qt::SkipEmptyParts)) {
        if (part == QStringLiteral("."))
            continue;
        const QString parent = at;
        at = QDir(at).filePath(part);
        struct stat info;
        const QByteArray name = QFile::encodeName(at);
        // A real folder already there is kept with the rights it has; lstat keeps a link to a
        // folder from passing for one.
        if (::lstat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode))
            continue;
        if (!clearForeign(at, tag))
            return own_files::failed(error, QStringLiteral("Dossier occupé"), at, errno);
        // EEXIST is let through because another writer may have made the folder first; the check
        // below decides.
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
            return own_files::failed(error, QStringLiteral("Dossier impossible à créer"), at, errno);
        // Made by another writer meanwhile: only a folder will do.
        if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            return own_files::failed(error, QStringLiteral("Dossier impossible à créer"), at, EEXIST);
        // Flushed in the parent, which holds the new name, before the next level is made inside
        // it.
        FileIo::flushDirectory(QFile::encodeName(parent).constData());
    }
    return true;
}

bool replace(const QString &path, QByteArrayView bytes, const QString &tag, QString *error)
{
    if (!clearForeign(path, tag))
        return own_files::failed(error, QStringLiteral("Fichier occupé"), path, errno);
    // Beside the target, so that the rename stays within one file system and swaps the name in one
    // step.
    const QString temporary = path + QStringLiteral(".tmp");
    const QByteArray temporaryName = QFile::encodeName(temporary);
    // Made anew, never opened through what stands there (a link goes).
    if (FileIo::remove(temporaryName.constData()) != 0 && errno != ENOENT)
        return own_files::failed(error, QStringLiteral("Fichier temporaire impossible à retirer"), temporary, errno);
    // O_EXCL refuses anything that reappeared at the name since the removal.
    const Opened opened = open(temporary, O_WRONLY | O_CREAT | O_EXCL);
    if (opened.fd < 0)
        return own_files::failed(error, QStringLiteral("Fichier temporaire impossible à créer"), temporary,
                                 opened.error);
    // The data must be on the disk before the rename, or a power cut could leave the final name on
    // a file whose bytes never arrived.
    const bool written =
        FileIo::writeAll(opened.fd, bytes.data(), bytes.size(), 0) && FileIo::flushData(opened.fd) == 0;
    // Kept before close and the removal, which may both change errno.
    const int writeError = errno;
    ::close(opened.fd);
    if (!written) {
        FileIo::remove(temporaryName.constData());
        return own_files::failed(error, QStringLiteral("Fichier non écrit"), temporary, writeError);
    }
    if (FileIo::rename(temporaryName.constData(), QFile::encodeName(path).constData()) != 0) {
        const int renameError = errno;
        FileIo::remove(temporaryName.constData());
        return own_files::failed(error, QStringLiteral("Fichier non mis en place"), path, renameError);
    }
    // The new file is already in place here, so the result of this flush does not change the
    // answer.
    FileIo::flushDirectory(QFile::encodeName(QFileInfo(path).absolutePath()).constData());
    return true;
}

bool append(const QString &path, QByteArrayView bytes, const QString &tag, QString *error)
{
    if (!clearForeign(path, tag))
        return own_files::failed(error, QStringLiteral("Fichier occupé"), path, errno);
    const Opened opened = open(path, O_WRONLY | O_CREAT | O_APPEND);
    if (opened.fd < 0)
        return own_files::failed(error, QStringLiteral("Fichier impossible à ouvrir"), path, opened.error);
    struct stat info;
    // On Linux, O_APPEND puts the bytes at the end whatever offset pwrite is given; the size read
    // here also tells the observer where they go.
    const bool written =
        ::fstat(opened.fd, &info) == 0 && FileIo::writeAll(opened.fd, bytes.data(), bytes.size(), qint64(info.st_size));
    const int writeError = errno;
    ::close(opened.fd);
    return written || own_files::failed(error, QStringLiteral("Fichier non complété"), path, writeError);
}

} // namespace OwnFiles
