#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// One running copy of the program per data directory. The first copy holds
// a lock in the data directory and listens on a local socket there; a later
// copy finds the lock taken, asks the running one (through that socket) to
// bring its window forward, and must then stop without touching the data.
// The lock goes with the process that held it, even one that crashed.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(const QString &dataDir, QObject *parent = nullptr);
    ~SingleInstance() override;

    enum class Claim {
        Held,          // this process is the one running copy
        OtherAnswered, // another copy runs and was asked to come forward
        OtherSilent,   // another copy holds the lock but did not answer
    };
    // Writes nothing unless the lock is free.
    Claim claim(int answerTimeoutMs = 2000);

    // Where the running copy listens: a socket file in the data directory,
    // or a name of its own when that path is too long for a socket.
    static QString serverName(const QString &dataDir);
    static QString lockFileName() { return QStringLiteral("tevo_instance.lock"); }

signals:
    // Another copy was started on the same data directory.
    void activationRequested();

private:
    void listen();

    QString m_dataDir;
    int m_lockFd = -1;
    QLocalServer *m_server = nullptr;
};
