/*
 * Shows the expenses one month at a time, with the year, category, author and day filters held by
 * the ledger inside m_state. buildChrome() creates the lasting widgets once, and rebuild() fills
 * them: it asks the ledger for the current tab's month, writes the title and totals, remakes the
 * filter bar and flattens the month's groups into the items that listCard() draws. A change in the
 * filter bar, the year or the month goes to the ledger first and then through rebuild(). The
 * bottom sheet for filters works on its own copy and touches the ledger only when applied.
 */
#include "crm/depense/depense.h"

#include "common/dazoz_format.h"
#include "core/dates/clock.h"
#include "crm/depense/depense_state.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/clear_layout.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/platform_adaptive.h"
#include "ui/still_shown.h"
#include "ui/tap_frame.h"
#include "ui/virtual_card_grid.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

namespace DepenseText {

// Months count from 0 here, like the tab indexes: 0 gives "janvier" and 11 "décembre". Anything
// outside 0 to 11 gives an empty string, which the helpers below pass on.
QString monthName(int month)
{
    static const QStringList names = {
        QStringLiteral("janvier"), QStringLiteral("février"), QStringLiteral("mars"), QStringLiteral("avril"),
        QStringLiteral("mai"), QStringLiteral("juin"), QStringLiteral("juillet"), QStringLiteral("août"),
        QStringLiteral("septembre"), QStringLiteral("octobre"), QStringLiteral("novembre"), QStringLiteral("décembre")};
    return month >= 0 && month < 12 ? names[month] : QString();
}

// For example 0 gives "JAN", 5 "JUIN" and 6 "JUIL"; an out-of-range month stays empty.
QString monthTab(int month)
{
    // June and July share their first three letters; a fourth tells them apart.
    const int letters = month == 5 || month == 6 ? 4 : 3;
    return monthName(month).left(letters).toUpper();
}

// Only the first letter is raised, so 1 gives "Février".
QString monthCapitalised(int month)
{
    const QString name = monthName(month);
    return name.isEmpty() ? name : name.left(1).toUpper() + name.mid(1);
}

QString monthCapitals(int month) { return monthName(month).toUpper(); }

} // namespace DepenseText

namespace {

// One height for headings and expenses alike, since both are cards of the same list. A heading
// needs less, so groupHeading() sets its texts at the bottom, next to the rows it introduces.
constexpr int kDepenseRowHeight = 104;

// Gives the number alone; callers add the "f" themselves.
QString depenseMoney(qint64 amount)
{
    DazozFormat format;
    return format(amount);
}

// The texts are single glyphs, so the tooltip is what tells the user the button's purpose.
QPushButton *depenseHeaderButton(const QString &text, const QString &name, const QString &tooltip, QWidget *parent)
{
    QPushButton *button = Style::button(text, Style::Button::OnBrand, parent);
    button->setObjectName(name);
    button->setToolTip(tooltip);
    Style::setFont(button, 20);
    return button;
}

// The month tabs on that header: white text, the chosen month underlined.
class DepenseMonthTabs : public QTabBar
{
public:
    using QTabBar::QTabBar;

protected:
    // Replaces the whole painting of QTabBar without calling it, so a tab icon or a hover effect
    // would not appear unless drawn here. Sizes, scrolling and clicks still come from QTabBar.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(font());
        const QColor ink = AppTheme::color(ColorRole::OnPrimary);
        for (int i = 0; i < count(); ++i) {
            // tabRect() follows the scroll position, so tabs scrolled out of sight fall outside
            // rect() and are skipped.
            const QRect area = tabRect(i);
            if (!area.intersects(rect()))
                continue;
            const bool chosen = i == currentIndex();
            p.setPen(chosen ? ink : AppTheme::withAlpha(ink, 0.75));
            p.drawText(area, Qt::AlignCenter, tabText(i));
            // QRect::bottom() is the last row inside the rectangle, so starting 2 above it with
            // height 3 ends exactly on the edge: a tab covering rows 0 to 29 is underlined on rows
            // 27 to 29.
            if (chosen)
                p.fillRect(QRect(area.left(), area.bottom() - 2, area.width(), 3), ink);
        }
    }
};

// The grab handle at the top of a sheet.
QWidget *depenseHandle(QWidget *parent)
{
    QWidget *handle = Style::divider(parent);
    handle->setFixedSize(40, 4);
    return handle;
}

} // namespace

// The fill is painted before QFrame's own painting, which would otherwise be covered by it.
void DepenseRedPanel::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(AppTheme::color(ColorRole::Expense));
    p.drawRoundedRect(rect(), m_radius, m_radius);
    QFrame::paintEvent(event);
}

