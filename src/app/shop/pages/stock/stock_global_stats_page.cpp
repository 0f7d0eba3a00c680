/*
 * Turns stock movement records and the product catalogue into totals, then draws them as a column
 * of cards. loadData reads the stores, narrows the movements to the chosen period, folds both
 * sources into a copy of the figures and stores that copy before calling rebuild. The card
 * builders only read the stored figures and the product list kept for names, so they must run
 * after loading. Choosing a period reloads the data, while a resize redraws from the figures
 * already held, and does so only when the layout switches between desktop and narrow.
 */
#include "shop/pages/stock/stock_global_stats_page.h"

#include "common/dazoz_format.h"
#include "core/dates/clock.h"
#include "models/boxes.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "services/stock/stock_reading.h"
#include "services/stock/stock_service.h"
#include "shop/pages/locations/location_widgets.h"
#include "shop/pages/stock/stock_overview.h"
#include "ui/app_theme.h"
#include "ui/platform_adaptive.h"
#include "ui/tint.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QPieSeries>
#include <QtCharts/QPieSlice>
#include <algorithm>
#include <cmath>

namespace {

using LocationWidgets::TextLook;

// The running total a movement's quantity goes to. Each movement lands on exactly one side, so the
// three totals of StockStats never count a unit twice.
enum class StatsSide { Sales, Purchases, Adjustments };

// Groups by the effect on stock rather than by the document: a cancelled purchase takes goods out
// and so joins the sales, while a cancelled sale or a customer return brings goods in and joins
// the purchases. The sign of the quantity plays no part.
StatsSide statsSide(StockMovementType type)
{
    switch (type) {
    case StockMovementType::VENTE:
    case StockMovementType::ANNULATION_ACHAT: return StatsSide::Sales;
    case StockMovementType::ACHAT:
    case StockMovementType::RETOUR_CLIENT:
    case StockMovementType::ANNULATION_VENTE: return StatsSide::Purchases;
    // Takes INVENTAIRE, AJUSTEMENT, RETOUR_FOURNISSEUR and TRANSFERT_INTERNE. A type added to the
    // enum later would also be counted here without a compiler hint, because of the default
    // branch.
    default: return StatsSide::Adjustments;
    }
}

// The switch has no default so that a compiler can point out a missing enumerator. The return
// after it covers a value outside the enum and gives the adjustment icon.
QString statsIcon(StockMovementType type)
{
    switch (type) {
    case StockMovementType::VENTE: return QStringLiteral("🏷");
    case StockMovementType::ACHAT: return QStringLiteral("🛒");
    case StockMovementType::INVENTAIRE: return QStringLiteral("▦");
    case StockMovementType::AJUSTEMENT: return QStringLiteral("☰");
    case StockMovementType::RETOUR_CLIENT: return QStringLiteral("↶");
    case StockMovementType::RETOUR_FOURNISSEUR: return QStringLiteral("↩");
    case StockMovementType::ANNULATION_VENTE: return QStringLiteral("⊗");
    case StockMovementType::ANNULATION_ACHAT: return QStringLiteral("⊘");
    case StockMovementType::TRANSFERT_INTERNE: return QStringLiteral("⇄");
    }
    return QStringLiteral("☰");
}

// Sums quantities per key while keeping the order in which keys first appear, which a plain hash
// would lose. `index` holds each key's position in `map`; this stays valid because entries are
// appended and not moved. Adding A 3, B 2, A 4 gives [(A, 7), (B, 2)] with A at 0 and B at 1.
void statsAdd(QList<std::pair<QString, qint64>> &map, QHash<QString, qsizetype> &index, const QString &key, qint64 q)
{
    const auto it = index.constFind(key);
    if (it == index.constEnd()) {
        // The size before the append is the position the new entry is about to take, so this has
        // to come before the append.
        index.insert(key, map.size());
        map.append({key, q});
    } else {
        map[*it].second += q;
    }
}

QLabel *statsLabel(const QString &text, const LocationWidgets::TextLook &look, QWidget *parent)
{
    return LocationWidgets::text(text, look, parent);
}

QFrame *statsCard(const QString &objectName, QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setObjectName(objectName);
    Style::setSurface(card, Style::Surface::Card);
    return card;
}

// A figure in a data colour on that colour's pale tint.
QLabel *statsChip(const QString &text, const QColor &colour, qreal radius, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    Style::setTint(label, colour, 0.1, radius);
    Style::setFont(label, 0, Style::Weight::Bold);
    return label;
}

// A glyph in a data colour, as it reads on the card.
QLabel *statsGlyph(const QString &glyph, const QColor &colour, int pixels, QWidget *parent)
{
    auto *label = new QLabel(glyph, parent);
    Style::setTint(label, colour, 0);
    Style::setFont(label, pixels);
    return label;
}

} // namespace

