/*
 * Runs one Engine.IO session over a transport that can be swapped while it is open. open() creates
 * the first transport, the open packet moves the state from Opening to Open, and later packets
 * restart the heartbeat and are answered or passed on by signal. Outgoing packets gather in
 * m_writeBuffer, which flush() hands over only while the session is open and no upgrade is under
 * way. finish() ends the session and emits closed, close() ends it silently, and neither can be
 * undone.
 */
#include "platform/socketio/engine_io_socket.h"

#include "platform/log.h"
#include "platform/socketio/polling_transport.h"
#include "platform/socketio/websocket_transport.h"

namespace {
const QString PollingName = QStringLiteral("polling");
const QString WebSocketName = QStringLiteral("websocket");
const QByteArray Probe = QByteArrayLiteral("probe");
} // namespace

EngineIoSocket::EngineIoSocket(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
    m_heartbeat.setSingleShot(true);
    connect(&m_heartbeat, &QTimer::timeout, this, [this] {
        finish(QStringLiteral("ping timeout"),
               QStringLiteral("aucun signe du serveur depuis %1 ms").arg(m_heartbeat.interval()));
    });
}

// release() detaches a polling transport from this parent, so it can still send its close packet
// after the socket is gone.
EngineIoSocket::~EngineIoSocket()
{
    if (m_probe)
        m_probe->release();
    if (m_transport)
        m_transport->release();
}

QString EngineIoSocket::transportName() const
{
    return m_transport ? m_transport->name() : QString();
}

// Any name other than "websocket" gives polling, so an unknown entry in the options does not fail.
EngineIoTransport *EngineIoSocket::createTransport(const QString &name, const QString &sid)
{
    EngineIoEndpoint endpoint{m_options.url, m_options.query, sid};
    if (name == WebSocketName)
        return new WebSocketTransport(std::move(endpoint), this);
    return new PollingTransport(std::move(endpoint), this);
}

// Each handler compares its transport with m_transport, so late signals from one that was replaced
// are ignored.
void EngineIoSocket::attach(EngineIoTransport *transport)
{
    connect(transport, &EngineIoTransport::packetReceived, this, [this, transport](const EngineIo::Packet &packet) {
        if (transport == m_transport)
            onPacket(packet);
    });
    connect(transport, &EngineIoTransport::errorOccurred, this, [this, transport](const QString &description) {
        if (transport == m_transport)
            finish(QStringLiteral("transport error"), description);
    });
    connect(transport, &EngineIoTransport::closed, this, [this, transport] {
        if (transport == m_transport)
            finish(QStringLiteral("transport close"), QStringLiteral("connexion fermée par le serveur"));
    });
}

void EngineIoSocket::open()
{
    if (m_state != State::Idle)
        return;
    m_state = State::Opening;
    const QString first = m_options.transports.value(0, PollingName);
    m_transport = createTransport(first, QString());
    attach(m_transport);
    m_transport->open();
}

// Messages sent before the handshake wait in the buffer until onOpenPacket flushes it; after the
// end they are dropped.
void EngineIoSocket::send(const QByteArray &message)
{
    if (m_state == State::Closed)
        return;
    m_writeBuffer.append({EngineIo::PacketType::Message, message});
    flush();
}

void EngineIoSocket::flush()
{
    if (m_state != State::Open || m_upgrading || !m_transport || m_writeBuffer.isEmpty())
        return;
    const QList<EngineIo::Packet> packets = std::exchange(m_writeBuffer, {});
    m_transport->send(packets);
}

// Packets from the server, its pings included, push the deadline back. With the defaults, 25000 +
// 20000 = 45000 ms of silence end the session.
void EngineIoSocket::resetHeartbeat()
{
    m_heartbeat.start(m_handshake.pingInterval + m_handshake.pingTimeout);
}

void EngineIoSocket::onPacket(const EngineIo::Packet &packet)
{
    if (m_state == State::Closed)
        return;
    if (m_state == State::Opening) {
        if (packet.type == EngineIo::PacketType::Open)
            onOpenPacket(packet);
        else
            Log::warn(QStringLiteral("[Socket.IO] paquet reçu avant la poignée de main, ignoré"));
        return;
    }
    resetHeartbeat();
    switch (packet.type) {
    case EngineIo::PacketType::Ping:
        // The pong echoes the ping's data and goes through the common buffer, so it follows
        // messages already queued and waits during an upgrade.
        m_writeBuffer.append({EngineIo::PacketType::Pong, packet.data});
        flush();
        emit pinged();
        break;
    case EngineIo::PacketType::Message:
        emit messageReceived(packet.data);
        break;
    case EngineIo::PacketType::Close:
        finish(QStringLiteral("transport close"), QStringLiteral("le serveur a fermé la session"));
        break;
    case EngineIo::PacketType::Open:
        Log::warn(QStringLiteral("[Socket.IO] seconde poignée de main ignorée"));
        break;
    case EngineIo::PacketType::Pong:
    case EngineIo::PacketType::Upgrade:
    case EngineIo::PacketType::Noop:
        break;
    }
}

