#pragma once

#include "platform/json.h"
#include "services/sale/customer_slots.h"

#include <QString>
#include <optional>

// The arithmetic of one sales tab, in whole francs CFA.
namespace SaleTotals {

struct PriceBreakdown {
    qint64 remise = 0; // customer discount
    qint64 sum = 0;    // subtotal of the cart
    qint64 net = 0;    // sum - remise
    qint64 total = 0;  // net + tva, before any manual reduction
    qint64 tva = 0;
    bool operator==(const PriceBreakdown &) const = default;
};

// Halves away from zero.
qint64 roundToFranc(double value);

// A cart-line value ("prix", "qt", "key") as text, "" when absent.
QString lineText(const Json &line, const char *key);

PriceBreakdown priceBreakdown(qint64 sum, const ContactInfo &contacInfo, bool tvaEnabled);
// total less the reduction (when above 0), kept within 0 .. total.
qint64 amountDue(qint64 total, std::optional<qint64> reduction);
qint64 amountDue(const PriceBreakdown &breakdown, std::optional<qint64> reduction);

// A whole number with an optional sign and blanks around it; no grouping
// marks, no decimals, within 64 bits.
std::optional<qint64> parseWholeNumber(const QString &text);

// Check of the "Montant reçu" field; empty message when valid. The mobile
// section names the empty case differently from the other panels.
enum class EmptyWording { SaisirMontant, MontantRequis };
QString validateMontantRecu(const QString &text, EmptyWording wording);

// Check of the reduction dialog's field against the total shown.
QString validateReduction(const QString &text, qint64 total);

// The received amount and the change after a change of the field's text.
struct Received {
    bool changed = false; // false: the previous values stay
    std::optional<qint64> montantRecu;
    std::optional<qint64> resteOuARendre;
};
Received onMontantRecuText(const QString &text, qint64 due);

// The payment sheet's figures, taken once when it opens.
struct SheetAmounts {
    qint64 n = 0;     // subtotal after the customer discount
    qint64 v = 0;     // VAT
    qint64 t = 0;     // amount due
    qint64 m = 0;     // received
    qint64 d = 0;     // still due
    qint64 delta = 0; // |t - m|
};
SheetAmounts sheetAmounts(qint64 grossTotal, qint64 reduction, const ContactInfo &contacInfo, bool tvaEnabled,
                          const QString &recuText);

} // namespace SaleTotals
