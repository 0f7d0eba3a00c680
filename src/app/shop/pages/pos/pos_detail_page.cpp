/*
 * Shows one point of sale as a page of tabs and lets users be added to its team. refresh() is the
 * centre: it builds a tab at its first visit, keeps it in m_views and afterwards runs the tab's
 * update function when its content is stale. Changes of the stored boxes, of the filters and of
 * the theme do not redraw directly; they start m_pending, which marks the built tabs stale and
 * calls refresh(). The records read for this point sit in one PointRecords object, from which
 * changed keys are dropped before the tabs read again. New members are first written to the local
 * users box, then submitted as one change each, with a single report after the last answer.
 */
#include "shop/pages/pos/pos_detail_page.h"
#include "core/dates/clock.h"
#include "shop/pages/pos/pos_detail_parts.h"

#include "common/dazoz_format.h"
#include "common/request_helpers.h"
#include "common/session/session.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/user_update.h"
#include "shop/pages/pos/add_member_sheet.h"
#include "shop/pages/pos/pos_indexes.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/charts/line_chart.h"
#include "ui/forms/when_kept.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/search_debounce.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/style.h"
#include "ui/tint.h"
#include "ui/virtual_card_grid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>
#include <QPointer>
#include <algorithm>
#include <array>
#include <cmath>

namespace {
using namespace PosDetail;
using namespace PosDetailParts;
} // namespace

// Made at the first call and kept for the life of the page. The id of the point is copied in at
// that moment, so a later change of m_point's id would not reach the records.
PointRecords &PosDetailPage::records()
{
    if (!m_records) {
        m_records = std::make_unique<PointRecords>();
        m_records->point = posDetailValue(m_point->pointDeVenteId);
    }
    return *m_records;
}

