/*
 * Builds the stock hub: an overview block, cards that lead to other stock screens and a button
 * that exports the report. The constructor creates the labels first, then calculateStats() reads
 * the metrics and the active locations into members, and redrawOverview() copies those members
 * into the labels, with m_loading choosing between spinner and figures. A tapped card passes its
 * object name to open(), which builds the matching page and pushes it on the enclosing navigator.
 * The export shows a dialog, generates the report on the next event loop turn, then opens the file
 * or shows the error.
 */
#include "shop/pages/stock/stock_admin_page.h"

#include "common/session/session.h"
#include "core/dates/clock.h"
#include "models/organisation_records.h"
#include "models/product_record.h"
#include "models/table_records.h"
#include "platform/json.h"
#include "ui/app_theme.h"
#include "ui/navigation/screen_doors.h"
#include "ui/platform_adaptive.h"

#include "models/boxes.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/share/file_opener.h"
#include "shop/pages/locations/location_widgets.h"
#include "shop/pages/locations/locations_page.h"
#include "shop/pages/stock/retours_management_page.h"
#include "shop/pages/stock/stock_global_stats_page.h"
#include "shop/pages/stock/stock_history_page.h"
#include "shop/pages/stock/stock_out_page.h"
#include "shop/pages/stock/stock_report.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/tap_frame.h"
#include "ui/tint.h"
#include <QList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

using LocationWidgets::TextLook;

QLabel *hubLabel(const QString &text, const LocationWidgets::TextLook &look, QWidget *parent)
{
    return LocationWidgets::text(text, look, parent);
}

// One figure of the overview: its value in bold above its label.
QLabel *hubFigure(QVBoxLayout *column, const QString &label, const QString &objectName, int valuePoints, QWidget *parent)
{
    // The size is scaled by 4/3 and rounded: 20 gives 27, 17 gives 23, 13 gives 17 and 11 gives
    // 15. The "0" stands until redrawOverview() writes the real value.
    auto *value = hubLabel(QStringLiteral("0"), TextLook{Style::Tone::OnPrimary, qRound(valuePoints * 4.0 / 3.0), Style::Weight::Bold}, parent);
    value->setObjectName(objectName);
    // Ignoring the label's own width keeps a long amount from widening its column; the equal
    // stretch of the columns decides the width instead.
    value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(value);
    column->addWidget(hubLabel(label, TextLook{Style::Tone::OnPrimary, 11}, parent));
    return value;
}

} // namespace

// Static and free of widget state, so the metrics can be had without a page. Each call reads the
// stock data again, and `now` lets a caller ask for the figures as of another moment.
StockOverviewMetrics StockAdminPage::computeStockOverviewMetrics(const QDateTime &now)
{
    return StockOverviewData::read().metrics(now);
}

