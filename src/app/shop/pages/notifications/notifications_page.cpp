#include "shop/pages/notifications/notifications_page.h"

#include "common/app_theme.h"
#include "common/platform_adaptive.h"
#include "features/restaurant/orders/table_order_navigation.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "services/notifications/notification_service.h"
#include "services/notifications/notification_tap_targets.h"
#include "shop/pages/notifications/notification_index.h"
#include "shop/pages/notifications/notification_presentation.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/tap_frame.h"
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
constexpr int centreDayHeight = 30;

QLabel *centreLabel(const QString &text, const QString &style, QWidget *parent, const QString &name = QString())
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(style);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

QString centreSignature(const AllNotification &n)
{
    const QChar sep(0x1f);
    return n.title.value_or(QString()) + sep + n.message.value_or(QString()) + sep + n.date.value_or(QString()) + sep
           + n.event.value_or(QString()) + sep + n.payload.value_or(QString());
}

bool centreHidden(const AllNotification &n)
{
    return n.event.value_or(QString()).toLower() == QLatin1String("shop_auto_joined");
}

// One item of the list: a day's chip or a notification's card.
struct CentreItem {
    bool day = false;
    QString label;      // of a day
    StoreKey key{0u};   // of a card
    QString heightKey;  // of a card: its key and read state
};

struct CentreCached {
    QString signature;
    Presentation presentation;
};

} // namespace

class NotificationsPageState
{
public:
    QString filter = QStringLiteral("all");
    QList<CentreItem> items;
    int shown = 0;
    // Presentations by store key, kept while the record's content is the same.
    QHash<QString, CentreCached> cache;
    Lookups lookups;
    bool lookupsValid = false;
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

// A tapped notification that is not a table order opens the centre.
const bool notificationCentreTapInstalled = [] {
    NotificationTapTargets::setCentre([] { return new NotificationsPage; });
    return true;
}();

} // namespace

NotificationsPage::NotificationsPage(QWidget *parent) : QWidget(parent), m_state(std::make_unique<NotificationsPageState>())
{
    setObjectName(QStringLiteral("notificationsPage"));
    build();
    rebuild();
    connect(&NotificationIndex::instance(), &RecordIndexBase::changed, this, &NotificationsPage::scheduleRebuild);
    auto forgetLookups = [this] {
        m_state->lookupsValid = false;
        m_state->cache.clear();
        scheduleRebuild();
    };
    if (auto users = Boxes::getUsers(); users.ok() && users.value().box())
        connect(users.value().box(), &Box::changed, this, forgetLookups);
    if (auto tabs = Boxes::getVentabs(); tabs.ok() && tabs.value().box())
        connect(tabs.value().box(), &Box::changed, this, forgetLookups);
}

NotificationsPage::~NotificationsPage() = default;

QString NotificationsPage::filter() const
{
    return m_state->filter;
}

int NotificationsPage::builtCardCount() const
{
    return int(m_state->list->visibleCards().size());
}

int NotificationsPage::shownCount() const
{
    return m_state->shown;
}

