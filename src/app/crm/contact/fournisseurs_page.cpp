/*
 * Shows the suppliers as a searchable card list under a card with the total debt, and opens the
 * pages and sheets that act on them. rebuild() takes the supplier keys and debts into m_all and
 * m_debts, applySearch() narrows the keys to m_shown, and buildItem() makes a row from an index
 * into m_shown when the grid asks for one. openDette() resolves the same index, so the grid has to
 * be refreshed whenever m_shown changes. Opening a supplier from the list or adding one hands on a
 * callback to rebuild(), while the total card reads the debts afresh for its detail sheet.
 */
#include "crm/contact/fournisseurs_page.h"

#include "common/dazoz_format.h"
#include "crm/contact/addeur_contact.h"
#include "crm/contact/contact_widgets.h"
#include "crm/contact/dette_fournisseurs_page.h"
#include "crm/credit/credit_widgets.h"
#include "crm/crm_indexes.h"
#include "ui/app_theme.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/search_debounce.h"
#include "ui/still_shown.h"
#include "ui/style.h"
#include "ui/tap_frame.h"
#include "ui/tint.h"
#include "ui/virtual_card_grid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

FournisseursPage::FournisseursPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("FournisseursPage"));
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(CreditWidgets::titleBar(this, QStringLiteral("Fournisseurs"), nullptr, 20));
    QToolButton *directory = nullptr;
    QToolButton *add = nullptr;
    // searchRow fills m_search and the two button pointers, so it has to run before the debounce
    // and the connections below use them.
    layout->addWidget(ContactWidgets::searchRow(QStringLiteral("Rechercher un fournisseur..."), &m_search, &directory, &add));
    SearchDebounce::attach(m_search, this, [this] { applySearch(); });
    connect(directory, &QToolButton::clicked, this, &FournisseursPage::openAddContactFromDirectory);
    connect(add, &QToolButton::clicked, this, &FournisseursPage::openAddContact);

    // The card has no parent yet when its tap handler is made, so the handler holds a QPointer and
    // does nothing once the page is gone.
    QPointer<FournisseursPage> self(this);
    auto *card = new TintFrame(nullptr, [self] {
        if (self)
            self->onTotalDettesTap();
    });
    card->setObjectName(QStringLiteral("totalCard"));
    card->setCursor(Qt::PointingHandCursor);
    card->setBrandFill();
    card->setRadius(16);
    auto *cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(16, 12, 16, 12);
    TintBadge *wallet = CreditWidgets::badge(QStringLiteral("☷"), ColorRole::OnPrimary, 40);
    wallet->setPaleAlpha(0.24);
    cardRow->addWidget(wallet);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(Style::label(QStringLiteral("Total dettes"), Style::Tone::OnPrimary, 13, Style::Weight::Normal, card));
    m_total = Style::label(QString(), Style::Tone::OnPrimary, 22, Style::Weight::Bold, card);
    m_total->setObjectName(QStringLiteral("totalDettes"));
    texts->addWidget(m_total);
    cardRow->addLayout(texts, 1);
    cardRow->addWidget(Style::label(QStringLiteral("XOF"), Style::Tone::OnPrimary, 14, Style::Weight::Bold, card));
    auto *cardHolder = new QWidget(this);
    auto *holderRow = new QHBoxLayout(cardHolder);
    holderRow->setContentsMargins(16, 4, 16, 8);
    holderRow->addWidget(CreditWidgets::column(card, true));
    layout->addWidget(cardHolder);

    m_stack = new QStackedWidget(this);
    m_grid = new VirtualCardGrid([this](int index, QWidget *parent) { return buildItem(index, parent); }, m_stack);
    m_grid->setObjectName(QStringLiteral("fournisseursList"));
    m_grid->setFrameShape(QFrame::NoFrame);
    m_grid->setShape(1, 8, 1.0, 78, 16);
    m_stack->addWidget(m_grid);
    layout->addWidget(m_stack, 1);
    // Has to come last: it writes to m_total and reads m_search, and it needs m_stack and m_grid
    // to show the result.
    rebuild();
}

void FournisseursPage::rebuild()
{
    // Keys and debts are read together so that the rows and the total come from the same moment.
    // The total is worked out over m_all, not m_shown, so typing a search leaves it unchanged.
    m_all = ContactBook::supplierKeys();
    m_debts = ContactBook::supplierDebts();
    DazozFormat format;
    m_total->setText(format(ContactBook::owedTo(m_debts, m_all)));
    // The search field is not cleared, so a reload keeps the current filter.
    applySearch();
}

