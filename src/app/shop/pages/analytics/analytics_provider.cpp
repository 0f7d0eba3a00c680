/*
 * Turns the local boxes into the figures of the statistics screen for one month or one year. A
 * recompute picks the period's records, works out the current view, the general and the team
 * figures, emits changed, then values the stock on a later pass of the event loop and emits again.
 * Box changes are gathered by a timer, a new period recomputes at once, and a new view reuses a
 * period that is still fresh. Item lines, products and costs come from an Index built on first
 * need. loadInitialData gives the first figures, attach keeps them current, and after dispose no
 * more are emitted.
 */
#include "shop/pages/analytics/analytics_provider.h"

#include "common/session/session.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "core/money/money.h"
#include "models/boxes.h"
#include "money/payment_modes.h"
#include "money/sale_money.h"
#include "money/sale_refunds.h"
#include "money/sale_returns.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/stock/stock_service.h"

#include <QSet>
#include <algorithm>
#include <cmath>
#include <map>

namespace {

bool analyticsCancelled(const AllVente &v)
{
    return v.isCancelled();
}

// A missing or unreadable type reads as 0, which is below 3, so such a record counts among the
// sales.
qint64 analyticsType(const AllVente &v) { return AnalyticsProvider::readWhole(v.type).value_or(0); }

bool analyticsIsSale(const AllVente &v) { return analyticsType(v) < 3; }
bool analyticsIsExpense(const AllVente &v) { return analyticsType(v) == 3; }

qint64 analyticsAmount(const AllVente &v)
{
    return Money::round(v.amount());
}

// A sale's money as the register reads it: its split by mode, its returns
// (worth `returned`) taken back.
SaleMoney::Split analyticsMoney(const AllVente &v, const SaleRefunds::Table &refunds)
{
    return SaleMoney::afterReturn(SaleMoney::of(v), double(refunds.of(v)));
}

QString analyticsText(const std::optional<QString> &text) { return text.value_or(QString()); }

// Returns a reference to spare a copy per item. The shared empty string lives as long as the
// program, so the absent case stays valid; otherwise the reference lasts as long as the caller's
// record.
const QString &analyticsRef(const std::optional<QString> &text)
{
    static const QString none;
    return text ? *text : none;
}

// The match is exact, case included. Services are left out of the purchase costs and of the stock
// block.
bool analyticsIsService(const AllProduct &p) { return p.tpd.value_or(QString()) == QLatin1String("Service"); }

} // namespace

// Look-ups of one recompute: products by id, the lines of the period's
// sales by sale (their numbers read once) and each product's purchase
// price, each built in one pass so that no figure scans a box or re-reads a
// text per sale.
struct AnalyticsProvider::Index {
    struct Product {
        std::shared_ptr<AllProduct> record;
        QString name;             // trimmed nom
        qint64 catalogue = 0;     // prix
        qint64 soldUnitCost = 0;  // stock entries' average, else prixAchat
        bool service = false;
    };
    struct Line {
        int product = -1;         // under the trimmed pid
        int costProduct = -1;     // under the trimmed pid, then the pid as stored
        QString key;              // trimmed pid, else trimmed nom
        QString name;             // trimmed nom
        bool hasPid = false;
        double quantity = 0;
        double price = 0;
    };
    QList<Product> products;
    QHash<QString, int> byId; // trimmed pid and store key; the first wins
    QHash<QString, QList<Line>> linesByVid;
    QHash<QString, qint64> averageCost; // trimmed productkey
    SaleReturns::Units returned;        // units brought back, per sale and pid

    int product(const QString &id) const { return byId.value(id, -1); }

    // The units of `line` the customer kept: what came back of its product
    // (`returned`, per trimmed pid) is taken off the sale's lines in order.
    static double keptOf(const Line &line, QHash<QString, double> &returned)
    {
        // The caller passes its own copy of the sale's returns, which is used up line by line.
        // With lines of 3 and 2 units of one product and 4 brought back, the first line keeps 0
        // and leaves 1 to take, and the second keeps 1. A line without a pid is kept whole.
        double kept = line.quantity;
        if (line.hasPid) {
            const auto back = returned.find(line.key);
            if (back != returned.end() && *back > 0) {
                const double taken = std::min(*back, kept);
                kept -= taken;
                *back -= taken;
            }
        }
        return kept;
    }

