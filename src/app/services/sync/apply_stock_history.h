#pragma once

#include "services/sync/sync_apply.h"

// Apply rules of the stock history: inventory lines and groups, stock
// locations, quantities per location and stock movements; returns with
// their lines and barters. They store what the rows give and never compute
// stock themselves.
namespace SyncStockHistoryRules {

int applyInventory(const QString &action, const Json &rows, SyncApplyContext &context);
int applyGroupInventaire(const QString &action, const Json &rows, SyncApplyContext &context);
int applyLocation(const QString &action, const Json &rows, SyncApplyContext &context);
int applyProductLocationStock(const QString &action, const Json &rows, SyncApplyContext &context);
int applyStockMovement(const QString &action, const Json &rows, SyncApplyContext &context);
int applyRetour(const QString &action, const Json &rows, SyncApplyContext &context);
int applyTroc(const QString &action, const Json &rows, SyncApplyContext &context);

} // namespace SyncStockHistoryRules
