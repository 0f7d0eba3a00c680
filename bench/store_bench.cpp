// Record store against SQLite: opening 100,000 sales, writing one sale, and
// the memory an open box takes.
#include "models/change_queue_records.h"
#include "models/sale_records.h"
#include "models/stock_records.h"
#include "models/store/box_format.h"
#include "models/store/record_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <fstream>
#include <malloc.h>
#include <unistd.h>

#if __has_include(<sqlite3.h>)
#include <sqlite3.h>
#define TEVO_HAVE_SQLITE 1
#endif

namespace {

constexpr int saleCount = 100000;

QString dir()
{
    static QTemporaryDir tmp;
    return tmp.path();
}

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

QString ventesFile()
{
    return QDir(dir()).filePath(RecordStore::dataFileName(QStringLiteral("allsventes")));
}

void ensureVentesBox()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    RecordStore store;
    (void)store.init(dir());
    registerAll(store);
    auto box = store.openBox<AllVente>(QStringLiteral("allsventes"));
    if (!box.ok() || !box.value().isEmpty())
        return;
    QList<std::shared_ptr<AllVente>> sales;
    for (int i = 0; i < saleCount; ++i)
        sales.append(makeSale(i));
    (void)box.value().addAll(sales);
}

qint64 residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return qint64(resident) * sysconf(_SC_PAGESIZE);
}

// Heap bytes in use: unlike the resident size, it falls when memory is freed.
qint64 heapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

void BM_StoreOpen100kSales(benchmark::State &state)
{
    ensureVentesBox();
    for (auto _ : state) {
        auto store = std::make_unique<RecordStore>();
        (void)store->init(dir());
        registerAll(*store);
        auto box = store->openBox<AllVente>(QStringLiteral("allsventes"));
        if (!box.ok() || box.value().length() != saleCount) {
            state.SkipWithError("open failed");
            break;
        }
        benchmark::DoNotOptimize(box.value().length());
        state.PauseTiming(); // closing is not opening
        store.reset();
        malloc_trim(0); // the next run starts from a settled heap
        state.ResumeTiming();
    }
    state.counters["file_MB"] = double(QFileInfo(ventesFile()).size()) / 1e6;
    state.SetLabel("aim=3x:BM_ReadFileAndCrc100kSalesSettledHeap/min_time:2.000"
                   " aim=1x:BM_SqliteRead100kSales/min_time:2.000"
                   " | lock, read, check and index of the box file, against the same bytes read and checked"
                   " into the same kind of memory, and SQLite's open and full read of the same sales");
}
BENCHMARK(BM_StoreOpen100kSales)->Unit(benchmark::kMillisecond)->MinTime(2);

// The file read whole and its checksum computed, into a buffer allocated
// and advised as the open allocates its own (one block of the file's size,
// in large pages), so that the two differ only by what the open does beyond
// reading bytes. With settledHeap, each run starts from a heap given back to
// the system, as the open above does: the file goes into memory the process
// has not touched yet, as in a fresh start. Without, the buffer of the last
// run is usually taken again, already in place.
void readFileAndCrc(benchmark::State &state, bool settledHeap)
{
    ensureVentesBox();
    for (auto _ : state) {
        {
            QFile file(ventesFile());
            if (!file.open(QIODevice::ReadOnly)) {
                state.SkipWithError("read failed");
                break;
            }
            QByteArray bytes(file.size(), Qt::Uninitialized);
            BoxFormat::adviseLargePages(bytes);
            if (file.read(bytes.data(), bytes.size()) != bytes.size()) {
                state.SkipWithError("read failed");
                break;
            }
            benchmark::DoNotOptimize(BoxFormat::checksum(bytes.constData(), bytes.size()));
            if (settledHeap)
                state.PauseTiming(); // freeing is not reading
        }
        if (settledHeap) {
            malloc_trim(0);
            state.ResumeTiming();
        }
    }
}

