/*
 * Turns a recorded sale and the current cart into one consistent set of figures. StoredVat::of
 * takes a snapshot of the record, decide picks from it whether VAT applies and at which rate, and
 * figures then works through subtotal, discount, net, VAT and due, each step using the one before.
 * Nothing is kept between calls, so the caller holds the snapshot and the decision and passes them
 * in.
 */
#include "vente/editvente/edit_vente_amounts.h"

#include "core/money/money.h"
#include "services/sale/cart_line.h"
#include "services/sale/client_remise.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace EditVenteAmounts {

namespace {

qint64 storedWhole(const std::optional<QString> &text, const char *field)
{
    const QString t = text.value_or(QString());
    if (t.trimmed().isEmpty())
        return 0;
    return Money::readWholeOr0(t, QStringLiteral("EditVente ") + QString::fromLatin1(field));
}

} // namespace

qint64 roundAmount(double value)
{
    return Money::round(value);
}

StoredVat StoredVat::of(const AllVente &vente)
{
    StoredVat s;
    s.montant = storedWhole(vente.montant, "montant");
    s.subtotal = storedWhole(vente.subtotal, "subtotal");
    s.amount = Money::read(vente.tva_amount).value_or(0.0);
    s.flag = vente.tva_enabled.trimmed() == QStringLiteral("1");
    s.recorded = !vente.vid.value_or(QString()).trimmed().isEmpty();
    const QString rate = vente.tva_rate.trimmed();
    s.ratePresent = !rate.isEmpty() && rate != QStringLiteral("0");
    // A rate below 0 is no VAT rate: the shop's applies.
    if (s.ratePresent) {
        const double stored = Money::storedRate(rate);
        s.rate = stored < 0 ? Money::vatRate : stored;
    }
    return s;
}

bool StoredVat::hasVatByDifference(qint64 fallback) const
{
    // A subtotal of 1000 under a montant of 1180 implies VAT, and rateByDifference then gives 180
    // / 1000 = 0.18. When montant is equal or lower, the amounts imply none.
    const qint64 s = subtotalForCheck(fallback);
    return s >= 1 && s < montant;
}

bool StoredVat::hasVatInTransaction(qint64 fallback) const
{
    return flag || amount > 0 || hasVatByDifference(fallback);
}

double StoredVat::rateByDifference(qint64 fallback) const
{
    const qint64 s = subtotalForCheck(fallback);
    return s >= 1 ? double(montant - s) / double(s) : 0.0;
}

VatDecision decide(const StoredVat &stored, qint64 linesSubtotal, bool preference)
{
    VatDecision d;
    // Evidence in the record wins over the switch. The rate falls from the stored one, to the one
    // the amounts imply, to the shop's, so a bare flag still gets a rate.
    if (stored.hasVatInTransaction(linesSubtotal)) {
        d.enabled = true;
        if (stored.ratePresent)
            d.rate = stored.rate;
        else if (stored.hasVatByDifference(linesSubtotal))
            d.rate = stored.rateByDifference(linesSubtotal);
        else
            d.rate = Money::vatRate;
        return d;
    }
    d.enabled = !stored.recorded && preference;
    d.rate = stored.ratePresent ? stored.rate : Money::vatRate;
    return d;
}

qint64 subtotalOf(const Json &lines, qint64 sum)
{
    if (!lines.is_array() || lines.empty())
        return sum;
    return CartLine::total(lines);
}

Figures figures(const Json &lines, qint64 sum, const ContactInfo &client, const VatDecision &vat)
{
    Figures f;
    f.subtotal = subtotalOf(lines, sum);
    // The discount comes off before VAT: 10000 less 1000 at 0.18 gives a VAT of 1620 and 10620
    // due.
    const auto [discount, net] = ClientRemise::computeRemiseOnSubtotal(f.subtotal, client);
    f.discount = discount;
    f.net = net;
    f.vat = vat.enabled ? Money::vatOf(net, vat.rate) : 0;
    f.due = f.net + f.vat;
    return f;
}

qint64 savedTotal(qint64 due, const QString &cpar, const QString &mtc)
{
    if (cpar != QStringLiteral("Réduction") || mtc.isEmpty())
        return due;
    // An unreadable remainder takes nothing off. The upper bound is raised to 0 for a negative due
    // because std::clamp needs low <= high. A due of 5000 with "2000" written off gives 3000.
    const qint64 off = readWholeNumber(mtc).value_or(0);
    return std::clamp<qint64>(due - off, 0, std::max<qint64>(due, 0));
}

std::optional<qint64> readWholeNumber(const QString &text)
{
    return Money::readPlainWhole(text);
}

QString validateRecu(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("Veuillez saisir le montant reçu");
    QString error;
    (void)Money::readTyped(text, Money::Typed::ZeroAllowed, &error);
    return error;
}

QString rateText(double rate)
{
    return CartLine::realText(rate);
}

QString ratePercentText(double rate)
{
    return QString::number(roundAmount(rate * 100.0));
}

} // namespace EditVenteAmounts
