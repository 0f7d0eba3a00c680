/*
 * Finds the application library, loads it and hands the window to its entry function. The
 * candidate paths are tried in order and the first existing file is taken. The entry's status then
 * decides the result: 0 is success, 2 sets the already-running flag, and other values leave an
 * error text.
 */
#include "app_loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace {
using EntryFunction = int (*)(QWidget *);
constexpr const char *entryName = "tevo_app_start";
// The entry's answer when another copy of the program holds the data.
constexpr int alreadyRunningStatus = 2;
} // namespace

QStringList AppLoader::candidatePaths()
{
    const QDir programDir(QCoreApplication::applicationDirPath());
    QStringList paths;
    // Order matters: beside the program first, then relative to it, then the installed directory.
    // Two of these can be the same folder, hence the duplicate check, which also keeps the error
    // message short.
    for (const QString &path : {programDir.filePath(libraryFileName()),
                                QDir::cleanPath(programDir.filePath(QStringLiteral(TEVO_LIBDIR_FROM_BINDIR "/")
                                                                    + libraryFileName())),
                                QDir(QStringLiteral(TEVO_INSTALL_LIBDIR)).filePath(libraryFileName())}) {
        if (!paths.contains(path))
            paths << path;
    }
    return paths;
}

bool AppLoader::load(QWidget *window)
{
    const QStringList paths = candidatePaths();
    QString path;
    // Existence alone settles the choice: if this file then fails to load, later candidates are
    // not tried.
    for (const QString &candidate : paths) {
        if (QFileInfo::exists(candidate)) {
            path = candidate;
            break;
        }
    }
    if (path.isEmpty()) {
        m_error = QStringLiteral("Impossible de charger la bibliothèque de l'application « %1 » : "
                                 "fichier introuvable (cherché dans : %2).")
                      .arg(libraryFileName(), paths.join(QStringLiteral(", ")));
        return false;
    }

    // Never unloaded: the library owns every widget of the window.
    auto *library = new QLibrary(path);
    // Binds every symbol now, so a missing one fails in load() with a message, not later in the
    // middle of a call.
    library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library->load()) {
        m_error = QStringLiteral("Impossible de charger la bibliothèque de l'application « %1 » : %2")
                      .arg(path, library->errorString());
        delete library;
        return false;
    }
    // Looked up by its plain exported name; the cast is unchecked, so the library's function must
    // match EntryFunction exactly.
    const auto entry = reinterpret_cast<EntryFunction>(library->resolve(entryName));
    if (!entry) {
        m_error = QStringLiteral("La bibliothèque de l'application « %1 » n'a pas de fonction d'entrée %2 : %3")
                      .arg(path, QString::fromLatin1(entryName), library->errorString());
        return false;
    }
    const int status = entry(window);
    // Returns false without writing an error text; the flag tells this case from a failure.
    if (status == alreadyRunningStatus) {
        m_alreadyRunning = true;
        return false;
    }
    if (status != 0) {
        m_error = QStringLiteral("La bibliothèque de l'application « %1 » n'a pas pu construire la vue principale (code %2).")
                      .arg(path)
                      .arg(status);
        return false;
    }
    return true;
}
