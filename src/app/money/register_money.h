#pragma once

#include "models/boxes.h"
#include "money/sale_money.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

// The money of one register session, reckoned once for the closing, the
// session card and the session detail: what each drawer held at the
// opening, what the session's sales kept there (their returns paid back),
// what its expenses took out, and so what each drawer should hold.
namespace RegisterMoney {

struct Balance {
    // The opening record's amounts: the float (`fond`) is cash.
    SaleMoney::PerMode opening;
    // What the session's sales kept, by mode, returns paid back taken off.
    SaleMoney::PerMode taken;
    // Of what they took, what their returns paid back.
    SaleMoney::PerMode refunded;
    // What the session's expenses took out, by the mode they were paid in
    // (cash when they name none).
    SaleMoney::PerMode spent;
    // What the customers' credit settlements taken in the session brought,
    // by the mode they were paid in.
    SaleMoney::PerMode settled;
    double reduction = 0;
    double credit = 0;     // what the session's credit sales still wait for
    double complement = 0; // what second modes took
    int expenseCount = 0;

    // The sales of the session, every mode ("Autre" included).
    double sales() const { return taken.total(); }
    double refunds() const { return refunded.total(); }
    double expenses() const { return spent.total(); }
    // opening + taken + settled − spent, by drawer.
    SaleMoney::PerMode expected() const;
    double expectedTotal() const { return expected().total(); }
};

// What an opening record says each drawer held.
SaleMoney::PerMode openingAmounts(const AllCaisse &opening);

// `sales`: the sales and expenses of the session (cancelled ones are left
// out here); `returned`: what the returns of each sale (vid) are worth;
// `ownExpense`: whether an expense is one of the session's; `settled`: what
// the session's credit settlements brought in, by mode.
Balance of(const AllCaisse *opening, const QList<std::shared_ptr<AllVente>> &sales,
           const QHash<QString, qint64> &returned, const std::function<bool(const AllVente &)> &ownExpense,
           const SaleMoney::PerMode &settled = {});

// counted − expected, by drawer (`other` is never counted: its difference is 0).
SaleMoney::PerMode difference(const SaleMoney::PerMode &counted, const SaleMoney::PerMode &expected);

} // namespace RegisterMoney
