/*
 * Draws a line chart in a widget around a Qt Charts view and shows a short-lived value label over
 * a tapped point. The constructor builds both axes, then one spline per line with an optional
 * scatter series for its markers, and wires clicks to showTooltip. showTooltip records the point
 * in m_tipLine and m_tipIndex, which placeTooltip reads again after a resize. Splines must enter
 * the chart in the order of m_series, because placeTooltip finds a line by counting them.
 */
#include "common/line_chart.h"

#include "ui/curves.h"
#include "ui/entrance_animations.h"

#include <QLabel>
#include <QPen>
#include <QTimer>
#include <QVBoxLayout>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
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
        // The offset is a share of the child's height: at 200 pixels it starts at 20 / 200 = 0.1
        // and reaches 0 when t is 1. The floor of 1 on h prevents a division by zero.
        effect()->setState(t, 1.0, QPointF(0.0, (1.0 - t) * 20.0 / h));
    }
};

QString chartValueText(double v)
{
    // Whole values lose their decimals: 12.0 gives "12", 12.34 gives "12.3". The 1e15 limit keeps
    // the cast within the range of qint64.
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

    m_chart = new QChart;
    m_chart->legend()->hide();
    m_chart->setBackgroundVisible(false);
    m_chart->setMargins(QMargins(2, 4, 2, 2));
    m_chart->setAnimationOptions(QChart::SeriesAnimations);
    m_chart->setAnimationDuration(1000);

    // Every category is a point; a long run shows one label in five (and
    // the last one) so that each stays whole and upright.
    auto *axisX = new QCategoryAxis;
    axisX->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axisX->setStartValue(-0.5);
    const int step = categories.size() > 10 ? 5 : 1;
    const int last = int(categories.size()) - 1;
    for (int i = 0; i <= last; ++i) {
        // The last label needs a distance of at least 3 from the previous one. With 30 categories
        // the last index is 29 and 29 % 5 = 4, so it is shown; with 32 it is 31 and 31 % 5 = 1,
        // too close to the label of 30.
        const bool lastShown = i == last && (last % step == 0 || last % step >= step / 2 + 1);
        if (i % step == 0 || lastShown)
            axisX->append(categories[i], i);
    }
    // Half a step is left free at each end; std::max keeps the range valid when there are no
    // categories and last is -1.
    axisX->setRange(-0.5, std::max(0, last) + 0.5);
    axisX->setGridLineVisible(false);
    axisX->setLineVisible(false);
    QFont small = font();
    // pointSizeF() is -1 for a font sized in pixels; the floor turns that into 6.
    small.setPointSizeF(std::max(6.0, small.pointSizeF() - 2));
    axisX->setLabelsFont(small);
    axisX->setLabelsColor(QColor(0x75, 0x75, 0x75));
    m_chart->addAxis(axisX, Qt::AlignBottom);

    double top = 0;
    for (const LineChartSeries &s : series)
        for (double v : s.values)
            top = std::max(top, v);
    auto *axisY = new QValueAxis;
    // Leaves 15 % of headroom, so a top of 200 gives 230. With no value above 0 the range is 0 to
    // 1, as 0 to 0 would have no height.
    axisY->setRange(0, top > 0 ? top * 1.15 : 1.0);
    axisY->setLabelFormat(QStringLiteral("%.0f"));
    axisY->setLineVisible(false);
    axisY->setLabelsFont(small);
    axisY->setLabelsColor(QColor(0x75, 0x75, 0x75));
    QPen grid(QColor(0xE0, 0xE0, 0xE0));
    grid.setWidthF(1.0);
    grid.setDashPattern({5.0, 5.0});
    axisY->setGridLinePen(grid);
    // Must follow setRange, since it rounds the range and tick count already set.
    axisY->applyNiceNumbers();
    m_chart->addAxis(axisY, Qt::AlignLeft);

    for (int line = 0; line < series.size(); ++line) {
        const LineChartSeries &s = series[line];
        auto *curve = new QSplineSeries;
        QPen pen(s.color);
        pen.setWidthF(s.width);
        pen.setCapStyle(Qt::RoundCap);
        // Qt measures dashes in pen widths, so dividing by the width keeps them at 5 pixels: at
        // width 3, about 1.67 x 3.
        if (s.dashed)
            pen.setDashPattern({5.0 / s.width, 5.0 / s.width});
        curve->setPen(pen);
        for (int i = 0; i < s.values.size(); ++i)
            curve->append(i, s.values[i]);
        // A series has to belong to the chart before an axis can be attached to it.
        m_chart->addSeries(curve);
        curve->attachAxis(axisX);
        curve->attachAxis(axisY);
        // The lambda keeps the line's index and not s, which refers to the caller's list. A click
        // between two points goes to the nearest category: 3.4 gives 3.
        if (!s.tooltipSuffix.isEmpty())
            connect(curve, &QXYSeries::clicked, this, [this, line](const QPointF &p) {
                showTooltip(line, int(std::lround(p.x())));
            });
        if (s.markers) {
            auto *dots = new QScatterSeries;
            dots->setMarkerShape(QScatterSeries::MarkerShapeCircle);
            // A marker with a ring is drawn 4 larger to make room for it: 6 becomes 10.
            dots->setMarkerSize(s.markerSize + (s.markerBorder ? 4 : 0));
            dots->setColor(s.color);
            dots->setBorderColor(s.markerBorder ? QColor(Qt::white) : s.color);
            QPen border(s.markerBorder ? QColor(Qt::white) : s.color);
            border.setWidthF(s.markerBorder ? 2.0 : 1.0);
            dots->setPen(border);
            for (int i = 0; i < s.values.size(); ++i)
                dots->append(i, s.values[i]);
            m_chart->addSeries(dots);
            dots->attachAxis(axisX);
            dots->attachAxis(axisY);
            // The dots are a series of their own with their own clicked signal, so they need a
            // second connection.
            if (!s.tooltipSuffix.isEmpty())
                connect(dots, &QXYSeries::clicked, this, [this, line](const QPointF &p) {
                    showTooltip(line, int(std::lround(p.x())));
                });
        }
    }

    // The view takes ownership of the chart, which had no owner until here.
    m_view = new QChartView(m_chart, this);
    m_view->setObjectName(QStringLiteral("lineChartView"));
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    layout->addWidget(m_view);

    // Left out of the layout, so that it floats over the view where placeTooltip moves it.
    m_tooltip = new QLabel(this);
    m_tooltip->setObjectName(QStringLiteral("lineChartTooltip"));
    m_tooltip->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; font-weight: bold;"
                                            " border-radius: 6px; padding: 4px 8px; }")
                                 .arg(tooltipColor.name()));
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
    // Sized before placing, because placeTooltip works from the label's width and height.
    m_tooltip->adjustSize();
    placeTooltip();
    m_tooltip->show();
    m_tooltip->raise();
    // Starting a running timer restarts it, so a second tap gets its full 3 seconds.
    m_tooltipTimer->start();
}

// isVisibleTo(this) holds for a label that was shown even while the chart itself is hidden.
QString LineChart::tooltipText() const { return m_tooltip->isVisibleTo(this) ? m_tooltip->text() : QString(); }

bool LineChart::isTooltipShown() const { return m_tooltip->isVisibleTo(this); }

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
    // Centred on the point but kept inside the widget: with a width of 300 and a label of 80, a
    // point at 290 gives 250, cut to 220. The inner std::max keeps the upper bound from falling
    // below 0, which std::clamp does not allow.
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

// The wrapper has no parent yet; the caller has to put it in one.
QWidget *LineChart::withEntrance(QWidget *block, int durationMs) { return new ChartSlideUp(block, durationMs); }
