#include "features/restaurant/orders/table_orders_notifier.h"

#include "platform/log.h"
#include "services/sync/row_values.h"

CounterNotifier &TablesSyncNotifier()
{
    static CounterNotifier notifier;
    return notifier;
}

TableOrdersNotifier &TableOrdersNotifier::instance()
{
    static TableOrdersNotifier notifier;
    return notifier;
}

void TableOrdersNotifier::handleVentabUpdate(const QString &, const QString &selecteds, const QString &tabid,
                                             const QString &vid, const QString &vtid)
{
    if (tabid.isEmpty())
        return;
    // The author is who placed the order: never logged.
    Log::write(QStringLiteral("🔵 [DEBUG] TableOrdersNotifier: onglet %1 de la table %2 (%3, %4 car.)")
                   .arg(vtid, tabid, vid.trimmed().isEmpty() ? QStringLiteral("ouvert") : QStringLiteral("réglé"))
                   .arg(selecteds.size()));
}

void TableOrdersNotifier::handleCommandePublic(const Json &order)
{
    const QString id = RowValues::text(order, "id").value_or(QString()).trimmed();
    Log::write(QStringLiteral("🔵 [DEBUG] TableOrdersNotifier: commande publique %1 reçue").arg(id));
}
