/*
 * Shows the platform activity report: totals, the split by activity and by shop type, and a
 * searchable, filterable list of shop cards. The provider's stateChanged signal drives redraw,
 * which builds a fresh report, switches between the no-data view and the report, and remakes the
 * summary before handing over to refreshList. The chips, the search field and the reset button
 * only change m_filter and m_query and then call refreshList, without a new report. The matching
 * rows are held in m_shown and turned into cards in batches, m_built counting those made so far,
 * as the user scrolls or the view grows. The download bar works apart from this: the provider
 * writes the file and the share sheet passes it on.
 */
#include "shop/pages/admin/console/super_admin_activity_report_page.h"

#include "platform/share/share_sheet.h"
#include "shop/pages/admin/console/console_widgets.h"
#include "shop/pages/admin/console/super_admin_provider.h"
#include "shop/pages/locations/location_widgets.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/clear_layout.h"
#include "ui/platform_adaptive.h"
#include "ui/search_debounce.h"
#include "ui/search_field.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/tap_frame.h"
#include "ui/tint.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A folded card and the gap under it, at the least.
constexpr int reportFoldedCardHeight = 66 + 12;

using ConsoleWidgets::points;

QLabel *reportLabel(const QString &text, Style::Tone tone, int pixels, Style::Weight weight, QWidget *parent, const QString &name = {})
{
    QLabel *label = Style::label(text, tone, pixels, weight, parent);
    label->setObjectName(name);
    return label;
}

// A glyph or a text in the colour of what it marks.
TintBadge *reportInkText(const QString &text, const Tint &ink, int pixels, Style::Weight weight, QWidget *parent, const QString &name = {})
{
    auto *label = new TintBadge(text, ink, TintBadge::Ground::None, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Style::setFont(label, pixels, weight);
    return label;
}

// The colour and glyph that stand for one status or one shop type. Cards and filter chips take
// theirs from the same functions, so a status keeps one colour in both places.
struct ReportStyle {
    Tint ink;
    QString glyph;
};

// Matches the status by its exact text, so it depends on the builder's constants and not on hours
// or dates. Whatever is neither active nor inactive, the empty text included, gets the look of a
// shop without a sale.
ReportStyle reportStyleFromStatus(const QString &status)
{
    if (status == SuperAdminActivityReportBuilder::activeStatus)
        return {ColorRole::Income, QStringLiteral("↗")};
    if (status == SuperAdminActivityReportBuilder::inactiveStatus)
        return {ColorRole::Warning, QStringLiteral("‖")};
    return {ColorRole::Expense, QStringLiteral("⊘")};
}

// Looks the label up by its exact, case-sensitive text, so the keys have to stay equal to the
// labels that the report carries in its type segments.
ReportStyle reportTypeStyle(const QString &label)
{
    // Static, so the table is built on the first call only and then shared by later ones.
    static const QHash<QString, std::pair<Hue, QString>> styles = {
        {QStringLiteral("Boutique"), {Hue::Orange, QStringLiteral("⌂")}},
        {QStringLiteral("Quincaillerie"), {Hue::Brown, QStringLiteral("⚒")}},
        {QStringLiteral("Salon"), {Hue::Pink, QStringLiteral("✂")}},
        {QStringLiteral("Pharmacie"), {Hue::Teal, QStringLiteral("✚")}},
        {QStringLiteral("Restaurant"), {Hue::Red, QStringLiteral("☕")}},
        {QStringLiteral("Pressing"), {Hue::Indigo, QStringLiteral("♨")}},
    };
    // A label outside the table, such as "N/A", falls back to blue-grey and a neutral glyph, so a
    // new shop type still gets a legend entry.
    const auto [hue, glyph] = styles.value(label, {Hue::BlueGrey, QStringLiteral("▤")});
    return {hue, glyph};
}

// One share of a distribution card, used for both the bar and the legend. An empty glyph means
// that the legend shows just the coloured dot.
struct ReportSegment {
    QString label;
    int count;
    Tint ink;
    QString glyph;
};

// The bar split by the segments, in their colours, its ends rounded.
class ReportSegmentBar : public QWidget
{
public:
    ReportSegmentBar(const QList<ReportSegment> &segments, QWidget *parent) : QWidget(parent)
    {
        // Segments of zero are left out of the bar, though reportDistributionCard still lists them
        // in the legend.
        for (const ReportSegment &s : segments)
            if (s.count > 0)
                m_parts.append({s.ink, s.count});
        // The height is twice the corner radius of 6 used in paintEvent, which makes the ends full
        // half circles. The two numbers belong together.
        setFixedHeight(12);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Summed in 64 bits, so that adding several int counts cannot overflow. The bar is shared
        // out over this sum, not over the total given to the legend, and so its parts fill the
        // whole width.
        qint64 total = 0;
        for (const auto &part : m_parts)
            total += part.second;
        // With no part above zero nothing is painted, which also keeps the division below from
        // having a zero divisor.
        if (total <= 0)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath bar;
        bar.addRoundedRect(QRectF(rect()), 6, 6);
        // The clip rounds the outer ends only. The parts themselves are plain rectangles and meet
        // at straight edges.
        p.setClipPath(bar);
        double x = 0;
        for (const auto &[ink, count] : m_parts) {
            // At a width of 300, counts of 5, 3 and 2 give parts 150, 90 and 60 wide. The widths
            // stay fractional, so no rounding error builds up along the bar.
            const double w = width() * double(count) / double(total);
            // The extra half pixel runs under the next part and hides the thin seam that
            // antialiasing would leave between two neighbours. The step to the next part uses the
            // plain width, so the overlap doesn't shift the parts.
            p.fillRect(QRectF(x, 0, w + 0.5, height()), ink.color());
            x += w;
        }
    }

private:
    // Colour and count of the segments above zero, in the order given, which is also their order
    // from left to right.
    QList<std::pair<Tint, int>> m_parts;
};

// A titled card with a bar split by the segments and a legend below.
QFrame *reportDistributionCard(const QString &name, const QString &title, const QString &glyph, int total,
                               const QList<ReportSegment> &segments, QWidget *parent)
{
    auto *card = new Card(parent);
    card->setObjectName(name);
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(16, 14, 16, 14);
    v->setSpacing(10);
    v->addWidget(reportLabel(glyph + QStringLiteral("  ") + title, Style::Tone::Accent, points(11), Style::Weight::Bold, card));
    v->addWidget(new ReportSegmentBar(segments, card));
    auto *legend = new QGridLayout;
    legend->setHorizontalSpacing(18);
    for (int i = 0; i < segments.size(); ++i) {
        const ReportSegment &s = segments[i];
        auto *item = new QHBoxLayout;
        item->setSpacing(4);
        item->addWidget(reportInkText(QStringLiteral("●"), s.ink, 0, Style::Weight::Normal, card));
        if (!s.glyph.isEmpty())
            item->addWidget(reportInkText(s.glyph, s.ink, 0, Style::Weight::Normal, card));
        // Gives for example "Actives · 5 (50%)" for 5 shops of 10. Each share is rounded by
        // itself, so they need not add up to 100: three equal thirds show 33% each.
        item->addWidget(reportLabel(QStringLiteral("%1 · %2 (%3%)").arg(s.label).arg(s.count).arg(SuperAdminActivityReportBuilder::percent(s.count, total)),
                                    Style::Tone::Text, 0, Style::Weight::Normal, card, QStringLiteral("legendItem")),
                        1);
        // Two entries a row, filled from left to right: with five segments the last one, i = 4,
        // lands in row 2, column 0.
        legend->addLayout(item, i / 2, i % 2);
    }
    v->addLayout(legend);
    return card;
}

} // namespace

