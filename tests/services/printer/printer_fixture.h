#pragma once

#include "platform/bluetooth/fake_ble_central.h"
#include "platform/log.h"
#include "services/printer/bluetooth_printer_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

// Runs the event loop until `done` holds, waking on every event rather than
// in 10 ms steps as QTest::qWaitFor does: a stream is a chain of many short turns.
inline bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.start(5);
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The shared printer service over a fake central, with the log lines kept.
class PrinterFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto fake = std::make_unique<FakeBleCentral>();
        central = fake.get();
        BluetoothPrinterService::resetInstance(std::move(fake));
        Log::setSink([this](const QString &line) { logs << line; });
    }
    void TearDown() override
    {
        Log::setSink({});
        BluetoothPrinterService::resetInstance();
    }

    static BluetoothPrinterService &service() { return BluetoothPrinterService::instance(); }

    static BleCharacteristic characteristic(const QString &uuid, bool write, bool withoutResponse, bool read = false,
                                            bool notify = false)
    {
        BleCharacteristic c;
        c.serviceUuid = QStringLiteral("svc");
        c.uuid = uuid;
        c.canWrite = write;
        c.canWriteWithoutResponse = withoutResponse;
        c.canRead = read;
        c.canNotify = notify;
        return c;
    }

    // A printer whose only service offers one characteristic of these kinds.
    void offerPrinter(const QString &id, bool write, bool withoutResponse)
    {
        central->setServices(id, {BleService{QStringLiteral("svc"), {characteristic(QStringLiteral("w"), write, withoutResponse)}}});
    }

    bool connectTo(const BleDevice &device, PaperSize paper = PaperSize::mm80)
    {
        std::optional<bool> answer;
        service().connect(device, paper, [&](bool ok) { answer = ok; });
        EXPECT_TRUE(spinUntil([&] { return answer.has_value(); }, 2000));
        return answer.value_or(false);
    }

    // Connected to a printer taking writes without response (or only with).
    void connectPrinter(PaperSize paper, bool withoutResponse = true)
    {
        offerPrinter(QStringLiteral("AA:01"), !withoutResponse, withoutResponse);
        ASSERT_TRUE(connectTo(BleDevice{QStringLiteral("AA:01"), QStringLiteral("PT-210")}, paper));
        central->clearRecord();
    }

    PrinterOutcome waitFor(std::function<void(std::function<void(PrinterOutcome)>)> start)
    {
        std::optional<PrinterOutcome> outcome;
        start([&](PrinterOutcome o) { outcome = o; });
        EXPECT_TRUE(spinUntil([&] { return outcome.has_value(); }, 5000));
        return outcome.value_or(PrinterOutcome{QStringLiteral("no answer")});
    }

    bool logged(const QString &line) const { return logs.contains(line); }

    FakeBleCentral *central = nullptr;
    QStringList logs;
};