// Draws twice: once at the end of the constructor with what the ledger already has, and again
// after the first frame, when the session has been read from the preferences. m_state must exist
// before buildChrome(), which stores its widgets there.
Depense::Depense(QWidget *parent) : QWidget(parent), m_state(std::make_unique<DepenseState>())
{
    setObjectName(QStringLiteral("Depense"));
    Style::setSurface(this, Style::Surface::Page);
    buildChrome();
    m_state->ledger.loadAvailableYears();

    QPointer<Depense> self(this);
    // Reading the preferences and the category box waits until the page has appeared. The page may
    // be gone by then, hence the guarded pointer.
    afterFirstFrame(this, [self] {
        if (!self)
            return;
        self->m_state->ledger.readSessionFromPreferences();
        // Comes after the session is read and before rebuild(), so that the second drawing does
        // not reuse expenses gathered earlier.
        self->m_state->ledger.invalidateDepensesCache();
        // The categories are read here only to be logged. A box that cannot be read leaves a
        // warning and the page is still rebuilt.
        if (auto box = Boxes::getDepenseCategories(); box.ok()) {
            Log::write(QStringLiteral("📁 [Dépenses] %1 catégorie(s) dans la box depense_categories")
                           .arg(box.value().length()));
            for (const auto &category : box.value().values()) {
                if (category)
                    Log::write(QStringLiteral("   - %1 | %2 | shop %3")
                                   .arg(category->id.value_or(QString()), category->name.value_or(QString()),
                                        category->shopId.value_or(QString())));
            }
        } else {
            Log::warn(QStringLiteral("[Dépenses] Lecture des catégories impossible: ") + box.errorString());
        }
        self->rebuild();
    });
    rebuild();
}

// Defined here because deleting m_state needs the complete DepenseState, which this file gets from
// depense_state.h.
Depense::~Depense() = default;

// Changing the ledger through this reference does not redraw the page; the caller has to run
// rebuild() afterwards.
DepenseLedger &Depense::ledger() { return m_state->ledger; }

// Counts from 0, as DepenseText does, and gives 0 while the tabs do not exist yet.
int Depense::currentMonth() const { return m_state->tabs ? m_state->tabs->currentIndex() : 0; }

// Only moves the tab. The filter clean-up and the redraw come from the currentChanged handler set
// in buildHeader(), so choosing the month already shown, or an index without a tab, does nothing.
void Depense::setMonth(int month)
{
    if (m_state->tabs)
        m_state->tabs->setCurrentIndex(month);
}

bool Depense::isBusy() const { return m_state->busy; }

// Empty when no path is set.
QString Depense::justificatifPath() const { return m_state->justificatifPath.value_or(QString()); }

// The red header: back, the year, the categories, a new expense, the months.
QWidget *Depense::buildHeader()
{
    // Besides building the header, this stores the title label, which rebuild() writes, and the
    // tabs, from which currentMonth() reads.
    DepenseState &s = *m_state;
    auto *header = new DepenseRedPanel(this);
    header->setObjectName(QStringLiteral("depenseHeader"));
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(8, 8, 8, 0);
    auto *bar = new QHBoxLayout;
    auto *back = depenseHeaderButton(QStringLiteral("←"), QStringLiteral("backButton"), QStringLiteral("Retour"), header);
    connect(back, &QPushButton::clicked, this, [this] {
        // A page that is not inside a Navigator gets null here, and the button then does nothing.
        if (Navigator *nav = Navigator::of(this))
            nav->pop();
    });
    bar->addWidget(back);
    // The title doubles as the year button; rebuild() writes the year into its label.
    auto *titleButton = new TapFrame([this] { showYearSelector(); }, header);
    titleButton->setObjectName(QStringLiteral("yearButton"));
    titleButton->setCursor(Qt::PointingHandCursor);
    auto *titleLayout = new QHBoxLayout(titleButton);
    titleLayout->setContentsMargins(6, 0, 6, 0);
    s.title = Style::label(QString(), Style::Tone::OnPrimary, 18, Style::Weight::Bold, titleButton);
    s.title->setObjectName(QStringLiteral("depenseTitle"));
    titleLayout->addWidget(s.title);
    bar->addWidget(titleButton);
    bar->addStretch(1);
    auto *categories = depenseHeaderButton(QStringLiteral("☰"), QStringLiteral("categoriesButton"),
                                           QStringLiteral("Catégories de dépenses"), header);
    connect(categories, &QPushButton::clicked, this, [this] { showCategoriesDialog(); });
    bar->addWidget(categories);
    auto *add = depenseHeaderButton(QStringLiteral("+"), QStringLiteral("addButton"), QStringLiteral("Nouvelle dépense"), header);
    connect(add, &QPushButton::clicked, this, [this] { openEntrySheet(); });
    bar->addWidget(add);
    headerLayout->addLayout(bar);

    s.tabs = new DepenseMonthTabs(header);
    s.tabs->setObjectName(QStringLiteral("monthTabs"));
    // The twelve tabs keep their natural width and scroll when the window is too narrow, instead
    // of being stretched to fill the header.
    s.tabs->setExpanding(false);
    s.tabs->setDrawBase(false);
    s.tabs->setUsesScrollButtons(true);
    Style::setFont(s.tabs, 0, Style::Weight::Bold);
    // Added in calendar order, so a tab's index is the month number used throughout this code.
    for (int month = 0; month < 12; ++month)
        s.tabs->addTab(DepenseText::monthTab(month));
    // QDate counts months from 1 and the tabs from 0, so June, month 6, selects tab 5. This must
    // precede the connection below: the handler calls rebuild(), which uses labels and a list that
    // buildChrome() has not created yet.
    s.tabs->setCurrentIndex(Clock::today().month() - 1);
    connect(s.tabs, &QTabBar::currentChanged, this, [this](int month) {
        // The day filter is adjusted to the new month and the cached options are dropped before
        // rebuild() reads either of them.
        m_state->ledger.sanitizeDayFilterForMonth(month);
        m_state->ledger.invalidateFilterOptionsCache();
        rebuild();
    });
    headerLayout->addWidget(s.tabs);
    // Keeps the header at its own height, leaving the rest of the page to the body.
    header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return header;

}