// ---- StockStats --------------------------------------------------------------

QString StockStats::label(StockMovementType type)
{
    // The name of a type as the legend and the detail rows show it. A value outside the enum reads
    // as an adjustment, in line with statsIcon and listColour.
    switch (type) {
    case StockMovementType::VENTE: return QStringLiteral("Ventes");
    case StockMovementType::ACHAT: return QStringLiteral("Achats");
    case StockMovementType::INVENTAIRE: return QStringLiteral("Inventaires");
    case StockMovementType::AJUSTEMENT: return QStringLiteral("Ajustements");
    case StockMovementType::RETOUR_CLIENT: return QStringLiteral("Retours Client");
    case StockMovementType::RETOUR_FOURNISSEUR: return QStringLiteral("Retours Fournisseur");
    case StockMovementType::ANNULATION_VENTE: return QStringLiteral("Annulations Vente");
    case StockMovementType::ANNULATION_ACHAT: return QStringLiteral("Annulations Achat");
    case StockMovementType::TRANSFERT_INTERNE: return QStringLiteral("Transferts");
    }
    return QStringLiteral("Ajustements");
}

// Colours for the detail rows. A cancellation takes the 400 shade of the hue whose 600 shade marks
// the movement it undoes, so the two look related but stay distinct.
QColor StockStats::listColour(StockMovementType type)
{
    switch (type) {
    case StockMovementType::VENTE: return AppTheme::hue(Hue::Red, 600);
    case StockMovementType::ACHAT: return AppTheme::hue(Hue::Green, 600);
    // The inventory colour comes from the brand palette; the second argument steps in when that
    // palette list is empty.
    case StockMovementType::INVENTAIRE: return AppTheme::primaryColors().value(0, AppTheme::primaryColor());
    case StockMovementType::AJUSTEMENT: return AppTheme::hue(Hue::Orange, 600);
    case StockMovementType::RETOUR_CLIENT: return AppTheme::hue(Hue::Teal, 600);
    case StockMovementType::RETOUR_FOURNISSEUR: return AppTheme::hue(Hue::Purple, 600);
    case StockMovementType::ANNULATION_VENTE: return AppTheme::hue(Hue::Red, 400);
    case StockMovementType::ANNULATION_ACHAT: return AppTheme::hue(Hue::Green, 400);
    case StockMovementType::TRANSFERT_INTERNE: return AppTheme::hue(Hue::Indigo, 600);
    }
    return AppTheme::hue(Hue::Orange, 600);
}

// Colours for the pie and its legend, in lighter shades than listColour. Returns, cancellations
// and transfers share one grey, so for those five types the name in the legend is what tells them
// apart.
QColor StockStats::chartColour(StockMovementType type)
{
    switch (type) {
    case StockMovementType::VENTE: return AppTheme::hue(Hue::Red, 400);
    case StockMovementType::ACHAT: return AppTheme::hue(Hue::Green, 400);
    case StockMovementType::INVENTAIRE: {
        const auto colours = AppTheme::primaryColors();
        // Tries the second palette colour, then the first, then the single primary colour, so a
        // short or empty palette still yields a colour.
        return colours.value(1, colours.value(0, AppTheme::primaryColor()));
    }
    case StockMovementType::AJUSTEMENT: return AppTheme::hue(Hue::Orange, 400);
    default: return AppTheme::hue(Hue::Grey, 400);
    }
}

