/*
 * Searches the barter records for the one tied to a sale and returns its product id, trimmed; an
 * empty sale id or a closed box gives nothing.
 */
#include "services/stock/barter_sale.h"

#include "models/boxes.h"
#include "models/store/record_store.h"

namespace BarterSale {

std::optional<QString> receivedProduct(const QString &vid)
{
    if (vid.isEmpty() || !RecordStore::instance().isBoxOpen(QString::fromLatin1(AllTroc::boxName)))
        return std::nullopt;
    const auto trocs = Boxes::getTrocs();
    if (!trocs.ok())
        return std::nullopt;
    std::optional<QString> found;
    trocs.value().forEachRecordReading(
        [&](const StoreKey &, const AllTroc &troc) {
            const QString product = troc.clientProductId.value_or(QString()).trimmed();
            // The first matching record with a non-blank product wins; later matches are read but
            // change nothing.
            if (!found && troc.venteId == vid && !product.isEmpty())
                found = product;
        },
        &AllTroc::venteId, &AllTroc::clientProductId);
    return found;
}

} // namespace BarterSale
