#pragma once

#include "models/organisation_records.h"
#include "models/payment_records.h"
#include "models/sale_records.h"
#include "models/store/store_key.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <memory>
#include <vector>

// The money figures of a pharmacy's payer schemes, read from the boxes at
// every call (nothing is cached or written). Each call indexes the sales and
// the settlements by client once and tests each distinct sale label once per
// scheme, so a busy shop costs about one pass over its boxes.
class IacStats
{
public:
    IacStats() = delete;

    using Vente = std::shared_ptr<AllVente>;
    using Reglement = std::shared_ptr<AllReglement>;
    using Convention = std::shared_ptr<AllConvention>;

    // The records a figure is taken from (the boxes, or given ones).
    struct Records {
        QList<Convention> conventions;
        QList<Vente> ventes;
        QList<Reglement> reglements;
        // What each sale's returns are worth, by vid (SaleReturns::read).
        QHash<QString, qint64> returned;
        static Records load();
    };

    static bool venteMatchesConvention(const AllVente &vente, const AllConvention &convention);
    // The sales of the sales box that belong to the scheme, in box order.
    static QList<Vente> ventesForConvention(const AllConvention &convention);
    static QList<Vente> ventesForConvention(const AllConvention &convention, const QList<Vente> &ventes);
    // The scheme's client and its members, compared as they stand.
    static QSet<QString> clientUidsForConvention(const AllConvention &convention);

    // "montantPriseEnCharge", "montantRegle", "solde", "totalTransactions",
    // unrounded. On one card a sale of two schemes counts for both.
    static QMap<QString, double> amountsForConvention(const AllConvention &convention);
    static QMap<QString, double> amountsForConvention(const AllConvention &convention, const Records &records);
    // The same from the indexes kept current by the sales and settlements
    // boxes: a scheme costs a look-up per client and label, no box is read.
    // `returned` is what each sale's returns are worth, by vid.
    static QMap<QString, double> liveAmountsForConvention(const AllConvention &convention,
                                                          const QHash<QString, qint64> &returned);
    // The store keys of the sales of the sales box that belong to the
    // scheme, in box order, from the same index.
    static std::vector<StoreKey> liveVenteKeysForConvention(const AllConvention &convention);

    // What all schemes still owe. Each sale counts once, for the first
    // scheme (box order) it belongs to, and each settlement once, for the
    // first scheme its client belongs to; each scheme's balance is at
    // least 0 before the sum is rounded.
    static long long totalSoldeAllConventions();
    static long long totalSoldeAllConventions(const Records &records);

    // What the payers covered in a dashboard period (0 today, 1 yesterday,
    // 2 this week, 3 this month, 4 this year), each sale once.
    static long long priseEnChargeForPeriod(int period);
    static long long priseEnChargeForPeriod(int period, const Records &records, const QDateTime &now);

    static bool saleInPeriod(const AllVente &vente, int period, const QDateTime &now);
    // What the payer covers of one sale: its stored `cpar` when that reads
    // above 0, else its amount times the scheme's percentage (0 without one);
    // once returns worth `returned` came back, the same rate of what was
    // kept (SaleMoney::shareAfterReturns).
    static double coveredShare(const AllVente &vente, std::optional<double> prisencharge, double returned = 0);
};
