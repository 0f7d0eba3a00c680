#include "shop/pages/equipe/user.h"

#include "common/app_theme.h"
#include "common/platform_adaptive.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "shop/pages/equipe/addeur_user.h"
#include "shop/pages/equipe/user_detail.h"
#include "ui/navigator.h"
#include "ui/still_shown.h"
#include "ui/tap_frame.h"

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
    QColor color;
};

TeamRoleLook teamRoleLook(const QString &role)
{
    const bool salon = AppTheme::isSalon();
    if (role == QLatin1String("3"))
        return {salon ? QStringLiteral("Coiffeur(se)") : QStringLiteral("Vendeur"), QStringLiteral("☺"), AppTheme::primaryColor()};
    if (role == QLatin1String("4"))
        return {QStringLiteral("Gérant"), QStringLiteral("★"), salon ? AppTheme::primaryColor() : QColor(0x7B1FA2)};
    return {QStringLiteral("Agent"), QStringLiteral("○"), salon ? AppTheme::primaryColor() : QColor(0xF57C00)};
}

QLabel *teamLabel(const QString &text, const QString &style, QWidget *parent, const QString &name = QString())
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(style);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

} // namespace

QString User::countText(qsizetype count)
{
    return QString::number(count) + (count <= 1 ? QStringLiteral(" membre") : QStringLiteral(" membres"));
}

User::User(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("User"));
    setAttribute(Qt::WA_StyledBackground);
    const bool salon = AppTheme::isSalon();
    setStyleSheet(QStringLiteral("#User { background: %1; }").arg(salon ? QStringLiteral("white") : QStringLiteral("#F5F6FA")));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("userBar"));
    bar->setStyleSheet(QStringLiteral("#userBar { background: %1; } #userBar QLabel, #userBar QPushButton { color: white; "
                                      "font-size: 18px; font-weight: bold; background: transparent; border: none; }")
                           .arg(AppTheme::primaryColor().name()));
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 10, 12, 10);
    auto *back = new QPushButton(QStringLiteral("‹"), bar);
    back->setObjectName(QStringLiteral("userBack"));
    back->setToolTip(QStringLiteral("Fermer"));
    connect(back, &QPushButton::clicked, this, [this] {
        if (Navigator *nav = Navigator::enclosing(this))
            nav->pop();
    });
    m_count = new QLabel(bar);
    m_count->setObjectName(QStringLiteral("userCount"));
    m_count->setStyleSheet(QStringLiteral("font-size: 13px; background: rgba(255,255,255,50); border-radius: 12px; padding: 4px 10px;"));
    auto *add = new QPushButton(QStringLiteral("+☺"), bar);
    add->setObjectName(QStringLiteral("userAdd"));
    add->setToolTip(QStringLiteral("Ajouter un utilisateur"));
    connect(add, &QPushButton::clicked, this, &User::openAdd);
    barRow->addWidget(back);
    barRow->addWidget(new QLabel(QStringLiteral("Équipe"), bar), 1);
    barRow->addWidget(m_count);
    barRow->addWidget(add);
    layout->addWidget(bar);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("userPage"));
    page->setStyleSheet(QStringLiteral("#userPage { background: %1; }").arg(salon ? QStringLiteral("white") : QStringLiteral("#F5F6FA")));
    auto *outer = new QHBoxLayout(page);
    auto *holder = new QWidget(page);
    holder->setMaximumWidth(800);
    auto *column = new QVBoxLayout(holder);
    m_search = new QLineEdit(holder);
    m_search->setObjectName(QStringLiteral("userSearch"));
    m_search->setPlaceholderText(QStringLiteral("⌕  Rechercher un utilisateur..."));
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: white; border: 1px solid %1; border-radius: 12px; padding: 10px; }")
                                .arg(salon ? AppTheme::primaryColor().name() : QStringLiteral("#E0E0E0")));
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

    rebuild();
    QTimer::singleShot(0, this, &User::loadUsers);
}

void User::loadUsers()
{
    m_members.clear();
    auto box = Boxes::getUsers();
    if (!box.ok()) {
        Log::write(QStringLiteral("Error loading users: ") + box.errorString());
    } else {
        for (const auto &u : box.value().values()) {
            const QString role = u ? u->role.value_or(QString()) : QString();
            if (u && role != QLatin1String("1") && role != QLatin1String("2"))
                m_members.append(u);
        }
    }
    rebuild();
}

