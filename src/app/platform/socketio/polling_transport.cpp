/*
 * Carries packets over HTTP with at most one GET waiting for the server and one POST emptying
 * m_queue. open() starts the first poll; a good answer is decoded, emitted and followed by the
 * next poll, and a good POST by whatever has queued since. pause() lets both requests run out
 * before a change of transport. m_dead marks a failure and m_released an owner that has let go,
 * after which the object emits nothing and deletes itself.
 */
#include "platform/socketio/polling_transport.h"

#include "platform/log.h"
#include "platform/network_policy.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {
// A polling answer may hold several packets; past this it is refused whole.
constexpr qint64 MaxBodyBytes = 4 * EngineIo::MaxPacketBytes;
// Limits both a request started after release() and the remaining life of the released object.
constexpr int PollReleaseGraceMs = 3000;

QString replyError(const char *what, QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString text = QString::fromLatin1(what);
    // The status is 0 when no HTTP answer arrived, and is then left out of the text.
    if (status != 0)
        text += QStringLiteral(" (HTTP %1)").arg(status);
    if (reply->error() != QNetworkReply::NoError)
        text += QStringLiteral(": ") + EngineIoTransport::withoutQuery(reply->errorString());
    return text;
}
} // namespace

PollingTransport::PollingTransport(EngineIoEndpoint endpoint, QObject *parent)
    : EngineIoTransport(std::move(endpoint), parent), m_manager(new QNetworkAccessManager(this))
{
    // Secure addresses keep Qt's certificate checks: sslErrors are never ignored.
    NetworkPolicy::apply(*m_manager);
}

PollingTransport::~PollingTransport()
{
    for (QNetworkReply *reply : {m_poll.data(), m_post.data()}) {
        if (reply) {
            // Disconnected first because abort() emits finished() at once, which would call back
            // into this object during its destruction.
            reply->disconnect(this);
            reply->abort();
        }
    }
}

QNetworkReply *PollingTransport::request(bool post, const QByteArray &body)
{
    QNetworkRequest request(requestUrl(false));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    if (m_released)
        request.setTransferTimeout(PollReleaseGraceMs);
    QNetworkReply *reply = nullptr;
    if (post) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain;charset=UTF-8"));
        reply = m_manager->post(request, body);
    } else {
        reply = m_manager->get(request);
    }
    connect(reply, &QNetworkReply::sslErrors, this, [](const QList<QSslError> &errors) {
        for (const QSslError &error : errors)
            Log::error(QStringLiteral("[Socket.IO] certificat refusé : ") + error.errorString());
    });
    return reply;
}

void PollingTransport::open()
{
    poll();
}

void PollingTransport::poll()
{
    if (m_dead || m_released || m_paused || m_poll)
        return;
    QNetworkReply *reply = request(false, {});
    m_poll = reply;
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64) {
        // Checked while data arrives, so an oversized answer is cut off early; the limit is 4 × 8
        // MiB = 32 MiB.
        if (received > MaxBodyBytes && reply == m_poll) {
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
            m_poll = nullptr;
            fail(QStringLiteral("xhr poll error: réponse trop grande"));
        }
    });
    connect(reply, &QNetworkReply::finished, this, &PollingTransport::onPollFinished);
}

void PollingTransport::onPollFinished()
{
    QNetworkReply *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    if (reply != m_poll)
        return;
    m_poll = nullptr;
    if (m_dead || m_released)
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        fail(replyError("xhr poll error", reply));
        return;
    }
    const QByteArray body = reply->readAll();
    QStringList errors;
    const QList<EngineIo::Packet> packets = EngineIo::decodePayload(body, &errors);
    for (const QString &error : errors)
        Log::warn(QStringLiteral("[Socket.IO] paquet ignoré : ") + error);

    // A slot may delete or release this transport between two packets; the rest of the body is
    // then dropped and no new poll starts.
    QPointer<PollingTransport> self(this);
    for (const EngineIo::Packet &packet : packets) {
        emit packetReceived(packet);
        if (!self || m_dead || m_released)
            return;
    }
    if (m_paused)
        checkPaused();
    else
        poll();
}

