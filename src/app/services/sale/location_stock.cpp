#include "services/sale/location_stock.h"

#include "core/dates/dates.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "services/stock/location_stock_rows.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

namespace LocationStock {

namespace {
const char *const boxNotOpen = "⚠️ La box product_location_stocks n'est pas ouverte";

QString quantityText(double q)
{
    return QString::number(q, 'g', 15);
}
} // namespace

QString nowIso()
{
    return Dates::isoText(QDateTime::currentDateTime());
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
    QList<std::shared_ptr<Location>> active;
    for (const auto &location : all) {
        if (location && location->isActive.value_or(false))
            active << location;
    }
    Log::write(QStringLiteral("✅ Emplacements actifs: %1").arg(active.size()));
    if (active.isEmpty()) {
        Log::write(QStringLiteral("⚠️ Aucun emplacement actif trouvé"));
        return nullptr;
    }
    const auto &first = active.first();
    Log::write(QStringLiteral("✅ Emplacement par défaut sélectionné: %1 (%2)")
                   .arg(first->name.value_or(QString()), first->locationId.value_or(QString())));
    return first;
}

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
    if (!std::isfinite(q)) {
        Log::write(QStringLiteral("❌ Erreur lors de la récupération du stock: quantité non finie"));
        return 0;
    }
    return std::llround(q);
}

QString Index::keyOf(const QString &productId, const QString &locationId)
{
    return productId + QChar(0x1f) + locationId;
}

bool Index::build()
{
    m_first.clear();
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
        const QString key = keyOf(record->productId.value_or(QString()), record->locationId.value_or(QString()));
        if (!m_first.contains(key))
            m_first.insert(key, record);
    }
    return true;
}

std::shared_ptr<ProductLocationStock> Index::find(const QString &productId, const QString &locationId) const
{
    return m_first.value(keyOf(productId, locationId));
}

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
    auto box = Boxes::getProductLocationStocks();
    if (!box.ok()) {
        Log::write(QStringLiteral("❌ Erreur lors de la diminution du stock par emplacement: ") + box.errorString());
        return false;
    }
    const QString pid = product.pid.value_or(QString());
    if (auto record = find(pid, locationId)) {
        // Already short (two devices took the same units): raising it to 0
        // would add units there and tell the other devices so.
        if (record->quantity.value_or(0.0) < 0) {
            Log::write(
                QStringLiteral("⚠️ Stock déjà négatif pour %1 dans l'emplacement %2: %3, laissé tel quel")
                    .arg(product.nom.value_or(QString()), locationId, quantityText(*record->quantity)));
            return true;
        }
        // Work on a copy so that a failed write leaves the stored record as it was.
        auto updated = std::make_shared<ProductLocationStock>(*record);
        updated->quantity = std::max(0.0, record->quantity.value_or(0.0) - quantity);
        updated->lastUpdated = nowIso();
        const auto key = record->key();
        if (!key) {
            Log::write(
                QStringLiteral("❌ Erreur lors de la diminution du stock par emplacement: enregistrement sans clé"));
            return false;
        }
        const StoreStatus s = box.value().put(*key, updated);
        if (!s.ok()) {
            Log::write(QStringLiteral("❌ Erreur lors de la diminution du stock par emplacement: ") + s.errorString());
            return false;
        }
        if (batch) {
            batch->replacing(box.value(), *key, record);
            batch->hold(LocationStockRows::change(QStringLiteral("update"), *updated,
                                                  *updated->quantity - record->quantity.value_or(0.0)));
        }
        m_first.insert(keyOf(pid, locationId), updated);
        Log::write(QStringLiteral("✅ Stock diminué pour %1 dans l'emplacement %2: %3")
                       .arg(product.nom.value_or(QString()), locationId, quantityText(*updated->quantity)));
        return true;
    }
    // Nothing was ever recorded for this product here: the location holds
    // nothing of it yet, whatever the product's overall stock is.
    auto created = std::make_shared<ProductLocationStock>();
    created->stockId = BusinessId::nextText();
    created->productId = pid;
    created->locationId = locationId;
    created->quantity = std::max(0.0, 0.0 - quantity);
    created->lastUpdated = nowIso();
    const StoreStatus s = box.value().put(StoreKey(*created->stockId), created);
    if (!s.ok()) {
        Log::write(QStringLiteral("❌ Erreur lors de la diminution du stock par emplacement: ") + s.errorString());
        return false;
    }
    if (batch) {
        batch->added(box.value(), StoreKey(*created->stockId));
        batch->hold(LocationStockRows::change(QStringLiteral("create"), *created, *created->quantity));
    }
    m_first.insert(keyOf(pid, locationId), created);
    Log::write(
        QStringLiteral("✅ Stock créé pour l'emplacement %1: %2").arg(locationId, quantityText(*created->quantity)));
    return true;
}

bool Index::increase(const AllProduct &product, const QString &locationId, double quantity, RecordBatch *batch)
{
    if (!m_open) {
        Log::write(QString::fromUtf8(boxNotOpen));
        return true;
    }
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
        updated->quantity = record->quantity.value_or(0.0) + quantity;
        key = *record->key();
    } else {
        // Its record went (a move that emptied it): the units come back to a new one.
        updated = std::make_shared<ProductLocationStock>();
        updated->stockId = BusinessId::nextText();
        updated->productId = pid;
        updated->locationId = locationId;
        updated->quantity = quantity;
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
    m_first.insert(keyOf(pid, locationId), updated);
    Log::write(QStringLiteral("✅ Stock restauré pour %1 dans l'emplacement %2: %3")
                   .arg(product.nom.value_or(QString()), locationId, quantityText(*updated->quantity)));
    return true;
}

void SaleSources::read(const QString &vid)
{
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
        const QString location =
            quantity < 0 ? m.fromLocationId.value_or(QString()) : m.toLocationId.value_or(QString());
        if (location.isEmpty())
            return;
        QList<Share> &shares = m_owed[m.productId.value_or(QString()).trimmed()];
        auto it = std::find_if(shares.begin(), shares.end(), [&](const Share &s) { return s.locationId == location; });
        if (it == shares.end())
            it = shares.insert(shares.end(), Share{location, 0});
        it->quantity = std::max(0.0, it->quantity - quantity);
        },
        &StockMovement::referenceId, &StockMovement::productId, &StockMovement::fromLocationId,
        &StockMovement::toLocationId);
}

QList<SaleSources::Share> SaleSources::giveBack(const QString &productId, double quantity)
{
    QList<Share> out;
    if (!std::isfinite(quantity))
        return out;
    for (Share &owed : m_owed[productId.trimmed()]) {
        if (!(quantity > 0))
            break;
        const double share = std::min(quantity, owed.quantity);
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
    return it == m_owed.cend() || it->isEmpty() ? QString() : it->first().locationId;
}

} // namespace LocationStock
