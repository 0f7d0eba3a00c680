#pragma once

#include "models/change_queue_records.h"
#include "platform/json.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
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
    // Writes `records` (with the files they kept to send) to a file of
    // setAsideDir() named after `shopId`, each row carrying the shop id
    // whole (the name is cleaned, so two shops may share a name's prefix);
    // false when that failed, and then nothing was written. The queue itself
    // is left as it is. `written` receives the file's path (empty when there
    // was nothing to write); `said`, when given, is what the service
    // answered when it refused them. `notOnDevice`: the device's records no
    // longer hold these changes (see notOnDeviceMember()).
    static bool setAside(const QList<std::shared_ptr<AllUpdate>> &records, const QString &shopId,
                         QString *written = nullptr, const QString &said = QString(), bool notOnDevice = false);
    // A queued change as a row of a set-aside file ({upid, table, keyp, data,
    // auteur, action}), and back (a member absent or not a text reads empty).
    static Json changeRow(const AllUpdate &update);
    static std::shared_ptr<AllUpdate> changeOfRow(const Json &row);
    // The file name setAside() gives a shop's files begins with this.
    static QString setAsidePrefix(const QString &shopId);
    // The member of a set-aside row that says the device's records no
    // longer hold the change: the business boxes were emptied since it was
    // made (a full resynchronisation, a change of shop), so offered again it
    // is applied here too, not only sent.
    static const char *notOnDeviceMember() { return "hors_appareil"; }
    // Removes a file written by setAside() and the files kept beside it.
    static void discardSetAside(const QString &path);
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
    // Whether the application view exists; before it does (or with no check
    // installed) the root holders hold nothing to reset.
    static void setViewCheck(std::function<bool()> viewExists);
};
