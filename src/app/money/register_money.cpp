/*
 * Works out what each drawer should hold in a session and how far a count is from it. The amounts
 * are first gathered by mode, then combined, then compared with the count. With 10000 at the
 * opening, 5000 taken, 2000 settled and 1500 spent in cash, 15500 is expected, and a count of
 * 15000 gives a difference of -500.
 */
#include "money/register_money.h"

#include "core/money/money.h"
#include "money/payment_modes.h"

namespace RegisterMoney {

SaleMoney::PerMode Balance::expected() const
{
    SaleMoney::PerMode e = opening;
    e += taken;
    e += settled;
    e -= spent;
    return e;
}

SaleMoney::PerMode openingAmounts(const AllCaisse &opening)
{
    SaleMoney::PerMode p;
    // The loop fills cash from its own field too, so the float has to be written after it.
    for (const PaymentModes::Mode &m : PaymentModes::drawers())
        p.at(m.id) = opening.amountOf(m.drawerField);
    // The cash drawer starts with the float.
    p.at(SaleMoney::Mode::Cash) = opening.floatAmount();
    return p;
}

Balance of(const AllCaisse *opening, const QList<std::shared_ptr<AllVente>> &sales,
           const QHash<QString, qint64> &returned, const std::function<bool(const AllVente &)> &ownExpense,
           const SaleMoney::PerMode &settled)
{
    Balance b;
    b.settled = settled;
    if (opening)
        b.opening = openingAmounts(*opening);
    for (const auto &v : sales) {
        if (!v || v->isCancelled())
            continue;
        if (v->isExpense()) {
            // Without a predicate no expense is counted. A negative amount adds nothing to the
            // money spent but still raises the count.
            if (ownExpense && ownExpense(*v)) {
                b.spent.at(SaleMoney::expenseMode(*v)) += std::max(0.0, v->amount());
                ++b.expenseCount;
            }
            continue;
        }
        // A sale without an id has nothing to look its returns up by, and is reckoned as having
        // none.
        const double back = v->vid ? double(returned.value(*v->vid, 0)) : 0.0;
        const SaleMoney::Split s = SaleMoney::afterReturn(SaleMoney::of(*v), back);
        b.taken += s.paid;
        b.refunded += s.refunded;
        b.reduction += s.reduction;
        b.complement += s.second;
        if (s.kind == SaleMoney::Kind::Credit)
            b.credit += s.owed;
    }
    return b;
}

SaleMoney::PerMode difference(const SaleMoney::PerMode &counted, const SaleMoney::PerMode &expected)
{
    SaleMoney::PerMode d = counted;
    d -= expected;
    for (const PaymentModes::Mode &m : PaymentModes::all())
        if (!m.isDrawer())
            d.at(m.id) = 0;
    return d;
}

} // namespace RegisterMoney
