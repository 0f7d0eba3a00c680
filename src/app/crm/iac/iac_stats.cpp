/*
 * Works out which sales and settlements belong to a payer scheme and sums what the payer covers,
 * has paid and still owes. A sale belongs by its label, which must contain the scheme's structure
 * name, or by its flag together with one of the scheme's clients. Figures taken from Records go
 * through IacIndex, built anew for each call, while the live figures apply the same rule to the
 * shared CrmIndexes. Sums stay in double, and the two totals over all schemes are rounded once at
 * the end.
 */
#include "crm/iac/iac_stats.h"

#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "core/money/money.h"
#include "crm/crm_indexes.h"
#include "models/boxes.h"
#include "money/sale_money.h"
#include "money/sale_returns.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The scheme's client (when set), then its members, in that order.
template <class Fn>
void iacVisitClients(const AllConvention &c, Fn &&visit)
{
    // The same id can come up twice, as client and as member; both users of this walk skip repeats
    // themselves.
    if (c.client && !c.client->isEmpty())
        visit(*c.client);
    for (const QString &m : c.membresList())
        visit(m);
}

// std::unique drops neighbours only, hence the sort before it. A sale found both by label and by
// client is then counted once, and positions come out in ascending order, which is the box order.
template <class T>
void iacSortUnique(std::vector<T> &items)
{
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
}

// The sales that can belong to a scheme (type "2" or the flag), indexed
// once per call: by lower-cased label and, with the settlements, by client,
// so that a scheme costs one look-up per client of it.
class IacIndex
{
public:
    IacIndex(const QList<IacStats::Vente> &ventes, const QList<IacStats::Reglement> &reglements)
    {
        m_ventes.reserve(ventes.size());
        m_clients.reserve(ventes.size() / 2 + reglements.size());
        // Labels repeat: each distinct one is lower-cased once.
        QHash<QString, std::vector<int>> byRawMotif;
        for (const IacStats::Vente &v : ventes) {
            if (!v)
                continue;
            const bool flagged = v->convention;
            // Sales dropped here take no position, so a scheme can never reach them later.
            if (v->type.value_or(QString()) != QLatin1String("2") && !flagged)
                continue;
            // This is the position in m_ventes, not in the given list: if the first given sale is
            // skipped, the second gets 0. Results of matches() must therefore be resolved through
            // ventes().
            const int at = int(m_ventes.size());
            m_ventes.append(v);
            if (v->motif && !v->motif->isEmpty())
                byRawMotif[*v->motif].push_back(at);
            const QString client = v->client.value_or(QString());
            // A type "2" sale without the flag is not filed by client; its label is the one way to
            // reach it.
            if (flagged && !client.isEmpty())
                m_clients[client].flagged.push_back(at);
        }
        // Labels that differ in case alone merge into one list here. The hash order they arrive in
        // does not matter, as matches() sorts its result.
        for (auto it = byRawMotif.cbegin(); it != byRawMotif.cend(); ++it) {
            std::vector<int> &into = m_byMotif[it.key().toLower()];
            into.insert(into.end(), it.value().begin(), it.value().end());
        }
        for (const IacStats::Reglement &r : reglements) {
            // A client with settlements but no flagged sale gets an entry too, so its payments
            // still count for its scheme.
            if (r)
                m_clients[r->client.value_or(QString())].settled += Money::readOr0(r->montant, QStringLiteral("[IAC]"));
        }
    }

    // Indexes into ventes() of the sales of the scheme, in box order, and
    // the settlements of its clients. `scheme` numbers the calls (a client
    // listed twice in one scheme counts once); with `settledOnce` a client
    // already counted by an earlier scheme adds no settlement.
    std::vector<int> matches(const AllConvention &c, int scheme, double *settled, bool settledOnce)
    {
        std::vector<int> out;
        const QString structure = c.structure.value_or(QString()).toLower();
        // Every text contains the empty string, so without this test a scheme with no structure
        // name would claim each labelled sale.
        if (!structure.isEmpty()) {
            for (auto it = m_byMotif.cbegin(); it != m_byMotif.cend(); ++it) {
                if (it.key().contains(structure))
                    out.insert(out.end(), it.value().begin(), it.value().end());
            }
        }
        auto visit = [&](const QString &id) {
            const auto it = m_clients.find(id);
            // The entry remembers the last scheme number that visited it. Calls on one index must
            // therefore use different numbers, or the second call would pass over clients the
            // first one saw.
            if (it == m_clients.end() || it->seenBy == scheme)
                return;
            it->seenBy = scheme;
            out.insert(out.end(), it->flagged.begin(), it->flagged.end());
            // With settledOnce, a client of two schemes who settled 5000 gives 5000 to the first
            // scheme visited and nothing to the second.
            if (settled && !(settledOnce && it->settledCounted))
                *settled += it->settled;
            it->settledCounted = true;
        };
        iacVisitClients(c, visit);
        iacSortUnique(out);
        return out;
    }

