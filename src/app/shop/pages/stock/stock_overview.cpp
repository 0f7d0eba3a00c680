/*
 * Reads products, stocks, purchases, sales and sale lines into a snapshot and derives the stock
 * figures from it. read() builds the maps of stock, purchases and last sale by product; metrics()
 * then sums totals, and reportLines() gives a line per product that is not a service. Both go
 * through stockOf, salePrice and unitCost, so they rest on the same rounded prices and costs.
 * stockOf asks the stock service only for a product the snapshot has no stock for.
 */
#include "shop/pages/stock/stock_overview.h"

#include "core/money/money.h"
#include "models/business_id.h"
#include "models/boxes.h"
#include "services/stock/stock_reading.h"
#include "services/stock/stock_service.h"

#include <algorithm>
#include <cmath>

namespace {

// 90 days of 24 hours, in milliseconds; exactly 90 days is not yet obsolete.
constexpr qint64 kObsoleteAfterMs = 90LL * 24 * 3600 * 1000;

// When the product was made, in ms since 1970: its creation date, else its
// id when that is one of this system's millisecond ids. A product synced
// without a creation date (a first sign-in brings the whole catalogue so) has
// an age nobody knows: it is not called obsolete on a guess.
std::optional<qint64> createdAtMs(const AllProduct &product, qint64 nowMs)
{
    // The instant is in microseconds, hence the division. A date that can't be read falls through
    // to the id.
    if (product.dateCreation)
        if (const auto created = StockReading::instant(*product.dateCreation))
            return *created / 1000;
    constexpr qint64 kYear2000Ms = 946684800000LL;
    bool ok = false;
    const qint64 id = BusinessId::millisOf(product.pid.value_or(QString()).trimmed().toLongLong(&ok));
    // A result before 2000 or more than a day ahead of now is not taken as a creation time. ok is
    // tested too, since toLongLong returns 0 for text that is no number.
    if (ok && id >= kYear2000Ms && id <= nowMs + 24LL * 3600 * 1000)
        return id;
    return std::nullopt;
}

} // namespace

bool StockOverviewData::isService(const AllProduct &product)
{
    return product.tpd.value_or(QString()) == QStringLiteral("Service");
}

bool StockOverviewData::isConsommable(const AllProduct &product)
{
    return product.tpd.value_or(QString()) == QStringLiteral("Consommable");
}

double StockOverviewData::amount(const std::optional<QString> &text)
{
    return text ? Money::read(*text).value_or(0) : 0;
}

qint64 StockOverviewData::roundHalfAway(double value)
{
    return Money::round(value);
}

StockOverviewData StockOverviewData::read()
{
    StockOverviewData data;
    // Null entries are dropped here, because metrics() and reportLines() dereference each product
    // untested.
    if (auto box = Boxes::getProducts(); box.ok())
        for (const auto &p : box.value().values())
            if (p)
                data.m_products << p;
    data.m_stocks = StockService::instance().computeCurrentStocksForProducts(data.m_products);

    if (auto box = Boxes::getStocks(); box.ok()) {
        for (const auto &entry : box.value().values()) {
            if (!entry)
                continue;
            const double achat = amount(entry->achat);
            const double quant = Money::readQuantity(entry->quant.value_or(QString())).value_or(0);
            if (achat <= 0 || quant <= 0)
                continue;
            // Sums quantity and total cost so that unitCost can weigh purchases by size: 10 at 100
            // and 30 at 200 give 40 and 7000, so 175 each, where a plain mean of the prices gives
            // 150.
            Purchases &sum = data.m_purchases[entry->productkey.value_or(QString())];
            sum.quantity += quant;
            sum.cost += achat * quant;
        }
    }

    // Latest date of each sale id, then of each product through the lines.
    QHash<QString, qint64> saleAt;
    if (auto box = Boxes::getVentes(); box.ok()) {
        for (const auto &sale : box.value().values()) {
            if (!sale)
                continue;
            const auto at = StockReading::instant(sale->date.value_or(QString()));
            if (!at)
                continue;
            const qint64 ms = *at / 1000;
            // When several records share a sale id, the latest date wins whatever order they come
            // in.
            auto it = saleAt.find(sale->vid.value_or(QString()));
            if (it == saleAt.end())
                saleAt.insert(sale->vid.value_or(QString()), ms);
            else if (ms > *it)
                *it = ms;
        }
    }
    if (!saleAt.isEmpty()) {
        if (auto box = Boxes::getItems(); box.ok()) {
            for (const auto &item : box.value().values()) {
                if (!item)
                    continue;
                // A line is dated through its sale, so one whose sale is unknown or undated says
                // nothing about the last sale.
                const auto sale = saleAt.constFind(item->vid.value_or(QString()));
                if (sale == saleAt.constEnd())
                    continue;
                auto it = data.m_lastSale.find(item->pid.value_or(QString()));
                if (it == data.m_lastSale.end())
                    data.m_lastSale.insert(item->pid.value_or(QString()), *sale);
                else if (*sale > *it)
                    *it = *sale;
            }
        }
    }
    return data;
}

