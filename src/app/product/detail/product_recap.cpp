/*
 * Works out the stock, sales, expiry and price figures of one product from the records in Boxes,
 * and words some of them for display. For stock, getStockDetails() passes one StockDetails through
 * a chain of steps: the reference inventory comes first because its date divides sales and entries
 * into before and after, and the totals are settled last. The chart functions read the boxes again
 * and spread the movements over 30 days. Event times are compared in microseconds and turned into
 * QDateTime just for the results. No state is kept between calls.
 */
#include "product/detail/product_recap.h"

#include "core/dates/dates.h"
#include "core/money/money.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "services/stock/stock_reading.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <climits>
#include <cmath>

namespace ProductRecap {

namespace {

const QString kRecapTag = QStringLiteral("[Product]");

QString recapText(const std::optional<QString> &text) { return text.value_or(QString()); }

double recapQuantity(const std::optional<QString> &text)
{
    return Money::readQuantityOr0(text, kRecapTag);
}

// Dates of events as microseconds since 1970, the form the stock arithmetic
// compares them in, so that the recap agrees with the stock service.
std::optional<qint64> recapInstant(const std::optional<QString> &text)
{
    return text ? StockReading::instant(*text) : std::nullopt;
}

std::optional<QDateTime> recapDateTime(const std::optional<qint64> &micros)
{
    if (!micros)
        return std::nullopt;
    // The stock arithmetic counts in microseconds and Dates in milliseconds, hence the division.
    return Dates::fromMillis(*micros / 1000);
}

// The earliest and latest of the times added, in whatever order they come. Both stay empty until
// the first add(), so a product without dated events shows no date.
struct RecapSpan {
    std::optional<qint64> first;
    std::optional<qint64> last;
    void add(qint64 t)
    {
        if (!first || t < *first)
            first = t;
        if (!last || t > *last)
            last = t;
    }
};

// Trims the stored id but not the key, so callers pass a key that is already trimmed. An absent id
// matches nothing.
bool recapSameId(const std::optional<QString> &text, const QString &trimmedKey)
{
    return text && QStringView(*text).trimmed() == trimmedKey;
}

// "on or after the reference": true unless both dates are known and the
// event comes first.
bool stockEventOnOrAfterRef(const std::optional<qint64> &event, const std::optional<qint64> &ref)
{
    return !event || !ref || *event >= *ref;
}

QString recapSigned(const QChar sign, double value) { return QString(sign) + formatRecapQty(value); }

// The typographic minus sign and the em dash, written as code points; the minus is used in the
// recap texts in place of the ASCII hyphen.
const QChar kMinus(0x2212);
const QChar kDash(0x2014);

// Calendar arithmetic: month 13 of a year is January of the next.
std::optional<QDate> recapRolledDate(int day, int month, int year)
{
    // Starting from 1 January and adding months, then days, lets out-of-range parts roll over:
    // 31/2/2023 goes to 1 February, then 30 days on to 3 March 2023. A year QDate rejects, such as
    // 0, gives no date.
    const QDate start(year, 1, 1);
    if (!start.isValid())
        return std::nullopt;
    const QDate d = start.addMonths(month - 1).addDays(day - 1);
    return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

std::optional<int> recapWhole(const QString &part)
{
    bool ok = false;
    const int v = part.trimmed().toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

// Accepts exactly three whole numbers, read as day, month, year. A month above 12 rolls over:
// 05/13/2024 becomes 5 January 2025.
std::optional<QDate> recapSlashDate(const QString &text)
{
    if (!text.contains(u'/'))
        return std::nullopt;
    const QStringList parts = text.split(u'/');
    if (parts.size() != 3)
        return std::nullopt;
    const auto d = recapWhole(parts[0]), m = recapWhole(parts[1]), y = recapWhole(parts[2]);
    if (!d || !m || !y)
        return std::nullopt;
    return recapRolledDate(*d, *m, *y);
}

// The sale id -> sale date table, limited to the sales a caller needs
// (`wanted` empty: every sale) and to one point of sale when given.
QHash<QString, qint64> recapSaleDates(const QSet<QString> *wanted, const std::optional<QString> &pointDeVenteId)
{
    // A null `wanted` takes in every sale, whereas an empty set takes in none. If the sales box
    // cannot be read, the table is empty.
    QHash<QString, qint64> out;
    const auto ventes = Boxes::getVentes();
    if (!ventes.ok())
        return out;
    // An empty point of sale means no filter, the same as an absent one.
    const bool filter = pointDeVenteId && !pointDeVenteId->isEmpty();
    for (const auto &vente : ventes.value().values()) {
        if (!vente || !vente->vid)
            continue;
        if (filter && vente->pointDeVenteId != pointDeVenteId)
            continue;
        if (wanted && !wanted->contains(*vente->vid))
            continue;
        // A sale with an unreadable date gets no entry. A missing id in the result can thus mean
        // an unknown sale, an undated one or one of another point of sale, and callers cannot tell
        // these apart. If two sales share an id, the one stored later replaces the earlier.
        if (const auto t = StockReading::instant(recapText(vente->date)))
            out.insert(*vente->vid, *t);
    }
    return out;
}

// The last second of the day in local time, scaled to microseconds to compare with the event
// times.
qint64 recapEndOfDay(const QDate &day) { return QDateTime(day, QTime(23, 59, 59)).toMSecsSinceEpoch() * 1000; }

} // namespace

QString formatRecapQty(double value)
{
    // Whole numbers lose their decimals and others are rounded to one: 12.0 gives "12", 2.25 gives
    // "2.3". The bound of 1e15 keeps the cast well inside qint64, and isfinite() keeps NaN and
    // infinity away from it.
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(std::round(value * 10.0) / 10.0, 'f', 1);
}

// Same rule for whole numbers as formatRecapQty(), but with two decimals otherwise: 2.5 gives
// "2.50".
QString formatTitleStock(double stock)
{
    if (std::isfinite(stock) && stock == std::floor(stock) && std::fabs(stock) < 1e15)
        return QString::number(qint64(stock));
    return QString::number(stock, 'f', 2);
}

namespace product_recap {

// The reference inventory: the latest line by date (unreadable dates count
// as the oldest); of equal dates the one stored last. Its date is returned.
std::optional<qint64> readInventory(StockDetails &r, const QString &key)
{
    if (const auto inventors = Boxes::getInventors(); inventors.ok()) {
        qint64 best = LLONG_MIN;
        for (const auto &line : inventors.value().values()) {
            if (!line || !recapSameId(line->productId, key))
                continue;
            const qint64 t = recapInstant(line->date).value_or(0);
            if (!r.dernierInventaire || t >= best) {
                best = t;
                r.dernierInventaire = line;
            }
        }
    }
    if (!r.dernierInventaire)
        return std::nullopt;
    // An inventory line whose date cannot be read is still kept in dernierInventaire, but the
    // returned reference is empty. No event is then left out as too early, and settleStock()
    // starts from the initial stock instead.
    const std::optional<qint64> refDate = recapInstant(r.dernierInventaire->date);
    r.dateInventaire = recapDateTime(refDate);
    // The quantity comes from the first of the three fields, in this order, that is present and
    // readable. An unreadable one does not stop the search, and if none can be read the quantity
    // keeps its initial value.
    for (const auto *field : {&r.dernierInventaire->qtr, &r.dernierInventaire->qtt, &r.dernierInventaire->qte}) {
        if (*field) {
            if (const auto q = Money::readQuantity(**field)) {
                r.quantiteInventaire = *q;
                break;
            }
        }
    }
    return refDate;
}

// Sold lines: the product's lines first, then the dates of only the sales
// they name, so that a product with few sales reads few dates.
void readSales(StockDetails &r, const QString &key, const std::optional<qint64> &refDate)
{
    struct SoldLine {
        QString vid;
        double q;
    };
    QList<SoldLine> sold;
    QSet<QString> wantedSales;
    if (const auto items = Boxes::getItems(); items.ok()) {
        for (const auto &item : items.value().values()) {
            if (!item || !recapSameId(item->pid, key))
                continue;
            // A line without a sale id is kept under an empty id, so its quantity still counts
            // even when no date can be found for it.
            const QString vid = recapText(item->vid);
            sold.append({vid, recapQuantity(item->quant)});
            wantedSales.insert(vid);
        }
    } else {
        // A failed read is logged and the recap goes on with no sold lines.
        Log::write(QStringLiteral("❌ Erreur lors du calcul des quantités vendues: ") + items.errorString());
    }
    const QHash<QString, qint64> saleDates = sold.isEmpty() ? QHash<QString, qint64>()
                                                            : recapSaleDates(&wantedSales, std::nullopt);
    RecapSpan ventes, ventesHistorique;
    // Each line adds to the history total, and to the period total unless its sale is known to
    // precede the inventory. With an inventory on 10 March, a sale of 5 March counts in the
    // history alone. A line without a known date counts in both totals but leaves the first and
    // last dates untouched.
    for (const SoldLine &line : sold) {
        r.quantitesVenduesHistorique += line.q;
        const auto it = saleDates.constFind(line.vid);
        const std::optional<qint64> t = it == saleDates.constEnd() ? std::nullopt : std::optional<qint64>(*it);
        if (t)
            ventesHistorique.add(*t);
        if (stockEventOnOrAfterRef(t, refDate)) {
            r.quantitesVendues += line.q;
            if (t)
                ventes.add(*t);
        }
    }
    // When no dated sale falls in the period, the first and last sale dates come from the whole
    // history. One flag decides both, so the pair never mixes the two spans.
    const bool periodSales = ventes.first.has_value();
    r.premiereVente = recapDateTime(periodSales ? ventes.first : ventesHistorique.first);
    r.derniereVente = recapDateTime(periodSales ? ventes.last : ventesHistorique.last);
    r.premiereVenteHistorique = recapDateTime(ventesHistorique.first);
    r.derniereVenteHistorique = recapDateTime(ventesHistorique.last);
}

// Expiry split: the initial stock is sold first, then the batches oldest
// first; what is left of each batch is expired or not by its own date.
// Returns what the sales still take from the batches.
double sellInitialStockFirst(StockDetails &r)
{
    // Needs stockInitial and the full sales total to be set beforehand. With 10 initial units and
    // 25 sold, nothing remains of the initial stock and 15 are still to be taken from the batches.
    // With 10 and 4, 6 remain, counted as not expired, and the batches are left whole.
    const double S = r.quantitesVenduesHistorique;
    const double I = r.stockInitial;
    double left0 = I;
    double toPlace = S;
    if (S > 0 && I > 0) {
        if (I <= S) {
            left0 = 0;
            toPlace = S - I;
        } else {
            left0 = I - S;
            toPlace = 0;
        }
    }
    if (r.includeExpiration && left0 > 0)
        r.quantiteNonExpiree = left0;
    return toPlace;
}

struct Entry {
    std::optional<qint64> t;
    double q;
    std::optional<QString> expiration;
};

// The product's stock entries, oldest first (unreadable dates first of all).
QList<Entry> stockEntries(const QString &key)
{
    QList<Entry> entries;
    if (const auto stocks = Boxes::getStocks(); stocks.ok()) {
        for (const auto &stock : stocks.value().values()) {
            if (stock && recapSameId(stock->productkey, key))
                entries.append({recapInstant(stock->date), recapQuantity(stock->quant), stock->expiration});
        }
    } else {
        Log::write(QStringLiteral("❌ Erreur lors du calcul des entrées de stock: ") + stocks.errorString());
    }
    // The batches are used up in this order, so the order decides which ones still have stock to
    // expire. The stable sort keeps batches of the same date in stored order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry &a, const Entry &b) { return a.t.value_or(LLONG_MIN) < b.t.value_or(LLONG_MIN); });
    return entries;
}

// What of the batch the sales left (`toPlace` is what they still take),
// counted as expired or not by the batch's date.
void placeBatch(StockDetails &r, const Entry &e, double &toPlace, const QDate &today)
{
    // `toPlace` is shared across the calls and shrinks as batches absorb the sales. With 15 to
    // place, a batch of 10 is used up and leaves 5; the next, of 8, keeps 3 and brings `toPlace`
    // to 0, so later batches stay whole.
    double y = e.q;
    if (toPlace > 0) {
        if (e.q <= toPlace) {
            y = 0;
            toPlace -= e.q;
        } else {
            y = e.q - toPlace;
            toPlace = 0;
        }
    }
    if (y <= 0)
        return;
    // A batch is still good on its expiry day and counts as expired from the day after. One
    // without a date, or with a date that cannot be read, is counted as not expired.
    const std::optional<QDate> expiry = e.expiration ? readExpiry(*e.expiration) : std::nullopt;
    if (expiry && *expiry < today)
        r.quantiteExpiree += y;
    else
        r.quantiteNonExpiree += y;
}

// Goes through the entries once, oldest first, to split them by expiry and by the reference date
// together. `toPlace` is this function's own copy, which placeBatch() draws down from one entry to
// the next.
void readEntries(StockDetails &r, const QString &key, const std::optional<qint64> &refDate, double toPlace,
                 const QDate &today)
{
    RecapSpan toutes, periode, avant;
    for (const Entry &e : stockEntries(key)) {
        if (e.t)
            toutes.add(*e.t);
        r.totalEntreesToutes += e.q;
        if (r.includeExpiration)
            placeBatch(r, e, toPlace, today);
        if (stockEventOnOrAfterRef(e.t, refDate)) {
            // The net quantity goes into quantitesAjoutees, while incoming and outgoing amounts
            // are also kept apart, both as positive numbers. Entries of 20 and -3 give 17 net, 20
            // in and 3 out.
            r.quantitesAjoutees += e.q;
            if (e.q >= 0)
                r.quantitesEntreesPeriode += e.q;
            else
                r.quantitesSortiesPeriode += -e.q;
            if (e.t)
                periode.add(*e.t);
        } else {
            r.quantitesAjouteesAvantInventaire += e.q;
            // Reading e.t without a test is valid here: this branch is reached only when both the
            // entry date and the reference date are known.
            avant.add(*e.t);
        }
    }
    r.premiereEntree = recapDateTime(periode.first);
    r.derniereEntree = recapDateTime(periode.last);
    r.premiereEntreeToutes = recapDateTime(toutes.first);
    r.derniereEntreeToutes = recapDateTime(toutes.last);
    r.premiereEntreeAvantInventaire = recapDateTime(avant.first);
    r.derniereEntreeAvantInventaire = recapDateTime(avant.last);
}

// The stock from its base (the inventory, else the creation), and in words.
void settleStock(StockDetails &r)
{
    // The choice rests on the inventory's date, not on the line being found, so an inventory
    // without a readable date does not serve as the base. Counting 50 at the inventory, then
    // adding 17 net and selling 30, gives 37.
    r.stockBaseIsInventaire = r.dateInventaire.has_value();
    r.stockBase = r.stockBaseIsInventaire ? r.quantiteInventaire : r.stockInitial;
    r.stockCalcule = r.quantitesAjoutees + r.stockBase - r.quantitesVendues;
    // Stock shown is never below zero, while stockCalcule keeps the raw result so that the summary
    // can report the gap.
    r.stockActuel = r.stockCalcule >= 0 ? r.stockCalcule : 0.0;
    r.stockHistoriqueTheorique = r.totalEntreesToutes + r.stockInitial - r.quantitesVenduesHistorique;
    if (!r.includeExpiration) {
        r.quantiteExpiree = 0;
        r.quantiteNonExpiree = 0;
    }
    // Comes last because the sentence is built from the finished figures above.
    r.resumeStock = buildStockRecapResume(r.dateInventaire, r.stockBaseIsInventaire, r.quantitesEntreesPeriode,
                                          r.quantitesSortiesPeriode, r.quantitesVendues, r.stockActuel, r.stockBase,
                                          r.stockCalcule);
}

} // namespace product_recap

// The order of the steps matters. The inventory date is needed to split sales and entries, the
// initial stock and the sales total are needed to know what the batches still owe, and
// settleStock() needs the sums of both.
StockDetails getStockDetails(const AllProduct &product, bool includeExpiration, const QDateTime &now)
{
    using namespace product_recap;
    StockDetails r;
    r.includeExpiration = includeExpiration;
    const QString key = recapText(product.pid).trimmed();
    const std::optional<qint64> refDate = readInventory(r, key);
    // An initial quantity below zero is taken as 0.
    const double initial = recapQuantity(product.quant);
    r.stockInitial = initial > 0 ? initial : 0.0;
    readSales(r, key, refDate);
    const double toPlace = sellInitialStockFirst(r);
    readEntries(r, key, refDate, toPlace, now.date());
    settleStock(r);
    return r;
}

// Uses one wording for an inventory base and another for the creation stock, and leaves out
// movements that are not above zero. From 10 at creation, 5 in and 3 sold, it gives "12 unité(s)
// en stock = 10 (création) + 5 entrées − 3 ventes."
QString buildStockRecapResume(const std::optional<QDateTime> &dateInventaire, bool isInventaire, double entrees,
                              double sorties, double vendues, double stockActuel, double stockBase, double stockCalcule)
{
    QString s;
    if (isInventaire && dateInventaire) {
        s = QStringLiteral("Le stock actuel (%1) part du dernier inventaire du %2 où %3 unités ont été comptées")
                .arg(formatRecapQty(stockActuel), dateInventaire->toString(QStringLiteral("dd/MM/yyyy")),
                     formatRecapQty(stockBase));
        if (entrees > 0)
            s += QStringLiteral(", + %1 entrées").arg(formatRecapQty(entrees));
        if (sorties > 0)
            s += QStringLiteral(", %1 %2 sorties").arg(kMinus).arg(formatRecapQty(sorties));
        if (vendues > 0)
            s += QStringLiteral(", %1 %2 ventes").arg(kMinus).arg(formatRecapQty(vendues));
        s += u'.';
        // With the figures from settleStock(), a gap appears when the calculated stock is
        // negative: -4 is shown as 0, and the sentence reports a gap of 4. The tolerance of 0.01
        // ignores rounding noise.
        if (std::fabs(stockActuel - stockCalcule) > 0.01)
            s += QStringLiteral(" Écart résiduel de %1 unité(s) %2 vérifiez les mouvements récents.")
                     .arg(formatRecapQty(std::fabs(stockActuel - stockCalcule)))
                     .arg(kDash);
        return s;
    }
    s = QStringLiteral("%1 unité(s) en stock = %2 (création)").arg(formatRecapQty(stockActuel), formatRecapQty(stockBase));
    if (entrees > 0)
        s += QStringLiteral(" + %1 entrées").arg(formatRecapQty(entrees));
    if (sorties > 0)
        s += QStringLiteral(" %1 %2 sorties").arg(kMinus).arg(formatRecapQty(sorties));
    if (vendues > 0)
        s += QStringLiteral(" %1 %2 ventes").arg(kMinus).arg(formatRecapQty(vendues));
    s += u'.';
    return s;
}

QString buildStockRecapFormule(bool isInventaire, double entrees, double sorties, double vendues, double stockActuel,
                               double stockBase)
{
    // Puts the same figures in short form: a base of 50 with 20 in, 3 out and 30 sold reads
    // "Inventaire 50 +20 −3 −30 = 37".
    QStringList parts{isInventaire ? QStringLiteral("Inventaire") : QStringLiteral("Départ"), formatRecapQty(stockBase)};
    if (entrees > 0)
        parts << recapSigned(u'+', entrees);
    if (sorties > 0)
        parts << recapSigned(kMinus, sorties);
    if (vendues > 0)
        parts << recapSigned(kMinus, vendues);
    return parts.join(u' ') + QStringLiteral(" = ") + formatRecapQty(stockActuel);
}

std::optional<QDate> readExpiry(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // The general date reader goes first; the day/month/year reading is tried just for texts it
    // refuses.
    if (const auto when = Dates::read(trimmed))
        return when->date();
    return recapSlashDate(trimmed);
}

// Sets daysLeft as soon as the date can be read, and the flags by its value: -1 is expired, 0 to
// 30 is expiring but not expired, and 31 sets neither flag. An empty or unreadable date leaves the
// status at its initial values.
ExpiryStatus checkExpiration(const AllProduct &product, const QDate &today)
{
    ExpiryStatus status;
    const QString text = recapText(product.expiration).trimmed();
    if (text.isEmpty())
        return status;
    const auto when = Dates::read(text);
    if (!when)
        return status;
    const int days = int(today.daysTo(when->date()));
    status.daysLeft = days;
    if (days < 0) {
        status.isExpiring = true;
        status.isExpired = true;
    } else if (days <= 30) {
        status.isExpiring = true;
        status.isExpired = false;
    }
    return status;
}

QString formatExpirationDate(const QString &text)
{
    if (const auto when = Dates::read(text.trimmed()))
        return when->date().toString(QStringLiteral("dd/MM/yyyy"));
    if (const auto d = recapSlashDate(text))
        return d->toString(QStringLiteral("dd/MM/yyyy"));
    // Last attempt, for dashed texts the reader above refused: three whole numbers are taken as
    // day, month, year, so 5-3-2024 becomes 05/03/2024. A text with a first number above 12, or
    // one that fits no form, is returned as written.
    if (text.contains(u'-')) {
        const QStringList parts = text.split(u'-');
        if (parts.size() == 3) {
            const auto first = recapWhole(parts[0]);
            if (first && *first > 12)
                return text;
            const auto d = recapWhole(parts[0]), m = recapWhole(parts[1]), y = recapWhole(parts[2]);
            if (d && m && y) {
                if (const auto date = recapRolledDate(*d, *m, *y))
                    return date->toString(QStringLiteral("dd/MM/yyyy"));
            }
        }
    }
    return text;
}

QList<StockChartPoint> generateStockChartData(const AllProduct &product, const StockDetails &details,
                                              const QDateTime &now)
{
    const QString key = recapText(product.pid).trimmed();
    const double base = details.stockBase;
    std::optional<qint64> ref;
    // Brings the inventory date back to microseconds, the unit of the events. Movements before it
    // are left out below because the counted base already includes them.
    if (details.stockBaseIsInventaire && details.dateInventaire)
        ref = details.dateInventaire->toMSecsSinceEpoch() * 1000;

    // One table of dated entries and one of dated sold lines; every day then
    // sums what lies in its range.
    QList<std::pair<qint64, double>> events; // +entries, -sold
    if (const auto stocks = Boxes::getStocks(); stocks.ok()) {
        for (const auto &stock : stocks.value().values()) {
            if (!stock || !recapSameId(stock->productkey, key))
                continue;
            const auto t = recapInstant(stock->date);
            // An undated entry cannot be placed on a day and is skipped, though getStockDetails()
            // counts it. The last point of the curve can therefore differ from stockActuel, which
            // each point carries beside it.
            if (t && stockEventOnOrAfterRef(t, ref))
                events.append({*t, recapQuantity(stock->quant)});
        }
    }
    QList<std::pair<QString, double>> sold;
    QSet<QString> wanted;
    if (const auto items = Boxes::getItems(); items.ok()) {
        for (const auto &item : items.value().values()) {
            if (!item || !recapSameId(item->pid, key))
                continue;
            sold.append({recapText(item->vid), recapQuantity(item->quant)});
            wanted.insert(recapText(item->vid));
        }
    }
    if (!sold.isEmpty()) {
        const QHash<QString, qint64> saleDates = recapSaleDates(&wanted, std::nullopt);
        for (const auto &[vid, q] : sold) {
            const auto it = saleDates.constFind(vid);
            if (it != saleDates.constEnd() && stockEventOnOrAfterRef(*it, ref))
                events.append({*it, -q});
        }
    }
    // The loop below moves through the events once with a single cursor, which works only if they
    // are in time order.
    std::sort(events.begin(), events.end(), [](const auto &a, const auto &b) { return a.first < b.first; });

    QList<StockChartPoint> out;
    out.reserve(30);
    qsizetype next = 0;
    double running = 0;
    // Produces 30 points, oldest first, with today as the last. The cast to qint64 comes before
    // the multiplication because 29 days are 2,505,600,000 milliseconds, more than a 32-bit int
    // holds.
    for (int n = 29; n >= 0; --n) {
        const QDateTime day = now.addMSecs(-qint64(n) * 24 * 3600 * 1000);
        const qint64 end = recapEndOfDay(day.date());
        // The cursor and the sum carry over from day to day. The first point takes in whatever
        // happened before the 30 days as well, so the curve starts at the right level.
        while (next < events.size() && events[next].first <= end)
            running += events[next++].second;
        // The floor at zero applies to the point alone, not to the running sum. From a base of 50,
        // selling 60 shows 0, and a later entry of 20 shows 10, not 20.
        const double stock = running + base;
        out.append({day.toString(QStringLiteral("dd/MM")), stock < 0 ? 0.0 : stock, details.stockActuel});
    }
    return out;
}

QString evolutionText(double first, double last)
{
    const double change = last - first;
    // A starting value of zero or less has no meaningful percentage and gives 0.0. The plus sign
    // is added by hand, while a fall brings its own minus: 40 to 50 reads "+25.0%" and 50 to 40
    // reads "-20.0%".
    const QString pct = first > 0 ? QString::number(change / first * 100.0, 'f', 1) : QStringLiteral("0.0");
    return (change >= 0 ? QStringLiteral("+") : QString()) + pct + u'%';
}

ServiceSales getServiceSalesDetails(const AllProduct &product, const std::optional<QString> &pointDeVenteId,
                                    const QDateTime &now)
{
    ServiceSales s;
    const QDate today = now.date();
    // Local midnight on the first of the month, in microseconds like the sale times it is compared
    // with.
    const qint64 monthStart = QDateTime(QDate(today.year(), today.month(), 1), QTime(0, 0)).toMSecsSinceEpoch() * 1000;
    const bool filter = pointDeVenteId && !pointDeVenteId->isEmpty();
    const QString pid = recapText(product.pid);
    const double price = product.price();

    struct Line {
        QString vid;
        double q;
    };
    QList<Line> lines;
    QSet<QString> wanted;
    if (const auto items = Boxes::getItems(); items.ok()) {
        for (const auto &item : items.value().values()) {
            if (!item || !item->pid || *item->pid != pid)
                continue;
            lines.append({recapText(item->vid), recapQuantity(item->quant)});
            wanted.insert(recapText(item->vid));
        }
    } else {
        Log::write(QStringLiteral("❌ Erreur lors du calcul des ventes de service: ") + items.errorString());
    }
    const QHash<QString, qint64> saleDates = lines.isEmpty() ? QHash<QString, qint64>()
                                                             : recapSaleDates(&wanted, pointDeVenteId);
    RecapSpan span;
    for (const Line &line : lines) {
        const auto it = saleDates.constFind(line.vid);
        // With a point of sale given, a missing date may mean the sale belongs elsewhere, so the
        // line is dropped. Without one, its quantity counts in the total, but it adds nothing to
        // the amount, the dates or the day and month figures.
        if (filter && it == saleDates.constEnd())
            continue;
        s.totalVentes += line.q;
        if (it == saleDates.constEnd())
            continue;
        span.add(*it);
        // The amount uses the one price read from the product above for each dated line, whenever
        // the sale took place.
        s.montantTotal += line.q * price;
        const QDateTime when = Dates::fromMillis(*it / 1000);
        if (when.date() == today)
            s.ventesAujourdhui += line.q;
        if (*it >= monthStart)
            s.ventesCeMois += line.q;
    }
    s.premiereVente = recapDateTime(span.first);
    s.derniereVente = recapDateTime(span.last);
    return s;
}

QList<ServiceChartPoint> generateServiceSalesChartData(const AllProduct &product,
                                                       const std::optional<QString> &pointDeVenteId,
                                                       const QDateTime &now)
{
    const QString pid = recapText(product.pid);
    QList<std::pair<QString, double>> lines;
    QSet<QString> wanted;
    if (const auto items = Boxes::getItems(); items.ok()) {
        for (const auto &item : items.value().values()) {
            if (item && item->pid && *item->pid == pid) {
                lines.append({recapText(item->vid), recapQuantity(item->quant)});
                wanted.insert(recapText(item->vid));
            }
        }
    }
    // Quantities per calendar day, gathered once for the 30 days.
    QHash<QDate, double> perDay;
    if (!lines.isEmpty()) {
        const QHash<QString, qint64> saleDates = recapSaleDates(&wanted, pointDeVenteId);
        for (const auto &[vid, q] : lines) {
            const auto it = saleDates.constFind(vid);
            // Lines whose sale is undated or belongs to another point of sale have no entry in the
            // table and are left out of the chart.
            if (it != saleDates.constEnd())
                perDay[Dates::fromMillis(*it / 1000).date()] += q;
        }
    }
    QList<ServiceChartPoint> out;
    out.reserve(30);
    for (int n = 29; n >= 0; --n) {
        const QDateTime day = now.addMSecs(-qint64(n) * 24 * 3600 * 1000);
        // Each point is that day's own total, not a running sum as in the stock chart; a day
        // without sales gives 0.
        out.append({day.toString(QStringLiteral("dd/MM")), perDay.value(day.date(), 0.0)});
    }
    return out;
}

// Finds whether the latest stock entry with a selling price sets a different price from the
// product's own. The early returns give the old price alone, with hasNewPrice left at its initial
// value.
PriceInfo getProductPriceInfo(const AllProduct &product)
{
    PriceInfo info;
    info.oldPrice = recapText(product.prix);
    const auto stocks = Boxes::getStocks();
    if (!stocks.ok() || !stocks.value().isOpen())
        return info;
    const QString key = recapText(product.pid).trimmed();
    std::shared_ptr<AllStock> newest;
    qint64 newestAt = LLONG_MIN;
    for (const auto &stock : stocks.value().values()) {
        if (!stock || !recapSameId(stock->productkey, key) || recapText(stock->vente).trimmed().isEmpty())
            continue;
        const qint64 at = recapInstant(stock->date).value_or(0);
        // The strict comparison keeps the first stored of two entries with equal dates, unlike
        // readInventory(), where the last one wins. An unreadable date counts as 1970.
        if (!newest || at > newestAt) {
            newest = stock;
            newestAt = at;
        }
    }
    if (!newest)
        return info;
    const QString candidate = recapText(newest->vente).trimmed();
    const auto entryAt = recapInstant(newest->date);
    const auto modifiedAt = recapInstant(product.dateModification);
    // A product modified after the entry keeps its own price, as the later change wins. This needs
    // both dates; if either is missing, the entry's price is still considered.
    if (modifiedAt && entryAt && *modifiedAt > *entryAt)
        return info;
    const double oldValue = Money::read(info.oldPrice).value_or(0.0);
    const double newValue = Money::read(candidate).value_or(0.0);
    // The prices are compared as amounts, not as texts, so two spellings of the same amount do not
    // count as a change. A text that cannot be read counts as 0: an old price of 1000 against 1200
    // is a new price, a difference of 0.01 or less is not.
    info.hasNewPrice = std::fabs(oldValue - newValue) > 0.01;
    if (info.hasNewPrice)
        info.newPrice = candidate;
    return info;
}

} // namespace ProductRecap
