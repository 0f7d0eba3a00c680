/*
 * Checks barcode images by reading them back, and PDF documents by handing the written file to the
 * poppler command-line tools. Documents are built from blocks with a height and a drawing
 * callback, turned into bytes, saved in the test data directory and inspected for pages, sizes,
 * fonts and text. Whether an emoji is visible cannot be told from the text, so that test renders
 * the page and counts dark pixels.
 */
#include "platform/barcode/barcode_image.h"
#include "platform/pdf/pdf_document.h"
#include "support/run_tool.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Returns an empty path when opening or writing fails, which callers can assert on. The file is
// closed on return, so its bytes are on disk before a tool opens it.
QString writePdf(const QByteArray &bytes, const QString &name)
{
    const QString path = QDir(TestEnv::dataDir()).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

} // namespace

TEST(BarcodeImage, eachKindReadsBackAsTheTextItWasDrawnFrom)
{
    struct Case {
        BarcodeImage::Kind kind;
        QString text;
    };
    const QList<Case> cases = {
        {BarcodeImage::Kind::Code128, QStringLiteral("6111234567890")},
        {BarcodeImage::Kind::Code128, QStringLiteral("ABC-12/x")},
        {BarcodeImage::Kind::Ean13, QStringLiteral("5901234123457")},
        {BarcodeImage::Kind::Qr, QStringLiteral("https://pay.example/v?id=42&m=Café")},
    };
    for (const Case &c : cases) {
        const QImage image = BarcodeImage::encode(c.kind, c.text, 3, 80);
        ASSERT_FALSE(image.isNull()) << c.text.toStdString();
        const QStringList read = BarcodeImage::decode(image);
        // Exactly one result is required, so a second, false reading in the same image would fail
        // too.
        ASSERT_EQ(read.size(), 1) << c.text.toStdString();
        EXPECT_EQ(read.first(), c.text);
    }
}

TEST(BarcodeImage, textsAKindCannotHoldGiveNoImage)
{
    EXPECT_TRUE(BarcodeImage::encode(BarcodeImage::Kind::Ean13, QStringLiteral("ABCDEFGHIJKLM")).isNull());
    // The first twelve digits give 17 + 3 × 22 = 83, so the check digit must be 7, as in the valid
    // code above.
    EXPECT_TRUE(BarcodeImage::encode(BarcodeImage::Kind::Ean13, QStringLiteral("5901234123450")).isNull()); // bad check digit
    EXPECT_TRUE(BarcodeImage::encode(BarcodeImage::Kind::Code128, QString()).isNull());
    EXPECT_TRUE(BarcodeImage::decode(QImage()).isEmpty());
    // A blank picture is a different case from the null one: it has pixels to scan but no code to
    // find.
    QImage blank(200, 100, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_TRUE(BarcodeImage::decode(blank).isEmpty());
}

TEST(PdfDocument, a4BlocksFlowOntoNewPagesWhenTheyNoLongerFit)
{
    PdfDocument doc = PdfDocument::a4();
    // Three thirds should fill the page exactly, so a fit check upset by rounding would show up as
    // extra pages.
    const double content = PdfDocument::a4Height - 2 * PdfDocument::defaultMargin; // 728.51
    for (int i = 0; i < 7; ++i)
        doc.addBlock(content / 3, [i](QPainter &p, const QRectF &area) {
            p.setFont(PdfDocument::font(12));
            p.drawText(area, QStringLiteral("Bloc n°%1 — reçu été").arg(i));
        });
    // Three blocks fill a page exactly: 3 + 3 + 1.
    EXPECT_EQ(doc.pageCount(), 3);
    // Page 3 holds a single block and has room for 10 more points. The fourth page therefore comes
    // from the break, not from lack of space. The block has no drawing callback, which must be
    // accepted.
    doc.pageBreak();
    doc.addBlock(10, {});
    EXPECT_EQ(doc.pageCount(), 4);

    const QString path = writePdf(doc.toPdf(), QStringLiteral("flow.pdf"));
    ASSERT_FALSE(path.isEmpty());
    const QString info = runTool(QStringLiteral("pdfinfo"), {path});
    // The word boundary keeps a count such as 40 from matching.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+4\\b")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("(A4)"))) << info.toStdString();
    const QString fonts = runTool(QStringLiteral("pdffonts"), {path});
    EXPECT_TRUE(fonts.contains(QStringLiteral("DejaVuSans"))) << fonts.toStdString();
    const QString text = runTool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    // Block 6 is the last of the seven, so its text must come from the third page, with accents
    // intact.
    EXPECT_TRUE(text.contains(QStringLiteral("Bloc n°6 — reçu été"))) << text.toStdString();
}

TEST(PdfDocument, aRollPageIsAsTallAsItsContent)
{
    // The width in millimetres and the number of blocks. The count is a double because it also
    // enters the height computation.
    struct Case {
        int mm;
        double blocks;
    };
    for (const Case &c : {Case{58, 3}, Case{72, 10}, Case{80, 40}}) {
        PdfDocument doc = PdfDocument::roll(c.mm, 8);
        for (int i = 0; i < int(c.blocks); ++i)
            doc.addBlock(25, [](QPainter &p, const QRectF &area) { p.drawText(area, QStringLiteral("Ligne")); });
        const QString path = writePdf(doc.toPdf(), QStringLiteral("roll%1.pdf").arg(c.mm));
        ASSERT_FALSE(path.isEmpty());
        const QString info = runTool(QStringLiteral("pdfinfo"), {path});
        const QRegularExpressionMatch size =
            QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+)")).match(info);
        ASSERT_TRUE(size.hasMatch()) << info.toStdString();
        EXPECT_NEAR(size.captured(1).toDouble(), c.mm * 72 / 25.4, 1.0); // the writer keeps whole points
        // Blocks of 25 points plus a margin of 8 at top and bottom: 3 blocks give 91 points, 40
        // give 1016. The latter is taller than A4 and must still be one page.
        EXPECT_NEAR(size.captured(2).toDouble(), c.blocks * 25 + 16, 1.0);
        EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\b"))));
    }
}

