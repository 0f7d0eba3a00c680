#include "shop/pages/admin/console/super_admin_activity_report_page.h"

#include "common/app_theme.h"
#include "common/platform_adaptive.h"
#include "ui/card_label.h"
#include "platform/share/share_sheet.h"
#include "shop/pages/admin/console/super_admin_provider.h"
#include "shop/pages/locations/location_widgets.h"
#include "ui/clear_layout.h"
#include "ui/search_debounce.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/tap_frame.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A folded card and the gap under it, at the least.
constexpr int reportFoldedCardHeight = 66 + 12;

QLabel *reportLabel(const QString &text, const QString &css, QWidget *parent, const QString &name = {})
{
    QLabel *label = cardLabel(text, css, parent);
    label->setObjectName(name);
    return label;
}

struct ReportStyle {
    QColor color;
    QString glyph;
};

ReportStyle reportStyleFromStatus(const QString &status)
{
    if (status == SuperAdminActivityReportBuilder::activeStatus)
        return {QColor(0x43, 0xA0, 0x47), QStringLiteral("↗")};
    if (status == SuperAdminActivityReportBuilder::inactiveStatus)
        return {QColor(0xF5, 0x7C, 0x00), QStringLiteral("‖")};
    return {QColor(0xE5, 0x39, 0x35), QStringLiteral("⊘")};
}

ReportStyle reportTypeStyle(const QString &label)
{
    static const QHash<QString, ReportStyle> styles = {
        {QStringLiteral("Boutique"), {QColor(0xFB, 0x8C, 0x00), QStringLiteral("⌂")}},
        {QStringLiteral("Quincaillerie"), {QColor(0x6D, 0x4C, 0x41), QStringLiteral("⚒")}},
        {QStringLiteral("Salon"), {QColor(0xEC, 0x40, 0x7A), QStringLiteral("✂")}},
        {QStringLiteral("Pharmacie"), {QColor(0x00, 0x89, 0x7B), QStringLiteral("✚")}},
        {QStringLiteral("Restaurant"), {QColor(0xE5, 0x39, 0x35), QStringLiteral("☕")}},
        {QStringLiteral("Pressing"), {QColor(0x3F, 0x51, 0xB5), QStringLiteral("♨")}},
    };
    return styles.value(label, {QColor(0x60, 0x7D, 0x8B), QStringLiteral("▤")});
}

struct ReportSegment {
    QString label;
    int count;
    QColor color;
    QString glyph;
};

// A titled card with a bar split by the segments and a legend below.
QFrame *reportDistributionCard(const QString &name, const QString &title, const QString &glyph, int total,
                               const QList<ReportSegment> &segments, QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setObjectName(name);
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background: white; border-radius: 16px; border: 1px solid #EEEEEE; }").arg(name));
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(16, 14, 16, 14);
    v->setSpacing(10);
    v->addWidget(reportLabel(glyph + QStringLiteral("  ") + title,
                             QStringLiteral("font-weight: bold; font-size: 11pt; color: %1;").arg(AppTheme::primaryColor().name()), card));
    auto *bar = new QWidget(card);
    bar->setFixedHeight(12);
    auto *bh = new QHBoxLayout(bar);
    bh->setContentsMargins(0, 0, 0, 0);
    bh->setSpacing(0);
    const QList<ReportSegment> filled = [&] {
        QList<ReportSegment> out;
        for (const ReportSegment &s : segments)
            if (s.count > 0)
                out << s;
        return out;
    }();
    for (int i = 0; i < filled.size(); ++i) {
        auto *part = new QLabel(bar);
        const bool first = i == 0, last = i == filled.size() - 1;
        part->setStyleSheet(QStringLiteral("background: %1; border-top-left-radius: %2px; border-bottom-left-radius: %2px;"
                                           " border-top-right-radius: %3px; border-bottom-right-radius: %3px;")
                                .arg(filled[i].color.name())
                                .arg(first ? 6 : 0)
                                .arg(last ? 6 : 0));
        bh->addWidget(part, filled[i].count);
    }
    v->addWidget(bar);
    auto *legend = new QGridLayout;
    legend->setHorizontalSpacing(18);
    for (int i = 0; i < segments.size(); ++i) {
        const ReportSegment &s = segments[i];
        const QString text = QStringLiteral("<span style='color:%1'>●</span> %2%3 · %4 (%5%)")
                                 .arg(s.color.name(), s.glyph.isEmpty() ? QString() : QStringLiteral("<span style='color:%1'>%2</span> ").arg(s.color.name(), s.glyph),
                                      s.label.toHtmlEscaped())
                                 .arg(s.count)
                                 .arg(SuperAdminActivityReportBuilder::percent(s.count, total));
        auto *item = reportLabel(text, QStringLiteral("color: #424242;"), card, QStringLiteral("legendItem"));
        item->setTextFormat(Qt::RichText);
        legend->addWidget(item, i / 2, i % 2);
    }
    v->addLayout(legend);
    return card;
}

