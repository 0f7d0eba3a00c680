/*
 * Removes group and other rights from a folder tree owned by the running user. secure() sets the
 * umask, checks the folder, narrows it and hands its open descriptor to walk(), which calls
 * narrow() on files and subfolders. Entries are reached relative to an open folder descriptor
 * rather than by full path, and a shared counter records the changes for the log and
 * lastNarrowed().
 */
#include "platform/private_folder.h"

#include "platform/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace PrivateFolder {

namespace private_folder {

QString lastSecured;
int narrowed = 0;

// Group and other rights off `path`, a link never followed (fchmodat
// would change a link's target).
void narrow(int dirFd, const char *name, const struct stat &info)
{
    // Skips what is already private or belongs to another user. For 0644, the mask 077 leaves 044,
    // so the file is narrowed to 0600; a folder at 0750 becomes 0700.
    if ((info.st_mode & 077) == 0 || info.st_uid != ::geteuid())
        return;
    // The entry may have changed since it was examined: O_NOFOLLOW refuses a link put in its
    // place, and O_NONBLOCK keeps a pipe from blocking the open.
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    if (::fchmod(fd, info.st_mode & 0700) == 0)
        ++narrowed;
    ::close(fd);
}

// Depth first under an open folder; links are seen, never entered.
void walk(int dirFd, int depth)
{
    // Bounds the recursion and the descriptors held open at once, since each level keeps its own
    // until its subfolders are done.
    if (depth > 16)
        return;
    // closedir() also closes the descriptor given to fdopendir(), so the listing gets a duplicate;
    // dirFd stays usable for the calls below and is the caller's to close.
    const int listed = ::dup(dirFd);
    DIR *dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!dir) {
        if (listed >= 0)
            ::close(listed);
        return;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat info;
        // A link is described as itself, so it matches neither branch below and is passed over, as
        // are sockets and devices.
        if (::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(info.st_mode)) {
            narrow(dirFd, name, info);
        } else if (S_ISDIR(info.st_mode)) {
            narrow(dirFd, name, info);
            const int sub = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                walk(sub, depth + 1);
                ::close(sub);
            }
        }
    }
    ::closedir(dir);
}

// Compares canonical paths, so links and ".." cannot hide the match. The added slash keeps
// /home/us from matching /home/user.
bool holdsHome(const QString &folder)
{
    const QString home = QFileInfo(QDir::homePath()).canonicalFilePath();
    const QString path = QFileInfo(folder).canonicalFilePath();
    if (path.isEmpty() || home.isEmpty())
        return path == QStringLiteral("/");
    return path == QStringLiteral("/") || home == path || home.startsWith(path + u'/');
}

} // namespace private_folder

void secure(const QString &dataFolder)
{
    ::umask(077);
    if (dataFolder.isEmpty() || private_folder::lastSecured == dataFolder)
        return;
    // Remembered before the checks, so a folder that is refused is not tried again on the next
    // call with the same path.
    private_folder::lastSecured = dataFolder;
    private_folder::narrowed = 0;
    if (!QFileInfo(dataFolder).isDir())
        return;
    if (private_folder::holdsHome(dataFolder)) {
        Log::warn(QStringLiteral("[main] Le dossier des données %1 contient le dossier personnel : ses droits sont "
                                 "laissés tels quels")
                      .arg(dataFolder));
        return;
    }
    // Without O_NOFOLLOW, unlike the entries below it: the data folder itself may be reached
    // through a link.
    const int fd = ::open(QFile::encodeName(dataFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info;
    if (::fstat(fd, &info) == 0 && (info.st_mode & 077) != 0 && info.st_uid == ::geteuid()
        && ::fchmod(fd, info.st_mode & 0700) == 0)
        ++private_folder::narrowed;
    private_folder::walk(fd, 0);
    ::close(fd);
    if (private_folder::narrowed > 0)
        Log::info(QStringLiteral("[main] Dossier des données réservé à son utilisateur : %1 fichier(s) ou dossier(s) "
                                 "resserré(s)")
                      .arg(private_folder::narrowed));
}

int lastNarrowed()
{
    return private_folder::narrowed;
}

} // namespace PrivateFolder
