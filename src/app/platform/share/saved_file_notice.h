#pragma once

#include <QString>

// What a screen tells after writing a file for the user: where it is, that
// its path was copied to the clipboard, and, when nothing could open it,
// that too. A desktop has no share sheet or viewer to say it for us.
namespace SavedFileNotice {

// Copies the path as the user reads it to the clipboard and answers the
// French message ("<what> : <path> (chemin copié)").
QString text(const QString &what, const QString &path, bool opened);

} // namespace SavedFileNotice
