/*
 * Adds up the credit settlements that fall within one register session and turns the sums into a
 * line of text. ofSession reads the settlements box and keeps those of the session's aliases and
 * time window; summaryLine then shows what it gathered. An unknown opening time or an unreadable
 * box yields an empty Taken, for which no line is built.
 */
#include "shop/core/caisse_settlements.h"

#include "common/dazoz_format.h"
#include "core/money/money.h"
#include "crm/credit/credit_reglement.h"
#include "models/boxes.h"
#include "money/payment_modes.h"
#include "platform/log.h"
#include "ui/style.h"

#include <QLabel>

namespace CaisseSettlements {

Taken ofSession(const std::optional<QDateTime> &openedAt, const QStringList &aliases,
                const std::function<std::optional<QDateTime>(const QString &)> &parseDate,
                const std::optional<QDateTime> &closedAt)
{
    Taken taken;
    if (!openedAt)
        return taken;
    const auto box = Boxes::getReglements();
    if (!box) {
        Log::warn(QStringLiteral("[CAISSE_DEBUG] Règlements illisibles, comptés sans eux: ") + box.errorString());
        return taken;
    }
    for (const auto &reglement : box.value().values()) {
        if (!reglement || !aliases.contains(reglement->auteur.value_or(QString())))
            continue;
        const auto when = parseDate(reglement->date.value_or(QString()));
        // The opening instant is excluded and the closing instant included: for 08:00 to 18:00, a
        // settlement at exactly 08:00 is left out, one at exactly 18:00 counts. An unreadable date
        // is left out too.
        if (!when || *when <= *openedAt || (closedAt && *when > *closedAt))
            continue;
        // Rounded once, so total and paid add the same whole amount.
        const qint64 amount = Money::round(reglement->amount());
        taken.records.append(reglement);
        taken.total += amount;
        taken.paid.at(SaleMoney::modeOf(CreditReglement::modeOf(*reglement))) += double(amount);
    }
    return taken;
}

QWidget *summaryLine(const Taken &taken, QWidget *parent)
{
    if (taken.records.isEmpty())
        return nullptr;
    DazozFormat format;
    QStringList drawers;
    for (const PaymentModes::Mode &mode : PaymentModes::all())
        if (const double amount = taken.paid.at(mode.id); amount != 0)
            drawers << QStringLiteral("%1 %2 F").arg(mode.drawerText(), format(Money::round(amount)));
    auto *line = new QLabel(QStringLiteral("Règlements de la session (%1): %2 F").arg(taken.records.size()).arg(format(taken.total))
                                + (drawers.isEmpty() ? QString() : QStringLiteral(" — ") + drawers.join(QStringLiteral(", "))),
                            parent);
    line->setObjectName(QStringLiteral("sessionSettlementsLine"));
    line->setWordWrap(true);
    Style::setFont(line, 0, Style::Weight::Bold);
    return line;
}

} // namespace CaisseSettlements
