#include "crm/credit/credit_balance.h"

#include "common/author_label.h"
#include "core/dates/dates.h"
#include "core/money/money.h"
#include "models/boxes.h"
#include "models/store/box.h"
#include "models/store/table_adapter.h"
#include "money/sale_money.h"
#include "money/sale_refunds.h"

#include <QHash>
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
double creditSaleBalance(const AllVente &vente, qint64 refunded)
{
    const double rest = CreditBalance::partClient(vente);
    if (refunded <= 0)
        return rest;
    // A return shares out between the customer and her payer scheme by the
    // scheme's rate, as the register refunds it: what the scheme no longer
    // covers comes off the return, the rest off what she still owes.
    const double payerBefore = CreditBalance::partPayeur(vente);
    const double payerAfter = SaleMoney::shareAfterReturns(
        payerBefore, Money::readOr0(vente.montant, creditBalanceTag()), double(refunded));
    const double hers = std::max(0.0, double(refunded) - (payerBefore - payerAfter));
    return double(Money::round(SaleRefunds::owedAfter(double(Money::round(rest)), hers)));
}

double creditSaleBalance(const AllVente &vente, const SaleRefunds::Table &refunds)
{
    return creditSaleBalance(vente, refunds.of(vente));
}

bool isCreditSaleOf(const AllVente &vente, const QString &uid)
{
    return vente.type.value_or(QString()) == QLatin1String("2") && vente.client.value_or(QString()) == uid;
}

bool isOpenSettlement(const AllReglement &reglement)
{
    return reglement.regled.value_or(QString()) == QLatin1String("0");
}

double settlementAmount(const AllReglement &reglement)
{
    return Money::readOr0(reglement.montant, creditBalanceTag());
}

qint64 wholeFrancs(double amount)
{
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
    if (!filtreAuteur || filtreAuteur->isEmpty())
        return filtre;
    filtre.active = true;
    filtre.ids = AuthorLabel::authorIdsOf(*filtreAuteur);
    return filtre;
}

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

qint64 CreditBalance::soldeClient(const QString &uid)
{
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
    return vente.mode.value_or(QString()).contains(QLatin1String("ardoise"), Qt::CaseInsensitive);
}

qint64 CreditBalance::Customer::grossDebt() const { return wholeFrancs(debt); }
qint64 CreditBalance::Customer::openSettlements() const { return wholeFrancs(open); }
qint64 CreditBalance::Customer::creditListTotal() const { return wholeFrancs(listedTotal); }

qint64 CreditBalance::Customer::reste() const
{
    return std::max<qint64>(0, solde());
}

const CreditBalance::Customer &CreditBalance::Portefeuille::of(const QString &uid) const
{
    static const Customer none;
    const auto it = customers.constFind(uid);
    return it == customers.constEnd() ? none : *it;
}

StoreResult<CreditBalance::Portefeuille> CreditBalance::portefeuille(const std::optional<QString> &filtreAuteur)
{
    auto ventes = Boxes::getVentes();
    if (!ventes)
        return ventes.status();
    auto reglements = Boxes::getReglements();
    if (!reglements)
        return reglements.status();

    const FiltreVendeur filtre = filtreVendeur(filtreAuteur);
    const SaleRefunds::Table refunds = SaleRefunds::Table::readOrEmpty();
    Portefeuille result;
    // Only the members read here are built: the sales stay in the file's bytes.
    ventes.value().forEachRecordReading(
        [&](const StoreKey &, const AllVente &record) {
        const AllVente *vente = &record;
        if (vente->type.value_or(QString()) != QLatin1String("2"))
            return;
        const bool slate = venteArdoise(*vente);
        result.anySlateSale = result.anySlateSale || slate;
        Customer &customer = result.customers[vente->client.value_or(QString())];
        const double balance = creditSaleBalance(*vente, refunds);
        customer.listedTotal += balance;
        const bool cancelled = venteCreditAnnulee(*vente);
        if (!cancelled)
            customer.debt += balance;
        if (!filtre.counts(vente->auteur.value_or(QString())))
            return;
        KindFigures &kind = customer.kinds[slate ? 1 : 0];
        ++kind.sales;
        customer.conventionSale = customer.conventionSale || vente->convention;
        if (const auto when = Dates::minuteKey(vente->date.value_or(QString())))
            kind.latest = kind.latest ? std::max(*kind.latest, *when) : *when;
        if (cancelled) {
            ++kind.cancelled;
            return;
        }
        kind.total += balance;
        },
        &AllVente::vid, &AllVente::type, &AllVente::client, &AllVente::mode, &AllVente::montant, &AllVente::recu,
        &AllVente::auteur, &AllVente::motif, &AllVente::annulation, &AllVente::date, &AllVente::cpar);
    reglements.value().box()->forEachEntry([&](const StoreKey &, const StoreValue &value) {
        const auto *reglement = dynamic_cast<const AllReglement *>(value.toRecord().get());
        if (reglement && isOpenSettlement(*reglement))
            result.customers[reglement->client.value_or(QString())].open += settlementAmount(*reglement);
    });
    return result;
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
        if (customer.creditListTotal() == 0)
            continue;
        if (customer.grossDebt() > 0)
            stats.pending += customer.openSettlements();
        stats.outstanding += customer.reste();
    }
    return stats;
}

