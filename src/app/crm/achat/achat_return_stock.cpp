/*
 * Puts the undamaged lines of a return back at the locations their sale drew on. The sources read
 * for the sale split each line's quantity into shares, and each share becomes a ledger movement
 * and then a raised location, both in the caller's batch. The first write that fails ends the run
 * with a message and leaves the undoing to the caller; an empty string means success.
 */
#include "crm/achat/achat_return_stock.h"

#include "core/money/money.h"
#include "services/sale/location_stock.h"
#include "services/stock/location_ledger.h"
#include "services/stock/stock_service.h"

namespace AchatReturnStock {

QString backToLocations(const QString &vid, const QList<RetourService::Line> &lines, RecordBatch &batch)
{
    LocationStock::SaleSources sources;
    sources.read(vid);
    LocationStock::Index locations;
    bool built = false;
    for (const RetourService::Line &line : lines) {
        if (line.value(QStringLiteral("type")) != QLatin1String("NON_ENDOMMAGE"))
            continue;
        // A product not found here, or a service, is skipped without an error.
        const QString pid = line.value(QStringLiteral("pid")).trimmed();
        const std::shared_ptr<AllProduct> product = StockService::instance().getProduct(pid);
        if (!product || StockService::isServiceProduct(product.get()))
            continue;
        // A quantity that cannot be read counts as 0 and does not stop the other lines.
        const double quantity = Money::readQuantity(line.value(QStringLiteral("quant"))).value_or(0.0);
        for (const LocationStock::SaleSources::Share &share : sources.giveBack(pid, quantity)) {
            if (!built) {
                locations.build(); // a box that is not open leaves the locations as they are
                built = true;
            }
            // The movement ahead of the record it explains, as every device reads them.
            if (!LocationLedger::place(pid, QString(), share.locationId, share.quantity,
                                       QStringLiteral("Retour en stock à l'emplacement"), &batch)
                || !locations.increase(*product, share.locationId, share.quantity, &batch))
                return QStringLiteral("le stock de « %1 » n'a pas pu être rendu à son emplacement")
                    .arg(product->nom.value_or(pid));
        }
    }
    return QString();
}

} // namespace AchatReturnStock
