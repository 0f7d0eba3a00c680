#include "shop/pages/locations/location_index.h"

#include "common/lenient_amount.h"
#include "models/boxes.h"

#include <cmath>

namespace {
QString pairKey(const QString &pid, const QString &locationId)
{
    return pid + QChar(0x1f) + locationId;
}
} // namespace

qint64 LocationIndex::roundHalfAway(double value)
{
    return std::isfinite(value) ? qint64(std::llround(value)) : 0;
}

qint64 LocationIndex::wholeUnits(const std::optional<QString> &quant)
{
    const std::optional<double> read = LenientAmount::read(quant.value_or(QString()));
    if (!read || !std::isfinite(*read) || *read <= 0)
        return 0;
    return qint64(std::floor(*read));
}

void LocationIndex::load()
{
    m_products.clear();
    m_productsByPid.clear();
    m_byLocation.clear();
    m_dispatched.clear();
    m_firstAt.clear();
    m_transfers.clear();

    if (const auto products = Boxes::getProducts(); products.ok()) {
        m_products = products.value().values();
        m_productsByPid.reserve(m_products.size());
        for (const auto &p : m_products) {
            if (!p)
                continue;
            const QString pid = p->pid.value_or(QString());
            if (!m_productsByPid.contains(pid))
                m_productsByPid.insert(pid, p);
        }
    }
    if (const auto stocks = Boxes::getProductLocationStocks(); stocks.ok()) {
        stocks.value().box()->forEachEntry([this](const StoreKey &, const StoreValue &value) {
            const auto record = std::dynamic_pointer_cast<ProductLocationStock>(value.toRecord());
            if (!record)
                return;
            const QString pid = record->productId.value_or(QString());
            const QString locationId = record->locationId.value_or(QString());
            const double q = record->quantity.value_or(0.0);
            const QString key = pairKey(pid, locationId);
            if (!m_firstAt.contains(key))
                m_firstAt.insert(key, q);
            if (!(q > 0) || !std::isfinite(q))
                return;
            m_dispatched[pid] += q;
            if (!m_productsByPid.contains(pid))
                return;
            AtLocation &at = m_byLocation[locationId];
            at.quantity += q;
            at.productIds.insert(pid);
        });
    }
    if (const auto movements = Boxes::getStockMovements(); movements.ok()) {
        movements.value().box()->forEachEntry([this](const StoreKey &, const StoreValue &value) {
            const auto m = std::dynamic_pointer_cast<StockMovement>(value.toRecord());
            if (!m || m->type() != StockMovementType::TRANSFERT_INTERNE || !m->fromLocationId || !m->toLocationId)
                return;
            ++m_transfers[*m->fromLocationId];
            if (*m->toLocationId != *m->fromLocationId)
                ++m_transfers[*m->toLocationId];
        });
    }
}

qint64 LocationIndex::stockCount(const QString &locationId) const
{
    const auto it = m_byLocation.constFind(locationId);
    return it == m_byLocation.cend() ? 0 : roundHalfAway(it->quantity);
}

qint64 LocationIndex::productCount(const QString &locationId) const
{
    const auto it = m_byLocation.constFind(locationId);
    return it == m_byLocation.cend() ? 0 : it->productIds.size();
}

qint64 LocationIndex::totalStock(const QString &pid) const
{
    const auto p = product(pid);
    return p ? wholeUnits(p->quant) : 0;
}

qint64 LocationIndex::availableForDispatch(const QString &pid) const
{
    const qint64 total = totalStock(pid);
    if (total <= 0)
        return 0;
    const qint64 left = total - dispatched(pid);
    return left < 1 ? 0 : left;
}

bool LocationIndex::hasProductsAvailableForDispatch() const
{
    for (const auto &p : m_products) {
        if (p && availableForDispatch(p->pid.value_or(QString())) > 0)
            return true;
    }
    return false;
}

qint64 LocationIndex::stockInLocation(const QString &pid, const QString &locationId) const
{
    return roundHalfAway(m_firstAt.value(pairKey(pid, locationId), 0.0));
}
