#pragma once

#include "platform/json.h"
#include "vente/service_vente/service_vente_state.h"

#include <QTimer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QFrame;
class ServiceGrid;

// "Services & produits" as a page of its own: taps add lines to a working
// copy of the cart, handed back (as JSON text) only by "Valider (n)".
class ServiceSelectionPage : public QWidget
{
    Q_OBJECT
public:
    explicit ServiceSelectionPage(const Json &initialItems, QWidget *parent = nullptr);

    static void setSearchDelayForTesting(int ms);

    const Json &selectedItems() const { return m_selectedItems; }
    const QList<ServiceCatalogueItem> &filteredItems() const { return m_filteredItems; }
    ServiceGrid *grid() const { return m_grid; }
    void toggleService(const ServiceCatalogueItem &item);

private:
    void filterServices();
    void refresh();

    QList<ServiceCatalogueItem> m_allItems;
    QList<ServiceCatalogueItem> m_filteredItems;
    Json m_selectedItems = Json::array();
    QString m_searchQuery;
    QTimer m_debounce;
    QLineEdit *m_search = nullptr;
    ServiceGrid *m_grid = nullptr;
    QLabel *m_empty = nullptr;
    QFrame *m_bottomBar = nullptr;
    QPushButton *m_validate = nullptr;
};
