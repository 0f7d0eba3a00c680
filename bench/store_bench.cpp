// Record store against SQLite and against the floor (the same bytes read
// and their checksums computed), at 10,000, 100,000 and 1,000,000 sales of
// the shops of shop_size.h: the open of the sales box against the floor (the
// same threads, CPU time beside wall time) and SQLite's own open, every sale
// read against SQLite reading every sale, and the memory the whole shop
// takes once open. Also one sale written.
#include "shop_size.h"

#include "models/change_queue_records.h"
#include "models/sale_records.h"
#include "models/stock_records.h"
#include "models/store/box_format.h"
#include "models/store/record_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <fstream>
#include <malloc.h>
#include <sys/mman.h>
#include <thread>
#include <time.h>
#include <unistd.h>

#if __has_include(<sqlite3.h>)
#include "shop_sqlite.h"
// Guards the SQLite benchmarks, their registration in main and the label that names one of them,
// so the program still builds where the header is absent.
#define TEVO_HAVE_SQLITE 1
#endif

namespace {

// Covers the four record types whose boxes are opened by name below. Each store needs its own
// call, after init and before its first openBox.
void registerAll(RecordStore &store)
{
    (void)store.registerAdapter<AllVenteAdapter>();
    (void)store.registerAdapter<AllItemAdapter>();
    (void)store.registerAdapter<StockMovementAdapter>();
    (void)store.registerAdapter<AllUpdateAdapter>();
}

// The 31 values of sale i, as texts (index 15 is the boolean).
std::vector<QString> saleTexts(int i)
{
    const QString id = QString::number(1717000000000LL + i);
    // The position in this list is the contract: makeSale copies by index, and the SQLite insert
    // binds index c to column c. The values depend on i alone, so both sides write the same sale.
    // Sale 30 is dated 2024-06-03 at 14:30 (1 + 30 % 28 = 3) and amounts to 1500 + 30 * 250 =
    // 9000. The day stays within 1 to 28, so the date is valid.
    return {id,
            QStringLiteral("2024-06-%1 14:%2:07.123456").arg(1 + i % 28, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0')),
            QString::number(1500 + (i % 97) * 250),
            QStringLiteral("client-%1").arg(i % 500),
            QString::number(1 + i % 3),
            QString::number(1500 + (i % 97) * 250),
            QStringLiteral("f3a9c2e1b7d84a6f9e0c5b3a2d1e4f6a"),
            QStringLiteral("Espèces"),
            QStringLiteral("Aminata Diallo"),
            QStringLiteral("0"),
            QStringLiteral("0"),
            QString(),
            QStringLiteral("0.18"),
            QStringLiteral("0"),
            QString::number(1500 + (i % 97) * 250),
            QString(), // convention (boolean)
            QStringLiteral("0"),
            QString(),
            QString(),
            QStringLiteral("0"),
            QString(),
            QString(),
            QString(),
            QString(),
            QStringLiteral("[]"),
            QStringLiteral("[{\"mode\":\"Espèces\",\"montant\":\"%1\"}]").arg(1500 + (i % 97) * 250),
            QStringLiteral("cat-2"),
            QStringLiteral("pdv-1"),
            QStringLiteral("caisse-%1").arg(i / 1000),
            QString(),
            QStringLiteral("non_commande")};
}

// Builds the record from saleTexts by position. Two positions are not copied: 15, set as a real
// boolean, and 29, left without a value rather than given an empty text.
std::shared_ptr<AllVente> makeSale(int i)
{
    const std::vector<QString> t = saleTexts(i);
    auto v = std::make_shared<AllVente>();
    v->vid = t[0]; v->date = t[1]; v->montant = t[2]; v->client = t[3]; v->type = t[4];
    v->recu = t[5]; v->auteur = t[6]; v->mode = t[7]; v->cpar = t[8]; v->mtc = t[9];
    v->tva_enabled = t[10]; v->motif = t[11]; v->tva_rate = t[12]; v->tva_amount = t[13];
    v->subtotal = t[14]; v->convention = false; v->retour = t[16]; v->retour_id = t[17];
    v->retour_ids = t[18]; v->annulation = t[19]; v->debut_echeance = t[20]; v->fin_echeance = t[21];
    v->url_paiement = t[22]; v->justificatif = t[23]; v->auteurs = t[24]; v->modes_paiement = t[25];
    v->categoryId = t[26]; v->pointDeVenteId = t[27]; v->caisseId = t[28]; v->tableId = std::nullopt;
    v->labo = t[30];
    return v;
}

// Smallest first; main registers the whole group of sized benchmarks once for each entry.
constexpr int sizes[] = {ShopSize::tenfoldSales / 100, ShopSize::tenfoldSales / 10, ShopSize::tenfoldSales};

// The shop's sales box file.
QString ventesFile(int sales)
{
    // The store itself turns the box name into the file name, so the floors read the very file
    // that openBox opens.
    return QDir(ShopSize::filesOf(sales)).filePath(RecordStore::dataFileName(QStringLiteral("allsventes")));
}

// The second number of statm is the resident size in pages, hence the product with the page size.
// If the file cannot be read, both numbers stay 0 and so does the result.
qint64 residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return qint64(resident) * sysconf(_SC_PAGESIZE);
}

// Resident memory of this process, anonymous and mapped from files alike
// (the box files the store maps count as what they take in memory).
qint64 residentBytesAll()
{
    std::ifstream rollup("/proc/self/smaps_rollup");
    std::string name;
    qint64 kb = 0;
    // Reads word by word until the "Rss:" label; the number after it is in kB, so 2048 gives
    // 2,097,152 bytes.
    while (rollup >> name) {
        if (name == "Rss:") {
            rollup >> kb;
            return kb * 1024;
        }
    }
    // Reached when smaps_rollup is absent or has no such label; statm gives the resident size too.
    return residentBytes();
}

// The CPU time of every thread of this process, in ms.
double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    // Seconds and nanoseconds are both brought to milliseconds: 2 s and 500,000,000 ns give 2000 +
    // 500 = 2500.
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The threads the open shares a large file's checks between.
int openThreads()
{
    // Between 1 and 4, as Qt answers 1 when it cannot tell the number of cores. The floor divides
    // the file by this number, so it has to follow the store's own choice for the comparison to
    // hold.
    return std::min(QThread::idealThreadCount(), 4);
}

// Heap bytes in use: unlike the resident size, it falls when memory is freed.
qint64 heapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    // Large blocks are mapped on their own, outside the arenas, and counted in hblkhd; uordblks
    // alone would miss them.
    return qint64(info.uordblks + info.hblkhd);
}