// Turns a filter into the status text that the rows carry. The filter for all shops gives an empty
// text, which filteredRows takes as no restriction.
QString SuperAdminActivityReportPage::statusOf(ActivityFilter filter)
{
    switch (filter) {
    case ActivityFilter::active:
        return SuperAdminActivityReportBuilder::activeStatus;
    case ActivityFilter::inactive:
        return SuperAdminActivityReportBuilder::inactiveStatus;
    case ActivityFilter::neverSold:
        return SuperAdminActivityReportBuilder::neverSoldStatus;
    case ActivityFilter::all:
        break;
    }
    return QString();
}

// Builds every widget once and leaves the changing texts, flags and cards to redraw. Members are
// made before the connections and calls that use them, and this order has to be kept when adding
// parts.
SuperAdminActivityReportPage::SuperAdminActivityReportPage(SuperAdminProvider *provider, QWidget *parent)
    : QWidget(parent), m_provider(provider)
{
    setObjectName(QStringLiteral("SuperAdminActivityReportPage"));
    Style::setSurface(this, Style::Surface::Page);
    const bool desktop = PlatformAdaptive::isDesktop(this);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto bar = LocationWidgets::appBar(this, QStringLiteral("▤"), QStringLiteral("Rapport d'activité"), desktop ? 17 : 15);
    m_reload = LocationWidgets::appBarAction(QStringLiteral("↻"), QStringLiteral("Actualiser"), QStringLiteral("reportReloadButton"), bar.bar);
    bar.layout->addWidget(m_reload);
    // The click only asks for the statistics. The page changes when the provider reports its new
    // state through stateChanged.
    connect(m_reload, &QPushButton::clicked, this, [this] {
        if (m_provider)
            m_provider->loadStats();
    });
    v->addWidget(bar.bar);

    m_stack = new QStackedWidget(this);
    // The no-data view.
    auto *empty = new QWidget(m_stack);
    empty->setObjectName(QStringLiteral("reportEmpty"));
    auto *ev = new QVBoxLayout(empty);
    ev->addStretch(1);
    auto *cloud = new TintBadge(QStringLiteral("☁"), ColorRole::HintText, TintBadge::Ground::Pale, empty);
    cloud->setPaleAlpha(0.12);
    Style::setFont(cloud, points(32));
    cloud->setFixedSize(80, 80);
    ev->addWidget(cloud, 0, Qt::AlignHCenter);
    ev->addWidget(reportLabel(QStringLiteral("Données indisponibles"), Style::Tone::Text, points(14), Style::Weight::Bold, empty), 0, Qt::AlignHCenter);
    ev->addWidget(reportLabel(QStringLiteral("Chargez les statistiques plateforme pour afficher le rapport."), Style::Tone::Secondary, 0,
                              Style::Weight::Normal, empty),
                  0, Qt::AlignHCenter);
    m_loadButton = Style::button(QStringLiteral("↻ Charger les données"), Style::Button::Primary, empty);
    m_loadButton->setObjectName(QStringLiteral("reportLoadButton"));
    connect(m_loadButton, &QPushButton::clicked, this, [this] {
        if (m_provider)
            m_provider->loadStats();
    });
    ev->addWidget(m_loadButton, 0, Qt::AlignHCenter);
    ev->addStretch(2);
    // Added first, so the no-data view has index 0 and the report, added further down, index 1.
    // The function redraw switches by these numbers.
    m_stack->addWidget(empty);

    // The report.
    m_scroll = new QScrollArea(m_stack);
    m_scroll->setObjectName(QStringLiteral("reportScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("reportContent"));
    Style::setSurface(content, Style::Surface::Page);
    auto *cv = new QVBoxLayout(content);
    const int side = int(PlatformAdaptive::horizontalPadding(this));
    cv->setContentsMargins(side, 16, side, 16);
    cv->setSpacing(16);
    m_summary = new QWidget(content);
    m_summaryLayout = new QVBoxLayout(m_summary);
    m_summaryLayout->setContentsMargins(0, 0, 0, 0);
    m_summaryLayout->setSpacing(16);
    cv->addWidget(m_summary);

    auto *filters = new Card(content, Style::Surface::PlainCard);
    filters->setObjectName(QStringLiteral("reportFilters"));
    auto *fv = new QVBoxLayout(filters);
    fv->setContentsMargins(14, 14, 14, 14);
    m_search = new SearchField(QStringLiteral("Rechercher une boutique, téléphone, type…"), filters);
    m_search->setObjectName(QStringLiteral("reportSearchField"));
    // The field's own clear button is this page's.
    m_search->setClearButtonEnabled(false);
    m_clear = new QToolButton(m_search);
    m_clear->setObjectName(QStringLiteral("reportSearchClear"));
    m_clear->setText(QStringLiteral("✕"));
    m_clear->setAutoRaise(true);
    Style::setTone(m_clear, Style::Tone::Secondary);
    // A layout set on the search field itself, which places the clear button inside the field. The
    // stretch pushes it to the right edge.
    auto *clearRow = new QHBoxLayout(m_search);
    clearRow->setContentsMargins(0, 0, 8, 0);
    clearRow->addStretch(1);
    clearRow->addWidget(m_clear);
    fv->addWidget(m_search);
    // The clear button follows the raw text at once, whereas m_query and the list wait for the
    // debounced callback below.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) { m_clear->setVisible(!text.isEmpty()); });
    SearchDebounce::attach(m_search, this, [this] {
        // Trimmed, so blanks around the words don't spoil the match and a text of blanks alone
        // counts as no search.
        m_query = m_search->text().trimmed();
        refreshList();
    });
    connect(m_clear, &QToolButton::clicked, this, [this] { m_search->clear(); });
    auto *chipRow = new QHBoxLayout;
    chipRow->addWidget(reportLabel(QStringLiteral("Activité"), Style::Tone::Secondary, 0, Style::Weight::Medium, filters));
    const struct {
        ActivityFilter filter;
        QString text;
        QString name;
    } chips[] = {{ActivityFilter::all, QStringLiteral("Toutes"), QStringLiteral("filterAll")},
                 {ActivityFilter::active, QStringLiteral("Actives"), QStringLiteral("filterActive")},
                 {ActivityFilter::inactive, QStringLiteral("Inactives"), QStringLiteral("filterInactive")},
                 {ActivityFilter::neverSold, QStringLiteral("Sans vente"), QStringLiteral("filterNeverSold")}};
    // The chips have to stand in the order of the ActivityFilter values, starting at 0, because
    // refreshList turns a chip's index straight into a filter.
    for (const auto &chip : chips) {
        // The chip for all shops needs its own colour: its status text is empty, and
        // reportStyleFromStatus would give it the colour of the shops without a sale.
        const Tint ink = chip.filter == ActivityFilter::all ? Tint(ColorRole::Primary) : reportStyleFromStatus(statusOf(chip.filter)).ink;
        auto *button = new ConsoleWidgets::ChoiceChip(chip.text, ink, filters);
        button->setObjectName(chip.name);
        // Copied, since the click comes long after the chips array, a local of this constructor,
        // is gone. A captured reference to the chip would dangle.
        const ActivityFilter f = chip.filter;
        connect(button, &QPushButton::clicked, this, [this, f] { setFilter(f); });
        chipRow->addWidget(button);
        m_chips << button;
    }
    chipRow->addStretch(1);
    fv->addLayout(chipRow);
    m_reset = Style::button(QStringLiteral("⊘ Réinitialiser les filtres"), Style::Button::Text, filters);
    m_reset->setObjectName(QStringLiteral("resetFilters"));
    connect(m_reset, &QPushButton::clicked, this, [this] {
        m_filter = ActivityFilter::all;
        m_search->clear();
        // Emptied here as well as in the field, so that refreshList works with the empty search
        // right away and doesn't depend on the debounced callback to bring m_query up to date.
        m_query.clear();
        refreshList();
    });
    fv->addWidget(m_reset, 0, Qt::AlignRight);
    cv->addWidget(filters);

    auto *heading = new QHBoxLayout;
    heading->addWidget(reportLabel(QStringLiteral("Boutiques"), Style::Tone::Text, points(13), Style::Weight::Bold, content));
    m_pill = reportLabel(QString(), Style::Tone::Info, 0, Style::Weight::Bold, content, QStringLiteral("reportCountPill"));
    Style::setSurface(m_pill, Style::Surface::Info);
    m_pill->setContentsMargins(10, 2, 10, 2);
    heading->addWidget(m_pill);
    heading->addStretch(1);
    cv->addLayout(heading);
    m_noMatch = reportLabel(QStringLiteral("⌕ Aucune boutique ne correspond aux filtres."), Style::Tone::Secondary, 0, Style::Weight::Normal, content,
                            QStringLiteral("reportNoMatch"));
    Style::setSurface(m_noMatch, Style::Surface::PlainCard);
    m_noMatch->setContentsMargins(24, 24, 24, 24);
    m_noMatch->setAlignment(Qt::AlignCenter);
    cv->addWidget(m_noMatch);
    m_cards = new QWidget(content);
    m_cards->setObjectName(QStringLiteral("reportCards"));
    m_cardsLayout = new QVBoxLayout(m_cards);
    m_cardsLayout->setContentsMargins(0, 0, 0, 0);
    m_cardsLayout->setSpacing(12);
    cv->addWidget(m_cards);
    cv->addStretch(1);
    m_scroll->setWidget(content);
    // Cards are made as the list scrolls down to them.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value >= m_scroll->verticalScrollBar()->maximum() - 400)
            appendCards(cardsForView());
    });
    // Installed once m_cards and its layout exist, because a resize of the viewport leads through
    // fillView to appendCards, which fills that layout.
    m_scroll->viewport()->installEventFilter(this);
    m_stack->addWidget(m_scroll);
    v->addWidget(m_stack, 1);

    // The download bar.
    v->addWidget(Style::divider(this));
    // The bar lies outside the stack and so stays in view with the no-data page too. That is why
    // downloadReport checks for statistics itself.
    auto *download = new TintFrame(this);
    download->setObjectName(QStringLiteral("downloadBar"));
    download->setFill(ColorRole::Surface);
    download->setRadius(0);
    auto *dv = new QVBoxLayout(download);
    dv->setContentsMargins(side, 10, side, 12);
    dv->addWidget(reportLabel(QStringLiteral("Export Excel complet de toutes les boutiques"), Style::Tone::Secondary, points(8), Style::Weight::Normal,
                              download));
    // Made without a text: refreshFlags sets it, first through the redraw at the end of this
    // constructor and then on each change of state.
    m_download = Style::button(QString(), Style::Button::Primary, download);
    m_download->setObjectName(QStringLiteral("downloadReportButton"));
    connect(m_download, &QPushButton::clicked, this, &SuperAdminActivityReportPage::downloadReport);
    dv->addWidget(m_download);
    v->addWidget(download);

    if (m_provider)
        connect(m_provider, &SuperAdminProvider::stateChanged, this, &SuperAdminActivityReportPage::redraw);
    // Has to come last, as it writes to the flags, the summary, the chips and the list made above.
    // It also picks up statistics that the provider already holds, without waiting for a signal.
    redraw();
}

