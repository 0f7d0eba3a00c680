#pragma once

#include "models/location_records.h"
#include "models/stock_records.h"
#include "platform/json.h"
#include "services/offline_write.h"

#include <QString>

// The change of one per-location stock record as the service and the other
// devices read it: the record's members with its new `quantity`, and
// "quantityChange", the units this change put there (negative: took away).
// A device applying it adds "quantityChange" to what it holds, so that two
// devices moving stock from the same figure add up instead of the later
// overwriting the earlier; "quantity" stays for readers that know only it.
namespace LocationStockRows {

inline constexpr const char *changeKey = "quantityChange";

// {"stockId", "productId", "locationId", "quantity", "lastUpdated", "notes", "quantityChange"}.
Json row(const ProductLocationStock &record, double quantityChange);

// {"locationId", "name", "type", ..., "updatedAt"}.
Json locationRow(const Location &location);

// The queued change of `record` ("create", "update" or "delete"), keyed by its
// stockId. An empty `auteur` signs it with the session's token.
RecordChange change(const QString &action, const ProductLocationStock &record, double quantityChange,
                    const QString &auteur = QString());

// The queued creation of a stock movement ("stock_movement"), keyed by its
// movementId, as every device and the service read it.
// The movement's row ("movementId" ... "toLocationId", null for unset).
Json movementRow(const StockMovement &movement);
// An empty `upid` takes a new one.
RecordChange movementChange(const StockMovement &movement, const QString &upid = QString());

} // namespace LocationStockRows
