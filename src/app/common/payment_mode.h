#pragma once

#include <QString>

// The one reading of a payment-mode text as the sale screens, the sync and
// the server write it ("cash", "Espèces", "1", "OrangeMoney", "om", "Wave",
// "Carte", "visa", "TPE", "PayPal"). Every figure that splits money by mode
// goes through it, so that a register closing and a report never disagree.
namespace PaymentMode {

enum class Kind { Cash, OrangeMoney, Wave, Card, PayPal, Other };

// Blank or unknown texts are Other: a mode nobody recognises is counted in
// no balance rather than in the wrong one.
Kind classify(const QString &mode);

// Whether "om" stands in the text as a word of its own ("OM", "paiement om"),
// not inside another word ("Comptant", "commande").
bool hasOmWord(const QString &mode);

} // namespace PaymentMode