// m_point must not be null: the title reads its name right here, and later methods use it
// unchecked. The widgets come first, then the connections, then the first refresh(), since
// refresh() needs the tabs, the stack and the add button.
PosDetailPage::PosDetailPage(std::shared_ptr<PointDeVente> point, QWidget *parent)
    : QWidget(parent), m_point(std::move(point))
{
    setObjectName(QStringLiteral("posDetailPage"));
    Style::setSurface(this, Style::Surface::Page);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("posDetailBar"));
    Style::setSurface(bar, Style::Surface::Brand);
    auto *barLayout = new QVBoxLayout(bar);
    barLayout->setContentsMargins(8, 6, 8, 0);
    auto *top = new QHBoxLayout;
    auto *back = Style::button(QStringLiteral("←"), Style::Button::OnBrand, bar);
    back->setObjectName(QStringLiteral("backButton"));
    Style::setFont(back, 20);
    connect(back, &QPushButton::clicked, this, [this] {
        if (Navigator *nav = Navigator::of(this))
            nav->pop();
    });
    auto *title = posDetailLabel(posDetailValue(m_point->name), Style::Tone::OnPrimary, 18, Style::Weight::Bold, bar,
                                 QStringLiteral("posDetailTitle"));
    top->addWidget(back);
    top->addWidget(title, 1);
    barLayout->addLayout(top);
    m_tabs = new QTabBar(bar);
    m_tabs->setObjectName(QStringLiteral("posDetailTabs"));
    // The tabs keep their natural width instead of sharing the bar, and scroll buttons appear when
    // the eleven of them do not fit.
    m_tabs->setExpanding(false);
    m_tabs->setDrawBase(false);
    m_tabs->setUsesScrollButtons(true);
    Style::setTabsOnBrand(m_tabs);
    // The position of a label is the tab number that refresh() switches on, so this order must
    // match the page's tab enumeration. A label moved alone would open another tab's content.
    for (const char *label : {"ℹ Détails", "⊞ Caisses", "≣ Ventes", "▭ Crédits", "◷ Ardoise", "↘ Dépense", "▣ Produit",
                              "✎ Service", "◍ Consommable", "⚗ Laboratoires", "☺ Équipe"})
        m_tabs->addTab(QString::fromUtf8(label));
    barLayout->addWidget(m_tabs);
    layout->addWidget(bar);

    auto *holder = new QWidget(this);
    auto *centre = new QHBoxLayout(holder);
    centre->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(holder);
    m_stack->setObjectName(QStringLiteral("posDetailBody"));
    // The body stops growing at 1000 pixels and the layout centres it in what is left: in a holder
    // 1400 wide, 200 stay free on each side.
    m_stack->setMaximumWidth(1000);
    centre->addWidget(m_stack, 1);
    layout->addWidget(holder, 1);

    // Child of the page itself and in no layout, so that it can float over the tabs; refresh()
    // places it and shows it on the team tab.
    m_addMember = Style::button(QStringLiteral("+ Ajouter un membre"), Style::Button::Primary, this);
    m_addMember->setObjectName(QStringLiteral("addMemberButton"));
    m_addMember->hide();
    connect(m_addMember, &QPushButton::clicked, this, &PosDetailPage::showAddMemberSheet);

    // A change of the records, of a filter or of the mode: the tabs made read
    // again what they show, the current one at once, the others when shown.
    m_pending.setSingleShot(true);
    // With a single shot of zero delay the refresh waits for the next pass of the event loop.
    // Starting a running timer restarts it, so twenty records changed in one turn give one
    // refresh, not twenty.
    m_pending.setInterval(0);
    // Views not on screen are only marked here. The refresh() that follows updates the current tab
    // and clears its mark alone; the others keep theirs until they are selected.
    connect(&m_pending, &QTimer::timeout, this, [this] {
        for (View &view : m_views)
            view.stale = true;
        refresh();
    });
    // Connected after the tabs were added: a QTabBar selects its first tab by itself and emits
    // currentChanged, which would have run refresh() before m_stack existed.
    connect(m_tabs, &QTabBar::currentChanged, this, [this] { refresh(); });
    connect(AppTheme::themeModeNotifier(), &ThemeModeNotifier::changed, this, [this] { m_pending.start(); });
    // The indexes follow the boxes before this screen does: a change reaches them first.
    PosIndexes::SalesByPoint::instance();
    PosIndexes::caisses();
    PosIndexes::products();
    // Follows one box and keeps the connection for the destructor. The lambda carries the box
    // along with the key, because the records need both to know what to forget.
    auto listen = [this](Box *box) {
        if (box)
            m_listeners.append(connect(box, &Box::changed, this, [this, box](const StoreKey &key, const StoreValue &, bool) {
                // Before the first records() call nothing has been read, so there is nothing to
                // forget. The key is dropped at once, while the redraw waits for the timer, so no
                // tab is refilled from the old record.
                if (m_records)
                    m_records->forget(box, key);
                m_pending.start();
            }));
    };
    // A box that could not be opened is skipped: the page still opens and simply gets no change
    // signals from it.
    if (auto b = Boxes::getCaisses(); b.ok())
        listen(b.value().box());
    if (auto b = Boxes::getVentes(); b.ok())
        listen(b.value().box());
    if (auto b = Boxes::getProducts(); b.ok())
        listen(b.value().box());
    if (auto b = Boxes::getUsers(); b.ok())
        listen(b.value().box());
    if (auto b = Boxes::getLaboratoires(); b.ok())
        listen(b.value().box());
    // Called directly rather than through m_pending, so the first tab is already filled when the
    // constructor returns.
    refresh();
}

// The box slots use m_records and m_pending. QObject would cut the connections by itself, but only
// in the base destructor, after those members are gone; cutting them here closes that gap.
PosDetailPage::~PosDetailPage()
{
    for (const auto &connection : std::as_const(m_listeners))
        disconnect(connection);
}

void PosDetailPage::selectTab(int index) { m_tabs->setCurrentIndex(index); }
int PosDetailPage::currentTab() const { return m_tabs->currentIndex(); }

// Stores the choice and leaves the redraw to the timer, as the other filter setters do. Setting
// status and user one after the other therefore costs a single refresh.
void PosDetailPage::setCaissesStatusFilter(std::optional<bool> status)
{
    m_caissesStatusFilter = status;
    m_pending.start();
}

void PosDetailPage::setCaissesUserFilter(std::optional<QString> author)
{
    m_caissesUserFilter = std::move(author);
    m_pending.start();
}

namespace {
// The three catalogue tabs share one search text.
int posDetailSearchKey(int tab)
{
    return tab == PosDetailPage::Service || tab == PosDetailPage::Consommable ? int(PosDetailPage::Produit) : tab;
}
} // namespace

