/*
 * A small HTTP server on the loopback address that gives one prepared answer to whatever it
 * receives and records each full request. The answer is read when a request completes, so a test
 * can change it between requests.
 */
#include "support/local_listener.h"

#include <QTcpSocket>

LocalListener::LocalListener()
{
    answer(200, "{}");
    QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            serve(socket);
    });
    // No port is given, so the system picks a free one; `url()` reads it back.
    m_server.listen(QHostAddress::LocalHost);
}

void LocalListener::answer(int status, const QByteArray &body, const QList<QByteArray> &headerLines)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " Answer\r\n";
    for (const QByteArray &line : headerLines)
        head += line + "\r\n";
    head += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
            + "\r\nConnection: close\r\n\r\n";
    m_answer = head + body;
}

void LocalListener::redirectTo(int status, const QUrl &target, const QByteArray &body)
{
    answer(status, body, {"Location: " + target.toEncoded()});
}

QUrl LocalListener::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

void LocalListener::serve(QTcpSocket *socket)
{
    // A request may come in several reads; the buffer collects them and lives as long as its
    // socket.
    auto *buffer = new QByteArray;
    QObject::connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
        *buffer += socket->readAll();
        const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
        if (headEnd < 0 || socket->property("answered").toBool())
            return;
        qsizetype length = 0;
        for (const QByteArray &line : buffer->left(headEnd).split('\n')) {
            if (line.trimmed().toLower().startsWith("content-length:"))
                length = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
        // Waits for the whole body: a head ending at 100 with length 5 needs 109 bytes.
        if (buffer->size() < headEnd + 4 + length)
            return;
        // Marks the socket so that late bytes cannot record or answer twice.
        socket->setProperty("answered", true);
        m_received.append(*buffer);
        socket->write(m_answer);
        // Qt closes only after the pending answer is written.
        socket->disconnectFromHost();
    });
}
