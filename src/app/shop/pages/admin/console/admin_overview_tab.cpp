#include "shop/pages/admin/console/admin_overview_tab.h"

#include "common/app_theme.h"
#include "common/line_chart.h"
#include "common/platform_adaptive.h"
#include "ui/card_label.h"
#include "platform/log.h"
#include "shop/pages/admin/console/admin_console_rules.h"
#include "ui/clear_layout.h"
#include "ui/tap_frame.h"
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

QLabel *overviewLabel(const QString &text, const QString &css, QWidget *parent, const QString &name = {})
{
    QLabel *label = cardLabel(text, css, parent);
    label->setObjectName(name);
    return label;
}

QScrollArea *overviewPage(QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    return scroll;
}

// A white chart card: a gradient icon badge, the title and a subtitle line.
QFrame *overviewCard(const QString &name, const QString &glyph, const QString &from, const QString &to, const QString &title,
                     QLabel *subtitle, QVBoxLayout *&body, QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setObjectName(name);
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background: white; border: 1px solid #EEEEEE; border-radius: 16px; }").arg(name));
    body = new QVBoxLayout(card);
    body->setContentsMargins(16, 16, 16, 16);
    body->setSpacing(10);
    auto *head = new QHBoxLayout;
    auto *badge = overviewLabel(glyph, QStringLiteral("color: white; font-size: 16pt; border-radius: 10px;"
                                                      " background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2);")
                                           .arg(from, to),
                                card);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(42, 42);
    head->addWidget(badge);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(overviewLabel(title, QStringLiteral("font-weight: bold; font-size: 12pt; color: #212121;"), card));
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
    for (QAbstractSeries *series : chart->chart()->series()) {
        if (auto *bars = qobject_cast<QBarSeries *>(series)) {
            bars->setLabelsVisible(true);
            bars->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
            bars->setLabelsFormat(QStringLiteral("@value"));
            for (QBarSet *set : bars->barSets())
                set->setLabelColor(QColor(0x42, 0x42, 0x42));
        }
    }
}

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

AdminOverviewTab::AdminOverviewTab(OpenShop openShop, QWidget *parent) : QWidget(parent), m_openShop(std::move(openShop))
{
    setObjectName(QStringLiteral("adminOverviewTab"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("overviewStrip"));
    strip->setStyleSheet(QStringLiteral("QWidget#overviewStrip { background: white; }"));
    strip->setAttribute(Qt::WA_StyledBackground, true);
    auto *sv = new QHBoxLayout(strip);
    sv->setContentsMargins(12, 0, 12, 0);
    m_tabs = new QTabBar(strip);
    m_tabs->setObjectName(QStringLiteral("overviewTabs"));
    m_tabs->setDrawBase(false);
    m_tabs->setExpanding(false);
    m_tabs->setUsesScrollButtons(false);
    m_tabs->setElideMode(Qt::ElideNone);
    m_tabs->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 10px 16px; color: #757575; background: transparent; border: none; }"
                                         "QTabBar::tab:selected { color: %1; border-bottom: 3px solid %1; font-weight: bold; }")
                              .arg(AppTheme::primaryColor().name()));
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
        m_pages->setCurrentWidget(m_primary && index == 0 ? static_cast<QWidget *>(m_chartsPage) : m_inactivityPage);
    });
    setPrimary(false);
}

void AdminOverviewTab::setPrimary(bool primary)
{
    const bool changed = primary != m_primary || m_tabs->count() == 0;
    m_primary = primary;
    if (!changed)
        return;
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

QStringList AdminOverviewTab::subTabLabels() const
{
    QStringList out;
    for (int i = 0; i < m_tabs->count(); ++i)
        out << m_tabs->tabText(i).mid(2);
    return out;
}

void AdminOverviewTab::setCurrentSubTab(int index) { m_tabs->setCurrentIndex(index); }

void AdminOverviewTab::setStats(const Json *stats)
{
    m_stats = stats;
    m_logged = false;
    redraw();
}

void AdminOverviewTab::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    redraw();
}

