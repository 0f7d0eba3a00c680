#pragma once

#include "services/sync/sync_apply.h"

// Apply rules of the restaurant: tables ("tabale"), open tabs ("ventab"),
// public orders ("commandepublic"), laboratories, kitchen orders,
// consumables and requisitions.
namespace SyncRestaurantRules {

int applyTabales(const QString &action, const Json &rows, SyncApplyContext &context);
int applyVentabs(const QString &action, const Json &rows, SyncApplyContext &context);
int applyCommandesPubliques(const QString &action, const Json &rows, SyncApplyContext &context);
int applyLaboratoires(const QString &action, const Json &rows, SyncApplyContext &context);
int applyCommandesCuisine(const QString &action, const Json &rows, SyncApplyContext &context);
int applyProductionCuisine(const QString &action, const Json &rows, SyncApplyContext &context);
int applyRequisitions(const QString &action, const Json &rows, SyncApplyContext &context);

} // namespace SyncRestaurantRules
