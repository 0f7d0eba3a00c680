/*
 * Turns the bytes of an xlsx workbook into rows of text for its first sheet. XlsxReader::read()
 * opens the zip archive in memory, then parses the workbook, relations, shared strings, styles and
 * sheet in that order, because the sheet's cells refer to texts and formats by index and the
 * relations say where the parts are. A parsing step returns an error text or nothing, and the
 * first failure ends the read with no rows kept. Sizes and counts are held to the limits along the
 * way. Afterwards cell() and isUncachedFormula() answer by zero-based row and column.
 */
#include "platform/xlsx/xlsx_reader.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QTime>
#include <QXmlStreamReader>
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The archive as libzip opened it from memory, with what was inflated so far.
class XlsxArchive
{
public:
    // libzip reads straight from these bytes without copying them, and the 0 tells it not to free
    // them, so the byte array must outlive this object.
    XlsxArchive(const QByteArray &bytes, const XlsxReader::Limits &limits) : m_limits(limits)
    {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t *source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
        if (source) {
            // On success the archive takes over the source; on failure it stays ours and has to be
            // freed here.
            m_zip = zip_open_from_source(source, ZIP_RDONLY, &error);
            if (!m_zip)
                zip_source_free(source);
        }
        zip_error_fini(&error);
    }
    ~XlsxArchive()
    {
        // Discarded rather than closed: nothing was changed, so nothing has to be written back.
        if (m_zip)
            zip_discard(m_zip);
    }
    XlsxArchive(const XlsxArchive &) = delete;
    XlsxArchive &operator=(const XlsxArchive &) = delete;

    bool isOpen() const { return m_zip != nullptr; }
    qint64 entryCount() const { return m_zip ? qint64(zip_get_num_entries(m_zip, 0)) : 0; }

    // The inflated part, read in chunks and stopped at the limits whatever
    // the archive claims its size is. Absent part: false with *missing set.
    bool readPart(const QString &name, QByteArray *out, QString *error, bool *missing = nullptr)
    {
        if (missing)
            *missing = false;
        const QByteArray utf8 = name.toUtf8();
        zip_int64_t index = zip_name_locate(m_zip, utf8.constData(), ZIP_FL_NOCASE);
        if (index < 0) {
            if (missing)
                *missing = true;
            *error = QStringLiteral("partie absente: %1").arg(name);
            return false;
        }
        zip_file_t *file = zip_fopen_index(m_zip, zip_uint64_t(index), 0);
        if (!file) {
            *error = QStringLiteral("partie illisible: %1").arg(name);
            return false;
        }
        out->clear();
        char chunk[65536];
        bool ok = true;
        for (;;) {
            const zip_int64_t got = zip_fread(file, chunk, sizeof chunk);
            if (got < 0) {
                *error = QStringLiteral("partie endommagée: %1").arg(name);
                ok = false;
                break;
            }
            if (got == 0)
                break;
            // Checked before the chunk is appended, so the output never grows past the entry
            // limit. m_total runs on across parts: with a total limit of 100 MB, two parts of 60
            // MB fail in the second one even if each fits alone.
            if (out->size() + got > m_limits.maxEntryBytes || m_total + got > m_limits.maxTotalBytes) {
                *error = QStringLiteral("partie trop grande: %1").arg(name);
                ok = false;
                break;
            }
            out->append(chunk, qsizetype(got));
            m_total += got;
        }
        zip_fclose(file);
        return ok;
    }

private:
    XlsxReader::Limits m_limits;
    zip_t *m_zip = nullptr;
    qint64 m_total = 0;
};

// A reader over one XML part that refuses any document type declaration.
bool xlsxNextToken(QXmlStreamReader &xml, QString *error)
{
    // The parsing loops must check the result: atEnd() also becomes true after an error, so a
    // truncated part would otherwise pass for a complete one. Entities are declared in a document
    // type declaration, so refusing it also keeps their expansion out.
    xml.readNext();
    if (xml.tokenType() == QXmlStreamReader::DTD) {
        *error = QStringLiteral("déclaration de type de document refusée");
        return false;
    }
    if (xml.hasError()) {
        *error = xml.errorString();
        return false;
    }
    return true;
}

