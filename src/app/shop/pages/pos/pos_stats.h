#pragma once

#include "crm/credit/credit_balance.h"
#include "models/payment_records.h"
#include "models/product_record.h"
#include "models/sale_records.h"
#include "models/document_records.h"
#include "models/organisation_records.h"
#include "models/table_records.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <memory>

// The figures the points-of-sale screens show, computed from the records
// alone (no store access here, so that the overview's provider, the list
// and the benchmarks share one reading of every rule).
namespace PosStats {

using Sales = QList<std::shared_ptr<AllVente>>;
using Caisses = QList<std::shared_ptr<AllCaisse>>;
using Retours = QList<std::shared_ptr<AllRetourItem>>;
using Ventabs = QList<std::shared_ptr<AllVentab>>;
using Products = QList<std::shared_ptr<AllProduct>>;

// Every record except a barter whose raw montant is not a whole number above 0.
bool isKept(const AllVente &vente);
bool isVenteReelle(const AllVente &vente);   // kept, type "1", not cancelled
bool isCredit(const AllVente &vente);        // type "2", mode without "ardoise"
bool isArdoise(const AllVente &vente);       // type "2", mode with "ardoise"
bool isDepense(const AllVente &vente);       // type "3"
bool isOfDay(const AllVente &vente, const QDate &day);

// The amount of one open table tab (0 when its lines cannot be read).
qint64 sumVentabItems(const QString &selecteds);
qint64 sumAllOpenVentabs(const Ventabs &ventabs);

// The keys of the overview's and the list's figures, in their order.
QStringList globalKeys();
QMap<QString, qint64> emptyGlobalStats();
// The figures read each record's money as the register does (SaleMoney):
// "totalMontant" is what the sales brought in and kept (what a credit sale
// took at once included, what returns paid back taken off) with the open
// tabs; "creditMontant" the "Reste à encaisser" of the credit sales (their
// customers' part her settlements have not reached, and the payer schemes'
// part: `reste`), "ardoiseMontant" what the slate sales still wait for; a
// cancelled record counts nowhere. `retours`: what the returns of each sale
// (vid) gave back (SaleReturns).
// CreditBalance::ResteAEncaisser::read(); none taken off (told) when a box cannot be read.
CreditBalance::ResteAEncaisser readReste();
QMap<QString, qint64> computeGlobalStats(qint64 openTabs, const Caisses &caisses,
                                         const QHash<QString, qint64> &retours, const Sales &sales,
                                         const CreditBalance::ResteAEncaisser &reste, const QDate &today);

struct MonthEntry {
    QString name;
    double montant = 0, credit = 0, depense = 0, ardoise = 0;
};
QStringList monthLabels();

// Fills twelve months of `year` from `sales`, visiting them from `from` on
// at most `count` records; returns where it stopped, so that a caller can
// yield between chunks.
int addToMonthlyChart(QList<MonthEntry> &months, const Sales &sales, int from, int count,
                      const QHash<QString, qint64> &retours, int year);
QList<MonthEntry> emptyMonths();

// The active points, by name in code-unit order (stable for equal names).
QList<std::shared_ptr<PointDeVente>> activePoints(const QList<std::shared_ptr<PointDeVente>> &all);

// The list's figures of every point, read from each box once: records are
// grouped by their exact pointDeVenteId and returns by sale id.
class PointIndex
{
public:
    PointIndex(const Caisses &caisses, const Sales &sales, const Products &products,
               const QHash<QString, qint64> &retourAmounts, const CreditBalance::ResteAEncaisser &reste,
               const QDate &today);
    QMap<QString, qint64> statsFor(const QString &pointDeVenteId) const;

private:
    QHash<QString, Caisses> m_caisses;
    QHash<QString, QMap<QString, qint64>> m_stats;
};

} // namespace PosStats
