/*
 * Shows the contacts as two cards, customers and suppliers, each with its count and a way into its
 * page. The constructor lays out only the fixed frame: the title bar, the total label and an empty
 * row for the cards. Each show event then runs refresh(), which reads both counts from
 * ContactBook, rewrites the total and replaces both cards. The same refresh() is handed to the
 * pages opened from here as their callback. The cards stand side by side or stacked depending on
 * the width, decided again on each resize and each refresh.
 */
#include "crm/customer.h"

#include "crm/contact/clients_page.h"
#include "crm/contact/contact_book.h"
#include "crm/contact/contact_widgets.h"
#include "crm/contact/fournisseurs_page.h"
#include "crm/credit/credit_widgets.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/navigator.h"
#include "ui/still_shown.h"
#include "ui/style.h"
#include "ui/tint.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>

Customer::Customer(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Customer"));
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("titleBar"));
    Style::setSurface(bar, Style::Surface::Brand);
    auto *barCol = new QVBoxLayout(bar);
    barCol->setContentsMargins(20, 14, 20, 14);
    barCol->setSpacing(2);
    QLabel *title = Style::label(QStringLiteral("Contacts"), Style::Tone::OnPrimary, 22, Style::Weight::Bold, bar);
    title->setObjectName(QStringLiteral("titleLabel"));
    barCol->addWidget(title);
    // Starts empty; refresh() writes the text and hides the label while there are no contacts.
    m_total = Style::label(QString(), Style::Tone::OnPrimary, 13, Style::Weight::Normal, bar);
    m_total->setObjectName(QStringLiteral("totalLabel"));
    barCol->addWidget(m_total);
    layout->addWidget(bar);

    m_body = new QWidget(this);
    // The cards keep their own height at the top; what the window has
    // beyond it stays below them.
    auto *bodyColumn = new QVBoxLayout(m_body);
    bodyColumn->setContentsMargins(20, 20, 20, 20);
    // Held as a plain QBoxLayout because layoutCards() switches it between a row and a column.
    m_cards = new QBoxLayout(QBoxLayout::LeftToRight);
    m_cards->setSpacing(16);
    bodyColumn->addLayout(m_cards);
    bodyColumn->addStretch(1);
    layout->addWidget(m_body, 1);
    // The counts and cards come with each show.
}