QString xlsxAttribute(const QXmlStreamReader &xml, QLatin1StringView name)
{
    // Matches the local name or the prefixed one: "id" finds r:id as well, while "r:id" needs that
    // very prefix. An absent attribute and an empty one both come back empty.
    for (const QXmlStreamAttribute &attribute : xml.attributes()) {
        if (attribute.name() == name || attribute.qualifiedName() == name)
            return attribute.value().toString();
    }
    return QString();
}

// "xl/worksheets/sheet1.xml" from the relation's target as written.
QString xlsxPartPath(const QString &target)
{
    // A leading slash counts from the archive's root: "/xl/styles.xml" gives "xl/styles.xml".
    // Otherwise "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml" and "../custom/a.xml"
    // gives "custom/a.xml". A ".." above the root is dropped.
    if (target.startsWith(u'/'))
        return target.mid(1);
    QString path = QStringLiteral("xl/") + target;
    // Targets may climb ("../x"); resolve against "xl/".
    QStringList parts;
    for (const QString &piece : path.split(u'/')) {
        if (piece == QLatin1String(".."))
            parts.isEmpty() ? void() : parts.removeLast();
        else if (!piece.isEmpty() && piece != QLatin1String("."))
            parts.append(piece);
    }
    return parts.join(u'/');
}

// A number cell's text: whole values as their digits, others as the
// shortest decimal that reads back the same.
QString xlsxNumberText(const QString &raw)
{
    bool ok = false;
    const double value = raw.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return raw.trimmed();
    // Below 1e15 a double holds whole values exactly and the cast to qint64 cannot overflow:
    // "42.0" gives "42".
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    // Fifteen significant digits cut the tail of binary fractions: "0.30000000000000004" gives
    // "0.3". Whole values from 1e15 on also end here and take the exponent form, "1e+15".
    return QString::number(value, 'g', 15);
}

// What a number format shows of a serial date: its day, its time of day,
// both, or neither (a plain number).
struct XlsxDateStyle {
    bool date = false;
    bool time = false;
    bool seconds = false;
    bool isDate() const { return date || time; }
};

// The built-in formats that show dates or times (ECMA-376 18.8.30, the
// East Asian ones included).
XlsxDateStyle xlsxBuiltInDateStyle(int id)
{
    XlsxDateStyle style;
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || (id >= 34 && id <= 36) || (id >= 50 && id <= 58))
        style.date = true;
    if (id == 22) {
        style.date = true;
        style.time = true;
    }
    if ((id >= 18 && id <= 21) || (id >= 32 && id <= 33) || (id >= 45 && id <= 47)) {
        style.time = true;
        // Leaves 18, 20 and 32 without seconds. The last test means 45 to 47, as the enclosing
        // condition lets nothing higher in.
        style.seconds = id == 19 || id == 21 || id == 33 || id >= 45;
    }
    return style;
}

// A custom format code read for its date and time parts, in its first
// section (the one a positive number shows): quoted texts and escaped
// characters are shown as written, and a bracketed part is a colour, a
// condition or a locale unless it is an elapsed time ("[h]", "[mm]").
XlsxDateStyle xlsxCustomDateStyle(const QString &code)
{
    XlsxDateStyle style;
    // An "m" is a month or a minute, so it is only noted and settled at the end: in "hh:mm" the h
    // makes it minutes, in "dd/mm" the d has already made a date. It decides alone only in a code
    // with neither, such as "mmmm".
    bool monthOrMinute = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (c == u';')
            break;
        if (c == u'"') {
            // Jumps to the closing quote, so the d of a quoted "days" does not make a date. An
            // unclosed quote ends the scan with what was found so far.
            const qsizetype close = code.indexOf(u'"', i + 1);
            if (close < 0)
                break;
            i = close;
            continue;
        }
        // Each of these takes the next character with it, as a literal, a space of its width or a
        // fill, so the d in "_d0" is no day.
        if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
            continue;
        }
        if (c == u'[') {
            const qsizetype close = code.indexOf(u']', i + 1);
            if (close < 0)
                break;
            const QString inside = code.mid(i + 1, close - i - 1).toLower();
            // "[Red]" fails this test and is skipped whole, while "[h]" and "[ss]" pass and mark a
            // time.
            const bool elapsed = !inside.isEmpty()
                                 && std::all_of(inside.cbegin(), inside.cend(),
                                                [](QChar k) { return k == u'h' || k == u'm' || k == u's'; });
            if (elapsed) {
                style.time = true;
                style.seconds = style.seconds || inside.contains(u's');
            }
            i = close;
            continue;
        }
        const QChar lower = c.toLower();
        if (lower == u'd' || lower == u'y') {
            style.date = true;
        } else if (lower == u'h') {
            style.time = true;
        } else if (lower == u's') {
            style.time = true;
            style.seconds = true;
        } else if (lower == u'm') {
            monthOrMinute = true;
        }
    }
    // "mmm yy" has its year; "mmmm" alone is still a month.
    if (monthOrMinute && !style.date && !style.time)
        style.date = true;
    return style;
}

