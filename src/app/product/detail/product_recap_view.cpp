// The Récap tab of the product detail screen: the stock recap card of a
// good and the sales recap of a service, with their 30-day charts.
#include "product/detail/product.h"

#include "common/app_theme.h"
#include "common/line_chart.h"
#include "product/detail/product_detail_widgets.h"
#include "product/detail/product_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace ProductDetailUi;
using namespace ProductRecap;

namespace {

const QColor kRecapRed = QColor::fromRgba(0xFFE53935);
const QColor kRecapOrange = QColor::fromRgba(0xFFFB8C00);
const QColor kRecapGreen = QColor::fromRgba(0xFF43A047);
const QColor kRecapTeal = QColor::fromRgba(0xFF00897B);
const QColor kRecapPurple = QColor::fromRgba(0xFF8E24AA);

QString recapWhen(const QDateTime &d) { return d.toString(QStringLiteral("dd/MM/yyyy HH:mm")); }

// One detail row: icon on a tint of its colour, label, bold value; above
// it, when a date is given, the date or the span of two dates.
QWidget *buildSummaryRow(const QString &glyph, const QColor &colour, bool desktop, const QString &labelText,
                         const QString &value, const std::optional<QDateTime> &date = std::nullopt,
                         const std::optional<QDateTime> &premiereDate = std::nullopt)
{
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("summaryRow"));
    holder->setAccessibleName(labelText);
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(2);
    if (date) {
        const QString span = premiereDate && *premiereDate != *date
                                 ? recapWhen(*premiereDate) + QStringLiteral(" - ") + recapWhen(*date)
                                 : recapWhen(*date);
        auto *line = label(span, QStringLiteral("font-size: 11px; color: #9E9E9E;"));
        line->setObjectName(QStringLiteral("summaryRowDate"));
        column->addWidget(line);
    }
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(iconBadge(glyph, colour, desktop ? 34 : 30));
    row->addWidget(label(labelText, QStringLiteral("font-size: %1px; color: #424242;").arg(desktop ? 15 : 14)), 1);
    auto *v = label(value, QStringLiteral("font-size: %1px; font-weight: bold; color: %2;").arg(desktop ? 16 : 15).arg(colour.name()));
    v->setObjectName(QStringLiteral("summaryRowValue"));
    row->addWidget(v);
    column->addLayout(row);
    return holder;
}

QWidget *buildStatusChip(const QColor &colour, const QString &glyph, bool desktop, const QString &text)
{
    auto *chip = label(glyph + QStringLiteral(" ") + text,
                       QStringLiteral("color: %1; background: %2; border: 1px solid %1; border-radius: %3px;"
                                      " padding: 4px 10px; font-size: %4px; font-weight: 600;")
                           .arg(colour.name(), rgba(colour, 0.1))
                           .arg(desktop ? 14 : 12)
                           .arg(desktop ? 13 : 12));
    chip->setObjectName(QStringLiteral("statusChip"));
    return chip;
}