StoreResult<CreditBalance::ResteAEncaisser> CreditBalance::ResteAEncaisser::read()
{
    auto ventes = Boxes::getVentes();
    if (!ventes)
        return ventes.status();
    auto reglements = Boxes::getReglements();
    if (!reglements)
        return reglements.status();
    auto refunds = SaleRefunds::Table::read();
    if (!refunds)
        return refunds.status();
    ResteAEncaisser result;
    result.m_refunds = refunds.value();
    QHash<QString, double> paid;
    for (const auto &reglement : reglements.value().values()) {
        if (reglement && isOpenSettlement(*reglement))
            paid[reglement->client.value_or(QString())] += settlementAmount(*reglement);
    }
    Box *box = ventes.value().box();
    const auto *table = box ? dynamic_cast<const TableAdapter<AllVente> *>(box->adapter()) : nullptr;
    for (auto it = paid.cbegin(); it != paid.cend(); ++it) {
        if (it.key().isEmpty() || wholeFrancs(it.value()) < 1)
            continue;
        QList<std::shared_ptr<AllVente>> hers;
        if (table) {
            for (const StoreKey &key : box->keysWithText(table->fieldOf(&AllVente::client), it.key()))
                hers.append(ventes.value().get(key));
        }
        result.settle(hers, wholeFrancs(it.value()));
    }
    return result;
}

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
        if (!it.key().isEmpty() && wholeFrancs(it.value()) >= 1)
            result.settle(byClient.value(it.key()), wholeFrancs(it.value()));
    }
    return result;
}

// One customer's sales, `paid` her open settlements: the oldest first.
void CreditBalance::ResteAEncaisser::settle(const QList<std::shared_ptr<AllVente>> &ventes, qint64 paid)
{
    struct Owed {
        qint64 when = 0;
        QString vid;
        qint64 amount = 0;
    };
    QList<Owed> sales;
    for (const auto &vente : ventes) {
        if (!vente || vente->type.value_or(QString()) != QLatin1String("2") || venteCreditAnnulee(*vente))
            continue;
        const qint64 owed = resteVente(*vente, m_refunds);
        if (owed < 1)
            continue;
        const auto when = Dates::minuteKey(vente->date.value_or(QString()));
        sales.append(Owed{when.value_or(std::numeric_limits<qint64>::max()), vente->vid.value_or(QString()), owed});
    }
    std::stable_sort(sales.begin(), sales.end(), [](const Owed &a, const Owed &b) { return a.when < b.when; });
    for (const Owed &sale : std::as_const(sales)) {
        if (paid < 1)
            break;
        const qint64 taken = std::min(paid, sale.amount);
        paid -= taken;
        m_settledByVid[sale.vid] += taken;
    }
}

qint64 CreditBalance::ResteAEncaisser::regle(const AllVente &vente) const
{
    return m_settledByVid.value(vente.vid.value_or(QString()), 0);
}

qint64 CreditBalance::ResteAEncaisser::partClient(const AllVente &vente) const
{
    if (vente.type.value_or(QString()) != QLatin1String("2") || venteCreditAnnulee(vente))
        return 0;
    return std::max<qint64>(0, resteVente(vente, m_refunds) - regle(vente));
}

qint64 CreditBalance::ResteAEncaisser::partOrganisme(const AllVente &vente) const
{
    // The scheme's rate of what was kept.
    if (vente.type.value_or(QString()) != QLatin1String("2") || venteCreditAnnulee(vente))
        return 0;
    const qint64 refunded = m_refunds.of(vente);
    const double share = partPayeur(vente);
    if (refunded <= 0)
        return std::max<qint64>(0, Money::round(share));
    return std::max<qint64>(0, Money::round(SaleMoney::shareAfterReturns(
        share, Money::readOr0(vente.montant, creditBalanceTag()), double(refunded))));
}
