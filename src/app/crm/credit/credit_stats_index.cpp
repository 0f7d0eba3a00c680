/*
 * Adds up what credit customers still owe, have settled and have overpaid, without summing the
 * whole portfolio again on each call. Three indexes reduce the box records to small entries
 * grouped by customer uid and report changes through touch and touchAll, which only leave marks.
 * stats does the work later: it asks an installed totals source first, else brings the indexes up,
 * recounts the marked customers through refresh and lays the return corrections over a copy.
 * m_totals has to stay the sum of the shares held in m_applied, each times its users, so the two
 * are changed together.
 */
#include "crm/credit/credit_stats_index.h"

#include "core/money/money.h"

#include <algorithm>

#include <cmath>
#include <utility>

namespace {

// Rounds half away from zero: 2.5 gives 3 and -2.5 gives -3. A NaN or an infinity becomes 0 before
// llround, whose result would be unspecified for it.
qint64 creditStatsFrancs(double amount)
{
    return std::isfinite(amount) ? qint64(std::llround(amount)) : 0;
}

// The static lives inside the function so that it is built at first use, whatever the order in
// which other files' statics start. The reference lets setTotalsSource exchange it in place.
CreditStatsIndex::TotalsSource &creditTotalsSource()
{
    static CreditStatsIndex::TotalsSource source;
    return source;
}

} // namespace

// A missing type reads as not credit. Such a sale leaves with an empty entry, so the balance is
// worked out for credit sales alone.
CreditStatsIndex::SaleEntry CreditStatsIndex::saleEntryOf(const AllVente &vente)
{
    SaleEntry e;
    e.credit = vente.type.value_or(QString()) == QLatin1String("2");
    if (!e.credit)
        return e;
    e.client = vente.client.value_or(QString());
    e.auteur = vente.auteur.value_or(QString());
    e.balance = CreditBalance::partClient(vente);
    e.cancelled = CreditBalance::venteCreditAnnulee(vente);
    return e;
}

// Only regled "0" is open; a missing value is not. The amount of any other settlement is not even
// parsed and stays 0.
CreditStatsIndex::SettlementEntry CreditStatsIndex::settlementEntryOf(const AllReglement &reglement)
{
    SettlementEntry e;
    e.open = reglement.regled.value_or(QString()) == QLatin1String("0");
    if (!e.open)
        return e;
    e.client = reglement.client.value_or(QString());
    e.amount = Money::readOr0(reglement.montant, QStringLiteral("[CreditBalance]"));
    return e;
}

// With listed and debt 5000 and open 2000, pending is 2000, outstanding 3000 and avoir 0. With
// debt 1000 and open 1500, avoir is 500 and outstanding stops at 0. Each sum is rounded once,
// here, and not sale by sale.
CreditStatsIndex::CustomerShare CreditStatsIndex::customerShare(bool shown, double listed, double debt, double open)
{
    CustomerShare share;
    if (!shown)
        return share;
    const qint64 gross = creditStatsFrancs(debt);
    const qint64 paid = creditStatsFrancs(open);
    // Worked out before the test on listed, so that a customer whose sales add up to nothing still
    // shows what she paid in. A negative debt counts as 0 and does not enlarge the avoir.
    share.avoir = std::max<qint64>(0, paid - std::max<qint64>(0, gross));
    if (creditStatsFrancs(listed) == 0)
        return share;
    // Open settlements are pending only against a debt. If the one sale of 5000 is cancelled,
    // listed is 5000 and debt 0: 2000 paid then goes to avoir alone.
    if (gross > 0)
        share.pending = paid;
    share.outstanding = std::max<qint64>(0, gross - paid);
    return share;
}

// Each correction is a difference to add to a customer's sums, negative when the return lowers her
// part: a part of 10000 with 7000 left after the return gives -3000.
QHash<QString, double> CreditStatsIndex::returnCorrections(const QHash<QString, qint64> &retours)
{
    QHash<QString, double> corrections;
    if (retours.isEmpty())
        return corrections;
    auto ventes = Boxes::getVentes();
    if (!ventes)
        return corrections;
    Box *box = ventes.value().box();
    // The typed adapter is needed to find which field holds the vid. Without it the result is
    // empty, and the totals then stand as before the returns.
    const auto *table = box ? dynamic_cast<const TableAdapter<AllVente> *>(box->adapter()) : nullptr;
    if (!table)
        return corrections;
    for (auto it = retours.cbegin(); it != retours.cend(); ++it) {
        if (it.value() <= 0 || it.key().isEmpty())
            continue;
        for (const StoreKey &key : box->keysWithText(table->fieldOf(&AllVente::vid), it.key())) {
            // Cancelled sales are passed over because the correction is added to the debt too, and
            // the debt does not contain them.
            const auto vente = ventes.value().get(key);
            if (!vente || vente->type.value_or(QString()) != QLatin1String("2") || CreditBalance::venteCreditAnnulee(*vente))
                continue;
            // Added up, since one customer may have several returned sales, or several records
            // under one vid.
            corrections[vente->client.value_or(QString())] +=
                double(CreditBalance::resteVente(*vente, it.value())) - CreditBalance::partClient(*vente);
        }
    }
    return corrections;
}

