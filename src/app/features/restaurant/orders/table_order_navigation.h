#pragma once

#include "models/table_records.h"
#include "platform/json.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class TableOrdersNotifier;

// Takes the staff from an order to where it is handled: the table's open
// tab in the table-tab checkout, or the receipt of an order paid online.
// Every opening answers through `done`: true once the screen it pushed was
// closed again, false when nothing was opened.
namespace TableOrderNavigation {

struct OrderTarget {
    std::shared_ptr<AllTabale> table;
    std::shared_ptr<AllVentab> tab;
};

void openFromNotification(QWidget *context, bool paid, const std::optional<Json> &order,
                          const std::optional<QString> &orderId, const std::optional<QString> &tabId,
                          const std::optional<QString> &tableNumber, const std::optional<QString> &vtid,
                          std::function<void(bool opened)> done);

// From the dashboard's tables card: opens the tab of the first unseen public
// order, else the best open tab of `pointDeVenteId`; `done` gets false when
// there was none and nothing was opened.
void openFromTablesCard(QWidget *context, const std::optional<QString> &pointDeVenteId,
                        std::function<void(bool opened)> done);

void openOrderInVente(QWidget *context, const std::optional<QString> &orderId, const std::optional<QString> &vtid,
                      const std::optional<Json> &orderData, const std::optional<QString> &tabid,
                      const std::optional<QString> &tableNumber, std::function<void(bool opened)> done);
void openReceipt(QWidget *context, const std::optional<Json> &orderData, const std::optional<QString> &orderId,
                 const std::optional<QString> &saleVid, std::function<void(bool opened)> done);

OrderTarget resolveOrderTarget(const std::optional<QString> &orderId, const std::optional<QString> &tabid,
                               const std::optional<QString> &tableNumber, const std::optional<QString> &vtid);
std::shared_ptr<AllVentab> findBestOccupiedVentab(const std::optional<QString> &pointDeVenteId);
// -1 for a closed tab or one without lines; unseen, public, lines and money raise it.
int ventabOpenScore(const AllVentab &tab, const TableOrdersNotifier &notifier);
std::shared_ptr<AllVentab> findVentabByVtid(const QString &vtid);
std::shared_ptr<AllTabale> findTableByTabid(const QString &tabid);

} // namespace TableOrderNavigation
