/*
 * Runs the printer service against a fake Bluetooth central and checks scanning, linking and
 * sending, down to the exact calls, chunks and French log lines. Requests answer through
 * callbacks, so a test stores the answer in an optional or a flag and spins the event loop until
 * it is set. The fixture gives each test a fresh service and central. The central records calls
 * and writes, and clearRecord() separates the setup from the step under test. Errors set on the
 * central stay until they are cleared.
 */
#include "printer_fixture.h"

namespace {

const BleDevice printerA{QStringLiteral("AA:01"), QStringLiteral("PT-210")};
const BleDevice printerB{QStringLiteral("BB:02"), QStringLiteral("MTP-II")};
// The null name lets the scan test show that a device without a name is left out of the results.
const BleDevice unnamed{QStringLiteral("CC:03"), QString()};

// Waits at most 2000 ms, so a scan that runs its course needs a shorter durationMs. Without an
// answer it returns an outcome carrying an error, so the caller's own checks fail instead of
// reading an empty optional.
ScanOutcome scan(BluetoothPrinterService &service, int durationMs)
{
    std::optional<ScanOutcome> outcome;
    service.scanForDevices(durationMs, [&](ScanOutcome o) { outcome = o; });
    EXPECT_TRUE(spinUntil([&] { return outcome.has_value(); }, 2000));
    return outcome.value_or(ScanOutcome{{}, QStringLiteral("no answer")});
}

} // namespace

using BluetoothPrinterLink = PrinterFixture;

TEST_F(BluetoothPrinterLink, ScanListsEachNamedDeviceOnceInOrderOfFirstReport)
{
    // Every update holds the whole list so far, as the central sends it.
    central->setScanUpdates({{unnamed, printerB}, {unnamed, printerB, printerA}, {printerB, unnamed, printerA, printerB}});
    // The first update yields printerB, the second adds printerA, and the third repeats printerB
    // and changes the order. The result stays B, A because a device keeps the place of its first
    // report.
    const ScanOutcome outcome = scan(service(), 30);
    ASSERT_TRUE(outcome.ok()) << outcome.error.toStdString();
    EXPECT_EQ(outcome.devices, (QList<BleDevice>{printerB, printerA}));
    EXPECT_EQ(central->calls(), (QStringList{"startScan 30", "stopScan"}));
    EXPECT_FALSE(service().isScanning());
    EXPECT_EQ(service().foundDevices(), outcome.devices); // kept until the next scan
}

TEST_F(BluetoothPrinterLink, SecondScanDuringAScanAnswersWithTheDevicesSoFarAndStartsNothing)
{
    std::optional<ScanOutcome> first;
    service().scanForDevices(200, [&](ScanOutcome o) { first = o; });
    ASSERT_TRUE(service().isScanning());
    central->reportScan({printerA});

    // The 10000 ms asked for here exceed the helper's 2000 ms wait, so this passes only if the
    // second request is answered early with what the running scan has found.
    const ScanOutcome second = scan(service(), 10000);
    EXPECT_TRUE(second.ok());
    EXPECT_EQ(second.devices, QList<BleDevice>{printerA});
    // Answering the second caller must not end the first scan, which still owes its own answer.
    EXPECT_FALSE(first.has_value());

    central->reportScan({printerA, printerB});
    ASSERT_TRUE(spinUntil([&] { return first.has_value(); }, 2000));
    EXPECT_EQ(first->devices, (QList<BleDevice>{printerA, printerB}));
    EXPECT_EQ(central->calls().filter("startScan").size(), 1);
}

