/*
 * Keeps one dashboard state current: totals per period, month expenses, credit figures and the
 * recent sales of the selected period. Box changes start a debounce timer, while attaching, a
 * forced refresh and newly made sales facts skip it. Both ways lead to recompute(), which
 * publishes a loading state, then reads the boxes in a later turn of the event loop and publishes
 * the result with changed(). Changing the period rebuilds only the transaction list. attach() must
 * come before box changes are followed, and disposal is final.
 */
#include "dashboard/dashboard_provider.h"

#include "common/session/session.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "core/money/money.h"
#include "crm/credit/credit_stats_index.h"
#include "dashboard/dashboard_figures.h"
#include "dashboard/sales_facts.h"
#include "models/boxes.h"
#include "money/sale_money.h"
#include "platform/log.h"
#include "platform/preferences.h"

#include <QPointer>
#include <algorithm>
#include <map>
#include <cmath>

namespace {

Json storedText(const std::optional<QString> &text)
{
    // An absent text gives a default Json value, so readers can tell it from a stored empty text.
    return text ? Json(text->toStdString()) : Json();
}

qint64 providerFrancs(double amount)
{
    // Halves go away from zero: 1250.5 gives 1251 and -2.5 gives -3. NaN and infinities give 0,
    // because llround has no defined result for them.
    return std::isfinite(amount) ? qint64(std::llround(amount)) : 0;
}

} // namespace

const DashboardState &DashboardState::initial()
{
    static const DashboardState state;
    return state;
}

namespace {
std::function<DashboardProvider *()> &sharedProviderSource()
{
    // Being local to the function, the holder is made at its first use, whatever the order in
    // which static objects of other files are initialised.
    static std::function<DashboardProvider *()> source;
    return source;
}
} // namespace

void DashboardProvider::setShared(std::function<DashboardProvider *()> source)
{
    sharedProviderSource() = std::move(source);
}

DashboardProvider *DashboardProvider::shared()
{
    // Null both when no source is set and when the source itself returns null, so callers must
    // test the result.
    return sharedProviderSource() ? sharedProviderSource()() : nullptr;
}

namespace {
// Other areas read the sales totals through SalesTotals: the root's holder,
// else one of the asker's own.
const bool salesTotalsInstalled = [] {
    SalesTotals::setSource([](QObject *owner) -> SalesTotals * {
        if (DashboardProvider *shared = DashboardProvider::shared())
            return shared;
        // The asker becomes the QObject parent, which deletes this provider with it. It is
        // attached at once so that its totals follow the boxes.
        auto *own = new DashboardProvider(owner);
        own->attach();
        return own;
    });
    return true;
}();
} // namespace

DashboardProvider::DashboardProvider(QObject *parent) : SalesTotals(parent), m_sales(std::make_unique<SalesLedger>())
{
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(recomputeDebounceMs);
    connect(&m_debounce, &QTimer::timeout, this, [this] {
        // The flag is taken and cleared before the run, so a request made while recompute() emits
        // changed() is kept for the next one.
        const bool force = m_pendingForce;
        m_pendingForce = false;
        recompute(force);
    });
    // A pass that found the facts still being built stopped without figures; this signal starts it
    // again.
    connect(&SalesFacts::instance(), &SalesFacts::ready, this, [this] {
        if (m_attached && !m_disposed)
            forceRefresh();
    });
}

DashboardProvider::~DashboardProvider()
{
    m_disposed = true;
    detach();
}

Json DashboardProvider::transactionEntry(const AllVente &vente)
{
    Json entry = Json::object();
    entry["vid"] = storedText(vente.vid);
    entry["date"] = storedText(vente.date);
    entry["montant"] = storedText(vente.montant);
    entry["type"] = storedText(vente.type);
    entry["client"] = storedText(vente.client);
    entry["mode"] = storedText(vente.mode);
    entry["motif"] = storedText(vente.motif);
    entry["auteur"] = storedText(vente.auteur);
    entry["labo"] = vente.labo.toStdString();
    entry["caisseId"] = storedText(vente.caisseId);
    return entry;
}

