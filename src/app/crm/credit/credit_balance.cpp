/*
 * Works out what customers still owe on credit sales: the amount less what was received, the
 * payer's share, the returns and the open settlements. The functions taking a uid scan the boxes
 * at each call, while KeptPortefeuille and ResteAEncaisser::Kept hold their results between
 * readings. Those two work late: a changed record puts its customer in m_dirty or raises m_all,
 * and the next read() adds up again what was marked. An index must therefore be ensured before the
 * marks are looked at, since its callbacks set them. The settlements are spread over single sales,
 * oldest first, by allocate.
 */
#include "crm/credit/credit_balance.h"

#include "common/author_label.h"
#include "core/dates/dates.h"
#include "core/money/money.h"
#include "models/boxes.h"
#include "models/record_index.h"
#include "models/store/box.h"
#include "models/store/table_adapter.h"
#include "money/sale_money.h"
#include "money/sale_refunds.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString &creditBalanceTag()
{
    static const QString tag = QStringLiteral("[CreditBalance]");
    return tag;
}

// What the customer still waits to pay of the sale: what the returns took
// back is no longer owed. Unrounded without returns, as a whole pass sums it.
// The same from the sale's part `rest`, its payer share and its amount.
double creditSaleBalance(double rest, double payerBefore, double montant, qint64 refunded)
{
    // Leaves early with the unrounded rest; payerBefore and montant have no effect on this path.
    if (refunded <= 0)
        return rest;
    // A return shares out between the customer and her payer scheme by the
    // scheme's rate, as the register refunds it: what the scheme no longer
    // covers comes off the return, the rest off what she still owes.
    const double payerAfter = SaleMoney::shareAfterReturns(payerBefore, montant, double(refunded));
    // Her part of the return is what the payer's reduction does not cover. With a payer share of
    // 7000 that falls to 5600 and 2000 refunded, the payer takes 1400 and hers is 600. The floor
    // at 0 keeps a payer reduction larger than the return from raising her debt.
    const double hers = std::max(0.0, double(refunded) - (payerBefore - payerAfter));
    // The rest is rounded before the return comes off and the result again after, so a sale with
    // returns gives a whole number even inside an unrounded sum.
    return double(Money::round(SaleRefunds::owedAfter(double(Money::round(rest)), hers)));
}

// Reads the amounts from the record, then hands over to the overload above; the payer share and
// the amount are fetched for it only when something was refunded.
double creditSaleBalance(const AllVente &vente, qint64 refunded)
{
    const double rest = CreditBalance::partClient(vente);
    if (refunded <= 0)
        return rest;
    return creditSaleBalance(rest, CreditBalance::partPayeur(vente), Money::readOr0(vente.montant, creditBalanceTag()),
                             refunded);
}

double creditSaleBalance(const AllVente &vente, const SaleRefunds::Table &refunds)
{
    return creditSaleBalance(vente, refunds.of(vente));
}

bool isCreditSaleOf(const AllVente &vente, const QString &uid)
{
    // A missing type or client reads as empty text, so an empty uid would match credit sales that
    // have no client. The caller has to turn an empty uid away first, as detteBruteDepuisVentes
    // does.
    return vente.type.value_or(QString()) == QLatin1String("2") && vente.client.value_or(QString()) == uid;
}

bool isOpenSettlement(const AllReglement &reglement)
{
    // Only the text "0" means open: a settlement whose field is missing counts as closed and pays
    // nothing.
    return reglement.regled.value_or(QString()) == QLatin1String("0");
}

double settlementAmount(const AllReglement &reglement)
{
    return Money::readOr0(reglement.montant, creditBalanceTag());
}

qint64 wholeFrancs(double amount)
{
    // llround has no defined result for NaN or infinity, hence 0 for them. Halves go away from
    // zero: 2.5 gives 3 and -2.5 gives -3.
    return std::isfinite(amount) ? qint64(std::llround(amount)) : 0;
}

} // namespace

bool CreditBalance::venteCreditAnnulee(const AllVente &vente)
{
    return SaleMoney::isCancelled(vente);
}

double CreditBalance::partPayeur(const AllVente &vente)
{
    return SaleMoney::payerShare(vente);
}

// Amount less received less payer share, before any return: 10000 with 1000 received and 7000 for
// the payer leaves 2000. Nothing holds it at 0, so a sale on which too much was received gives a
// negative part.
double CreditBalance::partClient(const AllVente &vente)
{
    return Money::readOr0(vente.montant, creditBalanceTag()) - Money::readOr0(vente.recu, creditBalanceTag())
        - partPayeur(vente);
}

qint64 CreditBalance::resteVente(const AllVente &vente, const SaleRefunds::Table &refunds)
{
    return Money::round(creditSaleBalance(vente, refunds));
}

qint64 CreditBalance::resteVente(const AllVente &vente, qint64 refunded)
{
    return Money::round(creditSaleBalance(vente, refunded));
}

CreditBalance::FiltreVendeur CreditBalance::filtreVendeur(const std::optional<QString> &filtreAuteur)
{
    FiltreVendeur filtre;
    // No author and an empty author both mean no filter: the result stays inactive, with no ids.
    if (!filtreAuteur || filtreAuteur->isEmpty())
        return filtre;
    filtre.active = true;
    filtre.ids = AuthorLabel::authorIdsOf(*filtreAuteur);
    return filtre;
}

