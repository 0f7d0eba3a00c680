#include "ui/charts/line_chart.h"

#include "ui/app_theme.h"
#include "ui/curves.h"
#include "ui/entrance_animations.h"
#include "ui/style.h"

#include <QLabel>
#include <QPen>
#include <QTimer>
#include <QVBoxLayout>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QPieSeries>
#include <QtCharts/QPieSlice>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QSplineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>

namespace {

// Fades in while rising from a fixed distance below its place.
class ChartSlideUp : public EntranceAnimation
{
public:
    ChartSlideUp(QWidget *child, int durationMs, QWidget *parent = nullptr)
        : EntranceAnimation(child, durationMs, 0, parent)
    {
        initialize();
    }

protected:
    void apply(double progress) override
    {
        const double t = Curves::easeOutCubic().valueForProgress(std::clamp(progress, 0.0, 1.0));
        const double h = std::max(1, child()->height());
        effect()->setState(t, 1.0, QPointF(0.0, (1.0 - t) * 20.0 / h));
    }
};

// A chart with no legend, title or background whose series grow in.
QChart *chartPlain(int animationMs)
{
    auto *chart = new QChart;
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(2, 4, 2, 2));
    chart->setAnimationOptions(QChart::SeriesAnimations);
    chart->setAnimationDuration(animationMs);
    return chart;
}

// A tooltip bubble: white bold text on the series' colour.
void chartTooltipLook(QLabel *tip, const QColor &colour)
{
    Style::setColors(tip, AppTheme::color(ColorRole::OnPrimary), colour, 6);
    Style::setFont(tip, 0, Style::Weight::Bold);
    tip->setContentsMargins(8, 4, 8, 4);
}

// The colours of a chart's axes, grid, legend and slice borders, from the
// roles of the current mode; again whenever the mode changes.
void chartFollowTheLook(QChart *chart, QObject *owner)
{
    const auto apply = [chart] {
        const QColor labels = AppTheme::color(ColorRole::SecondaryText);
        QPen grid(AppTheme::color(ColorRole::Divider));
        grid.setWidthF(1.0);
        grid.setDashPattern({5.0, 5.0});
        for (QAbstractAxis *axis : chart->axes()) {
            axis->setLabelsColor(labels);
            axis->setGridLinePen(grid);
        }
        chart->legend()->setLabelColor(AppTheme::color(ColorRole::Text));
        const QColor surface = AppTheme::color(ColorRole::Surface);
        for (QAbstractSeries *series : chart->series()) {
            if (auto *pie = qobject_cast<QPieSeries *>(series)) {
                for (QPieSlice *slice : pie->slices()) {
                    slice->setBorderColor(surface);
                    slice->setLabelColor(AppTheme::color(ColorRole::Text));
                }
            } else if (auto *dots = qobject_cast<QScatterSeries *>(series);
                       dots && dots->property("surfaceRing").toBool()) {
                dots->setBorderColor(surface);
                QPen ring = dots->pen();
                ring.setColor(surface);
                dots->setPen(ring);
            }
        }
    };
    apply();
    QObject::connect(AppTheme::themeModeNotifier(), &ThemeModeNotifier::changed, owner, apply);
}

// The numeric axis of the charts: from 0 to a little above the highest
// value, dashed light grey grid lines, no axis line.
QValueAxis *chartValueAxis(double highest, const QFont &labels)
{
    auto *axis = new QValueAxis;
    axis->setRange(0, highest > 0 ? highest * 1.15 : 1.0);
    axis->setLabelFormat(QStringLiteral("%.0f"));
    axis->setLineVisible(false);
    axis->setLabelsFont(labels);
    axis->applyNiceNumbers();
    return axis;
}

QString chartValueText(double v)
{
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        return QString::number(qint64(v));
    return QString::number(v, 'f', 1);
}

} // namespace