// An empty result means that no date can be made of the value, for instance a negative one;
// storeCell() then shows it as a plain number.
QString xlsxSerialDateText(const QString &raw, const XlsxDateStyle &style, bool date1904)
{
    bool ok = false;
    const double serial = raw.trimmed().toDouble(&ok);
    // Beyond 9999-12-31 nothing is a date any more.
    if (!ok || !std::isfinite(serial) || serial < 0 || serial > 2958465.0)
        return QString();
    // The whole part is the day and the fraction the time: 45292.75 gives day 45292 and 64800000
    // ms, shown as "01/01/2024 18:00" when the style has both.
    double days = std::floor(serial);
    qint64 msOfDay = qint64(std::llround((serial - days) * 86400000.0));
    // A fraction within half a millisecond of midnight rounds up to a full day, which QTime cannot
    // hold, so it is carried into the next day.
    if (msOfDay >= 86400000) {
        msOfDay -= 86400000;
        days += 1;
    }
    // In the 1900 system serial 59 gives 28/02/1900, while 60 and 61 both give 01/03/1900. In the
    // 1904 system serial 0 is 01/01/1904.
    QDate day;
    if (date1904) {
        day = QDate(1904, 1, 1).addDays(qint64(days));
    } else {
        // The 1900 system counts a 29 February 1900 that never was: serials
        // from 61 on are one day ahead of a plain count from 1899-12-31.
        day = days >= 61 ? QDate(1899, 12, 30).addDays(qint64(days)) : QDate(1899, 12, 31).addDays(qint64(days));
    }
    const QTime clock = QTime::fromMSecsSinceStartOfDay(int(msOfDay));
    const QString timeText = clock.toString(style.seconds ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
    const bool showDate = style.date || !style.time;
    if (!showDate)
        return timeText;
    const QString dateText = day.toString(QStringLiteral("dd/MM/yyyy"));
    return style.time ? dateText + u' ' + timeText : dateText;
}

// A cell of type "d" holds an ISO 8601 text: the spreadsheet's own format,
// shown as the sheet wrote it (no record date, so not the records' reader).
QString xlsxIsoDateText(const QString &raw)
{
    const QString text = raw.trimmed();
    QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!when.isValid())
        when = QDateTime::fromString(text, Qt::ISODate);
    if (when.isValid()) {
        const QTime clock = when.time();
        // "2024-03-05T14:30:00" gives "05/03/2024 14:30". Midnight counts as no time, so
        // "2024-03-05T00:00:00" gives the date alone, and seconds appear only when they are not
        // zero.
        if (text.contains(u'T') && clock != QTime(0, 0))
            return when.toString(clock.second() ? QStringLiteral("dd/MM/yyyy HH:mm:ss") : QStringLiteral("dd/MM/yyyy HH:mm"));
        return when.date().toString(QStringLiteral("dd/MM/yyyy"));
    }
    const QDate day = QDate::fromString(text, Qt::ISODate);
    // A text that cannot be read as a date is passed on, trimmed, rather than lost.
    return day.isValid() ? day.toString(QStringLiteral("dd/MM/yyyy")) : text;
}

using XlsxLimits = XlsxReader::Limits;
// A step of the reading that failed says why; nothing when it went well.
using XlsxFailure = std::optional<QString>;

