/*
 * Shows a month calendar next to the list of the selected day's appointments, and lets the user
 * open, add, edit or delete one. The counts, the dots and the keys of a day come from the shared
 * book index; whole records are read from the box only for the day listed. Taps change the
 * selected day, the displayed month or the pending filter in the page state, then refresh()
 * redraws both halves from it. A load draws the local data first and again when the server sync
 * reports back. A deletion is queued or sent first, and the local record goes only after that
 * outcome is known.
 */
#include "shop/pages/rendezvous/rendezvous_page.h"

#include "common/session/session.h"
#include "core/dates/clock.h"
#include "crm/crm_indexes.h"
#include "models/boxes.h"
#include "platform/api_client.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/offline_write.h"
#include "services/record_batch.h"
#include "shop/pages/rendezvous/create_rendezvous_page.h"
#include "shop/pages/rendezvous/horaires_ouverture_page.h"
#include "shop/pages/rendezvous/rendezvous_book_index.h"
#include "shop/pages/rendezvous/rendezvous_rules.h"
#include "shop/pages/rendezvous/rendezvous_sync.h"
#include "shop/pages/rendezvous/rendezvous_widgets.h"
#include "ui/app_theme.h"
#include "ui/forms/when_kept.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/platform_adaptive.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/style.h"
#include "ui/tint.h"
#include "ui/virtual_card_grid.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QHash>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QTimer>

// One appointment of the day list.
struct RdvEntry {
    // Shared, so a card, an open details layer or a deletion in progress keeps its record after a
    // refresh has emptied the list.
    std::shared_ptr<AllRendezVous> rdv;
    // The date as the index read it, so cards and details do not parse the stored text again.
    QDateTime when;
    // Files the card's measured height. An index would not do, since the same appointment can move
    // to another place in the list after a refresh.
    QString key; // the store key, as text
};

namespace {

// One cell of the month grid, painted by hand: 42 of them are redrawn on
// every month change.
class RdvDayCell : public QWidget
{
public:
    // onTap receives the day of the month only; the page adds the month and year it is displaying.
    RdvDayCell(QWidget *parent, std::function<void(int)> onTap) : QWidget(parent), m_onTap(std::move(onTap))
    {
        setMinimumSize(36, 36);
        setCursor(Qt::PointingHandCursor);
    }
    // Day 0 makes the cell blank: it paints nothing and ignores taps. The object name follows the
    // day, so the same widget can be rdvDay_1 in one month and rdvDayEmpty in the next.
    void set(int day, bool selected, bool today, bool marked)
    {
        m_day = day;
        m_selected = selected;
        m_today = today;
        m_marked = marked;
        setObjectName(day > 0 ? QStringLiteral("rdvDay_%1").arg(day) : QStringLiteral("rdvDayEmpty"));
        update();
    }
    // Tells what is painted, not what was set: the selected day shows no dot, so this is false
    // there even when the day has appointments.
    bool isMarked() const { return m_marked && !m_selected; }
    bool isSelected() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_day <= 0)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Read at each paint: the cells follow the mode.
        const QColor brand = AppTheme::color(ColorRole::Primary);
        const QColor accent = AppTheme::color(ColorRole::Accent);
        // The largest centred square, less a margin of 2 px on each side. A cell of 50 x 40 gives
        // a side of 36 and a box starting at (7, 2).
        const int side = qMin(width(), height()) - 4;
        const QRectF box((width() - side) / 2.0, (height() - side) / 2.0, side, side);
        QColor text = AppTheme::color(ColorRole::Text);
        QFont font = p.font();
        font.setPixelSize(14);
        // Selection wins over today: when both apply, the filled disc is drawn and the accent ring
        // is left out.
        if (m_selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(brand);
            p.drawEllipse(box);
            text = AppTheme::color(ColorRole::OnPrimary);
            font.setBold(true);
        } else if (m_today) {
            QColor tint = accent;
            tint.setAlphaF(0.12f);
            p.setBrush(tint);
            p.setPen(QPen(accent, 1.5));
            p.drawEllipse(box);
            font.setBold(true);
        }
        p.setFont(font);
        p.setPen(text);
        // The number is raised by 4 px to make room for the dot. In a box of 36 px it is centred
        // 14 px from the top, while the dot's centre lies at 29 px.
        p.drawText(box.adjusted(0, -4, 0, -4), Qt::AlignCenter, QString::number(m_day));
        if (m_marked && !m_selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(accent);
            p.drawEllipse(QPointF(box.center().x(), box.bottom() - 7), 2.5, 2.5);
        }
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Acts on release and only inside the cell, so a press that is dragged off before letting
        // go selects nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_day > 0 && m_onTap)
            m_onTap(m_day);
    }

private:
    std::function<void(int)> m_onTap;
    int m_day = 0;
    bool m_selected = false;
    bool m_today = false;
    bool m_marked = false;
};

QLabel *rdvLabel(const QString &text, Style::Tone tone, int px, Style::Weight weight, QWidget *parent, const QString &name = QString())
{
    return RendezVousWidgets::label(text, tone, px, weight, parent, name);
}

