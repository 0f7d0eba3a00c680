/*
 * Builds the notification centre: a bar with its actions, a row of filters, and a virtual list
 * that mixes day chips and notification cards. rebuild() filters the keys of NotificationIndex and
 * groups them by day into one flat item list. The grid then calls makeItem() with an index into
 * that list, and notificationCard() turns the record read from the box into widgets. Changes of
 * the index and of the users and open-tabs boxes come back through scheduleRebuild(), which joins
 * a burst into one pass. Cached presentations depend on the lookups, so both are dropped together.
 */
#include "shop/pages/notifications/notifications_page.h"

#include "core/dates/clock.h"
#include "features/restaurant/orders/table_order_navigation.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "services/notifications/notification_service.h"
#include "services/notifications/notification_tap_targets.h"
#include "shop/pages/notifications/notification_index.h"
#include "shop/pages/notifications/notification_presentation.h"
#include "ui/app_theme.h"
#include "ui/fade_page_route.h"
#include "ui/forms/when_kept.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/notification_banner.h"
#include "ui/platform_adaptive.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/style.h"
#include "ui/tint.h"
#include "ui/virtual_card_grid.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace NotificationPresentation;

namespace {

// Only the cards in view are made, so a box of thousands of notifications
// opens as fast as one of fifty. A card counts this height until it is made.
constexpr int centreCardEstimate = 120;
// Height of a day row without the gap above it. The height callback in build() adds 10 for days
// after the first and makeItem() sets the same 10 as top margin, so the two must change together.
constexpr int centreDayHeight = 30;

// The parent owns the label. Without a name the object name stays unset.
QLabel *centreLabel(const QString &text, Style::Tone tone, int px, Style::Weight weight, QWidget *parent,
                    const QString &name = QString())
{
    auto *label = new QLabel(text, parent);
    Style::setTone(label, tone);
    Style::setFont(label, px, weight);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

// A small rounded chip of a tint.
TintBadge *centreChip(const QString &text, const Tint &tint, int px, int radius, QWidget *parent, const QString &name,
                      TintBadge::Ground shape = TintBadge::Ground::Pale)
{
    TintBadge *chip = nullptr;
    // A badge without ground is built directly and aligned left, so it reads as plain tinted text.
    // The other shapes go through TintBadge::chip().
    if (shape == TintBadge::Ground::None) {
        chip = new TintBadge(text, tint, shape, parent);
        chip->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    } else {
        chip = TintBadge::chip(text, tint, shape, parent);
    }
    chip->setObjectName(name);
    chip->setRadius(radius);
    Style::setFont(chip, px);
    return chip;
}

// The content a cached presentation is checked against. The separator keeps field borders visible:
// title "ab" with message "c" differs from "a" with "bc". A missing field counts as an empty one.
// The read state is left out, since the card takes it from the record itself and marking as read
// then keeps the cached entry.
QString centreSignature(const AllNotification &n)
{
    const QChar sep(0x1f);
    return n.title.value_or(QString()) + sep + n.message.value_or(QString()) + sep + n.date.value_or(QString()) + sep
           + n.event.value_or(QString()) + sep + n.payload.value_or(QString());
}

// Compared in lower case, so "SHOP_AUTO_JOINED" matches too. markAllAsRead() leaves these records
// as they are.
bool centreHidden(const AllNotification &n)
{
    return n.event.value_or(QString()).toLower() == QLatin1String("shop_auto_joined");
}

// One item of the list: a day's chip or a notification's card.
struct CentreItem {
    // Decides which of the other fields count: the label for a day, the two keys for a card.
    bool day = false;
    QString label;      // of a day
    StoreKey key{0u};   // of a card
    QString heightKey;  // of a card: its key and read state
};

// An entry is valid only while its signature equals that of the record; notificationCard()
// compares them on each use and replaces a stale entry.
struct CentreCached {
    QString signature;
    Presentation presentation;
};

} // namespace

// What the page keeps between rebuilds. The widgets belong to their Qt parents, so the raw
// pointers here are never deleted; only the height store is owned.
class NotificationsPageState
{
public:
    // "all", "unread" or "read". rebuild() tests for the last two, so another text shows
    // everything.
    QString filter = QStringLiteral("all");
    // The index the grid passes to makeItem() and to the height callback is a position in this
    // list.
    QList<CentreItem> items;
    // Counts cards only; items also holds one entry for each day.
    int shown = 0;
    // Presentations by store key, kept while the record's content is the same.
    QHash<QString, CentreCached> cache;
    Lookups lookups;
    // When false, the next rebuild() loads the lookups again before it fills the list.
    bool lookupsValid = false;
    // True from the moment a rebuild is scheduled until its timer fires.
    bool rebuildQueued = false;

