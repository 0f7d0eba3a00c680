/*
 * Turns stored records into what the screens and the changes need: sorted points of sale, names
 * for ids, a JSON row and the current time as text. No state is kept between calls: the lookups
 * open the box each time, and one that does not open yields an empty list or the bare id instead
 * of an error.
 */
#include "shop/pages/laboratoires/laboratoire_helpers.h"

#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "models/boxes.h"

#include <QDateTime>
#include <algorithm>

namespace LaboratoireHelpers {

QList<PointDeVentePtr> activePdvs()
{
    QList<PointDeVentePtr> out;
    auto box = Boxes::getPointDeVentes();
    if (!box.ok())
        return out;
    for (const PointDeVentePtr &p : box.value().values())
        if (p && p->isActive.value_or(false))
            out.append(p);
    // Capitals sort before small letters, so "Zinc" precedes "annexe". A missing name counts as
    // empty and comes first; equal names keep the box's order.
    std::stable_sort(out.begin(), out.end(), [](const PointDeVentePtr &a, const PointDeVentePtr &b) {
        return QString::compare(a->name.value_or(QString()), b->name.value_or(QString()), Qt::CaseSensitive) < 0;
    });
    return out;
}

QString pdvName(const QString &id)
{
    auto box = Boxes::getPointDeVentes();
    if (box.ok())
        if (PointDeVentePtr p = box.value().get(StoreKey(id)); p && p->name)
            return *p->name;
    return id;
}

// Keeps the order of the stored ids. One that cannot be resolved appears as itself, as in "Centre,
// 42".
QString pdvNames(const Laboratoire &labo)
{
    const QStringList ids = labo.pointDeVenteIds();
    if (ids.isEmpty())
        return QStringLiteral("—");
    QStringList names;
    for (const QString &id : ids)
        names << pdvName(id);
    return names.join(QStringLiteral(", "));
}

Json changeRow(const Laboratoire &labo)
{
    // An absent value becomes null instead of being skipped, so the row has the same keys for
    // every kitchen.
    auto text = [](const std::optional<QString> &v) { return v ? Json(JsonText::toStd(*v)) : Json(nullptr); };
    Json row = Json::object();
    row["lid"] = text(labo.lid);
    row["name"] = text(labo.name);
    row["description"] = text(labo.description);
    row["shopId"] = text(labo.shopId);
    row["pointDeVenteId"] = text(labo.pointDeVenteId);
    row["actif"] = JsonText::toStd(labo.actif);
    row["date"] = text(labo.date);
    return row;
}

QString nowText()
{
    return Dates::isoText(Clock::now());
}

} // namespace LaboratoireHelpers
