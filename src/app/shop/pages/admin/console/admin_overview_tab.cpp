/*
 * Draws a statistics tab as a strip of sub-tabs above a stack of two scroll pages, one with charts
 * and one listing shops that have gone without a sale. setPrimary decides whether the charts
 * sub-tab exists, and setStats hands in the data by pointer. Both end in redraw, as do a theme
 * change and showing the widget. redraw throws away the old page bodies and builds new ones from
 * the current statistics, so no widget is updated in place and new state must be set before it is
 * called. The figures come from AdminConsoleRules, while the code here lays them out, logs a
 * summary once per set of statistics and passes a clicked shop to the callback given at
 * construction.
 */
#include "shop/pages/admin/console/admin_overview_tab.h"

#include "core/dates/clock.h"
#include "platform/log.h"
#include "shop/pages/admin/console/admin_console_rules.h"
#include "shop/pages/admin/console/console_widgets.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/charts/line_chart.h"
#include "ui/clear_layout.h"
#include "ui/platform_adaptive.h"
#include "ui/tap_frame.h"
#include "ui/tint.h"
#include "ui/virtual_card_grid.h"

#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>
#include <memory>

namespace {

using ConsoleWidgets::points;

QLabel *overviewLabel(const QString &text, Style::Tone tone, int pixels, Style::Weight weight, QWidget *parent,
                      const QString &name = {})
{
    QLabel *label = Style::label(text, tone, pixels, weight, parent);
    label->setObjectName(name);
    return label;
}

QScrollArea *overviewPage(QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    // Lets the body take the width of the viewport. Without it the body would stay at its own size
    // hint and the cards would not follow the window.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    return scroll;
}

// A chart card: an icon badge (white on `badgeFill`, else on the brand), the
// title and a subtitle line.
QFrame *overviewCard(const QString &name, const QString &glyph, std::optional<Hue> badgeFill, const QString &title,
                     QLabel *subtitle, QVBoxLayout *&body, QWidget *parent)
{
    auto *card = new Card(parent);
    card->setObjectName(name);
    // `body` is an out parameter: the caller adds its chart through it after the header row.
    // drawCharts reuses a single variable for its cards, so each call here redirects later
    // addWidget calls to the newest card.
    body = new QVBoxLayout(card);
    body->setContentsMargins(16, 16, 16, 16);
    body->setSpacing(10);
    auto *head = new QHBoxLayout;
    QLabel *badge = nullptr;
    if (badgeFill) {
        auto *tile = new TintBadge(glyph, *badgeFill, TintBadge::Ground::Full, card);
        tile->setRadius(10);
        badge = tile;
        Style::setFont(badge, points(16));
    } else {
        badge = overviewLabel(glyph, Style::Tone::OnPrimary, points(16), Style::Weight::Normal, card);
        Style::setSurface(badge, Style::Surface::Brand);
    }
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(42, 42);
    head->addWidget(badge);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(overviewLabel(title, Style::Tone::Text, points(12), Style::Weight::Bold, card));
    // The subtitle is built by the caller before the card exists, hence without a parent, and the
    // card takes ownership here. A null subtitle leaves the title alone beside the badge.
    if (subtitle) {
        subtitle->setParent(card);
        titles->addWidget(subtitle);
    }
    head->addLayout(titles, 1);
    body->addLayout(head);
    return card;
}

// The chart of the shared helper, with each column's value written on it.
void overviewShowColumnValues(ColumnChart *chart)
{
    // Walks the series of the finished chart and touches those that are bar series, as the cast
    // yields null for the others. Qt replaces "@value" with the number of the bar. The label
    // colour is fixed at this moment, so a theme change needs a new chart.
    for (QAbstractSeries *series : chart->chart()->series()) {
        if (auto *bars = qobject_cast<QBarSeries *>(series)) {
            bars->setLabelsVisible(true);
            bars->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
            bars->setLabelsFormat(QStringLiteral("@value"));
            for (QBarSet *set : bars->barSets())
                set->setLabelColor(AppTheme::color(ColorRole::Text));
        }
    }
}

// Runs in step with overviewValues: both keep the order of `points`, so label i belongs to value
// i. Filtering or sorting in just one of them would put names under the wrong columns.
QStringList overviewLabels(const QList<AdminConsoleRules::ChartData> &points)
{
    QStringList out;
    for (const auto &p : points)
        out << p.label;
    return out;
}

QList<double> overviewValues(const QList<AdminConsoleRules::ChartData> &points)
{
    QList<double> out;
    for (const auto &p : points)
        out << double(p.value);
    return out;
}

} // namespace

