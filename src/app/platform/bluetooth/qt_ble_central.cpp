/*
 * Runs scans, connections, service discovery and writes on top of Qt Bluetooth, and turns its
 * signals into one-time callbacks. The calls build on each other: a scan fills the agent's device
 * list, connectToDevice() looks there for its target, discoverServices() fills m_services, and
 * write() finds its service in that map. One controller is held at a time, and m_controller,
 * m_controllerId and m_services describe that same link. dropController() clears the three
 * together, so a new connection needs a new discovery before anything can be written.
 */
#include "platform/bluetooth/qt_ble_central.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothLocalDevice>
#include <QLowEnergyController>
#include <QLowEnergyService>
#include <QTimer>
#include <memory>

namespace {

// A single write that the printer never acknowledges must not hold a print forever.
constexpr int writeTimeoutMs = 5000;

// Scan results and the lookup in connectToDevice() both use this text, so a device is found again
// only while both go through the same conversion.
QString remoteIdOf(const QBluetoothDeviceInfo &info)
{
    // BlueZ gives the address; platforms that hide it give an identifier.
    if (!info.address().isNull())
        return info.address().toString();
    return info.deviceUuid().toString(QUuid::WithoutBraces);
}

// Runs a completion once, whichever of its sources (answer, error, timer) comes first.
class Once
{
public:
    explicit Once(std::function<void(const QString &)> fn) : m_fn(std::move(fn)) {}
    void operator()(const QString &error)
    {
        if (!m_fn)
            return;
        // The function is taken out before it runs, so a second source firing during the call
        // finds nothing left to run.
        auto fn = std::move(m_fn);
        m_fn = nullptr;
        fn(error);
    }
    bool pending() const { return bool(m_fn); }

private:
    std::function<void(const QString &)> m_fn;
};

} // namespace

QtBleCentral::QtBleCentral(QObject *parent) : BleCentral(parent) {}

QtBleCentral::~QtBleCentral()
{
    dropController();
}

BleAdapterState QtBleCentral::adapterState()
{
    BleAdapterState state;
    const auto adapters = QBluetoothLocalDevice::allDevices();
    // With no adapter both flags stay false and the error stays empty: the absence is an answer,
    // not a failure.
    if (adapters.isEmpty())
        return state;
    QBluetoothLocalDevice local;
    state.lowEnergySupported = local.isValid();
    state.poweredOn = state.lowEnergySupported && local.hostMode() != QBluetoothLocalDevice::HostPoweredOff;
    return state;
}

void QtBleCentral::startScan(int timeoutMs)
{
    // The agent is made on the first scan and then kept, so its signals are connected once and its
    // device list remains there for connectToDevice().
    if (!m_agent) {
        m_agent = new QBluetoothDeviceDiscoveryAgent(this);
        connect(m_agent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, this, [this] { emitResults(); });
        connect(m_agent, &QBluetoothDeviceDiscoveryAgent::deviceUpdated, this, [this] { emitResults(); });
        connect(m_agent, &QBluetoothDeviceDiscoveryAgent::errorOccurred, this,
                [this](QBluetoothDeviceDiscoveryAgent::Error) { emit scanFailed(m_agent->errorString()); });
    }
    // Has to be set before start() to apply to this scan.
    m_agent->setLowEnergyDiscoveryTimeout(timeoutMs);
    m_agent->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
}

void QtBleCentral::stopScan()
{
    if (m_agent && m_agent->isActive())
        m_agent->stop();
}

// Rebuilds the whole list at each signal, so a receiver replaces what it had instead of adding to
// it.
void QtBleCentral::emitResults()
{
    QList<BleDevice> devices;
    for (const auto &info : m_agent->discoveredDevices())
        devices.append(BleDevice{remoteIdOf(info), info.name()});
    emit scanResults(devices);
}

// Can run inside one of the controller's own signals, hence deleteLater() rather than delete.
// Calling it with no controller does no harm.
void QtBleCentral::dropController()
{
    for (auto *service : std::as_const(m_services))
        service->deleteLater();
    m_services.clear();
    if (m_controller) {
        // Comes before disconnectFromDevice(), so that signals raised by closing the link no
        // longer reach this object.
        m_controller->disconnect(this);
        m_controller->disconnectFromDevice();
        m_controller->deleteLater();
    }
    m_controller = nullptr;
    m_controllerId.clear();
}

