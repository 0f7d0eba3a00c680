/*
 * Applies synced rows of inventories, locations, stock by location, stock movements, returns and
 * barters. The simpler tables describe how to build and change one record and leave the walk over
 * the rows to applyKeyed or applyKeptById. Location stock and returns run their own row handling,
 * since one row can touch several records. PlaceStockTurn joins the records that different devices
 * made for one product at one place, and both it and the movements tell LocationLedger which
 * products were concerned. Index and batch must change together here, because later rows rely on
 * the indexes before anything is flushed.
 */
#include "services/sync/apply_stock_history.h"

#include "platform/log.h"
#include "services/offline_write.h"
#include "services/stock/location_ledger.h"
#include "services/stock/location_stock_rows.h"
#include "services/stock/stock_alert_service.h"
#include "services/sync/apply_keyed.h"

#include <cmath>

using namespace SyncRows;

namespace {

// A real member: on create the row's number, 0 when absent or unreadable;
// on update only a readable number the row carries changes it.
double realOnCreate(const Json &row, const char *key)
{
    return realNumber(text(row, key)).value_or(0);
}
void realOnUpdate(std::optional<double> &field, const Json &row, const char *key)
{
    if (std::optional<double> value = realNumber(text(row, key)))
        field = value;
}
// An optional price: a present member gives its number or none.
void optionalReal(std::optional<double> &field, const Json &row, const char *key)
{
    // A present price that cannot be read clears the field, where realOnUpdate would keep the old
    // number.
    if (RowValues::isPresent(row, key))
        field = realNumber(text(row, key));
}

// A barter quantity: on create the row's whole number, 1 when absent or
// unreadable; on update only a readable whole number changes it.
void quantityOnUpdate(std::optional<qint64> &field, const Json &row, const char *key)
{
    if (std::optional<qint64> value = wholeNumber(text(row, key)))
        field = value;
}

// Gives an empty text when no key is found, which callers take as a row to skip. The fallback is
// read only when the first key yields no text at all, not when it is empty.
QString keyOf(const Json &row, const char *key, const char *fallback = nullptr)
{
    std::optional<QString> t = text(row, key);
    if (!t && fallback)
        t = text(row, fallback);
    return t.value_or(QString());
}

// Rows name the type under either key; callers choose their own default when both are missing.
std::optional<QString> typeText(const Json &row)
{
    return firstText(row, "type", "typeString");
}

// The control character between the ids keeps pairs apart: products "1" and "12" at locations "23"
// and "3" would both give "123" without it.
QString placeKey(const QString &productId, const QString &locationId)
{
    return productId + QChar(0x1f) + locationId;
}

// Of two records of one product at one location, every device keeps the
// one with the earlier id, so that they all fold the other into the same one.
bool earlierStockId(const QString &a, const QString &b)
{
    // The shorter id comes first, and only equal lengths are compared by character. So "9" comes
    // before "10", which a plain text comparison would reverse. Equal ids give false.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

bool nonZero(const std::optional<double> &value)
{
    // Sums of doubles leave small remainders: 0.1 + 0.2 - 0.3 is not exactly 0. Anything within
    // 1e-9 counts as zero, and so does a missing value.
    return value && std::abs(*value) > 1e-9;
}

} // namespace

namespace apply_stock_history {

// One turn's rows of product-location stock. The records are a kept reading
// of the movements: whatever a row says, the turn ends with them brought back
// to the movements (LocationLedger), which tells a fall below zero and a
// disagreement.
class PlaceStockTurn
{
public:
    using Stock = ProductLocationStock;
    using Ptr = std::shared_ptr<Stock>;

    // The indexes come from the context, so they are shared with whatever else uses it and must be
    // kept correct by each step below.
    PlaceStockTurn(const QString &action, SyncApplyContext &context)
        : m_action(action), m_batch(openOrThrow(SyncBoxes::get<Stock>(), Stock::boxName)),
          m_byId(context.indexes->byId(&Stock::stockId)),
          // A product's records at one location, whatever their ids: two
          // devices that each put the product there made one record each.
          m_byPlace(context.indexes->groupedBy<Stock>([](const Stock &r) {
              // Missing ids become empty texts here, in forget and in keyOf alike, so one record
              // gives the same key wherever it is built.
              return placeKey(r.productId.value_or(QString()), r.locationId.value_or(QString()));
          })),
          m_ledger(LocationLedger::instance())
    {}