// Builds everything once, in screen order. The desktop test is made here and its result is used
// for sizes and for the card layout, so these do not follow a later change of the window.
StockAdminPage::StockAdminPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("StockAdminPage"));
    Style::setSurface(this, Style::Surface::Page);
    const bool desktop = PlatformAdaptive::isDesktop(this);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto bar = LocationWidgets::appBar(this, QStringLiteral("▦"), QStringLiteral("Administration du Stock"), desktop ? 17 : 15);
    auto *exportButton = LocationWidgets::appBarAction(QStringLiteral("⤓"), QStringLiteral("Exporter le stock"),
                                                       QStringLiteral("exportButton"), bar.bar);
    bar.layout->addWidget(exportButton);
    connect(exportButton, &QPushButton::clicked, this, &StockAdminPage::exportStockReport);
    v->addWidget(bar.bar);

    auto *scroll = new QScrollArea(this);
    // The body takes the width of the viewport, so the cards stretch with the window and only the
    // height has to scroll.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("hubBody"));
    Style::setSurface(body, Style::Surface::Page);
    auto *bv = new QVBoxLayout(body);
    const int side = int(PlatformAdaptive::horizontalPadding(this));
    bv->setContentsMargins(side, 16, side, 24);
    bv->setSpacing(14);

    // 1. The overview block.
    auto *overview = new TintFrame(body);
    overview->setRadius(0);
    overview->setBrandFill();
    overview->setObjectName(QStringLiteral("overviewBlock"));
    auto *ov = new QVBoxLayout(overview);
    ov->setContentsMargins(18, 14, 18, 14);
    // The order of the pages matters: the spinner is added first and gets index 0, the figures get
    // index 1, and redrawOverview() selects them by these numbers.
    m_overview = new QStackedWidget(overview);
    auto *spinner = new QProgressBar(m_overview);
    spinner->setObjectName(QStringLiteral("overviewSpinner"));
    // An empty range from 0 to 0 makes Qt draw a moving busy bar instead of a percentage.
    spinner->setRange(0, 0);
    spinner->setMaximumHeight(6);
    spinner->setTextVisible(false);
    m_overview->addWidget(spinner);
    auto *figures = new QWidget(m_overview);
    auto *fv = new QVBoxLayout(figures);
    fv->setContentsMargins(0, 0, 0, 0);
    auto *heading = new QHBoxLayout;
    heading->addWidget(hubLabel(QStringLiteral("▤  Vue d'ensemble"), TextLook{Style::Tone::OnPrimary, 16, Style::Weight::Bold}, figures));
    heading->addStretch(1);
    m_counts = hubLabel(QString(), TextLook{Style::Tone::OnPrimary}, figures);
    m_counts->setObjectName(QStringLiteral("overviewCounts"));
    heading->addWidget(m_counts);
    fv->addLayout(heading);
    auto *large = new QHBoxLayout;
    // Each tuple carries the address of a label member, so the loop both builds the figure and
    // stores its label. A figure left out here would leave its member null, and redrawOverview()
    // writes to it without a check.
    for (auto [label, name, target] : {std::tuple{QStringLiteral("Valeur"), QStringLiteral("valueFigure"), &m_value},
                                       std::tuple{QStringLiteral("Coût"), QStringLiteral("costFigure"), &m_cost}}) {
        auto *col = new QVBoxLayout;
        *target = hubFigure(col, label, name, desktop ? 20 : 17, figures);
        large->addLayout(col, 1);
    }
    fv->addLayout(large);
    auto *small = new QHBoxLayout;
    for (auto [label, name, target] : {std::tuple{QStringLiteral("En stock"), QStringLiteral("inStockFigure"), &m_inStock},
                                       std::tuple{QStringLiteral("Rupture"), QStringLiteral("outOfStockFigure"), &m_outOfStock},
                                       std::tuple{QStringLiteral("Obsolètes"), QStringLiteral("obsoleteFigure"), &m_obsolete},
                                       std::tuple{QStringLiteral("Empl."), QStringLiteral("locationsFigure"), &m_locations}}) {
        auto *col = new QVBoxLayout;
        *target = hubFigure(col, label, name, desktop ? 13 : 11, figures);
        small->addLayout(col, 1);
    }
    fv->addLayout(small);
    m_overview->addWidget(figures);
    ov->addWidget(m_overview);
    bv->addWidget(overview);

    // One navigation card. The objectName does two jobs: it names the widget and it is the key
    // that open() compares, so renaming a card means changing open() as well.
    struct Action {
        QString title;
        QString subtitle;
        QString icon;
        QString objectName;
    };
    // The helper captures by reference because it is used only while the constructor runs. The tap
    // handler it installs lives longer and therefore holds its own copy of the action.
    auto actionCard = [&](const Action &a) {
        auto *card = new TapFrame({}, body);
        card->setObjectName(a.objectName);
        Style::setSurface(card, Style::Surface::Card);
        auto *h = new QHBoxLayout(card);
        h->setContentsMargins(14, 10, 14, 10);
        auto *icon = hubLabel(a.icon, TextLook{Style::Tone::Accent, desktop ? 27 : 23}, card);
        icon->setFixedWidth(36);
        h->addWidget(icon);
        auto *col = new QVBoxLayout;
        col->addWidget(hubLabel(a.title, TextLook{Style::Tone::Text, desktop ? 16 : 15, Style::Weight::Bold}, card));
        auto *sub = hubLabel(a.subtitle, TextLook{Style::Tone::Secondary, desktop ? 12 : 11}, card);
        sub->setWordWrap(true);
        col->addWidget(sub);
        h->addLayout(col, 1);
        h->addWidget(hubLabel(QStringLiteral("›"), TextLook{Style::Tone::Hint, 21}, card));
        card->setOnTap([this, a] { open(a.objectName); });
        return card;
    };

    // 2. Stock management.
    bv->addWidget(hubLabel(QStringLiteral("▦  Gestion du Stock"), TextLook{Style::Tone::Text, 16, Style::Weight::Bold}, body));
    auto *products = actionCard({QStringLiteral("Gestion Produits"), QStringLiteral("Voir et gérer tous les produits"), QStringLiteral("⌂"),
                                 QStringLiteral("gestionProduitsCard")});
    auto *locations = actionCard({QStringLiteral("Emplacements"), QStringLiteral("Gérer les emplacements de stock"), QStringLiteral("◉"),
                                  QStringLiteral("emplacementsCard")});
    auto *stockOut = actionCard({QStringLiteral("Sorties de stock"), QStringLiteral("Retirer du stock (casse, perte, usage interne…)"),
                                 QStringLiteral("⊖"), QStringLiteral("sortiesCard")});
    // Desktop puts the first two cards side by side and lets the third span both columns of the
    // second row; elsewhere the three are stacked in the same order.
    if (desktop) {
        auto *grid = new QGridLayout;
        grid->setSpacing(10);
        grid->addWidget(products, 0, 0);
        grid->addWidget(locations, 0, 1);
        grid->addWidget(stockOut, 1, 0, 1, 2);
        bv->addLayout(grid);
    } else {
        bv->addWidget(products);
        bv->addWidget(locations);
        bv->addWidget(stockOut);
    }

    // 3. Reports.
    bv->addWidget(hubLabel(QStringLiteral("▥  Rapports & Analyses"), TextLook{Style::Tone::Text, 16, Style::Weight::Bold}, body));
    bv->addWidget(actionCard({QStringLiteral("Statistiques du Stock"), QStringLiteral("Voir les statistiques détaillées"), QStringLiteral("▥"),
                              QStringLiteral("statistiquesCard")}));
    bv->addWidget(actionCard({QStringLiteral("Historique des Mouvements"), QStringLiteral("Consulter l'historique complet"), QStringLiteral("🕘"),
                              QStringLiteral("historiqueCard")}));
    bv->addWidget(actionCard({QStringLiteral("Gestion des Retours"), QStringLiteral("Voir et gérer les retours de produits"), QStringLiteral("↶"),
                              QStringLiteral("retoursCard")}));
    bv->addStretch(1);
    scroll->setWidget(body);
    v->addWidget(scroll, 1);

    // Must come after the labels exist. This first call shows the spinner, since m_loading starts
    // true; calculateStats() then runs to its end, so isLoading() is already false when the
    // constructor returns.
    redrawOverview();
    loadShopData();
    calculateStats();
}

