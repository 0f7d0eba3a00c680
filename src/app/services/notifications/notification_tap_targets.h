#pragma once

#include "platform/json.h"

#include <QString>
#include <functional>
#include <optional>

class Navigator;
class QWidget;

// Where a tapped notification leads: the notification centre, or the tab of
// a table order. The screens that show them install them when the library
// loads; the notification service only knows these two doors.
namespace NotificationTapTargets {

// Builds the notification centre screen.
using Centre = std::function<QWidget *()>;
// Opens the tab of the order; `done` gets false when nothing could be opened.
using Order = std::function<void(Navigator *navigator, const std::optional<Json> &order,
                                 const std::optional<QString> &orderId, const std::optional<QString> &tabId,
                                 const std::optional<QString> &vtid, std::function<void(bool opened)> done)>;

void setCentre(Centre centre);
void setOrder(Order order);
const Centre &centre();
const Order &order();

} // namespace NotificationTapTargets