    // The order matters: the average costs come first because a product's cost is read from them,
    // and the products come before the lines, which store positions in that list.
    static std::shared_ptr<const Index> build(const QSet<QString> &vids)
    {
        auto index = std::make_shared<Index>();
        if (auto box = Boxes::getStocks(); box.ok()) {
            QHash<QString, std::pair<double, double>> sums;
            box.value().box()->forEachEntry([&](const StoreKey &, const StoreValue &value) {
                const auto record = value.toRecord();
                const auto *entry = dynamic_cast<const AllStock *>(record.get());
                if (!entry)
                    return;
                const qint64 achat = readWhole(entry->achat).value_or(0);
                const double quant = readQuantity(entry->quant);
                // An entry counts only with a price and a quantity above 0. That also keeps the
                // divisor of the average above 0.
                if (achat > 0 && quant > 0) {
                    auto &sum = sums[analyticsText(entry->productkey).trimmed()];
                    sum.first += double(achat) * quant;
                    sum.second += quant;
                }
            });
            // The average is weighted by quantity: 10 units at 100 and 30 at 200 give 7000 / 40 =
            // 175.
            for (auto it = sums.cbegin(); it != sums.cend(); ++it)
                index->averageCost.insert(it.key(), std::llround(it.value().first / it.value().second));
        }
        if (auto box = Boxes::getProducts(); box.ok()) {
            index->products.reserve(box.value().length());
            box.value().box()->forEachEntry([&](const StoreKey &key, const StoreValue &value) {
                auto product = std::dynamic_pointer_cast<AllProduct>(value.toRecord());
                if (!product)
                    return;
                Product info;
                info.record = product;
                info.name = analyticsText(product->nom).trimmed();
                info.catalogue = readWhole(product->prix).value_or(0);
                info.service = analyticsIsService(*product);
                const QString pid = analyticsText(product->pid).trimmed();
                const auto average = index->averageCost.constFind(pid);
                // What was really paid for the stock entries goes before the price on the product
                // record; with neither readable the cost is 0.
                info.soldUnitCost = average != index->averageCost.cend() ? *average : readWhole(product->prixAchat).value_or(0);
                // The position is taken before the append, so it is the one the product is about
                // to get.
                const int at = int(index->products.size());
                index->products.append(std::move(info));
                if (!pid.isEmpty() && !index->byId.contains(pid))
                    index->byId.insert(pid, at);
                // The store key is a second way to find the product. It does not displace an id
                // already registered, whether that was a pid or another key.
                const QString keyText = key.toString();
                if (!index->byId.contains(keyText))
                    index->byId.insert(keyText, at);
            });
        }
        index->returned = SaleReturns::readUnits();
        if (auto box = Boxes::getItems(); box.ok()) {
            index->linesByVid.reserve(vids.size());
            box.value().box()->forEachEntry([&](const StoreKey &, const StoreValue &value) {
                const auto *item = dynamic_cast<const AllItem *>(value.toRecord().get());
                if (!item)
                    return;
                const QString &vid = analyticsRef(item->vid);
                // Lines of sales outside the period are dropped here, so figures can be asked only
                // for sales whose vid was passed in.
                if (vid.isEmpty() || !vids.contains(vid))
                    return;
                Line line;
                const QString &raw = analyticsRef(item->pid);
                const QString pid = raw.trimmed();
                line.name = analyticsText(item->nom).trimmed();
                line.hasPid = !pid.isEmpty();
                // Lines are grouped under this key, so lines without a pid still add up when their
                // names are the same.
                line.key = line.hasPid ? pid : line.name;
                if (line.hasPid) {
                    line.product = index->product(pid);
                    // The untrimmed pid is tried for the cost only, as it may equal a store key
                    // that has spaces around it.
                    line.costProduct = line.product >= 0 ? line.product : index->product(raw);
                }
                line.quantity = readQuantity(item->quant);
                line.price = readReal(item->prix);
                index->linesByVid[vid].append(std::move(line));
            });
        }
        return index;
    }
};

// Starts on the current month and year. Nothing is read from the boxes yet: that waits for
// loadInitialData, or for a setter or a box change that leads to a recompute.
AnalyticsProvider::AnalyticsProvider(QObject *parent)
    : QObject(parent), m_stock(StockService::instance())
{
    const QDate today = Clock::now().date();
    m_filtre = today.month();
    m_selectedYear = today.year();
    m_timer.setSingleShot(true);
    m_timer.setInterval(recomputeDelayMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { recompute(false); });
}

AnalyticsProvider::~AnalyticsProvider() { detach(); }

// Drops the earlier connections first, so calling it twice does not make one box change count
// twice. A box that cannot be opened is passed over and the others are still followed.
void AnalyticsProvider::attach()
{
    if (m_disposed)
        return;
    detach();
    auto listen = [this](Box *box) {
        if (box)
            m_listeners.append(connect(box, &Box::changed, this,
                                       [this](const StoreKey &, const StoreValue &, bool) {
                                           // Both flags are set at once, before the delayed
                                           // recompute runs. Until then setVente cannot take its
                                           // short path over old figures, and the next recompute
                                           // knows it must drop the index.
                                           m_indexStale = true;
                                           m_periodFresh = false;
                                           scheduleRecompute(false);
                                       }));
    };
    if (auto b = Boxes::getVentes(); b.ok())
        listen(b.value().box());
    if (auto b = Boxes::getProducts(); b.ok())
        listen(b.value().box());
    if (auto b = Boxes::getStocks(); b.ok())
        listen(b.value().box());
    if (auto b = Boxes::getItems(); b.ok())
        listen(b.value().box());
    if (auto b = Boxes::getRetourItems(); b.ok())
        listen(b.value().box());
    if (auto b = Boxes::getUsers(); b.ok())
        listen(b.value().box());
}

// Stopping the timer drops a recompute still waiting. The stale flag stays set, so a later
// recompute still rebuilds the index.
void AnalyticsProvider::detach()
{
    m_timer.stop();
    for (const auto &connection : std::as_const(m_listeners))
        disconnect(connection);
    m_listeners.clear();
}

// Final: attach, scheduleRecompute, recompute and notify return early once m_disposed is set.
// Raising the generation also makes a stock pass already queued give up.
void AnalyticsProvider::dispose()
{
    m_disposed = true;
    m_timer.stop();
    detach();
    ++m_generation;
}

void AnalyticsProvider::loadInitialData()
{
    // The years are loaded here, hence the true given to recompute, which spares a second scan of
    // the sales.
    loadToken();
    loadAvailableYears();
    recompute(true);
}