// The tab bar, both scroll areas and the stack must exist before setPrimary runs at the end,
// because it fills the bar, picks a page and redraws into them.
AdminOverviewTab::AdminOverviewTab(OpenShop openShop, QWidget *parent) : QWidget(parent), m_openShop(std::move(openShop))
{
    setObjectName(QStringLiteral("adminOverviewTab"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("overviewStrip"));
    Style::setSurface(strip, Style::Surface::PlainCard);
    Style::setCorners(strip, 0);
    auto *sv = new QHBoxLayout(strip);
    sv->setContentsMargins(12, 0, 12, 0);
    m_tabs = new QTabBar(strip);
    m_tabs->setObjectName(QStringLiteral("overviewTabs"));
    m_tabs->setDrawBase(false);
    m_tabs->setExpanding(false);
    m_tabs->setUsesScrollButtons(false);
    m_tabs->setElideMode(Qt::ElideNone);
    sv->addWidget(m_tabs, 1);
    v->addWidget(strip);
    m_pages = new QStackedWidget(this);
    m_chartsPage = overviewPage(m_pages);
    m_chartsPage->setObjectName(QStringLiteral("chartsPage"));
    m_inactivityPage = overviewPage(m_pages);
    m_inactivityPage->setObjectName(QStringLiteral("inactivityPage"));
    m_pages->addWidget(m_chartsPage);
    m_pages->addWidget(m_inactivityPage);
    v->addWidget(m_pages, 1);
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        // Index 0 means the charts when that sub-tab exists, otherwise inactivity. With primary
        // on, 0 shows charts and 1 inactivity; with it off, the sole tab 0 shows inactivity.
        m_pages->setCurrentWidget(m_primary && index == 0 ? static_cast<QWidget *>(m_chartsPage) : m_inactivityPage);
    });
    setPrimary(false);
    // The charts take their colours when drawn.
    connect(AppTheme::themeModeNotifier(), &ThemeModeNotifier::changed, this, [this] { redraw(); });
}

// Rebuilds the sub-tabs when the flag changes and selects the first one. Repeating the current
// value returns early, which keeps the selected tab and the drawn pages. The test for an empty bar
// lets the constructor's call through although the flag may already match.
void AdminOverviewTab::setPrimary(bool primary)
{
    const bool changed = primary != m_primary || m_tabs->count() == 0;
    m_primary = primary;
    if (!changed)
        return;
    // Removing and adding tabs moves the current index and would fire currentChanged halfway
    // through. With the signal blocked the stack does not follow by itself, so the page is set by
    // hand below.
    const QSignalBlocker blocker(m_tabs);
    while (m_tabs->count() > 0)
        m_tabs->removeTab(0);
    if (primary)
        m_tabs->addTab(QStringLiteral("▦ Chiffre d'affaire"));
    m_tabs->addTab(QStringLiteral("⌂ Inactivité"));
    m_tabs->setCurrentIndex(0);
    m_pages->setCurrentWidget(primary ? static_cast<QWidget *>(m_chartsPage) : m_inactivityPage);
    redraw();
}

// Drops the glyph and the space in front of each caption, so "⌂ Inactivité" gives "Inactivité". A
// caption added without that two-character prefix would lose its first letters.
QStringList AdminOverviewTab::subTabLabels() const
{
    QStringList out;
    for (int i = 0; i < m_tabs->count(); ++i)
        out << m_tabs->tabText(i).mid(2);
    return out;
}

