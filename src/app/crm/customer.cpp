#include "crm/customer.h"

#include "common/app_theme.h"
#include "crm/contact/clients_page.h"
#include "crm/contact/contact_book.h"
#include "crm/contact/contact_widgets.h"
#include "crm/credit/credit_widgets.h"
#include "crm/contact/fournisseurs_page.h"
#include "ui/navigator.h"
#include "ui/still_shown.h"
#include "ui/tap_frame.h"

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
    bar->setStyleSheet(QStringLiteral("#titleBar { background: %1; }").arg(CreditWidgets::gradientBrush()));
    auto *barCol = new QVBoxLayout(bar);
    barCol->setContentsMargins(20, 14, 20, 14);
    barCol->setSpacing(2);
    auto *title = new QLabel(QStringLiteral("Contacts"), bar);
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: 22px;"));
    barCol->addWidget(title);
    m_total = new QLabel(bar);
    m_total->setObjectName(QStringLiteral("totalLabel"));
    m_total->setStyleSheet(QStringLiteral("color: rgba(255,255,255,220); font-size: 13px;"));
    barCol->addWidget(m_total);
    layout->addWidget(bar);

    m_body = new QWidget(this);
    m_cards = new QBoxLayout(QBoxLayout::LeftToRight, m_body);
    m_cards->setContentsMargins(20, 20, 20, 20);
    m_cards->setSpacing(16);
    layout->addWidget(m_body, 1);
    // The counts and cards come with each show.
}

void Customer::refresh()
{
    m_clients = int(ContactBook::clientKeys().size());
    m_fournisseurs = int(ContactBook::supplierKeys().size());
    const int total = m_clients + m_fournisseurs;
    m_total->setVisible(total > 0);
    m_total->setText(QString::number(total) + QStringLiteral(" contact") + (total >= 2 ? QStringLiteral("s") : QString()));

    while (QLayoutItem *item = m_cards->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    m_cards->addWidget(buildCategoryCard(AppTheme::primaryColors().value(0, AppTheme::primaryColor()), m_clients,
                                         QStringLiteral("☺☺"), QStringLiteral("Gérez vos clients et leurs achats"),
                                         QStringLiteral("Clients"), QStringLiteral("clientsCard"), &Customer::openClients),
                       1);
    m_cards->addWidget(buildCategoryCard(QColor(0x00, 0x79, 0x6B), m_fournisseurs, QStringLiteral("⌂"),
                                         QStringLiteral("Suivez vos fournisseurs et approvisionnements"),
                                         QStringLiteral("Fournisseurs"), QStringLiteral("fournisseursCard"), &Customer::openFournisseurs),
                       1);
    layoutCards();
}

QWidget *Customer::buildCategoryCard(const QColor &accent, int count, const QString &glyph, const QString &subtitle,
                                     const QString &title, const QString &name, void (Customer::*open)())
{
    QPointer<Customer> self(this);
    auto *card = new TapFrame([self, open] {
        if (self)
            (self->*open)();
    });
    card->setObjectName(name);
    card->setCursor(Qt::PointingHandCursor);
    QColor soft = accent;
    soft.setAlphaF(0.25);
    card->setStyleSheet(QStringLiteral("#%1 { background: white; border-radius: 20px; border: 1px solid %2; }")
                            .arg(name, soft.name(QColor::HexArgb)));
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(22, 22, 22, 22);
    col->setSpacing(8);
    QColor tint = accent;
    tint.setAlphaF(0.14);
    QLabel *tile = CreditWidgets::badge(glyph, tint, accent, 56);
    tile->setStyleSheet(tile->styleSheet() + QStringLiteral(" border-radius: 16px; font-size: 24px;"));
    col->addWidget(tile, 0, Qt::AlignLeft);
    auto *heading = new QLabel(title, card);
    heading->setObjectName(QStringLiteral("cardTitle"));
    heading->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold; color: #212121; border: none;"));
    col->addWidget(heading);
    auto *sub = new QLabel(subtitle, card);
    sub->setObjectName(QStringLiteral("cardSubtitle"));
    sub->setWordWrap(true);
    sub->setMaximumHeight(sub->fontMetrics().lineSpacing() * 2 + 4);
    sub->setStyleSheet(QStringLiteral("font-size: 13px; color: #757575; border: none;"));
    col->addWidget(sub);
    col->addStretch(1);
    auto *bottom = new QHBoxLayout;
    auto *number = new QLabel(QString::number(count), card);
    number->setObjectName(QStringLiteral("cardCount"));
    number->setStyleSheet(QStringLiteral("font-size: 34px; font-weight: bold; color: %1; border: none;").arg(accent.name()));
    bottom->addWidget(number, 0, Qt::AlignBottom);
    auto *unit = new QLabel(count > 1 ? QStringLiteral("contacts") : QStringLiteral("contact"), card);
    unit->setObjectName(QStringLiteral("cardUnit"));
    unit->setStyleSheet(QStringLiteral("font-size: 13px; color: #757575; border: none; padding-bottom: 6px;"));
    bottom->addWidget(unit, 0, Qt::AlignBottom);
    bottom->addStretch(1);
    QLabel *pill = CreditWidgets::chip(QStringLiteral("Ouvrir  →"), tint, accent, 13);
    pill->setObjectName(QStringLiteral("openPill"));
    bottom->addWidget(pill, 0, Qt::AlignBottom);
    col->addLayout(bottom);
    return card;
}

void Customer::layoutCards()
{
    m_cards->setDirection(width() >= 560 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

void Customer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
}

void Customer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutCards();
}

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
