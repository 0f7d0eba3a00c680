/*
 * Declares the camera-backed source, whose members pair the capture objects with the small state
 * that paces decoding and filters repeats.
 */
#pragma once

#include "platform/scanner/code_source.h"

#include <QPointer>
#include <memory>

class QCamera;
class QMediaCaptureSession;
class QVideoSink;
class QVideoFrame;

class CameraCodeSource : public CodeSource
{
    Q_OBJECT
public:
    explicit CameraCodeSource(QObject *parent = nullptr);
    ~CameraCodeSource() override;

    void start() override;
    void stop() override;
    bool hasCamera() const override { return m_camera != nullptr; }
    void toggleTorch() override;

private:
    void onFrame(const QVideoFrame &frame);

    /* Null when no camera was found at construction; hasCamera() rests on this alone. */
    QCamera *m_camera = nullptr;
    QMediaCaptureSession *m_session = nullptr;
    QVideoSink *m_sink = nullptr;
    /* True from the launch of a decode until its result is handled. */
    bool m_decoding = false;
    qint64 m_lastDecodeMs = 0;
    QString m_lastCode;
};