// The index counts the tabs present, so 0 is the charts or the inactivity list depending on the
// primary flag. The page follows through the currentChanged connection.
void AdminOverviewTab::setCurrentSubTab(int index) { m_tabs->setCurrentIndex(index); }

// Keeps the pointer and takes no copy, so the statistics must stay alive and in place until the
// next call, since any later redraw reads them again. Null is accepted: the charts are then drawn
// from an empty Json and the inactivity page stays blank. Clearing m_logged lets the summary be
// logged anew for this data.
void AdminOverviewTab::setStats(const Json *stats)
{
    m_stats = stats;
    m_logged = false;
    redraw();
}

// Silences are measured against a moment in time, so what was drawn before the tab was hidden may
// have aged. Showing it builds the pages again.
void AdminOverviewTab::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    redraw();
}

// Rebuilds the page bodies for the moment `now`, which serves both the inactivity list and its log
// so that the two agree. The charts page is skipped while its tab is absent and is filled again
// when setPrimary brings the tab back.
void AdminOverviewTab::redraw(const QDateTime &now)
{
    auto page = [](QScrollArea *scroll, bool fill) {
        auto *body = new QWidget;
        body->setObjectName(QStringLiteral("overviewPageBody"));
        Style::setSurface(body, Style::Surface::Page);
        auto *layout = new QVBoxLayout(body);
        const int pad = int(PlatformAdaptive::horizontalPadding(scroll));
        layout->setContentsMargins(pad, pad, pad, pad);
        layout->setSpacing(20);
        // QScrollArea deletes its previous widget here, and with it the old cards and rows.
        // Pointers to widgets inside a page therefore do not survive a redraw.
        scroll->setWidget(body);
        Q_UNUSED(fill)
        return layout;
    };
    if (m_primary) {
        QVBoxLayout *charts = page(m_chartsPage, false);
        drawCharts(charts);
        charts->addStretch(1);
    }
    QVBoxLayout *inactivity = page(m_inactivityPage, true);
    drawInactivity(inactivity, now);
    // A theme change or a new showing redraws the same statistics, and the flag keeps those from
    // repeating the log. It is set only once statistics exist, so a redraw without data does not
    // use up the one entry.
    if (!m_logged && m_stats) {
        m_logged = true;
        logInactivitySummary(now);
    }
}

