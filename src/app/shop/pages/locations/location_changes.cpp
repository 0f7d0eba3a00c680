/*
 * Changes the stock held at locations on the device and queues the same changes as updates,
 * keeping the two in agreement. moveStock and raiseAndQueue follow one path: change the records in
 * memory, write them to the stock box, write a movement, then queue everything in one write. When
 * a step fails, the earlier ones are undone, with a log entry if that fails too. Callers have to
 * look at both `status` and `queued` to know the result. raiseStock makes only the stock write.
 */
#include "shop/pages/locations/location_changes.h"

#include "common/session/session.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/offline_write.h"
#include "services/sale/location_stock.h"
#include "services/stock/location_stock_rows.h"
#include "services/stock/stock_service.h"

namespace LocationChanges {

QString author()
{
    return CurrentSession::token().value_or(QStringLiteral("system"));
}

Json movementRow(const StockMovement &m)
{
    return LocationStockRows::movementRow(m);
}

// Cuts the full row down to the twelve fields named here, taking each value as movementRow wrote
// it so that both forms agree. moveStock sends this form when the note is marked `bare`.
Json moveBackRow(const StockMovement &m)
{
    const Json full = movementRow(m);
    Json row = Json::object();
    for (const char *key : {"movementId", "productId", "type", "quantity", "stockBefore", "stockAfter", "date", "auteur",
                            "reason", "fromLocationId", "toLocationId", "notes"})
        row[key] = full[key];
    return row;
}

Json locationRow(const Location &l)
{
    return LocationStockRows::locationRow(l);
}

// Queues one change, with its row as the only element of the data array. On false nothing local
// has been undone: that is left to the caller.
bool queue(const QString &table, const QString &action, const QString &keyp, const Json &row)
{
    RecordChange change;
    change.upid = BusinessId::nextText();
    change.table = table;
    change.action = action;
    change.keyp = keyp;
    change.auteur = author();
    change.data = Json::array({row});
    if (!OfflineWrite::queue(change)) {
        Log::write(QStringLiteral("❌ Modification %1 %2 non mise en attente").arg(table, keyp));
        return false;
    }
    return true;
}

namespace {

using StockPtr = std::shared_ptr<ProductLocationStock>;

RecordChange stockChange(const QString &action, const ProductLocationStock &record, double quantityChange)
{
    return LocationStockRows::change(action, record, quantityChange, author());
}

// All of the changes in one write of the queue, or none of them.
bool queueTogether(const QList<RecordChange> &changes)
{
    auto box = Boxes::getUpdates();
    QList<std::shared_ptr<AllUpdate>> updates;
    for (const RecordChange &change : changes)
        updates << change.toUpdate();
    const StoreStatus added = box.ok() ? box.value().addAll(updates).status() : box.status();
    if (!added.ok()) {
        Log::error(QStringLiteral("Mouvement de stock non mis en attente, annulé sur l'appareil: ") + added.errorString());
        return false;
    }
    return true;
}

// The key a record is stored under comes first, since it need not equal its stockId. The stockId
// serves a record that is not in a box yet, such as the new one from raisedDestination.
StoreKey keyOf(const ProductLocationStock &record)
{
    return record.key() ? *record.key() : StoreKey(record.stockId.value_or(QString()));
}

// The destination side of a move: its record raised in memory (a new one
// when the product has none there), with what it held before.
struct Destination {
    // For an existing record this is the very object firstStock returned, so after a failure
    // `before` must be copied back over it. `before` is filled only when `existed` is true.
    StockPtr record;
    bool existed = false;
    ProductLocationStock before;
};

// Changes memory only; the caller has to store the record or restore it. Adding 3 to a record of 4
// gives 7 with `before` at 4, while with no record a new one starts at 3.
Destination raisedDestination(const QString &productId, const QString &locationId, double quantity)
{
    Destination d;
    d.record = firstStock(productId, locationId);
    d.existed = d.record != nullptr;
    if (d.existed) {
        d.before = *d.record;
        d.record->quantity = d.record->quantity.value_or(0.0) + quantity;
    } else {
        d.record = std::make_shared<ProductLocationStock>();
        d.record->stockId = BusinessId::nextText();
        d.record->productId = productId;
        d.record->locationId = locationId;
        d.record->quantity = quantity;
    }
    d.record->lastUpdated = LocationStock::nowIso();
    return d;
}

// The movement of a move inside the shop, written to its box: nothing when
// the box refused it (logged, `status` says why).
std::shared_ptr<StockMovement> writeMove(const QString &productId, const std::optional<QString> &from,
                                         const std::optional<QString> &to, double quantity, const MovementNote &note,
                                         StoreStatus &status)
{
    auto m = std::make_shared<StockMovement>();
    m->movementId = BusinessId::nextText();
    m->productId = productId;
    m->setType(note.type);
    m->quantity = quantity;
    // The units stay inside the shop, so the global stock is the same on both sides of the
    // movement: with 12 in all, moving 3 records 12 before and 12 after.
    const double global = StockService::instance().getCurrentStock(productId);
    m->stockBefore = global;
    m->stockAfter = global;
    m->date = LocationStock::nowIso();
    m->auteur = note.auteur.isEmpty() ? author() : note.auteur;
    m->reason = note.reason.isEmpty() ? QStringLiteral("Transfert interne") : note.reason;
    if (!note.notes.isEmpty())
        m->notes = note.notes;
    m->fromLocationId = from;
    m->toLocationId = to;
    auto movements = Boxes::getStockMovements();
    // `status` is overwritten on success as well, so after this call it speaks for the movement
    // and no longer for the stock write before it.
    status = movements.ok() ? movements.value().put(StoreKey(*m->movementId), m) : movements.status();
    if (!status.ok()) {
        Log::error(QStringLiteral("Mouvement de stock non enregistré: ") + status.errorString());
        return nullptr;
    }
    return m;
}

// Takes back what writeMove stored. A failure is only logged, as the caller is already undoing a
// failed change.
void dropMove(const std::shared_ptr<StockMovement> &m)
{
    auto movements = Boxes::getStockMovements();
    const StoreStatus removed = movements.ok() ? movements.value().remove(StoreKey(*m->movementId)) : movements.status();
    if (!removed.ok())
        Log::error(QStringLiteral("Mouvement de stock non retiré: ") + removed.errorString());
}

} // namespace

// An existing record saves itself where it is; a new one has no place yet and is put under its new
// stockId. No movement is written and nothing is queued.
RaisedStock raiseStock(const QString &productId, const QString &locationId, double quantity)
{
    const Destination raised = raisedDestination(productId, locationId, quantity);
    RaisedStock out;
    out.record = raised.record;
    out.existed = raised.existed;
    if (out.existed) {
        out.status = out.record->save();
        return out;
    }
    auto box = Boxes::getProductLocationStocks();
    out.status = box.ok() ? box.value().put(StoreKey(*out.record->stockId), out.record) : box.status();
    return out;
}

// `source` must not be null and `quantity` must not exceed what it holds; transferStock checks
// both before calling.
StockMove moveStock(const StockPtr &source, const QString &toLocationId, double quantity, bool removeSource,
                    const MovementNote &note)
{
    StockMove out;
    auto box = Boxes::getProductLocationStocks();
    if (!box.ok()) {
        out.status = box.status();
        return out;
    }
    // The copy, the stored flag and the key are taken before anything changes, because putBack
    // needs them after the record may have been removed from the box.
    const ProductLocationStock sourceBefore = *source;
    const bool sourceStored = source->isInBox();
    const StoreKey sourceKey = keyOf(*source);
    source->quantity = source->quantity.value_or(0.0) - quantity;
    // The source stays only if units remain and its removal was not asked for: 7 less 5 keeps a
    // record of 2, 7 less 7 leads to a removal.
    const bool sourceLeft = !removeSource && source->quantity.value_or(0.0) > 0;
    // Set to exactly 0, so that the change queued later takes off all that the record held.
    if (removeSource)
        source->quantity = 0.0;
    if (sourceLeft)
        source->lastUpdated = LocationStock::nowIso();
    Destination target = raisedDestination(source->productId.value_or(QString()), toLocationId, quantity);
    out.target = target.record;
    out.targetExisted = target.existed;
    const StoreKey targetKey = keyOf(*target.record);

    // Puts both records back as they were, in memory and, for those already
    // written, in the box.
    auto putBack = [&](bool targetWritten, bool sourceWritten) {
        *source = sourceBefore;
        if (target.existed)
            *target.record = target.before;
        StoreStatus undone;
        // A destination that existed gets its old figures back; a new one is removed, as it had no
        // earlier state.
        if (targetWritten)
            undone = target.existed ? box.value().put(targetKey, target.record) : box.value().remove(targetKey);
        // The source is written back only once the destination is undone; otherwise the moved
        // units would stand in both places. A source that was never in the box is not put there.
        if (undone.ok() && sourceWritten && sourceStored)
            undone = box.value().put(sourceKey, source);
        if (!undone.ok())
            Log::error(QStringLiteral("Stock des emplacements non remis en état: ") + undone.errorString());
    };

    if (sourceLeft) {
        // Both records in one write.
        out.status = box.value().putAll({{targetKey, target.record}, {sourceKey, source}});
        // A refused write needs no undoing in the box, so only the records in memory are restored.
        if (!out.status.ok()) {
            putBack(false, false);
            return out;
        }
    } else {
        // The destination first: while the source cannot go, it is taken back.
        out.status = box.value().put(targetKey, target.record);
        if (!out.status.ok()) {
            putBack(false, false);
            return out;
        }
        if (sourceStored) {
            out.status = box.value().remove(sourceKey);
            if (!out.status.ok()) {
                // The destination is already written but the source is still in the box, so only
                // the destination is undone there.
                putBack(true, false);
                return out;
            }
        }
    }
    const std::shared_ptr<StockMovement> movement =
        writeMove(source->productId.value_or(QString()), sourceBefore.locationId, toLocationId, quantity, note, out.status);
    // Both sides are in the box by now, so both are undone there.
    if (!movement) {
        putBack(true, true);
        return out;
    }
    // Each side says what it lost or gained, so that a move made on another
    // device from the same figure adds to this one.
    const RecordChange sourceChange = stockChange(sourceLeft ? QStringLiteral("update") : QStringLiteral("delete"), *source,
                                                  source->quantity.value_or(0.0) - sourceBefore.quantity.value_or(0.0));
    // The two changes carry signed amounts: moving 5 out of 7 sends -5 for the source and +5 for
    // the destination.
    const RecordChange targetChange = stockChange(target.existed ? QStringLiteral("update") : QStringLiteral("create"),
                                                  *target.record, quantity);
    RecordChange moveChange = LocationStockRows::movementChange(*movement);
    // Only the queued row is shortened; the movement in the box keeps all its fields.
    if (note.bare)
        moveChange.data = Json::array({moveBackRow(*movement)});
    out.queued = queueTogether({moveChange, sourceChange, targetChange});
    // `status` stays good in this case, so `queued` alone tells the caller that the move was taken
    // back.
    if (!out.queued) {
        dropMove(movement);
        putBack(true, true);
    }
    return out;
}

// Adds units at one location without taking them from another, so the movement has no origin. The
// steps and their undoing follow moveStock, with one side only.
StockMove raiseAndQueue(const QString &productId, const QString &locationId, double quantity, const MovementNote &note)
{
    StockMove out;
    auto box = Boxes::getProductLocationStocks();
    if (!box.ok()) {
        out.status = box.status();
        return out;
    }
    Destination target = raisedDestination(productId, locationId, quantity);
    out.target = target.record;
    out.targetExisted = target.existed;
    const StoreKey key = keyOf(*target.record);
    out.status = box.value().put(key, target.record);
    if (!out.status.ok()) {
        if (target.existed)
            *target.record = target.before;
        return out;
    }
    const std::shared_ptr<StockMovement> movement = writeMove(productId, std::nullopt, locationId, quantity, note, out.status);
    // Without a movement the queue is not touched, and `status` then holds the reason. The stock
    // write is undone below in both cases.
    out.queued = movement
                 && queueTogether({LocationStockRows::movementChange(*movement),
                                   stockChange(target.existed ? QStringLiteral("update") : QStringLiteral("create"),
                                               *target.record, quantity)});
    if (out.queued)
        return out;
    if (movement)
        dropMove(movement);
    if (target.existed) {
        *target.record = target.before;
        if (const StoreStatus undone = box.value().put(key, target.record); !undone.ok())
            Log::error(QStringLiteral("Stock des emplacements non remis en état: ") + undone.errorString());
    } else if (const StoreStatus undone = box.value().remove(key); !undone.ok()) {
        Log::error(QStringLiteral("Stock des emplacements non remis en état: ") + undone.errorString());
    }
    return out;
}

// Null means either that there is no such record or that the box could not be read; moveStock and
// raiseAndQueue test the box first to tell these apart. With several records the first in box
// order is returned and the others are ignored, which is why transferStock merges them beforehand.
std::shared_ptr<ProductLocationStock> firstStock(const QString &productId, const QString &locationId)
{
    const auto box = Boxes::getProductLocationStocks();
    if (!box.ok())
        return nullptr;
    for (const auto &record : box.value().values()) {
        if (record && record->productId.value_or(QString()) == productId
            && record->locationId.value_or(QString()) == locationId)
            return record;
    }
    return nullptr;
}

} // namespace LocationChanges
