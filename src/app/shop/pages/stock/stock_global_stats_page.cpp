#include "shop/pages/stock/stock_global_stats_page.h"

#include "common/app_theme.h"
#include "common/dazoz_format.h"
#include "common/platform_adaptive.h"
#include "models/boxes.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "services/stock/stock_reading.h"
#include "services/stock/stock_service.h"
#include "shop/pages/locations/location_widgets.h"
#include "shop/pages/stock/stock_overview.h"
#include "vente/vente_widgets.h"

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

enum class StatsSide { Sales, Purchases, Adjustments };

StatsSide statsSide(StockMovementType type)
{
    switch (type) {
    case StockMovementType::VENTE:
    case StockMovementType::ANNULATION_ACHAT: return StatsSide::Sales;
    case StockMovementType::ACHAT:
    case StockMovementType::RETOUR_CLIENT:
    case StockMovementType::ANNULATION_VENTE: return StatsSide::Purchases;
    default: return StatsSide::Adjustments;
    }
}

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

void statsAdd(QList<std::pair<QString, qint64>> &map, QHash<QString, qsizetype> &index, const QString &key, qint64 q)
{
    const auto it = index.constFind(key);
    if (it == index.constEnd()) {
        index.insert(key, map.size());
        map.append({key, q});
    } else {
        map[*it].second += q;
    }
}

QLabel *statsLabel(const QString &text, const QString &css, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("QLabel { background: transparent; border: none; %1 }").arg(css));
    return label;
}

QFrame *statsCard(const QString &objectName, QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setObjectName(objectName);
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background: white; border-radius: 14px; border: 1px solid #EEEEEE; }").arg(objectName));
    return card;
}

QString statsRgba(const QColor &c, double alpha)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

} // namespace

// ---- StockStats --------------------------------------------------------------

