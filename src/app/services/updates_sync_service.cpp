#include "services/updates_sync_service.h"

#include "common/internet_helper.h"
#include "common/session/session.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/api_client.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/change_identity.h"
#include "services/offline_write.h"
#include "services/queued_uploads.h"
#include "services/refusal_counts.h"
#include "services/shop_change_cleanup.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

Json keyJson(const StoreKey &key)
{
    if (key.isInteger())
        return Json(static_cast<qint64>(key.integer()));
    return Json(JsonText::toStd(key.text()));
}

Json changeMap(const AllUpdate &update, const StoreKey &key)
{
    Json map = Json::object();
    map["upid"] = JsonText::toStd(update.upid.value_or(QString()));
    map["auteur"] = JsonText::toStd(update.auteur.value_or(QString()));
    map["table"] = JsonText::toStd(update.table.value_or(QString()));
    map["action"] = JsonText::toStd(update.action.value_or(QString()));
    map["data"] = update.dataJson();
    map["key"] = keyJson(key);
    map["keyp"] = JsonText::toStd(update.keyp.value_or(QString()));
    return map;
}

} // namespace

UpdatesSyncService &UpdatesSyncService::instance()
{
    static UpdatesSyncService *service = new UpdatesSyncService();
    return *service;
}

UpdatesSyncService::UpdatesSyncService(QObject *parent) : QObject(parent) {}

void UpdatesSyncService::flush(QObject *context, std::function<void(Outcome)> done)
{
    Waiter waiter{QPointer<QObject>(context), context != nullptr, std::move(done)};
    if (m_running) {
        // Never the same queue twice at once: wait for the running flush.
        m_startedDuringRun = true;
        m_next.append(std::move(waiter));
        return;
    }
    if (m_directSends > 0) {
        // A change on its way alone is still queued: its answer first.
        m_startAfterDirect = true;
        m_next.append(std::move(waiter));
        return;
    }
    m_current.append(std::move(waiter));
    run();
}

void UpdatesSyncService::beginDirectSend()
{
    ++m_directSends;
}

void UpdatesSyncService::endDirectSend()
{
    if (m_directSends > 0)
        --m_directSends;
    if (m_directSends > 0 || m_running || !m_startAfterDirect)
        return;
    m_startAfterDirect = false;
    m_current = std::exchange(m_next, {});
    run();
}

QString UpdatesSyncService::setAsideMessage(int count)
{
    return count > 1
               ? QStringLiteral("%1 modifications refusées par le serveur ont été mises de côté sur cet appareil ; "
                                "les suivantes sont envoyées. Renvoyez-les depuis Paramètres › Options › "
                                "Modifications non envoyées, ou signalez-le à votre gérant.")
                     .arg(count)
               : QStringLiteral("Une modification refusée par le serveur a été mise de côté sur cet appareil ; "
                                "les suivantes sont envoyées. Renvoyez-la depuis Paramètres › Options › "
                                "Modifications non envoyées, ou signalez-le à votre gérant.");
}

void UpdatesSyncService::flush(const PushOptions &options, QObject *context, std::function<void(Outcome)> done)
{
    if (!m_running)
        m_options = options;
    flush(context, std::move(done));
}

void UpdatesSyncService::run()
{
    m_lastStatus = 0;
    m_lastError.clear();
    m_running = true;
    const Preferences &prefs = Preferences::instance();
    const std::optional<QString> token = CurrentSession::token(prefs);
    const std::optional<QString> shopId = CurrentSession::shopId(prefs);
    if (!token || !shopId || shopId->isEmpty()) {
        QMetaObject::invokeMethod(this, [this] { finish(Outcome::NoSession); }, Qt::QueuedConnection);
        return;
    }
    InternetHelper::instance().hasConnection(this, [this, token = *token, shopId = *shopId](bool connected) {
        if (!connected) {
            finish(Outcome::Offline);
            return;
        }
        send(token, shopId);
    });
}

