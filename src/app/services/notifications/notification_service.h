#pragma once

#include "platform/json.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class LocalNotifications;

// The one local-notification service: shows the messages the socket client
// and the table-order tracker hand to it, keeps their history in the box
// "notifications", stays silent while a settings screen is open, plays the
// order sounds and turns a tap into navigation (an order opens the order,
// anything else the notification centre).
//
// On this desktop the notifications go to the freedesktop notification
// server; without one, to the in-application banner.
class NotificationService : public QObject
{
    Q_OBJECT
public:
    static NotificationService &instance();
    // Replaces the shared service (tests); nullptr restores the default one.
    static void setInstance(NotificationService *service);

    explicit NotificationService(QObject *parent = nullptr);

    // Calls `done` once with whether local notifications can be shown.
    // Calls made while one runs get its outcome.
    virtual void initialize(std::function<void(bool)> done = {});
    bool isInitialized() const { return m_isInitialized; }

    // Stores the history record, then shows the notification; false when
    // paused (nothing stored) or not shown.
    bool showSocketMessage(const std::optional<Json> &data, const QString &event, const QString &message,
                           const QString &title);
    bool showNotification(const QString &body, const std::optional<QString> &payload, const QString &title);
    bool hasPermission();
    bool testNotification();
    void openNotificationSettings();

    // Settings screens opened as pages of their own, for their lifetime.
    void pushSettingsPagePause();
    void popSettingsPagePause();
    int settingsPagePauseCount() const { return m_settingsPagePauseCount; }
    // Set by the home while it shows its settings screen to a manager.
    bool settingsTabActive() const { return m_settingsTabActive; }
    void setSettingsTabActive(bool active) { m_settingsTabActive = active; }
    bool isPaused() const { return m_settingsPagePauseCount > 0 || m_settingsTabActive; }

    void playCommandeSound();
    void playTerminerSound();

    // A tap on notification `id` (after the facility's report).
    void handleTap(int id, const QString &payload);
    int lastNotificationId() const { return m_lastNotificationId; }
    // How long after a tap its navigation starts (tests shorten it).
    void setTapDelayMs(int ms) { m_tapDelayMs = ms; }

signals:
    // A tap was handled: "order" or "notifications" (the centre).
    void tapHandled(const QString &target);

private:
    void openTapTarget(const QString &payload);
    LocalNotifications &facility() const;

    bool m_isInitialized = false;
    bool m_isInitializing = false;
    QList<std::function<void(bool)>> m_waiting;
    int m_lastNotificationId = 0;
    int m_settingsPagePauseCount = 0;
    bool m_settingsTabActive = false;
    int m_tapDelayMs = 150;
};
