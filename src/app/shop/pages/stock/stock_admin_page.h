#pragma once

#include "common/dazoz_format.h"
#include "core/dates/clock.h"
#include "shop/pages/stock/stock_overview.h"

#include <QDateTime>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QStackedWidget;

// The owner's screen over the whole stock: the overview figures, the
// stock screens it leads to, and the PDF stock report.
class StockAdminPage : public QWidget
{
    Q_OBJECT
public:
    explicit StockAdminPage(QWidget *parent = nullptr);

    static StockOverviewMetrics computeStockOverviewMetrics(const QDateTime &now = Clock::now());
    // Counts the active locations and redraws the overview.
    void calculateStats();
    void exportStockReport();

    bool isLoading() const { return m_loading; }
    const StockOverviewMetrics &metrics() const { return m_metrics; }
    qint64 totalLocations() const { return m_totalLocations; }
    std::optional<QString> shopId() const { return m_shopId; }

private:
    void loadShopData();
    void redrawOverview();
    void open(const QString &title);

    DazozFormat m_format;
    std::optional<QString> m_shopId;
    bool m_loading = true;
    StockOverviewMetrics m_metrics;
    qint64 m_totalLocations = 0;
    QStackedWidget *m_overview = nullptr;
    QLabel *m_counts = nullptr;
    QLabel *m_value = nullptr;
    QLabel *m_cost = nullptr;
    QLabel *m_inStock = nullptr;
    QLabel *m_outOfStock = nullptr;
    QLabel *m_obsolete = nullptr;
    QLabel *m_locations = nullptr;
};
