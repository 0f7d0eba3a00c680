#pragma once

#include "models/people_records.h"
#include "services/sale/customer_slots.h"
#include "vente/vente_hooks.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class AddeurCState;
class QPushButton;
class QVBoxLayout;
struct ContactPick;

// The customer search of the picker: kept apart from the sheet so that a
// keystroke costs one pass over the users in memory.
namespace AddeurCFilter {
// Outside slate mode the customers in box order; in slate mode the active
// managers sorted by name. A non-empty `query` (already lower-cased) keeps
// the users whose name, else whose telephone, lower-cased contains it.
QList<std::shared_ptr<AllUser>> filter(const QList<std::shared_ptr<AllUser>> &users, const QString &query,
                                       bool slateMode);
bool isActiveManager(const AllUser &user);
// Outside the slate: a customer's role ("1"), or none given.
bool isCustomer(const AllUser &user);
// "dd-MM-yyyy", the text of the due-date fields.
QString dueDateText(const QDateTime &date);
} // namespace AddeurCFilter

// The customer picker every sale screen opens in a bottom sheet: pick a
// contact of the users box, type a new customer or take one from the
// address book. It writes nothing and sends nothing; it closes with the
// nine-slot list, or with nothing.
class AddeurC : public QWidget
{
    Q_OBJECT
public:
    AddeurC(bool pickImmediately, bool creditMode, bool withMatricule, bool slateMode, QWidget *parent = nullptr);
    ~AddeurC() override;

    // Opens the picker as a full-height bottom sheet over `context`.
    static void open(QWidget *context, const VenteHooks::PickerFlags &flags,
                     std::function<void(const ContactInfo &)> done);

    AddeurCState &state() { return *m_state; }
    // The slot list the sheet would close with now.
    QVariantList contacInfo() const;

    // The address-book screen (tests replace it).
    using OpenContacts = std::function<void(QWidget *context, std::function<void(const std::optional<ContactPick> &)>)>;
    static void setOpenContacts(OpenContacts open);

private:
    void build();
    void buildHeader(QVBoxLayout *root);
    QWidget *buildList();
    QWidget *buildSelected();
    QWidget *buildSponsor();
    QWidget *buildCreateForm(QPushButton **openContactsOut);
    void buildDates();
    void buildActions(QVBoxLayout *root, QPushButton *openContacts);
    void refresh();
    void refreshList();
    void selectUser(const std::shared_ptr<AllUser> &user);
    void openPhoneContacts();
    void pickDate(bool start);
    void ajouter();
    void finish(const std::optional<QVariantList> &result);
    bool validateForm();

    std::unique_ptr<AddeurCState> m_state;
};
