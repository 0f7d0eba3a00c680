#include "box_recovery.h"

#include "models/store/record_store.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

bool BoxRecovery::moveAside(const QString &directory, const QString &boxName, const QDateTime &now)
{
    m_copies.clear();
    m_error.clear();
    if (directory.isEmpty()) {
        m_error = QStringLiteral("Le magasin d'enregistrements n'a pas de dossier.");
        return false;
    }
    const QDir dir(directory);
    const QString stamp = now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (const QString &file : {RecordStore::dataFileName(boxName), RecordStore::compactionFileName(boxName)}) {
        const QString path = dir.filePath(file);
        if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
            continue;
        QString target = path + QStringLiteral(".corrupt-") + stamp;
        // Never replace an earlier copy.
        for (int n = 1; QFileInfo(target).exists() || QFileInfo(target).isSymLink(); ++n)
            target = path + QStringLiteral(".corrupt-") + stamp + QStringLiteral("-%1").arg(n);
        if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0) {
            m_error = QStringLiteral("Impossible de mettre de côté %1: %2")
                          .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        m_copies.append(target);
    }
    return true;
}