void QtBleCentral::connectToDevice(const BleDevice &device, int timeoutMs, Done done)
{
    dropController();
    QBluetoothDeviceInfo info;
    // The scan's own record is preferred, as it holds what the device advertised and not just its
    // address.
    if (m_agent) {
        for (const auto &candidate : m_agent->discoveredDevices())
            if (remoteIdOf(candidate) == device.remoteId)
                info = candidate;
    }
    // For a device the scan did not see, the record is built from the identifier, which must then
    // be a Bluetooth address.
    if (!info.isValid()) {
        const QBluetoothAddress address(device.remoteId);
        info = QBluetoothDeviceInfo(address, device.platformName, 0);
        info.setCoreConfigurations(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
    }
    auto *controller = QLowEnergyController::createCentral(info, this);
    m_controller = controller;
    m_controllerId = device.remoteId;

    // Shared by the connected, error and timer handlers: the first to fire answers, and the others
    // find it used up.
    auto once = std::make_shared<Once>(std::move(done));
    // As a child of the controller, the timer goes away with it.
    auto *timer = new QTimer(controller);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, once, controller, timeoutMs] {
        if (!once->pending())
            return;
        // A later connection may have replaced this controller, and the newer one must not be
        // dropped. The drop comes before the callback, so a callback that reconnects at once keeps
        // its new link.
        if (m_controller == controller)
            dropController();
        (*once)(QStringLiteral("Délai de connexion dépassé (%1 s)").arg(timeoutMs / 1000));
    });
    connect(controller, &QLowEnergyController::connected, this, [once, timer] {
        timer->stop();
        (*once)(QString());
    });
    connect(controller, &QLowEnergyController::errorOccurred, this, [this, once, controller](QLowEnergyController::Error) {
        if (!once->pending())
            return;
        // Read before the drop, which closes the link and gives the controller up for deletion.
        const QString error = controller->errorString();
        if (m_controller == controller)
            dropController();
        (*once)(error.isEmpty() ? QStringLiteral("Connexion refusée") : error);
    });
    // Started once the handlers are in place, so that even an immediate failure finds them
    // connected.
    timer->start(timeoutMs);
    controller->connectToDevice();
}

void QtBleCentral::discoverServices(const BleDevice &device, ServicesDone done)
{
    if (!m_controller || m_controllerId != device.remoteId) {
        // Answered on a later turn, so the caller sees the same order of events as for a real
        // discovery.
        QTimer::singleShot(0, this, [done = std::move(done)] { done(QStringLiteral("Appareil non connecté"), {}); });
        return;
    }
    QLowEnergyController *controller = m_controller;
    // Success and error share this flag, so `done` gets one outcome; once the service list is in,
    // errors are left to the steps for each service.
    auto answered = std::make_shared<bool>(false);
    connect(controller, &QLowEnergyController::discoveryFinished, this, [this, controller, answered, done] {
        if (*answered)
            return;
        *answered = true;
        QList<QLowEnergyService *> pending;
        for (const auto &uuid : controller->services()) {
            QLowEnergyService *service = controller->createServiceObject(uuid, controller);
            if (!service)
                continue;
            // The key is written without braces, exactly as discoverNextService() fills
            // serviceUuid, because write() looks the service up by that text.
            m_services.insert(uuid.toString(QUuid::WithoutBraces), service);
            pending.append(service);
        }
        discoverNextService(pending, {}, done);
    });
    connect(controller, &QLowEnergyController::errorOccurred, this, [controller, answered, done](QLowEnergyController::Error) {
        if (*answered)
            return;
        *answered = true;
        done(controller->errorString(), {});
    });
    controller->discoverServices();
}

