/*
 * Drives a Socket.IO session over one engine at a time and hands what happens to the registered
 * handlers. open() starts an attempt, the engine's opening leads to a Connect packet, and the
 * server's answer makes the client connected. A failed attempt or a lost transport is reported
 * first and then, if the options allow it, leads through a timer to a new attempt. m_state says
 * which step is valid now. m_generation, raised by each attempt and by close(), lets delayed work
 * and code resuming after a handler notice that its session is over.
 */
#include "platform/socketio/socket_io_client.h"

#include "platform/log.h"
#include "platform/socketio/engine_io_socket.h"
#include "platform/socketio/socket_io_packet.h"

#include <memory>

namespace {

const QString PollingTransportName = QStringLiteral("polling");
const QString WebSocketTransportName = QStringLiteral("websocket");

// Names the protocol keeps for itself: never sent as events.
bool isReservedName(const QString &name)
{
    // Narrower than systemEvents(): "ping" or "reconnect" can be sent with emitEvent(), yet the
    // same name coming from the server reaches only the onAny() handlers.
    static const QStringList names{QStringLiteral("connect"), QStringLiteral("connect_error"),
                                   QStringLiteral("disconnect"), QStringLiteral("disconnecting"),
                                   QStringLiteral("newListener"), QStringLiteral("removeListener")};
    return names.contains(name);
}

} // namespace

const QStringList &SocketIoClient::systemEvents()
{
    // dispatch() also uses this list as a filter: a name added here no longer reaches on()
    // handlers when the server sends it.
    static const QStringList names{
        QStringLiteral("connect"),         QStringLiteral("disconnect"),
        QStringLiteral("connect_error"),   QStringLiteral("error"),
        QStringLiteral("reconnect"),       QStringLiteral("reconnect_attempt"),
        QStringLiteral("reconnect_error"), QStringLiteral("reconnect_failed"),
        QStringLiteral("connecting"),      QStringLiteral("connect_timeout"),
        QStringLiteral("ping"),            QStringLiteral("pong"),
    };
    return names;
}

SocketIoClient::SocketIoClient(const QUrl &url, SocketIoOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
    m_url = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    const QString scheme = m_url.scheme().toLower();
    if (scheme == QStringLiteral("ws"))
        m_url.setScheme(QStringLiteral("http"));
    else if (scheme == QStringLiteral("wss"))
        m_url.setScheme(QStringLiteral("https"));
    // A bad address is only noted here; startAttempt() reports it through the handlers as a failed
    // attempt.
    if (!m_url.isValid() || m_url.host().isEmpty()
        || (m_url.scheme() != QStringLiteral("http") && m_url.scheme() != QStringLiteral("https")))
        m_urlError = QStringLiteral("adresse du serveur invalide");
    if (!url.query().isEmpty())
        Log::warn(QStringLiteral("[Socket.IO] la requête de l'adresse est ignorée : passez-la par les options"));
    if (!m_url.path().isEmpty() && m_url.path() != QStringLiteral("/"))
        Log::warn(QStringLiteral("[Socket.IO] seul l'espace de noms par défaut est pris en charge, chemin ignoré : ")
                  + m_url.path());
    // The address's own path would name a namespace, so it is replaced by the endpoint path once
    // the warning above has read it.
    m_url.setPath(m_options.path.isEmpty() ? QStringLiteral("/socket.io/") : m_options.path);

    QStringList transports;
    for (const QString &name : std::as_const(m_options.transports)) {
        // A repeated name is dropped like an unknown one, so the first position decides the order.
        // If nothing usable remains, both transports are tried, polling first.
        if ((name == PollingTransportName || name == WebSocketTransportName) && !transports.contains(name))
            transports.append(name);
        else
            Log::warn(QStringLiteral("[Socket.IO] transport inconnu ignoré : ") + name);
    }
    m_options.transports = transports.isEmpty() ? QStringList{PollingTransportName, WebSocketTransportName} : transports;

    // The protocol's own fields win; the caller's values are never logged.
    static const QStringList protocolFields{QStringLiteral("EIO"), QStringLiteral("transport"),
                                            QStringLiteral("sid"), QStringLiteral("t")};
    QueryItems query;
    for (const auto &item : std::as_const(m_options.query)) {
        if (protocolFields.contains(item.first))
            Log::warn(QStringLiteral("[Socket.IO] champ de requête réservé ignoré : ") + item.first);
        else
            query.append(item);
    }
    m_options.query = query;
    // An attempt gets at least 1 ms and a delay is never negative, so both values are valid timer
    // intervals.
    m_options.timeoutMs = qMax(1, m_options.timeoutMs);
    m_options.reconnectionDelayMs = qMax(0, m_options.reconnectionDelayMs);

    m_connectTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] {
        if (m_state == State::Connecting)
            attemptFailed("timeout", true);
    });
    m_reconnectTimer.setSingleShot(true);
    // m_reconnecting is set before the handlers run, so a failure of the coming attempt is
    // reported as "reconnect_error". A handler may call close(), hence the second look at the
    // state before the attempt starts.
    connect(&m_reconnectTimer, &QTimer::timeout, this, [this] {
        if (m_state != State::Waiting)
            return;
        m_reconnecting = true;
        if (!dispatchSystem(QStringLiteral("reconnect_attempt"), Json::array({m_attempts})))
            return;
        if (m_state == State::Waiting)
            startAttempt();
    });

    if (m_options.autoConnect)
        open();
}

