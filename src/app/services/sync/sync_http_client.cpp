/*
 * Posts a multipart request, gathers its answer chunk by chunk in a state shared by the reply's
 * handlers, and reports the end through done. The headers limit runs from the post and the body
 * limit from the first sign of headers; a limit that runs out raises its flag and aborts the
 * reply. Time-outs, close() and ordinary ends all meet in the finished handler, which picks the
 * failure. Closing is final: a later post is answered with Closed.
 */
#include "services/sync/sync_http_client.h"

#include "platform/log.h"
#include "platform/network_policy.h"

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>
#include <memory>

namespace {

struct StreamState {
    QStringDecoder decoder{QStringDecoder::Utf8};
    SyncHttpClient::Result result;
    // Not valid until the headers are seen, which is how the finished handler knows to report 0
    // ms.
    QElapsedTimer body;
    bool headersSeen = false;
    bool finished = false;
    bool timedOutHeaders = false;
    bool timedOutBody = false;
    qint64 expected = -1;
};

} // namespace

SyncHttpClient::SyncHttpClient(QObject *parent) : QObject(parent), m_manager(new QNetworkAccessManager(this))
{
    NetworkPolicy::apply(*m_manager);
}

SyncHttpClient::~SyncHttpClient()
{
    close();
}

void SyncHttpClient::close()
{
    // Set before the aborts: abort() makes the reply emit finished(), whose handler reads this
    // flag to report Closed.
    m_closed = true;
    // The list is emptied first, because the finished handler removes its reply from m_replies and
    // would change it under the loop.
    const QList<QPointer<QNetworkReply>> replies = std::exchange(m_replies, {});
    for (const QPointer<QNetworkReply> &reply : replies) {
        if (reply)
            reply->abort();
    }
}

