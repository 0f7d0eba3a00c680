#pragma once

#include "core/dates/clock.h"
#include "models/product_record.h"
#include "models/stock_records.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

// The figures the product detail screen shows, computed from the local
// boxes. Each computation is one pass over the records it reads; the screen
// keeps the results (see ProductState) so that a rebuild reads nothing.
namespace ProductRecap {

// Why a product holds the stock it holds. The members are the recap's keys,
// in their order. The period is what lies on or after the reference
// inventory (everything when there is none).
struct StockDetails {
    bool includeExpiration = false;
    double stockInitial = 0;
    std::shared_ptr<AllInventory> dernierInventaire;
    std::optional<QDateTime> dateInventaire;
    double quantiteInventaire = 0;
    double quantitesVendues = 0;
    double quantitesVenduesHistorique = 0;
    double quantitesAjoutees = 0;
    double quantitesEntreesPeriode = 0;
    double quantitesSortiesPeriode = 0;
    double stockBase = 0;
    bool stockBaseIsInventaire = false;
    double stockCalcule = 0;
    double stockHistoriqueTheorique = 0;
    QString resumeStock;
    double stockActuel = 0;
    std::optional<QDateTime> premiereEntree;
    std::optional<QDateTime> derniereEntree;
    std::optional<QDateTime> premiereEntreeToutes;
    std::optional<QDateTime> derniereEntreeToutes;
    double totalEntreesToutes = 0;
    double quantitesAjouteesAvantInventaire = 0;
    std::optional<QDateTime> premiereEntreeAvantInventaire;
    std::optional<QDateTime> derniereEntreeAvantInventaire;
    std::optional<QDateTime> premiereVente;
    std::optional<QDateTime> derniereVente;
    std::optional<QDateTime> premiereVenteHistorique;
    std::optional<QDateTime> derniereVenteHistorique;
    double quantiteExpiree = 0;
    double quantiteNonExpiree = 0;
};

// The recap of a good. `includeExpiration` also splits the remaining stock
// between expired and other batches (first in, first out). `now` is the
// present moment (tests fix it).
StockDetails getStockDetails(const AllProduct &product, bool includeExpiration,
                             const QDateTime &now = Clock::now());

QString buildStockRecapResume(const std::optional<QDateTime> &dateInventaire, bool isInventaire, double entrees,
                              double sorties, double vendues, double stockActuel, double stockBase, double stockCalcule);
QString buildStockRecapFormule(bool isInventaire, double entrees, double sorties, double vendues, double stockActuel,
                               double stockBase);
// 12 -> "12", 2.5 -> "2.5", 1.26 -> "1.3".
QString formatRecapQty(double value);

// Expired below 0 whole days left, expiring from 0 to 30 days.
struct ExpiryStatus {
    bool isExpiring = false;
    std::optional<int> daysLeft;
    std::optional<bool> isExpired;
    bool expired() const { return isExpired.value_or(false); }
    bool expiringSoon() const { return isExpiring && !expired(); }
};
ExpiryStatus checkExpiration(const AllProduct &product, const QDate &today = Clock::today());
// A stored expiry text as dd/MM/yyyy, or the text itself when it is no date.
QString formatExpirationDate(const QString &text);
// The expiry text as a date (day first or year first), nothing when it is none.
std::optional<QDate> readExpiry(const QString &text);

// One day of the stock chart.
struct StockChartPoint {
    QString date; // "dd/MM"
    double stock = 0;
    double stockTheorique = 0;
};
// The 30 days that end today, oldest first.
QList<StockChartPoint> generateStockChartData(const AllProduct &product, const StockDetails &details,
                                              const QDateTime &now = Clock::now());
// "+50.0%", "-75.0%", "+0.0%" (no percentage without a first value above 0).
QString evolutionText(double first, double last);

// The sales of a service. `pointDeVenteId`, when not empty, keeps only the
// sales of that point of sale.
struct ServiceSales {
    double totalVentes = 0;
    double ventesAujourdhui = 0;
    double ventesCeMois = 0;
    std::optional<QDateTime> premiereVente;
    std::optional<QDateTime> derniereVente;
    double montantTotal = 0;
};
ServiceSales getServiceSalesDetails(const AllProduct &product, const std::optional<QString> &pointDeVenteId,
                                    const QDateTime &now = Clock::now());

struct ServiceChartPoint {
    QString date; // "dd/MM"
    double ventes = 0;
};
QList<ServiceChartPoint> generateServiceSalesChartData(const AllProduct &product,
                                                       const std::optional<QString> &pointDeVenteId,
                                                       const QDateTime &now = Clock::now());

// The sale price that applies now: the newest stock entry's, unless the
// product was modified after it.
struct PriceInfo {
    QString oldPrice;
    std::optional<QString> newPrice;
    bool hasNewPrice = false;
};
PriceInfo getProductPriceInfo(const AllProduct &product);

// The title's stock: 12, 12.50.
QString formatTitleStock(double stock);

} // namespace ProductRecap