// Both labels start empty and are kept in m_state, where rebuild() finds them.
QWidget *Depense::buildTotalBar(QWidget *column)
{
    DepenseState &s = *m_state;
    auto *totalBar = new Card(column);
    totalBar->setObjectName(QStringLiteral("monthTotalBar"));
    auto *totalLayout = new QHBoxLayout(totalBar);
    s.monthName = Style::label(QString(), Style::Tone::Text, 16, Style::Weight::Bold, totalBar);
    s.monthName->setObjectName(QStringLiteral("monthName"));
    s.monthFigures = Style::label(QString(), Style::Tone::Expense, 15, Style::Weight::Bold, totalBar);
    s.monthFigures->setObjectName(QStringLiteral("monthFigures"));
    totalLayout->addWidget(s.monthName);
    totalLayout->addStretch(1);
    totalLayout->addWidget(s.monthFigures);
    return totalBar;

}

// Shares its place in the column with the list; rebuildList() shows one and hides the other. The
// month named in emptyText is written there too.
QWidget *Depense::buildEmptyState(QWidget *column)
{
    DepenseState &s = *m_state;
    s.emptyState = new QWidget(column);
    s.emptyState->setObjectName(QStringLiteral("emptyState"));
    auto *emptyLayout = new QVBoxLayout(s.emptyState);
    QLabel *icon = Style::label(QStringLiteral("↘"), Style::Tone::Hint, 64, Style::Weight::Normal, s.emptyState);
    icon->setAlignment(Qt::AlignCenter);
    QLabel *none = Style::label(QStringLiteral("Aucune dépense"), Style::Tone::Secondary, 18, Style::Weight::Bold, s.emptyState);
    none->setAlignment(Qt::AlignCenter);
    s.emptyText = Style::label(QString(), Style::Tone::Hint, 0, Style::Weight::Normal, s.emptyState);
    s.emptyText->setObjectName(QStringLiteral("emptyText"));
    s.emptyText->setAlignment(Qt::AlignCenter);
    // One part of the free height goes above and two below, so with 300 pixels to spare the texts
    // start 100 from the top rather than in the middle.
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(icon);
    emptyLayout->addWidget(none);
    emptyLayout->addWidget(s.emptyText);
    emptyLayout->addStretch(2);
    return s.emptyState;

}

// Must run before the first rebuild(), which uses the title, total labels, filter bar, empty state
// and list without checking that they exist.
void Depense::buildChrome()
{
    DepenseState &s = *m_state;
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildHeader());

    auto *body = new QWidget(this);
    auto *bodyOuter = new QHBoxLayout(body);
    bodyOuter->setContentsMargins(0, 0, 0, 0);
    auto *column = new QWidget(body);
    // resizeEvent() looks the column up by this name to set its width, so the two must change
    // together.
    column->setObjectName(QStringLiteral("depenseColumn"));
    column->setMaximumWidth(QWIDGETSIZE_MAX);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(12, 12, 12, 0);
    columnLayout->setSpacing(10);
    bodyOuter->addWidget(column);

    columnLayout->addWidget(buildTotalBar(column));
    // Only the frame is lasting: rebuildFilters() empties and refills its layout each time, and
    // hides it when there is nothing to filter.
    s.filtersBar = new Card(column, Style::Surface::PlainCard);
    s.filtersBar->setObjectName(QStringLiteral("filtersBar"));
    s.filtersLayout = new QVBoxLayout(s.filtersBar);
    s.filtersLayout->setContentsMargins(10, 8, 10, 8);
    columnLayout->addWidget(s.filtersBar);

    columnLayout->addWidget(buildEmptyState(column), 1);

    // Cards are made on request from an index into m_state->items, so the count given to the list
    // must match that list whenever it changes.
    s.list = new VirtualCardGrid([this](int index, QWidget *parent) -> QWidget * { return listCard(index, parent); }, column);
    s.list->setObjectName(QStringLiteral("depenseList"));
    s.list->setShape(1, 8, 1.0, kDepenseRowHeight, 0);
    s.list->setFrameShape(QFrame::NoFrame);
    columnLayout->addWidget(s.list, 1);
    root->addWidget(body, 1);
}

