#pragma once

#include "platform/socketio/engine_io_packet.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <utility>

using QueryItems = QList<std::pair<QString, QString>>;

// Where a transport reaches the server: the address without query, the
// caller's query fields (kept in their order) and the session once known.
struct EngineIoEndpoint {
    QUrl url;     // http or https, with the Engine.IO path
    QueryItems query;
    QString sid;
};

// One way of carrying Engine.IO packets. A transport that emitted
// errorOccurred() or closed() is dead and emits nothing more.
class EngineIoTransport : public QObject
{
    Q_OBJECT
public:
    explicit EngineIoTransport(EngineIoEndpoint endpoint, QObject *parent = nullptr);

    virtual QString name() const = 0;
    virtual void open() = 0;
    // Packets are written in order; a transport queues what it cannot write yet.
    virtual void send(const QList<EngineIo::Packet> &packets) = 0;
    // Stops emitting at once and deletes itself once its last bytes are out
    // (with polling, the close packet). The caller forgets the pointer.
    virtual void release() = 0;

    void setSessionId(const QString &sid) { m_endpoint.sid = sid; }
    void setMaxPayload(qint64 bytes) { m_maxPayload = bytes; }

    // The request address with the query of this transport.
    QUrl requestUrl(bool websocket) const;
    // An error text without the address's query (it carries the credentials).
    static QString withoutQuery(const QString &text);

signals:
    void opened();
    void packetReceived(const EngineIo::Packet &packet);
    void errorOccurred(const QString &description);
    void closed();

protected:
    EngineIoEndpoint m_endpoint;
    qint64 m_maxPayload = 1000000;
};
