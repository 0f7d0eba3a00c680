// The counter's sale write: one sale of 20 lines (stock movements, sale
// lines, queued change) recorded offline, against the shops of shop_size.h
// of 10,000, 100,000 and 1,000,000 sales (their sales, lines, movements,
// products and customers), as shipped: one sale per turn of the event loop,
// the write journal on; beside SQLite writing the same in one transaction
// with full flushing.
#include "bench_store.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "models/record_types.h"
#include "models/store/file_io.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/offline_write.h"
#include "services/sale/sale_writer.h"
#include "services/stock/stock_service.h"
#include "shop_size.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <optional>
#include <vector>

#if __has_include(<sqlite3.h>)
#include "shop_sqlite.h"
#define TEVO_HAVE_SQLITE 1
#endif

namespace {

constexpr int lineCount = 20;
constexpr int sizes[] = {ShopSize::tenfoldSales / 100, ShopSize::tenfoldSales / 10, ShopSize::tenfoldSales};

QList<quint32> productKeys;

// The store opened on a copy of the shop of `sales` sales (the boxes a sale
// writes), with the 20 products the sales sell; once per size.
bool openShop(int sales)
{
    static int current = -1;
    static std::unique_ptr<QTemporaryDir> dir;
    if (current == sales)
        return true;
    current = -1;
    RecordStore::instance().closeAll();
    RecordStore::instance().registry().clear();
    dir = std::make_unique<QTemporaryDir>();
    ShopSize::copyFilesOf(sales, dir->path(),
                          {QStringLiteral("allsventes"), QStringLiteral("items"), QStringLiteral("stock_movements"),
                           QStringLiteral("prodcts"), QStringLiteral("ussers")});
    Preferences::resetInstance();
    openBenchDataDir(dir->path());
    Preferences::instance().setString(QStringLiteral("token"), QStringLiteral("tok-bench"));
    Preferences::instance().setString(QStringLiteral("shopid"), QStringLiteral("12"));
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
    current = sales;
    return true;
}

SaleInput sale()
{
    SaleInput in;
    in.venteId = BusinessId::next();
    in.venteDate = QDateTime::currentDateTime();
    in.type = QStringLiteral("1");
    in.mode = QStringLiteral("Cash");
    in.recu = QStringLiteral("30000");
    for (int i = 0; i < lineCount; ++i) {
        Json line = Json::object();
        line["key"] = productKeys[i];
        line["pid"] = JsonText::toStd(QStringLiteral("bench-p%1").arg(i));
        line["nom"] = "Produit";
        line["prix"] = "1250";
        line["image"] = "";
        line["qt"] = "1.0";
        in.lines.push_back(CartLine::read(line));
    }
    return in;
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

// One sale per turn of the event loop, as the counter records them: its
// box writes are noted in the write journal (each note flushed to the disk
// before the write it covers), and the journal empties when the turn ends.
// Against the same without the journal, the difference is what keeping an
// action whole across a power cut costs a sale.
void recordSalesOnePerTurn(benchmark::State &state)
{
    if (!openShop(int(state.range(0)))) {
        state.SkipWithError("the shop does not open");
        return;
    }
    auto recordOne = [] {
        const SaleInput in = sale();
        QString error;
        const auto recorded = SaleWriter::recordLocally(in, false, &error);
        if (!recorded || !OfflineWrite::queue(recorded->change))
            return false;
        QCoreApplication::processEvents();
        return true;
    };
    // The first sale after the shop's opening also waits for what the
    // opening left to workers (the check of the large boxes, their
    // indexes): a figure of its own, out of the sales timed.
    QElapsedTimer first;
    first.start();
    if (!recordOne()) {
        state.SkipWithError("la vente n'a pas été enregistrée");
        return;
    }
    state.counters["first_sale_ms"] = double(first.nsecsElapsed()) / 1e6;
    const qint64 flushesBefore = FileIo::flushCount().load();
    const qsizetype queuedBefore = Boxes::getUpdates().value().length();
    for (auto _ : state) {
        if (!recordOne()) {
            state.SkipWithError("la vente n'a pas été enregistrée");
            break;
        }
    }
    const double sales = double(state.iterations());
    state.counters["flushes_per_sale"] = double(FileIo::flushCount().load() - flushesBefore) / sales;
    state.counters["queued_per_sale"] = double(Boxes::getUpdates().value().length() - queuedBefore) / sales;
}

// As shipped: the journal on.
void BM_RecordSale20LinesWithJournal(benchmark::State &state)
{
    recordSalesOnePerTurn(state);
#ifdef TEVO_HAVE_SQLITE
    state.SetLabel("aim=2x:BM_SqliteFullSale20Lines/" + std::to_string(state.range(0)) + "/iterations:50"
                   + " | one sale per turn as shipped, the write journal on; flushes_per_sale: the waits on the disk");
#else
    state.SetLabel("aim=50ms | one sale per turn as shipped, the write journal on");
#endif
}

#ifdef TEVO_HAVE_SQLITE

// The same sale in SQLite, in WAL mode with full flushing (a flush at each
// commit, as a sale must survive a power cut): the sale, its 20 lines, 20
// stock movements, the 20 products' stock and the queued changes (as many
// as the store's write queues), in one transaction.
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
    QTemporaryDir m_tmp;
    ShopSize::Counts m_counts;
    int m_n;
    sqlite3 *db = nullptr;
    sqlite3_stmt *sale = nullptr, *item = nullptr, *move = nullptr, *product = nullptr, *update = nullptr;
    decltype(ShopSize::shopSale(0, ShopSize::Counts{})) v;
    // The store queues this many changes per sale (its figure above).
    static constexpr int queued = 21;
};

void BM_SqliteFullSale20Lines(benchmark::State &state)
{
    SqliteSale sqlite(int(state.range(0)));
    if (!sqlite.ok()) {
        state.SkipWithError("the database does not copy");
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

// The store's sale as shipped and SQLite's, one after the other in each
// round, so that both meet the same load on a shared machine; the figures are
// the median of each one's rounds (which of the two goes first alternates).
void BM_SaleStoreAndSqliteInterleaved(benchmark::State &state)
{
    const int sales = int(state.range(0));
    if (!openShop(sales)) {
        state.SkipWithError("the shop does not open");
        return;
    }
    SqliteSale sqlite(sales);
    if (!sqlite.ok()) {
        state.SkipWithError("the database does not copy");
        return;
    }
    auto storeSale = [] {
        const SaleInput in = sale();
        QString error;
        const auto recorded = SaleWriter::recordLocally(in, false, &error);
        if (!recorded || !OfflineWrite::queue(recorded->change))
            return false;
        QCoreApplication::processEvents();
        return true;
    };
    // The first sale of the shop waits for what its opening left to workers.
    if (!storeSale()) {
        state.SkipWithError("la vente n'a pas été enregistrée");
        return;
    }
    std::vector<double> store, lite;
    QElapsedTimer clock;
    int round = 0;
    for (auto _ : state) {
        sqlite.prepareNext();
        const bool storeFirst = round++ % 2 == 0;
        for (int side = 0; side < 2; ++side) {
            const bool storeNow = (side == 0) == storeFirst;
            clock.start();
            if (storeNow) {
                if (!storeSale()) {
                    state.SkipWithError("la vente n'a pas été enregistrée");
                    return;
                }
                store.push_back(double(clock.nsecsElapsed()) / 1e6);
            } else {
                sqlite.record();
                lite.push_back(double(clock.nsecsElapsed()) / 1e6);
            }
        }
    }
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    const double storeMs = median(store), sqliteMs = median(lite);
    state.counters["store_ms"] = storeMs;
    state.counters["sqlite_ms"] = sqliteMs;
    state.counters["ratio"] = sqliteMs > 0 ? storeMs / sqliteMs : 0.0;
    state.SetLabel(" | medians of the store's sale as shipped and SQLite FULL's, interleaved in one loop");
}

#endif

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
            ->Iterations(100);
#endif
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
