#pragma once

#include "models/organisation_records.h"
#include "shop/pages/pos/pos_stats.h"

#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <memory>

// The figures behind the points-of-sale overview: the active points, the
// shop-wide figures and the months of the current year. It follows six
// boxes and recomputes 220 ms after the last change, in stages separated by
// turns of the event loop so that a large shop never freezes the screen.
// A run started while another is under way supersedes it: only the last
// run stores results and notifies, so they reflect the boxes as they are.
class PosPointDeVenteProvider : public QObject
{
    Q_OBJECT
public:
    static constexpr int debounceMs = 220;
    static constexpr int chartChunk = 2500;

    explicit PosPointDeVenteProvider(QObject *parent = nullptr);
    ~PosPointDeVenteProvider() override;

    void attach();
    void detach();
    void dispose();

    bool isLoaded() const { return m_isLoaded; }
    const QList<std::shared_ptr<PointDeVente>> &pointsDeVente() const { return m_points; }
    const QMap<QString, qint64> &globalStats() const { return m_globalStats; }
    const QList<PosStats::MonthEntry> &monthlyChart() const { return m_monthlyChart; }
    int chartYear() const { return m_chartYear; }
    int recomputeCount() const { return m_recomputes; }
    bool isRunning() const { return m_running; }

    // Starts a run now (the first frame's run, and tests).
    void recompute();

signals:
    void changed();

private:
    void schedule();
    void runStage(quint64 generation, int stage);
    void finish(quint64 generation);

    struct Run;
    std::shared_ptr<Run> m_run;
    QTimer m_debounce;
    QList<QMetaObject::Connection> m_listeners;
    bool m_disposed = false;
    bool m_isLoaded = false;
    bool m_running = false;
    quint64 m_generation = 0;
    int m_recomputes = 0;
    QList<std::shared_ptr<PointDeVente>> m_points;
    QMap<QString, qint64> m_globalStats;
    QList<PosStats::MonthEntry> m_monthlyChart;
    int m_chartYear = 0;
};