// Goes through the whole sales box at each call. A box that cannot be opened gives 0, the same
// answer as a customer without debt, so callers that must tell the two apart should use
// portefeuille.
qint64 CreditBalance::detteBruteDepuisVentes(const QString &uid)
{
    if (uid.isEmpty())
        return 0;
    auto ventes = Boxes::getVentes();
    if (!ventes)
        return 0;
    const SaleRefunds::Table refunds = SaleRefunds::Table::readOrEmpty();
    double sum = 0;
    for (const auto &vente : ventes.value().values()) {
        if (vente && isCreditSaleOf(*vente, uid) && !venteCreditAnnulee(*vente))
            sum += creditSaleBalance(*vente, refunds);
    }
    // Rounded once, on the sum: two balances of 0.4 make 0.8 and so 1 franc, where rounding them
    // one by one would give 0.
    return wholeFrancs(sum);
}

// Adds up her open settlements over the whole settlements box, with 0 for an empty uid or a box
// that cannot be opened, and rounds the sum once.
qint64 CreditBalance::sumReglementsOuverts(const QString &uid)
{
    if (uid.isEmpty())
        return 0;
    auto reglements = Boxes::getReglements();
    if (!reglements)
        return 0;
    double sum = 0;
    for (const auto &reglement : reglements.value().values()) {
        if (reglement && reglement->client.value_or(QString()) == uid && isOpenSettlement(*reglement))
            sum += settlementAmount(*reglement);
    }
    return wholeFrancs(sum);
}

qint64 CreditBalance::soldeClient(const QString &uid)
{
    // Signed: above 0 she owes, below 0 she is in credit. The debt is held at 0 before the
    // settlements come off, so a negative sum of sales adds nothing to her credit. A debt of 3000
    // with 5000 settled gives -2000, which resteAPayer turns into 0 and avoirClient into 2000.
    return std::max<qint64>(0, detteBruteDepuisVentes(uid)) - sumReglementsOuverts(uid);
}

qint64 CreditBalance::resteAPayer(const QString &uid)
{
    return std::max<qint64>(0, soldeClient(uid));
}

qint64 CreditBalance::avoirClient(const QString &uid)
{
    return std::max<qint64>(0, -soldeClient(uid));
}

bool CreditBalance::venteArdoise(const AllVente &vente)
{
    // Finds the word anywhere in the mode and in any case, so a mode that holds more text still
    // counts; a missing mode does not.
    return vente.mode.value_or(QString()).contains(QLatin1String("ardoise"), Qt::CaseInsensitive);
}

// The customer's sums are kept as doubles and rounded here, at the reading, in the same way as the
// functions that scan the boxes.
qint64 CreditBalance::Customer::grossDebt() const { return wholeFrancs(debt); }
qint64 CreditBalance::Customer::openSettlements() const { return wholeFrancs(open); }
qint64 CreditBalance::Customer::creditListTotal() const { return wholeFrancs(listedTotal); }

qint64 CreditBalance::Customer::reste() const
{
    return std::max<qint64>(0, solde());
}

const CreditBalance::Customer &CreditBalance::Portefeuille::of(const QString &uid) const
{
    // An unknown uid gets one shared blank customer, so callers need no test for absence. A
    // reference to a known customer points into customers and lasts only as long as that entry.
    static const Customer none;
    const auto it = customers.constFind(uid);
    return it == customers.constEnd() ? none : *it;
}

namespace credit_balance {

// An open settlement's customer and amount; a closed one pays nothing.
struct OpenSettlement {
    QString client;
    double amount = 0;
    bool open = false;
};

// The open settlements by customer, following the settlements box: each
// customer they touch is told to `touched`, a box read again to `reset`.
class OpenSettlements : public RecordIndex<AllReglement, OpenSettlement>
{
public:
    // The counter is borrowed and goes on being written at later readings, so its owner must
    // outlive this index.
    OpenSettlements(std::function<void(const QString &)> touched, std::function<void()> reset, qint64 *recordsRead)
        : m_touched(std::move(touched)), m_reset(std::move(reset)), m_recordsRead(recordsRead)
    {}
    // Her open settlements added in box order, as a whole pass adds them.
    double paidBy(const QString &uid) const
    {
        double paid = 0;
        // groupsOf files a settlement under a customer only while it is open, so the amounts are
        // added without testing open again.
        for (const StoreKey &key : keysOf(uid))
            paid += entry(key)->amount;
        return paid;
    }

protected:
    StoreResult<TypedBox<AllReglement>> openBox() const override { return Boxes::getReglements(); }
    void readAll(const TypedBox<AllReglement> &box,
                 const std::function<void(const StoreKey &, const AllReglement &)> &visit) const override
    {
        // Names the fields to read, which are the ones entryOf uses. If entryOf comes to need
        // another field, it has to be added to this list too.
        box.forEachRecordReading(
            [&](const StoreKey &key, const AllReglement &reglement) {
            ++*m_recordsRead;
            visit(key, reglement);
            },
            &AllReglement::client, &AllReglement::montant, &AllReglement::regled);
    }
    OpenSettlement entryOf(const AllReglement &reglement) const override
    {
        OpenSettlement entry;
        // A closed settlement keeps the blank client and amount, and its amount is not even
        // parsed.
        entry.open = isOpenSettlement(reglement);
        if (entry.open) {
            entry.client = reglement.client.value_or(QString());
            entry.amount = settlementAmount(reglement);
        }
        return entry;
    }
    // No group for a closed settlement: it is then absent from keysOf and from the pass over
    // groups() that marks everybody.
    Groups groupsOf(const OpenSettlement &entry) const override { return entry.open ? Groups{entry.client} : Groups{}; }
    void added(const StoreKey &, const OpenSettlement &entry) override
    {
        if (entry.open)
            m_touched(entry.client);
    }
    // Leaving a customer changes her sum as much as joining her does, so both ends mark the client
    // held in the entry.
    void removed(const StoreKey &key, const OpenSettlement &entry) override { added(key, entry); }
    void cleared() override { m_reset(); }

private:
    std::function<void(const QString &)> m_touched;
    std::function<void()> m_reset;
    qint64 *m_recordsRead;
};

// The status of the sales box, else of the settlements box.
StoreStatus firstFailure(const StoreResult<TypedBox<AllVente>> &ventes,
                         const StoreResult<TypedBox<AllReglement>> &reglements)
{
    // Also called when both boxes opened; it then returns the settlements' good status, which the
    // callers test before going on.
    return !ventes ? ventes.status() : reglements.status();
}

} // namespace credit_balance

