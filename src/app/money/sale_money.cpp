/*
 * Turns one recorded sale into a split: what came in by payment mode, what was taken off, what is
 * still owed and which part of that a payer scheme owes. `of` builds the split from the record,
 * taking the payment list when it agrees with the amount and the main and second mode fields
 * otherwise. `afterReturn` then takes the worth of the returns out of that split, and `addTo` adds
 * the outcome to running totals. Nothing is kept between calls, but the order counts: returns are
 * applied to a split that `of` has already filled.
 */
#include "money/sale_money.h"

#include "core/money/money.h"
#include "money/payment_modes.h"
#include "money/sale_refunds.h"
#include "platform/json.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The first key that is present and not null decides, even when its value does not read: an entry
// with an unreadable "montant" counts 0 although "amount" holds a number. A number that is not
// finite counts 0 too, since a single NaN would spoil every sum after it.
double saleMoneyEntryAmount(const Json &entry)
{
    for (const char *key : {"montant", "amount"}) {
        auto it = entry.find(key);
        if (it == entry.end() || it->is_null())
            continue;
        if (it->is_number())
            return std::isfinite(it->get<double>()) ? it->get<double>() : 0.0;
        if (it->is_string())
            return Money::read(JsonText::toQString(it->get<std::string>())).value_or(0.0);
        return 0;
    }
    return 0;
}

// A mode that is not text is given as its JSON, so a mode of 5 becomes "5" and the entry's amount
// is not dropped as nameless.
QString saleMoneyEntryMode(const Json &entry)
{
    for (const char *key : {"mode", "name"}) {
        auto it = entry.find(key);
        if (it == entry.end() || it->is_null())
            continue;
        return it->is_string() ? JsonText::toQString(it->get<std::string>()) : JsonText::toQString(it->dump());
    }
    return QString();
}

struct SaleMoneyEntry {
    QString mode;
    double amount;
};

// The payments of the list and what it names as reductions; nothing when
// the text holds no list of objects.
bool saleMoneyList(const QString &text, std::vector<SaleMoneyEntry> &payments, double &reductions)
{
    // Most sales hold no list: no parse for them.
    if (!QStringView(text).trimmed().startsWith(u'['))
        return false;
    const std::optional<Json> decoded = JsonText::parse(text);
    if (!decoded || !decoded->is_array())
        return false;
    // Set by any object of the list, even one whose amount or mode is then dropped. An empty list,
    // or one of bare numbers, leaves it false and the caller reads the record's own fields
    // instead.
    bool any = false;
    for (const Json &entry : *decoded) {
        if (!entry.is_object())
            continue;
        any = true;
        const QString mode = saleMoneyEntryMode(entry).trimmed();
        const double amount = saleMoneyEntryAmount(entry);
        // Reductions are kept out of `payments`, because the caller compares the sum of the
        // payments with an amount that is already reduced. They are added to `reductions`, not
        // assigned, so the caller must start it at 0.
        if (SaleMoney::isReductionMode(mode)) {
            if (amount > 0)
                reductions += amount;
        } else if (amount > 0 && !mode.isEmpty()) {
            payments.push_back({mode, amount});
        }
    }
    return any;
}

// The modes of a text that names several ("Cash + Wave", "cash,om"),
// trimmed, blanks left out. Read for every sale of a figure: no pattern.
QStringList saleMoneyModePieces(const QString &mode)
{
    QStringList pieces;
    // One mode, the common case: no list to build.
    if (!mode.contains(u',') && !mode.contains(u'+') && !mode.contains(u'|'))
        return pieces;
    qsizetype start = 0;
    const qsizetype n = mode.size();
    // The loop goes one step past the last character so that the end of the text closes the last
    // piece as a separator would. "Cash + Wave" (11 characters) gives "Cash" at i = 5 and "Wave"
    // at i = 11.
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && mode.at(i) != u',' && mode.at(i) != u'+' && mode.at(i) != u'|')
            continue;
        const QStringView piece = QStringView(mode).sliced(start, i - start).trimmed();
        if (!piece.isEmpty())
            pieces << piece.toString();
        start = i + 1;
    }
    return pieces;
}

// Sums agree when they are less than 1 apart, or less than 1% of the expected amount apart. For
// 10000 expected, 9950 is accepted (0.5%) and 9900 is not (exactly 1%). Testing `expected > 0`
// first also keeps the division from a zero amount.
bool saleMoneyClose(double expected, double sum)
{
    const double d = std::abs(expected - sum);
    return d < 1 || (sum > 0 && expected > 0 && d / expected < 0.01);
}

} // namespace

