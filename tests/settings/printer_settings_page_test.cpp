/*
 * Drives the printer settings page with clicks and keys in a shown window, over the shared printer
 * service and a fake Bluetooth central. The service's waiting time is replaced by a list of
 * callbacks, so a scan's time runs out when a test calls endScanTime(). Results are read from
 * child widgets found by object name, from the snack bar and from the preferences. A chosen
 * Bluetooth printer is stored by the click on its row, while paper width and auto-cut wait for the
 * save button.
 */
#include "platform/bluetooth/fake_ble_central.h"
#include "platform/preferences.h"
#include "services/printer/bluetooth_printer_service.h"
#include "settings/printer_settings_page.h"
#include "crm/look_check.h"
#include "support/grab.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Scans list the two printers in this order, so row 0 is AA:01 and row 1 is BB:02 in the tests
// that pick a row.
const BleDevice printerA{QStringLiteral("AA:01"), QStringLiteral("PT-210")};
const BleDevice printerB{QStringLiteral("BB:02"), QStringLiteral("MTP-II")};

// A shown window with the settings page pushed on its navigator, over the
// shared printer service on a fake central whose scan time the test ends.
class PrinterSettingsPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto fake = std::make_unique<FakeBleCentral>();
        // Taken before the move below, which leaves `fake` empty; the tests keep steering the
        // central through this pointer.
        central = fake.get();
        BluetoothPrinterService::resetInstance(std::move(fake));
        // The hook keeps the callback instead of starting a timer, so a scan stays open for as
        // long as a test needs to look at the page in that state.
        BluetoothPrinterService::instance().setDelay([this](int ms, std::function<void()> fn) {
            pendingDelays << ms;
            pending << std::move(fn);
        });
        window.resize(420, 900);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(&window);
        layout->addWidget(navigator);
        auto *home = new QWidget;
        home->setObjectName(QStringLiteral("home"));
        navigator->push(home);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        // The delay hook captures this fixture, so the service is reset before the fixture goes
        // away.
        BluetoothPrinterService::resetInstance();
    }

    // Pushes a new page and returns once its loading is over. The wait tests `page` first because
    // the QPointer turns null if the page is deleted meanwhile. A timeout is reported with EXPECT,
    // since ASSERT cannot be used in a function that returns a value.
    PrinterSettingsPage *open()
    {
        auto *p = new PrinterSettingsPage;
        navigator->push(p);
        page = p;
        EXPECT_TRUE(QTest::qWaitFor([&] { return page && !page->isLoading(); }, 2000));
        return p;
    }

    // Lets the scan's waiting time run out.
    void endScanTime()
    {
        // The list is emptied before the callbacks run: one that asks for another delay appends to
        // `pending`, which must not change the list being walked. The new callback then waits for
        // the next endScanTime().
        auto fns = std::move(pending);
        pending.clear();
        for (auto &fn : fns)
            fn();
        TestWait::settleAnimations(&window);
    }

    template <typename T>
    T *child(const char *name) const
    {
        T *w = page->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString text(const char *name) const { return child<QLabel>(name)->text(); }
    QList<QWidget *> rows() const { return page->findChildren<QWidget *>(QStringLiteral("printerDeviceRow")); }
    // A dismissed bar counts as no message, so an empty string means that nothing is being said to
    // the user.
    QString snack() const
    {
        SnackBar *bar = SnackBar::current(&window);
        return bar && !bar->isDismissed() ? bar->text() : QString();
    }
    static Preferences &prefs() { return Preferences::instance(); }

    QWidget window;
    Navigator *navigator = nullptr;
    // Turns null by itself when a popped page is deleted, which a plain pointer would not.
    QPointer<PrinterSettingsPage> page;
    FakeBleCentral *central = nullptr;
    // Waiting times in milliseconds, in the order the service asked for them. endScanTime() does
    // not clear this list, so it covers the whole test.
    QList<int> pendingDelays;
    QList<std::function<void()>> pending;
};

