/*
 * Builds the chart column of an analytics page from two ready-made lists: amounts per day and
 * amounts per payment mode. All the work happens in the constructor, which either shows a single
 * placeholder panel and stops, or adds a column chart followed by a pie chart. Each chart goes
 * through chartCard for its frame and heading, then through LineChart::withEntrance before joining
 * the column. The pie takes its slice colours from modeColor. Neither list is stored, so the
 * charts reflect the data as it was at construction.
 */
#include "shop/pages/analytics/charts_widget.h"

#include "money/payment_modes.h"
#include "shop/pages/analytics/analytics_cards.h"
#include "ui/app_theme.h"
#include "ui/charts/line_chart.h"
#include "ui/painted.h"
#include "ui/platform_adaptive.h"
#include "ui/style.h"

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
    // Any value other than Ventes counts as expenses, which turns the accents red, changes the
    // subtitle and leaves out the pie.
    const bool sales = vente == AnalyticsProvider::Ventes;
    const QColor shade600 = sales ? AnalyticsColors::green600 : AnalyticsColors::red600;
    const QColor shade400 = sales ? AnalyticsColors::green400 : AnalyticsColors::red400;
    // Without a parent, the widget itself serves for the platform check, so the call never
    // receives null.
    const bool desktop = PlatformAdaptive::isDesktop(parent ? parent : this);

    if (dailyData.isEmpty() && paymentModeData.isEmpty()) {
        auto *empty = new QFrame;
        empty->setObjectName(QStringLiteral("chartsEmpty"));
        Style::setPainted(empty, [] {
            Style::Painted look;
            look.fill = AppTheme::color(ColorRole::Surface);
            look.radius = 16;
            return look;
        });
        auto *v = new QVBoxLayout(empty);
        v->setContentsMargins(24, 32, 24, 32);
        auto *icon = new QLabel(QStringLiteral("▥"));
        icon->setAlignment(Qt::AlignCenter);
        Style::setTint(icon, shade600, 0);
        Style::setFont(icon, 40);
        auto *title = new QLabel(QStringLiteral("Aucune donnée pour les graphiques"));
        title->setAlignment(Qt::AlignCenter);
        Style::setTone(title, Style::Tone::Text);
        Style::setFont(title, 16, Style::Weight::Bold);
        auto *sub = new QLabel(QStringLiteral("Les graphiques apparaîtront ici une fois que vous aurez des transactions"));
        sub->setAlignment(Qt::AlignCenter);
        sub->setWordWrap(true);
        Style::setTone(sub, Style::Tone::Secondary);
        v->addWidget(icon);
        v->addWidget(title);
        v->addWidget(sub);
        column->addWidget(empty);
        // Leaving here also skips the final stretch, so the placeholder is the column's only item.
        return;
    }
    if (!dailyData.isEmpty()) {
        // The two lists run in parallel: the label at index i belongs to the amount at index i, so
        // both must be filled in the same pass.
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
        // One slice per entry, in the order received. Nothing is merged here, so two spellings
        // that classify alike stay separate slices with the same colour.
        QList<PieChartSlice> slices;
        for (const auto &m : paymentModeData)
            slices.append({m.mode, double(m.amount), modeColor(m.mode)});
        // value() tolerates a short list: with a single brand colour the gradient below uses it at
        // both ends, where indexing with [1] would be out of range.
        const QList<QColor> brand = AppTheme::primaryColors();
        auto *chart = new PieChart(slices, desktop ? 300 : 260, brand.value(0), QStringLiteral(" XOF"), 1000);
        column->addWidget(LineChart::withEntrance(
            chartCard(QStringLiteral("◔"), brand.value(0), brand.value(1, brand.value(0)), QStringLiteral("Modes de Paiement"),
                      QStringLiteral("Répartition des paiements"), chart),
            600));
    }
    // Takes up the spare height so that the cards stay at the top.
    column->addStretch(1);
}

QColor ChartsWidget::modeColor(const QString &mode)
{
    const PaymentModes::Id id = PaymentModes::classify(mode);
    // A credit is no mode of payment, yet the chart sets it apart.
    const QString lower = mode.toLower();
    // The text is examined only after classify has answered Other, so a recognised mode keeps its
    // own colour even if its name contains "credit". Lowercasing first lets "Crédit" and "CREDIT"
    // both match, with or without the accent.
    if (id == PaymentModes::Id::Other
        && (lower.contains(QStringLiteral("crédit")) || lower.contains(QLatin1String("credit"))))
        return AppTheme::hue(Hue::Amber);
    // fromRgba keeps the alpha byte, unlike the QColor(QRgb) constructor, so the table's colours
    // must carry their opacity: 0xFF in the top byte is solid, 0x00 is invisible.
    return QColor::fromRgba(PaymentModes::of(id).colour);
}

// The card takes ownership of the chart through its layout, so the caller must not delete it
// separately. The card itself is returned without a parent and has to be placed in a layout or
// given one.
QWidget *ChartsWidget::chartCard(const QString &icon, const QColor &from, const QColor &to, const QString &title,
                                 const QString &subtitle, QWidget *chart)
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("chartCard"));
    Style::setPainted(card, [] {
        Style::Painted look;
        look.fill = AppTheme::color(ColorRole::Surface);
        look.edge = AppTheme::color(ColorRole::Border);
        look.radius = 16;
        return look;
    });
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(16, 16, 16, 16);
    auto *head = new QHBoxLayout;
    auto *tile = new QLabel(icon);
    tile->setAlignment(Qt::AlignCenter);
    tile->setFixedSize(44, 44);
    Style::setGradient(tile, from, to, 12, false);
    Style::setFont(tile, 22);
    head->addWidget(tile);
    auto *texts = new QVBoxLayout;
    auto *t = new QLabel(title);
    t->setObjectName(QStringLiteral("chartCardTitle"));
    Style::setTone(t, Style::Tone::Text);
    Style::setFont(t, 16, Style::Weight::Bold);
    auto *s = new QLabel(subtitle);
    s->setObjectName(QStringLiteral("chartCardSubtitle"));
    Style::setTone(s, Style::Tone::Secondary);
    texts->addWidget(t);
    texts->addWidget(s);
    // The stretch factor gives the texts all the width left beside the fixed 44-pixel tile.
    head->addLayout(texts, 1);
    v->addLayout(head);
    v->addWidget(chart);
    return card;
}