// Adds four cards from top to bottom: new shops per month, distribution, comparison and quick
// figures. The caller adds the closing stretch.
void AdminOverviewTab::drawCharts(QVBoxLayout *into)
{
    using namespace AdminConsoleRules;
    const Json stats = Json(); // placeholder for absent statistics
    // Binds a reference, without copying, to the real statistics or to the empty local above. That
    // local has to live as long as `s`, so it cannot move into a narrower scope.
    const Json &s = m_stats ? *m_stats : stats;
    const bool desktop = PlatformAdaptive::isDesktop(this);
    QWidget *parent = into->parentWidget();

    // New shops per month.
    const QList<ChartData> months = newShopsPerMonth(s, Clock::today());
    const Change change = changeOverPeriod(months);
    auto *changeLabel = overviewLabel(change.text + QStringLiteral(" sur 12 mois"), change.rising ? Style::Tone::Income : Style::Tone::Expense,
                                      0, Style::Weight::Medium, nullptr, QStringLiteral("newShopsChange"));
    QVBoxLayout *body = nullptr;
    QFrame *card = overviewCard(QStringLiteral("newShopsCard"), QStringLiteral("⌂"), Hue::Orange, QStringLiteral("Nouvelles boutiques"),
                                changeLabel, body, parent);
    // One colour serves all the columns, taken from the first month. The emptiness test must come
    // first, as first() needs an element.
    const QColor monthColor = AppTheme::color(months.isEmpty() ? ColorRole::Warning : months.first().role);
    auto *column = new ColumnChart(overviewLabels(months), overviewValues(months), desktop ? 300 : 240, monthColor,
                                   monthColor.lighter(125), Tint(monthColor).solid(), QString(), 800, card);
    column->setObjectName(QStringLiteral("newShopsChart"));
    overviewShowColumnValues(column);
    body->addWidget(column);
    into->addWidget(LineChart::withEntrance(card, 800));

    // Distribution of users and shops.
    const QList<ChartData> totals = platformTotals(s);
    QList<PieChartSlice> slices;
    for (const ChartData &p : totals) {
        // Zero totals get no slice: values 0 and 5 make a pie with one slice, while 0 and 0 leave
        // the list empty and bring up the "Aucune donnée disponible" text instead.
        if (p.value > 0)
            slices.append({p.label, double(p.value), AppTheme::color(p.role)});
    }
    card = overviewCard(QStringLiteral("distributionCard"), QStringLiteral("◔"), Hue::DeepPurple, QStringLiteral("Répartition globale"),
                        overviewLabel(QStringLiteral("Vue d'ensemble"), Style::Tone::Secondary, 0, Style::Weight::Normal, nullptr), body, parent);
    if (slices.isEmpty()) {
        body->addWidget(overviewLabel(QStringLiteral("◔"), Style::Tone::Hint, points(30), Style::Weight::Normal, card), 0, Qt::AlignHCenter);
        body->addWidget(overviewLabel(QStringLiteral("Aucune donnée disponible"), Style::Tone::Secondary, 0, Style::Weight::Normal, card,
                                      QStringLiteral("distributionEmpty")),
                        0, Qt::AlignHCenter);
    } else {
        auto *pie = new PieChart(slices, desktop ? 300 : 250, Tint(Hue::DeepPurple).solid(), QString(), 1000, card);
        pie->setObjectName(QStringLiteral("distributionChart"));
        body->addWidget(pie);
    }
    into->addWidget(LineChart::withEntrance(card, 800));

    // Both figures side by side, each column in its own colour.
    card = overviewCard(QStringLiteral("comparisonCard"), QStringLiteral("▥"), std::nullopt, QStringLiteral("Comparaison des statistiques"),
                        overviewLabel(QStringLiteral("Vue comparative"), Style::Tone::Secondary, 0, Style::Weight::Normal, nullptr), body, parent);
    // Both entries are read without a size check, so platformTotals must return at least two, even
    // for an empty Json. Its order also decides which colour goes to which column.
    const QColor first = AppTheme::color(totals[0].role);
    const QColor second = AppTheme::color(totals[1].role);
    auto *compare = new ColumnChart(overviewLabels(totals), overviewValues(totals), desktop ? 280 : 230, first, first,
                                    Tint(Hue::Grey).solid(), QString(), 800, card);
    compare->setObjectName(QStringLiteral("comparisonChart"));
    overviewShowColumnValues(compare);
    for (QAbstractSeries *series : compare->chart()->series()) {
        if (auto *bars = qobject_cast<QBarSeries *>(series); bars && !bars->barSets().isEmpty()) {
            QBarSet *set = bars->barSets().first();
            // Both columns belong to one bar set, which has a single brush. The second gets its
            // own colour by being marked as selected: bar 0 keeps the brush, bar 1 is painted in
            // the selected colour.
            set->setBrush(first);
            set->setSelectedColor(second);
            set->selectBar(1);
        }
    }
    body->addWidget(compare);
    into->addWidget(LineChart::withEntrance(card, 800));

    // Quick figures.
    auto *quick = new Card(parent);
    quick->setObjectName(QStringLiteral("quickStatsCard"));
    auto *qv = new QVBoxLayout(quick);
    qv->setContentsMargins(16, 16, 16, 16);
    qv->addWidget(overviewLabel(QStringLiteral("✦ Statistiques Rapides"), Style::Tone::Text, points(12), Style::Weight::Bold, quick));
    auto *tile = new QFrame(quick);
    tile->setObjectName(QStringLiteral("quickStatTile"));
    Style::setSurface(tile, Style::Surface::Warning);
    auto *tv = new QVBoxLayout(tile);
    tv->setAlignment(Qt::AlignCenter);
    tv->addWidget(overviewLabel(QStringLiteral("⌂"), Style::Tone::Warning, points(18), Style::Weight::Normal, tile), 0, Qt::AlignHCenter);
    tv->addWidget(overviewLabel(QString::number(shopsOf(s).size()), Style::Tone::Warning, points(desktop ? 20 : 16), Style::Weight::Bold, tile,
                                QStringLiteral("quickStatValue")),
                  0, Qt::AlignHCenter);
    tv->addWidget(overviewLabel(QStringLiteral("Boutiques actives"), Style::Tone::Secondary, points(8), Style::Weight::Normal, tile), 0,
                  Qt::AlignHCenter);
    qv->addWidget(tile);
    into->addWidget(quick);
}