void NotificationsPage::build()
{
    NotificationsPageState &s = *m_state;
    const bool desktop = PlatformAdaptive::isDesktop(this);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#notificationsPage { background: #F5F6FA; }"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QList<QColor> brand = AppTheme::primaryColors();
    const QColor c1 = brand.value(0, AppTheme::primaryColor());
    const QColor c2 = brand.value(1, c1);

    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("notificationsBar"));
    bar->setStyleSheet(QStringLiteral("#notificationsBar { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2); }"
                                      "#notificationsBar QLabel { color: white; }"
                                      "#notificationsBar QPushButton { color: white; background: rgba(255,255,255,40); border: none;"
                                      " border-radius: 18px; font-size: 16px; }")
                           .arg(c1.name(), c2.name()));
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 10, 12, 10);
    auto *back = new QPushButton(QStringLiteral("←"), bar);
    back->setObjectName(QStringLiteral("notificationsBackButton"));
    back->setFixedSize(36, 36);
    connect(back, &QPushButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::of(this))
            navigator->pop();
    });
    barRow->addWidget(back);
    barRow->addWidget(centreLabel(QStringLiteral("✉"), QStringLiteral("font-size: %1px;").arg(desktop ? 24 : 20), bar));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(centreLabel(QStringLiteral("Notifications"), QStringLiteral("font-size: %1px; font-weight: bold;").arg(desktop ? 20 : 18), bar,
                                  QStringLiteral("notificationsTitle")));
    s.unread = centreLabel(QString(), QStringLiteral("font-size: 12px; color: rgba(255,255,255,210);"), bar, QStringLiteral("notificationsUnread"));
    titles->addWidget(s.unread);
    barRow->addLayout(titles, 1);
    auto action = [&](const QString &glyph, const QString &tip, const QString &name) {
        auto *b = new QPushButton(glyph, bar);
        b->setObjectName(name);
        b->setToolTip(tip);
        b->setFixedSize(36, 36);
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
        auto *chip = new QPushButton(QString::fromUtf8(label), this);
        const QString filterKey = QString::fromLatin1(key);
        chip->setObjectName(QStringLiteral("notificationsFilter_") + filterKey);
        chip->setProperty("filter", filterKey);
        connect(chip, &QPushButton::clicked, this, [this, filterKey] { setFilter(filterKey); });
        s.chips << chip;
        filters->addWidget(chip, 1);
    }
    layout->addLayout(filters);

    s.empty = new QWidget(this);
    s.empty->setObjectName(QStringLiteral("notificationsEmpty"));
    auto *emptyColumn = new QVBoxLayout(s.empty);
    emptyColumn->setContentsMargins(0, 60, 0, 60);
    QLabel *bell = centreLabel(QStringLiteral("✉"), QStringLiteral("font-size: 48px; background: %1; border-radius: 50px;")
                                                        .arg(AppTheme::primaryColorWithOpacity(0.1).name(QColor::HexArgb)),
                               s.empty);
    bell->setFixedSize(100, 100);
    bell->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(bell, 0, Qt::AlignHCenter);
    QLabel *emptyTitle = centreLabel(QStringLiteral("Aucune notification"), QStringLiteral("font-size: 18px; font-weight: bold; color: #424242;"),
                                     s.empty, QStringLiteral("notificationsEmptyTitle"));
    emptyTitle->setAlignment(Qt::AlignCenter);
    s.emptyText = centreLabel(QString(), QStringLiteral("font-size: 14px; color: #757575;"), s.empty, QStringLiteral("notificationsEmptyText"));
    s.emptyText->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyTitle);
    emptyColumn->addWidget(s.emptyText);
    emptyColumn->addStretch(1);
    layout->addWidget(s.empty, 1);

    s.list = new VirtualCardGrid([this](int index, QWidget *parent) { return makeItem(index, parent); }, this);
    s.list->setObjectName(QStringLiteral("notificationsScroll"));
    s.list->setStyleSheet(QStringLiteral("#notificationsScroll, #notificationsScroll > QWidget { background: #F5F6FA; }"));
    s.list->setShape(1, 10, 1.0, centreCardEstimate, 16);
    s.heights = std::make_unique<MeasuredHeights>(s.list, centreCardEstimate);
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

void NotificationsPage::scheduleRebuild()
{
    if (m_state->rebuildQueued)
        return;
    m_state->rebuildQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_state->rebuildQueued = false;
        rebuild();
    });
}

void NotificationsPage::setFilter(const QString &filter)
{
    m_state->filter = filter;
    rebuild();
}