// Brings the current tab up to date, in this order: build it if it was never shown, take over the
// shared search text, update it if stale, then show it. Calling it again with nothing changed does
// not run the update.
void PosDetailPage::refresh()
{
    const int tab = m_tabs->currentIndex();
    auto it = m_views.find(tab);
    if (it == m_views.end()) {
        View view;
        switch (tab) {
        case Details:
            view = buildDetailsTab();
            break;
        case Caisses:
            view = buildCaissesTab();
            break;
        case Ventes:
            view = buildVentesTab(false);
            break;
        case Credits:
            view = buildVentesListByType(false);
            break;
        case Ardoise:
            view = buildVentesListByType(true);
            break;
        case Depense:
            view = buildVentesTab(true);
            break;
        // One builder serves the three catalogue tabs and receives the tab number to tell them
        // apart. Each still gets its own entry in m_views, with its own widget and stale mark.
        case Produit:
        case Service:
        case Consommable:
            view = buildProduitsListByType(tab);
            break;
        case Laboratoires:
            view = buildLaboratoiresTab();
            break;
        case Equipe:
            view = buildEquipeTab();
            break;
        default:
            view = buildUnavailableTab();
            break;
        }
        // Set whatever the builder returned, so that a new view with an update function is filled
        // in this same call, before it is shown.
        view.stale = true;
        m_stack->addWidget(view.widget);
        // From here on the iterator points at the stored view. Working on the local copy instead
        // would lose the changes made to the stale mark below.
        it = m_views.insert(tab, view);
    }
    if (it->search) {
        const QString text = m_searchTexts.value(posDetailSearchKey(tab));
        // The text may have been typed in a sibling tab. If "sav" was entered under Produit, the
        // Service field still holds its old text on return: it is rewritten, and its list marked
        // stale because it was filtered with the old word.
        if (it->search->text() != text) {
            // Keeps the field's textChanged from going out, since this is a copy of the stored
            // text and not typing; the filtering is done by the update just below.
            const QSignalBlocker quiet(it->search);
            it->search->setText(text);
            it->stale = true;
        }
    }
    // The mark is cleared before the call, so one set again while update() runs would not be lost.
    // A view without an update function, such as the unavailable one, is shown as built.
    if (it->stale && it->update) {
        it->stale = false;
        it->update();
    }
    m_stack->setCurrentWidget(it->widget);
    const bool team = tab == Equipe;
    m_addMember->setVisible(team);
    // Sized first, because the position depends on the button's own width: on a page 1000 wide, a
    // button of 180 starts at 1000 - 180 - 24 = 796. Raised last, or the stack could cover it.
    if (team) {
        m_addMember->adjustSize();
        m_addMember->move(width() - m_addMember->width() - 24, height() - m_addMember->height() - 24);
        m_addMember->raise();
    }
}

// Fallback for a tab number that refresh() has no builder for. It has neither search field nor
// update function, so refresh() only shows it.
PosDetailPage::View PosDetailPage::buildUnavailableTab()
{
    auto *view = new QWidget;
    auto *l = new QVBoxLayout(view);
    auto *text = posDetailLabel(QStringLiteral("Cet onglet n'est pas encore disponible."), Style::Tone::Hint, 14,
                                Style::Weight::Normal, view, QStringLiteral("posTabUnavailable"));
    text->setContentsMargins(40, 40, 40, 40);
    l->addWidget(text, 0, Qt::AlignCenter);
    return {view, nullptr, {}, {}, false};
}

