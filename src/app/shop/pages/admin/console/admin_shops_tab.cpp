#include "shop/pages/admin/console/admin_shops_tab.h"

#include "common/platform_adaptive.h"
#include "ui/card_label.h"
#include "platform/share/file_opener.h"
#include "ui/tap_frame.h"
#include "ui/virtual_card_grid.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

struct ShopsEmphasis {
    QString border;
    int borderWidth;
    QString box;
    QString icon;
    QString dot; // empty: no dot
};

QLabel *shopsLabel(const QString &text, const QString &css, QWidget *parent, const QString &name = {})
{
    QLabel *label = cardLabel(text, css, parent);
    label->setObjectName(name);
    return label;
}

// A badge of the card: blue for appointments, amber for notes.
QLabel *shopsBadge(const QString &glyph, const QString &text, bool rdv, bool compact, const QString &name, QWidget *parent)
{
    const QString fg = rdv ? QStringLiteral("#1565C0") : QStringLiteral("#FF8F00");
    const QString bg = rdv ? QStringLiteral("#E3F2FD") : QStringLiteral("#FFF8E1");
    auto *badge = shopsLabel(glyph + u' ' + text,
                             QStringLiteral("color: %1; background: %2; border-radius: 8px; padding: %3; font-size: %4pt; font-weight: 600;")
                                 .arg(fg, bg, compact ? QStringLiteral("1px 6px") : QStringLiteral("2px 8px"))
                                 .arg(compact ? 7 : 8),
                             parent, name);
    badge->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return badge;
}

} // namespace

AdminShopsTab::AdminShopsTab(OpenShop openShop, QWidget *parent) : QWidget(parent), m_openShop(std::move(openShop))
{
    setObjectName(QStringLiteral("adminShopsTab"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 12, 0, 0);
    v->setSpacing(10);
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(24, 0, 24, 0);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("shopSearchField"));
    m_search->setPlaceholderText(QStringLiteral("Rechercher une boutique..."));
    m_search->addAction(new QAction(QStringLiteral("⌕"), m_search), QLineEdit::LeadingPosition);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: white; border: 1px solid #E0E0E0; border-radius: 12px; padding: 9px; }"));
    m_clear = new QToolButton(m_search);
    m_clear->setObjectName(QStringLiteral("shopSearchClear"));
    m_clear->setText(QStringLiteral("✕"));
    m_clear->setCursor(Qt::PointingHandCursor);
    m_clear->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: #757575; }"));
    m_clear->hide();
    auto *fieldLayout = new QHBoxLayout(m_search);
    fieldLayout->setContentsMargins(0, 0, 8, 0);
    fieldLayout->addStretch(1);
    fieldLayout->addWidget(m_clear);
    searchRow->addWidget(m_search);
    v->addLayout(searchRow);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_query = text;
        applyFilter();
    });
    connect(m_clear, &QToolButton::clicked, this, [this] { m_search->clear(); });

    m_stack = new QStackedWidget(this);
    m_grid = new VirtualCardGrid(
        [this](int index, QWidget *parent) -> QWidget * {
            if (index < 0 || size_t(index) >= m_shown.size())
                return new QWidget(parent);
            return buildShopCard(*m_shown[size_t(index)], parent);
        },
        m_stack);
    m_grid->setObjectName(QStringLiteral("shopList"));
    m_grid->setFrameShape(QFrame::NoFrame);
    m_stack->addWidget(m_grid);
    auto *empty = new QWidget(m_stack);
    auto *ev = new QVBoxLayout(empty);
    ev->addStretch(1);
    ev->addWidget(shopsLabel(QStringLiteral("⌂"), QStringLiteral("color: #BDBDBD; font-size: 40pt;"), empty), 0, Qt::AlignHCenter);
    m_empty = shopsLabel(QString(), QStringLiteral("color: #757575; font-size: 11pt;"), empty, QStringLiteral("shopsEmpty"));
    ev->addWidget(m_empty, 0, Qt::AlignHCenter);
    ev->addStretch(2);
    m_stack->addWidget(empty);
    v->addWidget(m_stack, 1);
}

