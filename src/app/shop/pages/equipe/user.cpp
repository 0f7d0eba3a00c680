/*
 * Shows the team as a searchable grid of cards. loadUsers reads the user box into m_members,
 * leaving out two roles, and rebuild draws from that list, so typing in the search field or
 * resizing redraws without reading storage again. Clicking a card pushes the detail page and the
 * add button pushes the form; when one of those routes is popped the list may be loaded again,
 * which is how changes made there reach the cards. The constructor must create the count label,
 * the search field and the grid before its first rebuild, because rebuild uses all three.
 */
#include "shop/pages/equipe/user.h"

#include "models/boxes.h"
#include "platform/log.h"
#include "shop/pages/equipe/addeur_user.h"
#include "shop/pages/equipe/user_detail.h"
#include "ui/app_theme.h"
#include "ui/navigator.h"
#include "ui/platform_adaptive.h"
#include "ui/still_shown.h"
#include "ui/style.h"
#include "ui/tint.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

struct TeamRoleLook {
    QString label;
    QString glyph;
    Tint color;
};

// Roles other than "3" and "4", including a missing one passed in as empty text, fall through to
// the "Agent" look. In a salon the three looks share the primary colour, so there the glyph and
// the label alone tell the roles apart.
TeamRoleLook teamRoleLook(const QString &role)
{
    const bool salon = AppTheme::isSalon();
    if (role == QLatin1String("3"))
        return {salon ? QStringLiteral("Coiffeur(se)") : QStringLiteral("Vendeur"), QStringLiteral("☺"), ColorRole::Primary};
    if (role == QLatin1String("4"))
        return {QStringLiteral("Gérant"), QStringLiteral("★"), salon ? Tint(ColorRole::Primary) : Tint(AppTheme::hue(Hue::Purple, 700))};
    return {QStringLiteral("Agent"), QStringLiteral("○"), salon ? Tint(ColorRole::Primary) : Tint(AppTheme::hue(Hue::Orange, 700))};
}

// The object name is set only when one is given, so purely decorative labels stay unnamed.
QLabel *teamLabel(const QString &text, Style::Tone tone, int px, Style::Weight weight, QWidget *parent, const QString &name = QString())
{
    auto *label = Style::label(text, tone, px, weight, parent);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

} // namespace

// Zero takes the singular, as French does: 0 gives "0 membre", 1 gives "1 membre" and 2 gives "2
// membres".
QString User::countText(qsizetype count)
{
    return QString::number(count) + (count <= 1 ? QStringLiteral(" membre") : QStringLiteral(" membres"));
}

User::User(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("User"));
    Style::setSurface(this, Style::Surface::Page);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("userBar"));
    Style::setSurface(bar, Style::Surface::Brand);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 10, 12, 10);
    auto *back = Style::button(QStringLiteral("‹"), Style::Button::OnBrand, bar);
    Style::setFont(back, 18, Style::Weight::Bold);
    back->setObjectName(QStringLiteral("userBack"));
    back->setToolTip(QStringLiteral("Fermer"));
    connect(back, &QPushButton::clicked, this, [this] {
        if (Navigator *nav = Navigator::enclosing(this))
            nav->pop();
    });
    m_count = new QLabel(bar);
    m_count->setObjectName(QStringLiteral("userCount"));
    Style::setFont(m_count, 13, Style::Weight::Bold);
    m_count->setContentsMargins(10, 4, 10, 4);
    // White on a pale veil of white, on the brand in both modes.
    QColor veil = AppTheme::color(ColorRole::OnPrimary);
    veil.setAlpha(50);
    Style::setColors(m_count, AppTheme::color(ColorRole::OnPrimary), veil, 12);
    auto *add = Style::button(QStringLiteral("+☺"), Style::Button::OnBrand, bar);
    Style::setFont(add, 18, Style::Weight::Bold);
    add->setObjectName(QStringLiteral("userAdd"));
    add->setToolTip(QStringLiteral("Ajouter un utilisateur"));
    connect(add, &QPushButton::clicked, this, &User::openAdd);
    barRow->addWidget(back);
    barRow->addWidget(Style::label(QStringLiteral("Équipe"), Style::Tone::OnPrimary, 18, Style::Weight::Bold, bar), 1);
    barRow->addWidget(m_count);
    barRow->addWidget(add);
    layout->addWidget(bar);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("userPage"));
    auto *outer = new QHBoxLayout(page);
    auto *holder = new QWidget(page);
    holder->setMaximumWidth(800);
    auto *column = new QVBoxLayout(holder);
    m_search = new QLineEdit(holder);
    m_search->setObjectName(QStringLiteral("userSearch"));
    m_search->setPlaceholderText(QStringLiteral("⌕  Rechercher un utilisateur..."));
    // Each edit redraws from m_members already in memory; the user box is not read again.
    connect(m_search, &QLineEdit::textChanged, this, &User::rebuild);
    column->addWidget(m_search);
    auto *gridHolder = new QWidget(holder);
    m_grid = new QGridLayout(gridHolder);
    m_grid->setContentsMargins(0, 8, 0, 8);
    m_grid->setSpacing(16);
    column->addWidget(gridHolder);
    column->addStretch(1);
    outer->addWidget(holder);
    scroll->setWidget(page);
    layout->addWidget(scroll, 1);

    // The first draw shows the empty state, since no member is loaded yet. The zero timer runs
    // loadUsers once control is back in the event loop, so the constructor does not wait for the
    // box to be read, and the timer is dropped if the page is destroyed first.
    rebuild();
    QTimer::singleShot(0, this, &User::loadUsers);
}

