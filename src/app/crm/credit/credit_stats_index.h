#pragma once

#include "crm/credit/credit_balance.h"
#include "models/boxes.h"
#include "models/record_index.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// CreditBalance::computePortefeuilleStats from a source that keeps the
// records' entries (the dashboard's kept facts, one pass over them), else
// kept current here by the change events of the sales, settlements and
// users boxes: a write moves the totals by the customer it touches, whose
// figures are added again from that customer's records in box order (so
// every rounding is the one of a whole pass). The boxes are then read whole
// once, and again only when one of them is reopened.
class CreditStatsIndex
{
public:
    static CreditStatsIndex &instance();
    CreditStatsIndex();
    ~CreditStatsIndex();
    CreditStatsIndex(const CreditStatsIndex &) = delete;
    CreditStatsIndex &operator=(const CreditStatsIndex &) = delete;

    // computePortefeuilleStats(filtreAuteur) given what the returns gave back
    // per sale (vid), as the dashboard reads them; nothing when a box cannot
    // be opened. The kept entries hold each sale's part before its returns:
    // the few returned sales are read again here.
    std::optional<CreditBalance::PortefeuilleStats> stats(const std::optional<QString> &filtreAuteur,
                                                          const QHash<QString, qint64> &retours = {});
    // By customer: what her returned credit sales' parts lose to their returns.
    static QHash<QString, double> returnCorrections(const QHash<QString, qint64> &retours);

    struct SaleEntry {
        QString client;
        QString auteur;
        double balance = 0; // CreditBalance::partClient
        bool credit = false;
        bool cancelled = false;
    };
    struct SettlementEntry {
        QString client;
        double amount = 0;
        bool open = false;
    };
    struct UserEntry {
        QString uid;
    };

    // What the index keeps of a sale: a credit sale's part, customer and seller.
    static SaleEntry saleEntryOf(const AllVente &vente);
    // Of a settlement: an open one's customer and amount.
    static SettlementEntry settlementEntryOf(const AllReglement &reglement);

    // One customer's share of the totals, for each user listed under its
    // uid, from the sums in box order of its credit sales' parts (every
    // one, and every seller's not cancelled) and of its open settlements;
    // `shown` when the seller filter counts one of her credit sales.
    struct CustomerShare {
        qint64 pending = 0;
        qint64 outstanding = 0;
        qint64 avoir = 0;
    };
    static CustomerShare customerShare(bool shown, double listed, double debt, double open);

    // Where the totals come from when the records are kept elsewhere (the
    // dashboard's kept facts): the totals for the seller filter, nothing
    // when they are not at hand (the boxes are then read here). Gives the
    // source it replaces.
    using TotalsSource = std::function<std::optional<CreditBalance::PortefeuilleStats>(
        const CreditBalance::FiltreVendeur &vendeur, const QHash<QString, double> &corrections)>;
    static TotalsSource setTotalsSource(TotalsSource source);

    // Told by the indexes: the customer's figures are to be added again.
    void touch(const QString &uid) { m_dirty.insert(uid); }
    void touchAll() { m_all = true; }

private:
    struct Applied {
        int users = 0;
        bool shown = false;
        double listed = 0;
        double debt = 0;
        double open = 0;
        CustomerShare share;
    };
    void refresh(const QString &uid);

    class Sales;
    class Settlements;
    class Users;
    std::unique_ptr<Sales> m_sales;
    std::unique_ptr<Settlements> m_settlements;
    std::unique_ptr<Users> m_users;
    std::optional<QString> m_filter;
    CreditBalance::FiltreVendeur m_vendeur;
    bool m_all = true;
    QSet<QString> m_dirty;
    QHash<QString, Applied> m_applied;
    CreditBalance::PortefeuilleStats m_totals;
};
