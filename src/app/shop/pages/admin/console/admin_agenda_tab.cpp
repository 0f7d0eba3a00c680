/*
 * Builds the admin agenda page with three tabs: a month calendar with the picked day's
 * appointments, the notes, and the notifications. Provider changes rebuild the shop names and then
 * every view; store changes redraw just the appointments or just the notes. Taps on days move the
 * selection, while the add and edit buttons push a form route whose popped result is merged with
 * the edited record and handed to the store. The store's change signals then bring the saved data
 * back on screen. All of it shares one state object, which must have its widgets built before any
 * refresh runs.
 */
#include "shop/pages/admin/console/admin_agenda_tab.h"

#include "common/session/session.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/notifications/admin_notification_json.h"
#include "shop/pages/admin/console/admin_agenda_store.h"
#include "shop/pages/admin/console/admin_form_parts.h"
#include "shop/pages/admin/console/admin_notifications_tab.h"
#include "shop/pages/admin/console/console_widgets.h"
#include "shop/pages/admin/console/event_form_page.h"
#include "shop/pages/admin/console/note_form_page.h"
#include "shop/pages/admin/console/super_admin_provider.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/clear_layout.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/platform_adaptive.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/tap_frame.h"
#include "ui/tint.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <array>

namespace AdminAgendaRules {

// Maps a grid cell to a day of the month, or 0 when the cell lies outside it. Qt numbers weekdays
// from Monday as 1 to Sunday as 7, so column 0 is Monday. For a month starting on a Wednesday (3),
// row 0 column 2 gives 0 + 2 - 3 + 2 = 1, and column 1 gives 0, a blank cell. A 31-day month
// starting on a Sunday ends at row 5 column 1, which is why the calendar needs six rows.
int dayInCell(const QDate &month, int row, int column)
{
    const QDate first(month.year(), month.month(), 1);
    const int n = 7 * row + column - first.dayOfWeek() + 2;
    return n >= 1 && n <= first.daysInMonth() ? n : 0;
}

// The match is exact and case-sensitive. Any other text, the empty one included, ends as blue, so
// a note with an unknown colour turns blue although a note without a colour is given green by its
// caller.
Hue cardHue(const QString &name)
{
    if (name == QLatin1String("red"))
        return Hue::Red;
    if (name == QLatin1String("green"))
        return Hue::Green;
    if (name == QLatin1String("orange"))
        return Hue::Orange;
    if (name == QLatin1String("purple"))
        return Hue::Purple;
    return Hue::Blue;
}

QColor cardColor(const QString &name)
{
    return AppTheme::hue(cardHue(name));
}

// Returns a fresh array, so callers keep a list that later provider changes don't touch. A null
// provider, absent stats or a "shops" value that isn't an array gives an empty array, never a null
// value.
Json shopList(const SuperAdminProvider *provider)
{
    Json shops = Json::array();
    if (!provider || !provider->state().stats || !provider->state().stats->is_object())
        return shops;
    const auto it = provider->state().stats->find("shops");
    if (it == provider->state().stats->end() || !it->is_array())
        return shops;
    // Entries that aren't objects are dropped here, so the code that reads names and ids by key
    // can count on objects.
    for (const Json &shop : *it) {
        if (shop.is_object())
            shops.push_back(shop);
    }
    return shops;
}

// Gives the name handed to the forms and to the notifications tab; a missing provider and an empty
// user name both end in the same fallback.
QString authorName(const SuperAdminProvider *provider)
{
    const QString name = provider ? provider->state().userName : QString();
    return name.isEmpty() ? QStringLiteral("Utilisateur") : name;
}

} // namespace AdminAgendaRules

namespace {

QLabel *agendaTabLabel(const QString &text, Style::Tone tone, int pixels, Style::Weight weight = Style::Weight::Normal,
                       bool italic = false)
{
    QLabel *label = Style::label(text, tone, pixels, weight);
    if (italic) {
        // font() yields a copy, so the italic flag takes effect only once the font is set back on
        // the label. Doing this after Style::label keeps the size and weight chosen there.
        QFont font = label->font();
        font.setItalic(true);
        label->setFont(font);
    }
    return label;
}

} // namespace

// What the tab remembers between events. The raw widget pointers are filled by build() and belong
// to their Qt parents, so this object frees none of them.
class AdminAgendaTabState
{
public:
    // Provider and store are owned elsewhere. QPointer turns null when either is destroyed, so
    // each use tests it first and the tab then shows empty lists instead of reading freed memory.
    QPointer<SuperAdminProvider> provider;
    QPointer<AdminAgendaStore> store;
    QDate selectedDay = Clock::today();
    // Held as the first of the month. Moving by months from day 1 never has to shorten a date, as
    // going from 31 January to February would.
    QDate displayedMonth = QDate(Clock::today().year(), Clock::today().month(), 1);
    // The filtered copy from the last refreshShops(), given to each form when it opens; a form
    // already open isn't updated from here.
    Json shops = Json::array();
    // Shop id -> name, built once per shop-list change.
    QHash<QString, QString> eventShopNames; // exact `id` (else `shopid`) -> `nom`
    // Kept apart from the event names because the rules differ: here ids are trimmed, both id keys
    // count, and other name fields may stand in for a missing "nom".
    QHash<QString, QString> noteShopNames;  // trimmed id or shopid -> first non-empty name

