#pragma once

#include "models/people_records.h"
#include "platform/api_client.h"
#include "platform/json.h"
#include "services/offline_write.h"

#include <QString>
#include <functional>
#include <optional>

// The correction of one user record ("?v1&e=users&update=yes") as every
// screen that corrects a person sends it: the contact form, the user edit
// form and the screens of the console and the points of sale. The change is
// sent now or queued as table "user", action "update" (never lost).
namespace UserUpdate {

// Roles of the team: seller, kitchen agent, manager.
bool isTeamRole(const QString &role);

// The rights sent with a user: its own text when it has one; for a team
// member without any, the team default (sales, customers, stock, expenses,
// invoices and points of sale, no reports, team or settings); a customer or
// a supplier without any is sent without rights.
std::optional<QString> rightsText(const AllUser &user);
QString teamDefaultRights();

// The sign-in account of the user's uid: the first AllConfig with that uid
// gets the user's nom, telephone, avatar and role, or a new one is added
// (empty pass). False when the write failed ("Error updating config: " logged).
bool upsertConfig(const AllUser &user);

// What the request carries besides the session fields and the change list.
struct Fields {
    QString avatar;
    QString email;
    QString role;
    std::optional<QString> remise; // customers with a discount
    QString uid;
    QString cin;                   // the name
    QString cit;                   // the phone
    std::optional<QString> droits;
};

// token, shopid and device (each only when not empty, token always), then
// avatar, email, role, remise, uid, cin, cit, droits and data in this order.
ApiRequest request(const Fields &fields, const QString &token, const QString &shopId, const QString &device,
                   const Json &changeList);

// The answer the server gives a correction it took: status 200 and JSON
// that does not say it failed (the shared default test).
bool accepts(const ApiReply &reply, const Json &answer);

// Sends (when `online`; unknown: once tested) or queues the change; `done`
// runs on the UI thread with the outcome, also when the screen that asked
// has gone.
void submit(const RecordChange &change, const ApiRequest &request, std::optional<bool> online,
            std::function<void(const OfflineWrite::Result &)> done);

} // namespace UserUpdate
