/*
 * Reads workbooks from bytes in memory and checks the cells, sheet names and errors that come out.
 * Ordinary content is produced by XlsxWriter and read back; everything the writer does not produce
 * is assembled as raw XML parts by craftedWorkbook and zipped. The reader is expected to go from
 * the workbook to its relationships, then to the shared strings, the styles and the first listed
 * sheet. A failed read must leave an error text and no rows, while limits passed to the
 * constructor bound what is accepted.
 */
#include "platform/xlsx/xlsx_reader.h"
#include "platform/xlsx/xlsx_writer.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include "support/zip_parts.h"

namespace {

// A workbook made part by part, for what the writer never writes.
QByteArray craftedWorkbook(const QTemporaryDir &dir, const QString &sheetData, const QString &shared = QString(),
                           const QString &sheetPrologue = QString(), int extraEntries = 0,
                           const QString &styles = QString(), const QString &workbookProperties = QString())
{
    QList<std::pair<QByteArray, QString>> parts;
    // QByteArray(name) copies the characters, which lets the loop below pass the constData() of a
    // temporary.
    auto add = [&](const char *name, const QString &text) { parts.append({QByteArray(name), text}); };
    // Stock is listed first but its relationship rId1 comes second below, so the first sheet can
    // be found only by following the id, not by taking the first relationship.
    add("xl/workbook.xml", QStringLiteral("<?xml version=\"1.0\"?><workbook xmlns:r=\"urn:r\">") + workbookProperties
                               + QStringLiteral("<sheets>"
                                          "<sheet name=\"Stock\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Autre\" sheetId=\"2\" r:id=\"rId2\"/>"
                                          "</sheets></workbook>"));
    // The targets are deliberately mixed: one starts with a slash and counts from the root of the
    // archive, the others are relative to xl/. Strings and styles sit under unusual names, so a
    // reader that guesses paths instead of following these entries misses them.
    add("xl/_rels/workbook.xml.rels",
        QStringLiteral("<?xml version=\"1.0\"?><Relationships>"
                       "<Relationship Id=\"rId2\" Type=\"x/worksheet\" Target=\"worksheets/sheet2.xml\"/>"
                       "<Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"/xl/worksheets/first.xml\"/>"
                       "<Relationship Id=\"rId3\" Type=\"x/sharedStrings\" Target=\"strings.xml\"/>"
                       "<Relationship Id=\"rId4\" Type=\"x/styles\" Target=\"theme/looks.xml\"/></Relationships>"));
    // Without styles or shared texts the part is left out while its relationship stays, so a
    // target that does not exist must not make the read fail.
    if (!styles.isEmpty())
        add("xl/theme/looks.xml", QStringLiteral("<?xml version=\"1.0\"?><styleSheet>") + styles + QStringLiteral("</styleSheet>"));
    if (!shared.isEmpty())
        add("xl/strings.xml", QStringLiteral("<?xml version=\"1.0\"?><sst>") + shared + QStringLiteral("</sst>"));
    // The prologue goes before the root element, the only place where an XML declaration or a
    // DOCTYPE may stand.
    add("xl/worksheets/first.xml", sheetPrologue + QStringLiteral("<worksheet><sheetData>") + sheetData + QStringLiteral("</sheetData></worksheet>"));
    // Opening the wrong sheet would show up as "non" in A1.
    add("xl/worksheets/sheet2.xml", QStringLiteral("<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>non</t></is></c></row></sheetData></worksheet>"));
    for (int i = 0; i < extraEntries; ++i)
        add(QStringLiteral("extra/%1.txt").arg(i).toUtf8().constData(), QStringLiteral("x"));
    const QByteArray bytes = zipOfParts(dir.filePath(QStringLiteral("crafted.xlsx")), parts);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_FALSE(bytes.isEmpty());
    return bytes;
}

TEST(XlsxReader, ReadsBackWhatTheWriterWrote)
{
    QTemporaryDir dir;
    XlsxWriter writer;
    writer.appendRow({QStringLiteral("Nom"), QStringLiteral("Prix"), QStringLiteral("Quantité")});
    writer.appendRow({QStringLiteral("Café « moulu »"), QString(), QStringLiteral("12")});
    // An empty row and, below it, leading empty cells: both must keep their place, or "d" would
    // not come back at row 3, column 3.
    writer.appendRow({});
    writer.appendRow({QString(), QString(), QString(), QStringLiteral("d")});
    const QByteArray bytes = writer.toBytes(dir.path());
    ASSERT_FALSE(bytes.isEmpty()) << writer.errorString().toStdString();
    XlsxReader reader;
    ASSERT_TRUE(reader.read(bytes)) << reader.errorString().toStdString();
    EXPECT_EQ(reader.sheetNames(), QStringList{QStringLiteral("Sheet1")});
    ASSERT_EQ(reader.rows().size(), 4);
    EXPECT_EQ(reader.rows()[0], (QStringList{QStringLiteral("Nom"), QStringLiteral("Prix"), QStringLiteral("Quantité")}));
    EXPECT_EQ(reader.cell(1, 0), QStringLiteral("Café « moulu »"));
    EXPECT_EQ(reader.cell(1, 1), QString());
    EXPECT_TRUE(reader.rows()[2].isEmpty());
    EXPECT_EQ(reader.cell(3, 3), QStringLiteral("d"));
    // The width is that of the widest row, here the last one with four cells, not that of the
    // header.
    EXPECT_EQ(reader.columnCount(), 4);
}

TEST(XlsxReader, CellKindsReferencesAndGapsOfTheFirstSheet)
{
    QTemporaryDir dir;
    // A1 takes shared text 1, whose runs "Sa" and "von" are joined while the phonetic rPh part is
    // dropped. Row 2 and cell B1 are absent and must leave gaps. The last row and its cells have
    // no reference, so they follow on: row 4, then columns A and B.
    const QByteArray bytes = craftedWorkbook(
        dir,
        QStringLiteral("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c><c r=\"C1\" t=\"s\"><v>0</v></c></row>"
                       "<row r=\"3\"><c r=\"B3\"><v>10</v></c><c r=\"C3\"><v>12.5</v></c><c r=\"D3\" t=\"b\"><v>1</v></c>"
                       "<c r=\"E3\" t=\"str\"><f>A1&amp;\"x\"</f><v>Savonx</v></c><c r=\"F3\"><v>45292</v></c><c r=\"AA3\" t=\"inlineStr\"><is><t>loin</t></is></c></row>"
                       "<row><c><v>1E3</v></c><c t=\"s\"><v>99</v></c></row>"),
        QStringLiteral("<si><t>Prix</t></si><si><r><t>Sa</t></r><r><t>von</t></r><rPh><t>ignoré</t></rPh></si>"));
    XlsxReader reader;
    ASSERT_TRUE(reader.read(bytes)) << reader.errorString().toStdString();
    EXPECT_EQ(reader.sheetNames(), (QStringList{QStringLiteral("Stock"), QStringLiteral("Autre")}));
    ASSERT_EQ(reader.rows().size(), 4);
    EXPECT_EQ(reader.cell(0, 0), QStringLiteral("Savon"));
    EXPECT_EQ(reader.cell(0, 2), QStringLiteral("Prix"));
    EXPECT_TRUE(reader.rows()[1].isEmpty());
    EXPECT_EQ(reader.cell(2, 1), QStringLiteral("10"));
    EXPECT_EQ(reader.cell(2, 2), QStringLiteral("12.5"));
    EXPECT_EQ(reader.cell(2, 3), QStringLiteral("TRUE"));
    // A formula cell gives its stored result, not the text of the formula.
    EXPECT_EQ(reader.cell(2, 4), QStringLiteral("Savonx"));
    EXPECT_EQ(reader.cell(2, 5), QStringLiteral("45292")); // a date is its serial number
    // AA is 1 * 26 + 1 = 27, so index 26, and this single far cell makes the sheet 27 columns
    // wide.
    EXPECT_EQ(reader.cell(2, 26), QStringLiteral("loin"));
    EXPECT_EQ(reader.cell(3, 0), QStringLiteral("1000"));
    EXPECT_EQ(reader.cell(3, 1), QString()); // a shared index past the table
    EXPECT_EQ(reader.columnCount(), 27);
}

// A date is a number shown through a date format: the cell's style (its "s"
// index into cellXfs) names a built-in or custom number format.
TEST(XlsxReader, DateCellsReadAsTheirDateNotTheirSerial)
{
    // A cell's s counts the xf entries of cellXfs only. The one in cellStyleXfs is a trap:
    // counting it would shift every index, and H1 with s=0 would turn into a date. Format 166 is
    // another, since the d of [Red] stands in brackets and is not a day.
    const QString styles = QStringLiteral(
        "<numFmts count=\"4\"><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\"/>"
        "<numFmt numFmtId=\"165\" formatCode=\"[$-40C]d\\ mmmm\\ yyyy;@\"/>"
        "<numFmt numFmtId=\"166\" formatCode=\"#,##0\\ &quot;F CFA&quot;;[Red]\\-#,##0\"/>"
        "<numFmt numFmtId=\"167\" formatCode=\"[h]:mm:ss\"/></numFmts>"
        "<cellStyleXfs count=\"1\"><xf numFmtId=\"14\"/></cellStyleXfs>"
        "<cellXfs count=\"8\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/><xf numFmtId=\"22\"/>"
        "<xf numFmtId=\"20\"/><xf numFmtId=\"165\"/><xf numFmtId=\"166\"/><xf numFmtId=\"4\"/></cellXfs>");
    // The whole part of a serial is the day and the fraction the time: 45678.75 is 21/01/2025 at
    // 18:00. In D1, 0.5208333333 * 1440 falls just short of 750 minutes, so it must be rounded to
    // give 12:30 and not 12:29. Serial 60 is the day that never existed, which is why 59 and 61
    // are 28 February and 1 March.
    const QString sheet = QStringLiteral(
        "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>45678</v></c><c r=\"B1\" s=\"2\"><v>45678</v></c>"
        "<c r=\"C1\" s=\"3\"><v>45678.75</v></c><c r=\"D1\" s=\"4\"><v>0.5208333333</v></c>"
        "<c r=\"E1\" s=\"5\"><v>45678</v></c><c r=\"F1\" s=\"6\"><v>45678</v></c><c r=\"G1\" s=\"7\"><v>1500</v></c>"
        "<c r=\"H1\" s=\"0\"><v>45678</v></c><c r=\"I1\"><v>45678</v></c><c r=\"J1\" s=\"42\"><v>45678</v></c>"
        "<c r=\"K1\" s=\"1\"><v>61</v></c><c r=\"L1\" s=\"1\"><v>59</v></c><c r=\"M1\" t=\"d\"><v>2025-01-21T00:00:00</v></c>"
        "<c r=\"N1\" s=\"1\" t=\"s\"><v>0</v></c></row>");
    QTemporaryDir dir;
    XlsxReader reader;
    ASSERT_TRUE(reader.read(craftedWorkbook(dir, sheet, QStringLiteral("<si><t>12/03/2024</t></si>"), QString(), 0, styles)))
        << reader.errorString().toStdString();
    // In column order from A to N. The format only decides whether a date, a time or both are
    // shown; the layout stays dd/mm/yyyy, even for E1 whose format spells out the month.
    const QStringList expected = {
        QStringLiteral("21/01/2025"),       // built-in short date
        QStringLiteral("21/01/2025"),       // custom dd/mm/yyyy
        QStringLiteral("21/01/2025 18:00"), // built-in date and time
        QStringLiteral("12:30"),            // built-in h:mm
        QStringLiteral("21/01/2025"),       // a locale part and escaped spaces
        QStringLiteral("45678"),            // a currency format with a quoted text: a number
        QStringLiteral("1500"),             // built-in #,##0
        QStringLiteral("45678"),            // General
        QStringLiteral("45678"),            // no style
        QStringLiteral("45678"),            // a style index past the table
        QStringLiteral("01/03/1900"),       // after the 29 February 1900 that never was
        QStringLiteral("28/02/1900"),
        QStringLiteral("21/01/2025"),       // an ISO date cell
        QStringLiteral("12/03/2024"),       // a text keeps its text whatever its style
    };
    for (int column = 0; column < expected.size(); ++column)
        EXPECT_EQ(reader.cell(0, column), expected[column]) << "column " << column;

    // The 1904 system counts from 1 January 1904.
    ASSERT_TRUE(reader.read(craftedWorkbook(dir, QStringLiteral("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>44216</v></c></row>"),
                                            QString(), QString(), 0, styles, QStringLiteral("<workbookPr date1904=\"1\"/>"))));
    // The two systems are 1462 days apart: 44216 + 1462 = 45678, the serial used above for the
    // same day.
    EXPECT_EQ(reader.cell(0, 0), QStringLiteral("21/01/2025"));
}

TEST(XlsxReader, RefusesWhatIsNotABoundedWorkbook)
{
    QTemporaryDir dir;
    const QByteArray good = craftedWorkbook(dir, QStringLiteral("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"));
    // Low enough to be passed by tiny workbooks; limits that are not set here keep their defaults.
    XlsxReader::Limits small;
    small.maxRows = 10;
    small.maxColumns = 5;
    small.maxEntries = 20;
    struct Case {
        const char *name;
        QByteArray bytes;
        XlsxReader::Limits limits;
    };
    // The truncated file loses the zip directory, which is at the end. Row 11 and column F are
    // each one past the limit although the sheet holds a single cell, so the position counts and
    // not the number of cells. The entries case has 30 extra parts on top of the four usual ones,
    // against 20 allowed.
    const QList<Case> cases = {
        {"text", QByteArray("Nom;Prix\n"), {}},
        {"empty", QByteArray(), {}},
        {"truncated", good.left(good.size() / 2), {}},
        {"entity", craftedWorkbook(dir, QStringLiteral("<row><c t=\"inlineStr\"><is><t>&xxe;</t></is></c></row>"), QString(),
                                   QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]>")),
         {}},
        {"rows", craftedWorkbook(dir, QStringLiteral("<row r=\"11\"><c r=\"A11\"><v>1</v></c></row>")), small},
        {"columns", craftedWorkbook(dir, QStringLiteral("<row r=\"1\"><c r=\"F1\"><v>1</v></c></row>")), small},
        {"entries", craftedWorkbook(dir, QStringLiteral("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"), QString(), QString(), 30), small},
        {"inflated", craftedWorkbook(dir, QStringLiteral("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>") + QString(5000, u'a')
                                              + QStringLiteral("</t></is></c></row>")),
         [] {
             // Only the size of one entry is lowered: the 5000 letters of the cell already exceed
             // 4096 bytes before any markup is counted.
             XlsxReader::Limits l;
             l.maxEntryBytes = 4096;
             return l;
         }()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        XlsxReader reader(c.limits);
        EXPECT_FALSE(reader.read(c.bytes));
        EXPECT_FALSE(reader.errorString().isEmpty());
        EXPECT_TRUE(reader.rows().isEmpty());
    }
    // The counterpart of the refusals: the same small limits accept a workbook that stays within
    // them, so the cases above do not fail merely because limits are set.
    XlsxReader reader(small);
    EXPECT_TRUE(reader.read(good)) << reader.errorString().toStdString();
}

// Damage inside the sheet names where it is, in the spreadsheet's own
// numbering; the parser's words are kept apart for the log.
TEST(XlsxReader, ADamagedSheetSaysTheRowAndColumnItFailsAt)
{
    QTemporaryDir dir;
    const QString goodRow = QStringLiteral("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
    // Where the bad tag falls decides how precise the message is. Inside a cell it names row and
    // column, taken from the reference or, without one, from the position: the second cell of row
    // 7 is B. Between cells only the row is known, between rows the last one finished, and before
    // any row there is no number to give.
    const struct {
        const char *name;
        QString sheetData;
        const char *error;
    } cases[] = {
        {"inside a cell", goodRow + QStringLiteral("<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"C2\"><v>2</c></row>"),
         "feuille endommagée à la ligne 2, colonne C"},
        {"a cell without reference", goodRow + QStringLiteral("<row r=\"7\"><c><v>1</v></c><c t=\"s\"><v>0</x></c></row>"),
         "feuille endommagée à la ligne 7, colonne B"},
        {"between the cells of a row", goodRow + QStringLiteral("<row r=\"4\"><c r=\"A4\"><v>1</v></c><oops></row>"),
         "feuille endommagée à la ligne 4"},
        {"between two rows", goodRow + QStringLiteral("<row r=\"2\"></row></oops>"), "feuille endommagée après la ligne 2"},
        {"before any row", QStringLiteral("<<row/>"), "feuille endommagée avant sa première ligne"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        XlsxReader reader;
        EXPECT_FALSE(reader.read(craftedWorkbook(dir, c.sheetData)));
        EXPECT_EQ(reader.errorString(), QString::fromUtf8(c.error));
        EXPECT_FALSE(reader.parserError().isEmpty());
        // Most cases have a sound first row before the damage; it must not be handed out as a
        // partial result.
        EXPECT_TRUE(reader.rows().isEmpty());
    }
}

TEST(XlsxReader, References)
{
    // Neither -1 is a possible index, so a call that returned true without writing its results
    // would be caught.
    int row = -1, column = -1;
    ASSERT_TRUE(XlsxReader::parseReference(u"A1", &row, &column));
    EXPECT_EQ(std::pair(row, column), std::pair(0, 0));
    ASSERT_TRUE(XlsxReader::parseReference(u"AB12", &row, &column));
    // Letters count in base 26 from A = 1: AB is 1 * 26 + 2 = 28, so index 27, and row 12 is index
    // 11.
    EXPECT_EQ(std::pair(row, column), std::pair(11, 27));
    // In turn: nothing, no row, no column, row zero though rows start at 1, digits before letters,
    // letters after the digits, and a column of four letters.
    for (const char16_t *bad : {u"", u"A", u"12", u"A0", u"1A", u"A1B", u"ZZZZ1"})
        EXPECT_FALSE(XlsxReader::parseReference(bad, &row, &column)) << QString::fromUtf16(bad).toStdString();
}

} // namespace
