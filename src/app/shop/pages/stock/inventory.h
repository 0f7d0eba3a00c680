#pragma once

#include "models/box_subset.h"
#include "models/product_record.h"
#include "models/stock_records.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class QTabBar;
class VirtualCardGrid;

// The panel an inventory list shows when it has nothing to show: a centred
// bold title (`titlePixels` high) over a grey text, hidden at first.
struct InventoryEmptyPanel {
    QWidget *panel = nullptr;
    QLabel *title = nullptr;
    QLabel *text = nullptr;
};
InventoryEmptyPanel inventoryEmptyPanel(QWidget *parent, const QMargins &margins, int titlePixels);

// The counting list of one inventory group: the stock products not yet
// counted and already counted in it, with their theoretical and counted
// quantities and gaps. A tap or a scan opens the product's count form.
class Inventory : public QWidget
{
    Q_OBJECT
public:
    explicit Inventory(std::shared_ptr<GroupInventaire> group, QWidget *parent = nullptr);

    // What a row shows for one product.
    struct RowFigures {
        QString qtt;
        QString qtr;
        QString ecr;      // "-" without a line
        int gapSign = 0;  // 1 missing (red), -1 surplus (green), 0 grey
        bool hasLines = false;
    };

    void loadProducts();
    QList<std::shared_ptr<AllProduct>> nonCompteProducts() const;
    QList<std::shared_ptr<AllProduct>> dejaCompteProducts() const;
    RowFigures figuresFor(const AllProduct &product) const;

    static std::shared_ptr<AllInventory> latestInventory(const QList<std::shared_ptr<AllInventory>> &lines);
    static qint64 parseInventoryInt(const QString &text, qint64 fallback = 0);
    // The gap as the owner reads it, counted minus theoretical: "-2" when
    // two are missing (the stored gap is theoretical minus counted), "+3"
    // when three more were found, "0" as expected.
    static QString formatEcrDisplay(qint64 gap);
    // A stock quantity as it is: 12, 12.5.
    static QString quantityText(double quantity);

    // Starts a camera or keyboard scan.
    void scanCodeBarre();
    // What follows a scan: opens the count form of the product of that code.
    void handleScannedCode(const QString &code);
    QString lastScannedCode() const { return m_lastCode; }

private:
    // The lists and tab counts; `keepCards` keeps the cards of products
    // whose figures did not change (a reload after a count).
    void rebuild(bool keepCards = false);
    void openCount(const std::shared_ptr<AllProduct> &product);
    // The group's lines by product id, made again only after the lines changed.
    void readLines();
    bool matchesSearch(qsizetype index, const QString &query) const;
    bool isCounted(const AllProduct &product) const;
    QList<std::shared_ptr<AllProduct>> split(bool counted) const;
    QWidget *makeCard(int index, QWidget *parent);

    std::shared_ptr<GroupInventaire> m_group;
    QString m_groupId;
    QList<std::shared_ptr<AllProduct>> m_products;
    QList<std::pair<QString, QString>> m_searchTexts; // lower-cased barcode and name, beside m_products
    // The count lines the figures read (every line when the group has no id).
    std::unique_ptr<BoxSubset<AllInventory>> m_groupLines;
    int m_linesRevision = -1;
    QHash<QString, QList<std::shared_ptr<AllInventory>>> m_lines; // product id -> lines of the group
    QList<int> m_shown; // indexes into m_products of the current tab
    // Since the last reload: whether the product box changed, and the
    // products whose count lines or stock changed (all when `m_allTouched`).
    bool m_productsStale = true;
    QSet<QString> m_touchedPids;
    bool m_allTouched = false;
    QString m_searchText;
    QString m_lastCode;

    QTabBar *m_tabs = nullptr;
    QLineEdit *m_search = nullptr;
    VirtualCardGrid *m_grid = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyText = nullptr;
};