void SyncHttpClient::post(const ApiRequest &request, const Limits &limits, Progress progress, Done done)
{
    auto state = std::make_shared<StreamState>();
    auto answer = [state, done](Result result) {
        if (state->finished)
            return;
        // Set before the call, so that nothing done starts can bring a second answer.
        state->finished = true;
        if (done)
            done(result);
    };

    const QUrl url = ApiClient::urlFor(request);
    if (m_closed || url.isEmpty()) {
        Result result;
        result.failure = m_closed ? Failure::Closed : Failure::Offline;
        result.error = m_closed ? QStringLiteral("Requête annulée") : QStringLiteral("Hors ligne : aucun service configuré");
        // Answered from the event loop, so that post() has returned before done runs; if the
        // client is destroyed first, the call is dropped.
        QTimer::singleShot(0, this, [answer, result] { answer(result); });
        return;
    }

    QNetworkRequest networkRequest(url);
    QHttpMultiPart *multiPart = ApiClient::multipartFor(request);
    QNetworkReply *reply = m_manager->post(networkRequest, multiPart);
    // The parts must live as long as the upload reads them, so the reply owns them and frees them
    // with itself.
    multiPart->setParent(reply);
    m_replies.append(reply);
    Log::sent(QStringLiteral("[Sync] POST ?%1&e=%2").arg(request.version, request.endpoint.section(u'&', 0, 0)));

    auto *headersTimer = new QTimer(reply);
    headersTimer->setSingleShot(true);
    auto *bodyTimer = new QTimer(reply);
    bodyTimer->setSingleShot(true);
    if (limits.headersMs > 0) {
        connect(headersTimer, &QTimer::timeout, reply, [state, reply] {
            // The flag goes before abort(): the reply then ends with a plain error, and only the
            // flag tells a time-out from it.
            state->timedOutHeaders = true;
            reply->abort();
        });
        headersTimer->start(limits.headersMs);
    }
    connect(bodyTimer, &QTimer::timeout, reply, [state, reply] {
        state->timedOutBody = true;
        reply->abort();
    });

    // Called from metaDataChanged, readyRead and finished, whichever comes first; the later calls
    // return at once, so the body's clock and limit start only once.
    auto headersArrived = [state, reply, headersTimer, bodyTimer, limits] {
        if (state->headersSeen)
            return;
        state->headersSeen = true;
        headersTimer->stop();
        state->body.start();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        state->result.status = status.isValid() ? status.toInt() : 0;
        bool ok = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        // A missing, unreadable or zero length becomes -1: progress is told the size is unknown,
        // and the completeness test at the end is skipped.
        state->expected = ok && length > 0 ? length : -1;
        // Covers the whole body and is not restarted by a chunk: with 30000, an answer still
        // arriving after 30 s is cut.
        if (limits.bodyMs > 0)
            bodyTimer->start(limits.bodyMs);
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, headersArrived);
    connect(reply, &QNetworkReply::readyRead, this, [state, reply, headersArrived, progress] {
        headersArrived();
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty())
            return;
        // A character split between two chunks comes out whole.
        state->result.body += state->decoder.decode(chunk);
        // Counts bytes, not characters, to compare with the announced length: "é" adds 2 here and
        // one character to the body.
        state->result.bytes += chunk.size();
        if (progress)
            progress(state->result.bytes, state->expected);
    });
    connect(reply, &QNetworkReply::finished, this, [this, state, reply, headersArrived, answer] {
        m_replies.removeAll(QPointer<QNetworkReply>(reply));
        // Deferred because the reply is still emitting its signal; its timers and the multipart go
        // with it.
        reply->deleteLater();
        Result result = std::move(state->result);
        result.elapsedMs = state->body.isValid() ? state->body.elapsed() : 0;
        // The flags are tested before the reply's own error, since an abort leaves an error there
        // too.
        if (state->timedOutHeaders) {
            result.failure = Failure::SendTimeout;
            result.error = QStringLiteral("La requête a pris trop de temps");
        } else if (state->timedOutBody) {
            result.failure = Failure::ReadTimeout;
            result.error = QStringLiteral("La lecture du stream a pris trop de temps");
        } else if (m_closed) {
            result.failure = Failure::Closed;
            result.error = QStringLiteral("Requête annulée");
        } else if (const std::optional<QUrl> target = NetworkPolicy::redirectOf(*reply)) {
            // Whatever it carries, it is not the service's answer.
            result.failure = Failure::SendError;
            result.status = 0;
            result.body.clear();
            result.error = NetworkPolicy::redirectRefusal();
            Log::warn(QStringLiteral("[Sync] %1 (%2)").arg(result.error, NetworkPolicy::redirectTarget(*target)));
        } else if (reply->error() != QNetworkReply::NoError && !state->headersSeen &&
                   !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            // No headers and no status: nothing of an answer came. An error after the headers is
            // sorted out in the last branch.
            result.failure = Failure::SendError;
            result.error = reply->errorString();
        } else {
            headersArrived();
            // Takes the bytes that no readyRead handed over.
            const QByteArray rest = reply->readAll();
            result.body += state->decoder.decode(rest);
            result.bytes += rest.size();
            // Read again from the reply, as the state's result was moved out above and
            // headersArrived() writes its status there.
            result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QNetworkReply::NetworkError error = reply->error();
            // An HTTP error status is an answer; a broken stream is not.
            if (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) {
                // Qt numbers connection and proxy errors below ContentAccessDenied (201): a host
                // that hangs up (2) is a ReadError, while a 404 (203) keeps Failure::None with its
                // status and body.
                result.failure = Failure::ReadError;
                result.error = reply->errorString();
            } else if (error == QNetworkReply::NoError && state->expected > 0 && result.bytes < state->expected &&
                       reply->rawHeader("Content-Encoding").isEmpty()) {
                // When the end of the connection is seen while the last bytes
                // are still unread, Qt may end the reply without an error
                // even though fewer bytes came than announced. (A compressed
                // answer is announced at its compressed size: not compared.)
                result.failure = Failure::ReadError;
                // With 5000 bytes announced and 4200 received, the run gets a ReadError; the body
                // still holds the partial text.
                result.error = QStringLiteral("Réponse incomplète : %1 octets reçus sur %2 annoncés")
                                   .arg(result.bytes)
                                   .arg(state->expected);
            }
        }
        answer(result);
    });
}
