#pragma once

#include "platform/bluetooth/ble_central.h"

#include <QElapsedTimer>
#include <QHash>
#include <QStringList>

// A central without radio, for tests and for machines with no adapter: it
// answers from a script and records what it was asked, with the time of
// every write.
class FakeBleCentral : public BleCentral
{
    Q_OBJECT
public:
    struct Write
    {
        QByteArray bytes;
        bool withoutResponse = false;
        qint64 atMs = 0; // since the central was created
    };

    explicit FakeBleCentral(QObject *parent = nullptr);

    // ---- Script --------------------------------------------------------
    void setAdapterState(const BleAdapterState &state) { m_adapter = state; }
    // Updates sent, in order, on the next turns after startScan().
    void setScanUpdates(const QList<QList<BleDevice>> &updates) { m_scanUpdates = updates; }
    void setStartScanError(const QString &error) { m_startScanError = error; }
    // Sends one more update of a running scan, or a failure, at once.
    void reportScan(const QList<BleDevice> &devicesSoFar) { emit scanResults(devicesSoFar); }
    void failScan(const QString &error) { emit scanFailed(error); }

    void setServices(const QString &remoteId, const QList<BleService> &services) { m_services[remoteId] = services; }
    void setConnectError(const QString &remoteId, const QString &error) { m_connectErrors[remoteId] = error; }
    void setDiscoveryError(const QString &remoteId, const QString &error) { m_discoveryErrors[remoteId] = error; }
    void setDisconnectError(const QString &error) { m_disconnectError = error; }
    // The write of that number (1 for the first) fails with `error`.
    void failWriteNumber(int number, const QString &error)
    {
        m_failWriteNumber = number;
        m_writeError = error;
    }

    // ---- Record --------------------------------------------------------
    // "startScan 8000", "stopScan", "connect AA 15000", "discover AA",
    // "disconnect AA", in the order asked.
    const QStringList &calls() const { return m_calls; }
    const QList<Write> &writes() const { return m_writes; }
    QByteArray writtenBytes() const;
    bool isScanning() const { return m_scanning; }
    void clearRecord();

    // ---- BleCentral ----------------------------------------------------
    BleAdapterState adapterState() override { return m_adapter; }
    void startScan(int timeoutMs) override;
    void stopScan() override;
    void connectToDevice(const BleDevice &device, int timeoutMs, Done done) override;
    void discoverServices(const BleDevice &device, ServicesDone done) override;
    void write(const BleCharacteristic &characteristic, const QByteArray &bytes, bool withoutResponse,
               Done done) override;
    void disconnectDevice(const BleDevice &device, Done done) override;

private:
    void later(std::function<void()> fn);

    BleAdapterState m_adapter{true, true, {}};
    QList<QList<BleDevice>> m_scanUpdates;
    QString m_startScanError;
    QHash<QString, QList<BleService>> m_services;
    QHash<QString, QString> m_connectErrors;
    QHash<QString, QString> m_discoveryErrors;
    QString m_disconnectError;
    int m_failWriteNumber = 0;
    QString m_writeError;

    QStringList m_calls;
    QList<Write> m_writes;
    int m_writeAttempts = 0;
    bool m_scanning = false;
    QElapsedTimer m_clock;
};
