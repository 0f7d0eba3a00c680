#include "crm/achat/achat_totals.h"

#include "core/money/lenient_amount.h"
#include "core/money/money.h"
#include "crm/achat/achat_payment.h"
#include "crm/achat/achat_sale.h"
#include "money/payment_modes.h"
#include "money/sale_money.h"
#include "money/sale_refunds.h"
#include "platform/log.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <cmath>

namespace {

// A whole amount of the sale; an unreadable one counts 0 and is logged.
qint64 achatTotalsAmount(const QString &text, const char *name, bool logs)
{
    if (text.trimmed().isEmpty())
        return 0;
    if (const auto value = Money::readWhole(text))
        return *value;
    if (logs)
        Log::write(QStringLiteral("Error parsing %1: montant illisible \"%2\", compté 0")
                       .arg(QLatin1String(name), text));
    return 0;
}

bool achatTotalsExplicitVat(const std::optional<Json> &raw)
{
    if (!raw || raw->is_null())
        return false;
    if (raw->is_boolean())
        return raw->get<bool>();
    if (raw->is_number())
        return raw->get<double>() == 1.0;
    const QString text = AchatValues::textOr(raw, QString());
    return text == QLatin1String("1") || text.toLower() == QLatin1String("true");
}

QString achatTotalsBool(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString achatTotalsListText(const QList<Json> &list)
{
    Json array = Json::array();
    for (const Json &entry : list)
        array.push_back(entry);
    return JsonText::dumpText(array);
}

qint64 achatTotalsEntryAmount(const Json &entry)
{
    for (const char *key : {"montant", "amount"}) {
        auto it = entry.find(key);
        if (it == entry.end() || it->is_null())
            continue;
        const QString text = AchatValues::textOr(*it, QString());
        return Money::readWhole(text).value_or(0);
    }
    return 0;
}

QString achatTotalsEntryMode(const Json &entry)
{
    for (const char *key : {"mode", "name"}) {
        auto it = entry.find(key);
        if (it != entry.end() && !it->is_null())
            return AchatValues::textOr(*it, QString());
    }
    return QString();
}

// A reduction written in the payment list is no payment.
bool achatTotalsIsReduction(const Json &entry)
{
    return SaleMoney::isReductionMode(achatTotalsEntryMode(entry));
}

// The scheme a payer sale's label names ("Vente avec IAC: IPM Sonatel"),
// else the payer sale's own word.
QString achatTotalsSchemeName(const QString &motif)
{
    const qsizetype colon = motif.indexOf(u':');
    const QString name = colon < 0 ? QString() : motif.mid(colon + 1).trimmed();
    return name.isEmpty() ? QStringLiteral("IAC") : name;
}

// The payment lines of a sale whose "mode" names several modes without a
// payment-mode list. "recu" is what the cash piece (else the first) took;
// the other pieces share `rest` on one line, since the sale does not say how
// they split it. With nothing received, all the pieces share the rest.
QList<AchatTotals::PaymentLine> splitPaymentLines(const QString &mode, qint64 recu, qint64 rest)
{
    QStringList pieces;
    for (const QString &piece : mode.split(QRegularExpression(QStringLiteral("[,|+]"))))
        if (!piece.trimmed().isEmpty())
            pieces << piece.trimmed();
    if (pieces.isEmpty())
        return {{QStringLiteral("N/A"), recu + rest}};
    qsizetype holder = -1;
    if (recu >= 1) {
        holder = 0;
        for (qsizetype i = 0; i < pieces.size(); ++i)
            if (PaymentModes::classify(pieces[i]) == PaymentModes::Id::Cash) {
                holder = i;
                break;
            }
    }
    QList<AchatTotals::PaymentLine> lines;
    QStringList others;
    qsizetype othersAt = -1;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i == holder) {
            lines.append({pieces[i], recu});
        } else {
            if (othersAt < 0)
                othersAt = lines.size();
            others << pieces[i];
        }
    }
    if (!others.isEmpty())
        lines.insert(othersAt, {others.join(QStringLiteral(" + ")), rest});
    return lines;
}

} // namespace

