#pragma once

#include "platform/json.h"

#include <QString>
#include <functional>
#include <optional>

// Where a tapped notification leads: the notification centre, or the tab of
// a table order; and the notice shown inside the window when the desktop
// shows none. The screens that show them install them when the library
// loads; the notification service only knows these doors.
namespace NotificationTapTargets {

// Opens the notification centre; false when there is no window to open it in.
using Centre = std::function<bool()>;
// Opens the tab of the order; `done` gets false when nothing could be opened.
using Order = std::function<void(const std::optional<Json> &order, const std::optional<QString> &orderId,
                                 const std::optional<QString> &tabId, const std::optional<QString> &vtid,
                                 std::function<void(bool opened)> done)>;
// Shows a notice in the window, `onTap` called when it is tapped; false when
// it could not be shown.
using Banner = std::function<bool(const QString &title, const QString &body, std::function<void()> onTap)>;

void setCentre(Centre centre);
void setOrder(Order order);
void setBanner(Banner banner);
const Centre &centre();
const Order &order();
const Banner &banner();

} // namespace NotificationTapTargets
