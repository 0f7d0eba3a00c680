/*
 * Shows the credits of a shop as tabs, each a list of lines grouped by month, with the selected
 * tab's title and total in the bar. reload() reads everything through CreditTabs::build into the
 * state, then either updates the pages in place or lays all tabs out again. Pages start as blank
 * placeholders and are filled when first selected. Tab bar, page stack, and the state's tabs,
 * models and built flags share one index, so a change to one must keep the others aligned. Coming
 * back from a client page reads the credits again; crossing the mobile width rebuilds the widgets
 * from the figures already held.
 */
#include "crm/credit/credit.h"

#include "common/dazoz_format.h"
#include "crm/credit/credit_client.h"
#include "crm/credit/credit_historique.h"
#include "crm/credit/credit_list_model.h"
#include "crm/credit/credit_widgets.h"
#include "platform/log.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/platform_adaptive.h"
#include "ui/tap_frame.h"
#include "ui/virtual_card_grid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

namespace {

// A tab's list is the scrolling lines, or the empty state without them.
bool creditHasLines(const CreditTabs::Tab &tab)
{
    // Both lists must hold something: buildContent takes row 0 of the model as a month header to
    // measure, so a tab without months has to go to the empty state.
    return !tab.entries.isEmpty() && !tab.months.isEmpty();
}

// Reloaded tabs that keep the same tabs in the same places.
bool creditSameTabs(const CreditTabs::Result &a, const CreditTabs::Result &b)
{
    // The size test comes first because the loop reads both lists with the same index.
    if (a.tabs.size() != b.tabs.size())
        return false;
    for (int i = 0; i < a.tabs.size(); ++i) {
        // The slate flag counts as well as the label, because existing rows were built with it and
        // choose their badge text from it. Totals and entries may differ: refreshTabs handles
        // those.
        if (a.tabs.at(i).label != b.tabs.at(i).label || a.tabs.at(i).slate != b.tabs.at(i).slate)
            return false;
    }
    return true;
}

} // namespace

// What the page holds between reads. Entry i of the models and of the built flags belongs to tab
// i, and rebuildTabs fills both together.
class CreditState
{
public:
    CreditTabs::Result tabs;
    QList<CreditListModel *> lines; // per tab, filled with its list
    QList<bool> built;              // per tab
    bool failed = false;
    DazozFormat format;
    int selected = 0;
};

Credit::Credit(QWidget *parent)
    : QWidget(parent)
    , m_state(new CreditState)
{
    setObjectName(QStringLiteral("Credit"));
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QFrame *bar = CreditWidgets::titleBar(this, QStringLiteral("Crédits Simples"), &m_title, 22);
    m_title->setObjectName(QStringLiteral("creditTitle"));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    // The cast relies on titleBar giving its bar a horizontal layout; another kind of layout there
    // would make the calls below undefined.
    auto *barRow = static_cast<QHBoxLayout *>(bar->layout());
    // Taken out of the row so that it can be stacked above the total in its own column; the label
    // itself stays a child of the bar.
    barRow->removeWidget(m_title);
    titles->addWidget(m_title);
    m_total = new QLabel(bar);
    m_total->setObjectName(QStringLiteral("creditTotal"));
    m_total->setTextFormat(Qt::RichText);
    Style::setTone(m_total, Style::Tone::OnPrimary);
    titles->addWidget(m_total);
    barRow->insertLayout(1, titles, 1);
    QToolButton *history = CreditWidgets::barButton(QStringLiteral("↺"), QStringLiteral("Historique"),
                                                    QStringLiteral("historiqueButton"));
    connect(history, &QToolButton::clicked, this, &Credit::openHistorique);
    barRow->addWidget(history);
    layout->addWidget(bar);

    m_tabBar = new QTabBar(this);
    m_tabBar->setObjectName(QStringLiteral("creditTabs"));
    m_tabBar->setExpanding(true);
    m_tabBar->setDrawBase(false);
    Style::setSurface(m_tabBar, Style::Surface::Brand);
    Style::setTabsOnBrand(m_tabBar);
    Style::setFont(m_tabBar, 14);
    layout->addWidget(m_tabBar);
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages, 1);
    // The single path for a change of tab, by click or by setCurrentTab. The content is made
    // before the stack switches, so the blank placeholder is not what appears. The selection is
    // stored first because updateTitle reads it.
    connect(m_tabBar, &QTabBar::currentChanged, this, [this](int index) {
        if (index < 0)
            return;
        m_state->selected = index;
        ensureContent(index);
        m_pages->setCurrentIndex(index);
        updateTitle();
    });
    reload();
}

