/*
 * Shows the shop's points of sale on one scrolling page: a recap of global figures, a button for
 * each point and a chart by month. The data comes from a provider owned by the page; its changed
 * signal leads to rebuild(), which clears the column and builds the cards anew from what the
 * provider holds. A resize rebuilds too when the number of tile columns changes. Clicks open
 * further pages through the Navigator, which is looked up at the time of the click.
 */
#include "shop/pages/pos/pos_page.h"

#include "common/dazoz_format.h"
#include "crm/credit/credit.h"
#include "crm/depense/depense.h"
#include "shop/pages/caisse/versement_page.h"
#include "shop/pages/pos/add_point_de_vente_sheet.h"
#include "shop/pages/pos/pos_detail_page.h"
#include "shop/pages/pos/pos_list_page.h"
#include "shop/pages/pos/pos_mini_stats.h"
#include "shop/pages/pos/pos_point_de_vente_provider.h"
#include "shop/pages/pos/pos_widgets.h"
#include "ui/app_theme.h"
#include "ui/charts/line_chart.h"
#include "ui/clear_layout.h"
#include "ui/modal_layer.h"
#include "ui/navigation/screen_doors.h"
#include "ui/navigator.h"
#include "ui/platform_adaptive.h"
#include "ui/style.h"
#include "ui/tint.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Exists for its initializer, which runs during static initialisation and gives the door a way to
// create the page. The text the door passes is not used.
const bool posDoorInstalled = [] {
    ScreenDoors::install(ScreenDoors::Door::PointsOfSale, [](const QString &) -> QWidget * { return new PosPage; });
    return true;
}();

// The window's width, or the widget's own before it is in a window.
int posPageWindowWidth(const QWidget *page)
{
    const double width = PlatformAdaptive::windowWidth(page);
    return std::isnan(width) ? page->width() : int(width);
}

} // namespace

PosPage::PosPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("posPage"));
    Style::setSurface(this, Style::Surface::Page);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QPushButton *add = PosWidgets::gradientBar(this, layout, QStringLiteral("Points de vente"));
    // Nothing is done here on saving: this page relies on the provider's changed signal to
    // refresh.
    connect(add, &QPushButton::clicked, this, [this] { showAddPointDeVenteDialog(this, [] {}); });
    m_content = PosWidgets::scrollColumn(this, layout, 1200);

    m_provider = new PosPointDeVenteProvider(this);
    // Connected before attach(), so a change reported during the attaching is not missed; the
    // rebuild() after it fills the page even when none was reported.
    connect(m_provider, &PosPointDeVenteProvider::changed, this, &PosPage::rebuild);
    m_provider->attach();
    rebuild();
}

// As a child of the page, the provider is deleted after this body by QObject's cleanup, so it
// still exists for this call.
PosPage::~PosPage() { m_provider->dispose(); }

// 559 wide gives 2 columns, 560 gives 3, 920 gives 4.
int PosPage::tileColumnsFor(int width) { return width < 560 ? 2 : width < 920 ? 3 : 4; }

AddPointDeVenteSheet *PosPage::showAddPointDeVenteDialog(QWidget *context, std::function<void()> onSaved)
{
    // Static, with the caller's widget as context, so that PosListPage opens the same dialog. A
    // callback that uses its page should check that the page still exists, as PosListPage does.
    auto *sheet = new AddPointDeVenteSheet(std::move(onSaved));
    sheet->setMessageHost(context);
    BottomSheet::open(context, sheet, true, true);
    return sheet;
}

void PosPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Before loading there is just a notice, which does not depend on the columns, so a resize
    // then needs no rebuild.
    if (m_provider->isLoaded() && tileColumnsFor(posPageWindowWidth(this)) != m_builtColumns)
        rebuild();
}

void PosPage::rebuild()
{
    clearLayout(m_content);
    // Set ahead of the early returns, so resizeEvent() compares with the columns last built for.
    m_builtColumns = tileColumnsFor(posPageWindowWidth(this));
    // Loading is tested before emptiness: a list that is empty because it was not loaded yet would
    // otherwise be shown as a shop without points.
    if (!m_provider->isLoaded()) {
        auto *busy = Style::label(QStringLiteral("Chargement…"), Style::Tone::Accent, 14, Style::Weight::Normal, this);
        busy->setObjectName(QStringLiteral("posLoading"));
        busy->setAlignment(Qt::AlignCenter);
        busy->setContentsMargins(40, 40, 40, 40);
        m_content->addWidget(busy);
        return;
    }
    if (m_provider->pointsDeVente().isEmpty()) {
        m_content->addWidget(PosWidgets::emptyCard(this));
        m_content->addStretch(1);
        return;
    }
    const bool large = PlatformAdaptive::isDesktop(this);
    const bool mobile = PlatformAdaptive::isMobile(this);
    m_content->addWidget(buildGlobalRecapCard());
    m_content->addSpacing(16);
    m_content->addWidget(buildPointsCard());
    m_content->addSpacing(16);
    m_content->addWidget(buildGlobalChart(large, mobile));
    m_content->addStretch(1);
}

