/*
 * Renders a widget into a transparent image at a chosen pixel ratio, and can encode that image as
 * PNG in memory.
 */
#include "ui/pictures/widget_capture.h"

#include <QBuffer>
#include <QLayout>
#include <QPainter>
#include <QWidget>
#include <cmath>

namespace WidgetCapture {

QImage capture(QWidget *widget, double pixelRatio)
{
    if (!widget)
        return {};
    // A widget that was never shown may not have its style and layout applied yet, so both are
    // forced before its size is read.
    widget->ensurePolished();
    if (QLayout *layout = widget->layout())
        layout->activate();
    QSize size = widget->size();
    if (size.isEmpty())
        size = widget->sizeHint();
    if (size.isEmpty() || pixelRatio <= 0)
        return {};
    if (widget->size() != size)
        widget->resize(size);
    // Rounding up keeps the last partial pixel: 101 logical pixels at ratio 1.5 give 152.
    QImage image(int(std::ceil(size.width() * pixelRatio)), int(std::ceil(size.height() * pixelRatio)),
                 QImage::Format_ARGB32_Premultiplied);
    // Set before rendering, so the widget draws in logical coordinates.
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren | QWidget::DrawWindowBackground);
    return image;
}

QByteArray capturePng(QWidget *widget, double pixelRatio)
{
    const QImage image = capture(widget, pixelRatio);
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return bytes;
}

} // namespace WidgetCapture