TEST_F(PrinterSettingsPageTest, FirstOpeningShowsTheDefaults)
{
    // open() returns after loading, too late to see the loading flag, so this page is built by
    // hand and checked before it is pushed.
    auto *p = new PrinterSettingsPage;
    EXPECT_TRUE(p->isLoading());
    navigator->push(p);
    page = p;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isLoading(); }, 2000));

    auto *btChip = child<QWidget>("bluetoothStatusChip");
    EXPECT_FALSE(btChip->property("configured").toBool());
    EXPECT_EQ(text("bluetoothStatusChipText"), "Non configurée");
    EXPECT_EQ(text("defaultPrinterName"), "Aucune imprimante sélectionnée");
    EXPECT_TRUE(child<QPushButton>("paper80Chip")->isChecked());
    EXPECT_FALSE(child<QPushButton>("paper58Chip")->isChecked());
    EXPECT_TRUE(child<QAbstractButton>("autoCutSwitch")->isChecked());
    EXPECT_TRUE(child<QWidget>("wiredStatusChip")->property("configured").toBool());
    EXPECT_EQ(text("wiredStatusChipText"), "Ticket 80 mm");
    EXPECT_EQ(text("printerListEmptyText"), "Lancez un scan pour trouver une imprimante Bluetooth.");
    grabToPng(&window, "printer_settings_first_opening");
}

TEST_F(PrinterSettingsPageTest, ScanThatFindsNothingSaysSo)
{
    open();
    QTest::mouseClick(child<QPushButton>("printerScanButton"), Qt::LeftButton);
    // The same 8000 ms must reach both sides: the delay after which the service ends the scan and
    // the scan time given to the central.
    EXPECT_EQ(pendingDelays, QList<int>{8000});
    EXPECT_EQ(central->calls(), QStringList{"startScan 8000"});
    EXPECT_EQ(text("printerListEmptyText"), "Recherche d'imprimantes en cours...");
    endScanTime();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isScanning(); }, 1000));
    EXPECT_EQ(snack(), "Aucune imprimante Bluetooth trouvée");
    EXPECT_EQ(text("printerListEmptyText"), "Lancez un scan pour trouver une imprimante Bluetooth.");
    EXPECT_EQ(child<QPushButton>("printerScanButton")->text(), "⚲  Scanner");
    grabToPng(&window, "printer_settings_nothing_found");
}

TEST_F(PrinterSettingsPageTest, PressingScanTwiceRunsOneScanAndDisablesTheButton)
{
    open();
    auto *button = child<QPushButton>("printerScanButton");
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    // Goes past the disabled button, so the single startScan counted below also covers a call that
    // a disabled button cannot hold back.
    page->scanBluetooth();
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->text(), "◷  Scan en cours...");
    EXPECT_EQ(central->calls().filter("startScan").size(), 1);
    // Reported while the scan is still open; the device must still be listed after the time has
    // run out.
    central->reportScan({printerA});
    grabToPng(&window, "printer_settings_scanning");
    endScanTime();
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }, 1000));
    EXPECT_EQ(page->devices(), QList<BleDevice>{printerA});
}

TEST_F(PrinterSettingsPageTest, ClosingDuringTheScanShowsNoMessage)
{
    open();
    QTest::mouseClick(child<QPushButton>("printerScanButton"), Qt::LeftButton);
    navigator->pop();
    TestWait::settleAnimations(&window);
    // The time runs out after the page was popped. With no device reported, an open page would now
    // say that nothing was found, and that message must not appear over the home page.
    endScanTime();
    TestWait::settleAnimations(&window);
    EXPECT_EQ(snack(), QString());
}

