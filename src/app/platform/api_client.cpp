/*
 * Sends one request to the configured service and hands its outcome to a callback. An `ApiRequest`
 * is filled by chained setters; `send` turns it into a URL and a body, starts it on the client's
 * one network manager and sets timers on it. When the reply finishes, a single handler sorts the
 * outcome into timeout, refused redirect, HTTP answer or network error. The callback runs from the
 * event loop, after `send` has returned, even when no service is configured.
 */
#include "platform/api_client.h"

#include "platform/log.h"
#include "platform/network_policy.h"
#include "platform/settings.h"
#include "platform/share/safe_file_name.h"

#include <QElapsedTimer>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace {

QString encoded(const QString &text)
{
    // Percent-encoded text is plain ASCII, so reading it as Latin-1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString frenchError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("Connexion au serveur refusée");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("Le serveur a fermé la connexion");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("Serveur introuvable");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("Le serveur n'a pas répondu à temps");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("Connexion sécurisée impossible (certificat refusé)");
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError:
        return QStringLiteral("Réseau indisponible");
    default:
        return QStringLiteral("Erreur réseau");
    }
}

const char *methodName(ApiRequest::Method method)
{
    switch (method) {
    case ApiRequest::Method::Get:
        return "GET";
    case ApiRequest::Method::Multipart:
    case ApiRequest::Method::Form:
        return "POST";
    }
    return "POST";
}

} // namespace

ApiRequest ApiRequest::get(const QString &endpoint)
{
    ApiRequest request;
    request.endpoint = endpoint;
    request.method = Method::Get;
    return request;
}

ApiRequest ApiRequest::multipart(const QString &endpoint)
{
    ApiRequest request;
    request.endpoint = endpoint;
    request.method = Method::Multipart;
    return request;
}

ApiRequest ApiRequest::form(const QString &endpoint)
{
    ApiRequest request;
    request.endpoint = endpoint;
    request.method = Method::Form;
    return request;
}

// The setters work on a temporary and return a reference to it; the finished request is copied
// into the result before that temporary goes. `dataJson` must be UTF-8.
ApiRequest ApiRequest::envelope(const QString &endpoint, const QString &token, const QString &shopId,
                                const QString &device, const QByteArray &dataJson)
{
    return multipart(endpoint)
        .field(QStringLiteral("token"), token)
        .field(QStringLiteral("shopid"), shopId)
        .field(QStringLiteral("device"), device)
        .field(QStringLiteral("data"), QString::fromUtf8(dataJson));
}

// Fields are kept in the order of the calls, and a name given twice is sent twice.
ApiRequest &ApiRequest::field(const QString &name, const QString &value)
{
    fields.append({name, value});
    return *this;
}

ApiRequest &ApiRequest::queryItem(const QString &name, const QString &value)
{
    query.append({name, value});
    return *this;
}

// A value of 0 or less brings back the default, as `effectiveTimeoutMs` reads it.
ApiRequest &ApiRequest::timeout(int ms)
{
    timeoutMs = ms;
    return *this;
}

ApiRequest &ApiRequest::file(const QString &name, const QString &fileName, const QByteArray &bytes,
                             const QString &contentType)
{
    files.append(FilePart{name, fileName, bytes, contentType});
    return *this;
}

int ApiRequest::effectiveTimeoutMs() const
{
    const int base = timeoutMs > 0 ? timeoutMs : defaultTimeoutMs;
    // One millisecond is added per 64 bytes of file: 6400000 bytes add 100000 ms. Text fields are
    // not counted, and the ten-minute cap also holds for a timeout the caller set. The sum is made
    // in 64 bits so that large files cannot overflow it before the cap applies.
    qint64 uploaded = 0;
    for (const FilePart &part : files)
        uploaded += part.bytes.size();
    // One more second per 64 KiB sent: a slow counter line still gets a
    // bounded exchange, never an endless one.
    return int(std::min<qint64>(base + uploaded / 64, 10LL * 60 * 1000));
}

ApiClient &ApiClient::instance()
{
    // Created at the first call and never deleted, so the network manager is not torn down after
    // the application object has gone. The client belongs to the thread that made that first call.
    static ApiClient *client = new ApiClient();
    return *client;
}