QString StockStats::label(StockMovementType type)
{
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

QColor StockStats::listColour(StockMovementType type)
{
    switch (type) {
    case StockMovementType::VENTE: return QColor::fromRgba(0xFFE53935);
    case StockMovementType::ACHAT: return QColor::fromRgba(0xFF43A047);
    case StockMovementType::INVENTAIRE: return AppTheme::primaryColors().value(0, AppTheme::primaryColor());
    case StockMovementType::AJUSTEMENT: return QColor::fromRgba(0xFFFB8C00);
    case StockMovementType::RETOUR_CLIENT: return QColor::fromRgba(0xFF00897B);
    case StockMovementType::RETOUR_FOURNISSEUR: return QColor::fromRgba(0xFF8E24AA);
    case StockMovementType::ANNULATION_VENTE: return QColor::fromRgba(0xFFEF5350);
    case StockMovementType::ANNULATION_ACHAT: return QColor::fromRgba(0xFF66BB6A);
    case StockMovementType::TRANSFERT_INTERNE: return QColor::fromRgba(0xFF3949AB);
    }
    return QColor::fromRgba(0xFFFB8C00);
}

QColor StockStats::chartColour(StockMovementType type)
{
    switch (type) {
    case StockMovementType::VENTE: return QColor::fromRgba(0xFFEF5350);
    case StockMovementType::ACHAT: return QColor::fromRgba(0xFF66BB6A);
    case StockMovementType::INVENTAIRE: {
        const auto colours = AppTheme::primaryColors();
        return colours.value(1, colours.value(0, AppTheme::primaryColor()));
    }
    case StockMovementType::AJUSTEMENT: return QColor::fromRgba(0xFFFFA726);
    default: return QColor::fromRgba(0xFFBDBDBD);
    }
}

QList<std::shared_ptr<StockMovement>> StockStats::periodMovements(const QList<std::shared_ptr<StockMovement>> &all,
                                                                  const QDateTime &now, int days)
{
    const qint64 cutoff = now.toMSecsSinceEpoch() * 1000 - qint64(days) * 86400LL * 1000000;
    QList<std::shared_ptr<StockMovement>> out;
    for (const auto &m : all) {
        if (!m)
            continue;
        const auto at = StockReading::instant(m->date.value_or(QString()));
        if (at && *at > cutoff)
            out << m;
    }
    StockService::sortNewestFirst(out);
    return out;
}

void StockStats::addMovements(const QList<std::shared_ptr<StockMovement>> &movements)
{
    totalSales = totalPurchases = totalAdjustments = 0;
    movementsByType.clear();
    salesByProduct.clear();
    purchasesByProduct.clear();
    movementCount = movements.size();
    QHash<int, qsizetype> typeIndex;
    QHash<QString, qsizetype> salesIndex;
    QHash<QString, qsizetype> purchasesIndex;
    for (const auto &m : movements) {
        const StockMovementType type = m->type();
        const double quantity = m->quantity.value_or(0);
        const qint64 q = std::isfinite(quantity) ? qint64(std::llround(std::abs(quantity))) : 0;
        const auto t = typeIndex.constFind(int(type));
        if (t == typeIndex.constEnd()) {
            typeIndex.insert(int(type), movementsByType.size());
            movementsByType.append({type, q});
        } else {
            movementsByType[*t].second += q;
        }
        switch (statsSide(type)) {
        case StatsSide::Sales:
            totalSales += q;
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

void StockStats::addCatalogue(const QList<std::shared_ptr<AllProduct>> &products, const QHash<QString, double> &stocks)
{
    productCount = products.size();
    inStockCount = outOfStockCount = totalStockValue = 0;
    for (const auto &p : products) {
        // A service holds no stock: it is neither in stock nor out of it, as on the stock hub.
        if (!p || StockOverviewData::isService(*p))
            continue;
        const double stock = stocks.value(p->pid.value_or(QString()).trimmed(), 0);
        const qint64 price = StockOverviewData::roundHalfAway(StockOverviewData::amount(p->prix));
        totalStockValue += StockOverviewData::roundHalfAway(stock * double(price));
        if (stock > 0)
            ++inStockCount;
        else
            ++outOfStockCount;
    }
}

QList<std::pair<QString, qint64>> StockStats::top(const QList<std::pair<QString, qint64>> &byProduct)
{
    auto sorted = byProduct;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    return sorted.mid(0, 10);
}

// ---- StockGlobalStatsPage ---------------------------------------------------

StockGlobalStatsPage::StockGlobalStatsPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("StockGlobalStatsPage"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("QWidget#StockGlobalStatsPage { background: #FAFAFA; }"));
    m_lastDesktop = PlatformAdaptive::isDesktop(this);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto bar = LocationWidgets::appBar(this, QStringLiteral("▥"), QStringLiteral("Statistiques Globales du Stock"), m_lastDesktop ? 17 : 14);
    auto *period = LocationWidgets::appBarAction(QStringLiteral("⚲"), QStringLiteral("Période"), QStringLiteral("periodButton"), bar.bar);
    auto *menu = new QMenu(period);
    menu->setObjectName(QStringLiteral("periodMenu"));
    for (const auto &[text, days] : {std::pair{QStringLiteral("7 derniers jours"), QStringLiteral("7")},
                                     std::pair{QStringLiteral("30 derniers jours"), QStringLiteral("30")},
                                     std::pair{QStringLiteral("90 derniers jours"), QStringLiteral("90")},
                                     std::pair{QStringLiteral("1 an"), QStringLiteral("365")}}) {
        QAction *action = menu->addAction(text);
        action->setData(days);
        connect(action, &QAction::triggered, this, [this, days] { setPeriod(days); });
    }
    connect(period, &QPushButton::clicked, this, [period, menu] { menu->popup(period->mapToGlobal(QPoint(0, period->height()))); });
    bar.layout->addWidget(period);
    v->addWidget(bar.bar);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_bodyHost = new QWidget(scroll);
    m_bodyHost->setObjectName(QStringLiteral("statsBody"));
    m_bodyHost->setStyleSheet(QStringLiteral("QWidget#statsBody { background: #FAFAFA; }"));
    m_body = new QVBoxLayout(m_bodyHost);
    scroll->setWidget(m_bodyHost);
    v->addWidget(scroll, 1);
    loadData();
}

void StockGlobalStatsPage::setPeriod(const QString &days)
{
    m_selectedPeriod = days;
    loadData();
}

void StockGlobalStatsPage::loadData()
{
    m_isLoading = true;
    StockStats next = m_stats;
    QList<std::shared_ptr<StockMovement>> all;
    if (RecordStore::instance().isBoxOpen(QString::fromLatin1(StockMovement::boxName))) {
        auto box = Boxes::getStockMovements();
        if (box.ok())
            all = box.value().values();
        else
            Log::write(QStringLiteral("❌ Erreur lors du chargement des statistiques: ") + box.errorString());
    }
    next.addMovements(StockStats::periodMovements(all, QDateTime::currentDateTime(), m_selectedPeriod.toInt()));
    auto products = Boxes::getProducts();
    if (products.ok()) {
        m_products = products.value().values();
        next.addCatalogue(m_products, StockService::instance().computeCurrentStocksForProducts(m_products));
    } else {
        Log::write(QStringLiteral("❌ Erreur lors du chargement des statistiques: ") + products.errorString());
    }
    m_stats = std::move(next);
    m_isLoading = false;
    rebuild();
}

void StockGlobalStatsPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool desktop = PlatformAdaptive::isDesktop(this);
    if (desktop != m_lastDesktop) {
        m_lastDesktop = desktop;
        rebuild();
    }
}

void StockGlobalStatsPage::rebuild()
{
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
    if (!m_stats.salesByProduct.isEmpty())
        m_body->addWidget(buildTopProductsSection(QColor(0xF4, 0x43, 0x36), QStringLiteral("📈"), m_stats.salesByProduct,
                                                  QStringLiteral("Top Produits par Ventes"), QStringLiteral("topSalesCard")));
    if (!m_stats.purchasesByProduct.isEmpty())
        m_body->addWidget(buildTopProductsSection(QColor(0x4C, 0xAF, 0x50), QStringLiteral("🛒"), m_stats.purchasesByProduct,
                                                  QStringLiteral("Top Produits par Achats"), QStringLiteral("topPurchasesCard")));
    m_body->addWidget(buildMovementsDetails());
    m_body->addStretch(1);
}

QWidget *StockGlobalStatsPage::buildStatsSummary(bool desktop)
{
    auto *card = new GradientBar(m_bodyHost);
    card->setObjectName(QStringLiteral("summaryCard"));
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(18, 16, 18, 16);
    v->addWidget(statsLabel(QStringLiteral("▤  Vue d'ensemble"), QStringLiteral("color: white; font-weight: bold; font-size: 13pt;"), card));
    DazozFormat money;
    const auto colours = AppTheme::primaryColors();
    const QColor second = colours.value(1, colours.value(0));
    struct Figure {
        QString label;
        QString value;
        QString icon;
        QColor colour;
    };
    const QList<Figure> catalogue = {
        {QStringLiteral("Valeur Stock"), money(QString::number(m_stats.totalStockValue)), QStringLiteral("👛"), QColor(0x81, 0xC7, 0x84)},
        {QStringLiteral("Total Produits"), QString::number(m_stats.productCount), QStringLiteral("🛍"), second},
        {QStringLiteral("En Stock"), QString::number(m_stats.inStockCount), QStringLiteral("✔"), QColor(0x4D, 0xB6, 0xAC)},
        {QStringLiteral("Rupture"), QString::number(m_stats.outOfStockCount), QStringLiteral("⚠"), QColor(0xFF, 0xB7, 0x4D)}};
    const QList<Figure> movements = {
        {QStringLiteral("Ventes"), QString::number(m_stats.totalSales), QStringLiteral("🏷"), QColor(0xE5, 0x73, 0x73)},
        {QStringLiteral("Achats"), QString::number(m_stats.totalPurchases), QStringLiteral("🛒"), QColor(0x81, 0xC7, 0x84)},
        {QStringLiteral("Ajustements"), QString::number(m_stats.totalAdjustments), QStringLiteral("☰"), QColor(0xFF, 0xB7, 0x4D)},
        {desktop ? QStringLiteral("Total Mouvements") : QStringLiteral("Total"), QString::number(m_stats.movementCount), QStringLiteral("🕘"),
         QColor(0xBA, 0x68, 0xC8)}};
    auto group = [&](const QList<Figure> &figures) {
        auto *grid = new QGridLayout;
        grid->setSpacing(10);
        for (int i = 0; i < figures.size(); ++i) {
            const Figure &f = figures[i];
            auto *box = new QFrame(card);
            box->setObjectName(QStringLiteral("statCard"));
            box->setProperty("label", f.label);
            box->setStyleSheet(QStringLiteral("QFrame#statCard { background: rgba(255,255,255,0.15); border: 1px solid rgba(255,255,255,0.3);"
                                              " border-radius: 12px; }"));
            auto *bv = new QVBoxLayout(box);
            bv->addWidget(statsLabel(f.icon, QStringLiteral("color: %1; font-size: 15pt;").arg(f.colour.name()), box));
            auto *value = statsLabel(f.value, QStringLiteral("color: white; font-weight: bold; font-size: %1pt;").arg(desktop ? 17 : 14), box);
            value->setObjectName(QStringLiteral("statValue"));
            bv->addWidget(value);
            auto *label = statsLabel(f.label, QStringLiteral("color: rgba(255,255,255,0.9); font-weight: 600; font-size: 8pt;"), box);
            label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            bv->addWidget(label);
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
    divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.3);"));
    v->addWidget(divider);
    v->addWidget(statsLabel(QStringLiteral("Mouvements de la période"), QStringLiteral("color: white; font-weight: 600;"), card));
    group(movements);
    return card;
}

QWidget *StockGlobalStatsPage::buildMovementsChart(bool desktop)
{
    auto *card = statsCard(QStringLiteral("chartCard"), m_bodyHost);
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(16, 14, 16, 14);
    if (m_stats.movementsByType.isEmpty()) {
        auto *empty = statsLabel(QStringLiteral("Aucun mouvement dans cette période"), QStringLiteral("color: #757575;"), card);
        empty->setObjectName(QStringLiteral("noMovementsText"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setMinimumHeight(80);
        v->addWidget(empty);
        return card;
    }
    const QColor first = AppTheme::primaryColors().value(0, AppTheme::primaryColor());
    v->addWidget(statsLabel(QStringLiteral("◔  Mouvements par Type"),
                            QStringLiteral("font-weight: bold; font-size: 12pt; color: %1;").arg(first.name()), card));
    auto *series = new QPieSeries;
    for (const auto &[type, quantity] : m_stats.movementsByType) {
        QPieSlice *slice = series->append(StockStats::label(type), double(quantity));
        slice->setColor(StockStats::chartColour(type));
        slice->setLabel(QString::number(quantity));
        slice->setLabelVisible(true);
        slice->setLabelPosition(QPieSlice::LabelOutside);
    }
    auto *chart = new QChart;
    chart->addSeries(series);
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(0, 0, 0, 0));
    auto *view = new QChartView(chart, card);
    view->setObjectName(QStringLiteral("movementsChart"));
    view->setRenderHint(QPainter::Antialiasing);
    view->setFixedHeight(desktop ? 350 : 280);
    view->setStyleSheet(QStringLiteral("background: transparent;"));
    v->addWidget(view);
    // The legend under the chart, wrapping onto further lines.
    auto *legend = new QWidget(card);
    legend->setObjectName(QStringLiteral("chartLegend"));
    auto *grid = new QGridLayout(legend);
    grid->setContentsMargins(0, 0, 0, 0);
    const int perLine = desktop ? 4 : 2;
    int i = 0;
    for (const auto &[type, quantity] : m_stats.movementsByType) {
        Q_UNUSED(quantity);
        auto *entry = statsLabel(QStringLiteral("<span style='color:%1'>■</span> %2").arg(StockStats::chartColour(type).name(), StockStats::label(type)),
                                 QString(), legend);
        entry->setObjectName(QStringLiteral("legendEntry"));
        entry->setTextFormat(Qt::RichText);
        grid->addWidget(entry, i / perLine, i % perLine);
        ++i;
    }
    v->addWidget(legend);
    return card;
}

QWidget *StockGlobalStatsPage::buildTopProductsSection(const QColor &colour, const QString &icon,
                                                       const QList<std::pair<QString, qint64>> &byProduct, const QString &title,
                                                       const QString &objectName)
{
    auto *card = statsCard(objectName, m_bodyHost);
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(16, 14, 16, 14);
    v->addWidget(statsLabel(icon + QStringLiteral("  ") + title, QStringLiteral("font-weight: bold; font-size: 12pt; color: %1;").arg(colour.name()), card));
    // The names, found once per product of the list.
    QHash<QString, QString> names;
    for (const auto &p : m_products)
        if (p && !names.contains(p->pid.value_or(QString())))
            names.insert(p->pid.value_or(QString()), p->nom.value_or(QString()));
    int rank = 1;
    for (const auto &[pid, quantity] : StockStats::top(byProduct)) {
        auto *row = new QFrame(card);
        row->setObjectName(QStringLiteral("topRow"));
        row->setStyleSheet(QStringLiteral("QFrame#topRow { background: #FAFAFA; border: 1px solid #EEEEEE; border-radius: 10px; }"));
        auto *h = new QHBoxLayout(row);
        auto *r = statsLabel(QString::number(rank++), QStringLiteral("color: %1; font-weight: bold; background: %2; border-radius: 6px;")
                                                          .arg(colour.name(), statsRgba(colour, 0.1)),
                             row);
        r->setFixedSize(28, 28);
        r->setAlignment(Qt::AlignCenter);
        h->addWidget(r);
        auto *name = statsLabel(names.contains(pid) ? names.value(pid) : QStringLiteral("Produit inconnu"), QStringLiteral("font-weight: 600;"), row);
        name->setObjectName(QStringLiteral("topName"));
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        h->addWidget(name, 1);
        auto *q = statsLabel(QString::number(quantity), QStringLiteral("color: %1; font-weight: bold; background: %2; border-radius: 8px; padding: 2px 8px;")
                                                            .arg(colour.name(), statsRgba(colour, 0.1)),
                             row);
        q->setObjectName(QStringLiteral("topQuantity"));
        h->addWidget(q);
        v->addWidget(row);
    }
    return card;
}

QWidget *StockGlobalStatsPage::buildMovementsDetails()
{
    auto *card = statsCard(QStringLiteral("detailsCard"), m_bodyHost);
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(16, 14, 16, 14);
    const QColor first = AppTheme::primaryColors().value(0, AppTheme::primaryColor());
    v->addWidget(statsLabel(QStringLiteral("☷  Détails par Type"), QStringLiteral("font-weight: bold; font-size: 12pt; color: %1;").arg(first.name()), card));
    for (const auto &[type, quantity] : m_stats.movementsByType) {
        const QColor colour = StockStats::listColour(type);
        auto *row = new QFrame(card);
        row->setObjectName(QStringLiteral("detailRow"));
        row->setStyleSheet(QStringLiteral("QFrame#detailRow { background: #FAFAFA; border: 1px solid #EEEEEE; border-radius: 10px; }"));
        auto *h = new QHBoxLayout(row);
        h->addWidget(statsLabel(statsIcon(type), QStringLiteral("color: %1; font-size: 14pt;").arg(colour.name()), row));
        auto *label = statsLabel(StockStats::label(type), QStringLiteral("font-weight: 600;"), row);
        label->setObjectName(QStringLiteral("detailLabel"));
        h->addWidget(label, 1);
        auto *q = statsLabel(QString::number(quantity), QStringLiteral("color: %1; font-weight: bold; background: %2; border-radius: 8px; padding: 2px 8px;")
                                                            .arg(colour.name(), statsRgba(colour, 0.1)),
                             row);
        q->setObjectName(QStringLiteral("detailQuantity"));
        h->addWidget(q);
        v->addWidget(row);
    }
    return card;
}