Credit::~Credit()
{
    // Only the state needs freeing by hand: the widgets and the list models have this page as
    // parent or ancestor and go with it.
    delete m_state;
}

const CreditTabs::Result &Credit::tabs() const { return m_state->tabs; }
int Credit::currentTab() const { return m_state->selected; }

void Credit::setCurrentTab(int index)
{
    // Goes through the tab bar so that its signal fills the page and updates the title. Asking for
    // the tab already selected emits nothing and so changes nothing.
    m_tabBar->setCurrentIndex(index);
}

void Credit::reload()
{
    // A copy, since the state is overwritten below and refreshTabs still has to compare the old
    // content with the new.
    const CreditTabs::Result before = m_state->tabs;
    // The flags are filled by rebuildTabs, so an empty list means no tabs have been laid out yet
    // and there is nothing to refresh.
    const bool wasRead = !m_state->built.isEmpty();
    auto built = CreditTabs::build(CreditTabs::filtreAuteur(), CreditTabs::conventionsEnabled());
    m_state->failed = !built.ok();
    if (built.ok()) {
        m_state->tabs = built.value();
    } else {
        Log::error(QStringLiteral("[Credit] Lecture des crédits impossible: ") + built.errorString());
        // The tabs stay; their lists show empty.
        const bool conventions = CreditTabs::conventionsEnabled();
        // The replacement tabs carry no entries, which is enough for buildContent to choose the
        // empty state and for updateTitle to hide the total.
        m_state->tabs = CreditTabs::Result{};
        CreditTabs::Tab simples;
        simples.label = QStringLiteral("Simples");
        simples.title = QStringLiteral("Crédits Simples");
        m_state->tabs.tabs.append(simples);
        if (conventions) {
            CreditTabs::Tab convention;
            convention.label = QStringLiteral("Convention");
            convention.title = QStringLiteral("Crédits Convention");
            convention.convention = true;
            m_state->tabs.tabs.append(convention);
        }
        // Set by hand because this result did not come from build(); updateTitle passes it on to
        // choose the title.
        m_state->tabs.hasConvention = conventions;
    }
    if (wasRead && creditSameTabs(before, m_state->tabs))
        refreshTabs(before);
    else
        rebuildTabs();
}

void Credit::refreshTabs(const CreditTabs::Result &before)
{
    // Expects the tabs to match `before` one for one, which creditSameTabs has checked. A tab not
    // yet built is skipped, as it will read the new state when first shown. Going from 0 lines to
    // 3 swaps the page, since the empty state is another widget; going from 3 to 4 only replaces
    // the model's rows; empty to empty does nothing.
    for (int index = 0; index < m_state->tabs.tabs.size(); ++index) {
        if (!m_state->built.at(index))
            continue;
        const CreditTabs::Tab &tab = m_state->tabs.tabs.at(index);
        if (creditHasLines(tab) != creditHasLines(before.tabs.at(index)))
            replaceContent(index);
        else if (creditHasLines(tab))
            m_state->lines.at(index)->replaceRows(CreditListModel::linesOf(tab));
    }
    updateTitle();
}

