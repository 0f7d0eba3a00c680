/*
 * Carries out one incremental synchronisation at a time and answers everyone who asked for it. A
 * run passes from the connection check to the gate, the push of the change queue, the pull from
 * the stored cursor, the decoding on a worker and the apply, each stage starting the next from a
 * callback. The members hold the state of the one current run, which is why a second request joins
 * instead of starting its own. Once started, a run ends through finish(), by way of succeed() or
 * fail(), which gives back the gate and calls the waiting callers.
 */
#include "services/sync/incremental_sync.h"

#include "common/internet_helper.h"
#include "common/json_decode.h"
#include "common/request_helpers.h"
#include "common/session/session.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/sync/sync_element_loop.h"
#include "services/sync/sync_exchange.h"
#include "services/sync/sync_gate.h"
#include "services/updates_sync_service.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QTimer>
#include <memory>
#include <utility>

IncrementalSync &IncrementalSync::instance()
{
    // Held by pointer and not deleted, so its destructor does not run among the static destructors
    // at program exit.
    static IncrementalSync *sync = new IncrementalSync();
    return *sync;
}

IncrementalSync::IncrementalSync(QObject *parent) : QObject(parent), m_client(new SyncHttpClient(this)) {}

// A caller that joins a run gets that run's result, and its own instanceId is not used: the push
// keeps the id of the call that started the run. An empty done is accepted and simply not called.
void IncrementalSync::performSync(qint64 instanceId, QObject *context, Done done)
{
    // A QPointer turns null when its object is destroyed, so hasContext is needed to tell a caller
    // that gave no context (still answered) from one whose context has gone (dropped).
    m_waiters.append({QPointer<QObject>(context), context != nullptr, std::move(done)});
    if (m_running)
        return; // joins the run under way
    if (SyncGate::instance().holder() == SyncGate::Holder::Full) {
        // The full resynchronisation rebuilds everything anyway.
        QTimer::singleShot(0, this, [this] {
            const QList<Waiter> waiters = std::exchange(m_waiters, {});
            for (const Waiter &w : waiters) {
                if (w.done && (!w.hasContext || w.context))
                    w.done(QString());
            }
        });
        return;
    }
    m_running = true;
    m_instanceId = instanceId;
    run();
}

void IncrementalSync::run()
{
    const Preferences &prefs = Preferences::instance();
    // Missing values become empty strings, which the callback below tests before anything is sent.
    // The pull uses these copies, so a session changed during the push does not affect this run.
    m_token = CurrentSession::token(prefs).value_or(QString());
    m_shopId = CurrentSession::shopId(prefs).value_or(QString());
    m_device = getDeviceInfoForRequest();
    InternetHelper::instance().hasConnection(this, [this](bool connected) {
        if (m_token.isEmpty() || m_shopId.isEmpty()) {
            fail(QStringLiteral("Missing required data: token or shopid"));
            return;
        }
        if (!connected) {
            fail(QStringLiteral("No internet connection"));
            return;
        }
        // The holder may have changed since performSync looked at it, as the connection check
        // answers through a callback. A refused entry counts as a success, and finish() leaves the
        // gate alone because it tests for the Incremental holder first.
        if (!SyncGate::instance().tryEnter(SyncGate::Holder::Incremental)) {
            succeed();
            return;
        }
        StoreResult<TypedBox<AllUpdate>> queue = Boxes::getUpdates();
        // A queue that cannot be opened is treated like an empty one: the push is skipped and the
        // pull still takes place.
        if (!queue || queue.value().isEmpty()) {
            pull();
            return;
        }
        UpdatesSyncService::PushOptions options;
        options.upid = QString::number(m_instanceId);
        options.device = m_device;
        options.limitMs = pushLimitMs;
        UpdatesSyncService::instance().flush(options, this, [this](UpdatesSyncService::Outcome outcome) {
            const UpdatesSyncService &service = UpdatesSyncService::instance();
            // Another status leaves the queue as it is and the run goes on;
            // a request that could not be sent at all ends it.
            if (outcome == UpdatesSyncService::Outcome::Failed && service.lastStatus() == 0 &&
                !service.lastError().isEmpty()) {
                fail(service.lastError());
                return;
            }
            pull();
        });
    });
}

