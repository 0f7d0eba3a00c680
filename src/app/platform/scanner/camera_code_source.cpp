/*
 * Turns camera frames into pictures for the screen and into detected codes. Each frame the sink
 * delivers reaches onFrame(), which emits the picture and now and then hands it to a worker thread
 * for decoding. The result comes back through a watcher to this object's thread, where repeats are
 * filtered before detected() is emitted. One decode runs at a time.
 */
#include "platform/scanner/camera_code_source.h"

#include "platform/barcode/barcode_image.h"

#include <QCamera>
#include <QCameraDevice>
#include <QDateTime>
#include <QFutureWatcher>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtConcurrent/QtConcurrentRun>

namespace {
CodeSource::Factory &factory()
{
    static CodeSource::Factory f;
    return f;
}
// Decoding every frame would load the CPU for nothing; a few a second read
// a code as fast as a hand can hold it still.
constexpr qint64 decodeIntervalMs = 150;
} // namespace

CodeSource *CodeSource::create(QObject *parent)
{
    // An empty std::function tests false, so setFactory({}) brings the camera back.
    if (factory())
        return factory()(parent);
    return new CameraCodeSource(parent);
}

void CodeSource::setFactory(Factory f)
{
    factory() = std::move(f);
}

CameraCodeSource::CameraCodeSource(QObject *parent) : CodeSource(parent)
{
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    // Without a camera the three pointers stay null, and start(), stop() and toggleTorch() then do
    // nothing.
    if (cameras.isEmpty())
        return;
    QCameraDevice chosen = QMediaDevices::defaultVideoInput();
    // The first back camera wins; when no device reports that position, the default input chosen
    // above stays.
    for (const QCameraDevice &device : cameras) {
        if (device.position() == QCameraDevice::BackFace) {
            chosen = device;
            break;
        }
    }
    m_camera = new QCamera(chosen, this);
    m_session = new QMediaCaptureSession(this);
    m_sink = new QVideoSink(this);
    m_session->setCamera(m_camera);
    m_session->setVideoSink(m_sink);
    connect(m_sink, &QVideoSink::videoFrameChanged, this, &CameraCodeSource::onFrame);
}

CameraCodeSource::~CameraCodeSource()
{
    stop();
}

void CameraCodeSource::start()
{
    if (m_camera)
        m_camera->start();
}

void CameraCodeSource::stop()
{
    if (m_camera)
        m_camera->stop();
}

void CameraCodeSource::toggleTorch()
{
    if (!m_camera || !m_camera->isTorchModeSupported(QCamera::TorchOn))
        return;
    m_camera->setTorchMode(m_camera->torchMode() == QCamera::TorchOn ? QCamera::TorchOff : QCamera::TorchOn);
}

// Pictures are shown at the camera's rate while decoding is held back. After a decode begun at
// 1000 ms, a frame at 1100 is only shown; one at 1150 is decoded if the previous decode has ended.
void CameraCodeSource::onFrame(const QVideoFrame &frame)
{
    const QImage image = frame.toImage();
    if (image.isNull())
        return;
    emit frameReady(image);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_decoding || now - m_lastDecodeMs < decodeIntervalMs)
        return;
    m_decoding = true;
    m_lastDecodeMs = now;
    auto *watcher = new QFutureWatcher<QStringList>(this);
    connect(watcher, &QFutureWatcher<QStringList>::finished, this, [this, watcher] {
        // deleteLater() because the watcher is still emitting its own signal here.
        watcher->deleteLater();
        m_decoding = false;
        const QStringList codes = watcher->result();
        if (codes.isEmpty()) {
            // A decode without codes forgets the last one, so a code taken away and shown again is
            // reported again: A, A, nothing, A gives two detections.
            m_lastCode.clear();
            return;
        }
        // Only the first code is compared; a change among the others alone is not reported.
        if (codes.first() == m_lastCode)
            return;
        m_lastCode = codes.first();
        emit detected(codes);
    });
    // Set after the connection so that a quick finish is not missed. The lambda holds its own
    // QImage, which shares the pixels and keeps them alive for the worker.
    watcher->setFuture(QtConcurrent::run([image] { return BarcodeImage::decode(image); }));
}
