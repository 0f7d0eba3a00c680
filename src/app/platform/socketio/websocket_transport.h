/*
 * Declares the QWebSocket transport and the two flags that silence it once it has failed, closed
 * or been released.
 */
#pragma once

#include "platform/socketio/engine_io_transport.h"

class QWebSocket;

// Engine.IO over one websocket: one text frame per packet.
class WebSocketTransport : public EngineIoTransport
{
    Q_OBJECT
public:
    explicit WebSocketTransport(EngineIoEndpoint endpoint, QObject *parent = nullptr);
    ~WebSocketTransport() override;

    QString name() const override { return QStringLiteral("websocket"); }
    void open() override;
    void send(const QList<EngineIo::Packet> &packets) override;
    void release() override;

private:
    void fail(const QString &description);

    QWebSocket *m_socket;
    // Set by the first error or disconnect, whichever comes first; only that one is reported.
    bool m_dead = false;
    bool m_released = false;
};