CreditStatsIndex::TotalsSource CreditStatsIndex::setTotalsSource(TotalsSource source)
{
    return std::exchange(creditTotalsSource(), std::move(source));
}

// The credit sales by customer; other sales are kept without a group.
class CreditStatsIndex::Sales : public RecordIndex<AllVente, SaleEntry>
{
public:
    explicit Sales(CreditStatsIndex *owner) : m_owner(owner) {}

protected:
    StoreResult<TypedBox<AllVente>> openBox() const override { return Boxes::getVentes(); }
    void readAll(const TypedBox<AllVente> &box, const std::function<void(const StoreKey &, const AllVente &)> &visit) const override
    {
        // Only credit sales make up debts: the others are passed over on
        // their type alone (a sale changed later is followed all the same).
        const auto *table = box.box() ? dynamic_cast<const TableAdapter<AllVente> *>(box.box()->adapter()) : nullptr;
        box.forEachRecordReadingWhere(
            table ? table->fieldOf(&AllVente::type) : -1, [](QByteArrayView type) { return type == "2"; }, visit,
            &AllVente::type, &AllVente::client, &AllVente::montant, &AllVente::recu, &AllVente::auteur,
            &AllVente::motif, &AllVente::cpar, &AllVente::annulation);
    }
    SaleEntry entryOf(const AllVente &vente) const override { return CreditStatsIndex::saleEntryOf(vente); }
    // A credit sale without a client goes to the group of the empty uid, which refresh counts for
    // no user.
    Groups groupsOf(const SaleEntry &entry) const override { return entry.credit ? Groups{entry.client} : Groups{}; }
    // Only marks the customer; the sums wait for the next stats call, so a burst of writes to one
    // customer costs one recount.
    void added(const StoreKey &, const SaleEntry &entry) override
    {
        if (entry.credit)
            m_owner->touch(entry.client);
    }
    // Removal needs the same mark and no subtraction, because refresh adds the customer up again
    // from the records that remain.
    void removed(const StoreKey &key, const SaleEntry &entry) override { added(key, entry); }
    void cleared() override { m_owner->touchAll(); }

private:
    CreditStatsIndex *m_owner;
};

// The open settlements (regled "0") by customer.
class CreditStatsIndex::Settlements : public RecordIndex<AllReglement, SettlementEntry>
{
public:
    explicit Settlements(CreditStatsIndex *owner) : m_owner(owner) {}

protected:
    StoreResult<TypedBox<AllReglement>> openBox() const override { return Boxes::getReglements(); }
    void readAll(const TypedBox<AllReglement> &box,
                 const std::function<void(const StoreKey &, const AllReglement &)> &visit) const override
    {
        // These three fields are all that settlementEntryOf looks at.
        box.forEachRecordReading(visit, &AllReglement::client, &AllReglement::montant, &AllReglement::regled);
    }
    SettlementEntry entryOf(const AllReglement &reglement) const override
    {
        return CreditStatsIndex::settlementEntryOf(reglement);
    }
    Groups groupsOf(const SettlementEntry &entry) const override { return entry.open ? Groups{entry.client} : Groups{}; }
    void added(const StoreKey &, const SettlementEntry &entry) override
    {
        if (entry.open)
            m_owner->touch(entry.client);
    }
    void removed(const StoreKey &key, const SettlementEntry &entry) override { added(key, entry); }
    void cleared() override { m_owner->touchAll(); }

private:
    CreditStatsIndex *m_owner;
};

// The users by uid: a customer listed twice counts twice.
class CreditStatsIndex::Users : public RecordIndex<AllUser, UserEntry>
{
public:
    explicit Users(CreditStatsIndex *owner) : m_owner(owner) {}

protected:
    StoreResult<TypedBox<AllUser>> openBox() const override { return Boxes::getUsers(); }
    void readAll(const TypedBox<AllUser> &box, const std::function<void(const StoreKey &, const AllUser &)> &visit) const override
    {
        box.forEachRecordReading(visit, &AllUser::uid);
    }
    UserEntry entryOf(const AllUser &user) const override { return UserEntry{user.uid.value_or(QString())}; }
    // Users without a uid get no group, as no customer's records can be matched to them.
    Groups groupsOf(const UserEntry &entry) const override { return entry.uid.isEmpty() ? Groups{} : Groups{entry.uid}; }
    void added(const StoreKey &, const UserEntry &entry) override
    {
        if (!entry.uid.isEmpty())
            m_owner->touch(entry.uid);
    }
    void removed(const StoreKey &key, const UserEntry &entry) override { added(key, entry); }
    void cleared() override { m_owner->touchAll(); }

private:
    CreditStatsIndex *m_owner;
};

// Allocated and not deleted, so the index outlives the other statics when the program ends.
CreditStatsIndex &CreditStatsIndex::instance()
{
    static auto *index = new CreditStatsIndex;
    return *index;
}

