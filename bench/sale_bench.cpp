// The counter's sale write: one sale of 20 lines (stock movements, sale
// lines, queued change) recorded offline, against the shops of shop_size.h
// of 10,000, 100,000 and 1,000,000 sales (their sales, lines, movements,
// products and customers), as shipped: one sale per turn of the event loop,
// done once its frame of the write-ahead log is on the disk; beside SQLite
// (WAL, synchronous=FULL) writing the same in one transaction. Then what the
// log costs a start: the shop opened after a power cut that left a full
// cycle of sales to play forward, against the same shop after a clean quit.
#include "bench_sale.h"
#include "bench_store.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "models/record_types.h"
#include "models/store/file_io.h"
#include "models/store/record_store.h"
#include "models/store/write_journal.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/offline_write.h"
#include "services/sale/sale_writer.h"
#include "services/start_repairs.h"
#include "services/stock/stock_figures.h"
#include "services/stock/stock_service.h"
#include "shop_size.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <ctime>
#include <fcntl.h>
#include <malloc.h>
#include <map>
#include <numeric>
#include <optional>
#include <unistd.h>
#include <vector>

#if __has_include(<sqlite3.h>)
#include "shop_sqlite.h"
#define TEVO_HAVE_SQLITE 1
#endif

namespace {

constexpr int lineCount = 20;
constexpr int sizes[] = {ShopSize::tenfoldSales / 100, ShopSize::tenfoldSales / 10, ShopSize::tenfoldSales};

// Wall and thread CPU time (CLOCK_THREAD_CPUTIME_ID) since it was made, in
// ms: the CPU time leaves out what waits on the disk.
class Stopwatch
{
public:
    Stopwatch() : m_cpu(threadCpuNs()) { m_wall.start(); }
    double wallMs() const { return double(m_wall.nsecsElapsed()) / 1e6; }
    double cpuMs() const { return double(threadCpuNs() - m_cpu) / 1e6; }

private:
    static qint64 threadCpuNs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }
    QElapsedTimer m_wall;
    qint64 m_cpu;
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

double mean(const std::vector<double> &values)
{
    return values.empty() ? 0 : std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
}

double largest(const std::vector<double> &values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

QList<quint32> productKeys;
// The shop the store has open for the sales, -1 when none.
int openSales = -1;

void closeShop()
{
    RecordStore::instance().closeAll();
    RecordStore::instance().registry().clear();
    openSales = -1;
}

// The 20 products the sales sell, added to the open store.
bool addSaleProducts()
{
    productKeys.clear();
    for (int i = 0; i < lineCount; ++i) {
        auto p = std::make_shared<AllProduct>();
        p->pid = QStringLiteral("bench-p%1").arg(i);
        p->nom = QStringLiteral("Produit %1").arg(i);
        p->upcean = QString();
        p->prix = QStringLiteral("1250");
        p->image = QString();
        p->shopid = QStringLiteral("12");
        p->quant = QStringLiteral("1000000");
        p->tpd = QStringLiteral("Produit");
        p->typec = QStringLiteral("1");
        p->auteur = QStringLiteral("tok-bench");
        const auto added = Boxes::getProducts().value().add(p);
        if (!added.ok())
            return false;
        productKeys << added.value();
    }
    StockService::instance().invalidateAll();
    return true;
}

// The seller signed in, as the sale's change needs.
void signInSeller()
{
    Preferences::instance().setString(QStringLiteral("token"), QStringLiteral("tok-bench"));
    Preferences::instance().setString(QStringLiteral("shopid"), QStringLiteral("12"));
}

// The store opened on a copy of the shop of `sales` sales (the boxes a sale
// writes), with the 20 products the sales sell; once per size.
bool openShop(int sales)
{
    static std::unique_ptr<QTemporaryDir> dir;
    if (openSales == sales)
        return true;
    closeShop();
    dir = std::make_unique<QTemporaryDir>();
    ShopSize::openSaleBoxesCopy(sales, dir->path());
    signInSeller();
    if (!addSaleProducts())
        return false;
    openSales = sales;
    return true;
}

SaleInput sale()
{
    QList<std::pair<quint32, QString>> products;
    for (int i = 0; i < lineCount; ++i)
        products.append({productKeys[i], QStringLiteral("bench-p%1").arg(i)});
    return benchCashSale(products);
}

void BM_RecordSale20Lines(benchmark::State &state)
{
    if (!openShop(int(state.range(0)))) {
        state.SkipWithError("the shop does not open");
        return;
    }
    for (auto _ : state) {
        const SaleInput in = sale();
        QString error;
        const auto recorded = SaleWriter::recordLocally(in, false, &error);
        if (!recorded || !OfflineWrite::queue(recorded->change)) {
            state.SkipWithError("la vente n'a pas été enregistrée");
            break;
        }
        benchmark::DoNotOptimize(recorded->key);
    }
    state.counters["ventes"] = double(Boxes::getVentes().value().length());
    state.SetLabel("aim=50ms");
}
BENCHMARK(BM_RecordSale20Lines)->Arg(sizes[1])->Unit(benchmark::kMillisecond)->Iterations(50);

// The same while 10,000 changes wait in the queue (a long offline day).
void BM_RecordSale20LinesLongQueue(benchmark::State &state)
{
    if (!openShop(int(state.range(0)))) {
        state.SkipWithError("the shop does not open");
        return;
    }
    static const bool seeded = [] {
        QList<std::shared_ptr<AllUpdate>> queued;
        for (int i = 0; i < 10000; ++i) {
            auto u = std::make_shared<AllUpdate>();
            u->upid = QString::number(1600000000000LL + i);
            u->table = QStringLiteral("produit");
            u->keyp = QString::number(i);
            u->setDataJson(Json::array({Json::object({{"pid", i}})}));
            u->auteur = QStringLiteral("tok-bench");
            u->action = QStringLiteral("update");
            queued << u;
        }
        return Boxes::getUpdates().value().addAll(queued).ok();
    }();
    if (!seeded) {
        state.SkipWithError("file d'attente non remplie");
        return;
    }
    for (auto _ : state) {
        const SaleInput in = sale();
        QString error;
        const auto recorded = SaleWriter::recordLocally(in, false, &error);
        if (!recorded || !OfflineWrite::queue(recorded->change)) {
            state.SkipWithError("la vente n'a pas été enregistrée");
            break;
        }
    }
    state.counters["file"] = double(Boxes::getUpdates().value().length());
    state.SetLabel("aim=50ms");
}
BENCHMARK(BM_RecordSale20LinesLongQueue)->Arg(sizes[1])->Unit(benchmark::kMillisecond)->Iterations(50);

// One sale as the counter's code records it: its records and queued change
// written in one action, done once the action's frame of the write-ahead log
// is on the disk (the box files are written after it, unflushed).
bool recordOneSale()
{
    const SaleInput in = sale();
    QString error;
    const auto recorded = SaleWriter::recordLocally(in, false, &error);
    return recorded && OfflineWrite::queue(recorded->change);
}

// The same, then the loop's next pass, as the program runs it after the
// counter's code: the turn's end and, when the sale took the log past its
// size, the checkpoint.
bool recordOneSaleInTurn()
{
    if (!recordOneSale())
        return false;
    QCoreApplication::processEvents();
    return true;
}

// One sale per turn of the event loop, as the counter records them, the
// checkpoints included.
void recordSalesOnePerTurn(benchmark::State &state)
{
    if (!openShop(int(state.range(0)))) {
        state.SkipWithError("the shop does not open");
        return;
    }
    // The first sale after the shop's opening also waits for what the
    // opening left to workers (the check of the large boxes, their
    // indexes): a figure of its own, out of the sales timed.
    QElapsedTimer first;
    first.start();
    if (!recordOneSaleInTurn()) {
        state.SkipWithError("la vente n'a pas été enregistrée");
        return;
    }
    state.counters["first_sale_ms"] = double(first.nsecsElapsed()) / 1e6;
    const qint64 flushesBefore = FileIo::flushCount().load();
    const qsizetype queuedBefore = Boxes::getUpdates().value().length();
    for (auto _ : state) {
        if (!recordOneSaleInTurn()) {
            state.SkipWithError("la vente n'a pas été enregistrée");
            break;
        }
    }
    const double sales = double(state.iterations());
    state.counters["flushes_per_sale"] = double(FileIo::flushCount().load() - flushesBefore) / sales;
    state.counters["queued_per_sale"] = double(Boxes::getUpdates().value().length() - queuedBefore) / sales;
}

// As shipped: the write-ahead log on.
void BM_RecordSale20LinesWithJournal(benchmark::State &state)
{
    recordSalesOnePerTurn(state);
#ifdef TEVO_HAVE_SQLITE
    state.SetLabel("aim=2x:BM_SqliteFullSale20Lines/" + std::to_string(state.range(0)) + "/iterations:50"
                   + " | one sale per turn as shipped, the write-ahead log on; flushes_per_sale: the waits on the disk");
#else
    state.SetLabel("aim=50ms | one sale per turn as shipped, the write-ahead log on");
#endif
}

#ifdef TEVO_HAVE_SQLITE

// The same sale in SQLite, in WAL mode with full flushing (a flush at each
// commit, as a sale must survive a power cut): the sale, its 20 lines, 20
// stock movements, the 20 products' stock and the queued changes (as many
// as the store's write queues), in one transaction. SQLite's own checkpoint
// of its log runs as it does by default (passive, in the commit that takes
// the log past its automatic checkpoint's size), timed.
class SqliteSale
{
public:
    explicit SqliteSale(int sales) : m_counts(ShopSize::countsFor(sales)), m_n(sales)
    {
        const QString path = QDir(m_tmp.path()).filePath(QStringLiteral("shop.sqlite"));
        if (!QFile::copy(ShopSqlite::of(sales), path))
            return;
        db = sqliteOpenWal(m_tmp.path(), QStringLiteral("shop.sqlite"));
        sqliteExec(db, "PRAGMA synchronous=FULL");
        m_checkpointPages = pragmaNumber("PRAGMA wal_autocheckpoint");
        // Replaces SQLite's default hook with the same one, timed.
        sqlite3_wal_hook(db, &SqliteSale::committed, this);
        sqlite3_prepare_v2(db, ("INSERT INTO ventes VALUES (NULL," + ShopSqlite::marks(31) + ")").constData(), -1,
                           &sale, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO items VALUES (NULL,?,?,?,?,?,?)", -1, &item, nullptr);
        sqlite3_prepare_v2(db, ("INSERT INTO movements VALUES (NULL," + ShopSqlite::marks(15) + ")").constData(), -1,
                           &move, nullptr);
        sqlite3_prepare_v2(db, "UPDATE products SET quant = CAST(quant AS REAL) - 1 WHERE pid = ?", -1, &product,
                           nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO updates VALUES (NULL,?,?,?,?,?,?)", -1, &update, nullptr);
    }
    ~SqliteSale()
    {
        for (sqlite3_stmt *s : {sale, item, move, product, update})
            sqlite3_finalize(s);
        if (db)
            sqlite3_close(db);
    }
    SqliteSale(const SqliteSale &) = delete;
    SqliteSale &operator=(const SqliteSale &) = delete;

    bool ok() const { return db != nullptr; }
    // As a committed sale must be kept: WAL, and a flush at each commit.
    bool durable() const
    {
        return pragmaText("PRAGMA journal_mode") == "wal" && pragmaNumber("PRAGMA synchronous") == 2
               && m_checkpointPages > 0;
    }
    // Wall and thread CPU times of SQLite's checkpoints so far, in ms.
    const std::vector<double> &checkpointMs() const { return m_checkpointMs; }
    const std::vector<double> &checkpointCpuMs() const { return m_checkpointCpuMs; }

    // The next sale's columns, made outside the time measured.
    void prepareNext()
    {
        v = ShopSize::shopSale(m_n, m_counts);
        ++m_n;
    }

    void record()
    {
        const int n = m_n;
        sqliteExec(db, "BEGIN");
        sqliteBindTexts(sale, 1, sqliteSaleColumns(*v));
        sqlite3_step(sale);
        sqlite3_reset(sale);
        for (int k = 0; k < lineCount; ++k) {
            const QString id = QString::number(qint64(n) * 100 + k);
            const QString pid = QStringLiteral("p%1").arg(k);
            sqliteBindTexts(item, 1,
                            std::array<std::optional<QString>, 6>{id, v->vid, QStringLiteral("Produit"), pid,
                                                                  QStringLiteral("1.0"), QStringLiteral("1250")});
            sqlite3_step(item);
            sqlite3_reset(item);
            sqliteBindTexts(
                move, 1,
                std::array<std::optional<QString>, 3>{QStringLiteral("mv-") + id, pid, QStringLiteral("sale")});
            for (int at = 4; at <= 6; ++at)
                sqlite3_bind_double(move, at, 1);
            sqliteBindTexts(move, 7, std::array<std::optional<QString>, 4>{v->date, v->auteur, std::nullopt, v->vid});
            sqlite3_bind_double(move, 11, 1250);
            sqlite3_bind_double(move, 12, 1250);
            sqliteBindTexts(move, 13, std::array<std::optional<QString>, 3>{});
            sqlite3_step(move);
            sqlite3_reset(move);
            const QByteArray pidUtf8 = pid.toUtf8();
            sqlite3_bind_text(product, 1, pidUtf8.constData(), int(pidUtf8.size()), SQLITE_TRANSIENT);
            sqlite3_step(product);
            sqlite3_reset(product);
        }
        for (int q = 0; q < queued; ++q) {
            sqliteBindTexts(update, 1,
                            std::array<std::optional<QString>, 6>{
                                v->vid, q ? QStringLiteral("stock_movement") : QStringLiteral("vente"),
                                QString::number(n),
                                QStringLiteral("[{\"vid\":\"%1\",\"montant\":\"%2\"}]").arg(*v->vid, *v->montant),
                                QStringLiteral("tok-bench"), QStringLiteral("create")});
            sqlite3_step(update);
            sqlite3_reset(update);
        }
        sqliteExec(db, "COMMIT");
    }

private:
    // SQLite's default hook after a commit (sqlite3WalDefaultHook), timed.
    static int committed(void *self, sqlite3 *db, const char *name, int pages)
    {
        auto *lite = static_cast<SqliteSale *>(self);
        if (pages < lite->m_checkpointPages)
            return SQLITE_OK;
        const Stopwatch clock;
        sqlite3_wal_checkpoint(db, name);
        lite->m_checkpointMs.push_back(clock.wallMs());
        lite->m_checkpointCpuMs.push_back(clock.cpuMs());
        return SQLITE_OK;
    }
    QByteArray pragmaText(const char *sql) const
    {
        sqlite3_stmt *statement = nullptr;
        QByteArray text;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            text = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
        return text;
    }
    int pragmaNumber(const char *sql) const { return pragmaText(sql).toInt(); }

    QTemporaryDir m_tmp;
    ShopSize::Counts m_counts;
    int m_n;
    sqlite3 *db = nullptr;
    sqlite3_stmt *sale = nullptr, *item = nullptr, *move = nullptr, *product = nullptr, *update = nullptr;
    decltype(ShopSize::shopSale(0, ShopSize::Counts{})) v;
    // The store queues this many changes per sale (its figure above).
    static constexpr int queued = 21;
    int m_checkpointPages = 0;
    std::vector<double> m_checkpointMs, m_checkpointCpuMs;
};

void BM_SqliteFullSale20Lines(benchmark::State &state)
{
    SqliteSale sqlite(int(state.range(0)));
    if (!sqlite.ok() || !sqlite.durable()) {
        state.SkipWithError("the database does not copy, or is not in WAL mode with synchronous=FULL");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        sqlite.prepareNext();
        state.ResumeTiming();
        sqlite.record();
    }
    state.SetLabel(
        "yardstick | SQLite, WAL with full flushing: the sale, 20 lines, 20 movements, 20 products' stock and"
        " 21 queued changes in one transaction");
}

// The log's new headers, each the last write of a checkpoint (or of the
// new cycle a start begins): every checkpoint of a run is counted, wherever
// it ran.
class CycleWatch final : public FileIo::Observer
{
public:
    void opened(int fd, const char *path) override
    {
        if (QByteArray(path).endsWith(WriteJournal::fileName().toUtf8()))
            m_log.store(fd);
        else if (m_log.load() == fd)
            m_log.store(-1);
    }
    void wrote(int fd, const char *, qsizetype, qint64 offset) override
    {
        if (fd == m_log.load() && offset < WriteJournal::framesStart)
            m_cycles.fetch_add(1);
    }
    void flushed(int) override {}
    void truncated(int, qint64) override {}
    void renamed(const char *, const char *) override {}
    void removed(const char *) override {}
    void directoryFlushed(const char *) override {}

    int cycles() const { return m_cycles.load(); }

private:
    std::atomic<int> m_log{-1};
    std::atomic<int> m_cycles{0};
};

CycleWatch cycleWatch;

// Enough rounds for several checkpoints of the log at every size.
constexpr int interleavedRounds = 600;

// The store's sale as shipped and SQLite's, one after the other in each
// round, so that both meet the same load on a shared machine, each timed
// alone (wall and thread CPU); the figures are the medians of each one's
// rounds (which of the two goes first alternates). A store sale is the
// counter's code and the loop's next pass (its turn's end, turn_end_ms);
// when the sale took the log past its size, that pass runs the checkpoint,
// as in the program, and is timed as the checkpoint's figure. SQLite's
// checkpoints run in the commit that calls for them. The means count both
// sides' checkpoints. The run's time is SQLite's median, the yardstick.
void BM_SaleStoreAndSqliteInterleaved(benchmark::State &state)
{
    const int sales = int(state.range(0));
    if (!openShop(sales)) {
        state.SkipWithError("the shop does not open");
        return;
    }
    SqliteSale sqlite(sales);
    if (!sqlite.ok() || !sqlite.durable()) {
        state.SkipWithError("the database does not copy, or is not in WAL mode with synchronous=FULL");
        return;
    }
    // The first sale of the shop waits for what its opening left to workers.
    const Stopwatch first;
    if (!recordOneSaleInTurn()) {
        state.SkipWithError("la vente n'a pas été enregistrée");
        return;
    }
    state.counters["first_sale_ms"] = first.wallMs();
    RecordStore &store = RecordStore::instance();
    std::vector<double> storeMs, storeCpuMs, passMs, liteMs, liteCpuMs, checkpointMs, checkpointCpuMs;
    qint64 flushes = 0, checkpointFlushes = 0;
    const int cyclesBefore = cycleWatch.cycles();
    const size_t liteCheckpointsBefore = sqlite.checkpointMs().size();
    for (auto _ : state) {
        for (int round = 0; round < interleavedRounds; ++round) {
            sqlite.prepareNext();
            const bool storeFirst = round % 2 == 0;
            for (int side = 0; side < 2; ++side) {
                if ((side == 0) != storeFirst) {
                    const Stopwatch clock;
                    sqlite.record();
                    liteMs.push_back(clock.wallMs());
                    liteCpuMs.push_back(clock.cpuMs());
                    continue;
                }
                const qint64 flushesBefore = FileIo::flushCount().load();
                const Stopwatch clock;
                if (!recordOneSale()) {
                    state.SkipWithError("la vente n'a pas été enregistrée");
                    return;
                }
                const bool due = store.journal().checkpointDue();
                const double codeMs = clock.wallMs(), codeCpuMs = clock.cpuMs();
                const qint64 passFlushesBefore = FileIo::flushCount().load();
                const Stopwatch pass;
                QCoreApplication::processEvents();
                flushes += FileIo::flushCount().load() - flushesBefore;
                if (!due) {
                    storeMs.push_back(clock.wallMs());
                    storeCpuMs.push_back(clock.cpuMs());
                    passMs.push_back(pass.wallMs());
                    continue;
                }
                storeMs.push_back(codeMs);
                storeCpuMs.push_back(codeCpuMs);
                checkpointMs.push_back(pass.wallMs());
                checkpointCpuMs.push_back(pass.cpuMs());
                checkpointFlushes += FileIo::flushCount().load() - passFlushesBefore;
                if (store.journal().checkpointDue()) {
                    state.SkipWithError("the checkpoint did not run in the pass after the sale");
                    return;
                }
            }
        }
        state.SetIterationTime(median(liteMs) / 1000.0);
    }
    if (cycleWatch.cycles() - cyclesBefore != int(checkpointMs.size())) {
        state.SkipWithError("a checkpoint ran elsewhere than in the pass after a sale");
        return;
    }
    const double count = double(storeMs.size());
    const std::vector<double> liteCheckpoints(sqlite.checkpointMs().begin() + qsizetype(liteCheckpointsBefore),
                                              sqlite.checkpointMs().end());
    const std::vector<double> liteCheckpointsCpu(
        sqlite.checkpointCpuMs().begin() + qsizetype(liteCheckpointsBefore), sqlite.checkpointCpuMs().end());
    const double storeMedian = median(storeMs), liteMedian = median(liteMs);
    state.counters["store_ms"] = storeMedian;
    state.counters["sqlite_ms"] = liteMedian;
    state.counters["ratio"] = liteMedian > 0 ? storeMedian / liteMedian : 0.0;
    state.counters["store_cpu_ms"] = median(storeCpuMs);
    state.counters["sqlite_cpu_ms"] = median(liteCpuMs);
    state.counters["cpu_ratio"] = median(liteCpuMs) > 0 ? median(storeCpuMs) / median(liteCpuMs) : 0.0;
    state.counters["flushes_per_sale"] = double(flushes) / count;
    state.counters["turn_end_ms"] = median(passMs);
    state.counters["store_mean_ms"] =
        (std::accumulate(storeMs.begin(), storeMs.end(), 0.0) + std::accumulate(checkpointMs.begin(), checkpointMs.end(), 0.0)) / count;
    state.counters["sqlite_mean_ms"] = mean(liteMs);
    state.counters["checkpoints_per_1000_sales"] = 1000.0 * double(checkpointMs.size()) / count;
    state.counters["checkpoint_ms"] = mean(checkpointMs);
    state.counters["checkpoint_max_ms"] = largest(checkpointMs);
    state.counters["checkpoint_cpu_ms"] = mean(checkpointCpuMs);
    state.counters["flushes_per_checkpoint"] =
        checkpointMs.empty() ? 0.0 : double(checkpointFlushes) / double(checkpointMs.size());
    state.counters["sqlite_checkpoints_per_1000_sales"] = 1000.0 * double(liteCheckpoints.size()) / count;
    state.counters["sqlite_checkpoint_ms"] = mean(liteCheckpoints);
    state.counters["sqlite_checkpoint_max_ms"] = largest(liteCheckpoints);
    state.counters["sqlite_checkpoint_cpu_ms"] = mean(liteCheckpointsCpu);
    state.counters["rounds"] = count;
    const std::string self = "BM_SaleStoreAndSqliteInterleaved/" + std::to_string(sales) + "/iterations:1/manual_time";
    state.SetLabel("aim=2x:" + self + "@store_ms aim=50ms@checkpoint_max_ms"
                   + " | interleaved, medians: the store's sale as shipped (store_ms, store_cpu_ms) against SQLite"
                     " WAL synchronous=FULL's (the time, sqlite_ms); the means with each one's checkpoints");
}

#endif

// The store's start as the program makes it (main_init.cpp): the adapters,
// the look-ups indexed on opening, the log played forward, then every box
// opened (the large ones on the store's worker), until every box is in.
struct StoreStart {
    bool opened = false;
    WriteJournal::Recovery recovery;
    double recoverMs = 0;
};

StoreStart startStore(const QString &dir)
{
    RecordStore &store = RecordStore::instance();
    StoreStart start;
    if (!store.init(dir).ok() || !RecordTypes::registerAdapters(store).ok())
        return start;
    StockFigures::indexOnOpen(store);
    StartRepairs::indexOnOpen(store);
    const Stopwatch recovering;
    start.recovery = store.journal().recover();
    start.recoverMs = recovering.wallMs();
    for (const RecordTypeInfo &info : RecordTypes::all()) {
        if (!info.openBoxLater(store, [](const StoreStatus &) {}).ok())
            return start;
    }
    store.settleLateOpens();
    start.opened = std::all_of(RecordTypes::all().begin(), RecordTypes::all().end(),
                               [&store](const RecordTypeInfo &info) { return store.isBoxOpen(info.boxName); });
    return start;
}

// What the workers of the open boxes still do, done; then the store closed.
void closeStarted()
{
    RecordStore &store = RecordStore::instance();
    QCoreApplication::processEvents();
    for (const QString &name : store.openBoxNames())
        store.openBoxNamed(name).value()->finishBackgroundWork();
    closeShop();
    malloc_trim(0);
}

// The file's bytes on the disk: a timed start then finds clean pages, as
// after a power cut, and flushes only what it writes itself.
bool settleOnDisk(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool flushed = ::fsync(fd) == 0;
    ::close(fd);
    return flushed;
}

bool settleFolderOnDisk(const QString &dir)
{
    bool flushed = true;
    for (const QFileInfo &file : QDir(dir).entryInfoList(QDir::Files))
        flushed = settleOnDisk(file.filePath()) && flushed;
    return settleOnDisk(dir) && flushed;
}

// The disk as a power cut leaves it: each box file cut back to where its
// flushed bytes end, the log (flushed at each commit) and the folder's other
// files as they were. Taken from the open store, put back in place of a
// later state of the same folder.
class PowerCut
{
public:
    bool take(const QString &dir, const QString &aside)
    {
        m_dir = dir;
        m_aside = aside;
        RecordStore &store = RecordStore::instance();
        for (const QString &name : store.openBoxNames()) {
            Box *box = store.openBoxNamed(name).value();
            box->finishBackgroundWork();
            m_boxEnds[QDir(dir).filePath(RecordStore::dataFileName(name))] = box->endOnDisk();
        }
        for (const QFileInfo &file : QDir(dir).entryInfoList(QDir::Files)) {
            if (isBoxFile(file) || file.suffix() == QLatin1String("lock"))
                continue;
            if (!QFile::copy(file.filePath(), QDir(aside).filePath(file.fileName())))
                return false;
            m_kept << file.fileName();
        }
        return !m_boxEnds.empty();
    }

    bool putBack() const
    {
        for (const QFileInfo &file : QDir(m_dir).entryInfoList(QDir::Files)) {
            if (!isBoxFile(file) && !QFile::remove(file.filePath()))
                return false;
        }
        for (const QString &name : m_kept) {

            const QString to = QDir(m_dir).filePath(name);
            if (!QFile::copy(QDir(m_aside).filePath(name), to) || !settleOnDisk(to))
                return false;
        }
        for (const auto &[path, end] : m_boxEnds) {
            if (QFileInfo(path).size() > end && (::truncate(QFile::encodeName(path).constData(), end) != 0
                                                 || !settleOnDisk(path)))
                return false;
        }
        return settleOnDisk(m_dir);
    }

    // The boxes' lengths once every committed action is in them.
    std::map<QString, qint64> boxSizes() const
    {
        std::map<QString, qint64> sizes;
        for (const auto &[path, end] : m_boxEnds)
            sizes[path] = QFileInfo(path).size();
        return sizes;
    }

private:
    static bool isBoxFile(const QFileInfo &file) { return file.suffix() == QLatin1String("box"); }

    QString m_dir, m_aside;
    std::map<QString, qint64> m_boxEnds;
    QStringList m_kept;
};

constexpr int startRounds = 7;

// A start after a power cut: the shop's every box, sold to until the log
// holds a full cycle of committed sales (the sale that calls for the
// checkpoint is done, the checkpoint itself never ran), the box files cut
// back to their last flush; opened as the program does, the log's cycle
// played forward first. Against the same shop after a clean quit, nothing to
// play. Both from the same folder, interleaved, medians of each; the run's
// time is the clean start's, the yardstick.
void BM_StartAfterPowerCut(benchmark::State &state)
{
    const int sales = int(state.range(0));
    closeShop();
    QTemporaryDir work, aside;
    const QString shop = ShopSize::filesOf(sales);
    for (const QFileInfo &file : QDir(shop).entryInfoList({QStringLiteral("*.box")}, QDir::Files)) {
        if (!QFile::copy(file.filePath(), QDir(work.path()).filePath(file.fileName()))) {
            state.SkipWithError("the shop does not copy");
            return;
        }
    }
    settleFolderOnDisk(work.path());
    qputenv("TEVO_DATA_DIR", work.path().toLocal8Bit());
    qputenv("TEVO_CONFIG_DIR", (work.path() + QStringLiteral("/config")).toLocal8Bit());
    Preferences::resetInstance();
    RecordStore &store = RecordStore::instance();
    if (!startStore(work.path()).opened) {
        state.SkipWithError("the shop does not open");
        return;
    }
    signInSeller();
    if (!addSaleProducts() || !recordOneSaleInTurn() || !store.checkpoint().ok()) {
        state.SkipWithError("la vente n'a pas été enregistrée");
        return;
    }
    // The power cut comes after the code of the sale that calls for the
    // checkpoint, before the loop's next pass would run it.
    int cycleSales = 0;
    do {
        if (cycleSales > 0)
            QCoreApplication::processEvents();
        if (!recordOneSale() || ++cycleSales > 100000) {
            state.SkipWithError("la vente n'a pas été enregistrée");
            return;
        }
    } while (!store.journal().checkpointDue());
    PowerCut cut;
    if (!cut.take(work.path(), aside.path())) {
        state.SkipWithError("the folder's state does not copy");
        return;
    }
    const qint64 logBytes = QFileInfo(QDir(work.path()).filePath(WriteJournal::fileName())).size();
    // The clean quit: the checkpoint runs, the store closes.
    closeStarted();
    const std::map<QString, qint64> cleanSizes = cut.boxSizes();
    std::vector<double> afterCut, afterQuit, recovering;
    WriteJournal::Recovery played;
    for (auto _ : state) {
        for (int round = 0; round < startRounds; ++round) {
            for (int side = 0; side < 2; ++side) {
                const bool cutNow = (side == 0) == (round % 2 == 0);
                if (cutNow && !cut.putBack()) {
                    state.SkipWithError("the power cut's disk is not put back");
                    return;
                }
                const Stopwatch clock;
                const StoreStart start = startStore(work.path());
                const double ms = clock.wallMs();
                const bool asExpected = start.opened && start.recovery.error.isEmpty()
                                        && start.recovery.keptAside.isEmpty()
                                        && (cutNow ? start.recovery.actions >= cycleSales : start.recovery.actions == 0);
                closeStarted();
                if (!asExpected || cut.boxSizes() != cleanSizes) {
                    state.SkipWithError(cutNow ? "the power cut's sales were not played forward whole"
                                               : "the clean quit's start played something");
                    return;
                }
                (cutNow ? afterCut : afterQuit).push_back(ms);
                if (cutNow) {
                    recovering.push_back(start.recoverMs);
                    played = start.recovery;
                }
            }
        }
        state.SetIterationTime(median(afterQuit) / 1000.0);
    }
    state.counters["powercut_ms"] = median(afterCut);
    state.counters["clean_ms"] = median(afterQuit);
    state.counters["ratio"] = median(afterQuit) > 0 ? median(afterCut) / median(afterQuit) : 0.0;
    state.counters["recover_ms"] = median(recovering);
    state.counters["played_actions"] = played.actions;
    state.counters["played_writes"] = played.writes;
    state.counters["log_MB"] = double(logBytes) / 1e6;
    const std::string self = "BM_StartAfterPowerCut/" + std::to_string(sales) + "/iterations:1/manual_time";
    state.SetLabel("aim=1.2x:" + self + "@powercut_ms"
                   + " | the store's start as the program makes it, to every box in, interleaved, medians: after a"
                     " power cut with a full cycle of sales in the log (powercut_ms, recover_ms playing it) against"
                     " after a clean quit (the time, clean_ms)");
}

void BM_RefusalChecks20Lines(benchmark::State &state)
{
    if (!openShop(int(state.range(0)))) {
        state.SkipWithError("the shop does not open");
        return;
    }
    const SaleInput in = sale();
    for (auto _ : state)
        benchmark::DoNotOptimize(SaleWriter::refusalBeforeWriting(in));
    state.SetLabel("aim=50ms");
}
BENCHMARK(BM_RefusalChecks20Lines)->Arg(sizes[1])->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Log::silence();
    FileIo::setObserver(&cycleWatch);
    for (const int sales : sizes) {
        benchmark::RegisterBenchmark("BM_RecordSale20LinesWithJournal", BM_RecordSale20LinesWithJournal)
            ->Arg(sales)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(50);
#ifdef TEVO_HAVE_SQLITE
        benchmark::RegisterBenchmark("BM_SqliteFullSale20Lines", BM_SqliteFullSale20Lines)
            ->Arg(sales)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(50);
        benchmark::RegisterBenchmark("BM_SaleStoreAndSqliteInterleaved", BM_SaleStoreAndSqliteInterleaved)
            ->Arg(sales)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->UseManualTime();
#endif
    }
    for (const int sales : {sizes[1], sizes[2]}) {
        benchmark::RegisterBenchmark("BM_StartAfterPowerCut", BM_StartAfterPowerCut)
            ->Arg(sales)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->UseManualTime();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
