#include "services/shop_change_cleanup.h"

#include "common/change_notifiers.h"
#include "common/product_image_cache.h"
#include "models/boxes.h"
#include "platform/image_cache/network_image_cache.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "services/updates_sync_service.h"
#include "ui/navigator.h"

#include <QDateTime>
#include <QDir>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <array>

namespace {

struct Hooks {
    ShopChangeCleanup::Step tableOrdersClear;
    ShopChangeCleanup::Step networkImageCacheClear;
    std::array<std::function<void()>, 5> rootResets;
};

Hooks &hooks()
{
    static Hooks h;
    return h;
}

// Removes `key`; false (and the log line) when the store could not be written.
bool removePreference(Preferences &prefs, const QString &key)
{
    if (!prefs.contains(key) || prefs.remove(key))
        return true;
    Log::warn(QStringLiteral("[ShopChangeCleanup] Erreur prefs: ") + prefs.errorString());
    return false;
}

QString clearNetworkImages()
{
    return NetworkImageCache::instance().clear();
}

void runStep(const ShopChangeCleanup::Step &step, const QString &logPrefix)
{
    if (!step)
        return;
    QString error;
    try {
        error = step();
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("erreur inconnue");
    }
    if (!error.isEmpty())
        Log::warn(logPrefix + error);
}

Json queueRow(const AllUpdate &update)
{
    Json row = Json::object();
    row["upid"] = JsonText::toStd(update.upid.value_or(QString()));
    row["table"] = JsonText::toStd(update.table.value_or(QString()));
    row["keyp"] = JsonText::toStd(update.keyp.value_or(QString()));
    row["data"] = update.dataJson();
    row["auteur"] = JsonText::toStd(update.auteur.value_or(QString()));
    row["action"] = JsonText::toStd(update.action.value_or(QString()));
    return row;
}

// The changes that could not be sent are written to their own file, named
// after the shop they belong to, so that nobody sends them to another shop
// and nothing is dropped.
void setAside(const QList<std::shared_ptr<AllUpdate>> &records, const QString &shopId)
{
    Json rows = Json::array();
    for (const auto &record : records) {
        if (record)
            rows.push_back(queueRow(*record));
    }
    if (rows.empty())
        return;
    QString cleanShop = shopId;
    cleanShop.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")));
    if (cleanShop.isEmpty())
        cleanShop = QStringLiteral("sans_boutique");
    const QString dir = ShopChangeCleanup::setAsideDir();
    const QString path = QDir(dir).filePath(
        QStringLiteral("boutique_%1_%2.json").arg(cleanShop).arg(QDateTime::currentMSecsSinceEpoch()));
    QSaveFile file(path);
    if (!QDir().mkpath(dir) || !file.open(QIODevice::WriteOnly) || file.write(JsonText::dump(rows)) < 0 ||
        !file.commit()) {
        Log::error(QStringLiteral("[ShopChangeCleanup] %1 modification(s) non envoyée(s) n'ont pas pu être mises de côté: %2")
                       .arg(rows.size())
                       .arg(file.errorString()));
        return;
    }
    Log::warn(QStringLiteral("[ShopChangeCleanup] %1 modification(s) non envoyée(s) mise(s) de côté dans %2")
                  .arg(rows.size())
                  .arg(path));
}

void restoreQueue(const QList<std::shared_ptr<AllUpdate>> &records, const QString &shopId)
{
    if (records.isEmpty())
        return;
    QList<std::shared_ptr<AllUpdate>> copies;
    for (const auto &record : records) {
        if (record)
            copies.append(std::make_shared<AllUpdate>(*record));
    }
    StoreResult<TypedBox<AllUpdate>> queue = Boxes::getUpdates();
    if (queue) {
        if (const auto added = queue.value().addAll(copies); added.ok()) {
            Log::info(QStringLiteral("[ShopChangeCleanup] %1 modification(s) non envoyée(s) gardée(s) pour le prochain envoi")
                          .arg(copies.size()));
            return;
        }
    }
    setAside(copies, shopId);
}

} // namespace