LineChart::LineChart(const QStringList &categories, const QList<LineChartSeries> &series, int height,
                     const QColor &tooltipColor, QWidget *parent)
    : QWidget(parent), m_categories(categories), m_series(series)
{
    setObjectName(QStringLiteral("lineChart"));
    setFixedHeight(height);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_chart = chartPlain(1000);

    // Every category is a point; a long run shows one label in five (and
    // the last one) so that each stays whole and upright.
    auto *axisX = new QCategoryAxis;
    axisX->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axisX->setStartValue(-0.5);
    const int step = categories.size() > 10 ? 5 : 1;
    const int last = int(categories.size()) - 1;
    for (int i = 0; i <= last; ++i) {
        const bool lastShown = i == last && (last % step == 0 || last % step >= step / 2 + 1);
        if (i % step == 0 || lastShown)
            axisX->append(categories[i], i);
    }
    axisX->setRange(-0.5, std::max(0, last) + 0.5);
    axisX->setGridLineVisible(false);
    axisX->setLineVisible(false);
    QFont small = font();
    small.setPointSizeF(std::max(6.0, small.pointSizeF() - 2));
    axisX->setLabelsFont(small);
    m_chart->addAxis(axisX, Qt::AlignBottom);

    double top = 0;
    for (const LineChartSeries &s : series)
        for (double v : s.values)
            top = std::max(top, v);
    auto *axisY = chartValueAxis(top, small);
    m_chart->addAxis(axisY, Qt::AlignLeft);

    for (int line = 0; line < series.size(); ++line) {
        const LineChartSeries &s = series[line];
        auto *curve = new QSplineSeries;
        QPen pen(s.color);
        pen.setWidthF(s.width);
        pen.setCapStyle(Qt::RoundCap);
        if (s.dashed)
            pen.setDashPattern({5.0 / s.width, 5.0 / s.width});
        curve->setPen(pen);
        for (int i = 0; i < s.values.size(); ++i)
            curve->append(i, s.values[i]);
        m_chart->addSeries(curve);
        curve->attachAxis(axisX);
        curve->attachAxis(axisY);
        if (!s.tooltipSuffix.isEmpty())
            connect(curve, &QXYSeries::clicked, this,
                    [this, line](const QPointF &p) { showTooltip(line, int(std::lround(p.x()))); });
        if (s.markers) {
            auto *dots = new QScatterSeries;
            dots->setMarkerShape(QScatterSeries::MarkerShapeCircle);
            dots->setMarkerSize(s.markerSize + (s.markerBorder ? 4 : 0));
            dots->setColor(s.color);
            // A bordered marker stands out of the curve by the surface's colour.
            const QColor ring = s.markerBorder ? AppTheme::color(ColorRole::Surface) : s.color;
            dots->setProperty("surfaceRing", s.markerBorder);
            dots->setBorderColor(ring);
            QPen border(ring);
            border.setWidthF(s.markerBorder ? 2.0 : 1.0);
            dots->setPen(border);
            for (int i = 0; i < s.values.size(); ++i)
                dots->append(i, s.values[i]);
            m_chart->addSeries(dots);
            dots->attachAxis(axisX);
            dots->attachAxis(axisY);
            if (!s.tooltipSuffix.isEmpty())
                connect(dots, &QXYSeries::clicked, this,
                        [this, line](const QPointF &p) { showTooltip(line, int(std::lround(p.x()))); });
        }
    }

    m_view = new QChartView(m_chart, this);
    m_view->setObjectName(QStringLiteral("lineChartView"));
    m_view->setRenderHint(QPainter::Antialiasing);
    Style::setSurface(m_view, Style::Surface::Transparent);
    layout->addWidget(m_view);
    chartFollowTheLook(m_chart, this);

    m_tooltip = new QLabel(this);
    m_tooltip->setObjectName(QStringLiteral("lineChartTooltip"));
    chartTooltipLook(m_tooltip, tooltipColor);
    m_tooltip->hide();
    m_tooltipTimer = new QTimer(this);
    m_tooltipTimer->setSingleShot(true);
    m_tooltipTimer->setInterval(tooltipMs);
    connect(m_tooltipTimer, &QTimer::timeout, m_tooltip, &QLabel::hide);
}

void LineChart::showTooltip(int line, int index)
{
    if (line < 0 || line >= m_series.size() || index < 0 || index >= m_series[line].values.size()
        || m_series[line].tooltipSuffix.isEmpty())
        return;
    m_tipLine = line;
    m_tipIndex = index;
    m_tooltip->setText(chartValueText(m_series[line].values[index]) + u' ' + m_series[line].tooltipSuffix);
    m_tooltip->adjustSize();
    placeTooltip();
    m_tooltip->show();
    m_tooltip->raise();
    m_tooltipTimer->start();
}

QString LineChart::tooltipText() const
{
    return m_tooltip->isVisibleTo(this) ? m_tooltip->text() : QString();
}