// The workbook: its sheets' names, the relation id of the first one, and
// whether its serial dates count from 1904.
struct XlsxWorkbook {
    QStringList sheetNames;
    QString firstSheetRelation;
    bool date1904 = false;
};

XlsxFailure xlsxReadWorkbook(const QByteArray &part, const XlsxLimits &limits, XlsxWorkbook &book)
{
    QString error;
    QXmlStreamReader xml(part);
    while (!xml.atEnd()) {
        if (!xlsxNextToken(xml, &error))
            return error;
        if (xml.isStartElement() && xml.name() == QLatin1String("workbookPr")) {
            // An absent flag reads as empty and leaves the 1900 system in force.
            const QString flag = xlsxAttribute(xml, QLatin1StringView("date1904")).trimmed().toLower();
            book.date1904 = flag == QLatin1String("1") || flag == QLatin1String("true");
        }
        if (xml.isStartElement() && xml.name() == QLatin1String("sheet")) {
            if (book.sheetNames.size() >= limits.maxEntries)
                return QStringLiteral("trop de feuilles");
            book.sheetNames.append(xlsxAttribute(xml, QLatin1StringView("name")));
            if (book.firstSheetRelation.isEmpty())
                book.firstSheetRelation = xlsxAttribute(xml, QLatin1StringView("r:id"));
            // XML lets a file bind the relations namespace to a prefix other than "r"; this second
            // lookup goes by the local name. It does not match sheetId, which is a different name.
            if (book.firstSheetRelation.isEmpty())
                book.firstSheetRelation = xlsxAttribute(xml, QLatin1StringView("id"));
        }
    }
    return std::nullopt;
}

// Where the first sheet, the shared strings and the styles are.
struct XlsxPaths {
    // These defaults stand when the relations part is missing or names no such target.
    QString sheet = QStringLiteral("xl/worksheets/sheet1.xml");
    QString shared = QStringLiteral("xl/sharedStrings.xml");
    QString styles = QStringLiteral("xl/styles.xml");
};

XlsxFailure xlsxReadRelations(const QByteArray &part, const QString &firstSheetRelation, XlsxPaths &paths)
{
    QString error;
    QXmlStreamReader xml(part);
    while (!xml.atEnd()) {
        if (!xlsxNextToken(xml, &error))
            return error;
        if (!xml.isStartElement() || xml.name() != QLatin1String("Relationship"))
            continue;
        const QString id = xlsxAttribute(xml, QLatin1StringView("Id"));
        const QString type = xlsxAttribute(xml, QLatin1StringView("Type"));
        const QString target = xlsxAttribute(xml, QLatin1StringView("Target"));
        if (target.isEmpty())
            continue;
        // The sheet is found by its id, the other two by the end of their type, since the start of
        // that URI differs between the transitional and strict forms of the format.
        if (!firstSheetRelation.isEmpty() && id == firstSheetRelation)
            paths.sheet = xlsxPartPath(target);
        else if (type.endsWith(QLatin1String("/sharedStrings")))
            paths.shared = xlsxPartPath(target);
        else if (type.endsWith(QLatin1String("/styles")))
            paths.styles = xlsxPartPath(target);
    }
    return std::nullopt;
}

// Shared strings: each <si> is its <t> texts joined (runs included,
// phonetic hints left out).
XlsxFailure xlsxReadSharedStrings(const QByteArray &part, const XlsxLimits &limits, QStringList &shared)
{
    QString error;
    QXmlStreamReader xml(part);
    QString current;
    bool inItem = false;
    // Number of phonetic elements now open; text is taken only at zero.
    int phonetic = 0;
    while (!xml.atEnd()) {
        if (!xlsxNextToken(xml, &error))
            return error;
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("si")) {
                inItem = true;
                current.clear();
            } else if (xml.name() == QLatin1String("rPh")) {
                ++phonetic;
            } else if (xml.name() == QLatin1String("t") && inItem && phonetic == 0) {
                // Reads on to the closing tag without passing through xlsxNextToken(), hence the
                // error check of its own. Two runs "Bon" and "jour" in one item join as "Bonjour".
                current += xml.readElementText(QXmlStreamReader::IncludeChildElements);
                if (xml.hasError())
                    return xml.errorString();
            }
        } else if (xml.isEndElement()) {
            if (xml.name() == QLatin1String("si")) {
                if (shared.size() >= limits.maxSharedStrings)
                    return QStringLiteral("trop de textes partagés");
                // Appended even when empty: cells refer to these texts by position, so a skipped
                // item would shift all those after it.
                shared.append(current);
                inItem = false;
            } else if (xml.name() == QLatin1String("rPh")) {
                --phonetic;
            }
        }
    }
    return std::nullopt;
}