void DashboardProvider::attach()
{
    if (m_disposed)
        return;
    // Drops earlier connections first, so attaching twice does not make each write count twice.
    detach();
    m_attached = true;
    // Only the loading state is published here. The boxes are read from the event loop, after the
    // listeners below are connected.
    scheduleRecompute(true, true);
    // Every write counts, also one that keeps the number of records (an
    // edited or cancelled sale, a settlement marked paid).
    auto listen = [this](Box *box) {
        if (box)
            m_listeners.append(connect(box, &Box::changed, this, [this](const StoreKey &, const StoreValue &, bool) {
                scheduleRecompute(true);
            }));
    };
    if (auto b = Boxes::getVentes())
        listen(b.value().box());
    if (auto b = Boxes::getReglements())
        listen(b.value().box());
    if (auto b = Boxes::getRetourItems())
        listen(b.value().box());
    if (auto b = Boxes::getCaisses())
        listen(b.value().box());
    if (auto b = Boxes::getUsers())
        listen(b.value().box());
}

void DashboardProvider::detach()
{
    // Stops only a waiting debounce. A pass that recompute() has already queued still runs, since
    // it checks m_disposed and not m_attached.
    m_debounce.stop();
    for (const auto &connection : std::as_const(m_listeners))
        disconnect(connection);
    m_listeners.clear();
    m_attached = false;
}

bool DashboardProvider::ensureFacts()
{
    return SalesFacts::instance().ensure(DashboardIdentity::fromPreferences().isPharmacy());
}

double DashboardProvider::monthExpenses(const QDateTime &now)
{
    // In key order: the sum of a whole pass.
    const DashboardRules::PeriodTest periods(now);
    // Fractions are summed as they are and rounded once by the caller: 0.4 + 0.4 gives 1, where
    // rounding each first would give 0.
    double total = 0;
    for (const SalesFacts::Fact &fact : SalesFacts::instance().facts()) {
        // Slot 3 is the month, as for monthTotal. A day of 0 means the expense has no usable date,
        // so it is left out.
        if (fact.expense != 0 && fact.expenseDay != 0 && periods.periodsOfJulianDay(fact.expenseDay)[3])
            total += fact.expense;
    }
    return total;
}

QList<Json> DashboardProvider::transactionsOf(int period, const QDateTime &now) const
{
    // The last added first.
    QList<Json> list;
    if (period < 0 || period >= 5)
        return list;
    const SalesFacts &facts = SalesFacts::instance();
    const TypedBox<AllVente> box(facts.box());
    const DashboardRules::PeriodTest periods(now);
    const auto &all = facts.facts();
    // The index is tested before it is decremented, so the unsigned count stops cleanly at 0: with
    // 3 facts it visits 2, 1, 0. Only sales that are listed are read from the box, and the walk
    // ends at maxTransactions.
    for (size_t i = all.size(); i-- > 0 && list.size() < maxTransactions;) {
        if (all[i].day == 0 || !periods.periodsOfJulianDay(all[i].day)[size_t(period)])
            continue;
        if (const auto vente = box.get(facts.keys()[i]))
            list.append(transactionEntry(*vente));
    }
    return list;
}

void DashboardProvider::forceRefresh()
{
    m_lastLengths.fill(-1);
    scheduleRecompute(true, true);
}

void DashboardProvider::scheduleRecompute(bool force, bool immediate)
{
    if (immediate) {
        // A forced run now covers whatever was waiting.
        m_debounce.stop();
        m_pendingForce = false;
        recompute(force);
        return;
    }
    // A forced request stays forced even if an unforced one follows before the timer fires.
    m_pendingForce = m_pendingForce || force;
    // Starting a running timer restarts it: writes at 0, 100 and 200 ms give one run at about 450
    // ms.
    m_debounce.start();
}

std::array<qint64, 5> DashboardProvider::boxLengths() const
{
    // -1 marks a box that cannot be opened, distinct from 0 for an empty one.
    auto length = [](const auto &box) { return box ? qint64(box.value().length()) : qint64(-1); };
    return {length(Boxes::getVentes()), length(Boxes::getReglements()), length(Boxes::getRetourItems()),
            length(Boxes::getCaisses()), length(Boxes::getUsers())};
}

void DashboardProvider::setState(const DashboardState &state)
{
    m_state = state;
    emit changed();
}

