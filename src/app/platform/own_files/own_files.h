#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <optional>

// The program opens only regular files of its own data folder: a symbolic
// link in a file's place (or a fifo, a device) is never followed, so that
// nothing outside the folder is read, cut or overwritten through it. What it
// creates is readable by its user only (0600, a folder 0700), and a file of
// its own found with wider rights is narrowed to them. Every write of the
// folder, the store's and the others', goes through FileIo.
namespace OwnFiles {

enum class Kind {
    None,    // nothing at the path
    Regular, // a regular file
    Foreign, // a symbolic link, or anything else that is not a regular file
};

// What stands at `path`, without following a link.
Kind kindOf(const QString &path);

struct Opened {
    int fd = -1;
    // A link or another kind of file stands at the path: nothing was opened.
    bool foreign = false;
    // errno of a failure (0 when opened, ELOOP when foreign).
    int error = 0;
};

// open(2) of a regular file of the store's own folder: `flags` without
// O_NOFOLLOW or O_CLOEXEC (both are added). A file created gets 0600; one
// opened with group or other rights loses them.
Opened open(const QString &path, int flags);

// Moves what stands at `path` (a link itself, never its target) to
// "<path>.lien-<yyyyMMdd-HHmmss>", never over an earlier one; the new path,
// or nothing with errno set.
std::optional<QString> setAside(const QString &path, const QDateTime &now);

// French words for what stands at `path`: "un lien symbolique vers …", "un
// fichier spécial".
QString describe(const QString &path);

// Moves a link or special file found at `path` aside and tells the log,
// under `tag` ("[Updates]"); true when nothing foreign stands there any more
// (a folder there stays, and gives false).
bool clearForeign(const QString &path, const QString &tag);

// The whole file at `path` if it is a regular file of its own; nothing when
// it is absent, unreadable or foreign (a link's target is never read).
std::optional<QByteArray> read(const QString &path);

// `folder` and the folders between `root` and it, each a folder of its own:
// a missing one made 0700, a link or file in its place set aside and told.
// `root` itself is taken as it is.
bool makeFolders(const QString &root, const QString &folder, const QString &tag, QString *error = nullptr);

// The file at `path` replaced whole at once: a temporary of its own beside
// it, written, flushed and renamed over it, the folder flushed. A power cut
// leaves the old file or the new one. A foreign file in its place is set
// aside and told first. False with a French `error` when it could not be.
bool replace(const QString &path, QByteArrayView bytes, const QString &tag, QString *error = nullptr);

// `bytes` added at the end of the regular file at `path` (made 0600 when
// absent), a foreign file in its place set aside and told first.
bool append(const QString &path, QByteArrayView bytes, const QString &tag, QString *error = nullptr);

} // namespace OwnFiles