QWidget *PosPage::buildGlobalRecapCard()
{
    const QMap<QString, qint64> &stats = m_provider->globalStats();
    // A figure missing from the map reads as 0.
    auto figure = [&stats](const char *key) { return stats.value(QString::fromLatin1(key), 0); };
    DazozFormat format;
    const bool large = PlatformAdaptive::isDesktop(this);

    QFrame *card = PosWidgets::card(this, QStringLiteral("posRecapCard"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 16);
    layout->setSpacing(12);
    auto *header = new QHBoxLayout;
    auto *icon = Style::label(QStringLiteral("▤"), Style::Tone::Accent, 18, Style::Weight::Normal, card);
    auto *title = Style::label(QStringLiteral("Récap global"), Style::Tone::Text, 16, Style::Weight::Bold, card);
    auto *details = Style::button(QStringLiteral("☰  Détails"), Style::Button::Primary, card);
    details->setObjectName(QStringLiteral("posDetailsButton"));
    connect(details, &QPushButton::clicked, this, [this] {
        if (Navigator *nav = Navigator::of(this))
            nav->push(new PosListPage);
    });
    header->addWidget(icon);
    header->addWidget(title, 1);
    header->addWidget(details);
    layout->addLayout(header);

    // Wraps a page factory in a click handler. The page is made at the click, a new one each time,
    // and not made at all without a navigator, where nothing would take it over.
    auto push = [this](auto make) {
        return [this, make] {
            if (Navigator *nav = Navigator::of(this))
                nav->push(make());
        };
    };
    // The figures' colours: the brand, then the other colours of the scheme.
    const Tint brand(ColorRole::Primary), primary(AppTheme::hue(Hue::DeepPurple)), tertiary(AppTheme::hue(Hue::Teal, 600)),
        secondary(ColorRole::SecondaryText), errorColour(ColorRole::Error), inverse(ColorRole::Text);
    // Crédits, Dépenses and Versements pass a handler and so react to clicks; the other four tiles
    // are there to be read.
    QList<QWidget *> tiles;
    tiles << PosMiniStats::buildMiniStat(QStringLiteral("⊞"),
                                         QStringLiteral("%1 / %2").arg(figure("openCaisses")).arg(figure("totalCaisses")),
                                         QStringLiteral("Caisses"), brand, large);
    tiles << PosMiniStats::buildMiniStat(QStringLiteral("≣"), QString::number(figure("totalVentes")),
                                         QStringLiteral("Ventes (%1 auj.)").arg(figure("ventesAujourdhui")), primary, large);
    tiles << PosMiniStats::buildMiniStat(QStringLiteral("¤"), format(figure("totalMontant")),
                                         QStringLiteral("Montant total"), tertiary, large);
    tiles << PosMiniStats::buildMiniStat(
        QStringLiteral("▭"), QStringLiteral("%1 (%2)").arg(figure("creditCount")).arg(format(figure("creditMontant"))),
        QStringLiteral("Crédits · Reste à encaisser"), secondary, large, push([] { return new Credit; }));
    tiles << PosMiniStats::buildMiniStat(
        QStringLiteral("↘"), QStringLiteral("%1 (%2)").arg(figure("depenseCount")).arg(format(figure("depenseMontant"))),
        QStringLiteral("Dépenses"), errorColour, large, push([] { return new Depense; }));
    tiles << PosMiniStats::buildMiniStat(QStringLiteral("⌂"), QStringLiteral("Versements"),
                                         QStringLiteral("Gérer les versements"), brand, large,
                                         push([] { return new VersementPage(false); }));
    tiles << PosMiniStats::buildMiniStat(
        QStringLiteral("◷"), QStringLiteral("%1 (%2)").arg(figure("ardoiseCount")).arg(format(figure("ardoiseMontant"))),
        QStringLiteral("Ardoise"), inverse, large);
    // These replace the common name set by buildMiniStat() and go by position, so they must follow
    // the order in which the tiles were added.
    const QStringList names = {QStringLiteral("tileCaisses"), QStringLiteral("tileVentes"), QStringLiteral("tileMontant"),
                               QStringLiteral("tileCredits"), QStringLiteral("tileDepenses"),
                               QStringLiteral("tileVersements"), QStringLiteral("tileArdoise")};
    for (int i = 0; i < tiles.size(); ++i)
        tiles[i]->setObjectName(names[i]);
    const int columns = tileColumnsFor(posPageWindowWidth(this));
    layout->addWidget(PosMiniStats::buildMasonryMiniStats(columns, tiles, columns == 2 ? 6 : 8, card));
    return card;
}

QWidget *PosPage::buildPointsCard()
{
    // The figures above are the shop's whole: the points themselves are named
    // here, so that one just made from this page is seen on it.
    const QList<std::shared_ptr<PointDeVente>> &points = m_provider->pointsDeVente();
    QFrame *card = PosWidgets::card(this, QStringLiteral("posPointsCard"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 16);
    layout->setSpacing(8);
    layout->addWidget(Style::label(QStringLiteral("Vos points de vente (%1)").arg(points.size()), Style::Tone::Text, 16,
                                   Style::Weight::Bold, card));
    auto *names = new QGridLayout;
    names->setSpacing(8);
    // The buttons follow the same width steps as the tiles: at 3 per row the fifth point, i = 4,
    // lands in row 1, column 1.
    const int perRow = tileColumnsFor(posPageWindowWidth(this));
    for (int i = 0; i < points.size(); ++i) {
        // The shared pointer is copied into the click handler, so the record lives on even if the
        // provider replaces its list.
        const std::shared_ptr<PointDeVente> point = points[i];
        auto *open = Style::button(point->name.value_or(QString()), Style::Button::Outlined, card);
        open->setObjectName(QStringLiteral("posPointName"));
        open->setCursor(Qt::PointingHandCursor);
        connect(open, &QPushButton::clicked, this, [this, point] {
            if (Navigator *nav = Navigator::of(this))
                nav->push(new PosDetailPage(point));
        });
        names->addWidget(open, i / perRow, i % perRow);
    }
    layout->addLayout(names);
    return card;
}

QWidget *PosPage::buildGlobalChart(bool large, bool mobile)
{
    const QColor brand = AppTheme::primaryColor();
    QFrame *card = PosWidgets::card(this, QStringLiteral("posChartCard"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 16);
    const QList<PosStats::MonthEntry> &months = m_provider->monthlyChart();
    // Without month entries the card holds a text instead of an empty chart, and no timer is
    // started.
    if (months.isEmpty()) {
        auto *empty = new QLabel(QStringLiteral("Aucune donnée à afficher\nAucune vente enregistrée pour l'année %1.")
                                     .arg(m_provider->chartYear()),
                                 card);
        empty->setAlignment(Qt::AlignCenter);
        Style::setTone(empty, Style::Tone::Secondary);
        layout->addWidget(empty);
        return card;
    }
    auto *title = Style::label(QStringLiteral("▥  Vue d'ensemble - Année %1").arg(m_provider->chartYear()), Style::Tone::Accent, 15,
                               Style::Weight::Bold, card);
    title->setObjectName(QStringLiteral("posChartTitle"));
    title->setWordWrap(true);
    layout->addWidget(title);

    QStringList names;
    // Four lists that run parallel to names: index i is the same month in all of them, so every
    // pass of the loop must append to each.
    QList<double> ventes, credits, ardoises, depenses;
    for (const PosStats::MonthEntry &m : months) {
        names << m.name;
        ventes << m.montant;
        credits << m.credit;
        ardoises << m.ardoise;
        depenses << m.depense;
    }
    // Desktop is tested first: 340 there, otherwise 240 on mobile and 280 for the rest.
    const int height = large ? 340 : mobile ? 240 : 280;
    const QList<ColumnChartSeries> series = {{QStringLiteral("Ventes"), ventes, AppTheme::hue(Hue::Blue)},
                                             {QStringLiteral("Crédits"), credits, AppTheme::hue(Hue::Orange)},
                                             {QStringLiteral("Ardoise"), ardoises, AppTheme::hue(Hue::Purple)},
                                             {QStringLiteral("Dépenses"), depenses, AppTheme::hue(Hue::Red)}};
    // The chart is mounted after the cards have been drawn once.
    auto *holder = new QWidget(card);
    holder->setObjectName(QStringLiteral("posChartHolder"));
    // Fixed at the chart's height from the start, so the page does not jump when the chart takes
    // the placeholder's place.
    holder->setFixedHeight(height);
    auto *holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    auto *waiting = Style::label(QStringLiteral("…"), Style::Tone::Hint, 14, Style::Weight::Normal, holder);
    waiting->setAlignment(Qt::AlignCenter);
    holderLayout->addWidget(waiting);
    QPointer<QWidget> guard(holder);
    // The holder is the timer's context, so the call is dropped if a rebuild deletes the holder
    // first; guard checks it once more. Layout and placeholder belong to the holder and can be
    // held as plain pointers. The data is captured by value because this function has returned by
    // then.
    QTimer::singleShot(0, holder, [guard, holderLayout, waiting, names, series, height, brand, mobile] {
        if (!guard)
            return;
        // Deleting the label also takes it out of the layout, so the chart stands there alone.
        delete waiting;
        auto *chart = new GroupedColumnChart(names, series, height, brand, QStringLiteral(" FCFA"));
        chart->setObjectName(QStringLiteral("posYearChart"));
        if (mobile) {
            auto *scroll = new QScrollArea(guard);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroll->setWidgetResizable(false);
            // Sets a lower limit on the chart's width: a holder 360 wide still gets a chart of
            // 560, which the scroll area moves sideways, while a holder of 600 gets 600. This
            // needs widgetResizable off, as set above.
            chart->setFixedWidth(std::max(560, guard->width()));
            scroll->setWidget(chart);
            holderLayout->addWidget(scroll);
        } else {
            chart->setParent(guard);
            holderLayout->addWidget(chart);
        }
    });
    layout->addWidget(holder);
    return card;
}