    QLabel *unread = nullptr;
    QPushButton *markAll = nullptr;
    QPushButton *deleteAll = nullptr;
    QList<QPushButton *> chips;
    VirtualCardGrid *list = nullptr;
    std::unique_ptr<MeasuredHeights> heights;
    QWidget *empty = nullptr;
    QLabel *emptyText = nullptr;
};

namespace {

// A tapped notification that is not a table order opens the centre, in the
// window's navigator; the window shows a notice when the desktop shows none.
const bool notificationCentreTapInstalled = [] {
    // Runs while the program's static objects are initialised, so no page has to exist for a tap
    // to work. The navigator is therefore looked up at the tap, and false tells the caller that
    // the centre was not opened.
    NotificationTapTargets::setCentre([] {
        Navigator *navigator = NavigatorKey::global().navigator();
        if (!navigator)
            return false;
        navigator->push(new FadePageRoute(new NotificationsPage));
        return true;
    });
    NotificationTapTargets::setBanner(&NotificationBanner::showMessage);
    return true;
}();

} // namespace

NotificationsPage::NotificationsPage(QWidget *parent) : QWidget(parent), m_state(std::make_unique<NotificationsPageState>())
{
    setObjectName(QStringLiteral("notificationsPage"));
    build();
    // Needs the widgets made by build(), and fills the page before the first change signal can
    // arrive.
    rebuild();
    connect(&NotificationIndex::instance(), &RecordIndexBase::changed, this, &NotificationsPage::scheduleRebuild);
    // Cached presentations hold names taken from the lookups, and the signature covers only the
    // record. Without clearing the cache, a renamed user would keep the old name on cards whose
    // record did not change.
    auto forgetLookups = [this] {
        m_state->lookupsValid = false;
        m_state->cache.clear();
        scheduleRebuild();
    };
    // A box that cannot be opened is skipped; the page still works but does not follow its
    // changes.
    if (auto users = Boxes::getUsers(); users.ok() && users.value().box())
        connect(users.value().box(), &Box::changed, this, forgetLookups);
    if (auto tabs = Boxes::getVentabs(); tabs.ok() && tabs.value().box())
        connect(tabs.value().box(), &Box::changed, this, forgetLookups);
}

// Defined here because NotificationsPageState is complete only in this file, and deleting it
// through the unique_ptr needs the full type.
NotificationsPage::~NotificationsPage() = default;

QString NotificationsPage::filter() const
{
    return m_state->filter;
}

// Counts what the grid has built and shows, not what the filter lets through. Day rows come from
// the same makeItem(), so the grid does not tell them from cards.
int NotificationsPage::builtCardCount() const
{
    return int(m_state->list->visibleCards().size());
}

// Cards that pass the filter, built or not, as counted by the last rebuild().
int NotificationsPage::shownCount() const
{
    return m_state->shown;
}

// Creates the widgets once. Texts, visibility and the highlighted filter depend on the data and
// are left to rebuild().
void NotificationsPage::build()
{
    NotificationsPageState &s = *m_state;
    const bool desktop = PlatformAdaptive::isDesktop(this);
    Style::setSurface(this, Style::Surface::Page);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("notificationsBar"));
    Style::setSurface(bar, Style::Surface::Brand);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 10, 12, 10);
    // Round buttons, white on a pale veil of white, in both modes.
    QColor veil = AppTheme::color(ColorRole::OnPrimary);
    // 40 of 255 is about 16 % opacity.
    veil.setAlpha(40);
    auto barButton = [bar, veil](const QString &glyph) {
        auto *b = new QPushButton(glyph, bar);
        b->setFixedSize(36, 36);
        b->setCursor(Qt::PointingHandCursor);
        Style::setFont(b, 16);
        // A radius of 18 is half the 36 px side, which makes the button a circle.
        Style::setColors(b, AppTheme::color(ColorRole::OnPrimary), veil, 18);
        return b;
    };
    QPushButton *back = barButton(QStringLiteral("←"));
    back->setObjectName(QStringLiteral("notificationsBackButton"));
    // The navigator is looked up at the click, as the page may not be in one yet while it is being
    // built.
    connect(back, &QPushButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::of(this))
            navigator->pop();
    });
    barRow->addWidget(back);
    barRow->addWidget(centreLabel(QStringLiteral("✉"), Style::Tone::OnPrimary, desktop ? 24 : 20, Style::Weight::Normal, bar));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(centreLabel(QStringLiteral("Notifications"), Style::Tone::OnPrimary, desktop ? 20 : 18, Style::Weight::Bold, bar,
                                  QStringLiteral("notificationsTitle")));
    s.unread = centreLabel(QString(), Style::Tone::OnPrimary, 12, Style::Weight::Normal, bar, QStringLiteral("notificationsUnread"));
    titles->addWidget(s.unread);
    barRow->addLayout(titles, 1);
    // Adds each button to the row as it is made, so the order of the calls is the order on screen.
    // It captures locals by reference and must not be kept beyond build().
    auto action = [&](const QString &glyph, const QString &tip, const QString &name) {
        QPushButton *b = barButton(glyph);
        b->setObjectName(name);
        b->setToolTip(tip);
        barRow->addWidget(b);
        return b;
    };
    s.markAll = action(QStringLiteral("✓✓"), QStringLiteral("Tout marquer comme lu"), QStringLiteral("notificationsMarkAll"));
    connect(s.markAll, &QPushButton::clicked, this, &NotificationsPage::markAllAsRead);
    QPushButton *test = action(QStringLiteral("♪"), QStringLiteral("Tester les notifications locales"), QStringLiteral("notificationsTest"));
    connect(test, &QPushButton::clicked, this, &NotificationsPage::testNotification);
    s.deleteAll = action(QStringLiteral("⌫"), QStringLiteral("Supprimer toutes les notifications"), QStringLiteral("notificationsDeleteAll"));
    connect(s.deleteAll, &QPushButton::clicked, this, &NotificationsPage::showDeleteAllDialog);
    layout->addWidget(bar);

    auto *filters = new QHBoxLayout;
    filters->setContentsMargins(16, 12, 16, 4);
    filters->setSpacing(8);
    const std::pair<const char *, const char *> chips[] = {{"all", "Toutes"}, {"unread", "Non lues"}, {"read", "Lues"}};
    for (const auto &[key, label] : chips) {
        auto *chip = Style::button(QString::fromUtf8(label), Style::Button::Subtle, this);
        const QString filterKey = QString::fromLatin1(key);
        chip->setObjectName(QStringLiteral("notificationsFilter_") + filterKey);
        // rebuild() compares this property with the current filter to choose which chip is
        // highlighted.
        chip->setProperty("filter", filterKey);
        connect(chip, &QPushButton::clicked, this, [this, filterKey] { setFilter(filterKey); });
        s.chips << chip;
        filters->addWidget(chip, 1);
    }
    layout->addLayout(filters);

    // This panel and the list below share the remaining space; rebuild() shows exactly one of
    // them.
    s.empty = new QWidget(this);
    s.empty->setObjectName(QStringLiteral("notificationsEmpty"));
    auto *emptyColumn = new QVBoxLayout(s.empty);
    emptyColumn->setContentsMargins(0, 60, 0, 60);
    TintBadge *bell = centreChip(QStringLiteral("✉"), ColorRole::Accent, 48, 50, s.empty, QString());
    bell->setContentsMargins(0, 0, 0, 0);
    // Twice the radius of 50 given above, so the badge is a full circle.
    bell->setFixedSize(100, 100);
    bell->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(bell, 0, Qt::AlignHCenter);
    QLabel *emptyTitle = centreLabel(QStringLiteral("Aucune notification"), Style::Tone::Text, 18, Style::Weight::Bold,
                                     s.empty, QStringLiteral("notificationsEmptyTitle"));
    emptyTitle->setAlignment(Qt::AlignCenter);
    s.emptyText = centreLabel(QString(), Style::Tone::Secondary, 14, Style::Weight::Normal, s.empty, QStringLiteral("notificationsEmptyText"));
    s.emptyText->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyTitle);
    emptyColumn->addWidget(s.emptyText);
    emptyColumn->addStretch(1);
    layout->addWidget(s.empty, 1);

    // The grid asks for a widget when it needs one, so the lambda reads the item list as it stands
    // at that moment.
    s.list = new VirtualCardGrid([this](int index, QWidget *parent) { return makeItem(index, parent); }, this);
    s.list->setObjectName(QStringLiteral("notificationsScroll"));
    s.list->setFrameShape(QFrame::NoFrame);
    s.list->viewport()->setAutoFillBackground(false);
    s.list->setShape(1, 10, 1.0, centreCardEstimate, 16);
    // Created after the list it works on and before setItemHeights(), whose callback dereferences
    // it.
    s.heights = std::make_unique<MeasuredHeights>(s.list, centreCardEstimate);
    // The first day gives 30, later days 40, and a card the height stored under its key. An index
    // outside the list gets the estimate instead of reading past the end.
    s.list->setItemHeights([this](int index) {
        const NotificationsPageState &st = *m_state;
        if (index < 0 || index >= st.items.size())
            return centreCardEstimate;
        const CentreItem &item = st.items[index];
        // No space above the first day.
        return item.day ? centreDayHeight + (index > 0 ? 10 : 0) : st.heights->heightOf(item.heightKey);
    });
    layout->addWidget(s.list, 1);
}