ApiClient::ApiClient(QObject *parent)
    : QObject(parent), m_manager(new QNetworkAccessManager(this))
{
    // Applied here so that the policy is in place before the first request leaves.
    NetworkPolicy::apply(*m_manager);
}

ApiClient::~ApiClient() = default;

// An empty URL means that no service is configured; `send` relies on this to answer offline.
QUrl ApiClient::urlFor(const ApiRequest &request)
{
    const Settings &settings = Settings::instance();
    if (!settings.hasService())
        return {};
    QUrl url = settings.apiUrl().adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    if (url.path().isEmpty())
        url.setPath(QStringLiteral("/"));
    // Version and endpoint go in as they are, so an endpoint may carry further parameters after a
    // "&". Text that can hold special characters belongs in `queryItem`, whose names and values
    // are encoded.
    QString query = request.version + QStringLiteral("&e=") + request.endpoint;
    for (const auto &[name, value] : request.query)
        query += u'&' + encoded(name) + u'=' + encoded(value);
    // Tolerant mode leaves the percent sequences made above as they are instead of encoding them a
    // second time.
    url.setQuery(query, QUrl::TolerantMode);
    return url;
}

// The caller owns the result and must keep it alive until the upload is over.
QHttpMultiPart *ApiClient::multipartFor(const ApiRequest &request)
{
    auto *multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const auto &[name, value] : request.fields) {
        QHttpPart part;
        QString quotedName = name;
        // A double quote left in the name would end the quoted value of the header early.
        quotedName.replace(u'"', QStringLiteral("%22"));
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"%1\"").arg(quotedName));
        part.setBody(value.toUtf8());
        multiPart->append(part);
    }
    for (const ApiRequest::FilePart &file : request.files) {
        QHttpPart part;
        QString quotedName = file.name;
        quotedName.replace(u'"', QStringLiteral("%22"));
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"")
                           .arg(quotedName, SafeFileName::clean(file.fileName)));
        part.setHeader(QNetworkRequest::ContentTypeHeader, file.contentType.isEmpty()
                                                              ? QStringLiteral("application/octet-stream")
                                                              : file.contentType);
        part.setBody(file.bytes);
        multiPart->append(part);
    }
    return multiPart;
}