QString serviceQty(double v)
{
    QString text = QString::number(v, 'g', 15);
    if (!text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

} // namespace

QWidget *Product::buildStockSummaryContent(const StockDetails &d, const std::shared_ptr<StockAlert> &alert,
                                           const AllProduct &product)
{
    const bool desktop = isDesktop();
    const ExpiryStatus expiry = checkExpiration(product);
    const bool outOfStock = d.stockActuel <= 0;
    const qint64 minStock = alert ? alert->minStock.value_or(0) : 0;
    const bool threshold = !outOfStock && alert && minStock >= 1 && d.stockActuel <= double(minStock);
    const bool expired = expiry.expired();
    const bool soon = expiry.expiringSoon();

    auto *cardFrame = new QFrame;
    cardFrame->setObjectName(QStringLiteral("stockRecapCard"));
    const QString border = expired ? kRecapRed.name() : (soon ? kRecapOrange.name() : QStringLiteral("#EEEEEE"));
    cardFrame->setStyleSheet(QStringLiteral("QFrame#stockRecapCard { background: white; border-radius: 18px; border: %1px solid %2; }")
                                 .arg(expired || soon ? 2 : 1)
                                 .arg(border));
    auto *column = new QVBoxLayout(cardFrame);
    const int pad = desktop ? 22 : 16;
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->addWidget(iconBadge(QStringLiteral("▥"), AppTheme::primaryColor(), desktop ? 38 : 34));
    header->addWidget(label(QStringLiteral("Récapitulatif du stock"),
                            QStringLiteral("font-weight: bold; font-size: %1px; color: #212121;").arg(desktop ? 19 : 17)),
                      1);
    if (expired || soon) {
        auto *badge = label(QStringLiteral("⚠ ") + (expired ? QStringLiteral("Expiré") : QStringLiteral("%1j").arg(expiry.daysLeft.value_or(0))),
                            QStringLiteral("background: %1; color: white; font-weight: bold; border-radius: 10px; padding: 3px 9px;")
                                .arg(expired ? kRecapRed.name() : kRecapOrange.name()));
        badge->setObjectName(QStringLiteral("recapExpiryBadge"));
        header->addWidget(badge);
    }
    column->addLayout(header);

    if (outOfStock || threshold || expired || soon) {
        auto *chips = new QHBoxLayout;
        chips->setSpacing(8);
        if (outOfStock)
            chips->addWidget(buildStatusChip(kRecapRed, QStringLiteral("⊘"), desktop, QStringLiteral("Rupture de stock")));
        if (threshold)
            chips->addWidget(buildStatusChip(AppTheme::primaryColor(), QStringLiteral("↘"), desktop, QStringLiteral("Seuil de commande atteint")));
        if (expired)
            chips->addWidget(buildStatusChip(kRecapRed, QStringLiteral("⚠"), desktop, QStringLiteral("Produit expiré")));
        else if (soon)
            chips->addWidget(buildStatusChip(kRecapOrange, QStringLiteral("◷"), desktop, QStringLiteral("Expire bientôt")));
        chips->addStretch(1);
        column->addLayout(chips);
    }

    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("currentStockPanel"));
    panel->setStyleSheet(QStringLiteral("QFrame#currentStockPanel { background: %1; border-radius: 14px; }")
                             .arg(rgba(AppTheme::primaryColor(), 0.05)));
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(14, 12, 14, 12);
    auto *stockRow = new QHBoxLayout;
    stockRow->addWidget(label(outOfStock ? QStringLiteral("⚠") : QStringLiteral("✔"),
                              QStringLiteral("font-size: 24px; color: %1;").arg(outOfStock ? kRecapOrange.name() : kRecapGreen.name())));
    auto *big = label(formatRecapQty(d.stockActuel), QStringLiteral("font-size: %1px; font-weight: bold; color: #212121;").arg(desktop ? 34 : 30));
    big->setObjectName(QStringLiteral("stockActuel"));
    stockRow->addWidget(big);
    stockRow->addWidget(label(QStringLiteral("unités"), QStringLiteral("font-size: 15px; color: #757575;")), 0, Qt::AlignBottom);
    stockRow->addStretch(1);
    panelLayout->addLayout(stockRow);
    auto *resume = label(d.resumeStock, QStringLiteral("font-size: 13px; color: #424242;"));
    resume->setObjectName(QStringLiteral("resumeStock"));
    resume->setWordWrap(true);
    panelLayout->addWidget(resume);
    auto *formule = label(buildStockRecapFormule(d.stockBaseIsInventaire, d.quantitesEntreesPeriode, d.quantitesSortiesPeriode,
                                                 d.quantitesVendues, d.stockActuel, d.stockBase),
                          QStringLiteral("font-size: 13px; font-weight: bold; color: %1; font-family: monospace;").arg(AppTheme::primaryColor().name()));
    formule->setObjectName(QStringLiteral("recapFormule"));
    formule->setWordWrap(true);
    panelLayout->addWidget(formule);
    column->addWidget(panel);

    // "Voir le détail": its rows, the batches' split and the chart.
    auto *toggle = new QPushButton((m_detailsOpen ? QStringLiteral("▾  ") : QStringLiteral("▸  ")) + QStringLiteral("Voir le détail"));
    toggle->setObjectName(QStringLiteral("recapDetailsToggle"));
    toggle->setFlat(true);
    toggle->setCursor(Qt::PointingHandCursor);
    toggle->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; font-weight: bold; font-size: 14px; color: %1; padding: 6px 0; }")
                              .arg(AppTheme::primaryColor().name()));
    column->addWidget(toggle);
    if (!m_state->recapDetailsExpanded())
        m_detailsOpen = false;
    if (m_detailsOpen) {
        auto *details = new QWidget;
        details->setObjectName(QStringLiteral("recapDetails"));
        auto *rows = new QVBoxLayout(details);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(6);
        if (d.stockBaseIsInventaire)
            rows->addWidget(buildSummaryRow(QStringLiteral("▦"), AppTheme::primaryColor(), desktop, QStringLiteral("Inventaire de référence"),
                                            formatRecapQty(d.stockBase), d.dateInventaire));
        else
            rows->addWidget(buildSummaryRow(QStringLiteral("✚"), AppTheme::primaryColor(), desktop, QStringLiteral("Stock à la création"),
                                            formatRecapQty(d.stockBase)));
        if (d.quantitesEntreesPeriode > 0)
            rows->addWidget(buildSummaryRow(QStringLiteral("↓"), kRecapGreen, desktop, QStringLiteral("Entrées"),
                                            formatRecapQty(d.quantitesEntreesPeriode), d.derniereEntree, d.premiereEntree));
        if (d.quantitesSortiesPeriode > 0)
            rows->addWidget(buildSummaryRow(QStringLiteral("↑"), kRecapOrange, desktop, QStringLiteral("Sorties / ajustements"),
                                            formatRecapQty(d.quantitesSortiesPeriode)));
        if (d.quantitesVendues > 0)
            rows->addWidget(buildSummaryRow(QStringLiteral("◈"), kRecapRed, desktop, QStringLiteral("Ventes"),
                                            formatRecapQty(d.quantitesVendues), d.derniereVente, d.premiereVente));
        const QString expiryText = product.expiration.value_or(QString());
        if (!expiryText.trimmed().isEmpty())
            rows->addWidget(buildSummaryRow(QStringLiteral("◷"), expired ? kRecapRed : (soon ? kRecapOrange : kRecapTeal), desktop,
                                            QStringLiteral("Date d'expiration"), formatExpirationDate(expiryText)));
        if (d.quantiteExpiree > 0 || d.quantiteNonExpiree > 0) {
            auto *heading = label(QStringLiteral("Péremption (lots)"), QStringLiteral("font-size: 12px; font-weight: bold; color: #757575; padding-top: 6px;"));
            heading->setObjectName(QStringLiteral("batchesHeading"));
            rows->addWidget(heading);
            if (d.quantiteNonExpiree > 0)
                rows->addWidget(buildSummaryRow(QStringLiteral("✔"), kRecapGreen, desktop, QStringLiteral("Non expirés"),
                                                formatRecapQty(d.quantiteNonExpiree)));
            if (d.quantiteExpiree > 0)
                rows->addWidget(buildSummaryRow(QStringLiteral("⚠"), kRecapRed, desktop, QStringLiteral("Expirés"),
                                                formatRecapQty(d.quantiteExpiree)));
        }
        if (m_state->recapDetailsExpanded())
            rows->addWidget(buildStockEvolutionChart(d));
        column->addWidget(details);
    }
    connect(toggle, &QPushButton::clicked, this, [this] {
        m_detailsOpen = !m_detailsOpen;
        if (m_detailsOpen && !m_state->recapDetailsExpanded()) {
            m_state->expandRecapDetails(); // rebuilds
            return;
        }
        if (m_detailsOpen)
            m_state->expandRecapDetails();
        build();
    });

    // The low-stock threshold.
    QString thresholdText = QStringLiteral("Non défini");
    if (alert && minStock >= 1)
        thresholdText = QString::number(minStock);
    else if (alert && minStock == 0 && alert->alertEnabled)
        thresholdText = QStringLiteral("0 (désactivé)");
    auto *thresholdRow = new QPushButton;
    thresholdRow->setObjectName(QStringLiteral("thresholdRow"));
    thresholdRow->setCursor(Qt::PointingHandCursor);
    thresholdRow->setStyleSheet(QStringLiteral("QPushButton#thresholdRow { background: #FAFAFA; border: 1px solid #EEEEEE; border-radius: 12px; }"));
    auto *thresholdLayout = new QHBoxLayout(thresholdRow);
    thresholdLayout->setContentsMargins(12, 8, 12, 8);
    thresholdLayout->addWidget(iconBadge(QStringLiteral("⚑"), kRecapOrange, 30));
    thresholdLayout->addWidget(label(QStringLiteral("Seuil d'alerte stock bas"), QStringLiteral("font-size: 14px; color: #424242;")), 1);
    auto *thresholdValue = label(thresholdText, QStringLiteral("font-size: 14px; font-weight: bold; color: #212121;"));
    thresholdValue->setObjectName(QStringLiteral("thresholdValue"));
    thresholdLayout->addWidget(thresholdValue);
    thresholdRow->setMinimumHeight(50);
    const QString pid = product.pid.value_or(QString());
    connect(thresholdRow, &QPushButton::clicked, this, [this, alert, pid] { showStockAlertDialog(alert, pid); });
    column->addWidget(thresholdRow);
    return cardFrame;
}