    QTabWidget *tabs = nullptr;
    QLabel *monthTitle = nullptr;
    QGridLayout *grid = nullptr;
    QLabel *dayTitle = nullptr;
    QVBoxLayout *dayList = nullptr;
    QVBoxLayout *noteList = nullptr;
    QScrollArea *noteScroll = nullptr;
    // How many of the store's notes have a card, counted from the front. It is also the index of
    // the next note to add, so it must go back to 0 whenever the cards are cleared.
    int notesShown = 0;
    AdminNotificationsTab *notifications = nullptr;
    // The cells of the month shown, by day of the month.
    std::array<QPointer<QWidget>, 32> dayCells{};
};

// The order matters: build() creates the widgets that the refreshes write to, and refreshShops()
// fills the name maps that the cards read in refreshAll(). Either pointer may be null; its signals
// are then simply not connected.
AdminAgendaTab::AdminAgendaTab(SuperAdminProvider *provider, AdminAgendaStore *store, QWidget *parent)
    : QWidget(parent), m_state(std::make_unique<AdminAgendaTabState>())
{
    m_state->provider = provider;
    m_state->store = store;
    build();
    refreshShops();
    refreshAll();
    if (provider) {
        // Shop names are copied into the cards as text, so a changed shop list shows only after
        // the cards are made again, hence the full refresh after the names.
        connect(provider, &SuperAdminProvider::stateChanged, this, [this] {
            refreshShops();
            refreshAll();
        });
    }
    if (store) {
        // New events can change both the dots in the calendar and the list below it, so both are
        // redrawn. The selected day and the month shown stay as they are.
        connect(store, &AdminAgendaStore::eventsChanged, this, [this] {
            refreshCalendar();
            refreshDayEvents();
        });
        connect(store, &AdminAgendaStore::notesChanged, this, [this] { refreshNotes(); });
    }
}

// Defined here, where AdminAgendaTabState is complete, because the unique_ptr needs the full type
// to delete it.
AdminAgendaTab::~AdminAgendaTab() = default;

QDate AdminAgendaTab::selectedDay() const { return m_state->selectedDay; }
QDate AdminAgendaTab::displayedMonth() const { return m_state->displayedMonth; }

void AdminAgendaTab::selectDay(const QDate &day)
{
    // Only the cells of the day left and of the day picked change look.
    const QDate before = m_state->selectedDay;
    // Must be set before the two repaints, because paintDayCell() compares its day with this
    // field. Painting first would leave the old cell highlighted and the new one plain.
    m_state->selectedDay = day;
    paintDayCell(before);
    paintDayCell(day);
    refreshDayEvents();
}

// Any day of the wanted month will do; it is brought back to the first. The selection is left
// alone, so the list below can go on showing a day of another month, and that day is highlighted
// again when its month returns.
void AdminAgendaTab::showMonth(const QDate &month)
{
    m_state->displayedMonth = QDate(month.year(), month.month(), 1);
    refreshCalendar();
}

