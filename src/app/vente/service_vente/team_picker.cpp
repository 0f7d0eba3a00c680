/*
 * Lists the people with role 3 or 4 who can be credited with a service and lets the user pick
 * several of them. load() runs once, in the constructor, and fills m_members; a search narrows a
 * copy of it, m_filtered, after a short pause in typing. The choice is kept apart, as a set of
 * member keys, so it outlives a change of filter. Searching and tapping both end in rebuild(),
 * which makes the grid anew from m_filtered and m_selected and shows or hides the bottom bar.
 * "Continuer" pops the route with selection() as its result.
 */
#include "vente/service_vente/team_picker.h"

#include "common/session/session.h"
#include "models/boxes.h"
#include "ui/app_theme.h"
#include "ui/counter/vente_icons.h"
#include "ui/navigator.h"
#include "ui/search_field.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/style.h"
#include "vente/checkout/checkout_ui.h"
#include "vente/service_vente/service_grid.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// In milliseconds. One value for the whole process, read at each change of the search text, so a
// new value also holds for a picker that is already open.
int teamSearchDelayMs = 300;
} // namespace

namespace TeamMembers {

// Goes through the user box once with the keys already met in `seen`: the first record of a key
// wins and later ones are dropped. A box that can't be opened gives an empty list, without the
// signed-in user either.
QList<TeamMember> load()
{
    QList<TeamMember> out;
    const auto box = Boxes::getUsers();
    if (!box.ok())
        return out;
    QSet<QString> seen;
    for (const auto &u : box.value().values()) {
        if (!u)
            continue;
        const QString role = u->role.value_or(QString());
        if (role != QStringLiteral("3") && role != QStringLiteral("4"))
            continue;
        // A record without a token of its own borrows its creator's (auteur) and keeps its uid.
        // Two members created under the token "T1" with the uids "7" and "8" get the keys "uid:7"
        // and "uid:8", while the creator keeps "T1"; by token alone the three would collapse into
        // one.
        const bool ownToken = !u->token.value_or(QString()).isEmpty();
        TeamMember m;
        m.token = ownToken ? *u->token : u->auteur.value_or(QString());
        if (!ownToken)
            m.uid = u->uid.value_or(QString()).trimmed();
        // key() is made from token and uid, so both must be set before this test. A record with
        // neither a token nor an auteur has nothing to be credited under and is left out.
        if (m.token.isEmpty() || seen.contains(m.key()))
            continue;
        seen.insert(m.key());
        const QString nom = u->nom.value_or(QString());
        m.telephone = u->telephone.value_or(QString());
        // The texts "aucun" and "null" count as no name: the card then shows the phone, or
        // "Utilisateur" when that is empty too.
        if (!nom.isEmpty() && nom != QStringLiteral("aucun") && nom != QStringLiteral("null"))
            m.name = nom;
        else if (!m.telephone.isEmpty())
            m.name = m.telephone;
        else
            m.name = QStringLiteral("Utilisateur");
        out.append(m);
    }
    // The signed-in owner, manager or seller is one of the team before the
    // user box holds a record of theirs: a salon made today credits its
    // first service to its owner.
    const Preferences &prefs = Preferences::instance();
    const QString role = CurrentSession::role(prefs).value_or(QString()).trimmed();
    const QString token = CurrentSession::token(prefs).value_or(QString());
    // A member with a token of their own is in `seen` under the bare token, so this look-up finds
    // the signed-in user's own record if the box has one. Without it they would be listed twice
    // under one key, and a tap would select both cards.
    if ((role == QLatin1String("3") || role == QLatin1String("4")) && !token.isEmpty() && !seen.contains(token)) {
        const auto usable = [](const std::optional<QString> &v) {
            return v && !v->trimmed().isEmpty() && *v != QLatin1String("aucun") && *v != QLatin1String("null");
        };
        const std::optional<QString> name = CurrentSession::userName(prefs), nom = CurrentSession::userNom(prefs),
                                     prenom = CurrentSession::userPrenom(prefs);
        TeamMember me;
        me.token = token;
        me.telephone = CurrentSession::userTelephone(prefs).value_or(QString());
        // The session's user name wins. Otherwise prenom and nom are joined with a space, or nom
        // stands alone when prenom is not usable; a prenom without a nom is passed over for the
        // phone.
        if (usable(name))
            me.name = *name;
        else if (usable(nom))
            me.name = usable(prenom) ? *prenom + QLatin1Char(' ') + *nom : *nom;
        else if (!me.telephone.isEmpty())
            me.name = me.telephone;
        else
            me.name = QStringLiteral("Utilisateur");
        out.prepend(me);
    }
    return out;
}

QList<TeamMember> filter(const QList<TeamMember> &all, const QString &searchText)
{
    if (searchText.isEmpty())
        return all;
    // Trimmed after the empty check: a search made of spaces becomes "", which every text
    // contains, so the whole list comes back.
    const QString q = searchText.toLower().trimmed();
    QList<TeamMember> out;
    for (const auto &m : all)
        if (m.name.toLower().contains(q) || m.telephone.toLower().contains(q))
            out.append(m);
    return out;
}

QString countText(int count)
{
    const QString s = count > 1 ? QStringLiteral("s") : QString();
    // arg(s) fills both %2 marks at once, so noun and participle agree. 0 takes the singular, as
    // French does: "0 membre sélectionné".
    return QStringLiteral("%1 membre%2 sélectionné%2").arg(count).arg(s);
}

} // namespace TeamMembers

