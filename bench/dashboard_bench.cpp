// The dashboard against the shops of shop_size.h at three sizes, each ten
// times the one before: 10,000, 100,000 and 1,000,000 sales with their
// customers, settlements and register sessions. The plain pass over the
// sales is the yardstick for the figures holder; the screen's first paint,
// cold (a process of its own, the page cache dropped, every box opened), is
// also set beside SQLite, cold too, with the covering indexes a developer
// would keep, answering the screen's own questions over the same shop (each
// period's figures by mode and kind, the five totals, the month's expenses,
// the customers' outstanding credit, the newest transactions with their
// customers' names, the returned amounts, the user's open register); a
// redraw after one sale is added must not grow with the shop.
#include "bench_store.h"
#include "cold_cache.h"
#include "core/money/lenient_amount.h"
#include "crm/credit/credit_balance.h"
#include "dashboard/dashboard.h"
#include "dashboard/dashboard_provider.h"
#include "dashboard/sales_facts.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "shop_size.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <cstdio>

#if __has_include(<sqlite3.h>)
#include "shop_sqlite.h"
#define TEVO_HAVE_SQLITE 1
#endif

namespace {

constexpr int kDashBenchSmall = 10000;
constexpr int sizes[] = {kDashBenchSmall, kDashBenchSmall * 10, kDashBenchSmall * 100};
// The time the sales' facts took to be made from every sale and written
// (a start with no kept file, or one that does not match, does this).
double g_dashFactsMadeMs = 0;
// Sales added by the figures: ids apart from the shop's.
qint64 g_dashNextVid = 1800000000000LL;

std::shared_ptr<AllVente> dashBenchSale(int i, const QDate &day)
{
    auto v = std::make_shared<AllVente>();
    v->vid = QString::number(g_dashNextVid++);
    v->date = day.toString(QStringLiteral("yyyy-MM-dd 10:00"));
    v->type = QString::number(1 + i % 3);
    v->montant = QString::number(500 + i % 50 * 100);
    v->recu = QStringLiteral("0");
    v->client = QStringLiteral("c%1").arg(i % 997);
    v->auteur = QStringLiteral("tok");
    v->mode = i % 4 ? QStringLiteral("cash") : QStringLiteral("Wave");
    v->motif = i % 97 ? QString() : QStringLiteral("Vente annulée");
    v->cpar = v->mtc = QString();
    return v;
}

// The sales' facts asked for are there (made on their worker, where they
// are made there).
template <class Facts>
void dashFactsMade(Facts &facts)
{
    if constexpr (requires { facts.waitForBuild(); })
        facts.waitForBuild();
}

// The copy of the shop's boxes the store is opened on.
std::unique_ptr<QTemporaryDir> g_dashDir;

// The store opened on a copy of the dashboard's boxes of the shop of
// `sales` sales; once per size.
void dashBenchFill(int sales)
{
    static int current = -1;
    auto &dir = g_dashDir;
    if (current == sales)
        return;
    RecordStore::instance().closeAll();
    RecordStore::instance().registry().clear();
    dir = std::make_unique<QTemporaryDir>();
    ShopSize::copyFilesOf(sales, dir->path(),
                          {QStringLiteral("allsventes"), QStringLiteral("ussers"), QStringLiteral("reglments"),
                           QStringLiteral("caisses")});
    Preferences::resetInstance();
    openBenchDataDir(dir->path());
    Preferences &prefs = Preferences::instance();
    prefs.setString(QStringLiteral("shopid"), QStringLiteral("12"));
    prefs.setString(QStringLiteral("token"), QStringLiteral("tok"));
    prefs.setString(QStringLiteral("role"), QStringLiteral("4"));
    prefs.setString(QStringLiteral("typebise"), QStringLiteral("1"));
    current = sales;
    // As a session before this one leaves them: the sales' facts kept
    // beside the sales box (the first paint then takes them from there).
    QElapsedTimer clock;
    clock.start();
    SalesFacts::instance().ensure(false);
    dashFactsMade(SalesFacts::instance());
    SalesFacts::instance().writeNow();
    g_dashFactsMadeMs = double(clock.elapsed());
}

#ifdef TEVO_HAVE_SQLITE

// Binds the texts in order, from the first parameter.
void dashBind(sqlite3_stmt *statement, std::initializer_list<QByteArray> texts)
{
    int at = 1;
    for (const QByteArray &t : texts)
        sqlite3_bind_text(statement, at++, t.constData(), int(t.size()), SQLITE_TRANSIENT);
}

qint64 dashSum(sqlite3_stmt *statement)
{
    qint64 total = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(statement); ++c)
            total += sqlite3_column_int64(statement, c);
    }
    sqlite3_reset(statement);
    return total;
}

