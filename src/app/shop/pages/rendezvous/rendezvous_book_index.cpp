/*
 * Reduces each appointment to its readable date and pending flag, and keeps the per-month totals
 * in step as entries are added and removed. entryOf() may rely only on the fields readAll() names.
 */
#include "shop/pages/rendezvous/rendezvous_book_index.h"

#include "core/dates/dates.h"
#include "shop/pages/rendezvous/rendezvous_rules.h"

RendezVousBookIndex &RendezVousBookIndex::instance()
{
    // Never deleted, so it stays usable while other statics are destroyed at exit.
    static auto *index = new RendezVousBookIndex;
    index->ensure();
    return *index;
}

void RendezVousBookIndex::readAll(const TypedBox<AllRendezVous> &box,
                                  const std::function<void(const StoreKey &, const AllRendezVous &)> &visit) const
{
    box.forEachRecordReading(visit, &AllRendezVous::date, &AllRendezVous::statut);
}

RendezVousBookEntry RendezVousBookIndex::entryOf(const AllRendezVous &rdv) const
{
    RendezVousBookEntry entry;
    if (const std::optional<QDateTime> when = Dates::read(rdv.date)) {
        entry.when = *when;
        entry.day = when->date().toJulianDay();
    }
    entry.pending = RendezVousRules::isPending(rdv.statut);
    return entry;
}

RendezVousBookIndex::Groups RendezVousBookIndex::groupsOf(const RendezVousBookEntry &entry) const
{
    return entry.when.isValid() ? Groups{QString::number(entry.day)} : Groups{};
}

void RendezVousBookIndex::count(const RendezVousBookEntry &entry, int by)
{
    if (!entry.when.isValid())
        return;
    const QDate day = entry.when.date();
    // March 2024 gives 2024 * 100 + 3 = 202403, the key monthCounts() looks up.
    auto &month = m_months[qint64(day.year()) * 100 + day.month()];
    month.first += by;
    if (entry.pending)
        month.second += by;
    // `month` refers into the hash, so it must not be used after this removal.
    if (month.first <= 0)
        m_months.remove(qint64(day.year()) * 100 + day.month());
}