// Writes an aim relative to another benchmark at the same size: "1x", "X" and 10000 give "
// aim=1x:X/10000". The leading space lets it follow other text; a caller that starts its label
// with it cuts it off.
std::string sizeAim(const char *aim, const char *name, int sales)
{
    return std::string(" aim=") + aim + ":" + name + "/" + std::to_string(sales);
}

// The sales box opened from its file, in a store of its own.
void BM_StoreOpenSales(benchmark::State &state)
{
    const int sales = int(state.range(0));
    const QString dir = ShopSize::filesOf(sales);
    double cpu = 0;
    for (auto _ : state) {
        // Read inside the timed part, and again before the pause, so that cpu covers the same work
        // as the wall time: closing the store counts in neither.
        const double cpuBefore = processCpuMs();
        auto store = std::make_unique<RecordStore>();
        (void)store->init(dir);
        registerAll(*store);
        auto box = store->openBox<AllVente>(QStringLiteral("allsventes"));
        // A box that opens with fewer or more sales than the shop has is an error too; otherwise a
        // partial open would pass for a fast one.
        if (!box.ok() || box.value().length() != sales) {
            state.SkipWithError("open failed");
            // SkipWithError does not leave the loop by itself, so each failure in these benchmarks
            // is followed by a break or a return.
            break;
        }
        benchmark::DoNotOptimize(box.value().length());
        cpu += processCpuMs() - cpuBefore;
        state.PauseTiming(); // closing is not opening
        store.reset();
        malloc_trim(0); // the next run starts from a settled heap
        state.ResumeTiming();
    }
    state.counters["file_MB"] = double(QFileInfo(ventesFile(sales)).size()) / 1e6;
    // cpu adds up over the iterations, so it is divided by their number; the minimum of 1 avoids a
    // division by zero when none was completed.
    state.counters["cpu_ms"] = cpu / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["threads"] = openThreads();
    // The name after "aim=2x:" must be the full one the library reports, including the
    // "/min_time:2.000" that MinTime(2) adds in main. Change one and the other has to follow.
    state.SetLabel("aim=2x:BM_MapAndCrcSalesSameThreads/" + std::to_string(sales) + "/min_time:2.000"
                   + " | lock, map, check and index of the box file, against the same bytes mapped and checked"
                     " in as many threads (cpu_ms: every thread's CPU time; SQLite's own open beside)");
}

