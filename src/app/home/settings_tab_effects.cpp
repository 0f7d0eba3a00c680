/*
 * Passes the two visibility flags on to the services that hold them, through an object that can be
 * replaced. Callers go through instance(), which prefers the installed object.
 */
#include "home/settings_tab_effects.h"

#include "services/notifications/notification_service.h"
#include "services/restaurant/table_orders_notifier.h"

namespace {
// Returns the pointer by reference, so setInstance() can assign through it.
SettingsTabEffects *&installedEffects()
{
    static SettingsTabEffects *effects = nullptr;
    return effects;
}
} // namespace

SettingsTabEffects &SettingsTabEffects::instance()
{
    if (installedEffects())
        return *installedEffects();
    static SettingsTabEffects fallback;
    return fallback;
}

// Ownership stays with the caller: the object has to outlive its use here, or be withdrawn with
// nullptr first.
void SettingsTabEffects::setInstance(SettingsTabEffects *effects)
{
    installedEffects() = effects;
}

void SettingsTabEffects::setNotificationSettingsPageVisible(bool visible)
{
    NotificationService::instance().setSettingsTabActive(visible);
}

void SettingsTabEffects::setTableOrdersSettingsPageVisible(bool visible)
{
    TableOrdersNotifier::instance().setSettingsPageVisible(visible);
}

bool SettingsTabEffects::tableOrdersSettingsPageVisible() const
{
    return TableOrdersNotifier::instance().settingsPageVisible();
}
