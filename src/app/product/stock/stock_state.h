#pragma once

#include "common/dazoz_format.h"
#include "models/product_record.h"
#include "product/detail/product_recap.h"
#include "ui/app_theme.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QTimer;

using StockProductPtr = std::shared_ptr<AllProduct>;

// What one card of the Stock tab shows, computed once per product.
struct StockProductCardVm {
    QString title;
    bool isService = false;
    QString priceText;
    double currentStock = 0;
    bool isOutOfStock = false;
    bool isPastExpiry = false;
    bool isExpiringSoon = false;
    bool isLowStock = false;
    ProductRecap::ExpiryStatus expiryStatus;
    // The status stripe: a state's own colour, the same in both modes.
    std::optional<QColor> accentColor;
    // The stock chip: its pale fill and its ink, read in the mode in force.
    ColorRole chipFill = ColorRole::SurfaceVariant;
    ColorRole chipInk = ColorRole::SecondaryText;
    bool chipWarning = false; // warning triangle, else an inventory box
};

// The list model of the Stock tab: the catalogue newest first, reduced for
// the shop and the user, narrowed by the search words, shown by pages of
// 30, with the card models and stocks cached per product and the record
// store followed. changed() asks the screen to redraw.
class StockState : public QObject
{
    Q_OBJECT
public:
    static constexpr int pageSize = 30;
    static constexpr int prefetchCount = 36;
    static constexpr int cardCacheLimit = 150;
    static constexpr int trimKeepWhenNoneShown = 60;
    static constexpr int searchDebounceMs = 200;
    static constexpr int refreshDebounceMs = 100;
    static constexpr int loadMoreDelayMs = 100;
    // Search texts prepared per turn of the event loop after a load.
    static constexpr int searchTextsPerTurn = 4000;

    explicit StockState(QObject *parent = nullptr);
    ~StockState() override;

    // Start-up: first load, role and switches, settings and box listeners.
    void start();

    // ---- Catalogue ------------------------------------------------------
    void loadProducts(bool forceRefresh = false);
    // Pull-to-refresh: a forced reload; `done` 150 ms later.
    void refreshProducts(std::function<void()> done = {});
    void assignProductCatalog(QList<StockProductPtr> products);
    static qint64 productRecencyEpoch(const AllProduct &product);
    static void sortProductsByRecency(QList<StockProductPtr> &products);
    const QList<StockProductPtr> &products() const { return m_products; }
    // The catalogue reduced for the business type and the role (memoised).
    const QList<StockProductPtr> &baseProducts();

    // ---- Search ---------------------------------------------------------
    static QString buildProductSearchText(const AllProduct &product);
    // Lower-cased, trimmed, split on single blanks, empty pieces dropped.
    static QStringList searchWords(const QString &text);
    bool productMatchesSearch(const AllProduct &product, const QStringList &words) const;
    QList<StockProductPtr> filterProducts(const QList<StockProductPtr> &products, const QString &text) const;
    // The field's text: applied 200 ms after the last change.
    void setSearchText(const QString &text);
    void clearSearch();
    // Applies a search text at once (what the debounce does when it fires).
    void applySearch(const QString &text);
    const QString &searchQuery() const { return m_searchQuery; }

    // ---- Pages ------------------------------------------------------------
    // The displayed list; recomputed from the first page when the catalogue,
    // the business type, the role or the search changed since the last time.
    const QList<StockProductPtr> &filteredProducts();
    const QList<StockProductPtr> &allFilteredProducts() const { return m_allFilteredProducts; }
    const QList<StockProductPtr> &displayedProducts() const { return m_displayedProducts; }
    void resetPagination();
    // The next page, 100 ms later (one at a time).
    void loadMoreProducts();
    bool isLoadingMore() const { return m_isLoadingMore; }
    bool hasMoreProducts() const { return m_hasMoreProducts; }
    int currentPage() const { return m_currentPage; }

    // ---- Cards ------------------------------------------------------------
    StockProductCardVm resolveProductCardVm(const AllProduct &product);
    void prefetchCardVmForProducts(const QList<StockProductPtr> &products);
    QString getProductSalePrice(const AllProduct &product);
    static ProductRecap::ExpiryStatus checkExpiration(const AllProduct &product);
    int cardVmCacheSize() const { return int(m_cardVmCache.size()); }
    bool hasCardVm(const QString &pid) const { return m_cardVmCache.contains(pid); }
    bool hasCachedStock(const QString &pid) const { return m_stockCache.contains(pid); }

    // ---- Settings -----------------------------------------------------------
    void loadStockSettings();
    void loadUserRole();
    const std::optional<QString> &typebise() const { return m_typebise; }
    const std::optional<QString> &userRole() const { return m_userRole; }
    bool stockAddEnabled() const { return m_stockAddEnabled; }
    bool stockImportEnabled() const { return m_stockImportEnabled; }
    bool stockScanEnabled() const { return m_stockScanEnabled; }

    // Sales and sale lines: one refresh 100 ms after the last write.
    void debouncedRefresh(const QString &source = QString());

    // How many catalogue reloads ran (tests, benchmark).
    int loads() const { return m_loads; }
    bool searchIndexReady() const { return m_searchIndexReady; }

signals:
    void changed();

private:
    void setupBoxListeners();
    void ensureSearchTextIndex() const;
    // The texts of the next `count` products of the catalogue.
    void prepareSearchTexts(qsizetype count) const;
    void prepareSearchTextsSlice();
    // Stock entries, movements and location stocks: one reload per turn
    // of the event loop, however many records a sync writes in it.
    void scheduleReload();
    void recomputeMatching();
    void dropAllCaches();
    void trimCardCache(const QList<StockProductPtr> &keep);
    QString matchingKey() const;

    QList<StockProductPtr> m_products;
    // Prepared once per catalogue, on the turn after the load.
    mutable QHash<QString, QString> m_searchTextIndex;
    mutable QList<QString> m_searchTexts; // the same texts, in catalogue order
    mutable bool m_searchIndexReady = false;
    bool m_searchIndexScheduled = false;
    QString m_searchQuery;
    QString m_pendingSearch;
    std::optional<QString> m_typebise;
    std::optional<QString> m_userRole;
    bool m_stockAddEnabled = true;
    bool m_stockImportEnabled = true;
    bool m_stockScanEnabled = true;
    std::optional<QList<StockProductPtr>> m_baseProductsCache;
    std::optional<QString> m_baseProductsCacheKey;
    QList<StockProductPtr> m_allFilteredProducts;
    QList<StockProductPtr> m_displayedProducts;
    int m_currentPage = 0;
    bool m_isLoadingMore = false;
    bool m_hasMoreProducts = true;
    QHash<QString, double> m_stockCache;
    QHash<QString, StockProductCardVm> m_cardVmCache;
    QTimer *m_refreshDebounce = nullptr;
    QTimer *m_searchDebounce = nullptr;
    QList<QMetaObject::Connection> m_boxSubscriptions;
    DazozFormat m_money;

    qint64 m_catalogueGeneration = 0;
    QString m_displayedKey;
    bool m_reloadScheduled = false;
    int m_loads = 0;
};