    const QList<IacStats::Vente> &ventes() const { return m_ventes; }

private:
    struct Client {
        std::vector<int> flagged;
        double settled = 0;
        // Scheme numbers start at 0, so -1 means not visited yet.
        int seenBy = -1;
        bool settledCounted = false;
    };
    QList<IacStats::Vente> m_ventes;
    QHash<QString, std::vector<int>> m_byMotif;
    QHash<QString, Client> m_clients;
};

// The day of a stored "yyyy-MM-dd[ ...]" text without the general reader,
// which a busy shop would run once per payer sale; any other text (ISO
// with a zone, day first) goes through the general reader.
std::optional<QDate> iacQuickDay(const QString &text)
{
    // The length test comes first, which keeps at(4), at(7) and at(10) within the text.
    // "2024-03-05 10:20" passes, while "2024-03-05T10:20" is left to the general reader because of
    // its "T".
    if (text.size() < 10 || (text.size() > 10 && text.at(10) != QLatin1Char(' ')) || text.at(4) != QLatin1Char('-')
        || text.at(7) != QLatin1Char('-'))
        return std::nullopt;
    int parts[3] = {0, 0, 0};
    const int starts[3] = {0, 5, 8};
    const int lengths[3] = {4, 2, 2};
    for (int p = 0; p < 3; ++p) {
        for (int i = 0; i < lengths[p]; ++i) {
            const QChar c = text.at(starts[p] + i);
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
            // Digits build up from the left: "2024" goes 2, 20, 202, 2024.
            parts[p] = parts[p] * 10 + (c.unicode() - '0');
        }
    }
    const QDate day(parts[0], parts[1], parts[2]);
    // Digits in the right places can still name no day, such as 2024-02-30; the caller then tries
    // the general reader.
    return day.isValid() ? std::optional<QDate>(day) : std::nullopt;
}

long long iacRounded(double value)
{
    return std::llround(value); // halves away from zero
}

// The scheme's share as the sale stores it, once its returns came back.
double iacStoredShare(const AllVente &v, const QHash<QString, qint64> &returned)
{
    // Unlike coveredShare, this has no fallback to the scheme's percentage. A sale with no entry
    // in `returned` counts as having no returns.
    return SaleMoney::shareAfterReturns(Money::readOr0(v.cpar, QStringLiteral("[IAC]")),
                                        Money::readOr0(v.montant, QStringLiteral("[IAC]")),
                                        double(returned.value(v.vid.value_or(QString()), 0)));
}

} // namespace

IacStats::Records IacStats::Records::load()
{
    // A box that does not open leaves its list empty, and the figures are then computed from the
    // rest without an error.
    Records r;
    if (auto box = Boxes::getConventions(); box.ok())
        r.conventions = box.value().values();
    if (auto box = Boxes::getVentes(); box.ok())
        r.ventes = box.value().values();
    if (auto box = Boxes::getReglements(); box.ok())
        r.reglements = box.value().values();
    r.returned = SaleReturns::read();
    return r;
}

double IacStats::coveredShare(const AllVente &vente, std::optional<double> prisencharge, double returned)
{
    const double montant = Money::readOr0(vente.montant, QStringLiteral("[IAC]"));
    const double cpar = Money::readOr0(vente.cpar, QStringLiteral("[IAC]"));
    // For an amount of 10000 at 80 percent, a stored `cpar` of 7500 gives 7500, and a missing one
    // gives 10000 * 80 / 100 = 8000.
    const double share = cpar > 0 ? cpar : montant * Money::percentWithin(prisencharge.value_or(0)) / 100.0;
    return SaleMoney::shareAfterReturns(share, montant, returned);
}

