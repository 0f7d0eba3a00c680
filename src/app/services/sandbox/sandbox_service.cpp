/*
 * Keeps the trial mode of each shop as flags in the preferences, and takes a shop from trial to
 * live. Going live is a chain of callbacks: the queued changes are flushed, the server is asked to
 * erase its test data, then clearLocalData() empties the device and turns the mode off. The order
 * matters, since each step relies on what the one before has delivered or erased. The outcome
 * travels in result structs, and a caller that has gone away stops the final callback, not the
 * work. Without a current shop, the flag methods do nothing and the mode reads as off.
 */
#include "services/sandbox/sandbox_service.h"

#include "common/internet_helper.h"
#include "common/json_decode.h"
#include "common/request_helpers.h"
#include "common/session/session.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "models/boxes.h"
#include "platform/api_client.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/queued_uploads.h"
#include "services/shop_change_cleanup.h"
#include "services/updates_sync_service.h"

#include <QPointer>
#include <QTimer>

namespace {

// Read when a request is built, so a value set by a test applies to the next reset, not to one
// already sent.
int &currentResetTimeoutMs()
{
    static int ms = SandboxService::resetTimeoutMs;
    return ms;
}

// The flags are kept per shop: for shop "12" this gives "sandbox_active_12". The banner refreshes
// on the common "sandbox_" prefix, so a new flag needs it as well.
QString activeKey(const QString &shop) { return QStringLiteral("sandbox_active_") + shop; }
QString liveKey(const QString &shop) { return QStringLiteral("sandbox_live_") + shop; }
QString newShopKey(const QString &shop) { return QStringLiteral("sandbox_new_shop_") + shop; }
QString startedKey(const QString &shop) { return QStringLiteral("sandbox_started_at_") + shop; }

// Accepts the forms in which a success may be written: true, 1, 1.0 or "1". Anything else is a
// failure, including 2, null and the text "true".
bool isSuccessStatus(const Json &value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number_integer())
        return value.get<qint64>() == 1;
    if (value.is_number_float())
        return value.get<double>() == 1.0;
    if (value.is_string())
        return value.get_ref<const std::string &>() == "1";
    return false;
}

// An absent or null message gives nothing, which lets the caller fall back on its own sentence
// with value_or().
std::optional<QString> messageOf(const std::optional<Json> &answer)
{
    if (!answer)
        return std::nullopt;
    const auto it = answer->find("message");
    if (it == answer->end() || it->is_null())
        return std::nullopt;
    return JsonText::textOf(*answer, "message");
}

// For the log: sales 3 and tables 2 give "{sales: 3, tables: 2}", and no counts give "{}".
QString countsText(const SandboxCounts &counts)
{
    QStringList parts;
    for (const auto &[key, count] : counts)
        parts << key + QStringLiteral(": ") + QString::number(count);
    return u'{' + parts.join(QStringLiteral(", ")) + u'}';
}

// The answer map; nothing when the body is not a JSON object.
std::optional<Json> answerMap(const QByteArray &body)
{
    // The nesting is checked on the raw bytes, before the parser builds a tree from them.
    if (!isJsonDepthSafe(body))
        return std::nullopt;
    std::optional<Json> parsed = JsonText::parse(body);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return parsed;
}

// Removes the listed keys, then the shop's vente_/caisse_/stock_ keys. Stops
// at the first write that fails (what was removed stays removed).
void clearSandboxPreferences(const std::optional<QString> &shopId)
{
    Preferences &prefs = Preferences::instance();
    // These keys carry no shop id, so they are removed whichever shop goes live.
    QStringList keys = {
        QStringLiteral("vente_tabs"), QStringLiteral("vente_current_tab_index"),
        QStringLiteral("pending_last_commande"), QStringLiteral("unseen_table_order_vtids"),
        QStringLiteral("synced_commandepublic_order_ids"), QStringLiteral("handled_commandepublic_order_ids"),
    };
    if (shopId && !shopId->isEmpty()) {
        // The underscore keeps shops apart: for shop "12", "stock_x_12" ends with "_12" while
        // "stock_x_112" does not. The sandbox flags end the same way but start with none of the
        // three prefixes, so they survive for the steps that follow.
        const QString suffix = u'_' + *shopId;
        for (const QString &key : prefs.keys()) {
            if (key.endsWith(suffix) && (key.startsWith(u"vente_") || key.startsWith(u"caisse_") ||
                                         key.startsWith(u"stock_")))
                keys << key;
        }
    }
    for (const QString &key : keys) {
        // A key that is not there is skipped, so it cannot pass for a failed removal. A real
        // failure is logged and not reported to the caller, which goes on with the switch to live.
        if (prefs.contains(key) && !prefs.remove(key)) {
            Log::warn(QStringLiteral("[Sandbox] Erreur prefs: ") + prefs.errorString());
            return;
        }
    }
}

