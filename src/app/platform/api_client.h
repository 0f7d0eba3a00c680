#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <utility>

class QHttpMultiPart;
class QNetworkAccessManager;

// One request to the service's entry point: "<TEVO_API_URL>?v1&e=<endpoint>"
// followed by the extra query items, with text fields sent as multipart
// form data, as a urlencoded form, or nothing (GET).
struct ApiRequest {
    enum class Method { Get, Multipart, Form };
    static constexpr int defaultTimeoutMs = 30000;

    QString endpoint;                 // "updates", "ventes&update=yes": taken as written
    QString version = QStringLiteral("v1");
    Method method = Method::Multipart;
    QList<std::pair<QString, QString>> query;  // values are percent-encoded
    QList<std::pair<QString, QString>> fields; // sent in this order
    // File parts of a multipart request, after the text fields.
    struct FilePart {
        QString name;
        QString fileName; // cleaned to a safe base name when sent
        QByteArray bytes;
        QString contentType; // empty: application/octet-stream
    };
    QList<FilePart> files;
    int timeoutMs = defaultTimeoutMs;          // the whole exchange
    // When above 0: once the answer has begun, its whole body must arrive
    // within this many ms (still inside the whole-exchange bound).
    int answerTimeoutMs = 0;

    static ApiRequest get(const QString &endpoint);
    static ApiRequest multipart(const QString &endpoint);
    static ApiRequest form(const QString &endpoint);
    // The envelope most endpoints take: token, shopid, device, data (JSON text).
    static ApiRequest envelope(const QString &endpoint, const QString &token, const QString &shopId,
                               const QString &device, const QByteArray &dataJson);

    ApiRequest &field(const QString &name, const QString &value);
    ApiRequest &queryItem(const QString &name, const QString &value);
    ApiRequest &timeout(int ms);
    ApiRequest &file(const QString &name, const QString &fileName, const QByteArray &bytes,
                     const QString &contentType = QString());
    // The bound for the whole exchange: the named time-out, plus time for
    // the upload that grows with the bytes of the file parts.
    int effectiveTimeoutMs() const;
};

struct ApiReply {
    int status = 0;       // HTTP status; 0 when no answer came
    QByteArray body;
    QString error;        // French; set only when no answer came
    bool offline = false; // no service configured: nothing was contacted
    bool timedOut = false;
    // The server sent the request on elsewhere: not followed, no answer.
    bool redirected = false;
    QList<std::pair<QByteArray, QByteArray>> headers; // as received, for request logs

    bool answered() const { return status > 0; }
    QString text() const { return QString::fromUtf8(body); }
};

// The one way the application talks HTTP to its service. Answers arrive on
// the UI thread; nothing is called when the given context is gone by then.
// TLS errors are never ignored: such a request fails like any other. A
// redirect is never followed and never an answer (see NetworkPolicy).
class ApiClient : public QObject
{
    Q_OBJECT
public:
    using Done = std::function<void(const ApiReply &)>;

    static ApiClient &instance();
    explicit ApiClient(QObject *parent = nullptr);
    ~ApiClient() override;

    // The request's address; empty when no service is configured.
    static QUrl urlFor(const ApiRequest &request);
    // The request's fields as multipart form data (the caller owns it).
    static QHttpMultiPart *multipartFor(const ApiRequest &request);

    void send(const ApiRequest &request, QObject *context, Done done);

    // Requests started and not answered yet (tests).
    int pendingCount() const { return m_pending; }

private:
    QNetworkAccessManager *m_manager = nullptr;
    int m_pending = 0;
};
