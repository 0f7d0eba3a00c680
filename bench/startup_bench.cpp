// Start-up of a shop with three years of history, and of one ten times as
// busy, against reading every box file and checking the checksum of each of
// its entries, and against the splash's own time (the program started on a
// shop of no sales): first as a process (the real program started from a
// cold page cache, until the home shell shows its figures), then inside this process, from initializeApp to
// the home shell shown offscreen, and on until the stock screen is ready as
// well once it is asked for.
//
// The shops are those of shop_size.h: 100,000 sales (300,000 sale lines and
// stock movements, 45,000 products) and 1,000,000 sales (3,000,000 lines and
// movements, 50,000 products), written once and kept between runs.
#include "bench_store.h"
#include "cold_cache.h"
#include "home.h"
#include "home/stock_gate.h"
#include "main_init.h"
#include "models/boxes.h"
#include "models/record_types.h"
#include "models/store/box_format.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "root_view.h"
#include "services/socket/socket_service.h"
#include "shop_size.h"
#include "ui/app_theme.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <benchmark/benchmark.h>

#include <malloc.h>

#if __has_include(<sqlite3.h>)
#include "shop_sqlite.h"
#define TEVO_HAVE_SQLITE 1
#endif

namespace {

// How cold the starts were, for their labels.
std::string coldWords;

// The shop's directory, also the data directory of what this process starts.
QString shopDir(const benchmark::State &state)
{
    const QString dir = ShopSize::filesOf(int(state.range(0)));
    qputenv("TEVO_DATA_DIR", dir.toUtf8());
    qputenv("TEVO_CONFIG_DIR", QDir(dir).filePath(QStringLiteral("config")).toUtf8());
    Preferences::resetInstance();
    return dir;
}

// The link to the service is made after the first screen: not timed.
class QuietSocket : public SocketService
{
public:
    void initialize(std::function<void()> done) override
    {
        if (done)
            done();
    }
};

// The program beside this one, started on the shop with its start probe on
// (see start_probe.h): the times from the start of the process to its line
// "built" (start-up done, the home shell made behind the splash), to its
// line "painted" (the home shell's first paint, after the splash) and to
// its line "figures" (the first paint with the dashboard's figures, not
// "…": what the user waits for). Offline: no service address is given.
struct ProcessStart
{
    double builtMs = -1;
    double paintedMs = -1;
    double figuresMs = -1;
    double residentMb = -1;
    QString error;
};

ProcessStart startProgramOnce(const QString &dir)
{
    ProcessStart run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TEVO_DATA_DIR"), dir);
    env.insert(QStringLiteral("TEVO_CONFIG_DIR"), QDir(dir).filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("TEVO_EXIT_AFTER_HOME_PAINT"), QStringLiteral("1"));
    env.remove(QStringLiteral("TEVO_API_URL"));
    env.remove(QStringLiteral("TEVO_SOCKET_URL"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProgram(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tevo")));
    program.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    program.start();
    while (run.figuresMs < 0 && run.error.isEmpty()) {
        if (!program.canReadLine() && !program.waitForReadyRead(120000)) {
            run.error = QStringLiteral("the program ended or hung before its figures: ") + program.errorString();
            break;
        }
        const double at = double(clock.nsecsElapsed()) / 1e6;
        while (program.canReadLine()) {
            const QString line = QString::fromUtf8(program.readLine()).trimmed();
            if (line.startsWith(QLatin1String("tevo-start: built")))
                run.builtMs = at;
            else if (line.startsWith(QLatin1String("tevo-start: painted")))
                run.paintedMs = at;
            else if (line.startsWith(QLatin1String("tevo-start: figures")))
                run.figuresMs = at;
            else if (line.startsWith(QLatin1String("tevo-start: resident"))) {
                run.residentMb = line.section(u' ', 2, 2).toDouble() * 1024 / 1e6;
                continue;
            } else
                continue;
            if (!line.endsWith(QLatin1String(" home")))
                run.error = QStringLiteral("the first screen is not the home shell: ") + line;
        }
    }
    if (!program.waitForFinished(60000)) {
        program.kill();
        program.waitForFinished();
    }
    return run;
}

// What a start keeps beside the boxes for the next one: the boxes' sidecars
// and the dashboard's facts. A first start finds none.
void removeKeptFiles(const QString &dir)
{
    for (const QString &name :
         QDir(dir).entryList({QStringLiteral("*.boxi"), QStringLiteral("*.box.dash")}, QDir::Files))
        QFile::remove(QDir(dir).filePath(name));
}

// Each start from a cold page cache, the program's own files included; with
// `first`, the kept files removed before each. The time is to the figures
// shown; painted_ms to the first paint, built_ms to start-up done.
void runProgramStarts(benchmark::State &state, bool first)
{
    const QString dir = shopDir(state);
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tevo"));
    double built = 0, painted = 0, resident = 0;
    ColdCache::Dropped how = ColdCache::Dropped::WholeCache;
    for (auto _ : state) {
        if (first)
            removeKeptFiles(dir);
        how = ColdCache::drop({dir}, {program});
        const ProcessStart run = startProgramOnce(dir);
        if (!run.error.isEmpty() || run.builtMs < 0 || run.paintedMs < 0) {
            state.SkipWithError(
                qPrintable(run.error.isEmpty() ? QStringLiteral("no line \"built\" or \"painted\"") : run.error));
            return;
        }
        state.SetIterationTime(run.figuresMs / 1000.0);
        built += run.builtMs;
        painted += run.paintedMs;
        resident = std::max(resident, run.residentMb);
    }
    state.counters["built_ms"] = built / double(state.iterations());
    state.counters["painted_ms"] = painted / double(state.iterations());
    // What the running program holds in memory, per byte of its box files.
    state.counters["resident_MB"] = resident;
    state.counters["resident_per_file_byte"] =
        resident * 1e6 / double(std::max<qint64>(ShopSize::boxFileBytes(dir), 1));
    state.counters["whole_cache_dropped"] = how == ColdCache::Dropped::WholeCache ? 1 : 0;
    coldWords = ColdCache::words(how);
}

// The program's start is due under its splash (2.4 s at least, then its
// 0.88 s exit): the home shell's figures shown then, as on a shop of no
// sales (the splash's own time, give or take the few per cent two starts of
// the same shop differ by); start-up behind it within 3 times reading and
// checking every box.
std::string startAims(const benchmark::State &state)
{
    return QStringLiteral(
               "aim=1.05x:BM_ProgramStartOnEmptyShop/0 aim=3x:BM_ReadAndCheckEveryBoxSettledHeap/%1@built_ms")
        .arg(state.range(0))
        .toStdString();
}

// The first start of the shop: no kept files (every box read and checked,
// the dashboard's facts made from every sale).
void BM_ProgramFirstStartToHomeFigures(benchmark::State &state)
{
    runProgramStarts(state, true);
    state.SetLabel(startAims(state) + " | the real program as a process, first start (no kept files), " + coldWords
                   + ": time to the home's figures shown (after the splash's fixed 2.4 s and 0.88 s exit);"
                     " painted_ms its first paint, built_ms start-up done behind the splash");
}

// A later start: the kept files the start before wrote are found.
void BM_ProgramLaterStartToHomeFigures(benchmark::State &state)
{
    runProgramStarts(state, false);
    state.SetLabel(startAims(state) + " | the same, a later start (the kept files found), " + coldWords
                   + ", four times (mean)");
}

// The same program started on a shop with no sales (its team, one product,
// its register sessions): the splash's own time, measured on this machine in
// this run, that a start of a larger shop is held to.
void BM_ProgramStartOnEmptyShop(benchmark::State &state)
{
    runProgramStarts(state, false);
    state.SetLabel("yardstick | the real program as a process on a shop of no sales, " + coldWords
                   + ", started four times (mean): the splash's own time, built_ms its start-up behind it");
}

#ifdef TEVO_HAVE_SQLITE
// What the shop takes on the disk after the starts above: its boxes, the
// boxes' sidecars and the dashboard's kept facts, against SQLite's file of
// the same rows with its indexes.
void BM_ShopOnDisk(benchmark::State &state)
{
    const QString dir = shopDir(state);
    const QString sqlite = ShopSqlite::of(int(state.range(0)));
    auto bytesOf = [&dir](const QStringList &patterns) {
        qint64 total = 0;
        for (const QFileInfo &file : QDir(dir).entryInfoList(patterns, QDir::Files))
            total += file.size();
        return double(total);
    };
    double boxes = 0, sidecars = 0, facts = 0;
    for (auto _ : state) {
        boxes = bytesOf({QStringLiteral("*.box")});
        sidecars = bytesOf({QStringLiteral("*.boxi")});
        facts = bytesOf({QStringLiteral("*.box.dash")});
    }
    const double sqliteBytes = double(QFileInfo(sqlite).size() + QFileInfo(sqlite + QStringLiteral("-wal")).size());
    state.counters["boxes_MB"] = boxes / 1e6;
    state.counters["sidecars_MB"] = sidecars / 1e6;
    state.counters["kept_facts_MB"] = facts / 1e6;
    state.counters["store_MB"] = (boxes + sidecars + facts) / 1e6;
    state.counters["sqlite_MB"] = sqliteBytes / 1e6;
    state.counters["store_per_sqlite"] = sqliteBytes > 0 ? (boxes + sidecars + facts) / sqliteBytes : 0;
    state.SetLabel(" | the shop's files after the starts: boxes, sidecars and kept facts, against shop.sqlite (its"
                   " indexes and the dashboard's covering index in it)");
}
#endif

// Every box file read whole into a buffer of its size (in large pages, as
// the store's open reads it), and the checksum of each entry checked. With
// settledHeap, each run starts from a heap given back to the system, as the
// start-up below does, so that the files go into memory not touched yet.
void readAndCheckEveryBox(benchmark::State &state, bool settledHeap)
{
    const QString dir = shopDir(state);
    const QStringList files = QDir(dir).entryList({QStringLiteral("*.box")}, QDir::Files);
    qint64 total = 0;
    for (auto _ : state) {
        total = 0;
        for (const QString &name : files) {
            QFile file(QDir(dir).filePath(name));
            if (!file.open(QIODevice::ReadOnly)) {
                state.SkipWithError("read failed");
                return;
            }
            // Allocated and advised as the open allocates its own.
            QByteArray bytes(file.size(), Qt::Uninitialized);
            BoxFormat::adviseLargePages(bytes);
            if (file.read(bytes.data(), bytes.size()) != bytes.size()) {
                state.SkipWithError("read failed");
                return;
            }
            total += bytes.size();
            qsizetype pos = 0;
            while (pos + 8 <= bytes.size()) {
                const auto *p = reinterpret_cast<const uchar *>(bytes.constData() + pos);
                const quint32 length = quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
                if (length < 8 || length > bytes.size() - pos)
                    break;
                benchmark::DoNotOptimize(BoxFormat::checksum(bytes.constData() + pos, length - 4));
                pos += length;
            }
        }
        if (settledHeap) {
            state.PauseTiming();
            malloc_trim(0);
            state.ResumeTiming();
        }
    }
    state.counters["files_MB"] = double(total) / 1e6;
}

void BM_ReadAndCheckEveryBox(benchmark::State &state)
{
    readAndCheckEveryBox(state, false);
    state.SetLabel("yardstick | every box file read and checked, the buffers of the last run taken again");
}

void BM_ReadAndCheckEveryBoxSettledHeap(benchmark::State &state)
{
    readAndCheckEveryBox(state, true);
    state.SetLabel("yardstick | every box file read and checked into memory not touched yet, as a fresh start reads it");
}

// From initializeApp to the home shell shown and painted; with
// `untilStock`, on until the stock screen, asked for once the shell is on
// screen, is shown too.
void runStartup(benchmark::State &state, bool untilStock)
{
    (void)shopDir(state);
    QuietSocket socket;
    SocketService::setInstance(&socket);
    for (auto _ : state) {
        RootView *root = nullptr;
        QString error;
        initializeApp([&](QWidget *view, const QString &e) {
            root = qobject_cast<RootView *>(view);
            error = e;
        });
        if (!root) {
            state.SkipWithError(qPrintable(QStringLiteral("start-up failed: ") + error));
            break;
        }
        root->resize(1280, 800);
        root->show();
        auto *home = qobject_cast<Home *>(root->navigator() ? root->navigator()->currentPage() : nullptr);
        if (!home) {
            state.SkipWithError("the first screen is not the home shell");
            delete root;
            break;
        }
        while (!home->isVisible())
            QApplication::processEvents();
        QApplication::processEvents(); // the first paint
        if (untilStock) {
            auto *gate = qobject_cast<StockGate *>(home->destination(HomeScreen::StockGate));
            // "Stock", the third destination of a shop that is no restaurant.
            home->onItemTapped(2);
            QElapsedTimer waited;
            waited.start();
            while (gate && !(gate->isVisible() && gate->showsStock()) && waited.elapsed() < 120000)
                QApplication::processEvents();
            if (!gate || !gate->showsStock()) {
                state.SkipWithError("the stock screen was not built");
                delete root;
                break;
            }
            QApplication::processEvents(); // its first paint
        }
        benchmark::DoNotOptimize(home);

        state.PauseTiming(); // closing is not starting
        delete root;
        QApplication::processEvents();
        RecordStore::instance().closeAll();
        RecordStore::instance().registry().clear();
        AppTheme::resetForTests();
        malloc_trim(0);
        state.ResumeTiming();
    }
    SocketService::setInstance(nullptr);
}

// initializeApp, then the root view shown until the home shell is visible.
void BM_StartupToHomeShell(benchmark::State &state)
{
    runStartup(state, false);
    state.SetLabel("aim=3x:BM_ReadAndCheckEveryBoxSettledHeap/" + std::to_string(state.range(0))
                   + " | inside a running Qt process: initializeApp, then the"
                     " root view shown until the home shell is painted offscreen, no splash");
}

// The same, then "Stock" tapped, on until the stock screen is shown.
void BM_StartupThenStockShown(benchmark::State &state)
{
    runStartup(state, true);
    state.SetLabel(" | the same, then \"Stock\" tapped until the stock screen is shown");
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Log lines go nowhere: what is measured is the work, not the console.
    Log::setSink([](const QString &) {});
    benchmark::RegisterBenchmark("BM_ProgramStartOnEmptyShop", BM_ProgramStartOnEmptyShop)
        ->Arg(0)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(4)
        ->UseManualTime();
    for (const int sales : {ShopSize::tenfoldSales / 10, ShopSize::tenfoldSales}) {
        benchmark::RegisterBenchmark("BM_ProgramFirstStartToHomeFigures", BM_ProgramFirstStartToHomeFigures)
            ->Arg(sales)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->UseManualTime();
        benchmark::RegisterBenchmark("BM_ProgramLaterStartToHomeFigures", BM_ProgramLaterStartToHomeFigures)
            ->Arg(sales)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(4)
            ->UseManualTime();
#ifdef TEVO_HAVE_SQLITE
        benchmark::RegisterBenchmark("BM_ShopOnDisk", BM_ShopOnDisk)->Arg(sales)->Iterations(1);
#endif
        benchmark::RegisterBenchmark("BM_ReadAndCheckEveryBox", BM_ReadAndCheckEveryBox)
            ->Arg(sales)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_ReadAndCheckEveryBoxSettledHeap", BM_ReadAndCheckEveryBoxSettledHeap)
            ->Arg(sales)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_StartupToHomeShell", BM_StartupToHomeShell)
            ->Arg(sales)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        benchmark::RegisterBenchmark("BM_StartupThenStockShown", BM_StartupThenStockShown)
            ->Arg(sales)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RecordStore::instance().closeAll();
    return 0;
}