void SuperAdminActivityReportPage::setFilter(ActivityFilter filter)
{
    m_filter = filter;
    refreshList();
}

// Keeps the rows that pass both the status filter and the search, in the order of the report.
// Without a report the list is empty.
QList<SuperAdminActivityRow> SuperAdminActivityReportPage::filteredRows() const
{
    QList<SuperAdminActivityRow> out;
    if (!m_report)
        return out;
    const QString status = statusOf(m_filter);
    const QString q = m_query.toLower();
    for (const SuperAdminActivityRow &row : m_report->rows) {
        if (!status.isEmpty() && row.activityStatus != status)
            continue;
        // One hit in the name, telephone, type or address is enough. The query is already in lower
        // case, so names, types and addresses are lowered for the comparison: "bou" finds
        // "Boutique".
        if (!q.isEmpty() && !row.nom.toLower().contains(q) && !row.telephone.contains(q) && !row.typeLabel.toLower().contains(q) &&
            !row.adresse.toLower().contains(q))
            continue;
        out << row;
    }
    return out;
}

// Runs on every stateChanged and rebuilds the report and the summary in full. Since refreshList
// then makes the cards anew, a card the user had unfolded is folded again.
void SuperAdminActivityReportPage::redraw()
{
    m_report = m_provider ? m_provider->buildActivityReport() : std::nullopt;
    // Before the early return, so that the buttons also follow the state while there is no report,
    // as during the first load.
    refreshFlags();
    if (!m_report) {
        m_stack->setCurrentIndex(0);
        return;
    }
    m_stack->setCurrentIndex(1);
    const SuperAdminActivityReport &r = *m_report;
    const bool desktop = PlatformAdaptive::isDesktop(this);
    clearLayout(m_summaryLayout);
    // There is a provider from here on: without one, m_report would be empty and the function
    // would have returned.
    const SuperAdminState &state = m_provider->state();
    // The banner appears only for cached statistics, and its wording depends on whether a refresh
    // is under way at this moment.
    if (state.statsFromCache) {
        auto *banner = reportLabel(QStringLiteral("☁  ") + (state.isRefreshing ? QStringLiteral("Données en cache — actualisation en cours…")
                                                                               : QStringLiteral("Données en cache — connexion serveur indisponible")),
                                   Style::Tone::Warning, 0, Style::Weight::Normal, m_summary, QStringLiteral("reportCacheBanner"));
        Style::setSurface(banner, Style::Surface::Warning);
        banner->setContentsMargins(10, 10, 10, 10);
        m_summaryLayout->addWidget(banner);
    }
    auto *hero = new TintFrame(m_summary);
    hero->setObjectName(QStringLiteral("reportHero"));
    hero->setBrandFill();
    hero->setRadius(18);
    auto *hv = new QHBoxLayout(hero);
    const int inner = desktop ? 24 : 16;
    hv->setContentsMargins(inner, inner, inner, inner);
    auto *hc = new QVBoxLayout;
    hc->addWidget(reportLabel(QStringLiteral("▤  Plateforme Tevo"), Style::Tone::OnPrimary, 0, Style::Weight::Normal, hero));
    hc->addWidget(reportLabel(QString::number(r.totalShops) + QStringLiteral(" boutiques"), Style::Tone::OnPrimary, points(desktop ? 22 : 18),
                              Style::Weight::Bold, hero, QStringLiteral("heroShops")));
    // Pale panels of white laid over the brand.
    auto onBrandPanel = [hero](const QString &text, int radius, const QString &name) {
        auto *panel = new TintBadge(text, ColorRole::OnPrimary, TintBadge::Ground::Pale, hero);
        panel->setObjectName(name);
        panel->setPaleAlpha(0.18);
        panel->setRadius(radius);
        return panel;
    };
    TintBadge *users = onBrandPanel(QStringLiteral("☻ %1 utilisateurs").arg(r.totalUsers), 10, QStringLiteral("heroUsers"));
    users->setContentsMargins(10, 3, 10, 3);
    hc->addWidget(users, 0, Qt::AlignLeft);
    hc->addWidget(reportLabel(QStringLiteral("Snapshot du ") + r.generatedAt.toString(QStringLiteral("dd/MM/yyyy 'à' HH:mm")), Style::Tone::OnPrimary,
                              points(8), Style::Weight::Normal, hero, QStringLiteral("heroSnapshot")));
    hv->addLayout(hc, 1);
    // A panel that holds texts of its own: a frame sized by its layout.
    auto *box = new TintFrame(hero);
    box->setObjectName(QStringLiteral("heroActive"));
    box->setFill(ColorRole::OnPrimary, 0.18);
    box->setRadius(14);
    auto *boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(16, 10, 16, 10);
    boxColumn->setSpacing(0);
    QLabel *share = reportLabel(QStringLiteral("%1%").arg(SuperAdminActivityReportBuilder::percent(r.activeShops, r.totalShops)), Style::Tone::OnPrimary,
                                points(desktop ? 20 : 16), Style::Weight::Bold, box);
    share->setAlignment(Qt::AlignCenter);
    boxColumn->addWidget(share);
    QLabel *actives = reportLabel(QStringLiteral("actives"), Style::Tone::OnPrimary, 0, Style::Weight::Normal, box);
    actives->setAlignment(Qt::AlignCenter);
    boxColumn->addWidget(actives);
    hv->addWidget(box, 0, Qt::AlignVCenter);
    m_summaryLayout->addWidget(hero);
    // With no shops at all there is nothing to share out, so both distribution cards are left out
    // and the hero panel shows 0%.
    if (r.totalShops > 0) {
        // These three colours repeat by hand those of reportStyleFromStatus. A change in one place
        // needs the same change in the other, or the bar and the cards disagree.
        m_summaryLayout->addWidget(reportDistributionCard(
            QStringLiteral("activityDistribution"), QStringLiteral("Répartition de l'activité"), QStringLiteral("◔"), r.totalShops,
            {{QStringLiteral("Actives"), r.activeShops, ColorRole::Income, QString()},
             {QStringLiteral("Inactives"), r.inactiveShops, ColorRole::Warning, QString()},
             {QStringLiteral("Sans vente"), r.neverSoldShops, ColorRole::Expense, QString()}},
            m_summary));
        if (!r.typeSegments.isEmpty()) {
            QList<ReportSegment> segments;
            // The report holds only labels and counts. Colour and glyph are added here, so the
            // builder stays free of display matters.
            for (const SuperAdminTypeSegment &s : r.typeSegments) {
                const ReportStyle style = reportTypeStyle(s.label);
                segments << ReportSegment{s.label, s.count, style.ink, style.glyph};
            }
            m_summaryLayout->addWidget(reportDistributionCard(QStringLiteral("typeDistribution"), QStringLiteral("Répartition par type de boutique"),
                                                              QStringLiteral("▦"), r.totalShops, segments, m_summary));
        }
    }
    refreshList();
}

