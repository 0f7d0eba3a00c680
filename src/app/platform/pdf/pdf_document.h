#pragma once

#include <QByteArray>
#include <QFont>
#include <QList>
#include <QMarginsF>
#include <QRectF>
#include <QString>
#include <functional>

class QPainter;

// A PDF built from blocks stacked top to bottom, in points (1/72 inch).
// A4 documents flow their blocks onto as many pages as they need; roll
// documents (58, 72 or 80 mm receipt paper) are one page exactly as tall as
// their content. Text is drawn in DejaVu Sans, embedded so that French
// accents print anywhere. Receipts, invoices, statements, reports and label
// sheets all go through this one writer.
class PdfDocument
{
public:
    // Paints one block; `area` is the block's rectangle on its page.
    using Paint = std::function<void(QPainter &painter, const QRectF &area)>;

    static constexpr double a4Width = 595.28;
    static constexpr double a4Height = 841.89;
    static constexpr double defaultMargin = 56.69; // 2 cm

    static PdfDocument a4(double margin = defaultMargin);
    // Paper width in millimetres; the margin is in points.
    static PdfDocument roll(int paperMm, double margin = 8);

    // A block as wide as the page's content area and `height` points high.
    // On A4 a block that does not fit under the previous one starts a new page.
    void addBlock(double height, Paint paint);
    // Starts a new page (A4 only).
    void pageBreak();
    void setTitle(const QString &title) { m_title = title; }

    double contentWidth() const;
    bool isRoll() const { return m_roll; }
    // Pages the document will have (A4), 1 for a roll.
    int pageCount() const;

    // The whole document; empty with `error` set when it could not be written.
    QByteArray toPdf(QString *error = nullptr) const;

    // DejaVu Sans at `pointSize`, registered once for the run.
    static QFont font(double pointSize, bool bold = false);

private:
    struct Block {
        double height = 0;
        Paint paint;
        bool breakBefore = false;
    };
    struct Placed {
        int page = 0;
        double top = 0;
        const Block *block = nullptr;
    };
    QList<Placed> layout() const;

    bool m_roll = false;
    double m_pageWidth = a4Width;
    double m_pageHeight = a4Height;
    double m_margin = defaultMargin;
    QString m_title;
    QList<Block> m_blocks;
};
