/*
 * Pictures the connected devices page and the device-connecting screen in the light and dark
 * themes. A test sets preferences, hands inBothModes a lambda that pushes a fresh page, and checks
 * a little state on the way. The socket service and the scan timings are shared static state, so
 * SetUp installs them before a page exists and TearDown takes them away after the host is gone.
 */
#include "core/dates/clock.h"
#include "shop_fixture.h"
#include "two_modes_fixture.h"

#include "services/socket/socket_service.h"
#include "shop/pages/auth/connect_device_scan.h"
#include "shop/pages/auth/connected_devices_page.h"

#include <QDateTime>
#include <QLabel>

// The connected devices and the screen that connects one, in the light and
// in the dark.
namespace {

class AuthLook : public TwoModesFixture<ShopFixture>
{
protected:
    void SetUp() override
    {
        TwoModesFixture::SetUp();
        socket = std::make_unique<SocketService>();
        SocketService::setInstance(socket.get());
        ConnectDeviceScan::setTimingsForTesting(60000, 50, 100);
        prefs().setString("boutique", "Boutique Awa");
        prefs().setString("role", "4");
    }
    void TearDown() override
    {
        // The host goes first, so its pages are destroyed while the socket service still stands;
        // the instance pointer is then cleared before the object it names is freed.
        host.reset();
        ConnectDeviceScan::setTimingsForTesting(0, 0, 0);
        SocketService::setInstance(nullptr);
        socket.reset();
        TwoModesFixture::TearDown();
    }
    std::unique_ptr<SocketService> socket;
};

TEST_F(AuthLook, connectedDevicesReadInBothModes)
{
    online();
    prefs().remove("device");
    const Json devices = Json::parse(
        R"([{"id":"42","added":"2024-03-05 14:22:10","device":{"identifierForVendor":"V1","deviceBrand":"Lenovo","deviceModel":"T14"},"user_nom":"Awa","user_telephone":"771112233"},
            {"id":"57","added":"2024-03-09","device":{"identifierForVendor":"V1"}},
            {"id":"9","name":"Tablette salle","added":"05/03/2024"}])");
    for (const QSize size : {QSize(420, 760), QSize(1100, 760)})
        inBothModes(QStringLiteral("connected_devices_%1").arg(size.width()), [&] {
            ASSERT_TRUE(service->seed({{"deviceList", devices}}));
            auto *page = push(new ConnectedDevicesPage, size);
            WAIT_FOR(!page->isLoading(), 5000);
            // Three rows are seeded and two devices expected: 42 and 57 share the
            // identifierForVendor V1, while 9 has no device object.
            EXPECT_EQ(page->devices().size(), 2);
        });
}

TEST_F(AuthLook, noConnectedDeviceReadsInBothModes)
{
    prefs().setString("device", R"({"name":"Linux","deviceModel":"x86_64"})");
    inBothModes("connected_devices_empty", [&] {
        auto *page = push(new ConnectedDevicesPage, QSize(420, 700));
        WAIT_FOR(!page->isLoading(), 5000);
        WAIT_FOR(find("devicesEmpty") != nullptr, 3000);
    });
}

TEST_F(AuthLook, connectScreenReadsInBothModes)
{
    inBothModes("connect_device_scan", [&] { push(new ConnectDeviceScan, QSize(600, 800)); });
    inBothModes("connect_device_scan_error", [&] {
        auto *scan = push(new ConnectDeviceScan, QSize(600, 800));
        // Nothing follows the last dash, and Return must turn this code into an error.
        type("connectScanField", "zav-abc-");
        QTest::keyClick(find<QLineEdit>("connectScanField"), Qt::Key_Return);
        EXPECT_TRUE(scan->isError());
    });
    prefs().setString("uid", "u-1");
    inBothModes("connect_device_scan_waiting", [&] {
        auto *scan = push(new ConnectDeviceScan, QSize(600, 800));
        // The code carries the clock's time, so it is built anew inside the lambda for each run.
        scan->handleScan("zav-sock-42-" + QString::number(Clock::millis()));
        settle();
    });
}

} // namespace