void AdminShopsTab::setStats(const Json *stats)
{
    // The list keeps pointers into the map: never hand it a temporary.
    static const Json none = Json::object();
    m_list.setStats(stats ? *stats : none);
    applyFilter();
}

void AdminShopsTab::setFollowUp(const AdminConsoleRules::FollowUpIndex *index)
{
    m_followUp = index;
    m_grid->refresh([](int) { return true; });
}

void AdminShopsTab::setQuery(const QString &query)
{
    m_search->setText(query);
}

void AdminShopsTab::applyFilter()
{
    m_clear->setVisible(!m_query.isEmpty());
    m_shown = m_list.filtered(m_query);
    m_desktop = PlatformAdaptive::isDesktop(this);
    const int side = int(PlatformAdaptive::horizontalPadding(this));
    m_grid->setShape(1, 12, 1.0, m_desktop ? 168 : 156, side);
    m_grid->setCount(int(m_shown.size()));
    if (m_shown.empty()) {
        m_empty->setText(m_query.isEmpty() ? QStringLiteral("Aucune boutique") : QStringLiteral("Aucune boutique trouvée"));
        m_stack->setCurrentIndex(1);
    } else {
        m_stack->setCurrentIndex(0);
    }
}

QWidget *AdminShopsTab::buildShopCard(const Json &shop, QWidget *parent) const
{
    using namespace AdminConsoleRules;
    const QString name = JsonText::textOf(shop, "nom", QStringLiteral("Sans nom"));
    const QString phone = JsonText::textOf(shop, "telephone", QStringLiteral("N/A"));
    const QString address = JsonText::textOf(shop, "adresse", QStringLiteral("Adresse non renseignée"));
    const auto users = shop.find("users");
    const int userCount = users != shop.end() && users->is_array() ? int(users->size()) : 0;
    const QString creation = JsonText::textOf(shop, "creation");
    const ShopFollowUp follow = m_followUp ? m_followUp->forShop(shopIdFromData(shop)) : ShopFollowUp{};
    const bool hasRdv = follow.rdvCount > 0;
    const bool hasNotes = follow.noteCount > 0;
    const ShopsEmphasis look = hasRdv     ? ShopsEmphasis{QStringLiteral("#1E88E5"), 2, QStringLiteral("#E3F2FD"), QStringLiteral("#0D47A1"), QStringLiteral("#1E88E5")}
                               : hasNotes ? ShopsEmphasis{QStringLiteral("#FFB300"), 2, QStringLiteral("#FFF8E1"), QStringLiteral("#FF8F00"), QStringLiteral("#FFB300")}
                                          : ShopsEmphasis{QStringLiteral("#E0E0E0"), 1, QStringLiteral("#FFF3E0"), QStringLiteral("#FB8C00"), QString()};

    const Json *held = &shop;
    auto *card = new TapFrame([this, held] { m_openShop(*held); }, parent);
    card->setObjectName(QStringLiteral("shopCard"));
    card->setCursor(Qt::PointingHandCursor);
    card->setStyleSheet(QStringLiteral("TapFrame#shopCard { background: white; border: %1px solid %2; border-radius: %3px; }")
                            .arg(look.borderWidth)
                            .arg(look.border)
                            .arg(m_desktop ? 16 : 12));
    auto *v = new QVBoxLayout(card);
    const int pad = m_desktop ? 14 : 10;
    v->setContentsMargins(pad, pad, pad, pad);
    v->setSpacing(6);

    auto *top = new QHBoxLayout;
    top->setSpacing(10);
    auto *iconBox = shopsLabel(QStringLiteral("⌂"),
                               QStringLiteral("background: %1; color: %2; border-radius: 10px; font-size: 18pt;").arg(look.box, look.icon),
                               card, QStringLiteral("shopCardIcon"));
    iconBox->setAlignment(Qt::AlignCenter);
    iconBox->setFixedSize(46, 46);
    if (!look.dot.isEmpty()) {
        auto *dot = shopsLabel(QString(), QStringLiteral("background: %1; border-radius: 5px;").arg(look.dot), iconBox,
                               QStringLiteral("shopCardDot"));
        dot->setGeometry(35, 1, 10, 10);
    }
    top->addWidget(iconBox, 0, Qt::AlignTop);
    auto *middle = new QVBoxLayout;
    middle->setSpacing(3);
    auto *title = shopsLabel(name, QStringLiteral("font-weight: bold; font-size: %1pt; color: #212121;").arg(m_desktop ? 12 : 11), card,
                             QStringLiteral("shopCardName"));
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    middle->addWidget(title);
    if (hasRdv || hasNotes) {
        auto *badges = new QHBoxLayout;
        badges->setSpacing(6);
        if (hasRdv)
            badges->addWidget(shopsBadge(QStringLiteral("☑"), rdvBadgeText(follow.rdvCount, follow.nextRdvDate, false), true, false,
                                         QStringLiteral("shopCardRdvBadge"), card));
        if (hasNotes)
            badges->addWidget(shopsBadge(QStringLiteral("✎"), noteBadgeText(follow.noteCount, follow.lastNoteDate, false), false,
                                         false, QStringLiteral("shopCardNoteBadge"), card));
        badges->addStretch(1);
        middle->addLayout(badges);
    }
    auto *phoneButton = new QPushButton(QStringLiteral("☎ ") + phone, card);
    phoneButton->setObjectName(QStringLiteral("shopCardPhone"));
    phoneButton->setFlat(true);
    phoneButton->setCursor(Qt::PointingHandCursor);
    phoneButton->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: #616161; text-align: left; padding: 0; }"));
    const QString link = telLink(phone);
    connect(phoneButton, &QPushButton::clicked, phoneButton, [link] {
        if (!link.isEmpty())
            FileOpener::openUrl(QUrl(link));
    });
    middle->addWidget(phoneButton, 0, Qt::AlignLeft);
    top->addLayout(middle, 1);
    top->addWidget(shopsLabel(QStringLiteral("›"), QStringLiteral("color: #9E9E9E; font-size: 20pt;"), card), 0, Qt::AlignVCenter);
    v->addLayout(top);

    auto *place = shopsLabel(QStringLiteral("◎ ") + address, QStringLiteral("color: #757575;"), card, QStringLiteral("shopCardAddress"));
    place->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    v->addWidget(place);

    auto *bottom = new QHBoxLayout;
    auto *chip = shopsLabel(QStringLiteral("☻ %1 utilisateurs").arg(userCount),
                            QStringLiteral("color: #1E88E5; background: #E3F2FD; border-radius: 8px; padding: 2px 8px;"), card,
                            QStringLiteral("shopCardUsers"));
    bottom->addWidget(chip);
    bottom->addStretch(1);
    if (hasRdv)
        bottom->addWidget(shopsBadge(QStringLiteral("☑"), rdvBadgeText(follow.rdvCount, follow.nextRdvDate, true), true, true,
                                     QStringLiteral("shopCardCorner"), card));
    else if (hasNotes)
        bottom->addWidget(shopsBadge(QStringLiteral("✎"), noteBadgeText(follow.noteCount, follow.lastNoteDate, true), false, true,
                                     QStringLiteral("shopCardCorner"), card));
    else if (!creation.isEmpty())
        bottom->addWidget(shopsLabel(formatCreationDate(creation), QStringLiteral("color: #9E9E9E; font-size: 8pt;"), card,
                                     QStringLiteral("shopCardCorner")));
    v->addLayout(bottom);
    return card;
}
