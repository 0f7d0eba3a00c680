/*
 * Plays a Bluetooth LE central from a script: scans, connections, discoveries and disconnections
 * are logged as text, writes are kept with their time, and the answers come from the errors,
 * services and updates set beforehand. Callbacks go through later(), so they do not run inside the
 * call that asked for them, just as with a real adapter.
 */
#include "platform/bluetooth/fake_ble_central.h"

#include <QTimer>

FakeBleCentral::FakeBleCentral(QObject *parent) : BleCentral(parent)
{
    m_clock.start();
}

// Joins the bytes of successful writes only; a scripted failure adds nothing to m_writes.
QByteArray FakeBleCentral::writtenBytes() const
{
    QByteArray all;
    for (const auto &w : m_writes)
        all += w.bytes;
    return all;
}

// The script and the clock are kept. Write numbers start again from 1, so the same
// failWriteNumber() can strike a second time.
void FakeBleCentral::clearRecord()
{
    m_calls.clear();
    m_writes.clear();
    m_writeAttempts = 0;
}

void FakeBleCentral::later(std::function<void()> fn)
{
    // With `this` as context, answers still queued are dropped when the central is destroyed.
    QTimer::singleShot(0, this, std::move(fn));
}

void FakeBleCentral::startScan(int timeoutMs)
{
    m_calls << QStringLiteral("startScan %1").arg(timeoutMs);
    if (!m_startScanError.isEmpty()) {
        const QString error = m_startScanError;
        later([this, error] { emit scanFailed(error); });
        return;
    }
    m_scanning = true;
    for (const auto &update : m_scanUpdates)
        later([this, update] {
            // Checked at delivery, so stopScan() also silences updates that were already queued.
            if (m_scanning)
                emit scanResults(update);
        });
}

void FakeBleCentral::stopScan()
{
    m_calls << QStringLiteral("stopScan");
    m_scanning = false;
}

void FakeBleCentral::connectToDevice(const BleDevice &device, int timeoutMs, Done done)
{
    m_calls << QStringLiteral("connect %1 %2").arg(device.remoteId).arg(timeoutMs);
    const QString error = m_connectErrors.value(device.remoteId);
    later([done = std::move(done), error] { done(error); });
}

void FakeBleCentral::discoverServices(const BleDevice &device, ServicesDone done)
{
    m_calls << QStringLiteral("discover %1").arg(device.remoteId);
    const QString error = m_discoveryErrors.value(device.remoteId);
    const QList<BleService> services = error.isEmpty() ? m_services.value(device.remoteId) : QList<BleService>();
    later([done = std::move(done), error, services] { done(error, services); });
}

void FakeBleCentral::write(const BleCharacteristic &, const QByteArray &bytes, bool withoutResponse, Done done)
{
    ++m_writeAttempts;
    // Attempts count from 1, so the default of 0 fails no write; with 2, the second write fails
    // and the third succeeds.
    if (m_writeAttempts == m_failWriteNumber) {
        const QString error = m_writeError;
        later([done = std::move(done), error] { done(error); });
        return;
    }
    m_writes.append(Write{bytes, withoutResponse, m_clock.elapsed()});
    later([done = std::move(done)] { done(QString()); });
}

void FakeBleCentral::disconnectDevice(const BleDevice &device, Done done)
{
    m_calls << QStringLiteral("disconnect %1").arg(device.remoteId);
    const QString error = m_disconnectError;
    later([done = std::move(done), error] { done(error); });
}
