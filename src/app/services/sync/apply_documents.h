#pragma once

#include "services/sync/sync_apply.h"

// Apply rules of invoices (with their lines), supplier debt payments and
// points of sale.
namespace SyncDocumentRules {

// At most this many invoice rows of one table change are applied.
inline constexpr int maxInvoicesPerChange = 5000;

int applyFactures(const QString &action, const Json &rows, SyncApplyContext &context);
int applyPaiementDettes(const QString &action, const Json &rows, SyncApplyContext &context);
int applyPointsDeVente(const QString &action, const Json &rows, SyncApplyContext &context);

} // namespace SyncDocumentRules