QList<std::shared_ptr<AllUser>> User::filteredClients() const
{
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
    const int columns = PlatformAdaptive::isMobile(this) ? 2 : 3;
    if (columns != m_columns)
        rebuild();
}

void User::rebuild()
{
    m_columns = PlatformAdaptive::isMobile(this) ? 2 : 3;
    m_count->setText(QStringLiteral("☻ ") + countText(m_members.size()));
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
        const bool searching = !m_search->text().isEmpty();
        auto *empty = new QWidget(host);
        empty->setObjectName(QStringLiteral("userEmpty"));
        auto *v = new QVBoxLayout(empty);
        v->addWidget(teamLabel(searching ? QStringLiteral("⌕") : QStringLiteral("☻"), QStringLiteral("font-size: 56px; color: #BDBDBD;"), empty),
                     0, Qt::AlignHCenter);
        v->addWidget(teamLabel(searching ? QStringLiteral("Aucun résultat") : QStringLiteral("Aucun utilisateur"),
                               QStringLiteral("font-size: 18px; font-weight: bold;"), empty, QStringLiteral("userEmptyTitle")),
                     0, Qt::AlignHCenter);
        v->addWidget(teamLabel(searching ? QStringLiteral("Aucun utilisateur ne correspond à votre recherche")
                                         : QStringLiteral("Ajoutez votre premier utilisateur"),
                               QStringLiteral("color: #757575;"), empty),
                     0, Qt::AlignHCenter);
        m_grid->addWidget(empty, 0, 0, 1, m_columns);
        empty->show();
        return;
    }
    for (int i = 0; i < shown.size(); ++i) {
        QWidget *card = buildUserCard(shown[i]);
        m_grid->addWidget(card, i / m_columns, i % m_columns);
        card->show();
    }
    for (int c = 0; c < m_columns; ++c)
        m_grid->setColumnStretch(c, 1);
}

QWidget *User::buildUserCard(const std::shared_ptr<AllUser> &member)
{
    const bool salon = AppTheme::isSalon();
    auto *card = new TapFrame([this, member] { openDetail(member); }, m_grid->parentWidget());
    card->setObjectName(QStringLiteral("userCard"));
    card->setStyleSheet(QStringLiteral("#userCard { background: white; border-radius: 16px; border: 1px solid %1; }")
                            .arg(salon ? AppTheme::primaryColor().name() : QStringLiteral("#E0E0E0")));
    card->setMinimumHeight(190);
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(12, 14, 12, 14);
    v->setSpacing(6);
    const TeamRoleLook look = teamRoleLook(member->role.value_or(QString()));
    QColor soft = look.color;
    soft.setAlphaF(0.15f);
    QLabel *medallion = teamLabel(look.glyph, QStringLiteral("border-radius: 35px; background: %1; color: %2; font-size: 30px;")
                                                  .arg(soft.name(QColor::HexArgb), look.color.name()),
                                  card);
    medallion->setFixedSize(70, 70);
    medallion->setAlignment(Qt::AlignCenter);
    v->addWidget(medallion, 0, Qt::AlignHCenter);
    QLabel *name = teamLabel(member->nom ? *member->nom : QStringLiteral("Sans nom"),
                             QStringLiteral("font-size: 15px; font-weight: bold; color: #212121;"), card, QStringLiteral("userCardName"));
    name->setAlignment(Qt::AlignCenter);
    v->addWidget(name);
    QLabel *phone = teamLabel(QStringLiteral("✆ ") + (member->telephone ? *member->telephone : QStringLiteral("Non spécifié")),
                              QStringLiteral("font-size: 12px; color: #757575;"), card, QStringLiteral("userCardPhone"));
    phone->setAlignment(Qt::AlignCenter);
    v->addWidget(phone);
    v->addWidget(teamLabel(look.glyph + QStringLiteral(" ") + look.label,
                           QStringLiteral("color: %1; background: %2; border-radius: 10px; padding: 3px 10px; font-size: 12px; "
                                          "font-weight: 600;")
                               .arg(look.color.name(), soft.name(QColor::HexArgb)),
                           card, QStringLiteral("userCardRole")),
                 0, Qt::AlignHCenter);
    return card;
}

void User::openAdd()
{
    Navigator *nav = Navigator::of(this);
    PageRoute *route = nav ? nav->push(new AddeurUser) : nullptr;
    if (!route)
        return;
    QPointer<User> self(this);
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
    connect(route, &PageRoute::popped, this, [self](const QVariant &) {
        if (self)
            self->loadUsers();
    });
}