// Styles: what each cell format (the cells' "s" index) shows of a number,
// so that a date is read as a date rather than its serial.
XlsxFailure xlsxReadStyles(const QByteArray &part, const XlsxLimits &limits, QList<XlsxDateStyle> &cellStyles)
{
    QString error;
    // Filled before it is needed, as the format lets numFmts come only ahead of cellXfs.
    QHash<int, QString> customFormats;
    QXmlStreamReader xml(part);
    bool inCellFormats = false;
    while (!xml.atEnd()) {
        if (!xlsxNextToken(xml, &error))
            return error;
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("numFmt")) {
                bool ok = false;
                const int id = xlsxAttribute(xml, QLatin1StringView("numFmtId")).toInt(&ok);
                if (ok && customFormats.size() < limits.maxEntries)
                    customFormats.insert(id, xlsxAttribute(xml, QLatin1StringView("formatCode")));
            } else if (xml.name() == QLatin1String("cellXfs")) {
                // Other lists such as cellStyleXfs hold <xf> elements too; taking those in would
                // shift the indexes the cells use.
                inCellFormats = true;
            } else if (inCellFormats && xml.name() == QLatin1String("xf")) {
                if (cellStyles.size() >= limits.maxSharedStrings)
                    return QStringLiteral("trop de styles");
                bool ok = false;
                const int id = xlsxAttribute(xml, QLatin1StringView("numFmtId")).toInt(&ok);
                // An <xf> without a readable format id keeps this plain style but still takes its
                // place in the list. Otherwise a code defined in the file wins over the built-in
                // meaning of the same id.
                XlsxDateStyle style;
                if (ok)
                    style = customFormats.contains(id) ? xlsxCustomDateStyle(customFormats.value(id))
                                                       : xlsxBuiltInDateStyle(id);
                cellStyles.append(style);
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("cellXfs")) {
            inCellFormats = false;
        }
    }
    return std::nullopt;
}

// The cells of the first sheet, where the reader keeps them.
struct XlsxSheet {
    // These are references, so passing the struct by value still fills the reader's own members as
    // the sheet is parsed.
    QList<QStringList> &rows;
    int &columns;
    bool &tooManyRows;
    QSet<quint64> &uncachedFormulas; // row << 32 | column
    QString &parserError;
};

// "A" for column 0, "AB" for column 27.
QString xlsxColumnName(int column)
{
    QString name;
    // Base 26 without a zero digit, hence the n - 1. Column 27 starts at n = 28, which gives B and
    // leaves n = 1, which gives A: "AB". Column 25 gives "Z".
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        name.prepend(QChar(u'A' + (n - 1) % 26));
    return name;
}

