#pragma once

#include "models/document_records.h"
#include "models/sale_records.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

// What the returns recorded against the sales are worth, read once for
// every figure that takes them back, at what the customer paid for them: the register's expected balances, the
// session screens and the dashboard.
namespace SaleReturns {

using SaleOf = std::function<std::shared_ptr<AllVente>(const QString &vid)>;
using LinesOf = std::function<QList<std::shared_ptr<AllItem>>(const QString &vid)>;

// Per sale (vid): what its returned lines give back (SaleRefunds::refundOf:
// what the customer paid for them, the sale's reduction and VAT share
// carried); a line whose sale is unknown at its price.
QHash<QString, qint64> amounts(const QList<std::shared_ptr<AllRetourItem>> &lines, const SaleOf &saleOf,
                               const LinesOf &linesOf);
// The same from the boxes "retour_items", "allsventes" and the sale lines;
// nothing when the returns box cannot be read.
QHash<QString, qint64> read();

// Per sale (vid), the units that came back of each product (its pid,
// trimmed): what a count of units sold takes back. Unreadable quantities
// count 0.
using Units = QHash<QString, QHash<QString, double>>;
Units units(const QList<std::shared_ptr<AllRetourItem>> &lines);
// The same from the box "retour_items"; nothing when it cannot be read.
Units readUnits();

} // namespace SaleReturns