QString reportChipCss(const QColor &color, bool selected)
{
    return selected ? QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %2; border-radius: 14px; padding: 5px 12px; font-weight: bold; }")
                          .arg(QColor(color.red(), color.green(), color.blue(), 40).name(QColor::HexArgb), color.name())
                    : QStringLiteral("QPushButton { background: white; color: #616161; border: 1px solid #E0E0E0; border-radius: 14px; padding: 5px 12px; }");
}

} // namespace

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

SuperAdminActivityReportPage::SuperAdminActivityReportPage(SuperAdminProvider *provider, QWidget *parent)
    : QWidget(parent), m_provider(provider)
{
    setObjectName(QStringLiteral("SuperAdminActivityReportPage"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("QWidget#SuperAdminActivityReportPage { background: #F5F6FA; }"));
    const bool desktop = PlatformAdaptive::isDesktop(this);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto bar = LocationWidgets::appBar(this, QStringLiteral("▤"), QStringLiteral("Rapport d'activité"), desktop ? 17 : 15);
    m_reload = LocationWidgets::appBarAction(QStringLiteral("↻"), QStringLiteral("Actualiser"), QStringLiteral("reportReloadButton"), bar.bar);
    bar.layout->addWidget(m_reload);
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
    auto *cloud = reportLabel(QStringLiteral("☁"), QStringLiteral("background: white; border-radius: 40px; color: #9E9E9E; font-size: 32pt;"), empty);
    cloud->setAlignment(Qt::AlignCenter);
    cloud->setFixedSize(80, 80);
    ev->addWidget(cloud, 0, Qt::AlignHCenter);
    ev->addWidget(reportLabel(QStringLiteral("Données indisponibles"), QStringLiteral("font-weight: bold; font-size: 14pt;"), empty), 0, Qt::AlignHCenter);
    ev->addWidget(reportLabel(QStringLiteral("Chargez les statistiques plateforme pour afficher le rapport."), QStringLiteral("color: #757575;"), empty), 0,
                  Qt::AlignHCenter);
    m_loadButton = new QPushButton(QStringLiteral("↻ Charger les données"), empty);
    m_loadButton->setObjectName(QStringLiteral("reportLoadButton"));
    m_loadButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 10px; padding: 10px 18px; }"
                                               "QPushButton:disabled { background: #BDBDBD; }")
                                    .arg(AppTheme::primaryColor().name()));
    connect(m_loadButton, &QPushButton::clicked, this, [this] {
        if (m_provider)
            m_provider->loadStats();
    });
    ev->addWidget(m_loadButton, 0, Qt::AlignHCenter);
    ev->addStretch(2);
    m_stack->addWidget(empty);

    // The report.
    m_scroll = new QScrollArea(m_stack);
    m_scroll->setObjectName(QStringLiteral("reportScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("reportContent"));
    content->setStyleSheet(QStringLiteral("QWidget#reportContent { background: #F5F6FA; }"));
    auto *cv = new QVBoxLayout(content);
    const int side = int(PlatformAdaptive::horizontalPadding(this));
    cv->setContentsMargins(side, 16, side, 16);
    cv->setSpacing(16);
    m_summary = new QWidget(content);
    m_summaryLayout = new QVBoxLayout(m_summary);
    m_summaryLayout->setContentsMargins(0, 0, 0, 0);
    m_summaryLayout->setSpacing(16);
    cv->addWidget(m_summary);

    auto *filters = new QFrame(content);
    filters->setObjectName(QStringLiteral("reportFilters"));
    filters->setStyleSheet(QStringLiteral("QFrame#reportFilters { background: white; border-radius: 16px; }"));
    auto *fv = new QVBoxLayout(filters);
    fv->setContentsMargins(14, 14, 14, 14);
    m_search = new QLineEdit(filters);
    m_search->setObjectName(QStringLiteral("reportSearchField"));
    m_search->setPlaceholderText(QStringLiteral("Rechercher une boutique, téléphone, type…"));
    m_search->addAction(new QAction(QStringLiteral("⌕"), m_search), QLineEdit::LeadingPosition);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #E0E0E0; border-radius: 10px; padding: 8px; background: #FAFAFA; }"));
    m_clear = new QToolButton(m_search);
    m_clear->setObjectName(QStringLiteral("reportSearchClear"));
    m_clear->setText(QStringLiteral("✕"));
    m_clear->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: #757575; }"));
    auto *clearRow = new QHBoxLayout(m_search);
    clearRow->setContentsMargins(0, 0, 8, 0);
    clearRow->addStretch(1);
    clearRow->addWidget(m_clear);
    fv->addWidget(m_search);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) { m_clear->setVisible(!text.isEmpty()); });
    SearchDebounce::attach(m_search, this, [this] {
        m_query = m_search->text().trimmed();
        refreshList();
    });
    connect(m_clear, &QToolButton::clicked, this, [this] { m_search->clear(); });
    auto *chipRow = new QHBoxLayout;
    chipRow->addWidget(reportLabel(QStringLiteral("Activité"), QStringLiteral("color: #757575; font-weight: 600;"), filters));
    const struct {
        ActivityFilter filter;
        QString text;
        QString name;
    } chips[] = {{ActivityFilter::all, QStringLiteral("Toutes"), QStringLiteral("filterAll")},
                 {ActivityFilter::active, QStringLiteral("Actives"), QStringLiteral("filterActive")},
                 {ActivityFilter::inactive, QStringLiteral("Inactives"), QStringLiteral("filterInactive")},
                 {ActivityFilter::neverSold, QStringLiteral("Sans vente"), QStringLiteral("filterNeverSold")}};
    for (const auto &chip : chips) {
        auto *button = new QPushButton(chip.text, filters);
        button->setObjectName(chip.name);
        button->setCursor(Qt::PointingHandCursor);
        const ActivityFilter f = chip.filter;
        connect(button, &QPushButton::clicked, this, [this, f] { setFilter(f); });
        chipRow->addWidget(button);
        m_chips << button;
    }
    chipRow->addStretch(1);
    fv->addLayout(chipRow);
    m_reset = new QPushButton(QStringLiteral("⊘ Réinitialiser les filtres"), filters);
    m_reset->setObjectName(QStringLiteral("resetFilters"));
    m_reset->setFlat(true);
    m_reset->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent; }").arg(AppTheme::primaryColor().name()));
    connect(m_reset, &QPushButton::clicked, this, [this] {
        m_filter = ActivityFilter::all;
        m_search->clear();
        m_query.clear();
        refreshList();
    });
    fv->addWidget(m_reset, 0, Qt::AlignRight);
    cv->addWidget(filters);

    auto *heading = new QHBoxLayout;
    heading->addWidget(reportLabel(QStringLiteral("Boutiques"), QStringLiteral("font-weight: bold; font-size: 13pt;"), content));
    m_pill = reportLabel(QString(), QStringLiteral("background: #E3F2FD; color: #1565C0; border-radius: 10px; padding: 2px 10px; font-weight: bold;"),
                         content, QStringLiteral("reportCountPill"));
    heading->addWidget(m_pill);
    heading->addStretch(1);
    cv->addLayout(heading);
    m_noMatch = reportLabel(QStringLiteral("⌕ Aucune boutique ne correspond aux filtres."),
                            QStringLiteral("background: white; border-radius: 12px; padding: 24px; color: #757575;"), content,
                            QStringLiteral("reportNoMatch"));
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
    m_scroll->viewport()->installEventFilter(this);
    m_stack->addWidget(m_scroll);
    v->addWidget(m_stack, 1);

    // The download bar.
    auto *download = new QFrame(this);
    download->setObjectName(QStringLiteral("downloadBar"));
    download->setStyleSheet(QStringLiteral("QFrame#downloadBar { background: white; border-top: 1px solid #EEEEEE; }"));
    auto *dv = new QVBoxLayout(download);
    dv->setContentsMargins(side, 10, side, 12);
    dv->addWidget(reportLabel(QStringLiteral("Export Excel complet de toutes les boutiques"), QStringLiteral("color: #757575; font-size: 8pt;"), download));
    m_download = new QPushButton(download);
    m_download->setObjectName(QStringLiteral("downloadReportButton"));
    m_download->setCursor(Qt::PointingHandCursor);
    m_download->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 12px; padding: 12px; font-weight: bold; }"
                                             "QPushButton:disabled { background: #9E9E9E; }")
                                  .arg(AppTheme::primaryColor().name()));
    connect(m_download, &QPushButton::clicked, this, &SuperAdminActivityReportPage::downloadReport);
    dv->addWidget(m_download);
    v->addWidget(download);

    if (m_provider)
        connect(m_provider, &SuperAdminProvider::stateChanged, this, &SuperAdminActivityReportPage::redraw);
    redraw();
}