// The list's card at `index`: a category's heading or an expense.
QWidget *Depense::listCard(int index, QWidget *parent)
{
    // Covers an index asked for after items has been cleared or shortened but before the list has
    // its new count: it gets a blank widget instead of an out-of-range read.
    if (index < 0 || index >= m_state->items.size())
        return new QWidget(parent);
    // A copy, because rebuildList() clears and refills items while this card may still be alive.
    const DepenseListItem item = m_state->items[index];
    // A heading leaves its expense unset, so it has to return before the code below reads one.
    if (item.header)
        return groupHeading(item, parent);
    const DepenseRef depense = item.depense;
    // The handler keeps the expense and the layout mode as they were when the card was made. A
    // change of mode triggers a rebuild().
    const bool compact = m_state->lastCompact;
    QPointer<Depense> self(this);
    auto *row = new Card(parent, Style::Surface::Card, [self, depense, compact] {
        if (self)
            self->showDepenseDetailsDialog(depense, compact);
    });
    row->setObjectName(QStringLiteral("depenseRow_") + depense->vid);
    row->setCursor(Qt::PointingHandCursor);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 8, 12, 8);
    QLabel *badge = Style::label(QStringLiteral("D"), Style::Tone::Expense, 16, Style::Weight::Bold, row);
    Style::setSurface(badge, Style::Surface::Expense);
    badge->setFixedSize(40, 40);
    badge->setAlignment(Qt::AlignCenter);
    layout->addWidget(badge);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    QLabel *motif = Style::label(depense->motif, Style::Tone::Text, 14, Style::Weight::Bold, row);
    motif->setObjectName(QStringLiteral("rowMotif"));
    motif->setWordWrap(true);
    // Two lines of text at most, plus 4 pixels of slack: a line spacing of 17 gives 38. This keeps
    // a long label within the fixed row height.
    motif->setMaximumHeight(motif->fontMetrics().lineSpacing() * 2 + 4);
    column->addWidget(motif);
    // A missing category id and an empty one are treated alike: grey chip instead of the expense
    // colour.
    const bool categorised = depense->categoryId && !depense->categoryId->isEmpty();
    QLabel *chip = Style::label(QStringLiteral("⌂ ") + m_state->ledger.categoryName(depense->categoryId),
                                categorised ? Style::Tone::Expense : Style::Tone::Secondary, 11, Style::Weight::Normal, row);
    Style::setSurface(chip, categorised ? Style::Surface::Expense : Style::Surface::Subtle);
    chip->setContentsMargins(6, 1, 6, 1);
    chip->setObjectName(QStringLiteral("rowCategory"));
    // Lets the chip shrink to its text but not stretch across the column.
    chip->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    column->addWidget(chip, 0, Qt::AlignLeft);
    column->addWidget(Style::label(QStringLiteral("▦ %1   ◷ %2").arg(depense->formattedDate, depense->formattedTime),
                                   Style::Tone::Secondary, 12, Style::Weight::Normal, row));
    QLabel *author = Style::label(QStringLiteral("Par: ") + depense->authorName, Style::Tone::Secondary, 12, Style::Weight::Normal, row);
    author->setObjectName(QStringLiteral("rowAuthor"));
    column->addWidget(author);
    layout->addLayout(column, 1);
    DazozFormat format;
    auto *pill = new DepenseRedPanel(row, 10);
    auto *pillLayout = new QHBoxLayout(pill);
    pillLayout->setContentsMargins(10, 4, 10, 4);
    // The row prints montant, while the group heading adds up amount.
    QLabel *amount = Style::label(format(depense->montant) + QStringLiteral("f"), Style::Tone::OnPrimary, 0, Style::Weight::Bold, pill);
    amount->setObjectName(QStringLiteral("rowAmount"));
    pillLayout->addWidget(amount);
    layout->addWidget(pill, 0, Qt::AlignVCenter);
    return row;
}

// Uses the count and sum already worked out by rebuildList(), so drawing a heading never walks the
// group again.
QWidget *Depense::groupHeading(const DepenseListItem &item, QWidget *parent)
{
    auto *frame = new QWidget(parent);
    // The key is empty for the group without a category, which leaves just the prefix as its name.
    frame->setObjectName(QStringLiteral("depense_group_") + item.groupKey);
    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(6, 0, 6, 6);
    layout->setAlignment(Qt::AlignBottom);
    QLabel *name = Style::label(QStringLiteral("▣  ") + item.groupName, Style::Tone::Text, 15, Style::Weight::Bold, frame);
    name->setObjectName(QStringLiteral("groupName"));
    QLabel *figures = Style::label(QStringLiteral("%1 dép. · %2f").arg(item.groupCount).arg(depenseMoney(item.groupSum)),
                                   Style::Tone::Expense, 0, Style::Weight::Bold, frame);
    figures->setObjectName(QStringLiteral("groupFigures"));
    layout->addWidget(name, 0, Qt::AlignBottom);
    layout->addStretch(1);
    layout->addWidget(figures, 0, Qt::AlignBottom);
    return frame;
}

// Follows the width in two ways: the column's limit is set on each resize, but the content is
// rebuilt only when the width crosses 600 pixels, as rebuilding remakes the filter bar and the
// list.
void Depense::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool compact = width() < 600;
    // On a desktop the column stops growing at 800 pixels; elsewhere it has no limit.
    if (auto *column = findChild<QWidget *>(QStringLiteral("depenseColumn")))
        column->setMaximumWidth(PlatformAdaptive::isDesktop(this) ? 800 : QWIDGETSIZE_MAX);
    if (compact != m_state->lastCompact) {
        // Recorded at once, so further resize events on the same side of the limit do not queue
        // more rebuilds.
        m_state->lastCompact = compact;
        QPointer<Depense> self(this);
        // Put off to the event loop because rebuild() removes and adds widgets, which should not
        // happen while their layout is still handling this resize.
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->rebuild();
        });
    }
}

// The single way to bring the page in line with the ledger. It can be called at any time after
// buildChrome(), and it keeps no result of its own besides the layout mode and the list items.
void Depense::rebuild()
{
    DepenseState &s = *m_state;
    DepenseLedger &l = s.ledger;
    // Set before the two calls at the end, since rebuildFilters() and listCard() choose their
    // layout from it. 599 pixels is compact, 600 is not.
    s.lastCompact = width() < 600;
    const int month = currentMonth();
    const int year = l.selectedYear();
    const bool currentYear = year == Clock::today().year();
    s.title->setText(QStringLiteral("DÉPENSES %1 ▾").arg(year));
    // Prepares the month under the category and author filters before the total and the count are
    // read.
    l.ensureCatAuthorFilteredMonth(month);
    // The year is written only when it is not the current one, as the title already shows it.
    s.monthName->setText(DepenseText::monthCapitalised(month) + QLatin1Char(' ')
                         + (currentYear ? QString() : QString::number(year)));
    s.monthFigures->setText(QStringLiteral("%1 f · %2 dép.")
                                .arg(depenseMoney(l.getFilteredMonthTotal(month)))
                                .arg(l.getFilteredMonthCount(month)));
    rebuildFilters();
    rebuildList();
}

