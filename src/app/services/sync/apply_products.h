#pragma once

#include "services/sync/sync_apply.h"

// Apply rules of the catalogue and stock levels: "product", "stock",
// "abime" and "stock_alert". Each returns what it counts for the full run's
// statistics.
namespace SyncProductRules {

int applyProducts(const QString &action, const Json &rows, SyncApplyContext &context);
int applyStocks(const QString &action, const Json &rows, SyncApplyContext &context);
int applyAbimes(const QString &action, const Json &rows, SyncApplyContext &context);
int applyStockAlerts(const QString &action, const Json &rows, SyncApplyContext &context);

} // namespace SyncProductRules