void AnalyticsProvider::setFiltre(int filtre)
{
    // The period is marked out of date before the recompute, so figures kept for the old month
    // cannot be reused.
    m_filtre = filtre;
    m_periodFresh = false;
    scheduleRecompute(true);
}

void AnalyticsProvider::setVente(int vente)
{
    m_vente = vente;
    // A running timer means a box has changed and a recompute is due, so the short path is taken
    // only when none is waiting.
    if (m_periodFresh && !m_timer.isActive() && !m_disposed) {
        // Another view of the same period: only what depends on the view
        // changes; the period, its lines and the stock block are kept.
        refilter();
        notify();
        return;
    }
    scheduleRecompute(true);
}

void AnalyticsProvider::setSelectedYear(int year)
{
    m_selectedYear = year;
    m_periodFresh = false;
    scheduleRecompute(true);
}

void AnalyticsProvider::refreshAvailableYears()
{
    loadAvailableYears();
    notify();
}

// Each call restarts the delay, so a burst of box changes, such as one sale with many lines, leads
// to one recompute after the last of them. An immediate call replaces the one waiting.
void AnalyticsProvider::scheduleRecompute(bool immediate)
{
    m_timer.stop();
    if (m_disposed)
        return;
    if (immediate)
        recompute(false);
    else
        m_timer.start();
}

void AnalyticsProvider::notify()
{
    if (!m_disposed)
        emit changed();
}

void AnalyticsProvider::loadToken()
{
    m_token = CurrentSession::token();
}

// Gathers the years that have a readable date, expenses and cancelled records included, newest
// first.
void AnalyticsProvider::loadAvailableYears()
{
    QSet<int> years;
    if (auto box = Boxes::getVentes(); box.ok()) {
        box.value().box()->forEachEntry([&](const StoreKey &, const StoreValue &value) {
            const auto *sale = dynamic_cast<const AllVente *>(value.toRecord().get());
            if (!sale)
                return;
            if (const auto day = saleDay(sale->date))
                years.insert(day->year());
        });
    } else {
        Log::write(QStringLiteral("AnalyticsProvider: years ") + box.errorString());
    }
    // The current year is offered even in a shop without records, so the list is not empty and the
    // first() below has a value.
    years.insert(Clock::now().date().year());
    m_years = QList<int>(years.cbegin(), years.cend());
    std::sort(m_years.begin(), m_years.end(), std::greater<int>());
    // A selected year that is not on offer gives way to the newest one. This is why recompute
    // loads the years before it picks the period.
    if (!m_years.isEmpty() && !m_years.contains(m_selectedYear))
        m_selectedYear = m_years.first();
}

// A month outside 1 to 12 that is not wholeYear matches no day, which leaves the period empty.
bool AnalyticsProvider::inPeriod(const QDate &day) const
{
    if (day.year() != m_selectedYear)
        return false;
    if (m_filtre == wholeYear)
        return true;
    return m_filtre >= 1 && m_filtre <= 12 && day.month() == m_filtre;
}

// Runs in two steps, sales first and stock later, with a changed signal after each. Listeners
// therefore see the new sales figures beside the previous stock figures for a moment.
void AnalyticsProvider::recompute(bool skipYearsReload)
{
    if (m_disposed)
        return;
    if (!skipYearsReload)
        loadAvailableYears();
    recomputeSales();
    // Marks this run, so that the queued step can tell whether a newer recompute or dispose came
    // in between.
    const quint64 generation = ++m_generation;
    notify();
    // The sales figures are painted before the stock block is worked out.
    QTimer::singleShot(0, this, [this, generation] {
        // When several recomputes follow closely, the stock pass of the latest one alone does its
        // work; the earlier ones stop here.
        if (m_disposed || generation != m_generation)
            return;
        recomputeStock();
        ++m_figuresVersion;
        notify();
    });
}

// The steps build on one another: the first day and the refunds are set before refilter, which
// needs them for the daily average and the amounts, and computeGeneralLines writes into what
// computeGeneral has just made.
void AnalyticsProvider::recomputeSales()
{
    Sales period;
    QHash<const AllVente *, QString> keys;
    int unreadableDates = 0;
    QDate firstDay;
    if (auto box = Boxes::getVentes(); box.ok()) {
        const auto all = box.value().toMap();
        period.reserve(all.size() / 4);
        // Walks the box from its end, so m_period holds the records in the reverse of the box's
        // order.
        for (qsizetype i = all.size() - 1; i >= 0; --i) {
            const auto &[key, sale] = all[i];
            if (!sale || analyticsText(sale->date).isEmpty())
                continue;
            const auto day = saleDay(sale->date);
            if (!day) {
                ++unreadableDates;
                continue;
            }
            // Taken over the whole box, not just the period, because periodDays needs the shop's
            // first operation whatever month is shown.
            if (!firstDay.isValid() || *day < firstDay)
                firstDay = *day;
            if (inPeriod(*day)) {
                period.append(sale);
                // The key is filed under the record's address. m_period holds the record, so the
                // two must be replaced together, as is done below.
                keys.insert(sale.get(), key.toString());
            }
        }
    } else {
        Log::write(QStringLiteral("AnalyticsProvider: ventes ") + box.errorString());
    }
    // One line gives the count, instead of one line per record. These records are missing from the
    // period and so from its figures.
    if (unreadableDates > 0)
        Log::warn(QStringLiteral("AnalyticsProvider: %1 date(s) illisible(s) ignorée(s)").arg(unreadableDates));

    m_firstDay = firstDay;
    m_refunds = SaleRefunds::Table::readOrEmpty();
    m_period = std::move(period);
    m_keys = std::move(keys);
    // Cleared so that refilter does its full work; the kept figures of both views belong to the
    // old records and are emptied next.
    m_periodFresh = false;
    for (ViewFigures &figures : m_viewFigures)
        figures = {};
    ++m_figuresVersion;
    refilter();
    // The lines index serves every view of the same period until a box changes.
    const QPair<int, int> selection{m_filtre, m_selectedYear};
    // A change of period also needs a new index, since the old one holds the lines of the old
    // period's sales only.
    if (m_indexStale || selection != m_indexPeriod) {
        m_index.reset();
        m_indexStale = false;
        m_indexPeriod = selection;
    }
    computeGeneral();
    // With an index still at hand the line figures are ready at once. Without one they wait for
    // recomputeStock, so that building the index does not hold back the first signal.
    if (m_index)
        computeGeneralLines();
    computeTeam();
    // Set last: from here setVente may switch views without reading the boxes.
    m_periodFresh = true;
}

