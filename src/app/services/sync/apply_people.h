#pragma once

#include "services/sync/sync_apply.h"

// Apply rules of the people of the shop and what they agree on: team
// members, customers and suppliers ("user"), sign-in configurations
// ("config"), conventions with their members, appointments and
// notifications.
namespace SyncPeopleRules {

int applyUsers(const QString &action, const Json &rows, SyncApplyContext &context);
int applyConfigs(const QString &action, const Json &rows, SyncApplyContext &context);
int applyConventions(const QString &action, const Json &rows, SyncApplyContext &context);
int applyRendezVous(const QString &action, const Json &rows, SyncApplyContext &context);
int applyNotifications(const QString &action, const Json &rows, SyncApplyContext &context);

} // namespace SyncPeopleRules