void DashboardProvider::recompute(bool force)
{
    if (m_disposed)
        return;
    const auto lengths = boxLengths();
    // Equal lengths do not prove equal contents: an edited sale leaves them unchanged. That is why
    // the box listeners ask for a forced run.
    if (!force && lengths == m_lastLengths)
        return;
    m_lastLengths = lengths;
    // Starts from the current state, so the previous figures stay visible while loading.
    DashboardState loading = m_state;
    loading.loadingQuick = true;
    loading.loadingFull = true;
    setState(loading);
    QPointer<DashboardProvider> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || self->m_disposed)
            return;
        ++self->m_recomputeCount;
        auto ventes = Boxes::getVentes();
        if (!ventes) {
            Log::warn(QStringLiteral("[Dashboard] Lecture des ventes impossible: %1").arg(ventes.status().errorString()));
            // A failed read keeps the last figures and only ends the loading state.
            DashboardState kept = self->m_state;
            kept.loadingQuick = kept.loadingFull = false;
            self->setState(kept);
            return;
        }
        const QDateTime now = Clock::now();
        const bool facts = self->ensureFacts();
        // The loading flags stay set on this path, until the run started by ready() publishes.
        if (!facts && SalesFacts::instance().building()) {
            // Still loading: the figures come with the worker's facts (ready()).
            return;
        }

        Preferences &prefs = Preferences::instance();
        const QString role = CurrentSession::role(prefs).value_or(QString());
        const QString userId = CurrentSession::uid(prefs)
                                   .value_or(CurrentSession::token(prefs).value_or(QString()));
        std::optional<QString> filtreAuteur;
        // This limit applies to the credit figures only; the period totals take their user from
        // the identity passed to figures().
        if (role == QLatin1String("3") && !userId.isEmpty())
            filtreAuteur = userId;

        DashboardState next = self->m_state;
        next.loadingQuick = false;
        next.loadingFull = false;
        // The totals of the periods are the dashboard's "Encaissé": what the
        // sales brought in and kept, as the register counts it, for the
        // signed-in user as the dashboard shows it.
        const DashboardSnapshot snapshot = DashboardSnapshot::read(self->m_sales.get());
        // The same returned amounts go into the period totals and the credit figures, so both
        // deduct the same returns.
        const QHash<QString, qint64> retours = DashboardRules::retourAmounts(snapshot);
        const auto figures = self->m_sales->figures(DashboardIdentity::fromPreferences(), snapshot, retours, now);
        next.todayTotal = figures[0].encaisseTotal;
        next.yesterdayTotal = figures[1].encaisseTotal;
        next.weekTotal = figures[2].encaisseTotal;
        next.monthTotal = figures[3].encaisseTotal;
        next.yearTotal = figures[4].encaisseTotal;
        // Without facts, and with none being built, expenses show 0 and the list is empty rather
        // than left from an earlier run.
        next.depenseMois = facts ? providerFrancs(monthExpenses(now)) : 0;
        next.transactions = facts ? self->transactionsOf(self->m_selectedPeriod, now) : QList<Json>();
        // Kept current by the change events of the boxes it reads.
        if (const auto stats = CreditStatsIndex::instance().stats(filtreAuteur, retours)) {
            next.creditOutstanding = stats->outstanding;
            next.reglementsPending = stats->pending;
            next.creditAvoirs = stats->avoirs;
        } else {
            Log::warn(QStringLiteral("[Dashboard] Crédit non calculé: une boîte est inaccessible"));
        }
        self->setState(next);
    });
}

void DashboardProvider::setSelectedPeriod(int period)
{
    // Out-of-range choices go to the nearest period: -2 becomes 0 and 7 becomes 4, so the index
    // always fits the five slots.
    const int clamped = std::clamp(period, 0, 4);
    if (clamped == m_selectedPeriod)
        return;
    m_selectedPeriod = clamped;
    // A recomputation that is waiting still runs: it reads the new period.
    applyPeriodToTransactions();
}

void DashboardProvider::applyPeriodToTransactions()
{
    QPointer<DashboardProvider> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || self->m_disposed)
            return;
        // If the facts are not ready the old list stays; the refresh after ready() fills it for
        // the period selected by then.
        if (!self->ensureFacts())
            return;
        DashboardState next = self->m_state;
        next.transactions = self->transactionsOf(self->m_selectedPeriod, Clock::now());
        self->setState(next);
    });
}

void DashboardProvider::resetForShopChange()
{
    m_debounce.stop();
    m_pendingForce = false;
    m_selectedPeriod = 0;
    m_lastLengths.fill(-1);
    // Publishes the defaults first, so the previous shop's figures are gone before the new ones
    // are read. The default state already counts as loading.
    setState(DashboardState::initial());
    forceRefresh();
}

void DashboardProvider::dispose()
{
    // Nothing sets this back to false: later attach() calls do nothing, and passes already queued
    // stop at their first check.
    m_disposed = true;
    detach();
}
