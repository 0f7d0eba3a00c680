/*
 * Works out what customers owe from the stored credit sales and settlements. Small predicates
 * decide which records count, the sums run in double, and wholeFrancs rounds them at the end. The
 * per-customer functions scan a whole box at each call and answer 0 when it can't be read, while
 * computePortefeuilleStats gathers totals per customer in hashes first and passes a read failure
 * on to its caller. Both ways use the same predicates, so a change to one of these moves the
 * single balances and the portfolio together.
 */
#include "crm/credit_balance.h"

#include "common/lenient_amount.h"
#include "models/boxes.h"

#include <QHash>
#include <cmath>

namespace {

const QString &creditBalanceTag()
{
    static const QString tag = QStringLiteral("[CreditBalance]");
    return tag;
}

double creditSaleBalance(const AllVente &vente)
{
    // A sale of "1500.0" with "500" received leaves 1000. A missing field is read as an empty
    // text, and more received than due gives a negative balance that lowers the customer's sum.
    return LenientAmount::readOrZero(vente.montant.value_or(QString()), creditBalanceTag())
        - LenientAmount::readOrZero(vente.recu.value_or(QString()), creditBalanceTag());
}

bool isCreditSaleOf(const AllVente &vente, const QString &uid)
{
    return vente.type.value_or(QString()) == QLatin1String("2") && vente.client.value_or(QString()) == uid;
}

bool creditSaleCounts(const AllVente &vente, const std::optional<QString> &filtreAuteur)
{
    // A missing filter and an empty one both let every author through.
    if (filtreAuteur && !filtreAuteur->isEmpty() && vente.auteur.value_or(QString()) != *filtreAuteur)
        return false;
    return !CreditBalance::venteCreditAnnulee(vente);
}

bool isOpenSettlement(const AllReglement &reglement)
{
    return reglement.regled.value_or(QString()) == QLatin1String("0");
}

double settlementAmount(const AllReglement &reglement)
{
    return LenientAmount::readOrZero(reglement.montant.value_or(QString()), creditBalanceTag());
}

qint64 wholeFrancs(double amount)
{
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. NaN and infinity become 0
    // because llround has no defined result for them.
    return std::isfinite(amount) ? qint64(std::llround(amount)) : 0;
}

} // namespace

bool CreditBalance::venteCreditAnnulee(const AllVente &vente)
{
    // A search for the stem, so "Annulée" and "ANNULATION client" both count as cancelled.
    return vente.motif.value_or(QString()).toLower().contains(QLatin1String("annul"));
}

qint64 CreditBalance::detteBruteDepuisVentes(const QString &uid, const std::optional<QString> &filtreAuteur)
{
    if (uid.isEmpty())
        return 0;
    auto ventes = Boxes::getVentes();
    // An unreadable box gives 0, which the caller can't tell from a customer without debt.
    if (!ventes)
        return 0;
    // Rounded once, after the loop: three balances of 0.4 make 1.2 and so 1, where rounding each
    // would give 0.
    double sum = 0;
    for (const auto &vente : ventes.value().values()) {
        if (vente && isCreditSaleOf(*vente, uid) && creditSaleCounts(*vente, filtreAuteur))
            sum += creditSaleBalance(*vente);
    }
    return wholeFrancs(sum);
}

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

qint64 CreditBalance::resteAPayer(const QString &uid, const std::optional<QString> &filtreAuteur)
{
    // The author filter narrows the debt but not the settlements. With a filter, a debt of 3000
    // against open settlements of 5000 gives 0, not -2000.
    const qint64 reste = detteBruteDepuisVentes(uid, filtreAuteur) - sumReglementsOuverts(uid);
    return reste >= 1 ? reste : 0;
}

StoreResult<CreditBalance::PortefeuilleStats>
CreditBalance::computePortefeuilleStats(const std::optional<QString> &filtreAuteur)
{
    auto users = Boxes::getUsers();
    if (!users)
        return users.status();
    auto ventes = Boxes::getVentes();
    if (!ventes)
        return ventes.status();
    auto reglements = Boxes::getReglements();
    if (!reglements)
        return reglements.status();

    // Per customer: the credit total that puts a user on the credit list
    // (every credit sale, as Boxes::getCreditbyUser counts it) and the debt
    // of the sales that count here.
    QHash<QString, double> listedTotal;
    QHash<QString, double> debt;
    for (const auto &vente : ventes.value().values()) {
        if (!vente || vente->type.value_or(QString()) != QLatin1String("2"))
            continue;
        const QString client = vente->client.value_or(QString());
        const double balance = creditSaleBalance(*vente);
        // Cancelled sales and those of other authors still count here, since this total only
        // decides whether the customer is listed.
        listedTotal[client] += balance;
        if (creditSaleCounts(*vente, filtreAuteur))
            debt[client] += balance;
    }
    QHash<QString, double> open;
    for (const auto &reglement : reglements.value().values()) {
        // Settlements without a client gather under the empty key, which the user loop below never
        // looks up.
        if (reglement && isOpenSettlement(*reglement))
            open[reglement->client.value_or(QString())] += settlementAmount(*reglement);
    }

    PortefeuilleStats stats;
    const auto userList = users.value().values();
    // The credit list runs from the last user to the first.
    for (auto it = userList.crbegin(); it != userList.crend(); ++it) {
        const auto &user = *it;
        if (!user)
            continue;
        const QString uid = user->uid.value_or(QString());
        // A listed total that rounds to 0 leaves the user out, even if the filtered debt is
        // positive.
        if (uid.isEmpty() || wholeFrancs(listedTotal.value(uid)) == 0)
            continue;
        const qint64 d = wholeFrancs(debt.value(uid));
        if (d <= 0)
            continue;
        const qint64 s = wholeFrancs(open.value(uid));
        stats.pending += s;
        // The floor applies per customer. Debts of 5000 and 3000 with open settlements of 6000 and
        // 1000 give 2000 outstanding and 7000 pending; subtracting the totals would give 1000, as
        // one customer's surplus would hide another's debt.
        if (d - s >= 1)
            stats.outstanding += d - s;
    }
    return stats;
}
