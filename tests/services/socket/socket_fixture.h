#pragma once

#include "platform/notifications/local_notifications.h"
#include "platform/socketio/socket_io_client.h"
#include "platform/sound/sound_player.h"
#include "services/notifications/notification_service.h"
#include "services/socket/socket_service.h"
#include "services/services_fixture.h"
#include "support/wait_for.h"

#include <memory>

// What the socket tests watch instead of the desktop: the notifications
// shown and the sounds played.
class RecordingNotifications : public LocalNotifications
{
public:
    struct Shown {
        int id;
        QString title;
        QString body;
        QString payload;
    };
    bool show(int id, const QString &title, const QString &body, const QString &payload) override
    {
        shown.append({id, title, body, payload});
        return true;
    }
    QList<Shown> shown;
};

class RecordingSounds : public SoundPlayer
{
public:
    void play(const QString &name) override { played << name; }
    QStringList played;
};

// A signed-in session of shop "12" with the stand-in as socket server, a
// fresh SocketService and NotificationService, and the desktop replaced.
class SocketFixture : public ServicesFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    void useSocketServer();
    // initialize() and wait for the connection.
    void connectSocket();
    // Another device of shop `shop` on the stand-in.
    std::unique_ptr<SocketIoClient> peer(const QString &shop = QStringLiteral("12"));
    // Sends an event from the stand-in to every socket.
    void serverEmit(const QString &event, const Json &data);
    // What the stand-in saw: connections, events, disconnects.
    Json socketState();
    Json eventsNamed(const std::string &name);

    std::unique_ptr<SocketService> socket;
    std::unique_ptr<NotificationService> notifications;
    std::unique_ptr<RecordingNotifications> desktop;
    std::unique_ptr<RecordingSounds> sounds;
};