namespace credit_balance {

// What the portfolio reads of a credit sale.
struct CreditSale {
    // The amounts are those from before any return. addUp applies the refunds, so a refund that
    // changes calls for a new sum but not for a new reading of the sale.
    QString client;
    QString auteur;
    QString vid;
    double rest = 0;    // CreditBalance::partClient
    double payer = 0;   // CreditBalance::partPayeur
    double montant = 0; // read only when returns take some back
    // Stays empty when the date gives no minute key; such a sale still counts in the sums but not
    // in the latest date.
    std::optional<qint64> when;
    bool credit = false;
    bool cancelled = false;
    bool slate = false;
    bool convention = false;
};

// The credit sales by customer, following the sales box.
class CreditSales : public RecordIndex<AllVente, CreditSale>
{
public:
    CreditSales(std::function<void(const QString &)> touched, std::function<void()> reset, qint64 *recordsRead)
        : m_touched(std::move(touched)), m_reset(std::move(reset)), m_recordsRead(recordsRead)
    {}
    // Any slate credit sale of anybody, cancelled or not.
    bool anySlate() const { return m_slates > 0; }

protected:
    StoreResult<TypedBox<AllVente>> openBox() const override { return Boxes::getVentes(); }
    void readAll(const TypedBox<AllVente> &box,
                 const std::function<void(const StoreKey &, const AllVente &)> &visit) const override
    {
        // Only credit sales count: the others are passed over on their type alone.
        const auto *table = box.box() ? dynamic_cast<const TableAdapter<AllVente> *>(box.box()->adapter()) : nullptr;
        // The fields listed feed entryOf, directly or through partClient, partPayeur,
        // venteCreditAnnulee and venteArdoise. A field that one of these starts to read must be
        // added here.
        box.forEachRecordReadingWhere(
            table ? table->fieldOf(&AllVente::type) : -1, [](QByteArrayView type) { return type == "2"; },
            [&](const StoreKey &key, const AllVente &vente) {
            ++*m_recordsRead;
            visit(key, vente);
            },
            &AllVente::vid, &AllVente::type, &AllVente::client, &AllVente::mode, &AllVente::montant, &AllVente::recu,
            &AllVente::auteur, &AllVente::motif, &AllVente::annulation, &AllVente::date, &AllVente::cpar);
    }
    CreditSale entryOf(const AllVente &vente) const override
    {
        CreditSale e;
        e.credit = vente.type.value_or(QString()) == QLatin1String("2");
        // Another type of sale leaves a blank entry with credit false, which groupsOf, added and
        // removed all pass over.
        if (!e.credit)
            return e;
        e.client = vente.client.value_or(QString());
        e.auteur = vente.auteur.value_or(QString());
        e.vid = vente.vid.value_or(QString());
        e.rest = CreditBalance::partClient(vente);
        e.payer = CreditBalance::partPayeur(vente);
        // Read again without a second log line: partClient told it once.
        e.montant = vente.montant ? Money::read(*vente.montant).value_or(0.0) : 0.0;
        e.when = Dates::minuteKey(vente.date.value_or(QString()));
        e.cancelled = CreditBalance::venteCreditAnnulee(vente);
        e.slate = CreditBalance::venteArdoise(vente);
        e.convention = vente.convention;
        return e;
    }
    // A credit sale without a client is filed under the empty uid, so that group can exist;
    // computePortefeuilleStats leaves it out.
    Groups groupsOf(const CreditSale &entry) const override { return entry.credit ? Groups{entry.client} : Groups{}; }
    void added(const StoreKey &, const CreditSale &entry) override
    {
        if (!entry.credit)
            return;
        // The bool adds 1 or 0. removed() must take off exactly what was added here, or anySlate()
        // would stay true after the last slate sale went, or turn false too soon.
        m_slates += entry.slate;
        m_touched(entry.client);
    }
    void removed(const StoreKey &, const CreditSale &entry) override
    {
        if (!entry.credit)
            return;
        m_slates -= entry.slate;
        m_touched(entry.client);
    }
    void cleared() override
    {
        // The count belongs to the entries just dropped; left as it was, it would count the same
        // sales twice once they are read again.
        m_slates = 0;
        m_reset();
    }

private:
    std::function<void(const QString &)> m_touched;
    std::function<void()> m_reset;
    qint64 *m_recordsRead;
    qint64 m_slates = 0;
};

} // namespace credit_balance

