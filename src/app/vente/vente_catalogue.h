#pragma once

#include "core/dates/clock.h"
#include "models/product_record.h"
#include "models/stock_records.h"
#include "models/store/store_value.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

// What a catalogue card shows, computed once per card build.
struct CatalogueCardData
{
    std::shared_ptr<AllProduct> product;
    quint32 key = 0;
    QString title;             // nom, else upcean, else "Sans nom"
    QString modeleMarque;      // "modele • marque", one of them, or ""
    bool isService = false;
    QString stockText;         // "12.0" for a product, "3" for a service
    QString price;             // the sale price text (not formatted)
    bool isExpired = false;
    bool isExpiring = false;   // expiring and not expired
    bool isOutOfStock = false;
    bool isBelowThreshold = false;
};

// Stock status and expiry status of a product, as the cards read them.
struct StockStatus
{
    bool isOutOfStock = false;
    bool isBelowThreshold = false;
    double currentStock = 0;
    qint64 minStock = 0;
};
struct ExpiryStatus
{
    bool isExpiring = false;
    std::optional<qint64> daysLeft;
    std::optional<bool> isExpired;   // set only within 30 days or past
};

// The sale price rule. A product's stock entries are found through the
// stocks box's index of the product id, so a card costs a look-up of its own
// entries, never a scan of the box.
class SalePrice
{
public:
    // The one rule for every way into the cart (card, scan, selection page):
    // the newest stock entry's price with a non-blank "vente", unless the
    // product was modified after it (or has a modification date and no such
    // entry); "0" when that leaves an empty text. `withLog` writes the
    // counter's log lines.
    static QString forProduct(const AllProduct &product, bool withLog = false);
};

// Filter, pagination and card data of the counter's catalogue.
class VenteCatalogue
{
public:
    static constexpr int pageSize = 30;
    using ProductList = QList<std::shared_ptr<AllProduct>>;

    // Search terms: lower-cased, trimmed, split at single spaces, empties dropped.
    static QStringList terms(const QString &query);
    // The nine searched fields joined by single spaces, lower-cased.
    static QString searchText(const AllProduct &product);

    // Recomputes the matches of `source` for `searchQuery` and returns the
    // visible products. The pages shown stay unless the query or the source
    // list changed, which resets to the first page.
    const ProductList &getFilteredProducts(const ProductList &source, const QString &searchQuery);
    void resetPagination();
    // Appends the next page; false when there was none.
    bool appendNextPage();

    const ProductList &matchingProducts() const { return m_matching; }
    const ProductList &visibleProducts() const { return m_visible; }
    int currentPage() const { return m_currentPage; }
    bool hasMoreProducts() const { return m_hasMore; }
    bool isLoadingMore() const { return m_isLoadingMore; }
    void setLoadingMore(bool loading) { m_isLoadingMore = loading; }

    // Forget the joined search texts (a product record changed).
    void invalidateTexts();

    // ---- Per-card rules.
    static StockStatus checkStockAlerts(const AllProduct &product);
    static ExpiryStatus checkExpiration(const AllProduct &product, const QDate &today = Clock::today());
    static QString stockFigure(const AllProduct &product);
    static CatalogueCardData cardData(const std::shared_ptr<AllProduct> &product, bool withLog = false);
    // The products whose cards a stored record changes: a sale line's, a
    // stock entry's, those of a sale's lines (read through the lines box's
    // index of the sale); nothing for another record (every card may).
    static std::optional<QStringList> productsTouchedBy(const StoreValue &value);

private:
    // The joined search text of m_source[i].
    QStringView textAt(qsizetype i) const;
    bool sameSource(const ProductList &source) const;
    void prepareTexts();

    ProductList m_source;
    // The search texts of m_source once ready, one after the other, each
    // followed by a space: text i starts at m_textStarts[i] and ends one
    // before m_textStarts[i + 1].
    QString m_texts;
    std::vector<qsizetype> m_textStarts;
    std::vector<const AllProduct *> m_textOwners; // the products the texts belong to
    bool m_textsReady = false;
    std::vector<qsizetype> m_matchIndexes;        // into m_source
    QString m_query;
    bool m_computed = false;
    QStringList m_terms;
    ProductList m_matching;
    ProductList m_visible;
    int m_currentPage = 0;
    bool m_isLoadingMore = false;
    bool m_hasMore = true;
};
