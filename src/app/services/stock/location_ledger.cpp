/*
 * Turns stock movements into signed amounts per location and sums them per product in m_kept,
 * which the movement box's changed signal keeps current. During a pull, rows are noted in
 * m_touched before they are written: what the records held, what the service read, which movements
 * are arriving. Once the rows are written, reconcileTouched() stores the openings that explain
 * leftover units, then rewrites location records that disagree with their movements, and may queue
 * them for sending. place() writes one movement for units moved elsewhere in the program, and
 * adoptRecords() derives openings from records already held.
 */
#include "services/stock/location_ledger.h"

#include "common/session/session.h"
#include "core/dates/clock.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "services/offline_write.h"
#include "services/stock/location_stock_rows.h"
#include "services/stock/stock_alert_service.h"
#include "services/stock/stock_placement.h"
#include "services/stock/stock_reading.h"
#include "services/stock/stock_service.h"

#include <QDateTime>
#include <cmath>

namespace {

constexpr double ledgerEpsilon = StockPlacement::epsilon;

// Gives -1 when the box is null or its adapter is not the table of T, which recordsOfProduct() and
// knownMovement() treat as nothing found.
template <class T, class M>
int ledgerField(const Box *box, M T::*member)
{
    const auto *table = box ? dynamic_cast<const TableAdapter<T> *>(box->adapter()) : nullptr;
    return table ? table->fieldOf(member) : -1;
}

// The getter is called once the store says the box is open, so a closed box comes back as null
// instead of being fetched.
template <class T>
Box *openLedgerBox(StoreResult<TypedBox<T>> (*get)())
{
    if (!RecordStore::instance().isBoxOpen(QString::fromLatin1(T::boxName)))
        return nullptr;
    const auto box = get();
    return box.ok() && box.value().isOpen() ? box.value().box() : nullptr;
}

// The records of one box whose `member` is `productId`, in key order.
template <class T>
QList<std::pair<StoreKey, std::shared_ptr<T>>> recordsOfProduct(Box *box, std::optional<QString> T::*member,
                                                            const QString &productId)
{
    QList<std::pair<StoreKey, std::shared_ptr<T>>> out;
    if (!box)
        return out;
    const int field = ledgerField(box, member);
    if (field < 0)
        return out;
    // An exact text lookup through the box's field, so an id that differs by case or spaces is
    // another product.
    for (const StoreKey &key : box->keysWithText(field, productId)) {
        if (const std::optional<StoreValue> value = box->get(key)) {
            if (auto record = std::dynamic_pointer_cast<T>(value->toRecord()))
                out.append({key, std::move(record)});
        }
    }
    return out;
}

// Figures are sums of doubles, so equality needs a tolerance: 0.1 + 0.2 and 0.3 are not equal as
// doubles, yet must not cause a record to be rewritten.
bool differ(double a, double b)
{
    return std::abs(a - b) > 1e-6;
}

QString ledgerAuthor()
{
    const QString token = CurrentSession::token().value_or(QString());
    return token.isEmpty() ? QStringLiteral("system") : token;
}

} // namespace

LocationLedger &LocationLedger::instance()
{
    static LocationLedger ledger;
    return ledger;
}

// The sign of the quantity is ignored; direction comes from the two locations alone. A quantity of
// -3 from A to B gives A -3 and B +3, and with no source it gives just B +3.
QList<LocationLedger::Effect> LocationLedger::effects(const StockMovement &movement)
{
    QList<Effect> out;
    const double units = std::abs(movement.quantity.value_or(0.0));
    // Written as a negated comparison beside the finite check, so a NaN, infinite or negligible
    // quantity moves nothing and cannot spoil a sum.
    if (!std::isfinite(units) || !(units > ledgerEpsilon))
        return out;
    const QString from = movement.fromLocationId.value_or(QString()).trimmed();
    const QString to = movement.toLocationId.value_or(QString()).trimmed();
    // Also covers a movement that names neither location, since both are then empty.
    if (from == to)
        return out;
    if (!from.isEmpty())
        out.append({from, -units});
    if (!to.isEmpty())
        out.append({to, units});
    return out;
}

