/*
 * Finds the newest sale price among a product's stock entries and remembers the answer. latest()
 * goes through openBox() first, then the cache, and calls read() only on a miss. While reading,
 * read() notes which product each entry belongs to, so that entryChanged() can forget the right
 * answer when the box reports a change. What is cached belongs to the box held in m_box.
 */
#include "product/stock/stock_sale_price_index.h"

#include "models/store/table_adapter.h"
#include "services/stock/stock_reading.h"

#include <QDateTime>

namespace stock_sale_price_index {

// Midnight local time, not UTC: where the clock stood one hour ahead of UTC, this gives
// -3,600,000,000.
qint64 localEpochMicros()
{
    return QDateTime(QDate(1970, 1, 1), QTime(0, 0)).toMSecsSinceEpoch() * 1000;
}

} // namespace stock_sale_price_index

StockSalePriceIndex &StockSalePriceIndex::instance()
{
    // Never deleted, so its destructor does not run while the program shuts down.
    static StockSalePriceIndex *index = new StockSalePriceIndex;
    return *index;
}

bool StockSalePriceIndex::available()
{
    return openBox() != nullptr;
}

std::optional<StockSalePriceIndex::Latest> StockSalePriceIndex::latest(const QString &productId)
{
    // Comes before the cache look-up, because openBox() empties the cache when the box has been
    // replaced.
    Box *box = openBox();
    if (!box)
        return std::nullopt;
    if (const auto it = m_latest.constFind(productId); it != m_latest.constEnd())
        return *it;
    const std::optional<Latest> found = read(box, productId);
    // An empty result is stored too, so a product without a sale price is not read again at the
    // next call.
    m_latest.insert(productId, found);
    return found;
}

void StockSalePriceIndex::invalidate()
{
    m_latest.clear();
    m_productOf.clear();
}

Box *StockSalePriceIndex::openBox()
{
    auto stocks = Boxes::getStocks();
    if (!stocks.ok() || !stocks.value().isOpen())
        return nullptr;
    Box *box = stocks.value().box();
    // Answers drawn from the previous box say nothing about this one, so they go along with the
    // old connection.
    if (box != m_box) {
        if (m_connection)
            QObject::disconnect(m_connection);
        m_box = box;
        m_connection = QObject::connect(box, &Box::changed, this, &StockSalePriceIndex::entryChanged);
        invalidate();
    }
    return box;
}

std::optional<StockSalePriceIndex::Latest> StockSalePriceIndex::read(Box *box, const QString &productId)
{
    const auto *table = dynamic_cast<const TableAdapter<AllStock> *>(box->adapter());
    if (!table)
        return std::nullopt;
    const int productField = table->fieldOf(&AllStock::productkey);
    const int venteField = table->fieldOf(&AllStock::vente);
    const int dateField = table->fieldOf(&AllStock::date);
    std::optional<Latest> newest;
    for (const StoreKey &key : box->keysWithText(productField, productId)) {
        // Noted before the price is checked: on a deletion, entryChanged() has just this note to
        // find the product by.
        m_productOf.insert(key, productId);
        const QString vente = box->textAt(key, venteField).value_or(QString()).trimmed();
        if (vente.isEmpty())
            continue;
        const std::optional<qint64> at = StockReading::instant(box->textAt(key, dateField).value_or(QString()).trimmed());
        const Latest candidate{at.value_or(stock_sale_price_index::localEpochMicros()), at.has_value(), vente};
        if (!newest || candidate.atMicros > newest->atMicros)
            newest = candidate;
    }
    return newest;
}

void StockSalePriceIndex::entryChanged(const StoreKey &key, const StoreValue &value, bool deleted)
{
    // The product the entry belonged to, and the one it belongs to now.
    if (const auto it = m_productOf.constFind(key); it != m_productOf.constEnd())
        m_latest.remove(*it);
    if (deleted)
        return;
    if (auto entry = std::dynamic_pointer_cast<AllStock>(value.toRecord()))
        m_latest.remove(entry->productkey.value_or(QString()));
}