// The local part of going live; the error text (French) when it failed.
// What can fail before anything is removed is done first: reaching every
// box, and keeping aside the changes the push could not deliver (a shop
// edit is no test data), so that such a failure leaves the device as it was.
std::optional<QString> clearLocalData(const std::optional<QString> &shopId)
{
    // Opened before anything else: if the queue cannot be read, nobody can tell which changes are
    // still unsent, so the wipe does not begin.
    StoreResult<TypedBox<AllUpdate>> queue = Boxes::getUpdates();
    if (!queue)
        return QStringLiteral("Les données de test n'ont pas pu être effacées de cet appareil : la file des "
                              "modifications est illisible. Rien n'a été effacé.");
    // Stays empty when the queue is empty, as there is then nothing to set aside.
    QString setAsidePath;
    if (!queue.value().isEmpty() &&
        !ShopChangeCleanup::setAside(queue.value().values(), shopId.value_or(QString()), &setAsidePath))
        return QStringLiteral("Les modifications non envoyées n'ont pas pu être mises de côté : rien n'a été "
                              "effacé. Réessayez une fois connecté.");
    const Boxes::ClearResult cleared = Boxes::clearTransactionalBusinessData();
    if (!cleared.ok) {
        Log::error(QStringLiteral("[Sandbox] Box %1: %2").arg(cleared.box, cleared.error));
        if (!cleared.removedAnything) {
            // The queue is still there: a copy set aside would be sent twice.
            ShopChangeCleanup::discardSetAside(setAsidePath);
            return QStringLiteral("Les données de test n'ont pas pu être effacées de cet appareil (%1). Rien n'a été "
                                  "effacé.")
                .arg(cleared.box);
        }
        // After a partial wipe the copy set aside is kept, because the queue itself may be among
        // what has gone. The live flag is not written and the trial mode is not turned off, so the
        // user can start again.
        return QStringLiteral("L'effacement des données de test s'est arrêté en cours de route (%1) : une partie a "
                              "été effacée. Relancez la mise en service.")
            .arg(cleared.box);
    }
    // The files kept for the queued changes went aside with them.
    if (!QueuedUploads::clear())
        Log::warn(QStringLiteral("[Sandbox] Envois en attente non effacés: ") + QueuedUploads::folder());
    clearSandboxPreferences(shopId);
    ShopChangeCleanup::clearRuntimeCaches(true);
    // The shop known when the operation began comes first; the current one is asked for only when
    // there was none.
    const std::optional<QString> shop = shopId ? shopId : SandboxService::currentShopId();
    if (shop) {
        Preferences &prefs = Preferences::instance();
        // The live flag is written before the new-shop flag is removed, and a failure of either
        // returns before deactivate(). The new-shop flag is tested first, so that its absence is
        // not taken for an error.
        if (!prefs.setBool(liveKey(*shop), true) ||
            (prefs.contains(newShopKey(*shop)) && !prefs.remove(newShopKey(*shop))))
            return QStringLiteral("Les données de test ont été effacées, mais la boutique n'a pas pu être marquée "
                                  "en service sur cet appareil : ") +
                   prefs.errorString();
    }
    // Comes last, so that the banner and isActive() do not report the end of the trial while a
    // step can still fail.
    SandboxService::deactivate();
    return std::nullopt;
}

} // namespace

