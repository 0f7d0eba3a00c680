#pragma once

#include "models/product_record.h"
#include "models/stock_records.h"
#include "product/detail/product_recap.h"

#include <QWidget>
#include <memory>
#include <optional>

class ProductState;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;

// The detail screen of one product or service: its information, its stock
// entries and a recap of its stock (goods) or sales (services). It shows
// the record object it is given, shared with the boxes and the edit screen.
class Product : public QWidget
{
    Q_OBJECT
public:
    explicit Product(std::shared_ptr<AllProduct> product, QWidget *parent = nullptr);
    explicit Product(const AllProduct &product, QWidget *parent = nullptr);
    ~Product() override;

    const std::shared_ptr<AllProduct> &product() const;
    // Shows another record (the one an edit returned) and rebuilds.
    void setProduct(std::shared_ptr<AllProduct> product);
    ProductState *state() const { return m_state; }

    bool isDesktop() const;
    // The tab index of the Récap tab for the kind shown.
    int recapTabIndex() const;
    QTabBar *tabBar() const { return m_tabBar; }
    int builds() const { return m_builds; }

    // Opens the low-stock threshold dialog for the shown product.
    void showStockAlertDialog(const std::shared_ptr<StockAlert> &alert, const QString &pid);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void build();
    void logProduct() const;
    QWidget *buildAppBar(const QString &title, const ProductRecap::ExpiryStatus &expiry);
    QWidget *buildTabbedLayout(const QString &price);
    void handleTabChange(int index);
    // Tabs are built when first shown: the page of tab `index` for the kind shown.
    QWidget *buildPage(int index);
    void showPage(int index);

    // Informations tab.
    QWidget *buildInformationsTab(const QString &price, double margin);
    QWidget *buildProductImage(double margin);
    QWidget *buildPriceDisplay(const QString &price);
    QWidget *buildBarcodeSection();
    QWidget *buildActionButtons();
    QWidget *buildProductDetailsSection();
    void openPrintDialog();
    void openEdit();

    // Stock tab.
    QWidget *buildStockTab();
    QWidget *buildContent(const QList<std::shared_ptr<AllStock>> &entries);
    QWidget *buildTransaction(const std::shared_ptr<AllStock> &entry, QWidget *parent);
    void showStockDetails(const std::shared_ptr<AllStock> &entry);
    void openAddStock();

    // Récap tab.
    QWidget *buildRecapTab(bool service);
    QWidget *buildStockSummary();
    QWidget *buildRecapLoadingShell();
    QWidget *buildStockSummaryContent(const ProductRecap::StockDetails &details,
                                      const std::shared_ptr<StockAlert> &alert, const AllProduct &product);
    void addRecapDetails(QVBoxLayout *column, const ProductRecap::StockDetails &details, const AllProduct &product,
                         const ProductRecap::ExpiryStatus &expiry);
    QWidget *buildThresholdRow(const std::shared_ptr<StockAlert> &alert, const AllProduct &product);
    QWidget *buildStockEvolutionChart(const ProductRecap::StockDetails &details);
    QWidget *buildServiceSalesSummary();
    QWidget *buildServiceSalesChart();

    ProductState *m_state = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_body = nullptr;
    QTabBar *m_tabBar = nullptr;
    QStackedWidget *m_pages = nullptr;
    QList<bool> m_pageBuilt;
    QString m_price;
    int m_currentTab = 0;
    bool m_lastDesktop = false;
    bool m_warmedAfterFirstFrame = false;
    bool m_detailsOpen = false;
    int m_builds = 0;
};
