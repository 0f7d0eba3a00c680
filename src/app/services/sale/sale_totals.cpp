/*
 * Computes what a sale costs and checks the amounts typed at the till. A gross sum loses the
 * customer's discount, gains VAT on what is left, and is then lowered by any manual reduction,
 * never below zero. Typed texts go through the Money readers, and the validators return an empty
 * text for valid input.
 */
#include "services/sale/sale_totals.h"

#include "core/money/money.h"
#include "services/sale/client_remise.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace SaleTotals {

qint64 roundToFranc(double value)
{
    return Money::round(value);
}

// An absent key, a null or a line that is no object gives an empty text. Text comes back without
// JSON quotes, and other values as dumped: 12 gives "12".
QString lineText(const Json &line, const char *key)
{
    if (!line.is_object() || !line.contains(key))
        return QString();
    const Json &v = line[key];
    if (v.is_null())
        return QString();
    if (v.is_string())
        return JsonText::toQString(v.get<std::string>());
    return JsonText::toQString(v.dump());
}

PriceBreakdown priceBreakdown(qint64 sum, const ContactInfo &contacInfo, bool tvaEnabled)
{
    PriceBreakdown b;
    b.sum = sum;
    // VAT is taken on the net: a sum of 10000 with a discount of 1000 is taxed on 9000.
    const auto [remise, net] = ClientRemise::computeRemiseOnSubtotal(sum, contacInfo);
    b.remise = remise;
    b.net = net;
    b.tva = tvaEnabled ? Money::vatOf(net) : 0;
    b.total = b.net + b.tva;
    return b;
}

qint64 amountDue(qint64 total, std::optional<qint64> reduction)
{
    // A reduction of 1500 on 1000 gives 0. The inner max keeps the upper bound from falling below
    // the lower one, which std::clamp requires.
    if (reduction && *reduction > 0)
        return std::clamp<qint64>(total - *reduction, 0, std::max<qint64>(total, 0));
    return total;
}

qint64 amountDue(const PriceBreakdown &breakdown, std::optional<qint64> reduction)
{
    return amountDue(breakdown.total, reduction);
}

std::optional<qint64> parseWholeNumber(const QString &text)
{
    return Money::readPlainWhole(text.trimmed());
}

QString validateMontantRecu(const QString &text, EmptyWording wording)
{
    if (text.isEmpty())
        return wording == EmptyWording::MontantRequis ? QStringLiteral("Montant requis")
                                                      : QStringLiteral("Veuillez saisir le montant reçu");
    // Only the message matters here; the amount read is dropped.
    QString error;
    (void)Money::readTyped(text, Money::Typed::ZeroAllowed, &error);
    return error;
}

QString validateReduction(const QString &text, qint64 total)
{
    if (text.trimmed().isEmpty())
        return QStringLiteral("Veuillez saisir un montant");
    QString error;
    const auto value = Money::readTyped(text, Money::Typed::ZeroAllowed, &error);
    if (!value)
        return error;
    // A reduction equal to the total is allowed.
    if (*value > total)
        return QStringLiteral("La réduction ne peut pas dépasser le total");
    return QString();
}

Received onMontantRecuText(const QString &text, qint64 due)
{
    Received r;
    if (text.isEmpty()) {
        r.changed = true;
        return r;
    }
    const auto value = Money::readTyped(text, Money::Typed::ZeroAllowed);
    r.changed = true;
    // A text that is no amount (a slip, or beyond what a shop can take)
    // says no change at all, rather than the change of what was typed
    // before it.
    if (!value)
        return r;
    r.montantRecu = *value;
    // Negative while money is missing: 5000 received for 4200 gives 800, 4000 gives -200.
    r.resteOuARendre = *value - due;
    return r;
}

SheetAmounts sheetAmounts(qint64 grossTotal, qint64 reduction, const ContactInfo &contacInfo, bool tvaEnabled,
                          const QString &recuText)
{
    SheetAmounts s;
    s.n = grossTotal < 1 ? 0 : ClientRemise::computeRemiseOnSubtotal(grossTotal, contacInfo).second;
    s.v = tvaEnabled ? Money::vatOf(s.n) : 0;
    s.t = s.n + s.v;
    if (reduction > 0)
        s.t = std::clamp<qint64>(s.n + s.v - reduction, 0, s.n + s.v);
    // An empty or unreadable text counts as nothing received, so the whole total stays due.
    s.m = Money::readTyped(recuText, Money::Typed::ZeroAllowed).value_or(0);
    // `d` is what is still missing and `delta` the gap either way: for a total of 4200, receiving
    // 5000 gives 0 and 800, receiving 4000 gives 200 and 200.
    s.d = s.m < s.t ? s.t - s.m : 0;
    s.delta = s.t >= s.m ? s.t - s.m : s.m - s.t;
    return s;
}

} // namespace SaleTotals