// Sums the counts taken before the wipe, so it tells how many records were there to erase; without
// counts it is 0.
qint64 SandboxResetResult::totalRecords() const
{
    qint64 total = 0;
    for (const auto &entry : counts)
        total += entry.second;
    return total;
}

// A shop id made of blanks counts as no shop, which keeps the flag methods from writing keys that
// end in an empty id.
std::optional<QString> SandboxService::currentShopId()
{
    const QString shop = CurrentSession::shopId().value_or(QString()).trimmed();
    if (shop.isEmpty())
        return std::nullopt;
    return shop;
}

bool SandboxService::isActive()
{
    const std::optional<QString> shop = currentShopId();
    if (!shop)
        return false;
    const Preferences &prefs = Preferences::instance();
    const std::optional<bool> active = prefs.getBool(activeKey(*shop));
    // The live flag matters when no explicit choice is stored: it then hides the new-shop default.
    // With new-shop true and no active flag, the answer is true without the live flag and false
    // with it. An explicit active flag wins in both cases.
    if (prefs.getBool(liveKey(*shop)).value_or(false))
        return active.value_or(false);
    if (active)
        return *active;
    return prefs.getBool(newShopKey(*shop)).value_or(false);
}

// Overwrites all four flags of the shop: an earlier live mark is dropped and the start time begins
// again, unlike enable(), which keeps an existing start time.
void SandboxService::enableForNewShop(const QString &shopId)
{
    Preferences &prefs = Preferences::instance();
    prefs.setBool(newShopKey(shopId), true);
    prefs.remove(liveKey(shopId));
    prefs.setBool(activeKey(shopId), true);
    prefs.setInt(startedKey(shopId), Clock::millis());
    Log::write(QStringLiteral("🧪 [Sandbox] Mode essai activé par défaut pour nouvelle boutique ") + shopId);
}

void SandboxService::ensureDefaultForNewShop()
{
    const std::optional<QString> shop = currentShopId();
    if (!shop)
        return;
    const Preferences &prefs = Preferences::instance();
    // Applies the default once. The mere presence of the active flag is enough to stop here, even
    // when it is false, so a trial the user has turned off is not switched on again.
    if (prefs.getBool(liveKey(*shop)).value_or(false) || prefs.contains(activeKey(*shop)) ||
        !prefs.getBool(newShopKey(*shop)).value_or(false))
        return;
    enableForNewShop(*shop);
}

void SandboxService::enable()
{
    const std::optional<QString> shop = currentShopId();
    if (!shop)
        return;
    Preferences &prefs = Preferences::instance();
    prefs.setBool(activeKey(*shop), true);
    // Enabling a trial that is already running must not move its start, so the time is written
    // only when none is stored.
    if (!prefs.getInt(startedKey(*shop)))
        prefs.setInt(startedKey(*shop), Clock::millis());
    Log::write(QStringLiteral("🧪 [Sandbox] Activé pour shop ") + *shop);
}

void SandboxService::deactivate()
{
    const std::optional<QString> shop = currentShopId();
    if (!shop)
        return;
    Preferences &prefs = Preferences::instance();
    // Stored as false rather than removed: without the key, isActive() could fall back on the
    // new-shop flag and report the trial as on. The start time does go, so the next enable()
    // counts from its own moment.
    prefs.setBool(activeKey(*shop), false);
    prefs.remove(startedKey(*shop));
    Log::ok(QStringLiteral("[Sandbox] Désactivé pour shop ") + *shop);
}

// Gives nothing without a current shop or once deactivate() has removed the time.
std::optional<QDateTime> SandboxService::startedAt()
{
    const std::optional<QString> shop = currentShopId();
    if (!shop)
        return std::nullopt;
    const std::optional<qint64> ms = Preferences::instance().getInt(startedKey(*shop));
    if (!ms)
        return std::nullopt;
    return Dates::fromMillis(*ms);
}

SandboxCounts SandboxService::previewCounts()
{
    SandboxCounts counts;
    const Json all = Boxes::transactionalDataCounts();
    // A count that is not an integer is shown as 0, so that one odd entry does not cost the whole
    // preview.
    for (auto it = all.begin(); it != all.end(); ++it)
        counts.append({JsonText::toQString(it.key()), it->is_number_integer() ? it->get<qint64>() : 0});
    return counts;
}

