#pragma once

#include "models/sale_records.h"
#include "models/store/store_status.h"

#include <QHash>
#include <QString>

// What a return gives back and what a sale still waits for once goods came
// back, read the same way by the receipt, the return itself, the customer's
// account, the settlement, the statement and the register screens.
//
// A returned unit is given back at what the customer paid for it: its value
// at the line's price carries its share of the sale's reduction and VAT, in
// the proportion `montant` bears to the value of all the sale's lines.
namespace SaleRefunds {

// The refund of `returnedValue` (returned units at their lines' prices) out
// of a sale of `montant` whose lines were worth `linesValue`, never more
// than `montant`. Without lines, or without an amount to share out, the
// value itself is given back (within `montant` when there is one).
qint64 refundOf(qint64 montant, qint64 linesValue, qint64 returnedValue);
// The same for a recorded sale: its `montant`, its lines worth `linesValue`
// (its `subtotal` when no line of it is known).
qint64 refundOf(const AllVente &sale, qint64 linesValue, qint64 returnedValue);

// What a credit sale still waits for: `montant` less `recu`, less what the
// returns took back of that rest. A refund beyond the rest is money handed
// back, not a credit in the customer's favour.
qint64 owedOnCredit(qint64 montant, qint64 recu, qint64 refunded);
// The same rule on what a sale was still owed before its returns.
double owedAfter(double owed, double refunded);

// The value of a line: round(round(price) × quantity), halves away from zero.
qint64 lineValue(const QString &prix, const QString &quant);

// The returns of every sale, as SaleReturns reads them once for all.
class Table
{
public:
    static StoreResult<Table> read();
    Table() = default;
    // The refunds by vid a reader already holds (the dashboard's).
    explicit Table(QHash<QString, qint64> byVid) : m_byVid(std::move(byVid)) {}
    // `read`, or no return at all when the boxes cannot be read (logged):
    // for the figures that then count the sales as they are.
    static Table readOrEmpty();
    // The refund of one sale: nothing when it has no return.
    qint64 of(const AllVente &sale) const;
    bool isEmpty() const { return m_byVid.isEmpty(); }
    const QHash<QString, qint64> &byVid() const { return m_byVid; }

private:
    QHash<QString, qint64> m_byVid;
};

} // namespace SaleRefunds