void PollingTransport::send(const QList<EngineIo::Packet> &packets)
{
    if (m_dead || m_released)
        return;
    m_queue.append(packets);
    flushPosts();
}

// One POST at a time keeps the packets in order; onPostFinished comes back for the rest.
// m_released is not tested here, because the close packet is sent this way after release().
void PollingTransport::flushPosts()
{
    if (m_dead || m_post || m_queue.isEmpty())
        return;
    // One body stays within what the server accepts, with at least one packet.
    QList<EngineIo::Packet> batch;
    qint64 size = 0;
    while (!m_queue.isEmpty()) {
        // The 2 covers the type digit and a separator. With a limit of 100, data of 60 and 50
        // bytes counts as 62 + 52 = 114 and goes out in two bodies, while a single packet of 200
        // is still sent alone.
        const qint64 next = m_queue.front().data.size() + 2;
        if (!batch.isEmpty() && size + next > m_maxPayload)
            break;
        size += next;
        batch.append(m_queue.takeFirst());
    }
    QNetworkReply *reply = request(true, EngineIo::encodePayload(batch));
    m_post = reply;
    connect(reply, &QNetworkReply::finished, this, &PollingTransport::onPostFinished);
}

void PollingTransport::onPostFinished()
{
    QNetworkReply *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    if (reply != m_post)
        return;
    m_post = nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool ok = reply->error() == QNetworkReply::NoError && status == 200;
    // After release, successive POSTs drain the queue up to the close packet; a failure or an
    // empty queue ends the object.
    if (m_released) {
        if (!ok || m_queue.isEmpty())
            deleteLater();
        else
            flushPosts();
        return;
    }
    if (m_dead)
        return;
    if (!ok) {
        fail(replyError("xhr post error", reply));
        return;
    }
    // Flushing first lets checkPaused() see a newly started POST and keep waiting.
    flushPosts();
    checkPaused();
}

// `done` may run before this returns if nothing is pending. An open GET is not aborted but
// awaited; resume() and release() drop the callback uncalled.
void PollingTransport::pause(std::function<void()> done)
{
    m_paused = true;
    m_onPaused = std::move(done);
    checkPaused();
}

// If the GET from before the pause is still open, poll() does nothing and that one carries on.
void PollingTransport::resume()
{
    m_paused = false;
    m_onPaused = nullptr;
    poll();
}

void PollingTransport::checkPaused()
{
    if (!m_paused || !m_onPaused || m_poll || m_post || !m_queue.isEmpty())
        return;
    // Moved out before the call: `done` can reach release() through discard(), which resets
    // m_onPaused while the function is still running.
    auto done = std::move(m_onPaused);
    m_onPaused = nullptr;
    done();
}

void PollingTransport::fail(const QString &description)
{
    if (m_dead)
        return;
    m_dead = true;
    for (QNetworkReply *reply : {m_poll.data(), m_post.data()}) {
        if (reply) {
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
        }
    }
    m_poll = nullptr;
    m_post = nullptr;
    m_queue.clear();
    // Emitted last, once the replies are gone, since the slot may release this transport.
    emit errorOccurred(description);
}

// Without a sid, release() skips the close packet, which would end the session the websocket now
// carries.
void PollingTransport::discard()
{
    m_endpoint.sid.clear();
    release();
}

void PollingTransport::release()
{
    if (m_released)
        return;
    m_released = true;
    // Blocks only this object's own signals; those of the replies still arrive, which draining the
    // queue depends on.
    blockSignals(true);
    setParent(nullptr); // outlives its owner until the last bytes are out
    m_onPaused = nullptr;
    QTimer::singleShot(PollReleaseGraceMs, this, &QObject::deleteLater);
    if (m_dead || m_endpoint.sid.isEmpty()) {
        deleteLater();
        return;
    }
    // Tells the server at once instead of letting it wait for a ping time-out.
    // The pending poll stays open until then: the server takes a poll cut
    // short for a transport error, before it reads our last packets.
    m_queue.append({EngineIo::PacketType::Close, {}});
    // With a POST under way, onPostFinished sends the queue instead, the close packet last.
    if (!m_post)
        flushPosts();
}