TEST_F(BluetoothPrinterLink, ScanRefusalsAndFailuresCarryTheirMessageAndClearTheScan)
{
    struct Case
    {
        const char *name;
        // Going by the case names, the values are low energy support, adapter switched on, and an
        // error from reading the state. The unreadable case has both flags true, so the error
        // alone must refuse the scan.
        BleAdapterState adapter;
        QString centralError;
        QString expected;
        QString log;
    };
    const QList<Case> cases = {
        {"adapter off", {true, false, {}}, {}, "Bluetooth non activé", "Erreur scan Bluetooth: Bluetooth non activé"},
        {"no low energy", {false, false, {}}, {}, "Bluetooth non activé", "Erreur scan Bluetooth: Bluetooth non activé"},
        {"adapter unreadable", {true, true, "org.bluez.Error.Failed"}, {}, "Bluetooth non activé",
         "Erreur vérification Bluetooth: org.bluez.Error.Failed"},
        {"scan fails", {true, true, {}}, "Discovery busy", "Discovery busy", "Erreur scan Bluetooth: Discovery busy"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The first two cases expect the same log line, so an old line would let the second pass
        // without logging anything.
        logs.clear();
        central->clearRecord();
        central->setAdapterState(c.adapter);
        central->setStartScanError(c.centralError);
        const ScanOutcome outcome = scan(service(), 50);
        EXPECT_EQ(outcome.error, c.expected);
        EXPECT_TRUE(logged(c.log)) << logs.join('\n').toStdString();
        EXPECT_FALSE(service().isScanning());
    }
    // A refused scan starts nothing at the central.
    central->clearRecord();
    // The last case left "Discovery busy" set. Clearing it leaves the adapter as the sole reason
    // for the refusal.
    central->setStartScanError({});
    central->setAdapterState({true, false, {}});
    scan(service(), 50);
    EXPECT_TRUE(central->calls().isEmpty());
}

TEST_F(BluetoothPrinterLink, ConnectPicksTheFirstWritableCharacteristicInDiscoveryOrder)
{
    // The search passes over "level" (read and notify) and "status" (notify only), then stops at
    // "data". "other" is writable too but comes later, so order decides and not the kind of write.
    central->setServices(printerA.remoteId,
                         {BleService{"battery", {characteristic("level", false, false, true, true)}},
                          BleService{"print", {characteristic("status", false, false, false, true), characteristic("data", true, true),
                                               characteristic("other", true, false)}}});
    ASSERT_TRUE(connectTo(printerA, PaperSize::mm58));
    EXPECT_TRUE(service().isConnected());
    ASSERT_TRUE(service().writeCharacteristic());
    EXPECT_EQ(service().writeCharacteristic()->uuid, "data");
    EXPECT_EQ(service().paperSize(), PaperSize::mm58);
    EXPECT_EQ(central->calls(), (QStringList{"connect AA:01 15000", "discover AA:01"}));
}

TEST_F(BluetoothPrinterLink, PrinterWithOnlyReadOrNotifyCharacteristicsIsNotConnected)
{
    // Neither characteristic has a write flag, so the connection itself succeeds and the failure
    // comes after discovery. That is why there is a link to close at the end.
    central->setServices(printerA.remoteId, {BleService{"svc", {characteristic("r", false, false, true, false),
                                                                 characteristic("n", false, false, false, true)}}});
    EXPECT_FALSE(connectTo(printerA));
    EXPECT_FALSE(service().isConnected());
    EXPECT_FALSE(service().connectedDevice());
    EXPECT_FALSE(service().writeCharacteristic());
    EXPECT_TRUE(logged("Erreur connexion Bluetooth: Caractéristique d'écriture non trouvée"));
    // The link opened for discovery is closed again.
    EXPECT_EQ(central->calls().last(), "disconnect AA:01");
}

TEST_F(BluetoothPrinterLink, FailedConnectionClearsAnEarlierLink)
{
    offerPrinter(printerA.remoteId, true, false);
    ASSERT_TRUE(connectTo(printerA));
    // The error is tied to printerB's id. The earlier link to printerA is not restored when the
    // new one fails: the service ends with no device at all.
    central->setConnectError(printerB.remoteId, "Délai de connexion dépassé (15 s)");
    EXPECT_FALSE(connectTo(printerB));
    EXPECT_FALSE(service().isConnected());
    EXPECT_FALSE(service().connectedDevice());
    EXPECT_TRUE(logged("Erreur connexion Bluetooth: Délai de connexion dépassé (15 s)"));
}

TEST_F(BluetoothPrinterLink, ReconnectingToTheSameDeviceKeepsThePaperSize)
{
    offerPrinter(printerA.remoteId, true, false);
    ASSERT_TRUE(connectTo(printerA, PaperSize::mm58));
    central->clearRecord();
    // Connecting to the device already linked answers true without a call to the central, and the
    // mm80 passed here is ignored in favour of the stored mm58.
    EXPECT_TRUE(connectTo(printerA, PaperSize::mm80));
    EXPECT_EQ(service().paperSize(), PaperSize::mm58);
    EXPECT_TRUE(central->calls().isEmpty());
}

TEST_F(BluetoothPrinterLink, ConnectingToAnotherDeviceDisconnectsTheFirstBefore)
{
    offerPrinter(printerA.remoteId, true, false);
    offerPrinter(printerB.remoteId, false, true);
    ASSERT_TRUE(connectTo(printerA));
    central->clearRecord();
    ASSERT_TRUE(connectTo(printerB, PaperSize::mm58));
    // The old link must be closed before the new one is opened, so the order of this list matters
    // as much as its content.
    EXPECT_EQ(central->calls(), (QStringList{"disconnect AA:01", "connect BB:02 15000", "discover BB:02"}));
    EXPECT_EQ(service().connectedDevice(), printerB);
}

TEST_F(BluetoothPrinterLink, FailedDisconnectKeepsTheLinkAndDisconnectWithoutPrinterOnlyClears)
{
    bool done = false;
    // With no printer linked the callback still runs, so a caller can wait for it in every state
    // tested here, but the central is not asked for anything.
    service().disconnect([&] { done = true; });
    ASSERT_TRUE(spinUntil([&] { return done; }, 1000));
    EXPECT_TRUE(central->calls().isEmpty());

    offerPrinter(printerA.remoteId, true, false);
    ASSERT_TRUE(connectTo(printerA, PaperSize::mm58));
    central->setDisconnectError("org.bluez.Error.NotConnected");
    // The flag must go back to false before each request, or spinUntil would return at once on the
    // previous answer.
    done = false;
    service().disconnect([&] { done = true; });
    ASSERT_TRUE(spinUntil([&] { return done; }, 1000));
    // The callback carries no result, so a failed disconnect shows only in the log and in the link
    // still being there.
    EXPECT_TRUE(service().isConnected());
    EXPECT_EQ(service().connectedDevice(), printerA);
    EXPECT_TRUE(logged("Erreur déconnexion Bluetooth: org.bluez.Error.NotConnected"));

    central->setDisconnectError({});
    done = false;
    service().disconnect([&] { done = true; });
    ASSERT_TRUE(spinUntil([&] { return done; }, 1000));
    EXPECT_FALSE(service().isConnected());
    EXPECT_FALSE(service().writeCharacteristic());
    // Disconnecting drops the device and its characteristic but keeps the paper size last chosen.
    EXPECT_EQ(service().paperSize(), PaperSize::mm58);
}

// ---- Sending ---------------------------------------------------------------

TEST_F(BluetoothPrinterLink, BytesGoInChunksOfTwentyPacedByTheKindOfWrite)
{
    struct Case
    {
        const char *name;
        bool withoutResponse;
        int bytes;
        QList<int> chunkSizes;
        // Pauses fall between chunks and not after the last: 41 bytes make 20 + 20 + 1, so three
        // writes and two pauses. One chunk or none means no pause.
        QList<int> pauses;
    };
    const QList<Case> cases = {
        {"41 without response", true, 41, {20, 20, 1}, {5, 5}},
        {"41 with response", false, 41, {20, 20, 1}, {8, 8}},
        {"20 bytes", true, 20, {20}, {}},
        {"nothing", true, 0, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // gtest has already run SetUp once and will run TearDown once more after the body. Calling
        // both here gives each case a new service and central, so both must stand being repeated.
        SetUp();
        connectPrinter(PaperSize::mm80, c.withoutResponse);
        QList<int> pauses;
        // The hook records the pause asked for and then really waits that long, which the time
        // check below relies on. A precise timer does not fire early.
        service().setDelay([&](int ms, std::function<void()> fn) {
            pauses << ms;
            QTimer::singleShot(ms, Qt::PreciseTimer, &service(), std::move(fn));
        });
        QByteArray bytes;
        // Rising byte values make a swapped, lost or repeated chunk show up when the written bytes
        // are compared.
        for (int i = 0; i < c.bytes; ++i)
            bytes.append(char(i));
        const PrinterOutcome outcome = waitFor([&](auto done) { service().sendData(bytes, done); });
        EXPECT_TRUE(outcome.ok());
        QList<int> sizes;
        for (const auto &w : central->writes()) {
            sizes << int(w.bytes.size());
            EXPECT_EQ(w.withoutResponse, c.withoutResponse);
        }
        EXPECT_EQ(sizes, c.chunkSizes);
        EXPECT_EQ(pauses, c.pauses);
        EXPECT_EQ(central->writtenBytes(), bytes);
        // With fewer than two writes the loop body does not run, so first() is not called on an
        // empty list of pauses.
        for (int i = 1; i < central->writes().size(); ++i)
            EXPECT_GE(central->writes().at(i).atMs - central->writes().at(i - 1).atMs, c.pauses.first());
        EXPECT_TRUE(logged(QStringLiteral("📤 [BluetoothPrinter] Envoi de %1 bytes en chunks de 20").arg(c.bytes)));
        EXPECT_TRUE(logged(QStringLiteral("✅ [BluetoothPrinter] Tous les chunks envoyés: %1").arg(c.chunkSizes.size())));
        TearDown();
    }
}

TEST_F(BluetoothPrinterLink, WriteFailingAtTheThirdChunkStopsAfterTwo)
{
    connectPrinter(PaperSize::mm80);
    // Writes are counted from 1 here while the service logs chunks from 0, so the third write is
    // "chunk 2" in the log. The two writes before it are the only ones recorded out of five.
    central->failWriteNumber(3, "GATT write failed");
    const PrinterOutcome outcome = waitFor([&](auto done) { service().sendData(QByteArray(100, 'x'), done); });
    EXPECT_EQ(outcome.error, "GATT write failed");
    EXPECT_EQ(central->writes().size(), 2);
    EXPECT_TRUE(logged("❌ [BluetoothPrinter] Erreur lors de l'envoi du chunk 2: GATT write failed"));
}

TEST_F(BluetoothPrinterLink, EveryTenthChunkIsLogged)
{
    connectPrinter(PaperSize::mm80);
    // Zero pauses keep the 21 chunks quick. 401 bytes are 20 full chunks and one of a single byte,
    // so progress is logged at 10 and 20 but not at the end.
    service().setDelay([](int, std::function<void()> fn) { QTimer::singleShot(0, &service(), std::move(fn)); });
    ASSERT_TRUE(waitFor([&](auto done) { service().sendData(QByteArray(401, 'x'), done); }).ok());
    EXPECT_TRUE(logged("   📤 Chunks envoyés: 10/21"));
    EXPECT_TRUE(logged("   📤 Chunks envoyés: 20/21"));
    EXPECT_FALSE(logged("   📤 Chunks envoyés: 21/21"));
}

TEST_F(BluetoothPrinterLink, SendingWithoutPrinterFails)
{
    const PrinterOutcome outcome = waitFor([&](auto done) { service().sendData(QByteArray(5, 'x'), done); });
    EXPECT_EQ(outcome.error, "Aucune imprimante connectée");
    EXPECT_TRUE(logged("❌ [BluetoothPrinter] _sendData: Aucune imprimante connectée"));
    EXPECT_TRUE(central->writes().isEmpty());
}

TEST_F(BluetoothPrinterLink, TwoStreamsStartedTogetherAreSentOneAfterTheOther)
{
    connectPrinter(PaperSize::mm80);
    const QByteArray first(45, 'a');
    const QByteArray second(45, 'b');
    // The first fails on its second write; the second still goes out whole.
    central->failWriteNumber(2, "GATT write failed");
    std::optional<PrinterOutcome> a, b;
    // Both streams are requested before the event loop is spun, so the second has to wait its
    // turn. Each is 45 bytes, or chunks of 20, 20 and 5.
    service().sendData(first, [&](PrinterOutcome o) { a = o; });
    service().sendData(second, [&](PrinterOutcome o) {
        EXPECT_TRUE(a.has_value()); // the first had ended
        b = o;
    });
    ASSERT_TRUE(spinUntil([&] { return a.has_value() && b.has_value(); }, 3000));
    EXPECT_EQ(a->error, "GATT write failed");
    EXPECT_TRUE(b->ok());
    // Only the first chunk of the failed stream was written. Its remaining 25 bytes are dropped
    // and do not mix with the second stream.
    EXPECT_EQ(central->writtenBytes(), QByteArray(20, 'a') + second);

    // Without failure, both whole and in order.
    central->clearRecord();
    // Write number 0 matches no write, since they count from 1, so this turns the failure off.
    central->failWriteNumber(0, {});
    a.reset();
    b.reset();
    service().sendData(first, [&](PrinterOutcome o) { a = o; });
    service().sendData(second, [&](PrinterOutcome o) { b = o; });
    ASSERT_TRUE(spinUntil([&] { return a.has_value() && b.has_value(); }, 3000));
    EXPECT_EQ(central->writtenBytes(), first + second);
}

TEST_F(BluetoothPrinterLink, PermissionsAreAlwaysGranted)
{
    // The optional tells a missing answer from a refusal.
    std::optional<bool> granted;
    service().checkPermissions([&](bool g) { granted = g; });
    ASSERT_TRUE(spinUntil([&] { return granted.has_value(); }, 1000));
    EXPECT_TRUE(*granted);
}