TEST_F(PrinterSettingsPageTest, ScanRefusalsShowTheirMessages)
{
    struct Case
    {
        const char *name;
        BleAdapterState adapter;
        QString scanError;
        QString message;
        SnackBar::Kind kind;
    };
    // The adapter states differ in their second flag. With false the scan is refused with a
    // warning; with true it goes on to the start error, whose text is appended to the message.
    const QList<Case> cases = {
        {"adapter off", {true, false, {}}, {}, "Bluetooth non activé. Activez-le puis réessayez.", SnackBar::Kind::Warning},
        {"scan error", {true, true, {}}, "Discovery busy", "Erreur lors du scan Bluetooth: Discovery busy", SnackBar::Kind::Error},
    };
    open();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        central->setAdapterState(c.adapter);
        central->setStartScanError(c.scanError);
        QTest::mouseClick(child<QPushButton>("printerScanButton"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isScanning(); }, 1000));
        EXPECT_EQ(snack(), c.message);
        // snack() gives the text alone, so the bar itself is fetched for its kind. ASSERT stops
        // here if there is none, before the next line dereferences it.
        ASSERT_TRUE(SnackBar::current(&window));
        EXPECT_EQ(SnackBar::current(&window)->kind(), c.kind);
        EXPECT_TRUE(page->devices().isEmpty());
        // Both cases use the same page, so a refusal must leave the button usable for the next
        // click.
        EXPECT_TRUE(child<QPushButton>("printerScanButton")->isEnabled());
    }
    grabToPng(&window, "printer_settings_scan_error");
}

TEST_F(PrinterSettingsPageTest, ChosenPrinterIsStoredSelectedAndFoundAgainAfterReopening)
{
    open();
    central->setScanUpdates({{printerA, printerB}});
    QTest::mouseClick(child<QPushButton>("printerScanButton"), Qt::LeftButton);
    TestWait::settleAnimations(&window);
    endScanTime();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == 2; }, 1000));
    grabToPng(&window, "printer_settings_devices_found");

    QWidget *rowB = rows().at(1);
    EXPECT_EQ(rowB->property("remoteId").toString(), "BB:02");
    QTest::mouseClick(rowB, Qt::LeftButton);
    // The click stores the choice without a save button, but not necessarily before mouseClick
    // returns, hence the wait on the id.
    ASSERT_TRUE(QTest::qWaitFor([&] { return prefs().getString("printer_bt_id").has_value(); }, 1000));
    EXPECT_EQ(prefs().getString("printer_bt_id"), "BB:02");
    EXPECT_EQ(prefs().getString("printer_bt_name"), "MTP-II");
    ASSERT_TRUE(QTest::qWaitFor([&] { return child<QWidget>("bluetoothStatusChip")->property("configured").toBool(); }, 1000));
    EXPECT_EQ(text("bluetoothStatusChipText"), "MTP-II");
    EXPECT_EQ(text("defaultPrinterName"), "MTP-II");
    EXPECT_EQ(snack(), "Imprimante Bluetooth par défaut: MTP-II");
    TestWait::settleAnimations(&window);
    // Collects every selected row and not just the first, so a second radio left checked would
    // make the comparison fail.
    const auto selectedRemoteIds = [&] {
        QStringList ids;
        for (QWidget *row : rows())
            if (row->findChild<QWidget *>("printerDeviceRadio")->property("checked").toBool())
                ids << row->property("remoteId").toString();
        return ids;
    };
    EXPECT_EQ(selectedRemoteIds(), QStringList{"BB:02"});
    grabToPng(&window, "printer_settings_printer_chosen");

    // Reopened: the saved printer is shown and selected once a scan lists it.
    navigator->pop();
    TestWait::settleAnimations(&window);
    open();
    EXPECT_EQ(text("defaultPrinterName"), "MTP-II");
    // The saved id and name come back with a new page, but the devices found earlier do not: a
    // printer has no row until a scan lists it again.
    EXPECT_TRUE(rows().isEmpty());
    QTest::mouseClick(child<QPushButton>("printerScanButton"), Qt::LeftButton);
    TestWait::settleAnimations(&window);
    endScanTime();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == 2; }, 1000));
    EXPECT_EQ(selectedRemoteIds(), QStringList{"BB:02"});

    // The keyboard chooses as well.
    rows().at(0)->setFocus();
    QTest::keyClick(rows().at(0), Qt::Key_Return);
    // Waits for the value and not for presence: BB:02 is already stored, so a has_value() check
    // would succeed before the key press had any effect.
    ASSERT_TRUE(QTest::qWaitFor([&] { return prefs().getString("printer_bt_id") == QStringLiteral("AA:01"); }, 1000));
    TestWait::settleAnimations(&window);
    EXPECT_EQ(selectedRemoteIds(), QStringList{"AA:01"});
}