// A card's height before it is first made: a title, a client and a status.
constexpr int rdvCardEstimate = 104;

} // namespace

class RendezVousPageState
{
public:
    // Holds a time as well as a day: the current time at first, midnight once a day is tapped.
    // openForm() hands both to the form.
    QDateTime selected = Clock::now();
    // Only its year and month are read, so the day may be any. It moves independently of
    // `selected`: changing month leaves the listed day as it was.
    QDate displayed = Clock::today();
    bool pendingOnly = false;

    // The appointments of the selected day shown, in store order, as read
    // at the last refresh.
    QList<RdvEntry> shown;
    // Users and configurations by id and token, read when details first
    // need them after a load.
    RendezVousRules::NameIndex names;
    bool namesRead = false;

    QBoxLayout *body = nullptr;
    QWidget *calendarCard = nullptr;
    QWidget *dayPanel = nullptr;
    QLabel *monthLabel = nullptr;
    QLabel *monthCount = nullptr;
    QPushButton *pendingChip = nullptr;
    QGridLayout *grid = nullptr;
    // The same 42 widgets serve every month, stored row by row: cell i is in week i / 7, column i
    // % 7.
    QList<RdvDayCell *> cells;
    // How many week rows the displayed month needs; the cells of the rows beyond it are hidden.
    int rows = 0;
    VirtualCardGrid *dayList = nullptr;
    // Built on dayList, so it must be created after it. The cards report their heights here and
    // the list reads them back.
    std::unique_ptr<MeasuredHeights> heights;
    QWidget *empty = nullptr;
    QLabel *emptyTitle = nullptr;
    QLabel *emptyDay = nullptr;
    QPointer<ModalLayer> details;
    // Kept by applyLayout() and read by openDetails(), which picks a dialog when wide and a bottom
    // sheet otherwise.
    bool wide = false;
};

RendezVousPage::RendezVousPage(QWidget *parent) : QWidget(parent), m_state(std::make_unique<RendezVousPageState>())
{
    setObjectName(QStringLiteral("RendezVousPage"));
    build();
    // Must follow build(): loading draws at once, into the widgets made there.
    loadRendezVous();
}

// Defined here, where RendezVousPageState is a complete type, as the unique_ptr needs to destroy
// it.
RendezVousPage::~RendezVousPage() = default;

QDate RendezVousPage::selectedDay() const
{
    return m_state->selected.date();
}

// Always the first of the month, whatever day `displayed` holds: 17 May 2024 is returned as 1 May
// 2024.
QDate RendezVousPage::displayedMonth() const
{
    return QDate(m_state->displayed.year(), m_state->displayed.month(), 1);
}

int RendezVousPage::gridRowCount() const
{
    return m_state->rows;
}

