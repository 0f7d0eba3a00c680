/*
 * Draws bordered boxes and measures text in points for PDF pages. Measures are taken against a
 * tiny 72 dpi image, not the screen, so that they match the writer's one unit per point.
 */
#include "platform/pdf/pdf_paint.h"

#include "platform/pdf/pdf_document.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace PdfPaint {

namespace {
const QPaintDevice *pointDevice();
}

void roundedBox(QPainter &painter, const QRectF &box, std::optional<QColor> fill, std::optional<QColor> border,
                double radius, double borderWidth)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(fill ? QBrush(*fill) : QBrush(Qt::NoBrush));
    painter.setPen(border ? QPen(*border, borderWidth) : QPen(Qt::NoPen));
    // A pen draws half its width on each side of the line; moving in by that half, 0.4 for 0.8,
    // keeps the border inside the box.
    const double inset = border ? borderWidth / 2 : 0;
    painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), radius, radius);
    painter.restore();
}

QFont fittedFont(const QString &text, double width, double pointSize, bool bold, double minimum)
{
    double size = pointSize;
    QFont font = PdfDocument::font(size, bold);
    // Goes down by half points. Text still too wide at the minimum is returned at that size.
    while (size > minimum && QFontMetricsF(font, pointDevice()).horizontalAdvance(text) > width) {
        size -= 0.5;
        font = PdfDocument::font(size, bold);
    }
    return font;
}

namespace {
const QPaintDevice *pointDevice()
{
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_RGB32);
        // 72 dots per inch is 2835 dots per metre once rounded.
        const int dotsPerMeter = qRound(72 / 0.0254);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return &device;
}
} // namespace

double lineHeight(double pointSize, bool bold)
{
    return QFontMetricsF(PdfDocument::font(pointSize, bold), pointDevice()).height();
}

} // namespace PdfPaint