namespace SaleMoney {

// The table is asked first; only a text it does not know is tried as a barter.
Mode modeOf(const QString &text)
{
    const Mode mode = PaymentModes::classify(text);
    if (mode == Mode::Other && isBarterMode(text))
        return Mode::Cash;
    return mode;
}

Mode expenseMode(const AllVente &expense)
{
    const QString mode = expense.mode.value_or(QString());
    return mode.trimmed().isEmpty() ? Mode::Cash : modeOf(mode);
}

bool isBarterMode(const QString &mode)
{
    return QStringView(mode).trimmed().compare(u"troc", Qt::CaseInsensitive) == 0;
}

std::optional<QString> barterPaymentMode(const QString &motif)
{
    // This plain search spares most motifs the pattern. "Troc [Wave]: sac" passes both and gives
    // "Wave"; "Troc []" passes here but not the pattern, which wants at least one character
    // between the brackets.
    if (!motif.contains(QLatin1String("Troc [")))
        return std::nullopt;
    static const QRegularExpression named(QStringLiteral("Troc \\[([^\\]]+)\\]"));
    const QRegularExpressionMatch match = named.match(motif);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

bool isOwedMode(const QString &mode)
{
    // The whole trimmed text must match, so a text naming several modes is not an owed one. Both
    // spellings are listed because ignoring case does not make "é" equal to "e".
    const QStringView m = QStringView(mode).trimmed();
    for (const char16_t *owed : {u"Crédit", u"Credit", u"Ardoise"})
        if (m.compare(QStringView(owed), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString mainPaymentMode(const QString &mode, const QString &motif, double recu)
{
    if (isBarterMode(mode)) {
        const std::optional<QString> settled = barterPaymentMode(motif);
        // A settled mode that is owed, or that the table does not know, is not taken: the barter's
        // own text goes back, and `modeOf` finds the bucket for it.
        return settled && !isOwedMode(*settled) && modeOf(*settled) != Mode::Other ? *settled : mode;
    }
    const QString m = mode.trimmed();
    if (recu > 0
        && (m.compare(QStringLiteral("Crédit"), Qt::CaseInsensitive) == 0
            || m.compare(QLatin1String("Credit"), Qt::CaseInsensitive) == 0))
        return QStringLiteral("Cash");
    return mode;
}

double PerMode::counted() const
{
    double sum = 0;
    for (const PaymentModes::Mode &m : PaymentModes::all())
        if (m.isDrawer())
            sum += at(m.id);
    return sum;
}

double PerMode::total() const
{
    double sum = 0;
    for (const double amount : amounts)
        sum += amount;
    return sum;
}

PerMode &PerMode::operator+=(const PerMode &more)
{
    for (std::size_t i = 0; i < amounts.size(); ++i)
        amounts[i] += more.amounts[i];
    return *this;
}

PerMode &PerMode::operator-=(const PerMode &less)
{
    for (std::size_t i = 0; i < amounts.size(); ++i)
        amounts[i] -= less.amounts[i];
    return *this;
}

// Returns worth more than the amount give 0, not a negative turnover.
double Split::turnover() const
{
    return kind == Kind::Expense ? 0.0 : std::max(0.0, montant - returned);
}

double amount(const AllVente &sale)
{
    return sale.amount();
}

std::optional<QDateTime> date(const AllVente &sale)
{
    const QDateTime when = sale.dateTime();
    return when.isValid() ? std::optional<QDateTime>(when) : std::nullopt;
}

bool isCancelled(const AllVente &sale)
{
    return sale.isCancelled();
}

bool isExpense(const AllVente &sale)
{
    return sale.isExpense();
}

bool isCredit(const AllVente &sale)
{
    return sale.isCredit();
}

bool isReductionMode(const QString &mode)
{
    return QStringView(mode).trimmed().compare(u"Réduction", Qt::CaseInsensitive) == 0;
}

bool isSecondPaymentMode(const QString &cpar)
{
    const QString mode = cpar.trimmed();
    return !mode.isEmpty() && !isReductionMode(mode) && !Money::read(mode) && !isOwedMode(mode);
}

double payerShare(const AllVente &sale)
{
    const std::optional<double> share = Money::read(sale.cpar.value_or(QString()));
    return share && std::isfinite(*share) && *share > 0 ? *share : 0;
}

// Each step relies on the one before: expenses leave first, a reduction may lower `montant`, and
// only then are payments compared with it or capped by it. A negative amount counts as 0.
Split of(const AllVente &sale)
{
    Split s;
    s.cancelled = sale.isCancelled();
    s.montant = std::max(0.0, sale.amount());
    // An expense keeps only its cost in `montant`; its paid, owed and reduction figures stay 0.
    if (sale.isExpense()) {
        s.kind = Kind::Expense;
        return s;
    }
    s.kind = sale.isCredit() ? Kind::Credit : Kind::Sale;
    const bool paidSale = s.kind == Kind::Sale;
    const QString mode = sale.mode.value_or(QString());
    const QString cpar = sale.cpar.value_or(QString()).trimmed();
    const double recu = sale.received();
    const double mtc = std::max(0.0, sale.secondAmount());
    // A barter's "Réduction" is the difference the shop pays back (an
    // expense of its own), not something taken off a price.
    const bool reductionSecond = isReductionMode(cpar) && mtc > 0 && !isBarterMode(mode);
    // With an amount of 10000, 9000 received and a reduction of 1000, the two add up to 10000, so
    // the amount becomes 9000. Where the amount is already 9000, `recu < s.montant` fails and it
    // stays as it is.
    if (reductionSecond) {
        s.reduction += mtc;
        // A sale recorded when a rest written off stayed in the amount: what
        // the main mode took and the rest make up the whole amount.
        if (paidSale && recu > 0 && recu < s.montant && std::abs(recu + mtc - s.montant) < 1)
            s.montant = recu;
    }

    std::vector<SaleMoneyEntry> payments;
    double listReductions = 0;
    if (saleMoneyList(sale.modes_paiement, payments, listReductions)) {
        double sum = 0;
        for (const SaleMoneyEntry &p : payments)
            sum += p.amount;
        // A list that does not add up to the amount is left aside, its reductions included, and
        // the fields below are read instead.
        if (saleMoneyClose(s.montant, sum) || (s.montant < 1 && sum < 1)) {
            for (const SaleMoneyEntry &p : payments)
                s.paid.at(modeOf(p.mode)) += p.amount;
            s.reduction += listReductions;
            // A paid sale owes nothing even when the list falls slightly short. A credit sale
            // keeps the gap: 10000 against payments of 9950 leaves 50 owed.
            s.owed = paidSale ? 0.0 : std::max(0.0, s.montant - sum);
            if (s.kind == Kind::Credit)
                s.payer = std::min(payerShare(sale), s.owed);
            return s;
        }
    }

    // A payer scheme's sale holds the payer's share, a number, where a second
    // mode would stand: that share is owed by the payer, not paid.
    const bool complement = isSecondPaymentMode(cpar) && mtc > 0;
    // A slate is owed whole: nothing handed over at the counter is taken.
    const bool slate = mode.contains(QLatin1String("ardoise"), Qt::CaseInsensitive);
    const double received = recu > 0 && !slate ? recu : 0;
    const QString paidIn = mainPaymentMode(mode, sale.motif.value_or(QString()), received);
    const QStringList pieces = saleMoneyModePieces(mode);
    double taken = 0;
    if (pieces.size() > 1) {
        // Several modes in one text: what was received went to the cash
        // piece (else the first), the rest to the next piece.
        qsizetype holder = 0;
        for (qsizetype i = 0; i < pieces.size(); ++i)
            if (modeOf(pieces[i]) == Mode::Cash) {
                holder = i;
                break;
            }
        // For "Cash + Wave" at 10000 with 6000 received, a paid sale puts 6000 in cash and 4000 in
        // Wave. A credit sale puts 6000 in cash and leaves 4000 owed. With nothing received, a
        // paid sale counts whole for the holder.
        const double main = received > 0 ? std::min(received, s.montant) : (paidSale ? s.montant : 0.0);
        s.paid.at(modeOf(pieces[holder])) += main;
        taken = main;
        if (paidSale && s.montant - main > 0) {
            // The first piece that is not the holder takes the whole rest; further pieces get
            // nothing.
            const qsizetype next = holder == 0 ? 1 : 0;
            s.paid.at(modeOf(pieces[next])) += s.montant - main;
            taken = s.montant;
        }
    } else if (complement) {
        // The second mode is served first and the main one only fills the room left, so change
        // handed back is not counted as income. With an amount of 10000, a second payment of 3000
        // and 8000 received, main is 7000. With 5000 received it is 5000, and 2000 stays owed.
        const double second = std::min(mtc, s.montant);
        const double room = s.montant - second;
        const double main = received > 0 ? std::min(received, room) : (paidSale ? room : 0.0);
        s.paid.at(modeOf(paidIn)) += main;
        s.paid.at(modeOf(cpar)) += second;
        s.second = second;
        taken = main + second;
    } else {
        // Nothing received on a paid sale means paid in full, but a smaller sum that was recorded
        // is taken at its word: 6000 of 10000 leaves 4000 owed.
        const double main = received > 0 ? std::min(received, s.montant) : (paidSale ? s.montant : 0.0);
        s.paid.at(modeOf(paidIn)) += main;
        taken = main;
    }
    s.owed = std::max(0.0, s.montant - taken);
    // Capping the share by `owed` keeps the customer's part, `owed - payer`, from going below 0.
    if (s.kind == Kind::Credit)
        s.payer = std::min(payerShare(sale), s.owed);
    return s;
}

double shareAfterReturns(double share, double montant, double returned)
{
    if (returned <= 0 || share <= 0)
        return share;
    if (montant <= 0 || returned >= montant)
        return 0;
    // A share of 8000 in a sale of 10000 with 2500 returned becomes 8000 × 7500 / 10000 = 6000.
    // The tests above have already excluded a zero amount.
    return double(Money::round(share * (montant - returned) / montant));
}

// Works on its own copy of the split. Take an amount of 10000, 7000 owed of which 6000 by the
// payer, 3000 paid in cash, and 5000 returned. The payer's share falls to 3000, which leaves 2000
// for the customer: 1000 clears her debt and 1000 is paid back. The split ends with 3000 owed,
// 2000 paid and 1000 refunded.
Split afterReturn(Split split, double returned)
{
    if (returned <= 0 || split.kind == Kind::Expense)
        return split;
    split.returned += returned;
    const double payerBefore = split.payer;
    // The rate is taken on the full `montant`, so all returns must come in one call. A share of
    // 6000 in 10000 with 5000 returned gives 3000, while two calls of 2500 would give 4500, then
    // 3375.
    split.payer = shareAfterReturns(payerBefore, split.montant, returned);
    // What the scheme no longer covers is not the customer's to get back.
    const double customers = std::max(0.0, returned - (payerBefore - split.payer));
    const double customerOwed = std::max(0.0, split.owed - payerBefore);
    const double left = SaleRefunds::owedAfter(customerOwed, customers);
    split.owed = split.payer + left;
    double rest = customers - (customerOwed - left);
    for (const PaymentModes::Mode &m : PaymentModes::all()) {
        if (rest <= 0)
            break;
        double &kept = split.paid.at(m.id);
        // No mode gives back more than it took, so its amount cannot fall below 0, and `paid` plus
        // `refunded` stays what came in. A rest that no mode can cover is recorded in neither.
        const double back = std::min(kept, rest);
        if (back <= 0)
            continue;
        kept -= back;
        split.refunded.at(m.id) += back;
        rest -= back;
    }
    return split;
}

double payerOwedAfterReturns(const AllVente &sale, double returned)
{
    const Split s = afterReturn(of(sale), returned);
    return s.cancelled ? 0.0 : s.payer;
}

double customerOwedAfterReturns(const AllVente &sale, double returned)
{
    const Split s = afterReturn(of(sale), returned);
    return s.cancelled || s.kind == Kind::Expense ? 0.0 : s.customerOwed();
}

void addTo(Totals &totals, const AllVente &sale, const QString &expenseAuthor, double returned)
{
    const Split s = afterReturn(of(sale), returned);
    if (s.cancelled)
        return;
    if (s.kind == Kind::Expense) {
        // Authors must match exactly. An expense without an author counts only when
        // `expenseAuthor` is empty.
        if (sale.auteur.value_or(QString()) == expenseAuthor)
            totals.depense += s.montant;
        return;
    }
    totals.paid += s.paid;
    totals.refunded += s.refunded;
    totals.reduction += s.reduction;
    // `s.owed` includes the payer scheme's share, so `credit` covers both debtors. What a sale of
    // the paid kind still waits for goes to the separate `owed`.
    if (s.kind == Kind::Credit)
        totals.credit += s.owed;
    else
        totals.owed += s.owed;
}

} // namespace SaleMoney