// Creates the fixed frame once and stores the widgets that the refreshes fill. The month title,
// day title, day cells and cards stay empty here.
void AdminAgendaTab::build()
{
    AdminAgendaTabState &s = *m_state;
    setObjectName(QStringLiteral("AdminAgendaTab"));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    s.tabs = new QTabWidget;
    s.tabs->setObjectName(QStringLiteral("agendaTabs"));
    s.tabs->setDocumentMode(true);
    Style::setFont(s.tabs->tabBar(), 0, Style::Weight::Medium);
    page->addWidget(s.tabs);

    // Appointments.
    auto *eventsScroll = new QScrollArea;
    eventsScroll->setWidgetResizable(true);
    eventsScroll->setFrameShape(QFrame::NoFrame);
    auto *events = new QWidget;
    events->setObjectName(QStringLiteral("eventsTab"));
    auto *column = new QVBoxLayout(events);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(14);
    auto *addRow = new QHBoxLayout;
    addRow->addStretch();
    auto *add = Style::button(QStringLiteral("+  Ajouter un événement"), Style::Button::Primary);
    add->setObjectName(QStringLiteral("addEventButton"));
    connect(add, &QPushButton::clicked, this, &AdminAgendaTab::addEvent);
    addRow->addWidget(add);
    column->addLayout(addRow);

    auto *calendar = new Card;
    calendar->setObjectName(QStringLiteral("agendaCalendar"));
    auto *calendarColumn = new QVBoxLayout(calendar);
    calendarColumn->setContentsMargins(14, 12, 14, 14);
    auto *header = new QHBoxLayout;
    auto *previous = new QToolButton;
    previous->setObjectName(QStringLiteral("previousMonthButton"));
    previous->setText(QStringLiteral("‹"));
    previous->setAutoRaise(true);
    Style::setFont(previous, 22);
    // The month is read at click time from the shared state, so repeated clicks keep moving on.
    // From 1 January, addMonths(-1) gives 1 December of the year before.
    connect(previous, &QToolButton::clicked, this, [this] { showMonth(m_state->displayedMonth.addMonths(-1)); });
    auto *next = new QToolButton;
    next->setObjectName(QStringLiteral("nextMonthButton"));
    next->setText(QStringLiteral("›"));
    next->setAutoRaise(true);
    Style::setFont(next, 22);
    connect(next, &QToolButton::clicked, this, [this] { showMonth(m_state->displayedMonth.addMonths(1)); });
    s.monthTitle = agendaTabLabel(QString(), Style::Tone::Text, 17, Style::Weight::Bold);
    s.monthTitle->setObjectName(QStringLiteral("monthTitle"));
    s.monthTitle->setAlignment(Qt::AlignCenter);
    header->addWidget(previous);
    header->addWidget(s.monthTitle, 1);
    header->addWidget(next);
    calendarColumn->addLayout(header);
    s.grid = new QGridLayout;
    s.grid->setSpacing(4);
    // Monday comes first to match dayInCell(); changing the order of one without the other would
    // put days under the wrong names.
    const QStringList weekdays{QStringLiteral("Lun"), QStringLiteral("Mar"), QStringLiteral("Mer"), QStringLiteral("Jeu"),
                               QStringLiteral("Ven"), QStringLiteral("Sam"), QStringLiteral("Dim")};
    for (int c = 0; c < 7; ++c) {
        QLabel *name = agendaTabLabel(weekdays[c], Style::Tone::Hint, 12, Style::Weight::Medium);
        name->setAlignment(Qt::AlignCenter);
        // The names take grid row 0, which refreshCalendar() never clears; the day cells use rows
        // 1 to 6.
        s.grid->addWidget(name, 0, c);
    }
    calendarColumn->addLayout(s.grid);
    column->addWidget(calendar);

    s.dayTitle = agendaTabLabel(QString(), Style::Tone::Text, 16, Style::Weight::Bold);
    s.dayTitle->setObjectName(QStringLiteral("dayTitle"));
    column->addWidget(s.dayTitle);
    // The day's cards get a box and layout of their own, so that refreshDayEvents() can clear them
    // without touching the calendar and title in the same column.
    auto *dayBox = new QWidget;
    s.dayList = new QVBoxLayout(dayBox);
    s.dayList->setContentsMargins(0, 0, 0, 0);
    s.dayList->setSpacing(10);
    column->addWidget(dayBox);
    // Takes up the spare height, so the calendar and a short day list stay at the top of the tab.
    column->addStretch();
    eventsScroll->setWidget(events);
    s.tabs->addTab(eventsScroll, QStringLiteral("▦  Événements"));

    // Notes.
    auto *notes = new QWidget;
    notes->setObjectName(QStringLiteral("notesTab"));
    auto *notesColumn = new QVBoxLayout(notes);
    notesColumn->setContentsMargins(24, 16, 24, 0);
    auto *notesHeader = new QHBoxLayout;
    notesHeader->addWidget(agendaTabLabel(QStringLiteral("Mes notes"), Style::Tone::Text, 18, Style::Weight::Bold), 1);
    auto *newNote = Style::button(QStringLiteral("+  Nouvelle note"), Style::Button::Success);
    newNote->setObjectName(QStringLiteral("newNoteButton"));
    connect(newNote, &QPushButton::clicked, this, &AdminAgendaTab::addNote);
    notesHeader->addWidget(newNote);
    notesColumn->addLayout(notesHeader);
    s.noteScroll = new QScrollArea;
    s.noteScroll->setWidgetResizable(true);
    s.noteScroll->setFrameShape(QFrame::NoFrame);
    auto *noteBox = new QWidget;
    noteBox->setObjectName(QStringLiteral("noteList"));
    s.noteList = new QVBoxLayout(noteBox);
    s.noteList->setContentsMargins(0, 8, 0, 16);
    s.noteList->setSpacing(12);
    s.noteScroll->setWidget(noteBox);
    // Cards are made as the list scrolls near its end.
    connect(s.noteScroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        QScrollBar *bar = m_state->noteScroll->verticalScrollBar();
        // Starts 400 pixels before the end: with a maximum of 1000, reaching 600 adds a batch. The
        // added cards lengthen the list, so the threshold moves down and the next batch waits for
        // further scrolling. Once every note has a card, the call adds nothing.
        if (value >= bar->maximum() - 400)
            appendNoteCards();
    });
    notesColumn->addWidget(s.noteScroll, 1);
    s.tabs->addTab(notes, QStringLiteral("✎  Notes"));

    // The shop list is still empty at this point. The constructor calls refreshShops() right after
    // build(), which hands over the real list.
    s.notifications = new AdminNotificationsTab(s.shops, AdminAgendaRules::authorName(s.provider));
    s.tabs->addTab(s.notifications, QStringLiteral("⚑  Notifs"));
}