// Keeps a rolling window, not calendar days: with 7 days and a present time of 15:00, a movement
// made seven days ago at 15:00 exactly is dropped and one made a moment later is kept. Null
// records and records whose date cannot be read are left out. There is no upper bound, so a
// movement dated after `now` is kept.
QList<std::shared_ptr<StockMovement>> StockStats::periodMovements(const QList<std::shared_ptr<StockMovement>> &all,
                                                                  const QDateTime &now, int days)
{
    // Times are compared in microseconds. One day is 86,400,000,000 of them, more than 32 bits can
    // hold, which is why the day count is widened before the multiplication.
    const qint64 cutoff = now.toMSecsSinceEpoch() * 1000 - qint64(days) * 86400LL * 1000000;
    QList<std::shared_ptr<StockMovement>> out;
    for (const auto &m : all) {
        if (!m)
            continue;
        const auto at = StockReading::instant(m->date.value_or(QString()));
        if (at && *at > cutoff)
            out << m;
    }
    // addMovements records types and products in the order it meets them, so this sort decides the
    // order of the chart, the legend and the detail rows.
    StockService::sortNewestFirst(out);
    return out;
}

// Recomputes the movement figures from scratch and leaves the catalogue figures alone, so it can
// run again on a filled StockStats. The records are dereferenced unchecked: the list must hold no
// null, which periodMovements ensures.
void StockStats::addMovements(const QList<std::shared_ptr<StockMovement>> &movements)
{
    totalSales = totalPurchases = totalAdjustments = 0;
    movementsByType.clear();
    salesByProduct.clear();
    purchasesByProduct.clear();
    // Counts records, not units: three movements of 10 units give a count of 3 beside a quantity
    // of 30.
    movementCount = movements.size();
    QHash<int, qsizetype> typeIndex;
    QHash<QString, qsizetype> salesIndex;
    QHash<QString, qsizetype> purchasesIndex;
    for (const auto &m : movements) {
        const StockMovementType type = m->type();
        const double quantity = m->quantity.value_or(0);
        // Uses the size of the quantity without its sign, rounded to whole units with halves going
        // up: -2.5 counts as 3. A missing, infinite or NaN quantity counts as 0, since llround has
        // no defined result for the latter two.
        const qint64 q = std::isfinite(quantity) ? qint64(std::llround(std::abs(quantity))) : 0;
        // Same grouping as statsAdd, keyed by the enum's integer value. A type whose quantities
        // are all 0 still gets an entry, and so a row on the page.
        const auto t = typeIndex.constFind(int(type));
        if (t == typeIndex.constEnd()) {
            typeIndex.insert(int(type), movementsByType.size());
            movementsByType.append({type, q});
        } else {
            movementsByType[*t].second += q;
        }
        // The quantity just added under its type is added again to one of three totals, so those
        // totals sum to the same number as movementsByType. Adjustments keep no breakdown by
        // product.
        switch (statsSide(type)) {
        case StatsSide::Sales:
            totalSales += q;
            // Movements without a product id are gathered under the empty string, as one entry.
            statsAdd(salesByProduct, salesIndex, m->productId.value_or(QString()), q);
            break;
        case StatsSide::Purchases:
            totalPurchases += q;
            statsAdd(purchasesByProduct, purchasesIndex, m->productId.value_or(QString()), q);
            break;
        case StatsSide::Adjustments:
            totalAdjustments += q;
            break;
        }
    }
}

// Values and counts the catalogue as it stands now, independent of the chosen period. productCount
// is the length of the list, services included: with 10 products of which 2 are services, the
// in-stock and out-of-stock counts add up to 8.
void StockStats::addCatalogue(const QList<std::shared_ptr<AllProduct>> &products, const QHash<QString, double> &stocks)
{
    productCount = products.size();
    inStockCount = outOfStockCount = totalStockValue = 0;
    for (const auto &p : products) {
        // A service holds no stock: it is neither in stock nor out of it, as on the stock hub.
        if (!p || StockOverviewData::isService(*p))
            continue;
        // The ids are trimmed because the map's keys are; an untrimmed id would miss its entry. A
        // product absent from the map counts as having a stock of 0.
        const double stock = stocks.value(p->pid.value_or(QString()).trimmed(), 0);
        // The unit price is rounded before it is multiplied and the line value is rounded again: a
        // stock of 2.5 at 9.6 is counted as 2.5 × 10 = 25, not 24.
        const qint64 price = StockOverviewData::roundHalfAway(StockOverviewData::amount(p->prix));
        totalStockValue += StockOverviewData::roundHalfAway(stock * double(price));
        // A negative stock falls into the out-of-stock count along with 0, and its negative value
        // has already lowered the total above.
        if (stock > 0)
            ++inStockCount;
        else
            ++outOfStockCount;
    }
}