SocketIoClient::~SocketIoClient()
{
    // The handlers go first: close() still says goodbye to the server, but its "disconnect" event
    // then finds nobody to call in a half-destroyed client.
    m_handlers.clear();
    m_anyHandlers.clear();
    m_acks.clear();
    close();
}

QString SocketIoClient::transport() const
{
    return m_engine && m_engine->isOpen() ? m_engine->transportName() : QString();
}

void SocketIoClient::open()
{
    // While waiting to reconnect this does nothing either: the timer and the attempt count go on
    // as they were.
    if (m_state != State::Closed)
        return;
    m_userClosed = false;
    m_attempts = 0;
    m_reconnecting = false;
    startAttempt();
}

void SocketIoClient::startAttempt()
{
    // Any earlier engine goes before the new one is made, so signals from two sessions can't mix.
    // The new generation makes replies and delayed calls of the previous session void.
    dropEngine();
    m_state = State::Connecting;
    const quint64 generation = ++m_generation;
    // The limit covers the whole way to the server's acceptance, not just the transport's opening;
    // onConnected() stops the timer.
    m_connectTimer.start(m_options.timeoutMs);
    if (!m_urlError.isEmpty()) {
        // Reported later, like every other failure: handlers added right
        // after the client was made still hear of it.
        QTimer::singleShot(0, this, [this, generation] {
            if (generation == m_generation && m_state == State::Connecting)
                attemptFailed(JsonText::toStd(m_urlError), false);
        });
        return;
    }
    // Not a child: a handler that deletes the client while the engine is
    // delivering must not delete the engine under its own feet.
    m_engine = new EngineIoSocket({m_url, m_options.query, m_options.transports});
    // The signals are connected before open(), so nothing the engine reports while opening is
    // missed.
    connect(m_engine, &EngineIoSocket::opened, this, &SocketIoClient::onEngineOpened);
    connect(m_engine, &EngineIoSocket::messageReceived, this, &SocketIoClient::onMessage);
    connect(m_engine, &EngineIoSocket::closed, this, &SocketIoClient::onEngineClosed);
    connect(m_engine, &EngineIoSocket::pinged, this, [this] { dispatchSystem(QStringLiteral("ping")); });
    m_engine->open();
}

void SocketIoClient::dropEngine()
{
    if (!m_engine)
        return;
    // Disconnecting first keeps the engine's own closing from coming back through
    // onEngineClosed(). The engine is deleted later because this often runs inside one of its
    // signals. The null pointer makes a second call harmless and turns sendPacket() into a no-op.
    disconnect(m_engine, nullptr, this, nullptr);
    m_engine->close();
    m_engine->deleteLater();
    m_engine = nullptr;
}

void SocketIoClient::sendPacket(const QByteArray &packet)
{
    if (m_engine)
        m_engine->send(packet);
}

void SocketIoClient::onEngineOpened()
{
    // An open engine is only the transport. The client stays in Connecting until the server
    // answers this Connect packet, and emitEvent() refuses events until then.
    if (m_state != State::Connecting)
        return;
    SocketIo::Packet connectPacket;
    connectPacket.type = SocketIo::PacketType::Connect;
    sendPacket(SocketIo::encode(connectPacket));
}

