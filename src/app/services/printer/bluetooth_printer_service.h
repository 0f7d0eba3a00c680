#pragma once

#include "platform/bluetooth/ble_central.h"
#include "platform/escpos/escpos_generator.h"
#include "services/printer/bluetooth_printer_documents.h"

#include <QList>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

// The answer of a printer operation: ok, or the French reason it failed.
struct PrinterOutcome
{
    QString error;
    bool ok() const { return error.isEmpty(); }
};

struct ScanOutcome
{
    QList<BleDevice> devices;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// The one link to a Bluetooth LE receipt printer for the whole run: scans,
// one connection at a time, and byte streams sent in paced 20-byte writes.
// Every operation answers through its callback, later on the UI thread;
// nothing is thrown. Nothing is stored: after a restart no printer is
// connected.
//
// Streams are sent one at a time: a print started while another is still
// sending waits for it to end (or fail), so two tickets never mix their
// chunks on the paper.
class BluetoothPrinterService : public QObject
{
    Q_OBJECT
public:
    // Runs `fn` after `ms` milliseconds (tests replace it to drive time).
    using Delay = std::function<void(int ms, std::function<void()> fn)>;

    static constexpr int connectTimeoutMs = 15000;
    static constexpr int chunkSize = 20;
    static constexpr int pauseWithoutResponseMs = 5;
    static constexpr int pauseWithResponseMs = 8;

    static BluetoothPrinterService &instance();
    // A fresh shared instance over `central` (tests; the Qt Bluetooth
    // central when none is given).
    static void resetInstance(std::unique_ptr<BleCentral> central = nullptr);

    ~BluetoothPrinterService() override;

    // ---- State -----------------------------------------------------------
    bool isConnected() const { return m_isConnected; }
    bool isScanning() const { return m_isScanning; }
    const std::optional<BleDevice> &connectedDevice() const { return m_connectedDevice; }
    const std::optional<BleCharacteristic> &writeCharacteristic() const { return m_writeCharacteristic; }
    const QList<BleDevice> &foundDevices() const { return m_foundDevices; }
    PaperSize paperSize() const { return m_paperSize; }
    void setPaperSize(PaperSize size) { m_paperSize = size; }

    BleCentral *central() const { return m_central.get(); }
    void setDelay(Delay delay);
    // The printer model's tables (tests give one without "CP1252").
    void setProfile(const EscPosProfile &profile) { m_profile = profile; }

    // ---- Link ------------------------------------------------------------
    // No permission is asked for on this platform: always true.
    void checkPermissions(std::function<void(bool)> done);
    void isBluetoothEnabled(std::function<void(bool)> done);
    // The adapter is switched on from the desktop's own settings.
    void turnOnBluetooth(std::function<void()> done = {});
    // A second call while a scan runs answers at once with the devices found
    // so far and starts nothing.
    void scanForDevices(int durationMs, std::function<void(ScanOutcome)> done);
    // True when connected; a failure is logged and answers false.
    void connect(const BleDevice &device, PaperSize paperSize, std::function<void(bool)> done);
    void disconnect(std::function<void()> done = {});

    // Sends the bytes to the connected printer in writes of 20 bytes.
    void sendData(const QByteArray &bytes, std::function<void(PrinterOutcome)> done);

    // ---- Documents -------------------------------------------------------
    void printTicket(const TicketData &data, std::function<void(PrinterOutcome)> done);
    void printClotureCaisse(const ClotureData &data, std::function<void(PrinterOutcome)> done);

private:
    explicit BluetoothPrinterService(std::unique_ptr<BleCentral> central);

    bool bluetoothEnabledNow();
    void later(std::function<void()> fn);
    void clearLink();
    void finishScan(const QString &error);
    void connectStep(const BleDevice &device, PaperSize paperSize, std::function<void(bool)> done);
    void failConnect(const BleDevice &device, bool linkOpened, const QString &error, std::function<void(bool)> done);

    using DocumentBuilder = std::function<std::optional<QByteArray>(QString *error)>;
    struct DocumentLines
    {
        QString failurePrefix;
        QString success;
        bool logGenerated = false;
    };
    // Checks the link, builds, sends; the document's own log lines around it.
    void printDocument(const DocumentBuilder &build, const DocumentLines &lines, std::function<void(PrinterOutcome)> done);

    struct SendJob
    {
        QByteArray bytes;
        std::function<void(PrinterOutcome)> done;
    };
    void startNextSend();
    void writeChunk(int index);
    void endSend(const QString &error);

    std::unique_ptr<BleCentral> m_central;
    Delay m_delay;
    EscPosProfile m_profile;

    std::optional<BleDevice> m_connectedDevice;
    std::optional<BleCharacteristic> m_writeCharacteristic;
    bool m_isConnected = false;
    bool m_isScanning = false;
    QList<QMetaObject::Connection> m_scanListener;
    std::function<void(ScanOutcome)> m_scanDone;
    quint64 m_scanGeneration = 0;
    QList<BleDevice> m_foundDevices;
    PaperSize m_paperSize = PaperSize::mm80;

    QList<SendJob> m_sendQueue;
    std::optional<SendJob> m_sending;
    int m_chunkCount = 0;
    int m_chunksSent = 0;
};
