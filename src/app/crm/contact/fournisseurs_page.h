#pragma once

#include "crm/contact/contact_book.h"

#include <QList>
#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class QStackedWidget;
class VirtualCardGrid;

// The shop's suppliers with what is still owed to and was paid to each,
// the total of the debts and its detail sheet, a supplier's debt page, and
// new suppliers by hand or from the address book.
class FournisseursPage : public QWidget
{
    Q_OBJECT
public:
    explicit FournisseursPage(QWidget *parent = nullptr);

    QList<std::shared_ptr<AllUser>> shownUsers() const { return ContactBook::usersAt(m_shown); }
    const ContactBook::SupplierDebts &debts() const { return m_debts; }

    void rebuild();

    // The "Détail des dettes" sheet.
    void onTotalDettesTap();
    // The suppliers in debt, in list order, whatever the search.
    static QList<std::shared_ptr<AllUser>> suppliersInDebt(const ContactBook::SupplierDebts &debts);

    void openAddContact();
    void openAddContactFromDirectory();
    void openDette(int row);

private:
    QWidget *buildItem(int index, QWidget *parent);
    // The search over the suppliers as they were last listed.
    void applySearch();

    QLineEdit *m_search = nullptr;
    QLabel *m_total = nullptr;
    QStackedWidget *m_stack = nullptr;
    VirtualCardGrid *m_grid = nullptr;
    QWidget *m_empty = nullptr;
    QList<StoreKey> m_all;
    QList<StoreKey> m_shown;
    ContactBook::SupplierDebts m_debts;
};