// The floor of the open as it runs: the file mapped as the open maps it and
// every byte's checksum computed, shared between the threads the open
// shares its checks between (contiguous shares, this thread taking the
// first). cpu_ms is every thread's CPU time, beside the wall time.
void BM_MapAndCrcSalesSameThreads(benchmark::State &state)
{
    const QString path = ventesFile(int(state.range(0)));
    const int threads = openThreads();
    double cpu = 0;
    for (auto _ : state) {
        const double cpuBefore = processCpuMs();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("open failed");
            break;
        }
        const qsizetype size = file.size();
        // MAP_POPULATE brings the pages in during the call, so the checksum threads do not each
        // stop on page faults.
        void *at = ::mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, file.handle(), 0);
        if (at == MAP_FAILED) {
            state.SkipWithError("map failed");
            break;
        }
        const char *data = static_cast<const char *>(at);
        // One slot for each thread: the shares write to different elements and need no lock. The
        // sums are those of the pieces, not the checksum of the whole file.
        std::vector<quint32> sums(static_cast<size_t>(threads));
        auto share = [&](int t) {
            const qsizetype from = size / threads * t;
            // The last share takes what the division leaves over. With 10 bytes and 4 threads the
            // shares are 0-2, 2-4, 4-6 and 6-10.
            const qsizetype to = t + 1 == threads ? size : size / threads * (t + 1);
            sums[size_t(t)] = BoxFormat::checksum(data + from, to - from);
        };
        std::vector<std::thread> helpers;
        // Starts at 1 because share 0 runs on this thread; with a single thread no helper is
        // started.
        for (int t = 1; t < threads; ++t)
            helpers.emplace_back(share, t);
        share(0);
        // The helpers use sums and the mapping by reference, so they must have ended before the
        // sums are read and the file is unmapped.
        for (std::thread &helper : helpers)
            helper.join();
        benchmark::DoNotOptimize(sums.data());
        ::munmap(at, size_t(size));
        // Taken after the joins: the process clock includes the time of threads that have ended,
        // so the helpers' work is counted.
        cpu += processCpuMs() - cpuBefore;
    }
    state.counters["cpu_ms"] = cpu / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["threads"] = threads;
    state.SetLabel("yardstick | the floor: the box file mapped and checked in as many threads as the open uses");
}

// The file read whole and its checksum computed, into a buffer allocated
// and advised as the open allocates its own (one block of the file's size,
// in large pages), so that the two differ only by what the open does beyond
// reading bytes. With settledHeap, each run starts from a heap given back to
// the system, as the open above does: the file goes into memory the process
// has not touched yet, as in a fresh start. Without, the buffer of the last
// run is usually taken again, already in place.
void readFileAndCrc(benchmark::State &state, bool settledHeap)
{
    const QString path = ventesFile(int(state.range(0)));
    for (auto _ : state) {
        {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                state.SkipWithError("read failed");
                break;
            }
            // Left uninitialised, since filling it with zeros would touch each page before the
            // read does and add work the floor should not carry.
            QByteArray bytes(file.size(), Qt::Uninitialized);
            // The advice comes before the read, while the pages of a new block are still
            // untouched; it could not shape pages already in place.
            BoxFormat::adviseLargePages(bytes);
            // A short read is a failure, as the checksum would then cover bytes that were not
            // read.
            if (file.read(bytes.data(), bytes.size()) != bytes.size()) {
                state.SkipWithError("read failed");
                break;
            }
            benchmark::DoNotOptimize(BoxFormat::checksum(bytes.constData(), bytes.size()));
            // The pause comes before the closing brace, where the buffer and the file are
            // destroyed, so that with settledHeap their release is not timed.
            if (settledHeap)
                state.PauseTiming(); // freeing is not reading
        }
        // Outside the inner block on purpose: the buffer has been freed by now, so the trim can
        // give its memory back before the timer restarts.
        if (settledHeap) {
            malloc_trim(0);
            state.ResumeTiming();
        }
    }
}

