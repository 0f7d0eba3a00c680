#pragma once

#include "models/document_records.h"
#include "models/sale_records.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

// What the returns recorded against the sales are worth, read once for
// every figure that takes them back: the register's expected balances, the
// session screens and the dashboard.
namespace SaleReturns {

using SaleOf = std::function<std::shared_ptr<AllVente>(const QString &vid)>;
using LinesOf = std::function<QList<std::shared_ptr<AllItem>>(const QString &vid)>;

// Whether a sale carries VAT (its VAT switch, or a VAT amount of its own).
bool saleCarriesVat(const AllVente &vente);
// What a return of `linesTotal` adds for the VAT of a sale that carries it.
qint64 vatShare(const AllVente &vente, qint64 linesTotal, const LinesOf &linesOf);

// Per sale (vid): price × quantity of its returned lines, plus the VAT
// share of the sales that carry VAT.
QHash<QString, qint64> amounts(const QList<std::shared_ptr<AllRetourItem>> &lines, const SaleOf &saleOf,
                               const LinesOf &linesOf);
// The same from the boxes "retour_items", "allsventes" and the sale lines;
// nothing when the returns box cannot be read.
QHash<QString, qint64> read();

} // namespace SaleReturns