void User::loadUsers()
{
    // Clearing before the read means that a box that fails to open leaves an empty team on screen,
    // not the previous list.
    m_members.clear();
    auto box = Boxes::getUsers();
    if (!box.ok()) {
        Log::write(QStringLiteral("Error loading users: ") + box.errorString());
    } else {
        for (const auto &u : box.value().values()) {
            // A null record is skipped. A record without a role is kept, because its empty text
            // matches neither excluded value, and it then appears with the "Agent" look.
            const QString role = u ? u->role.value_or(QString()) : QString();
            if (u && role != QLatin1String("1") && role != QLatin1String("2"))
                m_members.append(u);
        }
    }
    rebuild();
}

QList<std::shared_ptr<AllUser>> User::filteredClients() const
{
    // Both sides are lowered, so case does not matter, and either the name or the phone may
    // contain the query. The text is not trimmed: a lone space is a real query that matches only
    // values holding a space.
    const QString query = m_search->text().toLower();
    if (query.isEmpty())
        return m_members;
    QList<std::shared_ptr<AllUser>> out;
    for (const auto &m : m_members) {
        if (m->nom.value_or(QString()).toLower().contains(query) || m->telephone.value_or(QString()).toLower().contains(query))
            out.append(m);
    }
    return out;
}

void User::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Cards are rebuilt only when the width change moves the page between two and three columns;
    // otherwise the grid layout just stretches the existing ones.
    const int columns = PlatformAdaptive::isMobile(this) ? 2 : 3;
    if (columns != m_columns)
        rebuild();
}

