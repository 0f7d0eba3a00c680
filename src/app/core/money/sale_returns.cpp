/*
 * Values the returned lines of each sale. `read` gathers the records from the boxes and gives
 * `amounts` two lookups; `amounts` sums the returned lines by sale and has `SaleRefunds` weigh
 * that sum against the lines sold. `units` and `readUnits` add up returned quantities by `vid` and
 * `pid` instead, without prices.
 */
#include "core/money/sale_returns.h"

#include "core/money/money.h"
#include "core/money/sale_refunds.h"
#include "models/boxes.h"

namespace {

QString saleReturnsText(const std::optional<QString> &text)
{
    return text.value_or(QString());
}

} // namespace

namespace SaleReturns {

QHash<QString, qint64> amounts(const QList<std::shared_ptr<AllRetourItem>> &lines, const SaleOf &saleOf,
                               const LinesOf &linesOf)
{
    QHash<QString, qint64> byVid;
    for (const auto &line : lines)
        if (line && !saleReturnsText(line->vid).isEmpty())
            byVid[saleReturnsText(line->vid)] += SaleRefunds::lineValue(saleReturnsText(line->prix), saleReturnsText(line->quant));
    QHash<QString, qint64> table;
    for (auto it = byVid.cbegin(); it != byVid.cend(); ++it) {
        // A sale whose returns are worth nothing gets no entry, so callers must read a missing key
        // as 0.
        if (it.value() <= 0)
            continue;
        const auto vente = saleOf ? saleOf(it.key()) : nullptr;
        if (!vente) {
            // Without the sale there is no amount to share out: its returns count at their full
            // price.
            table.insert(it.key(), it.value());
            continue;
        }
        qint64 sold = 0;
        for (const auto &item : linesOf ? linesOf(it.key()) : QList<std::shared_ptr<AllItem>>())
            if (item)
                sold += SaleRefunds::lineValue(saleReturnsText(item->prix), saleReturnsText(item->quant));
        table.insert(it.key(), SaleRefunds::refundOf(*vente, sold, it.value()));
    }
    return table;
}

QHash<QString, qint64> read()
{
    const auto returned = Boxes::getRetourItems();
    if (!returned.ok())
        return {};
    const QList<std::shared_ptr<AllRetourItem>> lines = returned.value().values();
    if (lines.isEmpty())
        return {};
    // Collected first, so that the two tables below keep only sales that have returns.
    QSet<QString> vids;
    for (const auto &line : lines)
        if (line && line->vid)
            vids.insert(*line->vid);
    QHash<QString, std::shared_ptr<AllVente>> sales;
    // If this box cannot be read, `sales` stays empty and `amounts` counts the returns at full
    // price. Of two sales with the same `vid`, the first is kept.
    if (const auto ventes = Boxes::getVentes(); ventes.ok())
        for (const auto &v : ventes.value().values())
            if (v && v->vid && vids.contains(*v->vid) && !sales.contains(*v->vid))
                sales.insert(*v->vid, v);
    QHash<QString, QList<std::shared_ptr<AllItem>>> items;
    if (const auto box = Boxes::getItems(); box.ok())
        for (const auto &item : box.value().values())
            if (item && item->vid && vids.contains(*item->vid))
                items[*item->vid] << item;
    // The lookups hold references to local tables, which is enough because `amounts` calls them
    // before it returns and does not keep them.
    return amounts(lines, [&sales](const QString &vid) { return sales.value(vid); },
                   [&items](const QString &vid) { return items.value(vid); });
}

Units units(const QList<std::shared_ptr<AllRetourItem>> &lines)
{
    Units table;
    for (const auto &line : lines) {
        if (!line)
            continue;
        const QString vid = saleReturnsText(line->vid);
        const QString pid = saleReturnsText(line->pid).trimmed();
        const double quantity = Money::readQuantity(saleReturnsText(line->quant)).value_or(0.0);
        // Written as a negation so that a NaN is refused too.
        if (vid.isEmpty() || pid.isEmpty() || !(quantity > 0))
            continue;
        table[vid][pid] += quantity;
    }
    return table;
}

Units readUnits()
{
    const auto returned = Boxes::getRetourItems();
    return returned.ok() ? units(returned.value().values()) : Units();
}

} // namespace SaleReturns
