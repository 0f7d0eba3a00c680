#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Opens a file with the desktop's default application (QDesktopServices).
// Tests replace the opener so that nothing is launched.
class FileOpener
{
public:
    using Open = std::function<bool(const QString &path)>;

    // True when the desktop took the request.
    static bool open(const QString &path);
    // Nothing: back to the desktop.
    static void setOpener(Open opener);
};