// Can run any number of times: the old cards are taken out before the new ones go in, so they
// never pile up. A card's count is fixed when it is built, which is why the cards are rebuilt
// rather than updated.
void Customer::refresh()
{
    m_clients = int(ContactBook::clientKeys().size());
    m_fournisseurs = int(ContactBook::supplierKeys().size());
    const int total = m_clients + m_fournisseurs;
    // A total of 0 hides the line, 1 reads "1 contact" and 2 reads "2 contacts".
    m_total->setVisible(total > 0);
    m_total->setText(QString::number(total) + QStringLiteral(" contact") + (total >= 2 ? QStringLiteral("s") : QString()));

    // takeAt() hands over the layout item but not the widget, so both have to be released. The
    // widget goes through deleteLater() so that a card whose click handler is still running is not
    // destroyed under it.
    while (QLayoutItem *item = m_cards->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    // No accent colour means the themed accent role. Both cards get stretch 1, so they share the
    // row equally.
    m_cards->addWidget(buildCategoryCard(std::nullopt, m_clients,
                                         QStringLiteral("☺☺"), QStringLiteral("Gérez vos clients et leurs achats"),
                                         QStringLiteral("Clients"), QStringLiteral("clientsCard"), &Customer::openClients),
                       1);
    m_cards->addWidget(buildCategoryCard(AppTheme::hue(Hue::Teal, 700), m_fournisseurs, QStringLiteral("⌂"),
                                         QStringLiteral("Suivez vos fournisseurs et approvisionnements"),
                                         QStringLiteral("Fournisseurs"), QStringLiteral("fournisseursCard"), &Customer::openFournisseurs),
                       1);
    layoutCards();
}

// One builder serves both cards; the member pointer says which page a tap opens. The card is made
// without a parent and belongs to the page once the caller adds it to m_cards.
QWidget *Customer::buildCategoryCard(const std::optional<QColor> &accent, int count, const QString &glyph, const QString &subtitle,
                                     const QString &title, const QString &name, void (Customer::*open)())
{
    // The handler tests this pointer before the call because it turns null when the page is
    // destroyed.
    QPointer<Customer> self(this);
    auto *card = new Card(nullptr, Style::Surface::Card, [self, open] {
        if (self)
            (self->*open)();
    });
    card->setObjectName(name);
    card->setCursor(Qt::PointingHandCursor);
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(22, 22, 22, 22);
    col->setSpacing(8);
    // The customers in the brand's accent, the suppliers in their colour.
    auto tinted = [&accent](const QString &text, TintBadge::Ground ground) {
        // The badges start without a parent; the card's layout adopts them when they are added.
        return accent ? new TintBadge(text, *accent, ground) : new TintBadge(text, ColorRole::Accent, ground);
    };
    TintBadge *tile = tinted(glyph, TintBadge::Ground::Pale);
    tile->setRadius(16);
    tile->setFixedSize(56, 56);
    Style::setFont(tile, 24, Style::Weight::Bold);
    col->addWidget(tile, 0, Qt::AlignLeft);
    QLabel *heading = Style::label(title, Style::Tone::Text, 20, Style::Weight::Bold, card);
    heading->setObjectName(QStringLiteral("cardTitle"));
    col->addWidget(heading);
    QLabel *sub = Style::label(subtitle, Style::Tone::Secondary, 13, Style::Weight::Normal, card);
    sub->setObjectName(QStringLiteral("cardSubtitle"));
    sub->setWordWrap(true);
    // Caps the wrapped subtitle at two lines plus 4 pixels of slack: a line spacing of 18 gives at
    // most 40 pixels.
    sub->setMaximumHeight(sub->fontMetrics().lineSpacing() * 2 + 4);
    col->addWidget(sub);
    col->addStretch(1);
    auto *bottom = new QHBoxLayout;
    TintBadge *number = tinted(QString::number(count), TintBadge::Ground::None);
    number->setParent(card);
    number->setObjectName(QStringLiteral("cardCount"));
    number->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Style::setFont(number, 34, Style::Weight::Bold);
    bottom->addWidget(number, 0, Qt::AlignBottom);
    // Only counts above 1 take the plural, so both 0 and 1 read "contact".
    QLabel *unit = Style::label(count > 1 ? QStringLiteral("contacts") : QStringLiteral("contact"), Style::Tone::Secondary, 13,
                                Style::Weight::Normal, card);
    unit->setObjectName(QStringLiteral("cardUnit"));
    unit->setContentsMargins(0, 0, 0, 6);
    bottom->addWidget(unit, 0, Qt::AlignBottom);
    bottom->addStretch(1);
    TintBadge *pill = tinted(QStringLiteral("Ouvrir  →"), TintBadge::Ground::Pale);
    pill->setRadius(10);
    pill->setContentsMargins(10, 3, 10, 3);
    Style::setFont(pill, 13, Style::Weight::Bold);
    pill->setObjectName(QStringLiteral("openPill"));
    bottom->addWidget(pill, 0, Qt::AlignBottom);
    col->addLayout(bottom);
    return card;
}

void Customer::layoutCards()
{
    // At 560 pixels the cards still form a row; at 559 they stack.
    m_cards->setDirection(width() >= 560 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

void Customer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Counting on each show picks up contacts that changed while the page was hidden.
    refresh();
}

void Customer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutCards();
}

// Passes refresh() along as the callback, so that changes made on the customers page can reach the
// total and the cards.
void Customer::openClients()
{
    QPointer<Customer> self(this);
    ContactWidgets::pushPage(this, new ClientsPage, [self] { self->refresh(); });
}

void Customer::openFournisseurs()
{
    QPointer<Customer> self(this);
    ContactWidgets::pushPage(this, new FournisseursPage, [self] { self->refresh(); });
}
