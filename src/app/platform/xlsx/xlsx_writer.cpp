/*
 * Turns the rows collected by appendRow() into the bytes of an .xlsx file. libxlsxwriter writes
 * the workbook to a file in a temporary directory, which is read back whole and removed with that
 * directory on return. Each failure sets m_error and gives an empty array, so an empty result is
 * the failure test.
 */
#include "platform/xlsx/xlsx_writer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <xlsxwriter.h>

QByteArray XlsxWriter::toBytes(const QString &scratchDir)
{
    m_error.clear();
    QDir().mkpath(scratchDir);
    QTemporaryDir work(QDir(scratchDir).filePath(QStringLiteral("xlsx-XXXXXX")));
    if (!work.isValid()) {
        m_error = QStringLiteral("Dossier de travail indisponible");
        return QByteArray();
    }
    const QByteArray path = QDir(work.path()).filePath(QStringLiteral("book.xlsx")).toLocal8Bit();
    const QByteArray tmp = work.path().toLocal8Bit();
    lxw_workbook_options options = {};
    options.constant_memory = LXW_FALSE;
    options.tmpdir = const_cast<char *>(tmp.constData());
    lxw_workbook *workbook = workbook_new_opt(path.constData(), &options);
    if (!workbook) {
        m_error = QStringLiteral("Impossible de créer le classeur");
        return QByteArray();
    }
    const QByteArray name = m_sheetName.toUtf8();
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, m_sheetName.isEmpty() ? nullptr : name.constData());
    if (!sheet) {
        // Closing is also what frees the workbook.
        workbook_close(workbook);
        m_error = QStringLiteral("Impossible de créer la feuille Excel.");
        return QByteArray();
    }
    // Positions are the list indexes, so an appended empty row leaves a blank line in the sheet.
    for (int r = 0; r < m_rows.size(); ++r) {
        const QStringList &row = m_rows[r];
        for (int c = 0; c < row.size(); ++c) {
            if (row[c].isEmpty())
                continue;
            worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), row[c].toUtf8().constData(), nullptr);
        }
    }
    // The file is complete on disk only after this call, which also frees the workbook, so the
    // read comes later.
    const lxw_error closed = workbook_close(workbook);
    if (closed != LXW_NO_ERROR) {
        m_error = QString::fromUtf8(lxw_strerror(closed));
        return QByteArray();
    }
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = file.errorString();
        return QByteArray();
    }
    QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        m_error = QStringLiteral("Échec génération du fichier xlsx");
    return bytes;
}
