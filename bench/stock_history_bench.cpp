// The history of stock movements over 20,000 and 200,000 movements of 2,000
// articles: first paint, a keystroke in its search and a scroll, against one
// plain pass over the movements and articles it reads.
#include "bench_store.h"
#include "list_screen_bench.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "shop/pages/stock/stock_history_page.h"

#include <benchmark/benchmark.h>

namespace {

// 7 shares no factor with 2,000, so the step of 7 used for the movements reaches every article:
// 20,000 movements give each one 10, and 200,000 give each one 100.
constexpr int kHistoryArticles = 2000;

// Each benchmark calls this first with its size. The articles are stored once per process, while
// the movements are replaced only when the size changes, so repeated calls with one size return at
// once.
void historyShop(int movements)
{
    static bool articles = false;
    if (!articles) {
        articles = true;
        QList<std::shared_ptr<AllProduct>> products;
        for (int i = 0; i < kHistoryArticles; ++i) {
            auto p = std::make_shared<AllProduct>();
            p->pid = QStringLiteral("HP%1").arg(i);
            p->nom = QStringLiteral("Article %1 carton").arg(i);
            p->upcean = QStringLiteral("63%1").arg(i, 11, 10, QLatin1Char('0'));
            p->prix = QStringLiteral("900");
            p->image = QString();
            p->shopid = QStringLiteral("12");
            p->quant = QStringLiteral("10");
            p->tpd = i % 9 == 0 ? QStringLiteral("Consommable") : QStringLiteral("Produit");
            p->typec = QStringLiteral("1");
            p->auteur = QStringLiteral("tok");
            products << p;
        }
        (void)Boxes::getProducts().value().addAll(products);
    }
    static int filled = -1;
    if (filled == movements)
        return;
    // The box is emptied before it is refilled; otherwise going from 200,000 back to 20,000 would
    // leave the other 180,000 movements in place.
    filled = movements;
    (void)Boxes::getStockMovements().value().box()->clear();
    const StockMovementType types[] = {StockMovementType::VENTE, StockMovementType::ACHAT, StockMovementType::AJUSTEMENT,
                                       StockMovementType::TRANSFERT_INTERNE};
    // putAll takes the key with each record, so the movement id is used both as key and as field.
    QList<std::pair<StoreKey, std::shared_ptr<StockMovement>>> entries;
    entries.reserve(movements);
    for (int i = 0; i < movements; ++i) {
        auto m = std::make_shared<StockMovement>();
        m->movementId = QStringLiteral("HM%1").arg(i);
        // Movement 3 goes to HP21, and movement 286 wraps round to HP2 (2002 % 2000).
        m->productId = QStringLiteral("HP%1").arg(i * 7 % kHistoryArticles);
        m->setType(types[i % 4]);
        m->quantity = 1.0 + double(i % 5);
        m->stockBefore = 30.0;
        m->stockAfter = 29.0;
        // Scaling by the count keeps the period the same at both sizes, about 224 days: the step
        // is 970 seconds for 20,000 movements and 97 for 200,000. The product passes 3.8 million
        // million, hence qint64.
        m->date = QDateTime(QDate(2023, 1, 1), QTime(8, 0)).addSecs(qint64(i) * 97 * 200000 / movements).toString(Qt::ISODate);
        m->auteur = QStringLiteral("system");
        m->reason = QStringLiteral("Vente comptoir");
        entries.append({StoreKey(*m->movementId), m});
    }
    (void)Boxes::getStockMovements().value().putAll(entries);
}

void BM_HistoryPlainPass(benchmark::State &state)
{
    historyShop(int(state.range(0)));
    for (auto _ : state) {
        double sum = 0;
        QHash<QString, int> names;
        // The articles have to be read before the movements, since the second loop looks up each
        // movement's article here. An unknown id would add 0.
        for (const auto &p : Boxes::getProducts().value().values())
            names.insert(p->pid.value_or(QString()), int(p->nom.value_or(QString()).toLower().size()));
        for (const auto &m : Boxes::getStockMovements().value().values())
            sum += m->quantity.value_or(0.0) + int(m->type()) + m->date.value_or(QString()).size()
                   + names.value(m->productId.value_or(QString()));
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_HistoryPlainPass)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_HistoryFirstPaint(benchmark::State &state)
{
    historyShop(int(state.range(0)));
    // Passed as a function that makes a page, because a page can be painted for the first time
    // only once.
    timeFirstPaints(state, [] { return new StockHistoryPage; });
    // Each text names the plain pass of its own size, so renaming that benchmark or changing its
    // arguments means changing these texts too.
    state.SetLabel(aimsAtSize(state, 20000, "aim=300ms aim=3x:BM_HistoryPlainPass/20000", "aim=300ms aim=3x:BM_HistoryPlainPass/200000"));
}
BENCHMARK(BM_HistoryFirstPaint)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_HistoryKeystroke(benchmark::State &state)
{
    historyShop(int(state.range(0)));
    StockHistoryPage page;
    page.resize(1200, 900);
    page.show();
    // The page is shown and drawn before timing starts, which keeps its first paint out of the
    // keystroke figures.
    drawNow(&page);
    auto *field = shownChild<QLineEdit>(&page, QStringLiteral("searchField"));
    field->setFocus();
    settleFor(50);
    timeKeystrokes(state, &page, field, QStringLiteral("1"));
    // The larger size is also compared with the smaller one: ten times the movements may cost at
    // most half as much again.
    state.SetLabel(aimsAtSize(state, 20000, "aim=50ms", "aim=50ms aim=1.5x:BM_HistoryKeystroke/20000"));
}
BENCHMARK(BM_HistoryKeystroke)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_HistoryScroll(benchmark::State &state)
{
    historyShop(int(state.range(0)));
    StockHistoryPage page;
    // The entrance has to be over before the first timed scroll, or its own repaints would be
    // counted as scrolling.
    showListScreen(&page, 1200, 900, 700); // the rows' entrance
    QAbstractScrollArea *area = shownChild<QAbstractScrollArea>(&page, QStringLiteral("movementList"));
    timeScrolls(state, &page, area);
    state.SetLabel(aimsAtSize(state, 20000, "aim=50ms", "aim=50ms aim=1.5x:BM_HistoryScroll/20000"));
}
BENCHMARK(BM_HistoryScroll)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runListBenchmarks(argc, argv);
}