void Credit::rebuildTabs()
{
    const bool narrow = PlatformAdaptive::isMobile(this);
    // Kept for pages built later, so that all tabs use the same sizes, and for resizeEvent to
    // notice a change.
    m_lastNarrow = narrow;
    // Removing and adding tabs moves the current index, and the handler would then build pages
    // while the stack and the state lists are half emptied.
    const QSignalBlocker blocker(m_tabBar);
    while (m_tabBar->count() > 0)
        m_tabBar->removeTab(0);
    while (m_pages->count() > 0) {
        QWidget *page = m_pages->widget(0);
        // This takes the page out of the stack without deleting it, hence the deleteLater that
        // follows. Pages are queued for deletion before the models because a list's row builder
        // holds a plain pointer to its model.
        m_pages->removeWidget(page);
        page->deleteLater();
    }
    // The old lists go with their pages, later: their models too.
    for (CreditListModel *model : std::as_const(m_state->lines))
        model->deleteLater();
    m_state->lines.clear();
    m_state->built.clear();
    for (const CreditTabs::Tab &tab : m_state->tabs.tabs) {
        m_tabBar->addTab(tab.label);
        // Made when first shown.
        m_pages->addWidget(new QWidget);
        m_state->lines.append(new CreditListModel(this));
        m_state->built.append(false);
    }
    // A tab that went away sends the selection back to the first.
    if (m_state->selected >= m_tabBar->count())
        m_state->selected = 0;
    // The blocked signal cannot do this work, so the steps of the tab handler are repeated here
    // for the selected tab. With tab 2 selected and only two tabs left, the selection is 0 by now.
    ensureContent(m_state->selected);
    m_tabBar->setCurrentIndex(m_state->selected);
    m_pages->setCurrentIndex(m_state->selected);
    updateTitle();
}

void Credit::updateTitle()
{
    const auto &tabs = m_state->tabs;
    m_title->setText(CreditTabs::tabTitle(m_state->selected, tabs.hasConvention, tabs.hasArdoise));
    const CreditTabs::Tab *tab = m_state->selected < tabs.tabs.size() ? &tabs.tabs.at(m_state->selected) : nullptr;
    // An empty tab shows no total at all rather than a zero. The bounds test before it covers a
    // result without tabs.
    if (!tab || tab->entries.isEmpty()) {
        m_total->clear();
        m_total->hide();
        return;
    }
    m_total->setText(QStringLiteral("<span style='font-size:16px; font-weight:bold;'>%1</span>"
                                    " <span style='font-size:10px;'>XOF</span>")
                         .arg(m_state->format(tab->total)));
    m_total->show();
}

void Credit::ensureContent(int index)
{
    // Calling this again for a built tab does nothing; later changes to its content come from
    // refreshTabs.
    if (index < 0 || index >= m_state->built.size() || m_state->built.at(index))
        return;
    m_state->built[index] = true;
    replaceContent(index);
}

void Credit::replaceContent(int index)
{
    QWidget *old = m_pages->widget(index);
    // Noted before the swap, which moves the stack's current index. With page 0 of two shown,
    // inserting puts the new page at 0 and the old one, still current, at 1; removing the old one
    // makes the other tab's page current, so index 0 has to be set again.
    const bool shown = m_pages->currentIndex() == index;
    m_pages->insertWidget(index, buildContent(index, m_lastNarrow));
    m_pages->removeWidget(old);
    old->deleteLater();
    if (shown)
        m_pages->setCurrentIndex(index);
}

