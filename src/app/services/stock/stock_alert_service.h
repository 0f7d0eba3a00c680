#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

class QTimer;

// Runs the list of stock alerts once at start-up and then every hour.
class StockAlertService : public QObject
{
    Q_OBJECT
public:
    static constexpr int periodMs = 3600 * 1000;

    static StockAlertService &instance();
    // Replaces the shared service (tests); nullptr restores the default one.
    static void setInstance(StockAlertService *service);

    explicit StockAlertService(QObject *parent = nullptr) : QObject(parent) {}

    // One check now, then one every hour for the rest of the run; returns at once.
    virtual void startPeriodicCheck();
    void stopPeriodicCheck();
    // Skipped (not queued) while a check is running.
    void checkAllAlerts();

    bool isChecking() const { return m_checking; }
    bool isPeriodic() const { return m_timer != nullptr; }
    int checksRun() const { return m_checksRun; }

    // Keys "<product id>-<year>-<month>-<day>"; those of days more than 7
    // whole days back are dropped by each check.
    QSet<QString> &notificationKeys() { return m_notificationKeys; }
    void cleanNotificationKeys(const QDateTime &now);

private:
    QPointer<QTimer> m_timer;
    bool m_checking = false;
    int m_checksRun = 0;
    QSet<QString> m_notificationKeys;
};
