/*
 * Shows the shops as a searchable list of cards built on demand. New statistics and changes of the
 * search text both end in applyFilter, which recomputes the shown shops and switches between the
 * list and an empty notice; new follow-up data instead redraws the cards for the same shops. The
 * shown entries are pointers into the statistics given to setStats, and the follow-up index is
 * read through a pointer too, so both must outlive their use here.
 */
#include "shop/pages/admin/console/admin_shops_tab.h"

#include "platform/share/file_opener.h"
#include "shop/pages/admin/console/console_widgets.h"
#include "ui/card.h"
#include "ui/platform_adaptive.h"
#include "ui/search_field.h"
#include "ui/tap_frame.h"
#include "ui/tint.h"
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

using ConsoleWidgets::points;

// What a card stresses: its appointments (blue), else its notes (amber).
struct ShopsEmphasis {
    std::optional<Tint> accent; // none: the plain card
    // Set even for a plain card, which gets the warning colour here and no accent.
    Tint icon;
};

QLabel *shopsLabel(const QString &text, Style::Tone tone, int pixels, Style::Weight weight, QWidget *parent, const QString &name = {})
{
    QLabel *label = Style::label(text, tone, pixels, weight, parent);
    label->setObjectName(name);
    return label;
}

// A badge of the card: blue for appointments, amber for notes.
QLabel *shopsBadge(const QString &glyph, const QString &text, bool rdv, bool compact, const QString &name, QWidget *parent)
{
    auto *badge = new TintBadge(glyph + u' ' + text, rdv ? Tint(ColorRole::Info) : Tint(Hue::Amber), TintBadge::Ground::Pale, parent);
    badge->setObjectName(name);
    badge->setRadius(8);
    // Compact badges go in the card's bottom corner and get narrower margins, 6 and 1 instead of 8
    // and 2, and a smaller font.
    const int across = compact ? 6 : 8, down = compact ? 1 : 2;
    badge->setContentsMargins(across, down, across, down);
    Style::setFont(badge, points(compact ? 7 : 8), Style::Weight::Medium);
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
    m_search = new SearchField(QStringLiteral("Rechercher une boutique..."), this);
    m_search->setObjectName(QStringLiteral("shopSearchField"));
    // The field's own clear button is this tab's.
    m_search->setClearButtonEnabled(false);
    m_clear = new QToolButton(m_search);
    m_clear->setObjectName(QStringLiteral("shopSearchClear"));
    m_clear->setText(QStringLiteral("✕"));
    m_clear->setCursor(Qt::PointingHandCursor);
    m_clear->setAutoRaise(true);
    Style::setTone(m_clear, Style::Tone::Secondary);
    m_clear->hide();
    auto *fieldLayout = new QHBoxLayout(m_search);
    fieldLayout->setContentsMargins(0, 0, 8, 0);
    fieldLayout->addStretch(1);
    fieldLayout->addWidget(m_clear);
    searchRow->addWidget(m_search);
    v->addLayout(searchRow);
    // Typing, the clear button and setQuery share this path, since they all work by changing the
    // field's text.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_query = text;
        applyFilter();
    });
    connect(m_clear, &QToolButton::clicked, this, [this] { m_search->clear(); });

    m_stack = new QStackedWidget(this);
    m_grid = new VirtualCardGrid(
        [this](int index, QWidget *parent) -> QWidget * {
            // An index outside m_shown, for instance one past a list that has just become shorter,
            // gives a blank widget instead of a read past the end.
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
    ev->addWidget(shopsLabel(QStringLiteral("⌂"), Style::Tone::Hint, points(40), Style::Weight::Normal, empty), 0, Qt::AlignHCenter);
    m_empty = shopsLabel(QString(), Style::Tone::Secondary, points(11), Style::Weight::Normal, empty, QStringLiteral("shopsEmpty"));
    ev->addWidget(m_empty, 0, Qt::AlignHCenter);
    ev->addStretch(2);
    m_stack->addWidget(empty);
    v->addWidget(m_stack, 1);
}

void AdminShopsTab::setStats(const Json *stats)
{
    // The list keeps pointers into the map: never hand it a temporary.
    static const Json none = Json::object();
    // The old m_shown entries point into the previous statistics, so applyFilter has to replace
    // them right after the list changes, before a card is built from them. A null pointer is
    // treated as an empty object.
    m_list.setStats(stats ? *stats : none);
    applyFilter();
}

void AdminShopsTab::setFollowUp(const AdminConsoleRules::FollowUpIndex *index)
{
    m_followUp = index;
    // Accepts each index, as any shop's counts may have changed. There is no early return for an
    // unchanged pointer: the page rebuilds its index in place and passes the same address again.
    m_grid->refresh([](int) { return true; });
}

// Goes through the field, so the text shown, m_query and the list stay in step.
void AdminShopsTab::setQuery(const QString &query)
{
    m_search->setText(query);
}

// Recomputes m_shown and m_desktop before giving the grid its shape and count, because the cards
// it builds read both.
void AdminShopsTab::applyFilter()
{
    m_clear->setVisible(!m_query.isEmpty());
    m_shown = m_list.filtered(m_query);
    m_desktop = PlatformAdaptive::isDesktop(this);
    const int side = int(PlatformAdaptive::horizontalPadding(this));
    m_grid->setShape(1, 12, 1.0, m_desktop ? 168 : 156, side);
    m_grid->setCount(int(m_shown.size()));
    if (m_shown.empty()) {
        // With no query, an empty result means there are no shops at all; with one, that none
        // matched.
        m_empty->setText(m_query.isEmpty() ? QStringLiteral("Aucune boutique") : QStringLiteral("Aucune boutique trouvée"));
        m_stack->setCurrentIndex(1);
    } else {
        m_stack->setCurrentIndex(0);
    }
}

// Builds one card from a shop's JSON, with fallback texts for missing fields. Appointments take
// precedence over notes: with 2 appointments and 5 notes the border, the icon, the dot and the
// corner badge are for the appointments, while the middle of the card shows a badge for each kind.
QWidget *AdminShopsTab::buildShopCard(const Json &shop, QWidget *parent) const
{
    using namespace AdminConsoleRules;
    const QString name = JsonText::textOf(shop, "nom", QStringLiteral("Sans nom"));
    const QString phone = JsonText::textOf(shop, "telephone", QStringLiteral("N/A"));
    const QString address = JsonText::textOf(shop, "adresse", QStringLiteral("Adresse non renseignée"));
    const auto users = shop.find("users");
    // A missing "users" entry, or one that is not an array, counts as 0 users.
    const int userCount = users != shop.end() && users->is_array() ? int(users->size()) : 0;
    const QString creation = JsonText::textOf(shop, "creation");
    // Until setFollowUp has given an index, a default ShopFollowUp is used instead of a read
    // through null.
    const ShopFollowUp follow = m_followUp ? m_followUp->forShop(shopIdFromData(shop)) : ShopFollowUp{};
    const bool hasRdv = follow.rdvCount > 0;
    const bool hasNotes = follow.noteCount > 0;
    const ShopsEmphasis look = hasRdv     ? ShopsEmphasis{Tint(ColorRole::Info), ColorRole::Info}
                               : hasNotes ? ShopsEmphasis{Tint(Hue::Amber), Hue::Amber}
                                          : ShopsEmphasis{std::nullopt, ColorRole::Warning};

    // The click handler keeps the address of the shop's entry, not a copy, so the card must not be
    // used once those statistics are gone.
    const Json *held = &shop;
    auto *card = new TintFrame(parent, [this, held] { m_openShop(*held); });
    card->setObjectName(QStringLiteral("shopCard"));
    card->setCursor(Qt::PointingHandCursor);
    card->setFill(ColorRole::Surface);
    card->setBorder(look.accent.value_or(ColorRole::Border), 1.0, look.accent ? 2 : 1);
    card->setRadius(m_desktop ? 16 : 12);
    auto *v = new QVBoxLayout(card);
    const int pad = m_desktop ? 14 : 10;
    v->setContentsMargins(pad, pad, pad, pad);
    v->setSpacing(6);

    auto *top = new QHBoxLayout;
    top->setSpacing(10);
    auto *iconBox = new TintBadge(QStringLiteral("⌂"), look.icon, TintBadge::Ground::Pale, card);
    iconBox->setObjectName(QStringLiteral("shopCardIcon"));
    iconBox->setRadius(10);
    iconBox->setPaleAlpha(0.12);
    Style::setFont(iconBox, points(18));
    iconBox->setFixedSize(46, 46);
    if (look.accent) {
        auto *dot = new TintBadge(QString(), *look.accent, TintBadge::Ground::Full, iconBox);
        dot->setObjectName(QStringLiteral("shopCardDot"));
        dot->setRadius(5);
        // Placed by hand, outside a layout: 35 + 10 leaves 1 of the box's 46 pixels at the right,
        // the same gap as at the top. A radius of 5 makes the 10-pixel square a circle.
        dot->setGeometry(35, 1, 10, 10);
    }
    top->addWidget(iconBox, 0, Qt::AlignTop);
    auto *middle = new QVBoxLayout;
    middle->setSpacing(3);
    auto *title = shopsLabel(name, Style::Tone::Text, points(m_desktop ? 12 : 11), Style::Weight::Bold, card, QStringLiteral("shopCardName"));
    // Ignored lets the label be narrower than its text, so a long name does not widen the card.
    // The address below has the same policy.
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
    Style::setTone(phoneButton, Style::Tone::Secondary);
    // Worked out now and copied into the handler, which then needs neither the shop nor the card.
    // An empty link makes the click do nothing.
    const QString link = telLink(phone);
    connect(phoneButton, &QPushButton::clicked, phoneButton, [link] {
        if (!link.isEmpty())
            FileOpener::openUrl(QUrl(link));
    });
    middle->addWidget(phoneButton, 0, Qt::AlignLeft);
    top->addLayout(middle, 1);
    top->addWidget(shopsLabel(QStringLiteral("›"), Style::Tone::Hint, points(20), Style::Weight::Normal, card), 0, Qt::AlignVCenter);
    v->addLayout(top);

    auto *place = shopsLabel(QStringLiteral("◎ ") + address, Style::Tone::Secondary, 0, Style::Weight::Normal, card, QStringLiteral("shopCardAddress"));
    place->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    v->addWidget(place);

    auto *bottom = new QHBoxLayout;
    auto *chip = shopsLabel(QStringLiteral("☻ %1 utilisateurs").arg(userCount), Style::Tone::Info, 0, Style::Weight::Normal, card,
                            QStringLiteral("shopCardUsers"));
    Style::setSurface(chip, Style::Surface::Info);
    chip->setContentsMargins(8, 2, 8, 2);
    bottom->addWidget(chip);
    bottom->addStretch(1);
    // The corner holds one entry at most: appointments, else notes, else the creation date, and
    // nothing when that is empty as well.
    if (hasRdv)
        bottom->addWidget(shopsBadge(QStringLiteral("☑"), rdvBadgeText(follow.rdvCount, follow.nextRdvDate, true), true, true,
                                     QStringLiteral("shopCardCorner"), card));
    else if (hasNotes)
        bottom->addWidget(shopsBadge(QStringLiteral("✎"), noteBadgeText(follow.noteCount, follow.lastNoteDate, true), false, true,
                                     QStringLiteral("shopCardCorner"), card));
    else if (!creation.isEmpty())
        bottom->addWidget(shopsLabel(formatCreationDate(creation), Style::Tone::Hint, points(8), Style::Weight::Normal, card,
                                     QStringLiteral("shopCardCorner")));
    v->addLayout(bottom);
    return card;
}
