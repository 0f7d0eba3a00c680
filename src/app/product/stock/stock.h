#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;
class StockState;
class VirtualCardGrid;

// The Stock tab: the catalogue as a grid of product cards, newest first,
// with search, barcode scan, the add-product sheet and the options menu.
class Stock : public QWidget
{
    Q_OBJECT
public:
    explicit Stock(QWidget *parent = nullptr);
    ~Stock() override;

    StockState &state() { return *m_state; }

    // "Aucun résultat", "1 résultat", "12 résultats".
    static QString visibleProductsLabel(int count);
    // "1 Référence produit", "12 Références produit".
    static QString referenceCountLabel(int count);
    // Columns and width / height of a cell for a window width.
    static std::pair<int, double> gridShapeFor(double windowWidth);

    void scanCodeBarre();
    void clearSearch();
    const std::optional<QString> &openingProductId() const { return m_openingProductId; }
    QMenu *optionsMenu() const { return m_menu; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void applyGridShape();
    void onScroll();
    void scrollToTop();
    void openProduct(const QString &pid);
    void openProductRecord(const std::shared_ptr<class AllProduct> &product, bool fade);
    void openAddProduct(const QString &barcode = QString());
    void showImportDialog();
    void showNotFound(const QString &code);
    QWidget *makeCell(int index, QWidget *parent);
    QWidget *buildHeader();
    QWidget *buildEmptyState();

    StockState *m_state = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_count = nullptr;
    QToolButton *m_optionsButton = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_importAction = nullptr;
    QLineEdit *m_search = nullptr;
    QAction *m_clearAction = nullptr;
    QPushButton *m_scanButton = nullptr;
    QPushButton *m_addButton = nullptr;
    QWidget *m_filterBar = nullptr;
    QPushButton *m_chip = nullptr;
    QLabel *m_resultLabel = nullptr;
    QStackedWidget *m_stack = nullptr;
    VirtualCardGrid *m_grid = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyIcon = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyText = nullptr;
    QPushButton *m_emptyButton = nullptr;
    QToolButton *m_scrollTop = nullptr;

    std::optional<QString> m_openingProductId;
    // The search the grid last showed: a new one starts again at the top.
    QString m_shownQuery;
    bool m_showScrollToTop = false;
    bool m_compact = false;
    int m_shownCount = -1;
};
