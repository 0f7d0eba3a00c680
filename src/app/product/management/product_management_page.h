#pragma once

#include "models/product_record.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QStyledItemDelegate>
#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;

// The catalogue as a list the view paints card by card, only for the rows
// on screen.
class ProductManagementModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setProducts(QList<std::shared_ptr<AllProduct>> products);
    std::shared_ptr<AllProduct> productAt(int row) const { return m_products.value(row); }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<std::shared_ptr<AllProduct>> m_products;
};

class ProductCardDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int kCardHeight = 96;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Where the card's menu button is drawn.
    static QRect menuRect(const QRect &card);
    // Cards painted since the list was last loaded (tests).
    int paintedCount() const { return m_painted; }
    void resetCounters() const { m_painted = 0; m_pictures.clear(); }

private:
    mutable int m_painted = 0;
    mutable QHash<QString, QImage> m_pictures;
};

// The product management list: search, scan, add, import, edit, delete.
class ProductManagementPage : public QWidget
{
    Q_OBJECT
public:
    explicit ProductManagementPage(QWidget *parent = nullptr);

    void loadProducts();
    QList<std::shared_ptr<AllProduct>> filteredProducts() const;
    const QList<std::shared_ptr<AllProduct>> &products() const { return m_products; }
    QString searchText() const { return m_searchText; }
    QListView *listView() const { return m_list; }
    const ProductCardDelegate *delegate() const { return m_delegate; }

    // The stock shown on a card: the stock service's figure rounded, else
    // the record's quantity read leniently, else 0.
    static qint64 productStock(const AllProduct &product);
    // The price shown on a card: the record's price read leniently.
    static QString productPriceText(const AllProduct &product);

    void openProduct(const std::shared_ptr<AllProduct> &product);
    void openEdit(const std::shared_ptr<AllProduct> &product);
    void deleteProduct(const std::shared_ptr<AllProduct> &product);
    void openAddProduct();
    void scanCodeBarre();

private:
    void refreshList();
    void showCardMenu(const QModelIndex &index, const QPoint &globalPos);

    QList<std::shared_ptr<AllProduct>> m_products;
    QString m_searchText;
    QLineEdit *m_search = nullptr;
    QListView *m_list = nullptr;
    ProductManagementModel *m_model = nullptr;
    ProductCardDelegate *m_delegate = nullptr;
    QStackedWidget *m_stack = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyText = nullptr;
};
