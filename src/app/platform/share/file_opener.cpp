/*
 * Sends file paths and web links to a replaceable callback when one is set, otherwise to
 * QDesktopServices; each callback lives in a function-local static, so setting it affects the
 * whole process until it is set again.
 */
#include "platform/share/file_opener.h"

#include <QDesktopServices>
#include <QUrl>

namespace {
FileOpener::Open &opener()
{
    static FileOpener::Open current;
    return current;
}
} // namespace

bool FileOpener::open(const QString &path)
{
    if (opener())
        return opener()(path);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void FileOpener::setOpener(Open open)
{
    opener() = std::move(open);
}

namespace {
FileOpener::OpenUrl &urlOpener()
{
    static FileOpener::OpenUrl current;
    return current;
}
} // namespace

bool FileOpener::openUrl(const QUrl &url)
{
    if (urlOpener())
        return urlOpener()(url);
    return QDesktopServices::openUrl(url);
}

void FileOpener::setUrlOpener(OpenUrl open)
{
    urlOpener() = std::move(open);
}