void ServiceVente::setSearchDelayForTesting(int ms)
{
    teamSearchDelayMs = ms;
}

ServiceVente::ServiceVente(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ServiceVente"));
    Style::setSurface(this, Style::Surface::Page);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *bar = servicePageTopBar(this, QStringLiteral("Choisir l'équipe"), QStringLiteral("teamTopBar"), QStringLiteral("teamBack"));
    root->addWidget(bar);

    auto *body = new QWidget(this);
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(24, 16, 24, 16);
    m_search = new SearchField(QStringLiteral("Rechercher un membre de l'équipe..."), body);
    m_search->setObjectName(QStringLiteral("teamSearch"));
    m_search->setClearButtonEnabled(false);
    m_search->setMinimumHeight(40);
    v->addWidget(m_search);
    m_scroll = new QScrollArea(body);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    Style::setSurface(m_scroll, Style::Surface::Transparent);
    Style::setSurface(m_scroll->viewport(), Style::Surface::Transparent);
    v->addWidget(m_scroll, 1);
    root->addWidget(body, 1);

    m_bottomBar = new QFrame(this);
    m_bottomBar->setObjectName(QStringLiteral("teamBottomBar"));
    m_bottomBar->setBackgroundRole(QPalette::Base);
    m_bottomBar->setAutoFillBackground(true);
    auto *bottom = new QHBoxLayout(m_bottomBar);
    bottom->setContentsMargins(24, 10, 24, 10);
    m_count = new QLabel(m_bottomBar);
    m_count->setObjectName(QStringLiteral("teamCount"));
    bottom->addWidget(m_count, 1);
    auto *go = CheckoutUi::button(QStringLiteral("Continuer"), QStringLiteral("teamContinue"), m_bottomBar);
    go->setIcon(VenteIcons::icon(VenteIcons::Icon::Check, 18, AppTheme::color(ColorRole::OnPrimary)));
    Style::setButton(go, Style::Button::Primary);
    connect(go, &QPushButton::clicked, this, &ServiceVente::validateSelection);
    bottom->addWidget(go);
    root->addWidget(m_bottomBar);

    // Read once for the life of the page: a user added to the box later appears in the next
    // picker, not in this one.
    m_members = TeamMembers::load();
    m_filtered = m_members;
    m_debounce.setSingleShot(true);
    connect(&m_debounce, &QTimer::timeout, this, [this] {
        // A page no longer shown when the pause ends drops the search instead of redrawing itself.
        if (!StillShown::isShown(this))
            return;
        m_searchText = m_search->text();
        filterUsers();
    });
    // Starting a running timer restarts it, so a word typed quickly filters the list once, after
    // its last letter.
    connect(m_search, &QLineEdit::textChanged, this, [this] { m_debounce.start(teamSearchDelayMs); });
    rebuild();
}

void ServiceVente::filterUsers()
{
    m_filtered = TeamMembers::filter(m_members, m_searchText);
    rebuild();
}

// The key is not checked against the list. One that names no member would still raise the count in
// the bottom bar, while selection() would pass over it.
void ServiceVente::toggleUserSelection(const QString &key)
{
    if (m_selected.contains(key))
        m_selected.remove(key);
    else
        m_selected.insert(key);
    rebuild();
}

QVariantList ServiceVente::selection() const
{
    QVariantList out;
    // Goes through the full list, not the filtered one: a member chosen and then hidden by a
    // search stays in the result.
    for (const auto &m : m_members) {
        if (!m_selected.contains(m.key()))
            continue;
        QVariantMap chosen{{QStringLiteral("token"), m.token}, {QStringLiteral("name"), m.name}};
        if (!m.uid.isEmpty())
            chosen.insert(QStringLiteral("uid"), m.uid);
        out.append(chosen);
    }
    return out;
}

void ServiceVente::validateSelection()
{
    // The bar holding the button is hidden while nothing is chosen; this check keeps an empty team
    // from being popped if the call comes all the same.
    if (m_selected.isEmpty()) {
        showSnackBar(this, QStringLiteral("Veuillez sélectionner au moins un membre de l'équipe"), SnackBar::Kind::Warning,
                     4000);
        return;
    }
    if (Navigator *nav = Navigator::of(this))
        nav->pop(selection());
}

void ServiceVente::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int columns = width() > 600 ? 5 : 2;
    // Resizing within one layout keeps the cards as they are. A width of 600 gives 2 columns and
    // 601 gives 5, so crossing that edge is what rebuilds the grid.
    if (columns != m_columns)
        rebuild();
}