void BM_ReadFileAndCrc100kSales(benchmark::State &state)
{
    readFileAndCrc(state, false);
    state.SetLabel("yardstick | the box file read and checked, the buffer of the last run taken again");
}
BENCHMARK(BM_ReadFileAndCrc100kSales)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_ReadFileAndCrc100kSalesSettledHeap(benchmark::State &state)
{
    readFileAndCrc(state, true);
    state.SetLabel("yardstick | the box file read and checked into untouched memory, as the open reads it");
}
BENCHMARK(BM_ReadFileAndCrc100kSalesSettledHeap)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_MemoryAfterOpen100kSales(benchmark::State &state)
{
    ensureVentesBox();
    for (auto _ : state) {
        malloc_trim(0);
        const qint64 heapBefore = heapBytes();
        const qint64 rssBefore = residentBytes();
        RecordStore store;
        (void)store.init(dir());
        registerAll(store);
        auto box = store.openBox<AllVente>(QStringLiteral("allsventes"));
        const qint64 heap = heapBytes() - heapBefore;
        const qint64 rss = residentBytes() - rssBefore;
        const double file = double(QFileInfo(ventesFile()).size());
        state.counters["file_MB"] = file / 1e6;
        state.counters["heap_MB"] = double(heap) / 1e6;
        state.counters["heap_per_file_byte"] = double(heap) / file;
        state.counters["rss_growth_MB"] = double(rss) / 1e6;
        state.counters["rss_total_MB"] = double(residentBytes()) / 1e6;
        benchmark::DoNotOptimize(box.value().length());
    }
    state.SetLabel("counters | the heap and resident memory that opening the box adds; the time is that open");
}
BENCHMARK(BM_MemoryAfterOpen100kSales)->Unit(benchmark::kMillisecond)->Iterations(1);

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
    for (int f = 0; f < 12; ++f)
        row.emplace_back(StoreValue(QStringLiteral("f%1").arg(f)), StoreValue(t[size_t(f)]));
    w.update->data = StoreList{StoreValue(std::move(row))};
    w.update->auteur = QStringLiteral("f3a9c2e1b7d84a6f9e0c5b3a2d1e4f6a");
    w.update->action = QStringLiteral("create");
    return w;
}