// Sorts a copy, so the caller's list keeps its order of appearance. The sort is stable: products
// with equal quantities stay in that order, the most recently moved first. Fewer than ten entries
// are returned when the list is shorter.
QList<std::pair<QString, qint64>> StockStats::top(const QList<std::pair<QString, qint64>> &byProduct)
{
    auto sorted = byProduct;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    return sorted.mid(0, 10);
}

// ---- StockGlobalStatsPage ---------------------------------------------------

StockGlobalStatsPage::StockGlobalStatsPage(QWidget *parent) : QWidget(parent)
{
    // Builds the fixed frame, meaning the bar, the period menu and the scroll area; the cards
    // inside come from rebuild. The first load must stay last, because it ends in rebuild, which
    // needs m_body and m_bodyHost.
    setObjectName(QStringLiteral("StockGlobalStatsPage"));
    Style::setSurface(this, Style::Surface::Page);
    // Recorded before the first load so that resizeEvent has a layout mode to compare with.
    m_lastDesktop = PlatformAdaptive::isDesktop(this);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto bar = LocationWidgets::appBar(this, QStringLiteral("▥"), QStringLiteral("Statistiques Globales du Stock"), m_lastDesktop ? 17 : 14);
    auto *period = LocationWidgets::appBarAction(QStringLiteral("⚲"), QStringLiteral("Période"), QStringLiteral("periodButton"), bar.bar);
    auto *menu = new QMenu(period);
    menu->setObjectName(QStringLiteral("periodMenu"));
    // The day counts are kept as text, the form in which m_selectedPeriod stores them; loadData
    // turns them into a number.
    for (const auto &[text, days] : {std::pair{QStringLiteral("7 derniers jours"), QStringLiteral("7")},
                                     std::pair{QStringLiteral("30 derniers jours"), QStringLiteral("30")},
                                     std::pair{QStringLiteral("90 derniers jours"), QStringLiteral("90")},
                                     std::pair{QStringLiteral("1 an"), QStringLiteral("365")}}) {
        QAction *action = menu->addAction(text);
        action->setData(days);
        // `days` is captured by value, because the list being looped over is gone by the time the
        // menu entry is triggered.
        connect(action, &QAction::triggered, this, [this, days] { setPeriod(days); });
    }
    // The point (0, height) is the button's lower left corner; it is mapped to screen coordinates,
    // which popup expects, so the menu opens just under the button.
    connect(period, &QPushButton::clicked, this, [period, menu] { menu->popup(period->mapToGlobal(QPoint(0, period->height()))); });
    bar.layout->addWidget(period);
    v->addWidget(bar.bar);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_bodyHost = new QWidget(scroll);
    m_bodyHost->setObjectName(QStringLiteral("statsBody"));
    Style::setSurface(m_bodyHost, Style::Surface::Page);
    // The layout has to be set on the host before the host is given to the scroll area;
    // QScrollArea does not show a widget whose layout is added afterwards.
    m_body = new QVBoxLayout(m_bodyHost);
    scroll->setWidget(m_bodyHost);
    v->addWidget(scroll, 1);
    loadData();
}

// Takes a number of days as text and reloads at once. Text that is not a number is read as 0 days,
// which leaves just the movements dated after the present moment.
void StockGlobalStatsPage::setPeriod(const QString &days)
{
    m_selectedPeriod = days;
    loadData();
}