void SuperAdminActivityReportPage::setFilter(ActivityFilter filter)
{
    m_filter = filter;
    refreshList();
}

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
        if (!q.isEmpty() && !row.nom.toLower().contains(q) && !row.telephone.contains(q) && !row.typeLabel.toLower().contains(q) &&
            !row.adresse.toLower().contains(q))
            continue;
        out << row;
    }
    return out;
}

void SuperAdminActivityReportPage::redraw()
{
    m_report = m_provider ? m_provider->buildActivityReport() : std::nullopt;
    refreshFlags();
    if (!m_report) {
        m_stack->setCurrentIndex(0);
        return;
    }
    m_stack->setCurrentIndex(1);
    const SuperAdminActivityReport &r = *m_report;
    const bool desktop = PlatformAdaptive::isDesktop(this);
    clearLayout(m_summaryLayout);
    const SuperAdminState &state = m_provider->state();
    if (state.statsFromCache) {
        auto *banner = reportLabel(QStringLiteral("☁  ") + (state.isRefreshing ? QStringLiteral("Données en cache — actualisation en cours…")
                                                                               : QStringLiteral("Données en cache — connexion serveur indisponible")),
                                   QStringLiteral("background: #FFF3E0; color: #E65100; border: 1px solid #FFB74D; border-radius: 10px; padding: 10px;"),
                                   m_summary, QStringLiteral("reportCacheBanner"));
        m_summaryLayout->addWidget(banner);
    }
    auto *hero = new QFrame(m_summary);
    hero->setObjectName(QStringLiteral("reportHero"));
    const QGradientStops stops = AppTheme::primaryGradient().stops();
    hero->setStyleSheet(QStringLiteral("QFrame#reportHero { border-radius: 18px; background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2); }")
                            .arg(stops.isEmpty() ? QStringLiteral("#003FA2") : stops.first().second.name(),
                                 stops.isEmpty() ? QStringLiteral("#5396FC") : stops.last().second.name()));
    auto *hv = new QHBoxLayout(hero);
    const int inner = desktop ? 24 : 16;
    hv->setContentsMargins(inner, inner, inner, inner);
    auto *hc = new QVBoxLayout;
    hc->addWidget(reportLabel(QStringLiteral("▤  Plateforme Tevo"), QStringLiteral("color: rgba(255,255,255,0.85);"), hero));
    hc->addWidget(reportLabel(QString::number(r.totalShops) + QStringLiteral(" boutiques"),
                              QStringLiteral("color: white; font-weight: bold; font-size: %1pt;").arg(desktop ? 22 : 18), hero, QStringLiteral("heroShops")));
    hc->addWidget(reportLabel(QStringLiteral("☻ %1 utilisateurs").arg(r.totalUsers),
                              QStringLiteral("color: white; background: rgba(255,255,255,0.18); border-radius: 10px; padding: 3px 10px;"), hero,
                              QStringLiteral("heroUsers")),
                  0, Qt::AlignLeft);
    hc->addWidget(reportLabel(QStringLiteral("Snapshot du ") + r.generatedAt.toString(QStringLiteral("dd/MM/yyyy 'à' HH:mm")),
                              QStringLiteral("color: rgba(255,255,255,0.8); font-size: 8pt;"), hero, QStringLiteral("heroSnapshot")));
    hv->addLayout(hc, 1);
    auto *box = reportLabel(QStringLiteral("<div align='center'><b style='font-size:%1pt'>%2%</b><br>actives</div>")
                                .arg(desktop ? 20 : 16)
                                .arg(SuperAdminActivityReportBuilder::percent(r.activeShops, r.totalShops)),
                            QStringLiteral("color: white; background: rgba(255,255,255,0.18); border-radius: 14px; padding: 10px 16px;"), hero,
                            QStringLiteral("heroActive"));
    box->setTextFormat(Qt::RichText);
    hv->addWidget(box, 0, Qt::AlignVCenter);
    m_summaryLayout->addWidget(hero);
    if (r.totalShops > 0) {
        m_summaryLayout->addWidget(reportDistributionCard(
            QStringLiteral("activityDistribution"), QStringLiteral("Répartition de l'activité"), QStringLiteral("◔"), r.totalShops,
            {{QStringLiteral("Actives"), r.activeShops, QColor(0x4C, 0xAF, 0x50), QString()},
             {QStringLiteral("Inactives"), r.inactiveShops, QColor(0xFB, 0x8C, 0x00), QString()},
             {QStringLiteral("Sans vente"), r.neverSoldShops, QColor(0xF4, 0x43, 0x36), QString()}},
            m_summary));
        if (!r.typeSegments.isEmpty()) {
            QList<ReportSegment> segments;
            for (const SuperAdminTypeSegment &s : r.typeSegments) {
                const ReportStyle style = reportTypeStyle(s.label);
                segments << ReportSegment{s.label, s.count, style.color, style.glyph};
            }
            m_summaryLayout->addWidget(reportDistributionCard(QStringLiteral("typeDistribution"), QStringLiteral("Répartition par type de boutique"),
                                                              QStringLiteral("▦"), r.totalShops, segments, m_summary));
        }
    }
    refreshList();
}

