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
