/*
 * Turns the returned lines into two tables keyed by vid: the money each sale gives back, and the
 * units that came back of each product. `read` loads the returns first, then only the sales and
 * lines they name, and passes these to `amounts` as lookups. `amounts` adds up the returned value
 * per sale and has `SaleRefunds::refundOf` scale it to what was paid. `units` needs neither sales
 * nor sold lines.
 */
#include "money/sale_returns.h"

#include "core/money/money.h"
#include "models/boxes.h"
#include "money/sale_refunds.h"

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
            byVid[saleReturnsText(line->vid)] +=
                SaleRefunds::lineValue(saleReturnsText(line->prix), saleReturnsText(line->quant));
    QHash<QString, qint64> table;
    for (auto it = byVid.cbegin(); it != byVid.cend(); ++it) {
        // A sale whose returned lines add up to nothing gets no row.
        if (it.value() <= 0)
            continue;
        const auto vente = saleOf ? saleOf(it.key()) : nullptr;
        if (!vente) {
            table.insert(it.key(), it.value());
            continue;
        }
        // Stays 0 when no sold line is found; `refundOf` then falls back on the sale's subtotal.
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
    QSet<QString> vids;
    for (const auto &line : lines)
        if (line && line->vid)
            vids.insert(*line->vid);
    // Only the sales and lines that came back, and of them only what the
    // refund reads: a shop's whole sales are not built for a few returns.
    QHash<QString, std::shared_ptr<AllVente>> sales;
    // When this box cannot be read, `sales` stays empty and the returns count at their lines'
    // prices.
    if (const auto ventes = Boxes::getVentes(); ventes.ok())
        ventes.value().forEachRecordReading(
            [&](const StoreKey &, const AllVente &v) {
            // The first record read for a vid is kept, and later ones with the same vid are
            // skipped.
            if (!v.vid || !vids.contains(*v.vid) || sales.contains(*v.vid))
                return;
            // Only the fields named at the end of this call are read. A refund that needs another
            // field must have it added both to that list and to this copy.
            auto kept = std::make_shared<AllVente>();
            kept->vid = v.vid;
            kept->montant = v.montant;
            kept->subtotal = v.subtotal;
            sales.insert(*v.vid, kept);
            },
            &AllVente::vid, &AllVente::montant, &AllVente::subtotal);
    QHash<QString, QList<std::shared_ptr<AllItem>>> items;
    if (const auto box = Boxes::getItems(); box.ok())
        box.value().forEachRecordReading(
            [&](const StoreKey &, const AllItem &item) {
            if (!item.vid || !vids.contains(*item.vid))
                return;
            auto kept = std::make_shared<AllItem>();
            kept->vid = item.vid;
            kept->prix = item.prix;
            kept->quant = item.quant;
            items[*item.vid] << kept;
            },
            &AllItem::vid, &AllItem::prix, &AllItem::quant);
    // The lookups hold the local tables by reference, which works because `amounts` calls them
    // before it returns and does not keep them. An unknown vid gives a null sale or an empty list.
    return amounts(
        lines, [&sales](const QString &vid) { return sales.value(vid); },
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
        // Written as a negated test so that NaN is refused as well; `quantity <= 0` would let it
        // through.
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
