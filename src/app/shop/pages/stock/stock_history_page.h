#pragma once

#include "models/product_record.h"
#include "models/stock_records.h"

#include <QAbstractListModel>
#include <QDate>
#include <QElapsedTimer>
#include <QList>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QPushButton;
class QTimer;
class QToolButton;
class QVBoxLayout;

// The movements of the history with what the filters need read once:
// each movement's article (by an index of the articles by pid), its type
// and its time. Filtering is then one pass with no look-up by text.
class StockHistoryData
{
public:
    struct Filters {
        QString query;                          // trimmed, lower-cased; ignored when empty
        std::optional<QString> tpd;             // "Produit", "Service", "Consommable"
        std::optional<StockMovementType> type;
        std::optional<QDate> start;
        std::optional<QDate> end;
    };

    // `products` in name order; `movements` newest first, or put so when `newestFirst`.
    void setProducts(QList<std::shared_ptr<AllProduct>> products);
    void setMovements(QList<std::shared_ptr<StockMovement>> movements, bool newestFirst = false);

    const QList<std::shared_ptr<AllProduct>> &products() const { return m_products; }
    const QList<std::shared_ptr<StockMovement>> &movements() const { return m_movements; }
    // The article of a movement, or nullptr.
    const AllProduct *productOf(qsizetype movementIndex) const;
    std::shared_ptr<AllProduct> productFor(const QString &pid) const;

    // The indexes of the movements that pass, in order. The search applies
    // only when `searchApplies` (no article selected).
    std::vector<int> filter(const Filters &filters, bool searchApplies) const;

    static bool matches(const AllProduct &product, const QString &query);
    static QString normalizeTpd(const AllProduct *product);

private:
    QList<std::shared_ptr<AllProduct>> m_products;
    QHash<QString, int> m_byPid; // first product of each pid
    QList<std::shared_ptr<StockMovement>> m_movements;
    std::vector<int> m_productOf;               // -1 when the article is unknown
    std::vector<StockMovementType> m_types;
    std::vector<std::optional<qint64>> m_at;    // microseconds since 1970 UTC
    std::vector<QString> m_kinds;               // normalized kind of each product
};

// The rows of the movement list, drawn by a delegate as they scroll into view.
class StockHistoryModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        LabelRole = Qt::UserRole + 1,
        DeltaRole,
        IncreaseRole,
        ArticleRole,   // "" when no article line is shown
        KindRole,
        StockLineRole,
        ReasonRole,
        DateRole,
        ColourRole,
        IconRole,
    };
    explicit StockHistoryModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    void reset(const StockHistoryData *data, std::vector<int> rows, const AllProduct *selected);
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    const StockHistoryData *m_data = nullptr;
    std::vector<int> m_rows;
    const AllProduct *m_selected = nullptr;
};

// The history of stock movements, of every article or of one, newest
// first, narrowed by a search, a movement type, an article kind and a period.
class StockHistoryPage : public QWidget
{
    Q_OBJECT
public:
    explicit StockHistoryPage(QWidget *parent = nullptr);

    static QString formatQty(double value);
    static QString formatMovementDelta(bool increase, bool soldCounter, double quantity);
    // How long the entrance of row `index` lasts: only the first screenful
    // (`firstScreenRows`) animates; later rows appear at once.
    static int rowEntranceMs(int index, int firstScreenRows);

    QList<std::shared_ptr<AllProduct>> filteredProducts() const;
    bool showSearchResults() const;
    int filteredCount() const { return int(m_filtered.size()); }
    std::shared_ptr<AllProduct> selectedProduct() const { return m_selected; }
    StockHistoryModel *model() const { return m_model; }
    StockHistoryData &data() { return m_data; }

    void selectProduct(const std::shared_ptr<AllProduct> &product);
    void clearProductSelection();
    void clearFilters();
    void setTypeFilter(std::optional<StockMovementType> type);
    void setTpdFilter(std::optional<QString> tpd);
    void setPeriod(std::optional<QDate> start, std::optional<QDate> end);
    void showFilterDialog();
    void selectDateRange();
    // The time the entrance of the list started (for the delegate).
    qint64 entranceElapsedMs() const;
    int firstScreenRows() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loadProducts();
    void loadAllHistory();
    void loadHistory();
    void applyFilters();
    void refresh();
    void rebuildSuggestions();
    void rebuildFilterBar();
    void rebuildSelection();

    StockHistoryData m_data;
    std::vector<int> m_filtered;
    std::shared_ptr<AllProduct> m_selected;
    QString m_searchQuery;
    StockHistoryData::Filters m_filters;
    bool m_loading = false;

    QLineEdit *m_search = nullptr;
    QToolButton *m_clearSearch = nullptr;
    QLabel *m_countLine = nullptr;
    QWidget *m_selectedBox = nullptr;
    QListWidget *m_suggestions = nullptr;
    QWidget *m_filterBar = nullptr;
    QLabel *m_empty = nullptr;
    QListView *m_list = nullptr;
    StockHistoryModel *m_model = nullptr;
    QTimer *m_entranceTimer = nullptr;
    QElapsedTimer m_entrance;
};
