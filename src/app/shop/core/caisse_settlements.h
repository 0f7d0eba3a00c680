#pragma once

#include "models/payment_records.h"
#include "money/sale_money.h"

#include <QDateTime>
#include <QWidget>
#include <QList>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// The customers' credit settlements a register session took: recorded by
// the session's user after its opening. What came in cash is in the cash
// drawer at the count, and each other mode in its own; a settlement whose
// mode is not known (older ones, those of other devices) is in none.
namespace CaisseSettlements {

struct Taken {
    QList<std::shared_ptr<AllReglement>> records;
    SaleMoney::PerMode paid;
    qint64 total = 0;
};

// `parseDate` reads a settlement's date as the closing reads a sale's; a
// closed session's (`closedAt`) are none taken after it closed.
Taken ofSession(const std::optional<QDateTime> &openedAt, const QStringList &aliases,
                const std::function<std::optional<QDateTime>(const QString &)> &parseDate,
                const std::optional<QDateTime> &closedAt = std::nullopt);

// The closing's line of the settlements taken ("Règlements de la session"),
// their total and what came in each drawer; nothing when there is none.
QWidget *summaryLine(const Taken &taken, QWidget *parent);

} // namespace CaisseSettlements