// Fills the figures of the current view, from the copy kept for it when the period is fresh, else
// by filtering m_period again. The copies hold one slot for the sales view and one for the others,
// so switching back and forth filters once per slot.
void AnalyticsProvider::refilter()
{
    ViewFigures &kept = m_viewFigures[m_vente == Ventes ? 1 : 0];
    if (m_periodFresh && kept.valid) {
        m_filtered = kept.filtered;
        m_totalSum = kept.total;
        m_avgPerDay = kept.avgPerDay;
        m_daily = kept.daily;
        m_modes = kept.modes;
        return;
    }
    Sales filtered;
    qint64 total = 0;
    for (const Sale &sale : std::as_const(m_period)) {
        if (analyticsCancelled(*sale))
            continue;
        // The views other than Ventes list the expenses here.
        const bool fits = m_vente == Ventes ? analyticsIsSale(*sale) : analyticsIsExpense(*sale);
        if (fits) {
            filtered.append(sale);
            total += amountOf(*sale);
        }
    }
    m_filtered = std::move(filtered);
    m_totalSum = total;
    // A count of records per day, not an amount: 12 records over 8 days give 1.5.
    m_avgPerDay = m_filtered.isEmpty() ? 0.0 : double(m_filtered.size()) / double(std::max(1, periodDays()));
    m_daily = dailyDataForSales(m_filtered);
    m_modes = paymentModeDataForSales(m_filtered);
    // Stored even while the period is being recomputed, so the first view is kept as well.
    kept = {true, m_filtered, m_totalSum, m_avgPerDay, m_daily, m_modes};
}

AnalyticsProvider::Sales AnalyticsProvider::activeSalesForPeriod() const
{
    Sales out;
    for (const Sale &sale : m_period)
        if (analyticsIsSale(*sale) && !analyticsCancelled(*sale))
            out.append(sale);
    return out;
}

AnalyticsProvider::Sales AnalyticsProvider::activeExpensesForPeriod() const
{
    Sales out;
    for (const Sale &sale : m_period)
        if (analyticsIsExpense(*sale) && !analyticsCancelled(*sale))
            out.append(sale);
    return out;
}

// Gives the divisor of the daily averages, at least 1. On 10 June, in a shop whose first record is
// of 4 June, the month of June counts 7 days, the 4th to the 10th. An unknown filter gives 1.
int AnalyticsProvider::periodDays() const
{
    QDate first, last;
    if (m_filtre >= 1 && m_filtre <= 12) {
        first = QDate(m_selectedYear, m_filtre, 1);
        last = first.addDays(first.daysInMonth() - 1);
    } else if (m_filtre == wholeYear) {
        first = QDate(m_selectedYear, 1, 1);
        last = QDate(m_selectedYear, 12, 31);
    } else {
        return 1;
    }
    // Only the days the shop has had count: none after today, none before
    // its first recorded operation (a shop opened today with one sale makes
    // one a day, not one in thirty).
    const QDate today = Clock::now().date();
    // A period wholly in the past or wholly in the future keeps its own last day; the cut applies
    // when today falls inside it.
    if (today >= first && today < last)
        last = today;
    if (m_firstDay.isValid() && m_firstDay > first && m_firstDay <= last)
        first = m_firstDay;
    return int(std::max<qint64>(1, first.daysTo(last) + 1));
}

// The calendar limits of the period, not shortened the way periodDays does it. A filter that is
// not a month gives the whole year.
QPair<QDate, QDate> AnalyticsProvider::periodDateRange() const
{
    if (m_filtre >= 1 && m_filtre <= 12) {
        const QDate first(m_selectedYear, m_filtre, 1);
        return {first, first.addDays(first.daysInMonth() - 1)};
    }
    return {QDate(m_selectedYear, 1, 1), QDate(m_selectedYear, 12, 31)};
}

// Keeps "not readable" apart from 0 and leaves the choice to the caller, while the two readers
// below settle for 0.
std::optional<qint64> AnalyticsProvider::readWhole(const std::optional<QString> &text)
{
    return text ? Money::readWhole(*text) : std::nullopt;
}

double AnalyticsProvider::readReal(const std::optional<QString> &text)
{
    return text ? Money::read(*text).value_or(0.0) : 0.0;
}

double AnalyticsProvider::readQuantity(const std::optional<QString> &text)
{
    return text ? Money::readQuantity(*text).value_or(0.0) : 0.0;
}

