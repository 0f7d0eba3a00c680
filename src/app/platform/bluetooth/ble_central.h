#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

// A Bluetooth LE device as the central reports it. Two devices are the same
// device when their remote identifiers are equal (the address under BlueZ).
struct BleDevice
{
    QString remoteId;
    QString platformName;

    bool operator==(const BleDevice &other) const = default;
};

// One characteristic of a discovered service, with the properties the
// printer link looks at.
struct BleCharacteristic
{
    QString serviceUuid;
    QString uuid;
    bool canWrite = false;                // write with response
    bool canWriteWithoutResponse = false; // write without response
    bool canRead = false;
    bool canNotify = false;

    bool isWritable() const { return canWrite || canWriteWithoutResponse; }
};

struct BleService
{
    QString uuid;
    QList<BleCharacteristic> characteristics;
};

// The adapter as the platform sees it; `error` set when it could not be asked.
struct BleAdapterState
{
    bool lowEnergySupported = false;
    bool poweredOn = false;
    QString error;
};

// What the printer link needs of the platform's Bluetooth LE central. Every
// answer comes back through its callback, later on the UI thread; an empty
// error text means success. Nothing is thrown.
class BleCentral : public QObject
{
    Q_OBJECT
public:
    using Done = std::function<void(const QString &error)>;
    using ServicesDone = std::function<void(const QString &error, const QList<BleService> &services)>;

    using QObject::QObject;

    virtual BleAdapterState adapterState() = 0;

    // Starts a scan with no filter that stops by itself after `timeoutMs`.
    // Results arrive through scanResults(), each holding the whole list of
    // results so far; a failure through scanFailed().
    virtual void startScan(int timeoutMs) = 0;
    virtual void stopScan() = 0;

    // One device at a time.
    virtual void connectToDevice(const BleDevice &device, int timeoutMs, Done done) = 0;
    // Services in the order the device reports them, each with its characteristics.
    virtual void discoverServices(const BleDevice &device, ServicesDone done) = 0;
    // With response, `done` runs once the printer acknowledged the bytes;
    // without response, once they were handed to the link.
    virtual void write(const BleCharacteristic &characteristic, const QByteArray &bytes, bool withoutResponse,
                       Done done) = 0;
    virtual void disconnectDevice(const BleDevice &device, Done done) = 0;

signals:
    void scanResults(const QList<BleDevice> &devicesSoFar);
    void scanFailed(const QString &error);
};
