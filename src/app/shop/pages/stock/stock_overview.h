#pragma once

#include "models/product_record.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

// The figures of the stock hub's overview.
struct StockOverviewMetrics {
    qint64 produitCount = 0;
    qint64 serviceCount = 0;
    qint64 consommableCount = 0;
    qint64 productsInStock = 0;
    qint64 outOfStockProducts = 0;
    qint64 stockValue = 0;
    qint64 stockCost = 0;
    qint64 obsoleteStockValue = 0;
    qint64 stockableCount() const { return produitCount + consommableCount; }
};

// One line of the stock report.
struct StockReportLine {
    QString nom;
    double stock = 0;
    qint64 prix = 0;
    qint64 valeur = 0;
    qint64 cout = 0;
    qint64 marge = 0;
    double margePercent = 0;
    QString unite;
};

// What the overview and the report are computed from, read from the boxes
// in one pass each: the products, their derived stocks, the purchase
// entries summed by product and each product's last sale.
class StockOverviewData
{
public:
    // Reads the boxes now.
    static StockOverviewData read();

    StockOverviewMetrics metrics(const QDateTime &now) const;
    // Every product and consumable, largest value first.
    QList<StockReportLine> reportLines() const;

    static bool isService(const AllProduct &product);
    static bool isConsommable(const AllProduct &product);
    // An amount or quantity text read leniently ("2500.0", " 1 500 "); 0 when it does not read.
    static double amount(const std::optional<QString> &text);
    static qint64 roundHalfAway(double value);

    const QList<std::shared_ptr<AllProduct>> &products() const { return m_products; }

private:
    struct Purchases {
        double quantity = 0;
        double cost = 0;
    };
    double stockOf(const AllProduct &product) const;
    // The weighted purchase price, else prixAchat, else the sale price.
    qint64 unitCost(const AllProduct &product, qint64 salePrice) const;
    qint64 salePrice(const AllProduct &product) const;

    QList<std::shared_ptr<AllProduct>> m_products;
    QHash<QString, double> m_stocks;        // trimmed pid -> derived stock
    QHash<QString, Purchases> m_purchases;  // productkey -> usable entries summed
    QHash<QString, qint64> m_lastSale;      // pid -> ms since 1970 of its latest sale
};
