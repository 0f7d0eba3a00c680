#pragma once

#include "models/location_records.h"
#include "models/product_record.h"

#include <QHash>
#include <QList>
#include <QWidget>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

// Moves whole units of one product from the source location to another
// active location: both per-location records, one movement and their change
// records. The product's global stock does not change.
class InternalTransferPage : public QWidget
{
    Q_OBJECT
public:
    explicit InternalTransferPage(std::shared_ptr<Location> source, QWidget *parent = nullptr);

    void loadData();
    // The products of the list matching `search` (lowercased, not trimmed).
    QList<std::shared_ptr<AllProduct>> filteredProducts(const QString &search) const;
    // Whole units of the product at the location: the first record's quantity
    // rounded down, so that only units really there can leave; 0 when none.
    static qint64 getStockInLocation(const QString &productId, const QString &locationId);

    void selectProduct(const std::shared_ptr<AllProduct> &product);
    void showProductSelector();
    void transferStock();

    const QList<std::shared_ptr<AllProduct>> &products() const { return m_products; }
    const QList<std::shared_ptr<Location>> &destinations() const { return m_destinations; }
    bool isBusy() const { return m_busy; }

private:
    void refreshProductBox();
    void setBusy(bool busy);

    std::shared_ptr<Location> m_source;
    std::shared_ptr<AllProduct> m_selected;
    QList<std::shared_ptr<AllProduct>> m_products;
    // What the selector searches and shows of each product, made at each load.
    struct Listed {
        QString nom, marque, modele, upcean; // lower-cased
        qint64 available = 0;                // whole units at the source
    };
    QList<Listed> m_listed; // beside m_products
    QList<std::shared_ptr<Location>> m_destinations;
    QWidget *m_productBox = nullptr;
    QVBoxLayout *m_productLayout = nullptr;
    QComboBox *m_destination = nullptr;
    QLineEdit *m_quantity = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    QPushButton *m_button = nullptr;
    bool m_busy = false;
};
