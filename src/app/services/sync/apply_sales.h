#pragma once

#include "services/sync/sync_apply.h"

// Apply rules of sales and settlements: "vente" (with the lines a sale row
// carries), "reglement" (with the sales it marks paid) and "item" (lines sent
// on their own, full run only).
namespace SyncSaleRules {

int applyVentes(const QString &action, const Json &rows, SyncApplyContext &context);
int applyReglements(const QString &action, const Json &rows, SyncApplyContext &context);
int applyItems(const QString &action, const Json &rows, SyncApplyContext &context);

} // namespace SyncSaleRules
