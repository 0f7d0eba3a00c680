/*
 * Stateless list and text helpers behind the menu card. Records are narrowed to one point of sale,
 * then filtered by kind, category and query, and both steps pass through the same removal of
 * duplicates. The returned lists are new, but their shared pointers still lead to the caller's
 * records.
 */
#include "product/carte/carte_items.h"
#include "core/dates/clock.h"
#include "core/money/money.h"

#include <QDateTime>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace CarteItems {

QString todayStr()
{
    return Clock::now().toString(Qt::ISODate).left(10);
}

// The mark lapses by itself: a product flagged yesterday fails the date test today although
// platDuJour is still true. The texts must match exactly, so `today` has to be in the form
// todayStr() gives.
bool isPlatDuJour(const AllProduct &product, const QString &today)
{
    return product.platDuJour && product.platDuJourDate && *product.platDuJourDate == today;
}

QString displayName(const AllProduct &product)
{
    const QString nom = product.nom.value_or(QString());
    return nom.isEmpty() ? product.upcean.value_or(QString()) : nom;
}

// Keeps the input order, and the first record of a pid wins. Null records and blank pids are
// dropped: pids "7", " 7 " and "" leave one record.
QList<ProductPtr> dedupByPid(const QList<ProductPtr> &items)
{
    QList<ProductPtr> out;
    out.reserve(items.size());
    QSet<QString> seen;
    seen.reserve(items.size());
    for (const ProductPtr &p : items) {
        if (!p)
            continue;
        const QString pid = p->pid.value_or(QString()).trimmed();
        if (pid.isEmpty() || seen.contains(pid))
            continue;
        seen.insert(pid);
        out.append(p);
    }
    return out;
}

QList<ProductPtr> menuItemsFor(const QList<ProductPtr> &all, const std::optional<QString> &pdv, int *excluded)
{
    const QString wanted = pdv.value_or(QString()).trimmed();
    // A `pdv` of blanks alone counts as set, yet no record can match its empty trimmed text, so
    // nothing is kept.
    const bool withPdv = pdv && !pdv->isEmpty();
    QList<ProductPtr> kept;
    kept.reserve(all.size());
    int dropped = 0;
    for (const ProductPtr &p : all) {
        if (!p || p->tpd.value_or(QString()) == QLatin1String("Consommable"))
            continue;
        const std::optional<QString> &own = p->pointDeVenteId;
        bool keep;
        if (withPdv) {
            const QString t = own.value_or(QString()).trimmed();
            keep = !t.isEmpty() && t.compare(QLatin1String("null"), Qt::CaseInsensitive) != 0 && t == wanted;
        } else {
            // Blanks or the word null name a point of sale here: dropped.
            keep = !own || own->isEmpty();
        }
        if (keep)
            kept.append(p);
        else
            ++dropped;
    }
    if (excluded)
        *excluded = dropped;
    // Duplicates go after the count is taken, so they are not part of `excluded`.
    return dedupByPid(kept);
}

QList<ProductPtr> filtered(const QList<ProductPtr> &loaded, const Filter &filter)
{
    const bool byKind = filter.kind != QLatin1String("tous");
    const bool byCategory = filter.category != QLatin1String("tous");
    const QString query = filter.query.toLower();
    // This also removes null records, which the lambda below relies on when it dereferences p.
    QList<ProductPtr> out = dedupByPid(loaded);
    if (!byKind && !byCategory && query.isEmpty())
        return out;
    out.removeIf([&](const ProductPtr &p) {
        return (byKind && p->tpd.value_or(QString()) != filter.kind)
               || (byCategory && p->typec.value_or(QString()).trimmed() != filter.category)
               || (!query.isEmpty() && !p->upcean.value_or(QString()).toLower().contains(query)
                   && !p->nom.value_or(QString()).toLower().contains(query));
    });
    return out;
}

QStringList distinctTypecs(const QList<ProductPtr> &loaded)
{
    QSet<QString> set;
    for (const ProductPtr &p : loaded) {
        const QString t = p ? p->typec.value_or(QString()).trimmed() : QString();
        if (!t.isEmpty())
            set.insert(t);
    }
    QStringList out(set.begin(), set.end());
    // QSet has no defined order, so without the sort the categories could change places between
    // calls.
    std::sort(out.begin(), out.end(), [](const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseSensitive) < 0; });
    return out;
}

QList<ProductPtr> platsDuJour(const QList<ProductPtr> &loaded, const QString &today)
{
    QList<ProductPtr> out;
    for (const ProductPtr &p : loaded)
        if (p && isPlatDuJour(*p, today))
            out.append(p);
    return out;
}

int safeParseInt(const QString &text)
{
    // A quantity, to the nearest unit; beyond what an int holds, 0.
    const double v = Money::readQuantity(text).value_or(0);
    // The bound lies under the largest int, 2,147,483,647, so the cast cannot overflow. Unreadable
    // text has already become 0.
    return std::fabs(v) > 2.0e9 ? 0 : int(Money::round(v));
}

QString quantityText(double stock)
{
    // The 1e15 bound keeps the cast within qint64. Other values are rounded: 12.34 gives 12.3 and
    // 0.256 gives 0.26.
    if (std::floor(stock) == stock && std::fabs(stock) < 1e15)
        return QString::number(qint64(stock));
    return QString::number(stock, 'f', std::fabs(stock) >= 1 ? 1 : 2);
}

QString countLabel(int n)
{
    // French keeps the singular for 0 as well as for 1.
    return n >= 2 ? QStringLiteral(" produits") : QStringLiteral(" produit");
}

Json platDuJourRow(const QString &ukey, const AllProduct &product)
{
    Json row = Json::object();
    row["ukey"] = JsonText::toStd(ukey);
    row["pid"] = JsonText::toStd(product.pid.value_or(QString()));
    row["upcean"] = JsonText::toStd(product.upcean.value_or(QString()));
    row["platDuJour"] = product.platDuJour;
    // An unmarked product sends an explicit null, even if it still holds an old date.
    if (product.platDuJour && product.platDuJourDate)
        row["platDuJourDate"] = JsonText::toStd(*product.platDuJourDate);
    else
        row["platDuJourDate"] = nullptr;
    return row;
}

} // namespace CarteItems
