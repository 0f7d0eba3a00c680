#include "home/settings_tab_effects.h"

#include "features/restaurant/orders/table_orders_notifier.h"
#include "services/notification_service.h"

namespace {
SettingsTabEffects *&installed()
{
    static SettingsTabEffects *effects = nullptr;
    return effects;
}
} // namespace

SettingsTabEffects &SettingsTabEffects::instance()
{
    if (installed())
        return *installed();
    static SettingsTabEffects fallback;
    return fallback;
}

void SettingsTabEffects::setInstance(SettingsTabEffects *effects)
{
    installed() = effects;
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
