/*
 * Keeps the points-of-sale figures in step with the stores by recomputing them after changes.
 * attach() subscribes to the boxes; each change goes through schedule() and the debounce timer to
 * recompute(), which starts a chain of runStage() calls, one per turn of the event loop, ending in
 * finish() and changed(). What the stages read is gathered in the Run held by m_run, while the
 * getters serve separate members. m_generation ties each queued stage to its run, so a newer run
 * or dispose() makes older stages return without effect. Nothing is followed until attach() is
 * called, and after dispose() the object stays inert.
 */
#include "shop/pages/pos/pos_point_de_vente_provider.h"

#include "core/dates/clock.h"
#include "models/boxes.h"
#include "money/sale_returns.h"
#include "platform/log.h"

#include <QDate>

// Working data of one run, kept on the heap because its stages execute in separate turns of the
// event loop. recompute() replaces it and finish() releases it.
struct PosPointDeVenteProvider::Run {
    QHash<QString, qint64> retours;
    CreditBalance::ResteAEncaisser reste;
    qint64 openTabs = 0;
    PosStats::Caisses caisses;
    PosStats::Sales sales;
    QList<PosStats::MonthEntry> months;
    // Set once in stage 4, so that chunks processed on either side of New Year's midnight still
    // fill the same year.
    int chartYear = 0;
    // Index of the first sale not yet charted; the next chunk starts there.
    int chartNext = 0;
};

// The global figures start with every key at 0, so they can be looked up before the first run has
// finished; the points and the chart start empty.
PosPointDeVenteProvider::PosPointDeVenteProvider(QObject *parent)
    : QObject(parent), m_globalStats(PosStats::emptyGlobalStats()), m_chartYear(Clock::today().year())
{
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(debounceMs);
    connect(&m_debounce, &QTimer::timeout, this, &PosPointDeVenteProvider::recompute);
}

PosPointDeVenteProvider::~PosPointDeVenteProvider() { dispose(); }

// A box that cannot be opened is skipped and the others are still followed. Calling this again is
// allowed, but not after dispose().
void PosPointDeVenteProvider::attach()
{
    if (m_disposed)
        return;
    // Without this, a second attach() would connect each box twice.
    detach();
    auto listen = [this](Box *box) {
        if (box)
            m_listeners.append(connect(box, &Box::changed, this,
                                       [this](const StoreKey &, const StoreValue &, bool) { schedule(); }));
    };
    if (auto b = Boxes::getPointDeVentes(); b.ok())
        listen(b.value().box());
    if (auto b = Boxes::getCaisses(); b.ok())
        listen(b.value().box());
    if (auto b = Boxes::getVentes(); b.ok())
        listen(b.value().box());
    if (auto b = Boxes::getProducts(); b.ok())
        listen(b.value().box());
    if (auto b = Boxes::getVentabs(); b.ok())
        listen(b.value().box());
    if (auto b = Boxes::getRetourItems(); b.ok())
        listen(b.value().box());
    // A settlement lowers what the credit sales still wait for.
    if (auto b = Boxes::getReglements(); b.ok())
        listen(b.value().box());
    // The first run waits for the first frame (the loading indicator).
    QTimer::singleShot(0, this, [this] {
        if (!m_disposed)
            recompute();
    });
}

// Ends the subscriptions and drops a recompute still waiting on the debounce. It does not change
// m_generation, so a run already under way carries on and still emits changed().
void PosPointDeVenteProvider::detach()
{
    m_debounce.stop();
    for (const auto &connection : std::as_const(m_listeners))
        disconnect(connection);
    m_listeners.clear();
}

// Final: m_disposed is never cleared again, so later calls to attach(), schedule() or recompute()
// do nothing.
void PosPointDeVenteProvider::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    detach();
    m_debounce.stop();
    // Stages already queued carry the old number and return at the top of runStage().
    ++m_generation;
    m_run.reset();
}

void PosPointDeVenteProvider::schedule()
{
    if (m_disposed)
        return;
    // start() on a running timer restarts it, so a burst gives one run: changes at 0, 100 and 200
    // ms lead to a recompute at about 420 ms.
    m_debounce.start();
}

void PosPointDeVenteProvider::recompute()
{
    if (m_disposed)
        return;
    m_run = std::make_shared<Run>();
    m_running = true;
    // The new number supersedes a run under way, whose queued stage no longer matches it.
    runStage(++m_generation, 0);
}

void PosPointDeVenteProvider::runStage(quint64 generation, int stage)
{
    if (m_disposed || generation != m_generation || !m_run)
        return;
    Run &run = *m_run;
    // The number is captured by value, so the queued stage can tell whether its run is still
    // current. Passing `this` as context makes Qt drop the call if the provider is destroyed
    // first.
    auto next = [this, generation](int following) {
        QTimer::singleShot(0, this, [this, generation, following] { runStage(generation, following); });
    };
    try {
        switch (stage) {
        // Reads nothing, so recompute() returns to its caller before the heavy work starts.
        case 0:
            break;
        case 1:
            // What each sale's returns gave back, as the register counts it.
            run.retours = SaleReturns::read();
            run.reste = PosStats::readReste();
            break;
        case 2:
            // If the box cannot be opened, openTabs keeps its 0 and the run goes on.
            if (auto b = Boxes::getVentabs(); b.ok())
                run.openTabs = PosStats::sumAllOpenVentabs(b.value().values());
            break;
        case 3:
            if (auto b = Boxes::getCaisses(); b.ok())
                run.caisses = b.value().values();
            // The run keeps its own list, so chartNext stays a valid position even if the box
            // gains or loses sales between chunks.
            if (auto b = Boxes::getVentes(); b.ok())
                run.sales = b.value().values();
            break;
        case 4: {
            QList<std::shared_ptr<PointDeVente>> all;
            if (auto b = Boxes::getPointDeVentes(); b.ok())
                all = b.value().values();
            // The points and the global figures are stored here, before the chart is computed;
            // changed() follows only from finish().
            m_points = PosStats::activePoints(all);
            m_globalStats = PosStats::computeGlobalStats(run.openTabs, run.caisses, run.retours, run.sales,
                                                         run.reste, Clock::today());
            run.chartYear = Clock::today().year();
            run.months = PosStats::emptyMonths();
            break;
        }
        case 5:
            // The chart, one chunk of sales per turn of the event loop.
            run.chartNext = PosStats::addToMonthlyChart(run.months, run.sales, run.chartNext, chartChunk,
                                                        run.retours, run.chartYear);
            // With 6000 sales and chunks of 2500, chartNext goes 2500, 5000, 6000 and the third
            // turn finishes. With no sales it is 0 and the first turn finishes.
            if (run.chartNext < run.sales.size()) {
                next(5);
                return;
            }
            // Stored only after the last chunk, so monthlyChart() never shows a partly filled
            // year.
            m_chartYear = run.chartYear;
            m_monthlyChart = run.months;
            finish(generation);
            return;
        default:
            return;
        }
    } catch (const std::exception &error) {
        // A failed run still goes through finish(), so isLoaded() becomes true and listeners are
        // told; results not yet stored keep their former values.
        Log::error(QStringLiteral("[PointsDeVente] Calcul des statistiques interrompu: ") + QString::fromUtf8(error.what()));
        finish(generation);
        return;
    }
    next(stage + 1);
}

void PosPointDeVenteProvider::finish(quint64 generation)
{
    if (m_disposed || generation != m_generation)
        return;
    m_run.reset();
    m_running = false;
    m_isLoaded = true;
    ++m_recomputes;
    // Emitted last, once the run is released and the flags are set, so a slot may call recompute()
    // directly.
    emit changed();
}