void SocketIoClient::onMessage(const QByteArray &data)
{
    // A packet that can't be read or doesn't fit the current state is logged and dropped; the
    // connection goes on.
    QString error;
    auto packet = SocketIo::decode(data, &error);
    if (!packet) {
        Log::warn(QStringLiteral("[Socket.IO] paquet ignoré : ") + error);
        return;
    }
    if (packet->nsp != QStringLiteral("/")) {
        Log::warn(QStringLiteral("[Socket.IO] paquet d'un autre espace de noms ignoré : ") + packet->nsp);
        return;
    }

    switch (packet->type) {
    case SocketIo::PacketType::Connect:
        if (m_state == State::Connecting)
            onConnected(packet->data);
        else
            Log::warn(QStringLiteral("[Socket.IO] acceptation inattendue ignorée"));
        return;
    case SocketIo::PacketType::ConnectError:
        if (m_state != State::Connecting) {
            Log::warn(QStringLiteral("[Socket.IO] refus inattendu ignoré"));
            return;
        }
        // The server refused this client: trying again would be refused too.
        m_connectTimer.stop();
        // Everything is reset before the handlers run, so one that calls open() finds the client
        // closed and starts afresh. Nothing is touched after the dispatch, as the client may be
        // gone by then.
        dropEngine();
        m_state = State::Closed;
        m_reconnecting = false;
        m_attempts = 0;
        dispatchSystem(QStringLiteral("connect_error"), Json::array({packet->data}));
        return;
    case SocketIo::PacketType::Disconnect:
        if (m_state != State::Connected) {
            Log::warn(QStringLiteral("[Socket.IO] déconnexion inattendue ignorée"));
            return;
        }
        // No reconnection is scheduled on this path. Acknowledgements still awaited are forgotten
        // without calling their handlers.
        dropEngine();
        m_state = State::Closed;
        m_id.clear();
        m_acks.clear();
        dispatchSystem(QStringLiteral("disconnect"), Json::array({"io server disconnect"}));
        return;
    case SocketIo::PacketType::Event: {
        if (m_state != State::Connected) {
            Log::warn(QStringLiteral("[Socket.IO] événement reçu hors connexion, ignoré"));
            return;
        }
        SocketIoEvent event;
        event.bytes = data.size();
        // The decoder has already made sure that an event is a non-empty array starting with a
        // string. For ["move",3,4] the name is "move" and the arguments are [3,4].
        event.name = JsonText::toQString(packet->data.front().get_ref<const std::string &>());
        event.arguments = Json::array();
        for (auto it = packet->data.begin() + 1; it != packet->data.end(); ++it)
            event.arguments.push_back(std::move(*it));
        if (packet->id) {
            const qint64 id = *packet->id;
            const quint64 generation = m_generation;
            // Copies of the event share this flag, so the server gets one answer however many
            // handlers call ack(). The generation stops a reply kept past a reconnection from
            // going out in the new session, where the same id may belong to another event.
            auto answered = std::make_shared<bool>(false);
            QPointer<SocketIoClient> self(this);
            event.m_reply = [self, id, generation, answered](const Json &arguments) {
                if (*answered || !self || self->m_generation != generation || !self->isConnected())
                    return;
                *answered = true;
                SocketIo::Packet ack;
                ack.type = SocketIo::PacketType::Ack;
                ack.id = id;
                // An array is taken as the argument list and anything else as a single argument: 5
                // is sent as [5].
                ack.data = arguments.is_array() ? arguments : Json::array({arguments});
                self->sendPacket(SocketIo::encode(ack));
            };
        }
        dispatch(event, true);
        return;
    }
    case SocketIo::PacketType::Ack: {
        // The id can be read without a check because the decoder refuses an acknowledgement that
        // has none.
        const auto it = m_acks.find(*packet->id);
        if (it == m_acks.end()) {
            Log::warn(QStringLiteral("[Socket.IO] accusé de réception inconnu ignoré : %1").arg(*packet->id));
            return;
        }
        // The entry is copied and removed before the call: the handler may close the client, which
        // clears m_acks, or emit again, which inserts into it.
        const PendingAck pending = it.value();
        m_acks.erase(it);
        if (pending.function && (!pending.hasContext || pending.context))
            pending.function(packet->data);
        return;
    }
    case SocketIo::PacketType::BinaryEvent:
    case SocketIo::PacketType::BinaryAck:
        return; // refused by the decoder
    }
}

