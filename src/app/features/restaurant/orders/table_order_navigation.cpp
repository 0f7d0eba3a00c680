#include "features/restaurant/orders/table_order_navigation.h"

#include "platform/log.h"

namespace TableOrderNavigation {

void openFromNotification(QWidget *, bool paid, const std::optional<Json> &, const std::optional<QString> &orderId,
                          const std::optional<QString> &, const std::optional<QString> &tableNumber,
                          const std::optional<QString> &vtid, std::function<void(bool opened)> done)
{
    // The table screens that open a tab or a receipt from here are not
    // built yet: the tap falls back to the notification centre.
    Log::write(QStringLiteral("ℹ️ [TableOrderNavigation] Ouverture de la commande %1 (table %2, %3, %4) pas encore disponible")
                   .arg(orderId.value_or(QString()), tableNumber.value_or(QString()), vtid.value_or(QString()),
                        paid ? QStringLiteral("payée") : QStringLiteral("à régler")));
    if (done)
        done(false);
}

void openFromTablesCard(QWidget *, const std::optional<QString> &pointDeVenteId, std::function<void(bool opened)> done)
{
    // No table screen yet: nothing to open.
    Log::write(QStringLiteral("ℹ️ [TableOrderNavigation] Tables du point de vente %1 pas encore disponibles")
                   .arg(pointDeVenteId.value_or(QString())));
    if (done)
        done(false);
}

} // namespace TableOrderNavigation
