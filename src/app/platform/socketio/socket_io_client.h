#pragma once

#include "platform/json.h"
#include "platform/socketio/engine_io_transport.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <functional>

class EngineIoSocket;

// One event as a handler sees it: a server event, or one of the client's own
// life events (SocketIoClient::systemEvents()).
class SocketIoEvent
{
public:
    QString name;
    Json arguments = Json::array();
    // The size of the packet it came in, in bytes (0 for a life event).
    qsizetype bytes = 0;

    // The first argument, null when there is none.
    Json data() const { return arguments.empty() ? Json() : arguments.front(); }
    // True when the server asked for an acknowledgement.
    bool expectsAck() const { return bool(m_reply); }
    // Answers the server once; later calls and calls after the session ended
    // do nothing.
    void ack(const Json &arguments = Json::array()) const
    {
        if (m_reply)
            m_reply(arguments);
    }

private:
    friend class SocketIoClient;
    std::function<void(const Json &)> m_reply;
};

struct SocketIoOptions {
    // Tried in this order; with polling first and websocket allowed, the
    // connection moves to the websocket once the server offers it.
    QStringList transports{QStringLiteral("polling"), QStringLiteral("websocket")};
    // Sent with every request of the connection, in this order.
    QueryItems query;
    // From the start of an attempt to the server's acceptance.
    int timeoutMs = 20000;
    bool autoConnect = true;
    bool reconnection = true;
    int reconnectionDelayMs = 1000;
    int reconnectionAttempts = -1; // below 0: no limit
    QString path = QStringLiteral("/socket.io/");
};

// A Socket.IO 5 client of the default namespace over Engine.IO 4. Each
// client is its own connection (never shared with another client).
//
// Life events, delivered to the handlers of their name:
//   "connect"            the server accepted the connection (also after a reconnection)
//   "disconnect"         reason: "io server disconnect", "io client disconnect",
//                        "ping timeout", "transport close", "transport error", "parse error"
//   "connect_error"      first attempt failed (error text), or the server refused (its data)
//   "connect_timeout"    first attempt took longer than timeoutMs (the time-out)
//   "reconnect_attempt"  attempt number, before each reconnection attempt
//   "reconnect_error"    a reconnection attempt failed (error text, "timeout")
//   "reconnect"          after "connect" when it ends a reconnection (attempt count)
//   "reconnect_failed"   the attempt limit was reached
//   "ping"               the server's heartbeat
// After "io server disconnect", "io client disconnect" or a refusal the
// client does not reconnect by itself.
//
// Handlers run on the thread of the client, in the order they were added.
// A handler given a context object is skipped once that object is gone; a
// closed or destroyed client calls no handler any more. A handler may close
// the client, or delete it with deleteLater().
class SocketIoClient : public QObject
{
    Q_OBJECT
public:
    using EventHandler = std::function<void(const SocketIoEvent &event)>;
    using AckHandler = std::function<void(const Json &arguments)>;

    static const QStringList &systemEvents();

    SocketIoClient(const QUrl &url, SocketIoOptions options = {}, QObject *parent = nullptr);
    ~SocketIoClient() override;

    // Starts connecting (nothing when already under way).
    void open();
    // Ends the connection and any reconnection; "disconnect" is delivered
    // when the client was connected.
    void close();

    bool isConnected() const { return m_state == State::Connected; }
    // Connecting, connected, or waiting to reconnect.
    bool isActive() const { return m_state != State::Closed; }
    // The session id the server gave this connection; empty unless connected.
    QString id() const { return m_id; }
    // "polling" or "websocket"; empty without a connection.
    QString transport() const;
    // The server's address, without the query.
    QUrl url() const { return m_url; }

    // The handler's id, for off(event, id); 0 when nothing was added.
    quint64 on(const QString &event, EventHandler handler, QObject *context = nullptr);
    // Removes every handler of that event.
    void off(const QString &event);
    // Removes one handler only; the others of the event stay.
    void off(const QString &event, quint64 handlerId);
    // Every event the server sends, whatever its name.
    void onAny(EventHandler handler, QObject *context = nullptr);
    void offAny();
    void offAll();

    // Sends the event with one argument when connected; false (and a log
    // line) otherwise. `ack` receives the server's answer (its arguments).
    bool emitEvent(const QString &event, const Json &data, AckHandler ack = {}, QObject *context = nullptr);

private:
    enum class State { Closed, Connecting, Connected, Waiting };

    struct Handler {
        quint64 id = 0;
        EventHandler function;
        QPointer<QObject> context;
        bool hasContext = false;
    };
    struct PendingAck {
        AckHandler function;
        QPointer<QObject> context;
        bool hasContext = false;
    };

    void startAttempt();
    void onEngineOpened();
    void onMessage(const QByteArray &data);
    void onEngineClosed(const QString &reason, const QString &description);
    void onConnected(const Json &data);
    void attemptFailed(const Json &error, bool timedOut);
    void scheduleReconnect();
    void dropEngine();
    void sendPacket(const QByteArray &packet);
    // False when the client was destroyed during the dispatch.
    bool dispatch(const SocketIoEvent &event, bool fromServer);
    bool dispatchSystem(const QString &name, Json arguments = Json::array());

    QUrl m_url;
    QString m_urlError;
    SocketIoOptions m_options;
    State m_state = State::Closed;
    EngineIoSocket *m_engine = nullptr;
    QString m_id;
    bool m_reconnecting = false;
    bool m_userClosed = false;
    int m_attempts = 0;
    quint64 m_generation = 0;
    QTimer m_connectTimer;
    QTimer m_reconnectTimer;

    QHash<QString, QList<Handler>> m_handlers;
    QList<Handler> m_anyHandlers;
    quint64 m_nextHandlerId = 0;
    QHash<qint64, PendingAck> m_acks;
    qint64 m_nextAckId = 0;
};