// Works on a copy of the current figures. If the products cannot be read, the catalogue figures
// and m_products keep their earlier values; if the movements cannot be read, the period's figures
// become zero. Both failures are logged and the page is redrawn regardless.
void StockGlobalStatsPage::loadData()
{
    m_isLoading = true;
    StockStats next = m_stats;
    QList<std::shared_ptr<StockMovement>> all;
    // A movement box that is not open is treated as holding no movements, without a log entry.
    if (RecordStore::instance().isBoxOpen(QString::fromLatin1(StockMovement::boxName))) {
        auto box = Boxes::getStockMovements();
        if (box.ok())
            all = box.value().values();
        else
            Log::write(QStringLiteral("❌ Erreur lors du chargement des statistiques: ") + box.errorString());
    }
    next.addMovements(StockStats::periodMovements(all, Clock::now(), m_selectedPeriod.toInt()));
    auto products = Boxes::getProducts();
    if (products.ok()) {
        // Kept beyond this call because buildTopProductsSection looks up product names in it on
        // each rebuild, including those caused by a resize.
        m_products = products.value().values();
        next.addCatalogue(m_products, StockService::instance().computeCurrentStocksForProducts(m_products));
    } else {
        Log::write(QStringLiteral("❌ Erreur lors du chargement des statistiques: ") + products.errorString());
    }
    // Must precede rebuild, since the card builders read m_stats and not the local copy.
    m_stats = std::move(next);
    m_isLoading = false;
    rebuild();
}

// Compares layout modes so that dragging the window edge does not recreate the cards at each step.
// The side padding is likewise recalculated only when the mode changes or the data is reloaded.
void StockGlobalStatsPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool desktop = PlatformAdaptive::isDesktop(this);
    if (desktop != m_lastDesktop) {
        m_lastDesktop = desktop;
        rebuild();
    }
}

