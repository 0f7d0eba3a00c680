#pragma once

#include "platform/contacts/address_book.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QStandardItemModel;

// What the picker gives back: the name ("" when none), the first number as
// stored ("" when none) and the photo thumbnail.
struct ContactPick {
    QString name;
    QString phone;
    std::optional<QByteArray> thumbnail;
};

// "Répertoire": picks one person of the address book, searchable by name
// or by digits of a number, so that a customer or supplier need not be
// typed in by hand.
class Contacts : public QWidget
{
    Q_OBJECT
public:
    enum class View { Loading, Permission, Error, List, Empty, NoResult };

    explicit Contacts(QWidget *parent = nullptr);

    // Pushes the screen on the navigator of `context`; `done` gets the pick,
    // or nothing when the screen was closed without one.
    static void open(QWidget *context, std::function<void(const std::optional<ContactPick> &)> done);

    void getAllContacts();
    void filterContacts();

    View view() const { return m_view; }
    const QList<AddressBookEntry> &allContacts() const { return m_all; }
    const QList<AddressBookEntry> &filteredContacts() const { return m_filtered; }

    static QString initials(const QString &name);
    static QString formatPhoneNumber(const QString &number);
    // Sorted by name, character code by character code.
    static QList<AddressBookEntry> sorted(QList<AddressBookEntry> entries);
    static QList<AddressBookEntry> matching(const QList<AddressBookEntry> &entries, const QString &search);
    static ContactPick pickOf(const AddressBookEntry &entry);

private:
    void refresh();
    void choose(int row);

    QLineEdit *m_search = nullptr;
    QStackedWidget *m_stack = nullptr;
    QListView *m_list = nullptr;
    QStandardItemModel *m_model = nullptr;
    QLabel *m_errorText = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyText = nullptr;
    QLabel *m_emptyIcon = nullptr;
    bool m_loading = true;
    bool m_permission = false;
    std::optional<QString> m_error;
    QList<AddressBookEntry> m_all;
    QList<AddressBookEntry> m_filtered;
    View m_view = View::Loading;
    int m_loadGeneration = 0;
};

Q_DECLARE_METATYPE(ContactPick)