// The database opened and the screen's questions asked of it: what the
// screen and its figures holder read for a first paint.
void BM_SqliteDashboardQuestions(benchmark::State &state)
{
    const int sales = int(state.range(0));
    const QByteArray path = QFile::encodeName(ShopSqlite::of(sales));
    const QDate today = QDate::currentDate();
    auto day = [](const QDate &d) { return d.toString(Qt::ISODate).toUtf8(); };
    // Each period from its first day on; today's and yesterday's end the next day.
    const QByteArray starts[5] = {day(today), day(today.addDays(-1)), day(today.addDays(1 - today.dayOfWeek())),
                                  day(QDate(today.year(), today.month(), 1)), day(QDate(today.year(), 1, 1))};
    const QByteArray ends[5] = {day(today.addDays(1)), day(today), "9999", "9999", "9999"};
    const QByteArray monthEnd = day(QDate(today.year(), today.month(), 1).addMonths(1));
    qint64 total = 0;
    const char *const notCancelled = " c19 <> '1' AND lower(c11) NOT LIKE '%annul%' ";
    ColdCache::Dropped how = ColdCache::Dropped::WholeCache;
    for (auto _ : state) {
        state.PauseTiming();
        how = ColdCache::drop({}, {QFile::decodeName(path), QFile::decodeName(path) + QStringLiteral("-wal")});
        state.ResumeTiming();
        sqlite3 *db = nullptr;
        sqlite3_open(path.constData(), &db);
        sqlite3_stmt *returned = nullptr, *byMode = nullptr, *totals = nullptr, *expenses = nullptr, *credit = nullptr,
                     *newest = nullptr, *name = nullptr, *open = nullptr;
        // The returned amount of each sale.
        sqlite3_prepare_v2(db,
                           "SELECT vid, SUM(ROUND(CAST(prix AS INTEGER) * CAST(quant AS REAL))) FROM retour_items"
                           " WHERE CAST(prix AS INTEGER) > 0 AND CAST(quant AS REAL) > 0 GROUP BY vid",
                           -1, &returned, nullptr);
        total += dashSum(returned);
        // Each period's figures by kind and mode: what came in, the expenses, the credit.
        sqlite3_prepare_v2(db,
                           (QByteArray("SELECT c4, c7, COUNT(*), SUM(CAST(c2 AS INTEGER)), SUM(CAST(c5 AS INTEGER)),"
                                       " SUM(CAST(c9 AS INTEGER)) FROM ventes WHERE c1 >= ? AND c1 < ? AND")
                            + notCancelled + "GROUP BY c4, c7")
                               .constData(),
                           -1, &byMode, nullptr);
        // The holder's five totals.
        sqlite3_prepare_v2(db,
                           (QByteArray("SELECT SUM(CAST(c2 AS INTEGER)) FROM ventes WHERE c1 >= ? AND c1 < ? AND"
                                       " CAST(c2 AS INTEGER) > 0 AND")
                            + notCancelled)
                               .constData(),
                           -1, &totals, nullptr);
        for (int p = 0; p < 5; ++p) {
            dashBind(byMode, {starts[p], ends[p]});
            total += dashSum(byMode);
            dashBind(totals, {starts[p], ends[p]});
            total += dashSum(totals);
        }
        // The month's expenses.
        sqlite3_prepare_v2(db, "SELECT SUM(CAST(c2 AS INTEGER)) FROM ventes WHERE c4 = '3' AND c1 >= ? AND c1 < ?", -1,
                           &expenses, nullptr);
        dashBind(expenses, {starts[3], monthEnd});
        total += dashSum(expenses);
        // The customers' outstanding credit: each customer's credit sales
        // less their open settlements.
        sqlite3_prepare_v2(
            db,
            (QByteArray("SELECT SUM(CASE WHEN d.debt - coalesce(r.open, 0) >= 1 THEN d.debt - coalesce(r.open, 0)"
                        " ELSE 0 END), SUM(coalesce(r.open, 0)) FROM"
                        " (SELECT u.uid AS uid, SUM(CAST(v.c2 AS REAL) - CAST(v.c5 AS REAL)) AS debt FROM users u"
                        " JOIN ventes v ON v.c3 = u.uid AND v.c4 = '2' AND")
             + " v.c19 <> '1' AND lower(v.c11) NOT LIKE '%annul%' GROUP BY u.uid) d"
             + " LEFT JOIN (SELECT client, SUM(CAST(montant AS REAL)) AS open FROM reglements"
               " WHERE regled = '0' GROUP BY client) r ON r.client = d.uid")
                .constData(),
            -1, &credit, nullptr);
        total += dashSum(credit);
        // The newest transactions of the period shown, with their customers' names.
        sqlite3_prepare_v2(db,
                           "SELECT c0, c1, c2, c4, c3, c7, c11, c6 FROM ventes WHERE c1 >= ? AND c1 < ?"
                           " ORDER BY k DESC LIMIT 200",
                           -1, &newest, nullptr);
        sqlite3_prepare_v2(db, "SELECT nom FROM users WHERE uid = ? LIMIT 1", -1, &name, nullptr);
        dashBind(newest, {starts[0], ends[0]});
        while (sqlite3_step(newest) == SQLITE_ROW) {
            sqlite3_bind_text(name, 1, reinterpret_cast<const char *>(sqlite3_column_text(newest, 4)),
                              sqlite3_column_bytes(newest, 4), SQLITE_TRANSIENT);
            if (sqlite3_step(name) == SQLITE_ROW)
                total += sqlite3_column_bytes(name, 0);
            sqlite3_reset(name);
        }
        sqlite3_reset(newest);
        // The user's open register.
        sqlite3_prepare_v2(
            db,
            "SELECT cid, datec FROM caisses o WHERE etat = '1' AND auteur = ? AND NOT EXISTS"
            " (SELECT 1 FROM caisses c WHERE c.cid = o.cid AND c.etat = '0') ORDER BY datec DESC LIMIT 1",
            -1, &open, nullptr);
        dashBind(open, {"tok"});
        total += sqlite3_step(open) == SQLITE_ROW;
        sqlite3_reset(open);
        for (sqlite3_stmt *st : {returned, byMode, totals, expenses, credit, newest, name, open})
            sqlite3_finalize(st);
        sqlite3_close(db);
    }
    benchmark::DoNotOptimize(total);
    state.counters["whole_cache_dropped"] = how == ColdCache::Dropped::WholeCache ? 1 : 0;
    state.SetLabel(
        std::string("yardstick | SQLite opened cold (") + ColdCache::words(how)
        + "), its covering indexes kept, the screen's questions asked: each period's figures by kind and mode, the"
          " five totals, the month's expenses, the outstanding credit, the newest transactions and their"
          " customers, the returned amounts, the open register");
}