// Makes the widgets once and leaves out all that depends on the data: the month title, the counts,
// the day numbers and the empty-day texts stay blank until the first refresh().
void RendezVousPage::build()
{
    RendezVousPageState &s = *m_state;
    Style::setSurface(this, Style::Surface::Page);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QHBoxLayout *barRow = RendezVousWidgets::topBar(this, layout, QStringLiteral("rdvBar"), QStringLiteral("Rendez-vous"),
                                                    QStringLiteral("rdvBack"));
    QWidget *bar = barRow->parentWidget();
    QPushButton *hours = RendezVousWidgets::barButton(QStringLiteral("◷"), bar, QStringLiteral("rdvHoraires"));
    hours->setToolTip(QStringLiteral("Horaires d'ouverture"));
    connect(hours, &QPushButton::clicked, this, &RendezVousPage::openHoraires);
    QPushButton *add = RendezVousWidgets::barButton(QStringLiteral("+"), bar, QStringLiteral("rdvAdd"));
    add->setToolTip(QStringLiteral("Nouveau rendez-vous"));
    connect(add, &QPushButton::clicked, this, [this] { openForm(nullptr); });
    barRow->addWidget(hours);
    barRow->addWidget(add);

    auto *bodyHost = new QWidget(this);
    s.body = new QBoxLayout(QBoxLayout::TopToBottom, bodyHost);
    s.body->setContentsMargins(16, 16, 16, 16);
    s.body->setSpacing(16);
    layout->addWidget(bodyHost, 1);

    // Calendar card.
    auto *card = new QFrame(bodyHost);
    card->setObjectName(QStringLiteral("rdvCalendarCard"));
    Style::setSurface(card, Style::Surface::PlainCard);
    s.calendarCard = card;
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(16, 12, 16, 12);
    auto *header = new QHBoxLayout;
    auto *prev = Style::button(QStringLiteral("‹"), Style::Button::Text, card);
    prev->setObjectName(QStringLiteral("rdvPrevMonth"));
    Style::setFont(prev, 22);
    prev->setFixedSize(36, 36);
    connect(prev, &QPushButton::clicked, this, [this] { moveMonth(-1); });
    auto *next = Style::button(QStringLiteral("›"), Style::Button::Text, card);
    next->setObjectName(QStringLiteral("rdvNextMonth"));
    Style::setFont(next, 22);
    next->setFixedSize(36, 36);
    connect(next, &QPushButton::clicked, this, [this] { moveMonth(1); });
    auto *titles = new QVBoxLayout;
    s.monthLabel = rdvLabel(QString(), Style::Tone::Text, 18, Style::Weight::Bold, card, QStringLiteral("rdvMonthLabel"));
    s.monthLabel->setAlignment(Qt::AlignCenter);
    s.monthCount = rdvLabel(QString(), Style::Tone::Secondary, 13, Style::Weight::Normal, card, QStringLiteral("rdvMonthCount"));
    s.monthCount->setAlignment(Qt::AlignCenter);
    titles->addWidget(s.monthLabel);
    titles->addWidget(s.monthCount);
    header->addWidget(prev);
    header->addLayout(titles, 1);
    header->addWidget(next);
    cardLayout->addLayout(header);

    s.pendingChip = Style::button(QString(), Style::Button::Outlined, card);
    s.pendingChip->setObjectName(QStringLiteral("rdvPendingChip"));
    s.pendingChip->setCheckable(true);
    // clicked comes from the user's click and not from setChecked(), so refreshCalendar() can set
    // the chip's state again without calling itself through here.
    connect(s.pendingChip, &QPushButton::clicked, this, [this](bool on) {
        m_state->pendingOnly = on;
        refresh();
    });
    auto *chipRow = new QHBoxLayout;
    chipRow->addStretch(1);
    chipRow->addWidget(s.pendingChip);
    chipRow->addStretch(1);
    cardLayout->addLayout(chipRow);

    s.grid = new QGridLayout;
    s.grid->setSpacing(2);
    const QStringList weekdays = {QStringLiteral("Lun"), QStringLiteral("Mar"), QStringLiteral("Mer"), QStringLiteral("Jeu"),
                                  QStringLiteral("Ven"), QStringLiteral("Sam"), QStringLiteral("Dim")};
    // The weekday names take row 0 of the grid, which is why the day cells below start at row 1.
    for (int c = 0; c < 7; ++c) {
        QLabel *w = rdvLabel(weekdays[c], Style::Tone::Hint, 12, Style::Weight::Bold, card);
        w->setAlignment(Qt::AlignCenter);
        s.grid->addWidget(w, 0, c);
    }
    // Six weeks are enough for any month: 31 days starting on a Sunday fill 6 + 31 = 37 places,
    // more than five weeks of 35 but less than 42. Cell 0 lands at row 1, column 0 and cell 41 at
    // row 6, column 6.
    for (int i = 0; i < 42; ++i) {
        auto *cell = new RdvDayCell(card, [this](int day) {
            // The month is read at the tap and not when the cell is made, because the cells are
            // reused from month to month.
            const QDate d(m_state->displayed.year(), m_state->displayed.month(), day);
            m_state->selected = QDateTime(d, QTime(0, 0));
            refresh();
        });
        s.cells << cell;
        s.grid->addWidget(cell, 1 + i / 7, i % 7);
    }
    cardLayout->addLayout(s.grid);
    // Takes the spare height when the card is taller than its content, as beside a long list, so
    // that the week rows do not spread apart.
    cardLayout->addStretch(1);
    s.body->addWidget(card);

    // Day list: only the cards in view are made.
    auto *panel = new QWidget(bodyHost);
    panel->setObjectName(QStringLiteral("rdvDayList"));
    auto *panelColumn = new QVBoxLayout(panel);
    panelColumn->setContentsMargins(0, 0, 0, 0);
    s.empty = new QWidget(panel);
    s.empty->setObjectName(QStringLiteral("rdvEmpty"));
    auto *emptyColumn = new QVBoxLayout(s.empty);
    emptyColumn->setContentsMargins(0, 40, 0, 40);
    QLabel *emptyIcon = rdvLabel(QStringLiteral("▦"), Style::Tone::Hint, 40, Style::Weight::Normal, s.empty);
    emptyIcon->setAlignment(Qt::AlignCenter);
    s.emptyTitle = rdvLabel(QString(), Style::Tone::Secondary, 16, Style::Weight::Bold, s.empty, QStringLiteral("rdvEmptyTitle"));
    s.emptyTitle->setAlignment(Qt::AlignCenter);
    s.emptyDay = rdvLabel(QString(), Style::Tone::Hint, 13, Style::Weight::Normal, s.empty, QStringLiteral("rdvEmptyDay"));
    s.emptyDay->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyIcon);
    emptyColumn->addWidget(s.emptyTitle);
    emptyColumn->addWidget(s.emptyDay);
    emptyColumn->addStretch(1);
    panelColumn->addWidget(s.empty, 1);
    // The list asks for a card by its index in `shown`, so `shown` and the count given to the list
    // must be kept in step.
    s.dayList = makeCardList(QStringLiteral("rdvDayScroll"), rdvCardEstimate, 10, 0,
                             [this](int index, QWidget *parent) { return dayCard(index, parent); }, panel);
    s.heights = std::make_unique<MeasuredHeights>(s.dayList, rdvCardEstimate);
    s.dayList->setItemHeights([this](int index) {
        const RendezVousPageState &st = *m_state;
        // refreshDayList() empties `shown` before it sets the new count, so the list can still ask
        // for an old index in between; past the end it gets the estimate. Heights are looked up by
        // store key, so they stay with their appointment when the order changes.
        return index < st.shown.size() ? st.heights->heightOf(st.shown[index].key) : rdvCardEstimate;
    });
    panelColumn->addWidget(s.dayList, 1);
    s.dayPanel = panel;
    s.body->addWidget(panel, 1);
    applyLayout();
}