// Built from the product and location alone, with no random part, so a second attempt to open the
// same place meets the same key and is recognised as a repeat.
QString LocationLedger::openingId(const QString &productId, const QString &locationId)
{
    return QStringLiteral("ouverture-") + productId + QLatin1Char('@') + locationId;
}

// Names the productId fields that recordsOfProduct() searches in both boxes. A box whose
// registered adapter is of another kind is left out.
void LocationLedger::indexOnOpen(RecordStore &store)
{
    if (const auto *movements =
            dynamic_cast<const TableAdapter<StockMovement> *>(store.registry().adapterFor<StockMovement>()))
        store.indexOnOpen(QString::fromLatin1(StockMovement::boxName), {movements->fieldOf(&StockMovement::productId)});
    if (const auto *stocks = dynamic_cast<const TableAdapter<ProductLocationStock> *>(
            store.registry().adapterFor<ProductLocationStock>()))
        store.indexOnOpen(QString::fromLatin1(ProductLocationStock::boxName),
                          {stocks->fieldOf(&ProductLocationStock::productId)});
}

// The sign of `units` becomes a direction, as effects() reads no sign from the quantity: -2 is
// stored as quantity 2 with the place as source, which effects() turns back into -2. Nothing is
// written here; the caller stores the movement.
std::shared_ptr<StockMovement> LocationLedger::opening(const QString &productId, const QString &locationId,
                                                       double units, const QString &reason)
{
    auto movement = std::make_shared<StockMovement>();
    movement->movementId = openingId(productId, locationId);
    movement->productId = productId;
    movement->setType(StockMovementType::TRANSFERT_INTERNE);
    movement->quantity = std::abs(units);
    // The same stock goes into before and after because units given a place do not change the
    // product's total.
    const double stock = StockService::instance().getCurrentStock(productId);
    movement->stockBefore = stock;
    movement->stockAfter = stock;
    movement->date = StockReading::recordDate(Clock::now());
    movement->auteur = ledgerAuthor();
    movement->reason = reason;
    if (units >= 0)
        movement->toLocationId = locationId;
    else
        movement->fromLocationId = locationId;
    return movement;
}

bool LocationLedger::place(const QString &productId, const QString &from, const QString &to, double quantity,
                           const QString &reason, RecordBatch *batch)
{
    // Nothing to move counts as success, so callers need no check of their own. A NaN quantity
    // also ends here.
    if (!(std::abs(quantity) > ledgerEpsilon) || from == to)
        return true;
    // opening() fills the common fields; the id, quantity and both ends are then replaced, because
    // this movement may name two locations and may happen many times, so it needs an id of its
    // own.
    auto movement = opening(productId, to, quantity, reason);
    movement->movementId = BusinessId::nextText();
    movement->quantity = std::abs(quantity);
    movement->fromLocationId = from.isEmpty() ? std::nullopt : std::optional<QString>(from);
    movement->toLocationId = to.isEmpty() ? std::nullopt : std::optional<QString>(to);
    auto box = Boxes::getStockMovements();
    if (!box.ok() || !box.value().isOpen())
        return true; // no history kept here: nothing to follow either
    const StoreKey key(*movement->movementId);
    if (const StoreStatus s = box.value().put(key, movement); !s.ok()) {
        Log::error(QStringLiteral("Mouvement d'emplacement non enregistré: ") + s.errorString());
        return false;
    }
    const RecordChange change = LocationStockRows::movementChange(*movement);
    // With a batch, the stored key and its change are handed over together and nothing is queued
    // here; what becomes of them is then the batch's concern.
    if (batch) {
        batch->added(box.value(), key);
        batch->hold(change);
        return true;
    }
    // Without a batch, a change that cannot be queued takes its movement back out of the box, so
    // this device does not keep a move that the others would not be told of.
    if (!OfflineWrite::queue(change)) {
        Log::warn(QStringLiteral("Mouvement d'emplacement %1 non mis en file d'envoi").arg(*movement->movementId));
        (void)box.value().remove(key);
        return false;
    }
    return true;
}