bool LineChart::isTooltipShown() const
{
    return m_tooltip->isVisibleTo(this);
}

void LineChart::placeTooltip()
{
    if (m_tipLine < 0)
        return;
    const auto all = m_chart->series();
    QAbstractSeries *anchor = nullptr;
    int seen = -1;
    for (QAbstractSeries *s : all) {
        if (qobject_cast<QSplineSeries *>(s) && ++seen == m_tipLine) {
            anchor = s;
            break;
        }
    }
    const QPointF value(m_tipIndex, m_series[m_tipLine].values[m_tipIndex]);
    const QPointF inScene = m_chart->mapToPosition(value, anchor);
    const QPoint at = m_view->mapTo(this, m_view->mapFromScene(inScene));
    const int x = std::clamp(at.x() - m_tooltip->width() / 2, 0, std::max(0, width() - m_tooltip->width()));
    const int y = std::max(0, at.y() - m_tooltip->height() - 8);
    m_tooltip->move(x, y);
}

void LineChart::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_tooltip->isVisibleTo(this))
        placeTooltip();
}

QWidget *LineChart::withEntrance(QWidget *block, int durationMs)
{
    return new ChartSlideUp(block, durationMs);
}

namespace {

QLabel *chartTooltipLabel(QWidget *owner, const QColor &colour, const QString &name)
{
    auto *tip = new QLabel(owner);
    tip->setObjectName(name);
    chartTooltipLook(tip, colour);
    tip->hide();
    return tip;
}

QChartView *chartViewFor(QChart *chart, QWidget *owner, const QString &name)
{
    auto *view = new QChartView(chart, owner);
    view->setObjectName(name);
    view->setRenderHint(QPainter::Antialiasing);
    Style::setSurface(view, Style::Surface::Transparent);
    return view;
}

QTimer *chartTooltipTimer(QWidget *owner, QLabel *tip)
{
    auto *timer = new QTimer(owner);
    timer->setSingleShot(true);
    timer->setInterval(LineChart::tooltipMs);
    QObject::connect(timer, &QTimer::timeout, tip, &QLabel::hide);
    return timer;
}

// Shows `text` above the column top at `value` for a while.
void showChartTooltip(QWidget *owner, QChart *chart, QChartView *view, QLabel *tip, QTimer *timer, const QPointF &value,
                      const QString &text)
{
    tip->setText(text);
    tip->adjustSize();
    const QPoint inWidget = view->mapTo(owner, view->mapFromScene(chart->mapToPosition(value)));
    tip->move(std::clamp(inWidget.x() - tip->width() / 2, 0, std::max(0, owner->width() - tip->width())),
              std::max(0, inWidget.y() - tip->height() - 8));
    tip->show();
    tip->raise();
    timer->start();
}

} // namespace

ColumnChart::ColumnChart(const QStringList &categories, const QList<double> &values, int height, const QColor &bottom,
                         const QColor &top, const QColor &tooltipColor, const QString &tooltipSuffix, int growMs,
                         QWidget *parent)
    : QWidget(parent), m_categories(categories), m_values(values), m_suffix(tooltipSuffix)
{
    setObjectName(QStringLiteral("columnChart"));
    setFixedHeight(height);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_chart = chartPlain(growMs);

    auto *set = new QBarSet(QString());
    QLinearGradient fill(0, 0, 0, 1);
    fill.setCoordinateMode(QGradient::ObjectBoundingMode);
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    set->setBrush(fill);
    set->setPen(Qt::NoPen);
    double highest = 0;
    for (double v : values) {
        set->append(v);
        highest = std::max(highest, v);
    }
    auto *series = new QBarSeries;
    series->setBarWidth(0.7);
    series->append(set);
    m_chart->addSeries(series);

    QFont small = font();
    small.setPointSizeF(std::max(6.0, small.pointSizeF() - 2));
    auto *axisX = new QBarCategoryAxis;
    axisX->append(categories);
    axisX->setGridLineVisible(false);
    axisX->setLineVisible(false);
    axisX->setLabelsFont(small);
    if (categories.size() > 8)
        axisX->setLabelsAngle(-60);
    m_chart->addAxis(axisX, Qt::AlignBottom);
    series->attachAxis(axisX);
    auto *axisY = chartValueAxis(highest, small);
    m_chart->addAxis(axisY, Qt::AlignLeft);
    series->attachAxis(axisY);

    m_view = chartViewFor(m_chart, this, QStringLiteral("columnChartView"));
    layout->addWidget(m_view);
    chartFollowTheLook(m_chart, this);
    m_tooltip = chartTooltipLabel(this, tooltipColor, QStringLiteral("columnChartTooltip"));
    m_tooltipTimer = chartTooltipTimer(this, m_tooltip);
    connect(set, &QBarSet::clicked, this, [this](int index) { showTooltip(index); });
}

