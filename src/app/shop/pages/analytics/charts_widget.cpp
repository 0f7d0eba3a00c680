#include "shop/pages/analytics/charts_widget.h"

#include "common/app_theme.h"
#include "common/line_chart.h"
#include "common/platform_adaptive.h"
#include "shop/pages/analytics/analytics_cards.h"

#include <QLabel>
#include <QVBoxLayout>

ChartsWidget::ChartsWidget(const QList<AnalyticsProvider::DayAmount> &dailyData,
                           const QList<AnalyticsProvider::ModeAmount> &paymentModeData, int vente, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("chartsWidget"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 0, 16, 0);
    column->setSpacing(20);
    const bool sales = vente == AnalyticsProvider::Ventes;
    const QColor shade600 = sales ? AnalyticsColors::green600 : AnalyticsColors::red600;
    const QColor shade400 = sales ? AnalyticsColors::green400 : AnalyticsColors::red400;
    const bool desktop = PlatformAdaptive::isDesktop(parent ? parent : this);

    if (dailyData.isEmpty() && paymentModeData.isEmpty()) {
        auto *empty = new QFrame;
        empty->setObjectName(QStringLiteral("chartsEmpty"));
        empty->setStyleSheet(QStringLiteral("QFrame#chartsEmpty { background: white; border-radius: 16px; }"));
        auto *v = new QVBoxLayout(empty);
        v->setContentsMargins(24, 32, 24, 32);
        auto *icon = new QLabel(QStringLiteral("▥"));
        icon->setAlignment(Qt::AlignCenter);
        icon->setStyleSheet(QStringLiteral("font-size: 40px; color: %1;").arg(shade600.name()));
        auto *title = new QLabel(QStringLiteral("Aucune donnée pour les graphiques"));
        title->setAlignment(Qt::AlignCenter);
        title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold;"));
        auto *sub = new QLabel(QStringLiteral("Les graphiques apparaîtront ici une fois que vous aurez des transactions"));
        sub->setAlignment(Qt::AlignCenter);
        sub->setWordWrap(true);
        sub->setStyleSheet(QStringLiteral("color: #757575;"));
        v->addWidget(icon);
        v->addWidget(title);
        v->addWidget(sub);
        column->addWidget(empty);
        return;
    }
    if (!dailyData.isEmpty()) {
        QStringList days;
        QList<double> amounts;
        for (const auto &d : dailyData) {
            days << d.day;
            amounts << double(d.amount);
        }
        auto *chart = new ColumnChart(days, amounts, desktop ? 280 : 240, shade600, shade400, shade600,
                                      QStringLiteral(" XOF"), 800);
        column->addWidget(LineChart::withEntrance(
            chartCard(QStringLiteral("↗"), shade600, shade400, QStringLiteral("Tendances (7 jours)"),
                      QStringLiteral("Évolution des ") + (sales ? QStringLiteral("ventes") : QStringLiteral("dépenses")), chart),
            600));
    }
    if (!paymentModeData.isEmpty() && sales) {
        QList<PieChartSlice> slices;
        for (const auto &m : paymentModeData)
            slices.append({m.mode, double(m.amount), modeColor(m.mode)});
        const QList<QColor> brand = AppTheme::primaryColors();
        auto *chart = new PieChart(slices, desktop ? 300 : 260, brand.value(0), QStringLiteral(" XOF"), 1000);
        column->addWidget(LineChart::withEntrance(
            chartCard(QStringLiteral("◔"), brand.value(0), brand.value(1, brand.value(0)), QStringLiteral("Modes de Paiement"),
                      QStringLiteral("Répartition des paiements"), chart),
            600));
    }
    column->addStretch(1);
}

QColor ChartsWidget::modeColor(const QString &mode)
{
    const QString lower = mode.toLower();
    if (lower.contains(QLatin1String("cash")) || lower == QStringLiteral("espèces"))
        return QColor(0x4C, 0xAF, 0x50);
    if (lower.contains(QLatin1String("wave"))) {
        const QList<QColor> brand = AppTheme::primaryColors();
        return brand.value(1, brand.value(0));
    }
    if (lower.contains(QLatin1String("orange")))
        return QColor(0xFF, 0x98, 0x00);
    if (lower.contains(QLatin1String("carte")))
        return QColor(0x9C, 0x27, 0xB0);
    if (lower.contains(QStringLiteral("crédit")) || lower.contains(QLatin1String("credit")))
        return QColor(0xFF, 0xC1, 0x07);
    return QColor(0xBD, 0xBD, 0xBD);
}

QWidget *ChartsWidget::chartCard(const QString &icon, const QColor &from, const QColor &to, const QString &title,
                                 const QString &subtitle, QWidget *chart)
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("chartCard"));
    card->setStyleSheet(QStringLiteral("QFrame#chartCard { background: white; border-radius: 16px; border: 1px solid #E0E0E0; }"));
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(16, 16, 16, 16);
    auto *head = new QHBoxLayout;
    auto *tile = new QLabel(icon);
    tile->setAlignment(Qt::AlignCenter);
    tile->setFixedSize(44, 44);
    tile->setStyleSheet(QStringLiteral("QLabel { color: white; font-size: 22px; border-radius: 12px;"
                                       " background: qlineargradient(x1:0,y1:1,x2:0,y2:0, stop:0 %1, stop:1 %2); }")
                            .arg(from.name(), to.name()));
    head->addWidget(tile);
    auto *texts = new QVBoxLayout;
    auto *t = new QLabel(title);
    t->setObjectName(QStringLiteral("chartCardTitle"));
    t->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold; border: none;"));
    auto *s = new QLabel(subtitle);
    s->setObjectName(QStringLiteral("chartCardSubtitle"));
    s->setStyleSheet(QStringLiteral("color: #757575; border: none;"));
    texts->addWidget(t);
    texts->addWidget(s);
    head->addLayout(texts, 1);
    v->addLayout(head);
    v->addWidget(chart);
    return card;
}
