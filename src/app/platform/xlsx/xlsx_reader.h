#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// Reads the first sheet of an .xlsx workbook (an Office Open XML zip) into
// rows of cell texts. The workbook comes from outside, so every size is
// bounded before anything is inflated or kept, and documents that declare
// a DTD (the door to external and expanding entities) are refused.
// A number shown through a date or time format (the cell's style in
// styles.xml) reads as "dd/MM/yyyy", "dd/MM/yyyy HH:mm" or "HH:mm", the
// way the application writes dates, never as its serial number.
class XlsxReader
{
public:
    struct Limits {
        qint64 maxInputBytes = 64LL * 1024 * 1024;
        int maxEntries = 2000;                     // zip entries of the archive
        qint64 maxEntryBytes = 64LL * 1024 * 1024;  // one inflated part
        qint64 maxTotalBytes = 160LL * 1024 * 1024; // every part read together
        int maxRows = 100000;
        int maxColumns = 512;
        qint64 maxCells = 2000000;
        int maxSharedStrings = 1000000;
    };

    XlsxReader() = default;
    explicit XlsxReader(const Limits &limits) : m_limits(limits) {}

    // False with errorString() when the bytes are not a readable workbook.
    // A sheet damaged inside says where, in the spreadsheet's numbering
    // ("feuille endommagée à la ligne 12, colonne C"); the XML parser's own
    // words, English, are parserError().
    bool read(const QByteArray &bytes);
    QString errorString() const { return m_error; }
    QString parserError() const { return m_parserError; }

    QStringList sheetNames() const { return m_sheetNames; }
    // The first sheet's rows in sheet order, rows missing from the file as
    // empty rows; each row holds its cells up to its last one.
    const QList<QStringList> &rows() const { return m_rows; }
    // The widest row's cell count.
    int columnCount() const { return m_columns; }
    // A cell by 0-based position; empty text where the sheet has none.
    QString cell(int row, int column) const;
    // Whether the cell holds a formula saved without its value (it reads
    // as empty).
    bool isUncachedFormula(int row, int column) const;
    // Whether the last read failed for having more rows than the limit.
    bool tooManyRows() const { return m_tooManyRows; }
    const Limits &limits() const { return m_limits; }

    // "A1" -> (0, 0), "AB12" -> (11, 27); false for anything else.
    static bool parseReference(QStringView reference, int *row, int *column);

private:
    Limits m_limits;
    QString m_error;
    QString m_parserError;
    QStringList m_sheetNames;
    QList<QStringList> m_rows;
    int m_columns = 0;
    bool m_tooManyRows = false;
    QSet<quint64> m_uncachedFormulas; // row << 32 | column
};
