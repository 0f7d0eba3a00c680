#pragma once

#include "product/carte/carte_items.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <optional>

class VirtualCardGrid;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// The restaurant's menu card: the dishes, drinks and services of the
// user's point of sale, searched and filtered, with the dish-of-the-day
// strip, the item form and the public menu link. Only the visible cards
// exist as widgets, so a card of 20,000 items opens as fast as a short one.
class Carte : public QWidget
{
    Q_OBJECT
public:
    // `isRootTab`: shown as a tab of the home (never a back arrow).
    explicit Carte(bool isRootTab, QWidget *parent = nullptr);
    ~Carte() override;

    bool isRootTab() const { return m_isRootTab; }
    bool inHomeShell() const { return m_isRootTab; }

    static int gridCrossAxisCount(int width);
    static int maxContentWidth(int width); // 0: unbounded

    // Reloads the menu items (debounced, one at a time).
    void loadProducts();
    const QList<CarteItems::ProductPtr> &loadedProducts() const { return m_loaded; }
    // Computed once per build of the content.
    const QList<CarteItems::ProductPtr> &filteredProducts() const { return m_filtered; }
    // Columns of the content now: 1 for the narrow list.
    int columns() const;
    bool showsList() const;

    // Flips today's mark of `product`, saves it and queues the change.
    bool togglePlatDuJour(const CarteItems::ProductPtr &product);
    QList<CarteItems::ProductPtr> platsDuJour() const;

    void setKindFilter(const QString &kind);
    void setCategoryFilter(const QString &category);
    void resetFilters();
    const CarteItems::Filter &filter() const { return m_filter; }

    // Tests: the debounce of loads, in milliseconds (500 and 2000 by default).
    static void setDebounceForTesting(int loadMs, int boxChangeMs);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildChrome();
    void rebuild();
    void rebuildContent();
    void rebuildFilters();
    void rebuildStrip();
    void applyWidthClass();
    void openItemForm();
    void openProduct(const CarteItems::ProductPtr &product);
    void openSharePage();
    void showCategoriesDialog();
    void showAddPlatDuJourDialog();
    void onStockChanged(const QString &pid);
    QString displayQuantity(const AllProduct &product);
    bool isDesktop() const { return width() >= 1024; }
    bool isMobile() const { return width() < 600; }
    int sideMargin() const;

    bool m_isRootTab;
    QList<CarteItems::ProductPtr> m_loaded;
    QList<CarteItems::ProductPtr> m_filtered;
    CarteItems::Filter m_filter;
    bool m_loading = false;
    QElapsedTimer m_lastLoad;
    bool m_loadScheduled = false;
    QList<QMetaObject::Connection> m_boxConnections;

    QPushButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_countPill = nullptr;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_bodyLayout = nullptr;
    QLineEdit *m_search = nullptr;
    QPushButton *m_add = nullptr;
    QWidget *m_strip = nullptr;
    QWidget *m_filters = nullptr;
    QStackedWidget *m_contentStack = nullptr;
    QWidget *m_empty = nullptr;
    QPushButton *m_emptyAdd = nullptr;
    VirtualCardGrid *m_items = nullptr;
    QWidget *makeCard(const CarteItems::ProductPtr &product, bool list, QWidget *parent);
    int m_widthClass = -1;
    bool m_showsList = false;
};
