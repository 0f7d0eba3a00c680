#pragma once

#include <QObject>

// The stock-alert service shared by the whole application. Until the alert
// checks are in place, startPeriodicCheck() only says so.
class StockAlertService : public QObject
{
    Q_OBJECT
public:
    static StockAlertService &instance();
    // Replaces the shared service (tests); nullptr restores the default one.
    static void setInstance(StockAlertService *service);

    explicit StockAlertService(QObject *parent = nullptr) : QObject(parent) {}

    // One check now, then one every hour for the rest of the run; returns at once.
    virtual void startPeriodicCheck();
};
