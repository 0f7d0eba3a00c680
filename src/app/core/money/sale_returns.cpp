#include "core/money/sale_returns.h"

#include "core/money/money.h"
#include "models/boxes.h"

namespace {

QString saleReturnsText(const std::optional<QString> &text)
{
    return text.value_or(QString());
}

qint64 saleReturnsWhole(const QString &text)
{
    return Money::readWhole(text).value_or(0);
}

} // namespace

namespace SaleReturns {

bool saleCarriesVat(const AllVente &vente)
{
    const QString enabled = vente.tva_enabled.trimmed().toLower();
    if (enabled == QLatin1String("1") || enabled == QLatin1String("true"))
        return true;
    return saleReturnsWhole(vente.tva_amount) >= 1;
}

qint64 vatShare(const AllVente &vente, qint64 linesTotal, const LinesOf &linesOf)
{
    if (linesTotal < 1 || !saleCarriesVat(vente))
        return 0;
    const qint64 total = saleReturnsWhole(saleReturnsText(vente.montant));
    qint64 subtotal = saleReturnsWhole(vente.subtotal);
    if (subtotal < 1) {
        const auto lines = linesOf ? linesOf(saleReturnsText(vente.vid)) : QList<std::shared_ptr<AllItem>>();
        double sum = 0;
        for (const auto &line : lines)
            if (line)
                sum += double(saleReturnsWhole(saleReturnsText(line->prix)))
                    * Money::readQuantity(saleReturnsText(line->quant)).value_or(0);
        subtotal = lines.isEmpty() ? Money::netOf(total) : Money::round(sum);
    }
    qint64 vat = saleReturnsWhole(vente.tva_amount);
    if (vat < 1) {
        if (subtotal > 0 && subtotal < total)
            vat = total - subtotal;
        else if (subtotal < 1)
            vat = 0;
        else
            vat = Money::vatOf(subtotal, Money::storedRate(vente.tva_rate));
    }
    if (vat < 1 || subtotal < 1)
        return 0;
    return Money::round(double(vat) * double(linesTotal) / double(subtotal));
}

QHash<QString, qint64> amounts(const QList<std::shared_ptr<AllRetourItem>> &lines, const SaleOf &saleOf,
                               const LinesOf &linesOf)
{
    QHash<QString, double> byVid;
    for (const auto &line : lines) {
        if (!line)
            continue;
        const QString vid = saleReturnsText(line->vid);
        if (vid.isEmpty())
            continue;
        const double quantity = Money::readQuantity(saleReturnsText(line->quant)).value_or(0);
        const qint64 price = saleReturnsWhole(saleReturnsText(line->prix));
        if (price <= 0 || quantity <= 0)
            continue;
        byVid[vid] += double(Money::round(double(price) * quantity));
    }
    QHash<QString, qint64> table;
    for (auto it = byVid.cbegin(); it != byVid.cend(); ++it) {
        const qint64 sum = Money::round(it.value());
        const auto vente = saleOf ? saleOf(it.key()) : nullptr;
        table.insert(it.key(), sum + (vente ? vatShare(*vente, sum, linesOf) : 0));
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
    QHash<QString, std::shared_ptr<AllVente>> sales;
    if (const auto ventes = Boxes::getVentes(); ventes.ok())
        for (const auto &v : ventes.value().values())
            if (v && v->vid && vids.contains(*v->vid) && !sales.contains(*v->vid))
                sales.insert(*v->vid, v);
    QHash<QString, QList<std::shared_ptr<AllItem>>> items;
    if (const auto box = Boxes::getItems(); box.ok())
        for (const auto &item : box.value().values())
            if (item && item->vid && vids.contains(*item->vid))
                items[*item->vid] << item;
    return amounts(lines, [&sales](const QString &vid) { return sales.value(vid); },
                   [&items](const QString &vid) { return items.value(vid); });
}

} // namespace SaleReturns
