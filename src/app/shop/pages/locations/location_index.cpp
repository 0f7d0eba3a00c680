/*
 * Turns the product, per-location stock and movement boxes into in-memory hashes in load(), then
 * answers the figures by looking them up. The figures are therefore those of the last load(), and
 * all of them are 0 before the first one. Two measures meet here: the catalogue's stock, cut down
 * to whole units, and the quantities placed in locations, summed as decimals and rounded once at
 * the end. What is left to dispatch is the first minus the second, worked out product by product.
 */
#include "shop/pages/locations/location_index.h"

#include "core/money/money.h"
#include "models/boxes.h"
#include "services/stock/stock_service.h"

#include <algorithm>
#include <cmath>

qint64 LocationIndex::roundHalfAway(double value)
{
    return Money::round(value);
}

qint64 LocationIndex::wholeUnits(double stock)
{
    // Whole units only: of 2.6 in stock, 2 can go to a location, never 3.
    return std::isfinite(stock) && stock > 0 ? qint64(std::floor(stock)) : 0;
}

void LocationIndex::load()
{
    // The loops below add to what they find, so a second load() without this reset would count
    // everything twice. It also leaves a box that fails to read with empty figures instead of old
    // ones.
    m_products.clear();
    m_productsByPid.clear();
    m_stocks.clear();
    m_byLocation.clear();
    m_byProduct.clear();
    m_movements.clear();

    if (const auto products = Boxes::getProducts(); products.ok()) {
        m_products = products.value().values();
        m_productsByPid.reserve(m_products.size());
        for (const auto &p : m_products) {
            if (!p)
                continue;
            // Products without a pid share the empty string as key, and the first in list order
            // keeps it.
            const QString pid = p->pid.value_or(QString());
            if (!m_productsByPid.contains(pid))
                m_productsByPid.insert(pid, p);
        }
        QList<std::shared_ptr<AllProduct>> goods;
        for (const auto &p : m_products) {
            if (p && !StockService::isServiceProduct(p.get()))
                goods << p;
        }
        // The first product of a pid is the one shown: later duplicates must not win.
        std::reverse(goods.begin(), goods.end());
        m_stocks = StockService::instance().computeCurrentStocksForProducts(goods);
    }
    if (const auto stocks = Boxes::getProductLocationStocks(); stocks.ok()) {
        m_byProduct.reserve(m_productsByPid.size());
        stocks.value().box()->forEachEntry([this](const StoreKey &, const StoreValue &value) {
            const auto *record = dynamic_cast<const ProductLocationStock *>(value.toRecord().get());
            if (!record || !record->productId || !record->locationId)
                return;
            const QString &pid = *record->productId;
            const QString &locationId = *record->locationId;
            const double q = record->quantity.value_or(0.0);
            OfProduct &of = m_byProduct[pid];
            // Stored before the quantity test: a first record of 0 followed by one of 5 makes
            // stockInLocation() answer 0, while dispatched still gains 5.
            if (std::none_of(of.firstAt.cbegin(), of.firstAt.cend(), [&](const auto &e) { return e.first == locationId; }))
                of.firstAt.append({locationId, q});
            // Written as !(q > 0) so that NaN is rejected too; an infinite quantity would spoil
            // every sum it entered.
            if (!(q > 0) || !std::isfinite(q))
                return;
            of.dispatched += q;
            // A record whose product left the catalogue still counts in that pid's dispatched sum,
            // but not in the location's figures.
            if (!m_productsByPid.contains(pid))
                return;
            AtLocation &at = m_byLocation[locationId];
            at.quantity += q;
            // Two records of 3 and 2 for one product at one location give a quantity of 5 but a
            // single product.
            if (!of.shownAt.contains(locationId)) {
                of.shownAt.append(locationId);
                ++at.products;
            }
        });
    }
    if (const auto movements = Boxes::getStockMovements(); movements.ok()) {
        // Every movement that moved units in or out of the location (sales,
        // dispatches, returns, transfers), once each, as the product's
        // history lists them.
        movements.value().box()->forEachEntry([this](const StoreKey &, const StoreValue &value) {
            const auto *m = dynamic_cast<const StockMovement *>(value.toRecord().get());
            if (!m)
                return;
            const QString from = m->fromLocationId.value_or(QString());
            const QString to = m->toLocationId.value_or(QString());
            if (!from.isEmpty())
                ++m_movements[from];
            // A movement from a location to itself counts once.
            if (!to.isEmpty() && to != from)
                ++m_movements[to];
        });
    }
}

qint64 LocationIndex::stockCount(const QString &locationId) const
{
    const auto it = m_byLocation.constFind(locationId);
    // The sum is rounded, not its parts: 1.4 and 1.4 make 2.8, shown as 3, not 2.
    return it == m_byLocation.cend() ? 0 : roundHalfAway(it->quantity);
}

qint64 LocationIndex::productCount(const QString &locationId) const
{
    const auto it = m_byLocation.constFind(locationId);
    return it == m_byLocation.cend() ? 0 : it->products;
}

qint64 LocationIndex::totalStock(const QString &pid) const
{
    const auto p = product(pid);
    return p && !StockService::isServiceProduct(p.get()) ? wholeUnits(m_stocks.value(pid.trimmed(), 0.0)) : 0;
}

qint64 LocationIndex::availableForDispatch(const QString &pid) const
{
    const qint64 total = totalStock(pid);
    if (total <= 0)
        return 0;
    // With 10.7 in stock and 2.5 + 1 placed, the total is 10, dispatched is 4 and 6 are left.
    // Placing more than the stock gives 0, never a negative count.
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

qint64 LocationIndex::placedTotal() const
{
    qint64 sum = 0;
    for (const auto &[pid, product] : m_productsByPid.asKeyValueRange()) {
        // dispatched() knows nothing of services, so they are skipped here; toPlaceTotal() gets 0
        // for them through totalStock().
        if (!StockService::isServiceProduct(product.get()))
            sum += dispatched(pid);
    }
    return sum;
}

qint64 LocationIndex::toPlaceTotal() const
{
    // Clipped per product: 5 in stock with 8 placed, and 10 with 4 placed, add up to 0 + 6, so an
    // overfilled product does not hide what another still has.
    qint64 sum = 0;
    for (const QString &pid : m_productsByPid.keys())
        sum += availableForDispatch(pid);
    return sum;
}

qint64 LocationIndex::dispatched(const QString &pid) const
{
    const auto it = m_byProduct.constFind(pid);
    return it == m_byProduct.cend() ? 0 : roundHalfAway(it->dispatched);
}

qint64 LocationIndex::stockInLocation(const QString &pid, const QString &locationId) const
{
    const auto it = m_byProduct.constFind(pid);
    if (it == m_byProduct.cend())
        return 0;
    for (const auto &[location, quantity] : it->firstAt) {
        if (location == locationId)
            return roundHalfAway(quantity);
    }
    return 0;
}
