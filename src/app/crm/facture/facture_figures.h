#pragma once

#include "core/money/money.h"
#include "models/sale_records.h"

#include <QString>
#include <optional>

// The figures of an invoice's summary, shared by its screen and its
// document, so that both show the same rows and the rows add up.
struct FactureFigureInput {
    bool pharmacy = false;
    // A payer-scheme invoice whose sales were found.
    bool payerWithSales = false;
    QString montant, cpar, mtc, subtotal, tvaAmount, tvaRate, tvaEnabled;
    // The sum of the line totals (or of the sales' amounts); none without lines.
    std::optional<qint64> linesTotal;
    double coverage = 0;     // percentage the payer covers
    qint64 payerShare = 0;   // the covered amounts of the sales
};

struct FactureFigures {
    qint64 amount = 0;       // the invoice amount
    qint64 payerShare = 0;   // covered by the payer or by a second mode
    double coverage = 0;
    double rate = Money::vatRate;
    qint64 subtotal = 0;
    bool vatShown = false;
    qint64 vat = 0;
    qint64 baseTotal = 0;
    // The customer's discount off the lines (a sale whose subtotal is below
    // the lines' value), and its share of them in percent.
    qint64 remise = 0;
    int remisePercent = 0;
    qint64 reduction = 0;
    qint64 total = 0;
    // The part left to the customer (pharmacy), 0 when not shown.
    qint64 nonCovered = 0;
    QString nonCoveredLabel;
};

namespace FactureFigureRules {

FactureFigures compute(const FactureFigureInput &in);
// "Remise client (10%)".
QString remiseLabel(const FactureFigures &figures);

// One line's total, rounded once: 150.5 × 3 is 452.
qint64 lineTotal(const QString &prix, const QString &quant);
// A quantity as shown: whole numbers plainly, others with their decimals.
QString quantityText(const QString &quant);
// The amount a payer covers on one sale: its `cpar` when at least 1, else
// its amount times the coverage.
qint64 coveredAmount(const AllVente &vente, double coverage);

} // namespace FactureFigureRules
