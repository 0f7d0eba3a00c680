/*
 * Turns sales, register sessions, products and open tabs into the counts and money totals of the
 * points-of-sale screens. The small predicates sort each record into sale, credit, slate or
 * expense, and posStatsAddSales() accumulates them; the shop-wide map and the per-point maps of
 * PointIndex both go through it, so they follow the same rules. The monthly chart walks the sales
 * separately, in chunks, adding to a list the caller keeps between calls. Amounts are whole units
 * in the maps and doubles in the chart. Apart from PointIndex, which holds its results, the
 * functions keep no state between calls.
 */
#include "shop/pages/pos/pos_stats.h"

#include "core/dates/dates.h"
#include "core/money/money.h"
#include "models/boxes.h"
#include "models/organisation_records.h"
#include "models/register_sessions.h"
#include "money/sale_money.h"
#include "platform/json.h"
#include "platform/log.h"
#include "shop/pages/pos/pos_indexes.h"

#include <algorithm>
#include <cmath>

namespace PosStats {

namespace {

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. NaN and infinities have no integer
// value, so they are turned into 0 before llround() sees them.
qint64 posStatsRound(double value)
{
    if (!std::isfinite(value))
        return 0;
    return qint64(std::llround(value));
}

// Missing text reads as empty, so a record without a mode is neither barter nor slate.
QString posStatsText(const std::optional<QString> &text) { return text.value_or(QString()); }

// Looks for the word anywhere in the mode, whatever its case.
bool posStatsIsBarter(const AllVente &vente) { return posStatsText(vente.mode).toLower().contains(QStringLiteral("troc")); }

bool posStatsIsSlateMode(const AllVente &vente)
{
    return posStatsText(vente.mode).toLower().contains(QStringLiteral("ardoise"));
}

// A Json number or text, as whole units.
qint64 posStatsJsonInt(const Json &value)
{
    if (value.is_null())
        return 0;
    if (value.is_number())
        return posStatsRound(value.get<double>());
    // Text goes through the money reader, which gets the tag to use if it reports an unreadable
    // amount.
    if (value.is_string())
        return Money::readWholeOr0(JsonText::toQString(value.get<std::string>()), QStringLiteral("[PointDeVente]"));
    if (value.is_boolean())
        return 0;
    // Reached for an array or an object. sumVentabItems() catches it and counts the whole tab as
    // 0.
    throw std::runtime_error("valeur illisible");
}

// The calendar day of a date text, the shop's own: a date the service wrote
// in UTC may fall on the next or the previous day here.
std::optional<QDate> posStatsDay(const QString &text)
{
    const std::optional<QDateTime> read = Dates::read(text);
    return read ? std::optional<QDate>(read->date()) : std::nullopt;
}

} // namespace

// Only barter records are tested on their amount; a sale of another mode is kept even when its
// montant is empty or unreadable. A barter with montant "0" or without a montant is dropped, one
// with "500" is kept.
bool isKept(const AllVente &vente)
{
    if (!posStatsIsBarter(vente))
        return true;
    return Money::readWhole(posStatsText(vente.montant)).value_or(0) > 0;
}

bool isVenteReelle(const AllVente &vente)
{
    return isKept(vente) && vente.type == QStringLiteral("1") && !SaleMoney::isCancelled(vente);
}

// For type "2", exactly one of isCredit() and isArdoise() holds, since both rest on the same mode
// test. Neither looks at cancellation, which callers must check themselves.
bool isCredit(const AllVente &vente) { return vente.type == QStringLiteral("2") && !posStatsIsSlateMode(vente); }
bool isArdoise(const AllVente &vente) { return vente.type == QStringLiteral("2") && posStatsIsSlateMode(vente); }
bool isDepense(const AllVente &vente) { return vente.type == QStringLiteral("3"); }

// A missing or unreadable date belongs to no day, so the result is false.
bool isOfDay(const AllVente &vente, const QDate &day)
{
    const QString date = posStatsText(vente.date);
    if (date.isEmpty())
        return false;
    const std::optional<QDate> read = posStatsDay(date);
    return read && *read == day;
}

// Adds prix times qt over the lines of a JSON array. For [{"prix":500,"qt":2},{"prix":300}] the
// first line gives 1000 and the second, without qt, gives 0, so the tab is worth 1000.
qint64 sumVentabItems(const QString &selecteds)
{
    const std::optional<Json> decoded = JsonText::parse(selecteds);
    if (!decoded || !decoded->is_array())
        return 0;
    try {
        qint64 total = 0;
        for (const Json &line : *decoded) {
            // One line that is not an object voids the whole tab, dropping what was already added,
            // so a partial sum is never returned.
            if (!line.is_object())
                return 0;
            const qint64 prix = line.contains("prix") ? posStatsJsonInt(line["prix"]) : 0;
            const qint64 qt = line.contains("qt") ? posStatsJsonInt(line["qt"]) : 0;
            total += prix * qt;
        }
        return total;
    } catch (...) {
        // Covers the exception posStatsJsonInt() throws on a nested value, so a malformed tab does
        // not interrupt the sum over the others.
        return 0;
    }
}

qint64 sumAllOpenVentabs(const Ventabs &ventabs)
{
    qint64 total = 0;
    for (const auto &tab : ventabs) {
        // Tabs that carry a vid are left out, as are those without lines. The emptiness test also
        // guarantees that `selecteds` holds a value when it is dereferenced below.
        if (!tab || !posStatsText(tab->vid).isEmpty() || posStatsText(tab->selecteds).isEmpty())
            continue;
        total += sumVentabItems(*tab->selecteds);
    }
    return total;
}

// A QMap iterates in sorted key order, so a caller that wants the figures in this order must walk
// this list rather than the map.
QStringList globalKeys()
{
    return {QStringLiteral("openCaisses"),   QStringLiteral("totalCaisses"),   QStringLiteral("ventesAujourdhui"),
            QStringLiteral("totalVentes"),   QStringLiteral("totalMontant"),   QStringLiteral("creditCount"),
            QStringLiteral("creditMontant"), QStringLiteral("depenseCount"),   QStringLiteral("depenseMontant"),
            QStringLiteral("ardoiseCount"),  QStringLiteral("ardoiseMontant")};
}

// Every key is present from the start, so a figure with no records reads as 0 instead of being
// absent.
QMap<QString, qint64> emptyGlobalStats()
{
    QMap<QString, qint64> stats;
    for (const QString &key : globalKeys())
        stats.insert(key, 0);
    return stats;
}

namespace {

// A record's money as the register reads it: what a sale kept by mode and
// what it still waits for, once its returns (`retours`) are taken back.
SaleMoney::Split posStatsMoney(const AllVente &vente, const QHash<QString, qint64> &retours)
{
    // Returns are looked up by the sale's vid; a sale with no entry has 0 taken back.
    return SaleMoney::afterReturn(SaleMoney::of(vente), double(retours.value(posStatsText(vente.vid), 0)));
}

// Adds the sale figures of `sales` (already the records of one scope) to
// `stats`: what the sales brought in, what the credit and slate sales still
// wait for, what the expenses took. A cancelled record counts nowhere.
void posStatsAddSales(QMap<QString, qint64> &stats, const Sales &sales, const QHash<QString, qint64> &retours,
                      const CreditBalance::ResteAEncaisser &reste, const QDate &today)
{
    qint64 ventes = 0, aujourdhui = 0, montant = 0, creditCount = 0, creditMontant = 0, depenseCount = 0,
           depenseMontant = 0, ardoiseCount = 0, ardoiseMontant = 0;
    for (const auto &vente : sales) {
        if (!vente || !isKept(*vente) || SaleMoney::isCancelled(*vente))
            continue;
        // Expenses use their raw montant and leave the loop here, so they never reach
        // totalMontant.
        if (isDepense(*vente)) {
            ++depenseCount;
            depenseMontant += Money::readWholeOr0(posStatsText(vente->montant), QStringLiteral("[PointDeVente]"));
            continue;
        }
        const SaleMoney::Split money = posStatsMoney(*vente, retours);
        // Done before the type is examined, so what a credit or slate sale has already collected
        // counts too. Each record is rounded on its own, which keeps the total a sum of whole
        // units.
        montant += Money::round(money.collected());
        if (vente->type == QStringLiteral("1")) {
            ++ventes;
            // Counted in addition to `ventes`: ventesAujourdhui is a subset of totalVentes.
            if (isOfDay(*vente, today))
                ++aujourdhui;
        } else if (isCredit(*vente)) {
            ++creditCount;
            // Credit takes its outstanding amount from `reste`, which accounts for settlements;
            // the slate branch below uses what the split says is still owed.
            creditMontant += reste.of(*vente);
        } else if (isArdoise(*vente)) {
            ++ardoiseCount;
            ardoiseMontant += Money::round(money.owed);
        }
    }
    // The figures are added to what the map already holds, so the caller passes a map starting at
    // zero, or one it means to extend.
    stats[QStringLiteral("totalVentes")] += ventes;
    stats[QStringLiteral("ventesAujourdhui")] += aujourdhui;
    stats[QStringLiteral("totalMontant")] += montant;
    stats[QStringLiteral("creditCount")] += creditCount;
    stats[QStringLiteral("creditMontant")] += creditMontant;
    stats[QStringLiteral("depenseCount")] += depenseCount;
    stats[QStringLiteral("depenseMontant")] += depenseMontant;
    stats[QStringLiteral("ardoiseCount")] += ardoiseCount;
    stats[QStringLiteral("ardoiseMontant")] += ardoiseMontant;
}

// The closed ids are gathered from the whole list before counting, so the order of the records
// does not matter. The list must hold all the records of the scope being counted.
qint64 posStatsOpenCount(const Caisses &caisses)
{
    const QSet<QString> closed = AllCaisse::closedSessionIds(caisses);
    qint64 open = 0;
    for (const auto &caisse : caisses)
        if (caisse && AllCaisse::isOpenGiven(*caisse, closed))
            ++open;
    return open;
}

} // namespace

CreditBalance::ResteAEncaisser readReste()
{
    auto reste = CreditBalance::ResteAEncaisser::read();
    if (reste)
        return reste.value();
    // The figures are still produced, from a default-constructed value; the log line is the only
    // trace that settlements were not deducted.
    Log::warn(QStringLiteral("[PointDeVente] Règlements non déduits des crédits: une boîte est inaccessible"));
    return {};
}

QMap<QString, qint64> computeGlobalStats(qint64 openTabs, const Caisses &caisses,
                                         const QHash<QString, qint64> &retours, const Sales &sales,
                                         const CreditBalance::ResteAEncaisser &reste, const QDate &today)
{
    QMap<QString, qint64> stats = emptyGlobalStats();
    stats[QStringLiteral("openCaisses")] = posStatsOpenCount(caisses);
    stats[QStringLiteral("totalCaisses")] = registerSessionCount(caisses);
    posStatsAddSales(stats, sales, retours, reste, today);
    // Added after the sales, on top of them: 1000 collected and 500 on open tabs give a
    // totalMontant of 1500.
    stats[QStringLiteral("totalMontant")] += openTabs;
    return stats;
}

QStringList monthLabels()
{
    return {QStringLiteral("Jan"), QStringLiteral("Fév"), QStringLiteral("Mar"), QStringLiteral("Avr"),
            QStringLiteral("Mai"), QStringLiteral("Jun"), QStringLiteral("Jul"), QStringLiteral("Aoû"),
            QStringLiteral("Sep"), QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Déc")};
}

// One entry per label, January first, with its amounts at 0. addToMonthlyChart() relies on this
// order and on there being twelve.
QList<MonthEntry> emptyMonths()
{
    QList<MonthEntry> months;
    for (const QString &label : monthLabels())
        months.append(MonthEntry{label});
    return months;
}

// Adds to `months` without clearing it, so a full chart needs fresh emptyMonths() and consecutive
// ranges, each call starting at the value the last one returned; overlapping ranges would count
// sales twice.
int addToMonthlyChart(QList<MonthEntry> &months, const Sales &sales, int from, int count,
                      const QHash<QString, qint64> &retours, int year)
{
    // Clamped to the list: from 5000 with a count of 2500 over 6000 sales ends at 6000. The sum is
    // made in qsizetype so that it is not limited to the range of int.
    const int end = int(std::min<qsizetype>(sales.size(), qsizetype(from) + count));
    for (int i = from; i < end; ++i) {
        const auto &vente = sales[i];
        if (!vente)
            continue;
        const QString date = posStatsText(vente->date);
        if (date.isEmpty())
            continue;
        const std::optional<QDate> read = posStatsDay(date);
        // Undated, unreadable and other-year records are skipped but still count towards the
        // chunk, so the returned position always moves past them.
        if (!read || read->year() != year)
            continue;
        // QDate months run from 1 to 12 and the list from 0: August is 8 and lands on index 7,
        // "Aoû".
        MonthEntry &month = months[read->month() - 1];
        if (SaleMoney::isCancelled(*vente))
            continue;
        if (isDepense(*vente)) {
            month.depense +=
                double(Money::readWholeOr0(posStatsText(vente->montant), QStringLiteral("[PointDeVente]")));
            continue;
        }
        const SaleMoney::Split money = posStatsMoney(*vente, retours);
        // Kept as a double, without rounding each sale as posStatsAddSales() does.
        month.montant += money.collected();
        if (isCredit(*vente))
            month.credit += money.owed;
        else if (isArdoise(*vente))
            month.ardoise += money.owed;
    }
    return end;
}

// A point whose isActive is missing counts as inactive. One without a name compares as empty text
// and so sorts before the named ones.
QList<std::shared_ptr<PointDeVente>> activePoints(const QList<std::shared_ptr<PointDeVente>> &all)
{
    QList<std::shared_ptr<PointDeVente>> active;
    for (const auto &point : all)
        if (point && point->isActive.value_or(false))
            active.append(point);
    std::stable_sort(active.begin(), active.end(), [](const auto &a, const auto &b) {
        return a->name.value_or(QString()) < b->name.value_or(QString());
    });
    return active;
}

// Groups the records by point once, so that statsFor() is a plain lookup afterwards. Records
// without a pointDeVenteId are left out of every point. Open tabs are not an input here, so a
// point's totalMontant covers its sales only.
PointIndex::PointIndex(const Caisses &caisses, const Sales &sales, const Products &products,
                       const QHash<QString, qint64> &retourAmounts, const CreditBalance::ResteAEncaisser &reste,
                       const QDate &today)
{
    for (const auto &caisse : caisses)
        if (caisse && caisse->pointDeVenteId)
            m_caisses[*caisse->pointDeVenteId].append(caisse);
    QHash<QString, Sales> salesByPoint;
    for (const auto &vente : sales)
        if (vente && vente->pointDeVenteId)
            salesByPoint[*vente->pointDeVenteId].append(vente);

    // Finds a point's figures or creates them at zero, so a point known only through products or
    // sales gets a full map too. The reference points into m_stats, and a later insertion may move
    // its entries; finish with one reference before asking for the next.
    auto statsOf = [this](const QString &id) -> QMap<QString, qint64> & {
        auto it = m_stats.find(id);
        if (it == m_stats.end()) {
            QMap<QString, qint64> stats = emptyGlobalStats();
            stats.insert(QStringLiteral("totalProduits"), 0);
            stats.insert(QStringLiteral("produitsActifs"), 0);
            it = m_stats.insert(id, stats);
        }
        return *it;
    };
    for (auto it = m_caisses.cbegin(); it != m_caisses.cend(); ++it) {
        QMap<QString, qint64> &stats = statsOf(it.key());
        // Sessions are counted within the point's own group, so a closing recorded under another
        // point is not seen here.
        stats[QStringLiteral("openCaisses")] = posStatsOpenCount(it.value());
        stats[QStringLiteral("totalCaisses")] = registerSessionCount(it.value());
    }
    // The records are already those of one point, which is the single scope posStatsAddSales()
    // expects; `retourAmounts` and `reste` remain shop-wide and are consulted per sale.
    for (auto it = salesByPoint.cbegin(); it != salesByPoint.cend(); ++it)
        posStatsAddSales(statsOf(it.key()), it.value(), retourAmounts, reste, today);
    for (const auto &product : products) {
        if (!product || !product->pointDeVenteId)
            continue;
        QMap<QString, qint64> &stats = statsOf(*product->pointDeVenteId);
        stats[QStringLiteral("totalProduits")] += 1;
        if (product->isActive)
            stats[QStringLiteral("produitsActifs")] += 1;
    }
}

// Returns a copy. An id no record mentioned gets the same set of keys, all at 0, so callers need
// not tell an unknown point from one without activity.
QMap<QString, qint64> PointIndex::statsFor(const QString &pointDeVenteId) const
{
    if (auto it = m_stats.constFind(pointDeVenteId); it != m_stats.cend())
        return *it;
    QMap<QString, qint64> stats = emptyGlobalStats();
    stats.insert(QStringLiteral("totalProduits"), 0);
    stats.insert(QStringLiteral("produitsActifs"), 0);
    return stats;
}

} // namespace PosStats