// Builds the widgets once and returns them with an update function that rewrites the seven figures
// and, when its data changed, the chart. The layout itself is not rebuilt on later refreshes.
PosDetailPage::View PosDetailPage::buildDetailsTab()
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Without its own fill the viewport lets the page's surface show behind the content.
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("posDetailsTab"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(0);

    auto *header = new QFrame(content);
    header->setObjectName(QStringLiteral("posStatsHeader"));
    Style::setSurface(header, Style::Surface::Brand);
    Style::setCorners(header, 16);
    auto *h = new QVBoxLayout(header);
    h->setContentsMargins(16, 16, 16, 16);
    h->setSpacing(12);
    // A pale veil of white on the brand colour.
    auto veil = [](int radius, QWidget *parent) {
        auto *frame = new TintFrame(parent);
        frame->setFill(ColorRole::OnPrimary, 0.2);
        frame->setRadius(radius);
        return frame;
    };
    auto *nameRow = new QHBoxLayout;
    auto *glyph = veil(8, header);
    auto *glyphLayout = new QHBoxLayout(glyph);
    glyphLayout->setContentsMargins(10, 4, 10, 4);
    glyphLayout->addWidget(posDetailLabel(QStringLiteral("⌂"), Style::Tone::OnPrimary, 26, Style::Weight::Normal, glyph));
    nameRow->addWidget(glyph);
    auto *names = new QVBoxLayout;
    names->addWidget(posDetailLabel(posDetailValue(m_point->name), Style::Tone::OnPrimary, 20, Style::Weight::Bold, header));
    if (m_point->address && !m_point->address->isEmpty())
        names->addWidget(posDetailLabel(*m_point->address, Style::Tone::OnPrimary, 14, Style::Weight::Normal, header));
    nameRow->addLayout(names, 1);
    h->addLayout(nameRow);
    // The seven figures, each a label kept for its updates.
    auto statCard = [veil, header](const QString &label, const QString &icon) {
        auto *card = veil(10, header);
        card->setObjectName(QStringLiteral("posStatCard"));
        card->setProperty("statLabel", label);
        auto *l = new QVBoxLayout(card);
        l->setContentsMargins(10, 8, 10, 8);
        l->setSpacing(4);
        auto *row = new QHBoxLayout;
        row->addWidget(posDetailLabel(icon, Style::Tone::OnPrimary, 14, Style::Weight::Normal, card));
        row->addWidget(posDetailLabel(label, Style::Tone::OnPrimary, 11, Style::Weight::Normal, card), 1);
        l->addLayout(row);
        QLabel *value = posDetailLabel(QString(), Style::Tone::OnPrimary, 15, Style::Weight::Bold, card,
                                       QStringLiteral("posStatValue"));
        l->addWidget(value);
        return std::pair<QWidget *, QLabel *>{card, value};
    };
    struct Stat {
        const char *label, *icon;
    };
    // The order here is the order of the texts in the update function: the figure at position i
    // goes under the label at position i. Adding one means changing this list, the array size and
    // the texts together.
    const Stat stats[] = {{"Caisses ouvertes", "⊞"}, {"Ventes", "≣"}, {"Montant ventes", "¤"}, {"Produits", "▣"},
                          {"Crédit", "▭"},           {"Ardoise", "◷"}, {"Dépense", "↘"}};
    // Shared, because the update function uses these labels long after this method has returned.
    auto values = std::make_shared<std::array<QLabel *, 7>>();
    auto *row1 = new QHBoxLayout;
    auto *row2 = new QHBoxLayout;
    for (size_t i = 0; i < std::size(stats); ++i) {
        // The first four cards go on the upper row and the remaining three on the lower one, all
        // with equal stretch.
        auto [card, value] = statCard(QString::fromUtf8(stats[i].label), QString::fromUtf8(stats[i].icon));
        (*values)[i] = value;
        (i < 4 ? row1 : row2)->addWidget(card, 1);
    }
    h->addLayout(row1);
    h->addLayout(row2);
    layout->addWidget(header);
    layout->addSpacing(24);

    auto *chartTitle = posDetailLabel(QStringLiteral("Ventes, Crédits/Ardoise et Dépenses (14 derniers jours)"), Style::Tone::Text,
                                      15, Style::Weight::Bold, content);
    layout->addWidget(chartTitle);
    layout->addSpacing(8);
    auto *chartHolder = new QWidget(content);
    auto *chartLayout = new QVBoxLayout(chartHolder);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(chartHolder);
    auto *noDays = new QWidget(content);
    auto *noDaysLayout = new QVBoxLayout(noDays);
    noDaysLayout->setContentsMargins(0, 32, 0, 32);
    noDaysLayout->addWidget(posDetailLabel(QStringLiteral("▥"), Style::Tone::Hint, 48, Style::Weight::Normal, noDays), 0,
                            Qt::AlignCenter);
    noDaysLayout->addWidget(posDetailLabel(QStringLiteral("Aucune donnée sur les 14 derniers jours"), Style::Tone::Secondary, 14,
                                           Style::Weight::Normal, noDays, QStringLiteral("posDaysEmpty")),
                            0, Qt::AlignCenter);
    layout->addWidget(noDays);
    layout->addStretch(1);
    scroll->setWidget(content);

    // What the chart shows, to make it again only when that changed.
    struct Shown {
        QStringList days;
        QList<double> ventes, credits, depenses;
        QWidget *chart = nullptr;
    };
    auto shown = std::make_shared<Shown>();
    // The update function lives in m_views and not in the widgets, so it could outlast them. The
    // guards turn null with their widgets; the value labels and chartLayout, held as plain
    // pointers, belong to the same content and are covered by the same test.
    QPointer<QWidget> chartGuard(chartHolder), titleGuard(chartTitle), noDaysGuard(noDays);
    auto update = [this, values, shown, chartGuard, titleGuard, noDaysGuard, chartLayout] {
        if (!chartGuard || !titleGuard || !noDaysGuard)
            return;
        using PosIndexes::SaleList;
        // Today's date is asked anew at each update, so the days shown can move on while the page
        // stays open. The references below point into this object and are valid within this call.
        const Overview figures = overview(records(), Clock::today());
        const QStringList &days = figures.days;
        const QList<double> &ventesDay = figures.ventesDay, &creditDay = figures.creditDay, &depenseDay = figures.depenseDay;
        const qsizetype ventes = figures.counts[size_t(SaleList::Ventes)], credits = figures.counts[size_t(SaleList::Credits)],
                        ardoises = figures.counts[size_t(SaleList::Ardoise)], depenses = figures.counts[size_t(SaleList::Depense)];
        const double montant = figures.amounts[size_t(SaleList::Ventes)], credit = figures.amounts[size_t(SaleList::Credits)],
                     ardoise = figures.amounts[size_t(SaleList::Ardoise)], depense = figures.amounts[size_t(SaleList::Depense)];
        const int ouvertes = figures.ouvertes, actifs = figures.actifs, produits = figures.produits;
        DazozFormat format;
        // Same order as the stat cards. Two of the shapes: 12 active among 15 products reads "12 /
        // 15", and the three last figures read as a number of records with the amount in brackets.
        const QString texts[] = {QString::number(ouvertes),
                                 QString::number(ventes),
                                 format(montant),
                                 QStringLiteral("%1 / %2").arg(actifs).arg(produits),
                                 QStringLiteral("%1 (%2)").arg(credits).arg(format(credit)),
                                 QStringLiteral("%1 (%2)").arg(ardoises).arg(format(ardoise)),
                                 QStringLiteral("%1 (%2)").arg(depenses).arg(format(depense))};
        // Unchanged texts are left alone, which spares the labels a new layout and repaint at each
        // refresh.
        for (size_t i = 0; i < values->size(); ++i)
            if ((*values)[i]->text() != texts[i])
                (*values)[i]->setText(texts[i]);

        // Without a figure on any day the title and the chart give way to the empty message. The
        // old chart is hidden, not removed, so if the same figures come back it is shown again as
        // it is.
        const bool any = figures.anyDay();
        titleGuard->setVisible(any);
        chartGuard->setVisible(any);
        noDaysGuard->setVisible(!any);
        // The days are compared as well as the amounts: after midnight equal amounts may stand
        // under other dates, and the chart has to be made again.
        if (!any || (shown->chart && shown->days == days && shown->ventes == ventesDay && shown->credits == creditDay
                     && shown->depenses == depenseDay))
            return;
        // The chart holds its figures: other figures, another chart in its place.
        shown->days = days;
        shown->ventes = ventesDay;
        shown->credits = creditDay;
        shown->depenses = depenseDay;
        const QColor brand = AppTheme::primaryColor();
        auto *chart = new GroupedColumnChart(days,
                                             {{QStringLiteral("Ventes"), ventesDay, brand},
                                              {QStringLiteral("Crédits + Ardoise"), creditDay, AppTheme::hue(Hue::Blue)},
                                              {QStringLiteral("Dépenses"), depenseDay, AppTheme::hue(Hue::Orange)}},
                                             300, brand, QStringLiteral(" F"), chartGuard);
        chart->setObjectName(QStringLiteral("posDaysChart"));
        posDetailReplace(chartLayout, &shown->chart, chart, 0);
    };
    return {scroll, nullptr, update, {}, true};
}