namespace {

// How many pixels of the first page are dark, rendered by poppler.
int darkPixels(const QByteArray &pdf, const QString &name)
{
    const QString path = writePdf(pdf, name + QStringLiteral(".pdf"));
    const QString stem = QDir(TestEnv::dataDir()).filePath(name);
    (void)runTool(QStringLiteral("pdftoppm"),
                  {QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-gray"), QStringLiteral("-singlefile"),
                   path, stem});
    // With -gray and -singlefile, pdftoppm writes one file named after the stem, without a page
    // number.
    QFile image(stem + QStringLiteral(".pgm"));
    // The tool's output is ignored above, so a missing picture is what reports a failure, as -1.
    if (!image.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = image.readAll();
    // "P5\nW H\n255\n" then one byte a pixel.
    int newlines = 0;
    qsizetype at = 0;
    // Skips the header by passing its three line breaks. Pixel bytes may equal a line break too,
    // hence the stop at three.
    while (at < bytes.size() && newlines < 3)
        newlines += bytes[at++] == '\n';
    int dark = 0;
    // The cast matters where char is signed: a light pixel of 200 would read as -56 and count as
    // dark.
    for (qsizetype i = at; i < bytes.size(); ++i)
        dark += quint8(bytes[i]) < 128;
    return dark;
}

// One large line of text on an A4 page. The size gives a glyph enough pixels to be counted at 40
// dpi.
QByteArray oneLine(const QString &text)
{
    PdfDocument doc = PdfDocument::a4();
    doc.addBlock(80, [text](QPainter &painter, const QRectF &area) {
        painter.setFont(PdfDocument::font(48));
        painter.drawText(area, int(Qt::AlignLeft | Qt::AlignVCenter), text);
    });
    return doc.toPdf();
}

} // namespace

// An emoji in a product's name is drawn in the PDF, in a font the PDF
// carries, not left out blank.
TEST(PdfDocument, anEmojiIsDrawnNotLeftOut)
{
    // The desktop's fonts as a plain install has them: DejaVu and the
    // colour emoji, whose pictures a PDF cannot carry.
    const QString conf = QDir(TestEnv::dataDir()).filePath(QStringLiteral("fonts.conf"));
    QFile file(conf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The font cache goes to the test directory too, so the test does not depend on the user's own
    // cache.
    file.write(QStringLiteral("<?xml version=\"1.0\"?><fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir>"
                              "<dir>/usr/share/fonts/truetype/noto</dir><cachedir>%1</cachedir></fontconfig>")
                   .arg(QDir(TestEnv::dataDir()).filePath(QStringLiteral("fc-cache")))
                   .toUtf8());
    // Closing flushes the configuration before the variable points to it.
    file.close();
    qputenv("FONTCONFIG_FILE", QFile::encodeName(conf));
    // The baseline has the same letters and a blank in place of the emoji, so extra dark pixels
    // can only come from the emoji.
    const int blank = darkPixels(oneLine(QStringLiteral("Riz  ")), QStringLiteral("sans-emoji"));
    // A baseline of -1 would make the comparison below meaningless.
    ASSERT_GE(blank, 0);
    for (const QString &emoji : {QStringLiteral("🍕"), QStringLiteral("🎉"), QStringLiteral("😀")}) {
        SCOPED_TRACE(emoji.toStdString());
        const int drawn = darkPixels(oneLine(QStringLiteral("Riz ") + emoji), QStringLiteral("avec-emoji"));
        // The margin of 20 pixels keeps small rendering differences from passing as a drawn emoji.
        EXPECT_GT(drawn, blank + 20) << blank;
    }
}