// Box and index signals can come in bursts, for example one for each record written. The flag lets
// the first one queue a rebuild and the others return.
void NotificationsPage::scheduleRebuild()
{
    if (m_state->rebuildQueued)
        return;
    m_state->rebuildQueued = true;
    // A zero timer fires once control is back in the event loop. With the page as context it is
    // dropped if the page is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the work, so a change signalled during rebuild() queues another pass
        // instead of being lost.
        m_state->rebuildQueued = false;
        rebuild();
    });
}

// Rebuilds at once, without the queue, so shownCount() is right as soon as this returns.
void NotificationsPage::setFilter(const QString &filter)
{
    m_state->filter = filter;
    rebuild();
}

// Recomputes everything that depends on the data. The item list must be complete before setCount()
// at the end, because the grid reads it by index.
void NotificationsPage::rebuild()
{
    NotificationsPageState &s = *m_state;
    NotificationIndex &index = NotificationIndex::instance();
    auto box = Boxes::getNotifications();
    // The total comes from the box and the unread count from the index. Neither depends on the
    // filter, so the bar buttons stay available when the filtered list is empty.
    const int total = box.ok() ? int(box.value().length()) : 0;
    const int unread = index.unreadCount();
    s.unread->setVisible(unread > 0);
    // The plural starts at two: "1 non lue", "2 non lues".
    s.unread->setText(QStringLiteral("%1 non lue%2").arg(unread).arg(unread >= 2 ? QStringLiteral("s") : QString()));
    s.markAll->setVisible(unread > 0);
    s.deleteAll->setVisible(total > 0);
    for (QPushButton *chip : s.chips) {
        const bool current = chip->property("filter").toString() == s.filter;
        Style::setButton(chip, current ? Style::Button::Brand : Style::Button::Subtle);
    }
    // Loaded before the grid gets its new count, because cards made from then on build their
    // presentation with it.
    if (!s.lookupsValid) {
        s.lookups = Lookups::fromIndexes();
        s.lookupsValid = true;
    }

    // The day groups, in the order their first notification comes; a date
    // that does not read counts as now.
    const bool onlyUnread = s.filter == QLatin1String("unread");
    const bool onlyRead = s.filter == QLatin1String("read");
    // Read once, so that all day labels of this pass refer to the same moment, even around
    // midnight.
    const QDateTime now = Clock::now();
    // A Julian day is a whole number for each calendar day, so two times of the same day fall into
    // one group.
    const qint64 today = now.date().toJulianDay();
    // The list keeps the order in which the days appear, and the hash finds the position of a day
    // without a search.
    QList<std::pair<qint64, std::vector<StoreKey>>> groups;
    QHash<qint64, int> groupOf;
    s.shown = 0;
    for (const StoreKey &key : index.newestFirst()) {
        // Used without a null check below: newestFirst() must list only keys that have an entry.
        const NotificationIndexEntry *entry = index.entry(key);
        if ((onlyUnread && entry->read) || (onlyRead && !entry->read))
            continue;
        ++s.shown;
        // A record without a readable date goes to the end of today's group if that exists.
        // Otherwise it opens a group for today at the place where it comes in the order.
        const qint64 day = entry->when ? entry->day : today;
        auto at = groupOf.constFind(day);
        if (at == groupOf.constEnd()) {
            // Stores a position and not a pointer, which would dangle when the list grows and
            // moves its elements.
            at = groupOf.insert(day, int(groups.size()));
            groups.emplaceBack(day, std::vector<StoreKey>());
        }
        groups[*at].second.push_back(key);
    }
    s.items.clear();
    // One entry for each card and one for each day chip.
    s.items.reserve(s.shown + groups.size());
    // Flattens the groups. Two notifications of today and one of yesterday give chip, card, card,
    // chip, card: five items while shown is 3.
    for (const auto &[day, keys] : groups) {
        CentreItem chip;
        chip.day = true;
        // Noon stays clear of clock changes, which in some time zones skip midnight.
        chip.label = dayLabel(QDateTime(QDate::fromJulianDay(day), QTime(12, 0)), now);
        s.items.append(chip);
        for (const StoreKey &key : keys) {
            CentreItem card;
            card.key = key;
            // The read state is part of the key because an unread card has a bolder title and an
            // extra dot, so its measured height may differ. A key written as 7 gives "7/u" and
            // then "7/r", and each is measured on its own.
            card.heightKey = key.toString() + (index.entry(key)->read ? QStringLiteral("/r") : QStringLiteral("/u"));
            s.items.append(card);
        }
    }
    const bool none = s.shown == 0;
    if (none)
        s.emptyText->setText(onlyUnread ? QStringLiteral("Aucune notification non lue")
                             : onlyRead ? QStringLiteral("Aucune notification lue")
                                        : QStringLiteral("Les notifications de votre boutique apparaîtront ici"));
    s.empty->setVisible(none);
    s.list->setVisible(!none);
    // Comes last, since it lets the grid ask for heights and widgets of the new items.
    s.list->setCount(int(s.items.size()));
}

