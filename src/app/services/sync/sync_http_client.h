#pragma once

#include "platform/api_client.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// The HTTP client of a synchronisation run: the pull's answer arrives as a
// stream of chunks (with progress), under a limit until the headers and a
// limit for the body. Closing the client makes its requests in flight fail.
class SyncHttpClient : public QObject
{
    Q_OBJECT
public:
    enum class Failure { None, Offline, SendTimeout, SendError, ReadTimeout, ReadError, Closed };

    struct Limits {
        int headersMs = 0; // 0: no limit
        int bodyMs = 0;
    };

    struct Result {
        Failure failure = Failure::None;
        int status = 0;
        QString body;           // decoded as UTF-8 across chunk boundaries
        qint64 bytes = 0;
        qint64 elapsedMs = 0;   // since the body began
        QString error;          // French, with a failure
    };

    // bytes received so far and the announced size (-1 when unknown).
    using Progress = std::function<void(qint64 bytes, qint64 expected)>;
    using Done = std::function<void(const Result &)>;

    explicit SyncHttpClient(QObject *parent = nullptr);
    ~SyncHttpClient() override;

    void post(const ApiRequest &request, const Limits &limits, Progress progress, Done done);
    void close();
    bool isClosed() const { return m_closed; }

private:
    QNetworkAccessManager *m_manager = nullptr;
    QList<QPointer<QNetworkReply>> m_replies;
    bool m_closed = false;
};
