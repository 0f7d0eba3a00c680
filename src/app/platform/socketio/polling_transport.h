#pragma once

#include "platform/socketio/engine_io_transport.h"

#include <QPointer>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// HTTP long-polling: one GET waits for the server's packets while POSTs carry
// ours, one at a time.
class PollingTransport : public EngineIoTransport
{
    Q_OBJECT
public:
    explicit PollingTransport(EngineIoEndpoint endpoint, QObject *parent = nullptr);
    ~PollingTransport() override;

    QString name() const override { return QStringLiteral("polling"); }
    void open() override;
    void send(const QList<EngineIo::Packet> &packets) override;
    void release() override;
    // After an upgrade: the session goes on over the websocket, so no close
    // packet is sent.
    void discard();

    // For the upgrade: stops polling and calls `done` once no request is in
    // flight any more (the last answer's packets have been delivered).
    void pause(std::function<void()> done);
    void resume();

private:
    void poll();
    void onPollFinished();
    void flushPosts();
    void onPostFinished();
    void checkPaused();
    void fail(const QString &description);
    QNetworkReply *request(bool post, const QByteArray &body);

    QNetworkAccessManager *m_manager;
    QPointer<QNetworkReply> m_poll;
    QPointer<QNetworkReply> m_post;
    QList<EngineIo::Packet> m_queue;
    std::function<void()> m_onPaused;
    bool m_paused = false;
    bool m_dead = false;
    bool m_released = false;
};