// Returns a widget in every case: an index outside the list or a record that is gone gives a blank
// one, so the grid never receives null.
QWidget *NotificationsPage::makeItem(int index, QWidget *parent)
{
    NotificationsPageState &s = *m_state;
    if (index < 0 || index >= s.items.size())
        return new QWidget(parent);
    const CentreItem &item = s.items[index];
    if (item.day) {
        auto *row = new QWidget(parent);
        auto *chipRow = new QHBoxLayout(row);
        // Must match the extra 10 of the height callback, or the chip would be cut or sit too low.
        chipRow->setContentsMargins(0, index > 0 ? 10 : 0, 0, 0);
        TintBadge *dayChip = centreChip(item.label, ColorRole::Primary, 12, 10, row, QStringLiteral("notificationsDay"),
                                        TintBadge::Ground::Full);
        Style::setFont(dayChip, 12, Style::Weight::Bold);
        dayChip->setContentsMargins(10, 3, 10, 3);
        chipRow->addWidget(dayChip, 0, Qt::AlignBottom);
        chipRow->addStretch(1);
        return row;
    }
    auto box = Boxes::getNotifications();
    // The record is read when the card is made, not when the list was built, so it may have been
    // deleted in between.
    const std::shared_ptr<AllNotification> held = box.ok() ? box.value().get(item.key) : nullptr;
    if (!held)
        return new QWidget(parent);
    QWidget *card = notificationCard(held, parent);
    // Measured once the card is complete. The height callback then returns this value in place of
    // the estimate.
    s.heights->measure(item.heightKey, card);
    return card;
}