void UpdatesSyncService::send(const QString &token, const QString &shopId)
{
    StoreResult<TypedBox<AllUpdate>> box = Boxes::getUpdates();
    if (!box) {
        finish(Outcome::Failed);
        return;
    }
    const QList<StoreKey> keys = box.value().keys();
    if (keys.isEmpty()) {
        finish(Outcome::NothingToSend);
        return;
    }
    // What this flush sends: the queue as it is now, in its order. Changes
    // queued meanwhile wait for the next flush.
    auto run = std::make_shared<Run>();
    run->token = token;
    run->shopId = shopId;
    run->options = m_options.value_or(PushOptions{QString(), QString(), m_timeoutMs});
    run->anyKept = QueuedUploads::count() > 0;
    for (const StoreKey &key : keys) {
        if (std::shared_ptr<AllUpdate> update = box.value().get(key))
            run->pending.emplace_back(key, update);
    }
    if (run->pending.empty()) {
        finish(Outcome::NothingToSend);
        return;
    }
    sendNext(run);
}

// One step of a flush: the next change that came with files goes alone,
// through its own request; the run of plain changes before the next such
// change goes in one request. A step that is not confirmed ends the flush
// with everything from there still queued, so the order is kept.
void UpdatesSyncService::sendNext(const std::shared_ptr<Run> &run)
{
    if (run->pending.empty()) {
        finish(Outcome::Sent);
        return;
    }
    std::optional<QueuedUploads::Kept> kept;
    if (run->anyKept)
        kept = QueuedUploads::find(*run->pending.front().second);
    if (kept) {
        const Entry entry = run->pending.front();
        run->pending.erase(run->pending.begin());
        run->alone = false;
        const QueuedUploads::Test test = kept->test;
        ApiClient::instance().send(kept->request, this, [this, run, entry, test](const ApiReply &reply) {
            m_lastStatus = reply.timedOut ? 408 : reply.status;
            m_lastError = reply.error;
            noteSessionRefusal(reply);
            const Json answer = OfflineWrite::parseAnswer(reply);
            const bool accepted = test == QueuedUploads::Test::Upid ? OfflineWrite::acceptsUpid(reply, answer)
                                                                    : OfflineWrite::defaultAccept(reply, answer);
            if (!accepted) {
                // A change with files is never set aside: its files could
                // not be offered again. It holds the queue until it is taken.
                run->said = updates_sync_service::whatTheServiceSaid(reply, answer);
                notConfirmed(run, QList<Entry>{entry}, false, reply.answered() ? Outcome::Refused : Outcome::Failed);
                return;
            }
            QueuedUploads::drop(*entry.second);
            confirmed(run, QList<Entry>{entry});
        });
        return;
    }

    QList<Entry> batch;
    Json data = Json::array();
    while (!run->pending.empty()) {
        const Entry &entry = run->pending.front();
        if (!batch.isEmpty() && (run->alone || (run->anyKept && QueuedUploads::find(*entry.second))))
            break;
        data.push_back(changeMap(*entry.second, entry.first));
        batch.append(entry);
        run->pending.erase(run->pending.begin());
    }
    run->alone = false;
    // The run's own id names its first request; a further one gets a fresh id.
    const QString upid = run->options.upid.isEmpty() || run->requests > 0 ? BusinessId::nextText() : run->options.upid;
    ++run->requests;
    ApiRequest request = ApiRequest::multipart(QStringLiteral("updates"))
                             .field(QStringLiteral("token"), run->token)
                             .field(QStringLiteral("shopid"), run->shopId)
                             .field(QStringLiteral("upid"), upid)
                             .field(QStringLiteral("data"), JsonText::dumpText(data))
                             .timeout(run->options.limitMs);
    if (!run->options.device.isEmpty())
        request.field(QStringLiteral("device"), run->options.device);
    ApiClient::instance().send(request, this, [this, run, batch](const ApiReply &reply) {
        m_lastStatus = reply.timedOut ? 408 : reply.status;
        m_lastError = reply.error;
        noteSessionRefusal(reply);
        // A time-out counts as 408: the queue stays for the next attempt.
        if (reply.status != 200) {
            notConfirmed(run, batch, false, reply.answered() ? Outcome::Refused : Outcome::Failed);
            return;
        }
        // Only an answer that reads and does not say it failed takes the
        // changes out of the queue: an error page or a refusal keeps them.
        const Json answer = OfflineWrite::parseAnswer(reply);
        if (!OfflineWrite::defaultAccept(reply, answer)) {
            Log::warn(QStringLiteral("⚠️ [Updates] Envoi des modifications non confirmé par le serveur, elles restent en attente"));
            // Only an answer that reads and says so is the service refusing
            // them; a page of a proxy or a broken body says nothing of them.
            const bool refused = !OfflineWrite::isHtmlPage(reply) && OfflineWrite::answerSaysFailed(answer);
            run->said = updates_sync_service::whatTheServiceSaid(reply, answer);
            notConfirmed(run, batch, refused, Outcome::Refused);
            return;
        }
        confirmed(run, batch);
    });
}