void SocketIoClient::onConnected(const Json &data)
{
    // An acceptance without a non-empty text "sid" counts as a failed attempt, so the usual
    // reconnection rules apply.
    const auto sid = data.is_object() ? data.find("sid") : data.end();
    if (!data.is_object() || sid == data.end() || !sid->is_string() || sid->get_ref<const std::string &>().empty()) {
        attemptFailed("réponse de connexion sans identifiant de session", false);
        return;
    }
    m_connectTimer.stop();
    m_state = State::Connected;
    m_id = JsonText::toQString(sid->get_ref<const std::string &>());
    // Both values are saved and reset before "connect" goes out, so a connection lost inside a
    // handler starts its own count. "reconnect" follows only if that same session is still up;
    // success on the third retry reports 3.
    const bool wasReconnecting = m_reconnecting;
    const int attempts = m_attempts;
    m_reconnecting = false;
    m_attempts = 0;
    const quint64 generation = m_generation;
    if (!dispatchSystem(QStringLiteral("connect")))
        return;
    if (wasReconnecting && m_state == State::Connected && generation == m_generation)
        dispatchSystem(QStringLiteral("reconnect"), Json::array({attempts}));
}

void SocketIoClient::onEngineClosed(const QString &reason, const QString &description)
{
    // Before acceptance the loss is a failed attempt, reported as "reason: description".
    // Afterwards it is a "disconnect" carrying the reason alone.
    if (m_state == State::Connecting) {
        attemptFailed(JsonText::toStd(reason + QStringLiteral(": ") + description), false);
        return;
    }
    if (m_state != State::Connected)
        return;
    dropEngine();
    m_state = State::Closed;
    m_id.clear();
    m_acks.clear();
    const quint64 generation = m_generation;
    if (!dispatchSystem(QStringLiteral("disconnect"), Json::array({JsonText::toStd(reason)})))
        return;
    // A "disconnect" handler may have called open() or close(). Either changes the generation, and
    // the reconnection is then left alone.
    if (generation == m_generation && m_state == State::Closed && !m_userClosed && m_options.reconnection)
        scheduleReconnect();
}

void SocketIoClient::attemptFailed(const Json &error, bool timedOut)
{
    m_connectTimer.stop();
    dropEngine();
    m_state = State::Closed;
    const quint64 generation = m_generation;
    bool alive = true;
    // The same failure has three names: "reconnect_error" during a reconnection, otherwise
    // "connect_timeout" with the limit in milliseconds or "connect_error" with the text.
    if (m_reconnecting)
        alive = dispatchSystem(QStringLiteral("reconnect_error"), Json::array({timedOut ? Json("timeout") : error}));
    else if (timedOut)
        alive = dispatchSystem(QStringLiteral("connect_timeout"), Json::array({m_options.timeoutMs}));
    else
        alive = dispatchSystem(QStringLiteral("connect_error"), Json::array({error}));
    if (!alive)
        return;
    // If a handler has already started a new attempt, the state is Connecting and neither branch
    // touches it.
    if (generation == m_generation && m_state == State::Closed && !m_userClosed && m_options.reconnection)
        scheduleReconnect();
    else if (m_state == State::Closed)
        m_reconnecting = false;
}

void SocketIoClient::scheduleReconnect()
{
    // The first attempt isn't counted. With a limit of 2, the first two failures raise the count
    // to 1 and 2, and the third finds 2 >= 2 and gives up. A limit of 0 gives up at the first
    // failure.
    if (m_options.reconnectionAttempts >= 0 && m_attempts >= m_options.reconnectionAttempts) {
        m_attempts = 0;
        m_reconnecting = false;
        m_state = State::Closed;
        dispatchSystem(QStringLiteral("reconnect_failed"));
        return;
    }
    ++m_attempts;
    m_state = State::Waiting;
    m_reconnectTimer.start(m_options.reconnectionDelayMs);
}

void SocketIoClient::close()
{
    m_userClosed = true;
    // Read before the state changes, because both the goodbye and the final event depend on it.
    // The goodbye has to be handed over while the engine still exists.
    const bool wasConnected = m_state == State::Connected;
    if (wasConnected) {
        SocketIo::Packet goodbye;
        goodbye.type = SocketIo::PacketType::Disconnect;
        sendPacket(SocketIo::encode(goodbye));
    }
    dropEngine();
    m_connectTimer.stop();
    m_reconnectTimer.stop();
    m_state = State::Closed;
    m_id.clear();
    m_acks.clear();
    m_attempts = 0;
    m_reconnecting = false;
    // Makes pending replies and the delayed address error void, and tells a caller further up the
    // stack that its session has ended.
    ++m_generation;
    if (wasConnected)
        dispatchSystem(QStringLiteral("disconnect"), Json::array({"io client disconnect"}));
}