// Flattens the month's groups into one list, each heading followed by its expenses. Two groups of
// 2 and 1 expenses give 5 items: heading, row, row, heading, row.
void Depense::rebuildList()
{
    DepenseState &s = *m_state;
    DepenseLedger &l = s.ledger;
    const int month = currentMonth();
    const QList<DepenseRef> list = l.getFilteredDepenses(month);
    const bool currentYear = l.selectedYear() == Clock::today().year();
    // From here until setCount() the list still has its old count; listCard() answers indexes past
    // the end with a blank widget.
    s.items.clear();
    if (list.isEmpty()) {
        s.emptyText->setText(QStringLiteral("pour ") + DepenseText::monthCapitals(month)
                             + (currentYear ? QString() : QStringLiteral(" ") + QString::number(l.selectedYear())));
        s.emptyState->show();
        s.list->hide();
        // Hiding is not enough: the count must drop to 0 to match the emptied items.
        s.list->setCount(0);
        return;
    }
    for (const DepenseGroup &group : l.getGroupedDepenses(month)) {
        DepenseListItem header;
        header.header = true;
        header.groupKey = group.first;
        // An empty key stands for the expenses without a category, which get a fixed heading
        // instead of a lookup.
        header.groupName = group.first.isEmpty() ? QStringLiteral("Aucune catégorie") : l.categoryName(group.first);
        header.groupCount = int(group.second.size());
        // Added up from the very expenses listed under the heading, so the sum and the count
        // describe the same set.
        for (const DepenseRef &d : group.second)
            header.groupSum += d->amount;
        s.items.append(header);
        for (const DepenseRef &d : group.second) {
            DepenseListItem row;
            row.groupKey = group.first;
            row.depense = d;
            s.items.append(row);
        }
    }
    s.emptyState->hide();
    s.list->show();
    // Comes last, when items is complete, because the list may ask listCard() for cards as soon as
    // it knows the count.
    s.list->setCount(int(s.items.size()));
}

namespace {

// Fills a dropdown from label and key pairs and selects the current filter. An invalid key marks
// the option that stands for no filter, and an invalid value means that no filter is set. When the
// value matches no option the index stays -1 and nothing is selected.
QComboBox *depenseDropdown(const DepenseFilterOptions &options, const QVariant &value, bool enabled,
                           const QString &name, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setMaxVisibleItems(10);
    int selected = -1;
    for (int i = 0; i < options.size(); ++i) {
        combo->addItem(options[i].label, options[i].key);
        // The two cases are tested apart so that a real key, even an empty text, is never taken
        // for the option without a filter.
        if (value.isValid() && options[i].key.isValid() && options[i].key == value)
            selected = i;
        if (!value.isValid() && !options[i].key.isValid())
            selected = i;
    }
    combo->setCurrentIndex(selected);
    combo->setEnabled(enabled);
    combo->setMinimumWidth(150);
    return combo;
}

// No filter becomes an invalid QVariant, the form depenseDropdown() expects; the two functions
// below turn a chosen key back.
QVariant depenseOptional(const std::optional<QString> &value) { return value ? QVariant(*value) : QVariant(); }
QVariant depenseOptional(const std::optional<int> &value) { return value ? QVariant(*value) : QVariant(); }

// An empty but valid text remains a filter on the empty text; only an invalid key means no filter.
std::optional<QString> depenseTextKey(const QVariant &key)
{
    return key.isValid() ? std::optional<QString>(key.toString()) : std::nullopt;
}

// Day 15 comes back as 15, and the option without a filter as no value.
std::optional<int> depenseDayKey(const QVariant &key)
{
    return key.isValid() ? std::optional<int>(key.toInt()) : std::nullopt;
}

} // namespace

