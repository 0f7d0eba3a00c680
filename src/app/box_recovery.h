#pragma once

#include "core/dates/clock.h"
#include "models/store/store_status.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// Moves the files of a box that cannot be read out of the way, so that the
// box opens empty while its old contents stay on disk for a person to
// recover: "<file>.corrupt-<yyyyMMdd-HHmmss>".
struct BoxSetAside;

class BoxRecovery
{
public:
    // What start-up shows when a box could not be opened for a reason of the
    // file system (lock, permission, disk): French, without a path.
    static QString folderProblem(const StoreStatus &status);
    // What start-up shows when boxes were opened with parts set aside: what
    // was kept and where the copies are.
    static QString setAsideNotice(const QList<BoxSetAside> &reports);

    // Moves the data and compaction files of `boxName` that exist in
    // `directory`. False with errorString() when one could not be moved.
    bool moveAside(const QString &directory, const QString &boxName,
                   const QDateTime &now = Clock::now());

    // The paths of the copies kept by the last moveAside().
    QStringList copies() const { return m_copies; }
    QString errorString() const { return m_error; }

private:
    QStringList m_copies;
    QString m_error;
};
