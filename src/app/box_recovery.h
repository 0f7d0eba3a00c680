#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// Moves the files of a box that cannot be read out of the way, so that the
// box opens empty while its old contents stay on disk for a person to
// recover: "<file>.corrupt-<yyyyMMdd-HHmmss>".
class BoxRecovery
{
public:
    // Moves the data and compaction files of `boxName` that exist in
    // `directory`. False with errorString() when one could not be moved.
    bool moveAside(const QString &directory, const QString &boxName,
                   const QDateTime &now = QDateTime::currentDateTime());

    // The paths of the copies kept by the last moveAside().
    QStringList copies() const { return m_copies; }
    QString errorString() const { return m_error; }

private:
    QStringList m_copies;
    QString m_error;
};
