#pragma once

#include "models/sale_records.h"
#include "money/payment_modes.h"

#include <QDateTime>
#include <QString>
#include <algorithm>
#include <array>
#include <optional>

// The money of one recorded sale, read the same way by the receipt, the
// register closing, the session screens and the dashboard.
//
// Every road records a sale the same way: `montant` is what the customer
// owes for it once a reduction and any rest written off ("Réduction" as the
// second mode) are taken off; `recu` what the main mode took; `cpar` and
// `mtc` a second mode and its amount, or "Réduction" and the amount taken
// off; `modes_paiement` (when it adds up to `montant`) the payments one by
// one. Type "2" is a credit sale (a payer scheme's sale holds the payer's
// share in `cpar`; a "Crédit" second mode is the rest still owed), "3" an
// expense. A barter ("Troc") holds what the customer settles in `montant`;
// its "Réduction" is what the shop pays back, recorded as an expense.
namespace SaleMoney {

// The money buckets of the register (the table of payment modes). A mode
// nobody names is `Other`: it is shown apart, in no drawer.
using Mode = PaymentModes::Id;
// The shared payment-mode reading; a barter ("Troc") is taken at the counter.
Mode modeOf(const QString &text);
// The mode an expense was paid in: the drawer's cash unless it names
// another mode.
Mode expenseMode(const AllVente &expense);
// Whether a sale's mode says it is a barter: its amount is what the
// customer settles, not the price of its lines.
bool isBarterMode(const QString &mode);
// The mode a barter was settled in, as its motif names it
// ("Troc [Wave]: …"); nothing when the motif names none.
std::optional<QString> barterPaymentMode(const QString &motif);
// Whether a mode says the money is still owed ("Crédit", "Ardoise"): it
// names no drawer.
bool isOwedMode(const QString &mode);
// The mode the main payment of a sale was taken in: a barter's is the one
// its motif names (else cash, taken at the counter); what was handed over
// at once on a "Crédit" sale is cash; any other mode is itself.
QString mainPaymentMode(const QString &mode, const QString &motif, double recu);

// An amount per row of the payment-mode table (`PaymentModes::indexOf`).
struct PerMode {
    std::array<double, PaymentModes::count> amounts{};

    double &at(Mode mode) { return amounts[PaymentModes::indexOf(mode)]; }
    double at(Mode mode) const { return amounts[PaymentModes::indexOf(mode)]; }
    // The register's drawers (what no drawer counts left out).
    double counted() const;
    // Every mode, `Other` included.
    double total() const;
    PerMode &operator+=(const PerMode &more);
    PerMode &operator-=(const PerMode &less);
};

enum class Kind { Sale, Credit, Expense };

struct Split {
    Kind kind = Kind::Sale;
    bool cancelled = false;
    // What the customer owes for the sale (an expense: what it cost).
    double montant = 0;
    // What came in, by mode.
    PerMode paid;
    // Taken off the price: the reduction and a rest written off.
    double reduction = 0;
    // Of `paid`, what the second mode (`cpar`) took.
    double second = 0;
    // What the sale still waits for, and of that what a payer scheme owes
    // (the rest is the customer's).
    double owed = 0;
    double payer = 0;
    // What its returns are worth, and of that what was paid back, by mode
    // (`paid` is then what the sale kept).
    double returned = 0;
    PerMode refunded;

    // What the sale brought in and kept, every mode.
    double collected() const { return paid.total(); }
    // What the customer owes for what he kept: the amount less its returns
    // (an expense: nothing).
    double turnover() const;
    // What the customer himself still owes: what the sale waits for, less
    // a payer scheme's share.
    double customerOwed() const { return std::max(0.0, owed - payer); }
};

// The split of one sale. A cancelled sale is split as any other and marked:
// the figures leave it out.
Split of(const AllVente &sale);

// The split once the sale's returns, worth `returned`, are taken back. A
// payer scheme's share shrinks to its rate (share over amount) of what was
// kept; the rest of the returns is the customer's: it comes off what she
// still owes first, then is paid back out of what came in, cash first, then
// the other modes in the table's order.
Split afterReturn(Split split, double returned);

// A payer scheme's `share` of a sale of `montant` once returns worth
// `returned` came back: the same rate of what was kept, in whole francs
// (halves away from zero); the share untouched when nothing came back.
double shareAfterReturns(double share, double montant, double returned);

// What a payer scheme still owes of one sale once its returns, worth
// `returned` (SaleRefunds::Table::of), came back; 0 for a cancelled sale.
double payerOwedAfterReturns(const AllVente &sale, double returned);
// What the customer herself still owes of one sale once its returns came
// back, never below 0: a return beyond it is money paid back
// (`Split::refunded`); 0 for a cancelled sale or an expense.
double customerOwedAfterReturns(const AllVente &sale, double returned);

// The record's own readings (AllVente::amount, dateTime, isCancelled, ...),
// for the readers that take a sale through SaleMoney.
double amount(const AllVente &sale);
// The sale's date in any stored form or ISO-8601; nothing when it does not read.
std::optional<QDateTime> date(const AllVente &sale);
bool isCancelled(const AllVente &sale);
bool isExpense(const AllVente &sale);
bool isCredit(const AllVente &sale);
// Whether `cpar` names a reduction rather than a second payment.
bool isReductionMode(const QString &mode);
// Whether `cpar` names the mode of a second payment: neither a reduction,
// nor a credit (the rest still owed), nor a payer scheme's share (a
// number, owed by the payer).
bool isSecondPaymentMode(const QString &cpar);
// The share of a payer scheme's sale that the scheme owes: its `cpar` when
// that is a positive number (a second mode, a reduction or "Crédit" there is
// no share); 0 for every other sale.
double payerShare(const AllVente &sale);

// What the sales of a set came to (cancelled ones left out): the buckets,
// the credit still owed, the expenses written by `expenseAuthor` and the
// reductions.
struct Totals {
    PerMode paid;
    double credit = 0;
    double depense = 0;
    double reduction = 0;
    double owed = 0;
    // What returns paid back, by mode (already out of `paid`).
    PerMode refunded;
};
// `returned`: what the sale's returns are worth (SaleRefunds), taken back
// as `afterReturn` takes it.
void addTo(Totals &totals, const AllVente &sale, const QString &expenseAuthor, double returned = 0);

} // namespace SaleMoney