void UpdatesSyncService::noteSessionRefusal(const ApiReply &reply)
{
    // The queue stays as it is; only a new sign-in lets it go.
    if (reply.status != 401)
        return;
    Log::warn(QStringLiteral("⚠️ [Updates] Session refusée par le serveur (401): les modifications restent en attente"));
    emit sessionRefused();
}

QString UpdatesSyncService::sessionRefusedMessage()
{
    return QStringLiteral("Votre session a expiré : reconnectez-vous pour que les modifications en attente "
                          "soient envoyées.");
}

namespace updates_sync_service {

QString identity(const AllUpdate &update)
{
    return update.upid.value_or(QString()) + QChar(0x1f) + update.table.value_or(QString()) + QChar(0x1f)
           + update.keyp.value_or(QString()) + QChar(0x1f) + update.action.value_or(QString());
}

bool sameRecord(const AllUpdate &a, const AllUpdate &b)
{
    return ChangeIdentity::sameRecord(ChangeIdentity::of(a), ChangeIdentity::of(b));
}

} // namespace updates_sync_service

QString updates_sync_service::whatTheServiceSaid(const ApiReply &reply, const Json &answer)
{
    if (answer.is_object()) {
        for (const char *name : {"message", "error", "erreur", "msg"}) {
            const auto it = answer.find(name);
            if (it != answer.end() && it->is_string() && !it->get<std::string>().empty())
                return JsonText::toQString(it->get<std::string>()).left(300);
        }
    }
    const QString body = reply.text().trimmed();
    if (!body.isEmpty())
        return body.left(300);
    return reply.error;
}

void UpdatesSyncService::confirmed(const std::shared_ptr<Run> &run, const QList<Entry> &batch)
{
    if (!removeSent(batch)) {
        finish(Outcome::Failed);
        return;
    }
    QStringList sent;
    for (const Entry &entry : batch) {
        RefusalCounts::forget(updates_sync_service::identity(*entry.second));
        sent << entry.second->upid.value_or(QString());
    }
    OfflineWrite::rememberSent(sent);
    if (run->refused && !run->retrying) {
        // The service takes a change of another record: the refused one
        // goes alone once more, to learn whether the refusal is its own.
        run->retrying = true;
        run->pending.insert(run->pending.begin(), *run->refused);
        run->alone = true;
        sendNext(run);
        return;
    }
    if (run->retrying) {
        run->retrying = false;
        run->refused.reset();
        if (run->probesRefused) {
            // A change refused as a probe still waits: the changes behind
            // it stay behind it, until the next push.
            finish(Outcome::Refused);
            return;
        }
    }
    sendNext(run);
}