// Must run before m_box or m_kept is relied on. While the same open box is followed it does
// nothing; when the box is another one, the kept figures go with the old connection, since they
// were summed from the former box's movements.
void LocationLedger::follow()
{
    Box *box = openLedgerBox(&Boxes::getStockMovements);
    if (box == m_box && (box || !m_connection))
        return;
    disconnect(m_connection);
    m_connection = {};
    m_kept.clear();
    m_box = box;
    if (box)
        m_connection = connect(box, &Box::changed, this, &LocationLedger::movementChanged);
}

// Setting m_box to null matters: the next follow() then sees a different box and connects again.
// With the old pointer left in place it would return early and later movements would go unheard.
void LocationLedger::forgetAll()
{
    m_touched.clear();
    m_pulledMovementIds.clear();
    disconnect(m_connection);
    m_connection = {};
    m_box = nullptr;
    m_kept.clear();
}

void LocationLedger::movementChanged(const StoreKey &, const StoreValue &value, bool deleted)
{
    // A movement taken away (a box emptied, an action taken back): which
    // product it moved is not known, so every kept figure is read again.
    if (deleted) {
        m_kept.clear();
        return;
    }
    // A new movement moves its product's kept figures. A movement changed
    // in place comes only from a pulled update, which forgets its product
    // first (forgetProduct), so it is read again whole.
    const auto movement = std::dynamic_pointer_cast<StockMovement>(value.toRecord());
    if (!movement)
        return;
    // A product with no kept figures is skipped, because keptOf() will sum it from the box at the
    // first request and this movement will be among those read.
    const auto kept = m_kept.find(movement->productId.value_or(QString()));
    if (kept == m_kept.end())
        return;
    for (const Effect &effect : effects(*movement)) {
        kept->figures[effect.locationId] += effect.units;
        kept->moved.insert(effect.locationId);
    }
}

// To be called before the movement changes in place. If a stored +5 became +7 while the figures
// were kept, movementChanged() would add 7 to the 5 already counted and give 12.
void LocationLedger::forgetProduct(const QString &productId)
{
    m_kept.remove(productId);
}

// Sums the product's movements at the first request and keeps the result, even an empty one, until
// it is forgotten. The reference points into m_kept, so it must not be held across a call that may
// insert or clear entries.
LocationLedger::Kept &LocationLedger::keptOf(const QString &productId)
{
    follow();
    const auto found = m_kept.find(productId);
    if (found != m_kept.end())
        return *found;
    Kept kept;
    for (const auto &[key, movement] : recordsOfProduct<StockMovement>(m_box, &StockMovement::productId, productId)) {
        for (const Effect &effect : effects(*movement)) {
            kept.figures[effect.locationId] += effect.units;
            // Kept apart from the figure because moves can cancel out: +4 then -4 leaves 0, yet
            // the place is still one that movements account for.
            kept.moved.insert(effect.locationId);
        }
    }
    return *m_kept.insert(productId, std::move(kept));
}

QHash<QString, double> LocationLedger::figures(const QString &productId)
{
    return keptOf(productId).figures;
}

QHash<QString, double> LocationLedger::recordsOf(const QString &productId)
{
    QHash<QString, double> out;
    for (const auto &[key, record] : recordsOfProduct<ProductLocationStock>(
             openLedgerBox(&Boxes::getProductLocationStocks), &ProductLocationStock::productId, productId)) {
        const double q = record->quantity.value_or(0.0);
        // Records at one place are added together, so 4 and 3 read as 7. A quantity that is not
        // finite counts as 0, and a record with no location goes under the empty id.
        out[record->locationId.value_or(QString())] += std::isfinite(q) ? q : 0.0;
    }
    return out;
}

// The first call of a turn takes the snapshot and later ones leave it alone, so it has to come
// before the pulled row is written. m_heldBeforePull outlives the turn, as reconcileTouched() does
// not clear it.
void LocationLedger::touch(const QString &productId)
{
    if (productId.isEmpty() || m_touched.contains(productId))
        return;
    Place place;
    place.held = recordsOf(productId);
    if (!m_heldBeforePull.contains(productId))
        m_heldBeforePull.insert(productId, place.held);
    m_touched.insert(productId, std::move(place));
}

double LocationLedger::Place::total(const QHash<QString, double> &byRecord)
{
    double sum = 0;
    for (const double q : byRecord)
        sum += q;
    return sum;
}