void IncrementalSync::pull()
{
    if (m_paymentsLoader)
        m_paymentsLoader();
    const Json acknowledgements = SyncExchange::acknowledgementList();
    StoreResult<TypedBox<AllLast>> lasts = Boxes::getLasts();
    // Must come before currentCursor() is read below. Only a box that opened and is empty gets the
    // starting cursor; one that failed to open is not written to.
    if (lasts && lasts.value().isEmpty())
        SyncExchange::appendCursor(QStringLiteral("0"));
    const QString cursor = SyncExchange::currentCursor();

    ApiRequest request = ApiRequest::multipart(QStringLiteral("indates"))
                             .field(QStringLiteral("token"), m_token)
                             .field(QStringLiteral("shopid"), m_shopId)
                             .field(QStringLiteral("data"), JsonText::dumpText(acknowledgements));
    if (!m_device.isEmpty())
        request.field(QStringLiteral("device"), m_device);
    request.field(QStringLiteral("lastid"), cursor);
    m_client->post(request, {m_pullLimitMs, m_pullLimitMs}, {}, [this](const SyncHttpClient::Result &result) {
        using Failure = SyncHttpClient::Failure;
        int status = result.status;
        // Both timeouts go on as HTTP 408, so the reply check decides what they mean, as it does
        // for a status sent by the server. Other transport failures have no status to judge and
        // end the run here.
        if (result.failure == Failure::SendTimeout || result.failure == Failure::ReadTimeout)
            status = 408;
        else if (result.failure != Failure::None) {
            fail(result.error);
            return;
        }
        check(status, result.body);
    });
}

namespace incremental_sync {

// The reply as the worker leaves it: its check, then its elements, or why
// it has none (a text that does not decode, a shape without a list).
struct CheckedReply {
    SyncExchange::IncrementalCheck check;
    std::optional<Json> elements;
    QString error;
};

// Runs on a worker, so it uses only its arguments and touches no member of IncrementalSync. When
// the check is Fail or Quiet the elements stay unset without an error, hence the caller must look
// at check.kind before it reads them.
std::shared_ptr<CheckedReply> checkAndDecode(int status, const QString &body)
{
    auto reply = std::make_shared<CheckedReply>();
    reply->check = SyncExchange::checkIncrementalReply(status, body);
    if (reply->check.kind != SyncExchange::IncrementalCheck::Decode)
        return reply;
    // Moves the text out of the reply, so the reply handed back does not keep the raw text next to
    // the decoded elements.
    JsonDecoded decoded = decodeJsonInIsolate(std::exchange(reply->check.text, QString()));
    if (!decoded.ok()) {
        reply->error = decoded.error;
        return reply;
    }
    reply->elements = SyncExchange::incrementalElements(std::move(*decoded.value), &reply->error);
    return reply;
}

} // namespace incremental_sync

void IncrementalSync::check(int status, const QString &body)
{
    using incremental_sync::CheckedReply;
    // The reply's check reads the whole text (a large pull's tens of
    // megabytes), its decoding and the list taken out of it more: all on a
    // worker, handed back whole; from then on the run applies without a break.
    auto *watcher = new QFutureWatcher<std::shared_ptr<CheckedReply>>(this);
    // Connected before setFuture, so a worker that finishes at once cannot be missed. The watcher
    // is a child of this object and frees itself after delivering its one result.
    connect(watcher, &QFutureWatcher<std::shared_ptr<CheckedReply>>::finished, this, [this, watcher] {
        watcher->deleteLater();
        const std::shared_ptr<CheckedReply> reply = watcher->result();
        if (reply->check.kind == SyncExchange::IncrementalCheck::Fail) {
            fail(reply->check.message);
            return;
        }
        if (reply->check.kind == SyncExchange::IncrementalCheck::Quiet) {
            succeed();
            return;
        }
        apply(std::move(reply->elements), reply->error);
    });
    watcher->setFuture(QtConcurrent::run(incremental_sync::checkAndDecode, status, body));
}

