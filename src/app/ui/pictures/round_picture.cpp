/*
 * Paints a white antialiased ellipse with the image, if there is one, scaled to cover it and
 * clipped to its edge.
 */
#include "ui/pictures/round_picture.h"

#include <QPainter>
#include <QPainterPath>

void RoundPicture::setImage(const QImage &image)
{
    m_image = image;
    update();
}

void RoundPicture::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addEllipse(QRectF(rect()));
    p.fillPath(clip, Qt::white);
    if (m_image.isNull())
        return;
    p.setClipPath(clip);
    // A 200x100 image in a 50x50 widget becomes 100x50 and is drawn from x = -25.
    const QSize fill = m_image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
    p.drawImage(QRect(QPoint((width() - fill.width()) / 2, (height() - fill.height()) / 2), fill), m_image);
}