void ColumnChart::showTooltip(int index)
{
    if (index < 0 || index >= m_values.size())
        return;
    showChartTooltip(this, m_chart, m_view, m_tooltip, m_tooltipTimer, QPointF(index, m_values[index]),
                     chartValueText(m_values[index]) + m_suffix);
}

QString ColumnChart::tooltipText() const
{
    return m_tooltip->isVisibleTo(this) ? m_tooltip->text() : QString();
}

PieChart::PieChart(const QList<PieChartSlice> &slices, int height, const QColor &tooltipColor,
                   const QString &tooltipSuffix, int sweepMs, QWidget *parent)
    : QWidget(parent), m_slices(slices), m_suffix(tooltipSuffix)
{
    setObjectName(QStringLiteral("pieChart"));
    setFixedHeight(height);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_chart = new QChart;
    m_chart->setBackgroundVisible(false);
    m_chart->setMargins(QMargins(2, 2, 2, 2));
    m_chart->setAnimationOptions(QChart::SeriesAnimations);
    m_chart->setAnimationDuration(sweepMs);
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    m_chart->legend()->setShowToolTips(true);

    auto *series = new QPieSeries;
    series->setPieSize(0.6);
    QFont small = font();
    small.setPointSizeF(std::max(6.0, small.pointSizeF() - 1));
    for (int i = 0; i < slices.size(); ++i) {
        const PieChartSlice &s = slices[i];
        auto *slice = series->append(s.label, s.value);
        slice->setColor(s.color);
        slice->setLabelVisible(true);
        slice->setLabelPosition(QPieSlice::LabelOutside);
        slice->setLabelArmLengthFactor(0.12);
        slice->setLabelFont(small);
        connect(slice, &QPieSlice::clicked, this, [this, i] { showTooltip(i); });
    }
    m_chart->addSeries(series);
    // The legend names the modes; the slices' own labels show their amounts.
    const auto markers = m_chart->legend()->markers(series);
    for (int i = 0; i < series->slices().size(); ++i) {
        series->slices()[i]->setLabel(chartValueText(slices[i].value));
        if (i < markers.size())
            markers[i]->setLabel(slices[i].label);
    }
    m_view = chartViewFor(m_chart, this, QStringLiteral("pieChartView"));
    layout->addWidget(m_view);
    chartFollowTheLook(m_chart, this);
    m_tooltip = chartTooltipLabel(this, tooltipColor, QStringLiteral("pieChartTooltip"));
    m_tooltipTimer = chartTooltipTimer(this, m_tooltip);
}

void PieChart::showTooltip(int index)
{
    if (index < 0 || index >= m_slices.size())
        return;
    m_tooltip->setText(m_slices[index].label + QStringLiteral(" : ") + chartValueText(m_slices[index].value)
                       + m_suffix);
    m_tooltip->adjustSize();
    m_tooltip->move(std::max(0, (width() - m_tooltip->width()) / 2), 8);
    m_tooltip->show();
    m_tooltip->raise();
    m_tooltipTimer->start();
}

QString PieChart::tooltipText() const
{
    return m_tooltip->isVisibleTo(this) ? m_tooltip->text() : QString();
}

QString GroupedColumnChart::compactAmount(double value)
{
    const double magnitude = std::fabs(value);
    auto scaled = [value](double unit, const QString &suffix) {
        const double v = value / unit;
        QString text = QString::number(v, 'f', std::fabs(v) < 10 && std::fabs(v - std::round(v)) > 0.05 ? 1 : 0);
        text.replace(QLatin1Char('.'), QLatin1Char(','));
        return text + u' ' + suffix;
    };
    if (magnitude >= 1e9)
        return scaled(1e9, QStringLiteral("Md"));
    if (magnitude >= 1e6)
        return scaled(1e6, QStringLiteral("M"));
    if (magnitude >= 1e3)
        return scaled(1e3, QStringLiteral("k"));
    return QString::number(qint64(std::llround(value)));
}

