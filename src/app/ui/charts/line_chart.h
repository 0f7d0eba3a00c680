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
    bool dashed = false; // 5 on, 5 off
    bool markers = true; // a round marker on every point
    double markerSize = 6.0;
    bool markerBorder = false; // a white ring around each marker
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

// A column chart: one column per category, filled with a vertical gradient
// (`bottom` to `top`), 70 % of its category's width, on a numeric axis with
// dashed light grey grid lines; no legend and no title. The columns grow in
// over `growMs`. Tapping a column shows its value and `tooltipSuffix` on
// `tooltipColor` for 3 seconds.
class ColumnChart : public QWidget
{
    Q_OBJECT
public:
    ColumnChart(const QStringList &categories, const QList<double> &values, int height, const QColor &bottom,
                const QColor &top, const QColor &tooltipColor, const QString &tooltipSuffix, int growMs = 800,
                QWidget *parent = nullptr);

    QChart *chart() const { return m_chart; }
    QStringList categories() const { return m_categories; }
    const QList<double> &values() const { return m_values; }
    void showTooltip(int index);
    QString tooltipText() const;

private:
    QStringList m_categories;
    QList<double> m_values;
    QString m_suffix;
    QChart *m_chart = nullptr;
    QChartView *m_view = nullptr;
    QLabel *m_tooltip = nullptr;
    QTimer *m_tooltipTimer = nullptr;
};

// One series of a GroupedColumnChart.
struct ColumnChartSeries {
    QString name;
    QList<double> values;
    QColor color;
};

// Columns of several series side by side per category, each 70 % of its
// slot, on an amount axis labelled compactly ("12 k", "1,5 M") with dashed
// grid lines; a legend below whose entries hide or show their series.
// Tapping a column shows its value and `tooltipSuffix` on `tooltipColor`.
class GroupedColumnChart : public QWidget
{
    Q_OBJECT
public:
    GroupedColumnChart(const QStringList &categories, const QList<ColumnChartSeries> &series, int height,
                       const QColor &tooltipColor, const QString &tooltipSuffix, QWidget *parent = nullptr);

    QChart *chart() const { return m_chart; }
    const QList<ColumnChartSeries> &series() const { return m_series; }
    void showTooltip(int series, int index);
    QString tooltipText() const;
    // Hides or shows one series (what a legend tap does).
    void toggleSeries(int series);
    bool isSeriesVisible(int series) const;

    // "0", "950", "12 k", "1,5 M": the axis labels.
    static QString compactAmount(double value);

private:
    QList<ColumnChartSeries> m_series;
    QList<bool> m_visible;
    QString m_suffix;
    QChart *m_chart = nullptr;
    QChartView *m_view = nullptr;
    QLabel *m_tooltip = nullptr;
    QTimer *m_tooltipTimer = nullptr;
    QList<QObject *> m_sets;
};

// One slice of a PieChart.
struct PieChartSlice {
    QString label;
    double value = 0;
    QColor color;
};

// A pie chart: each slice carries its value as a label outside the pie,
// joined by a connector line; a centred legend below lists the labels with
// their colours. The slices sweep in over `sweepMs`. Tapping a slice shows
// "<label> : <value><tooltipSuffix>" on `tooltipColor` for 3 seconds.
class PieChart : public QWidget
{
    Q_OBJECT
public:
    PieChart(const QList<PieChartSlice> &slices, int height, const QColor &tooltipColor, const QString &tooltipSuffix,
             int sweepMs = 1000, QWidget *parent = nullptr);

    QChart *chart() const { return m_chart; }
    const QList<PieChartSlice> &slices() const { return m_slices; }
    void showTooltip(int index);
    QString tooltipText() const;

private:
    QList<PieChartSlice> m_slices;
    QString m_suffix;
    QChart *m_chart = nullptr;
    QChartView *m_view = nullptr;
    QLabel *m_tooltip = nullptr;
    QTimer *m_tooltipTimer = nullptr;
};
