/*
 * Keeps look-up tables over the stored sales, settlements, stock entries, supplier payments,
 * appointments, users, invoices and products, so that screens need not scan the boxes. In each
 * index instance() brings the tables up to date, readAll hands over records with the fields it
 * names, and entryOf reduces a record to a small entry. Where an index keeps extra maps, added and
 * removed maintain them, and removed must undo exactly what added did for the same entry or the
 * totals drift. Sorted lists are instead rebuilt on demand when version() has moved. Callers
 * should go through instance() at each use, since a reference kept from earlier is not refreshed
 * by itself.
 */
#include "crm/crm_indexes.h"

#include "core/dates/dates.h"
#include "core/money/money.h"
#include "crm/contact/contact_book.h"

#include <QDate>
#include <algorithm>
#include <cmath>

namespace CrmIndexes {

namespace {

// One index of each kind for the process, brought up to date at each use.
template <class Index>
Index &crmIndex()
{
    // Each Index type gets its own static from the template. The object is never deleted, so no
    // destructor runs at exit while something else may still use it.
    static auto *index = new Index;
    index->ensure();
    return *index;
}

// Keeps the keys of an id ascending, which the binary search in indexErase and the callers that
// take the first key depend on. Keys that arrive in order are simply appended; adding 5 to 3, 7
// goes through the search and gives 3, 5, 7. A key already present is not detected, so each add
// needs its own erase.
void indexAppend(QHash<QString, std::vector<StoreKey>> &into, const QString &id, const StoreKey &key)
{
    auto &keys = into[id];
    if (keys.empty() || keys.back() < key)
        keys.push_back(key);
    else
        keys.insert(std::lower_bound(keys.begin(), keys.end(), key), key);
}

void indexErase(QHash<QString, std::vector<StoreKey>> &from, const QString &id, const StoreKey &key)
{
    // An unknown id or key is ignored. find is used rather than operator[], which would create an
    // empty list for the id.
    auto it = from.find(id);
    if (it == from.end())
        return;
    const auto at = std::lower_bound(it->begin(), it->end(), key);
    if (at != it->end() && *at == key)
        it->erase(at);
    // Dropping the emptied list keeps the hash from growing with ids that no record carries any
    // more.
    if (it->empty())
        from.erase(it);
}

} // namespace

// ---- Sales ------------------------------------------------------------------

SalesIndex &SalesIndex::instance()
{
    return crmIndex<SalesIndex>();
}

void SalesIndex::readAll(const TypedBox<AllVente> &box, const std::function<void(const StoreKey &, const AllVente &)> &visit) const
{
    box.forEachRecordReading(visit, &AllVente::vid, &AllVente::montant, &AllVente::client, &AllVente::type, &AllVente::cpar,
                             &AllVente::motif);
}

SaleEntry SalesIndex::entryOf(const AllVente &vente) const
{
    SaleEntry e;
    e.client = vente.client.value_or(QString());
    e.vid = vente.vid.value_or(QString());
    // A missing or unreadable amount counts as 0, so the sale still has an entry and can be found.
    e.amount = Money::read(vente.montant.value_or(QString())).value_or(0);
    e.cpar = Money::read(vente.cpar.value_or(QString())).value_or(0);
    e.convention = vente.convention;
    // A sale may have a payer other than its client only if it is a convention sale or of type
    // "2". The motif is kept for these alone, so m_byMotif never lists another sale, even one that
    // has a motif.
    e.payerCandidate = vente.convention || vente.type.value_or(QString()) == QLatin1String("2");
    if (e.payerCandidate && vente.motif && !vente.motif->isEmpty())
        e.motifLower = vente.motif->toLower();
    return e;
}

void SalesIndex::added(const StoreKey &key, const SaleEntry &entry)
{
    // Sales without a vid are filed too, all under the empty text.
    indexAppend(m_byVid, entry.vid, key);
    if (!entry.motifLower.isEmpty())
        indexAppend(m_byMotif, entry.motifLower, key);
    if (entry.convention) {
        ConventionSum &sum = m_conventionSums[entry.client];
        // Each amount is rounded before it is added, so the sum stays a whole number and removed
        // can take off exactly the same value. Amounts of 1000.4 and 500.4 give 1500, not the 1501
        // that rounding their total would give.
        sum.whole += qint64(std::llround(entry.amount));
        ++sum.count;
    }
}

void SalesIndex::removed(const StoreKey &key, const SaleEntry &entry)
{
    indexErase(m_byVid, entry.vid, key);
    if (!entry.motifLower.isEmpty())
        indexErase(m_byMotif, entry.motifLower, key);
    if (entry.convention) {
        auto it = m_conventionSums.find(entry.client);
        if (it != m_conventionSums.end()) {
            it->whole -= qint64(std::llround(entry.amount));
            // The count decides when the client goes, not the sum: sales that add up to 0 still
            // leave an entry.
            if (--it->count <= 0)
                m_conventionSums.erase(it);
        }
    }
}

void SalesIndex::cleared()
{
    // These maps are built up by added, so all three must be emptied together; any left over would
    // be counted twice when the records are added again.
    m_byVid.clear();
    m_byMotif.clear();
    m_conventionSums.clear();
}

std::optional<qint64> SalesIndex::conventionSum(const QString &client) const
{
    const auto it = m_conventionSums.constFind(client);
    // No value means the client has no convention sale, whereas 0 means the sales add up to
    // nothing.
    if (it == m_conventionSums.constEnd())
        return std::nullopt;
    return it->whole;
}

bool SalesIndex::isCustomer(const QString &uid) const
{
    // The uid "s" is never a customer, however many sales carry it.
    return !uid.isEmpty() && uid != QLatin1String("s") && !keysOf(uid).empty();
}

const SalesIndex::Keys &SalesIndex::keysOfVid(const QString &vid) const
{
    // The shared empty list lets the function return a reference for an unknown vid. The reference
    // to a real list holds only until the index next changes.
    static const Keys none;
    const auto it = m_byVid.constFind(vid);
    return it == m_byVid.constEnd() ? none : *it;
}

// ---- Sales as the credit history weighs them ------------------------------------

HistorySalesIndex &HistorySalesIndex::instance()
{
    return crmIndex<HistorySalesIndex>();
}

std::optional<qint64> HistorySalesIndex::minutesOf(const std::optional<qint64> &minuteKey)
{
    if (!minuteKey)
        return std::nullopt;
    const qint64 k = *minuteKey;
    // The key holds the digits yyyyMMddHHmm. For 202403051430 the divisions give 2024, 3 and 5 for
    // the day, then 14 and 30 for the time, so the result is the Julian day times 1440 plus 870.
    // Unlike the keys, these minutes can be subtracted: 23:59 on 31 March and 00:00 on 1 April are
    // 1 apart.
    const qint64 day = QDate(int(k / 100000000), int(k / 1000000 % 100), int(k / 10000 % 100)).toJulianDay();
    return day * 24 * 60 + (k / 100 % 100) * 60 + k % 100;
}

void HistorySalesIndex::readAll(const TypedBox<AllVente> &box, const std::function<void(const StoreKey &, const AllVente &)> &visit) const
{
    // The fields named here are the ones entryOf uses, so the two have to change together.
    box.forEachRecordReading(visit, &AllVente::vid, &AllVente::date, &AllVente::client, &AllVente::type);
}

HistorySaleEntry HistorySalesIndex::entryOf(const AllVente &vente) const
{
    HistorySaleEntry e;
    e.client = vente.client.value_or(QString());
    e.vid = vente.vid.value_or(QString());
    // A date that gives no minute key leaves both minuteKey and minutes without a value; the sale
    // keeps its entry all the same.
    e.minuteKey = Dates::minuteKey(vente.date.value_or(QString()));
    e.minutes = minutesOf(e.minuteKey);
    const QString type = vente.type.value_or(QString());
    // The type becomes a single character for cheap comparison, with 0 for a missing type or one
    // other than "1" and "2".
    e.type = type == QLatin1String("1") ? '1' : (type == QLatin1String("2") ? '2' : 0);
    return e;
}

// ---- Settlements --------------------------------------------------------------

SettlementsIndex &SettlementsIndex::instance()
{
    return crmIndex<SettlementsIndex>();
}

void SettlementsIndex::readAll(const TypedBox<AllReglement> &box,
                               const std::function<void(const StoreKey &, const AllReglement &)> &visit) const
{
    box.forEachRecordReading(visit, &AllReglement::client, &AllReglement::montant);
}

SettlementEntry SettlementsIndex::entryOf(const AllReglement &reglement) const
{
    return SettlementEntry{reglement.client.value_or(QString()),
                           Money::read(reglement.montant.value_or(QString())).value_or(0)};
}

double SettlementsIndex::sumOf(const QString &client) const
{
    // Adds the unrounded amounts afresh at each call, so it can differ from m_wholeSums, which
    // rounds each one: three settlements of 0.4 give 1.2 here and 0 there.
    double sum = 0;
    for (const StoreKey &key : keysOf(client))
        sum += entry(key)->amount;
    return sum;
}

void SettlementsIndex::added(const StoreKey &, const SettlementEntry &entry)
{
    m_wholeSums[entry.client] += qint64(std::llround(entry.amount));
}

void SettlementsIndex::removed(const StoreKey &, const SettlementEntry &entry)
{
    auto it = m_wholeSums.find(entry.client);
    if (it == m_wholeSums.end())
        return;
    *it -= qint64(std::llround(entry.amount));
    // The client's total is dropped when no settlement is left, not when it reaches 0. The test
    // works only if keysOf no longer holds the removed key by the time this runs.
    if (keysOf(entry.client).empty())
        m_wholeSums.erase(it);
}

// ---- Stock entries and supplier payments --------------------------------------

StockProvidersIndex &StockProvidersIndex::instance()
{
    return crmIndex<StockProvidersIndex>();
}

void StockProvidersIndex::readAll(const TypedBox<AllStock> &box, const std::function<void(const StoreKey &, const AllStock &)> &visit) const
{
    box.forEachRecordReading(visit, &AllStock::provider, &AllStock::achat, &AllStock::quant);
}

StockEntry StockProvidersIndex::entryOf(const AllStock &stock) const
{
    StockEntry e;
    e.provider = stock.provider.value_or(QString());
    // An entry without a provider belongs to no supplier's total, so its worth is not computed and
    // `unreadable` keeps its initial value.
    if (!e.provider.isEmpty())
        e.worth = ContactBook::stockWorth(stock, &e.unreadable);
    return e;
}

SupplierPaymentsIndex &SupplierPaymentsIndex::instance()
{
    return crmIndex<SupplierPaymentsIndex>();
}

void SupplierPaymentsIndex::readAll(const TypedBox<AllPaiementDetteFournisseur> &box,
                                    const std::function<void(const StoreKey &, const AllPaiementDetteFournisseur &)> &visit) const
{
    box.forEachRecordReading(visit, &AllPaiementDetteFournisseur::fournisseur, &AllPaiementDetteFournisseur::montant);
}

SupplierPaymentEntry SupplierPaymentsIndex::entryOf(const AllPaiementDetteFournisseur &payment) const
{
    SupplierPaymentEntry e;
    e.fournisseur = payment.fournisseur.value_or(QString());
    // The flag travels with the entry, so a payment whose amount can't be read can be told from
    // one of 0.
    e.amount = ContactBook::readWhole(payment.montant, &e.unreadable);
    return e;
}

// ---- Appointments ---------------------------------------------------------------

AppointmentsIndex &AppointmentsIndex::instance()
{
    return crmIndex<AppointmentsIndex>();
}

void AppointmentsIndex::readAll(const TypedBox<AllRendezVous> &box,
                                const std::function<void(const StoreKey &, const AllRendezVous &)> &visit) const
{
    box.forEachRecordReading(visit, &AllRendezVous::clientId, &AllRendezVous::statut);
}

AppointmentEntry AppointmentsIndex::entryOf(const AllRendezVous &rdv) const
{
    // The client id is trimmed before it is used as a key, but the status is only lowered:
    // "ANNULE" counts as cancelled, while any other text, or none, leaves the appointment active.
    return AppointmentEntry{rdv.clientId.value_or(QString()).trimmed(),
                            rdv.statut.value_or(QString()).toLower() == QLatin1String("annule")};
}

void AppointmentsIndex::added(const StoreKey &, const AppointmentEntry &entry)
{
    // m_active counts the appointments not cancelled. One without a client is left out, as it
    // would otherwise build up under the empty text.
    if (!entry.cancelled && !entry.client.isEmpty())
        ++m_active[entry.client];
}

void AppointmentsIndex::removed(const StoreKey &, const AppointmentEntry &entry)
{
    // The same test as in added, turned round. If they differed, removing a cancelled appointment
    // would lower a count it never raised.
    if (entry.cancelled || entry.client.isEmpty())
        return;
    auto it = m_active.find(entry.client);
    // A client whose count falls to 0 leaves the map, so being in it means having at least one
    // active appointment.
    if (it != m_active.end() && --*it <= 0)
        m_active.erase(it);
}

// ---- Users ----------------------------------------------------------------------

UsersIndex &UsersIndex::instance()
{
    return crmIndex<UsersIndex>();
}

void UsersIndex::readAll(const TypedBox<AllUser> &box, const std::function<void(const StoreKey &, const AllUser &)> &visit) const
{
    box.forEachRecordReading(visit, &AllUser::uid, &AllUser::token, &AllUser::nom, &AllUser::role, &AllUser::telephone);
}

UserEntry UsersIndex::entryOf(const AllUser &user) const
{
    UserEntry e;
    e.uid = user.uid.value_or(QString());
    e.token = user.token.value_or(QString());
    e.nom = user.nom.value_or(QString());
    e.role = user.role.value_or(QString());
    // Two lowered forms are kept: nomLower comes from the name as stored, nameLower from its
    // sanitized display form. They can differ, so a search has to pick the one it means.
    e.nomLower = e.nom.toLower();
    e.nameLower = ContactBook::sanitizeDisplayString(e.nom).toLower();
    e.phoneLower = ContactBook::sanitizeDisplayString(user.telephone.value_or(QString())).toLower();
    return e;
}

// Files a user under both uid and token, so either finds the record. With uid "a" and token "b"
// there are two groups; when both are "a" there is one, so the key is not listed twice under the
// same id. A user with neither belongs to no group.
UsersIndex::Groups UsersIndex::groupsOf(const UserEntry &entry) const
{
    Groups groups;
    if (!entry.uid.isEmpty())
        groups.append(entry.uid);
    if (!entry.token.isEmpty() && entry.token != entry.uid)
        groups.append(entry.token);
    return groups;
}

std::optional<StoreKey> UsersIndex::firstByUidOrToken(const QString &id) const
{
    const Keys &keys = keysOf(id);
    // The empty id is refused outright, so a missing reference never matches a user.
    if (id.isEmpty() || keys.empty())
        return std::nullopt;
    return keys.front();
}

std::optional<StoreKey> UsersIndex::firstByUid(const QString &uid) const
{
    if (uid.isEmpty())
        return std::nullopt;
    // The keys of this id also include users who have it as their token, so the uid is compared
    // again before a key is accepted.
    for (const StoreKey &key : keysOf(uid))
        if (entry(key)->uid == uid)
            return key;
    return std::nullopt;
}

const UsersIndex::Keys &UsersIndex::ordered()
{
    // The list is rebuilt only when the index has changed since the last call. A reference
    // returned earlier sees its contents replaced at that point, so it shouldn't be held across
    // changes.
    if (m_orderedVersion != version()) {
        m_ordered = orderedKeys();
        m_orderedVersion = version();
    }
    return m_ordered;
}

std::shared_ptr<AllUser> UsersIndex::record(const StoreKey &key)
{
    // The index holds only the fields of UserEntry; the full record is fetched from the box by its
    // key.
    return recordAt(Boxes::getUsers(), key);
}

// ---- Invoices -------------------------------------------------------------------

FacturesIndex &FacturesIndex::instance()
{
    return crmIndex<FacturesIndex>();
}

void FacturesIndex::readAll(const TypedBox<AllFacture> &box, const std::function<void(const StoreKey &, const AllFacture &)> &visit) const
{
    box.forEachRecordReading(visit, &AllFacture::auteur, &AllFacture::etat, &AllFacture::numero, &AllFacture::montant,
                             &AllFacture::client, &AllFacture::date);
}

std::optional<QDateTime> FacturesIndex::minuteOf(const QString &text)
{
    const auto when = Dates::read(text);
    if (!when)
        return std::nullopt;
    // Invoices are ordered to the minute, as the stored form gives them.
    return when->addMSecs(-(when->time().second() * 1000 + when->time().msec()));
}

FactureEntry FacturesIndex::entryOf(const AllFacture &facture) const
{
    FactureEntry e;
    e.auteur = facture.auteur.value_or(QString());
    e.etatLower = facture.etat.value_or(QString()).toLower();
    e.numeroLower = facture.numero.value_or(QString()).toLower();
    e.montantLower = facture.montant.value_or(QString()).toLower();
    e.client = facture.client.value_or(QString());
    e.dateText = facture.date.value_or(QString());
    // The rank sorts invoices into three groups: 0 for a date that reads, 1 for a text that does
    // not, 2 for no date at all. `when` is set only for rank 0, so the others must not be compared
    // by it.
    if (e.dateText.isEmpty())
        e.rank = 2;
    else if (const auto when = minuteOf(e.dateText))
        e.when = *when;
    else
        e.rank = 1;
    return e;
}

const FacturesIndex::Keys &FacturesIndex::newestFirst()
{
    if (m_sortedVersion == version())
        return m_sorted;
    m_sorted = orderedKeys();
    // A stable sort over orderedKeys, so ties keep that order. Readable dates come first, newest
    // to oldest, then unreadable ones by text in descending order, then undated ones, which all
    // compare equal. Comparing ranks first keeps the order consistent, since each group has its
    // own way of comparing.
    std::stable_sort(m_sorted.begin(), m_sorted.end(), [this](const StoreKey &ka, const StoreKey &kb) {
        const FactureEntry &a = *entry(ka);
        const FactureEntry &b = *entry(kb);
        if (a.rank != b.rank)
            return a.rank < b.rank;
        if (a.rank == 0)
            return a.when > b.when;
        if (a.rank == 1)
            return a.dateText > b.dateText;
        return false;
    });
    // Set after the sort, so the next call with the same version returns the list as it is.
    m_sortedVersion = version();
    return m_sorted;
}

// ---- Products -------------------------------------------------------------------

ProductNamesIndex &ProductNamesIndex::instance()
{
    return crmIndex<ProductNamesIndex>();
}

void ProductNamesIndex::readAll(const TypedBox<AllProduct> &box,
                                const std::function<void(const StoreKey &, const AllProduct &)> &visit) const
{
    box.forEachRecordReading(visit, &AllProduct::pid, &AllProduct::nom);
}

ProductNameEntry ProductNamesIndex::entryOf(const AllProduct &product) const
{
    // hasPid keeps a product without a pid apart from one whose pid is an empty text, which the
    // entry's pid alone can't show.
    return ProductNameEntry{product.pid.value_or(QString()), product.nom.value_or(QString()), product.pid.has_value()};
}

void ProductNamesIndex::added(const StoreKey &key, const ProductNameEntry &entry)
{
    if (entry.hasPid)
        indexAppend(m_trimmed, entry.pid.trimmed(), key);
}

void ProductNamesIndex::removed(const StoreKey &key, const ProductNameEntry &entry)
{
    if (entry.hasPid)
        indexErase(m_trimmed, entry.pid.trimmed(), key);
}

std::optional<QString> ProductNamesIndex::nameOf(const QString &pid) const
{
    const Keys &keys = keysOf(pid);
    // When several products share the pid, the first key gives the name. No value means no such
    // product, while an empty text means the product has no name.
    if (keys.empty())
        return std::nullopt;
    return entry(keys.front())->nom;
}

std::optional<QString> ProductNamesIndex::nameOfTrimmed(const QString &trimmedPid) const
{
    // The argument must already be trimmed: the keys have no outer spaces, so " 12" finds nothing.
    const auto it = m_trimmed.constFind(trimmedPid);
    if (it == m_trimmed.constEnd() || it->empty())
        return std::nullopt;
    return entry(it->front())->nom;
}

} // namespace CrmIndexes
