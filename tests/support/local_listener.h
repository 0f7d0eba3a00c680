#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

// A bare HTTP listener on 127.0.0.1 that gives every request it receives
// the same answer, and keeps what it received: for what the stand-in
// service cannot be made to do (answer with a redirect, be another host).
class LocalListener : public QObject
{
public:
    LocalListener();

    // Every later request gets this status, these extra header lines and body.
    void answer(int status, const QByteArray &body, const QList<QByteArray> &headerLines = {});
    // A redirect with `status` to `target`, with `body` (a forged answer).
    void redirectTo(int status, const QUrl &target, const QByteArray &body = {});

    QUrl url(const QString &path = QStringLiteral("/api/")) const;
    quint16 port() const { return m_server.serverPort(); }
    bool isListening() const { return m_server.isListening(); }

    // Each request whole, as received (request line, headers, body).
    QList<QByteArray> received() const { return m_received; }

private:
    void serve(QTcpSocket *socket);

    QTcpServer m_server;
    QByteArray m_answer;
    QList<QByteArray> m_received;
};
