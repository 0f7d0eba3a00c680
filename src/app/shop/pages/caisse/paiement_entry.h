#pragma once

#include "money/payment_modes.h"
#include "platform/json.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// One entry of the "paiements" answer (a received payment, or a cash-out
// when its client is "s"), and the rules the online payments screen reads
// it by.
namespace PaiementEntry {

// Operator codes of online payments and cash-outs.
constexpr int codeCarte = 1;
constexpr int codePaypal = 2;
constexpr int codeOrangeMoney = 3;
constexpr int codeWave = 4;

// The value of `key` as text; the empty text when absent or null.
QString text(const Json &entry, const char *key);
// The amount in francs: the text of "montant" read leniently and rounded
// ("12.5" counts 13, "1500.0" 1500); 0, logged, when it cannot be read.
qint64 amount(const Json &entry);
bool isCashout(const Json &entry);
std::optional<QDateTime> date(const Json &entry);
// "telephone", then "tel", then "phone": the first present.
QString phone(const Json &entry);

// Newest first; entries whose date cannot be read go after the others,
// each group keeping its order.
QList<Json> sorted(const QList<Json> &entries);

qint64 totalRecu(const QList<Json> &entries);
qint64 totalCashout(const QList<Json> &entries);
inline qint64 solde(const QList<Json> &entries) { return totalRecu(entries) - totalCashout(entries); }

// An entry's payment mode is a row of the one table; its name, colour and
// logo are the row's.
using Kind = PaymentModes::Id;
// The operator codes, else the mode's text read as every screen reads it.
Kind kindOf(const QString &mode);
QString kindName(Kind kind);
QColor kindColor(Kind kind);
// The modes paid online (card, PayPal, Orange Money, Wave) have a drawn
// logo; cash and the others an icon.
bool kindHasLogo(Kind kind);
// Operator codes 1 to 4 stand out with a coloured border.
bool isOperatorCode(const QString &mode);

// The darker shade of the amount pills.
QColor darkerColor(const QColor &color);

// An amount with its mark: "12.500f", "-3.000f" for a negative balance.
QString moneyText(qint64 amount);

} // namespace PaiementEntry