// Builds the filter block shared by the list tabs; showFilters() fills in its state later. The
// name is a prefix for the object names: "caisses" gives caissesFilters, caissesCount,
// caissesReset and caissesTotal. The widgets belong to the parent, and the search field is handed
// back through the last argument, which must not be null.
std::shared_ptr<PosDetailPage::FilterPanel> PosDetailPage::buildFilterPanel(
    const QString &name, int tab, const QString &hint, const QString &title, std::function<void()> reset,
    const QString &leftTitle, const QList<std::pair<QString, std::function<void()>>> &left, QWidget *parent,
    std::function<void()> filter, QLineEdit **search)
{
    auto panel = std::make_shared<FilterPanel>();
    auto *filters = new QFrame(parent);
    panel->frame = filters;
    filters->setObjectName(name + QStringLiteral("Filters"));
    Style::setSurface(filters, Style::Surface::Card);
    auto *f = new QVBoxLayout(filters);
    f->setContentsMargins(12, 12, 12, 12);
    f->setSpacing(10);
    *search = buildSearchField(tab, hint, filters, std::move(filter));
    f->addWidget(*search);
    auto *head = new QHBoxLayout;
    head->addWidget(posDetailLabel(title, Style::Tone::Text, 14, Style::Weight::Bold, filters));
    auto *count = TintBadge::chip(QString(), ColorRole::Primary, TintBadge::Ground::Full, filters);
    count->setObjectName(name + QStringLiteral("Count"));
    count->setRadius(9);
    panel->count = count;
    head->addWidget(panel->count);
    head->addStretch(1);
    panel->reset = Style::button(QStringLiteral("✕ Réinitialiser"), Style::Button::Text, filters);
    panel->reset->setObjectName(name + QStringLiteral("Reset"));
    // Hidden until showFilters() is told that there is something to reset.
    panel->reset->hide();
    connect(panel->reset, &QPushButton::clicked, this, std::move(reset));
    head->addWidget(panel->reset);
    f->addLayout(head);
    panel->total = posDetailLabel(QString(), Style::Tone::Text, 14, Style::Weight::Medium, filters, name + QStringLiteral("Total"));
    Style::setSurface(panel->total, Style::Surface::Subtle);
    panel->total->setContentsMargins(8, 8, 8, 8);
    f->addWidget(panel->total);
    auto *leftColumn = new QVBoxLayout;
    leftColumn->addWidget(posDetailLabel(leftTitle, Style::Tone::Text, 14, Style::Weight::Medium, filters));
    auto *leftRow = new QHBoxLayout;
    for (const auto &[label, onTap] : left) {
        auto *chip = new PosDetailChip(label, onTap, filters);
        // The chips keep the order of the given list, and showFilters() selects among them by that
        // position.
        panel->left << chip;
        leftRow->addWidget(chip);
    }
    leftRow->addStretch(1);
    leftColumn->addLayout(leftRow);
    leftColumn->addStretch(1);
    auto *usersColumn = new QVBoxLayout;
    usersColumn->addWidget(posDetailLabel(QStringLiteral("☺ Utilisateur"), Style::Tone::Text, 14, Style::Weight::Medium, filters));
    panel->usersRow = new QHBoxLayout;
    // The row ends in a stretch that pushes the chips to the left. showFilters() inserts before
    // this last item, so it has to stay the last one.
    panel->usersRow->addStretch(1);
    usersColumn->addLayout(panel->usersRow);
    f->addLayout(posDetailSplit(leftColumn, usersColumn, filters));
    return panel;
}

