/*
 * Declares a settings page that keeps its screen state in plain members, read through const
 * accessors, while loading, scanning and saving are separate public calls. The widget pointers
 * start null and the state has its own defaults, so the accessors give an answer before anything
 * has been loaded.
 */
#pragma once

#include "platform/bluetooth/ble_central.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class QAbstractButton;
class QFrame;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class BluetoothPrinterService;

// "Imprimantes": the default Bluetooth printer and the paper and cut of the
// wired printer. It stores its four keys and is their only reader; it never
// connects to a printer itself.
class PrinterSettingsPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int scanDurationMs = 8000;

    explicit PrinterSettingsPage(QWidget *parent = nullptr);

    bool isLoading() const { return m_loading; }
    bool isScanning() const { return m_scanning; }
    // Returns a reference to the page's own list: it is valid only while the page lives and shows
    // later changes to the list, so a caller that needs a snapshot must copy it.
    const QList<BleDevice> &devices() const { return m_devices; }
    std::optional<QString> savedPrinterId() const { return m_savedId; }
    std::optional<QString> savedPrinterName() const { return m_savedName; }
    QString wiredPaper() const { return m_wiredPaper; }
    bool autoCut() const { return m_autoCut; }

    void loadPrefs();
    void scanBluetooth();
    void saveBluetoothPrinter(const BleDevice &device);
    void saveWiredSettings();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    void refresh();
    void rebuildDeviceRows();
    void choosePaper(const QString &paper);

    // Screen state.
    bool m_loading = true;
    bool m_scanning = false;
    QList<BleDevice> m_devices;
    std::optional<QString> m_savedId;
    std::optional<QString> m_savedName;
    // Until other values are set, the page reports paper "80" with the automatic cut on.
    QString m_wiredPaper = QStringLiteral("80");
    bool m_autoCut = true;
    // Being a reference, it must be bound by the constructor; the service is not owned here and
    // has to outlive the page.
    BluetoothPrinterService &m_service;
    bool m_loadRequested = false;

    QStackedWidget *m_stack = nullptr;
    QFrame *m_bluetoothChip = nullptr;
    QLabel *m_bluetoothChipText = nullptr;
    QFrame *m_wiredChip = nullptr;
    QLabel *m_wiredChipText = nullptr;
    QLabel *m_defaultPrinterName = nullptr;
    QPushButton *m_scanButton = nullptr;
    QLabel *m_foundHeading = nullptr;
    QWidget *m_deviceList = nullptr;
    QVBoxLayout *m_deviceLayout = nullptr;
    QLabel *m_emptyText = nullptr;
    QPushButton *m_paper58 = nullptr;
    QPushButton *m_paper80 = nullptr;
    QAbstractButton *m_autoCutSwitch = nullptr;
    QPushButton *m_saveButton = nullptr;
};