// Sets the buttons from the provider's state alone and never from m_report. Without a provider
// they are all enabled, and their click handlers do the checking.
void SuperAdminActivityReportPage::refreshFlags()
{
    const bool busy = m_provider && (m_provider->state().isLoading || m_provider->state().isRefreshing);
    m_reload->setEnabled(!busy);
    m_reload->setText(m_provider && m_provider->state().isRefreshing ? QStringLiteral("◌") : QStringLiteral("↻"));
    // Disabled while loading but not while refreshing, unlike the reload button in the bar, which
    // is disabled for both.
    m_loadButton->setEnabled(!(m_provider && m_provider->state().isLoading));
    const bool exporting = m_provider && m_provider->isExporting();
    m_download->setEnabled(!exporting);
    m_download->setText(exporting ? QStringLiteral("◌ Génération en cours…") : QStringLiteral("⇩ Télécharger le rapport (.xlsx)"));
}

// The common end of each change to filter, search or report. It marks the chips, works out the
// matching rows and starts the cards again from the first one.
void SuperAdminActivityReportPage::refreshList()
{
    for (int i = 0; i < m_chips.size(); ++i) {
        const auto f = ActivityFilter(i);
        const bool selected = f == m_filter;
        // Takes off the mark of two characters before it may be added again, so it can't pile up:
        // "✓ Actives" becomes "Actives" and then gets one mark or none.
        const QString base = m_chips[i]->text().startsWith(QStringLiteral("✓ ")) ? m_chips[i]->text().mid(2) : m_chips[i]->text();
        m_chips[i]->setText(selected ? QStringLiteral("✓ ") + base : base);
        m_chips[i]->setChosen(selected);
    }
    m_clear->setVisible(!m_search->text().isEmpty());
    // Tests the text in the field and not m_query, so the reset button is also offered when only
    // blanks were typed.
    m_reset->setVisible(m_filter != ActivityFilter::all || !m_search->text().isEmpty());
    m_shown = filteredRows();
    // Matching rows against all rows, such as "3 / 12". It counts matches, not the cards made so
    // far.
    m_pill->setText(QStringLiteral("%1 / %2").arg(m_shown.size()).arg(m_report ? m_report->rows.size() : 0));
    m_noMatch->setVisible(m_shown.isEmpty());
    clearLayout(m_cardsLayout);
    // Goes together with the emptied layout and the new m_shown. An old count would make
    // appendCards skip the first rows.
    m_built = 0;
    appendCards(cardsForView());
}