// Empty, missing and unreadable dates give no day, and callers leave the record out of their daily
// figures.
std::optional<QDate> AnalyticsProvider::saleDay(const std::optional<QString> &date)
{
    if (!date || date->isEmpty())
        return std::nullopt;
    const auto key = Dates::minuteKey(*date);
    if (!key)
        return std::nullopt;
    // Dropping the last four digits leaves the day as yyyymmdd: 202403151430 becomes 20240315,
    // which splits into 2024, 202403 % 100 = 3 and 15.
    const qint64 day = *key / 10000;
    return QDate(int(day / 10000), int(day / 100 % 100), int(day % 100));
}

QList<AnalyticsProvider::DayAmount> AnalyticsProvider::dailyDataForSales(const Sales &sales) const
{
    // The map keeps the days in date order, which the formatted text would not: as text,
    // 02/05/2024 comes before 10/04/2024. Days without a record get no entry.
    std::map<QDate, qint64> days;
    for (const Sale &sale : sales) {
        const auto day = saleDay(sale->date);
        if (!day)
            continue;
        days[*day] += amountOf(*sale);
    }
    QList<DayAmount> out;
    out.reserve(qsizetype(days.size()));
    for (const auto &[day, amount] : days)
        out.append({day.toString(QStringLiteral("dd/MM/yyyy")), amount});
    return out;
}

// An expense counts for its own amount, a sale for its turnover once returns are taken off. The
// totals, the daily chart and the team figures go through here, so they agree with one another.
qint64 AnalyticsProvider::amountOf(const AllVente &sale) const
{
    return analyticsIsExpense(sale) ? analyticsAmount(sale) : Money::round(analyticsMoney(sale, m_refunds).turnover());
}

QList<AnalyticsProvider::ModeAmount> AnalyticsProvider::paymentModeDataForSales(const Sales &sales) const
{
    // What the drawers took: each payment in its own mode, what a credit
    // sale took at once, the returns paid back taken off.
    SaleMoney::PerMode paid;
    for (const Sale &sale : sales)
        if (!analyticsIsExpense(*sale) && !analyticsCancelled(*sale))
            paid += analyticsMoney(*sale, m_refunds).paid;
    // Rounding comes after the sum over the sales, so parts of a unit are not lost sale by sale. A
    // mode that comes to 0 is left out.
    QList<ModeAmount> totals;
    for (const PaymentModes::Mode &m : PaymentModes::all())
        if (const qint64 amount = Money::round(paid.at(m.id)); amount != 0)
            totals.append({m.labelText(), amount});
    // The stable sort keeps modes with equal amounts in the order of PaymentModes::all().
    std::stable_sort(totals.begin(), totals.end(),
                     [](const ModeAmount &a, const ModeAmount &b) { return a.amount > b.amount; });
    return totals;
}

// Counts the money taken, where dailyDataForSales counts turnover. Both file it under the sale's
// own day.
QList<AnalyticsProvider::DayAmount> AnalyticsProvider::collectedByDayFor(const Sales &sales) const
{
    std::map<QDate, qint64> days;
    for (const Sale &sale : sales) {
        if (analyticsIsExpense(*sale) || analyticsCancelled(*sale))
            continue;
        if (const auto day = saleDay(sale->date))
            days[*day] += Money::round(analyticsMoney(*sale, m_refunds).collected());
    }
    QList<DayAmount> out;
    for (const auto &[day, amount] : days)
        out.append({day.toString(QStringLiteral("dd/MM/yyyy")), amount});
    return out;
}

// Does not filter what it is given: expenses or cancelled records passed in would be counted, so
// the caller hands over active sales, as computeGeneral does.
AnalyticsProvider::FiscalSummary AnalyticsProvider::fiscalSummaryFor(const Sales &sales) const
{
    // The turnover is what the customers owe for what they kept: returns
    // and their share of the VAT taken off; the amount before VAT is the
    // turnover less its VAT.
    FiscalSummary s;
    for (const Sale &sale : sales) {
        const SaleMoney::Split money = analyticsMoney(*sale, m_refunds);
        const qint64 ttc = Money::round(money.turnover());
        const qint64 tva = readWhole(sale->tva_amount).value_or(0);
        const qint64 ht = readWhole(sale->subtotal).value_or(0);
        s.caTtc += ttc;
        // The sale needs the VAT flag and at least one amount above 0. Without them its whole
        // turnover stays in the amount before VAT.
        if (sale->tva_enabled.trimmed() == QLatin1String("1") && (ht > 0 || tva > 0)) {
            ++s.ventesAvecTva;
            // The VAT shrinks with the share of the sale that was kept: with 1000 sold, 750 left
            // after returns and a VAT of 180, the share is 0.75 and 135 is counted. A sale of 0
            // has no share, and the clamp holds the VAT within the turnover.
            const double kept = money.montant > 0 ? money.turnover() / money.montant : 0.0;
            s.tvaCollectee += std::clamp<qint64>(Money::round(double(std::max<qint64>(tva, 0)) * kept), 0, ttc);
        }
    }
    s.caHt = s.caTtc - s.tvaCollectee;
    s.ventesCount = sales.size();
    return s;
}

// Builds the index when first asked and keeps it until recomputeSales drops it. Callers get a
// shared pointer, so the one they are using outlives such a drop.
std::shared_ptr<const AnalyticsProvider::Index> AnalyticsProvider::index() const
{
    if (!m_index) {
        QSet<QString> vids;
        vids.reserve(m_period.size());
        // Takes the whole period, whatever the view, so one index serves any selection made from
        // it.
        for (const Sale &sale : m_period)
            if (sale->vid && !sale->vid->isEmpty())
                vids.insert(*sale->vid);
        m_index = Index::build(vids);
    }
    return m_index;
}