TEST_F(PrinterSettingsPageTest, WiredChoicesAreStoredOnlyByTheSaveButton)
{
    // Paper width and auto-cut change the page at once but reach the preferences only through
    // saveWiredButton. The test therefore leaves once without saving and once after saving.
    open();
    QTest::mouseClick(child<QPushButton>("paper58Chip"), Qt::LeftButton);
    EXPECT_EQ(text("wiredStatusChipText"), "Ticket 58 mm"); // follows at once
    // Clicking the chosen chip again keeps it chosen.
    QTest::mouseClick(child<QPushButton>("paper58Chip"), Qt::LeftButton);
    EXPECT_TRUE(child<QPushButton>("paper58Chip")->isChecked());
    EXPECT_FALSE(child<QPushButton>("paper80Chip")->isChecked());
    QTest::mouseClick(child<QAbstractButton>("autoCutSwitch"), Qt::LeftButton);
    EXPECT_FALSE(page->autoCut());
    grabToPng(&window, "printer_settings_wired_changed");

    // Left without saving: nothing stored, and the next opening shows 80 mm.
    navigator->pop();
    TestWait::settleAnimations(&window);
    EXPECT_FALSE(prefs().contains("printer_wired_paper"));
    EXPECT_FALSE(prefs().contains("printer_wired_auto_cut"));
    open();
    EXPECT_TRUE(child<QPushButton>("paper80Chip")->isChecked());

    QTest::mouseClick(child<QPushButton>("paper58Chip"), Qt::LeftButton);
    QTest::mouseClick(child<QAbstractButton>("autoCutSwitch"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>("saveWiredButton"), Qt::LeftButton);
    // The paper width is stored as text and the cut switch as a bool, so the two keys need
    // different getters.
    EXPECT_EQ(prefs().getString("printer_wired_paper"), "58");
    EXPECT_EQ(prefs().getBool("printer_wired_auto_cut"), false);
    EXPECT_EQ(snack(), "Paramètres d'imprimante filaire enregistrés");
}

} // namespace

// The page with no printer, with the printers a scan found and with one of
// them chosen, opened afresh in each mode: every text, the status chips'
// included, reads on what lies behind it.
TEST_F(PrinterSettingsPageTest, ThePageReadsInBothModes)
{
    struct State
    {
        const char *name;
        bool scan;
        bool choose;
    };
    // Each state builds on the one before: choosing clicks row 1, which exists only after a scan,
    // so `choose` without `scan` would have no row to click.
    const State states[] = {
        {"printer_settings_look", false, false},
        {"printer_settings_found_look", true, false},
        {"printer_settings_chosen_look", true, true},
    };
    for (const State &state : states) {
        SCOPED_TRACE(state.name);
        checkBothModes(QString::fromLatin1(state.name), [&] {
            // A printer chosen in an earlier round stays in the preferences after its page is
            // gone. Both keys are removed before open(), because the page reads them while loading
            // and would otherwise show the old choice.
            prefs().remove(QStringLiteral("printer_bt_id"));
            prefs().remove(QStringLiteral("printer_bt_name"));
            open();
            if (state.scan) {
                central->setScanUpdates({{printerA, printerB}});
                QTest::mouseClick(child<QPushButton>("printerScanButton"), Qt::LeftButton);
                TestWait::settleAnimations(&window);
                endScanTime();
                // This lambda returns a LookShot, so the wait uses EXPECT; ASSERT would need a
                // void function.
                EXPECT_TRUE(QTest::qWaitFor([&] { return rows().size() == 2; }, 1000));
            }
            if (state.choose) {
                QTest::mouseClick(rows().at(1), Qt::LeftButton);
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] { return child<QWidget>("bluetoothStatusChip")->property("configured").toBool(); }, 1000));
            }
            TestWait::settleAnimations(&window);
            return LookShot{&window, &window};
        }, [&] {
            navigator->pop();
            TestWait::settleAnimations(&window);
        });
    }
    // The last state leaves a chosen printer in the shared preferences, which would reach tests
    // that expect none.
    prefs().remove(QStringLiteral("printer_bt_id"));
    prefs().remove(QStringLiteral("printer_bt_name"));
    clearLook();
}