// Remakes the bar from the ledger's present filters, so its badge, chips and dropdowns cannot
// drift from what the list shows. The option and expense caches are filled first because
// everything below reads them.
void Depense::rebuildFilters()
{
    DepenseState &s = *m_state;
    DepenseLedger &l = s.ledger;
    const int month = currentMonth();
    const bool compact = s.lastCompact;
    l.ensureFilterOptionsCache(month);
    l.ensureBaseDepensesCache();
    clearLayout(s.filtersLayout);
    const bool anyFilter = l.activeFilterCount() > 0;
    // An empty month hides the bar only when no filter is set. With one set, the bar stays so that
    // the user can still remove it.
    if (l.baseMonth(month).isEmpty() && !anyFilter) {
        s.filtersBar->hide();
        return;
    }
    s.filtersBar->show();
    QWidget *bar = s.filtersBar;
    auto *first = new QHBoxLayout;
    // A narrow window has no room for the dropdowns, so it gets a button that opens the bottom
    // sheet; a wide one gets a plain heading and the dropdowns further down.
    if (compact) {
        QPushButton *filter = Style::button(QStringLiteral("☷ Filtrer"), Style::Button::Subtle, bar);
        filter->setObjectName(QStringLiteral("filterButton"));
        connect(filter, &QPushButton::clicked, this, [this] { showFiltersBottomSheet(); });
        first->addWidget(filter);
    } else {
        first->addWidget(Style::label(QStringLiteral("⚲ Filtres"), Style::Tone::Text, 0, Style::Weight::Bold, bar));
    }
    if (anyFilter) {
        QLabel *badge = Style::label(QString::number(l.activeFilterCount()), Style::Tone::Expense, 0, Style::Weight::Bold, bar);
        badge->setObjectName(QStringLiteral("filterCount"));
        badge->setAlignment(Qt::AlignCenter);
        badge->setFixedSize(22, 22);
        Style::setSurface(badge, Style::Surface::Expense);
        first->addWidget(badge);
    }
    first->addStretch(1);
    // Folding applies to the dropdown line, which exists only in the wide layout.
    if (!compact) {
        QPushButton *fold = Style::button(s.filtersExpanded ? QStringLiteral("▴") : QStringLiteral("▾"), Style::Button::Subtle, bar);
        fold->setObjectName(QStringLiteral("foldButton"));
        fold->setToolTip(s.filtersExpanded ? QStringLiteral("Réduire") : QStringLiteral("Développer"));
        // Flips the flag in m_state rather than in the bar, since rebuild() throws the bar's
        // content away.
        connect(fold, &QPushButton::clicked, this, [this] {
            m_state->filtersExpanded = !m_state->filtersExpanded;
            rebuild();
        });
        first->addWidget(fold);
    }
    if (anyFilter) {
        QPushButton *reset = Style::button(QStringLiteral("⊘ Réinitialiser"), Style::Button::Text, bar);
        reset->setObjectName(QStringLiteral("resetFilters"));
        connect(reset, &QPushButton::clicked, this, [this] {
            m_state->ledger.clearListFilters();
            rebuild();
        });
        first->addWidget(reset);
    }
    s.filtersLayout->addLayout(first);

    if (anyFilter) {
        auto *chips = new QHBoxLayout;
        // Makes a button that removes one filter. The action is copied into the click handler
        // because it runs long after this function has returned; the redraw that follows drops the
        // chip itself.
        auto chip = [&](const QString &text, const QString &name, std::function<void()> close) {
            QPushButton *button = Style::button(text + QStringLiteral("  ✕"), Style::Button::Danger, bar);
            button->setObjectName(name);
            connect(button, &QPushButton::clicked, this, [this, close] {
                close();
                rebuild();
            });
            chips->addWidget(button);
        };
        // Each chip clears its own filter through the ledger's change method, the same one the
        // dropdowns use.
        if (l.categoryFilter())
            chip(l.activeFilterLabel(l.categoryFilter()), QStringLiteral("categoryChip"),
                 [this] { m_state->ledger.onCategoryFilterChanged(std::nullopt); });
        if (l.authorFilter())
            chip(l.authorName(*l.authorFilter()), QStringLiteral("authorChip"),
                 [this] { m_state->ledger.onAuthorFilterChanged(std::nullopt); });
        if (l.dayFilter())
            chip(QStringLiteral("Jour %1").arg(*l.dayFilter()), QStringLiteral("dayChip"),
                 [this] { m_state->ledger.onDayFilterChanged(std::nullopt); });
        chips->addStretch(1);
        s.filtersLayout->addLayout(chips);
    }

    // An active filter keeps the dropdowns visible even when the bar is folded.
    if (!compact && (s.filtersExpanded || anyFilter)) {
        auto *line = new QHBoxLayout;
        auto labelled = [&](const QString &label, QComboBox *combo) {
            auto *box = new QVBoxLayout;
            box->addWidget(Style::label(label, Style::Tone::Secondary, 12, Style::Weight::Normal, bar));
            box->addWidget(combo);
            line->addLayout(box);
        };
        auto *category = depenseDropdown(l.categoryFilterOptions(), depenseOptional(l.categoryFilter()), true,
                                         QStringLiteral("categoryFilter"), bar);
        // activated fires only when the user picks an entry, so selecting the current filter while
        // the dropdown is filled does not start another rebuild.
        connect(category, &QComboBox::activated, this, [this, category](int index) {
            m_state->ledger.onCategoryFilterChanged(depenseTextKey(category->itemData(index)));
            rebuild();
        });
        labelled(QStringLiteral("Catégorie"), category);
        // With a single option there is nothing to choose: the author dropdown is left out,
        // whereas the day one below is shown disabled.
        if (l.authorFilterOptions().size() > 1) {
            auto *author = depenseDropdown(l.authorFilterOptions(), depenseOptional(l.authorFilter()), true,
                                           QStringLiteral("authorFilter"), bar);
            connect(author, &QComboBox::activated, this, [this, author](int index) {
                m_state->ledger.onAuthorFilterChanged(depenseTextKey(author->itemData(index)));
                rebuild();
            });
            labelled(QStringLiteral("Auteur"), author);
        }
        auto *day = depenseDropdown(l.dayFilterOptions(), depenseOptional(l.dayFilter()), l.dayFilterOptions().size() > 1,
                                    QStringLiteral("dayFilter"), bar);
        connect(day, &QComboBox::activated, this, [this, day](int index) {
            m_state->ledger.onDayFilterChanged(depenseDayKey(day->itemData(index)));
            rebuild();
        });
        labelled(QStringLiteral("Jour"), day);
        s.filtersLayout->addLayout(line);
    }
}