// Above 1200 the calendar and the list stand side by side and share the width equally. At 1200 or
// less they are stacked: the calendar gets stretch 0 and keeps its own height, and the list takes
// the rest. build() calls this too, so the layout is set before the first resize.
void RendezVousPage::applyLayout()
{
    RendezVousPageState &s = *m_state;
    const double width = PlatformAdaptive::windowWidth(this);
    const bool wide = width > 1200;
    s.wide = wide;
    s.body->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    s.body->setStretchFactor(s.calendarCard, wide ? 1 : 0);
    s.body->setStretchFactor(s.dayPanel, 1);
}

void RendezVousPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyLayout();
}

void RendezVousPage::reread()
{
    // The index follows the box; a load only drops what was read of the users.
    auto box = Boxes::getRendezVous();
    // A failure here is only logged. The callers go on to refresh(), which draws whatever the
    // index can give.
    if (!box.ok())
        Log::error(QStringLiteral("Erreur lors du chargement des rendez-vous: ") + box.errorString());
    (void)RendezVousBookIndex::instance();
    m_state->namesRead = false;
}

// Builds the name index on the first call after a load, so that a user who opens no details never
// pays for reading the users. The returned reference is to page state that a later call may
// rebuild, so use it at once and do not store it.
const RendezVousRules::NameIndex &RendezVousPage::names()
{
    RendezVousPageState &s = *m_state;
    if (!s.namesRead) {
        auto users = Boxes::getUsers();
        auto configs = Boxes::getConfigs();
        // A box that does not open counts as empty. namesRead is set all the same, so the boxes
        // are not tried again until the next reread().
        s.names.build(users.ok() ? users.value().values() : QList<std::shared_ptr<AllUser>>(),
                      configs.ok() ? configs.value().values() : QList<std::shared_ptr<AllConfig>>());
        s.namesRead = true;
    }
    return s.names;
}

// Draws the local appointments at once, then starts a sync and draws again when it calls back. It
// is also what runs after the form or the hours page reports a change and after a deletion, so
// each of these starts a sync too.
void RendezVousPage::loadRendezVous()
{
    reread();
    refresh();
    const QString shopId = CurrentSession::shopId().value_or(QString());
    // Without a shop there is nothing to sync for; the local appointments drawn above stay on
    // screen.
    if (shopId.isEmpty())
        return;
    // The sync can end after the page has closed, and the callback touches its widgets, hence the
    // guard.
    RendezVousSync::start(this, StillShown::guard(this, [this] {
        reread();
        refresh();
    }));
}

// Steps from the first of the month because addMonths() shortens a day that does not exist: 31
// January plus one month is the end of February, and that day would then carry over into March.
// From 1 January 2024, a step of -1 gives 1 December 2023. The selected day does not move, so the
// list keeps showing it even when it is outside the displayed month.
void RendezVousPage::moveMonth(int delta)
{
    const QDate first(m_state->displayed.year(), m_state->displayed.month(), 1);
    m_state->displayed = first.addMonths(delta);
    refresh();
}

// To be called after any change to the selected day, the displayed month or the pending filter;
// the widgets do not follow the state by themselves.
void RendezVousPage::refresh()
{
    refreshCalendar();
    refreshDayList();
}

void RendezVousPage::refreshCalendar()
{
    RendezVousPageState &s = *m_state;
    const QLocale french(QLocale::French);
    const int y = s.displayed.year();
    const int m = s.displayed.month();
    s.monthLabel->setText(french.toString(QDate(y, m, 1), QStringLiteral("MMMM yyyy")));
    const RendezVousBookIndex &book = RendezVousBookIndex::instance();
    // Both totals are for the displayed month, not for the selected day, and do not depend on the
    // filter. The chip therefore tells how many pending appointments there are before it is
    // pressed.
    const auto counts = book.monthCounts(y, m);
    s.monthCount->setText(QStringLiteral("%1 rendez-vous").arg(counts.first));
    s.pendingChip->setText(QStringLiteral("RDV en attente (%1)").arg(counts.second));
    s.pendingChip->setChecked(s.pendingOnly);
    Style::setButton(s.pendingChip, s.pendingOnly ? Style::Button::Primary : Style::Button::Outlined);
    s.rows = RendezVousRules::gridRows(y, m);
    const QDate today = Clock::today();
    const QDate selected = s.selected.date();
    for (int i = 0; i < s.cells.size(); ++i) {
        const int row = i / 7;
        // Rows the month does not need are not asked for and get 0. Anything not above 0 is a
        // blank cell, such as the places before the first of the month.
        const int day = row < s.rows ? RendezVousRules::gridDay(y, m, row, i % 7) : 0;
        const QDate date = day > 0 ? QDate(y, m, day) : QDate();
        // Whole dates are compared, so with 12 March selected the 12 is not highlighted in April.
        // The dot ignores the pending filter: a day whose appointments are all settled keeps it
        // while the list below is empty.
        s.cells[i]->set(day, day > 0 && date == selected, day > 0 && date == today,
                        day > 0 && book.hasDay(date));
        s.cells[i]->setVisible(row < s.rows);
    }
}