// An estimate of the cards that fill one viewport, used as the batch size. Rows are reckoned with
// the least height of a folded card, so it tends to give too many rather than too few.
int SuperAdminActivityReportPage::cardsForView() const
{
    const bool desktop = PlatformAdaptive::isDesktop(this);
    // N cards of 420 need N - 1 gaps of 12, hence the 12 added to the width after 60 is taken off.
    // A viewport of 1000 gives 952 / 432, so 2 columns, and one too narrow for a card still gives
    // 1.
    const int columns = desktop ? std::max(1, (m_scroll->viewport()->width() - 60 + 12) / (420 + 12)) : 1;
    // Two rows more than fit: one for the part cut off by the division and one to spare. A height
    // of 800 gives 800 / 78 + 2 = 12 rows.
    const int rows = m_scroll->viewport()->height() / reportFoldedCardHeight + 2;
    return columns * rows;
}

// Tops up the cards when the viewport has grown. It adds just the difference: with 10 made and 24
// wanted, 14 more.
void SuperAdminActivityReportPage::fillView()
{
    const int wanted = cardsForView();
    if (m_built < wanted && m_built < m_shown.size())
        appendCards(wanted - m_built);
}

bool SuperAdminActivityReportPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        fillView();
    // Passes the event on, so the scroll area still gets its own handling of the resize.
    return QWidget::eventFilter(watched, event);
}