QWidget *Product::buildStockEvolutionChart(const StockDetails &details)
{
    const bool desktop = isDesktop();
    const QList<StockChartPoint> points = generateStockChartData(*m_state->product(), details);
    if (points.isEmpty())
        return new QWidget;
    auto *block = new QFrame;
    block->setObjectName(QStringLiteral("stockEvolutionChart"));
    block->setStyleSheet(QStringLiteral("QFrame#stockEvolutionChart { background: white; border: 1px solid #EEEEEE; border-radius: 14px; }"));
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(12, 12, 12, 8);
    const double first = points.first().stock, last = points.last().stock;
    const bool up = last - first >= 0;
    auto *header = new QHBoxLayout;
    header->addWidget(iconBadge(QStringLiteral("∿"), AppTheme::primaryColor(), 32));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(label(QStringLiteral("Stock overview"), QStringLiteral("font-weight: bold; font-size: 15px; color: #212121;")));
    auto *evolution = label(evolutionText(first, last) + QStringLiteral(" sur la période"),
                            QStringLiteral("font-size: 13px; font-weight: 600; color: %1;").arg(up ? kRecapGreen.name() : kRecapRed.name()));
    evolution->setObjectName(QStringLiteral("stockEvolutionText"));
    titles->addWidget(evolution);
    header->addLayout(titles, 1);
    column->addLayout(header);
    QStringList days;
    LineChartSeries stock, theory;
    for (const StockChartPoint &p : points) {
        days << p.date;
        stock.values << p.stock;
        theory.values << p.stockTheorique;
    }
    stock.color = QColor::fromRgba(0xFFE91E63);
    stock.width = 3;
    stock.markerSize = desktop ? 6 : 5;
    stock.tooltipSuffix = QStringLiteral("unités");
    theory.color = QColor::fromRgba(0xFF1A237E);
    theory.width = 2.5;
    theory.dashed = true;
    theory.markers = false;
    auto *chart = new LineChart(days, {stock, theory}, desktop ? 280 : 240, AppTheme::primaryColor());
    chart->setObjectName(QStringLiteral("stockChart"));
    column->addWidget(chart);
    return LineChart::withEntrance(block);
}

