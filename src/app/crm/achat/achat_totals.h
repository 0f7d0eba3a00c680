#pragma once

#include "core/money/money.h"
#include "models/sale_records.h"
#include "platform/json.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// The figures of one recorded sale, recomputed from its stored values, its
// lines and the returns recorded against it. Never trusts a stored total.
// Amounts are whole francs; every rounding is to the nearest, halves away
// from zero.
namespace AchatTotals {

// What the figures are computed from.
struct Input
{
    // The sale's value under a key (the receipt's value lookup).
    std::function<std::optional<Json>(const QString &key)> value;
    // The payment-mode list: the stored sale's field (nothing for a sale
    // map), or the sale map's "modes_paiement" value.
    bool saleIsVente = false;
    QString venteModesPaiement;
    // The sale's motif: a barter names there the mode it was settled in.
    QString motif;
    QList<std::shared_ptr<AllItem>> lines;
    // Returned quantity by product id, summed in one pass over the returns.
    QHash<QString, double> returnedByPid;
    // The first user whose uid is the customer id: its name, else nothing.
    std::function<std::optional<QString>(const QString &uid)> userNameByUid;
    QString paymentLink;
    QStringList waveFragments;
    QColor themeColor;
};

// The steps an output may leave out (the printed documents do).
struct Options
{
    bool readReturns = true;         // steps 6, 12 and 13
    bool compareWithAmount = true;   // step 15's look at the stored amount
    bool readPaymentModeList = true; // step 2
    bool logs = true;                // parse failures and debug lines
    QString tag = QStringLiteral("[Achat]"); // the lines of step 16
};

struct PaymentLine
{
    QString label;
    qint64 amount = 0;
};

struct Result
{
    QString vid, mode, cpar, mtcText, nom, client;
    qint64 montant = 0, recu = 0, mtc = 0;
    QList<Json> paymentModes;
    bool hasPaymentModes = false;
    QString tvaRateStr;
    double tvaRate = Money::vatRate;
    bool tvaEnabledExplicit = false;
    qint64 tvaAmountFromField = 0, subtotalFromField = 0;
    QHash<QString, double> returnedQuantities;
    qint64 subtotalOriginal = 0, calculatedSubtotal = 0;
    bool hasTvaByDifference = false, tvaEnabledInSaleFinal = false;
    qint64 tvaAmountOriginal = 0, tvaAmount = 0;
    qint64 reductionAmount = 0, montantRetourneTotal = 0, tvaRetournee = 0;
    // The customer's discount: what the lines kept come to at their price
    // (`linesSubtotal`) less the subtotal the sale recorded; 0 without one.
    qint64 linesSubtotal = 0, remise = 0;
    int remisePercent = 0;
    qint64 totalFinal = 0, totalr = 0, rendoit = 0;
    // A payer scheme's sale: the scheme's share of what was kept, owed by
    // the scheme, and the scheme's name (the sale's label names it).
    qint64 payerShare = 0;
    QString payerName;
    QString rendoitTitre;
    qint64 baseAmount = 0;
    // The mode the main payment was taken in, as its line shows it (a
    // barter's settling mode, cash for what a "Crédit" sale took at once).
    QString mainMode;
    QList<PaymentLine> paymentLines;
    QString payByLabel;
    QColor payByColor;
};

Result compute(const Input &input, const Options &options = {});
// "Remise client (10%)".
QString remiseLabel(const Result &result);

double realQuantity(const QString &text);
qint64 roundAway(double value);
// The payment-mode list of a value: a list, or the JSON text of one; each
// map entry kept, any other entry an empty map. Nothing otherwise.
std::optional<QList<Json>> paymentModeList(const Json &value, QString *error = nullptr);
// The VAT percentage as shown: the shortest text that reads back as the
// same number, ".0" for a whole value (0.18 shows as 18.0).
QString percentText(double rate);

} // namespace AchatTotals