// Makes up to count further cards, starting at m_built, and moves m_built along. It only appends,
// so refreshList has to clear the layout before a new set of rows.
void SuperAdminActivityReportPage::appendCards(int count)
{
    const bool desktop = PlatformAdaptive::isDesktop(this);
    // The same reckoning as in cardsForView. The two have to change together, or a batch no longer
    // matches the columns it fills.
    const int columns = desktop ? std::max(1, (m_scroll->viewport()->width() - 60 + 12) / (420 + 12)) : 1;
    // Capped at the number of matching rows: with 24 made, a count of 24 and 30 rows, it stops at
    // 30. Once all are made, further calls do nothing.
    const int end = std::min<int>(int(m_shown.size()), m_built + count);
    for (; m_built < end; ++m_built) {
        const SuperAdminActivityRow &row = m_shown[m_built];
        const ReportStyle style = reportStyleFromStatus(row.activityStatus);
        auto *card = new Card(m_cards);
        card->setObjectName(QStringLiteral("reportShopCard"));
        if (desktop)
            card->setMaximumWidth(420);
        auto *v = new QVBoxLayout(card);
        v->setContentsMargins(14, 12, 14, 12);
        // Made before the head because the head's tap handler captures it, though it is placed
        // below the head in the layout. Both are children of the card, so the handler doesn't
        // outlive the widget it toggles.
        auto *details = new QWidget(card);
        details->setObjectName(QStringLiteral("reportShopDetails"));
        // A tap on the head unfolds the details, a second one folds them.
        auto *head = new TapFrame([details] { details->setVisible(!details->isVisible()); }, card);
        head->setObjectName(QStringLiteral("reportShopToggle"));
        head->setCursor(Qt::PointingHandCursor);
        auto *h = new QHBoxLayout(head);
        h->setContentsMargins(0, 0, 0, 0);
        auto *icon = new TintBadge(style.glyph, style.ink, TintBadge::Ground::Pale, head);
        icon->setRadius(10);
        Style::setFont(icon, points(15));
        icon->setFixedSize(40, 40);
        h->addWidget(icon);
        auto *col = new QVBoxLayout;
        auto *name = reportLabel(row.nom, Style::Tone::Text, 0, Style::Weight::Bold, head, QStringLiteral("reportShopName"));
        // The width the text asks for is ignored, so a long name is cut off and doesn't push the
        // card wider than its column.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        col->addWidget(name);
        col->addWidget(reportInkText(style.glyph + u' ' + row.activityStatus, style.ink, points(8), Style::Weight::Medium, head,
                                     QStringLiteral("reportShopStatus")),
                       0, Qt::AlignLeft);
        h->addLayout(col, 1);
        v->addWidget(head);
        auto *dv = new QVBoxLayout(details);
        dv->setContentsMargins(0, 6, 0, 0);
        // Adds one line of glyph, caption and value to the details. Its captures by reference are
        // fine because it is only called within this pass of the loop.
        auto detail = [&](const QString &glyph, const QString &caption, const QString &value) {
            auto *line = new QWidget(details);
            line->setObjectName(QStringLiteral("reportDetailRow"));
            auto *lh = new QHBoxLayout(line);
            lh->setContentsMargins(0, 0, 0, 0);
            lh->setSpacing(6);
            lh->addWidget(reportLabel(glyph, Style::Tone::Text, 0, Style::Weight::Normal, line));
            lh->addWidget(reportLabel(caption, Style::Tone::Hint, points(8), Style::Weight::Normal, line));
            QLabel *text = reportLabel(value, Style::Tone::Text, 0, Style::Weight::Normal, line);
            text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            lh->addWidget(text, 1);
            dv->addWidget(line);
        };
        // Type, users and last sale are shown for every shop. Telephone, address and creation are
        // left out when empty, so no caption stands without a value.
        detail(QStringLiteral("▦"), QStringLiteral("Type"), row.typeLabel);
        if (!row.telephone.isEmpty())
            detail(QStringLiteral("☎"), QStringLiteral("Téléphone"), row.telephone);
        if (!row.adresse.isEmpty())
            detail(QStringLiteral("◎"), QStringLiteral("Adresse"), row.adresse);
        detail(QStringLiteral("☻"), QStringLiteral("Utilisateurs"), QString::number(row.usersCount));
        detail(QStringLiteral("▣"), QStringLiteral("Dernière vente"), row.lastVenteLabel);
        if (!row.creation.isEmpty())
            detail(QStringLiteral("✦"), QStringLiteral("Création"), row.creation);
        // Hidden explicitly, so Qt keeps it folded when the card itself is shown.
        details->hide();
        v->addWidget(details);
        if (desktop && columns > 1) {
            auto *rowBox = m_built % columns == 0 ? new QHBoxLayout : nullptr;
            if (rowBox) {
                rowBox->setSpacing(12);
                rowBox->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                m_cardsLayout->addLayout(rowBox);
            }
            auto *last = static_cast<QHBoxLayout *>(m_cardsLayout->itemAt(m_cardsLayout->count() - 1)->layout());
            last->addWidget(card, 0, Qt::AlignTop);
        } else {
            m_cardsLayout->addWidget(card);
        }
    }
}