void RendezVousPage::refreshDayList()
{
    RendezVousPageState &s = *m_state;
    const QLocale french(QLocale::French);
    const QDate day = s.selected.date();
    s.shown.clear();
    RendezVousBookIndex &book = RendezVousBookIndex::instance();
    const auto box = Boxes::getRendezVous();
    // The keys are a reference into the index, which follows the box, so nothing in this loop may
    // write to the box.
    for (const StoreKey &key : book.keysOfDay(day)) {
        // The filter is applied to the index entry, before the record is fetched, so appointments
        // that are filtered out are never read from the box. A key without an entry is skipped.
        const RendezVousBookEntry *entry = book.entry(key);
        if (!entry || (s.pendingOnly && !entry->pending))
            continue;
        // A record that cannot be fetched is left out, so each `rdv` in `shown` is set and
        // dayCard() can use it without a test.
        if (auto rdv = CrmIndexes::recordAt(box, key))
            s.shown.append({std::move(rdv), entry->when, key.toString()});
    }
    const bool none = s.shown.isEmpty();
    if (none) {
        s.emptyTitle->setText(s.pendingOnly ? QStringLiteral("Aucun rendez-vous en attente") : QStringLiteral("Aucun rendez-vous"));
        s.emptyDay->setText((s.pendingOnly ? QStringLiteral("Pour le ") : QStringLiteral("Le ")) + french.toString(day, QStringLiteral("dd MMMM yyyy")));
    }
    // Exactly one of the two is visible. Both have stretch 1 in the panel, so the visible one gets
    // the whole height.
    s.empty->setVisible(none);
    s.dayList->setVisible(!none);
    // Comes after `shown` is complete, since the cards and their heights are looked up there by
    // index.
    s.dayList->setCount(int(s.shown.size()));
}

// Makes the card for one place of the list, on demand. An index outside `shown` gives an empty
// widget, so the list receives a widget in every case.
QWidget *RendezVousPage::dayCard(int index, QWidget *parent)
{
    RendezVousPageState &s = *m_state;
    if (index < 0 || index >= s.shown.size())
        return new QWidget(parent);
    // Copied, because the tap handler keeps it: a card opens the appointment it shows, even if
    // `shown` has been refilled since.
    const RdvEntry entry = s.shown[index];
    const bool desktop = PlatformAdaptive::isDesktop(this);
    const AllRendezVous &rdv = *entry.rdv;
    // One colour for the border, the stripe and the status chip, so that they agree.
    const QColor color = RendezVousRules::colorOf(rdv);
    auto *card = new TintFrame(parent, [this, entry] { openDetails(entry); });
    card->setObjectName(QStringLiteral("rdvCard"));
    card->setProperty("rdvId", rdv.rdvId.value_or(QString()));
    card->setFill(ColorRole::Surface);
    card->setBorder(color);
    card->setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(0, 0, 12, 0);
    auto *stripe = new TintFrame(card);
    stripe->setFixedWidth(6);
    stripe->setFill(color);
    stripe->setRadius(3);
    row->addWidget(stripe);
    auto *col = new QVBoxLayout;
    col->setContentsMargins(8, 10, 0, 10);
    col->setSpacing(4);
    auto *top = new QHBoxLayout;
    top->addWidget(rdvLabel(rdv.titre.value_or(QString()), Style::Tone::Text, desktop ? 16 : 15, Style::Weight::Bold, card,
                            QStringLiteral("rdvCardTitle")),
                   1);
    top->addWidget(rdvLabel(QStringLiteral("◷ ") + entry.when.toString(QStringLiteral("HH:mm")),
                            Style::Tone::Secondary, 13, Style::Weight::Normal, card, QStringLiteral("rdvCardTime")));
    col->addLayout(top);
    // An appointment without a client, or with an empty client id, gets no client line.
    const QString clientId = rdv.clientId.value_or(QString());
    if (!clientId.isEmpty())
        col->addWidget(rdvLabel(QStringLiteral("☺ ") + clientCardText(clientId), Style::Tone::Text, 13, Style::Weight::Normal, card,
                                QStringLiteral("rdvCardClient")));
    const QString description = rdv.description.value_or(QString());
    if (!description.isEmpty()) {
        QLabel *d = rdvLabel(QString(), Style::Tone::Secondary, 13, Style::Weight::Normal, card, QStringLiteral("rdvCardDescription"));
        // Counts the line breaks in the text, not the lines made by word wrap, so one long
        // paragraph is shown whole. On a desktop, a text of 9 lines keeps the first 6, with the
        // ellipsis right after the sixth.
        const int maxLines = desktop ? 6 : 4;
        QStringList lines = description.split(QLatin1Char('\n'));
        QString text = lines.mid(0, maxLines).join(QLatin1Char('\n'));
        if (lines.size() > maxLines)
            text += QStringLiteral("…");
        d->setText(text);
        d->setWordWrap(true);
        col->addWidget(d);
    }
    auto *chip = TintBadge::chip(RendezVousRules::statusLabel(rdv.statut), color, TintBadge::Ground::Pale, card);
    chip->setObjectName(QStringLiteral("rdvCardStatus"));
    chip->setRadius(10);
    chip->setContentsMargins(10, 2, 10, 2);
    Style::setFont(chip, 12, Style::Weight::Bold);
    auto *chipRow = new QHBoxLayout;
    chipRow->addWidget(chip);
    chipRow->addStretch(1);
    col->addLayout(chipRow);
    row->addLayout(col, 1);
    row->addWidget(rdvLabel(QStringLiteral("›"), Style::Tone::Hint, 22, Style::Weight::Normal, card));
    // Comes last, when the card has all its content, so that the height kept for this appointment
    // is that of the finished card.
    s.heights->measure(entry.key, card);
    return card;
}