// A single pass: <c> resets the state of the cell, its <v>, <f> and <t> fill it, and the closing
// tag hands it to storeCell(). Too many rows, columns or cells end the reading with an error
// rather than a shortened table.
XlsxFailure xlsxReadSheet(const QByteArray &part, const XlsxLimits &limits, const QStringList &shared,
                          const QList<XlsxDateStyle> &cellStyles, bool date1904, XlsxSheet out)
{
    QString error;
    QXmlStreamReader xml(part);
    // Counts only cells stored with a text; empty ones do not use up maxCells.
    qint64 cells = 0;
    // Still -1 before the first row, so that an unnumbered first row becomes 0 and damaged() can
    // tell that no row was reached.
    int rowIndex = -1;
    int nextColumn = 0;
    QString cellType;
    int cellStyle = -1;
    int cellColumn = 0;
    QString value;
    QString inlineText;
    bool haveValue = false;
    bool haveFormula = false;
    bool inCell = false;
    bool inRow = false;
    bool inSheetData = false;

    // Where the parser stopped, as the owner finds it in the spreadsheet program.
    auto damaged = [&]() -> QString {
        out.parserError = xml.errorString();
        // The innermost known place is named first, counted as the spreadsheet shows it: rowIndex
        // 4 and cellColumn 27 give row 5, column AB.
        if (inCell)
            return QStringLiteral("feuille endommagée à la ligne %1, colonne %2").arg(rowIndex + 1).arg(xlsxColumnName(cellColumn));
        if (inRow)
            return QStringLiteral("feuille endommagée à la ligne %1").arg(rowIndex + 1);
        if (rowIndex >= 0)
            return QStringLiteral("feuille endommagée après la ligne %1").arg(rowIndex + 1);
        return QStringLiteral("feuille endommagée avant sa première ligne");
    };

    auto storeCell = [&]() -> bool {
        QString text;
        if (cellType == QLatin1String("s")) {
            // An index that is unreadable or outside the list gives an empty text; it does not
            // fail the sheet.
            bool ok = false;
            const int index = value.trimmed().toInt(&ok);
            text = ok && index >= 0 && index < shared.size() ? shared[index] : QString();
        } else if (cellType == QLatin1String("inlineStr")) {
            text = inlineText;
        } else if (cellType == QLatin1String("b")) {
            text = value.trimmed() == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        } else if (cellType == QLatin1String("str") || cellType == QLatin1String("e")) {
            text = value;
        } else if (cellType == QLatin1String("d")) {
            text = haveValue ? xlsxIsoDateText(value) : QString();
        } else if (haveValue && cellStyle >= 0 && cellStyle < cellStyles.size() && cellStyles[cellStyle].isDate()) {
            text = xlsxSerialDateText(value, cellStyles[cellStyle], date1904);
            if (text.isEmpty())
                text = xlsxNumberText(value);
        } else {
            text = haveValue ? xlsxNumberText(value) : QString();
        }
        // A cell without text adds no row and does not widen the table, so formatting applied far
        // out leaves no trace in the result.
        if (text.isEmpty()) {
            // The workbook was saved without computing it: no value to read.
            if (haveFormula && !haveValue && out.uncachedFormulas.size() < limits.maxCells)
                out.uncachedFormulas.insert((quint64(quint32(rowIndex)) << 32) | quint32(cellColumn));
            return true;
        }
        if (rowIndex >= limits.maxRows || cellColumn >= limits.maxColumns || ++cells > limits.maxCells)
            return false;
        // Rows and cells are padded only as far as needed. A lone text in B3 gives two empty rows,
        // then a row of two entries, and columns becomes 2. Rows may therefore differ in length.
        while (out.rows.size() <= rowIndex)
            out.rows.append(QStringList());
        QStringList &row = out.rows[rowIndex];
        while (row.size() <= cellColumn)
            row.append(QString());
        row[cellColumn] = text;
        out.columns = std::max(out.columns, int(row.size()));
        return true;
    };

    while (!xml.atEnd()) {
        // A refused document type declaration is no parser error and keeps its own message; XML
        // errors are reported with their place in the sheet.
        if (!xlsxNextToken(xml, &error))
            return xml.hasError() ? damaged() : error;
        if (xml.isStartElement()) {
            // A view into the reader that holds only until the reader moves on, so compare it
            // before calling readElementText().
            const QStringView name = xml.name();
            if (name == QLatin1String("sheetData")) {
                inSheetData = true;
            } else if (!inSheetData) {
                // Cells count only inside <sheetData>; elements before or after it are passed
                // over.
                continue;
            } else if (name == QLatin1String("row")) {
                bool ok = false;
                const int r = xlsxAttribute(xml, QLatin1StringView("r")).toInt(&ok);
                // r="5" gives index 4, and an unnumbered row after it takes index 5. The bound of
                // 1048575 below is the index of the last row parseReference() accepts.
                rowIndex = ok && r >= 1 ? r - 1 : rowIndex + 1;
                if (rowIndex >= limits.maxRows || rowIndex > 1048575) {
                    out.tooManyRows = true;
                    return QStringLiteral("trop de lignes");
                }
                nextColumn = 0;
                inRow = true;
            } else if (name == QLatin1String("c")) {
                if (rowIndex < 0)
                    rowIndex = 0;
                const QString reference = xlsxAttribute(xml, QLatin1StringView("r"));
                int r = 0, c = 0;
                // The cell's own reference wins over the row's number and the running column.
                // Without a usable one the cell follows its neighbour: after C2, the next one
                // lands in column 3, which is D.
                if (!reference.isEmpty() && XlsxReader::parseReference(reference, &r, &c)) {
                    cellColumn = c;
                    if (r != rowIndex)
                        rowIndex = r;
                } else {
                    cellColumn = nextColumn;
                }
                if (rowIndex >= limits.maxRows) {
                    out.tooManyRows = true;
                    return QStringLiteral("trop de lignes");
                }
                // Unlike the cell count, this limit also applies to a cell that turns out to have
                // no text.
                if (cellColumn >= limits.maxColumns)
                    return QStringLiteral("trop de colonnes");
                nextColumn = cellColumn + 1;
                cellType = xlsxAttribute(xml, QLatin1StringView("t"));
                bool styled = false;
                cellStyle = xlsxAttribute(xml, QLatin1StringView("s")).toInt(&styled);
                // 0 is a real style index, so a cell without one needs a value outside the list.
                if (!styled)
                    cellStyle = -1;
                value.clear();
                inlineText.clear();
                // Tells an absent <v> from an empty one: only a formula whose <v> is absent is
                // noted as not computed.
                haveValue = false;
                haveFormula = false;
                inCell = true;
            } else if (inCell && name == QLatin1String("v")) {
                value = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                if (xml.hasError())
                    return damaged();
                haveValue = true;
            } else if (inCell && name == QLatin1String("f")) {
                haveFormula = true;
            } else if (inCell && name == QLatin1String("t")) {
                // Added to what is there, since an inline text may be split into runs with a <t>
                // each.
                inlineText += xml.readElementText(QXmlStreamReader::IncludeChildElements);
                if (xml.hasError())
                    return damaged();
            }
        } else if (xml.isEndElement()) {
            if (xml.name() == QLatin1String("row")) {
                inRow = false;
            } else if (xml.name() == QLatin1String("c") && inCell) {
                inCell = false;
                if (!storeCell())
                    return QStringLiteral("feuille trop grande");
            } else if (xml.name() == QLatin1String("sheetData")) {
                inSheetData = false;
            }
        }
    }
    return std::nullopt;
}

} // namespace