void BM_ReadFileAndCrcSales(benchmark::State &state)
{
    readFileAndCrc(state, false);
    state.SetLabel("yardstick | the box file read and checked, the buffer of the last run taken again");
}

void BM_ReadFileAndCrcSalesSettledHeap(benchmark::State &state)
{
    readFileAndCrc(state, true);
    state.SetLabel("yardstick | the floor: the box file read and checked into untouched memory, as the open reads it");
}

// The sales box opened and every sale built, as a screen reading them all.
void BM_StoreReadEverySale(benchmark::State &state)
{
    const int sales = int(state.range(0));
    const QString dir = ShopSize::filesOf(sales);
    for (auto _ : state) {
        auto store = std::make_unique<RecordStore>();
        (void)store->init(dir);
        registerAll(*store);
        auto box = store->openBox<AllVente>(QStringLiteral("allsventes"));
        if (!box.ok()) {
            state.SkipWithError("open failed");
            break;
        }
        // Asking for the values is what builds the records, the work this benchmark adds to the
        // open; the size check then makes sure that none is missing.
        const QList<std::shared_ptr<AllVente>> all = box.value().values();
        if (all.size() != sales) {
            state.SkipWithError("open failed");
            break;
        }
        benchmark::DoNotOptimize(all.constData());
        state.PauseTiming();
        store.reset();
        malloc_trim(0);
        state.ResumeTiming();
    }
#ifdef TEVO_HAVE_SQLITE
    // The aim opens the label here, so substr(1) removes the space sizeAim puts first. It is set
    // only with SQLite, because the benchmark it names exists only then.
    state.SetLabel(sizeAim("1x", "BM_SqliteReadEverySale", sales).substr(1) + "/min_time:2.000"
                   + " | the box opened and every sale built, against SQLite reading every sale into texts");
#endif
}

// Every box of the shop opened: the resident memory that adds (anonymous
// and mapped from the box files alike, what the system gives the program),
// per byte of the box files; the heap beside.
void BM_HeapAfterOpenShop(benchmark::State &state)
{
    const int sales = int(state.range(0));
    const QString dir = ShopSize::filesOf(sales);
    for (auto _ : state) {
        // Gives free memory back before the baseline is read. Otherwise the open could reuse pages
        // already resident, and the growth would come out too small.
        malloc_trim(0);
        const qint64 heapBefore = heapBytes();
        const qint64 rssBefore = residentBytesAll();
        auto store = std::make_unique<RecordStore>();
        (void)store->init(dir);
        // Registers the adapters of all record types, not just the four of registerAll, because
        // the loop below opens a box for each of them.
        if (!RecordTypes::registerAdapters(*store).ok()) {
            state.SkipWithError("adapters");
            break;
        }
        for (const auto &info : RecordTypes::all()) {
            if (!info.openBox(*store).ok()) {
                state.SkipWithError("a box does not open");
                return;
            }
        }
        // Both differences are taken while the store is still open, so they measure what an open
        // shop holds and not what remains after closing.
        const qint64 heap = heapBytes() - heapBefore;
        const qint64 rss = residentBytesAll() - rssBefore;
        const double files = double(ShopSize::boxFileBytes(dir));
        // Assigned rather than added up, so the counters describe a single open; main asks for one
        // iteration. Files of 200 MB and a growth of 260 MB would give 1.3 resident bytes per file
        // byte.
        state.counters["files_MB"] = files / 1e6;
        state.counters["heap_MB"] = double(heap) / 1e6;
        state.counters["heap_per_file_byte"] = double(heap) / files;
        state.counters["rss_growth_MB"] = double(rss) / 1e6;
        state.counters["resident_per_file_byte"] = double(rss) / files;
        state.PauseTiming();
        store.reset();
        malloc_trim(0);
        state.ResumeTiming();
    }
    state.SetLabel("counters | every box of the shop opened: the resident memory it adds (anonymous and mapped,"
                   " smaps_rollup's Rss) per byte of box files (aim 1.0), the heap beside; the time is that open");
}