QSet<QString> IacStats::clientUidsForConvention(const AllConvention &convention)
{
    QSet<QString> out;
    if (convention.client && !convention.client->isEmpty())
        out.insert(*convention.client);
    for (const QString &m : convention.membresList())
        out.insert(m);
    return out;
}

// The one-sale form of the rule that IacIndex and iacLiveMatches apply in bulk. A change to the
// rule has to be made in all three, or lists and figures will disagree.
bool IacStats::venteMatchesConvention(const AllVente &vente, const AllConvention &convention)
{
    if (vente.type.value_or(QString()) != QLatin1String("2") && !vente.convention)
        return false;
    const QString motif = vente.motif.value_or(QString());
    const QString structure = convention.structure.value_or(QString());
    // Containment, not equality: the label "Vente avec IAC: Alpha" belongs to a scheme whose
    // structure is "alpha".
    if (!motif.isEmpty() && !structure.isEmpty() && motif.toLower().contains(structure.toLower()))
        return true;
    const QString client = vente.client.value_or(QString());
    return vente.convention && !client.isEmpty() && clientUidsForConvention(convention).contains(client);
}

QList<IacStats::Vente> IacStats::ventesForConvention(const AllConvention &convention, const QList<Vente> &ventes)
{
    // Only sales are wanted, so the index gets no settlements and matches() no sum to fill. A
    // single call needs no more than the number 0.
    IacIndex index(ventes, {});
    QList<Vente> out;
    for (int at : index.matches(convention, 0, nullptr, false))
        out.append(index.ventes().at(at));
    return out;
}

QList<IacStats::Vente> IacStats::ventesForConvention(const AllConvention &convention)
{
    QList<Vente> ventes;
    if (auto box = Boxes::getVentes(); box.ok())
        ventes = box.value().values();
    return ventesForConvention(convention, ventes);
}

QMap<QString, double> IacStats::amountsForConvention(const AllConvention &convention, const Records &records)
{
    IacIndex index(records.ventes, records.reglements);
    double total = 0;
    double covered = 0;
    double settled = 0;
    // The range expression runs once before the first pass, so `settled` is already complete when
    // the loop starts.
    for (int at : index.matches(convention, 0, &settled, false)) {
        const Vente &v = index.ventes().at(at);
        total += Money::readOr0(v->montant, QStringLiteral("[IAC]"));
        covered += iacStoredShare(*v, records.returned);
    }
    // Covered 8000 and settled 5000 leave 3000. With 9000 settled the balance shows 0, while
    // "montantRegle" still shows 9000.
    const double solde = covered - settled;
    return {{QStringLiteral("montantPriseEnCharge"), covered},
            {QStringLiteral("montantRegle"), settled},
            {QStringLiteral("solde"), solde < 0 ? 0.0 : solde},
            {QStringLiteral("totalTransactions"), total}};
}

namespace {

// The scheme's sales (by label, or flagged for one of its clients) and the
// settlements of its clients, each client counted once.
std::vector<StoreKey> iacLiveMatches(const AllConvention &c, double *settled)
{
    const CrmIndexes::SalesIndex &sales = CrmIndexes::SalesIndex::instance();
    std::vector<StoreKey> out;
    const QString structure = c.structure.value_or(QString()).toLower();
    if (!structure.isEmpty()) {
        const QHash<QString, CrmIndexes::SalesIndex::Keys> &byMotif = sales.candidatesByMotif();
        for (auto it = byMotif.cbegin(); it != byMotif.cend(); ++it)
            if (it.key().contains(structure))
                out.insert(out.end(), it->begin(), it->end());
    }
    // Repeated keys would be removed by iacSortUnique, but a client met twice would add its
    // settlements twice, so ids are checked before the sum.
    QSet<QString> seen;
    const CrmIndexes::SettlementsIndex *settlements = settled ? &CrmIndexes::SettlementsIndex::instance() : nullptr;
    auto visit = [&](const QString &id) {
        if (seen.contains(id))
            return;
        seen.insert(id);
        // The index lists a client's sales whether flagged or not, and the flag is needed for a
        // match by client.
        for (const StoreKey &key : sales.keysOf(id))
            if (sales.entry(key)->convention)
                out.push_back(key);
        if (settlements)
            *settled += settlements->sumOf(id);
    };
    iacVisitClients(c, visit);
    iacSortUnique(out);
    return out;
}

} // namespace

