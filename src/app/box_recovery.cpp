/*
 * Builds the French start-up messages about stored data that could not be read, and renames a
 * box's files out of the way. The two message builders are static and work only from the status or
 * reports handed to them, while moveAside() is the part that touches the disk. It leaves its
 * outcome in m_copies and m_error, which copies() and errorString() then return. Each call starts
 * both over, so a caller handling several boxes reads them before moving the next one.
 */
#include "box_recovery.h"

#include "models/store/record_store.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

QString BoxRecovery::folderProblem(const StoreStatus &status)
{
    QString why;
    // The value is matched against errno constants. 0 has its own general wording, so the text
    // never names an error number 0, and a number without a case is shown as it is.
    switch (status.systemError()) {
    case EACCES:
    case EPERM:
        why = QStringLiteral("l'accès est refusé");
        break;
    case EROFS:
        why = QStringLiteral("le dossier est en lecture seule");
        break;
    case ENOSPC:
    case EDQUOT:
        why = QStringLiteral("le disque est plein");
        break;
    case EISDIR:
        why = QStringLiteral("un dossier occupe la place d'un de ses fichiers");
        break;
    case ENOENT:
    case ENOTDIR:
        why = QStringLiteral("le dossier est introuvable");
        break;
    case EIO:
        why = QStringLiteral("le disque signale une erreur de lecture ou d'écriture");
        break;
    case 0:
        why = QStringLiteral("erreur du système de fichiers");
        break;
    default:
        why = QStringLiteral("erreur du système n° %1").arg(status.systemError());
        break;
    }
    return QStringLiteral("Le dossier des données ne peut pas être ouvert : %1. Les données sont laissées telles "
                          "quelles.")
        .arg(why);
}

QString BoxRecovery::setAsideNotice(const QList<BoxSetAside> &reports)
{
    if (reports.isEmpty())
        return {};
    QStringList lines;
    // The general headline needs at least one report that is not changedOnDisk. With one damaged
    // box and one changed on disk it appears; with two changed on disk it is left out, since
    // nothing was set aside.
    if (!std::all_of(reports.begin(), reports.end(), [](const BoxSetAside &report) { return report.changedOnDisk; }))
        lines << QStringLiteral("Des données abîmées ont été trouvées au démarrage et mises de côté.");
    for (const BoxSetAside &report : reports) {
        // The order of the tests decides the wording, and each report gives exactly one line. A
        // report with both changedOnDisk and foreign set is told as changed on disk, and a journal
        // with foreign set never reaches the two journal cases below.
        if (report.changedOnDisk) {
            lines << QStringLiteral("La box « %1 » a été modifiée sur le disque par un autre programme pendant que Tevo "
                                    "l'utilisait : %2 enregistrement(s) n'y sont plus lisibles et ne sont plus montrés. "
                                    "Tevo a laissé le fichier tel quel ; redémarrez Tevo pour relire la box telle qu'elle "
                                    "est maintenant.")
                         .arg(report.box)
                         .arg(report.setAside);
            continue;
        }
        if (!report.foreign.isEmpty()) {
            // The texts go into one arg() call, which fills all places in a single pass, so a "%1"
            // inside a file name is not taken for a place to fill.
            lines << QStringLiteral("« %1 » : %2 se trouvait à la place de son fichier. Il a été mis de côté sous %3 "
                                    "sans que sa cible soit lue ni modifiée%4.")
                         .arg(report.box, report.foreign, report.copy,
                              report.box == WriteJournal::fileName() ? QString()
                                                                     : QStringLiteral(" ; la box repart vide"));
            continue;
        }
        if (report.box == WriteJournal::fileName() && !report.why.isEmpty()) {
            lines << QStringLiteral("Le journal des écritures trouvé au démarrage n'a pas été rejoué : %1. Les données "
                                    "sont laissées telles quelles. Copie du journal : %2")
                         .arg(report.why, report.copy);
            continue;
        }
        if (report.box == WriteJournal::fileName()) {
            lines << QStringLiteral("Une action interrompue à l'arrêt précédent n'a pas pu être vérifiée : les données "
                                    "sont laissées telles quelles. Copie du journal : %1")
                         .arg(report.copy);
            continue;
        }
        lines << QStringLiteral("« %1 » : %2 enregistrement(s) gardé(s), %3 partie(s) illisible(s) mise(s) de côté. "
                                "Copie du fichier d'origine : %4")
                     .arg(report.box)
                     .arg(report.kept)
                     .arg(report.setAside)
                     .arg(report.copy);
    }
    return lines.join(u'\n');
}

// Stops at the first rename that fails and does not undo earlier ones: if the compaction file
// cannot be moved, the data file already has its new name and is listed in copies().
bool BoxRecovery::moveAside(const QString &directory, const QString &boxName, const QDateTime &now)
{
    m_copies.clear();
    m_error.clear();
    if (directory.isEmpty()) {
        m_error = QStringLiteral("Le magasin d'enregistrements n'a pas de dossier.");
        return false;
    }
    const QDir dir(directory);
    // Taken once before the loop so both files of the box carry the same stamp, for example
    // 20240305-140709 for 5 March 2024 at 14:07:09.
    const QString stamp = now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (const QString &file : {RecordStore::dataFileName(boxName), RecordStore::compactionFileName(boxName)}) {
        const QString path = dir.filePath(file);
        // exists() follows links and is false for a link whose target is gone, hence the second
        // test. Such a link still occupies the name and is moved too.
        if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
            continue;
        // If the stamped name is taken, "-1", "-2" and so on are tried. The check is needed
        // because rename() on POSIX systems replaces an existing target without an error.
        QString target = path + QStringLiteral(".corrupt-") + stamp;
        // Never replace an earlier copy.
        for (int n = 1; QFileInfo(target).exists() || QFileInfo(target).isSymLink(); ++n)
            target = path + QStringLiteral(".corrupt-") + stamp + QStringLiteral("-%1").arg(n);
        // The new name is in the same directory, so the contents are not copied, and a link is
        // renamed itself rather than its target.
        if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0) {
            m_error = QStringLiteral("Impossible de mettre de côté %1: %2")
                          .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        m_copies.append(target);
    }
    // Also reached when neither file exists; copies() is then empty.
    return true;
}