// Every customer's figures kept between readings: a sale or settlement
// stored marks its customer (before and after), whose figures are added up
// again from her kept entries in box order, as one pass adds them.
class CreditBalance::KeptPortefeuille
{
public:
    static KeptPortefeuille &instance()
    {
        // Made at the first call and never deleted, so it stays usable until the process ends,
        // whatever order other statics are destroyed in.
        static auto *kept = new KeptPortefeuille;
        return *kept;
    }

    StoreResult<Portefeuille> read(const std::optional<QString> &filtreAuteur)
    {
        const auto ventes = Boxes::getVentes();
        const auto reglements = Boxes::getReglements();
        // No mark has been cleared at this point: after a failure m_dirty and m_all keep waiting
        // for the next reading that succeeds.
        if (StoreStatus status = credit_balance::firstFailure(ventes, reglements); !status)
            return status;
        // Must come before m_all and m_dirty are tested, because bringing the index up to date can
        // call touched or reset.
        if (!m_sales.ensure())
            return ventes.status();
        if (!m_settlements.ensure())
            return reglements.status();
        FiltreVendeur filtre = filtreVendeur(filtreAuteur);
        // The seller decides which sales enter the kinds of every customer, so another filter
        // means adding everybody up again. The sales themselves are not read again for it.
        if (filtre.active != m_filtre.active || filtre.ids != m_filtre.ids) {
            m_filtre = std::move(filtre);
            m_all = true;
        }
        const SaleRefunds::Table refunds = SaleRefunds::Table::readOrEmpty();
        if (m_all) {
            m_all = false;
            m_dirty.clear();
            m_result.customers.clear();
            // Customers are gathered from both indexes: one may have open settlements and no
            // credit sale left, and she still needs her figures.
            for (auto it = m_sales.groups().cbegin(); it != m_sales.groups().cend(); ++it)
                m_dirty.insert(it.key());
            for (auto it = m_settlements.groups().cbegin(); it != m_settlements.groups().cend(); ++it)
                m_dirty.insert(it.key());
        } else if (refunds.byVid() != m_refunds) {
            // Compares with the refunds of the previous reading, so it has to run before m_refunds
            // is replaced below. When everybody is marked anyway it is not needed.
            touchRefundsChanged(refunds.byVid(), ventes.value().box());
        }
        m_refunds = refunds.byVid();
        // Takes the marks away and leaves an empty set, so that a customer marked from here on
        // waits for the next reading.
        const QSet<QString> dirty = std::exchange(m_dirty, {});
        for (const QString &uid : dirty)
            addUp(uid, refunds);
        m_result.anySlateSale = m_sales.anySlate();
        return m_result;
    }

    qint64 recordsRead() const { return m_recordsRead; }

private:
    void touchRefundsChanged(const QHash<QString, qint64> &now, Box *box)
    {
        const auto *table = box ? dynamic_cast<const TableAdapter<AllVente> *>(box->adapter()) : nullptr;
        if (!table)
            return;
        // Goes from a refunded vid to the sale's keys, then to the client in the kept entry,
        // without reading the sale. Sales that are not on credit mark nobody.
        auto touch = [&](const QString &vid) {
            for (const StoreKey &key : box->keysWithText(table->fieldOf(&AllVente::vid), vid)) {
                if (const credit_balance::CreditSale *sale = m_sales.entry(key); sale && sale->credit)
                    m_dirty.insert(sale->client);
            }
        };
        for (auto it = now.cbegin(); it != now.cend(); ++it) {
            // A vid unknown until now counts as 0, so a new one with nothing refunded is no
            // change, while one going from 0 to 500 is.
            if (m_refunds.value(it.key(), 0) != it.value())
                touch(it.key());
        }
        // The loop above sees only the vids of the new table; one that was dropped has to be
        // looked for in the old table, since its sale is owed in full again.
        for (auto it = m_refunds.cbegin(); it != m_refunds.cend(); ++it) {
            if (!now.contains(it.key()))
                touch(it.key());
        }
    }

    void addUp(const QString &uid, const SaleRefunds::Table &refunds)
    {
        const auto &keys = m_sales.keysOf(uid);
        const auto &paid = m_settlements.keysOf(uid);
        // With neither sale nor open settlement left she is taken out, so that of() gives the
        // blank customer and no old figures remain.
        if (keys.empty() && paid.empty()) {
            m_result.customers.remove(uid);
            return;
        }
        // Starts from a blank customer and adds everything again. Adding and taking off
        // differences would let rounding errors build up in the doubles.
        Customer customer;
        for (const StoreKey &key : keys) {
            const credit_balance::CreditSale &sale = *m_sales.entry(key);
            const double balance =
                creditSaleBalance(sale.rest, sale.payer, sale.montant, refunds.byVid().value(sale.vid, 0));
            // Three scopes are filled here: listedTotal takes all her credit sales, debt leaves
            // out the cancelled ones, and kinds holds those the seller filter counts. With
            // balances of 1000, 2000 and a cancelled 500, all of one kind and counted by the
            // filter, listedTotal is 3500, debt 3000, the kind's sales 3, its cancelled 1 and its
            // total 3000.
            customer.listedTotal += balance;
            if (!sale.cancelled)
                customer.debt += balance;
            if (!m_filtre.counts(sale.auteur))
                continue;
            // Index 1 holds the slate sales, index 0 the other credit sales.
            KindFigures &kind = customer.kinds[sale.slate ? 1 : 0];
            ++kind.sales;
            customer.conventionSale = customer.conventionSale || sale.convention;
            // Taken before the cancelled test, so a cancelled sale can still set the latest date
            // of its kind.
            if (sale.when)
                kind.latest = kind.latest ? std::max(*kind.latest, *sale.when) : *sale.when;
            if (sale.cancelled) {
                ++kind.cancelled;
                continue;
            }
            kind.total += balance;
        }
        customer.open = m_settlements.paidBy(uid);
        m_result.customers.insert(uid, customer);
    }