// Takes the session's shop id once, when the page is built. The metrics do not depend on it:
// computeStockOverviewMetrics() receives nothing but a time.
void StockAdminPage::loadShopData()
{
    m_shopId = CurrentSession::shopId();
}

// Runs at construction and again after a return from the stock-out page. The metrics stay in a
// local until the locations are read too, so the stored metrics and the location count are
// replaced together or not at all.
void StockAdminPage::calculateStats()
{
    m_loading = true;
    redrawOverview();
    StockOverviewMetrics metrics = computeStockOverviewMetrics();
    auto box = Boxes::getLocations();
    // When the locations cannot be read, the error is logged and the spinner is taken away, but
    // the members keep their former values: zero locations on a first load, the last good figures
    // on a later one.
    if (!box.ok()) {
        Log::write(QStringLiteral("Erreur lors du calcul des statistiques: ") + box.errorString());
        m_loading = false;
        redrawOverview();
        return;
    }
    qint64 active = 0;
    // Null entries are skipped and a location whose isActive is unset counts as inactive. With one
    // active, one inactive and one unset, the count is 1.
    for (const auto &location : box.value().values())
        if (location && location->isActive.value_or(false))
            ++active;
    m_metrics = metrics;
    m_totalLocations = active;
    m_loading = false;
    redrawOverview();
}

