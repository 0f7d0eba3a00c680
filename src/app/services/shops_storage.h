#pragma once

#include "platform/json.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

// The signed-in user's shops, kept in the preference "shops_list" exactly as
// the service sent them, so that the shop screens can offer a switch without
// a round trip.
class ShopsStorage
{
public:
    ShopsStorage() = delete;
    static constexpr int timeoutMs = 15000;

    // Loads the list from "?v1&e=configs"; a bad answer leaves the stored
    // list as it was. `done` runs at the end unless `context` is gone.
    static void loadFromServer(const QString &token, QObject *context = nullptr,
                               std::function<void()> done = {}, int timeout = timeoutMs);
    // The stored shops, each a JSON object, empty ones dropped.
    static QList<Json> getShops();
};
