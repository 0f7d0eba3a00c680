#pragma once

#include "models/kitchen_records.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>

// The kitchen orders as the workspace shows them: every order of the device
// whose id is not a recorded sale, newest first, in three columns.
namespace LaboOrders {

using OrderPtr = std::shared_ptr<CommandeCuisine>;

enum class Column { Nouvelle, EnPreparation, Terminee };

struct DisplayItem {
    QString nom;
    QString prix;
    QString quant;
    double amount() const;
};

qint64 commandeDateMs(const CommandeCuisine &order);
Column columnOf(const QString &statut);
QList<DisplayItem> parseItems(const QString &itemsJson);
// The order's items, else the sale lines of its id.
QList<DisplayItem> displayItems(const CommandeCuisine &order);
double displayMontant(const CommandeCuisine &order, const QList<DisplayItem> &items);
// "dd/MM/yyyy HH:mm" of a millisecond text; the text as it is otherwise.
QString formatDate(const QString &text);

// The sale ids and the sorted orders, recomputed when the sales box or the
// orders box changes, not at every redraw.
class Index : public QObject
{
    Q_OBJECT
public:
    explicit Index(QObject *parent = nullptr);

    const QList<OrderPtr> &orders() const;
    QList<OrderPtr> column(Column column) const;

signals:
    void changed();

private:
    void invalidateOrders();
    void ensure() const;

    mutable bool m_salesValid = false;
    mutable bool m_ordersValid = false;
    mutable QSet<QString> m_saleIds;
    mutable QList<OrderPtr> m_orders;
    mutable QList<OrderPtr> m_columns[3];
};

} // namespace LaboOrders