// The tap and delete handlers keep the shared record, so it stays alive even when it leaves the
// box while the card is on screen.
QWidget *NotificationsPage::notificationCard(const std::shared_ptr<AllNotification> &held, QWidget *parent)
{
    NotificationsPageState &s = *m_state;
    const AllNotification &record = *held;
    const QDateTime now = Clock::now();
    const bool desktop = PlatformAdaptive::isDesktop(this);
    // An unreadable date counts as now, which agrees with rebuild() putting such a record under
    // today.
    const QDateTime when = readDate(record.date).value_or(now);
    // Records without a key share one cache slot; the signature check below stops one from showing
    // the content of another.
    const QString key = record.key() ? record.key()->toString() : QString();
    const QString signature = centreSignature(record);
    auto cached = s.cache.constFind(key);
    // Builds the presentation on the first use or when the content changed; insert() replaces an
    // older entry of the same key. Scrolling a card back into view therefore does not read the
    // payload again.
    if (cached == s.cache.constEnd() || cached->signature != signature)
        cached = s.cache.insert(key, {signature, buildPresentation(record, s.lookups)});
    // A copy, because the cache can be cleared while the card is still shown, and the tap handler
    // captures it as well.
    const Presentation p = cached->presentation;
    const QColor accent = p.color;
    const bool unread = !record.isRead;

    // The handlers below can run after the page is gone; the guarded pointer then reads as null.
    QPointer<NotificationsPage> self(this);
    // A tap marks the record read, then opens the order behind an order card.
    auto tap = [self, held, p]() {
        if (!self)
            return;
        // Set in memory first. A record that has left the box is not saved, which would have no
        // place to go, and a failed save is logged without stopping the order from opening.
        held->isRead = true;
        if (held->isInBox() && !held->save().ok())
            Log::error(QStringLiteral("[Notifications] Marque de lecture non enregistrée"));
        if (!p.opensOrder)
            return;
        // The payload is read again at the tap, since the presentation keeps only the fields it
        // shows and not the order object.
        const std::optional<Json> order = orderDataForTap(tryParsePayload(held->payload));
        TableOrderNavigation::openFromNotification(self, p.isPaid, order, p.orderId, p.tabid, p.tableNumber, p.vtid, [](bool) {});
    };
    auto *card = new TintFrame(parent, tap);
    card->setObjectName(QStringLiteral("notificationCard"));
    card->setProperty("notificationId", record.id.value_or(QString()));
    // An unread one: a pale tint of its colour and a band of it on the left.
    card->setBase(ColorRole::Surface);
    // Decided when the card is made. A later change of the read state shows once the card is built
    // again.
    if (unread) {
        card->setFill(accent, 0.04);
        card->setLeftEdge(accent, 4);
    } else {
        card->setLeftEdge(ColorRole::Border, 1);
    }
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(12, 10, 8, 10);
    col->setSpacing(5);
    auto *top = new QHBoxLayout;
    TintBadge *icon = centreChip(p.icon, accent, desktop ? 20 : 18, 8, card, QString());
    icon->setContentsMargins(0, 0, 0, 0);
    icon->setFixedSize(desktop ? 40 : 36, desktop ? 40 : 36);
    icon->setAlignment(Qt::AlignCenter);
    top->addWidget(icon);
    QLabel *title = centreLabel(p.title, Style::Tone::Text, desktop ? 15 : 14, unread ? Style::Weight::Bold : Style::Weight::Medium,
                                card, QStringLiteral("notificationTitle"));
    title->setWordWrap(true);
    top->addWidget(title, 1);
    if (p.amount && !p.amount->isEmpty())
    {
        TintBadge *amount = centreChip(*p.amount, accent, 13, 8, card, QStringLiteral("notificationAmount"), TintBadge::Ground::Full);
        Style::setFont(amount, 13, Style::Weight::Bold);
        top->addWidget(amount);
    }
    auto *menuButton = new QToolButton(card);
    menuButton->setObjectName(QStringLiteral("notificationMenu"));
    menuButton->setText(QStringLiteral("⋮"));
    menuButton->setAutoRaise(true);
    // The button has no action of its own, so a press opens the menu without delay.
    menuButton->setPopupMode(QToolButton::InstantPopup);
    Style::setMenuButton(menuButton);
    Style::setFont(menuButton, 18);
    // setMenu() does not take ownership; as a child of the button, the menu is deleted with the
    // card.
    auto *menu = new QMenu(menuButton);
    QAction *remove = menu->addAction(QStringLiteral("✖ Supprimer"));
    remove->setObjectName(QStringLiteral("notificationDelete"));
    menuButton->setMenu(menu);
    // The removal can lead to a rebuild that destroys this card, and with it the menu that is
    // still sending the signal. Waiting one turn of the event loop avoids that.
    connect(remove, &QAction::triggered, this, [self, held] {
        // Once the menu has closed.
        QTimer::singleShot(0, self, [self, held] {
            // Checked again after the wait: the page may have closed or the record may already
            // have been removed elsewhere.
            if (!self || !held->isInBox())
                return;
            if (!held->remove().ok()) {
                Log::error(QStringLiteral("[Notifications] Suppression impossible"));
                return;
            }
            // Said once it is gone from the disk; refused there, it is back.
            WhenKept::then(
                self,
                [self] { showSnackBar(self, QStringLiteral("Notification supprimée"), SnackBar::Kind::Success, 2000); },
                [self] { self->rebuild(); });
        });
    });
    top->addWidget(menuButton, 0, Qt::AlignTop);
    col->addLayout(top);
    QLabel *subtitle = centreLabel(p.subtitle, Style::Tone::Secondary, 13, Style::Weight::Normal, card, QStringLiteral("notificationSubtitle"));
    subtitle->setWordWrap(true);
    col->addWidget(subtitle);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(6);
    // Appends to the row, so the calls below fix the order of the chips. Category and age are
    // shown on each card, the others only when the presentation has them.
    auto chip = [&](const QString &text, const Tint &tint, const QString &name) {
        chips->addWidget(centreChip(text, tint, 11, 8, card, name));
    };
    chip(p.category, accent, QStringLiteral("notificationCategory"));
    if (p.tableLabel)
        chip(QStringLiteral("⊓ ") + *p.tableLabel, AppTheme::hue(Hue::Teal, 600), QStringLiteral("notificationTable"));
    if (p.payment)
        chip(QStringLiteral("▭ ") + *p.payment, ColorRole::Accent, QStringLiteral("notificationPayment"));
    if (p.status)
        chip(QStringLiteral("✓ ") + *p.status, ColorRole::Income, QStringLiteral("notificationStatus"));
    chip(QStringLiteral("◷ ") + timeAgo(when, now), ColorRole::SecondaryText, QStringLiteral("notificationAge"));
    if (unread)
        chips->addWidget(centreChip(QStringLiteral("●"), accent, 10, 0, card, QStringLiteral("notificationDot"), TintBadge::Ground::None));
    chips->addStretch(1);
    col->addLayout(chips);

    if (p.opensOrder)
        col->addWidget(centreChip(p.isPaid ? QStringLiteral("▤ Appuyer pour voir le reçu") : QStringLiteral("▤ Appuyer pour ouvrir dans la vente"),
                                  accent, 12, 0, card, QStringLiteral("notificationHint"), TintBadge::Ground::None));
    if (!p.items.isEmpty()) {
        auto *box = new QFrame(card);
        box->setObjectName(QStringLiteral("notificationItems"));
        Style::setSurface(box, Style::Surface::Subtle);
        auto *itemsCol = new QVBoxLayout(box);
        itemsCol->setContentsMargins(10, 6, 10, 6);
        itemsCol->setSpacing(3);
        itemsCol->addWidget(centreLabel(QStringLiteral("Articles"), Style::Tone::Text, 12, Style::Weight::Bold, box));
        // At most four lines, which bounds the height of a card. An order of six items shows four
        // lines and "+ 2 autre(s) article(s)".
        for (int k = 0; k < qMin(4, int(p.items.size())); ++k) {
            const OrderItemLine &line = p.items[k];
            auto *row = new QHBoxLayout;
            TintBadge *quantity = centreChip(line.quantity + QStringLiteral("×"), accent, 12, 6, box, QStringLiteral("notificationItemQuantity"));
            Style::setFont(quantity, 12, Style::Weight::Bold);
            quantity->setContentsMargins(6, 1, 6, 1);
            row->addWidget(quantity);
            QLabel *name = centreLabel(line.name, Style::Tone::Text, 12, Style::Weight::Normal, box, QStringLiteral("notificationItemName"));
            row->addWidget(name, 1);
            // formatMoney() takes a JSON value, so the price text is wrapped as a JSON string. An
            // item without a price gets no label, and its name fills the row.
            if (line.price)
                row->addWidget(centreLabel(formatMoney(Json(JsonText::toStd(*line.price))), Style::Tone::Secondary, 12, Style::Weight::Normal, box,
                                           QStringLiteral("notificationItemPrice")));
            itemsCol->addLayout(row);
        }
        if (p.items.size() > 4)
        {
            QLabel *more = centreLabel(QStringLiteral("+ %1 autre(s) article(s)").arg(p.items.size() - 4), Style::Tone::Secondary, 12,
                                       Style::Weight::Normal, box, QStringLiteral("notificationItemsMore"));
            QFont italic = more->font();
            italic.setItalic(true);
            more->setFont(italic);
            itemsCol->addWidget(more);
        }
        col->addWidget(box);
    }
    if ((p.author && !p.author->isEmpty()) || (p.shopName && !p.shopName->isEmpty())) {
        QString line;
        // The separator is added only when an author comes first: both give "☺ Moi • ⌂ Boutique",
        // a shop alone gives "⌂ Boutique".
        if (p.author && !p.author->isEmpty())
            line = QStringLiteral("☺ ") + *p.author;
        if (p.shopName && !p.shopName->isEmpty())
            line += (line.isEmpty() ? QString() : QStringLiteral(" • ")) + QStringLiteral("⌂ ") + *p.shopName;
        QLabel *who = centreLabel(line, Style::Tone::Secondary, 12, Style::Weight::Normal, card, QStringLiteral("notificationAuthor"));
        col->addWidget(who);
    }

    return card;
}

