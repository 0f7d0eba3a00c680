#include "services/shop_change_cleanup.h"

#include "common/change_notifiers.h"
#include "common/product_image_cache.h"
#include "models/boxes.h"
#include "platform/image_cache/network_image_cache.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/updates_sync_service.h"
#include "ui/navigator.h"

#include <QPointer>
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

} // namespace

void ShopChangeCleanup::clearAll(const std::optional<QString> &shopId, bool resetProviders, QObject *context,
                                 std::function<void()> done)
{
    Log::write(QStringLiteral("🧹 [ShopChangeCleanup] Début nettoyage (shop: ") + shopId.value_or(QString()) +
               u')');
    QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    // The queue goes with the boxes: give it one chance to reach the server
    // under the shop it was written for.
    UpdatesSyncService::instance().flush(nullptr, [shopId, resetProviders, guard, hasContext,
                                                   done = std::move(done)](UpdatesSyncService::Outcome) {
        if (StoreResult<TypedBox<AllUpdate>> queue = Boxes::getUpdates(); queue && !queue.value().isEmpty()) {
            Log::warn(QStringLiteral("[ShopChangeCleanup] %1 modification(s) non envoyée(s) abandonnée(s)")
                          .arg(queue.value().length()));
        }
        Boxes::clearAllBusinessData();
        clearSharedPreferencesCaches(shopId);
        clearRuntimeCaches(resetProviders);
        Commons::venteCartsResetNotifier().bump();
        Log::ok(QStringLiteral("[ShopChangeCleanup] Nettoyage terminé"));
        if (done && (!hasContext || guard))
            done();
    });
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
