#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// The store opens only regular files of its own folder: a symbolic link in
// a box's place (or a fifo, a device) is never followed, so that nothing
// outside the folder is read, cut or overwritten through it. What the store
// creates is readable by its user only, and a file of its own found with
// wider rights is narrowed to them.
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

} // namespace OwnFiles
