#pragma once

#include "platform/json.h"

#include <QProcess>
#include <QStringList>
#include <QString>
#include <QUrl>
#include <memory>

// Starts the stand-in service of tests/service (node server.js) on
// 127.0.0.1, waits for the port it chose, and stops it when destroyed.
class StandInService
{
public:
    StandInService();
    ~StandInService();

    // Port 0 lets the service choose; a fixed port restarts it where it was.
    bool start(quint16 port = 0);
    // More arguments for server.js on the next start (e.g. --ping-interval 300).
    void setExtraArguments(const QStringList &arguments) { m_extraArguments = arguments; }
    void stop();
    // SIGSTOP / SIGCONT: a service that stops answering without closing.
    void pause();
    void resume();

    bool isRunning() const;
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>/"
    QUrl baseUrl() const;
    QString errorString() const { return m_error; }

    // Test-only routes of the service.
    Json requests();                       // every request received so far
    bool seed(const Json &state);          // merges into the in-memory state
    bool reset();                          // forgets state and requests

    // A plain blocking request for tests (GET when body is empty).
    struct Reply {
        int status = 0;
        QByteArray body;
        QString error;
    };
    Reply get(const QString &pathAndQuery, int timeoutMs = 5000);
    Reply postJson(const QString &path, const Json &body, int timeoutMs = 5000);

private:
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_error;
    QByteArray m_stderr;
    QStringList m_extraArguments;
};