quint64 SocketIoClient::on(const QString &event, EventHandler handler, QObject *context)
{
    if (!handler)
        return 0;
    // Ids start at 1 and are shared with onAny(), so 0 can mean that nothing was added. The flag
    // is needed because a null context pointer alone can't tell "none given" from "destroyed
    // since".
    m_handlers[event].append({++m_nextHandlerId, std::move(handler), context, context != nullptr});
    return m_nextHandlerId;
}

void SocketIoClient::off(const QString &event)
{
    m_handlers.remove(event);
}

void SocketIoClient::off(const QString &event, quint64 handlerId)
{
    const auto it = m_handlers.find(event);
    if (it == m_handlers.end())
        return;
    it->removeIf([handlerId](const Handler &h) { return h.id == handlerId; });
    if (it->isEmpty())
        m_handlers.erase(it);
}

void SocketIoClient::onAny(EventHandler handler, QObject *context)
{
    if (handler)
        m_anyHandlers.append({++m_nextHandlerId, std::move(handler), context, context != nullptr});
}

void SocketIoClient::offAny()
{
    m_anyHandlers.clear();
}

// Acknowledgement handlers given to emitEvent() are not affected.
void SocketIoClient::offAll()
{
    m_handlers.clear();
    m_anyHandlers.clear();
}

bool SocketIoClient::emitEvent(const QString &event, const Json &data, AckHandler ack, QObject *context)
{
    if (isReservedName(event)) {
        Log::warn(QStringLiteral("[Socket.IO] nom d'événement réservé, non envoyé : ") + event);
        return false;
    }
    if (m_state != State::Connected) {
        Log::warn(QStringLiteral("[Socket.IO] non connecté, événement non envoyé : ") + event);
        return false;
    }
    SocketIo::Packet packet;
    packet.type = SocketIo::PacketType::Event;
    // The data always counts as one argument: emitting "move" with [3,4] sends ["move",[3,4]].
    packet.data = Json::array({JsonText::toStd(event), data});
    if (ack) {
        // Starting again at 0 keeps the ids below MaxAckId, so the decoder accepts them when the
        // server sends them back.
        if (m_nextAckId >= SocketIo::MaxAckId)
            m_nextAckId = 0;
        packet.id = m_nextAckId++;
        // Stored before the packet is sent, so the answer finds its entry however soon it comes.
        m_acks.insert(*packet.id, {std::move(ack), context, context != nullptr});
    }
    sendPacket(SocketIo::encode(packet));
    // True means the packet was passed to the engine, not that the server received it.
    return true;
}

bool SocketIoClient::dispatchSystem(const QString &name, Json arguments)
{
    SocketIoEvent event;
    event.name = name;
    event.arguments = std::move(arguments);
    // With false, the onAny() handlers are skipped and the filter on reserved names doesn't apply.
    return dispatch(event, false);
}

bool SocketIoClient::dispatch(const SocketIoEvent &event, bool fromServer)
{
    QPointer<SocketIoClient> self(this);
    // A handler removed (or whose context went away) by an earlier handler of
    // the same event is not called.
    const auto stillThere = [](const QList<Handler> &list, quint64 id) {
        for (const Handler &handler : list)
            if (handler.id == id)
                return !handler.hasContext || handler.context;
        return false;
    };

    if (fromServer) {
        // The loop runs over a copy, so handlers may add or remove others meanwhile. One added
        // during the dispatch first hears the next event.
        const QList<Handler> any = m_anyHandlers;
        for (const Handler &handler : any) {
            if (!stillThere(m_anyHandlers, handler.id))
                continue;
            handler.function(event);
            if (!self)
                return false;
        }
        // A server event named like one of the client's life events reaches
        // only the handlers of every event: it must not fake a connection.
        if (systemEvents().contains(event.name) || isReservedName(event.name))
            return true;
    }

    const QList<Handler> named = m_handlers.value(event.name);
    for (const Handler &handler : named) {
        // Looked up again on each turn, since the previous handler may have changed m_handlers or
        // removed this event's entry.
        const auto it = m_handlers.constFind(event.name);
        if (it == m_handlers.constEnd() || !stillThere(*it, handler.id))
            continue;
        handler.function(event);
        if (!self)
            return false;
    }
    return true;
}
