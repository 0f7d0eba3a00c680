#pragma once

#include "platform/api_client.h"
#include "platform/json.h"
#include "services/offline_write.h"

#include <QList>
#include <QString>
#include <functional>
#include <utility>

class QWidget;

// What the team-member screens share when they write: the owner check, the
// request of the user endpoints and the one offline-first path.
namespace MemberWrites {

// Only the owner-manager (role "4") changes the team; anyone else is told
// so in red and nothing is written.
bool requireOwner(QWidget *context);

// A member row of texts, keys in the given order.
Json row(const QList<std::pair<const char *, QString>> &values);

// "?v1&e=<endpoint>" multipart with the fields in order; a field marked
// optional is left out when its value is empty.
struct Field {
    QString name;
    QString value;
    bool optional = false;
};
ApiRequest request(const QString &endpoint, const QList<Field> &fields);

// Sends the change now when the service can be reached, else (or when the
// server does not confirm it) queues it once. `done` runs on the UI thread
// even when the screen is gone; guard the screen inside it.
void submit(const RecordChange &change, const ApiRequest &request, const QString &logTag,
            std::function<void(const OfflineWrite::Result &)> done);

// Green when sent, orange when queued, red (the change was not kept) when lost.
void report(QWidget *context, const OfflineWrite::Result &result, const QString &sent, const QString &queued);

} // namespace MemberWrites
