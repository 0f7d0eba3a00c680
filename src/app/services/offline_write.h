#pragma once

#include "models/change_queue_records.h"
#include "platform/api_client.h"
#include "platform/json.h"
#include "services/queued_uploads.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// One change of one local record, in the form the server and the queue
// ("updates") both carry it.
struct RecordChange {
    QString upid;                 // change id (decimal ms); empty: a new business id
    QString table;                // "caisse", "vente", "stock", ...
    QString action;               // "create", "update", "delete"
    QString keyp;                 // store key of the local record, as text
    Json data = Json::array();    // the row maps
    QString auteur;               // the user's token; empty: the "token" preference

    // The upid, given or made once (calling it again gives the same id).
    QString ensureUpid();
    QString effectiveAuteur() const;

    // The change map a direct request carries: no "keyp", "key" the integer 1.
    Json changeMap() const;
    // The "data" field of a direct request: a list holding changeMap().
    Json envelope() const { return Json::array({changeMap()}); }
    // The queued form.
    std::shared_ptr<AllUpdate> toUpdate() const;
};

// How one submit treats the answer.
struct OfflineWriteOptions {
    // Known reachability; when absent, the connection test runs first.
    std::optional<bool> online;
    std::function<bool(const ApiReply &reply, const Json &answer)> accept; // default: OfflineWrite::defaultAccept
    // Stores an acknowledgement ("indates") when the confirmed answer
    // names an "upid"; its inid is this text, else the change's upid.
    bool storeAcknowledgement = true;
    QString acknowledgementInid;
    // Short name used in log lines ("caisse", "vente").
    QString logName;
    // The test a kept request (one that carried files) must pass when the
    // queue sends it again; set with requireUpid().
    QueuedUploads::Test keptRequestTest = QueuedUploads::Test::Default;
    // The change carries the whole record and, once confirmed, its writer
    // takes the changes of that record queued before it out of the queue:
    // it may go out ahead of them.
    bool supersedesQueued = false;

    // The answer must also be a JSON object holding "upid".
    OfflineWriteOptions &requireUpid();

    static OfflineWriteOptions withOnline(bool reachable)
    {
        OfflineWriteOptions options;
        options.online = reachable;
        return options;
    }
};

// The one offline-first path every writer takes once its record is written
// locally. The change is queued in "updates" first, in the same turn as the
// records it carries, so that a stop at any instant leaves both or neither
// (see WriteJournal). It then goes out on its own when the service can be
// reached, unless an earlier change of the same record still waits in the
// queue or a push is running; the service's confirmation takes it out of the
// queue. Otherwise it waits there and the queue's push sends it in its turn:
// the service receives the changes of a record in the order they were made. The very same change is queued at
// most once; a later change of the same record is queued after it. A change
// is never lost because the screen that started it has closed, and one that
// came with files keeps them until it is sent (QueuedUploads). Only a
// confirmation (the default test, or the writer's own) counts as sent.
class OfflineWrite
{
public:
    enum class Outcome {
        Sent,   // the server confirmed it
        Queued, // offline, refused or failed: waiting in "updates"
        Lost,   // could not even be queued (the queue box failed); logged
        NotKept // the turn that wrote it could not reach the disk: its
                // records and this change were taken back, nothing sent
    };

    struct Result {
        Outcome outcome = Outcome::Queued;
        ApiReply reply;           // status 0 when nothing was sent
        Json answer;              // the answer parsed as JSON (null when it is not JSON)
        bool sent() const { return outcome == Outcome::Sent; }
        // Whether the records this change carries are still written here:
        // false means the action is undone and the user must make it again.
        bool kept() const { return outcome != Outcome::NotKept; }
    };

    // Whether an answer confirms the change. The default: status 200 and a
    // JSON answer that does not say it failed (see answerSaysFailed), never
    // an HTML page.
    using Accept = std::function<bool(const ApiReply &reply, const Json &answer)>;

    using Options = OfflineWriteOptions;

    using Done = std::function<void(const Result &)>;

    // `request` is the complete request that carries the change (its data
    // field is usually change.envelope()). `done` runs on the UI thread once,
    // unless `context` is gone by then; the queueing does not depend on it.
    // Nothing is sent, and `done` does not run, before the records written
    // so far and the queued change are past their commit point (the end of
    // the turn, WriteJournal): a turn the disk refused gives Outcome::NotKept,
    // so that no screen says "done" of what was taken back.
    static void submit(RecordChange change, ApiRequest request, QObject *context, Done done, Options options = {});

    // Appends the change to "updates" unless the very same change (upid,
    // table, keyp, action and rows) is already there: a later change of the
    // same record goes after the earlier one. False only when the write
    // failed.
    static bool queue(const RecordChange &change);

    // Queues a change made earlier that comes back (one set aside, offered
    // again) where it belongs: ahead of the first queued change of the same
    // records made after it, with everything from there kept in its order
    // behind it, so that it neither overwrites a newer change at the service
    // nor goes before an older one. With no such change it is appended as by
    // queue(). False only when the write failed, and then the queue is as it
    // was; should the moved changes' old places fail to go, they stand twice
    // (the later copy last), never fewer.
    static bool queueInItsTurn(const RecordChange &change);

    // Earlier versions kept a change whose request was on its way in the data
    // directory's "envois_en_cours/" folder instead of the queue. At start-up,
    // each change still there is queued (once) and its file removed; returns
    // how many were queued.
    static int recoverInFlight();
    static QString inFlightFolder();

    // What a screen says when the change could not even be kept for later
    // (Outcome::Lost): never that it will be sent.
    static QString lostMessage();
    // What a screen says for Outcome::NotKept: the store's own words.
    static QString notKeptMessage();

    // The service has taken these changes from this device: their ids are
    // kept among the acknowledgements ("indates"), so that a pull that
    // brings one back (a service that leaves nothing out) applies it no
    // second time, and the next pull tells the service they are held.
    static void rememberSent(const QStringList &upids);

    static bool defaultAccept(const ApiReply &reply, const Json &answer);
    // The default test, and the answer is a JSON object holding "upid".
    static bool acceptsUpid(const ApiReply &reply, const Json &answer);
    // An answer that says the change was not taken: `success` false, `status`
    // 0 or "error", an `error` member that is set, or a bare false or 0.
    static bool answerSaysFailed(const Json &answer);
    // A web page (an error page of a proxy or of the server) rather than data.
    static bool isHtmlPage(const ApiReply &reply);

    // The answer body as JSON, after the usual clean-up of stray output
    // around it; null when it is not JSON.
    static Json parseAnswer(const ApiReply &reply);
};