void FournisseursPage::applySearch()
{
    m_shown = ContactBook::filterKeys(m_all, m_search->text());
    // The placeholder is built only when nothing is left to show. With an empty search field it
    // says there are no suppliers and invites the user to add one; otherwise the search simply
    // matched nothing.
    QWidget *empty = !m_shown.isEmpty() ? nullptr
                     : m_search->text().isEmpty()
                         ? ContactWidgets::emptyState(QStringLiteral("⌂"), QStringLiteral("Aucun fournisseur"),
                                                      QStringLiteral("Ajoutez un fournisseur pour commencer"))
                         : ContactWidgets::emptyState(QStringLiteral("⌂"), QStringLiteral("Aucun résultat"));
    ContactWidgets::showListOrEmpty(m_stack, m_grid, int(m_shown.size()), empty, &m_empty);
}

QWidget *FournisseursPage::buildItem(int index, QWidget *parent)
{
    const std::shared_ptr<AllUser> user = index < m_shown.size() ? CrmIndexes::UsersIndex::record(m_shown[index]) : nullptr;
    QPointer<FournisseursPage> self(this);
    QFrame *row = nullptr;
    // listRow returns the outer holder and sets row to the frame inside it: the content goes into
    // row, but the grid gets holder. The tap keeps only the index, which openDette() looks up in
    // m_shown at the time of the tap.
    QWidget *holder = ContactWidgets::listRow(parent, QStringLiteral("fournisseurRow"), [self, index] {
        if (self)
            self->openDette(index);
    }, &row);
    if (!user)
        return holder;

    const QString uid = user->uid.value_or(QString());
    const qint64 debt = m_debts.debtOf(uid);
    const qint64 paid = m_debts.paidTo(uid);
    DazozFormat format;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(12, 8, 12, 8);
    line->setSpacing(12);
    line->addWidget(ContactWidgets::avatar(QStringLiteral("⌂"), AppTheme::hue(Hue::Teal, 700), 44));
    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    QLabel *title = Style::label(ContactBook::rowTitle(*user, QStringLiteral("Fournisseur")), Style::Tone::Text, 15, Style::Weight::Bold, row);
    title->setObjectName(QStringLiteral("rowTitle"));
    text->addWidget(title);
    const QString phone = ContactBook::sanitizeDisplayString(user->telephone.value_or(QString()));
    if (!phone.isEmpty()) {
        QLabel *phoneLabel = Style::label(QStringLiteral("☏ ") + phone, Style::Tone::Secondary, 12, Style::Weight::Normal, row);
        phoneLabel->setObjectName(QStringLiteral("rowPhone"));
        text->addWidget(phoneLabel);
    }
    auto *chips = new QHBoxLayout;
    chips->setSpacing(6);
    // A chip is added only for an amount above zero, so a supplier whose three figures are all
    // zero has none.
    if (debt > 0)
        chips->addWidget(ContactWidgets::chip(QStringLiteral("☷"), QStringLiteral("Dette: ") + format(debt),
                                              ColorRole::Primary, QStringLiteral("detteChip")));
    if (paid > 0)
        chips->addWidget(ContactWidgets::chip(QStringLiteral("✓"), QStringLiteral("Paié: ") + format(paid), ColorRole::Income,
                                              QStringLiteral("paidChip")));
    if (const qint64 over = m_debts.overpaidBy(uid); over > 0)
        chips->addWidget(ContactWidgets::chip(QStringLiteral("↩"), QStringLiteral("Vous doit: ") + format(over), ColorRole::Warning,
                                              QStringLiteral("overpaidChip")));
    chips->addStretch(1);
    text->addLayout(chips);
    line->addLayout(text, 1);
    line->addWidget(Style::label(QStringLiteral("›"), Style::Tone::Hint, 22, Style::Weight::Normal, row));
    return holder;
}

QList<std::shared_ptr<AllUser>> FournisseursPage::suppliersInDebt(const ContactBook::SupplierDebts &debts)
{
    // Walking the supplier keys rather than the debts map keeps the order of supplierKeys(). The
    // caller passes the debts in, so the same figures decide who is listed and what amount is
    // shown beside the name.
    QList<StoreKey> inDebt;
    const CrmIndexes::UsersIndex &users = CrmIndexes::UsersIndex::instance();
    for (const StoreKey &key : ContactBook::supplierKeys())
        if (debts.debtOf(users.entry(key)->uid) > 0)
            inDebt.append(key);
    return ContactBook::usersAt(inDebt);
}