// What one sale writes: the sale, three items, three movements and one queued change. The store
// and SQLite write benchmarks both take it from makeSaleWrite, so they write the same records.
struct SaleWrite
{
    std::shared_ptr<AllVente> sale;
    QList<std::shared_ptr<AllItem>> items;
    QList<std::shared_ptr<StockMovement>> movements;
    std::shared_ptr<AllUpdate> update;
};

SaleWrite makeSaleWrite(int i)
{
    SaleWrite w;
    w.sale = makeSale(i);
    for (int k = 0; k < 3; ++k) {
        auto item = std::make_shared<AllItem>();
        // The factor 10 leaves room for k, so the items of two sales cannot share an id: sale 7
        // gets the base plus 70, 71 and 72, and sale 8 starts at 80.
        item->id = QString::number(1717000000000LL + i * 10 + k);
        item->vid = w.sale->vid;
        item->nom = QStringLiteral("Riz parfumé 5 kg");
        item->pid = QStringLiteral("prod-%1").arg(k);
        item->quant = QStringLiteral("2");
        item->prix = QStringLiteral("4500");
        w.items.append(item);
        auto m = std::make_shared<StockMovement>();
        m->movementId = QStringLiteral("mv-%1-%2").arg(i).arg(k);
        m->productId = item->pid;
        m->typeString = QStringLiteral("sale");
        // The figures agree with each other and with the item's quantity: 40 in stock less 2 sold
        // leaves 38.
        m->quantity = 2;
        m->stockBefore = 40;
        m->stockAfter = 38;
        m->date = w.sale->date;
        m->auteur = QStringLiteral("f3a9c2e1b7d84a6f9e0c5b3a2d1e4f6a");
        m->referenceId = w.sale->vid;
        w.movements.append(m);
    }
    w.update = std::make_shared<AllUpdate>();
    w.update->upid = w.sale->vid;
    w.update->table = QStringLiteral("vente");
    w.update->keyp = QString::number(i);
    StoreMap row;
    const std::vector<QString> t = saleTexts(i);
    // The change carries the first 12 texts of the sale as fields f0 to f11, in one map that
    // becomes the only element of the data list.
    for (int f = 0; f < 12; ++f)
        row.emplace_back(StoreValue(QStringLiteral("f%1").arg(f)), StoreValue(t[size_t(f)]));
    w.update->data = StoreList{StoreValue(std::move(row))};
    w.update->auteur = QStringLiteral("f3a9c2e1b7d84a6f9e0c5b3a2d1e4f6a");
    w.update->action = QStringLiteral("create");
    return w;
}

