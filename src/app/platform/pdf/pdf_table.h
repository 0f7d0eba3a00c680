#pragma once

#include "platform/pdf/pdf_document.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

// A bordered table laid onto a PdfDocument one row per block, so that an
// A4 document breaks it between rows. The header row is printed once, at
// the top of the table.
class PdfTable
{
public:
    struct Cell {
        Cell(QString text = {}, std::optional<QColor> colour = {}, bool bold = false, Qt::Alignment align = Qt::AlignLeft,
             int maxLines = 1)
            : text(std::move(text)), colour(std::move(colour)), bold(bold), align(align), maxLines(maxLines)
        {
        }
        QString text;
        std::optional<QColor> colour;
        bool bold = false;
        Qt::Alignment align = Qt::AlignLeft;
        int maxLines = 1; // the rest is cut at the cell's edge
    };
    using Row = QList<Cell>;

    // Column widths in the given proportions of the content width.
    explicit PdfTable(QList<double> ratios) : m_ratios(std::move(ratios)) {}

    // Grid: every cell framed. Rules: a thin rule under each row only, the
    // look of an invoice's lines.
    enum class Style { Grid, Rules };
    void setStyle(Style style) { m_style = style; }
    // Alternate rows on this background (none: all white).
    void setStripe(const QColor &colour) { m_stripe = colour; }
    void setPadding(double points) { m_padding = points; }
    // The height of one text line in points; unset: measured from the font.
    void setLineHeight(double points) { m_lineHeight = points; }
    void setFontSize(double points) { m_fontSize = points; }
    void setHeaderFontSize(double points) { m_headerFontSize = points; }
    void setHeader(Row header, const QColor &background = QColor(0xEE, 0xEE, 0xEE));
    void addRow(Row row) { m_rows.append(std::move(row)); }
    // A row on its own background (over the stripe).
    void addRow(Row row, const QColor &background)
    {
        m_rowBackgrounds.insert(int(m_rows.size()), background);
        m_rows.append(std::move(row));
    }
    // The lines of the Grid style (black, 0.5 point unless set).
    void setGridPen(const QColor &colour, double width)
    {
        m_gridColour = colour;
        m_gridWidth = width;
    }

    // The table's blocks, appended to `document`.
    void appendTo(PdfDocument &document) const;

private:
    QList<double> columnWidths(double width) const;
    double rowHeight(const Row &row, const QList<double> &widths, double fontSize, bool header) const;
    void paintRow(QPainter &painter, const QRectF &area, const Row &row, const QList<double> &widths, double fontSize,
                  bool header, int index = 0) const;

    QList<double> m_ratios;
    Style m_style = Style::Grid;
    std::optional<double> m_lineHeight;
    std::optional<QColor> m_stripe;
    double m_padding = 6;
    double m_fontSize = 9;
    double m_headerFontSize = 10;
    std::optional<Row> m_header;
    QColor m_headerBackground;
    QList<Row> m_rows;
    QHash<int, QColor> m_rowBackgrounds;
    QColor m_gridColour = Qt::black;
    double m_gridWidth = 0.5;
};