// Reads the provider's list again and rebuilds both name maps from nothing, so that shops no
// longer listed lose their names. It redraws no card itself; callers follow it with refreshAll().
void AdminAgendaTab::refreshShops()
{
    AdminAgendaTabState &s = *m_state;
    s.shops = AdminAgendaRules::shopList(s.provider);
    s.eventShopNames.clear();
    s.noteShopNames.clear();
    for (const Json &shop : s.shops) {
        // One id per shop for events, used untrimmed: "shopid" counts only when "id" holds
        // nothing. eventCard() looks names up with the event's text as it stands, so both sides
        // must keep the same form.
        const QString id = adminNoteHas(shop, "id") ? JsonText::textOf(shop, "id") : JsonText::textOf(shop, "shopid");
        // On a duplicate id the first shop with a name wins. A shop without "nom" isn't entered,
        // which leaves the place to a later shop with the same id.
        if (!s.eventShopNames.contains(id) && adminNoteHas(shop, "nom"))
            s.eventShopNames.insert(id, JsonText::textOf(shop, "nom"));
        QString name = JsonText::textOf(shop, "nom");
        if (name.isEmpty())
            name = JsonText::textOf(shop, "boutique");
        if (name.isEmpty())
            name = JsonText::textOf(shop, "name");
        // Without a name in any of the three fields the shop is left out, so a lookup reports it
        // as unknown and the note card can show the id instead of a blank.
        if (name.isEmpty())
            continue;
        // A note may refer to a shop by either id, so both lead to the same name. A shop with id "
        // 7 " and shopid "B7" is found under "7" and under "B7"; an id already taken by an earlier
        // shop stays with that one.
        for (const char *key : {"id", "shopid"}) {
            const QString key_id = JsonText::textOf(shop, key).trimmed();
            if (!key_id.isEmpty() && !s.noteShopNames.contains(key_id))
                s.noteShopNames.insert(key_id, name);
        }
    }
    if (s.notifications) {
        s.notifications->setShops(s.shops);
        s.notifications->setAuthor(AdminAgendaRules::authorName(s.provider));
    }
}

// Expects the shop names to be current, since the event and note cards look them up while being
// built.
void AdminAgendaTab::refreshAll()
{
    refreshCalendar();
    refreshDayEvents();
    refreshNotes();
}

// Replaces the 42 day cells for the displayed month and keeps the row of weekday names. Each new
// cell is painted here, so selection, today and dots need no second pass.
void AdminAgendaTab::refreshCalendar()
{
    AdminAgendaTabState &s = *m_state;
    const QLocale french(QLocale::French, QLocale::France);
    s.monthTitle->setText(french.toString(s.displayedMonth, QStringLiteral("MMMM yyyy")));
    // Old cells live on until their deferred deletion, so their guarded pointers would not be null
    // yet. Clearing the slots first keeps paintDayCell() from reaching a cell of the month being
    // left.
    s.dayCells.fill(nullptr);
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 7; ++c) {
            if (QLayoutItem *old = s.grid->itemAtPosition(r + 1, c)) {
                QWidget *w = old->widget();
                // Taking the item out and deleting it frees only the layout's entry; the widget
                // remains a child of the page and has to be disposed of separately.
                s.grid->removeItem(old);
                delete old;
                // The tapped cell may be running this redraw.
                if (w) {
                    // Deletion waits for the event loop, so without hiding, the old cell would
                    // stay visible under or beside the new one until then.
                    w->hide();
                    w->deleteLater();
                }
            }
            const int n = AdminAgendaRules::dayInCell(s.displayedMonth, r, c);
            if (n == 0) {
                // A blank of the same height holds the place, so rows that are partly or wholly
                // outside the month keep their height and the page doesn't jump between months.
                auto *empty = new QWidget;
                empty->setFixedHeight(44);
                s.grid->addWidget(empty, r + 1, c);
                continue;
            }
            const QDate day(s.displayedMonth.year(), s.displayedMonth.month(), n);
            // The lambda takes the date by value, since `day` is local to this pass of the loop
            // and the tap comes later.
            auto *cell = new TintFrame(nullptr, [this, day] { selectDay(day); });
            cell->setObjectName(QStringLiteral("dayCell_%1").arg(n));
            cell->setFixedHeight(44);
            cell->setRadius(10);
            cell->setBase(ColorRole::Surface);
            cell->setCursor(Qt::PointingHandCursor);
            auto *stack = new QVBoxLayout(cell);
            stack->setContentsMargins(0, 3, 0, 3);
            stack->setSpacing(1);
            QLabel *number = agendaTabLabel(QString::number(n), Style::Tone::Text, 14);
            number->setObjectName(QStringLiteral("dayNumber"));
            number->setAlignment(Qt::AlignCenter);
            stack->addWidget(number);
            auto *mark = new TintFrame;
            mark->setObjectName(QStringLiteral("dayDot"));
            mark->setFixedSize(6, 6);
            mark->setRadius(3);
            mark->setFill(ColorRole::Accent);
            QSizePolicy keep = mark->sizePolicy();
            // The dot keeps its space while hidden, so the numbers of days with and without events
            // stand at the same height.
            keep.setRetainSizeWhenHidden(true);
            mark->setSizePolicy(keep);
            stack->addWidget(mark, 0, Qt::AlignHCenter);
            // The cell must be in its slot before paintDayCell() runs, because that method finds
            // it there by day number. Its number and dot are already in its layout and so are its
            // children, which lets findChild() reach them.
            s.dayCells[std::size_t(n)] = cell;
            paintDayCell(day);
            s.grid->addWidget(cell, r + 1, c);
        }
    }
}