// Reads the details of one service, then calls itself with the rest, which keeps the device's
// order. With A and B pending, A's answer leads to a call with B pending and A found; B's answer
// leads to a call with none pending, which reports both.
void QtBleCentral::discoverNextService(QList<QLowEnergyService *> pending, QList<BleService> found, ServicesDone done)
{
    if (pending.isEmpty()) {
        done(QString(), found);
        return;
    }
    QLowEnergyService *service = pending.takeFirst();
    auto finish = [service, pending, found, done, this]() mutable {
        BleService entry;
        entry.uuid = service->serviceUuid().toString(QUuid::WithoutBraces);
        for (const auto &c : service->characteristics()) {
            BleCharacteristic ch;
            ch.serviceUuid = entry.uuid;
            ch.uuid = c.uuid().toString(QUuid::WithoutBraces);
            ch.canWrite = c.properties().testFlag(QLowEnergyCharacteristic::Write);
            ch.canWriteWithoutResponse = c.properties().testFlag(QLowEnergyCharacteristic::WriteNoResponse);
            ch.canRead = c.properties().testFlag(QLowEnergyCharacteristic::Read);
            ch.canNotify = c.properties().testFlag(QLowEnergyCharacteristic::Notify);
            entry.characteristics.append(ch);
        }
        found.append(entry);
        discoverNextService(pending, found, done);
    };
    auto stepped = std::make_shared<bool>(false);
    connect(service, &QLowEnergyService::stateChanged, this, [stepped, finish](QLowEnergyService::ServiceState state) mutable {
        // The signal also fires for states on the way, such as discovery in progress; the
        // characteristics can be read only at this one.
        if (state != QLowEnergyService::RemoteServiceDiscovered || *stepped)
            return;
        *stepped = true;
        finish();
    });
    connect(service, &QLowEnergyService::errorOccurred, this, [stepped, service, done](QLowEnergyService::ServiceError) {
        if (*stepped)
            return;
        *stepped = true;
        // One failing service ends the whole discovery, and the services already read are not
        // reported.
        done(QStringLiteral("Découverte du service %1 impossible").arg(service->serviceUuid().toString()), {});
    });
    service->discoverDetails();
}

void QtBleCentral::write(const BleCharacteristic &characteristic, const QByteArray &bytes, bool withoutResponse,
                         Done done)
{
    QLowEnergyService *service = m_services.value(characteristic.serviceUuid);
    const QLowEnergyCharacteristic target =
        service ? service->characteristic(QBluetoothUuid(QUuid(characteristic.uuid))) : QLowEnergyCharacteristic();
    if (!service || !target.isValid()) {
        QTimer::singleShot(0, this, [done = std::move(done)] { done(QStringLiteral("Caractéristique indisponible")); });
        return;
    }
    auto once = std::make_shared<Once>(std::move(done));
    // The service object outlives a single write, so each write must remove its own handlers or
    // they would fire again for the next one. The list is shared because `finish` is copied into
    // the handlers while it is still being filled.
    auto connections = std::make_shared<QList<QMetaObject::Connection>>();
    auto finish = [once, connections](const QString &error) {
        // Handlers go before the callback runs, since that callback may start the next write on
        // the same service.
        for (const auto &c : *connections)
            QObject::disconnect(c);
        (*once)(error);
    };
    *connections << connect(service, &QLowEnergyService::errorOccurred, this, [finish](QLowEnergyService::ServiceError error) {
        finish(error == QLowEnergyService::CharacteristicWriteError ? QStringLiteral("Écriture refusée par l'imprimante")
                                                                      : QStringLiteral("Erreur du service Bluetooth"));
    });
    // The error handler is already connected here, so a failure raised inside
    // writeCharacteristic() uses up `once` before the queued success gets its turn.
    if (withoutResponse) {
        service->writeCharacteristic(target, bytes, QLowEnergyService::WriteWithoutResponse);
        // No acknowledgement comes for these; an error reported at once still wins.
        QTimer::singleShot(0, this, [finish] { finish(QString()); });
        return;
    }
    *connections << connect(service, &QLowEnergyService::characteristicWritten, this,
                            [finish](const QLowEnergyCharacteristic &, const QByteArray &) { finish(QString()); });
    // This timer is not cancelled by an acknowledgement; it then fires into a used-up `once` and
    // has no effect. The acknowledgement is not matched to its bytes, so wait for `done` before
    // the next write with response on the same service.
    QTimer::singleShot(writeTimeoutMs, this, [finish] { finish(QStringLiteral("L'imprimante n'a pas confirmé l'écriture")); });
    service->writeCharacteristic(target, bytes, QLowEnergyService::WriteWithResponse);
}

void QtBleCentral::disconnectDevice(const BleDevice &device, Done done)
{
    // Another device's identifier leaves the current link alone. `done` reports success either
    // way, without waiting for the link to close.
    if (m_controllerId == device.remoteId)
        dropController();
    QTimer::singleShot(0, this, [done = std::move(done)] { done(QString()); });
}
