/*
 * Works out what the returned goods of a sale are worth and what a credit sale still owes after
 * them. `Table::read` sums the returned lines by sale, then the sold lines of those same sales;
 * `Table::of` weighs one sum against the other through `refundOf`. Both sums go through
 * `lineValue`, which keeps them comparable.
 */
#include "core/money/sale_refunds.h"

#include "core/money/money.h"
#include "models/boxes.h"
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
    // A sale of 9000 whose lines are worth 10000, with 2500 returned, refunds 9000 × 2500 / 10000
    // = 2250.
    return std::clamp<qint64>(Money::round(double(montant) * double(returnedValue) / double(linesValue)), 0, montant);
}

qint64 owedOnCredit(qint64 montant, qint64 recu, qint64 refunded)
{
    return Money::round(owedAfter(double(montant - recu), refunded));
}

double owedAfter(double owed, qint64 refunded)
{
    // A refund of 1500 on 1000 owed leaves 0, not -500; an `owed` already below 0 comes back
    // unchanged.
    return owed - std::clamp(double(refunded), 0.0, std::max(owed, 0.0));
}

qint64 lineValue(const QString &prix, const QString &quant)
{
    const qint64 price = Money::readWhole(prix).value_or(0);
    // The quantity stays real: 500 × 1.5 is 750. A price or quantity that does not read makes the
    // line worth 0.
    return Money::round(double(price) * Money::readQuantity(quant).value_or(0.0));
}

StoreResult<Table> Table::read()
{
    auto returned = Boxes::getRetourItems();
    if (!returned)
        return returned.status();
    Table table;
    returned.value().forEachRecordReading([&](const StoreKey &, const AllRetourItem &line) {
        const QString vid = line.vid.value_or(QString());
        if (!vid.isEmpty())
            table.m_byVid[vid].returned += lineValue(line.prix.value_or(QString()), line.quant.value_or(QString()));
    }, &AllRetourItem::vid, &AllRetourItem::prix, &AllRetourItem::quant);
    if (table.m_byVid.isEmpty())
        return table;
    auto items = Boxes::getItems();
    if (!items)
        return items.status();
    items.value().forEachRecordReading([&](const StoreKey &, const AllItem &line) {
        // `find` rather than `[]`, so that sales without returns add no entry.
        const auto it = table.m_byVid.find(line.vid.value_or(QString()));
        if (it != table.m_byVid.end())
            it->lines += lineValue(line.prix.value_or(QString()), line.quant.value_or(QString()));
    }, &AllItem::vid, &AllItem::prix, &AllItem::quant);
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
    const auto it = m_byVid.constFind(sale.vid.value_or(QString()));
    if (it == m_byVid.constEnd())
        return 0;
    return refundOf(Money::readWhole(sale.montant.value_or(QString())).value_or(0), it->lines, it->returned);
}

} // namespace SaleRefunds
