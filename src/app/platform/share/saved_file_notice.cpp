/*
 * Puts the path, with native separators, on the clipboard and builds one of two French messages
 * around it, depending on whether the file was opened.
 */
#include "platform/share/saved_file_notice.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>

namespace SavedFileNotice {

QString text(const QString &what, const QString &path, bool opened)
{
    const QString shown = QDir::toNativeSeparators(path);
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(shown);
    if (opened)
        return QStringLiteral("%1 : %2 (chemin copié)").arg(what, shown);
    return QStringLiteral("Aucune application n'a pu ouvrir le fichier. %1 : %2 (chemin copié)").arg(what, shown);
}

} // namespace SavedFileNotice
