/*
 * Picks the type "3" records out of the sales box, turns each into a finished expense entry and
 * keeps their keys in a sorted list as records are added and removed. A call to expenses()
 * resolves those keys to entry pointers and reuses that list until the version moves. Access goes
 * through instance(), which runs ensure() each time before handing out the one shared index.
 */
#include "crm/depense/depense_index.h"

#include "core/dates/dates.h"
#include "core/money/money.h"

#include <algorithm>

DepenseIndex &DepenseIndex::instance()
{
    // Allocated once and never deleted, so it stays usable until the process ends.
    static auto *index = new DepenseIndex;
    index->ensure();
    return *index;
}

void DepenseIndex::readAll(const TypedBox<AllVente> &box, const std::function<void(const StoreKey &, const AllVente &)> &visit) const
{
    // Only the expenses get an entry at the first pass.
    box.forEachRecordReading(
        [&visit](const StoreKey &key, const AllVente &vente) {
            if (vente.type && *vente.type == QLatin1String("3"))
                visit(key, vente);
        },
        &AllVente::type, &AllVente::vid, &AllVente::date, &AllVente::montant, &AllVente::motif, &AllVente::auteur,
        &AllVente::justificatif, &AllVente::categoryId);
}

DepenseIndexEntry DepenseIndex::entryOf(const AllVente &vente) const
{
    DepenseIndexEntry out;
    // A sale of another type gives an entry with a null depense, which added() and removed() then
    // ignore.
    if (!vente.type || *vente.type != QLatin1String("3"))
        return out;
    auto entry = std::make_shared<DepenseEntry>();
    entry->vid = vente.vid.value_or(QString());
    entry->date = vente.date.value_or(QString());
    entry->montant = vente.montant.value_or(QString());
    entry->motif = vente.motif.value_or(QString());
    entry->type = *vente.type;
    entry->auteur = vente.auteur.value_or(QString());
    entry->justificatif = vente.justificatif;
    entry->categoryId = vente.categoryId;
    // An unreadable date leaves dated false, but the expense is still indexed with its amount.
    if (const std::optional<QDateTime> when = Dates::read(entry->date)) {
        out.dated = true;
        entry->parsedDate = *when;
        entry->formattedTime = when->toString(QStringLiteral("HH:mm"));
        entry->formattedDate = when->toString(QStringLiteral("dd/MM/yyyy"));
    }
    entry->amount = Money::readWholeOr0(entry->montant, QStringLiteral("[Dépenses]"));
    out.depense = std::move(entry);
    return out;
}

void DepenseIndex::added(const StoreKey &key, const DepenseIndexEntry &entry)
{
    if (!entry.depense)
        return;
    // Keys arriving in rising order are simply appended. With 2 and 5 held, 9 goes to the end and
    // 4 is inserted between them, so the binary search in removed() stays valid.
    if (m_keys.empty() || m_keys.back() < key)
        m_keys.push_back(key);
    else
        m_keys.insert(std::lower_bound(m_keys.begin(), m_keys.end(), key), key);
}

void DepenseIndex::removed(const StoreKey &key, const DepenseIndexEntry &entry)
{
    if (!entry.depense)
        return;
    const auto at = std::lower_bound(m_keys.begin(), m_keys.end(), key);
    if (at != m_keys.end() && *at == key)
        m_keys.erase(at);
}

const std::vector<const DepenseIndexEntry *> &DepenseIndex::expenses()
{
    // m_orderedVersion starts at the highest quint64, so the first call builds the list.
    if (m_orderedVersion != version()) {
        m_ordered.clear();
        m_ordered.reserve(m_keys.size());
        for (const StoreKey &key : m_keys)
            if (const DepenseIndexEntry *e = entry(key))
                m_ordered.push_back(e);
        m_orderedVersion = version();
    }
    return m_ordered;
}
