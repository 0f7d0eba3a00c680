/*
 * Saves what is shared into the exports folder and points the desktop at it. shareFile reads its
 * source and goes through shareBytes, which cleans the name, writes the file and ends in finish;
 * shareText stops at the clipboard. Callers reach the sheet through instance(), which prefers an
 * override when one is set.
 */
#include "platform/share/share_sheet.h"

#include "platform/own_files/own_files.h"
#include "platform/settings.h"
#include "platform/share/file_opener.h"
#include "platform/share/safe_file_name.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

namespace {
ShareSheet *&shareSheetOverride()
{
    static ShareSheet *current = nullptr;
    return current;
}

void copyToClipboard(const QString &text)
{
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}
} // namespace

ShareSheet &ShareSheet::instance()
{
    static DesktopShareSheet desktop;
    if (shareSheetOverride())
        return *shareSheetOverride();
    return desktop;
}

// Keeps the pointer without owning it: the sheet must stay alive until another one, or null, is
// set, because instance() dereferences it.
void ShareSheet::setInstance(ShareSheet *sheet)
{
    shareSheetOverride() = sheet;
}

QString ShareSheet::exportsDir()
{
    const QString dir = QDir(Settings::instance().dataDir()).filePath(QStringLiteral("exports"));
    OwnFiles::makeFolders(Settings::instance().dataDir(), dir, QStringLiteral("[Partage]"));
    return dir;
}

ShareSheet::Result DesktopShareSheet::shareBytes(const QByteArray &bytes, const QString &fileName, const QString &text)
{
    Result result;
    const QString target = SafeFileName::inside(exportsDir(), fileName, QStringLiteral("partage"));
    if (target.isEmpty()) {
        result.error = QStringLiteral("Nom de fichier invalide");
        return result;
    }
    if (!OwnFiles::replace(target, bytes, QStringLiteral("[Partage]"))) {
        result.error = QStringLiteral("Impossible d'enregistrer le fichier à partager");
        return result;
    }
    return finish(target, text);
}

ShareSheet::Result DesktopShareSheet::shareFile(const QString &path, const QString &fileName, const QString &text)
{
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly)) {
        Result result;
        result.error = QStringLiteral("Fichier introuvable");
        return result;
    }
    // An empty `fileName` takes the last part of the path, which shareBytes then cleans: "/tmp/a
    // b.pdf" is saved as "ab.pdf".
    const QString name = fileName.isEmpty() ? QFileInfo(path).fileName() : fileName;
    return shareBytes(source.readAll(), name, text);
}

ShareSheet::Result DesktopShareSheet::shareText(const QString &text)
{
    copyToClipboard(text);
    Result result;
    result.ok = true;
    return result;
}

ShareSheet::Result DesktopShareSheet::finish(const QString &path, const QString &text)
{
    Q_UNUSED(text)
    copyToClipboard(QDir::toNativeSeparators(path));
    // Opens the folder, not the file. The answer is not used, so `ok` means that the file was
    // saved, whether or not a window appeared.
    FileOpener::open(QFileInfo(path).absolutePath());
    Result result;
    result.ok = true;
    result.path = path;
    return result;
}