// Brings one cell in line with the selection, today's date and the store. A day outside the
// displayed month is ignored, which lets selectDay() pass the previous day even after the user has
// moved to another month.
void AdminAgendaTab::paintDayCell(const QDate &day)
{
    AdminAgendaTabState &s = *m_state;
    if (day.year() != s.displayedMonth.year() || day.month() != s.displayedMonth.month())
        return;
    // Slots are indexed directly by day, 1 to 31, hence the array of 32 with slot 0 unused. The
    // month check above also turns away an invalid date.
    QWidget *cell = s.dayCells[std::size_t(day.day())];
    if (!cell)
        return;
    const bool selected = day == s.selectedDay;
    const bool isToday = day == Clock::today();
    const bool dot = s.store && s.store->dayMap().has(day);
    cell->setProperty("selected", selected);
    cell->setProperty("today", isToday);
    cell->setProperty("hasDot", dot);
    // Picked: the brand's fill; today: a wash of it and a ring; else the card.
    if (auto *look = qobject_cast<TintFrame *>(cell)) {
        const Tint accent = selected ? ColorRole::Primary : ColorRole::Accent;
        // Being selected takes precedence over being today: today's cell, once picked, gets the
        // full fill and loses its ring. A plain day has opacity 0.0, which leaves the base colour
        // showing.
        look->setFill(accent, selected ? 1.0 : isToday ? 0.08 : 0.0);
        look->setBorder(isToday && !selected ? accent : Tint(), 1.0, 2);
    }
    if (auto *number = cell->findChild<QLabel *>(QStringLiteral("dayNumber"))) {
        Style::setTone(number, selected ? Style::Tone::OnPrimary : isToday ? Style::Tone::Accent : Style::Tone::Text);
        Style::setFont(number, 14, selected || isToday ? Style::Weight::Bold : Style::Weight::Normal);
    }
    if (auto *mark = cell->findChild<TintFrame *>(QStringLiteral("dayDot"))) {
        mark->setFill(selected ? ColorRole::OnPrimary : ColorRole::Accent);
        mark->setVisible(dot);
    }
}

// Rebuilds the title and the cards for the selected day. A missing store, a day unknown to the map
// and a day whose events are all gone show the same empty message.
void AdminAgendaTab::refreshDayEvents()
{
    AdminAgendaTabState &s = *m_state;
    const QLocale french(QLocale::French, QLocale::France);
    s.dayTitle->setText(QStringLiteral("▦  Événements du ") + french.toString(s.selectedDay, QStringLiteral("dd MMMM yyyy")));
    clearLayout(s.dayList);
    // Points into the store's own map, so it is used at once and not kept; each card copies what
    // it needs.
    const std::vector<Json> *events = s.store ? s.store->dayMap().eventsOn(s.selectedDay) : nullptr;
    if (!events || events->empty()) {
        auto *none = agendaTabLabel(QStringLiteral("⊘\nAucun événement ce jour"), Style::Tone::Hint, 14);
        none->setObjectName(QStringLiteral("noEventLabel"));
        none->setAlignment(Qt::AlignCenter);
        none->setContentsMargins(24, 24, 24, 24);
        s.dayList->addWidget(none);
        return;
    }
    for (const Json &event : *events)
        s.dayList->addWidget(eventCard(event, s.selectedDay));
}