void BM_StoreWriteOneSale(benchmark::State &state)
{
    QTemporaryDir tmp;
    RecordStore store;
    (void)store.init(tmp.path());
    registerAll(store);
    auto ventes = store.openBox<AllVente>(QStringLiteral("allsventes")).value();
    auto items = store.openBox<AllItem>(QStringLiteral("items")).value();
    auto movements = store.openBox<StockMovement>(QStringLiteral("stock_movements")).value();
    auto updates = store.openBox<AllUpdate>(QStringLiteral("updates")).value();
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SaleWrite w = makeSaleWrite(i++);
        state.ResumeTiming();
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
BENCHMARK(BM_StoreWriteOneSale)->Unit(benchmark::kMicrosecond);

#ifdef TEVO_HAVE_SQLITE

struct SaleRow
{
    QString texts[30];
    bool convention = false;
};

QString sqlitePath()
{
    return QDir(dir()).filePath(QStringLiteral("ventes.sqlite"));
}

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

void ensureSqliteVentes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(sqlitePath()).constData(), &db);
    exec(db, QStringLiteral("PRAGMA journal_mode=WAL"));
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS ventes (k INTEGER PRIMARY KEY, %1)").arg(columnList()));
    exec(db, QStringLiteral("BEGIN"));
    QStringList marks;
    for (int c = 0; c < 31; ++c)
        marks << QStringLiteral("?");
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, QStringLiteral("INSERT INTO ventes VALUES (?,%1)").arg(marks.join(',')).toUtf8().constData(), -1,
                       &insert, nullptr);
    for (int i = 0; i < saleCount; ++i) {
        const std::vector<QString> t = saleTexts(i);
        sqlite3_bind_int64(insert, 1, i);
        for (int c = 0; c < 31; ++c) {
            if (c == 15) {
                sqlite3_bind_int(insert, c + 2, 0);
            } else {
                const QByteArray utf8 = t[size_t(c)].toUtf8();
                sqlite3_bind_text(insert, c + 2, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            }
        }
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    exec(db, QStringLiteral("COMMIT"));
    exec(db, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    sqlite3_close(db);
}

void BM_SqliteRead100kSales(benchmark::State &state)
{
    ensureSqliteVentes();
    for (auto _ : state) {
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(sqlitePath()).constData(), &db);
        sqlite3_stmt *select = nullptr;
        sqlite3_prepare_v2(db, "SELECT * FROM ventes ORDER BY k", -1, &select, nullptr);
        std::vector<SaleRow> rows;
        rows.reserve(saleCount);
        while (sqlite3_step(select) == SQLITE_ROW) {
            SaleRow row;
            int t = 0;
            for (int c = 0; c < 31; ++c) {
                if (c == 15) {
                    row.convention = sqlite3_column_int(select, c + 1) != 0;
                } else {
                    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(select, c + 1));
                    row.texts[t++] = QString::fromUtf8(text, sqlite3_column_bytes(select, c + 1));
                }
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(select);
        sqlite3_close(db);
        if (rows.size() != size_t(saleCount)) {
            state.SkipWithError("sqlite read failed");
            break;
        }
        benchmark::DoNotOptimize(rows.data());
        state.PauseTiming();
        std::vector<SaleRow>().swap(rows);
        malloc_trim(0);
        state.ResumeTiming();
    }
    state.counters["file_MB"] = double(QFileInfo(sqlitePath()).size()) / 1e6;
    state.SetLabel("yardstick | SQLite: the database opened and every sale read into texts");
}
BENCHMARK(BM_SqliteRead100kSales)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_SqliteWalWriteOneSale(benchmark::State &state)
{
    QTemporaryDir tmp;
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(QDir(tmp.path()).filePath("w.sqlite")).constData(), &db);
    exec(db, QStringLiteral("PRAGMA journal_mode=WAL"));
    exec(db, QStringLiteral("PRAGMA synchronous=NORMAL")); // like the store: no flush to disk per write
    exec(db, QStringLiteral("CREATE TABLE ventes (k INTEGER PRIMARY KEY, %1)").arg(columnList()));
    exec(db, QStringLiteral("CREATE TABLE items (k INTEGER PRIMARY KEY, id TEXT, vid TEXT, nom TEXT, pid TEXT, quant TEXT, prix TEXT)"));
    exec(db, QStringLiteral("CREATE TABLE movements (k INTEGER PRIMARY KEY, c0 TEXT, c1 TEXT, c2 TEXT, c3 REAL, c4 REAL, c5 REAL, c6 TEXT, c7 TEXT, c8 TEXT, c9 TEXT, c10 REAL, c11 REAL, c12 TEXT, c13 TEXT, c14 TEXT)"));
    exec(db, QStringLiteral("CREATE TABLE updates (k INTEGER PRIMARY KEY, upid TEXT, tbl TEXT, keyp TEXT, data TEXT, auteur TEXT, action TEXT)"));
    QStringList marks;
    for (int c = 0; c < 31; ++c)
        marks << QStringLiteral("?");
    sqlite3_stmt *sale = nullptr, *item = nullptr, *move = nullptr, *update = nullptr;
    sqlite3_prepare_v2(db, QStringLiteral("INSERT INTO ventes VALUES (NULL,%1)").arg(marks.join(',')).toUtf8().constData(), -1, &sale, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO items VALUES (NULL,?,?,?,?,?,?)", -1, &item, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO movements VALUES (NULL,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", -1, &move, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO updates VALUES (NULL,?,?,?,?,?,?)", -1, &update, nullptr);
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
        const std::vector<QString> t = saleTexts(i++);
        state.ResumeTiming();
        exec(db, QStringLiteral("BEGIN"));
        for (int c = 0; c < 31; ++c) {
            if (c == 15)
                sqlite3_bind_int(sale, c + 1, 0);
            else
                text(sale, c + 1, t[size_t(c)]);
        }
        sqlite3_step(sale);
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
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
