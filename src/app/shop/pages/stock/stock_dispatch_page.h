#pragma once

#include "models/location_records.h"
#include "models/product_record.h"
#include "shop/pages/locations/location_index.h"

#include <QList>
#include <QWidget>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// Places stock that no location holds yet into one active location: raises
// (or creates) the product's record there and logs a movement that leaves
// the product's global stock unchanged; both are queued for the server.
class StockDispatchPage : public QWidget
{
    Q_OBJECT
public:
    explicit StockDispatchPage(QWidget *parent = nullptr);

    // Products with something to dispatch and active locations, both sorted.
    void loadData();
    void dispatchStock();

    const QList<std::shared_ptr<AllProduct>> &products() const { return m_products; }
    const QList<std::shared_ptr<Location>> &locations() const { return m_locations; }
    const LocationIndex &index() const { return m_index; }
    bool isBusy() const { return m_busy; }

private:
    void fillCombos();
    void showStockInfo();
    void setBusy(bool busy);
    std::shared_ptr<AllProduct> selectedProduct() const;
    std::shared_ptr<Location> selectedLocation() const;

    LocationIndex m_index;
    QList<std::shared_ptr<AllProduct>> m_products;
    QList<std::shared_ptr<Location>> m_locations;
    QComboBox *m_product = nullptr;
    QComboBox *m_location = nullptr;
    QLineEdit *m_quantity = nullptr;
    QPushButton *m_button = nullptr;
    QWidget *m_info = nullptr;
    QVBoxLayout *m_infoLayout = nullptr;
    bool m_busy = false;
};