void AdminOverviewTab::redraw(const QDateTime &now)
{
    auto page = [](QScrollArea *scroll, bool fill) {
        auto *body = new QWidget;
        body->setObjectName(QStringLiteral("overviewPageBody"));
        body->setStyleSheet(QStringLiteral("QWidget#overviewPageBody { background: #F5F6FA; }"));
        auto *layout = new QVBoxLayout(body);
        const int pad = int(PlatformAdaptive::horizontalPadding(scroll));
        layout->setContentsMargins(pad, pad, pad, pad);
        layout->setSpacing(20);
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
    if (!m_logged && m_stats) {
        m_logged = true;
        logInactivitySummary(now);
    }
}

void AdminOverviewTab::drawCharts(QVBoxLayout *into)
{
    using namespace AdminConsoleRules;
    const Json stats = Json(); // placeholder for absent statistics
    const Json &s = m_stats ? *m_stats : stats;
    const bool desktop = PlatformAdaptive::isDesktop(this);
    QWidget *parent = into->parentWidget();

    // New shops per month.
    const QList<ChartData> months = newShopsPerMonth(s, QDate::currentDate());
    const Change change = changeOverPeriod(months);
    auto *changeLabel = overviewLabel(change.text + QStringLiteral(" sur 12 mois"),
                                      QStringLiteral("font-weight: 600; color: %1;").arg(change.rising ? QStringLiteral("#2E7D32") : QStringLiteral("#C62828")),
                                      nullptr, QStringLiteral("newShopsChange"));
    QVBoxLayout *body = nullptr;
    QFrame *card = overviewCard(QStringLiteral("newShopsCard"), QStringLiteral("⌂"), QStringLiteral("#FF9800"), QStringLiteral("#F57C00"),
                                QStringLiteral("Nouvelles boutiques"), changeLabel, body, parent);
    auto *column = new ColumnChart(overviewLabels(months), overviewValues(months), desktop ? 300 : 240, QColor(0xFB, 0x8C, 0x00),
                                   QColor(0xFF, 0xB7, 0x4D), QColor(0xFB, 0x8C, 0x00), QString(), 800, card);
    column->setObjectName(QStringLiteral("newShopsChart"));
    overviewShowColumnValues(column);
    body->addWidget(column);
    into->addWidget(LineChart::withEntrance(card, 800));

    // Distribution of users and shops.
    const QList<ChartData> totals = platformTotals(s);
    QList<PieChartSlice> slices;
    for (const ChartData &p : totals) {
        if (p.value > 0)
            slices.append({p.label, double(p.value), p.color});
    }
    card = overviewCard(QStringLiteral("distributionCard"), QStringLiteral("◔"), QStringLiteral("#8E24AA"), QStringLiteral("#5E35B1"),
                        QStringLiteral("Répartition globale"),
                        overviewLabel(QStringLiteral("Vue d'ensemble"), QStringLiteral("color: #757575;"), nullptr), body, parent);
    if (slices.isEmpty()) {
        body->addWidget(overviewLabel(QStringLiteral("◔"), QStringLiteral("color: #BDBDBD; font-size: 30pt;"), card), 0, Qt::AlignHCenter);
        body->addWidget(overviewLabel(QStringLiteral("Aucune donnée disponible"), QStringLiteral("color: #757575;"), card,
                                      QStringLiteral("distributionEmpty")),
                        0, Qt::AlignHCenter);
    } else {
        auto *pie = new PieChart(slices, desktop ? 300 : 250, QColor(0x5E, 0x35, 0xB1), QString(), 1000, card);
        pie->setObjectName(QStringLiteral("distributionChart"));
        body->addWidget(pie);
    }
    into->addWidget(LineChart::withEntrance(card, 800));

    // Both figures side by side, each column in its own colour.
    const QLinearGradient brand = AppTheme::primaryGradient();
    const QGradientStops stops = brand.stops();
    card = overviewCard(QStringLiteral("comparisonCard"), QStringLiteral("▥"), stops.isEmpty() ? QStringLiteral("#003FA2") : stops.first().second.name(),
                        stops.isEmpty() ? QStringLiteral("#5396FC") : stops.last().second.name(),
                        QStringLiteral("Comparaison des statistiques"),
                        overviewLabel(QStringLiteral("Vue comparative"), QStringLiteral("color: #757575;"), nullptr), body, parent);
    auto *compare = new ColumnChart(overviewLabels(totals), overviewValues(totals), desktop ? 280 : 230, totals[0].color, totals[0].color,
                                    QColor(0x42, 0x42, 0x42), QString(), 800, card);
    compare->setObjectName(QStringLiteral("comparisonChart"));
    overviewShowColumnValues(compare);
    for (QAbstractSeries *series : compare->chart()->series()) {
        if (auto *bars = qobject_cast<QBarSeries *>(series); bars && !bars->barSets().isEmpty()) {
            QBarSet *set = bars->barSets().first();
            set->setBrush(totals[0].color);
            set->setSelectedColor(totals[1].color);
            set->selectBar(1);
        }
    }
    body->addWidget(compare);
    into->addWidget(LineChart::withEntrance(card, 800));

    // Quick figures.
    auto *quick = new QFrame(parent);
    quick->setObjectName(QStringLiteral("quickStatsCard"));
    quick->setStyleSheet(QStringLiteral("QFrame#quickStatsCard { background: white; border: 1px solid #EEEEEE; border-radius: 16px; }"));
    auto *qv = new QVBoxLayout(quick);
    qv->setContentsMargins(16, 16, 16, 16);
    qv->addWidget(overviewLabel(QStringLiteral("✦ Statistiques Rapides"), QStringLiteral("font-weight: bold; font-size: 12pt;"), quick));
    auto *tile = new QFrame(quick);
    tile->setObjectName(QStringLiteral("quickStatTile"));
    tile->setStyleSheet(QStringLiteral("QFrame#quickStatTile { background: rgba(255,152,0,0.1); border-radius: 12px; }"));
    auto *tv = new QVBoxLayout(tile);
    tv->setAlignment(Qt::AlignCenter);
    tv->addWidget(overviewLabel(QStringLiteral("⌂"), QStringLiteral("color: #FF9800; font-size: 18pt;"), tile), 0, Qt::AlignHCenter);
    tv->addWidget(overviewLabel(QString::number(shopsOf(s).size()),
                                QStringLiteral("color: #FF9800; font-weight: bold; font-size: %1pt;").arg(desktop ? 20 : 16), tile,
                                QStringLiteral("quickStatValue")),
                  0, Qt::AlignHCenter);
    tv->addWidget(overviewLabel(QStringLiteral("Boutiques actives"), QStringLiteral("color: #757575; font-size: 8pt;"), tile), 0, Qt::AlignHCenter);
    qv->addWidget(tile);
    into->addWidget(quick);
}

void AdminOverviewTab::drawInactivity(QVBoxLayout *into, const QDateTime &now)
{
    using namespace AdminConsoleRules;
    if (!m_stats)
        return;
    auto entries = std::make_shared<std::vector<InactivityEntry>>(inactiveShops(*m_stats, now));
    if (entries->empty()) {
        into->addStretch(1);
        return;
    }
    QWidget *parent = into->parentWidget();
    auto *panel = new QFrame(parent);
    panel->setObjectName(QStringLiteral("inactivityPanel"));
    panel->setStyleSheet(QStringLiteral("QFrame#inactivityPanel { border: 2px solid #EF5350; border-radius: 16px;"
                                        " background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #FFEBEE, stop:1 #FFF5F5); }"));
    auto *pv = new QVBoxLayout(panel);
    pv->setContentsMargins(16, 16, 16, 16);
    pv->setSpacing(10);
    auto *head = new QHBoxLayout;
    head->addWidget(overviewLabel(QStringLiteral("⌂"), QStringLiteral("color: #C62828; font-size: 18pt;"), panel));
    auto *title = overviewLabel(QStringLiteral("Boutiques sans vente depuis plus de 48 heures"),
                                QStringLiteral("color: #B71C1C; font-weight: bold; font-size: 12pt;"), panel, QStringLiteral("inactivityTitle"));
    title->setWordWrap(true);
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 8);
    head->addWidget(title, 1);
    head->addWidget(overviewLabel(QString::number(entries->size()),
                                  QStringLiteral("color: white; background: #E53935; border-radius: 10px; padding: 2px 10px; font-weight: bold;"),
                                  panel, QStringLiteral("inactivityCount")));
    pv->addLayout(head);
    // Thousands of silent shops stay cheap: only the rows in view exist.
    auto *grid = new VirtualCardGrid(
        [this, entries](int index, QWidget *parent) -> QWidget * {
            const InactivityEntry &entry = (*entries)[size_t(index)];
            const Json *shop = entry.shop;
            auto *row = new TapFrame([this, shop] { m_openShop(*shop); }, parent);
            row->setObjectName(QStringLiteral("inactivityRow"));
            row->setCursor(Qt::PointingHandCursor);
            row->setStyleSheet(QStringLiteral("TapFrame#inactivityRow { background: white; border: 1px solid #FFCDD2; border-radius: 12px; }"));
            auto *h = new QHBoxLayout(row);
            h->setContentsMargins(12, 8, 12, 8);
            h->addWidget(overviewLabel(QStringLiteral("⌂"), QStringLiteral("color: #E53935; font-size: 16pt;"), row));
            auto *col = new QVBoxLayout;
            col->setSpacing(2);
            auto *name = overviewLabel(JsonText::textOf(*shop, "nom", QStringLiteral("Sans nom")), QStringLiteral("font-weight: bold;"), row,
                                       QStringLiteral("inactivityName"));
            name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            col->addWidget(name);
            col->addWidget(overviewLabel(silenceText(entry), QStringLiteral("color: #C62828;"), row, QStringLiteral("inactivitySilence")));
            col->addWidget(overviewLabel((entry.lastSaleDate ? QStringLiteral("▣ ") : QStringLiteral("ℹ ")) + lastSaleLine(entry),
                                         entry.lastSaleDate ? QStringLiteral("color: #616161; font-size: 8pt;")
                                                            : QStringLiteral("color: #9E9E9E; font-size: 8pt; font-style: italic;"),
                                         row, QStringLiteral("inactivityDate")));
            h->addLayout(col, 1);
            h->addWidget(overviewLabel(QStringLiteral("›"), QStringLiteral("color: #E53935; font-size: 18pt;"), row));
            return row;
        },
        panel);
    grid->setObjectName(QStringLiteral("inactivityList"));
    grid->setFrameShape(QFrame::NoFrame);
    grid->setStyleSheet(QStringLiteral("QAbstractScrollArea { background: transparent; }"));
    grid->viewport()->setAutoFillBackground(false);
    grid->setShape(1, 8, 1.0, 78, 0);
    grid->setCount(int(entries->size()));
    // A short list takes its own height; a long one the page's, and scrolls.
    const bool fits = entries->size() <= 7;
    if (fits)
        grid->setFixedHeight(int(entries->size()) * 86);
    else
        grid->setMinimumHeight(7 * 86);
    pv->addWidget(grid, 1);
    into->addWidget(panel, fits ? 0 : 1);
    if (fits)
        into->addStretch(1);
}

void AdminOverviewTab::logInactivitySummary(const QDateTime &now)
{
    const auto entries = AdminConsoleRules::inactiveShops(*m_stats, now);
    Log::write(QStringLiteral("🔍 [Inactivité] Début de la détection des boutiques sans ventes"));
    Log::write(QStringLiteral("   Nombre total de boutiques: ") + QString::number(AdminConsoleRules::shopEntryCount(*m_stats)));
    Log::write(QStringLiteral("   Seuil (48h avant): ") + now.addSecs(-172800).toString(Qt::ISODate));
    Log::write(QStringLiteral("   Maintenant: ") + now.toString(Qt::ISODate));
    Log::write(QStringLiteral("📊 [Inactivité] Résultat final: %1 boutiques sans ventes depuis 48h").arg(entries.size()));
    if (entries.empty())
        Log::write(QStringLiteral("   ℹ️ Aucune boutique à afficher"));
}