// Reads ASCII letters, then digits: "AB12" gives 1 * 26 + 2 = 28, so column 27, and row 11. "A",
// "12", "A0" and "$A$1" are refused. The outputs are written only on success.
bool XlsxReader::parseReference(QStringView reference, int *row, int *column)
{
    qsizetype i = 0;
    qint64 col = 0;
    while (i < reference.size() && reference[i].isLetter() && reference[i].unicode() < 128) {
        col = col * 26 + (reference[i].toUpper().unicode() - 'A' + 1);
        // 16384 is column XFD. Checking at each letter also stops a long run before col could
        // overflow; the row is bounded the same way below.
        if (col > 16384)
            return false;
        ++i;
    }
    if (i == 0 || i == reference.size())
        return false;
    qint64 r = 0;
    for (; i < reference.size(); ++i) {
        if (!reference[i].isDigit() || reference[i].unicode() >= 128)
            return false;
        r = r * 10 + (reference[i].unicode() - '0');
        if (r > 1048576)
            return false;
    }
    if (r < 1)
        return false;
    *row = int(r - 1);
    *column = int(col - 1);
    return true;
}

QString XlsxReader::cell(int row, int column) const
{
    // Rows end at their last text, so the column is checked against this row and not against the
    // widest one. A place outside the table and an empty cell both give an empty string.
    if (row < 0 || row >= m_rows.size())
        return QString();
    const QStringList &cells = m_rows[row];
    return column >= 0 && column < cells.size() ? cells[column] : QString();
}