    // Resolves which record the row means, tells the ledger, then lets the action change the
    // record. A row without an id is dropped before the ledger hears of it.
    void apply(const Json &row)
    {
        Sent sent;
        sent.key = keyOf(row, "stockId", "id");
        if (sent.key.isEmpty())
            return;
        // What the change put there (negative: took away); rows without it
        // carry only the record's new quantity.
        sent.change = realNumber(text(row, LocationStockRows::changeKey));
        // The key is built even from missing ids, so hasPlace must be checked before it is used to
        // look a record up.
        sent.place = placeKey(keyOf(row, "productId"), keyOf(row, "locationId"));
        sent.hasPlace = text(row, "productId") && text(row, "locationId");
        sent.record = m_byId.find(sent.key);
        // Keeps apart a record found by its own id and one found by place. A creation ignores the
        // first as a repeat and adds its units to the second.
        sent.named = sent.record != nullptr;
        // A change or a creation can be added to whatever record stands at the place. A bare
        // quantity speaks only for the record with its own id, so it gets no search by place.
        if (!sent.record && (sent.change || m_action == kCreate) && sent.hasPlace)
            sent.record = m_byPlace.first(sent.place);
        // Comes before the action, since a row without both ids takes them from the record as it
        // stood, and an update may alter those.
        noteReading(sent, row);
        // An action other than these three changes no record; only the ledger has been told.
        if (m_action == kCreate)
            create(sent, row);
        else if (m_action == kUpdate)
            update(sent, row);
        else if (m_action == kDelete)
            remove(sent);
    }

    StoreStatus flush() { return m_batch.flush(); }

private:
    // What one row names: its record, found by id or else by product and place.
    struct Sent {
        QString key;
        std::optional<double> change;
        QString place;
        bool hasPlace = false;
        Ptr record;
        bool named = false;
    };

    // Product and location come both from the row or both from the record, never one from each, so
    // a half-filled row cannot name a place that neither of them had.
    void noteReading(const Sent &sent, const Json &row)
    {
        const Ptr &record = sent.record;
        const QString pid = sent.hasPlace ? keyOf(row, "productId")
            : record                      ? record->productId.value_or(QString())
                                          : QString();
        const QString loc = sent.hasPlace ? keyOf(row, "locationId")
            : record                      ? record->locationId.value_or(QString())
                                          : QString();
        // A deletion states no quantity worth noting, so the product is only touched. Otherwise a
        // readable quantity is noted together with whether it came without a change, and rows
        // lacking a quantity or a product fall back to the touch.
        if (m_action == kDelete)
            m_ledger.touch(pid);
        else if (const std::optional<double> q = realNumber(text(row, "quantity")); q && !pid.isEmpty())
            m_ledger.noteReading(pid, loc, sent.key, *q, !sent.change);
        else
            m_ledger.touch(pid);
    }

    // Three outcomes: the id is already known and nothing happens, the place already has a record
    // and the units join it, or a new record starts.
    void create(const Sent &sent, const Json &row)
    {
        if (sent.named)
            return; // the same record made twice (the default location's dispatch on two devices)
        // A record of 5 units and a row with a change of 3 give 8. Without a change the row's
        // quantity is added instead.
        if (sent.record) {
            // Another device's record of the product here: its units join this one.
            fold(sent.record, sent.key, sent.change.value_or(realOnCreate(row, "quantity")), row);
            Log::write(QStringLiteral("SYNC: Stock d'emplacement %1 ajouté au stock déjà présent").arg(sent.key));
            return;
        }
        // With nothing at the place, the record starts at the row's quantity, even when the row
        // also has a change.
        start(sent, row, realOnCreate(row, "quantity"));
    }