// Works on the whole box, whatever the filter shows. The marks are set on the records first and
// then written with a single putAll(), rather than with one save for each record.
void NotificationsPage::markAllAsRead()
{
    auto box = Boxes::getNotifications();
    if (!box.ok())
        return;
    QList<std::pair<StoreKey, std::shared_ptr<AllNotification>>> changed;
    for (const auto &[key, record] : box.value().toMap()) {
        if (!record || record->isRead || centreHidden(*record))
            continue;
        record->isRead = true;
        changed.append({key, record});
    }
    // With nothing to mark there is no write and no rebuild.
    if (changed.isEmpty())
        return;
    if (!box.value().putAll(changed).ok())
        Log::error(QStringLiteral("[Notifications] Marques de lecture non enregistrées"));
    // Runs at once, so the unread count and the cards follow without waiting for the index signal.
    rebuild();
}

// The content is made without a parent and handed to ModalDialog::open() at the end. Its buttons
// find the layer around it only when clicked, as it does not exist yet while the handlers are
// connected.
void NotificationsPage::showDeleteAllDialog()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("notificationsDeleteAllDialog"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 16);
    auto *header = new TintFrame(content);
    header->setObjectName(QStringLiteral("deleteAllHeader"));
    header->setFill(ColorRole::Expense);
    header->setRadius(0);
    auto *headerCol = new QVBoxLayout(header);
    headerCol->setContentsMargins(20, 16, 20, 16);
    headerCol->addWidget(centreLabel(QStringLiteral("⌫  Supprimer toutes les notifications"), Style::Tone::OnPrimary, 17,
                                     Style::Weight::Bold, header));
    headerCol->addWidget(centreLabel(QStringLiteral("Cette action est irréversible"), Style::Tone::OnPrimary, 13, Style::Weight::Normal, header));
    col->addWidget(header);
    auto *body = new QVBoxLayout;
    body->setContentsMargins(20, 12, 20, 4);
    QLabel *ask = centreLabel(QStringLiteral("⚠ Êtes-vous sûr de vouloir supprimer toutes les notifications ?"), Style::Tone::Text, 14, Style::Weight::Bold, content);
    ask->setWordWrap(true);
    body->addWidget(ask);
    QLabel *more = centreLabel(QStringLiteral("Cette action supprimera définitivement toutes vos notifications."), Style::Tone::Secondary, 13, Style::Weight::Normal, content);
    more->setWordWrap(true);
    body->addWidget(more);
    col->addLayout(body);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 8, 20, 0);
    auto *cancel = Style::button(QStringLiteral("Annuler"), Style::Button::Outlined, content);
    cancel->setObjectName(QStringLiteral("notificationsDeleteAllCancel"));
    auto *confirm = Style::button(QStringLiteral("✖ Supprimer"), Style::Button::Danger, content);
    confirm->setObjectName(QStringLiteral("notificationsDeleteAllConfirm"));
    buttons->addWidget(cancel, 1);
    buttons->addWidget(confirm, 1);
    col->addLayout(buttons);
    // The content is the context here, so the connection ends with the dialog.
    connect(cancel, &QPushButton::clicked, content, [content] {
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done();
    });
    // The page is the context, because the work goes on after the dialog has closed.
    connect(confirm, &QPushButton::clicked, this, [this, content] {
        auto box = Boxes::getNotifications();
        // Taken before clear(), after which the number for the message would be lost.
        const int count = box.ok() ? int(box.value().length()) : 0;
        // The content is not used after this, since closing the layer may destroy it.
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done();
        if (box.ok() && !box.value().clear().ok())
            Log::error(QStringLiteral("[Notifications] La boîte des notifications n'a pas pu être vidée"));
        rebuild();
        // A second pass reads the index again, for changes that reach it after the first one.
        QTimer::singleShot(100, this, [this] { rebuild(); });
        // The suffix is used twice in the message: 1 gives "1 notification supprimée", 3 gives "3
        // notifications supprimées". A count of 0 takes the sentence without a number.
        const QString s = count >= 2 ? QStringLiteral("s") : QString();
        showSnackBar(this, count == 0 ? QStringLiteral("✓ Toutes les notifications ont été supprimées")
                                      : QStringLiteral("✓ %1 notification%2 supprimée%2").arg(count).arg(s),
                     SnackBar::Kind::Success, 3000);
    });
    ModalDialog::open(this, content);
}

