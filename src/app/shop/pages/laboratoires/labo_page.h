#pragma once

#include "shop/pages/laboratoires/labo_orders.h"

#include <QWidget>

class QLabel;
class QTabWidget;
class VirtualCardGrid;

// The kitchen's orders in three columns, moved through their statuses.
class LaboOrdersTab : public QWidget
{
    Q_OBJECT
public:
    explicit LaboOrdersTab(QWidget *parent = nullptr);

    QList<LaboOrders::OrderPtr> column(LaboOrders::Column column) const { return m_columns[int(column)]; }
    // The status tap of the detail dialog.
    void advance(const LaboOrders::OrderPtr &order);
    void openDetail(const LaboOrders::OrderPtr &order);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void placeColumns();
    QWidget *makeCard(const LaboOrders::OrderPtr &order, QWidget *parent);

    LaboOrders::Index *m_index = nullptr;
    QList<LaboOrders::OrderPtr> m_columns[3];
    VirtualCardGrid *m_grids[3] = {};
    QLabel *m_counts[3] = {};
    QWidget *m_panels[3] = {};
    bool m_wide = false;
    bool m_rebuildQueued = false;
};

// The kitchen workspace: orders, consumables used and needs.
class LaboPage : public QWidget
{
    Q_OBJECT
public:
    // `pushed`: opened as a page of its own, with its way back.
    explicit LaboPage(bool pushed = false, QWidget *parent = nullptr);

    LaboOrdersTab *ordersTab() const { return m_orders; }
    QString appBarLaboName() const;
    QString appBarPdvNames() const;
    static QString laboName(const QString &id);

private:
    void refreshTitle();

    LaboOrdersTab *m_orders = nullptr;
    QTabWidget *m_tabs = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
};