QWidget *Product::buildServiceSalesSummary()
{
    const bool desktop = isDesktop();
    const ServiceSales s = m_state->getServiceSalesDetails();
    const QColor primary = AppTheme::primaryColor();
    auto *cardFrame = new QFrame;
    cardFrame->setObjectName(QStringLiteral("serviceRecapCard"));
    cardFrame->setStyleSheet(QStringLiteral("QFrame#serviceRecapCard { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2);"
                                            " border-radius: 18px; border: 1px solid %3; }")
                                 .arg(rgba(primary, 0.06), rgba(primary, 0.02), rgba(primary, 0.3)));
    auto *column = new QVBoxLayout(cardFrame);
    const int pad = desktop ? 22 : 16;
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(12);
    auto *header = new QHBoxLayout;
    auto *icon = label(QStringLiteral("▥"), QStringLiteral("background: %1; color: white; border-radius: 10px; font-size: 18px;").arg(brandGradientCss()));
    icon->setFixedSize(36, 36);
    icon->setAlignment(Qt::AlignCenter);
    header->addWidget(icon);
    header->addWidget(label(QStringLiteral("Récapitulatif des ventes"), QStringLiteral("font-weight: bold; font-size: %1px; color: #212121;").arg(desktop ? 19 : 17)), 1);
    column->addLayout(header);
    column->addWidget(buildServiceSalesChart());

    auto *total = new QFrame;
    total->setObjectName(QStringLiteral("serviceTotalBox"));
    total->setStyleSheet(QStringLiteral("QFrame#serviceTotalBox { background: white; border: 1px solid %1; border-radius: 14px; }").arg(primary.name()));
    auto *totalRow = new QHBoxLayout(total);
    totalRow->setContentsMargins(14, 10, 14, 10);
    totalRow->addWidget(label(QStringLiteral("◈  Total des ventes"), QStringLiteral("font-size: 15px; font-weight: 600; color: #212121;")), 1);
    auto *totalValue = label(serviceQty(s.totalVentes), QStringLiteral("background: %1; color: white; font-weight: bold; border-radius: 10px; padding: 4px 12px; font-size: 16px;")
                                                            .arg(brandGradientCss()));
    totalValue->setObjectName(QStringLiteral("serviceTotal"));
    totalRow->addWidget(totalValue);
    column->addWidget(total);
    column->addWidget(buildSummaryRow(QStringLiteral("₣"), primary, desktop, QStringLiteral("Montant total"), m_state->money()(s.montantTotal)));
    column->addWidget(buildSummaryRow(QStringLiteral("◉"), primary, desktop, QStringLiteral("Ventes aujourd'hui"), serviceQty(s.ventesAujourdhui)));
    column->addWidget(buildSummaryRow(QStringLiteral("▦"), primary, desktop, QStringLiteral("Ventes ce mois"), serviceQty(s.ventesCeMois)));
    if (s.premiereVente)
        column->addWidget(buildSummaryRow(QStringLiteral("✓"), kRecapPurple, desktop, QStringLiteral("Première vente"),
                                          s.premiereVente->toString(QStringLiteral("dd/MM/yyyy")), s.premiereVente));
    if (s.derniereVente)
        column->addWidget(buildSummaryRow(QStringLiteral("◷"), kRecapTeal, desktop, QStringLiteral("Dernière vente"),
                                          s.derniereVente->toString(QStringLiteral("dd/MM/yyyy")), s.derniereVente));
    return cardFrame;
}