void NotificationsPage::rebuild()
{
    NotificationsPageState &s = *m_state;
    NotificationIndex &index = NotificationIndex::instance();
    auto box = Boxes::getNotifications();
    const int total = box.ok() ? int(box.value().length()) : 0;
    const int unread = index.unreadCount();
    s.unread->setVisible(unread > 0);
    s.unread->setText(QStringLiteral("%1 non lue%2").arg(unread).arg(unread >= 2 ? QStringLiteral("s") : QString()));
    s.markAll->setVisible(unread > 0);
    s.deleteAll->setVisible(total > 0);
    const QList<QColor> brand = AppTheme::primaryColors();
    const QColor c1 = brand.value(0, AppTheme::primaryColor());
    const QColor c2 = brand.value(1, c1);
    for (QPushButton *chip : s.chips) {
        const bool current = chip->property("filter").toString() == s.filter;
        chip->setStyleSheet(current ? QStringLiteral("QPushButton { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2);"
                                                     " color: white; font-weight: bold; border: none; border-radius: 16px; padding: 8px; }")
                                          .arg(c1.name(), c2.name())
                                    : QStringLiteral("QPushButton { background: #EEEEEE; color: #616161; border: 1px solid #BDBDBD;"
                                                     " border-radius: 16px; padding: 8px; }"));
    }
    if (!s.lookupsValid) {
        s.lookups = Lookups::fromIndexes();
        s.lookupsValid = true;
    }

    // The day groups, in the order their first notification comes; a date
    // that does not read counts as now.
    const bool onlyUnread = s.filter == QLatin1String("unread");
    const bool onlyRead = s.filter == QLatin1String("read");
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 today = now.date().toJulianDay();
    QList<std::pair<qint64, std::vector<StoreKey>>> groups;
    QHash<qint64, int> groupOf;
    s.shown = 0;
    for (const StoreKey &key : index.newestFirst()) {
        const NotificationIndexEntry *entry = index.entry(key);
        if ((onlyUnread && entry->read) || (onlyRead && !entry->read))
            continue;
        ++s.shown;
        const qint64 day = entry->when ? entry->day : today;
        auto at = groupOf.constFind(day);
        if (at == groupOf.constEnd()) {
            at = groupOf.insert(day, int(groups.size()));
            groups.emplaceBack(day, std::vector<StoreKey>());
        }
        groups[*at].second.push_back(key);
    }
    s.items.clear();
    s.items.reserve(s.shown + groups.size());
    for (const auto &[day, keys] : groups) {
        CentreItem chip;
        chip.day = true;
        chip.label = dayLabel(QDateTime(QDate::fromJulianDay(day), QTime(12, 0)), now);
        s.items.append(chip);
        for (const StoreKey &key : keys) {
            CentreItem card;
            card.key = key;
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
    s.list->setCount(int(s.items.size()));
}

QWidget *NotificationsPage::makeItem(int index, QWidget *parent)
{
    NotificationsPageState &s = *m_state;
    if (index < 0 || index >= s.items.size())
        return new QWidget(parent);
    const CentreItem &item = s.items[index];
    if (item.day) {
        auto *row = new QWidget(parent);
        auto *chipRow = new QHBoxLayout(row);
        chipRow->setContentsMargins(0, index > 0 ? 10 : 0, 0, 0);
        chipRow->addWidget(centreLabel(item.label, QStringLiteral("font-size: 12px; font-weight: bold; color: white; background: %1; border-radius: 10px;"
                                                                  " padding: 3px 10px;")
                                                       .arg(AppTheme::primaryColor().name()),
                                       row, QStringLiteral("notificationsDay")),
                           0, Qt::AlignBottom);
        chipRow->addStretch(1);
        return row;
    }
    auto box = Boxes::getNotifications();
    const std::shared_ptr<AllNotification> held = box.ok() ? box.value().get(item.key) : nullptr;
    if (!held)
        return new QWidget(parent);
    QWidget *card = notificationCard(held, parent);
    s.heights->measure(item.heightKey, card);
    return card;
}

QWidget *NotificationsPage::notificationCard(const std::shared_ptr<AllNotification> &held, QWidget *parent)
{
    NotificationsPageState &s = *m_state;
    const AllNotification &record = *held;
    const QDateTime now = QDateTime::currentDateTime();
    const bool desktop = PlatformAdaptive::isDesktop(this);
    const QDateTime when = readDate(record.date).value_or(now);
    const QString key = record.key() ? record.key()->toString() : QString();
    const QString signature = centreSignature(record);
    auto cached = s.cache.constFind(key);
    if (cached == s.cache.constEnd() || cached->signature != signature)
        cached = s.cache.insert(key, {signature, buildPresentation(record, s.lookups)});
    const Presentation p = cached->presentation;
    const QColor accent = p.color;
    const bool unread = !record.isRead;

    QPointer<NotificationsPage> self(this);
    // A tap marks the record read, then opens the order behind an order card.
    auto tap = [self, held, p]() {
        if (!self)
            return;
        held->isRead = true;
        if (held->isInBox() && !held->save().ok())
            Log::error(QStringLiteral("[Notifications] Marque de lecture non enregistrée"));
        if (!p.opensOrder)
            return;
        const std::optional<Json> order = orderDataForTap(tryParsePayload(held->payload));
        TableOrderNavigation::openFromNotification(self, p.isPaid, order, p.orderId, p.tabid, p.tableNumber, p.vtid, [](bool) {});
    };
    auto *card = new TapFrame(tap, parent);
    card->setObjectName(QStringLiteral("notificationCard"));
    card->setProperty("notificationId", record.id.value_or(QString()));
    QColor tint = accent;
    tint.setAlphaF(0.04f);
    card->setStyleSheet(unread ? QStringLiteral("#notificationCard { background: %1; border-left: 4px solid %2; border-radius: 12px; }")
                                     .arg(tint.name(QColor::HexArgb), accent.name())
                               : QStringLiteral("#notificationCard { background: white; border-left: 1px solid #E0E0E0; border-radius: 12px; }"));
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(12, 10, 8, 10);
    col->setSpacing(5);
    auto *top = new QHBoxLayout;
    QColor iconTint = accent;
    iconTint.setAlphaF(0.14f);
    QLabel *icon = centreLabel(p.icon, QStringLiteral("font-size: %1px; background: %2; border-radius: 8px;").arg(desktop ? 20 : 18).arg(iconTint.name(QColor::HexArgb)), card);
    icon->setFixedSize(desktop ? 40 : 36, desktop ? 40 : 36);
    icon->setAlignment(Qt::AlignCenter);
    top->addWidget(icon);
    QLabel *title = centreLabel(p.title, QStringLiteral("font-size: %1px; color: #212121; font-weight: %2;").arg(desktop ? 15 : 14).arg(unread ? 700 : 600),
                                card, QStringLiteral("notificationTitle"));
    title->setWordWrap(true);
    top->addWidget(title, 1);
    if (p.amount && !p.amount->isEmpty())
        top->addWidget(centreLabel(*p.amount, QStringLiteral("font-size: 13px; font-weight: bold; color: white; background: %1; border-radius: 8px; padding: 2px 8px;")
                                                  .arg(accent.name()),
                                   card, QStringLiteral("notificationAmount")));
    auto *menuButton = new QToolButton(card);
    menuButton->setObjectName(QStringLiteral("notificationMenu"));
    menuButton->setText(QStringLiteral("⋮"));
    menuButton->setAutoRaise(true);
    menuButton->setPopupMode(QToolButton::InstantPopup);
    menuButton->setStyleSheet(QStringLiteral("QToolButton { border: none; font-size: 18px; } QToolButton::menu-indicator { image: none; width: 0; }"));
    auto *menu = new QMenu(menuButton);
    QAction *remove = menu->addAction(QStringLiteral("✖ Supprimer"));
    remove->setObjectName(QStringLiteral("notificationDelete"));
    menuButton->setMenu(menu);
    connect(remove, &QAction::triggered, this, [self, held] {
        // Once the menu has closed.
        QTimer::singleShot(0, self, [self, held] {
            if (!self || !held->isInBox())
                return;
            if (!held->remove().ok())
                Log::error(QStringLiteral("[Notifications] Suppression impossible"));
            showSnackBar(self, QStringLiteral("Notification supprimée"), SnackBar::Kind::Success, 2000);
        });
    });
    top->addWidget(menuButton, 0, Qt::AlignTop);
    col->addLayout(top);
    QLabel *subtitle = centreLabel(p.subtitle, QStringLiteral("font-size: 13px; color: #616161;"), card, QStringLiteral("notificationSubtitle"));
    subtitle->setWordWrap(true);
    col->addWidget(subtitle);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(6);
    auto chip = [&](const QString &text, const QColor &color, const QString &name) {
        QColor bg = color;
        bg.setAlphaF(0.12f);
        chips->addWidget(centreLabel(text, QStringLiteral("font-size: 11px; color: %1; background: %2; border-radius: 8px; padding: 2px 8px;")
                                               .arg(color.name(), bg.name(QColor::HexArgb)),
                                     card, name));
    };
    chip(p.category, accent, QStringLiteral("notificationCategory"));
    if (p.tableLabel)
        chip(QStringLiteral("⊓ ") + *p.tableLabel, QColor(0x00, 0x89, 0x7B), QStringLiteral("notificationTable"));
    if (p.payment)
        chip(QStringLiteral("▭ ") + *p.payment, AppTheme::primaryColor(), QStringLiteral("notificationPayment"));
    if (p.status)
        chip(QStringLiteral("✓ ") + *p.status, QColor(0x43, 0xA0, 0x47), QStringLiteral("notificationStatus"));
    chip(QStringLiteral("◷ ") + timeAgo(when, now), QColor(0x75, 0x75, 0x75), QStringLiteral("notificationAge"));
    if (unread)
        chips->addWidget(centreLabel(QStringLiteral("●"), QStringLiteral("font-size: 10px; color: %1;").arg(accent.name()), card, QStringLiteral("notificationDot")));
    chips->addStretch(1);
    col->addLayout(chips);

    if (p.opensOrder)
        col->addWidget(centreLabel(p.isPaid ? QStringLiteral("▤ Appuyer pour voir le reçu") : QStringLiteral("▤ Appuyer pour ouvrir dans la vente"),
                                   QStringLiteral("font-size: 12px; color: %1;").arg(accent.name()), card, QStringLiteral("notificationHint")));
    if (!p.items.isEmpty()) {
        auto *box = new QFrame(card);
        box->setObjectName(QStringLiteral("notificationItems"));
        box->setStyleSheet(QStringLiteral("#notificationItems { background: #FAFAFA; border-radius: 8px; }"));
        auto *itemsCol = new QVBoxLayout(box);
        itemsCol->setContentsMargins(10, 6, 10, 6);
        itemsCol->setSpacing(3);
        itemsCol->addWidget(centreLabel(QStringLiteral("Articles"), QStringLiteral("font-size: 12px; font-weight: bold; color: #424242;"), box));
        for (int k = 0; k < qMin(4, int(p.items.size())); ++k) {
            const OrderItemLine &line = p.items[k];
            auto *row = new QHBoxLayout;
            row->addWidget(centreLabel(line.quantity + QStringLiteral("×"), QStringLiteral("font-size: 12px; font-weight: bold; color: %1; background: %2; border-radius: 6px; padding: 1px 6px;")
                                                                                .arg(accent.name(), iconTint.name(QColor::HexArgb)),
                                       box, QStringLiteral("notificationItemQuantity")));
            QLabel *name = centreLabel(line.name, QStringLiteral("font-size: 12px; color: #424242;"), box, QStringLiteral("notificationItemName"));
            row->addWidget(name, 1);
            if (line.price)
                row->addWidget(centreLabel(formatMoney(Json(JsonText::toStd(*line.price))), QStringLiteral("font-size: 12px; color: #616161;"), box,
                                           QStringLiteral("notificationItemPrice")));
            itemsCol->addLayout(row);
        }
        if (p.items.size() > 4)
            itemsCol->addWidget(centreLabel(QStringLiteral("+ %1 autre(s) article(s)").arg(p.items.size() - 4),
                                            QStringLiteral("font-size: 12px; font-style: italic; color: #757575;"), box, QStringLiteral("notificationItemsMore")));
        col->addWidget(box);
    }
    if ((p.author && !p.author->isEmpty()) || (p.shopName && !p.shopName->isEmpty())) {
        QString line;
        if (p.author && !p.author->isEmpty())
            line = QStringLiteral("☺ ") + *p.author;
        if (p.shopName && !p.shopName->isEmpty())
            line += (line.isEmpty() ? QString() : QStringLiteral(" • ")) + QStringLiteral("⌂ ") + *p.shopName;
        QLabel *who = centreLabel(line, QStringLiteral("font-size: 12px; color: #757575;"), card, QStringLiteral("notificationAuthor"));
        col->addWidget(who);
    }

    return card;
}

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
    if (changed.isEmpty())
        return;
    if (!box.value().putAll(changed).ok())
        Log::error(QStringLiteral("[Notifications] Marques de lecture non enregistrées"));
    rebuild();
}

void NotificationsPage::showDeleteAllDialog()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("notificationsDeleteAllDialog"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 16);
    auto *header = new QFrame(content);
    header->setObjectName(QStringLiteral("deleteAllHeader"));
    header->setStyleSheet(QStringLiteral("#deleteAllHeader { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #E53935, stop:1 #EF5350); }"
                                         "#deleteAllHeader QLabel { color: white; }"));
    auto *headerCol = new QVBoxLayout(header);
    headerCol->setContentsMargins(20, 16, 20, 16);
    headerCol->addWidget(centreLabel(QStringLiteral("⌫  Supprimer toutes les notifications"), QStringLiteral("font-size: 17px; font-weight: bold;"), header));
    headerCol->addWidget(centreLabel(QStringLiteral("Cette action est irréversible"), QStringLiteral("font-size: 13px;"), header));
    col->addWidget(header);
    auto *body = new QVBoxLayout;
    body->setContentsMargins(20, 12, 20, 4);
    QLabel *ask = centreLabel(QStringLiteral("⚠ Êtes-vous sûr de vouloir supprimer toutes les notifications ?"), QStringLiteral("font-size: 14px; font-weight: bold; color: #424242;"), content);
    ask->setWordWrap(true);
    body->addWidget(ask);
    QLabel *more = centreLabel(QStringLiteral("Cette action supprimera définitivement toutes vos notifications."), QStringLiteral("font-size: 13px; color: #757575;"), content);
    more->setWordWrap(true);
    body->addWidget(more);
    col->addLayout(body);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 8, 20, 0);
    auto *cancel = new QPushButton(QStringLiteral("Annuler"), content);
    cancel->setObjectName(QStringLiteral("notificationsDeleteAllCancel"));
    auto *confirm = new QPushButton(QStringLiteral("✖ Supprimer"), content);
    confirm->setObjectName(QStringLiteral("notificationsDeleteAllConfirm"));
    confirm->setStyleSheet(QStringLiteral("QPushButton { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #E53935, stop:1 #EF5350); color: white;"
                                          " border: none; border-radius: 10px; padding: 10px 18px; font-weight: bold; }"));
    buttons->addWidget(cancel, 1);
    buttons->addWidget(confirm, 1);
    col->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, content, [content] {
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done();
    });
    connect(confirm, &QPushButton::clicked, this, [this, content] {
        auto box = Boxes::getNotifications();
        const int count = box.ok() ? int(box.value().length()) : 0;
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done();
        if (box.ok() && !box.value().clear().ok())
            Log::error(QStringLiteral("[Notifications] La boîte des notifications n'a pas pu être vidée"));
        rebuild();
        QTimer::singleShot(100, this, [this] { rebuild(); });
        const QString s = count >= 2 ? QStringLiteral("s") : QString();
        showSnackBar(this, count == 0 ? QStringLiteral("✓ Toutes les notifications ont été supprimées")
                                      : QStringLiteral("✓ %1 notification%2 supprimée%2").arg(count).arg(s),
                     SnackBar::Kind::Success, 3000);
    });
    ModalDialog::open(this, content);
}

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
            SnackBar *bar = showSnackBar(self, QStringLiteral("La notification n'a pas pu être envoyée. Vérifiez les permissions dans les paramètres."),
                                         SnackBar::Kind::Warning, 24 * 3600 * 1000);
            if (bar)
                bar->setAction(QStringLiteral("Paramètres"), [] { NotificationService::instance().openNotificationSettings(); });
        });
    });
}
