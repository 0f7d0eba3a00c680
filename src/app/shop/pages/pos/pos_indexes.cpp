/*
 * Keeps the sales of each point of sale sorted by tab and date, so a tab can be shown without
 * going through the whole sales box. A stored sale is cut down to a SaleEntry, whose list() names
 * its tab. built() makes a tab's sorted keys and author counts when first asked for; added() and
 * removed() then correct them in place and leave unmade lists alone. The shared instances are
 * reached through posIndex(), which calls ensure() before handing one out.
 */
#include "shop/pages/pos/pos_indexes.h"

#include "core/money/money.h"
#include "money/sale_money.h"
#include "shop/pages/pos/pos_detail_figures.h"

#include <algorithm>

namespace PosIndexes {

namespace {

// One index of each kind for the process, brought up to date at each use.
template <class Index>
Index &posIndex()
{
    // Allocated once and never deleted, so no destructor runs at process exit.
    static auto *index = new Index;
    index->ensure();
    return *index;
}

// Newest first; box order among equal date texts (as a stable sort of the box would give).
bool posIndexBefore(const Dated &a, const Dated &b)
{
    // Equal dates fall back on the key, which gives the binary searches in added() and removed()
    // one definite place per record.
    const int order = QString::compare(a.date, b.date);
    return order > 0 || (order == 0 && a.key < b.key);
}

} // namespace

const std::optional<Dates::WallClock> &SaleEntry::safeAt() const
{
    // The outer optional says whether the date was read, the inner one holds the outcome, so an
    // empty outcome is remembered too. A later change of date would not be seen.
    if (!m_safeAt)
        m_safeAt = Dates::readWallClock(date);
    return *m_safeAt;
}

const std::optional<Dates::WallClock> &SaleEntry::isoAt() const
{
    if (!m_isoAt)
        m_isoAt = Dates::readIsoWallClock(date);
    return *m_isoAt;
}

std::optional<SaleList> SaleEntry::list() const
{
    // Cancelling takes a sale out of its tab for type 1 alone; types 2 and 3 stay listed.
    if (type == QLatin1String("1"))
        return cancelled ? std::nullopt : std::optional(SaleList::Ventes);
    if (type == QLatin1String("2"))
        return slate ? SaleList::Ardoise : SaleList::Credits;
    if (type == QLatin1String("3"))
        return SaleList::Depense;
    return std::nullopt;
}

SalesByPoint &SalesByPoint::instance()
{
    return posIndex<SalesByPoint>();
}

void SalesByPoint::readAll(const TypedBox<AllVente> &box, const std::function<void(const StoreKey &, const AllVente &)> &visit) const
{
    // Names the fields entryOf() works from; keep the two in step.
    box.forEachRecordReading(visit, &AllVente::pointDeVenteId, &AllVente::auteur, &AllVente::date, &AllVente::montant,
                             &AllVente::type, &AllVente::annulation, &AllVente::mode, &AllVente::client, &AllVente::motif);
}

SaleEntry SalesByPoint::entryOf(const AllVente &vente) const
{
    SaleEntry e;
    e.point = vente.pointDeVenteId;
    // Only the sales of a point are read further.
    if (!e.point)
        return e;
    e.auteur = vente.auteur.value_or(QString());
    e.date = vente.date.value_or(QString());
    e.amount = Money::readOr0(vente.montant.value_or(QString()), QStringLiteral("[PointDeVente]"));
    e.type = vente.type.value_or(QString());
    e.cancelled = SaleMoney::isCancelled(vente);
    e.slate = vente.mode && vente.mode->toLower().contains(QLatin1String("ardoise"));
    const QString client = vente.client.value_or(QString());
    e.thirdLine = e.type == QLatin1String("3") ? !vente.motif.value_or(QString()).isEmpty()
                                               : !client.isEmpty() && client != QLatin1String("null") && client != QLatin1String("s");
    return e;
}

SalesByPoint::PointLists &SalesByPoint::built(const QString &point, SaleList list)
{
    PointLists &lists = m_points[point];
    std::optional<DatedKeys> &keys = lists.lists[size_t(list)];
    // An empty optional means not made yet, while a made list may well hold no keys.
    if (!keys) {
        keys.emplace();
        QHash<QString, int> &authors = lists.authors[size_t(list)];
        for (const StoreKey &key : keysOf(point)) {
            // A sale without a tab compares unequal to the wanted list and is skipped as well.
            const SaleEntry *e = entry(key);
            if (!e || e->list() != list)
                continue;
            keys->push_back({e->date, key});
            if (!e->auteur.isEmpty())
                ++authors[e->auteur];
        }
        std::stable_sort(keys->begin(), keys->end(), posIndexBefore);
    }
    return lists;
}

const DatedKeys &SalesByPoint::listed(const QString &point, SaleList list)
{
    return *built(point, list).lists[size_t(list)];
}

QStringList SalesByPoint::authors(const QString &point, SaleList list)
{
    QStringList names = built(point, list).authors[size_t(list)].keys();
    std::sort(names.begin(), names.end());
    return names;
}

SalesByPoint::Followed SalesByPoint::followed(const SaleEntry &entry)
{
    const std::optional<SaleList> list = entry.list();
    if (!entry.point || !list)
        return {};
    // find() is used rather than operator[], so a change to a point nobody opened creates no entry
    // for it.
    const auto it = m_points.find(*entry.point);
    if (it == m_points.end() || !it->lists[size_t(*list)])
        return {};
    return {&*it->lists[size_t(*list)], &it->authors[size_t(*list)]};
}

void SalesByPoint::added(const StoreKey &key, const SaleEntry &entry)
{
    const Followed f = followed(entry);
    if (!f.keys)
        return;
    const Dated dated{entry.date, key};
    f.keys->insert(std::upper_bound(f.keys->begin(), f.keys->end(), dated, posIndexBefore), dated);
    if (!entry.auteur.isEmpty())
        ++(*f.authors)[entry.auteur];
}

void SalesByPoint::removed(const StoreKey &key, const SaleEntry &entry)
{
    const Followed f = followed(entry);
    if (!f.keys)
        return;
    // The entry must carry the date it was inserted with, or the search lands elsewhere and the
    // key stays in the list.
    const auto at = std::lower_bound(f.keys->begin(), f.keys->end(), Dated{entry.date, key}, posIndexBefore);
    if (at != f.keys->end() && at->key == key)
        f.keys->erase(at);
    // A name leaves at count zero: with two sales by one author, removing the first gives 1 and
    // keeps the name, removing the second gives 0 and drops it.
    if (auto a = f.authors->find(entry.auteur); !entry.auteur.isEmpty() && a != f.authors->end() && --*a <= 0)
        f.authors->erase(a);
}

CaissesByPoint &caisses()
{
    return posIndex<CaissesByPoint>();
}

ProductsByPoint &products()
{
    return posIndex<ProductsByPoint>();
}

} // namespace PosIndexes