    qint64 m_recordsRead = 0;
    // True at the start, so the first reading fills everything.
    bool m_all = true;
    QSet<QString> m_dirty;
    FiltreVendeur m_filtre;
    QHash<QString, qint64> m_refunds;
    Portefeuille m_result;
    // Declared after the fields its callbacks and counter pointer refer to: members are built in
    // order of declaration, so those exist before the index does.
    credit_balance::CreditSales m_sales{[this](const QString &uid) { m_dirty.insert(uid); }, [this] { m_all = true; },
                                        &m_recordsRead};
    credit_balance::OpenSettlements m_settlements{[this](const QString &uid) { m_dirty.insert(uid); },
                                                  [this] { m_all = true; }, &m_recordsRead};
};

// The result covers both boxes or is a failure; a box that cannot be opened does not turn into
// zero figures here.
StoreResult<CreditBalance::Portefeuille> CreditBalance::portefeuille(const std::optional<QString> &filtreAuteur)
{
    return KeptPortefeuille::instance().read(filtreAuteur);
}

qint64 CreditBalance::portefeuilleRecordsRead()
{
    return KeptPortefeuille::instance().recordsRead();
}

StoreResult<CreditBalance::PortefeuilleStats>
CreditBalance::computePortefeuilleStats(const std::optional<QString> &filtreAuteur)
{
    auto users = Boxes::getUsers();
    if (!users)
        return users.status();
    auto figures = portefeuille(filtreAuteur);
    if (!figures)
        return figures.status();

    PortefeuilleStats stats;
    // Runs over the users, not over the portfolio: a customer whose uid belongs to no user adds
    // nothing to the totals.
    const auto userList = users.value().values();
    // The credit list runs from the last user to the first.
    for (auto it = userList.crbegin(); it != userList.crend(); ++it) {
        const auto &user = *it;
        if (!user)
            continue;
        const QString uid = user->uid.value_or(QString());
        const Customer &customer = figures.value().of(uid);
        // A seller is shown the customers she sold to on credit, whole.
        if (uid.isEmpty() || !customer.shown())
            continue;
        // Paid for goods all returned since: her list total is 0, her avoir is not.
        stats.avoirs += customer.avoir();
        // Placed after the avoirs line on purpose: a customer whose list total is 0 has her avoir
        // counted, but neither pending nor outstanding.
        if (customer.creditListTotal() == 0)
            continue;
        // Settlements are pending only against a debt. With a gross debt of 3000 and 1000 settled,
        // 1000 is added; with no debt the settlements show in the avoirs alone.
        if (customer.grossDebt() > 0)
            stats.pending += customer.openSettlements();
        stats.outstanding += customer.reste();
    }
    return stats;
}

// What the settlements of each customer paid of her sales, kept between
// readings: a sale or settlement stored marks its customer (and the one
// whose settled sale it replaces or deletes), whose sales alone are read
// again at the next reading. A sale no settlement reached takes nothing
// from the others when it goes, so only the reached ones are followed.
class CreditBalance::ResteAEncaisser::Kept : public QObject
{
public:
    static Kept &instance()
    {
        static auto *kept = new Kept;
        return *kept;
    }

    StoreResult<ResteAEncaisser> read(const SaleRefunds::Table &refunds)
    {
        const auto ventes = Boxes::getVentes();
        const auto reglements = Boxes::getReglements();
        if (StoreStatus status = credit_balance::firstFailure(ventes, reglements); !status)
            return status;
        Box *box = ventes.value().box();
        // Follows the new box when the sales box was replaced; follow() raises m_all, so the
        // places and amounts of the old one are given up.
        if (box != m_sales.data())
            follow(box);
        // May raise m_all or mark customers through its callbacks, so it has to come before the
        // choice between a full and a partial settling.
        if (!m_settlements.ensure())
            return reglements.status();
        const auto *table = box ? dynamic_cast<const TableAdapter<AllVente> *>(box->adapter()) : nullptr;
        if (m_all) {
            m_all = false;
            m_dirty.clear();
            m_customers.clear();
            m_customerOf.clear();
            m_settled.clear();
            m_refunds = refunds.byVid();
            // Every vid may change: the readers' places are dropped.
            m_log.clear();
            // Moves both ends past every position given out before: with the end at 7, both become
            // 8, and a reader who stopped at 7 gets no list.
            m_logStart = ++m_logEnd;
            settleEveryone(ventes.value(), table, refunds);
        } else {
            if (refunds.byVid() != m_refunds)
                touchRefundsChanged(refunds.byVid(), box, table);
            m_refunds = refunds.byVid();
            // Emptied before the loop. settleAgain then withdraws and settles one customer at a
            // time, leaving all others as they were.
            const QSet<QString> dirty = std::exchange(m_dirty, {});
            for (const QString &uid : dirty)
                settleAgain(uid, box, table, refunds);
        }
        // The result is a snapshot: QHash shares its data until one side changes, so later
        // readings do not alter it and the copy costs little.
        ResteAEncaisser result;
        result.m_refunds = refunds;
        result.m_settledByVid = m_settled;
        return result;
    }