    // A row with a change is added to what is here; a row without one overwrites it. The steps
    // below separate a record that is gone, one found by place and one found by id.
    void update(const Sent &sent, const Json &row)
    {
        const Ptr &record = sent.record;
        const std::optional<double> &change = sent.change;
        if (!record) {
            // A bare quantity does not bring back a missing record, and without both ids there is
            // no place to start one at.
            if (!change || !sent.hasPlace)
                return;
            // Its record went here (emptied by another move): the change
            // starts it again; a figure sent back starts it at that figure.
            const double units = nonZero(change) ? *change : realOnCreate(row, "quantity");
            // A change of -2 starts the record at -2 whatever the quantity says. A change of 0
            // with quantity 4 starts it at 4, and with quantity 0 starts nothing.
            if (std::abs(units) < 1e-9)
                return;
            start(sent, row, units);
            return;
        }
        // The record belongs to another id, so the units are folded in. The notes go to the record
        // fold gives back, since the one passed in may have been removed.
        if (change && !sent.named) {
            const Ptr kept = fold(record, sent.key, *change, row);
            ifPresent(kept->notes, row, "notes");
            return;
        }
        // The change is added to the local figure and the row's own quantity is not used: 10 here
        // with a change of -3 gives 7, even if the sender ended at 4. Moves made on both devices
        // therefore both count.
        if (change) {
            record->quantity = record->quantity.value_or(0.0) + *change;
        } else {
            if (!sent.named)
                return;
            // Without a change the row's number replaces the local one, and an unreadable number
            // leaves it.
            realOnUpdate(record->quantity, row, "quantity");
        }
        if (sent.named && !change) {
            // Only an old-form row may move a record to another product or place.
            ifPresent(record->productId, row, "productId");
            ifPresent(record->locationId, row, "locationId");
        }
        // A row without a time of its own stamps the record with the present one.
        record->lastUpdated = textOr(row, "lastUpdated", nowIso());
        ifPresent(record->notes, row, "notes");
        m_batch.put(record);
    }

    // Ends with the record either gone from the box and both indexes, or kept with what remains. A
    // record that is not here needs no work.
    void remove(const Sent &sent)
    {
        const Ptr &record = sent.record;
        if (!record)
            return;
        // A row without a change says nothing about how much was taken, so the whole record goes.
        if (!sent.change) {
            forget(record);
            return;
        }
        // The record was emptied where the change was made; what is left
        // here came from elsewhere and stays.
        record->quantity = record->quantity.value_or(0.0) + *sent.change;
        // With 5 here and a change of -3, 2 units stay. With 3 here nothing remains and the record
        // goes; the tolerance absorbs rounding.
        if (std::abs(*record->quantity) < 1e-9) {
            forget(record);
            return;
        }
        // The row is not passed to this method, so the time is always the present one.
        record->lastUpdated = nowIso();
        m_batch.put(record);
    }

    // Makes a record under the row's id with the units the caller worked out, and enters it in the
    // batch and both indexes.
    void start(const Sent &sent, const Json &row, double units)
    {
        auto stock = std::make_shared<Stock>();
        stock->stockId = sent.key;
        stock->productId = textOr(row, "productId", {});
        stock->locationId = textOr(row, "locationId", {});
        stock->quantity = units;
        stock->lastUpdated = textOr(row, "lastUpdated", nowIso());
        stock->notes = text(row, "notes");
        m_batch.putNew(sent.key, stock);
        m_byId.insert(sent.key, stock);
        // Lets a later row for this product and place find the record and join it instead of
        // starting a second one.
        m_byPlace.insert(sent.place, stock);
    }

    // Takes a record out of both indexes and the box. It must still have the id, product and
    // location it was indexed under, since the keys are read from it.
    void forget(const Ptr &record)
    {
        const QString place = placeKey(record->productId.value_or(QString()), record->locationId.value_or(QString()));
        // take removes the whole group of the place, so the other records there are inserted again
        // below.
        QList<Ptr> kept = m_byPlace.take(place);
        kept.removeAll(record);
        for (const Ptr &other : kept)
            m_byPlace.insert(place, other);
        // Erased only while the id still leads to this very record, so another record indexed
        // under the same id is left alone.
        if (record->stockId && m_byId.find(*record->stockId) == record)
            m_byId.erase(*record->stockId);
        m_batch.remove(record);
    }