void UpdatesSyncService::notConfirmed(const std::shared_ptr<Run> &run, const QList<Entry> &batch,
                                      bool refusedByService, Outcome outcome)
{
    if (!refusedByService || batch.isEmpty()) {
        finish(outcome);
        return;
    }
    if (run->retrying) {
        // Refused again while the service took a change behind it: this
        // refusal is the change's own, and only such refusals count.
        const Entry head = *std::exchange(run->refused, std::nullopt);
        run->retrying = false;
        const int refusals = RefusalCounts::add(updates_sync_service::identity(*head.second));
        Log::warn(QStringLiteral("⚠️ [Updates] Modification %1 (%2) refusée par le serveur alors que les suivantes "
                                 "passent (%3 fois)")
                      .arg(head.second->table.value_or(QString()), head.second->action.value_or(QString()))
                      .arg(refusals));
        if (refusals < refusalsBeforeSetAside) {
            // The service takes other changes: it is tried alone again now.
            run->refused = head;
            run->retrying = true;
            run->pending.insert(run->pending.begin(), head);
            run->alone = true;
            sendNext(run);
            return;
        }
        if (!setAside(*run, head)) {
            finish(Outcome::Failed);
            return;
        }
        if (run->probesRefused) {
            finish(Outcome::Refused);
            return;
        }
        sendNext(run);
        return;
    }
    if (run->refused) {
        // The probe is refused too: another one, of yet another record.
        ++run->probesRefused;
        run->held.append(batch.first());
        if (run->probesRefused >= probesPerPush || !probe(run)) {
            finish(outcome);
            return;
        }
        sendNext(run);
        return;
    }
    if (batch.size() > 1) {
        // One of them is refused: the first is tried alone, the rest follow.
        for (auto it = batch.crbegin(); it != batch.crend(); ++it)
            run->pending.insert(run->pending.begin(), *it);
        run->alone = true;
        sendNext(run);
        return;
    }
    const Entry &head = batch.first();
    Log::warn(QStringLiteral("⚠️ [Updates] Modification %1 (%2) refusée par le serveur")
                  .arg(head.second->table.value_or(QString()), head.second->action.value_or(QString())));
    // Whether the service takes anything: the next change of another record
    // goes alone. The changes of the same record stay behind the refused one.
    run->refused = head;
    run->held = {head};
    run->probesRefused = 0;
    if (!probe(run)) {
        finish(outcome);
        return;
    }
    sendNext(run);
}

bool UpdatesSyncService::probe(const std::shared_ptr<Run> &run)
{
    auto next = std::find_if(run->pending.begin(), run->pending.end(), [&run](const Entry &entry) {
        return std::none_of(run->held.cbegin(), run->held.cend(), [&entry](const Entry &held) {
            return updates_sync_service::sameRecord(*entry.second, *held.second);
        });
    });
    if (next == run->pending.end())
        return false;
    const Entry chosen = *next;
    run->pending.erase(next);
    run->pending.insert(run->pending.begin(), chosen);
    run->alone = true;
    return true;
}

bool UpdatesSyncService::setAside(const Run &run, const Entry &entry)
{
    QString path;
    if (!ShopChangeCleanup::setAside(QList<std::shared_ptr<AllUpdate>>{entry.second}, run.shopId, &path, run.said))
        return false;
    QueuedUploads::drop(*entry.second);
    if (!removeSent(QList<Entry>{entry}))
        return false;
    RefusalCounts::forget(updates_sync_service::identity(*entry.second));
    Log::warn(QStringLiteral("⚠️ [Updates] Modification %1 (%2) refusée %3 fois, mise de côté dans %4")
                  .arg(entry.second->table.value_or(QString()), entry.second->action.value_or(QString()))
                  .arg(refusalsBeforeSetAside)
                  .arg(path));
    emit changesSetAside(1, path);
    return true;
}

bool UpdatesSyncService::removeSent(const QList<std::pair<StoreKey, std::shared_ptr<AllUpdate>>> &sent)
{
    StoreResult<TypedBox<AllUpdate>> queue = Boxes::getUpdates();
    if (!queue)
        return false;
    QList<StoreKey> done;
    for (const auto &[key, update] : sent) {
        // A record put under that key meanwhile is another change.
        if (queue.value().get(key) == update)
            done.append(key);
    }
    return queue.value().removeAll(done).ok();
}

void UpdatesSyncService::finish(Outcome outcome)
{
    m_options.reset();
    const QList<Waiter> waiters = std::exchange(m_current, {});
    for (const Waiter &waiter : waiters) {
        if (waiter.done && (!waiter.hasContext || waiter.context))
            waiter.done(outcome);
    }
    emit finished(outcome);

    if (m_startedDuringRun && outcome == Outcome::Sent) {
        // Changes queued while the request was out go now, in one request.
        m_startedDuringRun = false;
        m_current = std::exchange(m_next, {});
        run();
        return;
    }
    // A failed flush is not retried at once: those who joined share its end.
    m_startedDuringRun = false;
    m_running = false;
    const QList<Waiter> joined = std::exchange(m_next, {});
    for (const Waiter &waiter : joined) {
        if (waiter.done && (!waiter.hasContext || waiter.context))
            waiter.done(outcome);
    }
}

void sendPendingUpdatesToServer()
{
    UpdatesSyncService::instance().flush();
}
