#pragma once

#include "platform/barcode/barcode_image.h"

#include <QImage>
#include <QWidget>

// A QR code drawn on this machine, square, black modules on white; the
// picture is rebuilt at the widget's size so the modules stay sharp.
class QrCodeView : public QWidget
{
    Q_OBJECT
public:
    explicit QrCodeView(QWidget *parent = nullptr, BarcodeImage::QrLevel level = BarcodeImage::QrLevel::L);

    QString text() const { return m_text; }
    void setText(const QString &text);
    BarcodeImage::QrLevel level() const { return m_level; }
    // The picture as drawn now (null without a text).
    QImage image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();

    QString m_text;
    BarcodeImage::QrLevel m_level;
    QImage m_image;
};
