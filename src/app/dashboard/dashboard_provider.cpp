#include "dashboard/dashboard_provider.h"

#include "common/lenient_amount.h"
#include "crm/credit_balance.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "shop/core/dashboard_figures.h"

#include <QPointer>
#include <algorithm>
#include <cmath>

namespace {

const QString &providerTag()
{
    static const QString tag = QStringLiteral("[Dashboard]");
    return tag;
}

Json storedText(const std::optional<QString> &text)
{
    return text ? Json(text->toStdString()) : Json();
}

bool providerIsCancelled(const AllVente &vente)
{
    return vente.motif.value_or(QString()).toLower().contains(QLatin1String("annul"));
}

struct PeriodFigures {
    std::array<double, 5> totals{};
    double depenseMois = 0;
    QList<Json> transactions;
};

// One pass over the sales for the five totals, the month's expenses and the
// selected period's list.
PeriodFigures providerFigures(const QList<std::shared_ptr<AllVente>> &sales, int period, const QDateTime &now,
                              bool withTotals)
{
    PeriodFigures figures;
    const DashboardRules::PeriodTest periods(now);
    // Each date is read once: the list walks from the end (the last added
    // first), the totals take every sale.
    for (auto it = sales.crbegin(); it != sales.crend(); ++it) {
        const auto &vente = *it;
        if (!vente)
            continue;
        const bool listFull = figures.transactions.size() >= DashboardProvider::maxTransactions;
        if (listFull && !withTotals)
            break;
        const QString text = vente->date.value_or(QString());
        if (text.isEmpty())
            continue;
        const QString montant = vente->montant.value_or(QString());
        const std::optional<qint64> plain = DashboardRules::plainWhole(montant);
        // In no period and nothing to tell of its amount: nothing to count.
        if (plain && periods.surelyOutside(text))
            continue;
        std::optional<QDateTime> when = Boxes::parseDateSafely(text);
        if (!listFull && when && periods.in(period, *when))
            figures.transactions.append(DashboardProvider::transactionEntry(*vente));
        if (!withTotals || providerIsCancelled(*vente))
            continue;
        if (!when) {
            const QDateTime iso = QDateTime::fromString(text, Qt::ISODateWithMs);
            if (!iso.isValid())
                continue;
            when = iso;
        }
        const double amount = plain ? double(*plain) : LenientAmount::readOrZero(montant, providerTag());
        if (vente->type.value_or(QString()) == QLatin1String("3") && periods.in(3, *when))
            figures.depenseMois += amount;
        if (amount <= 0)
            continue;
        for (int p = 0; p < 5; ++p) {
            if (periods.in(p, *when))
                figures.totals[p] += amount;
        }
    }
    return figures;
}

qint64 providerFrancs(double amount)
{
    return std::isfinite(amount) ? qint64(std::llround(amount)) : 0;
}

} // namespace

const DashboardState &DashboardState::initial()
{
    static const DashboardState state;
    return state;
}

DashboardProvider::DashboardProvider(QObject *parent)
    : QObject(parent)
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
    m_debounce.stop();
    for (const auto &connection : std::as_const(m_listeners))
        disconnect(connection);
    m_listeners.clear();
    m_attached = false;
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
        const auto sales = ventes.value().values();
        const QDateTime now = Boxes::currentMoment();
        const PeriodFigures figures = providerFigures(sales, self->m_selectedPeriod, now, true);

        Preferences &prefs = Preferences::instance();
        const QString role = prefs.getString(QStringLiteral("role")).value_or(QString());
        const QString userId = prefs.getString(QStringLiteral("uid"))
                                   .value_or(prefs.getString(QStringLiteral("token")).value_or(QString()));
        std::optional<QString> filtreAuteur;
        if (role == QLatin1String("3") && !userId.isEmpty())
            filtreAuteur = userId;

        DashboardState next = self->m_state;
        next.loadingQuick = false;
        next.loadingFull = false;
        next.todayTotal = providerFrancs(figures.totals[0]);
        next.yesterdayTotal = providerFrancs(figures.totals[1]);
        next.weekTotal = providerFrancs(figures.totals[2]);
        next.monthTotal = providerFrancs(figures.totals[3]);
        next.yearTotal = providerFrancs(figures.totals[4]);
        next.depenseMois = providerFrancs(figures.depenseMois);
        next.transactions = figures.transactions;
        if (auto stats = CreditBalance::computePortefeuilleStats(filtreAuteur)) {
            next.creditOutstanding = stats.value().outstanding;
            next.reglementsPending = stats.value().pending;
        } else {
            Log::warn(QStringLiteral("[Dashboard] Crédit non calculé: %1").arg(stats.status().errorString()));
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
        auto ventes = Boxes::getVentes();
        if (!ventes)
            return;
        DashboardState next = self->m_state;
        next.transactions
            = providerFigures(ventes.value().values(), self->m_selectedPeriod, Boxes::currentMoment(), false).transactions;
        self->setState(next);
    });
}

void DashboardProvider::resetForShopChange()
{
    m_debounce.stop();
    m_pendingForce = false;
    m_selectedPeriod = 0;
    m_lastLengths.fill(-1);
    setState(DashboardState::initial());
    forceRefresh();
}

void DashboardProvider::dispose()
{
    m_disposed = true;
    detach();
}