// Puts the state of the filters on the panel. A leftChosen outside the list, such as -1, selects
// no left chip. The panel must live as long as its user chips, since their taps read it.
void PosDetailPage::showFilters(FilterPanel &panel, bool resettable, int leftChosen, const QStringList &authors,
                                const std::optional<QString> &chosen, std::function<void(std::optional<QString>)> choose)
{
    panel.reset->setVisible(resettable);
    for (int i = 0; i < panel.left.size(); ++i)
        panel.left[i]->setSelected(i == leftChosen);
    // The chips are remade when the authors differ. The empty test is for the first call: with no
    // authors at all both lists are equal, yet the "Tous" chip still has to be made.
    if (panel.users.isEmpty() || panel.authors != authors) {
        // Deletion is immediate and also takes the chip out of the row, so this must not run
        // inside a chip's own tap. The filter setters respect that by leaving the refresh to
        // m_pending, in a later turn.
        for (PosDetailChip *chip : std::as_const(panel.users))
            delete chip;
        panel.users.clear();
        panel.authors = authors;
        const QList<std::shared_ptr<AllUser>> &users = records().allUsers();
        QFrame *parent = panel.frame;
        auto add = [&panel, parent](const QString &label, std::function<void()> onTap) {
            auto *chip = new PosDetailChip(label, std::move(onTap), parent);
            panel.usersRow->insertWidget(panel.usersRow->count() - 1, chip);
            panel.users << chip;
        };
        add(QStringLiteral("Tous"), [choose] { choose(std::nullopt); });
        // The chip carries the display name; the reference stays inside.
        for (const QString &author : authors)
            add(getUserName(author, users), [&panel, choose, author] {
                // Read at the time of the tap, not when the chip was made. With A chosen, a tap on
                // A removes the filter and a tap on B moves it to B.
                choose(panel.chosen == author ? std::nullopt : std::optional<QString>(author));
            });
    }
    panel.chosen = chosen;
    // Chip 0 is "Tous", so chip i stands for author i - 1. With authors A and B and B chosen, chip
    // 2 is selected; with nothing chosen, chip 0 is.
    for (int i = 0; i < panel.users.size(); ++i)
        panel.users[i]->setSelected(i == 0 ? !chosen : chosen == panel.authors.value(i - 1));
}

