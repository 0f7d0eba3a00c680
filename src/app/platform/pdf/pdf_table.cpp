/*
 * Turns a table into blocks of a PdfDocument, one for the header and one for each row, so a page
 * break falls between rows and never inside one. Heights are measured when the table is appended
 * and the drawing happens later, when the document is written. Measuring and painting must
 * therefore agree on fonts, padding and column widths.
 */
#include "platform/pdf/pdf_table.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

void PdfTable::setHeader(Row header, const QColor &background)
{
    m_header = std::move(header);
    m_headerBackground = background;
}

// Ratios are relative: 1 and 3 over a width of 400 give 100 and 300. A total of zero gives columns
// of no width, not a division by zero.
QList<double> PdfTable::columnWidths(double width) const
{
    double total = 0;
    for (double r : m_ratios)
        total += r;
    QList<double> out;
    for (double r : m_ratios)
        out << (total > 0 ? width * r / total : 0);
    return out;
}

namespace {

// The lines `text` takes at `width`, at most `maxLines`.
int pdfTableLines(const QString &text, const QFont &font, double width, int maxLines)
{
    // A single-line cell is never wrapped, so its height needs no layout.
    if (maxLines <= 1 || text.isEmpty())
        return 1;
    QTextLayout layout(text, font);
    layout.beginLayout();
    int lines = 0;
    while (lines < maxLines) {
        QTextLine line = layout.createLine();
        // An invalid line means the text has run out before the limit.
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return std::max(1, lines);
}

} // namespace

// The cell with the most lines sets the height for the whole row. Two lines of 12 with a padding
// of 4 give 2 * 12 + 2 * 4 = 32. The text width leaves out the padding on both sides, as the inner
// rectangle in paintRow does. Cells beyond the last column are ignored.
double PdfTable::rowHeight(const Row &row, const QList<double> &widths, double fontSize, bool header) const
{
    int lines = 1;
    for (int i = 0; i < row.size() && i < widths.size(); ++i) {
        const QFont font = PdfDocument::font(fontSize, header || row[i].bold);
        lines = std::max(lines, pdfTableLines(row[i].text, font, widths[i] - 2 * m_padding, row[i].maxLines));
    }
    const double lineHeight = m_lineHeight ? *m_lineHeight : QFontMetricsF(PdfDocument::font(fontSize)).height();
    return std::ceil(lines * lineHeight + 2 * m_padding);
}

void PdfTable::paintRow(QPainter &painter, const QRectF &area, const Row &row, const QList<double> &widths,
                        double fontSize, bool header, int index) const
{
    double x = area.left();
    // A row's own background wins over the stripe, which falls on odd indexes and so leaves the
    // first row plain.
    if (header)
        painter.fillRect(area, m_headerBackground);
    else if (m_rowBackgrounds.contains(index))
        painter.fillRect(area, m_rowBackgrounds.value(index));
    else if (m_stripe && index % 2 == 1)
        painter.fillRect(area, *m_stripe);
    if (m_style == Style::Rules) {
        painter.setPen(QPen(QColor(0xDD, 0xDD, 0xDD), 0.5));
        painter.drawLine(area.bottomLeft(), area.bottomRight());
    }
    // Goes over the columns, not the cells, so a row with too few cells still gets its full grid.
    for (int i = 0; i < widths.size(); ++i) {
        const QRectF cell(x, area.top(), widths[i], area.height());
        if (m_style == Style::Grid) {
            painter.setPen(QPen(m_gridColour, m_gridWidth));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(cell);
        }
        if (i < row.size()) {
            const Cell &c = row[i];
            QFont font = PdfDocument::font(fontSize, header || c.bold);
            // No ligatures: the words stay searchable and copyable.
            font.setStyleStrategy(QFont::PreferNoShaping);
            painter.setFont(font);
            painter.setPen(c.colour.value_or(QColor(Qt::black)));
            const QRectF inner = cell.adjusted(m_padding, m_padding, -m_padding, -m_padding);
            painter.save();
            // Text too long for its cell is cut half a point inside the edge, so it covers neither
            // the grid line nor the neighbour; the restore lifts the clip for the next cell.
            painter.setClipRect(cell.adjusted(0.5, 0.5, -0.5, -0.5));
            // Wrapped text starts at the top, since its lines filled the measured height; a single
            // line is centred in a row that another cell may have made taller.
            if (c.maxLines > 1)
                painter.drawText(inner, int(c.align | Qt::AlignTop | Qt::TextWordWrap), c.text);
            else
                painter.drawText(inner, int(c.align | Qt::AlignVCenter | Qt::TextSingleLine), c.text);
            painter.restore();
        }
        x += widths[i];
    }
}

void PdfTable::appendTo(PdfDocument &document) const
{
    const QList<double> widths = columnWidths(document.contentWidth());
    // The blocks outlive this table: each keeps the style and its own row.
    PdfTable style(m_ratios);
    // These are the settings paintRow reads, so a new one it uses must be copied here as well. The
    // rows are left out, or every block would hold the whole table.
    style.m_padding = m_padding;
    style.m_headerBackground = m_headerBackground;
    style.m_style = m_style;
    style.m_stripe = m_stripe;
    style.m_lineHeight = m_lineHeight;
    style.m_rowBackgrounds = m_rowBackgrounds;
    style.m_gridColour = m_gridColour;
    style.m_gridWidth = m_gridWidth;
    if (m_header) {
        const Row header = *m_header;
        const double size = m_headerFontSize;
        document.addBlock(rowHeight(header, widths, size, true), [style, header, widths, size](QPainter &p, const QRectF &area) {
            style.paintRow(p, area, header, widths, size, true);
        });
    }
    for (int index = 0; index < m_rows.size(); ++index) {
        const Row &row = m_rows[index];
        const double size = m_fontSize;
        // The lambda copies the row, though it is a reference here. The index goes with it because
        // background and stripe depend on the row's place in the table, not on its page.
        document.addBlock(rowHeight(row, widths, size, false),
                          [style, row, widths, size, index](QPainter &p, const QRectF &area) {
                              style.paintRow(p, area, row, widths, size, false, index);
                          });
    }
}
