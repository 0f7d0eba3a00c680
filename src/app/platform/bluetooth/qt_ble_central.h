#pragma once

#include "platform/bluetooth/ble_central.h"

#include <QHash>
#include <QPointer>

class QBluetoothDeviceDiscoveryAgent;
class QLowEnergyController;
class QLowEnergyService;
class QTimer;

// The central over Qt Bluetooth (BlueZ on Linux): discovery in low-energy
// mode, the adapter state from the local device, one controller for the
// connected printer.
class QtBleCentral : public BleCentral
{
    Q_OBJECT
public:
    explicit QtBleCentral(QObject *parent = nullptr);
    ~QtBleCentral() override;

    BleAdapterState adapterState() override;
    void startScan(int timeoutMs) override;
    void stopScan() override;
    void connectToDevice(const BleDevice &device, int timeoutMs, Done done) override;
    void discoverServices(const BleDevice &device, ServicesDone done) override;
    void write(const BleCharacteristic &characteristic, const QByteArray &bytes, bool withoutResponse,
               Done done) override;
    void disconnectDevice(const BleDevice &device, Done done) override;

private:
    void emitResults();
    void dropController();
    void discoverNextService(QList<QLowEnergyService *> pending, QList<BleService> found, ServicesDone done);

    QBluetoothDeviceDiscoveryAgent *m_agent = nullptr;
    QPointer<QLowEnergyController> m_controller;
    QString m_controllerId;
    QHash<QString, QLowEnergyService *> m_services; // by service uuid text
};