// Makes the field with the text already kept for its key, so a tab built later starts with its
// sibling's search. The connections come after that setText, which therefore does not count as
// typing.
QLineEdit *PosDetailPage::buildSearchField(int tab, const QString &hint, QWidget *parent, std::function<void()> filter)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(tab == Caisses ? QStringLiteral("caissesSearch") : QStringLiteral("tabSearch"));
    field->setPlaceholderText(QStringLiteral("⚲ ") + hint);
    const int key = posDetailSearchKey(tab);
    field->setText(m_searchTexts.value(key));
    // The text is kept at once; the list is filtered again once typing pauses.
    connect(field, &QLineEdit::textChanged, this, [this, key](const QString &text) { m_searchTexts[key] = text; });
    SearchDebounce::attach(field, field, std::move(filter));
    return field;
}

// The sales and expense tabs have separate filters; the flag picks which of the two members the
// assignment goes to.
void PosDetailPage::setPeriodFilter(bool depense, std::optional<QString> period)
{
    (depense ? m_depensePeriodFilter : m_ventesPeriodFilter) = std::move(period);
    m_pending.start();
}

void PosDetailPage::setUserFilter(bool depense, std::optional<QString> author)
{
    (depense ? m_depenseUserFilter : m_ventesUserFilter) = std::move(author);
    m_pending.start();
}

// Offers the users whom sellersNotIn() returns for this point, or says that there are none and
// opens no sheet.
void PosDetailPage::showAddMemberSheet()
{
    const QString id = posDetailValue(m_point->pointDeVenteId);
    const QList<std::shared_ptr<AllUser>> candidates = sellersNotIn(posDetailAll(Boxes::getUsers()), id);
    if (candidates.isEmpty()) {
        showSnackBar(this, QStringLiteral("Aucun vendeur disponible à ajouter. Tous les vendeurs sont déjà assignés à ce point de vente."),
                     SnackBar::Kind::Warning);
        return;
    }
    // The sheet's callback may come when the page is already gone, hence the guarded pointer
    // instead of this.
    QPointer<PosDetailPage> self(this);
    auto *sheet = new AddMemberSheet(candidates, posDetailValue(m_point->name), [self](const AddMemberSheet::Users &chosen) {
        if (!self)
            return;
        if (ModalLayer *layer = self->m_addMember ? Navigator::of(self)->topLayer() : nullptr)
            layer->done();
        self->addPdvToUsers(chosen);
    });
    BottomSheet::open(this, sheet, true, true);
}