// Makes one appointment card. `day` is the day it is listed under, passed on to editEvent() as a
// fallback date. Time, shop, author and description get a line only when they have text.
QWidget *AdminAgendaTab::eventCard(const Json &event, const QDate &day)
{
    const QString title = adminNoteHas(event, "title") ? JsonText::textOf(event, "title") : QStringLiteral("Sans titre");
    const QString time = JsonText::textOf(event, "time");
    const QString description = JsonText::textOf(event, "description");
    const Hue hue = AdminAgendaRules::cardHue(adminNoteHas(event, "color") ? JsonText::textOf(event, "color") : QStringLiteral("blue"));
    const QString author = JsonText::textOf(event, "author");
    QString shopName;
    // An id missing from the map gives an empty name, and the shop line is then left out. Note
    // cards differ: they show the id itself.
    if (adminNoteHas(event, "shopId"))
        shopName = m_state->eventShopNames.value(JsonText::textOf(event, "shopId"));

    auto *card = new TintFrame;
    card->setObjectName(QStringLiteral("eventCard"));
    card->setProperty("cardColor", AppTheme::hue(hue));
    card->setFill(hue, 0.08);
    card->setBase(ColorRole::Surface);
    card->setBorder(hue);
    card->setLeftEdge(hue, 5);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 10, 10, 12);
    column->setSpacing(5);
    auto *head = new QHBoxLayout;
    QLabel *titleLabel = agendaTabLabel(title, Style::Tone::Text, 15, Style::Weight::Bold);
    titleLabel->setObjectName(QStringLiteral("eventTitle"));
    titleLabel->setWordWrap(true);
    head->addWidget(titleLabel, 1);
    auto *edit = new QToolButton;
    edit->setObjectName(QStringLiteral("editEventButton"));
    edit->setText(QStringLiteral("✎"));
    edit->setToolTip(QStringLiteral("Modifier"));
    edit->setAutoRaise(true);
    Style::setTone(edit, Style::Tone::Secondary);
    Style::setFont(edit, 17);
    // The event is copied into the lambda, because a reload can replace the store's list while
    // this card is still on screen. The button is the sender, so the connection ends with the
    // card.
    connect(edit, &QToolButton::clicked, this, [this, event, day] { editEvent(event, day); });
    head->addWidget(edit);
    column->addLayout(head);
    if (!time.isEmpty())
        column->addWidget(agendaTabLabel(QStringLiteral("◷  ") + time, Style::Tone::Secondary, 13));
    if (!shopName.isEmpty()) {
        QLabel *shop = agendaTabLabel(QStringLiteral("⌂  ") + shopName, Style::Tone::Secondary, 13);
        shop->setObjectName(QStringLiteral("eventShop"));
        column->addWidget(shop);
    }
    if (!author.isEmpty())
        column->addWidget(agendaTabLabel(QStringLiteral("☺  Par ") + author, Style::Tone::Secondary, 13, Style::Weight::Normal, true));
    if (!description.isEmpty()) {
        QLabel *text = agendaTabLabel(description, Style::Tone::Text, 13);
        text->setWordWrap(true);
        column->addWidget(text);
    }
    return card;
}

// Starts the list over with its first batch; cards added by earlier scrolling are not made again
// until the user scrolls.
void AdminAgendaTab::refreshNotes()
{
    AdminAgendaTabState &s = *m_state;
    clearLayout(s.noteList);
    s.notesShown = 0;
    if (!s.store || s.store->notes().empty()) {
        auto *none = agendaTabLabel(QStringLiteral("✎\nAucune note\nCliquez sur \"Nouvelle note\" pour commencer"), Style::Tone::Hint, 14);
        none->setObjectName(QStringLiteral("noNoteLabel"));
        none->setAlignment(Qt::AlignCenter);
        none->setContentsMargins(40, 40, 40, 40);
        s.noteList->addWidget(none);
        return;
    }
    // The stretch goes in before any card, because appendNoteCards() inserts just ahead of the
    // last item and relies on that item being the stretch.
    s.noteList->addStretch();
    appendNoteCards();
}

// Adds the next batch and can be called at any time: with no store or no notes left it does
// nothing.
void AdminAgendaTab::appendNoteCards()
{
    AdminAgendaTabState &s = *m_state;
    if (!s.store)
        return;
    const auto &notes = s.store->notes();
    // The last batch is cut to what remains. With 30 cards shown, 33 notes and a batch larger than
    // 3, end is 33 and the loop adds notes 30 to 32.
    const int end = std::min<int>(int(notes.size()), s.notesShown + noteBatch);
    // count() - 1 is the position of the closing stretch, so each card lands after the previous
    // ones and the stretch stays last.
    for (int i = s.notesShown; i < end; ++i)
        s.noteList->insertWidget(s.noteList->count() - 1, noteCard(notes[std::size_t(i)]));
    s.notesShown = end;
}

// Looks for the name in two places: first the current session's shop, then the provider's list.
// Ids are compared trimmed, as they are stored in noteShopNames. A blank or unknown id gives
// nothing, and the caller picks the wording.
std::optional<QString> AdminAgendaTab::shopNameFor(const QString &shopId) const
{
    const QString id = shopId.trimmed();
    if (id.isEmpty())
        return std::nullopt;
    Preferences &prefs = Preferences::instance();
    const QString own = CurrentSession::shopId(prefs).value_or(QString()).trimmed();
    const QString boutique = CurrentSession::shopName(prefs).value_or(QString());
    // A matching id with no stored name doesn't end the search; the shop list may still have one.
    if (own == id && !boutique.isEmpty())
        return boutique;
    const auto it = m_state->noteShopNames.constFind(id);
    if (it != m_state->noteShopNames.constEnd())
        return it.value();
    return std::nullopt;
}