void User::rebuild()
{
    m_columns = PlatformAdaptive::isMobile(this) ? 2 : 3;
    // The count covers the whole loaded team, so it does not shrink while a search narrows the
    // cards.
    m_count->setText(QStringLiteral("☻ ") + countText(m_members.size()));
    // takeAt gives up ownership of the layout item, so it is deleted here, while its widget is a
    // separate object that needs its own removal. Hiding the widget first keeps the old card from
    // showing under the new ones until deleteLater takes effect.
    while (QLayoutItem *item = m_grid->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const QList<std::shared_ptr<AllUser>> shown = filteredClients();
    QWidget *host = m_grid->parentWidget();
    if (shown.isEmpty()) {
        // An empty result has two meanings: with text in the search field nothing matched, without
        // it the team itself is empty. Glyph, title and hint follow that choice.
        const bool searching = !m_search->text().isEmpty();
        auto *empty = new QWidget(host);
        empty->setObjectName(QStringLiteral("userEmpty"));
        auto *v = new QVBoxLayout(empty);
        v->addWidget(teamLabel(searching ? QStringLiteral("⌕") : QStringLiteral("☻"), Style::Tone::Hint, 56, Style::Weight::Normal, empty),
                     0, Qt::AlignHCenter);
        v->addWidget(teamLabel(searching ? QStringLiteral("Aucun résultat") : QStringLiteral("Aucun utilisateur"),
                               Style::Tone::Text, 18, Style::Weight::Bold, empty, QStringLiteral("userEmptyTitle")),
                     0, Qt::AlignHCenter);
        v->addWidget(teamLabel(searching ? QStringLiteral("Aucun utilisateur ne correspond à votre recherche")
                                         : QStringLiteral("Ajoutez votre premier utilisateur"),
                               Style::Tone::Secondary, 14, Style::Weight::Normal, empty),
                     0, Qt::AlignHCenter);
        // Spanning the columns in use centres the message over the full width of the grid.
        m_grid->addWidget(empty, 0, 0, 1, m_columns);
        empty->show();
        return;
    }
    for (int i = 0; i < shown.size(); ++i) {
        QWidget *card = buildUserCard(shown[i]);
        // Fills row by row: with three columns, the card at index 4 goes to row 4 / 3 = 1 and
        // column 4 % 3 = 1, the middle of the second row.
        m_grid->addWidget(card, i / m_columns, i % m_columns);
        card->show();
    }
    for (int c = 0; c < m_columns; ++c)
        m_grid->setColumnStretch(c, 1);
}

QWidget *User::buildUserCard(const std::shared_ptr<AllUser> &member)
{
    const bool salon = AppTheme::isSalon();
    // The click handler holds its own shared pointer, so the record stays alive for this card even
    // after loadUsers has cleared m_members.
    auto *card = new TintFrame(m_grid->parentWidget(), [this, member] { openDetail(member); });
    card->setObjectName(QStringLiteral("userCard"));
    // A salon's cards are edged in its colour.
    card->setFill(ColorRole::Surface);
    card->setBorder(salon ? Tint(ColorRole::Accent) : Tint(ColorRole::Border));
    card->setRadius(16);
    card->setMinimumHeight(190);
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(12, 14, 12, 14);
    v->setSpacing(6);
    const TeamRoleLook look = teamRoleLook(member->role.value_or(QString()));
    auto *medallion = TintBadge::chip(look.glyph, look.color, TintBadge::Ground::Pale, card);
    medallion->setRadius(35);
    medallion->setContentsMargins(0, 0, 0, 0);
    Style::setFont(medallion, 30);
    // The fixed side of 70 is twice the radius of 35, which makes the badge a circle; changing one
    // requires changing the other.
    medallion->setFixedSize(70, 70);
    medallion->setAlignment(Qt::AlignCenter);
    v->addWidget(medallion, 0, Qt::AlignHCenter);
    QLabel *name = teamLabel(member->nom ? *member->nom : QStringLiteral("Sans nom"),
                             Style::Tone::Text, 15, Style::Weight::Bold, card, QStringLiteral("userCardName"));
    name->setAlignment(Qt::AlignCenter);
    v->addWidget(name);
    QLabel *phone = teamLabel(QStringLiteral("✆ ") + (member->telephone ? *member->telephone : QStringLiteral("Non spécifié")),
                              Style::Tone::Secondary, 12, Style::Weight::Normal, card, QStringLiteral("userCardPhone"));
    phone->setAlignment(Qt::AlignCenter);
    v->addWidget(phone);
    auto *role = TintBadge::chip(look.glyph + QStringLiteral(" ") + look.label, look.color, TintBadge::Ground::Pale, card);
    role->setObjectName(QStringLiteral("userCardRole"));
    role->setRadius(10);
    role->setContentsMargins(10, 3, 10, 3);
    Style::setFont(role, 12, Style::Weight::Medium);
    v->addWidget(role, 0, Qt::AlignHCenter);
    return card;
}

void User::openAdd()
{
    Navigator *nav = Navigator::of(this);
    PageRoute *route = nav ? nav->push(new AddeurUser) : nullptr;
    if (!route)
        return;
    QPointer<User> self(this);
    // Only a true result reloads the list; leaving the form with another result keeps the cards as
    // they are.
    connect(route, &PageRoute::popped, this, [self](const QVariant &result) {
        if (self && result.toBool())
            self->loadUsers();
    });
}

void User::openDetail(const std::shared_ptr<AllUser> &member)
{
    Navigator *nav = Navigator::of(this);
    PageRoute *route = nav ? nav->push(new UserDetail(member)) : nullptr;
    if (!route)
        return;
    QPointer<User> self(this);
    // The result is ignored and the list is reloaded on each return, because the detail page saves
    // rights, assignments and blocking on its own, without reporting them through the route.
    connect(route, &PageRoute::popped, this, [self](const QVariant &) {
        if (self)
            self->loadUsers();
    });
}