#endif

// `suffix`: what the run's name carries after the size (fixed iterations, manual time).
void dashLabel(benchmark::State &state, const char *name, const QString &aims, const char *suffix = "")
{
    QString label = aims;
    if (state.range(0) > kDashBenchSmall)
        label += QStringLiteral(" aim=1.5x:%1/%2%3").arg(QLatin1String(name)).arg(kDashBenchSmall).arg(QLatin1String(suffix));
    state.SetLabel(label.trimmed().toStdString());
}

QString dashYardstickAim(benchmark::State &state)
{
    return QStringLiteral("aim=3x:BM_PlainPassOverSales/%1").arg(state.range(0));
}

// Every sale read and its amount looked at.
void BM_PlainPassOverSales(benchmark::State &state)
{
    dashBenchFill(int(state.range(0)));
    for (auto _ : state) {
        double sum = 0;
        Boxes::getVentes().value().forEachRecordReading(
            [&sum](const StoreKey &, const AllVente &v) {
            sum += LenientAmount::read(v.montant.value_or(QString())).value_or(0);
            },
            &AllVente::montant);
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel("yardstick");
}

void BM_PortefeuilleStats(benchmark::State &state)
{
    dashBenchFill(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(CreditBalance::computePortefeuilleStats(std::nullopt).value().outstanding);
    state.SetLabel(dashYardstickAim(state).toStdString());
}

void BM_ProviderRecompute(benchmark::State &state)
{
    dashBenchFill(int(state.range(0)));
    DashboardProvider provider;
    provider.attach();
    while (provider.state().loadingQuick)
        QCoreApplication::processEvents();
    for (auto _ : state) {
        provider.forceRefresh();
        while (provider.state().loadingQuick)
            QCoreApplication::processEvents();
    }
    state.counters["transactions"] = double(provider.state().transactions.size());
    state.SetLabel(dashYardstickAim(state).toStdString());
}

// Waits `ms` with the events handled; gives the time spent handling them,
// the idle waits of the screen's debounces left out.
qint64 dashBusyNs(int ms)
{
    qint64 busy = 0;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms) {
        QThread::msleep(10);
        QElapsedTimer clock;
        clock.start();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        busy += clock.nsecsElapsed();
    }
    return busy;
}

// One sale added at the counter, then everything the dashboard does until
// it shows it: the holder's and the screen's work, not their debounces.
void BM_DashboardRebuild(benchmark::State &state)
{
    dashBenchFill(int(state.range(0)));
    Dashboard dashboard({});
    dashboard.resize(1200, 900);
    dashboard.show();
    dashBusyNs(Dashboard::salesDebounceMs + 500);
    int n = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        if (!Boxes::getVentes().value().add(dashBenchSale(n++, QDate::currentDate())).ok()) {
            state.SkipWithError("the sale is not written");
            return;
        }
        qint64 busy = clock.nsecsElapsed();
        busy += dashBusyNs(Dashboard::salesDebounceMs + 300);
        state.SetIterationTime(double(busy) / 1e9);
    }
    state.counters["rebuilds"] = dashboard.rebuildCount();
    dashLabel(state, "BM_DashboardRebuild", QStringLiteral("aim=50ms"), "/iterations:4/manual_time");
}