void BM_StoreWriteOneSale(benchmark::State &state)
{
    // Declared before the store, so it is destroyed after it: the files are closed before their
    // directory is removed.
    QTemporaryDir tmp;
    RecordStore store;
    (void)store.init(tmp.path());
    registerAll(store);
    auto ventes = store.openBox<AllVente>(QStringLiteral("allsventes")).value();
    auto items = store.openBox<AllItem>(QStringLiteral("items")).value();
    auto movements = store.openBox<StockMovement>(QStringLiteral("stock_movements")).value();
    auto updates = store.openBox<AllUpdate>(QStringLiteral("updates")).value();
    // Grows with each iteration, so each sale has new ids and is an addition, not a rewrite of an
    // earlier record.
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Building the records is left out of the time; only the four writes are measured.
        SaleWrite w = makeSaleWrite(i++);
        state.ResumeTiming();
        // The boxes are written one after another, and && stops at the first failure, so the later
        // boxes are then not written.
        const bool ok = ventes.add(w.sale).ok() && items.addAll(w.items).ok()
            && movements.addAll(w.movements).ok() && updates.add(w.update).ok();
        if (!ok) {
            state.SkipWithError("write failed");
            break;
        }
    }
    state.SetLabel("aim=50ms | one sale written: the sale, its three lines, three stock movements and its queued change,"
                   " one append to each box");
}
// Registered here and not in main because it takes no size: it starts from an empty store, and a
// write is short enough to be given in microseconds.
BENCHMARK(BM_StoreWriteOneSale)->Unit(benchmark::kMicrosecond);

#ifdef TEVO_HAVE_SQLITE

// One text for each column c0 to c30, the boolean included, so that reading a row costs 31
// strings.
struct SaleRow
{
    QString texts[31];
};

// Gives "c0 TEXT,c1 TEXT,..." up to c30, with c15 as INTEGER for the boolean. The number and order
// of the columns must match saleTexts.
QString columnList()
{
    QStringList columns;
    for (int c = 0; c < 31; ++c)
        columns << QStringLiteral("c%1 %2").arg(c).arg(c == 15 ? QStringLiteral("INTEGER") : QStringLiteral("TEXT"));
    return columns.join(QLatin1Char(','));
}

void exec(sqlite3 *db, const QString &sql)
{
    sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
}

QString sqliteSales(int sales)
{
    return ShopSqlite::of(sales);
}

// SQLite's open, as far as an open goes there: the file opened and its
// schema read, ready to answer (one sale looked up by its id).
void BM_SqliteOpenSales(benchmark::State &state)
{
    const int sales = int(state.range(0));
    const QByteArray path = QFile::encodeName(sqliteSales(sales));
    // The sale in the middle of the shop. The bytes are kept outside the loop because
    // SQLITE_STATIC makes SQLite read them in place, so they must outlive the statement.
    const QByteArray vid = ShopSize::shopVid(sales / 2).toUtf8();
    for (auto _ : state) {
        sqlite3 *db = nullptr;
        // SQLite puts off reading the file until it is needed, so this call alone would measure
        // next to nothing; preparing and stepping the query forces the schema and the pages to be
        // read.
        sqlite3_open(path.constData(), &db);
        sqlite3_stmt *one = nullptr;
        sqlite3_prepare_v2(db, "SELECT c2 FROM ventes WHERE c0 = ?", -1, &one, nullptr);
        sqlite3_bind_text(one, 1, vid.constData(), int(vid.size()), SQLITE_STATIC);
        if (sqlite3_step(one) != SQLITE_ROW) {
            state.SkipWithError("sqlite open failed");
            // The statement goes before the connection: sqlite3_close refuses to close while a
            // statement is still open. The normal path below keeps the same order.
            sqlite3_finalize(one);
            sqlite3_close(db);
            break;
        }
        sqlite3_finalize(one);
        sqlite3_close(db);
    }
    state.SetLabel("yardstick | SQLite: the database opened, its schema read and one sale found by its id");
}

