#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Writes a one-sheet .xlsx workbook of text cells through libxlsxwriter.
class XlsxWriter
{
public:
    // The sheet takes the writer's default name ("Sheet1") when `sheetName`
    // is empty. Every cell is written as text, numbers included; an empty
    // text leaves its cell empty.
    explicit XlsxWriter(const QString &sheetName = QString()) : m_sheetName(sheetName) {}

    void appendRow(const QStringList &cells) { m_rows.append(cells); }

    // The workbook's bytes; empty with errorString() on failure. The
    // encoder's scratch files go to `scratchDir` (the data directory).
    QByteArray toBytes(const QString &scratchDir);
    QString errorString() const { return m_error; }

private:
    QString m_sheetName;
    QList<QStringList> m_rows;
    QString m_error;
};