// The keys are those of the counts. One without a label here is returned unchanged, so a new kind
// of record still shows up under its raw name.
QString SandboxService::labelForCountKey(const QString &key)
{
    static const QList<QPair<QString, QString>> labels = {
        {QStringLiteral("products"), QStringLiteral("Produits")},
        {QStringLiteral("sales"), QStringLiteral("Ventes & opérations")},
        {QStringLiteral("saleItems"), QStringLiteral("Lignes de vente")},
        {QStringLiteral("stockEntries"), QStringLiteral("Mouvements stock")},
        {QStringLiteral("stockMovements"), QStringLiteral("Historique stock")},
        {QStringLiteral("inventories"), QStringLiteral("Inventaires")},
        {QStringLiteral("inventoryGroups"), QStringLiteral("Groupes inventaire")},
        {QStringLiteral("cashSessions"), QStringLiteral("Sessions caisse")},
        {QStringLiteral("invoices"), QStringLiteral("Factures")},
        {QStringLiteral("contacts"), QStringLiteral("Clients / contacts")},
        {QStringLiteral("tables"), QStringLiteral("Tables")},
        {QStringLiteral("returns"), QStringLiteral("Retours")},
        {QStringLiteral("notifications"), QStringLiteral("Notifications")},
        {QStringLiteral("pendingSync"), QStringLiteral("Sync en attente")},
    };
    for (const auto &[name, label] : labels) {
        if (name == key)
            return label;
    }
    return key;
}

void SandboxService::resetServerData(const QString &confirmation, QObject *context,
                                     std::function<void(const SandboxServerResetResult &)> done)
{
    QPointer<QObject> guard(context);
    // A QPointer is null both when no context was given and when the context has been destroyed.
    // This flag tells them apart: without a context `done` runs regardless, with one it runs only
    // while that object lives.
    const bool hasContext = context != nullptr;
    auto answer = [guard, hasContext, done = std::move(done)](const SandboxServerResetResult &result) {
        if (done && (!hasContext || guard))
            done(result);
    };
    const QString token = CurrentSession::token().value_or(QString()).trimmed();
    const QString shopId = CurrentSession::shopId().value_or(QString()).trimmed();
    if (token.isEmpty() || shopId.isEmpty()) {
        SandboxServerResetResult result;
        result.message = QStringLiteral("Session invalide (token ou boutique manquant)");
        // Answers from the event loop, so that `done` does not run before this call has returned.
        QTimer::singleShot(0, &InternetHelper::instance(), [answer, result] { answer(result); });
        return;
    }
    // The caller's context is not passed on here or to send(); its life is checked at the moment
    // of answering, so its end does not cancel a reset under way.
    InternetHelper::instance().hasConnection(nullptr, [answer, token, shopId, confirmation](bool connected) {
        if (!connected) {
            SandboxServerResetResult result;
            result.message = QStringLiteral("Pas de connexion internet — reset serveur ignoré");
            result.offline = true;
            answer(result);
            return;
        }
        const ApiRequest request = ApiRequest::multipart(QStringLiteral("sandboxReset"))
                                       .field(QStringLiteral("token"), token)
                                       .field(QStringLiteral("shopid"), shopId)
                                       .field(QStringLiteral("confirm_name"), confirmation.trimmed())
                                       .field(QStringLiteral("action"), QStringLiteral("reset"))
                                       .field(QStringLiteral("device"), getDeviceInfoForRequest())
                                       .timeout(currentResetTimeoutMs());
        ApiClient::instance().send(request, nullptr, [answer](const ApiReply &reply) {
            SandboxServerResetResult result;
            // Set as soon as a request has gone out, even if no answer comes back.
            // clearTestDataAndGoLive() then treats a timeout as a failure and keeps the local
            // data, since what the server did is unknown.
            result.attempted = true;
            if (!reply.answered()) {
                Log::error(QStringLiteral("[Sandbox] Reset serveur: ") + reply.error);
                result.message = reply.error;
                answer(result);
                return;
            }
            const std::optional<Json> map = answerMap(reply.body);
            const std::optional<QString> message = messageOf(map);
            // HTTP 200 alone proves nothing: the body must also be a JSON object whose status
            // passes isSuccessStatus().
            if (reply.status == 200 && map && map->contains("status") && isSuccessStatus((*map)["status"])) {
                result.success = true;
                result.message = message;
                const auto deleted = map->find("deleted");
                SandboxCounts counts;
                if (deleted != map->end() && deleted->is_object()) {
                    for (auto it = deleted->begin(); it != deleted->end(); ++it) {
                        bool ok = false;
                        // Counts may come as text or as numbers, so both go through text: "12" and
                        // " 12 " give 12, while "abc" or an empty text gives 0 and the entry is
                        // kept.
                        const qint64 count = (it->is_string() ? JsonText::toQString(it->get<std::string>())
                                                              : JsonText::dumpText(*it))
                                                 .trimmed()
                                                 .toLongLong(&ok);
                        counts.append({JsonText::toQString(it.key()), ok ? count : 0});
                    }
                    // Filled only when the answer holds a "deleted" object, so a result without it
                    // differs from one where nothing was deleted.
                    result.deleted = counts;
                }
                Log::ok(QStringLiteral("[Sandbox] Reset serveur OK: ") + countsText(counts));
                answer(result);
                return;
            }
            // Without a message from the server, a refusal under HTTP 200 and an HTTP error get
            // different sentences; the second one names the status.
            if (reply.status == 200)
                result.message = message.value_or(QStringLiteral("Le serveur a refusé la réinitialisation"));
            else
                result.message = message.value_or(QStringLiteral("Erreur serveur (%1)").arg(reply.status));
            answer(result);
        });
    });
}