QWidget *Credit::buildContent(int index, bool narrow)
{
    const CreditTabs::Tab &tab = m_state->tabs.tabs.at(index);
    CreditListModel *model = m_state->lines.at(index);
    if (!creditHasLines(tab)) {
        // A tab that has just lost its lines would otherwise keep the earlier rows in its model.
        model->resetRows({});
        auto *scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("creditTabContent"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *body = new QWidget;
        body->setObjectName(QStringLiteral("creditTabBody"));
        auto *column = new QVBoxLayout(body);
        const int margin = narrow ? 12 : 20;
        column->setContentsMargins(margin, margin, margin, margin);
        column->setSpacing(narrow ? 8 : 12);
        // With the stretch of 2 at the bottom, the message sits above the middle: 300 spare pixels
        // split into 100 above and 200 below.
        column->addStretch(1);
        QLabel *icon = Style::label(QStringLiteral("₣"), Style::Tone::Hint, narrow ? 56 : 72);
        icon->setAlignment(Qt::AlignCenter);
        column->addWidget(icon);
        QLabel *title = Style::label(QStringLiteral("Pas de transaction"), Style::Tone::Text, narrow ? 18 : 22, Style::Weight::Medium);
        title->setObjectName(QStringLiteral("emptyTitle"));
        title->setAlignment(Qt::AlignCenter);
        column->addWidget(title);
        QLabel *text = Style::label(QStringLiteral("Aucun crédit enregistré"), Style::Tone::Secondary, narrow ? 14 : 16);
        text->setObjectName(QStringLiteral("emptyText"));
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text);
        column->addStretch(2);
        scroll->setWidget(CreditWidgets::column(body, PlatformAdaptive::isDesktop(this)));
        return scroll;
    }

    // Each month's title, then its rows that are drawn; every title and
    // every row of one height, measured once.
    model->resetRows(CreditListModel::linesOf(tab));
    int headerHeight = 0;
    int rowHeight = 0;
    {
        // Row 0 exists because creditHasLines passed and the model was filled just above. The
        // sample widgets are polished first so that their fonts and styles count in the size hint,
        // and are destroyed at the end of this block.
        std::unique_ptr<QWidget> header(buildMonthHeader(model->row(0), narrow));
        header->ensurePolished();
        headerHeight = header->sizeHint().height();
        CreditListLine sample;
        sample.displayName = QStringLiteral("C");
        std::unique_ptr<QWidget> row(buildTransaction(sample, narrow, tab.slate));
        row->ensurePolished();
        rowHeight = row->sizeHint().height();
    }
    // Copied out because the row builder outlives this call, while `tab` refers to a list that the
    // next reload replaces.
    const bool slate = tab.slate;
    auto *list = new VirtualCardGrid([this, model, narrow, slate](int at, QWidget *parent) -> QWidget * {
        // Read from the model at each call, so rows built after replaceRows show the new figures.
        const CreditListLine &line = model->row(at);
        QWidget *item = line.header ? buildMonthHeader(line, narrow) : buildTransaction(line, narrow, slate);
        item->setParent(parent);
        return item;
    });
    list->setObjectName(QStringLiteral("creditTabContent"));
    const int margin = narrow ? 12 : 20;
    list->setShape(1, narrow ? 8 : 12, 1.0, 0, margin);
    list->setItemHeights([model, headerHeight, rowHeight](int at) { return model->row(at).header ? headerHeight : rowHeight; });
    KeyedRows::follow(list, model);
    return CreditWidgets::column(list, PlatformAdaptive::isDesktop(this));
}

// One header is measured for the whole list, so its height must not depend on the month it shows.
QWidget *Credit::buildMonthHeader(const CreditListLine &month, bool narrow)
{
    auto *header = new QFrame;
    header->setObjectName(QStringLiteral("monthHeader"));
    header->setProperty("monthKey", month.monthKey);
    Style::setSurface(header, Style::Surface::Warning);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 8, 12, 8);
    row->addWidget(Style::label(QStringLiteral("▦"), Style::Tone::Warning, narrow ? 16 : 18));
    QLabel *label = Style::label(month.label.toUpper(), Style::Tone::Text, narrow ? 13 : 15, Style::Weight::Bold);
    label->setObjectName(QStringLiteral("monthLabel"));
    row->addWidget(label);
    TintBadge *count = CreditWidgets::chip(QString::number(month.count), ColorRole::Warning, 11, true,
                                           TintBadge::Ground::Full);
    count->setObjectName(QStringLiteral("monthCount"));
    row->addWidget(count);
    row->addStretch(1);
    row->addWidget(CreditWidgets::amountXof(m_state->format(month.amount), QStringLiteral("monthAmount"),
                                            Qt::AlignRight, Style::Tone::Warning, narrow ? 14 : 16));
    return header;
}

