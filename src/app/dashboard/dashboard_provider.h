#pragma once

#include "common/sales_totals.h"
#include "platform/json.h"

#include <QDateTime>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>

class AllVente;
class SalesLedger;
class StoreKey;
class StoreValue;

// What the dashboard shows of the whole shop, replaced whole at every change
// so that a reader never sees half of an update.
struct DashboardState {
    bool loadingQuick = true;
    bool loadingFull = true;
    // The dashboard's "Encaissé" of each period.
    qint64 todayTotal = 0;
    qint64 yesterdayTotal = 0;
    qint64 weekTotal = 0;
    qint64 monthTotal = 0;
    qint64 yearTotal = 0;
    qint64 creditOutstanding = 0;
    qint64 reglementsPending = 0;
    qint64 creditAvoirs = 0; // what the shop owes the customers who paid beyond what they kept
    qint64 depenseMois = 0;
    // Sales of the selected period, the last added first, at most 200: maps
    // of the stored texts (vid, date, montant, type, client, mode, motif,
    // auteur, labo, caisseId).
    QList<Json> transactions;

    static const DashboardState &initial();
};

// The application-wide holder of the dashboard figures. It follows the sales,
// settlements, returned lines, registers and users; a burst of writes gives
// one recomputation 250 ms after the last one.
class DashboardProvider : public SalesTotals
{
    Q_OBJECT
public:
    static constexpr int recomputeDebounceMs = 250;
    static constexpr int maxTransactions = 200;

    explicit DashboardProvider(QObject *parent = nullptr);
    ~DashboardProvider() override;

    // The application root hands its provider to the screens that show the
    // dashboard's figures (empty function, or nothing: they make their own).
    static void setShared(std::function<DashboardProvider *()> source);
    static DashboardProvider *shared();

    const DashboardState &state() const { return m_state; }
    qint64 todayTotal() const override { return m_state.todayTotal; }
    qint64 yesterdayTotal() const override { return m_state.yesterdayTotal; }
    qint64 weekTotal() const override { return m_state.weekTotal; }
    int selectedPeriod() const { return m_selectedPeriod; }
    bool isAttached() const { return m_attached; }
    bool isLoading() const { return m_state.loadingQuick; }
    // A recomputation waits for the end of a burst of writes.
    bool recomputePending() const { return m_debounce.isActive(); }
    // Recomputations that read the boxes since the holder was made (tests).
    int recomputeCount() const { return m_recomputeCount; }

    void attach();
    void detach();
    void forceRefresh();
    void setSelectedPeriod(int period);
    void resetForShopChange();
    void dispose();

    // One sale as a transaction entry.
    static Json transactionEntry(const AllVente &vente);

    // changed() (SalesTotals's) tells every recomputation.

private:
    void scheduleRecompute(bool force, bool immediate = false);
    void recompute(bool force);
    void applyPeriodToTransactions();
    // The sales' kept facts brought up to date; false when the sales box
    // cannot be opened.
    static bool ensureFacts();
    static double monthExpenses(const QDateTime &now);
    QList<Json> transactionsOf(int period, const QDateTime &now) const;
    void setState(const DashboardState &state);
    std::array<qint64, 5> boxLengths() const;

    DashboardState m_state;
    QTimer m_debounce;
    bool m_pendingForce = false;
    bool m_disposed = false;
    bool m_attached = false;
    int m_selectedPeriod = 0;
    int m_recomputeCount = 0;
    std::array<qint64, 5> m_lastLengths{-1, -1, -1, -1, -1};
    QList<QMetaObject::Connection> m_listeners;
    // The figures of the periods, kept current by the sales box's events.
    std::unique_ptr<SalesLedger> m_sales;
};
