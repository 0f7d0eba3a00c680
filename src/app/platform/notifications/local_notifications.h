#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

class QDBusInterface;

// The desktop's local notifications: shown now, or planned at an instant,
// cancelled by id; a tap reports the notification's id and payload. Tests
// install their own. Planned ones fire from in-process timers, and are kept
// in the data directory ("notifications_planifiees.json") so that a restart
// finds them: restorePlanned() plans again what is still ahead and shows at
// once, marked late, what fell due while the application was closed.
class LocalNotifications : public QObject
{
    Q_OBJECT
public:
    using TapHandler = std::function<void(int id, const QString &payload)>;

    explicit LocalNotifications(QObject *parent = nullptr);
    ~LocalNotifications() override;

    static LocalNotifications &instance();
    // nullptr restores the default one.
    static void setInstance(LocalNotifications *notifications);

    // True once the facility can show notifications (even when only the
    // in-application banner is there to show them).
    virtual bool initialize(TapHandler onTap);
    virtual bool hasPermission() { return true; }
    // False when nothing could show it.
    virtual bool show(int id, const QString &title, const QString &body, const QString &payload);
    // Planned at `at`: shown then if the application still runs.
    virtual bool schedule(int id, const QString &title, const QString &body, const QString &payload, const QDateTime &at);
    virtual void cancel(int id);
    bool isScheduled(int id) const { return m_planned.contains(id); }
    // What an earlier run planned (see above); the number restored.
    int restorePlanned();
    static QString plannedFileName() { return QStringLiteral("notifications_planifiees.json"); }
    // The texts of a notification that fell due while the application was closed.
    static QString lateTitle(const QString &title);
    static QString lateBody(const QString &body, const QDateTime &due);
    // The application's notification settings: none on this desktop.
    virtual bool openSettings() { return false; }

    // What shows a notification when no notification server answers (the
    // in-application banner). It reports a tap through the tap handler.
    using Fallback = std::function<bool(int id, const QString &title, const QString &body, const QString &payload)>;
    void setFallback(Fallback fallback) { m_fallback = std::move(fallback); }
    // Reports a tap (the banner, tests).
    void tap(int id, const QString &payload);

protected:
    TapHandler m_onTap;
    Fallback m_fallback;

private:
    struct Planned {
        QString title;
        QString body;
        QString payload;
        QDateTime at;
        std::unique_ptr<QTimer> timer;
        int showAttempts = 0;
    };
    void plan(int id, const QString &title, const QString &body, const QString &payload, const QDateTime &at);
    void arm(int id);
    void savePlanned() const;
    QHash<int, std::shared_ptr<Planned>> m_planned;
};

// freedesktop.org notifications on the session bus: Notify, then the
// server's ActionInvoked "default" as the tap; CloseNotification to cancel.
class FreedesktopNotifications : public LocalNotifications
{
    Q_OBJECT
public:
    explicit FreedesktopNotifications(QObject *parent = nullptr);
    ~FreedesktopNotifications() override;

    bool initialize(TapHandler onTap) override;
    bool show(int id, const QString &title, const QString &body, const QString &payload) override;
    void cancel(int id) override;

private slots:
    void onActionInvoked(uint serverId, const QString &action);
    void onNotificationClosed(uint serverId, uint reason);

private:
    bool serverAnswers();
    struct Shown {
        int id = 0;
        QString payload;
    };
    QHash<uint, Shown> m_byServerId;
    bool m_connected = false;
};
