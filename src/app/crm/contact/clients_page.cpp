/*
 * Lists the shop's customers in one searchable column and opens a customer's detail or a create
 * sheet from it. Data narrows in two steps: rebuild() asks ContactBook for the customer keys and
 * keeps them in m_customers, then applySearch() filters them into m_shown, which the rows and
 * openDetail() read by index. A change in the search box repeats only the second step, while
 * rebuild() is also the callback handed to the pages and sheets opened from here. Only keys are
 * kept, so a row looks its user up when it is built.
 */
#include "crm/contact/clients_page.h"

#include "crm/contact/addeur_contact.h"
#include "crm/contact/contact_book.h"
#include "crm/contact/contact_detail.h"
#include "crm/contact/contact_widgets.h"
#include "crm/credit/credit_widgets.h"
#include "crm/crm_indexes.h"
#include "ui/navigator.h"
#include "ui/search_debounce.h"
#include "ui/still_shown.h"
#include "ui/style.h"
#include "ui/tint.h"
#include "ui/virtual_card_grid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

ClientsPage::ClientsPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ClientsPage"));
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(CreditWidgets::titleBar(this, QStringLiteral("Clients"), nullptr, 20));
    QToolButton *directory = nullptr;
    QToolButton *add = nullptr;
    layout->addWidget(ContactWidgets::searchRow(QStringLiteral("Rechercher un client..."), &m_search, &directory, &add));
    SearchDebounce::attach(m_search, this, [this] { applySearch(); });
    connect(directory, &QToolButton::clicked, this, &ClientsPage::openAddContactFromDirectory);
    connect(add, &QToolButton::clicked, this, &ClientsPage::openAddContact);

    m_stack = new QStackedWidget(this);
    m_grid = new VirtualCardGrid([this](int index, QWidget *parent) { return buildItem(index, parent); }, m_stack);
    m_grid->setObjectName(QStringLiteral("clientsList"));
    m_grid->setFrameShape(QFrame::NoFrame);
    m_grid->setShape(1, 8, 1.0, 78, 16);
    m_stack->addWidget(m_grid);
    layout->addWidget(m_stack, 1);
    // Comes last because it reads m_search and fills m_stack and m_grid, which must all exist by
    // then.
    rebuild();
}

QList<std::shared_ptr<AllUser>> ClientsPage::shownUsers() const
{
    // A key whose record is gone is left out, so this list can be shorter than m_shown and its
    // positions need not match row numbers.
    return ContactBook::usersAt(m_shown);
}

void ClientsPage::rebuild()
{
    m_customers = ContactBook::clientKeys();
    applySearch();
}

void ClientsPage::applySearch()
{
    // Filters from m_customers and not from the previous result, so shortening the search brings
    // rows back.
    m_shown = ContactBook::filterKeys(m_customers, m_search->text());
    // The placeholder is built only when there is nothing to list, and its text tells an empty
    // shop from a search without a match.
    QWidget *empty = m_shown.isEmpty()
                         ? ContactWidgets::emptyState(QStringLiteral("☺"), m_search->text().isEmpty() ? QStringLiteral("Aucun client")
                                                                                                    : QStringLiteral("Aucun résultat"))
                         : nullptr;
    ContactWidgets::showListOrEmpty(m_stack, m_grid, int(m_shown.size()), empty, &m_empty);
}

QWidget *ClientsPage::buildItem(int index, QWidget *parent)
{
    // An index past the end of m_shown gives a null user, as does a key without a record.
    const std::shared_ptr<AllUser> user = index < m_shown.size() ? CrmIndexes::UsersIndex::record(m_shown[index]) : nullptr;
    QPointer<ClientsPage> self(this);
    QFrame *row = nullptr;
    // The tap keeps the row's index, not its user, so openDetail() looks the user up in m_shown as
    // it stands at that moment.
    QWidget *holder = ContactWidgets::listRow(parent, QStringLiteral("clientRow"), [self, index] {
        if (self)
            self->openDetail(index);
    }, &row);
    // The grid still gets a widget for this index, only without content.
    if (!user)
        return holder;

    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(12, 8, 12, 8);
    line->setSpacing(12);
    line->addWidget(ContactWidgets::avatar(QStringLiteral("☺"), ColorRole::Primary, 44));
    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    QLabel *title = Style::label(ContactBook::rowTitle(*user, QStringLiteral("Utilisateur")), Style::Tone::Text, 15, Style::Weight::Bold, row);
    title->setObjectName(QStringLiteral("rowTitle"));
    text->addWidget(title);
    auto *details = new QHBoxLayout;
    details->setSpacing(8);
    QLabel *phone = Style::label(QStringLiteral("☏ ") + ContactBook::sanitizeDisplayString(user->telephone.value_or(QString())),
                                 Style::Tone::Secondary, 12, Style::Weight::Normal, row);
    phone->setObjectName(QStringLiteral("rowPhone"));
    details->addWidget(phone);
    // The stored text is trimmed before the sign is added: " 10 " shows as "Remise 10%", and a
    // blank text gives no chip.
    if (user->remise && !user->remise->trimmed().isEmpty())
        details->addWidget(ContactWidgets::chip(QStringLiteral("%"), QStringLiteral("Remise ") + user->remise->trimmed() + QStringLiteral("%"),
                                                ColorRole::Income, QStringLiteral("remiseChip")));
    details->addStretch(1);
    text->addLayout(details);
    line->addLayout(text, 1);
    if (ContactBook::hasAppointment(user->uid.value_or(QString())))
        line->addWidget(ContactWidgets::chip(QStringLiteral("▣"), QStringLiteral("RDV"), ColorRole::Warning, QStringLiteral("rdvBadge")));
    line->addWidget(Style::label(QStringLiteral("›"), Style::Tone::Hint, 22, Style::Weight::Normal, row));
    return holder;
}

void ClientsPage::openDetail(int row)
{
    // Both ends are tested here because this method is public and can be called with a row that
    // did not come from buildItem().
    const std::shared_ptr<AllUser> user = row >= 0 && row < m_shown.size() ? CrmIndexes::UsersIndex::record(m_shown[row]) : nullptr;
    if (!user)
        return;
    QPointer<ClientsPage> self(this);
    ContactWidgets::pushPage(this, new ContactDetail(user), [self] { self->rebuild(); });
}

void ClientsPage::openAddContact()
{
    QPointer<ClientsPage> self(this);
    ContactWidgets::openCreateSheet(this, QStringLiteral("client"), false, [self] { self->rebuild(); });
}

void ClientsPage::openAddContactFromDirectory()
{
    QPointer<ClientsPage> self(this);
    // Differs from openAddContact() only in the flag, which asks the sheet for the address book.
    ContactWidgets::openCreateSheet(this, QStringLiteral("client"), true, [self] { self->rebuild(); });
}
