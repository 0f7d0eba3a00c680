#pragma once

// Where the home tells the notification service and the table-order tracker
// whether its Config destination is in front. Tests install their own.
class SettingsTabEffects
{
public:
    virtual ~SettingsTabEffects() = default;

    static SettingsTabEffects &instance();
    // nullptr restores the default.
    static void setInstance(SettingsTabEffects *effects);

    // The notification service's flag (socket messages and notifications).
    virtual void setNotificationSettingsPageVisible(bool visible);
    // The table-order tracker's flag (new-order sound and notification).
    virtual void setTableOrdersSettingsPageVisible(bool visible);

    // The flag as the table-order tracker holds it.
    bool tableOrdersSettingsPageVisible() const;
};
