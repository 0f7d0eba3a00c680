// Start-up of a shop with three years of history, against reading every box
// file and checking the checksum of each of its entries: first as a process
// (the real program started, until it has painted the home shell), then
// inside this process, from initializeApp to the home shell shown offscreen,
// and on until the stock screen, built once the shell is on screen, is ready
// as well.
//
// The data directory (about 110,000 sales, 330,000 sale lines, 330,000 stock
// movements and 50,000 products) is built at the first run and kept between
// runs under $TEVO_BENCH_SHOP_DIR, by default <temp>/tevo-bench-three-year-shop.
#include "bench_store.h"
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

namespace {

constexpr int productCount = 50000;
constexpr int saleCount = 110000;
constexpr int linesPerSale = 3;
// Bumped when the generated shop changes, so an older directory is rebuilt.
const char *const shopVersion = "1";

QString shopDir()
{
    const QByteArray env = qgetenv("TEVO_BENCH_SHOP_DIR");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return QDir(QDir::tempPath()).filePath(QStringLiteral("tevo-bench-three-year-shop"));
}

QString markerPath()
{
    return QDir(shopDir()).filePath(QStringLiteral("bench-shop-complete"));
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

const QString token = QStringLiteral("f3a9c2e1b7d84a6f9e0c5b3a2d1e4f6a");

QString dayText(int day)
{
    return QDate(2024, 1, 1).addDays(day).toString(QStringLiteral("yyyy-MM-dd"));
}

std::shared_ptr<AllProduct> product(int i)
{
    auto p = std::make_shared<AllProduct>();
    p->pid = QString::number(1700000000000LL + i);
    p->nom = QStringLiteral("Produit %1 %2 g").arg(i).arg(100 + i % 900);
    p->upcean = QString::number(6000000000000LL + i * 7919LL);
    p->prix = QString::number(250 + (i % 40) * 125);
    p->image = QString();
    p->shopid = QStringLiteral("shop-1");
    p->quant = QString::number(20 + i % 50);
    p->tpd = i % 25 == 0 ? QStringLiteral("Service") : QStringLiteral("Produit");
    p->typec = QStringLiteral("1");
    p->auteur = token;
    p->categorie = QStringLiteral("Épicerie");
    p->fournisseur = QStringLiteral("CCBM");
    p->reference = QStringLiteral("REF-") + QString::number(i);
    p->seuilMin = QStringLiteral("5");
    p->dateCreation = QStringLiteral("2024-01-02 10:00");
    return p;
}

std::shared_ptr<AllVente> sale(int i)
{
    const int day = i * 1080 / saleCount; // three years, about 100 sales a day
    const QString date = dayText(day) + QStringLiteral(" %1:%2:07.123456")
                                            .arg(8 + i % 12, 2, 10, QLatin1Char('0'))
                                            .arg(i % 60, 2, 10, QLatin1Char('0'));
    const QString amount = QString::number(1500 + (i % 97) * 250);
    auto v = std::make_shared<AllVente>();
    v->vid = QString::number(1704100000000LL + i);
    v->date = date;
    v->montant = amount;
    v->client = QStringLiteral("client-%1").arg(i % 500);
    v->type = QString::number(1 + i % 3);
    v->recu = amount;
    v->auteur = token;
    v->mode = QStringLiteral("Espèces");
    v->cpar = QStringLiteral("Aminata Diallo");
    v->mtc = QStringLiteral("0");
    v->motif = QString();
    v->subtotal = amount;
    v->auteurs = QStringLiteral("[]");
    v->modes_paiement = QStringLiteral("[{\"mode\":\"Espèces\",\"montant\":\"%1\"}]").arg(amount);
    v->categoryId = QStringLiteral("cat-2");
    v->pointDeVenteId = QStringLiteral("pdv-1");
    v->caisseId = QStringLiteral("caisse-%1").arg(day);
    return v;
}

template <class T>
void addInSlices(TypedBox<T> box, QList<std::shared_ptr<T>> &pending, bool force)
{
    if (pending.size() < 20000 && !(force && !pending.isEmpty()))
        return;
    if (!box.addAll(pending).ok())
        qFatal("bench: the shop cannot be written in %s", qPrintable(shopDir()));
    pending.clear();
}

// Builds the shop once; a directory left half-built by an interrupted run
// is emptied and built again.
void ensureShop()
{
    QFile marker(markerPath());
    if (marker.open(QIODevice::ReadOnly) && marker.readAll() == shopVersion)
        return;
    marker.close();
    QDir(shopDir()).removeRecursively();
    QDir().mkpath(shopDir());
    qputenv("TEVO_DATA_DIR", shopDir().toUtf8());
    openBenchStore(shopDir());

    auto products = Boxes::getProducts().value();
    QList<std::shared_ptr<AllProduct>> productSlice;
    for (int i = 0; i < productCount; ++i) {
        productSlice.append(product(i));
        addInSlices(products, productSlice, false);
    }
    addInSlices(products, productSlice, true);

    auto ventes = Boxes::getVentes().value();
    auto items = Boxes::getItems().value();
    auto movements = Boxes::getStockMovements().value();
    QList<std::shared_ptr<AllVente>> saleSlice;
    QList<std::shared_ptr<AllItem>> itemSlice;
    QList<std::shared_ptr<StockMovement>> movementSlice;
    for (int i = 0; i < saleCount; ++i) {
        auto v = sale(i);
        for (int k = 0; k < linesPerSale; ++k) {
            const int p = (i * 7 + k * 13) % productCount;
            auto item = std::make_shared<AllItem>();
            item->id = QString::number(1704100000000LL * 10 + qint64(i) * linesPerSale + k);
            item->vid = v->vid;
            item->nom = QStringLiteral("Produit %1 %2 g").arg(p).arg(100 + p % 900);
            item->pid = QString::number(1700000000000LL + p);
            item->quant = QString::number(1 + k);
            item->prix = QString::number(250 + (p % 40) * 125);
            itemSlice.append(item);
            auto m = std::make_shared<StockMovement>();
            m->movementId = QStringLiteral("mv-%1-%2").arg(i).arg(k);
            m->productId = item->pid;
            m->typeString = QStringLiteral("sale");
            m->quantity = 1 + k;
            m->stockBefore = 40;
            m->stockAfter = 39 - k;
            m->date = v->date;
            m->auteur = token;
            m->referenceId = v->vid;
            movementSlice.append(m);
        }
        saleSlice.append(std::move(v));
        addInSlices(ventes, saleSlice, false);
        addInSlices(items, itemSlice, false);
        addInSlices(movements, movementSlice, false);
    }
    addInSlices(ventes, saleSlice, true);
    addInSlices(items, itemSlice, true);
    addInSlices(movements, movementSlice, true);
    RecordStore::instance().closeAll();
    RecordStore::instance().registry().clear();

    Preferences::resetInstance();
    Preferences &prefs = Preferences::instance();
    if (!prefs.setString(QStringLiteral("token"), token) || !prefs.setBool(QStringLiteral("otp_verified"), true)
        || !prefs.setString(QStringLiteral("myshop"), QStringLiteral("active"))
        || !prefs.setString(QStringLiteral("typebise"), QStringLiteral("1"))
        || !prefs.setString(QStringLiteral("createShop"), QStringLiteral("1")))
        qFatal("bench: the preferences cannot be written in %s", qPrintable(shopDir()));

    if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate) || marker.write(shopVersion) < 0)
        qFatal("bench: %s cannot be written", qPrintable(markerPath()));
}

