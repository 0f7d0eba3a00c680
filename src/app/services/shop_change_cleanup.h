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

    // First tries to send the change queue (what it cannot send is lost with
    // the boxes, and the count is logged), then clears. `done` runs at the
    // end unless `context` is gone.
    static void clearAll(const std::optional<QString> &shopId, bool resetProviders = true,
                         QObject *context = nullptr, std::function<void()> done = {});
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