void BM_SqliteReadEverySale(benchmark::State &state)
{
    const int sales = int(state.range(0));
    const QByteArray path = QFile::encodeName(sqliteSales(sales));
    for (auto _ : state) {
        sqlite3 *db = nullptr;
        sqlite3_open(path.constData(), &db);
        sqlite3_stmt *select = nullptr;
        sqlite3_prepare_v2(db, "SELECT * FROM ventes ORDER BY k", -1, &select, nullptr);
        std::vector<SaleRow> rows;
        // Reserved at full size, so the time holds no copying of rows as the vector grows.
        rows.reserve(size_t(sales));
        while (sqlite3_step(select) == SQLITE_ROW) {
            SaleRow row;
            for (int c = 0; c < 31; ++c) {
                // The key k is column 0 of SELECT *, so sale column c is at c + 1. The text is
                // asked for before its length, because the call may convert the value (c15 is an
                // integer) and the length must be that of the converted text.
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(select, c + 1));
                row.texts[c] = QString::fromUtf8(text, sqlite3_column_bytes(select, c + 1));
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(select);
        sqlite3_close(db);
        if (rows.size() != size_t(sales)) {
            state.SkipWithError("sqlite read failed");
            break;
        }
        benchmark::DoNotOptimize(rows.data());
        state.PauseTiming();
        // Swapping with an empty vector releases the storage itself, which clear() would keep; the
        // trim can then return it, and neither step is timed.
        std::vector<SaleRow>().swap(rows);
        malloc_trim(0);
        state.ResumeTiming();
    }
    state.counters["file_MB"] = double(QFileInfo(QString::fromLocal8Bit(path)).size()) / 1e6;
    state.SetLabel("yardstick | SQLite: the database opened and every sale read into texts");
}

void BM_SqliteWalWriteOneSale(benchmark::State &state)
{
    QTemporaryDir tmp;
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(QDir(tmp.path()).filePath("w.sqlite")).constData(), &db);
    exec(db, QStringLiteral("PRAGMA journal_mode=WAL"));
    exec(db, QStringLiteral("PRAGMA synchronous=NORMAL")); // like the store: no flush to disk per write
    // k is the row id: the inserts give NULL for it and SQLite picks the next number, which keeps
    // the order of insertion.
    exec(db, QStringLiteral("CREATE TABLE ventes (k INTEGER PRIMARY KEY, %1)").arg(columnList()));
    exec(db, QStringLiteral("CREATE TABLE items (k INTEGER PRIMARY KEY, id TEXT, vid TEXT, nom TEXT, pid TEXT, quant TEXT, prix TEXT)"));
    exec(db, QStringLiteral("CREATE TABLE movements (k INTEGER PRIMARY KEY, c0 TEXT, c1 TEXT, c2 TEXT, c3 REAL, c4 REAL, c5 REAL, c6 TEXT, c7 TEXT, c8 TEXT, c9 TEXT, c10 REAL, c11 REAL, c12 TEXT, c13 TEXT, c14 TEXT)"));
    exec(db, QStringLiteral("CREATE TABLE updates (k INTEGER PRIMARY KEY, upid TEXT, tbl TEXT, keyp TEXT, data TEXT, auteur TEXT, action TEXT)"));
    QStringList marks;
    for (int c = 0; c < 31; ++c)
        marks << QStringLiteral("?");
    // Prepared once before the loop and reused, so the time covers binding and running the
    // inserts, not parsing the SQL.
    sqlite3_stmt *sale = nullptr, *item = nullptr, *move = nullptr, *update = nullptr;
    sqlite3_prepare_v2(db, QStringLiteral("INSERT INTO ventes VALUES (NULL,%1)").arg(marks.join(',')).toUtf8().constData(), -1, &sale, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO items VALUES (NULL,?,?,?,?,?,?)", -1, &item, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO movements VALUES (NULL,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", -1, &move, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO updates VALUES (NULL,?,?,?,?,?,?)", -1, &update, nullptr);
    // A missing value is bound as NULL, not as an empty text. SQLITE_TRANSIENT makes SQLite copy
    // the bytes, which is needed because utf8 is gone when the lambda returns.
    auto text = [](sqlite3_stmt *s, int at, const std::optional<QString> &v) {
        if (!v) {
            sqlite3_bind_null(s, at);
            return;
        }
        const QByteArray utf8 = v->toUtf8();
        sqlite3_bind_text(s, at, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    };
    auto real = [](sqlite3_stmt *s, int at, const std::optional<double> &v) {
        v ? sqlite3_bind_double(s, at, *v) : sqlite3_bind_null(s, at);
    };
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SaleWrite w = makeSaleWrite(i);
        // Uses the same i as the line above and only then moves on, so the texts and the records
        // describe one sale.
        const std::vector<QString> t = saleTexts(i++);
        state.ResumeTiming();
        // One transaction holds the eight inserts (1 + 3 + 3 + 1); without it each insert would be
        // committed on its own.
        exec(db, QStringLiteral("BEGIN"));
        for (int c = 0; c < 31; ++c) {
            if (c == 15)
                sqlite3_bind_int(sale, c + 1, 0);
            else
                text(sale, c + 1, t[size_t(c)]);
        }
        sqlite3_step(sale);
        // A statement must be reset before it can be bound and run again. The reset keeps the old
        // bindings, which does no harm as each parameter is bound anew for the next row.
        sqlite3_reset(sale);
        for (const auto &it : w.items) {
            text(item, 1, it->id); text(item, 2, it->vid); text(item, 3, it->nom);
            text(item, 4, it->pid); text(item, 5, it->quant); text(item, 6, it->prix);
            sqlite3_step(item);
            sqlite3_reset(item);
        }
        for (const auto &m : w.movements) {
            text(move, 1, m->movementId); text(move, 2, m->productId); text(move, 3, m->typeString);
            real(move, 4, m->quantity); real(move, 5, m->stockBefore); real(move, 6, m->stockAfter);
            text(move, 7, m->date); text(move, 8, m->auteur); text(move, 9, m->reason);
            text(move, 10, m->referenceId); real(move, 11, m->unitPrice); real(move, 12, m->totalValue);
            text(move, 13, m->notes); text(move, 14, m->fromLocationId); text(move, 15, m->toLocationId);
            sqlite3_step(move);
            sqlite3_reset(move);
        }
        text(update, 1, w.update->upid); text(update, 2, w.update->table); text(update, 3, w.update->keyp);
        text(update, 4, QStringLiteral("[{\"f0\":\"%1\"}]").arg(t[0])); // the row as JSON text
        text(update, 5, w.update->auteur); text(update, 6, w.update->action);
        sqlite3_step(update);
        sqlite3_reset(update);
        exec(db, QStringLiteral("COMMIT"));
    }
    // The statements are finalized before the connection closes, and the directory, declared
    // first, is removed after both.
    for (sqlite3_stmt *s : {sale, item, move, update})
        sqlite3_finalize(s);
    sqlite3_close(db);
    state.SetLabel("yardstick | SQLite in WAL mode: the same sale, lines, movements and change in one transaction");
}
BENCHMARK(BM_SqliteWalWriteOneSale)->Unit(benchmark::kMicrosecond);

#endif

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Registered at run time because the sizes come from an array; the two write benchmarks have
    // already registered themselves before main starts.
    for (const int sales : sizes) {
        // Returns the registered benchmark, so that each line below can add its own minimum time
        // or iteration count.
        auto add = [sales](const char *name, void (*fn)(benchmark::State &)) {
            return benchmark::RegisterBenchmark(name, fn)->Arg(sales)->Unit(benchmark::kMillisecond);
        };
        add("BM_StoreOpenSales", BM_StoreOpenSales)->MinTime(2);
        add("BM_ReadFileAndCrcSales", BM_ReadFileAndCrcSales)->MinTime(2);
        add("BM_ReadFileAndCrcSalesSettledHeap", BM_ReadFileAndCrcSalesSettledHeap)->MinTime(2);
        add("BM_MapAndCrcSalesSameThreads", BM_MapAndCrcSalesSameThreads)->MinTime(2);
#ifdef TEVO_HAVE_SQLITE
        add("BM_SqliteOpenSales", BM_SqliteOpenSales)->MinTime(2);
        add("BM_SqliteReadEverySale", BM_SqliteReadEverySale)->MinTime(2);
#endif
        add("BM_StoreReadEverySale", BM_StoreReadEverySale)->MinTime(2);
        // A single iteration, as the counters describe one open, and a repeat would start from a
        // process that had already held the whole shop.
        add("BM_HeapAfterOpenShop", BM_HeapAfterOpenShop)->Iterations(1);
    }
    // Takes argc and argv by address because it removes the flags it recognises, such as a filter;
    // it has to run before the benchmarks for those flags to count.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
