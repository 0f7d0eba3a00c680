#pragma once

#include "models/product_record.h"
#include "models/stock_records.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>
#include <memory>
#include <utility>

class QVBoxLayout;

// The figures of the movement statistics of one period, with the present
// catalogue's stock value and stock counts.
struct StockStats {
    qint64 totalSales = 0;
    qint64 totalPurchases = 0;
    qint64 totalAdjustments = 0;
    qint64 movementCount = 0;
    qint64 productCount = 0;
    qint64 inStockCount = 0;
    qint64 outOfStockCount = 0;
    qint64 totalStockValue = 0;
    // In order of first appearance among the movements, newest first.
    QList<std::pair<StockMovementType, qint64>> movementsByType;
    QList<std::pair<QString, qint64>> salesByProduct;
    QList<std::pair<QString, qint64>> purchasesByProduct;

    // The movements of the period: dated strictly after now minus `days` days.
    static QList<std::shared_ptr<StockMovement>> periodMovements(const QList<std::shared_ptr<StockMovement>> &all,
                                                                 const QDateTime &now, int days);
    // `movements` newest first.
    void addMovements(const QList<std::shared_ptr<StockMovement>> &movements);
    // The catalogue figures from each product's derived stock (`stocks`,
    // keyed by trimmed pid); services hold no stock and count in neither.
    void addCatalogue(const QList<std::shared_ptr<AllProduct>> &products, const QHash<QString, double> &stocks);

    // The first ten entries by quantity, largest first.
    static QList<std::pair<QString, qint64>> top(const QList<std::pair<QString, qint64>> &byProduct);
    static QString label(StockMovementType type);
    static QColor listColour(StockMovementType type);
    static QColor chartColour(StockMovementType type);
};

// The stock movement statistics of the last 7, 30, 90 or 365 days.
class StockGlobalStatsPage : public QWidget
{
    Q_OBJECT
public:
    explicit StockGlobalStatsPage(QWidget *parent = nullptr);

    void loadData();
    void setPeriod(const QString &days);
    QString selectedPeriod() const { return m_selectedPeriod; }
    const StockStats &stats() const { return m_stats; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    QWidget *buildStatsSummary(bool desktop);
    QWidget *buildMovementsChart(bool desktop);
    QWidget *buildTopProductsSection(const QColor &colour, const QString &icon, const QList<std::pair<QString, qint64>> &byProduct,
                                     const QString &title, const QString &objectName);
    QWidget *buildMovementsDetails();

    QString m_selectedPeriod = QStringLiteral("30");
    bool m_isLoading = true;
    bool m_lastDesktop = false;
    StockStats m_stats;
    QList<std::shared_ptr<AllProduct>> m_products;
    QVBoxLayout *m_body = nullptr;
    QWidget *m_bodyHost = nullptr;
};