namespace AchatTotals {

qint64 roundAway(double value)
{
    return Money::round(value);
}

QString remiseLabel(const Result &result)
{
    return QStringLiteral("Remise client (%1%)").arg(result.remisePercent);
}

double realQuantity(const QString &text)
{
    return Money::readQuantity(text).value_or(0.0);
}

std::optional<QList<Json>> paymentModeList(const Json &value, QString *error)
{
    const Json *list = &value;
    std::optional<Json> decoded;
    if (value.is_string()) {
        const QString text = JsonText::toQString(value.get<std::string>());
        if (text.trimmed().isEmpty())
            return std::nullopt;
        decoded = JsonText::parse(text, error);
        if (!decoded)
            return std::nullopt;
        list = &*decoded;
    }
    if (!list->is_array())
        return std::nullopt;
    QList<Json> out;
    for (const Json &entry : *list)
        out << (entry.is_object() ? entry : Json::object());
    return out;
}

QString percentText(double rate)
{
    const double percent = rate * 100.0;
    // The shortest text that reads back as the same number.
    QString text = QString::number(percent, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

namespace {

std::optional<Json> valueOf(const Input &in, const char *key)
{
    return in.value ? in.value(QString::fromLatin1(key)) : std::nullopt;
}

QString textOf(const Input &in, const char *key, const QString &fallback)
{
    return AchatValues::textOr(valueOf(in, key), fallback);
}

// What the VAT steps read of the stored values besides the result.
struct StoredVat {
    std::optional<Json> tvaEnabledRaw;
    QString tvaAmountText;
};

StoredVat readSaleValues(Result &r, const Input &in, bool logs)
{
    // 1. Sale values.
    r.vid = textOf(in, "vid", QString());
    const QString montantText = textOf(in, "montant", QStringLiteral("0"));
    const QString recuText = textOf(in, "recu", QStringLiteral("0"));
    r.mtcText = textOf(in, "mtc", QStringLiteral("0"));
    r.mode = textOf(in, "mode", QStringLiteral("cash"));
    r.cpar = textOf(in, "cpar", QString());
    r.nom = textOf(in, "nom", QString());
    r.client = textOf(in, "client", QString());
    r.montant = achatTotalsAmount(montantText, "montant", logs);
    r.recu = achatTotalsAmount(recuText, "recu", logs);
    r.mtc = achatTotalsAmount(r.mtcText, "mtc", logs);
    if (logs)
        Log::write(QStringLiteral("🔍 [Achat] recuStr=%1, recu=%2, mode=%3").arg(recuText).arg(r.recu).arg(r.mode));
    const std::optional<Json> tvaEnabledRaw = valueOf(in, "tva_enabled");
    const QString tvaAmountText = textOf(in, "tva_amount", QStringLiteral("0"));
    r.tvaAmountFromField = (tvaAmountText.trimmed().isEmpty() || tvaAmountText == QLatin1String("0"))
                               ? 0
                               : achatTotalsAmount(tvaAmountText, "tva_amount", logs);
    const std::optional<QString> subtotalText = AchatValues::text(valueOf(in, "subtotal"));
    r.subtotalFromField = subtotalText ? achatTotalsAmount(*subtotalText, "subtotal", logs) : 0;

    return {tvaEnabledRaw, tvaAmountText};
}

void readPaymentModes(Result &r, const Input &in, const Options &options)
{
    const bool logs = options.logs;
    // 2. Payment-mode list.
    if (options.readPaymentModeList) {
        if (in.saleIsVente) {
            if (!in.venteModesPaiement.isEmpty()) {
                QString error;
                const auto list = paymentModeList(Json(JsonText::toStd(in.venteModesPaiement)), &error);
                if (list) {
                    r.paymentModes = *list;
                    r.hasPaymentModes = true;
                    if (logs)
                        Log::write(QStringLiteral("✅ [Achat] Modes de paiement trouvés dans AllVente.modes_paiement: ")
                                   + achatTotalsListText(*list));
                } else if (!error.isEmpty()) {
                    Log::write(QStringLiteral("❌ [Achat] Error parsing modes_paiement from AllVente: ") + error);
                }
            }
        } else if (const std::optional<Json> raw = valueOf(in, "modes_paiement")) {
            QString error;
            const auto list = paymentModeList(*raw, &error);
            if (list) {
                r.paymentModes = *list;
                r.hasPaymentModes = true;
            }
            if (!error.isEmpty())
                Log::write(QStringLiteral("❌ [Achat] Error parsing modes_paiement from Map: ") + error);
            else if (logs)
                Log::write(QStringLiteral("✅ [Achat] Modes de paiement trouvés dans Map: ")
                           + (list ? achatTotalsListText(*list) : QStringLiteral("null")));
        }
    }
}

void nameCustomer(Result &r, const Input &in)
{
    // 3. Customer display name. A "nom" that is the customer's own id (a
    // stored customer picked at the counter) is no name either.
    if ((r.nom.isEmpty() || (r.nom.size() < 3 && !r.nom.contains(QLatin1Char(' '))) || r.nom == r.client)
        && !r.client.isEmpty() && r.client != QLatin1String("Particulier") && in.userNameByUid) {
        const std::optional<QString> name = in.userNameByUid(r.client);
        if (name && !name->isEmpty())
            r.nom = *name;
    }
    // A sale without a customer hands over the word "Client" for a name:
    // the receipt says nothing rather than "Client: Client".
    const bool noCustomer = r.client.isEmpty() || r.client == QLatin1String("s") || r.client == QLatin1String("Particulier");
    if (noCustomer && r.nom == QLatin1String("Client"))
        r.nom.clear();
}

void readVatRate(Result &r, const Input &in, const StoredVat &stored, bool logs)
{
    const std::optional<Json> &tvaEnabledRaw = stored.tvaEnabledRaw;
    const QString &tvaAmountText = stored.tvaAmountText;
    // 4. VAT rate.
    const QString rateText = textOf(in, "tva_rate", Money::vatRateText());
    const std::optional<double> rateValue = Money::read(rateText);
    const bool zeroRate = rateText.isEmpty() || rateText == QLatin1String("0") || rateText == QLatin1String("0.0")
                          || !rateValue || *rateValue == 0.0;
    r.tvaRateStr = zeroRate ? Money::vatRateText() : rateText;
    r.tvaRate = Money::rateOf(r.tvaRateStr);

    // 5. Explicit VAT flag.
    r.tvaEnabledExplicit = achatTotalsExplicitVat(tvaEnabledRaw);
    if (logs) {
        Log::write(QStringLiteral("🔍 TVA Debug - tva_enabled brut: %1, tvaEnabledExplicit: %2")
                       .arg(AchatValues::textOr(tvaEnabledRaw, QStringLiteral("null")), achatTotalsBool(r.tvaEnabledExplicit)));
        Log::write(QStringLiteral("🔍 TVA Debug - tva_amount: %1, tvaAmountFromField: %2").arg(tvaAmountText).arg(r.tvaAmountFromField));
        Log::write(QStringLiteral("🔍 TVA Debug - subtotalFromField: %1, montant: %2").arg(r.subtotalFromField).arg(r.montant));
        Log::write(QStringLiteral("🔍 TVA Debug - TVA initiale: %1")
                       .arg(achatTotalsBool(r.tvaEnabledExplicit || r.tvaAmountFromField >= 1)));
    }
}

// A line's price, quantity and returned units, as the figures count them.
struct LineFigures {
    qint64 price;
    double quantity;
    double returned;
};

QList<LineFigures> readLines(Result &r, const Input &in, const Options &options)
{
    const bool logs = options.logs;
    // 6. Returned quantities.
    QList<LineFigures> lines;
    lines.reserve(in.lines.size());
    for (const auto &line : in.lines) {
        if (!line)
            continue;
        const QString pid = line->pid.value_or(QString());
        const QString prix = line->prix.value_or(QString());
        const QString quant = line->quant.value_or(QString());
        const std::optional<qint64> price = Money::readWhole(prix);
        const std::optional<double> quantity = Money::readQuantity(quant);
        if (logs && (!price || !quantity))
            Log::write(QStringLiteral("⚠️ [Achat] Ligne \"%1\" illisible (prix: \"%2\", qt: \"%3\"), comptée 0")
                           .arg(line->nom.value_or(QString()), prix, quant));
        const double returned = options.readReturns ? in.returnedByPid.value(pid, 0.0) : 0.0;
        if (options.readReturns)
            r.returnedQuantities.insert(pid, returned);
        lines.append({price.value_or(0), quantity.value_or(0.0), returned});
    }

    return lines;
}

// The value of the lines as sold and of their returned units.
struct LinesValue {
    qint64 sold = 0;
    qint64 returned = 0;
};

LinesValue subtotals(Result &r, const QList<LineFigures> &lines)
{
    // 7. Subtotal before returns.
    if (r.subtotalFromField >= 1) {
        r.subtotalOriginal = r.subtotalFromField;
    } else if (!lines.isEmpty()) {
        qint64 sum = 0;
        for (const LineFigures &l : lines)
            sum += roundAway(double(l.price) * l.quantity);
        r.subtotalOriginal = sum;
    } else {
        r.subtotalOriginal = Money::netOf(r.montant);
    }

    // 8. Subtotal after returns. Returned units take their share of the
    // sale's own subtotal, so a reduction already in it is not given back.
    qint64 linesValue = 0, returnedValue = 0;
    for (const LineFigures &l : lines) {
        linesValue += roundAway(double(l.price) * l.quantity);
        if (l.returned > 0)
            returnedValue += roundAway(double(l.price) * std::min(l.returned, std::max(l.quantity, 0.0)));
    }
    if (r.subtotalFromField < 1) {
        if (!lines.isEmpty()) {
            qint64 sum = 0;
            for (const LineFigures &l : lines) {
                const double remaining = l.quantity - l.returned;
                if (remaining > 0)
                    sum += roundAway(double(l.price) * remaining);
            }
            r.calculatedSubtotal = sum;
        } else {
            r.calculatedSubtotal = Money::netOf(r.montant);
        }
    } else {
        r.calculatedSubtotal = r.subtotalFromField - SaleRefunds::refundOf(r.subtotalFromField, linesValue, returnedValue);
    }

    // The lines of a sale with a customer's discount add up to more than
    // the subtotal it recorded: the difference is the discount.
    {
        qint64 kept = 0;
        for (const LineFigures &l : lines)
            if (l.quantity - l.returned > 0)
                kept += roundAway(double(l.price) * (l.quantity - l.returned));
        r.linesSubtotal = r.calculatedSubtotal;
        if (r.subtotalFromField >= 1 && !lines.isEmpty() && !SaleMoney::isBarterMode(r.mode) && kept > r.calculatedSubtotal) {
            r.linesSubtotal = kept;
            r.remise = kept - std::max<qint64>(0, r.calculatedSubtotal);
            r.remisePercent = int(roundAway(double(r.remise) * 100.0 / double(kept)));
        }
    }

    return {linesValue, returnedValue};
}

void vatAmounts(Result &r, bool logs)
{
    // 9. VAT detection.
    r.hasTvaByDifference = r.subtotalOriginal >= 1 && r.subtotalOriginal < r.montant;
    r.tvaEnabledInSaleFinal = r.tvaEnabledExplicit || r.tvaAmountFromField >= 1 || r.hasTvaByDifference;

    // 10. VAT before returns.
    if (!r.tvaEnabledInSaleFinal)
        r.tvaAmountOriginal = 0;
    else if (r.tvaAmountFromField >= 1)
        r.tvaAmountOriginal = r.tvaAmountFromField;
    else if (r.hasTvaByDifference)
        r.tvaAmountOriginal = r.montant - r.subtotalOriginal;
    else if (r.subtotalOriginal < 1)
        r.tvaAmountOriginal = 0;
    else
        r.tvaAmountOriginal = Money::vatOf(r.subtotalOriginal, r.tvaRate);

    // 11. VAT after returns.
    if (r.tvaEnabledInSaleFinal && r.calculatedSubtotal > 0) {
        if (r.subtotalOriginal < 1)
            r.tvaAmount = Money::vatOf(r.calculatedSubtotal, r.tvaRate);
        else
            r.tvaAmount = roundAway(double(r.tvaAmountOriginal)
                                    * (double(r.calculatedSubtotal) / double(r.subtotalOriginal)));
    }
    if (logs) {
        Log::write(QStringLiteral("🔍 TVA Debug Final - subtotalOriginal: %1, calculatedSubtotal: %2, montant: %3")
                       .arg(r.subtotalOriginal).arg(r.calculatedSubtotal).arg(r.montant));
        Log::write(QStringLiteral("🔍 TVA Debug Final - hasTvaByDifference: %1, tvaEnabledInSaleFinal: %2")
                       .arg(achatTotalsBool(r.hasTvaByDifference), achatTotalsBool(r.tvaEnabledInSaleFinal)));
        Log::write(QStringLiteral("🔍 TVA Debug Final - tvaAmountOriginal: %1, tvaAmount: %2")
                       .arg(r.tvaAmountOriginal).arg(r.tvaAmount));
    }
}

void returnsGiveBack(Result &r, const Options &options, const LinesValue &value)
{
    const qint64 linesValue = value.sold;
    const qint64 returnedValue = value.returned;
    // 12. and 13. What the returns give back: what the customer paid for
    // those units, reduction and VAT shared out; its VAT part apart.
    if (options.readReturns && options.compareWithAmount && returnedValue >= 1) {
        const qint64 refund = SaleRefunds::refundOf(r.montant, linesValue, returnedValue);
        if (r.tvaEnabledInSaleFinal && r.tvaAmountOriginal >= 1 && r.subtotalOriginal >= 1)
            r.tvaRetournee = std::min(refund, SaleRefunds::refundOf(r.tvaAmountOriginal, linesValue, returnedValue));
        r.montantRetourneTotal = refund - r.tvaRetournee;
    }
}

void reductionAndTotal(Result &r, const Options &options, const LinesValue &value)
{
    const bool logs = options.logs;
    // 14. Reduction: the second mode's, and what the payment list names as
    // one. A barter's is what the shop pays back, no reduction.
    const bool barter = SaleMoney::isBarterMode(r.mode);
    if (SaleMoney::isReductionMode(r.cpar) && r.mtc > 0 && !barter)
        r.reductionAmount = r.mtc;
    for (const Json &entry : r.paymentModes)
        if (achatTotalsIsReduction(entry))
            r.reductionAmount += achatTotalsEntryAmount(entry);
    // Returned units took their share of the reduction back with them (what
    // was refunded is what was paid): the rest is the kept lines' reduction.
    if (r.montantRetourneTotal + r.tvaRetournee >= 1 && r.reductionAmount >= 1)
        r.reductionAmount -= SaleRefunds::refundOf(r.reductionAmount, value.sold, value.returned);

    // 15. Final total.
    const qint64 s = r.calculatedSubtotal + r.tvaAmount - r.reductionAmount;
    if (!options.compareWithAmount) {
        r.totalFinal = s;
    } else if (r.montantRetourneTotal + r.tvaRetournee < 1) {
        r.totalFinal = s;
        if (logs) {
            if (std::llabs(s - r.montant) > 1) {
                Log::write(QStringLiteral("⚠️ Incohérence détectée: montant (%1) ≠ sous-total (%2) + TVA (%3) - réduction (%4) = %5")
                               .arg(r.montant).arg(r.calculatedSubtotal).arg(r.tvaAmount).arg(r.reductionAmount).arg(s));
                Log::write(QStringLiteral("   - Utilisation du total calculé depuis le sous-total pour garantir la cohérence"));
            }
            Log::write(QStringLiteral("✅ Total calculé depuis sous-total: %1 + %2 - %3 = %4")
                           .arg(r.calculatedSubtotal).arg(r.tvaAmount).arg(r.reductionAmount).arg(s));
        }
    } else {
        const qint64 m = r.montant - r.montantRetourneTotal - r.tvaRetournee;
        if (std::llabs(s - m) <= 1) {
            r.totalFinal = s;
        } else {
            r.totalFinal = m;
            if (logs) {
                Log::write(QStringLiteral("⚠️ Différence entre les deux méthodes de calcul: %1 vs %2").arg(s).arg(m));
                Log::write(QStringLiteral("   - calculatedSubtotal: %1").arg(r.calculatedSubtotal));
                Log::write(QStringLiteral("   - tvaAmount: %1").arg(r.tvaAmount));
                Log::write(QStringLiteral("   - reductionAmount: %1").arg(r.reductionAmount));
                Log::write(QStringLiteral("   - montant: %1").arg(r.montant));
                Log::write(QStringLiteral("   - montantRetourneTotal: %1").arg(r.montantRetourneTotal));
                Log::write(QStringLiteral("   - tvaRetournee: %1").arg(r.tvaRetournee));
            }
        }
    }

    // A barter's amount is what the customer settles, whatever its two
    // products' prices are; it received what it recorded.
    if (barter)
        r.totalFinal = r.montant;
}

// What the received amount found of how the sale was paid.
struct Paid {
    bool barter = false;
    bool severalModes = false;
    bool creditSale = false;
    qint64 mainPaid = 0;
};

Paid amountReceived(Result &r, const Input &in, const Options &options)
{
    const bool barter = SaleMoney::isBarterMode(r.mode);
    // 16. Amount received. A split sale (several modes in "mode", or a
    // payment-mode list) is read from its own amounts: what the list, else
    // "recu", records was paid; a paid sale owes nothing, whatever part of
    // it no mode recorded; only a credit sale still owes the rest.
    const bool severalModes = r.mode.contains(QLatin1Char(',')) || r.mode.contains(QLatin1Char('|'))
                              || r.mode.contains(QLatin1Char('+'));
    const QString modeLower = r.mode.toLower();
    const bool creditSale = textOf(in, "type", QStringLiteral("1")).trimmed() == QLatin1String("2")
        || modeLower.contains(QStringLiteral("crédit")) || modeLower.contains(QLatin1String("credit"));
    qint64 listSum = 0;
    for (const Json &entry : r.paymentModes)
        if (!achatTotalsIsReduction(entry))
            listSum += achatTotalsEntryAmount(entry);
    const qint64 recorded = listSum >= 1 ? listSum : std::max<qint64>(r.recu, 0);
    r.totalr = r.recu;
    qint64 mainPaid = 0;
    if (r.mode.toLower().contains(QLatin1String("ardoise"))) {
        r.totalr = 0;
    } else if (barter) {
        r.totalr = std::max<qint64>(r.recu, 0);
    } else if (severalModes || !r.paymentModes.isEmpty()) {
        r.totalr = creditSale ? recorded : std::max(recorded, r.totalFinal);
        if (recorded != 0 || r.totalFinal <= 0 || creditSale)
            Log::write(QStringLiteral("✅ %1 Plusieurs paiements détectés dans mode: %2, Montant total reçu: %3")
                           .arg(options.tag, r.mode).arg(r.totalr));
        else
            Log::write(QStringLiteral("⚠️ %1 Plusieurs paiements détectés dans mode mais recu=0, utilisation du total final")
                           .arg(options.tag));
    } else if (SaleMoney::isSecondPaymentMode(r.cpar) && r.mtc > 0) {
        // A paid sale whose main mode recorded nothing took the rest of the
        // total in it, as the register counts it.
        if (r.recu < 1 && !creditSale && r.totalFinal > r.mtc)
            mainPaid = r.totalFinal - r.mtc;
        r.totalr = std::max<qint64>(r.recu, mainPaid) + r.mtc;
        Log::write(QStringLiteral("✅ %1 Paiement complémentaire détecté: %2 (%3) + %4 (%5) = %6")
                       .arg(options.tag, r.mode).arg(r.recu).arg(r.cpar).arg(r.mtc).arg(r.totalr));
    } else if (r.totalr == 0 && r.totalFinal > 0 && !creditSale) {
        // A paid sale that recorded no amount was paid in full; a credit
        // sale that recorded none was not paid at all.
        r.totalr = r.totalFinal;
    }

    // A payer scheme's sale: its share is the scheme's to pay, shrunk by
    // the returns to its rate of what was kept, as the register reads it.
    if (creditSale && !barter && !severalModes && r.paymentModes.isEmpty()) {
        const qint64 share = Money::readWhole(r.cpar).value_or(0);
        if (share >= 1) {
            r.payerShare = Money::round(SaleMoney::shareAfterReturns(double(share), double(r.montant),
                                                                     double(r.montantRetourneTotal + r.tvaRetournee)));
            r.payerName = achatTotalsSchemeName(in.motif);
        }
    }

    return {barter, severalModes, creditSale, mainPaid};
}

void changeOrDue(Result &r)
{
    // 17. Change or amount due: of a payer scheme's sale, the customer's own
    // part only.
    const qint64 due = std::max<qint64>(0, r.totalFinal - r.payerShare);
    if (r.totalr < due) {
        r.rendoit = due - r.totalr;
        r.rendoitTitre = QStringLiteral("Doit");
    } else {
        r.rendoit = r.totalr - due;
        r.rendoitTitre = QStringLiteral("Rendu");
    }
}

void paymentLines(Result &r, const Input &in, const Paid &paid, bool logs)
{
    const bool barter = paid.barter;
    const bool severalModes = paid.severalModes;
    const bool creditSale = paid.creditSale;
    const qint64 mainPaid = paid.mainPaid;
    // 18. Payment lines.
    r.baseAmount = r.recu >= 1 ? r.recu : mainPaid >= 1 ? mainPaid : (r.totalr >= 1 || barter ? r.totalr : r.totalFinal);
    // Money handed over beyond what was due came back as change: the main
    // mode paid what was due of it, never the note the customer held out.
    if (!barter && r.recu >= 1) {
        const qint64 second = SaleMoney::isSecondPaymentMode(r.cpar) ? std::max<qint64>(r.mtc, 0) : 0;
        r.baseAmount = std::min(r.baseAmount, std::max<qint64>(r.totalFinal - second, 0));
    }
    if (logs) {
        Log::write(QStringLiteral("🔍 [Achat Builder] recu=%1, totalr=%2, totalFinal=%3, mode=%4")
                       .arg(r.recu).arg(r.totalr).arg(r.totalFinal).arg(r.mode));
        Log::write(QStringLiteral("🔍 [Achat Builder] baseAmount=%1").arg(r.baseAmount));
    }
    // A barter names the mode it was settled in; what a "Crédit" sale took
    // at once is cash.
    r.mainMode = SaleMoney::mainPaymentMode(r.mode, in.motif, double(r.recu));
    if (!r.paymentModes.isEmpty()) {
        for (const Json &entry : r.paymentModes) {
            if (achatTotalsIsReduction(entry))
                continue;
            const QString label = achatTotalsEntryMode(entry);
            r.paymentLines.append({label.isEmpty() ? QStringLiteral("N/A") : label, achatTotalsEntryAmount(entry)});
        }
    } else if (severalModes) {
        // The change went back out of the cash part as well.
        const qint64 received = std::clamp<qint64>(r.recu, 0, std::max<qint64>(r.totalFinal, 0));
        r.paymentLines = splitPaymentLines(r.mode, received, creditSale ? 0 : std::max<qint64>(0, r.totalFinal - received));
    } else if (r.payerShare >= 1) {
        // What the customer paid of her part, then the scheme's share under
        // its name: the lines add up to the total.
        const qint64 paidOwn = std::clamp<qint64>(r.recu, 0, std::max<qint64>(0, r.totalFinal - r.payerShare));
        if (paidOwn >= 1)
            r.paymentLines.append({r.mainMode.isEmpty() ? QStringLiteral("N/A") : r.mainMode, paidOwn});
        r.paymentLines.append({r.payerName, r.payerShare});
    } else {
        r.paymentLines.append({r.mainMode.isEmpty() ? QStringLiteral("N/A") : r.mainMode, r.baseAmount});
        if (SaleMoney::isSecondPaymentMode(r.cpar) && !r.mtcText.isEmpty() && r.mtcText != QLatin1String("0"))
            r.paymentLines.append({r.cpar, Money::readWhole(r.mtcText).value_or(0)});
    }
}

void payBy(Result &r, const Input &in)
{
    // 19. Pay-by label and colour: a card, else the link's operator, else
    // cash, each named and drawn by its row.
    const QList<Json> *modes = r.hasPaymentModes ? &r.paymentModes : nullptr;
    const QString link = in.paymentLink;
    const PaymentModes::Mode *payer = nullptr;
    if (AchatPayment::hasCardPayment(r.mode, r.cpar, modes))
        payer = &PaymentModes::of(PaymentModes::Id::Card);
    else if (const PaymentModes::Mode *operatorOfLink =
                 PaymentModes::linkOperator(link, in.waveFragments, PaymentModes::LinkReading::AsWritten))
        payer = operatorOfLink;
    else if (PaymentModes::classify(r.mode) == PaymentModes::Id::Cash)
        payer = &PaymentModes::of(PaymentModes::Id::Cash);
    r.payByLabel = QStringLiteral("Payer en ligne");
    r.payByColor = in.themeColor;
    if (payer) {
        r.payByLabel = QStringLiteral("Payer par : ") + payer->nameText();
        r.payByColor = QColor::fromRgba(payer->brandColour);
    } else if (!link.isEmpty() || !r.mode.isEmpty()) {
        r.payByLabel = QStringLiteral("Payer par : ") + r.mode;
    }
}

} // namespace

// The steps in their order; each reads what the ones before it set in the
// result.
Result compute(const Input &in, const Options &options)
{
    Result r;
    const bool logs = options.logs;
    const StoredVat stored = readSaleValues(r, in, logs);
    readPaymentModes(r, in, options);
    nameCustomer(r, in);
    readVatRate(r, in, stored, logs);
    const QList<LineFigures> lines = readLines(r, in, options);
    const LinesValue value = subtotals(r, lines);
    vatAmounts(r, logs);
    returnsGiveBack(r, options, value);
    reductionAndTotal(r, options, value);
    const Paid paid = amountReceived(r, in, options);
    changeOrDue(r);
    paymentLines(r, in, paid, logs);
    payBy(r, in);
    return r;
}
} // namespace AchatTotals