void LocationLedger::noteReading(const QString &productId, const QString &locationId, const QString &stockId,
                                 double quantity, bool quantityOnly)
{
    touch(productId);
    Place &place = m_touched[productId];
    // Filed by record id, so a row received twice replaces its own reading instead of being added
    // to it.
    place.readings[locationId][stockId] = quantity;
    if (!quantityOnly || locationId.isEmpty())
        return;
    // The place's baseline was set by an earlier row. This reading joins the others, but the
    // baseline stays as it was at the first one.
    if (place.knownAtReading.contains(locationId)) {
        place.openReadings[locationId][stockId] = quantity;
        return;
    }
    follow();
    // A place whose opening is already stored, or arrives in this same turn, gets no second one;
    // without a movement box nothing could be compared or stored.
    if (!m_box || knownMovement(openingId(productId, locationId))
        || m_pulledMovementIds.contains(openingId(productId, locationId)))
        return;
    // What the movements known at this point of the pull put there.
    place.knownAtReading.insert(locationId,
                                keptOf(productId).figures.value(locationId) + place.pulledMoves.value(locationId));
    // The baseline just kept adds the turn's pulled movements, which the box does not hold yet.
    // With 3 from stored movements and 2 pulled, it is 5, so a reading of 8 leaves 3 to be
    // explained by an opening.
    place.openReadings[locationId][stockId] = quantity;
}

// Tries the id as the box key first, then the movementId field, so a movement stored under another
// key is still recognised.
bool LocationLedger::knownMovement(const QString &movementId)
{
    follow();
    if (!m_box)
        return false;
    if (m_box->containsKey(StoreKey(movementId)))
        return true;
    const int field = ledgerField(m_box.data(), &StockMovement::movementId);
    return field >= 0 && !m_box->keysWithText(field, movementId).empty();
}

void LocationLedger::noteMovementRow(const QString &movementId, const StockMovement &movement)
{
    const QString productId = movement.productId.value_or(QString());
    if (movementId.isEmpty() || productId.isEmpty())
        return;
    touch(productId);
    follow();
    // A movement already stored is in the kept figures, and one noted earlier this turn is in
    // pulledMoves; counting either again would raise the baseline and make the opening too small.
    if (m_pulledMovementIds.contains(movementId) || knownMovement(movementId))
        return;
    m_pulledMovementIds.insert(movementId);
    Place &place = m_touched[productId];
    for (const Effect &effect : effects(movement))
        place.pulledMoves[effect.locationId] += effect.units;
}

namespace {

// Writes `figure` into the records of one place: the first holds it, the
// others nothing; a place with no record gets one. The record that holds
// the figure, or nothing (none needed, or a refused write: logged).
std::shared_ptr<ProductLocationStock> writePlaceFigure(const QString &productId, const QString &locationId, double figure,
                                                  bool *failed)
{
    Box *box = openLedgerBox(&Boxes::getProductLocationStocks);
    if (!box) {
        *failed = true;
        return nullptr;
    }
    std::shared_ptr<ProductLocationStock> holder;
    const QString now = StockReading::isoMicros(Clock::now());
    auto put = [&](const StoreKey &key, const std::shared_ptr<ProductLocationStock> &record) {
        if (const StoreStatus s = box->put(key, StoreValue(record)); !s.ok()) {
            Log::error(QStringLiteral("Stock d'emplacement non aligné sur ses mouvements: ") + s.errorString());
            *failed = true;
        }
    };
    // Key order makes the first record of the place the holder. With records of 4 and 3 and a
    // figure of 9, the first becomes 9 and the second 0, so their sum is the figure.
    for (const auto &[key, record] : recordsOfProduct<ProductLocationStock>(box, &ProductLocationStock::productId, productId)) {
        if (record->locationId.value_or(QString()) != locationId)
            continue;
        const double wanted = holder ? 0.0 : figure;
        if (!holder)
            holder = record;
        // A record that already agrees is not written, which leaves its lastUpdated as it was.
        if (!differ(record->quantity.value_or(0.0), wanted))
            continue;
        // In place, as the pull's rules change them: the run's indexes hold
        // these very records.
        record->quantity = wanted;
        record->lastUpdated = now;
        put(key, record);
    }
    // A place without a record gets one for a real amount, negative included, but not for zero.
    if (!holder && std::abs(figure) > ledgerEpsilon) {
        holder = std::make_shared<ProductLocationStock>();
        holder->stockId = BusinessId::nextText();
        holder->productId = productId;
        holder->locationId = locationId;
        holder->quantity = figure;
        holder->lastUpdated = now;
        put(StoreKey(*holder->stockId), holder);
    }
    return holder;
}

// True when the opening was written now (false: already there, or refused).
bool storeOpeningOnce(const std::shared_ptr<StockMovement> &movement)
{
    Box *box = openLedgerBox(&Boxes::getStockMovements);
    if (!box)
        return false;
    const StoreKey key(movement->movementId.value_or(QString()));
    // The opening first stored stays as it is. The false result also tells reconcileTouched() not
    // to queue a change for it.
    if (box->containsKey(key))
        return false;
    if (const StoreStatus s = box->put(key, StoreValue(movement)); !s.ok()) {
        Log::error(QStringLiteral("Ouverture de stock d'emplacement non enregistrée: ") + s.errorString());
        return false;
    }
    return true;
}

} // namespace

