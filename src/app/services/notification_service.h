#pragma once

#include <QObject>
#include <functional>

// The local-notification service shared by the whole application. Until
// desktop notifications are wired, initialize() only says so.
class NotificationService : public QObject
{
    Q_OBJECT
public:
    static NotificationService &instance();
    // Replaces the shared service (tests); nullptr restores the default one.
    static void setInstance(NotificationService *service);

    explicit NotificationService(QObject *parent = nullptr) : QObject(parent) {}

    // Calls `done` once with whether local notifications can be shown.
    virtual void initialize(std::function<void(bool)> done);

    // Set by the home while its Config destination is in front for role
    // "4": socket messages and notifications are then not shown.
    bool settingsPageVisible() const { return m_settingsPageVisible; }
    void setSettingsPageVisible(bool visible) { m_settingsPageVisible = visible; }

private:
    bool m_settingsPageVisible = false;
};