// Runs in steps with a wait of 500 ms before the test and 300 ms before its result. The user can
// leave the page during either wait, so each step checks that it is still shown before it goes on.
void NotificationsPage::testNotification()
{
    showSnackBar(this, QStringLiteral("Envoi de la notification de test..."), SnackBar::Kind::Info, 2000);
    QPointer<NotificationsPage> self(this);
    QTimer::singleShot(500, this, [self] {
        if (!StillShown::isShown(self.data()))
            return;
        const bool ok = NotificationService::instance().testNotification();
        QTimer::singleShot(300, self, [self, ok] {
            if (!StillShown::isShown(self.data()))
                return;
            if (ok) {
                showSnackBar(self, QStringLiteral("Notification de test envoyée ! Vérifiez votre barre de notifications et la bannière en haut de l'écran."),
                             SnackBar::Kind::Success, 4000);
                return;
            }
            // 24 * 3600 * 1000 is 86,400,000 ms, one day, which still fits a 32-bit int. The
            // warning so stays long enough for its settings button to be used.
            SnackBar *bar = showSnackBar(self, QStringLiteral("La notification n'a pas pu être envoyée. Vérifiez les permissions dans les paramètres."),
                                         SnackBar::Kind::Warning, 24 * 3600 * 1000);
            // The action is added only if a bar was returned. It captures nothing of the page, so
            // it does not depend on the page still being there.
            if (bar)
                bar->setAction(QStringLiteral("Paramètres"), [] { NotificationService::instance().openNotificationSettings(); });
        });
    });
}