// Call it once the turn's rows are written, since the figures come from the stored movements. For
// each product the openings are stored before the figures are read; in the other order the records
// would be aligned to a sum that lacks them.
void LocationLedger::reconcileTouched(bool full)
{
    // Taken out of the member first, so a product touched while this runs is kept for the next
    // turn instead of altering the map being walked.
    const QHash<QString, Place> touched = std::exchange(m_touched, {});
    m_pulledMovementIds.clear();
    for (auto it = touched.cbegin(); it != touched.cend(); ++it) {
        const QString &productId = it.key();
        const Place &place = it.value();
        // A service's reading that the movements do not explain opens the place.
        for (auto o = place.knownAtReading.cbegin(); o != place.knownAtReading.cend(); ++o) {
            // Readings of 4 and 3 against a baseline of 5 leave +2, placed there by the opening; a
            // single reading of 3 leaves -2, taken from the place.
            const double unexplained = Place::total(place.openReadings.value(o.key())) - o.value();
            if (!differ(unexplained, 0))
                continue;
            const auto opened = opening(productId, o.key(), unexplained, QStringLiteral("Stock d'ouverture de l'emplacement"));
            // Sent, the full run's too: a device rebuilt from a service that
            // keeps only each record's figure finds it there.
            // Every device that opens the place sends the same change.
            const RecordChange change =
                LocationStockRows::movementChange(*opened, opened->movementId.value_or(QString()));
            if (storeOpeningOnce(opened) && !OfflineWrite::queue(change))
                Log::warn(QStringLiteral("SYNC: Ouverture de stock d'emplacement %1 non mise en file d'envoi")
                              .arg(opened->movementId.value_or(QString())));
        }
        const QHash<QString, double> now = recordsOf(productId);
        // Joins places that have a record with places that movements name, so a location whose
        // record is missing is still examined and can be given one.
        QSet<QString> locations;
        for (auto n = now.cbegin(); n != now.cend(); ++n)
            locations.insert(n.key());
        for (const QString &moved : keptOf(productId).moved)
            locations.insert(moved);
        for (const QString &locationId : std::as_const(locations)) {
            if (locationId.isEmpty())
                continue;
            // No movement names the place yet (its record came before its
            // movement): the record stands until the movement comes.
            if (!keptOf(productId).moved.contains(locationId))
                continue;
            const double figure = keptOf(productId).figures.value(locationId);
            const double before = place.held.value(locationId);
            const std::optional<double> reading = place.readings.contains(locationId)
                                                      ? std::optional<double>(Place::total(place.readings.value(locationId)))
                                                      : std::nullopt;
            if (reading && differ(*reading, figure))
                Log::warn(QStringLiteral("SYNC: Emplacement %1, produit %2: le serveur donne %3, les mouvements %4 "
                                         "(le stock suit les mouvements)")
                              .arg(locationId, productId, StockReading::shortNumber(*reading),
                                   StockReading::shortNumber(figure)));
            bool failed = false;
            if (differ(now.value(locationId), figure))
                writePlaceFigure(productId, locationId, figure, &failed);
            // When the record could not be written, the alert and the sending are skipped for this
            // place; the other places go on.
            if (failed)
                continue;
            // Alerts when the figure passes below zero during this turn: from 1 to -2 it does,
            // from -1 to -2 it does not, so a lasting shortage is not announced again at each
            // turn.
            if (figure < -ledgerEpsilon && !(before < -ledgerEpsilon)) {
                Log::warn(QStringLiteral("SYNC: Stock négatif à l'emplacement %1 pour le produit %2 (%3): des unités "
                                         "ont été prises deux fois")
                              .arg(locationId, productId, StockReading::shortNumber(figure)));
                StockAlertService::instance().notifyNegativeLocation(productId + QLatin1Char('@') + locationId,
                                                                     productId, locationId, figure);
            }
            // The service said otherwise and this pull changed the figure:
            // it learns this device's reading, every record of the place
            // (one holds the figure, the others nothing).
            const double beforePull = m_heldBeforePull.value(productId, place.held).value(locationId);
            // With 5 held before the pull, a figure of 3 now and a service reading of 4, the
            // records are sent. Had the figure stayed at 5, nothing would go out, since this pull
            // changed nothing here.
            if (!full && reading && differ(*reading, figure) && differ(beforePull, figure)) {
                QList<ProductLocationStock> sent;
                QSet<QString> named;
                for (const auto &[key, record] : recordsOfProduct<ProductLocationStock>(
                         openLedgerBox(&Boxes::getProductLocationStocks), &ProductLocationStock::productId, productId)) {
                    if (record->locationId.value_or(QString()) != locationId)
                        continue;
                    sent.append(*record);
                    named.insert(record->stockId.value_or(QString()));
                }
                // A record the service read there that this device folded
                // into another holds nothing now.
                for (auto r = place.readings.value(locationId).cbegin(); r != place.readings.value(locationId).cend(); ++r) {
                    // Skips records already in the list and those the service itself reads as
                    // zero, which need no correction.
                    if (named.contains(r.key()) || !differ(r.value(), 0))
                        continue;
                    ProductLocationStock folded;
                    folded.stockId = r.key();
                    folded.productId = productId;
                    folded.locationId = locationId;
                    folded.quantity = 0.0;
                    folded.lastUpdated = StockReading::isoMicros(Clock::now());
                    sent.append(folded);
                }
                for (const ProductLocationStock &record : sent) {
                    if (!OfflineWrite::queue(LocationStockRows::change(QStringLiteral("update"), record, 0)))
                        Log::warn(QStringLiteral("SYNC: Stock d'emplacement %1 non mis en file d'envoi")
                                      .arg(record.stockId.value_or(QString())));
                }
            }
        }
    }
}

