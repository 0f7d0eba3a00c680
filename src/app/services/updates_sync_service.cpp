#include "services/updates_sync_service.h"

#include "common/internet_helper.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/api_client.h"
#include "platform/preferences.h"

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
    m_current.append(std::move(waiter));
    run();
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
    const std::optional<QString> token = prefs.getString(QStringLiteral("token"));
    const std::optional<QString> shopId = prefs.getString(QStringLiteral("shopid"));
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
    // What was sent, by key and by object: only these leave the queue.
    auto sent = std::make_shared<std::vector<std::pair<StoreKey, std::shared_ptr<AllUpdate>>>>();
    Json data = Json::array();
    for (const StoreKey &key : keys) {
        std::shared_ptr<AllUpdate> update = box.value().get(key);
        if (!update)
            continue;
        data.push_back(changeMap(*update, key));
        sent->emplace_back(key, update);
    }
    if (sent->empty()) {
        finish(Outcome::NothingToSend);
        return;
    }

    const PushOptions options = m_options.value_or(PushOptions{QString(), QString(), m_timeoutMs});
    ApiRequest request = ApiRequest::multipart(QStringLiteral("updates"))
                             .field(QStringLiteral("token"), token)
                             .field(QStringLiteral("shopid"), shopId)
                             .field(QStringLiteral("upid"), options.upid.isEmpty() ? BusinessId::nextText() : options.upid)
                             .field(QStringLiteral("data"), JsonText::dumpText(data))
                             .timeout(options.limitMs);
    if (!options.device.isEmpty())
        request.field(QStringLiteral("device"), options.device);
    ApiClient::instance().send(request, this, [this, sent](const ApiReply &reply) {
        m_lastStatus = reply.timedOut ? 408 : reply.status;
        m_lastError = reply.error;
        // A time-out counts as 408: the queue stays for the next attempt.
        if (reply.status != 200) {
            finish(reply.answered() ? Outcome::Refused : Outcome::Failed);
            return;
        }
        StoreResult<TypedBox<AllUpdate>> queue = Boxes::getUpdates();
        if (!queue) {
            finish(Outcome::Failed);
            return;
        }
        QList<StoreKey> done;
        for (const auto &[key, update] : *sent) {
            // A record put under that key meanwhile is another change.
            if (queue.value().get(key) == update)
                done.append(key);
        }
        const StoreStatus removed = queue.value().removeAll(done);
        finish(removed.ok() ? Outcome::Sent : Outcome::Failed);
    });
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
