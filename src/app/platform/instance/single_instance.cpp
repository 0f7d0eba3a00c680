/*
 * Decides by a file lock which process owns a data directory, and lets later ones call the owner
 * forward. claim() tries the lock: the winner keeps the descriptor open and starts a local server,
 * a loser connects to that server, sends one request line and waits for the answer. Both sides
 * derive the socket name from the data directory, so they meet without sharing anything else.
 */
#include "platform/instance/single_instance.h"

#include "platform/log.h"
#include "platform/own_files/own_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Both messages end in a newline because a local socket is a byte stream: the newline is what
// tells the reader that the message is complete.
const QByteArray activateRequest = QByteArrayLiteral("activate\n");
const QByteArray activateAnswer = QByteArrayLiteral("ok\n");

} // namespace

SingleInstance::SingleInstance(const QString &dataDir, QObject *parent) : QObject(parent), m_dataDir(dataDir) {}

// Closing the server removes its socket file, so this comes before the lock is let go. In the
// other order, a new owner could already be listening and lose its socket. Closing the descriptor
// releases the lock.
SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QString SingleInstance::serverName(const QString &dataDir)
{
    const QString path = QDir(dataDir).absoluteFilePath(QStringLiteral("tevo_instance.socket"));
    // Strictly less, to leave room for the final zero: where sun_path has 108 bytes, a path of 107
    // fits and one of 108 gets the digest name.
    if (QFile::encodeName(path).size() < qsizetype(sizeof(sockaddr_un::sun_path)))
        return path;
    // Too long for a socket address: a name of the directory's own, which
    // Qt places in the temporary directory.
    const QByteArray digest = QCryptographicHash::hash(QFile::encodeName(QDir(dataDir).absolutePath()),
                                                       QCryptographicHash::Sha1);
    return QStringLiteral("tevo-") + QString::fromLatin1(digest.toHex().left(24));
}

SingleInstance::Claim SingleInstance::claim(int answerTimeoutMs)
{
    // A repeated call by the owner changes nothing and starts no second server.
    if (m_lockFd >= 0)
        return Claim::Held;
    const QString lockPath = QDir(m_dataDir).filePath(lockFileName());
    // Opening an existing lock file writes nothing: the second copy leaves
    // the directory as it found it.
    const int fd =
        OwnFiles::clearForeign(lockPath, QStringLiteral("[main]")) ? OwnFiles::open(lockPath, O_RDWR | O_CREAT).fd : -1;
    if (fd < 0) {
        // A directory we cannot write to: the boxes will say so themselves.
        Log::warn(QStringLiteral("[main] Verrou d'instance impossible à créer: ") + lockPath);
        return Claim::Held;
    }
    // LOCK_NB returns at once when another process has the lock, instead of waiting for it to
    // exit. The descriptor must stay open, as the lock lasts as long as it does.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        m_lockFd = fd;
        listen();
        return Claim::Held;
    }
    ::close(fd);

    QLocalSocket socket;
    socket.connectToServer(serverName(m_dataDir));
    if (!socket.waitForConnected(answerTimeoutMs))
        return Claim::OtherSilent;
    socket.write(activateRequest);
    if (!socket.waitForBytesWritten(answerTimeoutMs))
        return Claim::OtherSilent;
    QByteArray answer;
    // The answer may arrive in pieces. The timeout applies to each wait, not to the exchange as a
    // whole.
    while (!answer.contains('\n') && socket.waitForReadyRead(answerTimeoutMs))
        answer += socket.readAll();
    socket.disconnectFromServer();
    return answer.startsWith(activateAnswer) ? Claim::OtherAnswered : Claim::OtherSilent;
}

// Called with the lock already held. If listening fails, the lock is kept and this copy runs on
// without being reachable.
void SingleInstance::listen()
{
    const QString name = serverName(m_dataDir);
    // Held lock: a socket file left there is a crashed copy's.
    QLocalServer::removeServer(name);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name)) {
        Log::warn(QStringLiteral("[main] Les autres lancements de Tevo ne pourront pas ramener cette fenêtre: ")
                  + m_server->errorString());
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                // The request gathers in a property of the socket, since "acti" and "vate\n" may
                // come as two signals. Once it holds a newline it has been dealt with, and later
                // bytes are just read and discarded below.
                if (!peer->property("tevoRequest").toByteArray().contains('\n')) {
                    const QByteArray request = peer->property("tevoRequest").toByteArray() + peer->read(64);
                    peer->setProperty("tevoRequest", request);
                    if (!request.contains('\n'))
                        return;
                    if (request.startsWith(activateRequest)) {
                        peer->write(activateAnswer);
                        // Sent before the signal, because the other copy waits for a limited time
                        // and the slots may be slow.
                        peer->flush();
                        emit activationRequested();
                    }
                }
                peer->readAll();
            });
        }
    });
}
