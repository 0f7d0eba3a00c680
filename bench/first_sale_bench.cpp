// The first sale after a start, on the shops of shop_size.h at 10,000,
// 100,000 and 1,000,000 sales: the boxes opened as the program's start opens
// them (in its order, the large ones on the store's workers), then, as soon
// as the boxes the home reads before its first paint are in (the home is
// shown), a cash sale of three lines written by the counter's writer
// (offline), timed from the tap to its end; then the next sale, when every
// box is in. Each start is timed twice: the
// first start of a copied shop (no sidecar beside its boxes yet) and a later
// start (the sidecars the first one wrote). Beside it, the same sale in
// SQLite right after the database is opened (WAL, synchronous=FULL).
#include "bench_sale.h"
#include "bench_store.h"
#include "bench_ui.h"
#include "crm/achat/achat.h"
#include "main_init.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "models/record_types.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/sale/cart_line.h"
#include "services/sale/sale_writer.h"
#include "services/start_repairs.h"
#include "services/stock/stock_figures.h"
#include "services/stock/stock_service.h"
#include "shop_size.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

#if __has_include(<sqlite3.h>)
#include "shop_sqlite.h"
#define TEVO_HAVE_SQLITE 1
#endif

namespace first_sale_bench {

constexpr int lineCount = 3;


// The store opened in `dir` as the program's start opens it, signed in.
void startStore(const QString &dir)
{
    startBenchStoreAsTheProgram(dir);
    Preferences::instance().setString(QStringLiteral("token"), QStringLiteral("tok"));
    Preferences::instance().setString(QStringLiteral("shopid"), QStringLiteral("12"));
    StockService::instance().invalidateAll();
}

// The boxes the home reads before its first paint: sales, users, settlements.
void waitForTheHome()
{
    for (const char *box : {"allsventes", "ussers", "reglments"})
        (void)RecordStore::instance().isBoxOpen(QString::fromLatin1(box));
}

// Three products of the shop's catalogue, under the keys 0, 1, 2 in pid order.
SaleInput cashSale()
{
    QList<std::pair<quint32, QString>> products;
    for (int i = 0; i < lineCount; ++i)
        products.append({quint32(i), ShopSize::shopPid(i)});
    SaleInput in = benchCashSale(products);
    in.online = false;
    return in;
}

// Seconds from the start of the write to its end; nothing when it failed.
std::optional<double> oneSale()
{
    QElapsedTimer clock;
    clock.start();
    SaleWriter writer;
    std::optional<SaleResult> result;
    writer.start(cashSale(), [&result](const SaleResult &r) { result = r; });
    if (!benchWaitUntil([&result] { return result.has_value(); }, 60000, 0) || !result->recorded())
        return std::nullopt;
    return double(clock.nsecsElapsed()) / 1e9;
}

// The first sale right after a start, then the next one: `later` starts a
// second time in the same copy, with the sidecars the first start wrote.
void firstSale(benchmark::State &state, bool later)
{
    const int sales = int(state.range(0));
    double next = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        ShopSize::copyFilesOf(sales, dir.path(), ShopSize::saleBoxes() << QStringLiteral("reglments"));
        if (later) {
            startStore(dir.path());
            RecordStore::instance().settleLateOpens();
            for (const QString &name : RecordStore::instance().openBoxNames())
                if (const auto box = RecordStore::instance().openBoxNamed(name); box.ok())
                    box.value()->finishBackgroundWork();
            RecordStore::instance().closeAll();
        }
        startStore(dir.path());
        waitForTheHome();
        const std::optional<double> first = oneSale();
        const std::optional<double> second = oneSale();
        if (!first || !second) {
            state.SkipWithError("la vente n'a pas été enregistrée");
            break;
        }
        state.SetIterationTime(*first);
        next = *second;
        RecordStore::instance().settleLateOpens();
        RecordStore::instance().closeAll();
    }
    state.counters["next_sale_ms"] = next * 1000;
}

void BM_FirstSaleAfterFirstStart(benchmark::State &state)
{
    firstSale(state, false);
    state.SetLabel("aim=100ms | no sidecar yet");
}
BENCHMARK(BM_FirstSaleAfterFirstStart)->Apply([](auto *b) { ShopSize::atThreeSizes(b, 3); })->UseManualTime();

void BM_FirstSaleAfterLaterStart(benchmark::State &state)
{
    firstSale(state, true);
    state.SetLabel("aim=100ms | the sidecars of an earlier start");
}
BENCHMARK(BM_FirstSaleAfterLaterStart)->Apply([](auto *b) { ShopSize::atThreeSizes(b, 3); })->UseManualTime();

#ifdef TEVO_HAVE_SQLITE
// The database opened, then the same sale written in one transaction.
void BM_SqliteFirstSale(benchmark::State &state)
{
    const QString path = ShopSqlite::of(int(state.range(0)));
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        sqlite3 *db = ShopSqlite::openForSales(path);
        if (!db) {
            state.SkipWithError("sqlite does not open");
            return;
        }
        {
            ShopSqlite::SaleWrite sale(db);
            QStringList pids;
            for (int k = 0; k < lineCount; ++k)
                pids << ShopSize::shopPid(k);
            sale.write(QString::number(BusinessId::next()), pids);
        }
        sqlite3_close(db);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_SqliteFirstSale)->Apply([](auto *b) { ShopSize::atThreeSizes(b, 3); })->UseManualTime();
#endif

} // namespace first_sale_bench

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Log::setSink([](const QString &) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RecordStore::instance().settleLateOpens();
    RecordStore::instance().closeAll();
    return 0;
}