// Does not use names(), which would read all users and configurations just to draw a card; only
// the details need that.
QString RendezVousPage::clientCardText(const QString &clientId) const
{
    // The first user of that uid, through the index the contact screens keep.
    CrmIndexes::UsersIndex &users = CrmIndexes::UsersIndex::instance();
    if (const std::optional<StoreKey> key = users.firstByUid(clientId))
        if (const auto user = CrmIndexes::UsersIndex::record(*key))
            return RendezVousRules::NameIndex::contactName(*user);
    // Shown when no user has this uid. A uid of 14 characters is cut to its first 10 plus "...";
    // one of 10 or fewer is shown whole.
    const QString id = clientId.size() > 10 ? clientId.left(10) + QStringLiteral("...") : clientId;
    return QStringLiteral("Client (UID: %1)").arg(id);
}

// Builds the details and opens them in a dialog or a bottom sheet. The layer is chosen once, at
// opening; a later resize does not turn one into the other.
void RendezVousPage::openDetails(const RdvEntry &entry)
{
    RendezVousPageState &s = *m_state;
    const AllRendezVous &rdv = *entry.rdv;
    const RendezVousRules::NameIndex &names = this->names();
    const bool desktop = PlatformAdaptive::isDesktop(this);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("rdvDetails"));
    if (s.wide)
        content->setMinimumWidth(500);
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(20, 12, 20, 20);
    col->setSpacing(10);
    // The grab handle depends on the platform, whereas the choice between dialog and sheet depends
    // on the width of the page's window.
    if (!desktop) {
        auto *grab = new TintFrame(content);
        grab->setFixedSize(40, 4);
        grab->setFill(ColorRole::Border);
        grab->setRadius(2);
        col->addWidget(grab, 0, Qt::AlignHCenter);
    }
    auto *head = new QHBoxLayout;
    head->addWidget(rdvLabel(rdv.titre.value_or(QString()), Style::Tone::Text, 20, Style::Weight::Bold, content,
                             QStringLiteral("rdvDetailsTitle")),
                    1);
    auto *close = Style::button(QStringLiteral("✕"), Style::Button::Text, content);
    close->setObjectName(QStringLiteral("rdvDetailsClose"));
    // The layer is looked up at the click, because it does not exist yet when the button is
    // connected.
    connect(close, &QPushButton::clicked, content, [content] {
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done();
    });
    head->addWidget(close);
    col->addLayout(head);
    // Captures by reference, so it may be used only inside this function and not kept by a
    // connection.
    auto addRow = [&](const QString &icon, const QString &label, const QString &value, const QString &name) {
        auto *r = new QHBoxLayout;
        r->addWidget(rdvLabel(icon, Style::Tone::Accent, 16, Style::Weight::Normal, content));
        // The values are typed by people and go into a rich-text label, so they are escaped: a "<"
        // in a description appears as such. Both go into one arg() call, which fills the places in
        // a single pass, so a "%2" inside the first text is not replaced by the second.
        QLabel *v = rdvLabel(QStringLiteral("<b>%1: </b>%2").arg(label.toHtmlEscaped(), value.toHtmlEscaped()),
                             Style::Tone::Text, 14, Style::Weight::Normal, content, name);
        v->setTextFormat(Qt::RichText);
        v->setWordWrap(true);
        r->addWidget(v, 1);
        col->addLayout(r);
    };
    addRow(QStringLiteral("▦"), QStringLiteral("Date"), entry.when.toString(QStringLiteral("dd-MM-yyyy")), QStringLiteral("rdvDetailDate"));
    addRow(QStringLiteral("◷"), QStringLiteral("Heure"), entry.when.toString(QStringLiteral("HH:mm")), QStringLiteral("rdvDetailHeure"));
    const QString clientId = rdv.clientId.value_or(QString());
    if (!clientId.isEmpty()) {
        addRow(QStringLiteral("☺"), QStringLiteral("Client"), names.clientDetailText(clientId), QStringLiteral("rdvDetailClient"));
        // The telephone has a row only when the client is a known user with a number that is not
        // empty.
        if (const auto user = names.userByUid(clientId); user && user->telephone && !user->telephone->isEmpty())
            addRow(QStringLiteral("☎"), QStringLiteral("Téléphone"), *user->telephone, QStringLiteral("rdvDetailTelephone"));
    }
    const QString memberToken = rdv.token.value_or(QString());
    if (!memberToken.isEmpty())
        addRow(QStringLiteral("★"), QStringLiteral("Utilisateur"), names.memberName(memberToken), QStringLiteral("rdvDetailUtilisateur"));
    // The optional can be read directly below, since a text that is not empty means it is set.
    if (!rdv.description.value_or(QString()).isEmpty())
        addRow(QStringLiteral("✎"), QStringLiteral("Description"), *rdv.description, QStringLiteral("rdvDetailDescription"));
    addRow(QStringLiteral("●"), QStringLiteral("Statut"), RendezVousRules::statusLabel(rdv.statut), QStringLiteral("rdvDetailStatut"));

    auto *buttons = new QHBoxLayout;
    auto *edit = Style::button(QStringLiteral("Modifier"), Style::Button::Primary, content);
    edit->setObjectName(QStringLiteral("rdvDetailsEdit"));
    auto *remove = Style::button(QStringLiteral("Supprimer"), Style::Button::Danger, content);
    remove->setObjectName(QStringLiteral("rdvDetailsDelete"));
    buttons->addWidget(edit, 1);
    buttons->addWidget(remove, 1);
    col->addLayout(buttons);

    // The casts give both branches the same pointer type, which the conditional needs.
    ModalLayer *layer = s.wide ? static_cast<ModalLayer *>(ModalDialog::open(this, content))
                               : static_cast<ModalLayer *>(BottomSheet::open(this, content));
    s.details = layer;
    // `entry` may belong to a card that is removed while the details are open, so the handlers
    // keep their own share of the record and not the reference.
    const std::shared_ptr<AllRendezVous> held = entry.rdv;
    // Closes the details before the form is pushed, so the form does not open under them. The
    // details show the record as it was and would be out of date after an edit.
    connect(edit, &QPushButton::clicked, this, [this, held, content] {
        if (ModalLayer *l = ModalLayer::of(content))
            l->done();
        openForm(held);
    });
    // The details stay open during the confirmation and the deletion, so that the user is back on
    // them if it is cancelled or fails.
    connect(remove, &QPushButton::clicked, this, [this, held, content] { confirmDelete(held, content); });
}