    // The log moves during read() alone. A stored sale is merely marked until then, so this number
    // does not show changes still waiting.
    quint64 changesAt() const { return m_logEnd; }
    std::optional<QList<QString>> changedSince(quint64 from) const
    {
        // m_logEnd - m_logStart equals the length of m_log. With a start of 5, an end of 8 and
        // from 6, the last two vids are returned; from 8 gives an empty list, meaning no change. A
        // position outside the range gives nothing, and the reader must take every vid again. A
        // vid can appear more than once.
        if (from < m_logStart || from > m_logEnd)
            return std::nullopt;
        return m_log.mid(qsizetype(from - m_logStart));
    }
    qint64 recordsRead() const { return m_recordsRead; }

private:
    // What settleAgain needs to undo her last allocation: the amount given to each reached sale,
    // and the keys filed in m_customerOf.
    struct Customer {
        QList<std::pair<QString, qint64>> taken; // by vid
        std::vector<StoreKey> keys;              // the sales reached
    };

    void follow(Box *box)
    {
        // Without this the box followed before would go on marking customers by its own keys.
        QObject::disconnect(m_watch);
        m_sales = box;
        m_all = true;
        if (!box)
            return;
        m_watch = QObject::connect(box, &Box::changed, this,
                                   [this](const StoreKey &key, const StoreValue &value, bool deleted) {
            // The signal brings the new value only. The customer the sale belonged to is found by
            // its key, which covers a deletion and a sale moved to somebody else.
            if (const auto it = m_customerOf.constFind(key); it != m_customerOf.constEnd())
                m_dirty.insert(*it);
            if (deleted)
                return;
            const auto *vente = dynamic_cast<const AllVente *>(value.toRecord().get());
            if (vente && vente->type.value_or(QString()) == QLatin1String("2"))
                m_dirty.insert(vente->client.value_or(QString()));
        });
    }

    // The customers of the sales whose returns gave back another amount.
    void touchRefundsChanged(const QHash<QString, qint64> &now, Box *box, const TableAdapter<AllVente> *table)
    {
        QSet<QString> vids;
        for (auto it = now.cbegin(); it != now.cend(); ++it) {
            if (m_refunds.value(it.key(), 0) != it.value())
                vids.insert(it.key());
        }
        for (auto it = m_refunds.cbegin(); it != m_refunds.cend(); ++it) {
            if (!now.contains(it.key()))
                vids.insert(it.key());
        }
        // No table means the field places are unknown. A table exists only where there is a box,
        // so box can be used below.
        if (!table)
            return;
        const TypedBox<AllVente> ventes(box);
        for (const QString &vid : std::as_const(vids)) {
            for (const StoreKey &key : box->keysWithText(table->fieldOf(&AllVente::vid), vid)) {
                ++m_recordsRead;
                // The type is not tested: marking a customer for a sale that is not on credit
                // costs one needless calculation and changes no amount.
                if (const auto vente = ventes.get(key))
                    m_dirty.insert(vente->client.value_or(QString()));
            }
        }
    }

    // Every customer who settled: her credit sales found in one pass that
    // reads only what the allocation reads, not one look-up per customer.
    void settleEveryone(const TypedBox<AllVente> &ventes, const TableAdapter<AllVente> *table,
                        const SaleRefunds::Table &refunds)
    {
        if (!table)
            return;
        QHash<QString, qint64> paying;
        for (auto it = m_settlements.groups().cbegin(); it != m_settlements.groups().cend(); ++it) {
            // Less than one whole franc reaches no sale: 0.4 rounds to 0 and is left out, 0.5
            // rounds to 1 and counts. Settlements without a customer are left out too.
            if (const qint64 paid = wholeFrancs(m_settlements.paidBy(it.key())); !it.key().isEmpty() && paid >= 1)
                paying.insert(it.key(), paid);
        }
        if (paying.isEmpty())
            return;
        // For each customer, keys and sales in the same order: allocate answers with positions,
        // and take() uses them in both lists.
        QHash<QString, std::pair<std::vector<StoreKey>, QList<std::shared_ptr<AllVente>>>> sales;
        ventes.forEachRecordReadingWhere(
            table->fieldOf(&AllVente::type), [](QByteArrayView type) { return type == "2"; },
            [&](const StoreKey &key, const AllVente &read) {
            ++m_recordsRead;
            const QString client = read.client.value_or(QString());
            if (!paying.contains(client))
                return;
            // Copies the fields the allocation and take() use. One that allocate or its helpers
            // come to need must be added both here and to the list of fields read below.
            auto kept = std::make_shared<AllVente>();
            kept->vid = read.vid;
            kept->type = read.type;
            kept->client = read.client;
            kept->date = read.date;
            kept->montant = read.montant;
            kept->recu = read.recu;
            kept->cpar = read.cpar;
            kept->motif = read.motif;
            kept->annulation = read.annulation;
            auto &hers = sales[client];
            hers.first.push_back(key);
            hers.second.append(std::move(kept));
            },
            &AllVente::vid, &AllVente::type, &AllVente::client, &AllVente::date, &AllVente::montant, &AllVente::recu,
            &AllVente::cpar, &AllVente::motif, &AllVente::annulation);
        for (auto it = sales.cbegin(); it != sales.cend(); ++it)
            take(it.key(), it->first, it->second, paying.value(it.key()), refunds);
    }