void SandboxService::clearTestDataAndGoLive(const QString &confirmation, QObject *context,
                                            std::function<void(const SandboxResetResult &)> done)
{
    QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    // Counted now, because once the wipe is done there is nothing left to count. The shop is taken
    // at the same moment and serves the whole chain.
    const SandboxCounts counts = previewCounts();
    const std::optional<QString> shopId = currentShopId();
    auto finish = [guard, hasContext, done = std::move(done)](const SandboxResetResult &result) {
        if (done && (!hasContext || guard))
            done(result);
    };
    // The local wipe must happen even when the caller has gone away.
    auto afterServer = [finish, counts, shopId](const SandboxServerResetResult &server) {
        SandboxResetResult result;
        result.counts = counts;
        result.server = server;
        // Offline nothing is erased: with the pull cursor cleared, the
        // next synchronisation would bring the server's test data back.
        if (server.offline) {
            result.error = SandboxService::offlineRefusalMessage();
        } else if (!server.attempted || server.success) {
            if (const std::optional<QString> error = clearLocalData(shopId)) {
                Log::error(QStringLiteral("[Sandbox] Reset local échoué: ") + *error);
                result.error = *error;
            } else {
                Log::write(QStringLiteral("🧹 [Sandbox] Reset local terminé (%1 enregistrements)").arg(result.totalRecords()));
                result.success = true;
            }
        } else {
            result.error = server.message.value_or(QStringLiteral("Échec du reset serveur"));
        }
        finish(result);
    };
    // The queue goes first, as at sign-out: what the service takes is not
    // erased with the test data (a shop edit), and the test sales reach the
    // service before its reset removes them.
    UpdatesSyncService::instance().flush(nullptr, [confirmation, afterServer](UpdatesSyncService::Outcome) {
        // No context is given, so `afterServer` runs even if the caller has gone; `finish` alone
        // checks whether the caller is still there.
        resetServerData(confirmation, nullptr, afterServer);
    });
}

QString SandboxService::offlineRefusalMessage()
{
    return QStringLiteral("Hors ligne : rien n'a été effacé. Connectez-vous pour passer en réel, sinon les "
                          "données de test du serveur reviendraient à la prochaine synchronisation.");
}

void SandboxService::setResetTimeoutMsForTesting(int ms)
{
    currentResetTimeoutMs() = ms;
}