    // Folds the row's record into `record` (same product and place); the one
    // kept is the one with the earlier id, renamed here when it is the row's.
    Ptr fold(const Ptr &record, const QString &key, double units, const Json &row)
    {
        Ptr kept = record;
        // With "12" here and "7" in the row, "7" is kept and "12" goes. With "7" here and "12" in
        // the row, "7" simply grows. Both devices end at the same id whichever record each had
        // first.
        if (earlierStockId(key, record->stockId.value_or(QString()))) {
            // A copy takes the new id because forget needs the old one on the original to find it
            // in the index. The copy also brings along the quantity and notes stored so far.
            kept = std::make_shared<Stock>(*record);
            kept->stockId = key;
            forget(record);
            m_batch.putNew(key, kept);
            m_byId.insert(key, kept);
            m_byPlace.insert(placeKey(kept->productId.value_or(QString()), kept->locationId.value_or(QString())), kept);
        }
        // The units are added after any renaming, so both paths share this sum: 5 kept and 3 from
        // the row give 8.
        kept->quantity = kept->quantity.value_or(0.0) + units;
        kept->lastUpdated = textOr(row, "lastUpdated", nowIso());
        m_batch.put(kept);
        return kept;
    }

    // Held by reference, like the indexes and the ledger below, so a turn must not outlive the
    // call that created it.
    const QString &m_action;
    SyncBatch<Stock> m_batch;
    SyncIndex<Stock> &m_byId;
    SyncGroupIndex<Stock> &m_byPlace;
    LocationLedger &m_ledger;
};

} // namespace apply_stock_history

namespace SyncStockHistoryRules {

int applyInventory(const QString &action, const Json &rows, SyncApplyContext &context)
{
    // Counts missing from a new line stay empty in a full run and become "0" in an incremental
    // one.
    const QString count = context.full() ? QString() : QStringLiteral("0");
    KeyedRule<AllInventory> rule;
    rule.key = "invid";
    // The id is not set in this function; applyKeyed is given the key's name and the id member for
    // that.
    rule.create = [&](const Json &row) {
        auto line = std::make_shared<AllInventory>();
        line->productId = textOr(row, "productId", {});
        line->qtt = textOr(row, "qtt", count);
        line->qtr = textOr(row, "qtr", count);
        line->qte = textOr(row, "qte", count);
        line->ecr = textOr(row, "ecr", count);
        line->date = textOr(row, "date", {});
        // On creation the author comes from the context and the row's own "auteur" is not read. An
        // update does read it.
        line->auteur = context.elementAuteur.value_or(QString());
        return line;
    };
    rule.update = [](AllInventory &line, const Json &row) {
        for (auto [name, field] : {std::pair{"productId", &AllInventory::productId}, {"qtt", &AllInventory::qtt},
                                   {"qtr", &AllInventory::qtr}, {"qte", &AllInventory::qte}, {"ecr", &AllInventory::ecr},
                                   {"date", &AllInventory::date}, {"auteur", &AllInventory::auteur}})
            ifPresent(line.*field, row, name);
    };
    applyKeyed(action, rows, context, &AllInventory::invid, rule);
    return 0;
}

int applyGroupInventaire(const QString &action, const Json &rows, SyncApplyContext &context)
{
    // The row's author comes before the one of the context, and an empty text in the row still
    // counts as present.
    auto authorOf = [&](const Json &row) { return text(row, "auteur") ? text(row, "auteur") : context.elementAuteur; };
    KeyedRule<GroupInventaire> rule;
    rule.key = "groupId";
    rule.create = [&](const Json &row) {
        auto group = std::make_shared<GroupInventaire>();
        group->date = textOr(row, "date", {});
        group->auteur = authorOf(row).value_or(QString());
        group->shopId = textOr(row, "shopId", {});
        group->description = text(row, "description");
        group->dateCreation = text(row, "dateCreation");
        return group;
    };
    rule.update = [&](GroupInventaire &group, const Json &row) {
        ifPresent(group.date, row, "date");
        // An empty author never replaces the stored one, although a creation may store an empty
        // one.
        if (const std::optional<QString> author = authorOf(row); author && !author->isEmpty())
            group.auteur = author;
        ifNonEmpty(group.shopId, row, "shopId");
        ifPresent(group.description, row, "description");
        ifPresent(group.dateCreation, row, "dateCreation");
    };
    applyKeyed(action, rows, context, &GroupInventaire::groupId, rule);
    return 0;
}

// Rows may carry the id as "locationId" or "id". New locations without a type become "AUTRE", and
// missing dates become the present time.
int applyLocation(const QString &action, const Json &rows, SyncApplyContext &context)
{
    KeyedRule<Location> rule;
    rule.key = "locationId";
    rule.fallbackKey = "id";
    rule.keptById = true;
    rule.create = [](const Json &row) {
        auto location = std::make_shared<Location>();
        location->name = textOr(row, "name", {});
        location->type = typeText(row).value_or(QStringLiteral("AUTRE"));
        location->address = text(row, "address");
        location->description = text(row, "description");
        location->managerName = text(row, "managerName");
        location->phone = text(row, "phone");
        location->email = text(row, "email");
        location->isActive = trueOrOne(RowValues::member(row, "isActive"));
        location->createdAt = textOr(row, "createdAt", nowIso());
        location->updatedAt = textOr(row, "updatedAt", nowIso());
        return location;
    };
    rule.update = [](Location &location, const Json &row) {
        ifPresent(location.name, row, "name");
        if (std::optional<QString> type = typeText(row))
            location.type = type;
        for (auto [name, field] : {std::pair{"address", &Location::address}, {"description", &Location::description},
                                   {"managerName", &Location::managerName}, {"phone", &Location::phone},
                                   {"email", &Location::email}})
            ifPresent(location.*field, row, name);
        // Read only when the row has it, so an update that leaves it out cannot switch the
        // location on or off.
        if (RowValues::isPresent(row, "isActive"))
            location.isActive = trueOrOne(RowValues::member(row, "isActive"));
        // An update always moves this date, to the row's own or else to now.
        location.updatedAt = textOr(row, "updatedAt", nowIso());
    };
    applyKeyed(action, rows, context, &Location::locationId, rule);
    return 0;
}

int applyProductLocationStock(const QString &action, const Json &rows, SyncApplyContext &context)
{
    // One turn serves all rows of the call, so a record started or folded by one row is seen by
    // the next, and the box is flushed once at the end.
    apply_stock_history::PlaceStockTurn turn(action, context);
    forEachRow(rows, context, [&](const Json &row, qsizetype) { turn.apply(row); });
    logStoreFailure(turn.flush(), context.table);
    return 0;
}

int applyStockMovement(const QString &action, const Json &rows, SyncApplyContext &context)
{
    // The optional texts, none on create.
    static const std::pair<const char *, std::optional<QString> StockMovement::*> optionalTexts[] = {
        {"reason", &StockMovement::reason},
        {"referenceId", &StockMovement::referenceId},
        {"notes", &StockMovement::notes},
        {"fromLocationId", &StockMovement::fromLocationId},
        {"toLocationId", &StockMovement::toLocationId},
    };
    KeyedRule<StockMovement> rule;
    rule.key = "movementId";
    rule.fallbackKey = "id";
    rule.keptById = true;
    // Runs twice for a created row, once for the ledger below and once through applyKeyed, so it
    // must do nothing but build the record.
    rule.create = [](const Json &row) {
        auto m = std::make_shared<StockMovement>();
        m->productId = textOr(row, "productId", {});
        m->typeString = typeText(row).value_or(QStringLiteral("AJUSTEMENT"));
        m->quantity = realOnCreate(row, "quantity");
        m->stockBefore = realOnCreate(row, "stockBefore");
        m->stockAfter = realOnCreate(row, "stockAfter");
        m->date = textOr(row, "date", nowIso());
        m->auteur = textOr(row, "auteur", {});
        for (const auto &[name, field] : optionalTexts)
            (*m).*field = text(row, name);
        // A missing or unreadable price stays unset, while the quantities above become 0.
        optionalReal(m->unitPrice, row, "unitPrice");
        optionalReal(m->totalValue, row, "totalValue");
        return m;
    };
    rule.update = [](StockMovement &m, const Json &row) {
        ifPresent(m.productId, row, "productId");
        if (std::optional<QString> type = typeText(row))
            m.typeString = type;
        // An unreadable number keeps the stored quantity, while the prices below are cleared by
        // one.
        realOnUpdate(m.quantity, row, "quantity");
        realOnUpdate(m.stockBefore, row, "stockBefore");
        realOnUpdate(m.stockAfter, row, "stockAfter");
        ifPresent(m.date, row, "date");
        ifPresent(m.auteur, row, "auteur");
        for (const auto &[name, field] : optionalTexts)
            ifPresent(m.*field, row, name);
        optionalReal(m.unitPrice, row, "unitPrice");
        optionalReal(m.totalValue, row, "totalValue");
    };
    // Each product moved: its locations follow at the end of the turn.
    if (rows.is_array()) {
        // Goes over the raw rows before applyKeyed does, hence its own checks for a list and for
        // objects.
        for (const Json &row : rows) {
            if (!row.is_object())
                continue;
            if (action == kCreate) {
                // The record built here is only for the ledger. It has no id yet, so the id is
                // passed beside it.
                if (const std::shared_ptr<StockMovement> m = rule.create(row))
                    LocationLedger::instance().noteMovementRow(keyOf(row, "movementId", "id"), *m);
            } else if (const std::optional<QString> pid = text(row, "productId"); pid && !pid->isEmpty()) {
                // An update or a deletion alters movements already counted, so the product is
                // touched and then forgotten in the ledger, instead of one movement being noted.
                LocationLedger::instance().touch(*pid);
                LocationLedger::instance().forgetProduct(*pid);
            }
        }
    }
    applyKeyed(action, rows, context, &StockMovement::movementId, rule);
    return 0;
}

// A return and its lines are created and deleted together, but an update changes the return alone
// and does not read "items". Actions other than the three known ones do nothing, in a full run
// too.
int applyRetour(const QString &action, const Json &rows, SyncApplyContext &context)
{
    SyncBatch<AllRetour> returns(openOrThrow(Boxes::getRetours(), "retours"));
    SyncBatch<AllRetourItem> lines(openOrThrow(Boxes::getRetourItems(), "retour_items"));
    SyncIndex<AllRetour> &index = context.indexes->byId(&AllRetour::retourId);
    // Return lines have keys of their own: a sale line with the same id
    // is another record.
    SyncIndex<AllRetourItem> &lineIndex = context.indexes->byId(&AllRetourItem::id);
    // Groups the lines by their return, so that a deletion can find them from the return's key.
    SyncGroupIndex<AllRetourItem> &linesByReturn = context.indexes->groupedBy<AllRetourItem>(
        [](const AllRetourItem &r) { return r.retourId.value_or(QString()); });
    // An empty author in the context is treated as none, so it cannot hide the row's own.
    const std::optional<QString> elementAuthor =
        context.elementAuteur && !context.elementAuteur->isEmpty() ? context.elementAuteur : std::nullopt;

    forEachRow(rows, context, [&](const Json &row, qsizetype) {
        const QString key = keyOf(row, "retour_id");
        if (key.isEmpty())
            return;
        if (action == kCreate) {
            if (index.contains(key))
                return; // with its lines
            auto r = std::make_shared<AllRetour>();
            r->retourId = key;
            r->vid = textOr(row, "vid", {});
            r->date = textOr(row, "date", {});
            // A full run takes the author from the context only, even if that leaves it empty. An
            // incremental run prefers a non-empty context author and then falls back to the row.
            r->auteur = context.full() ? context.elementAuteur.value_or(QString())
                                       : elementAuthor.value_or(textOr(row, "auteur", {}));
            r->motif = textOr(row, "motif", {});
            r->montant = textOr(row, "montant", QStringLiteral("0"));
            r->typeString = textOr(row, "type", QStringLiteral("NON_ENDOMMAGE"));
            r->statut = textOr(row, "statut", QStringLiteral("0"));
            r->notes = text(row, "notes");
            returns.add(r);
            index.insert(key, r);

            const Json *items = RowValues::member(row, "items");
            // The return is already queued at this point, so one without a list of items is stored
            // without lines.
            if (!items || !items->is_array())
                return;
            for (qsizetype i = 0; i < qsizetype(items->size()); ++i) {
                const Json &entry = (*items)[size_t(i)];
                if (!usableRow(entry, QStringLiteral("retour.items"), i))
                    continue;
                const QString id = keyOf(entry, "id");
                // A line needs an id of its own. Since each new line is indexed below, an id
                // repeated within the same list is stored once.
                if (id.isEmpty() || lineIndex.contains(id))
                    continue;
                auto line = std::make_shared<AllRetourItem>();
                line->id = id;
                line->retourId = key;
                line->vid = textOr(entry, "vid", {});
                line->pid = textOr(entry, "pid", {});
                line->nom = textOr(entry, "nom", {});
                line->quant = textOr(entry, "quant", QStringLiteral("0"));
                line->prix = textOr(entry, "prix", QStringLiteral("0"));
                line->typeString = textOr(entry, "type", QStringLiteral("NON_ENDOMMAGE"));
                line->raison = text(entry, "raison");
                // Sent as "stock_restore": a line read back under the other
                // spelling only would lose its units on every other device.
                line->stockRestore = firstText(entry, "stockRestore", "stock_restore").value_or(QStringLiteral("0"));
                // Each line goes into the batch and both indexes: one guards against repeated ids,
                // the other serves the deletion of the return.
                lines.add(line);
                lineIndex.insert(id, line);
                linesByReturn.insert(key, line);
            }
        } else if (action == kUpdate) {
            auto r = index.find(key);
            if (!r)
                return logUpdateOfAbsent(context.table, key);
            ifPresent(r->vid, row, "vid");
            ifPresent(r->date, row, "date");
            // The context's author wins in both kinds of run. Without one, an incremental run
            // reads the row and a full run keeps the stored author.
            if (elementAuthor)
                r->auteur = elementAuthor;
            else if (!context.full())
                ifPresent(r->auteur, row, "auteur");
            ifPresent(r->motif, row, "motif");
            ifPresent(r->montant, row, "montant");
            ifPresent(r->typeString, row, "type");
            ifPresent(r->statut, row, "statut");
            ifPresent(r->notes, row, "notes");
            returns.put(r);
        } else if (action == kDelete) {
            removeKeyed(index, returns, key);
            // take empties the group while handing over its lines, which then leave their own
            // index and the box. This happens even when the return itself is not found.
            for (const auto &line : linesByReturn.take(key)) {
                lineIndex.erase(line->id.value_or(QString()));
                lines.remove(line);
            }
        }
    });
    logStoreFailure(returns.flush(), context.table);
    logStoreFailure(lines.flush(), QStringLiteral("retour_items"));
    return 0;
}

int applyTroc(const QString &action, const Json &rows, SyncApplyContext &context)
{
    // Ties each row key to its member and the text a new record starts from; only the notes have
    // no such text. The date and the two quantities are not plain texts with a fixed default, so
    // the functions below handle them.
    static const SyncKeptField<AllTroc> fields[] = {
        {"montant", &AllTroc::montant, "0"},
        {"clientProductId", &AllTroc::clientProductId, ""},
        {"clientProductName", &AllTroc::clientProductName, ""},
        {"clientProductUpc", &AllTroc::clientProductUpc, ""},
        {"clientProductPrice", &AllTroc::clientProductPrice, "0"},
        {"shopProductId", &AllTroc::shopProductId, ""},
        {"shopProductName", &AllTroc::shopProductName, ""},
        {"shopProductUpc", &AllTroc::shopProductUpc, ""},
        {"shopProductPrice", &AllTroc::shopProductPrice, "0"},
        {"difference", &AllTroc::difference, "0"},
        {"client", &AllTroc::client, ""},
        {"auteur", &AllTroc::auteur, ""},
        {"motif", &AllTroc::motif, ""},
        {"venteId", &AllTroc::venteId, ""},
        {"notes", &AllTroc::notes, nullptr},
    };
    applyKeptById<AllTroc>(
        action, rows, context, "trocid", &AllTroc::trocid, fields,
        [](AllTroc &t, const Json &row) {
            // Uses nowPlain, where locations and movements use nowIso.
            t.date = textOr(row, "date", nowPlain());
            t.clientProductQuantity = wholeNumber(text(row, "clientProductQuantity")).value_or(1);
            t.shopProductQuantity = wholeNumber(text(row, "shopProductQuantity")).value_or(1);
        },
        [](AllTroc &t, const Json &row) {
            ifPresent(t.date, row, "date");
            // Creation falls back to 1, but an update must not: a row without a readable quantity
            // would otherwise reset a stored 3 to 1.
            quantityOnUpdate(t.clientProductQuantity, row, "clientProductQuantity");
            quantityOnUpdate(t.shopProductQuantity, row, "shopProductQuantity");
        });
    return 0;
}

} // namespace SyncStockHistoryRules