// Makes one note card: a tinted head, then the content and a shop band when there is something to
// put in them. The date line is left out when noteDate() finds none.
QWidget *AdminAgendaTab::noteCard(const Json &note)
{
    const QString title = adminNoteHas(note, "title") ? JsonText::textOf(note, "title") : QStringLiteral("Sans titre");
    const QString content = JsonText::textOf(note, "content");
    const std::optional<QDateTime> when = AdminAgenda::noteDate(note);
    const Hue hue = AdminAgendaRules::cardHue(adminNoteHas(note, "color") ? JsonText::textOf(note, "color") : QStringLiteral("green"));
    QString shopId = JsonText::textOf(note, "shopId");
    // Notes may carry the shop under either spelling of the key; "shopId" wins when both have
    // text.
    if (shopId.isEmpty())
        shopId = JsonText::textOf(note, "shopid");
    const QString author = JsonText::textOf(note, "author");

    auto *card = new TintFrame;
    card->setObjectName(QStringLiteral("noteCard"));
    card->setProperty("cardColor", AppTheme::hue(hue));
    card->setFill(ColorRole::Surface);
    card->setBorder(hue, 1.0, 1.5);
    card->setLeftEdge(hue, 5);
    auto *column = new QVBoxLayout(card);
    // Inside the border and the stripe.
    column->setContentsMargins(5, 2, 2, 2);
    column->setSpacing(0);
    auto *head = new TintFrame;
    head->setObjectName(QStringLiteral("noteHead"));
    head->setFill(hue, 0.10);
    head->setBase(ColorRole::Surface);
    head->setRadius(10);
    // Only the right corner is rounded, as the left side runs along the colour stripe. The shop
    // band does the same at the bottom.
    head->setRoundedCorners(TintFrame::TopRight);
    auto *headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(9, 8, 8, 10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    QLabel *titleLabel = agendaTabLabel(title, Style::Tone::Text, 15, Style::Weight::Bold);
    titleLabel->setObjectName(QStringLiteral("noteTitle"));
    titleLabel->setWordWrap(true);
    texts->addWidget(titleLabel);
    if (when) {
        const QLocale french(QLocale::French, QLocale::France);
        QLabel *date = agendaTabLabel(QStringLiteral("▦  ") + french.toString(when->toLocalTime(), QStringLiteral("dd MMMM yyyy 'à' HH:mm")),
                                      Style::Tone::Secondary, 12);
        date->setObjectName(QStringLiteral("noteDate"));
        texts->addWidget(date);
    }
    if (!author.isEmpty())
        texts->addWidget(agendaTabLabel(QStringLiteral("☺  Par ") + author, Style::Tone::Secondary, 12, Style::Weight::Normal, true));
    headRow->addLayout(texts, 1);
    auto *edit = new QToolButton;
    edit->setObjectName(QStringLiteral("editNoteButton"));
    edit->setText(QStringLiteral("✎"));
    edit->setToolTip(QStringLiteral("Modifier"));
    edit->setAutoRaise(true);
    Style::setTone(edit, Style::Tone::Secondary);
    Style::setFont(edit, 17);
    // Holds its own copy of the note, so the form opens with what the card shows even if the store
    // has since reloaded its list.
    connect(edit, &QToolButton::clicked, this, [this, note] { editNote(note); });
    headRow->addWidget(edit, 0, Qt::AlignTop);
    column->addWidget(head);
    if (!content.isEmpty()) {
        QLabel *text = agendaTabLabel(content, Style::Tone::Text, 13);
        text->setObjectName(QStringLiteral("noteContent"));
        text->setWordWrap(true);
        text->setContentsMargins(9, 10, 12, 10);
        column->addWidget(text);
    }
    if (!shopId.isEmpty()) {
        // An unknown shop still gets its band, with the id in place of the name: "12" reads
        // "Boutique 12".
        const QString name = shopNameFor(shopId).value_or(QStringLiteral("Boutique ") + shopId);
        auto *band = new TintFrame;
        band->setFill(hue, 0.10);
        band->setBase(ColorRole::Surface);
        band->setRadius(10);
        band->setRoundedCorners(TintFrame::BottomRight);
        auto *bandRow = new QHBoxLayout(band);
        bandRow->setContentsMargins(9, 7, 12, 7);
        QLabel *foot = agendaTabLabel(QStringLiteral("⌂  Boutique concernée : ") + name, Style::Tone::Text, 12);
        foot->setObjectName(QStringLiteral("noteShop"));
        bandRow->addWidget(foot);
        column->addWidget(band);
    }
    return card;
}

// Opens an empty form and returns at once; saving starts when the route is popped. Without a
// navigator above this widget nothing opens.
void AdminAgendaTab::addEvent()
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    auto *form = new EventFormPage(m_state->shops, AdminAgendaRules::authorName(m_state->provider));
    PageRoute *route = nav->push(new CustomPageRoute(form, AxisDirection::Up));
    connect(route, &PageRoute::popped, this, StillShown::guard(this, [this](const QVariant &result) {
        // No original is passed, so the form's result is saved as it is, with nothing to merge.
        saveEventResult(result, std::nullopt);
    }));
}

