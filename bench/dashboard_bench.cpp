// The dashboard against a busy shop at two sizes, one ten times the other:
// 10,000 and 100,000 sales, a customer per twenty sales and a settlement per
// five. The plain pass over the sales is the yardstick for the figures
// holder; the screen's first paint is also set beside SQLite answering the
// five periods' queries over the same sales; a redraw after one sale is
// added must not grow with the shop.
#include "bench_store.h"
#include "core/money/lenient_amount.h"
#include "crm/credit/credit_balance.h"
#include "dashboard/dashboard.h"
#include "dashboard/dashboard_provider.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "platform/preferences.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#if __has_include(<sqlite3.h>)
#include <sqlite3.h>
#define TEVO_HAVE_SQLITE 1
#endif

namespace {

constexpr int kDashBenchSmall = 10000;
int g_dashFilled = -1;
qint64 g_dashNextVid = 1717000000000LL;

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

// The shop of `sales` sales; filled again only when the size changes.
void dashBenchFill(int sales)
{
    if (g_dashFilled == sales)
        return;
    static bool opened = false;
    if (!opened) {
        openTemporaryBenchDataDir();
        Preferences &prefs = Preferences::instance();
        prefs.setString(QStringLiteral("shopid"), QStringLiteral("12"));
        prefs.setString(QStringLiteral("token"), QStringLiteral("tok"));
        prefs.setString(QStringLiteral("role"), QStringLiteral("4"));
        prefs.setString(QStringLiteral("typebise"), QStringLiteral("1"));
        opened = true;
    }
    const int customers = sales / 20;
    const int settlements = sales / 5;
    if (!Boxes::getUsers().value().clear().ok() || !Boxes::getVentes().value().clear().ok()
        || !Boxes::getReglements().value().clear().ok())
        qFatal("bench: the boxes do not clear");
    QList<std::shared_ptr<AllUser>> users;
    for (int i = 0; i < customers; ++i) {
        auto u = std::make_shared<AllUser>();
        u->uid = QStringLiteral("c%1").arg(i);
        u->nom = QStringLiteral("Client %1").arg(i);
        u->telephone = QStringLiteral("77%1").arg(i);
        u->auteur = QStringLiteral("tok");
        u->avatar = u->email = QString();
        u->role = QStringLiteral("1");
        u->actif = QStringLiteral("1");
        users << u;
    }
    const QDate today = QDate::currentDate();
    QList<std::shared_ptr<AllVente>> list;
    for (int i = 0; i < sales; ++i)
        list << dashBenchSale(i, today.addDays(-(i % 400)));
    QList<std::shared_ptr<AllReglement>> reglements;
    for (int i = 0; i < settlements; ++i) {
        auto r = std::make_shared<AllReglement>();
        r->rid = QString::number(i);
        r->client = QStringLiteral("c%1").arg(i % customers);
        r->montant = QStringLiteral("300");
        r->regled = i % 3 ? QStringLiteral("0") : QStringLiteral("1");
        r->date = QStringLiteral("2025-03-01 10:00");
        r->auteur = QStringLiteral("tok");
        reglements << r;
    }
    if (!Boxes::getUsers().value().addAll(users).ok() || !Boxes::getVentes().value().addAll(list).ok()
        || !Boxes::getReglements().value().addAll(reglements).ok())
        qFatal("bench: the shop is not written");
    g_dashFilled = sales;
}

#ifdef TEVO_HAVE_SQLITE

QString dashSqlitePath(int sales)
{
    static QTemporaryDir tmp;
    return tmp.filePath(QStringLiteral("ventes-%1.sqlite").arg(sales));
}

// The same sales in a table with the index on the date a developer would
// make; written once per size.
void dashSqliteFill(int sales)
{
    static QSet<int> filled;
    if (filled.contains(sales))
        return;
    filled.insert(sales);
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(dashSqlitePath(sales)).constData(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL;"
                 "CREATE TABLE ventes (k INTEGER PRIMARY KEY, vid TEXT, date TEXT, type TEXT, montant TEXT, recu TEXT,"
                 " client TEXT, auteur TEXT, mode TEXT, motif TEXT, cpar TEXT, mtc TEXT);"
                 "BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO ventes VALUES (NULL,?,?,?,?,?,?,?,?,?,?,?)", -1, &insert, nullptr);
    const qint64 nextVid = g_dashNextVid;
    const QDate today = QDate::currentDate();
    for (int i = 0; i < sales; ++i) {
        const auto v = dashBenchSale(i, today.addDays(-(i % 400)));
        const std::optional<QString> *texts[] = {&v->vid, &v->date, &v->type, &v->montant, &v->recu, &v->client,
                                                 &v->auteur, &v->mode, &v->motif, &v->cpar, &v->mtc};
        for (int c = 0; c < 11; ++c) {
            const QByteArray utf8 = texts[c]->value_or(QString()).toUtf8();
            sqlite3_bind_text(insert, c + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    g_dashNextVid = nextVid; // the same vids as the box's
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT; CREATE INDEX ventes_date ON ventes(date); PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr,
                 nullptr);
    sqlite3_close(db);
}

// The database opened and the dashboard's five periods asked of it: per
// period, what came in by mode (cancelled sales and expenses left out) and
// the expenses.
void BM_SqliteFivePeriodQueries(benchmark::State &state)
{
    const int sales = int(state.range(0));
    dashSqliteFill(sales);
    const QDate today = QDate::currentDate();
    const QDate bounds[5][2] = {{today, today.addDays(1)},
                                {today.addDays(-1), today},
                                {today.addDays(1 - today.dayOfWeek()), today.addDays(1)},
                                {QDate(today.year(), today.month(), 1), today.addDays(1)},
                                {QDate(today.year(), 1, 1), today.addDays(1)}};
    qint64 total = 0;
    for (auto _ : state) {
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(dashSqlitePath(sales)).constData(), &db);
        sqlite3_stmt *byMode = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT mode, COUNT(*), SUM(CAST(montant AS INTEGER)),"
                           " SUM(CASE WHEN type = '3' THEN CAST(montant AS INTEGER) ELSE 0 END)"
                           " FROM ventes WHERE date >= ? AND date < ? AND motif <> 'Vente annulée' GROUP BY mode",
                           -1, &byMode, nullptr);
        for (const auto &period : bounds) {
            for (int b = 0; b < 2; ++b) {
                const QByteArray day = period[b].toString(Qt::ISODate).toUtf8();
                sqlite3_bind_text(byMode, b + 1, day.constData(), int(day.size()), SQLITE_TRANSIENT);
            }
            while (sqlite3_step(byMode) == SQLITE_ROW)
                total += sqlite3_column_int64(byMode, 2) + sqlite3_column_int64(byMode, 3);
            sqlite3_reset(byMode);
        }
        sqlite3_finalize(byMode);
        sqlite3_close(db);
    }
    benchmark::DoNotOptimize(total);
    state.SetLabel("yardstick | SQLite: the database opened and the five periods' sums by mode read");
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
        for (const auto &v : Boxes::getVentes().value().values())
            sum += LenientAmount::read(v->montant.value_or(QString())).value_or(0);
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
    g_dashFilled = -1; // the shop grew: filled again for the next figure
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

// From the screen's creation to its first paint with the figures, the store
// opened again before, as a start opens it. The first of the runs is the
// one a user meets on opening the dashboard (nothing of it drawn or computed
// yet in this process at this size): the aim is on it.
void BM_DashboardFirstPaint(benchmark::State &state)
{
    dashBenchFill(int(state.range(0)));
    // As after a start: the sales come from the box file, not from the
    // records the fill left in memory.
    RecordStore::instance().closeAll();
    for (const auto &info : RecordTypes::all()) {
        if (!info.openBox(RecordStore::instance()).ok())
            qFatal("bench: a box does not open again");
    }
    double coldMs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto *dashboard = new Dashboard({});
        dashboard->resize(1200, 900);
        dashboard->show();
        while (dashboard->firstPaintMs() == 0 && clock.elapsed() < 20000)
            QCoreApplication::processEvents();
        // The screen's own time from its creation to its first paint (what
        // the event loop does after that paint, and the deletion, are not
        // part of it).
        state.SetIterationTime(double(dashboard->firstPaintMs()) / 1e3);
        if (coldMs == 0)
            coldMs = double(dashboard->firstPaintMs());
        state.counters["warm_first_paint_ms"] = double(dashboard->firstPaintMs());
        delete dashboard;
    }
    state.counters["cold_first_paint_ms"] = coldMs;
    // Beside SQLite answering the same periods when it is at hand, at the
    // shop's size (at a tenth of it the screen's own fixed cost dominates).
#ifdef TEVO_HAVE_SQLITE
    const QString yardstickAim = state.range(0) > kDashBenchSmall
        ? QStringLiteral("aim=3x:BM_SqliteFivePeriodQueries/%1").arg(state.range(0))
        : QString();
#else
    const QString yardstickAim = dashYardstickAim(state);
#endif
    state.SetLabel((yardstickAim + QStringLiteral(" aim=300ms@cold_first_paint_ms"
                                                             " | time: mean of 3 paints; counters: the first paint"
                                                             " (cold, the one a user meets) and the last (warm)"))
                       .trimmed()
                       .toStdString());
}

// Every figure at the smaller size, then at ten times it.
void dashRegister(int sales)
{
    using Fn = void (*)(benchmark::State &);
    const std::pair<const char *, Fn> all[] = {
        {"BM_PlainPassOverSales", BM_PlainPassOverSales}, {"BM_PortefeuilleStats", BM_PortefeuilleStats},
        {"BM_ProviderRecompute", BM_ProviderRecompute},   {"BM_DashboardFirstPaint", BM_DashboardFirstPaint},
        {"BM_DashboardRedraw", BM_DashboardRedraw},
    };
    for (const auto &[name, fn] : all) {
        auto *b = benchmark::RegisterBenchmark(name, fn)->Arg(sales)->Unit(benchmark::kMillisecond);
        if (fn == BM_DashboardFirstPaint)
            b->Iterations(3)->UseManualTime();
    }
#ifdef TEVO_HAVE_SQLITE
    benchmark::RegisterBenchmark("BM_SqliteFivePeriodQueries", BM_SqliteFivePeriodQueries)
        ->Arg(sales)
        ->Unit(benchmark::kMillisecond);
#endif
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
    dashRegister(kDashBenchSmall);
    dashRegister(kDashBenchSmall * 10);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
