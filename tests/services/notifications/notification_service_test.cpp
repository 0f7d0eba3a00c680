/*
 * Checks what becomes of a shown notification: its history entry, its appearance on the desktop or
 * as a banner in the window, and the page a tap leads to. The fixture provides a window with a
 * navigator for the pages. Two tests swap the global service and its backend for their own and put
 * the fixture's back at the end. The last one runs a private D-Bus daemon with a fake server, so
 * the real desktop is not involved.
 */
#include "services/socket/socket_fixture.h"

#include "shop/pages/notifications/notifications_page.h"
#include "ui/navigator.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>

class NotificationTaps : public SocketFixture
{
protected:
    void SetUp() override
    {
        SocketFixture::SetUp();
        // A fatal failure in the base SetUp leaves only that function, so it has to be checked
        // here before building on its state.
        if (HasFatalFailure())
            return;
        window.resize(900, 600);
        // The window is the parent and deletes the navigator, so the raw pointer below owns
        // nothing.
        navigator = new Navigator(&window);
        navigator->resize(window.size());
        // An empty page forms the bottom of the stack, so the notification centre can be
        // recognised when it opens on top.
        navigator->push(new QWidget);
        NavigatorKey::global().attach(navigator);
        window.show();
    }
    void TearDown() override
    {
        // The global key is cleared while the navigator still exists; window and navigator are
        // destroyed later, with the fixture.
        NavigatorKey::global().attach(nullptr);
        SocketFixture::TearDown();
    }
    QString tapTarget(const QString &payload)
    {
        QSignalSpy spy(notifications.get(), &NotificationService::tapHandled);
        notifications->handleTap(1, payload);
        if (!spy.wait(2000))
            return QStringLiteral("<none>");
        return spy.takeFirst().at(0).toString();
    }
    QWidget window;
    Navigator *navigator = nullptr;
};

TEST_F(NotificationTaps, historyIdsAndTheTargetOfATap)
{
    ASSERT_TRUE(notifications->showSocketMessage(std::nullopt, "x", "corps", "Titre"));
    ASSERT_TRUE(notifications->showSocketMessage(Json::parse(R"({"a":1})"), "y", "b", "T2"));
    ASSERT_EQ(desktop->shown.size(), 2);
    EXPECT_EQ(desktop->shown[0].id, 1);
    EXPECT_EQ(desktop->shown[1].id, 2);
    const auto stored = Boxes::getNotifications().value().values();
    ASSERT_EQ(stored.size(), 2);
    // A message without data is stored with an empty payload, while given data is kept as compact
    // JSON text.
    EXPECT_EQ(stored[0]->payload, QString());
    EXPECT_EQ(stored[1]->payload, QStringLiteral(R"({"a":1})"));
    EXPECT_EQ(stored[1]->event, QStringLiteral("y"));

    // Orders go to the order navigation; without their tab the centre opens.
    EXPECT_EQ(tapTarget("{}"), QStringLiteral("notifications"));
    EXPECT_EQ(tapTarget("pas du json"), QStringLiteral("notifications"));
    EXPECT_TRUE(logged(QStringLiteral("⚠️ Payload notification non parsable: ")));
    // The order id is what follows the "cp_" prefix, so "cp_o9" is looked up as "o9". The log line
    // is what proves this, since the target is the same as for an unusable payload.
    EXPECT_EQ(tapTarget(R"({"vtid":"cp_o9"})"), QStringLiteral("notifications"));
    EXPECT_TRUE(logged(QStringLiteral("⚠️ openOrderInVente: table=false ventab=false orderId=o9")));
    EXPECT_EQ(tapTarget(R"({"table":"ventes","data":{"id":"o1","items":[]}})"), QStringLiteral("notifications"));
    EXPECT_TRUE(logged(QStringLiteral("⚠️ openOrderInVente: table=false ventab=false orderId=o1")));
    QTRY_VERIFY(qobject_cast<NotificationsPage *>(navigator->currentPage()));
}

