#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Runs a command-line tool (pdfinfo, pdfimages...) and gives its output;
// empty when it did not finish in time.
inline QString runTool(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(20000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}