// The program beside this one, started on the shop with its start probe on
// (see start_probe.h): the times from the start of the process to its line
// "built" (start-up done, the home shell made behind the splash) and to its
// line "painted" (the home shell's first paint, after the splash). Offline:
// no service address is given.
struct ProcessStart
{
    double builtMs = -1;
    double paintedMs = -1;
    QString error;
};

ProcessStart startProgramOnce()
{
    ProcessStart run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TEVO_DATA_DIR"), shopDir());
    env.insert(QStringLiteral("TEVO_CONFIG_DIR"), QDir(shopDir()).filePath(QStringLiteral("config")));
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
    while (run.paintedMs < 0 && run.error.isEmpty()) {
        if (!program.canReadLine() && !program.waitForReadyRead(120000)) {
            run.error = QStringLiteral("the program ended or hung before its first paint: ") + program.errorString();
            break;
        }
        const double at = double(clock.nsecsElapsed()) / 1e6;
        while (program.canReadLine()) {
            const QString line = QString::fromUtf8(program.readLine()).trimmed();
            if (line.startsWith(QLatin1String("tevo-start: built")))
                run.builtMs = at;
            else if (line.startsWith(QLatin1String("tevo-start: painted")))
                run.paintedMs = at;
            else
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

void runProgramStarts(benchmark::State &state)
{
    double built = 0;
    for (auto _ : state) {
        const ProcessStart run = startProgramOnce();
        if (!run.error.isEmpty() || run.builtMs < 0) {
            state.SkipWithError(qPrintable(run.error.isEmpty() ? QStringLiteral("no line \"built\"") : run.error));
            return;
        }
        state.SetIterationTime(run.paintedMs / 1000.0);
        built += run.builtMs;
    }
    state.counters["built_ms"] = built / double(state.iterations());
}

// The first start of this run, soon after the shop's files were written (or
// found): the files are in the system's cache, the program's libraries may
// not be.
void BM_ProgramFirstStartToHomeShellPainted(benchmark::State &state)
{
    runProgramStarts(state);
    state.SetLabel("aim=3x:BM_ReadAndCheckEveryBoxSettledHeap aim=3x:BM_ReadAndCheckEveryBoxSettledHeap@built_ms"
                   " | the real program as a process, first start:"
                   " time to the home shell painted (after the splash's fixed 2.4 s and 0.88 s exit), and built_ms"
                   " to start-up done behind the splash");
}
BENCHMARK(BM_ProgramFirstStartToHomeShellPainted)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void BM_ProgramWarmStartToHomeShellPainted(benchmark::State &state)
{
    runProgramStarts(state);
    state.SetLabel("aim=3x:BM_ReadAndCheckEveryBoxSettledHeap aim=3x:BM_ReadAndCheckEveryBoxSettledHeap@built_ms"
                   " | the same, started again four times (mean)");
}
BENCHMARK(BM_ProgramWarmStartToHomeShellPainted)->Unit(benchmark::kMillisecond)->Iterations(4)->UseManualTime();

// Every box file read whole into a buffer of its size (in large pages, as
// the store's open reads it), and the checksum of each entry checked. With
// settledHeap, each run starts from a heap given back to the system, as the
// start-up below does, so that the files go into memory not touched yet.
void readAndCheckEveryBox(benchmark::State &state, bool settledHeap)
{
    const QStringList files = QDir(shopDir()).entryList({QStringLiteral("*.box")}, QDir::Files);
    qint64 total = 0;
    for (auto _ : state) {
        total = 0;
        for (const QString &name : files) {
            QFile file(QDir(shopDir()).filePath(name));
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
BENCHMARK(BM_ReadAndCheckEveryBox)->Unit(benchmark::kMillisecond);

void BM_ReadAndCheckEveryBoxSettledHeap(benchmark::State &state)
{
    readAndCheckEveryBox(state, true);
    state.SetLabel("yardstick | every box file read and checked into memory not touched yet, as a fresh start reads it");
}
BENCHMARK(BM_ReadAndCheckEveryBoxSettledHeap)->Unit(benchmark::kMillisecond);

// From initializeApp to the home shell shown and painted; with
// `untilStockBuilt`, on until the stock screen, built once the shell is on
// screen, is ready too.
void runStartup(benchmark::State &state, bool untilStockBuilt)
{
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
        if (untilStockBuilt) {
            auto *gate = qobject_cast<StockGate *>(home->destination(HomeScreen::StockGate));
            QElapsedTimer waited;
            waited.start();
            while (gate && !gate->showsStock() && waited.elapsed() < 60000)
                QApplication::processEvents();
            if (!gate || !gate->showsStock()) {
                state.SkipWithError("the stock screen was not built");
                delete root;
                break;
            }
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
    state.SetLabel("aim=3x:BM_ReadAndCheckEveryBoxSettledHeap | inside a running Qt process: initializeApp, then the"
                   " root view shown until the home shell is painted offscreen, no splash");
}
BENCHMARK(BM_StartupToHomeShell)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same, on until the hidden stock screen is built as well.
void BM_StartupUntilStockReady(benchmark::State &state)
{
    runStartup(state, true);
    state.SetLabel("aim=3x:BM_ReadAndCheckEveryBoxSettledHeap | the same, on until the hidden stock screen is built");
}
BENCHMARK(BM_StartupUntilStockReady)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TEVO_DATA_DIR", shopDir().toUtf8());
    QApplication app(argc, argv);
    // Log lines go nowhere: what is measured is the work, not the console.
    Log::setSink([](const QString &) {});
    ensureShop();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RecordStore::instance().closeAll();
    return 0;
}
