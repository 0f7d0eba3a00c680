#include "dashboard/dashboard_provider.h"

#include "common/session/session.h"
#include "core/dates/dates.h"
#include "core/money/money.h"
#include "core/money/sale_money.h"
#include "crm/credit/credit_stats_index.h"
#include "dashboard/dashboard_figures.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "platform/preferences.h"

#include <QPointer>
#include <algorithm>
#include <map>
#include <cmath>

// What one sale brings to the holder's lists and the month's expenses (the
// totals are the dashboard's "Encaissé", SalesLedger's).
struct ProviderShare {
    std::array<bool, 5> listed{}; // in the list of that period
    double depenseMois = 0;
};

namespace {

Json storedText(const std::optional<QString> &text)
{
    return text ? Json(text->toStdString()) : Json();
}

// The one rule of the month's expenses and the lists.
ProviderShare providerShareOf(const AllVente &vente, const DashboardRules::PeriodTest &periods)
{
    ProviderShare share;
    const QString text = vente.date.value_or(QString());
    if (text.isEmpty())
        return share;
    std::optional<std::array<bool, 5>> in = periods.periodsOf(text);
    if (in)
        share.listed = *in;
    if (vente.isCancelled())
        return share;
    if (!in) {
        // The month's expenses also read what the lenient reading does not.
        const auto iso = Dates::readIso(text);
        if (!iso)
            return share;
        in.emplace();
        for (int p = 0; p < 5; ++p)
            (*in)[p] = periods.in(p, *iso);
    }
    // Read without a second report: the takings' reading told an unreadable amount.
    if (vente.isExpense() && (*in)[3])
        share.depenseMois = Money::read(vente.montant.value_or(QString())).value_or(0.0);
    return share;
}

qint64 providerFrancs(double amount)
{
    return std::isfinite(amount) ? qint64(std::llround(amount)) : 0;
}

} // namespace

struct DashboardProvider::Ledger {
    // The sales box whose change events the holder follows: a ledger of
    // another box could not be kept current.
    QPointer<Box> followed;
    QPointer<Box> box;
    QDate day;
    std::map<StoreKey, ProviderShare> sales;
    double depenseMois = 0;
    // Per period, the keys of its newest listed sales (at most the list's
    // length), newest first, once a list was asked for: the sales of a day
    // are few among a year's, and a walk back to them grows with the shop.
    // A sale added after every other one is put in front; any other change
    // forgets them.
    mutable std::array<std::optional<std::vector<StoreKey>>, 5> newest;

    void add(const StoreKey &key, const ProviderShare &share)
    {
        depenseMois += share.depenseMois;
        const bool last = sales.empty() || sales.rbegin()->first < key;
        sales.insert_or_assign(key, share);
        if (!last) {
            newest = {};
            return;
        }
        for (int p = 0; p < 5; ++p) {
            if (!newest[p] || !share.listed[p])
                continue;
            newest[p]->insert(newest[p]->begin(), key);
            if (newest[p]->size() > size_t(DashboardProvider::maxTransactions))
                newest[p]->pop_back();
        }
    }
    void remove(const StoreKey &key)
    {
        const auto it = sales.find(key);
        if (it == sales.end())
            return;
        depenseMois -= it->second.depenseMois;
        sales.erase(it);
        newest = {};
    }
    const std::vector<StoreKey> &newestOf(int period) const
    {
        std::optional<std::vector<StoreKey>> &keys = newest[size_t(period)];
        if (!keys) {
            keys.emplace();
            for (auto it = sales.crbegin(); it != sales.crend() && keys->size() < size_t(DashboardProvider::maxTransactions); ++it) {
                if (it->second.listed[size_t(period)])
                    keys->push_back(it->first);
            }
        }
        return *keys;
    }
};

const DashboardState &DashboardState::initial()
{
    static const DashboardState state;
    return state;
}

