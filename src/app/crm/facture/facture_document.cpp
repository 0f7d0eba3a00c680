/*
 * Lays out two invoices as stacks of blocks on A4 pages, each block being a height in points and a
 * callback that paints it. viewDocument builds the full one section by section (header band, shop,
 * customer, sales or articles, summary, footer), while editorDocument builds the simpler one in a
 * single pass. Both share the text, box and table-row helpers. Block order is page order, so the
 * calls must follow the layout from top to bottom. Summary amounts arrive already worked out in
 * the input; here they are formatted, and line totals are taken from FactureFigureRules.
 */
#include "crm/facture/facture_document.h"

#include "common/dazoz_format.h"
#include "core/money/money.h"
#include "crm/facture/facture_common.h"
#include "platform/barcode/barcode_image.h"
#include "platform/pdf/pdf_paint.h"
#include "platform/pdf/pdf_table.h"
#include "ui/app_theme.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

namespace FactureDocument {

namespace {

// The invoice is printed: its colours are the paper's, whatever the screen's
// mode.
const QColor fdInk = AppTheme::documentInk(DocumentInk::Black);
// Also the text colour on bands filled with the primary colour, so it has to contrast with that
// colour as well as serve as background.
const QColor fdPaper = AppTheme::printColor(PrintRole::Paper);
const QColor fdGrey = AppTheme::printColor(PrintRole::SecondaryInk);
const QColor fdDark = AppTheme::documentInk(DocumentInk::Heading);
const QColor fdLight = AppTheme::printColor(PrintRole::Shade);
const QColor fdBorder = AppTheme::documentInk(DocumentInk::BoxEdge);
const QColor fdShade = AppTheme::documentInk(DocumentInk::HeaderBand);

// A block of text lines, each with its size, weight and colour.
struct FdText {
    QString text;
    // An FdText given only its text uses these defaults, 11-point regular in fdInk, as the phone
    // and e-mail rows of addCustomer do.
    double size = 11;
    bool bold = false;
    QColor colour = fdInk;
};

// Measures what fdDrawLines will use: each line's height plus a 2-point gap, the last line
// included. Three lines give their three heights plus 6. The two functions must keep the same gap,
// or text would run out of the block reserved for it. An empty list measures 0.
double fdHeightOf(const QList<FdText> &lines)
{
    double h = 0;
    for (const FdText &l : lines)
        h += PdfPaint::lineHeight(l.size, l.bold) + 2;
    return h;
}

// Draws the lines from the top of the area downwards. The area is a copy, so moving its top does
// not touch the caller's rectangle. Nothing checks the bottom edge: callers reserve the height
// with fdHeightOf first.
void fdDrawLines(QPainter &p, QRectF area, const QList<FdText> &lines, Qt::Alignment align = Qt::AlignLeft)
{
    for (const FdText &l : lines) {
        const double h = PdfPaint::lineHeight(l.size, l.bold);
        p.setFont(PdfDocument::font(l.size, l.bold));
        p.setPen(l.colour);
        // Single-line drawing keeps a line break inside a name or address from adding a second row
        // that fdHeightOf did not count. Long text is not wrapped.
        p.drawText(QRectF(area.left(), area.top(), area.width(), h), int(align | Qt::AlignVCenter | Qt::TextSingleLine),
                   l.text);
        area.setTop(area.top() + h + 2);
    }
}

// Empty space is a block like the others, with a callback that paints nothing, so it takes its
// height in the page flow.
void fdSpace(PdfDocument &doc, double points)
{
    doc.addBlock(points, [](QPainter &, const QRectF &) {});
}

// A box holding text lines, with a caption on its left.
void fdTextBox(PdfDocument &doc, const QString &caption, const QList<FdText> &lines, bool rounded = true)
{
    const double padding = 12;
    // The caption's line height is the minimum, so a box with few or no lines still has room for
    // it. Padding counts twice, above and below, which adds 24 points.
    const double height = std::max(fdHeightOf(lines), PdfPaint::lineHeight(11, true)) + 2 * padding;
    // Everything is captured by value, so the callback holds no reference to the caller's list or
    // to locals that end with this call.
    doc.addBlock(height, [caption, lines, padding, rounded](QPainter &p, const QRectF &area) {
        if (rounded)
            PdfPaint::roundedBox(p, area, fdLight, fdBorder);
        QRectF inner = area.adjusted(padding, padding, -padding, -padding);
        if (!caption.isEmpty()) {
            p.setFont(PdfDocument::font(11, true));
            p.setPen(fdInk);
            const double w = QFontMetricsF(PdfDocument::font(11, true)).horizontalAdvance(caption);
            // The caption is 11 points but is centred in the height of a 14-point bold line. That
            // is the size of the customer's name in addCustomer, so both sit on the same middle
            // line.
            p.drawText(QRectF(inner.left(), inner.top(), w + 1, PdfPaint::lineHeight(14, true)),
                       int(Qt::AlignLeft | Qt::AlignVCenter), caption);
            // The lines start 12 points after the measured caption, so they form a column beside
            // it. With an empty caption they use the full inner width.
            inner.setLeft(inner.left() + w + 12);
        }
        fdDrawLines(p, inner, lines);
    });
}

// Builds the four cells in the order both tables declare their headers: name, quantity, unit
// price, amount. With emptyName an unnamed line reads "Sans nom", otherwise its cell stays blank.
PdfTable::Row fdLineRow(const Line &line, DazozFormat &format, bool emptyName)
{
    const QString nom = line.nom.isEmpty() && emptyName ? QStringLiteral("Sans nom") : line.nom;
    const qint64 price = FactureCommon::parseIntSafe(line.prix);
    // The amount is worked out from the raw texts, not from the price parsed for display, so a
    // fractional price is rounded only after the multiplication.
    const qint64 total = FactureFigureRules::lineTotal(line.prix, line.quant);
    return PdfTable::Row{PdfTable::Cell(nom, {}, false, Qt::AlignLeft),
                         PdfTable::Cell(FactureFigureRules::quantityText(line.quant), {}, false, Qt::AlignHCenter),
                         PdfTable::Cell(format(price), {}, false, Qt::AlignRight),
                         PdfTable::Cell(format(total), {}, true, Qt::AlignRight)};
}

void fdSummaryRow(PdfDocument &doc, const QString &label, qint64 value, bool emphasis = false,
                  std::optional<QColor> colour = {})
{
    const double labelSize = emphasis ? 14 : 11;
    const double valueSize = emphasis ? 16 : 11;
    // Sized on the value, whose font is at least as large as the label's; the 8 extra points are
    // the 4-point insets above and below. An emphasised row has a 14-point label and a 16-point
    // value.
    const double height = PdfPaint::lineHeight(valueSize, emphasis) + 8;
    const QString text = money(value);
    doc.addBlock(height, [label, text, labelSize, valueSize, emphasis, colour](QPainter &p, const QRectF &area) {
        const QRectF inner = area.adjusted(12, 4, -12, -4);
        p.setPen(fdInk);
        p.setFont(PdfDocument::font(labelSize, emphasis));
        p.drawText(inner, int(Qt::AlignLeft | Qt::AlignVCenter), label);
        // The optional colour applies to the value alone; the label keeps the normal ink.
        p.setPen(colour.value_or(fdInk));
        p.setFont(PdfDocument::font(valueSize, emphasis));
        p.drawText(inner, int(Qt::AlignRight | Qt::AlignVCenter), text);
    });
}

// The sides of a grey box drawn around the blocks between its two ends.
void fdBoxEdge(PdfDocument &doc, bool top)
{
    // Each end is its own 6-point block with the line on its outer side, leaving the rest as a gap
    // before the content. Call it with true before the content and with false after it, or the box
    // stays open.
    doc.addBlock(6, [top](QPainter &p, const QRectF &area) {
        p.setPen(QPen(fdBorder, 0.8));
        if (top)
            p.drawLine(area.topLeft(), area.topRight());
        else
            p.drawLine(area.bottomLeft(), area.bottomRight());
    });
}

} // namespace

QString money(qint64 amount)
{
    DazozFormat format;
    // The sign is taken off before formatting and put back by hand, so the formatter receives the
    // plain amount. Zero gets no sign.
    const QString digits = format(amount < 0 ? -amount : amount);
    return (amount < 0 ? QStringLiteral("-") : QString()) + digits + QStringLiteral(" XOF");
}

QImage barcodePicture(const QString &text)
{
    if (text.isEmpty())
        return {};
    const QImage symbol = BarcodeImage::encode(BarcodeImage::Kind::Code128, text, 1, 50);
    if (symbol.isNull())
        return {};
    QImage out(200, 50, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so the white background must be filled before the symbol
    // is drawn over part of it.
    out.fill(fdPaper);
    QPainter p(&out);
    // Whole pixels per module keep the bars readable: the symbol with its
    // quiet zone when that fits, else the bars alone, else squeezed.
    QImage source = symbol;
    // Too wide with its quiet zone, the symbol loses its light columns on both sides. Reading the
    // top row is enough as long as the bars run the full height. Each loop stops while one column
    // is left, so the copied width is at least 1 and the division below is by a positive number.
    if (symbol.width() > 200) {
        int first = 0;
        int last = symbol.width() - 1;
        while (first < last && qGray(symbol.pixel(first, 0)) > 128)
            ++first;
        while (last > first && qGray(symbol.pixel(last, 0)) > 128)
            --last;
        source = symbol.copy(first, 0, last - first + 1, symbol.height());
    }
    if (source.width() <= 200) {
        // Whole-number scaling gives each module the same width. A source 90 pixels wide is
        // doubled to 180 and starts at x = 10; one of 150 stays at scale 1 and starts at x = 25.
        const int scale = std::max(1, 200 / source.width());
        const int width = source.width() * scale;
        p.drawImage(QRect((200 - width) / 2, 0, width, 50), source);
    } else {
        // Still wider than 200 after trimming, the bars are fitted to the picture at a fractional
        // scale, so their widths are no longer exact.
        p.drawImage(QRectF(0, 0, 200, 50), source);
    }
    return out;
}

QByteArray barcodePng(const QString &text)
{
    const QImage image = barcodePicture(text);
    if (image.isNull())
        return {};
    // PNG loses nothing, so the bar edges stay as sharp as barcodePicture drew them.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

namespace facture_document {

void addHeader(PdfDocument &doc, const ViewInput &in, const QColor &primary)
{
    // The image stays null when there are no logo bytes or they cannot be decoded; in both cases
    // the block below writes "BOUTIQUE" in the logo's place.
    QImage logo;
    if (!in.logo.isEmpty())
        logo.loadFromData(in.logo);
    const QString number = QStringLiteral("Facture n°: ") + in.numberText;
    const QString issued = in.issued ? QStringLiteral("Émise le : ") + in.issued->toString(QStringLiteral("dd-MM-yyyy "))
                                           + QStringLiteral(" à ") + in.issued->toString(QStringLiteral("HH:mm"))
                                     : QString();
    // The height is the 80-point logo box plus 12 points above and below. It stays the same when
    // there is no issue date.
    doc.addBlock(104, [primary, logo, number, issued](QPainter &p, const QRectF &area) {
        p.fillRect(area, primary);
        const QRectF box(area.left() + 12, area.top() + 12, 80, 80);
        p.fillRect(box, fdPaper);
        p.setPen(QPen(fdPaper, 2));
        p.drawRect(box);
        if (!logo.isNull()) {
            // The logo is scaled until it covers the whole square, then cropped around its centre.
            // A 400 × 200 logo becomes 160 × 80 and loses 40 pixels on each side, so it is neither
            // stretched nor letterboxed.
            const QImage scaled = logo.scaled(box.size().toSize(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            const QRect crop((scaled.width() - 80) / 2, (scaled.height() - 80) / 2, 80, 80);
            p.drawImage(box, scaled, crop);
        } else {
            p.setPen(primary);
            p.setFont(PdfDocument::font(10, true));
            p.drawText(box, int(Qt::AlignCenter), QStringLiteral("BOUTIQUE"));
        }
        // The column begins 20 points after the logo box and ends 12 points before the band's
        // right edge; together they make the 32 taken off the width.
        const QRectF column(box.right() + 20, area.top() + 10, area.right() - box.right() - 32, area.height() - 20);
        QFont title = PdfDocument::font(32, true);
        title.setLetterSpacing(QFont::AbsoluteSpacing, 2);
        p.setFont(title);
        // The pen must be set again here: the branch without a logo leaves it on the primary
        // colour, which would make the title invisible on the band.
        p.setPen(fdPaper);
        const double titleHeight = PdfPaint::lineHeight(32, true);
        p.drawText(QRectF(column.left(), column.top(), column.width(), titleHeight), int(Qt::AlignLeft | Qt::AlignVCenter),
                   QStringLiteral("FACTURE"));
        // The number has no fixed length, so its font is fitted to the column width, starting from
        // 13 points, while its row stays 18 points high.
        const QFont numberFont = PdfPaint::fittedFont(number, column.width(), 13, true);
        p.setFont(numberFont);
        const double numberTop = column.top() + titleHeight + 2;
        p.drawText(QRectF(column.left(), numberTop, column.width(), 18), int(Qt::AlignLeft | Qt::AlignVCenter), number);
        if (!issued.isEmpty()) {
            p.setFont(PdfDocument::font(12));
            p.drawText(QRectF(column.left(), numberTop + 20, column.width(), 16), int(Qt::AlignLeft | Qt::AlignVCenter),
                       issued);
        }
    });
}

void addShop(PdfDocument &doc, const ViewInput &in)
{
    // Empty fields are left out rather than shown as blank rows, and with none filled no text
    // block is added. The separating rule below is drawn in either case.
    QList<FdText> shop;
    if (!in.shopName.isEmpty())
        shop << FdText{in.shopName, 14, true, fdDark};
    if (!in.shopPhone.isEmpty())
        shop << FdText{in.shopPhone, 12, false, fdGrey};
    if (!in.shopAddress.isEmpty())
        shop << FdText{in.shopAddress, 11, false, fdGrey};
    if (!shop.isEmpty())
        doc.addBlock(fdHeightOf(shop), [shop](QPainter &p, const QRectF &area) { fdDrawLines(p, area, shop); });
    doc.addBlock(24, [](QPainter &p, const QRectF &area) {
        p.setPen(QPen(fdBorder, 1));
        const double y = area.center().y();
        p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    });
}

void addCustomer(PdfDocument &doc, const ViewInput &in)
{
    // The phone row is kept even without a number and then reads "---", while the e-mail row
    // appears only if shownEmail returns some text.
    QList<FdText> client{FdText{in.clientName, 14, true},
                         FdText{QStringLiteral("Téléphone : ") + (in.clientPhone.isEmpty() ? QStringLiteral("---") : in.clientPhone)}};
    if (const QString email = FactureCommon::shownEmail(in.clientEmail); !email.isEmpty())
        client << FdText{QStringLiteral("Email : ") + email};
    fdTextBox(doc, QStringLiteral("Client:"), client);
}

// The lines under their header (article, quantity, unit price, amount).
void appendLinesTable(PdfDocument &doc, const QList<Line> &lines, DazozFormat &format, double padding,
                      double lineHeight, double headerSize)
{
    // One entry per column. The list, the header and the rows of fdLineRow must all keep four
    // entries in the same order.
    PdfTable table(QList<double>{3, 1, 2, 2});
    table.setStyle(PdfTable::Style::Rules);
    table.setPadding(padding);
    table.setLineHeight(lineHeight);
    table.setFontSize(10);
    table.setHeaderFontSize(headerSize);
    table.setHeader(PdfTable::Row{PdfTable::Cell(QStringLiteral("Article"), {}, true),
                                  PdfTable::Cell(QStringLiteral("Qté"), {}, true, Qt::AlignHCenter),
                                  PdfTable::Cell(QStringLiteral("Prix unit."), {}, true, Qt::AlignRight),
                                  PdfTable::Cell(QStringLiteral("Montant"), {}, true, Qt::AlignRight)},
                    fdLight);
    for (const Line &line : lines)
        table.addRow(fdLineRow(line, format, false));
    table.appendTo(doc);
}

void addHeading(PdfDocument &doc, const QString &text)
{
    const QList<FdText> lines{FdText{text, 16, true}};
    doc.addBlock(fdHeightOf(lines) + 4, [lines](QPainter &p, const QRectF &area) { fdDrawLines(p, area, lines); });
}

// A payer's invoice lists each sale with its lines and total.
void addSales(PdfDocument &doc, const ViewInput &in, DazozFormat &format)
{
    addHeading(doc, QStringLiteral("Ventes"));
    for (const Sale &sale : in.sales) {
        fdBoxEdge(doc, true);
        const QList<FdText> head{
            FdText{QStringLiteral("Vente #") + sale.vid + QStringLiteral(" - ") + sale.customer, 12, true},
            FdText{QStringLiteral("Date: ") + sale.date, 10, false, fdGrey}};
        doc.addBlock(fdHeightOf(head) + 4,
                     [head](QPainter &p, const QRectF &area) { fdDrawLines(p, area.adjusted(8, 2, -8, 0), head); });
        // A sale without lines gets the notice alone, with neither a table header nor a total row;
        // its box is closed below all the same.
        if (sale.lines.isEmpty()) {
            const QList<FdText> none{
                FdText{QStringLiteral("Aucun article trouvé pour cette vente."), 10, false, fdGrey}};
            doc.addBlock(fdHeightOf(none) + 4,
                         [none](QPainter &p, const QRectF &area) { fdDrawLines(p, area.adjusted(8, 0, -8, 0), none); });
        } else {
            appendLinesTable(doc, sale.lines, format, 3, PdfPaint::lineHeight(10, true), 10);
            // The total is the sale's own amount, not a sum of the rows above, so the two can
            // differ.
            const QString total = money(FactureCommon::parseIntSafe(sale.montant));
            doc.addBlock(PdfPaint::lineHeight(11, true) + 8, [total](QPainter &p, const QRectF &area) {
                p.setPen(QPen(fdDark, 0.8));
                p.drawLine(area.topLeft(), area.topRight());
                p.setFont(PdfDocument::font(11, true));
                p.drawText(area.adjusted(4, 4, -4, 0), int(Qt::AlignLeft | Qt::AlignVCenter),
                           QStringLiteral("Total vente:"));
                p.drawText(area.adjusted(4, 4, -4, 0), int(Qt::AlignRight | Qt::AlignVCenter), total);
            });
        }
        fdBoxEdge(doc, false);
        fdSpace(doc, 8);
    }
}

void addArticles(PdfDocument &doc, const ViewInput &in, DazozFormat &format)
{
    addHeading(doc, QStringLiteral("Articles"));
    // The table is added even when there are no lines, so its header still appears, with the
    // notice underneath.
    appendLinesTable(doc, in.lines, format, 2, PdfPaint::lineHeight(10.5), 11);
    if (in.lines.isEmpty()) {
        const QList<FdText> none{FdText{QStringLiteral("Aucun article trouvé pour cette vente."), 11, false, fdGrey}};
        doc.addBlock(fdHeightOf(none) + 8,
                     [none](QPainter &p, const QRectF &area) { fdDrawLines(p, area.adjusted(6, 4, -6, 0), none); });
    }
}

void addSummary(PdfDocument &doc, const ViewInput &in, const QColor &primary)
{
    // The rows explain the total but do not produce it: f.total is printed as computed. Optional
    // rows appear only above zero, and deductions are negated here because the figures hold them
    // as positive amounts.
    const FactureFigures &f = in.figures;
    fdBoxEdge(doc, true);
    fdSummaryRow(doc, QStringLiteral("Sous-total"), f.subtotal);
    if (f.remise > 0)
        fdSummaryRow(doc, FactureFigureRules::remiseLabel(f), -f.remise, false,
                     AppTheme::documentInk(DocumentInk::Reduction));
    if (in.pharmacy && f.nonCovered > 0)
        fdSummaryRow(doc, f.nonCoveredLabel, f.nonCovered, false, AppTheme::documentInk(DocumentInk::NonCovered));
    if (f.vatShown && f.vat > 0)
        fdSummaryRow(doc, Money::vatLabel(QStringLiteral("TVA"), QStringLiteral("%"), f.rate), f.vat);
    if (f.reduction > 0)
        fdSummaryRow(doc, QStringLiteral("Réduction"), -f.reduction, false, AppTheme::documentInk(DocumentInk::Reduction));
    doc.addBlock(6, [](QPainter &p, const QRectF &area) {
        p.setPen(QPen(fdDark, 0.8));
        p.drawLine(QPointF(area.left() + 12, area.center().y()), QPointF(area.right() - 12, area.center().y()));
    });
    fdSummaryRow(doc, QStringLiteral("TOTAL À PAYER"), f.total, true, primary);
    fdBoxEdge(doc, false);
}

void addFooter(PdfDocument &doc, const ViewInput &in, const QColor &primary)
{
    // The barcode is made first because it helps decide whether there is a footer at all. With no
    // shop details and no picture, not even the spacing is added.
    const QImage barcode = barcodePicture(in.barcodeText);
    if (in.shopName.isEmpty() && in.shopPhone.isEmpty() && in.shopAddress.isEmpty() && barcode.isNull())
        return;
    fdSpace(doc, 16);
    QList<FdText> details;
    if (!in.shopName.isEmpty())
        details << FdText{in.shopName, 15, true, primary};
    if (!in.shopPhone.isEmpty())
        details << FdText{QStringLiteral("Tél. ") + in.shopPhone, 11};
    if (!in.shopAddress.isEmpty())
        details << FdText{in.shopAddress, 11};
    const double band = PdfPaint::lineHeight(12, true) + 8;
    // The body is as high as the taller of the two sides, the text or the 50-point barcode, plus
    // 10 points above and below it.
    const double height = band + std::max(fdHeightOf(details), barcode.isNull() ? 0.0 : 50.0) + 20;
    doc.addBlock(height, [primary, details, barcode, band](QPainter &p, const QRectF &area) {
        PdfPaint::roundedBox(p, area, fdPaper, primary);
        // The fill is inset by one point at the top and sides to stay within the frame of the
        // rounded box.
        p.fillRect(QRectF(area.left() + 1, area.top() + 1, area.width() - 2, band), primary);
        p.setPen(fdPaper);
        p.setFont(PdfDocument::font(12, true));
        p.drawText(QRectF(area.left(), area.top(), area.width(), band), int(Qt::AlignCenter),
                   QStringLiteral("Merci pour votre confiance"));
        const QRectF body = area.adjusted(12, band + 10, -12, -10);
        QRectF column = body;
        if (!barcode.isNull()) {
            // The text gives up 220 points: 200 for the barcode and 20 as a gap. Without a barcode
            // it keeps the whole width.
            column.setRight(body.right() - 220);
            p.drawImage(QRectF(body.right() - 200, body.top(), 200, 50), barcode);
        }
        fdDrawLines(p, column, details);
    });
}

} // namespace facture_document

PdfDocument viewDocument(const ViewInput &in)
{
    PdfDocument doc = PdfDocument::a4(40);
    doc.setTitle(QStringLiteral("Facture ") + in.numberText);
    DazozFormat format;
    // An unset QColor is invalid, so a caller that gives no primary colour gets the document's
    // detail ink instead.
    const QColor primary = in.primary.isValid() ? in.primary : AppTheme::documentInk(DocumentInk::Detail);
    facture_document::addHeader(doc, in, primary);
    fdSpace(doc, 8);
    facture_document::addShop(doc, in);
    facture_document::addCustomer(doc, in);
    fdSpace(doc, 16);
    // Exactly one of the two bodies is printed: the sales, each with its lines, or one flat list
    // of articles. The flag decides, not which list is filled.
    if (in.payerWithSales)
        facture_document::addSales(doc, in, format);
    else
        facture_document::addArticles(doc, in, format);
    fdSpace(doc, 16);
    facture_document::addSummary(doc, in, primary);
    facture_document::addFooter(doc, in, primary);
    return doc;
}

PdfDocument editorDocument(const EditorInput &in)
{
    PdfDocument doc = PdfDocument::a4(40);
    doc.setTitle(in.title);
    DazozFormat format;

    QList<FdText> shop{FdText{in.shopName, 20, true}};
    if (!in.shopPhone.isEmpty())
        shop << FdText{QStringLiteral("Téléphone: ") + in.shopPhone, 11};
    if (!in.shopAddress.isEmpty())
        shop << FdText{QStringLiteral("Adresse: ") + in.shopAddress, 11};
    // At least 80 points, the size of the square on the left, even when the shop text is shorter.
    // The text starts at 100, which leaves a 20-point gap.
    doc.addBlock(std::max(80.0, fdHeightOf(shop)), [shop](QPainter &p, const QRectF &area) {
        const QRectF box(area.left(), area.top(), 80, 80);
        PdfPaint::roundedBox(p, box, fdShade, std::nullopt, 8);
        p.setPen(fdGrey);
        p.setFont(PdfDocument::font(12));
        p.drawText(box, int(Qt::AlignCenter), QStringLiteral("Boutique"));
        fdDrawLines(p, area.adjusted(100, 0, 0, 0), shop);
    });
    fdSpace(doc, 30);
    const QList<FdText> title{FdText{in.title, 24, true}};
    doc.addBlock(fdHeightOf(title), [title](QPainter &p, const QRectF &area) { fdDrawLines(p, area, title, Qt::AlignHCenter); });
    fdSpace(doc, 20);
    QList<FdText> number{FdText{QStringLiteral("Numéro: ") + in.numero, 12, true}};
    // The year is added as a plain number after the day and month, so 9 March 2025 gives
    // "09/03/2025".
    if (in.date)
        number << FdText{QStringLiteral("Date: ") + in.date->toString(QStringLiteral("dd/MM/")) + QString::number(in.date->date().year()), 11};
    doc.addBlock(fdHeightOf(number), [number](QPainter &p, const QRectF &area) { fdDrawLines(p, area, number); });
    fdSpace(doc, 20);
    // "Client" is the first line of the text here, so fdTextBox gets an empty caption and does not
    // shift the lines to the right. A missing phone is left out, unlike in addCustomer.
    QList<FdText> client{FdText{QStringLiteral("Client"), 14, true}, FdText{QStringLiteral("Nom: ") + in.clientName, 11}};
    if (!in.clientPhone.isEmpty())
        client << FdText{QStringLiteral("Téléphone: ") + in.clientPhone, 11};
    if (const QString email = FactureCommon::shownEmail(in.clientEmail); !email.isEmpty())
        client << FdText{QStringLiteral("Email: ") + email, 11};
    fdTextBox(doc, QString(), client);
    fdSpace(doc, 20);
    const QList<FdText> heading{FdText{QStringLiteral("Articles"), 16, true}};
    doc.addBlock(fdHeightOf(heading) + 12, [heading](QPainter &p, const QRectF &area) { fdDrawLines(p, area, heading); });

    PdfTable table({5, 1, 1.6, 1.6});
    table.setStyle(PdfTable::Style::Rules);
    table.setPadding(3);
    table.setLineHeight(PdfPaint::lineHeight(11, true));
    table.setFontSize(10);
    table.setHeaderFontSize(11);
    table.setHeader({PdfTable::Cell(QStringLiteral("Article"), {}, true),
                     PdfTable::Cell(QStringLiteral("Qté"), {}, true, Qt::AlignHCenter),
                     PdfTable::Cell(QStringLiteral("Prix unit."), {}, true, Qt::AlignRight),
                     PdfTable::Cell(QStringLiteral("Total"), {}, true, Qt::AlignRight)},
                    fdShade);
    // The last argument turns on "Sans nom" for lines without a name, which the other document
    // leaves blank.
    for (const Line &line : in.lines)
        table.addRow(fdLineRow(line, format, true));
    table.appendTo(doc);
    fdSpace(doc, 20);

    const QString sub = format(in.subtotal) + QStringLiteral(" XOF");
    // The 32 points beyond the two text lines cover the 8-point insets at top and bottom, the
    // 8-point gap between the rows, and 8 more below.
    doc.addBlock(PdfPaint::lineHeight(12, true) + PdfPaint::lineHeight(14, true) + 32, [sub](QPainter &p, const QRectF &area) {
        PdfPaint::roundedBox(p, area, std::nullopt, fdBorder);
        const QRectF inner = area.adjusted(12, 8, -12, -8);
        const double h1 = PdfPaint::lineHeight(12, true);
        p.setPen(fdInk);
        p.setFont(PdfDocument::font(12, true));
        p.drawText(QRectF(inner.left(), inner.top(), inner.width(), h1), int(Qt::AlignLeft | Qt::AlignVCenter), QStringLiteral("Sous-total:"));
        p.drawText(QRectF(inner.left(), inner.top(), inner.width(), h1), int(Qt::AlignRight | Qt::AlignVCenter), sub);
        p.setFont(PdfDocument::font(14, true));
        const QRectF second(inner.left(), inner.top() + h1 + 8, inner.width(), PdfPaint::lineHeight(14, true));
        p.drawText(second, int(Qt::AlignLeft | Qt::AlignVCenter), QStringLiteral("Total:"));
        // The total repeats the subtotal: this document's input has no VAT, discount or payer
        // share to apply.
        p.drawText(second, int(Qt::AlignRight | Qt::AlignVCenter), sub);
    });
    // The notice depends on this flag alone; the wording of the title plays no part.
    if (in.proforma) {
        fdSpace(doc, 30);
        const QString notice = QStringLiteral("Cette facture est une facture proforma. Elle n'a pas de valeur comptable.");
        doc.addBlock(PdfPaint::lineHeight(10) + 20, [notice](QPainter &p, const QRectF &area) {
            PdfPaint::roundedBox(p, area, fdShade, std::nullopt, 6);
            QFont italic = PdfDocument::font(10);
            italic.setItalic(true);
            p.setFont(italic);
            p.setPen(fdGrey);
            p.drawText(area, int(Qt::AlignCenter), notice);
        });
    }
    return doc;
}

} // namespace FactureDocument