QWidget *Product::buildServiceSalesChart()
{
    const bool desktop = isDesktop();
    const QColor primary = AppTheme::primaryColor();
    const QList<ServiceChartPoint> points = generateServiceSalesChartData(*m_state->product(), m_state->currentPointDeVenteId());
    auto *block = new QFrame;
    block->setObjectName(QStringLiteral("serviceSalesChart"));
    block->setStyleSheet(QStringLiteral("QFrame#serviceSalesChart { background: white; border: 1px solid #EEEEEE; border-radius: 14px; }"));
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(12, 12, 12, 8);
    const double first = points.isEmpty() ? 0 : points.first().ventes;
    const double last = points.isEmpty() ? 0 : points.last().ventes;
    auto *header = new QHBoxLayout;
    auto *icon = label(QStringLiteral("∿"), QStringLiteral("background: %1; color: white; border-radius: 8px; font-size: 15px;").arg(brandGradientCss()));
    icon->setFixedSize(32, 32);
    icon->setAlignment(Qt::AlignCenter);
    header->addWidget(icon);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(label(QStringLiteral("Évolution des ventes"), QStringLiteral("font-weight: bold; font-size: 15px; color: #212121;")));
    auto *evolution = label(evolutionText(first, last) + QStringLiteral(" sur la période"),
                            QStringLiteral("font-size: 13px; font-weight: 600; color: %1;").arg(last - first >= 0 ? primary.name() : kRecapRed.name()));
    evolution->setObjectName(QStringLiteral("serviceEvolutionText"));
    titles->addWidget(evolution);
    header->addLayout(titles, 1);
    column->addLayout(header);
    QStringList days;
    LineChartSeries sales;
    for (const ServiceChartPoint &p : points) {
        days << p.date;
        sales.values << p.ventes;
    }
    sales.color = primary;
    sales.width = 3;
    sales.markerSize = desktop ? 6 : 5;
    sales.markerBorder = true;
    sales.tooltipSuffix = QStringLiteral("ventes");
    auto *chart = new LineChart(days, {sales}, desktop ? 280 : 240, primary);
    chart->setObjectName(QStringLiteral("serviceChart"));
    column->addWidget(chart);
    return LineChart::withEntrance(block);
}
