#include "services/sync/sync_apply.h"

#include "models/store/record_store.h"
#include "platform/log.h"

void SyncItemIndex::build(const TypedBox<AllItem> &box)
{
    m_pairs.clear();
    m_byId.clear();
    for (const Ptr &line : box.values()) {
        if (line)
            insert(line);
    }
}

SyncItemIndex::Ptr SyncItemIndex::findById(const QString &id, const std::optional<QString> &vid,
                                           const std::optional<QString> &pid) const
{
    const auto it = m_byId.constFind(id);
    if (it == m_byId.constEnd() || it->isEmpty())
        return nullptr;
    if (it->size() == 1)
        return it->first();
    for (const Ptr &line : *it) {
        if (vid && line->vid.value_or(QString()) != *vid)
            continue;
        if (pid && line->pid.value_or(QString()) != *pid)
            continue;
        return line;
    }
    return nullptr;
}

void SyncItemIndex::insert(const Ptr &line)
{
    ++m_pairs[pairKey(line->vid.value_or(QString()), line->pid.value_or(QString()))];
    m_byId[line->id.value_or(QString())].append(line);
}

void SyncItemIndex::erase(const Ptr &line)
{
    const QString pair = pairKey(line->vid.value_or(QString()), line->pid.value_or(QString()));
    if (auto it = m_pairs.find(pair); it != m_pairs.end() && --it.value() <= 0)
        m_pairs.erase(it);
    if (auto it = m_byId.find(line->id.value_or(QString())); it != m_byId.end()) {
        it->removeAll(line);
        if (it->isEmpty())
            m_byId.erase(it);
    }
}

template <typename T, typename KeyOf>
SyncIndex<T> &SyncIndexes::ensure(std::optional<SyncIndex<T>> &index, StoreResult<TypedBox<T>> (*getter)(), KeyOf keyOf)
{
    if (!index) {
        index.emplace();
        StoreResult<TypedBox<T>> box = getter();
        if (!box)
            throw SyncApplyError(QStringLiteral("box %1: %2").arg(QLatin1String(T::boxName), box.errorString()));
        index->build(box.value(), keyOf);
    }
    return *index;
}

SyncIndex<AllProduct> &SyncIndexes::products()
{
    return ensure(m_products, &Boxes::getProducts, [](const AllProduct &r) { return r.pid.value_or(QString()); });
}

SyncIndex<AllStock> &SyncIndexes::stocks()
{
    return ensure(m_stocks, &Boxes::getStocks, [](const AllStock &r) { return r.sid.value_or(QString()); });
}

SyncIndex<AllAbime> &SyncIndexes::abimes()
{
    return ensure(m_abimes, &Boxes::getAbimes, [](const AllAbime &r) { return r.aid.value_or(QString()); });
}

SyncIndex<StockAlert> &SyncIndexes::stockAlerts()
{
    return ensure(m_stockAlerts, &Boxes::getStockAlerts, [](const StockAlert &r) { return r.productId.value_or(QString()); });
}

SyncIndex<AllVente> &SyncIndexes::ventes()
{
    return ensure(m_ventes, &Boxes::getVentes, [](const AllVente &r) { return r.vid.value_or(QString()); });
}

SyncIndex<AllReglement> &SyncIndexes::reglements()
{
    return ensure(m_reglements, &Boxes::getReglements, [](const AllReglement &r) { return r.rid.value_or(QString()); });
}

SyncItemIndex &SyncIndexes::items()
{
    if (!m_items) {
        m_items.emplace();
        StoreResult<TypedBox<AllItem>> box = Boxes::getItems();
        if (!box)
            throw SyncApplyError(QStringLiteral("box items: ") + box.errorString());
        m_items->build(box.value());
    }
    return *m_items;
}

bool SyncIndexes::build(QString *error)
{
    m_products.reset();
    m_stocks.reset();
    m_abimes.reset();
    m_stockAlerts.reset();
    m_ventes.reset();
    m_reglements.reset();
    m_items.reset();
    for (const char *name : {"prodcts", "stocks", "abimes", "stock_alerts", "allsventes", "reglments", "items"}) {
        if (!RecordStore::instance().isBoxOpen(QString::fromLatin1(name))) {
            if (error)
                *error = QStringLiteral("Box %1 inaccessible").arg(QLatin1String(name));
            return false;
        }
    }
    return true;
}

namespace SyncRows {

const Json &requireList(const Json &rows, const QString &table)
{
    if (!rows.is_array())
        throw SyncApplyError(QStringLiteral("les données de la table '%1' ne sont pas une liste").arg(table));
    return rows;
}

bool usableRow(const Json &row, const QString &table, qsizetype position)
{
    if (row.is_object())
        return true;
    Log::warn(QStringLiteral("SYNC: Ligne #%1 de la table '%2' ignorée (pas un objet)").arg(position + 1).arg(table));
    return false;
}

void logStoreFailure(const StoreStatus &status, const QString &table)
{
    if (!status.ok())
        Log::warn(QStringLiteral("SYNC: Écriture refusée pour la table '%1': %2").arg(table, status.errorString()));
}

} // namespace SyncRows