// Works in two passes: first each user gets the point and is stored, with a change prepared for
// the server, then the prepared changes are submitted. The counters are shared by the answers,
// which may arrive after this method has returned.
void PosDetailPage::addPdvToUsers(const QList<std::shared_ptr<AllUser>> &users)
{
    const QString id = posDetailValue(m_point->pointDeVenteId);
    Preferences &prefs = Preferences::instance();
    const QString token = CurrentSession::token(prefs).value_or(QString());
    const QString shopId = CurrentSession::shopId(prefs).value_or(QString());
    const QString device = getDeviceInfoForRequest();
    auto box = Boxes::getUsers();
    struct Pending {
        int remaining = 0;
        int sent = 0;
        int lost = 0;
        int notKept = 0;
        int count = 0;
    };
    auto pending = std::make_shared<Pending>();
    QList<std::pair<RecordChange, ApiRequest>> changes;
    int stored = 0;
    for (const auto &user : users) {
        addPointTo(*user, id);
        const StoreStatus saved = box.ok() && user->key() ? box.value().put(*user->key(), user) : StoreStatus(box.status());
        // A refused user is logged and left out of both the count and the changes, while the loop
        // goes on with the next one.
        if (!saved.ok()) {
            Log::error(QStringLiteral("[PointsDeVente] Membre non enregistré: ") + saved.errorString());
            continue;
        }
        ++stored;
        // The server learns of the new right as of any other correction of the user.
        const std::optional<QString> droits = user->droits;
        Json row = Json::object();
        row["uid"] = JsonText::toStd(posDetailValue(user->uid));
        // The server's names differ from the local ones: cin carries nom and cit carries
        // telephone, here and in the fields below.
        row["cin"] = JsonText::toStd(posDetailValue(user->nom));
        row["cit"] = JsonText::toStd(posDetailValue(user->telephone));
        row["email"] = JsonText::toStd(posDetailValue(user->email));
        row["role"] = JsonText::toStd(posDetailValue(user->role));
        row["avatar"] = JsonText::toStd(posDetailValue(user->avatar));
        row["droits"] = JsonText::toStd(posDetailValue(droits));
        RecordChange change;
        change.auteur = token;
        change.keyp = user->key()->toString();
        change.table = QStringLiteral("user");
        change.action = QStringLiteral("update");
        change.data = Json::array({row});
        // Done before envelope() is taken and before the change is copied into the list, so that
        // the request and the submitted change agree.
        change.ensureUpid();
        UserUpdate::Fields fields;
        fields.avatar = posDetailValue(user->avatar);
        fields.email = posDetailValue(user->email);
        fields.role = posDetailValue(user->role);
        fields.uid = posDetailValue(user->uid);
        fields.cin = posDetailValue(user->nom);
        fields.cit = posDetailValue(user->telephone);
        fields.droits = droits;
        changes << std::pair{change, UserUpdate::request(fields, token, shopId, device, change.envelope())};
    }
    // Said once the members are on the disk (refused there, the store's
    // message says so).
    if (stored > 0) {
        const QString done = stored == 1 ? QStringLiteral("1 membre ajouté à l'équipe")
                                         : QStringLiteral("%1 membres ajoutés à l'équipe").arg(stored);
        QPointer<PosDetailPage> page(this);
        WhenKept::then(this, [page, done] { showSnackBar(page, done, SnackBar::Kind::Success); });
    }
    m_pending.start();
    if (changes.isEmpty())
        return;
    // Set in full before the first submit. If it grew along with the loop, an early answer could
    // bring it to zero and report before the other members were sent.
    pending->remaining = pending->count = int(changes.size());
    QPointer<PosDetailPage> self(this);
    // Queued in the members' own turn, so that both reach the disk or
    // neither; the connection is tested once they are there.
    for (const auto &[change, request] : changes)
        UserUpdate::submit(change, request, std::nullopt, [self, pending](const OfflineWrite::Result &result) {
            // Each answer is counted, even when the page has been closed; only the last one, with
            // the page still there, goes on to report.
            pending->sent += result.sent() ? 1 : 0;
            pending->lost += result.outcome == OfflineWrite::Outcome::Lost ? 1 : 0;
            pending->notKept += result.kept() ? 0 : 1;
            if (--pending->remaining > 0 || !self)
                return;
            // The gravest case wins and one message at most is shown. With three changes, two sent
            // and one waiting, sent is 2 of 3 and the warning appears; had that one been lost, the
            // error would take its place.
            if (pending->notKept > 0) {
                // Told with the rest of the turn's refusal.
            } else if (pending->lost > 0 && StillShown::isShown(self)) {
                showSnackBar(self, OfflineWrite::lostMessage(), SnackBar::Kind::Error);
            } else if (pending->sent < pending->count && StillShown::isShown(self)) {
                showSnackBar(self, QStringLiteral("Les droits seront envoyés au serveur à la prochaine connexion."),
                             SnackBar::Kind::Warning);
            }
            // Emitted once per batch, with the number that reached the server. That can be 0 when
            // all are still waiting, and it does not depend on the page being on screen.
            emit self->membersAdded(pending->sent);
        });
}