// Lets the user try filters on a private copy, with a live count of matching expenses. Nothing
// reaches the ledger before the main button is pressed, so closing or cancelling leaves the page
// as it was.
void Depense::showFiltersBottomSheet()
{
    // The choices made in the sheet. No value means no filter on that field.
    struct Temp {
        std::optional<QString> category, author;
        std::optional<int> day;
    };
    // Shared by the handlers, which are made anew with each redraw while the choices have to
    // survive it. The order follows the fields of Temp: category, author, day.
    auto temp = std::make_shared<Temp>(Temp{m_state->ledger.categoryFilter(), m_state->ledger.authorFilter(),
                                            m_state->ledger.dayFilter()});
    // The sheet stays on the month that was current when it opened.
    const int month = currentMonth();
    const QString title = DepenseText::monthCapitalised(month) + QLatin1Char(' ') + QString::number(m_state->ledger.selectedYear());
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("filterSheet"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 12, 20, 20);
    QPointer<Depense> self(this);
    // Held through a pointer so that the handlers created by a redraw can call for the next one. A
    // strong pointer inside the function itself would form a cycle and never be freed.
    auto redraw = std::make_shared<std::function<void()>>();
    // The sheet keeps its redraw alive; the redraw itself holds it weakly.
    QObject::connect(content, &QObject::destroyed, [redraw] {});
    *redraw = [self, content, layout, temp, month, title, weak = std::weak_ptr<std::function<void()>>(redraw)] {
        // This strong pointer is the one captured by the handlers made below. The redraw stops
        // here when the page or the function is gone.
        const auto redraw = weak.lock();
        if (!self || !redraw)
            return;
        DepenseLedger &l = self->m_state->ledger;
        // The whole sheet is remade after each choice, because a choice changes the options of the
        // other fields, the counter and the buttons.
        clearLayout(layout);
        l.ensureBaseDepensesCache();
        // The options narrow step by step: categories depend on the month alone, authors also on
        // the chosen category, and days on both.
        const DepenseFilterOptions categories = l.buildCategoryFilterOptions(month);
        const DepenseFilterOptions authors = l.buildAuthorFilterOptions(month, temp->category);
        const DepenseFilterOptions days = l.buildDayFilterOptions(month, temp->author, temp->category);
        // Counts under the choices in the sheet, while the total beside it is the month without
        // these filters.
        const int matching = l.countDepensesForFilters(month, temp->author, temp->category, temp->day);
        const int total = int(l.baseMonth(month).size());
        const bool anyTemp = temp->category || temp->author || temp->day;

        layout->addWidget(depenseHandle(content), 0, Qt::AlignHCenter);
        auto *head = new QHBoxLayout;
        QLabel *heading = Style::label(QStringLiteral("☷ Filtrer les dépenses\n") + title, Style::Tone::Text, 16, Style::Weight::Bold, content);
        heading->setObjectName(QStringLiteral("filterSheetTitle"));
        head->addWidget(heading, 1);
        QPushButton *close = Style::button(QStringLiteral("✕"), Style::Button::Subtle, content);
        close->setObjectName(QStringLiteral("filterSheetClose"));
        close->setToolTip(QStringLiteral("Fermer"));
        connect(close, &QPushButton::clicked, content, [content] {
            if (ModalLayer *layer = ModalLayer::of(content))
                layer->done();
        });
        head->addWidget(close);
        layout->addLayout(head);

        QString counter;
        // With 3 of 12 matching it reads "3 sur 12 dépenses"; with all 12, "12 dépenses ce mois".
        // In the first form the plural follows the total, not the matches.
        if (matching == total)
            counter = QStringLiteral("%1 dépense%2 ce mois").arg(matching).arg(matching > 1 ? QStringLiteral("s") : QString());
        else
            counter = QStringLiteral("%1 sur %2 dépense%3").arg(matching).arg(total).arg(total > 1 ? QStringLiteral("s") : QString());
        QLabel *counterLabel = Style::label(QStringLiteral("▤ ") + counter, Style::Tone::Text, 0, Style::Weight::Normal, content);
        counterLabel->setObjectName(QStringLiteral("filterSheetCounter"));
        Style::setSurface(counterLabel, Style::Surface::Expense);
        counterLabel->setContentsMargins(8, 8, 8, 8);
        layout->addWidget(counterLabel);

        // A month without expenses shows a message in place of the dropdowns, whatever filters are
        // chosen.
        if (total != 0) {
            auto select = [&](const QString &label, const DepenseFilterOptions &options, const QVariant &value, bool enabled,
                              const QString &name, std::function<void(const QVariant &)> changed) {
                layout->addWidget(Style::label(label, Style::Tone::Secondary, 0, Style::Weight::Normal, content));
                auto *combo = depenseDropdown(options, value, enabled, name, content);
                combo->setPlaceholderText(QStringLiteral("Sélectionner"));
                // The change is stored at once but the redraw waits for the event loop: it clears
                // the layout holding this very dropdown, whose signal is still being delivered.
                // The timer is tied to the sheet, so it does not fire once the sheet is destroyed.
                QObject::connect(combo, &QComboBox::activated, content, [combo, changed, redraw](int index) {
                    changed(combo->itemData(index));
                    QTimer::singleShot(0, combo->parentWidget(), [redraw] { (*redraw)(); });
                });
                layout->addWidget(combo);
            };
            // Another category changes which authors and days are offered, so both choices are
            // dropped rather than left pointing at options that may be gone.
            select(QStringLiteral("⌂ Catégorie"), categories, depenseOptional(temp->category), true, QStringLiteral("sheetCategory"),
                   [temp](const QVariant &key) {
                       temp->category = depenseTextKey(key);
                       temp->author.reset();
                       temp->day.reset();
                   });
            if (authors.size() > 1)
                select(QStringLiteral("☺ Auteur"), authors, depenseOptional(temp->author), true, QStringLiteral("sheetAuthor"),
                       [temp](const QVariant &key) {
                           temp->author = depenseTextKey(key);
                           // Picking an author drops the day, as that author may have no expense
                           // on it. Going back to no author only widens the choice, so the day is
                           // kept.
                           if (temp->author)
                               temp->day.reset();
                       });
            select(QStringLiteral("▦ Jour"), days, depenseOptional(temp->day), days.size() > 1, QStringLiteral("sheetDay"),
                   [temp](const QVariant &key) { temp->day = depenseDayKey(key); });
        } else {
            QLabel *none = Style::label(QStringLiteral("Aucune dépense pour ce mois"), Style::Tone::Secondary, 0, Style::Weight::Normal,
                                        content);
            none->setObjectName(QStringLiteral("filterSheetEmpty"));
            none->setAlignment(Qt::AlignCenter);
            layout->addWidget(none);
        }

        auto *buttons = new QHBoxLayout;
        if (anyTemp) {
            QPushButton *clear = Style::button(QStringLiteral("Effacer"), Style::Button::Text, content);
            clear->setObjectName(QStringLiteral("filterSheetClear"));
            // Empties the sheet's copy only; the page keeps its filters until the main button is
            // pressed. Redrawing waits here too, since it removes the button being clicked.
            QObject::connect(clear, &QPushButton::clicked, content, [temp, redraw, content] {
                *temp = Temp{};
                QTimer::singleShot(0, content, [redraw] { (*redraw)(); });
            });
            buttons->addWidget(clear);
        }
        buttons->addStretch(1);
        QPushButton *cancel = Style::button(QStringLiteral("Annuler"), Style::Button::Subtle, content);
        cancel->setObjectName(QStringLiteral("filterSheetCancel"));
        QObject::connect(cancel, &QPushButton::clicked, content, [content] {
            if (ModalLayer *layer = ModalLayer::of(content))
                layer->done();
        });
        buttons->addWidget(cancel);
        // Compared with the ledger on every redraw, so the main button offers to apply only when
        // something would change and otherwise just closes.
        const bool differs = temp->category != l.categoryFilter() || temp->author != l.authorFilter() || temp->day != l.dayFilter();
        QPushButton *main = Style::button(differs ? QStringLiteral("✓ Appliquer") : QStringLiteral("✕ Fermer"), Style::Button::Danger, content);
        main->setObjectName(QStringLiteral("filterSheetMain"));
        QObject::connect(main, &QPushButton::clicked, content, [self, temp, differs, content] {
            if (differs && self) {
                // The three filters go in together, followed by one rebuild. The arguments are
                // author, category, day, not the order of Temp's fields; swapping the first two
                // would still compile.
                self->m_state->ledger.applyListFilters(temp->author, temp->category, temp->day);
                self->rebuild();
            }
            if (ModalLayer *layer = ModalLayer::of(content))
                layer->done();
        });
        buttons->addWidget(main);
        layout->addLayout(buttons);
    };
    (*redraw)();
    BottomSheet::open(this, content, true, true);
}