void ShopChangeCleanup::clearAll(const std::optional<QString> &shopId, bool resetProviders, QObject *context,
                                 std::function<void()> done, QueuePolicy queuePolicy)
{
    Log::write(QStringLiteral("🧹 [ShopChangeCleanup] Début nettoyage (shop: ") + shopId.value_or(QString()) +
               u')');
    QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    auto clear = [shopId, resetProviders, guard, hasContext, done = std::move(done)](QueuePolicy policy) {
        QList<std::shared_ptr<AllUpdate>> kept;
        if (StoreResult<TypedBox<AllUpdate>> queue = Boxes::getUpdates(); queue && !queue.value().isEmpty()) {
            if (policy == QueuePolicy::Keep)
                kept = queue.value().values();
            else
                setAside(queue.value().values(), shopId.value_or(QString()));
        }
        Boxes::clearAllBusinessData();
        restoreQueue(kept, shopId.value_or(QString()));
        clearSharedPreferencesCaches(shopId);
        clearRuntimeCaches(resetProviders);
        Commons::venteCartsResetNotifier().bump();
        Log::ok(QStringLiteral("[ShopChangeCleanup] Nettoyage terminé"));
        if (done && (!hasContext || guard))
            done();
    };
    if (queuePolicy == QueuePolicy::Keep) {
        clear(QueuePolicy::Keep);
        return;
    }
    // Give the queue one chance to reach the server under the shop it was
    // written for before the boxes empty.
    UpdatesSyncService::instance().flush(nullptr, [clear](UpdatesSyncService::Outcome) {
        clear(QueuePolicy::FlushThenSetAside);
    });
}

QString ShopChangeCleanup::setAsideDir()
{
    return QDir(Settings::instance().dataDir()).filePath(QStringLiteral("modifications_non_envoyees"));
}

void ShopChangeCleanup::clearSharedPreferencesCaches(const std::optional<QString> &shopId)
{
    Preferences &prefs = Preferences::instance();
    static const char *const fixedKeys[] = {
        "vente_tabs", "vente_current_tab_index", "vente_tabs_shopid", "super_admin_stats_cache",
        "pending_last_commande", "unseen_table_order_vtids", "synced_commandepublic_order_ids",
        "handled_commandepublic_order_ids",
    };
    for (const char *key : fixedKeys) {
        if (!removePreference(prefs, QString::fromLatin1(key)))
            return;
    }
    if (shopId && !shopId->isEmpty()) {
        const QString suffix = u'_' + *shopId;
        const QStringList snapshot = prefs.keys();
        for (const QString &key : snapshot) {
            if (key.endsWith(suffix, Qt::CaseSensitive) && !removePreference(prefs, key))
                return;
        }
    }
    removePreference(prefs, QStringLiteral("tevostore"));
}

void ShopChangeCleanup::clearRuntimeCaches(bool resetProviders)
{
    ProductImageCache::clear();
    Commons::syncInProgressNotifier().setValue(false);
    Commons::settingsChangeNotifier().bump();
    Commons::caisseChangeNotifier().bump();
    runStep(hooks().tableOrdersClear, QStringLiteral("[ShopChangeCleanup] TableOrdersNotifier: "));
    runStep(hooks().networkImageCacheClear ? hooks().networkImageCacheClear : Step(clearNetworkImages), QStringLiteral("[ShopChangeCleanup] emptyCache: "));
    if (resetProviders)
        resetProvidersIfPossible();
}

void ShopChangeCleanup::resetProvidersIfPossible()
{
    // Before the application view exists there is nothing to reset.
    if (!NavigatorKey::global().navigator())
        return;
    for (const std::function<void()> &reset : hooks().rootResets) {
        if (!reset)
            continue;
        try {
            reset();
        } catch (...) {
            // A holder that cannot be reset keeps its state; the next ones still are.
        }
    }
}

void ShopChangeCleanup::setTableOrdersClear(Step step)
{
    hooks().tableOrdersClear = std::move(step);
}

void ShopChangeCleanup::setNetworkImageCacheClear(Step step)
{
    hooks().networkImageCacheClear = std::move(step);
}

void ShopChangeCleanup::setRootHolderReset(RootHolder holder, std::function<void()> reset)
{
    hooks().rootResets[static_cast<size_t>(holder)] = std::move(reset);
}
