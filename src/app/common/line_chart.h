#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QChart;
class QChartView;
class QLabel;
class QTimer;

// One line of a LineChart: one value per category.
struct LineChartSeries {
    QList<double> values;
    QColor color;
    double width = 3.0;
    bool dashed = false;         // 5 on, 5 off
    bool markers = true;         // a round marker on every point
    double markerSize = 6.0;
    bool markerBorder = false;   // a white ring around each marker
    // What a tap on a point shows after its value ("unités", "ventes");
    // empty: the points of this line show nothing.
    QString tooltipSuffix;
};

// The line chart of the screens: categories along the bottom (labels
// between the ticks, no vertical grid), a numeric axis with dashed light
// grey grid lines, smooth lines, no legend and no title. Tapping a point
// shows its value on `tooltipColor` for 3 seconds.
class LineChart : public QWidget
{
    Q_OBJECT
public:
    static constexpr int tooltipMs = 3000;

    LineChart(const QStringList &categories, const QList<LineChartSeries> &series, int height,
              const QColor &tooltipColor, QWidget *parent = nullptr);

    QStringList categories() const { return m_categories; }
    const QList<LineChartSeries> &series() const { return m_series; }
    QChart *chart() const { return m_chart; }
    QChartView *view() const { return m_view; }

    // What a tap on point `index` of line `line` does; the tooltip's text
    // (empty when none is shown).
    void showTooltip(int line, int index);
    QString tooltipText() const;
    bool isTooltipShown() const;

    // `block` wrapped so that it fades in while sliding up 20 pixels into
    // place over `durationMs` (ease-out cubic), once, when first shown.
    static QWidget *withEntrance(QWidget *block, int durationMs = 800);

private:
    void placeTooltip();
    void resizeEvent(QResizeEvent *event) override;

    QStringList m_categories;
    QList<LineChartSeries> m_series;
    QChart *m_chart = nullptr;
    QChartView *m_view = nullptr;
    QLabel *m_tooltip = nullptr;
    QTimer *m_tooltipTimer = nullptr;
    int m_tipLine = -1;
    int m_tipIndex = -1;
};
