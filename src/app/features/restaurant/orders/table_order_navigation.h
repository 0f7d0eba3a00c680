#pragma once

#include "platform/json.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

// Opens the order a notification names: the sale receipt of a paid order,
// the table's open tab otherwise. `done` gets true once the opened screen
// was closed again, false when nothing was found to open.
namespace TableOrderNavigation {

void openFromNotification(QWidget *context, bool paid, const std::optional<Json> &order,
                          const std::optional<QString> &orderId, const std::optional<QString> &tabId,
                          const std::optional<QString> &tableNumber, const std::optional<QString> &vtid,
                          std::function<void(bool opened)> done);

// From the dashboard's tables card: opens the tab of the first unseen public
// order, else the best open tab of `pointDeVenteId`; `done` gets false when
// there was none and nothing was opened.
void openFromTablesCard(QWidget *context, const std::optional<QString> &pointDeVenteId,
                        std::function<void(bool opened)> done);

} // namespace TableOrderNavigation