// Throws away the cards and builds new ones from m_stats; no card is updated in place. The order
// of the addWidget calls is the order on the page.
void StockGlobalStatsPage::rebuild()
{
    // takeAt hands the layout item to the caller, so it is deleted here, whereas the widget
    // belongs to its parent and is removed separately. The trailing stretch is an item without a
    // widget, hence the test.
    while (QLayoutItem *item = m_body->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    const int pad = int(PlatformAdaptive::horizontalPadding(this));
    m_body->setContentsMargins(pad, pad, pad, pad);
    m_body->setSpacing(16);
    const bool desktop = PlatformAdaptive::isDesktop(this);
    m_body->addWidget(buildStatsSummary(desktop));
    m_body->addWidget(buildMovementsChart(desktop));
    // A ranking with no entries is left out altogether, while the summary, chart and details cards
    // are built even for an empty period.
    if (!m_stats.salesByProduct.isEmpty())
        m_body->addWidget(buildTopProductsSection(AppTheme::hue(Hue::Red), QStringLiteral("📈"), m_stats.salesByProduct,
                                                  QStringLiteral("Top Produits par Ventes"), QStringLiteral("topSalesCard")));
    if (!m_stats.purchasesByProduct.isEmpty())
        m_body->addWidget(buildTopProductsSection(AppTheme::hue(Hue::Green), QStringLiteral("🛒"), m_stats.purchasesByProduct,
                                                  QStringLiteral("Top Produits par Achats"), QStringLiteral("topPurchasesCard")));
    m_body->addWidget(buildMovementsDetails());
    // Takes up the spare height so that the cards stay at the top with their natural size.
    m_body->addStretch(1);
}

// Draws two groups of four figures on the brand colour: first the catalogue, which the period does
// not affect, then the movements, which it does.
QWidget *StockGlobalStatsPage::buildStatsSummary(bool desktop)
{
    auto *card = new TintFrame(m_bodyHost);
    card->setRadius(0);
    card->setBrandFill();
    card->setObjectName(QStringLiteral("summaryCard"));
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(18, 16, 18, 16);
    v->addWidget(statsLabel(QStringLiteral("▤  Vue d'ensemble"), TextLook{Style::Tone::OnPrimary, 17, Style::Weight::Bold}, card));
    DazozFormat money;
    const auto colours = AppTheme::primaryColors();
    // Falls back to the first palette colour when there is no second one.
    const QColor second = colours.value(1, colours.value(0));
    struct Figure {
        QString label;
        QString value;
        QString icon;
        QColor colour;
    };
    const QList<Figure> catalogue = {
        {QStringLiteral("Valeur Stock"), money(QString::number(m_stats.totalStockValue)), QStringLiteral("👛"), AppTheme::hue(Hue::Green, 300)},
        {QStringLiteral("Total Produits"), QString::number(m_stats.productCount), QStringLiteral("🛍"), second},
        {QStringLiteral("En Stock"), QString::number(m_stats.inStockCount), QStringLiteral("✔"), AppTheme::hue(Hue::Teal, 300)},
        {QStringLiteral("Rupture"), QString::number(m_stats.outOfStockCount), QStringLiteral("⚠"), AppTheme::hue(Hue::Orange, 300)}};
    const QList<Figure> movements = {
        {QStringLiteral("Ventes"), QString::number(m_stats.totalSales), QStringLiteral("🏷"), AppTheme::hue(Hue::Red, 300)},
        {QStringLiteral("Achats"), QString::number(m_stats.totalPurchases), QStringLiteral("🛒"), AppTheme::hue(Hue::Green, 300)},
        {QStringLiteral("Ajustements"), QString::number(m_stats.totalAdjustments), QStringLiteral("☰"), AppTheme::hue(Hue::Orange, 300)},
        {desktop ? QStringLiteral("Total Mouvements") : QStringLiteral("Total"), QString::number(m_stats.movementCount), QStringLiteral("🕘"),
         AppTheme::hue(Hue::Purple, 300)}};
    // Lays out one group and appends it to the card, so the calls below fix the order around the
    // divider. Capturing by reference is fine here because the lambda runs only inside this
    // function.
    auto group = [&](const QList<Figure> &figures) {
        auto *grid = new QGridLayout;
        grid->setSpacing(10);
        for (int i = 0; i < figures.size(); ++i) {
            const Figure &f = figures[i];
            auto *box = new QFrame(card);
            box->setObjectName(QStringLiteral("statCard"));
            box->setProperty("label", f.label);
            // A veil of white over the brand, with white figures.
            Style::setPainted(box, [] {
                // The colours are looked up inside the function passed on, at the time it runs,
                // and are not fixed when the card is built.
                const QColor white = AppTheme::color(ColorRole::OnPrimary);
                Style::Painted look;
                look.fill = AppTheme::withAlpha(white, 0.15);
                look.edge = AppTheme::withAlpha(white, 0.3);
                look.radius = 12;
                return look;
            });
            auto *bv = new QVBoxLayout(box);
            auto *icon = new QLabel(f.icon, box);
            // Copied out because the function below may run later, when `f` and the list it refers
            // to no longer exist.
            const QColor iconColour = f.colour;
            Style::setPainted(icon, [iconColour] {
                // Lightened like the white figures beside it, until it
                // reads on the veil over the brand.
                const QColor behind = AppTheme::over(AppTheme::withAlpha(AppTheme::color(ColorRole::OnPrimary), 0.15),
                                                     AppTheme::primaryColor());
                Style::Painted look;
                // The icon sits on the veiled box, so its contrast is judged against the veil
                // blended over the brand colour, not against the brand colour alone.
                look.ink = AppTheme::readableOn(iconColour, behind, 7.0);
                return look;
            });
            Style::setFont(icon, 20);
            bv->addWidget(icon);
            auto *value = statsLabel(f.value, TextLook{Style::Tone::OnPrimary, desktop ? 23 : 19, Style::Weight::Bold}, box);
            value->setObjectName(QStringLiteral("statValue"));
            bv->addWidget(value);
            auto *label = statsLabel(f.label, TextLook{Style::Tone::OnPrimary, 11, Style::Weight::Medium}, box);
            // Ignoring the label's own width keeps a long caption from widening its grid column
            // and squeezing its neighbours.
            label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            bv->addWidget(label);
            // Desktop puts the four boxes in one row. Otherwise they form two columns: box 3 goes
            // to row 3 / 2 = 1 and column 3 % 2 = 1, the lower right.
            if (desktop)
                grid->addWidget(box, 0, i);
            else
                grid->addWidget(box, i / 2, i % 2);
        }
        v->addLayout(grid);
    };
    group(catalogue);
    auto *divider = new QFrame(card);
    divider->setFixedHeight(1);
    Style::setPainted(divider, [] {
        Style::Painted look;
        look.fill = AppTheme::withAlpha(AppTheme::color(ColorRole::OnPrimary), 0.3);
        return look;
    });
    v->addWidget(divider);
    v->addWidget(statsLabel(QStringLiteral("Mouvements de la période"), TextLook{Style::Tone::OnPrimary, 0, Style::Weight::Medium}, card));
    group(movements);
    return card;
}

// Draws one slice per movement type, sized by quantity and not by number of movements. With no
// movements it returns early with a card that holds just a message.
QWidget *StockGlobalStatsPage::buildMovementsChart(bool desktop)
{
    auto *card = statsCard(QStringLiteral("chartCard"), m_bodyHost);
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(16, 14, 16, 14);
    if (m_stats.movementsByType.isEmpty()) {
        auto *empty = statsLabel(QStringLiteral("Aucun mouvement dans cette période"), TextLook{Style::Tone::Secondary}, card);
        empty->setObjectName(QStringLiteral("noMovementsText"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setMinimumHeight(80);
        v->addWidget(empty);
        return card;
    }
    v->addWidget(statsLabel(QStringLiteral("◔  Mouvements par Type"), TextLook{Style::Tone::Accent, 16, Style::Weight::Bold}, card));
    auto *series = new QPieSeries;
    for (const auto &[type, quantity] : m_stats.movementsByType) {
        // The slice is created with the type's name, but setLabel below replaces it with the
        // quantity, so the names appear only in the legend under the chart.
        QPieSlice *slice = series->append(StockStats::label(type), double(quantity));
        slice->setColor(StockStats::chartColour(type));
        slice->setLabel(QString::number(quantity));
        slice->setLabelVisible(true);
        slice->setLabelPosition(QPieSlice::LabelOutside);
    }
    auto *chart = new QChart;
    // The chart takes ownership of the series and the view takes the chart, so deleting the card
    // in rebuild frees them together.
    chart->addSeries(series);
    // Qt's own legend would repeat the slice labels, which are quantities here; the grid below
    // shows the type names instead.
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(0, 0, 0, 0));
    auto *view = new QChartView(chart, card);
    view->setObjectName(QStringLiteral("movementsChart"));
    view->setRenderHint(QPainter::Antialiasing);
    view->setFixedHeight(desktop ? 350 : 280);
    Style::setSurface(view, Style::Surface::Transparent);
    v->addWidget(view);
    // The slices' labels and the rings between them follow the mode.
    const auto followTheLook = [series] {
        for (QPieSlice *slice : series->slices()) {
            slice->setLabelColor(AppTheme::color(ColorRole::Text));
            slice->setBorderColor(AppTheme::color(ColorRole::Surface));
        }
    };
    // The signal reports later changes only, so the colours must also be applied once now.
    followTheLook();
    // With `view` as the context, the connection ends when a rebuild destroys the view. Without
    // it, a later theme change would reach a series that has been deleted.
    connect(AppTheme::themeModeNotifier(), &ThemeModeNotifier::changed, view, followTheLook);
    // The legend under the chart, wrapping onto further lines.
    auto *legend = new QWidget(card);
    legend->setObjectName(QStringLiteral("chartLegend"));
    auto *grid = new QGridLayout(legend);
    grid->setContentsMargins(0, 0, 0, 0);
    const int perLine = desktop ? 4 : 2;
    int i = 0;
    for (const auto &[type, quantity] : m_stats.movementsByType) {
        Q_UNUSED(quantity);
        // The square is coloured by inline markup, which is why the label is switched to rich text
        // just below. It uses chartColour so that it matches its slice.
        auto *entry = statsLabel(QStringLiteral("<span style='color:%1'>■</span> %2").arg(StockStats::chartColour(type).name(), StockStats::label(type)),
                                 TextLook{}, legend);
        entry->setObjectName(QStringLiteral("legendEntry"));
        entry->setTextFormat(Qt::RichText);
        // Fills line by line: with 4 per line, the fifth entry (i = 4) starts row 1 at column 0.
        grid->addWidget(entry, i / perLine, i % perLine);
        ++i;
    }
    v->addWidget(legend);
    return card;
}

// Serves both rankings; the caller picks colour, texts and source list. It shows up to ten rows
// and expects a non-empty list, which rebuild checks, as otherwise just the heading would appear.
QWidget *StockGlobalStatsPage::buildTopProductsSection(const QColor &colour, const QString &icon,
                                                       const QList<std::pair<QString, qint64>> &byProduct, const QString &title,
                                                       const QString &objectName)
{
    auto *card = statsCard(objectName, m_bodyHost);
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(16, 14, 16, 14);
    auto *heading = statsGlyph(icon + QStringLiteral("  ") + title, colour, 16, card);
    // Replaces the plain font that statsGlyph has just set, because this label carries the title
    // as well as the icon.
    Style::setFont(heading, 16, Style::Weight::Bold);
    v->addWidget(heading);
    // The names, found once per product of the list.
    QHash<QString, QString> names;
    // When two products share an id, the first one gives the name. The ids are compared as stored,
    // without trimming, on both sides.
    for (const auto &p : m_products)
        if (p && !names.contains(p->pid.value_or(QString())))
            names.insert(p->pid.value_or(QString()), p->nom.value_or(QString()));
    int rank = 1;
    for (const auto &[pid, quantity] : StockStats::top(byProduct)) {
        auto *row = new QFrame(card);
        row->setObjectName(QStringLiteral("topRow"));
        Style::setSurface(row, Style::Surface::Subtle);
        auto *h = new QHBoxLayout(row);
        auto *r = statsChip(QString::number(rank++), colour, 6, row);
        r->setFixedSize(28, 28);
        r->setAlignment(Qt::AlignCenter);
        h->addWidget(r);
        // Testing for the key rather than for an empty name separates two cases: a product that
        // exists without a name shows a blank, and a movement whose product is not in the
        // catalogue shows the fallback text.
        auto *name = statsLabel(names.contains(pid) ? names.value(pid) : QStringLiteral("Produit inconnu"), TextLook{Style::Tone::Text, 0, Style::Weight::Medium}, row);
        name->setObjectName(QStringLiteral("topName"));
        // Lets the name take just the space left over, so a long one cannot push the quantity chip
        // out of the row.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        h->addWidget(name, 1);
        auto *q = statsChip(QString::number(quantity), colour, 8, row);
        q->setContentsMargins(8, 2, 8, 2);
        q->setObjectName(QStringLiteral("topQuantity"));
        h->addWidget(q);
        v->addWidget(row);
    }
    return card;
}

// Lists the types in the order of movementsByType, so the type of the most recent movement comes
// first, whatever its quantity. An empty period leaves the heading alone. These rows use
// listColour, so a type's shade differs from its slice in the chart.
QWidget *StockGlobalStatsPage::buildMovementsDetails()
{
    auto *card = statsCard(QStringLiteral("detailsCard"), m_bodyHost);
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(16, 14, 16, 14);
    v->addWidget(statsLabel(QStringLiteral("☷  Détails par Type"), TextLook{Style::Tone::Accent, 16, Style::Weight::Bold}, card));
    for (const auto &[type, quantity] : m_stats.movementsByType) {
        const QColor colour = StockStats::listColour(type);
        auto *row = new QFrame(card);
        row->setObjectName(QStringLiteral("detailRow"));
        Style::setSurface(row, Style::Surface::Subtle);
        auto *h = new QHBoxLayout(row);
        h->addWidget(statsGlyph(statsIcon(type), colour, 19, row));
        auto *label = statsLabel(StockStats::label(type), TextLook{Style::Tone::Text, 0, Style::Weight::Medium}, row);
        label->setObjectName(QStringLiteral("detailLabel"));
        h->addWidget(label, 1);
        auto *q = statsChip(QString::number(quantity), colour, 8, row);
        q->setContentsMargins(8, 2, 8, 2);
        q->setObjectName(QStringLiteral("detailQuantity"));
        h->addWidget(q);
        v->addWidget(row);
    }
    return card;
}