// `done` runs once for each request, unless `context` was given and has been destroyed by then, in
// which case it is not called. Without a context it is called whatever happens to the caller, so
// it must not rely on objects that may be gone.
void ApiClient::send(const ApiRequest &request, QObject *context, Done done)
{
    QPointer<QObject> guard(context);
    // Noted now because an empty `guard` later on looks the same whether no context was given or
    // the context has died.
    const bool hasContext = context != nullptr;
    auto answer = [guard, hasContext, done = std::move(done)](const ApiReply &reply) {
        if (done && (!hasContext || guard))
            done(reply);
    };

    const QUrl url = urlFor(request);
    if (url.isEmpty()) {
        // Offline by configuration: contact nothing, answer on the next turn.
        ApiReply reply;
        reply.offline = true;
        reply.error = QStringLiteral("Hors ligne : aucun service configuré");
        QTimer::singleShot(0, this, [answer, reply] { answer(reply); });
        return;
    }

    QNetworkRequest networkRequest(url);
    QNetworkReply *networkReply = nullptr;
    switch (request.method) {
    case ApiRequest::Method::Get:
        networkReply = m_manager->get(networkRequest);
        break;
    // Only `fields` go into this body; `files` are sent by the multipart method alone.
    case ApiRequest::Method::Form: {
        QByteArray body;
        for (const auto &[name, value] : request.fields) {
            if (!body.isEmpty())
                body += '&';
            body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
        }
        // Set before `post`, which takes the request as it stands at the call.
        networkRequest.setHeader(QNetworkRequest::ContentTypeHeader,
                                 QStringLiteral("application/x-www-form-urlencoded"));
        networkReply = m_manager->post(networkRequest, body);
        break;
    }
    case ApiRequest::Method::Multipart: {
        QHttpMultiPart *multiPart = multipartFor(request);
        networkReply = m_manager->post(networkRequest, multiPart);
        // Qt reads the parts while it sends, so they must outlive this function. As a child of the
        // reply they are freed together with it.
        multiPart->setParent(networkReply);
        break;
    }
    }

    // Cut at the first "&" so that parameters carried by the endpoint do not reach the log.
    const QString endpoint = request.endpoint.section(u'&', 0, 0);
    Log::sent(QStringLiteral("[Api] %1 ?%2&e=%3").arg(QString::fromLatin1(methodName(request.method)),
                                                    request.version, endpoint));
    // Lowered again in the finished handler. The offline answer returns before this point and is
    // not counted.
    ++m_pending;

    auto elapsed = std::make_shared<QElapsedTimer>();
    elapsed->start();
    // Shared between the timers and the finished handler, which all run after this function has
    // returned. It tells an abort made by a timer from any other failure.
    auto timedOut = std::make_shared<bool>(false);
    // As a child of the reply the timer is deleted with it, so it cannot fire on a reply that no
    // longer exists.
    auto *timer = new QTimer(networkReply);
    timer->setSingleShot(true);
    const int timeoutMs = request.effectiveTimeoutMs();
    connect(timer, &QTimer::timeout, networkReply, [networkReply, timedOut] {
        *timedOut = true;
        networkReply->abort();
    });
    timer->start(timeoutMs);
    // This second limit starts when the reply's headers first arrive and covers the rest of the
    // answer. The overall timer keeps running beside it, and whichever ends first aborts the
    // request.
    if (request.answerTimeoutMs > 0) {
        auto *answerTimer = new QTimer(networkReply);
        answerTimer->setSingleShot(true);
        connect(answerTimer, &QTimer::timeout, networkReply, [networkReply, timedOut] {
            *timedOut = true;
            networkReply->abort();
        });
        connect(networkReply, &QNetworkReply::metaDataChanged, answerTimer,
                [answerTimer, ms = request.answerTimeoutMs] {
                    // The signal may come several times for one reply; a running timer is not
                    // restarted, or each signal would push the limit further away.
                    if (!answerTimer->isActive())
                        answerTimer->start(ms);
                });
    }

    connect(networkReply, &QNetworkReply::finished, this,
            [this, networkReply, answer, endpoint, elapsed, timedOut, timeoutMs] {
                // Lowered before the callback runs, so a callback that sends again does not find
                // its own finished request still counted.
                --m_pending;
                // The reply is still emitting this signal and is read below, so it is deleted
                // later, from the event loop.
                networkReply->deleteLater();
                ApiReply reply;
                const QVariant status = networkReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                // The order of these cases matters. An aborted reply may already hold a status,
                // and without this first test a cut-off body would pass for an answer. A redirect
                // carries a status as well, so it is tested before the plain one.
                if (*timedOut) {
                    reply.timedOut = true;
                    reply.error = QStringLiteral("Le serveur n'a pas répondu à temps (%1 s)")
                                      .arg(QString::number(timeoutMs / 1000.0, 'g', 3));
                    Log::warn(QStringLiteral("[Api] %1: délai dépassé après %2 ms").arg(endpoint).arg(elapsed->elapsed()));
                } else if (const std::optional<QUrl> target = NetworkPolicy::redirectOf(*networkReply)) {
                    reply.redirected = true;
                    reply.error = NetworkPolicy::redirectRefusal();
                    Log::warn(QStringLiteral("[Api] %1: redirection %2 vers %3 non suivie. %4")
                                  .arg(endpoint)
                                  .arg(status.toInt())
                                  .arg(NetworkPolicy::redirectTarget(*target), reply.error));
                } else if (status.isValid() && status.toInt() > 0) {
                    // Any HTTP status counts as an answer, 404 and 500 included: `error` stays
                    // empty and the caller must look at `status`. The network error text is used
                    // only when no status came at all.
                    reply.status = status.toInt();
                    reply.body = networkReply->readAll();
                    reply.headers = networkReply->rawHeaderPairs();
                    Log::received(QStringLiteral("[Api] %1: %2 (%3 octets, %4 ms)")
                                      .arg(endpoint)
                                      .arg(reply.status)
                                      .arg(reply.body.size())
                                      .arg(elapsed->elapsed()));
                } else {
                    reply.error = frenchError(networkReply->error());
                    Log::warn(QStringLiteral("[Api] %1: %2 (%3)").arg(endpoint, reply.error, networkReply->errorString()));
                }
                answer(reply);
            });
}