// Fills the page with a panel of silent shops, or leaves it blank when there are no statistics or
// no such shop. It adds its own stretch, because whether one is wanted depends on the length of
// the list.
void AdminOverviewTab::drawInactivity(QVBoxLayout *into, const QDateTime &now)
{
    using namespace AdminConsoleRules;
    if (!m_stats)
        return;
    // The grid builds rows long after this method has returned, so the entries are shared with its
    // row builder and live as long as it does. The shop records are held by pointer and are not
    // kept alive by this.
    auto entries = std::make_shared<std::vector<InactivityEntry>>(inactiveShops(*m_stats, now));
    if (entries->empty()) {
        into->addStretch(1);
        return;
    }
    QWidget *parent = into->parentWidget();
    auto *panel = new TintFrame(parent);
    panel->setObjectName(QStringLiteral("inactivityPanel"));
    panel->setFill(ColorRole::Expense, 0.07);
    panel->setBase(ColorRole::Surface);
    panel->setBorder(ColorRole::Expense, 1.0, 2);
    panel->setRadius(16);
    auto *pv = new QVBoxLayout(panel);
    pv->setContentsMargins(16, 16, 16, 16);
    pv->setSpacing(10);
    auto *head = new QHBoxLayout;
    head->addWidget(overviewLabel(QStringLiteral("⌂"), Style::Tone::Expense, points(18), Style::Weight::Normal, panel));
    auto *title = overviewLabel(QStringLiteral("Boutiques sans vente depuis plus de 48 heures"), Style::Tone::Expense, points(12),
                                Style::Weight::Bold, panel, QStringLiteral("inactivityTitle"));
    title->setWordWrap(true);
    // Caps the wrapped title at two lines plus 8 pixels of slack: with a line spacing of 20 that
    // is 48 pixels.
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 8);
    head->addWidget(title, 1);
    auto *count = new TintBadge(QString::number(entries->size()), ColorRole::Expense, TintBadge::Ground::Full, panel);
    count->setObjectName(QStringLiteral("inactivityCount"));
    count->setRadius(10);
    count->setContentsMargins(10, 2, 10, 2);
    Style::setFont(count, 0, Style::Weight::Bold);
    head->addWidget(count);
    pv->addLayout(head);
    // Thousands of silent shops stay cheap: only the rows in view exist.
    auto *grid = new VirtualCardGrid(
        [this, entries](int index, QWidget *parent) -> QWidget * {
            const InactivityEntry &entry = (*entries)[size_t(index)];
            const Json *shop = entry.shop;
            // The click handler holds the shop's pointer, not a copy, so the record must still
            // exist when the row is pressed.
            auto *row = new TintFrame(parent, [this, shop] { m_openShop(*shop); });
            row->setObjectName(QStringLiteral("inactivityRow"));
            row->setFill(ColorRole::Surface);
            row->setBorder(ColorRole::Expense, 0.3);
            row->setCursor(Qt::PointingHandCursor);
            auto *h = new QHBoxLayout(row);
            h->setContentsMargins(12, 8, 12, 8);
            h->addWidget(overviewLabel(QStringLiteral("⌂"), Style::Tone::Expense, points(16), Style::Weight::Normal, row));
            auto *col = new QVBoxLayout;
            col->setSpacing(2);
            auto *name = overviewLabel(JsonText::textOf(*shop, "nom", QStringLiteral("Sans nom")), Style::Tone::Text, 0, Style::Weight::Bold, row,
                                       QStringLiteral("inactivityName"));
            // Ignores the width the text asks for. A long shop name is cut off at the column's
            // edge instead of widening the row.
            name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            col->addWidget(name);
            col->addWidget(overviewLabel(silenceText(entry), Style::Tone::Expense, 0, Style::Weight::Normal, row, QStringLiteral("inactivitySilence")));
            QLabel *date = overviewLabel((entry.lastSaleDate ? QStringLiteral("▣ ") : QStringLiteral("ℹ ")) + lastSaleLine(entry),
                                         entry.lastSaleDate ? Style::Tone::Secondary : Style::Tone::Hint, points(8), Style::Weight::Normal, row,
                                         QStringLiteral("inactivityDate"));
            // A shop without a last sale date is set apart by an information mark, the hint tone
            // and italics. The font is copied, changed and set back because font() gives read-only
            // access.
            if (!entry.lastSaleDate) {
                QFont italic = date->font();
                italic.setItalic(true);
                date->setFont(italic);
            }
            col->addWidget(date);
            h->addLayout(col, 1);
            h->addWidget(overviewLabel(QStringLiteral("›"), Style::Tone::Expense, points(18), Style::Weight::Normal, row));
            return row;
        },
        panel);
    grid->setObjectName(QStringLiteral("inactivityList"));
    grid->setFrameShape(QFrame::NoFrame);
    Style::setSurface(grid, Style::Surface::Transparent);
    grid->viewport()->setAutoFillBackground(false);
    // The 78 and the 8 here add up to the 86 pixels per row used for the heights below. Change
    // them together, or a short list will be clipped or leave a gap.
    grid->setShape(1, 8, 1.0, 78, 0);
    grid->setCount(int(entries->size()));
    // A short list takes its own height; a long one the page's, and scrolls.
    const bool fits = entries->size() <= 7;
    // Three shops give a fixed height of 258 pixels, seven give 602. From eight on, 602 is merely
    // the minimum and the grid may grow with the page.
    if (fits)
        grid->setFixedHeight(int(entries->size()) * 86);
    else
        grid->setMinimumHeight(7 * 86);
    pv->addWidget(grid, 1);
    // A short panel takes no stretch and is held at the top by the spacer after it. A long one
    // takes the stretch itself, so a spacer there would compete with it for the height.
    into->addWidget(panel, fits ? 0 : 1);
    if (fits)
        into->addStretch(1);
}

// Reads m_stats without a null check, so the caller has to test it first, as redraw does. The
// shops are worked out a second time with the same `now`, which makes the logged count match the
// panel's badge.
void AdminOverviewTab::logInactivitySummary(const QDateTime &now)
{
    const auto entries = AdminConsoleRules::inactiveShops(*m_stats, now);
    Log::write(QStringLiteral("🔍 [Inactivité] Début de la détection des boutiques sans ventes"));
    Log::write(QStringLiteral("   Nombre total de boutiques: ") + QString::number(AdminConsoleRules::shopEntryCount(*m_stats)));
    // 172800 seconds are 48 hours, so noon on Friday logs noon on Wednesday. The value is computed
    // for the log alone and is not passed to inactiveShops, so changing it here does not change
    // which shops are listed.
    Log::write(QStringLiteral("   Seuil (48h avant): ") + now.addSecs(-172800).toString(Qt::ISODate));
    Log::write(QStringLiteral("   Maintenant: ") + now.toString(Qt::ISODate));
    Log::write(QStringLiteral("📊 [Inactivité] Résultat final: %1 boutiques sans ventes depuis 48h").arg(entries.size()));
    if (entries.empty())
        Log::write(QStringLiteral("   ℹ️ Aucune boutique à afficher"));
}