// A redraw with nothing changed (a period tap, a register event).
void BM_DashboardRedraw(benchmark::State &state)
{
    dashBenchFill(int(state.range(0)));
    Dashboard dashboard({});
    dashboard.resize(1200, 900);
    dashboard.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        dashboard.rebuildNow();
        QCoreApplication::processEvents();
    }
    dashLabel(state, "BM_DashboardRedraw", QStringLiteral("aim=50ms"));
}

// Sees the first paint of the dashboard (or of one of its widgets) that
// shows its figures, not "…".
class DashFiguresPainted : public QObject
{
public:
    DashFiguresPainted(Dashboard *dashboard, const QElapsedTimer &clock) : m_dashboard(dashboard), m_clock(clock)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~DashFiguresPainted() override { QCoreApplication::instance()->removeEventFilter(this); }
    double atMs() const { return m_atMs; }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_atMs >= 0 || event->type() != QEvent::Paint || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if ((widget == m_dashboard || m_dashboard->isAncestorOf(widget)) && m_dashboard->rebuildCount() > 0
            && !m_dashboard->figuresWaiting())
            m_atMs = double(m_clock.nsecsElapsed()) / 1e6;
        return false;
    }

private:
    Dashboard *m_dashboard;
    const QElapsedTimer &m_clock;
    double m_atMs = -1;
};

