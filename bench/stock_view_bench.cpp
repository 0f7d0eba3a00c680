// The stock view of the statistics screen over 2,000 and 20,000 products (a
// tenth expiring, a fifth out of stock): the tap that shows it, and a scroll
// of its in-stock list, against one plain pass over the products and their
// stock.
#include "bench_store.h"
#include "list_screen_bench.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/stock/stock_service.h"
#include "shop/pages/analytics/analytics.h"
#include "shop/pages/analytics/analytics_provider.h"

#include <benchmark/benchmark.h>

namespace {

void viewShop(int count)
{
    // The library may call a benchmark function several times while it settles on an iteration
    // count, so the shop is rebuilt only when the size changes. -1 matches no size, so the first
    // call fills the box.
    static int filled = -1;
    if (filled == count)
        return;
    filled = count;
    (void)Boxes::getProducts().value().box()->clear();
    QList<std::shared_ptr<AllProduct>> products;
    const QDate today = QDate::currentDate();
    for (int i = 0; i < count; ++i) {
        auto p = std::make_shared<AllProduct>();
        p->pid = QStringLiteral("SV%1").arg(i);
        p->nom = QStringLiteral("Produit %1").arg(i);
        p->upcean = QString::number(6400000 + i);
        // Prices take 40 values from 500 to 2450: product 41 costs 500 + 1 * 50 = 550.
        p->prix = QString::number(500 + i % 40 * 50);
        p->image = p->shopid = p->typec = p->auteur = QString();
        // Product 5 gets 0 and product 7 gets 7 % 23 + 1 = 8; a quantity that is not zero stays
        // between 1 and 23.
        p->quant = i % 5 == 0 ? QStringLiteral("0") : QString::number(i % 23 + 1);
        p->tpd = i % 50 ? QStringLiteral("Produit") : QStringLiteral("Service");
        p->prixAchat = QString::number(300 + i % 40 * 30);
        // The offsets go from -20 to 30 days in steps of ten, so some products have expired, some
        // expire today and some later: product 30 expires 30 - 20 = 10 days from now.
        if (i % 10 == 0)
            p->expiration = today.addDays(i % 60 - 20).toString(Qt::ISODate);
        products << p;
    }
    (void)Boxes::getProducts().value().addAll(products);
    // The ids SV0, SV1 and so on come back at each size, so the service is invalidated once the
    // new products are in the box, not before.
    StockService::instance().invalidateAll();
}

std::unique_ptr<Analytics> openStatistics()
{
    auto screen = std::make_unique<Analytics>();
    screen->resize(1200, 900);
    screen->show();
    QElapsedTimer clock;
    clock.start();
    // Pumps events until the provider counts a product; the limit of 60 seconds keeps an empty
    // shop from blocking the run.
    while (screen->provider()->totalProducts() == 0 && clock.elapsed() < 60000)
        QCoreApplication::processEvents();
    settleFor(100);
    return screen;
}

void showView(Analytics *screen, int view)
{
    screen->provider()->setVente(view);
    QElapsedTimer clock;
    clock.start();
    // Both sides are booleans: whether the stock view was asked for, and whether its details are
    // shown. The loop waits while they differ, so one test serves both for entering the view and
    // for leaving it.
    while ((view == AnalyticsProvider::StockView) != (shownChild(screen, QStringLiteral("stockDetails")) != nullptr)
           && clock.elapsed() < 60000)
        QCoreApplication::processEvents();
    drawNow(screen);
}

void BM_StockViewPlainPass(benchmark::State &state)
{
    viewShop(int(state.range(0)));
    StockService &service = StockService::instance();
    for (auto _ : state) {
        double sum = 0;
        for (const auto &p : Boxes::getProducts().value().values()) {
            // Services are passed over before their stock is asked for: products 0, 50, 100 and so
            // on.
            if (p->tpd.value_or(QString()) == QStringLiteral("Service"))
                continue;
            sum += p->nom.value_or(QString()).size() + p->upcean.value_or(QString()).size() + p->prix.value_or(QString()).toInt()
                   + p->expiration.value_or(QString()).size() + service.getCurrentStock(p->pid.value_or(QString()));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_StockViewPlainPass)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The tap on the stock view, from the general view, to its painted lists.
void BM_StockViewShow(benchmark::State &state)
{
    viewShop(int(state.range(0)));
    auto screen = openStatistics();
    for (auto _ : state) {
        showView(screen.get(), AnalyticsProvider::StockView);
        // The way back to the general view is not timed, and gives the next iteration the same
        // starting point.
        state.PauseTiming();
        showView(screen.get(), AnalyticsProvider::Generale);
        state.ResumeTiming();
    }
    state.SetLabel(aimsAtSize(state, 2000, "aim=50ms", "aim=50ms aim=1.5x:BM_StockViewShow/2000"));
}
BENCHMARK(BM_StockViewShow)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_StockViewScroll(benchmark::State &state)
{
    viewShop(int(state.range(0)));
    auto screen = openStatistics();
    showView(screen.get(), AnalyticsProvider::StockView);
    settleFor(600);
    // Looked up only once the stock view is shown and settled, since the card belongs to that
    // view.
    QAbstractScrollArea *area = scrollAreaOf(shownChild(screen.get(), QStringLiteral("stockProductCard")));
    timeScrolls(state, screen.get(), area);
    state.SetLabel(aimsAtSize(state, 2000, "aim=50ms", "aim=50ms aim=1.5x:BM_StockViewScroll/2000"));
}
BENCHMARK(BM_StockViewScroll)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runListBenchmarks(argc, argv, [] {
        openTemporaryBenchDataDir();
        Preferences::instance().setString(QStringLiteral("shopid"), QStringLiteral("12"));
    });
}
