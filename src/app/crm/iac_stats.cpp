/*
 * Works out, from sale, settlement and scheme records, which sales belong to a payer scheme, how
 * much of them the scheme covers and how much remains unsettled. A temporary index is built for
 * each calculation and matches sales by label or by client; the amounts are then summed over the
 * positions it returns. Totals across schemes also track which sales have been taken, so
 * overlapping schemes do not count one twice. Overloads without records read the boxes first and
 * then hand over to the ones that take them, which work only on their arguments.
 */
#include "crm/iac_stats.h"

#include "common/lenient_amount.h"
#include "models/boxes.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The sales that can belong to a scheme (type "2" or the flag), indexed
// once per call: by lower-cased label and, for flagged sales, by client.
class IacIndex
{
public:
    IacIndex(const QList<IacStats::Vente> &ventes, const QList<IacStats::Reglement> &reglements)
    {
        for (const IacStats::Vente &v : ventes) {
            if (!v)
                continue;
            const bool flagged = v->convention;
            if (v->type.value_or(QString()) != QLatin1String("2") && !flagged)
                continue;
            // The position refers to the filtered m_ventes, not to the caller's list, so it must
            // be taken before the append.
            const int at = int(m_ventes.size());
            m_ventes.append(v);
            const QString motif = v->motif.value_or(QString());
            if (!motif.isEmpty())
                m_byMotif[motif.toLower()].push_back(at);
            const QString client = v->client.value_or(QString());
            // Only flagged sales are reachable by client; a type "2" sale without the flag can
            // match by its label alone.
            if (flagged && !client.isEmpty())
                m_flaggedByClient[client].push_back(at);
        }
        for (const IacStats::Reglement &r : reglements) {
            // Settlements are summed per client with no link to a sale or scheme; those without a
            // client gather under the empty key.
            if (r)
                m_reglementSum[r->client.value_or(QString())] += IacStats::amountOf(r->montant);
        }
    }

    // Indexes into ventes() of the sales of the scheme, in box order.
    std::vector<int> matches(const AllConvention &c, const QSet<QString> &clients) const
    {
        std::vector<int> out;
        const QString structure = c.structure.value_or(QString()).toLower();
        // Every string contains the empty string, so without this test a scheme with no structure
        // would claim every labelled sale.
        if (!structure.isEmpty()) {
            for (auto it = m_byMotif.cbegin(); it != m_byMotif.cend(); ++it) {
                if (it.key().contains(structure))
                    out.insert(out.end(), it.value().begin(), it.value().end());
            }
        }
        for (const QString &client : clients) {
            const auto it = m_flaggedByClient.constFind(client);
            if (it != m_flaggedByClient.cend())
                out.insert(out.end(), it.value().begin(), it.value().end());
        }
        // Hash and set iteration have no fixed order, and a sale can be found by both label and
        // client. Sorting restores box order and puts duplicates side by side for unique: label
        // hits 4, 1 and client hit 4 become 1, 4.
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }

    const QList<IacStats::Vente> &ventes() const { return m_ventes; }
    // A client without settlements yields 0, the default of QHash::value.
    double reglementSumOf(const QString &client) const { return m_reglementSum.value(client); }

private:
    QList<IacStats::Vente> m_ventes;
    QHash<QString, std::vector<int>> m_byMotif;
    QHash<QString, std::vector<int>> m_flaggedByClient;
    QHash<QString, double> m_reglementSum;
};

long long iacRounded(double value)
{
    return std::llround(value); // halves away from zero
}

} // namespace

// A box that fails to open leaves its list empty, so the figures then count it as having no
// records.
IacStats::Records IacStats::Records::load()
{
    Records r;
    if (auto box = Boxes::getConventions(); box.ok())
        r.conventions = box.value().values();
    if (auto box = Boxes::getVentes(); box.ok())
        r.ventes = box.value().values();
    if (auto box = Boxes::getReglements(); box.ok())
        r.reglements = box.value().values();
    return r;
}

// Missing and unreadable amounts both become 0, so one bad record does not stop a sum.
double IacStats::amountOf(const std::optional<QString> &text)
{
    if (!text)
        return 0;
    return LenientAmount::read(*text).value_or(0);
}

// Being a set, it keeps a client who is also listed as a member from having their settlements
// added twice.
QSet<QString> IacStats::clientUidsForConvention(const AllConvention &convention)
{
    QSet<QString> out;
    if (convention.client && !convention.client->isEmpty())
        out.insert(*convention.client);
    for (const QString &m : convention.membresList())
        out.insert(m);
    return out;
}

// Applies to one sale the same rule as IacIndex, without building an index; the two must change
// together or lists and totals will disagree.
bool IacStats::venteMatchesConvention(const AllVente &vente, const AllConvention &convention)
{
    if (vente.type.value_or(QString()) != QLatin1String("2") && !vente.convention)
        return false;
    const QString motif = vente.motif.value_or(QString());
    const QString structure = convention.structure.value_or(QString());
    if (!motif.isEmpty() && !structure.isEmpty() && motif.toLower().contains(structure.toLower()))
        return true;
    const QString client = vente.client.value_or(QString());
    return vente.convention && !client.isEmpty() && clientUidsForConvention(convention).contains(client);
}