GroupedColumnChart::GroupedColumnChart(const QStringList &categories, const QList<ColumnChartSeries> &series,
                                       int height, const QColor &tooltipColor, const QString &tooltipSuffix,
                                       QWidget *parent)
    : QWidget(parent), m_series(series), m_visible(series.size(), true), m_suffix(tooltipSuffix)
{
    setObjectName(QStringLiteral("groupedColumnChart"));
    setFixedHeight(height);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_chart = chartPlain(600);
    m_chart->legend()->show();
    m_chart->legend()->setAlignment(Qt::AlignBottom);

    auto *bars = new QBarSeries;
    bars->setBarWidth(0.7);
    double highest = 0;
    for (int s = 0; s < series.size(); ++s) {
        auto *set = new QBarSet(series[s].name);
        set->setColor(series[s].color);
        set->setPen(Qt::NoPen);
        for (double v : series[s].values) {
            set->append(v);
            highest = std::max(highest, v);
        }
        bars->append(set);
        m_sets.append(set);
        connect(set, &QBarSet::clicked, this, [this, s](int index) { showTooltip(s, index); });
    }
    m_chart->addSeries(bars);

    QFont small = font();
    small.setPointSizeF(std::max(6.0, small.pointSizeF() - 2));
    auto *axisX = new QBarCategoryAxis;
    axisX->append(categories);
    axisX->setGridLineVisible(false);
    axisX->setLineVisible(false);
    axisX->setLabelsFont(small);
    m_chart->addAxis(axisX, Qt::AlignBottom);
    bars->attachAxis(axisX);

    // Our own labels: a category axis with one compact label per step.
    QValueAxis *nice = chartValueAxis(highest, small);
    const double top = nice->max();
    const int ticks = std::max(2, nice->tickCount());
    delete nice;
    auto *axisY = new QCategoryAxis;
    axisY->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axisY->setRange(0, top);
    for (int i = 0; i < ticks; ++i) {
        const double v = top * i / (ticks - 1);
        axisY->append(compactAmount(v), v);
    }
    axisY->setLineVisible(false);
    axisY->setLabelsFont(small);
    m_chart->addAxis(axisY, Qt::AlignLeft);
    bars->attachAxis(axisY);

    const QList<QLegendMarker *> markers = m_chart->legend()->markers(bars);
    for (int s = 0; s < markers.size(); ++s)
        connect(markers[s], &QLegendMarker::clicked, this, [this, s] { toggleSeries(s); });

    m_view = chartViewFor(m_chart, this, QStringLiteral("groupedColumnChartView"));
    layout->addWidget(m_view);
    chartFollowTheLook(m_chart, this);
    m_tooltip = chartTooltipLabel(this, tooltipColor, QStringLiteral("groupedColumnChartTooltip"));
    m_tooltipTimer = chartTooltipTimer(this, m_tooltip);
}

void GroupedColumnChart::toggleSeries(int s)
{
    if (s < 0 || s >= m_sets.size())
        return;
    m_visible[s] = !m_visible[s];
    auto *set = static_cast<QBarSet *>(m_sets[s]);
    QColor colour = m_series[s].color;
    if (!m_visible[s])
        colour.setAlpha(0);
    set->setColor(colour);
    const QList<QLegendMarker *> markers = m_chart->legend()->markers();
    if (s < markers.size()) {
        QFont f = markers[s]->font();
        f.setStrikeOut(!m_visible[s]);
        markers[s]->setFont(f);
        markers[s]->setBrush(m_series[s].color);
    }
}

bool GroupedColumnChart::isSeriesVisible(int s) const
{
    return s >= 0 && s < m_visible.size() && m_visible[s];
}

void GroupedColumnChart::showTooltip(int s, int index)
{
    if (s < 0 || s >= m_series.size() || index < 0 || index >= m_series[s].values.size() || !m_visible[s])
        return;
    const double value = m_series[s].values[index];
    showChartTooltip(this, m_chart, m_view, m_tooltip, m_tooltipTimer, QPointF(index, value),
                     chartValueText(value) + m_suffix);
}

QString GroupedColumnChart::tooltipText() const
{
    return m_tooltip->isVisibleTo(this) ? m_tooltip->text() : QString();
}