// Opens the form on a copy of the event. The starting day comes from the event's own "eventDate";
// when that is absent or unreadable, the day whose list held the card is used. If neither is
// usable the form gets no day.
void AdminAgendaTab::editEvent(const Json &event, const QDate &listedDay)
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    std::optional<QDate> day;
    const QString eventDate = JsonText::textOf(event, "eventDate");
    if (!eventDate.isEmpty()) {
        if (const auto parsed = Dates::readIsoAsWritten(eventDate))
            day = parsed->date();
        else
            Log::write(QStringLiteral("⚠️ Erreur parsing eventDate pour édition: ") + eventDate);
    }
    if (!day && listedDay.isValid())
        day = listedDay;
    auto *form = new EventFormPage(m_state->shops, AdminAgendaRules::authorName(m_state->provider), event, day);
    PageRoute *route = nav->push(new CustomPageRoute(form, AxisDirection::Up));
    // The event as it was when the form opened is kept for the merge, so fields the form doesn't
    // edit survive even if the store reloads meanwhile.
    connect(route, &PageRoute::popped, this, StillShown::guard(this, [this, event](const QVariant &result) {
        saveEventResult(result, event);
    }));
}

// Shared end of adding and editing. A result the form can't turn into an event, or a store that is
// gone, ends it with nothing sent and no message.
void AdminAgendaTab::saveEventResult(const QVariant &result, const std::optional<Json> &original)
{
    const auto read = EventFormPage::readResult(result);
    if (!read || !m_state->store)
        return;
    // The form edits some fields; the others of the appointment stay.
    const Json event = original ? AdminAgenda::mergeEdited(*original, read->event) : read->event;
    // Tested after the merge, so an id carried over from the original counts. An event still
    // without an id is sent as a new one, even if it came from the edit form.
    const bool isUpdate = adminNoteHas(event, "id");
    // The service may answer after the tab has been destroyed, so the callback holds a guarded
    // pointer instead of `this`. The save itself goes on; only the message is dropped.
    QPointer<AdminAgendaTab> self(this);
    m_state->store->persistAgendaEvent(event, read->date, isUpdate, [self, isUpdate](bool saved) {
        if (!StillShown::isShown(self.data()))
            return;
        if (saved)
            showSnackBar(self, QStringLiteral("Rendez-vous ") + (isUpdate ? QStringLiteral("modifié") : QStringLiteral("ajouté")) +
                                   QStringLiteral(" avec succès"), SnackBar::Kind::Success);
        else
            showSnackBar(self, QStringLiteral("Erreur lors de l'enregistrement du rendez-vous"), SnackBar::Kind::Warning);
    });
}

void AdminAgendaTab::addNote()
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    auto *form = new NoteFormPage(m_state->shops, AdminAgendaRules::authorName(m_state->provider));
    PageRoute *route = nav->push(new CustomPageRoute(form, AxisDirection::Up));
    connect(route, &PageRoute::popped, this, StillShown::guard(this, [this](const QVariant &result) {
        saveNoteResult(result, std::nullopt, false);
    }));
}

// Opens the form on a copy of the note, which also serves as the base of the later merge.
void AdminAgendaTab::editNote(const Json &note)
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    auto *form = new NoteFormPage(m_state->shops, AdminAgendaRules::authorName(m_state->provider), note);
    PageRoute *route = nav->push(new CustomPageRoute(form, AxisDirection::Up));
    connect(route, &PageRoute::popped, this, StillShown::guard(this, [this, note](const QVariant &result) {
        saveNoteResult(result, note, true);
    }));
}

// Merges and sends a note. `alwaysModified` affects only the wording: an edited note without an id
// goes out as a new one, yet the user still reads that it was modified.
void AdminAgendaTab::saveNoteResult(const QVariant &result, const std::optional<Json> &original, bool alwaysModified)
{
    const std::optional<Json> read = NoteFormPage::readResult(result);
    if (!read || !m_state->store)
        return;
    // The note keeps its colour and whatever else the form does not edit.
    const Json note = original ? AdminAgenda::mergeEdited(*original, *read) : *read;
    const bool isUpdate = adminNoteHas(note, "id");
    QPointer<AdminAgendaTab> self(this);
    // The store has its own guard, because it can disappear before the answer comes, independently
    // of the tab.
    QPointer<AdminAgendaStore> store(m_state->store);
    store->sendNoteToServer(note, isUpdate, [self, store, isUpdate, alwaysModified](std::optional<QString> id) {
        // Success means that the optional is set, not that the id has text: the service may
        // confirm a save without giving an id. Testing for an empty text would report such a save
        // as an error.
        if (id) {
            // The reload doesn't depend on the tab being shown, so the store is up to date when
            // the user returns. Appointments need no such step here, because persistAgendaEvent()
            // reloads by itself.
            if (store)
                store->loadNotes();
            if (StillShown::isShown(self.data()))
                showSnackBar(self, QStringLiteral("Note ") + (isUpdate || alwaysModified ? QStringLiteral("modifiée") : QStringLiteral("ajoutée")) +
                                       QStringLiteral(" avec succès"), SnackBar::Kind::Success);
            return;
        }
        if (StillShown::isShown(self.data()))
            showSnackBar(self, QStringLiteral("Erreur lors de l'enregistrement sur le serveur"), SnackBar::Kind::Warning);
    });
}
