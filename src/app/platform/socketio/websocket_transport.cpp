/*
 * Carries Engine.IO packets as text messages over a QWebSocket. The constructor wires the socket's
 * signals: a text that decodes is passed on with packetReceived(), one that does not is logged and
 * dropped without ending the connection. The first error or disconnect sets m_dead and is reported
 * once. After that, or after release(), nothing more is sent or emitted here. A released transport
 * closes its socket and deletes itself.
 */
#include "platform/socketio/websocket_transport.h"

#include "platform/log.h"

#include <QPointer>
#include <QTimer>
#include <QWebSocket>

namespace {
constexpr quint64 MaxMessageBytes = 4 * quint64(EngineIo::MaxPacketBytes);
constexpr int SocketReleaseGraceMs = 1000;
} // namespace

WebSocketTransport::WebSocketTransport(EngineIoEndpoint endpoint, QObject *parent)
    : EngineIoTransport(std::move(endpoint), parent), m_socket(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this))
{
    m_socket->setMaxAllowedIncomingMessageSize(MaxMessageBytes);
    m_socket->setMaxAllowedIncomingFrameSize(MaxMessageBytes);

    connect(m_socket, &QWebSocket::connected, this, [this] {
        if (!m_dead && !m_released)
            emit opened();
    });
    connect(m_socket, &QWebSocket::textMessageReceived, this, [this](const QString &message) {
        if (m_dead || m_released)
            return;
        QString error;
        const auto packet = EngineIo::decode(message.toUtf8(), &error);
        if (!packet) {
            Log::warn(QStringLiteral("[Socket.IO] paquet ignoré : ") + error);
            return;
        }
        emit packetReceived(*packet);
    });
    connect(m_socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &message) {
        if (!m_dead && !m_released)
            Log::warn(QStringLiteral("[Socket.IO] trame binaire ignorée (%1 octets)").arg(message.size()));
    });
    connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this](QAbstractSocket::SocketError) { fail(withoutQuery(m_socket->errorString())); });
    connect(m_socket, &QWebSocket::sslErrors, this, [](const QList<QSslError> &errors) {
        // Never ignored: the handshake fails and the error path reports it.
        for (const QSslError &error : errors)
            Log::error(QStringLiteral("[Socket.IO] certificat refusé : ") + error.errorString());
    });
    connect(m_socket, &QWebSocket::disconnected, this, [this] {
        if (m_released) {
            deleteLater();
            return;
        }
        // An error already reported stands for the end, so closed() does not follow
        // errorOccurred().
        if (m_dead)
            return;
        m_dead = true;
        emit closed();
    });
}

WebSocketTransport::~WebSocketTransport()
{
    // Cut first, so that abort() cannot call the lambdas above on a half-destroyed object.
    m_socket->disconnect(this);
    m_socket->abort();
}

void WebSocketTransport::open()
{
    m_socket->open(requestUrl(true));
}

void WebSocketTransport::send(const QList<EngineIo::Packet> &packets)
{
    if (m_dead || m_released)
        return;
    for (const EngineIo::Packet &packet : packets)
        m_socket->sendTextMessage(QString::fromUtf8(EngineIo::encode(packet)));
}

void WebSocketTransport::fail(const QString &description)
{
    if (m_dead || m_released)
        return;
    // Set before the signal, so that a slot calling send() or a later disconnect finds the
    // transport dead.
    m_dead = true;
    emit errorOccurred(description);
}

void WebSocketTransport::release()
{
    if (m_released)
        return;
    m_released = true;
    // Silences this object only: the socket's disconnected() still arrives and leads to
    // deleteLater().
    blockSignals(true);
    setParent(nullptr); // outlives its owner until the last bytes are out
    if (m_socket->state() == QAbstractSocket::UnconnectedState) {
        deleteLater();
        return;
    }
    m_socket->flush();
    m_socket->close();
    // Deletes the object after the grace time even if the closing handshake never completes.
    QTimer::singleShot(SocketReleaseGraceMs, this, &QObject::deleteLater);
}
