#include "product/stock/stock_sale_price_index.h"

#include "services/stock/stock_reading.h"

#include <QDateTime>

namespace {

qint64 priceIndexLocalEpochMicros()
{
    return QDateTime(QDate(1970, 1, 1), QTime(0, 0)).toMSecsSinceEpoch() * 1000;
}

} // namespace

StockSalePriceIndex &StockSalePriceIndex::instance()
{
    static StockSalePriceIndex *index = new StockSalePriceIndex;
    return *index;
}

bool StockSalePriceIndex::available()
{
    return ensure();
}

std::optional<StockSalePriceIndex::Latest> StockSalePriceIndex::latest(const QString &productId)
{
    if (!ensure())
        return std::nullopt;
    const auto it = m_latest.constFind(productId);
    if (it == m_latest.constEnd())
        return std::nullopt;
    return *it;
}

void StockSalePriceIndex::invalidate()
{
    m_built = false;
    m_stale = false;
    m_seen.clear();
    m_latest.clear();
}

bool StockSalePriceIndex::ensure()
{
    auto stocks = Boxes::getStocks();
    if (!stocks.ok() || !stocks.value().isOpen())
        return false;
    Box *box = stocks.value().box();
    if (box != m_box) {
        if (m_connection)
            QObject::disconnect(m_connection);
        m_box = box;
        m_connection = QObject::connect(box, &Box::changed, this, &StockSalePriceIndex::entryChanged);
        m_built = false;
    }
    if (m_built && !m_stale)
        return true;
    m_latest.clear();
    m_seen.clear();
    box->forEachEntry([this](const StoreKey &key, const StoreValue &value) {
        m_seen.insert(key, true);
        if (auto entry = std::dynamic_pointer_cast<AllStock>(value.toRecord()))
            consider(*entry);
    });
    m_built = true;
    m_stale = false;
    ++m_builds;
    return true;
}

void StockSalePriceIndex::consider(const AllStock &entry)
{
    const QString vente = entry.vente.value_or(QString()).trimmed();
    if (vente.isEmpty())
        return;
    const QString pid = entry.productkey.value_or(QString());
    const std::optional<qint64> at = StockReading::instant(entry.date.value_or(QString()).trimmed());
    Latest candidate{at.value_or(priceIndexLocalEpochMicros()), at.has_value(), vente};
    auto it = m_latest.find(pid);
    if (it == m_latest.end())
        m_latest.insert(pid, candidate);
    else if (candidate.atMicros > it->atMicros)
        *it = candidate;
}

void StockSalePriceIndex::entryChanged(const StoreKey &key, const StoreValue &value, bool deleted)
{
    if (!m_built || m_stale)
        return;
    // A replaced or removed entry may have been the newest of its product:
    // read the box again at the next request rather than guess.
    if (deleted || m_seen.contains(key)) {
        m_stale = true;
        return;
    }
    m_seen.insert(key, true);
    if (auto entry = std::dynamic_pointer_cast<AllStock>(value.toRecord()))
        consider(*entry);
}
