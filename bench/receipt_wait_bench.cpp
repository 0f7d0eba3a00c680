// What the user waits for between the tap on a payment card and the drawn
// receipt, on the shops of shop_size.h at 10,000, 100,000 and 1,000,000
// sales: a cash sale of three lines written by the counter's writer (offline:
// no service answers), its receipt pushed on a navigator in a shown window,
// timed to the receipt's first paint with its lines. Beside it, in the same
// run, SQLite (WAL, the indexes of shop_sqlite.h) writing the same sale in
// one transaction and reading back what the receipt shows: the sale by its
// id, its lines, their products, the customer, the returns of the sale.
// Each case also counts the passes over a whole box the wait made
// (Box::wholePasses over every open box): a receipt reads none.
#include "bench_sale.h"
#include "bench_store.h"
#include "bench_ui.h"
#include "crm/achat/achat.h"
#include "crm/achat/achat_state.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/sale/cart_line.h"
#include "services/sale/sale_writer.h"
#include "services/stock/stock_service.h"
#include "shop_size.h"
#include "ui/app_theme.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>

#if __has_include(<sqlite3.h>)
#include "shop_sqlite.h"
#define TEVO_HAVE_SQLITE 1
#endif

namespace receipt_wait_bench {

constexpr int lineCount = 3;

int openSales = -1;
QList<quint32> productKeys;


// Every pass over a whole box since the boxes opened, by box.
std::map<QString, int> wholePasses()
{
    std::map<QString, int> passes;
    RecordStore &store = RecordStore::instance();
    for (const QString &name : store.openBoxNames())
        if (const auto box = store.openBoxNamed(name); box.ok())
            passes[name] = box.value()->wholePasses();
    return passes;
}

// The boxes read whole since `before`, with their records: "items(3000003)".
QStringList readWhole(const std::map<QString, int> &before)
{
    QStringList walked;
    for (const auto &[name, passes] : wholePasses()) {
        const auto it = before.find(name);
        if (passes > (it == before.end() ? 0 : it->second))
            walked << QStringLiteral("%1(%2)").arg(name).arg(RecordStore::instance().openBoxNamed(name).value()->length());
    }
    return walked;
}

// The store opened on a copy of the shop of `sales` sales, its large boxes'
// work after opening done (a start long over); once per size.
bool openShop(int sales)
{
    static std::unique_ptr<QTemporaryDir> dir;
    if (openSales == sales)
        return true;
    RecordStore::instance().closeAll();
    RecordStore::instance().registry().clear();
    openSales = -1;
    dir = std::make_unique<QTemporaryDir>();
    ShopSize::openSaleBoxesCopy(sales, dir->path());
    for (const QString &name : RecordStore::instance().openBoxNames())
        if (const auto box = RecordStore::instance().openBoxNamed(name); box.ok())
            box.value()->finishBackgroundWork();
    Preferences::instance().setString(QStringLiteral("token"), QStringLiteral("tok"));
    Preferences::instance().setString(QStringLiteral("shopid"), QStringLiteral("12"));
    Preferences::instance().setString(QStringLiteral("boutique"), QStringLiteral("Boutique Banc"));
    StockService::instance().invalidateAll();
    // Three products of the shop's catalogue, by their store keys.
    productKeys.clear();
    const auto products = Boxes::getProducts();
    if (!products)
        return false;
    for (const StoreKey &key : products.value().box()->keys()) {
        productKeys << key.integer();
        if (productKeys.size() == lineCount)
            break;
    }
    openSales = sales;
    return productKeys.size() == lineCount;
}

SaleInput cashSale()
{
    const auto products = Boxes::getProducts().value();
    QList<std::pair<quint32, QString>> lines;
    for (const quint32 key : std::as_const(productKeys))
        lines.append({key, products.get(StoreKey(key))->pid.value_or(QString())});
    SaleInput in = benchCashSale(lines);
    in.online = false;
    return in;
}

// Counts the paints of one widget.
class PaintCount : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

struct Window
{
    std::unique_ptr<QWidget> window;
    Navigator *navigator = nullptr;
};

Window &window()
{
    static Window w;
    if (!w.window) {
        w.window = std::make_unique<QWidget>();
        w.window->resize(1200, 900);
        auto *layout = new QVBoxLayout(w.window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        w.navigator = new Navigator(w.window.get());
        layout->addWidget(w.navigator);
        w.navigator->push(new QWidget);
        w.window->show();
        benchSettle(50);
    }
    return w;
}

// One tap: the sale written, its receipt pushed and painted with its lines.
// Gives the seconds, and the boxes read whole in `walked`.
std::optional<double> tapToReceipt(QStringList *walked)
{
    Window &w = window();
    const SaleInput in = cashSale();
    const std::map<QString, int> passesBefore = wholePasses();
    QElapsedTimer clock;
    clock.start();
    SaleWriter writer;
    std::optional<SaleResult> result;
    writer.start(in, [&result](const SaleResult &r) { result = r; });
    if (!benchWaitUntil([&result] { return result.has_value(); }, 20000, 0) || !result->recorded())
        return std::nullopt;
    auto *screen = new Achat(AchatSale::fromMap(result->receipt));
    PaintCount painted;
    screen->installEventFilter(&painted);
    w.navigator->push(screen);
    const bool drawn = benchWaitUntil(
        [&] { return painted.paints > 0 && screen->state().lines().size() == lineCount; }, 20000, 0);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    *walked = readWhole(passesBefore);
    screen->removeEventFilter(&painted);
    w.navigator->pop();
    benchSettle(400);
    return drawn ? std::optional<double>(seconds) : std::nullopt;
}

void BM_TapToReceipt(benchmark::State &state)
{
    if (!openShop(int(state.range(0)))) {
        state.SkipWithError("the shop does not open");
        return;
    }
    // The first sale of the shop makes the indexes of its small boxes; the
    // boxes read whole are those of the last sale.
    QStringList walked;
    if (QStringList first; !tapToReceipt(&first)) {
        state.SkipWithError("the receipt did not come");
        return;
    }
    for (auto _ : state) {
        const std::optional<double> seconds = tapToReceipt(&walked);
        if (!seconds) {
            state.SkipWithError("the receipt did not come");
            return;
        }
        state.SetIterationTime(*seconds);
    }
    state.counters["boxes_read_whole"] = double(walked.size());
    state.SetLabel(("aim=100ms | cash, offline, to the painted receipt | read whole: "
                    + (walked.isEmpty() ? QStringLiteral("none") : walked.join(QLatin1Char(' '))))
                       .toStdString());
}
BENCHMARK(BM_TapToReceipt)->Apply([](auto *b) { ShopSize::atThreeSizes(b, 10); })->UseManualTime();

#ifdef TEVO_HAVE_SQLITE
// The same sale in SQLite in one transaction, then what the receipt reads.
void BM_SqliteSaleAndReceipt(benchmark::State &state)
{
    const int sales = int(state.range(0));
    const QString path = ShopSqlite::of(sales);
    sqlite3 *db = ShopSqlite::openForSales(path);
    if (!db) {
        state.SkipWithError("sqlite does not open");
        return;
    }
    auto write = std::make_unique<ShopSqlite::SaleWrite>(db);
    QStringList pids;
    for (int k = 0; k < lineCount; ++k)
        pids << ShopSize::shopPid(k);
    sqlite3_stmt *readSale = nullptr, *readLines = nullptr, *readProduct = nullptr, *readUser = nullptr,
                 *readReturns = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM ventes WHERE c0 = ?", -1, &readSale, nullptr);
    sqlite3_prepare_v2(db, "SELECT * FROM items WHERE vid = ?", -1, &readLines, nullptr);
    sqlite3_prepare_v2(db, "SELECT * FROM products WHERE pid = ?", -1, &readProduct, nullptr);
    sqlite3_prepare_v2(db, "SELECT * FROM users WHERE uid = ?", -1, &readUser, nullptr);
    sqlite3_prepare_v2(db, "SELECT * FROM retour_items WHERE vid = ?", -1, &readReturns, nullptr);
    auto drain = [](sqlite3_stmt *s) {
        int rows = 0;
        while (sqlite3_step(s) == SQLITE_ROW)
            ++rows;
        sqlite3_reset(s);
        return rows;
    };
    for (auto _ : state) {
        const QString vid = QString::number(BusinessId::next());
        write->write(vid, pids);
        const QByteArray id = vid.toUtf8();
        sqlite3_bind_text(readSale, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        benchmark::DoNotOptimize(drain(readSale));
        sqlite3_bind_text(readLines, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        benchmark::DoNotOptimize(drain(readLines));
        for (const QString &each : std::as_const(pids)) {
            const QByteArray pid = each.toUtf8();
            sqlite3_bind_text(readProduct, 1, pid.constData(), int(pid.size()), SQLITE_TRANSIENT);
            benchmark::DoNotOptimize(drain(readProduct));
        }
        sqlite3_bind_text(readUser, 1, "c1", 2, SQLITE_STATIC);
        benchmark::DoNotOptimize(drain(readUser));
        sqlite3_bind_text(readReturns, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        benchmark::DoNotOptimize(drain(readReturns));
    }
    for (sqlite3_stmt *s : {readSale, readLines, readProduct, readUser, readReturns})
        sqlite3_finalize(s);
    write.reset();
    sqlite3_close(db);
    state.SetLabel("yardstick");
}
BENCHMARK(BM_SqliteSaleAndReceipt)->Apply([](auto *b) { ShopSize::atThreeSizes(b, 10); });
#endif

} // namespace receipt_wait_bench

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Log::setSink([](const QString &) {});
    AppTheme::initialize();
    AppTheme::applyToApplication();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    receipt_wait_bench::window().window.reset();
    return 0;
}