// Copies the members into the labels and reads no data itself, so a change to m_loading, m_metrics
// or m_totalLocations shows only after a call to it. The labels are written even while the spinner
// covers them.
void StockAdminPage::redrawOverview()
{
    m_overview->setCurrentIndex(m_loading ? 0 : 1);
    m_counts->setText(QStringLiteral("%1 prod. · %2 serv. · %3 cons.")
                          .arg(m_metrics.produitCount)
                          .arg(m_metrics.serviceCount)
                          .arg(m_metrics.consommableCount));
    m_value->setText(m_format(m_metrics.stockValue));
    m_cost->setText(m_format(m_metrics.stockCost));
    m_inStock->setText(QString::number(m_metrics.productsInStock));
    m_outOfStock->setText(QString::number(m_metrics.outOfStockProducts));
    // Unlike its neighbours in the small row, this figure is an amount of money and not a count,
    // hence the formatter.
    m_obsolete->setText(m_format(m_metrics.obsoleteStockValue));
    m_locations->setText(QString::number(m_totalLocations));
}

// `name` is the object name of the tapped card, not its visible title. A name that matches none of
// the tests opens the returns list, which is how "retoursCard" gets there; a new card needs its
// own branch before that last else.
void StockAdminPage::open(const QString &name)
{
    // Looked up at each tap and before a page is built: with no navigator around this widget
    // nothing opens, and no page is created that nobody would own.
    Navigator *nav = Navigator::enclosing(this);
    if (!nav)
        return;
    QWidget *page = nullptr;
    if (name == QStringLiteral("gestionProduitsCard"))
        page = ScreenDoors::build(ScreenDoors::Door::ProductManagement);
    else if (name == QStringLiteral("emplacementsCard"))
        page = new LocationsPage;
    else if (name == QStringLiteral("sortiesCard"))
        page = new StockOutPage;
    else if (name == QStringLiteral("statistiquesCard"))
        page = new StockGlobalStatsPage;
    else if (name == QStringLiteral("historiqueCard"))
        page = new StockHistoryPage;
    else
        page = RetoursManagementPage::hubList();
    PageRoute *route = nav->push(page);
    // Coming back from the stock-out page recalculates the overview, since stock may have been
    // taken out there. The other pages do not trigger this, so the figures stay as they were after
    // a visit to them.
    if (name == QStringLiteral("sortiesCard")) {
        QPointer<StockAdminPage> self(this);
        connect(route, &PageRoute::popped, this, [self](const QVariant &) {
            if (self)
                self->calculateStats();
        });
    }
}

// Shows the progress dialog and returns at once; the outcome is handled in the timer callback. The
// page and the dialog are held by QPointer because either may be gone when that callback runs.
void StockAdminPage::exportStockReport()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("reportProgress"));
    auto *h = new QHBoxLayout(content);
    h->setContentsMargins(20, 18, 20, 18);
    auto *spin = new QProgressBar(content);
    spin->setRange(0, 0);
    spin->setFixedWidth(60);
    spin->setTextVisible(false);
    h->addWidget(spin);
    h->addWidget(hubLabel(QStringLiteral("Génération du rapport de stock..."),
                          TextLook{Style::Tone::Text, PlatformAdaptive::isDesktop(this) ? 16 : 15}, content));
    QPointer<ModalDialog> dialog = ModalDialog::open(this, content, false);
    QPointer<StockAdminPage> self(this);
    // One turn of the event loop first, so that the dialog is drawn before the work.
    QTimer::singleShot(0, this, [self, dialog] {
        QString error;
        // Runs on the interface thread, so the window does not respond until the report is
        // written. The page is checked afterwards: if it is no longer shown, the file is not
        // opened and no message appears.
        const QString path = StockReport::generate(Clock::now(), &error);
        if (!self || !StillShown::isShown(self))
            return;
        // The dialog is closed before the result is looked at, so success and failure both end
        // with it gone.
        if (dialog)
            dialog->done();
        // An empty path is the sign of failure, and `error` then holds the text for the log and
        // for the user.
        if (path.isEmpty()) {
            Log::write(QStringLiteral("❌ Erreur génération rapport stock: ") + error);
            SnackBars::error(self, QStringLiteral("Erreur lors de la génération: ") + error);
            return;
        }
        FileOpener::open(path);
        showSnackBar(self, QStringLiteral("✓ Rapport de stock généré avec succès !"), SnackBar::Kind::Success, 3000);
    });
}
