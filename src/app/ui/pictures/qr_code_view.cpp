/*
 * Keeps a QR code image that is made again when the text or the widget's size changes, so that
 * painting only copies it onto a white ground.
 */
#include "ui/pictures/qr_code_view.h"

#include <QPainter>

QrCodeView::QrCodeView(QWidget *parent, BarcodeImage::QrLevel level) : QWidget(parent), m_level(level) {}

void QrCodeView::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    rebuild();
}

void QrCodeView::rebuild()
{
    const int side = qMin(width(), height());
    // The shorter side keeps the code square; an empty text or no room gives a null image, which
    // paintEvent leaves as plain white.
    m_image = m_text.isEmpty() || side <= 0 ? QImage() : BarcodeImage::qrCode(m_text, m_level, side);
    update();
}

void QrCodeView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    rebuild();
}

void QrCodeView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (m_image.isNull())
        return;
    // Centred by the image's own size: 120 x 120 in a widget of 200 x 120 starts at x = 40.
    const QPoint origin((width() - m_image.width()) / 2, (height() - m_image.height()) / 2);
    painter.drawImage(origin, m_image);
}