// Adds up the kept units and revenue per line key, then ranks. The sales have to come from the
// current period, as the index holds no lines for others.
QList<AnalyticsProvider::TopProduct> AnalyticsProvider::topSellingProductsFor(const Sales &sales, int limit) const
{
    if (sales.isEmpty() || limit < 1)
        return {};
    const auto idx = index();
    QList<TopProduct> entries;
    QHash<QString, qsizetype> position;
    for (const Sale &sale : sales) {
        const auto lines = idx->linesByVid.constFind(analyticsRef(sale->vid));
        if (lines == idx->linesByVid.cend())
            continue;
        // A copy, because keptOf uses the counts up; the index must keep its own for the next
        // figure.
        QHash<QString, double> returned = idx->returned.value(analyticsRef(sale->vid));
        for (const Index::Line &line : *lines) {
            if (line.key.isEmpty() || !(line.quantity > 0))
                continue;
            const double kept = Index::keptOf(line, returned);
            if (!(kept > 0))
                continue;
            const qint64 revenue = std::llround(line.price * kept);
            // Priced at the line's own price and rounded per line: 2.5 units kept at 150 add 375.
            auto it = position.constFind(line.key);
            if (it != position.cend()) {
                entries[*it].quantity += kept;
                entries[*it].revenue += revenue;
                continue;
            }
            // The name comes from the first line met for the product; failing that from the
            // product record, and last from the key, so a row is not left without a label.
            QString shown = line.name;
            if (shown.isEmpty() && line.product >= 0)
                shown = idx->products[line.product].name;
            if (shown.isEmpty())
                shown = line.key;
            position.insert(line.key, entries.size());
            entries.append({shown, kept, revenue});
        }
    }
    // Ranked by units, then by revenue. Products equal in both stay in the order they were met.
    std::stable_sort(entries.begin(), entries.end(), [](const TopProduct &a, const TopProduct &b) {
        if (a.quantity != b.quantity)
            return a.quantity > b.quantity;
        return a.revenue > b.revenue;
    });
    if (entries.size() > limit)
        entries.resize(limit);
    return entries;
}

// Kept units times the product's unit cost, rounded per line: 3 sold and 1 returned at a cost of
// 175 add 350.
qint64 AnalyticsProvider::purchaseCostsFor(const Sales &sales) const
{
    const auto idx = index();
    qint64 total = 0;
    for (const Sale &sale : sales) {
        const auto lines = idx->linesByVid.constFind(analyticsRef(sale->vid));
        if (lines == idx->linesByVid.cend())
            continue;
        // What came back was not sold: it costs nothing here.
        QHash<QString, double> returned = idx->returned.value(analyticsRef(sale->vid));
        for (const Index::Line &line : *lines) {
            // Without a product there is no cost to look up, so free lines and lines of unknown
            // products add nothing.
            if (!line.hasPid || line.costProduct < 0 || !(line.quantity > 0))
                continue;
            const double kept = Index::keptOf(line, returned);
            const Index::Product &product = idx->products[line.costProduct];
            if (product.service || !(kept > 0))
                continue;
            total += std::llround(kept * double(product.soldUnitCost));
        }
    }
    return total;
}

// The role is compared as text, so "3.1" stands apart from "3"; a form such as "3.0" is not
// accepted.
bool AnalyticsProvider::isTeamMember(const AllUser &user)
{
    const QString role = analyticsText(user.role).trimmed();
    return role == QLatin1String("3") || role == QLatin1String("3.1") || role == QLatin1String("4");
}

// A record may carry its author's uid or token, so either matches. Empty values are ruled out
// first, or a record without an author would belong to a member without a token.
bool AnalyticsProvider::recordedBy(const AllVente &sale, const AllUser &member)
{
    const QString author = analyticsText(sale.auteur);
    if (author.isEmpty())
        return false;
    const QString uid = analyticsText(member.uid);
    const QString token = analyticsText(member.token);
    return (!uid.isEmpty() && author == uid) || (!token.isEmpty() && author == token);
}

// Works out what the period's records alone can tell. It starts from an empty set, which also
// leaves the line figures marked as not ready until computeGeneralLines runs.
void AnalyticsProvider::computeGeneral()
{
    GeneralFigures g;
    const Sales sales = activeSalesForPeriod();
    const Sales expenses = activeExpensesForPeriod();
    for (const Sale &s : sales) {
        const SaleMoney::Split money = analyticsMoney(*s, m_refunds);
        g.ca += Money::round(money.turnover());
        // What was taken off a price; a barter's difference paid back is an
        // expense of its own, not a reduction.
        if (const qint64 off = Money::round(money.reduction); off > 0) {
            ++g.reductionCount;
            g.reductionSum += off;
        }
    }
    g.salesCount = int(sales.size());
    g.vat = fiscalSummaryFor(sales).tvaCollectee;
    for (const Sale &s : expenses)
        g.expenses += analyticsAmount(*s);
    g.transactions = int(sales.size() + expenses.size());
    g.days = periodDays();
    // The set is replaced as a whole, so the two counts owned by computeTeam are carried over.
    g.teamMembers = m_general.teamMembers;
    g.activeMembers = m_general.activeMembers;
    m_general = std::move(g);
}

