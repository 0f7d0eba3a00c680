#pragma once

#include <QImage>
#include <QObject>
#include <QStringList>
#include <functional>

// Where the scanner screen gets its codes from. The application's source is
// the camera: Qt Multimedia frames decoded with zxing-cpp (every barcode and
// QR format, the back camera when there is one, the same code seen in
// consecutive frames reported once). With no camera it reports nothing and
// the screen's text field (typed, or a keyboard-wedge scanner) is all there
// is. Tests install a source they drive by hand.
class CodeSource : public QObject
{
    Q_OBJECT
public:
    using Factory = std::function<CodeSource *(QObject *parent)>;

    using QObject::QObject;

    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool hasCamera() const = 0;
    virtual void toggleTorch() {}

    // A new source for a scanner screen: the installed factory's, else the camera.
    static CodeSource *create(QObject *parent);
    // Nothing: back to the camera.
    static void setFactory(Factory factory);

signals:
    // One detection: the raw values of its codes, in order (a value may be empty).
    void detected(const QStringList &values);
    // The picture to show behind the scan window.
    void frameReady(const QImage &frame);
};