void FournisseursPage::onTotalDettesTap()
{
    const ContactBook::SupplierDebts debts = ContactBook::supplierDebts();
    const QList<std::shared_ptr<AllUser>> inDebt = suppliersInDebt(debts);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("dettesSheet"));
    // Six tenths of the window: a window 900 high gives a sheet of 540.
    const int height = window() ? int(window()->height() * 0.6) : 400;
    content->setFixedHeight(height);
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(16, 12, 16, 12);
    auto *head = new QHBoxLayout;
    head->addWidget(Style::label(QStringLiteral("Détail des dettes"), Style::Tone::Text, 18, Style::Weight::Bold, content), 1);
    auto *close = new QToolButton(content);
    close->setObjectName(QStringLiteral("closeSheet"));
    close->setText(QStringLiteral("✕"));
    close->setAutoRaise(true);
    head->addWidget(close);
    col->addLayout(head);
    // The layer is looked up at the click, because content is only put into one by
    // BottomSheet::open at the end.
    connect(close, &QToolButton::clicked, content, [content] {
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done();
    });
    if (inDebt.isEmpty()) {
        QLabel *none = Style::label(QStringLiteral("Aucune dette enregistrée"), Style::Tone::Secondary, 14, Style::Weight::Normal, content);
        none->setObjectName(QStringLiteral("noDebt"));
        none->setAlignment(Qt::AlignCenter);
        col->addWidget(none, 1);
    } else {
        auto *scroll = new QScrollArea(content);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *list = new QWidget;
        auto *lines = new QVBoxLayout(list);
        lines->setContentsMargins(0, 0, 0, 0);
        DazozFormat format;
        QPointer<FournisseursPage> self(this);
        for (const auto &user : std::as_const(inDebt)) {
            // The sheet is closed before the debt page is pushed, so the page does not open with
            // the sheet still over it. The handler holds user by shared pointer, which keeps the
            // record alive for as long as the line can be tapped.
            auto *line = new TapFrame([self, content, user] {
                if (ModalLayer *layer = ModalLayer::of(content))
                    layer->done();
                if (self)
                    ContactWidgets::pushPage(self, new DetteFournisseursPage(user));
            }, list);
            line->setObjectName(QStringLiteral("detteLine"));
            line->setCursor(Qt::PointingHandCursor);
            auto *row = new QHBoxLayout(line);
            row->setContentsMargins(4, 8, 4, 8);
            auto *icon = new TintBadge(QStringLiteral("⌂"), AppTheme::hue(Hue::Teal, 700), TintBadge::Ground::None, line);
            Style::setFont(icon, 18);
            row->addWidget(icon);
            // The name is tested in its cleaned form: a name of spaces only falls back to the
            // telephone, and a missing or empty telephone to the word Fournisseur.
            QString name = user->nom.value_or(QString());
            if (ContactBook::sanitizeDisplayString(name).isEmpty())
                name = user->telephone && !user->telephone->isEmpty() ? *user->telephone : QStringLiteral("Fournisseur");
            auto *nameLabel = new QLabel(name, line);
            nameLabel->setObjectName(QStringLiteral("detteName"));
            row->addWidget(nameLabel, 1);
            QLabel *amount = Style::label(format(debts.debtOf(user->uid.value_or(QString()))), Style::Tone::Text, 0, Style::Weight::Bold, line);
            amount->setObjectName(QStringLiteral("detteAmount"));
            row->addWidget(amount);
            lines->addWidget(line);
        }
        lines->addStretch(1);
        scroll->setWidget(list);
        col->addWidget(scroll, 1);
    }
    BottomSheet::open(this, content, true, true);
}

void FournisseursPage::openDette(int row)
{
    // Both ends of the range are checked because this method is public and a tap may come from a
    // list that has since become shorter. A missing record also ends here without opening a page.
    const std::shared_ptr<AllUser> user = row >= 0 && row < m_shown.size() ? CrmIndexes::UsersIndex::record(m_shown[row]) : nullptr;
    if (!user)
        return;
    QPointer<FournisseursPage> self(this);
    ContactWidgets::pushPage(this, new DetteFournisseursPage(user), [self] { self->rebuild(); });
}

void FournisseursPage::openAddContact()
{
    QPointer<FournisseursPage> self(this);
    ContactWidgets::openCreateSheet(this, QStringLiteral("fournisseur"), false, [self] { self->rebuild(); });
}

void FournisseursPage::openAddContactFromDirectory()
{
    // The true passed to openCreateSheet is the only difference from openAddContact(); both ask
    // for a contact of kind fournisseur and hand on the same reload.
    QPointer<FournisseursPage> self(this);
    ContactWidgets::openCreateSheet(this, QStringLiteral("fournisseur"), true, [self] { self->rebuild(); });
}