bool XlsxReader::isUncachedFormula(int row, int column) const
{
    // The same key as in storeCell(), row in the high half and column in the low one. The signs
    // are tested first because the cast would turn -1 into a large positive number.
    return row >= 0 && column >= 0 && m_uncachedFormulas.contains((quint64(quint32(row)) << 32) | quint32(column));
}

bool XlsxReader::read(const QByteArray &bytes)
{
    // Everything from an earlier read is cleared, so the same reader can take another workbook.
    m_error.clear();
    m_parserError.clear();
    m_sheetNames.clear();
    m_rows.clear();
    m_columns = 0;
    m_tooManyRows = false;
    m_uncachedFormulas.clear();
    // Drops the rows and the column count, so that a half-read sheet is not taken for a whole one.
    // The sheet names, the row-limit flag, the parser's message and the noted formulas stay.
    auto fail = [this](const QString &why) {
        m_error = why;
        m_rows.clear();
        m_columns = 0;
        return false;
    };

    if (bytes.size() > m_limits.maxInputBytes)
        return fail(QStringLiteral("fichier trop volumineux"));
    // Zip files begin with these two letters, so other formats are turned away before libzip is
    // called.
    if (!bytes.startsWith("PK"))
        return fail(QStringLiteral("ce n'est pas un classeur xlsx"));
    // Reads bytes in place, which the caller's array allows as it outlives this call.
    XlsxArchive archive(bytes, m_limits);
    if (!archive.isOpen())
        return fail(QStringLiteral("archive endommagée"));
    if (archive.entryCount() > m_limits.maxEntries)
        return fail(QStringLiteral("trop d'éléments dans l'archive"));

    QString error;
    // One buffer serves all the parts, as readPart() clears it before filling it.
    QByteArray part;

    // Workbook: sheet names and the relation id of the first one.
    if (!archive.readPart(QStringLiteral("xl/workbook.xml"), &part, &error))
        return fail(error);
    XlsxWorkbook book;
    const XlsxFailure bookFailure = xlsxReadWorkbook(part, m_limits, book);
    // Taken before the failure is looked at, so the names read so far remain even when the
    // workbook is refused.
    m_sheetNames = book.sheetNames;
    if (bookFailure)
        return fail(*bookFailure);
    if (m_sheetNames.isEmpty())
        return fail(QStringLiteral("classeur sans feuille"));

    // Relations, shared strings and styles: each may be missing, never
    // unreadable.
    XlsxPaths paths;
    // Separates an absent part, which leaves the defaults in place, from one that is there but
    // cannot be inflated, which ends the read.
    bool missing = false;
    if (archive.readPart(QStringLiteral("xl/_rels/workbook.xml.rels"), &part, &error, &missing)) {
        if (const XlsxFailure failure = xlsxReadRelations(part, book.firstSheetRelation, paths))
            return fail(*failure);
    } else if (!missing) {
        return fail(error);
    }
    QStringList shared;
    if (archive.readPart(paths.shared, &part, &error, &missing)) {
        if (const XlsxFailure failure = xlsxReadSharedStrings(part, m_limits, shared))
            return fail(*failure);
    } else if (!missing) {
        return fail(error);
    }
    // Stays empty without a styles part; serial dates then appear as plain numbers.
    QList<XlsxDateStyle> cellStyles;
    if (archive.readPart(paths.styles, &part, &error, &missing)) {
        if (const XlsxFailure failure = xlsxReadStyles(part, m_limits, cellStyles))
            return fail(*failure);
    } else if (!missing) {
        return fail(error);
    }

    // The first sheet.
    if (!archive.readPart(paths.sheet, &part, &error))
        return fail(error);
    // The braces bind the reader's members to XlsxSheet's references by position, so their order
    // must follow the fields of the struct.
    if (const XlsxFailure failure = xlsxReadSheet(part, m_limits, shared, cellStyles, book.date1904,
                                                  {m_rows, m_columns, m_tooManyRows, m_uncachedFormulas, m_parserError}))
        return fail(*failure);
    // Trailing rows without any text carry nothing to read.
    while (!m_rows.isEmpty() && m_rows.last().isEmpty())
        m_rows.removeLast();
    return true;
}
