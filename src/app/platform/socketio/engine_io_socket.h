#pragma once

#include "platform/socketio/engine_io_packet.h"
#include "platform/socketio/engine_io_transport.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

class PollingTransport;
class WebSocketTransport;

// One Engine.IO 4 session: the handshake on the first transport of the list,
// the upgrade from polling to websocket when both are allowed, the server's
// heartbeat, and the ordered sending of messages.
class EngineIoSocket : public QObject
{
    Q_OBJECT
public:
    struct Options {
        QUrl url; // http or https with the Engine.IO path
        QueryItems query;
        QStringList transports; // "polling", "websocket", in the order to try
    };

    explicit EngineIoSocket(Options options, QObject *parent = nullptr);
    ~EngineIoSocket() override;

    void open();
    void send(const QByteArray &message);
    // Sends what is queued and ends the session; emits nothing afterwards.
    void close();

    bool isOpen() const { return m_state == State::Open; }
    QString transportName() const;
    const EngineIo::OpenInfo &handshake() const { return m_handshake; }

signals:
    void opened();
    void messageReceived(const QByteArray &data);
    void pinged();
    // reason: "transport close", "transport error", "ping timeout" or
    // "parse error"; description: what happened, without the query.
    void closed(const QString &reason, const QString &description);

private:
    enum class State { Idle, Opening, Open, Closed };

    EngineIoTransport *createTransport(const QString &name, const QString &sid);
    void attach(EngineIoTransport *transport);
    void onPacket(const EngineIo::Packet &packet);
    void onOpenPacket(const EngineIo::Packet &packet);
    void probe();
    void abandonProbe(const QString &why);
    void flush();
    void resetHeartbeat();
    void finish(const QString &reason, const QString &description);

    Options m_options;
    State m_state = State::Idle;
    EngineIo::OpenInfo m_handshake;
    EngineIoTransport *m_transport = nullptr;
    QPointer<WebSocketTransport> m_probe;
    bool m_upgrading = false;
    QList<EngineIo::Packet> m_writeBuffer;
    QTimer m_heartbeat;
};
