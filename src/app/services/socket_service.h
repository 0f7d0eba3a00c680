#pragma once

#include "platform/json.h"

#include <QObject>
#include <QString>
#include <functional>

// The real-time client shared by the whole application. Until the Socket.IO
// client is wired in, initialize() only says so.
class SocketService : public QObject
{
    Q_OBJECT
public:
    static SocketService &instance();
    // Replaces the shared service (tests); nullptr restores the default one.
    static void setInstance(SocketService *service);

    explicit SocketService(QObject *parent = nullptr) : QObject(parent) {}

    // (Re)connects; `done` runs once the connection is under way.
    virtual void initialize(std::function<void()> done);

    // Sends "caisse_sync" {shopid, action, caisse} to the shop's other
    // devices when connected; otherwise the event is dropped, not kept.
    virtual void emitCaisseSync(const QString &action, const Json &caisse, const QString &shopId);
};
