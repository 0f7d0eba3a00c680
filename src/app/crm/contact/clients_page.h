#pragma once

#include "models/people_records.h"
#include "models/store/store_key.h"

#include <QList>
#include <QSet>
#include <QWidget>
#include <memory>

class QLineEdit;
class QStackedWidget;
class VirtualCardGrid;

// The shop's customers: search by name or phone, discount and appointment
// marks, a customer's detail, and new customers by hand or from the
// address book.
class ClientsPage : public QWidget
{
    Q_OBJECT
public:
    explicit ClientsPage(QWidget *parent = nullptr);

    // The rows shown, in order.
    QList<std::shared_ptr<AllUser>> shownUsers() const;

    // Recomputes the list from the boxes.
    void rebuild();

    void openAddContact();
    void openAddContactFromDirectory();
    void openDetail(int row);

private:
    QWidget *buildItem(int index, QWidget *parent);
    // The search over the customers as they were last listed.
    void applySearch();

    QLineEdit *m_search = nullptr;
    QStackedWidget *m_stack = nullptr;
    VirtualCardGrid *m_grid = nullptr;
    QWidget *m_empty = nullptr;
    QList<StoreKey> m_customers;
    QList<StoreKey> m_shown;
};
