#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

// Sends the whole change queue (box "updates") in one request outside a
// synchronisation, and deletes from the queue only what the server took.
// One flush at a time: a start while one runs waits for it; when that one
// succeeded, changes queued meanwhile go in one more request.
class UpdatesSyncService : public QObject
{
    Q_OBJECT
public:
    enum class Outcome { Sent, NothingToSend, NoSession, Offline, Refused, Failed };
    static constexpr int timeoutMs = 15000;

    static UpdatesSyncService &instance();
    explicit UpdatesSyncService(QObject *parent = nullptr);

    // `done` (when given) runs on the UI thread once the flush this start
    // belongs to has ended, unless `context` is gone by then.
    void flush(QObject *context = nullptr, std::function<void(Outcome)> done = {});
    bool isRunning() const { return m_running; }

    void setTimeoutMsForTesting(int ms) { m_timeoutMs = ms; }

signals:
    void finished(UpdatesSyncService::Outcome outcome);

private:
    struct Waiter {
        QPointer<QObject> context;
        bool hasContext = false;
        std::function<void(Outcome)> done;
    };

    void run();
    void send(const QString &token, const QString &shopId);
    void finish(Outcome outcome);

    bool m_running = false;
    QList<Waiter> m_current;
    QList<Waiter> m_next;
    bool m_startedDuringRun = false;
    int m_timeoutMs = timeoutMs;
};

// The library-level entry the kitchen-order paths call right after queueing
// a change; never waits, never fails.
void sendPendingUpdatesToServer();
