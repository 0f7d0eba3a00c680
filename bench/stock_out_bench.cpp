// The stock-out screen over 200 and 2,000 products: its first paint, a
// keystroke in its search, a scroll and its reload after a stock-out, against
// one plain pass over the products and their current stock.
#include "bench_store.h"
#include "list_screen_bench.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "services/stock/stock_service.h"
#include "shop/pages/stock/stock_out_page.h"

#include <benchmark/benchmark.h>

namespace {

// The names are picked with i % 8, so the number of entries here and that divisor must stay equal.
const char *const kOutBrands[] = {"Savon Lux", "Omo", "Lait Nido", "Riz Uncle", "Huile Dinor", "Sucre", "Thé Lipton", "Maggi"};

// The products box holds `count` products (a tenth services, a seventh without stock).
void stockOutShop(int count)
{
    // No size equals -1, so the first call always fills the boxes.
    static int filled = -1;
    if (filled == count)
        return;
    // Both sizes number their products from SO000000, so stock entries left from the other size
    // would count for the new products. That is why the stock box is emptied as well.
    filled = count;
    (void)Boxes::getProducts().value().box()->clear();
    (void)Boxes::getStocks().value().box()->clear();
    QList<std::shared_ptr<AllProduct>> products;
    for (int i = 0; i < count; ++i) {
        auto p = std::make_shared<AllProduct>();
        // Six padded digits, as in SO000007. The reload benchmark builds the same form to hit an
        // existing product.
        p->pid = QStringLiteral("SO%1").arg(i, 6, 10, QLatin1Char('0'));
        // Product 9 becomes "Omo 275g article 9": brand 9 % 8 = 1 and weight 50 + 9 * 25. The
        // index at the end keeps the names distinct.
        p->nom = QStringLiteral("%1 %2g article %3").arg(QLatin1String(kOutBrands[i % 8])).arg(50 + i % 20 * 25).arg(i);
        p->upcean = QStringLiteral("60%1").arg(i, 11, 10, QLatin1Char('0'));
        p->reference = QStringLiteral("REF-%1").arg(i);
        p->prix = QString::number(500 + i % 30 * 100);
        p->image = QString();
        p->shopid = QStringLiteral("12");
        // Products 3, 10, 17 and so on have no stock; the others hold from 4 to 43. The service
        // rule below is independent of this one, so product 45 is both a service and without
        // stock.
        p->quant = i % 7 == 3 ? QStringLiteral("0") : QString::number(4 + i % 40);
        p->tpd = i % 10 == 5 ? QStringLiteral("Service") : QStringLiteral("Produit");
        p->typec = QStringLiteral("1");
        p->auteur = QStringLiteral("tok");
        products << p;
    }
    (void)Boxes::getProducts().value().addAll(products);
    // Comes after both boxes are written, so that no figure kept for an earlier product with the
    // same pid survives.
    StockService::instance().invalidateAll();
}

// A stock-out is stored as an ordinary stock entry with a negative quantity. The caller must pass
// a new n each time, because the sid is made from it.
std::shared_ptr<AllStock> stockOutEntry(const QString &pid, qint64 n)
{
    auto s = std::make_shared<AllStock>();
    s->sid = QString::number(2900000000000LL + n);
    s->productkey = pid;
    s->achat = QStringLiteral("0");
    s->quant = QStringLiteral("-1.0");
    s->provider = QStringLiteral("Casse / Perte");
    s->date = QStringLiteral("2025-06-01 10:00");
    s->auteur = QStringLiteral("tok");
    s->vente = QString();
    return s;
}

// The yardstick: every product read once with the fields the screen reads,
// and its current stock (the stock service's figures already made).
void BM_StockOutPlainPass(benchmark::State &state)
{
    stockOutShop(int(state.range(0)));
    StockService &service = StockService::instance();
    // Untimed round that has the stock figures made, so the loop below measures reading them and
    // not building them.
    for (const auto &p : Boxes::getProducts().value().values())
        service.getCurrentStock(p->pid.value_or(QString()));
    for (auto _ : state) {
        double sum = 0;
        for (const auto &p : Boxes::getProducts().value().values()) {
            // One product in ten is left out here, so 180 of the 200 are summed, or 1,800 of the
            // 2,000.
            if (p->tpd.value_or(QString()) == QStringLiteral("Service"))
                continue;
            // The lengths and the stock are added up only to make every read count towards a
            // result that is used.
            sum += p->nom.value_or(QString()).toLower().size() + p->reference.value_or(QString()).toLower().size()
                   + p->upcean.value_or(QString()).size() + p->prix.value_or(QString()).size()
                   + service.getCurrentStock(p->pid.value_or(QString()));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_StockOutPlainPass)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_StockOutFirstPaint(benchmark::State &state)
{
    stockOutShop(int(state.range(0)));
    timeFirstPaints(state, [] { return new StockOutPage; });
    // Each size is measured against the plain pass over the same number of products.
    state.SetLabel(aimsAtSize(state, 200, "aim=300ms aim=3x:BM_StockOutPlainPass/200",
                               "aim=300ms aim=3x:BM_StockOutPlainPass/2000"));
}
BENCHMARK(BM_StockOutFirstPaint)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

// One letter typed in the search, or taken back, to the painted list.
void BM_StockOutKeystroke(benchmark::State &state)
{
    stockOutShop(int(state.range(0)));
    auto page = openListScreen<StockOutPage>();
    // Five of the eight brand names contain an "o", so the letter separates the products instead
    // of matching all or none of them.
    timeKeystrokes(state, page.get(), shownChild<QLineEdit>(page.get(), QStringLiteral("searchField")), QStringLiteral("o"));
    state.SetLabel(aimsAtSize(state, 200, "aim=50ms", "aim=50ms aim=1.5x:BM_StockOutKeystroke/200"));
}
BENCHMARK(BM_StockOutKeystroke)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_StockOutScroll(benchmark::State &state)
{
    stockOutShop(int(state.range(0)));
    auto page = openListScreen<StockOutPage>();
    // The named child is turned into its scroll area first, as timeScrolls works on the area and
    // not on the list widget.
    timeScrolls(state, page.get(), scrollAreaOf(shownChild(page.get(), QStringLiteral("stockOutList"))));
    state.SetLabel(aimsAtSize(state, 200, "aim=50ms", "aim=50ms aim=1.5x:BM_StockOutScroll/200"));
}
BENCHMARK(BM_StockOutScroll)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

// After a stock-out is recorded (its entry stored, not timed) the screen
// loads its list again.
void BM_StockOutReloadAfterStockOut(benchmark::State &state)
{
    stockOutShop(int(state.range(0)));
    auto page = openListScreen<StockOutPage>();
    // Kept outside the lambdas so that it grows from one reload to the next: each entry gets its
    // own sid, and n * 7 leads to another product. 7 shares no factor with 200 or 2,000, so every
    // product has its turn before one repeats.
    qint64 n = 0;
    timeReloads(
        state, page.get(),
        [&] {
            (void)Boxes::getStocks().value().add(stockOutEntry(QStringLiteral("SO%1").arg(n * 7 % state.range(0), 6, 10, QLatin1Char('0')), n));
            ++n;
        },
        [&] { page->loadProducts(); });
    // The second text sets the reload of 2,000 products against that of 200, allowing 1.5 times
    // the cost for ten times the products.
    state.SetLabel(aimsAtSize(state, 200, "aim=50ms", "aim=50ms aim=1.5x:BM_StockOutReloadAfterStockOut/200"));
}
BENCHMARK(BM_StockOutReloadAfterStockOut)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runListBenchmarks(argc, argv);
}
