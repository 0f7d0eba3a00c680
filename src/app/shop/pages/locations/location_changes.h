#pragma once

#include "models/location_records.h"
#include "models/stock_records.h"
#include "models/store/store_status.h"
#include "platform/json.h"

#include <memory>

#include <QString>

// What the stock-location screens write besides their records: the change
// records for the server. Every change gets its own record with a fresh id
// from the shared generator, so a later edit, dispatch or transfer of the
// same record is never dropped behind an earlier one still waiting.
namespace LocationChanges {

// The preference "token", or "system" when it is absent.
QString author();

// The full movement row ("movementId" ... "toLocationId", null for unset).
Json movementRow(const StockMovement &movement);
// The movement row of the move back to the default location (no reference,
// unit price nor total value).
Json moveBackRow(const StockMovement &movement);
// {"locationId", "name", "type", ..., "updatedAt"}.
Json locationRow(const Location &location);

// Appends one change record to "updates"; false (logged) when it could not be written.
bool queue(const QString &table, const QString &action, const QString &keyp, const Json &row);

// The first per-location record of a product at a location (box order), or nullptr.
std::shared_ptr<ProductLocationStock> firstStock(const QString &productId, const QString &locationId);

// Raises the first record of the product at the location by `quantity`, or
// creates it (stored under a new stockId) when there is none.
struct RaisedStock {
    std::shared_ptr<ProductLocationStock> record;
    bool existed = false;
    StoreStatus status;
};
RaisedStock raiseStock(const QString &productId, const QString &locationId, double quantity);

// A change of per-location stock written whole or not at all: the records,
// then their changes in one queue write; when a later step fails (the other
// record or the queue), what was already written is put back as it was.
struct StockMove {
    StoreStatus status;          // the store write; on failure nothing changed
    bool queued = false;         // false with status ok: not kept, records put back
    std::shared_ptr<ProductLocationStock> target;
    bool targetExisted = false;
    bool ok() const { return status.ok() && queued; }
};
// What the movement of a move says of it (a transfer by default).
struct MovementNote {
    QString reason;
    QString notes;
    StockMovementType type = StockMovementType::TRANSFERT_INTERNE;
    QString auteur; // empty: author()
    bool bare = false; // its row names no reference, unit price nor total value (a move back)
};
// Moves `quantity` units of `source`'s product to the location
// `toLocationId`: the source is lowered, or removed when nothing is left or
// when `removeSource`; the destination record is raised or created; the
// transfer's movement (from the source's location to the destination) is
// written and queued with them, as every location's figure follows its
// movements.
StockMove moveStock(const std::shared_ptr<ProductLocationStock> &source, const QString &toLocationId, double quantity,
                    bool removeSource, const MovementNote &note = {});
// Raises (or creates) the product's record at the location and queues it,
// with the movement that places the units there from what is left to place.
StockMove raiseAndQueue(const QString &productId, const QString &locationId, double quantity,
                        const MovementNote &note = {});

} // namespace LocationChanges