// Adds the figures that need item lines to m_general. It must follow computeGeneral, which would
// wipe them, and it builds the index if there is none.
void AnalyticsProvider::computeGeneralLines()
{
    GeneralFigures &g = m_general;
    g.linesReady = true;
    g.higherPriceMargin = 0;
    g.higherPriceLines = 0;
    const Sales sales = activeSalesForPeriod();
    g.purchaseCosts = purchaseCostsFor(sales);
    g.top = topSellingProductsFor(sales, 10);

    const auto idx = index();
    for (const Sale &s : sales) {
        const auto lines = idx->linesByVid.constFind(analyticsRef(s->vid));
        if (lines == idx->linesByVid.cend())
            continue;
        for (const Index::Line &line : *lines) {
            if (line.product < 0)
                continue;
            const qint64 sold = std::llround(line.price);
            const qint64 catalogue = idx->products[line.product].catalogue;
            // A line sold at 1200 for a catalogue price of 1000, with 3 units, adds 600. Products
            // without a catalogue price are skipped, or their full price would pass for extra
            // margin.
            if (catalogue >= 1 && sold > catalogue) {
                g.higherPriceMargin += (sold - catalogue) * std::llround(line.quantity);
                ++g.higherPriceLines;
            }
        }
    }
}

// Builds one set of figures per member from m_period, whatever the view. The signed-in user joins
// the list even without a team role or a stored record.
void AnalyticsProvider::computeTeam()
{
    QList<std::shared_ptr<AllUser>> users;
    if (auto box = Boxes::getUsers(); box.ok())
        users = box.value().values();
    QList<std::shared_ptr<AllUser>> members;
    for (const auto &u : std::as_const(users))
        if (u && isTeamMember(*u))
            members.append(u);

    Preferences &prefs = Preferences::instance();
    const QString myUid = CurrentSession::uid(prefs).value_or(QString());
    const QString myToken = CurrentSession::token(prefs).value_or(QString());
    // Without a uid in the session nobody is taken for the signed-in user, even when the token
    // matches.
    auto isMe = [&](const AllUser &u) {
        if (myUid.isEmpty())
            return false;
        return analyticsText(u.uid) == myUid || (!myToken.isEmpty() && analyticsText(u.token) == myToken);
    };

    // Records by author, so that each member looks up only its own.
    QHash<QString, QList<const AllVente *>> byAuthor;
    m_shopSalesTotal = 0;
    for (const Sale &s : std::as_const(m_period)) {
        if (analyticsCancelled(*s))
            continue;
        // The base of the members' shares. It counts type 1 alone, as the members' own totals do
        // below, so the two can be divided.
        if (analyticsType(*s) == 1)
            m_shopSalesTotal += amountOf(*s);
        const QString author = analyticsText(s->auteur);
        if (!author.isEmpty())
            byAuthor[author].append(s.get());
    }
    // Joins what was recorded under the uid and under the token. When the two are the same text
    // the list is taken once, or its records would count double.
    auto recordsOf = [&](const AllUser &u) {
        QList<const AllVente *> out;
        const QString uid = analyticsText(u.uid);
        const QString token = analyticsText(u.token);
        if (!uid.isEmpty())
            out += byAuthor.value(uid);
        if (!token.isEmpty() && token != uid)
            out += byAuthor.value(token);
        return out;
    };

    QList<std::shared_ptr<AllUser>> listed = members;
    // When the signed-in user is not among the members, the stored users are searched whatever
    // their role before a stand-alone record is made.
    if (!myUid.isEmpty() && std::none_of(members.cbegin(), members.cend(), [&](const auto &m) { return isMe(*m); })) {
        std::shared_ptr<AllUser> me;
        for (const auto &u : std::as_const(users))
            if (u && isMe(*u)) {
                me = u;
                break;
            }
        // This record is filled from the session and lives in memory only; it is not written to
        // the users box.
        if (!me) {
            me = std::make_shared<AllUser>();
            me->uid = myUid;
            me->nom = CurrentSession::userName(prefs).value_or(QString());
            if (me->nom->isEmpty())
                me->nom = CurrentSession::userNom(prefs).value_or(QStringLiteral("Utilisateur actuel"));
            if (me->nom->isEmpty())
                me->nom = QStringLiteral("Utilisateur actuel");
            me->role = CurrentSession::role(prefs).value_or(QStringLiteral("0"));
            me->auteur = myToken;
            me->token = myToken;
            me->avatar = prefs.getString(QStringLiteral("avatar")).value_or(QStringLiteral("default.png"));
            me->telephone = CurrentSession::shopPhone(prefs).value_or(QString());
            me->email = prefs.getString(QStringLiteral("email")).value_or(QString());
            me->actif = QStringLiteral("1");
        }
        listed.append(me);
    }

    QList<UserStats> stats;
    for (const auto &member : std::as_const(listed)) {
        UserStats st;
        st.user = member;
        st.signedIn = isMe(*member);
        // Day and month are enough as a key, since the records of a period share one year.
        QHash<QString, std::pair<qint64, int>> days; // d/M -> total, position of its first record
        int position = 0;
        for (const AllVente *s : recordsOf(*member)) {
            // Types other than 1 and 3 count here and nowhere else in the member's figures.
            ++st.totalTransactions;
            const QString type = analyticsText(s->type).trimmed();
            const qint64 amount = amountOf(*s);
            if (type == QLatin1String("1")) {
                st.totalVentes += amount;
                ++st.nombreVentes;
                if (const auto day = saleDay(s->date)) {
                    const QString key = QStringLiteral("%1/%2").arg(day->day()).arg(day->month());
                    auto it = days.find(key);
                    // Later records of the day add to the amount; the position stays that of the
                    // first one.
                    if (it == days.end())
                        days.insert(key, {amount, position});
                    else
                        it->first += amount;
                }
            } else if (type == QLatin1String("3")) {
                st.totalDepenses += amount;
                ++st.nombreDepenses;
            }
            ++position;
        }
        st.moyenneVente = st.nombreVentes ? double(st.totalVentes) / st.nombreVentes : 0.0;
        st.moyenneDepense = st.nombreDepenses ? double(st.totalDepenses) / st.nombreDepenses : 0.0;
        int bestPosition = -1;
        for (auto it = days.cbegin(); it != days.cend(); ++it) {
            // The hash has no fixed order, so equal totals need a rule: the day whose first record
            // stands later in the list wins. With 4000 on both 5/3 at position 0 and 2/3 at
            // position 6, 2/3 is chosen.
            const bool better = !st.meilleurJour || it->first > st.meilleurJourMontant
                                || (it->first == st.meilleurJourMontant && it->second > bestPosition);
            if (better) {
                st.meilleurJour = it.key();
                st.meilleurJourMontant = it->first;
                bestPosition = it->second;
            }
        }
        // Sales of 25000 out of 100000 give 25. A shop total of 0 gives 0 instead of a division by
        // zero.
        st.contributionPercent = m_shopSalesTotal > 0 ? double(st.totalVentes) / double(m_shopSalesTotal) * 100.0 : 0.0;
        stats.append(st);
    }
    // The signed-in user comes first whatever the sales; the others follow by falling sales total.
    std::stable_sort(stats.begin(), stats.end(), [](const UserStats &a, const UserStats &b) {
        if (a.signedIn != b.signedIn)
            return a.signedIn;
        return a.totalVentes > b.totalVentes;
    });
    m_userStats = std::move(stats);
    // The signed-in user is one of the team on every card, the overview's
    // count included (a new shop's owner has no member record yet).
    int active = 0;
    // Active means having at least one uncancelled record in the period, of whatever type.
    for (const auto &m : std::as_const(listed))
        if (!recordsOf(*m).isEmpty())
            ++active;
    m_general.teamMembers = int(listed.size());
    m_general.activeMembers = active;
}

