/*
 * Builds the stock report as an A4 document and, on request, writes it to disk as a PDF. One
 * reading of the stock data feeds both the global figures and the product table, which are laid
 * out from top to bottom as successive blocks. Small helpers add the gaps, rules and section
 * headings, and the caller's instant supplies both the printed dates and the file name. The
 * painter callbacks hold copies of their texts and fonts, so they don't depend on locals of the
 * function that added them. Writing the file goes through document() first, then toPdf(), then the
 * file replacement, and stops at the first failure.
 */
#include "shop/pages/stock/stock_report.h"
#include "platform/own_files/own_files.h"

#include "common/dateur.h"
#include "common/dazoz_format.h"
#include "common/session/session.h"
#include "platform/pdf/pdf_document.h"
#include "platform/pdf/pdf_table.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "platform/share/safe_file_name.h"
#include "shop/pages/stock/stock_overview.h"
#include "ui/app_theme.h"

#include <QDir>
#include <QPainter>

namespace {

// Shortest text of a stock that keeps one decimal zero for a whole number ("12.0").
QString reportStockText(double stock)
{
    // Fifteen significant digits hide binary rounding noise: a stock of 0.1 + 0.2 gives "0.3". The
    // 'g' format also drops trailing zeros, so 12 comes out as "12" and needs the suffix below,
    // while a very large stock such as "1e+20" is left as it is.
    QString text = QString::number(stock, 'g', 15);
    if (!text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

// Adds vertical space as a block whose painter draws nothing, so gaps take their place in the same
// sequence as the visible blocks.
void reportSpace(PdfDocument &doc, double points)
{
    doc.addBlock(points, [](QPainter &, const QRectF &) {});
}

// The line is drawn along the top edge of a block one point high, so the space around it has to
// come from reportSpace() calls before and after.
void reportRule(PdfDocument &doc)
{
    doc.addBlock(1, [](QPainter &p, const QRectF &area) {
        p.setPen(QPen(AppTheme::documentInk(DocumentInk::ReportRule), 0.8));
        p.drawLine(area.topLeft(), area.topRight());
    });
}

// The block is exactly as high as the bold font it paints with; the same font object is used for
// measuring and drawing so that the two can't drift apart.
void reportHeading(PdfDocument &doc, const QString &text)
{
    const QFont font = PdfDocument::font(16, true);
    doc.addBlock(QFontMetricsF(font).height(), [text, font](QPainter &p, const QRectF &area) {
        p.setFont(font);
        p.setPen(AppTheme::documentInk(DocumentInk::Black));
        p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, text);
    });
}

} // namespace

namespace StockReport {

// Lays out the whole report in reading order, since each addBlock() or appendTo() continues after
// the one before. Changing the order of these calls changes the order on paper.
PdfDocument document(const QDateTime &now)
{
    // A missing shop name still gives a heading, while a missing phone or address becomes an empty
    // text, which the heading then leaves out with its line.
    const QString shop = CurrentSession::shopName().value_or(QStringLiteral("Boutique"));
    const QString phone = CurrentSession::shopPhone().value_or(QString());
    const QString address = CurrentSession::shopAddress().value_or(QString());
    const Dateur dateur;
    const QString day = now.toString(dateur.displayDateFormat);
    const QString time = now.toString(dateur.timeFormat);

    // Figures and lines come from the same read, so a sale recorded meanwhile can't make the
    // totals disagree with the table below them.
    const StockOverviewData data = StockOverviewData::read();
    const StockOverviewMetrics m = data.metrics(now);
    const QList<StockReportLine> lines = data.reportLines();
    const qint64 profit = m.stockValue - m.stockCost;
    // Margin is taken on the stock's sale value, not on its cost: a value of 200000 and a cost of
    // 150000 give a profit of 50000 and 25.00%. The test keeps a zero or negative value from being
    // used as divisor and reports 0 instead.
    const double margin = m.stockValue >= 1 ? double(profit) / double(m.stockValue) * 100.0 : 0.0;
    DazozFormat money;

    PdfDocument doc = PdfDocument::a4(40);
    doc.setTitle(QStringLiteral("Rapport de stock"));

    // Heading: the shop on the left, the report's title and instant on the right.
    const QFont nameFont = PdfDocument::font(24, true);
    const QFont smallFont = PdfDocument::font(10);
    const QFont titleFont = PdfDocument::font(18, true);
    // The height is worked out before painting and must count the same lines as the painter below:
    // the name, then phone and address when present. A line added in only one of the two places
    // would overflow the block or leave a hole.
    double leftHeight = QFontMetricsF(nameFont).height();
    if (!phone.isEmpty())
        leftHeight += QFontMetricsF(smallFont).height();
    if (!address.isEmpty())
        leftHeight += QFontMetricsF(smallFont).height();
    const double rightHeight = QFontMetricsF(titleFont).height() + QFontMetricsF(smallFont).height();
    const QString dateLine = day + QStringLiteral(" à ") + time;
    // The taller column sets the height of the block, because both are painted side by side in the
    // same area.
    doc.addBlock(std::max(leftHeight, rightHeight), [=](QPainter &p, const QRectF &area) {
        p.setPen(AppTheme::documentInk(DocumentInk::Black));
        double y = area.top();
        p.setFont(nameFont);
        const double nameHeight = QFontMetricsF(nameFont).height();
        p.drawText(QRectF(area.left(), y, area.width() / 2, nameHeight), Qt::AlignLeft | Qt::AlignVCenter, shop);
        y += nameHeight;
        p.setFont(smallFont);
        const double small = QFontMetricsF(smallFont).height();
        for (const QString &line : {phone, address}) {
            if (line.isEmpty())
                continue;
            p.drawText(QRectF(area.left(), y, area.width() / 2, small), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += small;
        }
        p.setFont(titleFont);
        const double title = QFontMetricsF(titleFont).height();
        // The right column starts at the middle of the area and is half as wide, so its
        // right-aligned text ends at the page margin and doesn't run into the shop's half.
        p.drawText(QRectF(area.center().x(), area.top(), area.width() / 2, title), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("RAPPORT DE STOCK"));
        p.setFont(smallFont);
        p.drawText(QRectF(area.center().x(), area.top() + title, area.width() / 2, small), Qt::AlignRight | Qt::AlignVCenter,
                   dateLine);
    });
    reportSpace(doc, 20);
    reportRule(doc);

    reportSpace(doc, 20);
    reportHeading(doc, QStringLiteral("STATISTIQUES GLOBALES"));
    reportSpace(doc, 12);
    PdfTable stats({1, 1});
    stats.setPadding(8);
    stats.setFontSize(10);
    stats.setHeaderFontSize(10);
    stats.setHeader({{QStringLiteral("Indicateur"), {}, true}, {QStringLiteral("Valeur"), {}, true, Qt::AlignRight}});
    auto statRow = [&stats](const QString &label, const QString &value) {
        stats.addRow({{label}, {value, {}, false, Qt::AlignRight}});
    };
    statRow(QStringLiteral("Produits"), QString::number(m.produitCount));
    statRow(QStringLiteral("Consommables"), QString::number(m.consommableCount));
    statRow(QStringLiteral("Services"), QString::number(m.serviceCount));
    statRow(QStringLiteral("Articles stockables"), QString::number(m.stockableCount()));
    statRow(QStringLiteral("En stock (prod. + consom.)"), QString::number(m.productsInStock));
    statRow(QStringLiteral("En rupture (prod. + consom.)"), QString::number(m.outOfStockProducts));
    statRow(QStringLiteral("Valeur du Stock"), money(m.stockValue) + QStringLiteral(" XOF"));
    statRow(QStringLiteral("Coût du Stock"), money(m.stockCost) + QStringLiteral(" XOF"));
    statRow(QStringLiteral("Bénéfice Potentiel"), (profit < 0 ? QStringLiteral("-") : QString()) + money(profit) + QStringLiteral(" XOF"));
    statRow(QStringLiteral("Marge Globale"), QString::number(margin, 'f', 2) + QStringLiteral("%"));
    stats.appendTo(doc);

    reportSpace(doc, 30);
    reportHeading(doc, QStringLiteral("DÉTAIL DES PRODUITS"));
    reportSpace(doc, 12);
    // Seven entries here, seven titles in the header and seven cells in a row belong together;
    // adding a column means changing all three.
    PdfTable detail({3, 1, 1.5, 1.5, 1.5, 1.5, 1});
    detail.setPadding(6);
    detail.setFontSize(9);
    detail.setHeaderFontSize(10);
    PdfTable::Row header;
    // The titles are plain char literals holding accented letters, hence the explicit UTF-8
    // conversion.
    for (const char *title : {"Produit", "Stock", "Prix Unitaire", "Valeur", "Coût", "Marge", "Marge %"})
        header << PdfTable::Cell{QString::fromUtf8(title), {}, true};
    detail.setHeader(header);
    const QColor red = AppTheme::documentInk(DocumentInk::Loss);
    const QColor green = AppTheme::documentInk(DocumentInk::Gain);
    for (const StockReportLine &line : lines) {
        // A margin of exactly zero counts as a gain and is green; both margin cells share the
        // colour.
        const QColor colour = line.marge < 0 ? red : green;
        detail.addRow({{line.nom, {}, false, Qt::AlignLeft, 2},
                       {reportStockText(line.stock) + QStringLiteral(" ") + line.unite},
                       {money(line.prix)},
                       {money(line.valeur)},
                       {money(line.cout)},
                       {(line.marge < 0 ? QStringLiteral("-") : QString()) + money(line.marge), colour},
                       {QString::number(line.margePercent, 'f', 1) + QStringLiteral("%"), colour}});
    }
    detail.appendTo(doc);

    reportSpace(doc, 20);
    reportRule(doc);
    reportSpace(doc, 10);
    const QFont closingFont = PdfDocument::font(8);
    const QString closing = QStringLiteral("Rapport généré le ") + day + QStringLiteral(" à ") + time;
    doc.addBlock(QFontMetricsF(closingFont).height(), [closing, closingFont](QPainter &p, const QRectF &area) {
        p.setFont(closingFont);
        p.setPen(AppTheme::documentInk(DocumentInk::Caption));
        p.drawText(area, Qt::AlignCenter, closing);
    });
    return doc;
}

// Returns the path of the written file. The empty text is the sign of failure, and `error` may be
// null when the caller needs no reason.
QString generate(const QDateTime &now, QString *error)
{
    const PdfDocument doc = document(now);
    QString pdfError;
    const QByteArray bytes = doc.toPdf(&pdfError);
    // No bytes means the rendering failed, so nothing is written; a generic text stands in when
    // the renderer gave no reason.
    if (bytes.isEmpty()) {
        if (error)
            *error = pdfError.isEmpty() ? QStringLiteral("PDF vide") : pdfError;
        return {};
    }
    // The milliseconds of `now` name the file, so reports made at different instants sit side by
    // side, while two calls with the same instant aim at the same path.
    const QString name = QStringLiteral("rapport_stock_%1.pdf").arg(now.toMSecsSinceEpoch());
    const QString path = SafeFileName::inside(Settings::instance().dataDir(), name);
    if (!OwnFiles::replace(path, bytes, QStringLiteral("[Stock]"), error))
        return {};
    return path;
}

} // namespace StockReport