// Each index keeps a plain pointer to this object for its marks. It stays valid because the object
// owns them and cannot be copied.
CreditStatsIndex::CreditStatsIndex()
    : m_sales(std::make_unique<Sales>(this))
    , m_settlements(std::make_unique<Settlements>(this))
    , m_users(std::make_unique<Users>(this))
{
}

// Defined here, where the three nested classes are complete: the unique_ptrs could not delete them
// from the header, which only declares them.
CreditStatsIndex::~CreditStatsIndex() = default;

std::optional<CreditBalance::PortefeuilleStats> CreditStatsIndex::stats(const std::optional<QString> &filtreAuteur,
                                                                        const QHash<QString, qint64> &retours)
{
    // An empty filter text means the same as none, so switching between the two does not cause a
    // rebuild.
    const std::optional<QString> filter = filtreAuteur && !filtreAuteur->isEmpty() ? filtreAuteur : std::nullopt;
    // The seller's ids follow the session as well as the filter's text.
    CreditBalance::FiltreVendeur vendeur = CreditBalance::filtreVendeur(filter);
    const QHash<QString, double> corrections = returnCorrections(retours);
    // When the source answers, no index is opened. It is handed the corrections because they are
    // not applied to its result here.
    if (creditTotalsSource()) {
        if (auto totals = creditTotalsSource()(vendeur, corrections))
            return totals;
    }
    // Has to come before m_all and m_dirty are read, since bringing an index up may set marks
    // through touch or touchAll.
    if (!m_users->ensure() || !m_sales->ensure() || !m_settlements->ensure())
        return std::nullopt;
    // The filter decides `shown` for each customer, so another filter makes every kept share
    // stale. The ids are compared as well, because they can change while the text stays the same.
    if (filter != m_filter || vendeur.ids != m_vendeur.ids) {
        m_filter = filter;
        m_vendeur = std::move(vendeur);
        m_all = true;
    }
    // Totals and applied shares are emptied together: a share left in m_applied would be
    // subtracted by refresh from totals that no longer hold it. The pending marks are dropped, as
    // the full pass covers them.
    if (m_all) {
        m_all = false;
        m_dirty.clear();
        m_applied.clear();
        m_totals = {};
        for (auto it = m_users->groups().cbegin(); it != m_users->groups().cend(); ++it)
            refresh(it.key());
    } else {
        // Takes the marks out before the loop, which leaves m_dirty empty for later changes.
        const QSet<QString> dirty = std::exchange(m_dirty, {});
        for (const QString &uid : dirty)
            refresh(uid);
    }
    // A copy, so the corrections of this call do not stay in m_totals: the next call may bring
    // other returns.
    CreditBalance::PortefeuilleStats totals = m_totals;
    for (auto it = corrections.cbegin(); it != corrections.cend(); ++it) {
        const auto applied = m_applied.constFind(it.key());
        // No applied share means no user is listed under that uid, so there is nothing in the
        // totals to correct.
        if (applied == m_applied.constEnd())
            continue;
        // Replaces the share by the corrected one. With debt 10000, open 2000 and a correction of
        // -3000, outstanding goes from 8000 to 5000; two users under the uid take 6000 off the
        // total.
        const CustomerShare corrected =
            customerShare(applied->shown, applied->listed + it.value(), applied->debt + it.value(), applied->open);
        totals.pending += applied->users * (corrected.pending - applied->share.pending);
        totals.outstanding += applied->users * (corrected.outstanding - applied->share.outstanding);
        totals.avoirs += applied->users * (corrected.avoir - applied->share.avoir);
    }
    return totals;
}

// Takes the customer's old share out of the totals, then adds the new one. The old share is undone
// with the user count it was applied with, which may differ from today's.
void CreditStatsIndex::refresh(const QString &uid)
{
    auto it = m_applied.find(uid);
    if (it != m_applied.end()) {
        m_totals.pending -= it->users * it->share.pending;
        m_totals.outstanding -= it->users * it->share.outstanding;
        m_totals.avoirs -= it->users * it->share.avoir;
        m_applied.erase(it);
    }
    Applied next;
    // With no user left under the uid, the customer stays out of both m_applied and the totals.
    next.users = uid.isEmpty() ? 0 : int(m_users->keysOf(uid).size());
    if (next.users == 0)
        return;
    // The sums of a whole pass: the customer's records in box order.
    for (const StoreKey &key : m_sales->keysOf(uid)) {
        const SaleEntry *sale = m_sales->entry(key);
        next.listed += sale->balance;
        // One sale of the filtered seller is enough to show the customer, but the sums keep the
        // sales of all sellers. A sale of 5000 and a cancelled one of 2000 give listed 7000 and
        // debt 5000.
        next.shown = next.shown || m_vendeur.counts(sale->auteur);
        if (!sale->cancelled)
            next.debt += sale->balance;
    }
    for (const StoreKey &key : m_settlements->keysOf(uid))
        next.open += m_settlements->entry(key)->amount;
    next.share = customerShare(next.shown, next.listed, next.debt, next.open);
    m_totals.pending += next.users * next.share.pending;
    m_totals.outstanding += next.users * next.share.outstanding;
    m_totals.avoirs += next.users * next.share.avoir;
    m_applied.insert(uid, next);
}