// The kind has to be the number of a SnackBar::Kind, as it is cast back without a range check.
void SuperAdminActivityReportPage::showSnack(const QString &text, int kind)
{
    showSnackBar(this, text, SnackBar::Kind(kind));
}

// Writes the report file and hands it to the share sheet, then tells the user how it went. The
// filter and the search are not passed on, in keeping with the bar's text that all shops are
// exported.
void SuperAdminActivityReportPage::downloadReport()
{
    if (!m_provider || !m_provider->state().stats) {
        showSnack(QStringLiteral("Aucune donnée disponible pour générer le rapport."), int(SnackBar::Kind::Warning));
        return;
    }
    // Saving and sharing may take long enough for the page to be closed meanwhile. After each of
    // them this pointer is tested first, since nothing of the page may be touched once it is null.
    QPointer<SuperAdminActivityReportPage> self(this);
    const std::optional<QString> path = m_provider->saveActivityReportFile();
    // A page that is gone or no longer shown ends the action silently: the file isn't shared and
    // no message appears.
    if (!self || !StillShown::isShown(this))
        return;
    if (!path) {
        showSnack(QStringLiteral("Échec de la génération du rapport."), int(SnackBar::Kind::Error));
        return;
    }
    const ShareSheet::Result shared = ShareSheet::instance().shareFile(*path, QString(), QStringLiteral("Rapport d'activité Tevo"));
    if (!self || !StillShown::isShown(this))
        return;
    // A failed share gives the same message as a failed save, so the text alone doesn't tell which
    // step went wrong.
    if (!shared.ok) {
        showSnack(QStringLiteral("Échec de la génération du rapport."), int(SnackBar::Kind::Error));
        return;
    }
    showSnack(QStringLiteral("Rapport d'activité généré avec succès."), int(SnackBar::Kind::Success));
}