namespace {
std::function<DashboardProvider *()> &sharedProviderSource()
{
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
    return sharedProviderSource() ? sharedProviderSource()() : nullptr;
}

namespace {
// Other areas read the sales totals through SalesTotals: the root's holder,
// else one of the asker's own.
const bool salesTotalsInstalled = [] {
    SalesTotals::setSource([](QObject *owner) -> SalesTotals * {
        if (DashboardProvider *shared = DashboardProvider::shared())
            return shared;
        auto *own = new DashboardProvider(owner);
        own->attach();
        return own;
    });
    return true;
}();
} // namespace

DashboardProvider::DashboardProvider(QObject *parent)
    : SalesTotals(parent), m_ledger(std::make_unique<Ledger>()), m_sales(std::make_unique<SalesLedger>())
{
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(recomputeDebounceMs);
    connect(&m_debounce, &QTimer::timeout, this, [this] {
        const bool force = m_pendingForce;
        m_pendingForce = false;
        recompute(force);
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
    detach();
    m_attached = true;
    scheduleRecompute(true, true);
    // Every write counts, also one that keeps the number of records (an
    // edited or cancelled sale, a settlement marked paid).
    auto listen = [this](Box *box) {
        if (box)
            m_listeners.append(connect(box, &Box::changed, this, [this](const StoreKey &, const StoreValue &, bool) {
                scheduleRecompute(true);
            }));
    };
    m_ledger->followed = nullptr;
    if (auto b = Boxes::getVentes(); b && b.value().box()) {
        m_ledger->followed = b.value().box();
        m_listeners.append(connect(b.value().box(), &Box::changed, this, &DashboardProvider::onSaleChanged));
    }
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
    m_debounce.stop();
    for (const auto &connection : std::as_const(m_listeners))
        disconnect(connection);
    m_listeners.clear();
    m_ledger->followed = nullptr;
    m_attached = false;
}

void DashboardProvider::onSaleChanged(const StoreKey &key, const StoreValue &value, bool deleted)
{
    Ledger &ledger = *m_ledger;
    if (ledger.box && ledger.box.data() == sender()) {
        ledger.remove(key);
        const auto *vente = deleted ? nullptr : dynamic_cast<const AllVente *>(value.toRecord().get());
        if (vente) {
            ledger.add(key, providerShareOf(*vente, DashboardRules::PeriodTest(QDateTime(ledger.day, QTime(12, 0)))));
        }
    }
    scheduleRecompute(true);
}

void DashboardProvider::ensureLedger(const QDateTime &now)
{
    Ledger &ledger = *m_ledger;
    Box *box = Boxes::getVentes() ? Boxes::getVentes().value().box() : nullptr;
    if (ledger.box && ledger.box == box && ledger.followed == box && ledger.day == now.date())
        return;
    ledger.sales.clear();
    ledger.newest = {};
    ledger.depenseMois = 0;
    ledger.box = box;
    ledger.day = now.date();
    const DashboardRules::PeriodTest periods(now);
    TypedBox<AllVente>(box).forEachRecordReading(
        [&](const StoreKey &key, const AllVente &vente) {
        const ProviderShare share = providerShareOf(vente, periods);
        ledger.depenseMois += share.depenseMois;
        ledger.sales.emplace_hint(ledger.sales.end(), key, share);
        },
        &AllVente::date, &AllVente::montant, &AllVente::type, &AllVente::motif, &AllVente::annulation);
}

QList<Json> DashboardProvider::transactionsOf(int period) const
{
    // The last added first.
    QList<Json> list;
    const Ledger &ledger = *m_ledger;
    TypedBox<AllVente> box(ledger.box.data());
    if (period < 0 || period >= 5)
        return list;
    for (const StoreKey &key : ledger.newestOf(period)) {
        if (const auto vente = box.get(key))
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
    m_pendingForce = m_pendingForce || force;
    m_debounce.start();
}

std::array<qint64, 5> DashboardProvider::boxLengths() const
{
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
    if (!force && lengths == m_lastLengths)
        return;
    m_lastLengths = lengths;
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
            DashboardState kept = self->m_state;
            kept.loadingQuick = kept.loadingFull = false;
            self->setState(kept);
            return;
        }
        const QDateTime now = Boxes::currentMoment();
        self->ensureLedger(now);
        Ledger &ledger = *self->m_ledger;

        Preferences &prefs = Preferences::instance();
        const QString role = CurrentSession::role(prefs).value_or(QString());
        const QString userId = CurrentSession::uid(prefs)
                                   .value_or(CurrentSession::token(prefs).value_or(QString()));
        std::optional<QString> filtreAuteur;
        if (role == QLatin1String("3") && !userId.isEmpty())
            filtreAuteur = userId;

        DashboardState next = self->m_state;
        next.loadingQuick = false;
        next.loadingFull = false;
        // The totals of the periods are the dashboard's "Encaissé": what the
        // sales brought in and kept, as the register counts it, for the
        // signed-in user as the dashboard shows it.
        const DashboardSnapshot snapshot = DashboardSnapshot::read(self->m_sales.get());
        const auto figures = self->m_sales->figures(DashboardIdentity::fromPreferences(), snapshot,
                                                    DashboardRules::retourAmounts(snapshot), now);
        next.todayTotal = figures[0].encaisseTotal;
        next.yesterdayTotal = figures[1].encaisseTotal;
        next.weekTotal = figures[2].encaisseTotal;
        next.monthTotal = figures[3].encaisseTotal;
        next.yearTotal = figures[4].encaisseTotal;
        next.depenseMois = providerFrancs(ledger.depenseMois);
        next.transactions = self->transactionsOf(self->m_selectedPeriod);
        // Kept current by the change events of the boxes it reads.
        if (const auto stats = CreditStatsIndex::instance().stats(filtreAuteur)) {
            next.creditOutstanding = stats->outstanding;
            next.reglementsPending = stats->pending;
        } else {
            Log::warn(QStringLiteral("[Dashboard] Crédit non calculé: une boîte est inaccessible"));
        }
        self->setState(next);
    });
}

void DashboardProvider::setSelectedPeriod(int period)
{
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
        if (!Boxes::getVentes())
            return;
        self->ensureLedger(Boxes::currentMoment());
        DashboardState next = self->m_state;
        next.transactions = self->transactionsOf(self->m_selectedPeriod);
        self->setState(next);
    });
}

void DashboardProvider::resetForShopChange()
{
    m_debounce.stop();
    m_pendingForce = false;
    m_selectedPeriod = 0;
    m_lastLengths.fill(-1);
    m_ledger->box = nullptr;
    setState(DashboardState::initial());
    forceRefresh();
}

void DashboardProvider::dispose()
{
    m_disposed = true;
    detach();
}