QList<IacStats::Vente> IacStats::ventesForConvention(const AllConvention &convention, const QList<Vente> &ventes)
{
    const IacIndex index(ventes, {});
    QList<Vente> out;
    for (int at : index.matches(convention, clientUidsForConvention(convention)))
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

// Looks at one scheme in isolation: a sale or client shared with another scheme counts in full for
// both, so these balances need not add up to totalSoldeAllConventions.
QMap<QString, double> IacStats::amountsForConvention(const AllConvention &convention, const Records &records)
{
    const IacIndex index(records.ventes, records.reglements);
    const QSet<QString> clients = clientUidsForConvention(convention);
    double total = 0;
    double covered = 0;
    for (int at : index.matches(convention, clients)) {
        const Vente &v = index.ventes().at(at);
        total += amountOf(v->montant);
        covered += amountOf(v->cpar);
    }
    double settled = 0;
    for (const QString &client : clients)
        settled += index.reglementSumOf(client);
    const double solde = covered - settled;
    return {{QStringLiteral("montantPriseEnCharge"), covered},
            {QStringLiteral("montantRegle"), settled},
            {QStringLiteral("solde"), solde < 0 ? 0.0 : solde},
            {QStringLiteral("totalTransactions"), total}};
}

QMap<QString, double> IacStats::amountsForConvention(const AllConvention &convention)
{
    Records records = Records::load();
    // The calculation reads only sales and settlements, the scheme being passed separately.
    records.conventions.clear();
    return amountsForConvention(convention, records);
}

long long IacStats::totalSoldeAllConventions(const Records &records)
{
    const IacIndex index(records.ventes, records.reglements);
    // Sized and indexed by positions in the filtered index, which stay the same for all schemes in
    // this call.
    std::vector<char> saleCounted(size_t(index.ventes().size()), 0);
    QSet<QString> clientCounted;
    double sum = 0;
    for (const Convention &c : records.conventions) {
        if (!c)
            continue;
        const QSet<QString> clients = clientUidsForConvention(*c);
        double covered = 0;
        for (int at : index.matches(*c, clients)) {
            // The first scheme in list order takes a shared sale; later ones skip it. The same
            // goes for a shared client's settlements below.
            if (saleCounted[size_t(at)])
                continue;
            saleCounted[size_t(at)] = 1;
            covered += amountOf(index.ventes().at(at)->cpar);
        }
        double settled = 0;
        for (const QString &client : clients) {
            if (clientCounted.contains(client))
                continue;
            clientCounted.insert(client);
            settled += index.reglementSumOf(client);
        }
        // Clamped per scheme, so an overpaid one does not reduce what others owe: balances of 3000
        // and -1000 add up to 3000, not 2000.
        if (covered > settled)
            sum += covered - settled;
    }
    // Rounding once at the end keeps fractions of single amounts from building up an error.
    return iacRounded(sum);
}

long long IacStats::totalSoldeAllConventions()
{
    return totalSoldeAllConventions(Records::load());
}

// A sale whose date is missing, empty or unreadable belongs to no period.
bool IacStats::saleInPeriod(const AllVente &vente, int period, const QDateTime &now)
{
    const QString text = vente.date.value_or(QString());
    if (text.isEmpty())
        return false;
    const std::optional<QDateTime> when = Boxes::parseDateSafely(text);
    if (!when)
        return false;
    return Boxes::isInPeriod(period, *when, now);
}

long long IacStats::priseEnChargeForPeriod(int period, const Records &records, const QDateTime &now)
{
    if (period < 0 || period > 4)
        return 0;
    const IacIndex index(records.ventes, {});
    std::vector<char> saleSeen(size_t(index.ventes().size()), 0);
    double sum = 0;
    for (const Convention &c : records.conventions) {
        if (!c)
            continue;
        const double rate = c->prisencharge.value_or(0);
        for (int at : index.matches(*c, clientUidsForConvention(*c))) {
            if (saleSeen[size_t(at)])
                continue;
            // Marked before the date test, which does not depend on the scheme, so a sale outside
            // the period is not tested again.
            saleSeen[size_t(at)] = 1;
            const Vente &v = index.ventes().at(at);
            if (!saleInPeriod(*v, period, now))
                continue;
            const double cpar = amountOf(v->cpar);
            // The recorded share wins; only when it is zero, negative or unreadable is it derived
            // from the rate of the first matching scheme. A sale of 10000 at 80 percent then adds
            // 8000.
            if (cpar > 0)
                sum += cpar;
            else if (rate > 0)
                sum += amountOf(v->montant) * rate / 100.0;
        }
    }
    return iacRounded(sum);
}

long long IacStats::priseEnChargeForPeriod(int period)
{
    // Repeats the range check so that an invalid period returns before any box is read.
    if (period < 0 || period > 4)
        return 0;
    return priseEnChargeForPeriod(period, Records::load(), Boxes::currentMoment());
}
