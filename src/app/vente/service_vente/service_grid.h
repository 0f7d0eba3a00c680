#pragma once

#include "platform/json.h"
#include "vente/service_vente/service_vente_state.h"

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QPixmap>
#include <functional>

class QFrame;

// The flat brand-coloured bar of the service sale's own pages: a back arrow
// that leaves `page` without a result, and the title.
QFrame *servicePageTopBar(QWidget *page, const QString &title, const QString &barName, const QString &backName);

// The catalogue as a grid of cards. Only the cards in view are painted, so
// a catalogue of thousands of records costs what the visible ones cost.
class ServiceGridModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setItems(const QList<ServiceCatalogueItem> &items);
    // The cart whose lines mark cards as selected.
    void setCart(const Json *lines);
    const ServiceCatalogueItem &itemAt(int row) const { return m_items[row]; }
    // The quantity of the item's line, none when it has no line.
    std::optional<double> quantityOf(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<ServiceCatalogueItem> m_items;
    const Json *m_cart = nullptr;
    QHash<quint32, double> m_quantities;
};

class ServiceGrid : public QListView
{
    Q_OBJECT
public:
    // `columnsFor` gives the column count for the width of the grid;
    // `pictures` draws the product's picture in place of the kind's icon.
    ServiceGrid(std::function<int(int width)> columnsFor, bool pictures, QWidget *parent = nullptr);

    ServiceGridModel &gridModel() { return m_model; }
    int columnCount() const { return m_columns; }
    // Columns of the services pane: 5 from 1100, 4 from 800, 3 from 520, else 2.
    static int paneColumns(int width);
    // Columns of the selection page: 4 from 900, 3 from 520, else 2.
    static int pageColumns(int width);

    // The picture of a product, decoded once per image text.
    QPixmap pictureOf(const AllProduct &product) const;
    bool drawsPictures() const { return m_pictures; }

signals:
    void itemTapped(const ServiceCatalogueItem &item);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout();

    ServiceGridModel m_model;
    std::function<int(int)> m_columnsFor;
    bool m_pictures;
    int m_columns = 2;
    mutable QHash<QString, QPixmap> m_pictureCache;
};
