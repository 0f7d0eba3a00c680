#pragma once

#include "common/dazoz_format.h"
#include "models/product_record.h"

#include <QList>
#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class VirtualCardGrid;

// Takes units of a product out of stock for a reason other than a sale
// (breakage, internal use, gift, correction); the stock service records
// the stock-out and sends or queues it. No per-location record changes.
class StockOutPage : public QWidget
{
    Q_OBJECT
public:
    explicit StockOutPage(QWidget *parent = nullptr);

    static QStringList reasons();

    // Products that are not services and have stock, sorted by lowercased name.
    void loadProducts();
    QList<std::shared_ptr<AllProduct>> filteredProducts() const;
    const QList<std::shared_ptr<AllProduct>> &products() const { return m_products; }

    void showSortieDialog(const std::shared_ptr<AllProduct> &product);

private:
    // What the search and a card read of one listed product, made at each load.
    struct Listed {
        QString nom;       // lower-cased
        QString reference; // lower-cased, "" when absent
        QString upcean;    // lower-cased
        double stock = 0;
    };

    void rebuildList();
    QWidget *makeCard(int index, QWidget *parent);

    QLineEdit *m_search = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_empty = nullptr;
    VirtualCardGrid *m_grid = nullptr;
    QList<std::shared_ptr<AllProduct>> m_products;
    QList<Listed> m_listed;  // beside m_products
    QList<int> m_shown;      // indexes into m_products
    QString m_searchText;
    DazozFormat m_format;
};