void ServiceVente::rebuild()
{
    const int wide = width() >= 600;
    if (auto *body = m_search->parentWidget())
        body->layout()->setContentsMargins(wide ? 24 : 12, 16, wide ? 24 : 12, 16);
    m_columns = width() > 600 ? 5 : 2;
    auto *host = new QWidget;
    host->setObjectName(QStringLiteral("teamGrid"));
    if (m_filtered.isEmpty()) {
        auto *v = new QVBoxLayout(host);
        v->addStretch(1);
        auto *icon = new QLabel(host);
        icon->setPixmap(VenteIcons::pixmap(VenteIcons::Icon::Person, 56, AppTheme::color(ColorRole::HintText)));
        icon->setAlignment(Qt::AlignCenter);
        v->addWidget(icon);
        // m_searchText is the text last applied, not the one being typed, so the message matches
        // the list it stands for.
        auto *empty = new QLabel(m_searchText.isEmpty() ? QStringLiteral("Aucun membre disponible")
                                                        : QStringLiteral("Aucun membre trouvé"),
                                 host);
        empty->setObjectName(QStringLiteral("teamEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        Style::setTone(empty, Style::Tone::Secondary);
        v->addWidget(empty);
        v->addStretch(2);
    } else {
        auto *grid = new QGridLayout(host);
        grid->setSpacing(12);
        const QColor white = AppTheme::color(ColorRole::OnPrimary);
        for (int i = 0; i < m_filtered.size(); ++i) {
            const TeamMember &m = m_filtered[i];
            const bool selected = m_selected.contains(m.key());
            auto *card = new QPushButton(host);
            card->setObjectName(QStringLiteral("memberCard"));
            card->setProperty("token", m.token);
            card->setProperty("memberName", m.name);
            card->setCheckable(false);
            card->setMinimumHeight(130);
            card->setCursor(Qt::PointingHandCursor);
            // Chosen: on the brand gradient; else on the brand's pale tint.
            Style::setSurface(card, selected ? Style::Surface::Brand : Style::Surface::Tinted);
            auto *cv = new QVBoxLayout(card);
            cv->setContentsMargins(8, 10, 8, 10);
            cv->setSpacing(4);
            auto *top = new QHBoxLayout;
            top->addStretch(1);
            auto *check = new QLabel(card);
            check->setFixedSize(20, 20);
            if (selected)
                check->setPixmap(VenteIcons::pixmap(VenteIcons::Icon::Check, 20, white));
            top->addWidget(check);
            cv->addLayout(top);
            auto *avatar = new QLabel(card);
            avatar->setPixmap(VenteIcons::pixmap(VenteIcons::Icon::Person, 36, selected ? white : AppTheme::color(ColorRole::Accent)));
            avatar->setAlignment(Qt::AlignCenter);
            cv->addWidget(avatar);
            auto *name = Style::label(m.name, selected ? Style::Tone::OnPrimary : Style::Tone::Text, 14, Style::Weight::Bold, card);
            name->setWordWrap(true);
            name->setAlignment(Qt::AlignCenter);
            name->setAttribute(Qt::WA_TransparentForMouseEvents);
            cv->addWidget(name);
            if (!m.telephone.isEmpty()) {
                auto *phone = Style::label(QStringLiteral("Tél. ") + m.telephone,
                                           selected ? Style::Tone::OnPrimary : Style::Tone::Secondary, 11, Style::Weight::Normal, card);
                phone->setAlignment(Qt::AlignCenter);
                phone->setAttribute(Qt::WA_TransparentForMouseEvents);
                cv->addWidget(phone);
            }
            // The labels cover most of the card: without this they would be under the pointer in
            // place of the button.
            for (auto *l : card->findChildren<QLabel *>())
                l->setAttribute(Qt::WA_TransparentForMouseEvents);
            // Copied for the lambda, because `m` refers into m_filtered, which the next search
            // replaces.
            const QString key = m.key();
            connect(card, &QPushButton::clicked, this, [this, key] { toggleUserSelection(key); });
            grid->addWidget(card, i / m_columns, i % m_columns);
        }
        for (int c = 0; c < m_columns; ++c)
            grid->setColumnStretch(c, 1);
        // The row just below the last one takes the spare height, so the cards stay at the top.
        // With 7 members in 5 columns the cards fill rows 0 and 1, and (7 + 5 - 1) / 5 = 2 is the
        // row that stretches.
        grid->setRowStretch(int(m_filtered.size() + m_columns - 1) / m_columns, 1);
    }
    // setWidget() deletes the previous host and its cards: no pointer to a card may be kept across
    // a rebuild().
    m_scroll->setWidget(host);
    m_gridHost = host;
    m_bottomBar->setVisible(!m_selected.isEmpty());
    m_count->setText(TeamMembers::countText(int(m_selected.size())));
}
