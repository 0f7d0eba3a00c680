#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <optional>

class QPainter;

// Small drawing pieces the flowing A4 documents share (invoices,
// statements): rounded boxes and text that shrinks to fit its width.
namespace PdfPaint {

// A rounded rectangle, filled and/or bordered (no colour: none).
void roundedBox(QPainter &painter, const QRectF &box, std::optional<QColor> fill, std::optional<QColor> border,
                double radius = 6, double borderWidth = 0.8);

// DejaVu Sans at `pointSize`, made smaller (not below `minimum`) until
// `text` fits in `width` on one line.
QFont fittedFont(const QString &text, double width, double pointSize, bool bold = false, double minimum = 6);

// The height of one line of DejaVu Sans at `pointSize`, in points (measured
// at 72 dots per inch, whatever the screen's resolution).
double lineHeight(double pointSize, bool bold = false);

} // namespace PdfPaint
