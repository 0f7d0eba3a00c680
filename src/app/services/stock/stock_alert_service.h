#pragma once

#include "core/dates/clock.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

class QTimer;

// Runs the list of stock alerts once at start-up and then every hour, and
// tells the owner of each product that has fallen below its threshold, once
// a day: a notification kept in the notification centre and shown on the
// desktop.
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
    // Tells of the product's low stock unless it was already told today;
    // true when told now. Run when a threshold is set and after a movement.
    bool notifyLowStock(const QString &productId, const QDateTime &now = Clock::now());
    // "<product id>-<year>-<month>-<day>".
    static QString notificationKey(const QString &productId, const QDate &day);

    bool isChecking() const { return m_checking; }
    bool isPeriodic() const { return m_timer != nullptr; }
    int checksRun() const { return m_checksRun; }

    // Keys "<product id>-<year>-<month>-<day>"; those of days more than 7
    // whole days back are dropped by each check.
    QSet<QString> &notificationKeys() { return m_notificationKeys; }
    void cleanNotificationKeys(const QDateTime &now);

    static constexpr const char *notificationEvent = "stock_alert";

    // Tells once, in the notification centre and on the desktop, that a
    // location's stock of a product fell below zero when another device's
    // moves were merged ("Stock négatif à l'emplacement …"): both took the
    // same units, and the owner should count them again. True when told now.
    bool notifyNegativeLocation(const QString &stockId, const QString &productId, const QString &locationId,
                                double quantity);
    static constexpr const char *negativeLocationEvent = "stock_negatif";

private:
    // The notification centre keeps what was told (also across a restart or
    // a shop change), so it is what says whether the day's alert was told.
    bool alreadyNotified(const QString &key, const char *event = notificationEvent) const;

    QPointer<QTimer> m_timer;
    bool m_checking = false;
    int m_checksRun = 0;
    QSet<QString> m_notificationKeys;
};