TEST_F(NotificationTaps, withoutANotificationServerTheBannerShowsAndATapOpensTheCentre)
{
    // The plain base class serves as a desktop without a notification server, which makes the
    // service fall back to the banner in the window.
    LocalNotifications bare;
    LocalNotifications::setInstance(&bare);
    NotificationService service;
    NotificationService::setInstance(&service);
    service.setTapDelayMs(0);
    ASSERT_TRUE(service.showNotification("Trois plats", std::nullopt, "Nouvelle commande"));
    auto *banner = window.findChild<QWidget *>("notificationBanner");
    ASSERT_TRUE(banner);
    EXPECT_EQ(window.findChild<QLabel *>("notificationBannerTitle")->text(), QStringLiteral("Nouvelle commande"));
    QSignalSpy spy(&service, &NotificationService::tapHandled);
    QTest::mouseClick(banner, Qt::LeftButton);
    ASSERT_TRUE(spy.wait(2000));
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("notifications"));
    // Both globals have to point back to the fixture's objects before the local ones are destroyed
    // at the end of the scope.
    NotificationService::setInstance(notifications.get());
    LocalNotifications::setInstance(desktop.get());
}

// A notification server of the test's own on a private session bus.
class FakeNotificationServer : public QDBusVirtualObject
{
public:
    QStringList summaries;
    QStringList icons;
    QStringList desktopEntries;
    QDBusConnection *connection = nullptr;
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // Notify passes the icon, the summary and the hints at positions 2, 3 and 6. The returned
        // id is the number of notifications so far plus 40, so the first one gets 41, the id that
        // the tap below has to name.
        if (message.member() == QStringLiteral("Notify")) {
            summaries << message.arguments().value(3).toString();
            icons << message.arguments().value(2).toString();
            const auto hints = qdbus_cast<QVariantMap>(message.arguments().value(6));
            desktopEntries << hints.value(QStringLiteral("desktop-entry")).toString();
            return connection.send(message.createReply(QVariant::fromValue(uint(summaries.size() + 40))));
        }
        // Other calls get an empty reply, so that a caller is not left waiting for a timeout.
        return connection.send(message.createReply());
    }
};

TEST_F(NotificationTaps, freedesktopNotifyAndActionInvokedTap)
{
    QProcess bus;
    // With --nofork the daemon stays a child of this process and can be killed at the end. It
    // prints its address on standard output, from where the next lines read it.
    bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    ASSERT_TRUE(bus.waitForStarted(5000));
    ASSERT_TRUE(bus.waitForReadyRead(5000));
    const QByteArray address = bus.readLine().trimmed();
    // This has to happen before the client side connects, because Qt's shared session connection
    // takes its address from this variable when it is first opened.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    QDBusConnection server = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("fakeNotificationServer"));
    ASSERT_TRUE(server.isConnected());
    FakeNotificationServer fake;
    // The object is registered before the name, so the server can already answer once clients see
    // the name.
    ASSERT_TRUE(server.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &fake));
    ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.Notifications")));

    // The desktop shows the notification with the installed entry's icon.
    const QString desktopFileName = QGuiApplication::desktopFileName();
    // The desktop file name is global to the application, so the old one is saved above and
    // restored right after the notification is shown.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.example.Caisse"));
    FreedesktopNotifications real;
    LocalNotifications::setInstance(&real);
    NotificationService service;
    NotificationService::setInstance(&service);
    service.setTapDelayMs(0);
    ASSERT_TRUE(service.showNotification("corps", QStringLiteral(R"({"a":1})"), "Sur le bureau"));
    QGuiApplication::setDesktopFileName(desktopFileName);
    EXPECT_EQ(fake.summaries, QStringList{QStringLiteral("Sur le bureau")});
    EXPECT_EQ(fake.icons, QStringList{QStringLiteral("com.example.Caisse")});
    EXPECT_EQ(fake.desktopEntries, QStringList{QStringLiteral("com.example.Caisse")});
    // Once the desktop has accepted the notification, the banner must not appear as well.
    EXPECT_FALSE(window.findChild<QWidget *>("notificationBanner"));

    QSignalSpy spy(&service, &NotificationService::tapHandled);
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
    // The id has to match the 41 returned by the fake server, and "default" is the action for a
    // click on the notification itself.
    signal << uint(41) << QStringLiteral("default");
    ASSERT_TRUE(server.send(signal));
    ASSERT_TRUE(spy.wait(3000));
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("notifications"));

    NotificationService::setInstance(notifications.get());
    LocalNotifications::setInstance(desktop.get());
    // The named connection is closed while the daemon is still running; the daemon is then killed
    // and waited for, so no process remains.
    QDBusConnection::disconnectFromBus(QStringLiteral("fakeNotificationServer"));
    bus.kill();
    bus.waitForFinished(2000);
}

