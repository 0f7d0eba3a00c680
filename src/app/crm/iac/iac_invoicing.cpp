/*
 * Turns a payer scheme's sales into an invoice: finds those no invoice names yet, works out the
 * covered part of each, and stores the result with its item lines. An invoice's comma-joined sale
 * ids are the link both ways: store writes them, and facturedVenteIds reads them back so that
 * unfactured can leave those sales out. The month functions narrow that set by date, and the
 * wording commentFor writes is what monthlyFactureAlreadyExists looks for. No result is kept
 * between calls, so a caller needing the same set twice passes it along.
 */
#include "crm/iac/iac_invoicing.h"

#include "common/session/session.h"
#include "core/money/money.h"
#include "crm/contact/contact_book.h"
#include "crm/facture/facture_common.h"
#include "crm/iac/iac_stats.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "money/sale_money.h"
#include "money/sale_returns.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/facture_items_storage.h"
#include "services/stock/retour_service.h"

#include <algorithm>
#include <cmath>

namespace IacInvoicing {

namespace {

// A NaN or infinite amount counts as 0, so one bad figure cannot spoil a whole sum.
qint64 iiRound(double value)
{
    return std::isfinite(value) ? qint64(std::llround(value)) : 0; // halves away from zero
}

QString iiText(const std::optional<QString> &value) { return value.value_or(QString()); }

// Fifteen significant digits hide binary rounding noise in the log: 0.1 + 0.2 prints as 0.3.
QString iiNumber(double value) { return QString::number(value, 'g', 15); }

} // namespace

// Splits a sale in the ratio of its covered part to its total. With a total of 10000 and 8000
// covered the proportion is 0.8, so a tax of 1800 gives 1440. A total of 0 gives a proportion of 0
// instead of a division by zero, and so no subtotal or tax.
SaleShare shareOf(const AllVente &vente, std::optional<double> prisencharge, double returned)
{
    SaleShare share;
    share.total = Money::readOr0(vente.montant, QStringLiteral("[IAC]"));
    share.covered = IacStats::coveredShare(vente, prisencharge, returned);
    share.proportion = share.total > 0 ? share.covered / share.total : 0;
    share.subtotal = Money::readOr0(vente.subtotal, QStringLiteral("[IAC]")) * share.proportion;
    share.tva = Money::readOr0(vente.tva_amount, QStringLiteral("[IAC]")) * share.proportion;
    return share;
}

// A sale without a recorded return gives 0.
double returnedOf(const AllVente &vente, const Returned &returned)
{
    return double(returned.value(vente.vid.value_or(QString()), 0));
}

// Each sale is rounded before it is added, so the sum matches the rounded figures of the single
// sales: two sales billed 100.5 make 101 + 101 = 202, not 201. The three sums are rounded
// separately, so subtotal and tax need not add up exactly to the amount. `trace` logs the working
// for each sale.
Amounts amountsFor(const QList<Vente> &ventes, std::optional<double> prisencharge, const Returned &returned, bool trace)
{
    Amounts sums;
    for (const Vente &v : ventes) {
        if (!v)
            continue;
        const SaleShare share = shareOf(*v, prisencharge, returnedOf(*v, returned));
        sums.montant += iiRound(share.billed());
        sums.subtotal += iiRound(share.subtotal);
        sums.tva += iiRound(share.tva);
        if (trace)
            Log::write(QStringLiteral("📋 [IAC Detail] Transaction ") + iiText(v->vid) + QStringLiteral(": montantTotal=")
                       + iiNumber(share.total) + QStringLiteral(", taux=") + iiNumber(prisencharge.value_or(0))
                       + QStringLiteral("%, montantPriseEnCharge=") + iiNumber(share.covered)
                       + QStringLiteral(", montantNonPriseEnCharge=") + iiNumber(share.total - share.covered)
                       + QStringLiteral(", montantFacture=") + iiNumber(share.billed()) + QStringLiteral(", proportion=")
                       + iiNumber(share.proportion));
    }
    return sums;
}

// Gathers the sale ids of every stored invoice, whatever its scheme or state, so a sale on a
// proforma or on another scheme's invoice counts as invoiced too. If the box cannot be read the
// set is empty.
QSet<QString> facturedVenteIds()
{
    QSet<QString> ids;
    if (auto box = Boxes::getFactures(); box.ok())
        for (const Facture &f : box.value().values())
            if (f)
                for (const QString &id : FactureItemsStorage::splitVids(iiText(f->vid)))
                    ids.insert(id);
    return ids;
}

// The sale's id is trimmed before the comparison, so stray spaces do not make it look uninvoiced.
// Null sales are dropped, which callers rely on when they dereference the result.
QList<Vente> unfactured(const QList<Vente> &ventes, const QSet<QString> &invoiced)
{
    QList<Vente> out;
    for (const Vente &v : ventes)
        if (v && !invoiced.contains(iiText(v->vid).trimmed()))
            out.append(v);
    return out;
}

std::optional<QDateTime> transactionDate(const AllVente &vente)
{
    return SaleMoney::date(vente);
}

// A sale whose date cannot be read belongs to no month; it is absent from the monthly lists, and
// countsByMonth leaves it out in the same way.
bool isTransactionInMonth(const AllVente &vente, int year, int month)
{
    const std::optional<QDateTime> when = transactionDate(vente);
    return when && when->date().year() == year && when->date().month() == month;
}

QList<Vente> unfacturedTransactionsForMonth(const QList<Vente> &ventes, const QSet<QString> &invoiced, int year, int month)
{
    QList<Vente> out;
    for (const Vente &v : unfactured(ventes, invoiced))
        if (isTransactionInMonth(*v, year, month))
            out.append(v);
    return out;
}

// Keyed by year * 100 + month, so December 2024 is 202412. The monthly dialog builds the same key
// to read the counts, and the two must change together.
QHash<int, int> countsByMonth(const QList<Vente> &ventes)
{
    QHash<int, int> counts;
    for (const Vente &v : ventes)
        if (v)
            if (const std::optional<QDateTime> when = transactionDate(*v))
                ++counts[when->date().year() * 100 + when->date().month()];
    return counts;
}

// This text is stored in invoice comments and searched for later, so a new wording would stop the
// earlier monthly invoices from being recognised. A month outside 1 to 12 falls back to digits,
// such as "13/2025", and does not index past the table.
QString formatMonthYearLabel(int year, int month)
{
    static const char *const names[] = {"janvier", "février", "mars",      "avril",   "mai",      "juin",
                                        "juillet", "août",    "septembre", "octobre", "novembre", "décembre"};
    if (month < 1 || month > 12)
        return QString::number(month) + QLatin1Char('/') + QString::number(year);
    return QString::fromUtf8(names[month - 1]) + QLatin1Char(' ') + QString::number(year);
}

// Newest first, the current month at index 0, each entry on day 1. For 15 January 2025 the list
// runs from 1 January 2025 through 1 December 2024 to 1 February 2023.
QList<QDate> recentMonths(const QDate &today)
{
    QList<QDate> months;
    const QDate first(today.year(), today.month(), 1);
    for (int i = 0; i < 24; ++i)
        months.append(first.addMonths(-i));
    return months;
}

// Nothing but the comment marks an invoice as monthly, so it must contain both "mensuelle" and the
// month's label, compared in lower case. A null invoice reads as an empty comment and does not
// match.
bool monthlyFactureAlreadyExists(const QList<Facture> &factures, int year, int month)
{
    const QString label = formatMonthYearLabel(year, month).toLower();
    for (const Facture &f : factures) {
        const QString comment = iiText(f ? f->commentaire : std::nullopt).toLower();
        if (comment.contains(QLatin1String("mensuelle")) && comment.contains(label))
            return true;
    }
    return false;
}

// An empty scheme id returns nothing, so invoices that carry no convention are never taken for a
// scheme's own.
QList<Facture> facturesOfScheme(const QString &convid)
{
    QList<Facture> out;
    if (convid.isEmpty())
        return out;
    if (auto box = Boxes::getFactures(); box.ok())
        for (const Facture &f : box.value().values())
            if (f && !f->convention.isEmpty() && f->convention == convid)
                out.append(f);
    ContactBook::sortNewestFirst(out);
    return out;
}

// When two sales carry the same id, the first one read is kept.
QHash<QString, Vente> ventesById()
{
    QHash<QString, Vente> byId;
    if (auto box = Boxes::getVentes(); box.ok())
        for (const Vente &v : box.value().values())
            if (v && v->vid && !byId.contains(*v->vid))
                byId.insert(*v->vid, v);
    return byId;
}

// Adds up the covered share of each sale still found, at the rate passed in and not one stored
// with the invoice. The sum is not rounded here; the caller does that for display.
double cardAmount(const AllFacture &facture, std::optional<double> prisencharge, const QHash<QString, Vente> &ventes,
                  const Returned &returned)
{
    double amount = 0;
    for (const QString &id : FactureItemsStorage::splitVids(iiText(facture.vid))) {
        const Vente v = ventes.value(id);
        if (!v) {
            Log::write(QStringLiteral("⚠️ [Facture Card] Vente non trouvée: ") + id);
            continue;
        }
        amount += IacStats::coveredShare(*v, prisencharge, returnedOf(*v, returned));
    }
    // A sum of 0 also falls through to the invoice's own amount, even when its sales were found.
    if (amount > 0)
        return amount;
    // No sale of it left here: what the invoice itself bills.
    const double montant = Money::readOr0(facture.montant, QStringLiteral("[IAC]"));
    if (montant <= 0)
        Log::write(QStringLiteral("⚠️ [Facture Card] Montant facture est 0 ou invalide: ") + iiText(facture.montant)
                   + QStringLiteral(", vid: ") + iiText(facture.vid));
    return montant;
}

// With a month label this gives, for three sales, "Facture IAC mensuelle - mars 2025 - <structure>
// (3 transactions)". The structure is joined on and not passed through arg, so a percent sign in
// it stays as it is.
QString commentFor(const QString &structure, int count, const std::optional<QString> &monthLabel)
{
    const QString counted = QStringLiteral(" (%1 transaction%2)").arg(count).arg(count > 1 ? QStringLiteral("s") : QString());
    if (monthLabel)
        return QStringLiteral("Facture IAC mensuelle - ") + *monthLabel + QStringLiteral(" - ") + structure + counted;
    return QStringLiteral("Facture IAC - ") + structure + counted;
}

// Tries the scheme's own client, then its first member, then the client of the first sale found.
// Empty text means that none applied, and store then refuses the invoice.
QString clientFor(const AllConvention &scheme, const QList<Vente> &found)
{
    if (scheme.client && !scheme.client->isEmpty())
        return *scheme.client;
    const QStringList members = scheme.membresList();
    if (!members.isEmpty())
        return members.first();
    if (!found.isEmpty() && found.first()) {
        const QString client = iiText(found.first()->client);
        if (!client.isEmpty() && client != QLatin1String("s")) {
            Log::write(QStringLiteral("📋 [IAC Detail] Client récupéré depuis la transaction: ") + client);
            return client;
        }
    }
    return {};
}

// One line map for each item that keptLines returns, tagged with its sale's id so that lines of
// different sales stay apart on one invoice. A sale without items adds none.
QList<Json> lineMapsFor(const QList<Vente> &found)
{
    QList<Json> lines;
    for (const Vente &v : found) {
        if (!v)
            continue;
        const QString vid = iiText(v->vid);
        for (const auto &item : RetourService::keptLines(FactureItemsStorage::findSaleItems(vid), vid))
            if (item)
                lines.append(FactureCommon::lineMap(vid, iiText(item->nom), iiText(item->pid), iiText(item->quant),
                                                    iiText(item->prix)));
    }
    return lines;
}

// Checks the sales and the client before an id or a number is taken, so a refused invoice uses up
// neither. On failure `facture` stays null and `error` says why.
Created store(const AllConvention &scheme, const QList<Vente> &transactions, const QStringList &vids,
              const std::optional<QString> &monthLabel, const QDateTime &now)
{
    Created created;
    QList<Vente> found;
    for (const QString &id : vids) {
        // Sales are taken in the order of `vids`; an id with no match is passed over, and a sale
        // without an id equals none.
        const auto it = std::find_if(transactions.cbegin(), transactions.cend(),
                                     [&id](const Vente &v) { return v && v->vid == id; });
        if (it != transactions.cend())
            found.append(*it);
    }
    if (found.isEmpty()) {
        created.error = QStringLiteral("Exception: Aucune transaction valide trouvée");
        return created;
    }
    const QString client = clientFor(scheme, found);
    if (client.isEmpty()) {
        created.error = QStringLiteral("Exception: Aucun client associé à cette convention et aucune transaction valide trouvée");
        return created;
    }
    Log::write(QStringLiteral("📋 [IAC Detail] Client sélectionné pour la facture: ") + client);

    // The returns are read at this moment and not taken from the caller, so the amount billed
    // reflects the latest ones.
    const Amounts sums = amountsFor(found, scheme.prisencharge, SaleReturns::read(), true);
    created.lines = lineMapsFor(found);

    auto f = std::make_shared<AllFacture>();
    f->fid = BusinessId::nextText();
    // The joined ids are what marks these sales as invoiced from now on, through facturedVenteIds.
    f->vid = vids.join(QLatin1Char(','));
    f->date = FactureCommon::creationDateText(now);
    f->numero = FactureCommon::nextFactureNumber(now.date());
    f->montant = QString::number(sums.montant);
    f->client = client;
    f->auteur = CurrentSession::token().value_or(QString());
    f->etat = QStringLiteral("impayée");
    // Follows the rounded tax: a sum that rounds to 0 switches the flag off, though the rate is
    // still recorded.
    f->tva_enabled = sums.tva > 0 ? QStringLiteral("1") : QStringLiteral("0");
    f->tva_rate = Money::vatRateText();
    f->tva_amount = QString::number(sums.tva);
    f->subtotal = QString::number(sums.subtotal);
    f->mode = QStringLiteral("IAC");
    f->commentaire = commentFor(iiText(scheme.structure), int(vids.size()), monthLabel);
    f->date_echeance = QString();
    // This id is what facturesOfScheme compares to list the invoice under its scheme.
    f->convention = iiText(scheme.convid);

    // storeNew answers with an empty text on success and otherwise with the reason. The lines are
    // emptied so the caller is not left with items of an invoice that was not stored.
    if (const QString why = FactureCommon::storeNew(f, created.lines); !why.isEmpty()) {
        created.error = why;
        created.lines.clear();
        return created;
    }
    if (!created.lines.isEmpty())
        Log::write(QStringLiteral("✅ [IAC Detail] %1 ligne(s) enregistrée(s) pour la facture ").arg(created.lines.size())
                   + *f->fid);
    Log::write(QStringLiteral("✅ [IAC Detail] Facture sauvegardée: ") + *f->numero + QStringLiteral(" (convention: ")
               + f->convention + QStringLiteral(", convid: ") + iiText(scheme.convid) + QLatin1Char(')'));
    // Set last, since a non-null invoice is how the caller knows that everything before it
    // succeeded.
    created.facture = f;
    return created;
}

} // namespace IacInvoicing