    // Needs keys and hers of equal length and order, and the customer's former allocation already
    // withdrawn; otherwise her amounts would be added to m_settled a second time.
    void take(const QString &uid, const std::vector<StoreKey> &keys, const QList<std::shared_ptr<AllVente>> &hers,
              qint64 paid, const SaleRefunds::Table &refunds)
    {
        Customer customer;
        for (const auto &[at, taken] : allocate(hers, paid, refunds)) {
            const QString vid = hers.at(at)->vid.value_or(QString());
            customer.taken.append({vid, taken});
            customer.keys.push_back(keys[size_t(at)]);
            m_customerOf.insert(keys[size_t(at)], uid);
            // Added, not set, since two sales may carry the same vid; settleAgain takes off the
            // same amounts one by one.
            m_settled[vid] += taken;
            logged(vid);
        }
        m_customers.insert(uid, std::move(customer));
    }

    void settleAgain(const QString &uid, Box *box, const TableAdapter<AllVente> *table,
                     const SaleRefunds::Table &refunds)
    {
        // First undoes what she had, from the amounts noted then, since her sales may have changed
        // or gone in the meantime.
        if (auto it = m_customers.find(uid); it != m_customers.end()) {
            for (const auto &[vid, taken] : std::as_const(it->taken)) {
                auto at = m_settled.find(vid);
                // An entry that falls to 0 is removed, so m_settled holds just the vids with
                // something settled on them.
                if (at != m_settled.end() && (*at -= taken) == 0)
                    m_settled.erase(at);
                // Logged when withdrawn as well as when given again, so a sale that no settlement
                // reaches any more is announced too.
                logged(vid);
            }
            for (const StoreKey &key : it->keys) {
                // The key may already belong to another customer. When a sale moves from A to B
                // and B is settled first, take() has filed it under B, and undoing A must not
                // erase that, or later changes to the sale would not mark B.
                if (const auto at = m_customerOf.find(key); at != m_customerOf.end() && *at == uid)
                    m_customerOf.erase(at);
            }
            m_customers.erase(it);
        }
        const double paid = m_settlements.paidBy(uid);
        if (uid.isEmpty() || wholeFrancs(paid) < 1 || !table)
            return;
        const TypedBox<AllVente> ventes(box);
        // All her sales, whatever their type or state; allocate sorts out those that count.
        const std::vector<StoreKey> keys = box->keysWithText(table->fieldOf(&AllVente::client), uid);
        QList<std::shared_ptr<AllVente>> hers;
        hers.reserve(qsizetype(keys.size()));
        for (const StoreKey &key : keys) {
            ++m_recordsRead;
            // Appended even when null, to keep the positions equal to those in keys; allocate
            // passes over the nulls.
            hers.append(ventes.get(key));
        }
        take(uid, keys, hers, wholeFrancs(paid), refunds);
    }

    void logged(const QString &vid)
    {
        // A reader that fell this far behind reads every vid again.
        if (m_log.size() >= 100000) {
            // The end moves by one more than the entries added, so even a reader who was up to
            // date falls before the new start and is told to read all again.
            m_log.clear();
            m_logStart = ++m_logEnd;
        }
        m_log.append(vid);
        ++m_logEnd;
    }

    // A QPointer turns null when the box is destroyed, so a new box that happens to get the same
    // address is not taken for the one already followed.
    QPointer<Box> m_sales;
    QMetaObject::Connection m_watch;
    bool m_all = true;
    QSet<QString> m_dirty;
    QHash<QString, qint64> m_refunds;
    QHash<QString, Customer> m_customers;
    // Holds only the sales a settlement reached, with the customer who paid.
    QHash<StoreKey, QString> m_customerOf;
    QHash<QString, qint64> m_settled;
    QList<QString> m_log;
    quint64 m_logStart = 0;
    quint64 m_logEnd = 0;
    qint64 m_recordsRead = 0;
    // An index of its own, apart from the portfolio's: its marks are used up by this class and
    // must not be shared with another reader.
    credit_balance::OpenSettlements m_settlements{[this](const QString &uid) { m_dirty.insert(uid); },
                                                  [this] { m_all = true; }, &m_recordsRead};
};

StoreResult<CreditBalance::ResteAEncaisser> CreditBalance::ResteAEncaisser::read()
{
    auto refunds = SaleRefunds::Table::read();
    // Refunds that cannot be read are a failure here, whereas the portfolio goes on with an empty
    // table.
    if (!refunds)
        return refunds.status();
    return Kept::instance().read(refunds.value());
}