void IncrementalSync::apply(std::optional<Json> elements, const QString &error)
{
    // An unset optional means no list could be obtained and fails the run, whereas an empty list
    // below means there was nothing new and succeeds.
    if (!elements) {
        Log::error(QStringLiteral("Erreur lors du traitement des données: ") + error);
        fail(error);
        return;
    }
    if (elements->empty()) {
        succeed();
        return;
    }
    Log::ok(QStringLiteral("Données reçues: %1 éléments").arg(elements->size()));
    auto indexes = std::make_shared<SyncIndexes>();
    if (QString failed; !indexes->build(&failed)) {
        Log::error(QStringLiteral("Erreur lors du traitement des données: ") + failed);
        fail(failed);
        return;
    }
    auto shared = std::make_shared<const Json>(std::move(*elements));
    auto *loop = new SyncElementLoop(this);
    SyncElementLoop::Options options;
    options.kind = SyncRunKind::Incremental;
    options.instanceId = QString::number(m_instanceId);
    options.progress = [this](int applied, int received) { emit applyProgress(applied, received); };
    m_applying = true;
    emit applyProgress(0, int(shared->size()));
    // The loop gets only a raw pointer to the indexes; the shared pointer captured by this
    // callback is what keeps them alive until it ends. The loop is released with deleteLater
    // because it is the one calling.
    loop->start(shared, indexes.get(), options, [this, loop, indexes](const SyncElementLoop::Summary &summary) {
        loop->deleteLater();
        QString storeError = summary.storeError;
        // Only past what was applied: a skipped element is pulled again.
        if (!summary.cursorId.isEmpty()) {
            // Compared as numbers, since as text "99" would sort after "100". With a current
            // cursor of 120, a summary at 135 is due and stored, while one at 120 is not and skips
            // advanceCursor.
            const bool due = SyncExchange::cursorNumber(summary.cursorId)
                             > SyncExchange::cursorNumber(SyncExchange::currentCursor());
            if (due && !SyncExchange::advanceCursor(summary.cursorId)) {
                Log::error(QStringLiteral("SYNC Dashboard: Curseur de synchronisation non enregistré"));
                // An error met while storing elements came first and is the one reported; the
                // cursor's error only fills an empty place.
                if (storeError.isEmpty())
                    storeError = QStringLiteral("curseur non enregistré");
            } else {
                // Reached both when the cursor was advanced and when it was not due, but not when
                // storing it failed.
                Preferences::instance().setString(QStringLiteral("lastID"), summary.cursorId);
            }
        }
        if (!storeError.isEmpty()) {
            // What could not be kept is pulled again by the next run.
            fail(SyncExchange::storeFailureMessage(storeError));
            return;
        }
        Log::ok(QStringLiteral("Synchronisation terminée avec succès"));
        succeed();
    });
}

void IncrementalSync::finish(const QString &error)
{
    // A run can fail before it enters the gate, for instance without a connection, so the holder
    // is tested to avoid releasing a gate held by the full resynchronisation.
    if (SyncGate::instance().holder() == SyncGate::Holder::Incremental)
        SyncGate::instance().leave(SyncGate::Holder::Incremental);
    m_running = false;
    // The closing 0, 0 is emitted only if apply() had begun to report progress, and the exchange
    // resets the flag for the next run.
    if (std::exchange(m_applying, false))
        emit applyProgress(0, 0);
    // The list is emptied and m_running already cleared before the callbacks, so a done that calls
    // performSync again can start a fresh run instead of joining the ended one or changing the
    // list being walked.
    const QList<Waiter> waiters = std::exchange(m_waiters, {});
    for (const Waiter &w : waiters) {
        if (w.done && (!w.hasContext || w.context))
            w.done(error);
    }
}