constexpr const char *kColdChild = "--dashboard-cold-child=";

// The child's side of the cold first paint: in this fresh process, the store
// opened on `dir` (its facts kept beside the sales), then the screen made
// and shown until its figures are painted. Prints the times from before the
// open.
int dashColdChild(const QString &dir)
{
    QElapsedTimer clock;
    clock.start();
    openBenchDataDir(dir);
    const double openedMs = double(clock.nsecsElapsed()) / 1e6;
    auto *dashboard = new Dashboard({});
    DashFiguresPainted figures(dashboard, clock);
    dashboard->resize(1200, 900);
    dashboard->show();
    while (figures.atMs() < 0 && clock.elapsed() < 60000)
        QCoreApplication::processEvents();
    std::printf("cold opened_ms=%f first_paint_ms=%f figures_ms=%f\n", openedMs,
                openedMs + double(dashboard->firstPaintMs()), figures.atMs());
    std::fflush(stdout);
    delete dashboard;
    RecordStore::instance().closeAll();
    return figures.atMs() < 0 ? 1 : 0;
}

// The screen as a user first meets it after a start: a process of its own
// (nothing of the shop in its memory), the page cache dropped, the store
// opened on the shop whose facts a session before this one kept, and the
// screen made until it paints its figures. The time runs from before the
// store's open (SQLite's yardstick opens its file too); opened_ms is the
// open, first_paint_ms the screen's first paint (it may show "…").
void BM_DashboardFirstPaint(benchmark::State &state)
{
    dashBenchFill(int(state.range(0)));
    // Every write of the fill on the disk, the store's files let go.
    RecordStore::instance().closeAll();
    const QString dir = g_dashDir->path();
    double opened = 0, firstPaint = 0, shown = 0, process = 0;
    ColdCache::Dropped how = ColdCache::Dropped::WholeCache;
    for (auto _ : state) {
        how = ColdCache::drop({dir}, {QCoreApplication::applicationFilePath()});
        QProcess child;
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments({QString::fromLatin1(kColdChild) + dir});
        child.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        child.start();
        if (!child.waitForFinished(120000) || child.exitCode() != 0) {
            child.kill();
            child.waitForFinished();
            state.SkipWithError("the cold process did not show the figures");
            break;
        }
        process += double(clock.nsecsElapsed()) / 1e6;
        double o = 0, p = 0, f = 0;
        if (std::sscanf(child.readAllStandardOutput().constData(),
                        "cold opened_ms=%lf first_paint_ms=%lf figures_ms=%lf", &o, &p, &f)
            != 3) {
            state.SkipWithError("the cold process told no times");
            break;
        }
        state.SetIterationTime(f / 1e3);
        opened += o;
        firstPaint += p;
        shown += f;
    }
    const double runs = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["cold_first_paint_ms"] = shown / runs;
    state.counters["opened_ms"] = opened / runs;
    state.counters["first_paint_ms"] = firstPaint / runs;
    state.counters["process_ms"] = process / runs;
    state.counters["facts_made_ms"] = g_dashFactsMadeMs;
    state.counters["whole_cache_dropped"] = how == ColdCache::Dropped::WholeCache ? 1 : 0;
    // Beside SQLite answering the same periods when it is at hand, at the
    // shop's size (at a tenth of it the screen's own fixed cost dominates).
#ifdef TEVO_HAVE_SQLITE
    const QString yardstickAim = state.range(0) > kDashBenchSmall
        ? QStringLiteral("aim=3x:BM_SqliteDashboardQuestions/%1/iterations:3").arg(state.range(0))
        : QString();
#else
    const QString yardstickAim = dashYardstickAim(state);
#endif
    state.SetLabel((yardstickAim + QStringLiteral(" aim=300ms | time: a fresh process, ")
                    + QString::fromLatin1(ColdCache::words(how))
                    + QStringLiteral(", from the store's open to the figures painted (mean of 3);"
                                     " process_ms from the process's start"))
                       .trimmed()
                       .toStdString());
}