StoreResult<CreditBalance::ResteAEncaisser> CreditBalance::ResteAEncaisser::read(const QHash<QString, qint64> &refunds)
{
    // Uses the same kept state as the other read(). Refunds that differ from those of the last
    // call mark the customers concerned and enter the log, so switching between two tables settles
    // them again each time.
    return Kept::instance().read(SaleRefunds::Table(refunds));
}

quint64 CreditBalance::ResteAEncaisser::changesAt()
{
    return Kept::instance().changesAt();
}

std::optional<QList<QString>> CreditBalance::ResteAEncaisser::changedSince(quint64 from)
{
    return Kept::instance().changedSince(from);
}

qint64 CreditBalance::ResteAEncaisser::recordsRead()
{
    return Kept::instance().recordsRead();
}

// Does the same sharing out from the lists given, without touching the kept state, the boxes or
// the log.
CreditBalance::ResteAEncaisser CreditBalance::ResteAEncaisser::of(const QList<std::shared_ptr<AllVente>> &ventes,
                                                                  const QList<std::shared_ptr<AllReglement>> &reglements,
                                                                  const SaleRefunds::Table &refunds)
{
    ResteAEncaisser result;
    result.m_refunds = refunds;
    QHash<QString, double> paid;
    for (const auto &reglement : reglements) {
        if (reglement && isOpenSettlement(*reglement))
            paid[reglement->client.value_or(QString())] += settlementAmount(*reglement);
    }
    QHash<QString, QList<std::shared_ptr<AllVente>>> byClient;
    for (const auto &vente : ventes) {
        if (vente)
            byClient[vente->client.value_or(QString())].append(vente);
    }
    for (auto it = paid.cbegin(); it != paid.cend(); ++it) {
        if (it.key().isEmpty() || wholeFrancs(it.value()) < 1)
            continue;
        // A customer who paid but has no sale in the list gets an empty list here, and so no
        // allocation.
        const QList<std::shared_ptr<AllVente>> hers = byClient.value(it.key());
        for (const auto &[at, taken] : allocate(hers, wholeFrancs(it.value()), refunds))
            result.m_settledByVid[hers.at(at)->vid.value_or(QString())] += taken;
    }
    return result;
}

// Pays the oldest sales first and returns, for each one reached, its position in ventes and the
// amount taken. With 4000 paid on sales of 3000 and then 2000, the first takes 3000 and the second
// 1000. What is left once all are paid is not returned.
QList<std::pair<qsizetype, qint64>>
CreditBalance::ResteAEncaisser::allocate(const QList<std::shared_ptr<AllVente>> &ventes, qint64 paid,
                                         const SaleRefunds::Table &refunds)
{
    struct Owed {
        qint64 when = 0;
        qsizetype at = 0;
        qint64 amount = 0;
    };
    QList<Owed> sales;
    for (qsizetype i = 0; i < ventes.size(); ++i) {
        const auto &vente = ventes.at(i);
        if (!vente || vente->type.value_or(QString()) != QLatin1String("2") || venteCreditAnnulee(*vente))
            continue;
        const qint64 owed = resteVente(*vente, refunds);
        // Sales fully returned or paid on the spot owe nothing and must not use up any of the
        // settlement.
        if (owed < 1)
            continue;
        const auto when = Dates::minuteKey(vente->date.value_or(QString()));
        // A sale whose date gives no minute key gets the largest value, so it is paid after the
        // dated ones.
        sales.append(Owed{when.value_or(std::numeric_limits<qint64>::max()), i, owed});
    }
    // Stable, so that sales of the same minute keep the order of the list and the same input gives
    // the same sharing out.
    std::stable_sort(sales.begin(), sales.end(), [](const Owed &a, const Owed &b) { return a.when < b.when; });
    QList<std::pair<qsizetype, qint64>> reached;
    for (const Owed &sale : std::as_const(sales)) {
        if (paid < 1)
            break;
        const qint64 taken = std::min(paid, sale.amount);
        paid -= taken;
        reached.append({sale.at, taken});
    }
    return reached;
}

// Looked up by vid, with 0 for a sale no settlement reached.
qint64 CreditBalance::ResteAEncaisser::regle(const AllVente &vente) const
{
    return m_settledByVid.value(vente.vid.value_or(QString()), 0);
}

qint64 CreditBalance::ResteAEncaisser::partClient(const AllVente &vente) const
{
    if (vente.type.value_or(QString()) != QLatin1String("2") || venteCreditAnnulee(vente))
        return 0;
    // A balance of 3000 with 1000 settled leaves 2000. The returns are those of the snapshot while
    // the sale is the caller's, so the floor at 0 covers a sale changed since then.
    return std::max<qint64>(0, resteVente(vente, m_refunds) - regle(vente));
}

qint64 CreditBalance::ResteAEncaisser::partOrganisme(const AllVente &vente) const
{
    // The scheme's rate of what was kept.
    if (vente.type.value_or(QString()) != QLatin1String("2") || venteCreditAnnulee(vente))
        return 0;
    const qint64 refunded = m_refunds.of(vente);
    const double share = partPayeur(vente);
    // Settlements play no part in the scheme's share: only returns reduce it, and without any it
    // is just rounded and held at 0 or more.
    if (refunded <= 0)
        return std::max<qint64>(0, Money::round(share));
    return std::max<qint64>(0, Money::round(SaleMoney::shareAfterReturns(
        share, Money::readOr0(vente.montant, creditBalanceTag()), double(refunded))));
}