QWidget *Credit::buildTransaction(const CreditListLine &entry, bool narrow, bool slate)
{
    // The tap handler keeps its own copy, so it does not depend on the model's row still being
    // there when the user taps.
    const QVariantMap client = entry.client;
    auto *frame = new TapFrame([this, client] { openClient(client); });
    frame->setObjectName(QStringLiteral("creditRow"));
    frame->setProperty("uid", entry.uid);
    frame->setCursor(Qt::PointingHandCursor);
    Style::setSurface(frame, Style::Surface::Card);
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    // A cancelled credit stays in the list, greyed and with its name struck out. The badge
    // combines both flags: slate and cancelled gives "Ardoise annulée".
    const bool cancelled = entry.cancelled;
    const ColorRole colour = cancelled ? ColorRole::SecondaryText : ColorRole::Warning;
    const Style::Tone tone = cancelled ? Style::Tone::Secondary : Style::Tone::Warning;
    row->addWidget(CreditWidgets::badge(QStringLiteral("C"), colour, narrow ? 40 : 48));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel *name = Style::label(entry.displayName.toUpper(), cancelled ? Style::Tone::Secondary : Style::Tone::Text,
                                narrow ? 14 : 16, Style::Weight::Medium);
    name->setObjectName(QStringLiteral("rowName"));
    if (cancelled) {
        QFont font = name->font();
        font.setStrikeOut(true);
        name->setFont(font);
    }
    // An explicit minimum lets the layout squeeze a long name below its full text width, which
    // leaves room for the amount.
    name->setMinimumWidth(40);
    // A label with selectable text would take the mouse press that the frame needs to open the
    // client.
    name->setTextInteractionFlags(Qt::NoTextInteraction);
    texts->addWidget(name);
    QString badgeText = slate ? QStringLiteral("Ardoise") : QStringLiteral("Crédit");
    if (cancelled)
        badgeText = slate ? QStringLiteral("Ardoise annulée") : QStringLiteral("Crédit annulé");
    TintBadge *kind = CreditWidgets::chip(badgeText, colour, 11);
    kind->setObjectName(QStringLiteral("rowBadge"));
    auto *badgeRow = new QHBoxLayout;
    badgeRow->addWidget(kind);
    badgeRow->addStretch(1);
    texts->addLayout(badgeRow);
    row->addLayout(texts, 1);
    row->addWidget(CreditWidgets::amountXof(m_state->format(entry.amount), QStringLiteral("rowAmount"), Qt::AlignRight, tone,
                                            narrow ? 15 : 17, CreditWidgets::AmountGround::None,
                                            ColorRole::Primary, cancelled));
    return frame;
}

void Credit::openClient(const QVariantMap &client)
{
    Navigator *nav = Navigator::of(this);
    // Checked before the client page is created, as without a navigator nothing would take
    // ownership of it.
    if (!nav)
        return;
    PageRoute *route = nav->push(new CreditClient(client));
    QPointer<Credit> self(this);
    // The client page may have changed the credits, so they are read again. The reload waits for
    // the next turn of the event loop, letting the pop finish before rows are replaced, and the
    // pointer is tested again there because this page may be gone by then.
    connect(route, &PageRoute::popped, this, [self] {
        if (self)
            QTimer::singleShot(0, self, [self] { if (self) self->reload(); });
    });
}

void Credit::openHistorique()
{
    if (Navigator *nav = Navigator::of(this))
        nav->push(new CreditHistorique);
}

void Credit::resizeEvent(QResizeEvent *event)
{
    // Only crossing the mobile limit matters below, since row heights, margins and fonts are fixed
    // when a page is built. The rebuild fills the selected tab at once and leaves the others until
    // they are shown again.
    QWidget::resizeEvent(event);
    // The sizes follow the width; the figures stay as read.
    if (PlatformAdaptive::isMobile(this) != m_lastNarrow)
        rebuildTabs();
}