// A null `rdv` opens the form for a new appointment. The selected day and time are passed in both
// cases.
void RendezVousPage::openForm(const std::shared_ptr<AllRendezVous> &rdv)
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    auto *form = new CreateRendezVousPage(rdv, m_state->selected);
    PageRoute *route = nav->push(new CustomPageRoute(form, AxisDirection::Up));
    // The form answers true when there is something to reload. Leaving it without an answer gives
    // an empty QVariant, which reads as false, and nothing is loaded.
    connect(route, &PageRoute::popped, this, StillShown::guard(this, [this](const QVariant &result) {
        if (result.toBool())
            loadRendezVous();
    }));
}

void RendezVousPage::openHoraires()
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    PageRoute *route = nav->push(new CustomPageRoute(new HorairesOuverturePage, AxisDirection::Up));
    // Same agreement as with the form: only a result that reads as true starts a load.
    connect(route, &PageRoute::popped, this, StillShown::guard(this, [this](const QVariant &result) {
        if (result.toBool())
            loadRendezVous();
    }));
}

void RendezVousPage::confirmDelete(const std::shared_ptr<AllRendezVous> &rdv, QWidget *details)
{
    ModalDialog *dialog = ModalDialog::alert(this, QStringLiteral("Supprimer le rendez-vous"),
                                             QStringLiteral("Êtes-vous sûr de vouloir supprimer ce rendez-vous ?"),
                                             {DialogAction{QStringLiteral("Annuler"), false, false, QStringLiteral("rdvDeleteCancel")},
                                              DialogAction{QStringLiteral("Supprimer"), true, true, QStringLiteral("rdvDeleteConfirm")}});
    if (!dialog)
        return;
    // The details can go away while the question is open. The pointer is then null, which
    // deleteRendezVous() accepts.
    QPointer<QWidget> detailsGuard(details);
    // Only a result that reads as true deletes; an empty QVariant counts as a refusal.
    connect(dialog, &ModalLayer::finished, this, StillShown::guard(this, [this, rdv, detailsGuard](const QVariant &result) {
        if (result.toBool())
            deleteRendezVous(rdv, detailsGuard.data());
    }));
}