QMap<QString, double> IacStats::liveAmountsForConvention(const AllConvention &convention,
                                                         const QHash<QString, qint64> &returned)
{
    const CrmIndexes::SalesIndex &sales = CrmIndexes::SalesIndex::instance();
    double total = 0;
    double covered = 0;
    double settled = 0;
    for (const StoreKey &key : iacLiveMatches(convention, &settled)) {
        const CrmIndexes::SaleEntry *sale = sales.entry(key);
        total += sale->amount;
        covered += SaleMoney::shareAfterReturns(sale->cpar, sale->amount, double(returned.value(sale->vid, 0)));
    }
    const double solde = covered - settled;
    return {{QStringLiteral("montantPriseEnCharge"), covered},
            {QStringLiteral("montantRegle"), settled},
            {QStringLiteral("solde"), solde < 0 ? 0.0 : solde},
            {QStringLiteral("totalTransactions"), total}};
}

std::vector<StoreKey> IacStats::liveVenteKeysForConvention(const AllConvention &convention)
{
    // A null sum also keeps the settlements index out of the call.
    return iacLiveMatches(convention, nullptr);
}

QMap<QString, double> IacStats::amountsForConvention(const AllConvention &convention)
{
    Records records = Records::load();
    // The scheme is given by the caller, and the overload below reads just the sales, settlements
    // and returns.
    records.conventions.clear();
    return amountsForConvention(convention, records);
}

long long IacStats::totalSoldeAllConventions(const Records &records)
{
    IacIndex index(records.ventes, records.reglements);
    // One index serves all schemes, so a position means the same sale throughout and these marks
    // hold from one scheme to the next.
    std::vector<char> saleCounted(size_t(index.ventes().size()), 0);
    double sum = 0;
    int scheme = 0;
    for (const Convention &c : records.conventions) {
        if (!c)
            continue;
        double settled = 0;
        double covered = 0;
        for (int at : index.matches(*c, scheme++, &settled, true)) {
            if (saleCounted[size_t(at)])
                continue;
            saleCounted[size_t(at)] = 1;
            covered += iacStoredShare(*index.ventes().at(at), records.returned);
        }
        // A surplus is dropped, not carried over: a scheme settled 2000 beyond its share adds 0
        // and does not lower the 3000 another one owes.
        if (covered > settled)
            sum += covered - settled;
    }
    return iacRounded(sum);
}

long long IacStats::totalSoldeAllConventions()
{
    return totalSoldeAllConventions(Records::load());
}

bool IacStats::saleInPeriod(const AllVente &vente, int period, const QDateTime &now)
{
    const QString text = vente.date.value_or(QString());
    if (text.isEmpty())
        return false;
    // The day is passed at midnight, so an hour in such a text plays no part.
    if (const std::optional<QDate> day = iacQuickDay(text))
        return Boxes::isInPeriod(period, QDateTime(*day, QTime(0, 0)), now);
    const std::optional<QDateTime> when = Dates::read(text);
    if (!when)
        return false;
    return Boxes::isInPeriod(period, *when, now);
}

long long IacStats::priseEnChargeForPeriod(int period, const Records &records, const QDateTime &now)
{
    if (period < 0 || period > 4)
        return 0;
    IacIndex index(records.ventes, {});
    std::vector<char> saleSeen(size_t(index.ventes().size()), 0);
    double sum = 0;
    int scheme = 0;
    for (const Convention &c : records.conventions) {
        if (!c)
            continue;
        const double rate = c->prisencharge.value_or(0);
        for (int at : index.matches(*c, scheme++, nullptr, false)) {
            if (saleSeen[size_t(at)])
                continue;
            // Marked before the period test, as the date does not depend on the scheme. Without a
            // stored `cpar`, a sale of two schemes at 80 and 50 percent is valued at the rate of
            // whichever comes first in the list.
            saleSeen[size_t(at)] = 1;
            const Vente &v = index.ventes().at(at);
            if (!saleInPeriod(*v, period, now))
                continue;
            sum += coveredShare(*v, rate, double(records.returned.value(v->vid.value_or(QString()), 0)));
        }
    }
    return iacRounded(sum);
}

long long IacStats::priseEnChargeForPeriod(int period)
{
    // Tested here as well, so that an unknown period costs no reading of the boxes.
    if (period < 0 || period > 4)
        return 0;
    return priseEnChargeForPeriod(period, Records::load(), Clock::now());
}
