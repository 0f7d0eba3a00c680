/*
 * Filters a name down to a small ASCII set, then joins it to a directory and checks the parent
 * folder before answering.
 */
#include "platform/share/safe_file_name.h"

#include <QDir>
#include <QFileInfo>

namespace SafeFileName {

QString clean(const QString &name, const QString &fallback)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        if (plain || c == u'-' || c == u'_' || c == u'.')
            out.append(c);
    }
    // Runs after the filter, so dots uncovered by dropped characters go too: "/../a.txt" becomes
    // "..a.txt", then "a.txt".
    while (out.startsWith(u'.'))
        out.remove(0, 1);
    return out.isEmpty() ? fallback : out;
}

QString inside(const QString &directory, const QString &name, const QString &fallback)
{
    const QString dir = QDir(directory).absolutePath();
    const QString path = QDir::cleanPath(QDir(dir).filePath(clean(name, fallback)));
    if (QFileInfo(path).absolutePath() != QDir::cleanPath(dir))
        return {};
    return path;
}

} // namespace SafeFileName