void EngineIoSocket::onOpenPacket(const EngineIo::Packet &packet)
{
    QString error;
    const auto info = EngineIo::parseOpen(packet.data, &error);
    if (!info) {
        finish(QStringLiteral("parse error"), error);
        return;
    }
    m_handshake = *info;
    // Set before anything is flushed: later requests carry the sid in their address, and polling
    // sizes its bodies by maxPayload.
    m_transport->setSessionId(info->sid);
    m_transport->setMaxPayload(info->maxPayload);
    m_state = State::Open;
    resetHeartbeat();
    // A slot on opened() may delete or close this socket, so the guard is tested before m_state is
    // read.
    QPointer<EngineIoSocket> self(this);
    emit opened();
    if (!self || m_state != State::Open)
        return;
    flush();
    if (m_transport->name() == PollingName && m_options.transports.contains(WebSocketName)
        && m_handshake.upgrades.contains(WebSocketName))
        probe();
}

// Opens a websocket on the same sid beside the polling transport and tries it with a ping holding
// "probe". Only the matching pong starts the switch: polling runs out its requests, then the
// upgrade packet goes out on the websocket, which becomes m_transport.
void EngineIoSocket::probe()
{
    EngineIoEndpoint endpoint{m_options.url, m_options.query, m_handshake.sid};
    auto *candidate = new WebSocketTransport(std::move(endpoint), this);
    m_probe = candidate;
    connect(candidate, &EngineIoTransport::opened, this, [candidate] {
        candidate->send({{EngineIo::PacketType::Ping, Probe}});
    });
    connect(candidate, &EngineIoTransport::packetReceived, this, [this, candidate](const EngineIo::Packet &packet) {
        if (candidate != m_probe || m_upgrading)
            return;
        if (packet.type != EngineIo::PacketType::Pong || packet.data != Probe) {
            abandonProbe(QStringLiteral("réponse inattendue à la sonde"));
            return;
        }
        auto *polling = qobject_cast<PollingTransport *>(m_transport);
        if (!polling) {
            abandonProbe(QStringLiteral("transport courant inattendu"));
            return;
        }
        // Set before pause(), whose callback may run at once. It also keeps flush() from feeding
        // polling, which could not come to rest while packets kept arriving.
        m_upgrading = true;
        polling->pause([this, candidate, polling] {
            // The wait may outlast the session or the probe, so the captured pointers are compared
            // again before use.
            if (m_state != State::Open || candidate != m_probe || polling != m_transport)
                return;
            candidate->send({{EngineIo::PacketType::Upgrade, {}}});
            disconnect(candidate, nullptr, this, nullptr);
            m_probe = nullptr;
            m_transport = candidate;
            attach(candidate);
            polling->discard();
            m_upgrading = false;
            Log::info(QStringLiteral("[Socket.IO] passage au transport websocket"));
            flush();
        });
    });
    connect(candidate, &EngineIoTransport::errorOccurred, this, [this, candidate](const QString &description) {
        if (candidate == m_probe)
            abandonProbe(description);
    });
    connect(candidate, &EngineIoTransport::closed, this, [this, candidate] {
        if (candidate == m_probe)
            abandonProbe(QStringLiteral("websocket fermé pendant la sonde"));
    });
    candidate->open();
}

// The session goes on over polling. If the pause had begun, polling resumes and the packets held
// back meanwhile go out; m_upgrading is cleared first, or flush() would still hold them.
void EngineIoSocket::abandonProbe(const QString &why)
{
    Log::warn(QStringLiteral("[Socket.IO] passage au websocket abandonné, la connexion reste en polling : ") + why);
    if (m_probe) {
        m_probe->release();
        m_probe = nullptr;
    }
    if (m_upgrading) {
        m_upgrading = false;
        if (auto *polling = qobject_cast<PollingTransport *>(m_transport))
            polling->resume();
        flush();
    }
}

void EngineIoSocket::finish(const QString &reason, const QString &description)
{
    if (m_state == State::Closed)
        return;
    m_state = State::Closed;
    m_heartbeat.stop();
    if (m_probe) {
        m_probe->release();
        m_probe = nullptr;
    }
    if (m_transport) {
        m_transport->release();
        m_transport = nullptr;
    }
    m_writeBuffer.clear();
    // Comes last because a slot may delete this object; the transports and the buffer are already
    // dropped.
    emit closed(reason, description);
}

void EngineIoSocket::close()
{
    if (m_state == State::Closed)
        return;
    const bool wasOpen = m_state == State::Open;
    m_state = State::Closed;
    m_heartbeat.stop();
    if (m_probe) {
        m_probe->release();
        m_probe = nullptr;
    }
    if (m_transport) {
        // Calls the transport directly because flush() sends nothing once the state is Closed.
        // This must precede release(), after which polling takes no more packets.
        if (wasOpen && !m_writeBuffer.isEmpty())
            m_transport->send(m_writeBuffer);
        m_transport->release();
        m_transport = nullptr;
    }
    m_writeBuffer.clear();
}
