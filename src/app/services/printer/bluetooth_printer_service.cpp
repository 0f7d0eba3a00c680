/*
 * Drives one Bluetooth LE printer: it scans, connects, keeps the characteristic to write to, and
 * sends documents in small chunks. Work moves forward through callbacks and timers on the event
 * loop, so a method usually returns before its outcome is known. The link state is set together
 * once a connection has fully succeeded, and both the print and the send paths test it. Documents
 * are built first, then queued, and a single job is written at a time. A scan must find a device
 * and `connect` must succeed before anything can print.
 */
#include "services/printer/bluetooth_printer_service.h"

#include "platform/bluetooth/qt_ble_central.h"
#include "platform/log.h"

#include <QTimer>

namespace {

// A static inside a function is built on first use, which spares it any dependence on the order in
// which other globals are initialised.
std::unique_ptr<BluetoothPrinterService> &slot()
{
    static std::unique_ptr<BluetoothPrinterService> service;
    return service;
}

const QString notConnected = QStringLiteral("Aucune imprimante connectée");

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// Creates the service on the real adapter at the first call, or at the first one after a reset.
// The reference does not survive `resetInstance`, so it should be fetched anew rather than stored.
BluetoothPrinterService &BluetoothPrinterService::instance()
{
    auto &service = slot();
    if (!service)
        service.reset(new BluetoothPrinterService(std::make_unique<QtBleCentral>()));
    return *service;
}

// The old service is destroyed before the new one is built, so two never exist at once. With a
// null `central` the slot stays empty and the next `instance()` builds the default one.
void BluetoothPrinterService::resetInstance(std::unique_ptr<BleCentral> central)
{
    slot().reset();
    if (central)
        slot().reset(new BluetoothPrinterService(std::move(central)));
}

BluetoothPrinterService::BluetoothPrinterService(std::unique_ptr<BleCentral> central)
    : m_central(std::move(central)), m_profile(EscPosProfile::standard())
{
    // The unique_ptr is the sole owner; a QObject parent would delete the central a second time.
    // `central` must not be null, since it is used at once.
    m_central->setParent(nullptr);
    setDelay({});
}

BluetoothPrinterService::~BluetoothPrinterService()
{
    // Qt would drop these connections only in the QObject base destructor, after the members are
    // gone. Cutting them here keeps a signal sent while the central is being destroyed from
    // reaching a half-destroyed service.
    for (const auto &c : std::as_const(m_scanListener))
        QObject::disconnect(c);
}

// Replaces the timer behind the scan's end and the pauses between chunks; an empty function brings
// the real one back. The default timer has the service as its context, so a pending call is
// dropped when the service dies. A replacement has to take care of that itself.
void BluetoothPrinterService::setDelay(Delay delay)
{
    if (delay) {
        m_delay = std::move(delay);
        return;
    }
    // Precise: the pauses between writes are a few milliseconds.
    m_delay = [this](int ms, std::function<void()> fn) { QTimer::singleShot(ms, Qt::PreciseTimer, this, std::move(fn)); };
}

// Runs `fn` on a later turn of the event loop, once the current call has returned. Callers thus
// never see their callback run inside their own call, and a pending one is dropped if the service
// is destroyed.
void BluetoothPrinterService::later(std::function<void()> fn)
{
    QTimer::singleShot(0, this, std::move(fn));
}

// ---- Adapter ------------------------------------------------------------

void BluetoothPrinterService::checkPermissions(std::function<void(bool)> done)
{
    later([done = std::move(done)] { done(true); });
}

bool BluetoothPrinterService::bluetoothEnabledNow()
{
    const BleAdapterState state = m_central->adapterState();
    if (!state.error.isEmpty()) {
        Log::write(QStringLiteral("Erreur vérification Bluetooth: ") + state.error);
        return false;
    }
    return state.lowEnergySupported && state.poweredOn;
}

void BluetoothPrinterService::isBluetoothEnabled(std::function<void(bool)> done)
{
    // The state is read now but reported later, so the answer is that of the moment of the call.
    const bool enabled = bluetoothEnabledNow();
    later([done = std::move(done), enabled] { done(enabled); });
}

void BluetoothPrinterService::turnOnBluetooth(std::function<void()> done)
{
    // Nothing is asked of the adapter here; the callback says only that the call is over, not that
    // Bluetooth is on.
    if (done)
        later(std::move(done));
}

// ---- Scan ---------------------------------------------------------------

void BluetoothPrinterService::scanForDevices(int durationMs, std::function<void(ScanOutcome)> done)
{
    // A call during a scan does not wait for its end or extend it: it gets the devices found so
    // far, and its own duration is ignored.
    if (m_isScanning) {
        const QList<BleDevice> soFar = m_foundDevices;
        later([done = std::move(done), soFar] { done(ScanOutcome{soFar, {}}); });
        return;
    }
    // Permissions are always granted here, and the adapter's state is known
    // at once, so the scan is marked running before this call returns: two
    // quick calls never start two scans.
    if (!bluetoothEnabledNow()) {
        const QString refusal = QStringLiteral("Bluetooth non activé");
        Log::write(QStringLiteral("Erreur scan Bluetooth: ") + refusal);
        later([done = std::move(done), refusal] { done(ScanOutcome{{}, refusal}); });
        return;
    }

    m_isScanning = true;
    m_foundDevices.clear();
    m_scanDone = std::move(done);
    // Marks which scan a timer belongs to. If scan 1 fails early, `finishScan` moves the counter
    // to 2 and the next scan takes 3; the first timer still holds 1 and cannot stop the new scan.
    const quint64 generation = ++m_scanGeneration;
    // Both listeners are in place before `startScan`, so a result or a failure reported from
    // inside that call is not missed.
    m_scanListener << QObject::connect(m_central.get(), &BleCentral::scanResults, this,
                                       [this](const QList<BleDevice> &results) {
                                           for (const auto &device : results) {
                                               // A device without a name is not remembered, so it
                                               // is still added if a later result brings its name.
                                               // Once listed, a device keeps its first entry and
                                               // further results with the same `remoteId` are
                                               // ignored.
                                               if (device.platformName.isEmpty())
                                                   continue;
                                               const bool known = std::any_of(
                                                   m_foundDevices.cbegin(), m_foundDevices.cend(),
                                                   [&](const BleDevice &d) { return d.remoteId == device.remoteId; });
                                               if (!known)
                                                   m_foundDevices.append(device);
                                           }
                                       });
    m_scanListener << QObject::connect(m_central.get(), &BleCentral::scanFailed, this,
                                       [this](const QString &error) { finishScan(error.isEmpty() ? QStringLiteral("Échec du scan") : error); });
    m_central->startScan(durationMs);
    m_delay(durationMs, [this, generation] {
        if (!m_isScanning || generation != m_scanGeneration)
            return;
        m_central->stopScan();
        finishScan(QString());
    });
}

void BluetoothPrinterService::finishScan(const QString &error)
{
    // The timer and a failure can both end a scan; whichever comes second stops here, so the
    // callback runs once.
    if (!m_isScanning)
        return;
    if (!error.isEmpty()) {
        Log::write(QStringLiteral("Erreur scan Bluetooth: ") + error);
        m_central->stopScan();
    }
    m_isScanning = false;
    ++m_scanGeneration;
    for (const auto &c : std::as_const(m_scanListener))
        QObject::disconnect(c);
    m_scanListener.clear();
    // The callback is taken out and the scan state cleared before it is called, so it may start a
    // new scan straight away. A moved-from std::function has no specified content, hence the
    // explicit null.
    auto done = std::move(m_scanDone);
    m_scanDone = nullptr;
    // A failed scan reports no devices, even when some had been found.
    const ScanOutcome outcome{error.isEmpty() ? m_foundDevices : QList<BleDevice>(), error};
    if (done)
        done(outcome);
}

// ---- Connection -------------------------------------------------------------

void BluetoothPrinterService::clearLink()
{
    // The three fields change together; `m_paperSize` is left alone because the next successful
    // connection sets it.
    m_isConnected = false;
    m_connectedDevice.reset();
    m_writeCharacteristic.reset();
}

void BluetoothPrinterService::connect(const BleDevice &device, PaperSize paperSize, std::function<void(bool)> done)
{
    if (m_isConnected && m_connectedDevice && m_connectedDevice->remoteId == device.remoteId) {
        later([done = std::move(done)] { done(true); });
        return;
    }
    // Another printer is released first. `disconnect` calls back on success and on error alike, so
    // the new connection is attempted in both cases.
    if (m_isConnected && m_connectedDevice) {
        disconnect([this, device, paperSize, done = std::move(done)]() mutable {
            connectStep(device, paperSize, std::move(done));
        });
        return;
    }
    connectStep(device, paperSize, std::move(done));
}

// Opens the link, discovers the services, then picks the first writable characteristic in the
// order they are listed. The members are filled only after all three steps have succeeded, and
// before `done(true)`, so the callback may print at once.
void BluetoothPrinterService::connectStep(const BleDevice &device, PaperSize paperSize, std::function<void(bool)> done)
{
    m_central->connectToDevice(device, connectTimeoutMs, [this, device, paperSize, done](const QString &error) {
        if (!error.isEmpty()) {
            // No link was opened at this stage, so there is none to close; the failures further
            // down pass true.
            failConnect(device, false, error, done);
            return;
        }
        m_central->discoverServices(device, [this, device, paperSize, done](const QString &error,
                                                                            const QList<BleService> &services) {
            if (!error.isEmpty()) {
                failConnect(device, true, error, done);
                return;
            }
            std::optional<BleCharacteristic> chosen;
            for (const auto &service : services) {
                for (const auto &characteristic : service.characteristics) {
                    if (characteristic.isWritable()) {
                        chosen = characteristic;
                        break;
                    }
                }
                if (chosen)
                    break;
            }
            if (!chosen) {
                failConnect(device, true, QStringLiteral("Caractéristique d'écriture non trouvée"), done);
                return;
            }
            m_writeCharacteristic = chosen;
            m_paperSize = paperSize;
            m_connectedDevice = device;
            m_isConnected = true;
            done(true);
        });
    });
}

// Common end of every failed attempt. `done(false)` does not wait for the link to close, and the
// outcome of that closing is ignored.
void BluetoothPrinterService::failConnect(const BleDevice &device, bool linkOpened, const QString &error,
                                          std::function<void(bool)> done)
{
    Log::write(QStringLiteral("Erreur connexion Bluetooth: ") + error);
    clearLink();
    // A printer we cannot write to is not kept open: the next try starts clean.
    if (linkOpened)
        m_central->disconnectDevice(device, [](const QString &) {});
    done(false);
}

void BluetoothPrinterService::disconnect(std::function<void()> done)
{
    if (!m_connectedDevice) {
        clearLink();
        if (done)
            later(std::move(done));
        return;
    }
    // When closing fails the link state is kept and the error only logged; `done` runs either way
    // and carries no error.
    m_central->disconnectDevice(*m_connectedDevice, [this, done = std::move(done)](const QString &error) {
        if (!error.isEmpty())
            Log::write(QStringLiteral("Erreur déconnexion Bluetooth: ") + error);
        else
            clearLink();
        if (done)
            done();
    });
}

// ---- Sending --------------------------------------------------------------

void BluetoothPrinterService::sendData(const QByteArray &bytes, std::function<void(PrinterOutcome)> done)
{
    // Each stream waits its turn in the queue, so the chunks of two documents are never mixed on
    // the same printer.
    m_sendQueue.append(SendJob{bytes, std::move(done)});
    if (!m_sending)
        startNextSend();
}

void BluetoothPrinterService::startNextSend()
{
    // Needed because a `done` callback may call `sendData`, which starts the next job at once
    // while `endSend` still schedules this method. The late call then finds a job running and
    // leaves it alone. Jobs leave from the front, so their order holds.
    if (m_sending || m_sendQueue.isEmpty())
        return;
    m_sending = m_sendQueue.takeFirst();
    if (!m_writeCharacteristic || !m_isConnected) {
        Log::write(QStringLiteral("❌ [BluetoothPrinter] _sendData: Aucune imprimante connectée"));
        // Answered on a later turn, like every other outcome.
        later([this] { endSend(notConnected); });
        return;
    }
    const qsizetype size = m_sending->bytes.size();
    Log::write(QStringLiteral("📤 [BluetoothPrinter] Envoi de %1 bytes en chunks de %2").arg(size).arg(chunkSize));
    // Rounds up, so that a remainder gets its own chunk: 2 x chunkSize + 1 bytes make 3 chunks. An
    // empty stream makes 0 and ends as a success without any write.
    m_chunkCount = int((size + chunkSize - 1) / chunkSize);
    m_chunksSent = 0;
    if (m_chunkCount == 0) {
        later([this] { endSend(QString()); });
        return;
    }
    writeChunk(0);
}

// Sends one chunk; the reply to it schedules the next, so a single write is under way at a time.
// The chain ends through `endSend`, at the last chunk or at the first error, and no chunk is
// retried.
void BluetoothPrinterService::writeChunk(int index)
{
    // Tested again for each chunk, because the link may have been closed during the pause.
    if (!m_writeCharacteristic || !m_isConnected) {
        Log::write(QStringLiteral("❌ [BluetoothPrinter] Erreur lors de l'envoi du chunk %1: %2").arg(m_chunksSent).arg(notConnected));
        endSend(notConnected);
        return;
    }
    const BleCharacteristic characteristic = *m_writeCharacteristic;
    const bool withoutResponse = characteristic.canWriteWithoutResponse;
    // `mid` stops at the end of the data, so the last chunk may be shorter.
    const QByteArray chunk = m_sending->bytes.mid(qsizetype(index) * chunkSize, chunkSize);
    m_central->write(characteristic, chunk, withoutResponse, [this, index, withoutResponse](const QString &error) {
        if (!m_sending)
            return;
        if (!error.isEmpty()) {
            Log::write(QStringLiteral("❌ [BluetoothPrinter] Erreur lors de l'envoi du chunk %1: %2").arg(m_chunksSent).arg(error));
            endSend(error);
            return;
        }
        ++m_chunksSent;
        if (m_chunksSent % 10 == 0)
            Log::write(QStringLiteral("   📤 Chunks envoyés: %1/%2").arg(m_chunksSent).arg(m_chunkCount));
        if (index + 1 >= m_chunkCount) {
            endSend(QString());
            return;
        }
        // A write without response brings no acknowledgement from the printer, so the pause has
        // its own length for that mode.
        m_delay(withoutResponse ? pauseWithoutResponseMs : pauseWithResponseMs, [this, index] { writeChunk(index + 1); });
    });
}

void BluetoothPrinterService::endSend(const QString &error)
{
    if (!m_sending)
        return;
    if (error.isEmpty())
        Log::write(QStringLiteral("✅ [BluetoothPrinter] Tous les chunks envoyés: %1").arg(m_chunksSent));
    // The job is moved out and `m_sending` emptied before the callback runs, so that the callback
    // can queue or start another document.
    SendJob job = std::move(*m_sending);
    m_sending.reset();
    if (job.done)
        job.done(PrinterOutcome{error});
    // The next stream starts on a later turn, after its caller has seen the end of this one.
    if (!m_sendQueue.isEmpty())
        later([this] { startNextSend(); });
}

// ---- Documents ------------------------------------------------------------

void BluetoothPrinterService::printDocument(const DocumentBuilder &build, const DocumentLines &lines,
                                            std::function<void(PrinterOutcome)> done)
{
    // Checked before building so that no document is laid out for nothing. `startNextSend` checks
    // again, since the link may be lost while the job waits.
    if (!m_writeCharacteristic || !m_isConnected) {
        Log::write(QStringLiteral("❌ [BluetoothPrinter] Erreur: Aucune imprimante connectée"));
        later([done = std::move(done)] { done(PrinterOutcome{notConnected}); });
        return;
    }
    QString error;
    // `build` runs before this method returns, which is what lets the callers' lambdas hold their
    // data by reference. From here on only the finished bytes are needed.
    const auto bytes = build(&error);
    if (!bytes) {
        Log::write(lines.failurePrefix + error);
        later([done = std::move(done), error] { done(PrinterOutcome{error}); });
        return;
    }
    if (lines.logGenerated) {
        Log::write(QStringLiteral("🖨️ [BluetoothPrinter] Données générées: %1 bytes").arg(bytes->size()));
        Log::write(QStringLiteral("   - Envoi des données à l'imprimante..."));
    }
    // `lines` is copied because this callback outlives the call. Success means that each chunk was
    // written without error, not that the paper came out.
    sendData(*bytes, [done = std::move(done), lines](const PrinterOutcome &outcome) {
        Log::write(outcome.ok() ? lines.success : lines.failurePrefix + outcome.error);
        done(outcome);
    });
}

void BluetoothPrinterService::printTicket(const TicketData &data, std::function<void(PrinterOutcome)> done)
{
    Log::write(QStringLiteral("🖨️ [BluetoothPrinter] Début impression ticket"));
    Log::write(QStringLiteral("   - Connexion: ") + flag(m_isConnected));
    Log::write(QStringLiteral("   - WriteCharacteristic: ") + flag(m_writeCharacteristic.has_value()));
    Log::write(QStringLiteral("   - Nombre d'articles: %1").arg(data.items.size()));
    Log::write(QStringLiteral("   - Total: %1").arg(data.total));
    // The paper size is read at this moment, so a document already queued keeps its layout if the
    // printer changes later.
    printDocument([&](QString *error) { return PrinterDocuments::buildTicket(data, m_paperSize, m_profile, error); },
                  {QStringLiteral("Erreur impression: "), QStringLiteral("✅ [BluetoothPrinter] Données envoyées avec succès"), true},
                  std::move(done));
}

// Follows the same path as the ticket, with its own messages and without the log of the generated
// size.
void BluetoothPrinterService::printClotureCaisse(const ClotureData &data, std::function<void(PrinterOutcome)> done)
{
    Log::write(QStringLiteral("🖨️ [BluetoothPrinter] Début impression clôture de caisse"));
    Log::write(QStringLiteral("   - Connexion: ") + flag(m_isConnected));
    Log::write(QStringLiteral("   - Total compté: %1, attendu: %2").arg(data.totalCounted()).arg(data.totalExpected()));
    printDocument([&](QString *error) { return PrinterDocuments::buildCloture(data, m_paperSize, m_profile, error); },
                  {QStringLiteral("❌ [BluetoothPrinter] Erreur impression clôture: "),
                   QStringLiteral("✅ [BluetoothPrinter] Clôture de caisse imprimée avec succès"), false},
                  std::move(done));
}
