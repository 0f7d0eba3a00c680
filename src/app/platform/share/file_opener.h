#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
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

    // A web link handed to the desktop's browser or the application that
    // takes it (a share link); tests replace this opener too.
    using OpenUrl = std::function<bool(const QUrl &url)>;
    static bool openUrl(const QUrl &url);
    static void setUrlOpener(OpenUrl opener);
};
