#pragma once

#include "models/document_records.h"
#include "models/organisation_records.h"
#include "models/sale_records.h"
#include "platform/json.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// Billing a payer scheme: which of its sales are still to invoice, what an
// invoice of some of them bills (the payer's share of each), and the
// creation of that invoice (stored with its lines, then sent or queued).
// Nothing here touches a widget.
namespace IacInvoicing {

using Vente = std::shared_ptr<AllVente>;
using Facture = std::shared_ptr<AllFacture>;

// The three sums of an invoice, each added per sale after rounding.
struct Amounts {
    qint64 montant = 0;
    qint64 subtotal = 0;
    qint64 tva = 0;
};

// The payer's share of one sale and what it bills of it: of what the
// customer kept once returns worth `returned` came back.
struct SaleShare {
    double total = 0;     // the sale's montant
    double covered = 0;   // C: the payer's share of what was kept
    double proportion = 0; // C / total (0 for a sale of 0)
    double subtotal = 0;  // subtotal x proportion
    double tva = 0;       // VAT x proportion
    double billed() const { return subtotal + tva; }
};
SaleShare shareOf(const AllVente &vente, std::optional<double> prisencharge, double returned);

// What each sale's returns are worth, by vid (SaleReturns::read).
using Returned = QHash<QString, qint64>;
double returnedOf(const AllVente &vente, const Returned &returned);

// The sums an invoice of `ventes` bills; `trace` logs one line per sale.
Amounts amountsFor(const QList<Vente> &ventes, std::optional<double> prisencharge, const Returned &returned,
                   bool trace = false);

// Every sale id named by a stored invoice, of any payer or origin.
QSet<QString> facturedVenteIds();
// `ventes` without the invoiced ones, order kept.
QList<Vente> unfactured(const QList<Vente> &ventes, const QSet<QString> &invoiced);
// The date a sale is filed under; nothing when it cannot be read.
std::optional<QDateTime> transactionDate(const AllVente &vente);
bool isTransactionInMonth(const AllVente &vente, int year, int month);
QList<Vente> unfacturedTransactionsForMonth(const QList<Vente> &ventes, const QSet<QString> &invoiced, int year, int month);
// How many of `ventes` fall in each (year, month), keyed year * 100 + month.
QHash<int, int> countsByMonth(const QList<Vente> &ventes);

// "janvier 2025".
QString formatMonthYearLabel(int year, int month);
// The first day of this month and of the 23 before it, newest first.
QList<QDate> recentMonths(const QDate &today);
bool monthlyFactureAlreadyExists(const QList<Facture> &factures, int year, int month);

// The scheme's invoices, newest first (unreadable dates last, order kept).
QList<Facture> facturesOfScheme(const QString &convid);
// The sales of the box by id (the first of each id), for a pass over many cards.
QHash<QString, Vente> ventesById();
// The amount an invoice card shows: the payer's share of the invoiced
// sales found, else the invoice's own montant.
double cardAmount(const AllFacture &facture, std::optional<double> prisencharge, const QHash<QString, Vente> &ventes,
                  const Returned &returned);

// "Facture IAC - X (n transaction[s])", or its monthly form.
QString commentFor(const QString &structure, int count, const std::optional<QString> &monthLabel);
// Who the invoice is addressed to: the scheme's client, its first member,
// else the client of the first sale that is not the walk-in one.
QString clientFor(const AllConvention &scheme, const QList<Vente> &found);

// The invoice row's lines: each found sale's lines for what was kept
// (its returns taken off, a line wholly returned left out), sale after sale.
QList<Json> lineMapsFor(const QList<Vente> &found);

// What a creation leaves: the invoice stored (and its lines), or the
// French reason nothing was stored.
struct Created {
    Facture facture;
    QList<Json> lines;
    QString error;
};
// Builds, numbers and stores the invoice of the given sale ids (those not
// in `transactions` are named but bill nothing).
Created store(const AllConvention &scheme, const QList<Vente> &transactions, const QStringList &vids,
              const std::optional<QString> &monthLabel, const QDateTime &now);

} // namespace IacInvoicing