double StockOverviewData::stockOf(const AllProduct &product) const
{
    const QString pid = product.pid.value_or(QString());
    const auto it = m_stocks.constFind(pid.trimmed());
    return it != m_stocks.constEnd() ? *it : StockService::instance().getCurrentStock(pid);
}

qint64 StockOverviewData::salePrice(const AllProduct &product) const
{
    return roundHalfAway(amount(product.prix));
}

// Purchases come first, then the product's own prixAchat, then the sale price, which makes the
// margin zero. A prixAchat that is filled in but unreadable counts as a cost of 0 and doesn't fall
// through to the price.
qint64 StockOverviewData::unitCost(const AllProduct &product, qint64 price) const
{
    const auto it = m_purchases.constFind(product.pid.value_or(QString()));
    if (it != m_purchases.constEnd() && it->quantity >= 1 && it->cost >= 1)
        return roundHalfAway(it->cost / it->quantity);
    if (product.prixAchat && !product.prixAchat->isEmpty())
        return roundHalfAway(amount(product.prixAchat));
    return price;
}

StockOverviewMetrics StockOverviewData::metrics(const QDateTime &now) const
{
    StockOverviewMetrics m;
    const qint64 nowMs = now.toMSecsSinceEpoch();
    for (const auto &p : m_products) {
        if (isService(*p)) {
            ++m.serviceCount;
            continue;
        }
        if (isConsommable(*p))
            ++m.consommableCount;
        else
            ++m.produitCount;
        const double stock = stockOf(*p);
        const qint64 price = salePrice(*p);
        const qint64 value = roundHalfAway(double(price) * stock);
        // Added before the stock test, so a negative stock lowers the total: -2 at 500 takes 1000
        // off. The cost below is summed for positive stocks only.
        m.stockValue += value;
        // Negated so that NaN, which fails the comparison, also counts as out of stock.
        if (!(stock > 0)) {
            ++m.outOfStockProducts;
            continue;
        }
        ++m.productsInStock;
        m.stockCost += roundHalfAway(double(unitCost(*p, price)) * stock);
        bool obsolete = false;
        const auto sold = m_lastSale.constFind(p->pid.value_or(QString()));
        // A known sale decides alone: a product made 200 days ago and sold 10 days ago is not
        // obsolete. The creation time serves only when no dated sale is found, and with neither
        // the value stays out of the obsolete total.
        if (sold != m_lastSale.constEnd())
            obsolete = nowMs - *sold > kObsoleteAfterMs;
        else if (const auto created = createdAtMs(*p, nowMs))
            obsolete = nowMs - *created > kObsoleteAfterMs;
        if (obsolete)
            m.obsoleteStockValue += value;
    }
    return m;
}

// Products with no stock or a negative one keep their line; only services are left out.
QList<StockReportLine> StockOverviewData::reportLines() const
{
    QList<StockReportLine> lines;
    for (const auto &p : m_products) {
        if (isService(*p))
            continue;
        StockReportLine line;
        line.nom = p->nom.value_or(QString());
        if (line.nom.isEmpty())
            line.nom = QStringLiteral("Sans nom");
        line.stock = stockOf(*p);
        line.prix = salePrice(*p);
        line.valeur = roundHalfAway(double(line.prix) * line.stock);
        line.cout = roundHalfAway(double(unitCost(*p, line.prix)) * line.stock);
        // Taken from the rounded amounts, so cout and marge add up exactly to valeur. The
        // percentage is of the sale value: 5000 less 1750 leaves 3250, or 65 %. A value under 1
        // gives 0, which avoids dividing by zero.
        line.marge = line.valeur - line.cout;
        line.margePercent = line.valeur >= 1 ? double(line.marge) / double(line.valeur) * 100.0 : 0.0;
        line.unite = p->unite && !p->unite->isEmpty() ? *p->unite : QStringLiteral("unité");
        lines << line;
    }
    // Highest value first; equal values keep the order the products were read in.
    std::stable_sort(lines.begin(), lines.end(), [](const auto &a, const auto &b) { return a.valeur > b.valeur; });
    return lines;
}
