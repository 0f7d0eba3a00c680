#pragma once

#include "models/people_records.h"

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
    const QList<std::shared_ptr<AllUser>> &shownUsers() const { return m_shown; }

    // Recomputes the list from the boxes.
    void rebuild();

    void openAddContact();
    void openAddContactFromDirectory();
    void openDetail(int row);

private:
    QWidget *buildItem(int index, QWidget *parent);

    QLineEdit *m_search = nullptr;
    QStackedWidget *m_stack = nullptr;
    VirtualCardGrid *m_grid = nullptr;
    QWidget *m_empty = nullptr;
    QList<std::shared_ptr<AllUser>> m_shown;
    QSet<QString> m_withRendezVous;
};
