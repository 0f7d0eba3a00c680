#pragma once

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>

class CodeSource;
class QLabel;
class QLineEdit;
class QPainter;
class QPushButton;
class QVariantAnimation;

// The one call through which screens read a barcode or QR code: opens the
// scanner screen over the current page and answers the code read, or ""
// when the user closed it. When the screen cannot be opened, the user is
// told "Une erreur c'est produite" here and the answer is "" too, so that
// the message is never taken for a code.
void scanBarcode(QWidget *context, std::function<void(const QString &code)> done);

// The scan window drawn over the camera picture: a rounded square of 3/4 of
// the width, 40 pixels above the centre, the outside dimmed, pulsing corner
// brackets and a sweeping line. The device sign-in's QR scanner uses it with
// its own animations.
class ScannerOverlayPainter
{
public:
    ScannerOverlayPainter(const QVariantAnimation *pulseAnimation, const QVariantAnimation *scanLineAnimation);

    static QRectF scanWindow(double width, double height);
    void paint(QPainter &painter, double width, double height) const;
    // A new painter repaints when either animation differs from the old one's.
    bool shouldRepaint(const ScannerOverlayPainter &old) const;

    double pulseValue() const;
    double scanLineValue() const;

private:
    const QVariantAnimation *m_pulse;
    const QVariantAnimation *m_scanLine;
};

// The camera picture, cropped to cover, with the scan window over it.
class ScannerCameraView : public QWidget
{
public:
    ScannerCameraView(const QVariantAnimation *pulseAnimation, const QVariantAnimation *scanLineAnimation,
                      QWidget *parent = nullptr);
    void setFrame(const QImage &frame);
    // Shows the frames of `source` and repaints as the two animations move.
    void follow(const CodeSource *source);
    // The torch button's look: yellow while the torch is on, grey off.
    static void showTorch(QPushButton *button, bool on);

    // The two looping animations the overlay follows: a 2 s sweep from 0 to
    // 1, and a pulse from 0.8 to 1.0 and back, eased each way.
    static QVariantAnimation *makeScanLineAnimation(QObject *parent);
    static QVariantAnimation *makePulseAnimation(QObject *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const QVariantAnimation *m_pulse;
    const QVariantAnimation *m_scanLine;
    QImage m_frame;
};

// The full-screen scanner page. It closes itself (navigator pop) with the
// first code read, 300 ms after taking it; one code per opening. The text
// field takes what a keyboard-wedge scanner or the user types.
class BarcodeScannerScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int closeDelayMs = 300;

    explicit BarcodeScannerScreen(QWidget *parent = nullptr);
    ~BarcodeScannerScreen() override;

    bool torchOn() const { return m_torch; }
    bool isAccepting() const { return m_accepting; }
    QString lastCode() const { return m_lastCode; }
    CodeSource *codeSource() const { return m_source; }
    const QVariantAnimation *scanLineAnimation() const { return m_scanLineAnimation; }
    const QVariantAnimation *pulseAnimation() const { return m_pulseAnimation; }

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void handleDetection(const QStringList &values);
    void handleScan(const QString &value);
    void toggleTorch();
    void close(const QString &result);
    void updateTorchButton();

    CodeSource *m_source = nullptr;
    ScannerCameraView *m_view = nullptr;
    QPushButton *m_torchButton = nullptr;
    QWidget *m_progress = nullptr;
    QLineEdit *m_field = nullptr;
    QVariantAnimation *m_scanLineAnimation = nullptr;
    QVariantAnimation *m_pulseAnimation = nullptr;
    bool m_torch = false;
    bool m_accepting = true;
    bool m_closing = false;
    QString m_lastCode;
};
