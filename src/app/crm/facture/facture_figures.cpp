/*
 * Turns the stored texts of an invoice into the amounts shown in its summary, plus the totals and
 * quantities of its lines. compute picks a subtotal, derives the discount from it, then the VAT
 * from what is left, and finally the total and the part not covered. Each step reads results of
 * the earlier ones, and the VAT step may replace the subtotal, so their order matters.
 */
#include "crm/facture/facture_figures.h"

#include "core/money/lenient_amount.h"
#include "core/money/money.h"
#include "crm/facture/facture_common.h"
#include "money/sale_money.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace FactureFigureRules {

namespace {

const QString factureFiguresTag = QStringLiteral("[Facture]");

} // namespace

// Rounds once, after multiplying: 333.5 times 3 is 1000.5 and gives 1001. A product that is not
// finite counts as 0.
qint64 lineTotal(const QString &prix, const QString &quant)
{
    const double total = Money::readOr0(prix, factureFiguresTag) * Money::readOr0(quant, factureFiguresTag);
    return std::isfinite(total) ? qint64(std::llround(total)) : 0;
}

QString quantityText(const QString &quant)
{
    const double q = Money::readOr0(quant, factureFiguresTag);
    if (!std::isfinite(q))
        return QStringLiteral("0");
    if (q == std::floor(q))
        return QString::number(qint64(q));
    // Trailing zeros are cut, so 2.5 goes through "2.50" to "2.5". Whole quantities have already
    // returned, so 10 keeps its zero.
    return QString::number(q, 'f', 2).remove(QRegularExpression(QStringLiteral("0+$")));
}

// A stored amount of at least 1 wins over the percentage. Without one, 15000 at 80 percent gives
// 12000, and no coverage gives 0.
qint64 coveredAmount(const AllVente &vente, double coverage)
{
    const qint64 cpar = FactureCommon::parseIntSafe(vente.cpar);
    if (cpar >= 1)
        return cpar;
    if (coverage > 0) {
        const double montant = vente.amount();
        return qint64(std::llround(montant * coverage / 100.0));
    }
    return 0;
}

FactureFigures compute(const FactureFigureInput &in)
{
    FactureFigures f;
    f.amount = FactureCommon::parseIntSafe(in.montant);
    if (in.pharmacy && in.payerWithSales) {
        f.coverage = in.coverage;
        f.payerShare = in.payerShare;
    } else if (in.pharmacy) {
        f.payerShare = FactureCommon::parseIntSafe(in.mtc);
    }
    const qint64 storedSubtotal = FactureCommon::parseIntSafe(in.subtotal);
    const qint64 storedVat = FactureCommon::parseIntSafe(in.tvaAmount);
    f.rate = Money::rateOf(in.tvaRate);
    if (in.linesTotal && *in.linesTotal >= 1)
        f.subtotal = *in.linesTotal;
    else if (storedSubtotal > 0)
        f.subtotal = storedSubtotal;
    else
        f.subtotal = f.amount;

    // Elsewhere than in a pharmacy the amount is what is owed once the
    // sale's reduction is taken off: its row stands between the subtotal
    // and the total, and a VAT read from a difference counts it back.
    const qint64 ownReduction =
        !in.pharmacy && SaleMoney::isReductionMode(in.cpar) ? std::max<qint64>(FactureCommon::parseIntSafe(in.mtc), 0) : 0;
    const qint64 beforeReduction = f.amount + ownReduction;
    // A customer's discount is in the sale's subtotal, below what its lines
    // are worth: its row stands under the subtotal of the lines.
    if (!in.pharmacy && !in.payerWithSales && in.linesTotal && *in.linesTotal >= 1 && storedSubtotal >= 1
        && storedSubtotal < *in.linesTotal) {
        // With lines worth 10000 and a stored subtotal of 9000, the discount is 1000, or 10
        // percent.
        f.remise = *in.linesTotal - storedSubtotal;
        f.remisePercent = int(Money::round(double(f.remise) * 100.0 / double(*in.linesTotal)));
    }
    const qint64 net = f.subtotal - f.remise;
    const QString flag = in.tvaEnabled.trimmed().toLower();
    const bool vatFlag = flag == QLatin1String("1") || flag == QLatin1String("true");
    // An amount above the net is read as VAT: a net of 10000 and an amount of 11800 give 1800,
    // unless a stored VAT takes precedence.
    const bool difference = net >= 1 && net < beforeReduction;
    f.vatShown = vatFlag || storedVat > 0 || difference;
    if (f.vatShown) {
        if (storedVat >= 1) {
            f.vat = storedVat;
        } else if (difference) {
            f.vat = beforeReduction - net;
        } else if (f.amount >= 1) {
            // VAT flagged, none stored, and the amount is not above the
            // subtotal: the amount already includes the VAT.
            f.subtotal = Money::netOf(f.amount, f.rate) + f.remise;
            // The discount was added back to the subtotal, so it is removed again here; net and
            // VAT then add up exactly to the amount.
            f.vat = f.amount - (f.subtotal - f.remise);
        } else {
            f.vat = net >= 1 ? Money::vatOf(net, f.rate) : 0;
        }
    }
    f.baseTotal = in.payerWithSales ? f.subtotal : f.amount;
    f.reduction = in.cpar == QStringLiteral("Réduction") && f.payerShare > 0 ? f.payerShare : ownReduction;
    if (in.pharmacy && in.payerWithSales && f.payerShare > 0)
        f.total = f.payerShare + (f.vatShown && f.vat > 0 ? f.vat : 0) - f.reduction;
    else if (in.pharmacy && !in.cpar.isEmpty() && f.payerShare > 0)
        f.total = f.baseTotal - f.payerShare;
    else
        f.total = f.baseTotal;

    // Uses the final subtotal: 10000 with a payer share of 7000 leaves 3000. For a payer with
    // sales at 70 percent coverage, the label ends in "(30%)".
    if (in.pharmacy && f.payerShare > 0 && f.payerShare < f.subtotal) {
        f.nonCovered = f.subtotal - f.payerShare;
        if (in.payerWithSales && f.coverage > 0 && f.coverage < 100)
            f.nonCoveredLabel = QStringLiteral("Non prise en charge (%1%)").arg(qint64(std::llround(100 - f.coverage)));
        else
            f.nonCoveredLabel = QStringLiteral("Non prise en charge")
                                + (in.cpar.isEmpty() ? QString() : QStringLiteral(" (") + in.cpar + QLatin1Char(')'));
    }
    return f;
}

QString remiseLabel(const FactureFigures &figures)
{
    return QStringLiteral("Remise client (%1%)").arg(figures.remisePercent);
}

} // namespace FactureFigureRules
