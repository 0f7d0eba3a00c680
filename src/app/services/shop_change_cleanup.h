#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// Empties what belongs to the shop being left: the business boxes, the
// shop-bound preferences, the caches, the shared change counters and the
// root state holders. Never fails; each step is guarded and logged.
class ShopChangeCleanup
{
public:
    ShopChangeCleanup() = delete;

    // What becomes of the change queue (box "updates") while the boxes empty.
    enum class QueuePolicy {
        // Try to send it under the shop it was written for; what still cannot
        // be sent is kept aside in a file of the data directory (never sent
        // to another shop, never dropped) and counted in the log.
        FlushThenSetAside,
        // Signing in again to the same shop: the queue stays in its box for
        // the next push.
        Keep,
    };

    // Handles the change queue by `queuePolicy`, then clears. `done` runs at
    // the end unless `context` is gone.
    static void clearAll(const std::optional<QString> &shopId, bool resetProviders = true,
                         QObject *context = nullptr, std::function<void()> done = {},
                         QueuePolicy queuePolicy = QueuePolicy::FlushThenSetAside);
    // Where the changes kept aside are written: "<data dir>/modifications_non_envoyees".
    static QString setAsideDir();
    static void clearSharedPreferencesCaches(const std::optional<QString> &shopId);
    static void clearRuntimeCaches(bool resetProviders);
    static void resetProvidersIfPossible();

    // The areas that keep per-shop state in memory register how they forget
    // it. A step returns the error text, empty when it went well.
    using Step = std::function<QString()>;
    // The table-order tracker's clearForShopChange.
    static void setTableOrdersClear(Step step);
    // Emptying the network image cache (files and index); the application's
    // cache when none is set.
    static void setNetworkImageCacheClear(Step step);

    // The root state holders, reset in this order.
    enum class RootHolder { ProductList, Dashboard, VenteCart, VenteUi, Vente };
    // The holder's owner installs its reset (empty function: none).
    static void setRootHolderReset(RootHolder holder, std::function<void()> reset);
};