void SuperAdminActivityReportPage::refreshFlags()
{
    const bool busy = m_provider && (m_provider->state().isLoading || m_provider->state().isRefreshing);
    m_reload->setEnabled(!busy);
    m_reload->setText(m_provider && m_provider->state().isRefreshing ? QStringLiteral("◌") : QStringLiteral("↻"));
    m_loadButton->setEnabled(!(m_provider && m_provider->state().isLoading));
    const bool exporting = m_provider && m_provider->isExporting();
    m_download->setEnabled(!exporting);
    m_download->setText(exporting ? QStringLiteral("◌ Génération en cours…") : QStringLiteral("⇩ Télécharger le rapport (.xlsx)"));
}

void SuperAdminActivityReportPage::refreshList()
{
    for (int i = 0; i < m_chips.size(); ++i) {
        const auto f = ActivityFilter(i);
        const QColor color = f == ActivityFilter::active     ? QColor(0x43, 0xA0, 0x47)
                             : f == ActivityFilter::inactive  ? QColor(0xF5, 0x7C, 0x00)
                             : f == ActivityFilter::neverSold ? QColor(0xE5, 0x39, 0x35)
                                                              : AppTheme::primaryColor();
        const bool selected = f == m_filter;
        const QString base = m_chips[i]->text().startsWith(QStringLiteral("✓ ")) ? m_chips[i]->text().mid(2) : m_chips[i]->text();
        m_chips[i]->setText(selected ? QStringLiteral("✓ ") + base : base);
        m_chips[i]->setStyleSheet(reportChipCss(color, selected));
    }
    m_clear->setVisible(!m_search->text().isEmpty());
    m_reset->setVisible(m_filter != ActivityFilter::all || !m_search->text().isEmpty());
    m_shown = filteredRows();
    m_pill->setText(QStringLiteral("%1 / %2").arg(m_shown.size()).arg(m_report ? m_report->rows.size() : 0));
    m_noMatch->setVisible(m_shown.isEmpty());
    clearLayout(m_cardsLayout);
    m_built = 0;
    appendCards(cardsForView());
}

