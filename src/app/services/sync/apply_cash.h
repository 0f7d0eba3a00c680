#pragma once

#include "services/sync/sync_apply.h"

// Apply rules of the money that leaves the counter: cash-register records
// ("caisse"), takings deposits, bank deposits and expense categories.
namespace SyncCashRules {

int applyCaisses(const QString &action, const Json &rows, SyncApplyContext &context);
int applyVersementRecettes(const QString &action, const Json &rows, SyncApplyContext &context);
int applyVersementBanques(const QString &action, const Json &rows, SyncApplyContext &context);
int applyDepenseCategories(const QString &action, const Json &rows, SyncApplyContext &context);

} // namespace SyncCashRules