// The sales' facts not kept beside the box (a first start, a kept file that
// does not match the boxes): from the screen's creation until it shows the
// figures (time), and the longest the window's thread did not turn
// meanwhile (a timer of 1 ms on it: the freeze a user meets).
void BM_DashboardFactsMadeAgain(benchmark::State &state)
{
    dashBenchFill(int(state.range(0)));
    const QString kept = QDir(RecordStore::instance().directory()).filePath(QStringLiteral("allsventes.box.dash"));
    double longestMs = 0;
    for (auto _ : state) {
        RecordStore::instance().closeAll();
        QFile::remove(kept);
        for (const auto &info : RecordTypes::all()) {
            if (!info.openBox(RecordStore::instance()).ok())
                qFatal("bench: a box does not open again");
        }
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        qint64 longest = 0;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        tick.start();
        auto *dashboard = new Dashboard({});
        dashboard->resize(1200, 900);
        dashboard->show();
        const auto *card = dashboard->findChild<QPushButton *>(QStringLiteral("encaisseCard4"));
        auto shown = [dashboard, card] {
            return dashboard->firstPaintMs() != 0 && card
                && card->property("figureValue").toString() != QStringLiteral("…");
        };
        while (!shown() && clock.elapsed() < 60000)
            QCoreApplication::processEvents();
        longest = std::max(longest, clock.elapsed() - last);
        state.SetIterationTime(double(clock.elapsed()) / 1e3);
        longestMs = std::max(longestMs, double(longest));
        delete dashboard;
    }
    state.counters["longest_stall_ms"] = longestMs;
    state.SetLabel("time: from the screen's creation to its figures; longest_stall_ms: of the window's thread");
}

// Every figure at each size, the first paint first: it meets the store as
// a start leaves it.
void dashRegister(int sales)
{
    using Fn = void (*)(benchmark::State &);
    auto *first = benchmark::RegisterBenchmark("BM_DashboardFirstPaint", BM_DashboardFirstPaint)
                      ->Arg(sales)
                      ->Unit(benchmark::kMillisecond)
                      ->Iterations(3)
                      ->UseManualTime();
    (void)first;
    benchmark::RegisterBenchmark("BM_DashboardFactsMadeAgain", BM_DashboardFactsMadeAgain)
        ->Arg(sales)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2)
        ->UseManualTime();
#ifdef TEVO_HAVE_SQLITE
    // Each run drops the page cache: a few are enough.
    benchmark::RegisterBenchmark("BM_SqliteDashboardQuestions", BM_SqliteDashboardQuestions)
        ->Arg(sales)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
#endif
    const std::pair<const char *, Fn> all[] = {
        {"BM_PlainPassOverSales", BM_PlainPassOverSales},
        {"BM_PortefeuilleStats", BM_PortefeuilleStats},
        {"BM_ProviderRecompute", BM_ProviderRecompute},
        {"BM_DashboardRedraw", BM_DashboardRedraw},
    };
    for (const auto &[name, fn] : all)
        benchmark::RegisterBenchmark(name, fn)->Arg(sales)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_DashboardRebuild", BM_DashboardRebuild)
        ->Arg(sales)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(4);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Log::silence();
    if (argc == 2 && qstrncmp(argv[1], kColdChild, qstrlen(kColdChild)) == 0)
        return dashColdChild(QString::fromLocal8Bit(argv[1] + qstrlen(kColdChild)));
    for (const int sales : sizes)
        dashRegister(sales);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
