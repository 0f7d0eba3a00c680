/*
 * Fetches the signed-in user's shop list from the service and keeps it as JSON text under one
 * preference key, from which getShops() reads it back without the network. The reply goes through
 * its checks one after another and is decoded through a future before anything is written, so a
 * refused reply leaves the stored text alone. Each way out of the load, good or bad, calls the
 * same finish closure once. The caller therefore learns that the load is over, not whether it
 * worked; the reason goes to the log.
 */
#include "services/shops_storage.h"

#include "common/json_decode.h"
#include "platform/api_client.h"
#include "platform/log.h"
#include "platform/preferences.h"

#include <QFutureWatcher>
#include <QPointer>

namespace {
const QString shopsListKey = QStringLiteral("shops_list");

void ignored(const QString &reason)
{
    Log::warn(QStringLiteral("[ShopsStorage] Liste des boutiques inchangée: ") + reason);
}
} // namespace

void ShopsStorage::loadFromServer(const QString &token, QObject *context, std::function<void()> done, int timeout)
{
    QPointer<QObject> guard(context);
    // A null guard alone can't tell "no context given" from "context destroyed since", so the
    // first case is remembered here. Without it, done would never run for callers that pass no
    // context.
    const bool hasContext = context != nullptr;
    auto finish = [guard, hasContext, done = std::move(done)] {
        if (done && (!hasContext || guard))
            done();
    };
    if (token.isEmpty()) {
        finish();
        return;
    }
    const ApiRequest request =
        ApiRequest::get(QStringLiteral("configs")).queryItem(QStringLiteral("token"), token).timeout(timeout);
    ApiClient::instance().send(request, nullptr, [finish](const ApiReply &reply) {
        if (!reply.answered()) {
            Log::warn(QStringLiteral("Erreur chargement shops depuis serveur: ") +
                      (reply.timedOut ? QStringLiteral("Timeout") : reply.error));
            finish();
            return;
        }
        if (reply.status != 200) {
            ignored(QStringLiteral("statut ") + QString::number(reply.status));
            finish();
            return;
        }
        const QString body = reply.text().trimmed();
        if (body.isEmpty()) {
            ignored(QStringLiteral("réponse vide"));
            finish();
            return;
        }
        // JSON text can't begin with '<', so this catches a web page served with status 200 before
        // it reaches the decoder.
        if (body.startsWith(u'<')) {
            ignored(QStringLiteral("réponse HTML"));
            finish();
            return;
        }
        if (!isJsonDepthSafe(body)) {
            ignored(QStringLiteral("réponse trop imbriquée"));
            finish();
            return;
        }
        auto *watcher = new QFutureWatcher<JsonDecoded>();
        QObject::connect(watcher, &QFutureWatcher<JsonDecoded>::finished, watcher, [watcher, finish] {
            watcher->deleteLater();
            const JsonDecoded decoded = watcher->result();
            if (!decoded.ok()) {
                ignored(decoded.error);
                finish();
                return;
            }
            const Json &list = *decoded.value;
            if (!Preferences::instance().setString(shopsListKey, JsonText::dumpText(list))) {
                Log::warn(QStringLiteral("Erreur chargement shops depuis serveur: ") +
                          Preferences::instance().errorString());
                finish();
                return;
            }
            Log::ok(QStringLiteral("Shops chargés depuis le serveur et stockés en local (%1 boutiques)")
                        .arg(list.size()));
            finish();
        });
        // Set after the connection is made, so that a future that finishes quickly can't be
        // missed. The watcher has no parent and frees itself in its finished handler.
        watcher->setFuture(decodeJsonListInWorker(body));
    });
}

// Missing, empty, too deeply nested, unparsable or non-array text all give an empty list, so a
// caller can't tell these cases apart. Elements that aren't objects are skipped: [{"a":1}, {}, 3]
// gives one shop.
QList<Json> ShopsStorage::getShops()
{
    QList<Json> shops;
    const std::optional<QString> stored = Preferences::instance().getString(shopsListKey);
    if (!stored || stored->isEmpty() || !isJsonDepthSafe(*stored))
        return shops;
    const std::optional<Json> list = JsonText::parse(*stored);
    if (!list || !list->is_array())
        return shops;
    for (const Json &element : *list) {
        if (element.is_object() && !element.empty())
            shops.append(element);
    }
    return shops;
}