// Opens a sheet with one button per year known to the ledger. The years are loaded again each
// time, so one that has appeared since the page was built is offered too.
void Depense::showYearSelector()
{
    m_state->ledger.loadAvailableYears();
    // No sheet opens for a page that is no longer on screen.
    if (!StillShown::isShown(this))
        return;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("yearSheet"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 12, 20, 20);
    layout->addWidget(depenseHandle(content), 0, Qt::AlignHCenter);
    layout->addWidget(Style::label(QStringLiteral("Sélectionner une année"), Style::Tone::Text, 16, Style::Weight::Bold, content));
    layout->addWidget(Style::divider(content));
    const QList<int> years = m_state->ledger.availableYears();
    // Without years the sheet still opens and says so; the loop below then adds nothing.
    if (years.isEmpty())
        layout->addWidget(Style::label(QStringLiteral("Aucune année disponible"), Style::Tone::Secondary, 0, Style::Weight::Normal,
                                       content));
    QPointer<Depense> self(this);
    for (int year : years) {
        const bool selected = year == m_state->ledger.selectedYear();
        QPushButton *button = Style::button((selected ? QStringLiteral("●  ") : QStringLiteral("○  ")) + QString::number(year),
                                            selected ? Style::Button::Danger : Style::Button::Subtle, content);
        button->setObjectName(QStringLiteral("year_%1").arg(year));
        // The ledger takes the new year before rebuild() reads it, and the month tab stays where
        // it is. The sheet closes even if the page has gone in the meantime.
        connect(button, &QPushButton::clicked, content, [self, year, content] {
            if (self) {
                self->m_state->ledger.onYearChanged(year);
                self->rebuild();
            }
            if (ModalLayer *layer = ModalLayer::of(content))
                layer->done();
        });
        layout->addWidget(button);
    }
    BottomSheet::open(this, content);
}