int SuperAdminActivityReportPage::cardsForView() const
{
    const bool desktop = PlatformAdaptive::isDesktop(this);
    const int columns = desktop ? std::max(1, (m_scroll->viewport()->width() - 60 + 12) / (420 + 12)) : 1;
    const int rows = m_scroll->viewport()->height() / reportFoldedCardHeight + 2;
    return columns * rows;
}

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
    return QWidget::eventFilter(watched, event);
}

void SuperAdminActivityReportPage::appendCards(int count)
{
    const bool desktop = PlatformAdaptive::isDesktop(this);
    const int columns = desktop ? std::max(1, (m_scroll->viewport()->width() - 60 + 12) / (420 + 12)) : 1;
    const int end = std::min<int>(int(m_shown.size()), m_built + count);
    for (; m_built < end; ++m_built) {
        const SuperAdminActivityRow &row = m_shown[m_built];
        const ReportStyle style = reportStyleFromStatus(row.activityStatus);
        auto *card = new QFrame(m_cards);
        card->setObjectName(QStringLiteral("reportShopCard"));
        card->setStyleSheet(QStringLiteral("QFrame#reportShopCard { background: white; border-radius: 14px; border: 1px solid #EEEEEE; }"));
        if (desktop)
            card->setMaximumWidth(420);
        auto *v = new QVBoxLayout(card);
        v->setContentsMargins(14, 12, 14, 12);
        auto *details = new QWidget(card);
        details->setObjectName(QStringLiteral("reportShopDetails"));
        // A tap on the head unfolds the details, a second one folds them.
        auto *head = new TapFrame([details] { details->setVisible(!details->isVisible()); }, card);
        head->setObjectName(QStringLiteral("reportShopToggle"));
        head->setCursor(Qt::PointingHandCursor);
        auto *h = new QHBoxLayout(head);
        h->setContentsMargins(0, 0, 0, 0);
        auto *icon = reportLabel(style.glyph, QStringLiteral("color: %1; background: %2; border-radius: 10px; font-size: 15pt;")
                                                  .arg(style.color.name(), QColor(style.color.red(), style.color.green(), style.color.blue(), 35).name(QColor::HexArgb)),
                                 head);
        icon->setAlignment(Qt::AlignCenter);
        icon->setFixedSize(40, 40);
        h->addWidget(icon);
        auto *col = new QVBoxLayout;
        auto *name = reportLabel(row.nom, QStringLiteral("font-weight: bold;"), head, QStringLiteral("reportShopName"));
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        col->addWidget(name);
        col->addWidget(reportLabel(style.glyph + u' ' + row.activityStatus,
                                   QStringLiteral("color: %1; font-size: 8pt; font-weight: 600;").arg(style.color.name()), head,
                                   QStringLiteral("reportShopStatus")),
                       0, Qt::AlignLeft);
        h->addLayout(col, 1);
        v->addWidget(head);
        auto *dv = new QVBoxLayout(details);
        dv->setContentsMargins(0, 6, 0, 0);
        auto detail = [&](const QString &glyph, const QString &caption, const QString &value) {
            QLabel *line = reportLabel(QStringLiteral("%1 <span style='color:#9E9E9E; font-size:8pt'>%2</span>  %3")
                                           .arg(glyph, caption, value.toHtmlEscaped()),
                                       QStringLiteral("color: #424242;"), details, QStringLiteral("reportDetailRow"));
            line->setTextFormat(Qt::RichText);
            dv->addWidget(line);
        };
        detail(QStringLiteral("▦"), QStringLiteral("Type"), row.typeLabel);
        if (!row.telephone.isEmpty())
            detail(QStringLiteral("☎"), QStringLiteral("Téléphone"), row.telephone);
        if (!row.adresse.isEmpty())
            detail(QStringLiteral("◎"), QStringLiteral("Adresse"), row.adresse);
        detail(QStringLiteral("☻"), QStringLiteral("Utilisateurs"), QString::number(row.usersCount));
        detail(QStringLiteral("▣"), QStringLiteral("Dernière vente"), row.lastVenteLabel);
        if (!row.creation.isEmpty())
            detail(QStringLiteral("✦"), QStringLiteral("Création"), row.creation);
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

void SuperAdminActivityReportPage::showSnack(const QString &text, int kind)
{
    showSnackBar(this, text, SnackBar::Kind(kind));
}

void SuperAdminActivityReportPage::downloadReport()
{
    if (!m_provider || !m_provider->state().stats) {
        showSnack(QStringLiteral("Aucune donnée disponible pour générer le rapport."), int(SnackBar::Kind::Warning));
        return;
    }
    QPointer<SuperAdminActivityReportPage> self(this);
    const std::optional<QString> path = m_provider->saveActivityReportFile();
    if (!self || !StillShown::isShown(this))
        return;
    if (!path) {
        showSnack(QStringLiteral("Échec de la génération du rapport."), int(SnackBar::Kind::Error));
        return;
    }
    const ShareSheet::Result shared = ShareSheet::instance().shareFile(*path, QString(), QStringLiteral("Rapport d'activité Tevo"));
    if (!self || !StillShown::isShown(this))
        return;
    if (!shared.ok) {
        showSnack(QStringLiteral("Échec de la génération du rapport."), int(SnackBar::Kind::Error));
        return;
    }
    showSnack(QStringLiteral("Rapport d'activité généré avec succès."), int(SnackBar::Kind::Success));
}
