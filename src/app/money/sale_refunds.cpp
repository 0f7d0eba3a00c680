/*
 * Works out what returned goods give back and how much of a sale's debt that cancels. `refundOf`
 * shares the sale's amount in proportion to the value returned, and `owedAfter` takes a refund off
 * a debt. `Table` holds the refunds by vid, filled by `SaleReturns::read`, which itself goes
 * through `refundOf`.
 */
#include "money/sale_refunds.h"

#include "core/money/money.h"
#include "models/boxes.h"
#include "money/sale_returns.h"
#include "platform/log.h"

#include <algorithm>

namespace SaleRefunds {

qint64 refundOf(qint64 montant, qint64 linesValue, qint64 returnedValue)
{
    if (returnedValue <= 0)
        return 0;
    // No amount to share out: the units are worth their price.
    if (montant <= 0)
        return returnedValue;
    if (linesValue <= 0)
        return std::min(returnedValue, montant);
    if (returnedValue >= linesValue)
        return montant;
    // Lines worth 12000 sold for 9000, with 4000 returned, give 9000 × 4000 / 12000 = 3000.
    return std::clamp<qint64>(Money::round(double(montant) * double(returnedValue) / double(linesValue)), 0, montant);
}

qint64 refundOf(const AllVente &sale, qint64 linesValue, qint64 returnedValue)
{
    const qint64 lines = linesValue > 0 ? linesValue : Money::readWhole(sale.subtotal).value_or(0);
    return refundOf(Money::round(sale.amount()), lines, returnedValue);
}

qint64 owedOnCredit(qint64 montant, qint64 recu, qint64 refunded)
{
    return Money::round(owedAfter(double(montant - recu), refunded));
}

double owedAfter(double owed, double refunded)
{
    // 3000 owed with 5000 refunded leaves 0. A negative `owed` comes back unchanged, as the upper
    // bound is then 0.
    return owed - std::clamp(refunded, 0.0, std::max(owed, 0.0));
}

qint64 lineValue(const QString &prix, const QString &quant)
{
    const qint64 price = Money::readWhole(prix).value_or(0);
    // A price or quantity that does not read makes the line worth 0.
    return Money::round(double(price) * Money::readQuantity(quant).value_or(0.0));
}

StoreResult<Table> Table::read()
{
    // The one reading of the returns; a returns box that cannot be opened
    // is told here rather than counted as no return.
    auto returned = Boxes::getRetourItems();
    if (!returned)
        return returned.status();
    Table table;
    table.m_byVid = SaleReturns::read();
    return table;
}

Table Table::readOrEmpty()
{
    auto table = read();
    if (table)
        return table.value();
    Log::warn(QStringLiteral("[Retour] Retours illisibles, comptés sans retour: ") + table.errorString());
    return Table();
}

qint64 Table::of(const AllVente &sale) const
{
    return m_byVid.value(sale.vid.value_or(QString()), 0);
}

} // namespace SaleRefunds
