#pragma once

#include "models/change_queue_records.h"
#include "platform/api_client.h"
#include "platform/json.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Sends the whole change queue (box "updates") outside a synchronisation, in
// one request (a change that came with files goes through its own request,
// see QueuedUploads), and deletes from the queue only what the server
// confirmed: an answer that reads and does not say it failed.
// One flush at a time: a start while one runs waits for it; when that one
// succeeded, changes queued meanwhile go in one more request. A start while
// a change goes out on its own (OfflineWrite) waits for its answer.
//
// A request the service refuses is sent again as its first change alone, so
// that one change it will never take is found. Refused alone, that change
// waits while the next change of another record goes alone; when the service
// takes that one, the refused change goes alone once more. Only a refusal
// then is the change's own: it is counted on disk (RefusalCounts), and at
// `refusalsBeforeSetAside` such refusals the change is set aside in
// "modifications_non_envoyees/" with what the service said (never deleted,
// offered again by SetAsideChanges) and the changes behind it go. A service
// that refuses whole pushes counts against no change.
class UpdatesSyncService : public QObject
{
    Q_OBJECT
public:
    enum class Outcome { Sent, NothingToSend, NoSession, Offline, Refused, Failed };
    static constexpr int timeoutMs = 15000;
    static constexpr int refusalsBeforeSetAside = 3;
    // Changes of other records tried alone, in one push, to learn whether
    // the service takes anything.
    static constexpr int probesPerPush = 3;

    // What the synchronisation runs send with their push: their screen
    // instance id as `upid`, the device field and their own time limit.
    struct PushOptions {
        QString upid;       // empty: a fresh id
        QString device;     // sent when not empty
        int limitMs = UpdatesSyncService::timeoutMs;
    };

    static UpdatesSyncService &instance();
    explicit UpdatesSyncService(QObject *parent = nullptr);

    // `done` (when given) runs on the UI thread once the flush this start
    // belongs to has ended, unless `context` is gone by then.
    void flush(QObject *context = nullptr, std::function<void(Outcome)> done = {});
    // The same with the run's options (a flush already running is joined).
    void flush(const PushOptions &options, QObject *context, std::function<void(Outcome)> done);
    bool isRunning() const { return m_running; }
    // The last flush's answer: its HTTP status (408 when it timed out, 0
    // without an answer) and, without an answer, the French error.
    int lastStatus() const { return m_lastStatus; }
    QString lastError() const { return m_lastError; }

    void setTimeoutMsForTesting(int ms) { m_timeoutMs = ms; }

    // A change going out on its own: no push starts until it has its answer.
    void beginDirectSend();
    void endDirectSend();

    // What the user is told when a refused change was set aside.
    static QString setAsideMessage(int count);
    // What the user is told when the service no longer takes the session.
    static QString sessionRefusedMessage();

signals:
    void finished(UpdatesSyncService::Outcome outcome);
    // Changes the service keeps refusing were set aside into `path`.
    void changesSetAside(int count, const QString &path);
    // The service refused the session's token (401): the queue waits for a
    // new sign-in.
    void sessionRefused();

private:
    struct Waiter {
        QPointer<QObject> context;
        bool hasContext = false;
        std::function<void(Outcome)> done;
    };

    struct Run {
        QString token;
        QString shopId;
        PushOptions options;
        std::vector<std::pair<StoreKey, std::shared_ptr<AllUpdate>>> pending;
        int requests = 0;
        bool anyKept = false; // some queued change came with files
        bool alone = false;   // the next request carries one change only
        // The change refused alone, while a change of another record is
        // tried alone; `retrying` once that one passed and it goes again.
        std::optional<std::pair<StoreKey, std::shared_ptr<AllUpdate>>> refused;
        bool retrying = false;
        // The refused change and the probes refused after it.
        QList<std::pair<StoreKey, std::shared_ptr<AllUpdate>>> held;
        int probesRefused = 0;
        QString said; // what the service answered to the last refused request
    };
    using Entry = std::pair<StoreKey, std::shared_ptr<AllUpdate>>;

    void run();
    void send(const QString &token, const QString &shopId);
    void sendNext(const std::shared_ptr<Run> &run);
    bool removeSent(const QList<std::pair<StoreKey, std::shared_ptr<AllUpdate>>> &sent);
    // What follows a request that was not confirmed; `refusedByService` when
    // the service answered that it does not take it.
    void notConfirmed(const std::shared_ptr<Run> &run, const QList<Entry> &batch, bool refusedByService,
                      Outcome outcome);
    void confirmed(const std::shared_ptr<Run> &run, const QList<Entry> &batch);
    bool setAside(const Run &run, const Entry &entry);
    // Puts the next change of a record not held first; false when none.
    bool probe(const std::shared_ptr<Run> &run);
    void finish(Outcome outcome);
    void noteSessionRefusal(const ApiReply &reply);

    bool m_running = false;
    QList<Waiter> m_current;
    QList<Waiter> m_next;
    bool m_startedDuringRun = false;
    int m_timeoutMs = timeoutMs;
    std::optional<PushOptions> m_options;
    int m_lastStatus = 0;
    QString m_lastError;
    int m_directSends = 0;
    bool m_startAfterDirect = false;
};

namespace updates_sync_service {
// A queued change's own name (change id, table, record key and action).
QString identity(const AllUpdate &update);
// What the service said of a refused request, short, for the user.
QString whatTheServiceSaid(const ApiReply &reply, const Json &answer);
} // namespace updates_sync_service

// The library-level entry the kitchen-order paths call right after queueing
// a change; never waits, never fails.
void sendPendingUpdatesToServer();