int LocationLedger::adoptRecords()
{
    Box *stocks = openLedgerBox(&Boxes::getProductLocationStocks);
    Box *movements = openLedgerBox(&Boxes::getStockMovements);
    // run() sets its done flag for results of 0 or more, so -1 lets the next start try again.
    if (!stocks || !movements)
        return -1;
    QSet<QString> products;
    const int field = ledgerField(stocks, &ProductLocationStock::productId);
    for (const StoreKey &key : stocks->keys()) {
        if (const std::optional<QString> pid = stocks->textAt(key, field))
            products.insert(*pid);
    }
    int written = 0;
    for (const QString &productId : std::as_const(products)) {
        const QHash<QString, double> held = recordsOf(productId);
        for (auto it = held.cbegin(); it != held.cend(); ++it) {
            if (it.key().isEmpty())
                continue;
            const double figure = keptOf(productId).figures.value(it.key());
            if (!differ(it.value(), figure))
                continue;
            // Makes a repeated run harmless: openings stored before an interruption are passed
            // over and the remaining places are still handled.
            if (movements->containsKey(StoreKey(openingId(productId, it.key()))))
                continue;
            // The opening carries the difference, not the whole record: 10 held against 4 from
            // movements gives +6, and 2 held against 5 gives -3. The record itself is left
            // unchanged, as the movements now add up to it.
            if (!storeOpeningOnce(opening(productId, it.key(), it.value() - figure,
                                          QStringLiteral("Stock d'ouverture de l'emplacement"))))
                return -1;
            ++written;
        }
    }
    return written;
}