// Hands the deletion to the server or to the queue first and removes the local record in finish().
// In the other order, a change that could not be kept would leave an appointment gone here and
// still present on the server. `details` may be null; it is closed only on success.
void RendezVousPage::deleteRendezVous(const std::shared_ptr<AllRendezVous> &rdv, QWidget *details)
{
    if (!rdv)
        return;
    Preferences &prefs = Preferences::instance();
    const std::optional<QString> token = CurrentSession::token(prefs);
    const std::optional<QString> shopId = CurrentSession::shopId(prefs);
    const QString rdvId = rdv->rdvId.value_or(QString());

    RecordChange change;
    change.table = QStringLiteral("rendezvous");
    change.action = QStringLiteral("delete");
    // A record without a key gives an empty text here; the server finds the appointment by the
    // rdvId in the data.
    change.keyp = rdv->key() ? rdv->key()->toString() : QString();
    // The data is an array even for a single appointment: [{"rdvId": "..."}].
    change.data = Json::array({Json{{"rdvId", JsonText::toStd(rdvId)}}});
    change.auteur = token.value_or(QString());
    change.ensureUpid();

    // The outcome can arrive after the details or the whole page have been destroyed, so finish()
    // holds guarded pointers to both. It holds the record itself by share, because the local
    // delete must still be possible then.
    QPointer<QWidget> detailsGuard(details);
    QPointer<RendezVousPage> self(this);
    // The local delete follows the outcome even when the screen has closed
    // meanwhile; only the view and the messages need the screen.
    auto finish = [self, rdv, detailsGuard](OfflineWrite::Outcome outcome) {
        // False as well when the page is gone, so below this point `self` may be used only where
        // `shown` is true.
        const bool shown = StillShown::isShown(self.data());
        if (outcome == OfflineWrite::Outcome::NotKept) {
            // The deletion's change was taken back with its turn: the
            // appointment stays, its details open, to delete it again.
            if (shown)
                WhenKept::tellNotKept(self);
            return;
        }
        // Nothing will carry the deletion to the server, so the local record is left in place and
        // the details stay open.
        if (outcome == OfflineWrite::Outcome::Lost) {
            Log::error(QStringLiteral("Erreur suppression rendez-vous: la file d'attente n'a pas pu être écrite"));
            if (shown)
                showSnackBar(self, OfflineWrite::lostMessage(), SnackBar::Kind::Error, 4000);
            return;
        }
        // The record may have left the box while the outcome was awaited. There is then nothing to
        // remove, and the rest goes on as after a successful removal.
        if (rdv->isInBox()) {
            // When the box refuses, the function ends here: the list is not reloaded and the
            // details stay open for another try.
            const StoreStatus removed = rdv->remove();
            if (!removed.ok()) {
                Log::error(QStringLiteral("Erreur suppression rendez-vous: ") + removed.errorString());
                if (shown)
                    showSnackBar(self, QStringLiteral("Erreur lors de la suppression"), SnackBar::Kind::Error, 4000);
                return;
            }
        }
        if (!shown)
            return;
        // Said once the appointment is gone from the disk too; refused there,
        // it is back, its details open, to delete it again.
        WhenKept::then(
            self,
            [self, detailsGuard, outcome] {
            // Reloads before closing the details, so the list uncovered by them no longer has the
            // appointment.
            self->loadRendezVous();
            if (detailsGuard)
                if (ModalLayer *layer = ModalLayer::of(detailsGuard))
                    layer->done();
            // Sent means the server has been told; what is left at this point is a change waiting
            // in the queue, hence the other wording and the warning colour.
            if (outcome == OfflineWrite::Outcome::Sent)
                showSnackBar(self, QStringLiteral("Rendez-vous supprimé avec succès"), SnackBar::Kind::Success, 4000);
            else
                showSnackBar(self, QStringLiteral("Rendez-vous supprimé (synchronisation en attente)"),
                             SnackBar::Kind::Warning, 4000);
            },
            [self] { self->loadRendezVous(); });
    };

    // Without a token or a shop no request can be made, so the change is only queued, to be sent
    // later.
    if (!token || !shopId) {
        const OfflineWrite::Outcome outcome =
            OfflineWrite::queue(change) ? OfflineWrite::Outcome::Queued : OfflineWrite::Outcome::Lost;
        // The queued change counts only once its batch is committed. If it is not, finish() gets
        // NotKept whatever `outcome` was, and the local record stays.
        RecordBatch::whenCommitted(nullptr, [finish, outcome](bool committed) {
            finish(committed ? outcome : OfflineWrite::Outcome::NotKept);
        });
        return;
    }
    ApiRequest request = ApiRequest::multipart(QStringLiteral("deleteRendezVous"));
    request.field(QStringLiteral("token"), *token).field(QStringLiteral("shopid"), *shopId).field(QStringLiteral("rdvId"), rdvId);
    OfflineWriteOptions options;
    options.storeAcknowledgement = false;
    options.logName = QStringLiteral("rendezvous");
    // Ends in the same finish() as the queued path, so an immediate send and a postponed one treat
    // the local record and the messages alike.
    OfflineWrite::submit(change, request, nullptr, [finish](const OfflineWrite::Result &result) { finish(result.outcome); }, options);
}
