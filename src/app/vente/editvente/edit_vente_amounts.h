#pragma once

#include "core/money/money.h"
#include "models/sale_records.h"
#include "platform/json.h"
#include "services/sale/customer_slots.h"

#include <QString>
#include <optional>

// The arithmetic of the sale editor: the lines' subtotal, how the recorded
// sale shows its VAT, and the one amount due that every figure of the
// screen and the save share. Amounts are whole francs; rates fractions.
namespace EditVenteAmounts {

// What the recorded sale says about its VAT, read once from the record.
struct StoredVat {
    qint64 montant = 0;          // "montant" read leniently, rounded; 0 when unreadable
    qint64 subtotal = 0;         // "subtotal" the same way
    double amount = 0;           // "tva_amount"; 0 when empty or unreadable
    bool flag = false;           // "tva_enabled" is "1"
    bool ratePresent = false;    // "tva_rate" neither empty nor "0"
    // A sale already recorded (it has its id): it keeps the VAT it was
    // recorded with, whatever the shop's switch says now.
    bool recorded = false;
    // The stored rate when present, as it reads ("0.0" is 0); the shop's
    // rate when it is no number. A "0" is no rate: the amounts tell it.
    double rate = Money::vatRate;

    static StoredVat of(const AllVente &vente);

    // The stored subtotal when it is 1 or more, else `fallback`.
    qint64 subtotalForCheck(qint64 fallback) const { return subtotal >= 1 ? subtotal : fallback; }
    bool hasVatByDifference(qint64 fallback) const;
    bool hasVatInTransaction(qint64 fallback) const;
    double rateByDifference(qint64 fallback) const;
};

// Round half away from zero to a whole number.
qint64 roundAmount(double value);

// Whether VAT applies and at which rate.
struct VatDecision {
    bool enabled = false;
    double rate = Money::vatRate;
};
// The decision for a sale whose loaded lines sum to `linesSubtotal`;
// `preference` is the shop's VAT switch, used when a sale not yet recorded
// shows no VAT; a recorded sale that shows none stays without.
VatDecision decide(const StoredVat &stored, qint64 linesSubtotal, bool preference);

// The figures of the current lines, customer and VAT state.
struct Figures {
    qint64 subtotal = 0;   // the lines before any discount
    qint64 discount = 0;   // the customer's discount
    qint64 net = 0;        // subtotal - discount
    qint64 vat = 0;        // round(net × rate) when VAT applies
    qint64 due = 0;        // net + vat: the amount due
};
// `sum` stands for the subtotal while there is no line.
qint64 subtotalOf(const Json &lines, qint64 sum);
Figures figures(const Json &lines, qint64 sum, const ContactInfo &client, const VatDecision &vat);

// The amount written for a payment: the amount due, less a written-off
// remainder ("Réduction" with a non-empty `mtc`), never below 0.
qint64 savedTotal(qint64 due, const QString &cpar, const QString &mtc);

// A received-amount text as typed: decimal digits with an optional sign;
// "12 000", "12.5", letters give nothing.
std::optional<qint64> readWholeNumber(const QString &text);
// The field's check: the message, or "" when the text is accepted.
QString validateRecu(const QString &text);

// The rate as the record stores it: 0.18 → "0.18", 1 → "1.0".
QString rateText(double rate);
// The rate as the VAT row shows it: 0.18 → "18".
QString ratePercentText(double rate);

} // namespace EditVenteAmounts
