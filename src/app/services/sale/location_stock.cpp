/*
 * Keeps the quantity of each product per location in step with sales, returns and other stock
 * changes, and picks the location the counter sells from. An Index is built from the box once,
 * then answers lookups and replaces its own entries after each write, so a later line sees what an
 * earlier one took. Changes go to the store at once and are noted in a batch, which the owner of
 * that batch commits or rolls back. SaleSources works from the stock movements instead, to find
 * which locations are still owed units of a sale.
 */
#include "services/sale/location_stock.h"

#include "services/stock/location_ledger.h"

#include "common/session/session.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "services/stock/location_ledger.h"
#include "services/stock/location_stock_rows.h"
#include "services/stock/stock_reading.h"
#include "services/stock/stock_service.h"

#include <QDateTime>
#include <QHash>
#include <algorithm>
#include <cmath>

namespace LocationStock {

namespace {
const char *const boxNotOpen = "⚠️ La box product_location_stocks n'est pas ouverte";

QString quantityText(double q)
{
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 is written 0.3.
    return QString::number(q, 'g', 15);
}

QList<std::shared_ptr<Location>> activeOf(const QList<std::shared_ptr<Location>> &all)
{
    QList<std::shared_ptr<Location>> active;
    for (const auto &location : all) {
        // A location without the flag counts as inactive. Null entries are dropped here too, so
        // users of the result may dereference without a check.
        if (location && location->isActive.value_or(false))
            active << location;
    }
    return active;
}

// How surely a location is the one the shop made for itself: the id every
// device gives it, then the description it is made with (older devices gave
// it a time as id), then none.
int defaultRank(const Location &location, const QString &shopId)
{
    // With no shop id in the session this test is skipped, and the description is the best sign
    // left.
    if (!shopId.isEmpty() && location.locationId.value_or(QString()) == StockService::defaultLocationId(shopId))
        return 0;
    if (location.description.value_or(QString()).trimmed() == QStringLiteral("Emplacement par défaut créé automatiquement"))
        return 1;
    return 2;
}

// `active` is not empty. Box order is the order of the keys, in which a
// location added later may come first: among equals the first made wins.
std::shared_ptr<Location> shopDefaultOf(QList<std::shared_ptr<Location>> active)
{
    const QString shopId = CurrentSession::shopId().value_or(QString()).trimmed();
    struct Ranked {
        int rank;
        std::optional<QDateTime> made;
    };
    // Ranks and dates are worked out once, before the sort, rather than at each comparison. The
    // raw pointers stay valid as keys because the list holds the records.
    QHash<const Location *, Ranked> ranks;
    for (const auto &location : active)
        ranks.insert(location.get(), {defaultRank(*location, shopId), Dates::readIso(location->createdAt.value_or(QString()))});
    // Lower rank first, then earlier date. A location of rank 1 made in March thus beats one of
    // rank 2 made in January. Two unreadable dates compare as equal, and the stable sort then
    // keeps box order.
    std::stable_sort(active.begin(), active.end(), [&ranks](const auto &a, const auto &b) {
        const Ranked &ra = ranks[a.get()];
        const Ranked &rb = ranks[b.get()];
        if (ra.rank != rb.rank)
            return ra.rank < rb.rank;
        // An unreadable date comes after every readable one.
        if (ra.made.has_value() != rb.made.has_value())
            return ra.made.has_value();
        return ra.made && *ra.made < *rb.made;
    });
    return active.first();
}
} // namespace

QString nowIso()
{
    return Dates::isoText(Clock::now());
}

std::shared_ptr<Location> getDefaultLocation()
{
    const auto box = Boxes::getLocations();
    if (!box.ok()) {
        Log::write(QStringLiteral("❌ Erreur lors de la récupération de l'emplacement par défaut: ")
                   + box.errorString());
        return nullptr;
    }
    const auto all = box.value().values();
    Log::write(QStringLiteral("📋 Total emplacements: %1").arg(all.size()));
    const QList<std::shared_ptr<Location>> active = activeOf(all);
    Log::write(QStringLiteral("✅ Emplacements actifs: %1").arg(active.size()));
    if (active.isEmpty()) {
        Log::write(QStringLiteral("⚠️ Aucun emplacement actif trouvé"));
        return nullptr;
    }
    const std::shared_ptr<Location> chosen = shopDefaultOf(active);
    Log::write(QStringLiteral("✅ Emplacement par défaut sélectionné: %1 (%2)")
                   .arg(chosen->name.value_or(QString()), chosen->locationId.value_or(QString())));
    return chosen;
}

// The result 0 covers a closed box, an empty one, no matching record and an unusable sum; only the
// log tells them apart.
qint64 getStockInLocation(const QString &productId, const QString &locationId)
{
    if (!RecordStore::instance().isBoxOpen(QString::fromLatin1(ProductLocationStock::boxName))) {
        Log::write(QString::fromUtf8(boxNotOpen));
        return 0;
    }
    const auto box = Boxes::getProductLocationStocks();
    if (!box.ok()) {
        Log::write(QString::fromUtf8(boxNotOpen));
        return 0;
    }
    if (box.value().isEmpty()) {
        Log::write(QStringLiteral("📦 La box product_location_stocks est vide"));
        return 0;
    }
    QList<std::shared_ptr<ProductLocationStock>> matches;
    for (const auto &record : box.value().values()) {
        if (record && record->productId.value_or(QString()) == productId
            && record->locationId.value_or(QString()) == locationId)
            matches << record;
    }
    if (matches.isEmpty()) {
        Log::write(QStringLiteral("⚠️ Aucun stock trouvé pour ce produit dans cet emplacement"));
        return 0;
    }
    Log::write(QStringLiteral("🔍 Stocks trouvés pour produit %1 dans location %2: %3")
                   .arg(productId, locationId)
                   .arg(matches.size()));
    // Two devices may each have made a record of the product here: it holds
    // what they hold together.
    double q = 0;
    for (const auto &match : matches)
        q += match->quantity.value_or(0.0);
    Log::write(QStringLiteral("✅ Stock trouvé: ") + quantityText(q));
    // Rounding a NaN or an infinity to an integer has no defined result, so such a sum is stopped
    // before llround.
    if (!std::isfinite(q)) {
        Log::write(QStringLiteral("❌ Erreur lors de la récupération du stock: quantité non finie"));
        return 0;
    }
    // Halves round away from zero: 2.5 gives 3.
    return std::llround(q);
}

QString Index::keyOf(const QString &productId, const QString &locationId)
{
    // The control character keeps pairs apart that would otherwise join into the same text: "ab"
    // with "c" and "a" with "bc" would both be "abc".
    return productId + QChar(0x1f) + locationId;
}

bool Index::build()
{
    // Cleared before the box is checked, so a failed build leaves an empty index and not the
    // records of an earlier one.
    m_first.clear();
    m_ofProduct.clear();
    m_open = RecordStore::instance().isBoxOpen(QString::fromLatin1(ProductLocationStock::boxName));
    if (!m_open)
        return false;
    const auto box = Boxes::getProductLocationStocks();
    if (!box.ok()) {
        m_open = false;
        return false;
    }
    for (const auto &record : box.value().values()) {
        if (!record)
            continue;
        const QString pid = record->productId.value_or(QString());
        const QString key = keyOf(pid, record->locationId.value_or(QString()));
        // When several records share a product and location, the lookup table keeps the first in
        // box order, while the product's list below keeps them all. find() and increase()
        // therefore work on one record, placement() and decrease() on every one.
        if (!m_first.contains(key))
            m_first.insert(key, record);
        m_ofProduct[pid].append(record);
    }
    return true;
}

std::shared_ptr<ProductLocationStock> Index::find(const QString &productId, const QString &locationId) const
{
    // A missing key gives a null pointer, which callers must test.
    return m_first.value(keyOf(productId, locationId));
}

StockPlacement::Of Index::placement(const QString &productId, double stock) const
{
    StockPlacement::Of of;
    of.stock = stock;
    // Duplicate records of one location are each added, so their quantities count together.
    for (const auto &record : m_ofProduct.value(productId))
        of.add(record->locationId.value_or(QString()), record->quantity.value_or(0.0));
    return of;
}

void Index::keep(const std::shared_ptr<ProductLocationStock> &record,
                 const std::shared_ptr<ProductLocationStock> &before)
{
    const QString pid = record->productId.value_or(QString());
    const QString key = keyOf(pid, record->locationId.value_or(QString()));
    // The first record of a key gives way only to its own replacement. Updating a second record of
    // the same location must not push the first out of the lookup table.
    if (!m_first.contains(key) || m_first.value(key) == before)
        m_first.insert(key, record);
    QList<std::shared_ptr<ProductLocationStock>> &all = m_ofProduct[pid];
    // The replacement takes the old record's position, which keeps the order in which decrease()
    // empties the records. A null `before` means a new record, put at the end.
    const qsizetype at = before ? all.indexOf(before) : -1;
    if (at >= 0)
        all[at] = record;
    else
        all.append(record);
}

// True also covers the cases where nothing is to be done, and a location that held less than was
// asked. On false, records written earlier in the loop stay written, so the caller has to roll
// back its batch.
bool Index::decrease(const AllProduct &product, const QString &locationId, double quantity, RecordBatch *batch)
{
    if (!m_open) {
        Log::write(QString::fromUtf8(boxNotOpen));
        return true;
    }
    if (!std::isfinite(quantity)) {
        Log::write(QStringLiteral("❌ Erreur lors de la diminution du stock par emplacement: quantité illisible"));
        return true;
    }
    // Written as a negated comparison so that zero and negative quantities both stop here; a
    // negative one would otherwise raise the stock.
    if (!(quantity > 0) || locationId.isEmpty())
        return true;
    auto box = Boxes::getProductLocationStocks();
    if (!box.ok()) {
        Log::write(QStringLiteral("❌ Erreur lors de la diminution du stock par emplacement: ") + box.errorString());
        return false;
    }
    const QString pid = product.pid.value_or(QString());
    double left = quantity;
    // A copy of the list, because keep() changes the index's own list while the loop runs.
    const QList<std::shared_ptr<ProductLocationStock>> records = m_ofProduct.value(pid);
    for (const auto &record : records) {
        // A remainder within epsilon is rounding residue and not worth another write.
        if (!(left > StockPlacement::epsilon))
            break;
        if (record->locationId.value_or(QString()) != locationId)
            continue;
        const double held = record->quantity.value_or(0.0);
        // A record already short (two devices took the same units) gives
        // nothing: raising it to 0 would add units there and tell the
        // other devices so.
        if (!(held > 0) || !std::isfinite(held))
            continue;
        const auto key = record->key();
        if (!key) {
            Log::write(
                QStringLiteral("❌ Erreur lors de la diminution du stock par emplacement: enregistrement sans clé"));
            return false;
        }
        // Each record gives what it can until the request is met. Taking 5 from records of 3 and 4
        // takes 3 from the first, leaving 0, then 2 from the second, leaving 2.
        const double taken = std::min(held, left);
        // Work on a copy so that a failed write leaves the stored record as it was.
        auto updated = std::make_shared<ProductLocationStock>(*record);
        updated->quantity = held - taken;
        updated->lastUpdated = nowIso();
        const StoreStatus s = box.value().put(*key, updated);
        if (!s.ok()) {
            Log::write(QStringLiteral("❌ Erreur lors de la diminution du stock par emplacement: ") + s.errorString());
            return false;
        }
        // Noted only after the write succeeded, with the old record passed for the replacement.
        // The held change carries the units as a negative difference, not the new total.
        if (batch) {
            batch->replacing(box.value(), *key, record);
            batch->hold(LocationStockRows::change(QStringLiteral("update"), *updated, -taken));
        }
        keep(updated, record);
        left -= taken;
        Log::write(QStringLiteral("✅ Stock diminué pour %1 dans l'emplacement %2: %3")
                       .arg(product.nom.value_or(QString()), locationId, quantityText(*updated->quantity)));
    }
    // Units the location could not supply are not an error: asking 10 of a location that holds 3
    // empties it and ends here.
    return true;
}

bool Index::take(const AllProduct &product, const QList<StockPlacement::Share> &shares, RecordBatch *batch)
{
    // Stops at the first failed share. The shares before it are already in the store, so only
    // rolling back the batch undoes them.
    for (const StockPlacement::Share &share : shares) {
        if (share.locationId.isEmpty()) {
            Log::write(QStringLiteral("📦 %1 de %2 pris dans le stock à placer")
                           .arg(quantityText(share.quantity), product.nom.value_or(QString())));
            continue;
        }
        if (!decrease(product, share.locationId, share.quantity, batch))
            return false;
    }
    return true;
}

bool Index::increase(const AllProduct &product, const QString &locationId, double quantity, RecordBatch *batch)
{
    if (!m_open) {
        Log::write(QString::fromUtf8(boxNotOpen));
        return true;
    }
    // A NaN, zero or negative quantity changes nothing and is not reported as a failure.
    if (!std::isfinite(quantity) || !(quantity > 0))
        return true;
    auto box = Boxes::getProductLocationStocks();
    if (!box.ok()) {
        Log::write(QStringLiteral("❌ Erreur lors de la restauration du stock par emplacement: ") + box.errorString());
        return false;
    }
    const QString pid = product.pid.value_or(QString());
    std::shared_ptr<ProductLocationStock> updated;
    StoreKey key;
    const std::shared_ptr<ProductLocationStock> record = find(pid, locationId);
    // Asked before the write: the stored record then gives up its key.
    const bool existed = record && record->key();
    if (existed) {
        updated = std::make_shared<ProductLocationStock>(*record);
        // A record below zero is raised from where it stands: -2 with 5 given back becomes 3, not
        // 5.
        updated->quantity = record->quantity.value_or(0.0) + quantity;
        key = *record->key();
    } else {
        // Its record went (a move that emptied it): the units come back to a new one.
        updated = std::make_shared<ProductLocationStock>();
        updated->stockId = BusinessId::nextText();
        updated->productId = pid;
        updated->locationId = locationId;
        updated->quantity = quantity;
        // The new stock id serves as the store key as well, so the record is stored under the id
        // it carries.
        key = StoreKey(*updated->stockId);
    }
    updated->lastUpdated = nowIso();
    const StoreStatus s = box.value().put(key, updated);
    if (!s.ok()) {
        Log::write(QStringLiteral("❌ Erreur lors de la restauration du stock par emplacement: ") + s.errorString());
        return false;
    }
    if (batch) {
        if (existed)
            batch->replacing(box.value(), key, record);
        else
            batch->added(box.value(), key);
        // The units given back, as the other devices add them.
        batch->hold(LocationStockRows::change(existed ? QStringLiteral("update") : QStringLiteral("create"), *updated,
                                              quantity));
    }
    // Without an old record the new one is added to the product's list, so the next line of the
    // same sale finds it.
    keep(updated, existed ? record : nullptr);
    Log::write(QStringLiteral("✅ Stock restauré pour %1 dans l'emplacement %2: %3")
                   .arg(product.nom.value_or(QString()), locationId, quantityText(*updated->quantity)));
    return true;
}

QString defaultLocationId()
{
    // Applies the same choice as getDefaultLocation() but writes nothing to the log.
    const auto box = Boxes::getLocations();
    if (!box.ok())
        return QString();
    const QList<std::shared_ptr<Location>> active = activeOf(box.value().values());
    return active.isEmpty() ? QString() : shopDefaultOf(active)->locationId.value_or(QString());
}

std::optional<Shortage> shortageAt(const Index &index, const AllProduct &product, double stock,
                                   const QString &locationId, const QString &defaultLocationId, double asked)
{
    if (locationId.isEmpty() || !index.isOpen())
        return std::nullopt;
    const QString pid = product.pid.value_or(QString());
    const StockPlacement::Of of = index.placement(pid, stock);
    const bool isDefault = locationId == defaultLocationId;
    const double available = StockPlacement::availableAt(of, locationId, isDefault);
    // The tolerance lets a request for exactly what is available pass despite rounding in the
    // sums.
    if (asked <= available + StockPlacement::epsilon)
        return std::nullopt;
    // When the other places hold nothing either, moving units cannot help, so no shortage is
    // reported even though the location offers too little.
    if (!(StockPlacement::elsewhere(of, locationId, isDefault) > StockPlacement::epsilon))
        return std::nullopt;
    Shortage out;
    out.productId = pid;
    out.productName = product.nom.value_or(QString());
    out.locationId = locationId;
    out.available = available;
    out.asked = asked;
    for (const StockPlacement::Held &h : of.held) {
        // Records at zero or below are left out, as they have nothing to offer.
        if (h.locationId != locationId && h.quantity > StockPlacement::epsilon)
            out.elsewhere << h;
    }
    // The default location already counts the units left to place among its own, so they are
    // listed only for another location.
    if (!isDefault && of.toPlace() > StockPlacement::epsilon)
        out.toPlace = of.toPlace();
    // Only a location the counter may sell from is offered.
    double best = StockPlacement::epsilon;
    if (const auto box = Boxes::getLocations(); box.ok()) {
        QList<std::shared_ptr<Location>> active = activeOf(box.value().values());
        // The default location first, so that it wins among equals.
        std::stable_partition(active.begin(), active.end(), [&defaultLocationId](const auto &l) {
            return l->locationId.value_or(QString()) == defaultLocationId;
        });
        for (const auto &location : active) {
            const QString id = location->locationId.value_or(QString());
            if (id == locationId)
                continue;
            const double offers = StockPlacement::availableAt(of, id, id == defaultLocationId);
            // An offer must beat the best so far by more than epsilon. If the default offers 5 and
            // another 5, the default stays; an offer of 6 replaces it. The starting value keeps
            // out locations that offer practically nothing.
            if (offers > best + StockPlacement::epsilon) {
                best = offers;
                out.offeredLocationId = id;
            }
        }
    }
    return out;
}

QString locationName(const QString &locationId)
{
    if (const auto box = Boxes::getLocations(); box.ok()) {
        // Inactive locations are searched too, since one may still hold units and needs a name in
        // the message. A record without an id matches nothing, not even an empty id.
        for (const auto &l : box.value().values()) {
            if (l && l->locationId == locationId && l->name && !l->name->isEmpty())
                return *l->name;
        }
    }
    return locationId;
}

QString describe(const Shortage &shortage)
{
    QStringList where;
    for (const StockPlacement::Held &h : shortage.elsewhere)
        where << QStringLiteral("« %1 » %2").arg(locationName(h.locationId), StockReading::shortNumber(h.quantity));
    if (shortage.toPlace > StockPlacement::epsilon)
        where << QStringLiteral("%1 à placer").arg(StockReading::shortNumber(shortage.toPlace));
    // The texts are filled in by one arg call, so a product or location name that contains "%2" is
    // not itself taken for a placeholder.
    return QStringLiteral("Stock insuffisant pour « %1 » à l'emplacement « %2 »: disponible %3 (demandé: %4). "
                          "Ailleurs: %5.")
        .arg(shortage.productName, locationName(shortage.locationId), StockReading::shortNumber(shortage.available),
             StockReading::shortNumber(shortage.asked), where.join(QStringLiteral(", ")));
}

bool settle(const QString &productId, RecordBatch *batch)
{
    Index index;
    // Without readable location records there is nothing to bring in line, so this is no failure.
    if (!index.build())
        return true;
    StockService &stock = StockService::instance();
    const std::shared_ptr<AllProduct> product = stock.getProduct(productId);
    if (!product || StockService::isServiceProduct(product.get()))
        return true;
    const StockPlacement::Of of = index.placement(productId, stock.getCurrentStock(productId));
    // A negative amount left to place means the locations hold more than the stock. With 10 held
    // and a stock of 7 the amount is -3, and the 3 units in excess are shared out below.
    if (!(of.toPlace() < -StockPlacement::epsilon))
        return true;
    const QList<StockPlacement::Share> shares =
        StockPlacement::shares(of, -of.toPlace(), defaultLocationId(), StockPlacement::Order::ToPlaceFirst);
    if (shares.isEmpty())
        return true;
    Log::write(QStringLiteral("📦 Les emplacements de %1 tenaient %2 pour un stock de %3: l'écart leur est retiré")
                   .arg(product->nom.value_or(productId), quantityText(of.placed()), quantityText(of.stock)));
    RecordBatch own;
    // With a caller's batch, every write and movement joins it, and the caller alone commits or
    // rolls back. Without one, this function owns the batch and must finish it on each path below.
    RecordBatch *written = batch ? batch : &own;
    // The movements ahead of the records they explain, as every device reads them.
    bool taken = true;
    for (const StockPlacement::Share &share : shares) {
        // After one failure no further movement is written. A share without location touches no
        // record and so needs no movement.
        if (taken && !share.locationId.isEmpty())
            taken = LocationLedger::place(productId, share.locationId, QString(), share.quantity,
                                          QStringLiteral("Retiré de l'emplacement: le stock a baissé"), written);
    }
    // The records are lowered only once all movements are written.
    if (!taken || !index.take(*product, shares, written)) {
        if (!batch && !own.rollBack())
            Log::write(QStringLiteral("❌ Le stock par emplacement n'a pas pu être remis en l'état"));
        return false;
    }
    if (batch)
        return true;
    // Queued before the commit, so that a failure to queue can still be rolled back along with the
    // records.
    if (!own.queueHeld()) {
        if (!own.rollBack())
            Log::write(QStringLiteral("❌ Le stock par emplacement n'a pas pu être remis en l'état"));
        return false;
    }
    own.commit();
    return true;
}

void SaleSources::read(const QString &vid)
{
    // Cleared first, so one object can be reused for another sale, and an unreadable box leaves
    // nothing owed.
    m_owed.clear();
    if (vid.isEmpty() || !RecordStore::instance().isBoxOpen(QString::fromLatin1(StockMovement::boxName)))
        return;
    const auto box = Boxes::getStockMovements();
    if (!box.ok())
        return;
    // Movements come in key order, the order they were made in.
    box.value().forEachRecordReading(
        [this, &vid](const StoreKey &, const StockMovement &m) {
        if (m.referenceId.value_or(QString()) != vid)
            return;
        const double quantity = m.quantity.value_or(0.0);
        if (!std::isfinite(quantity) || quantity == 0)
            return;
        // The sign gives the direction: a negative quantity left its source, a positive one came
        // back to its destination.
        const QString location =
            quantity < 0 ? m.fromLocationId.value_or(QString()) : m.toLocationId.value_or(QString());
        if (location.isEmpty())
            return;
        QList<Share> &shares = m_owed[m.productId.value_or(QString()).trimmed()];
        auto it = std::find_if(shares.begin(), shares.end(), [&](const Share &s) { return s.locationId == location; });
        if (it == shares.end())
            it = shares.insert(shares.end(), Share{location, 0});
        // Subtracting the signed quantity raises the debt for units out and lowers it for units
        // back. Movements of -5, +2 and +4 give 5, then 3, then 0: the surplus of 1 is dropped, so
        // it does not reduce the debt of a later movement out.
        it->quantity = std::max(0.0, it->quantity - quantity);
        },
        &StockMovement::referenceId, &StockMovement::productId, &StockMovement::fromLocationId,
        &StockMovement::toLocationId);
}

// Repeated calls continue where the last one stopped. With 3 owed to A and 2 to B, giving back 4
// returns 3 for A and 1 for B; a second call for 4 returns 1 for B, and the other 3 appear in no
// share. The caller must compare the total with what it asked.
QList<SaleSources::Share> SaleSources::giveBack(const QString &productId, double quantity)
{
    QList<Share> out;
    if (!std::isfinite(quantity))
        return out;
    for (Share &owed : m_owed[productId.trimmed()]) {
        if (!(quantity > 0))
            break;
        const double share = std::min(quantity, owed.quantity);
        // A location already repaid stays in the list at 0 and is passed over here.
        if (!(share > 0))
            continue;
        owed.quantity -= share;
        quantity -= share;
        out.append({owed.locationId, share});
    }
    return out;
}

QString SaleSources::firstSource(const QString &productId) const
{
    const auto it = m_owed.constFind(productId.trimmed());
    // An empty list is possible because giveBack() creates an entry for a product it does not
    // know. The first location is still named after its units have all been given back.
    return it == m_owed.cend() || it->isEmpty() ? QString() : it->first().locationId;
}

} // namespace LocationStock