// A missing or unreadable date leaves the result at its defaults, so the product is not counted as
// expiring.
AnalyticsProvider::ExpirationInfo AnalyticsProvider::expirationInfo(const AllProduct &product, const QDate &today)
{
    ExpirationInfo info;
    const QString text = analyticsText(product.expiration).trimmed();
    if (text.isEmpty())
        return info;
    const auto when = Dates::read(text);
    if (!when)
        return info;
    const int days = int(today.daysTo(when->date()));
    info.daysLeft = days;
    info.isExpired = days < 0;
    // Also true for a date already past, so expired products are part of the expiring count. A
    // date 30 days ahead is still in, 31 is out.
    info.isExpiring = days <= 30;
    return info;
}

// Values the stock as it is now, whatever period is selected; the period enters through the costs
// and expenses of the last line.
void AnalyticsProvider::recomputeStock()
{
    // The last line needs the purchase costs, which are still missing when recomputeSales had no
    // index to work with.
    if (!m_general.linesReady)
        computeGeneralLines();
    const auto idx = index();
    QList<std::shared_ptr<AllProduct>> products;
    products.reserve(idx->products.size());
    for (const auto &p : idx->products)
        if (!p.service)
            products.append(p.record);
    m_currentStocks = m_stock.computeCurrentStocksForProducts(products);
    const QDate today = Clock::now().date();
    qint64 stockValue = 0, potential = 0;
    int inStock = 0, expiring = 0;
    QList<StockRow> rows;
    rows.reserve(products.size());
    for (const auto &p : std::as_const(products)) {
        const QString pid = analyticsText(p->pid).trimmed();
        // Looked up by trimmed pid; a product the service gave no figure for counts as 0.
        const double stock = m_currentStocks.value(pid, 0.0);
        const qint64 price = readWhole(p->prix).value_or(0);
        potential += std::llround(double(price) * stock);
        // Here the product's own purchase price goes first and the entries' average fills in, the
        // reverse of the order used for the cost of units sold.
        qint64 unit = readWhole(p->prixAchat).value_or(0);
        if (unit == 0)
            unit = idx->averageCost.value(pid, 0);
        stockValue += std::llround(double(unit) * stock);
        if (stock > 0)
            ++inStock;
        StockRow row;
        row.name = analyticsText(p->nom).isEmpty() ? QStringLiteral("Produit sans nom") : *p->nom;
        row.quantity = stock;
        row.price = price;
        row.value = std::llround(double(price) * stock);
        row.reference = analyticsText(p->upcean);
        row.expiration = p->expiration;
        row.expirationInfo = expirationInfo(*p, today);
        if (row.expirationInfo.isExpiring)
            ++expiring;
        rows.append(std::move(row));
    }
    m_totalProducts = int(products.size());
    m_inStock = inStock;
    m_expiring = expiring;
    m_stockValue = stockValue;
    m_potentialSales = potential;
    m_stockRows = std::move(rows);
    // With 50000 of stock at selling price, 30000 at cost, 10000 of purchase costs and 5000 of
    // expenses, 5000 is left. The result can be negative.
    m_potentialBenefit = m_potentialSales - m_stockValue - m_general.purchaseCosts - m_general.expenses;
}
