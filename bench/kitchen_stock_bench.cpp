// The kitchen's consumables list over 300 and 3,000 records of three lines
// each: the kitchen workspace's first paint (orders shown), the list's first
// paint, a scroll and the redraw after a new record, against one plain pass
// over the records the list reads.
#include "bench_store.h"
#include "list_screen_bench.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "shop/pages/laboratoires/labo_page.h"
#include "shop/pages/laboratoires/labo_stock_tabs.h"

#include <benchmark/benchmark.h>

namespace {

// A record whose fields all follow from `n`, so a given number always yields the same record. The
// kitchen is LAB0, LAB1 or LAB2, the ids kitchenShop stores.
std::shared_ptr<ProductionCuisine> kitchenRecord(qint64 n)
{
    auto r = std::make_shared<ProductionCuisine>();
    r->pcid = QString::number(1730000000000LL + n);
    r->laboratoireId = QStringLiteral("LAB%1").arg(n % 3);
    // Rises with `n`, so the records added by the redraw benchmark, from 600,000 up, are later
    // than all those of the set-up.
    r->date = QString::number(1704096000000LL + n * 3600000LL);
    r->auteur = QStringLiteral("tok");
    // Only %1 and %2 are filled in; P3 is a fixed product. Record 120 uses P20, P50 and P3. The
    // quantities are texts, one of them a fraction.
    r->itemsJson = QStringLiteral(R"([{"pid":"P%1","nom":"Farine","qt":"2"},{"pid":"P%2","nom":"Sucre","qt":"1"},{"pid":"P3","nom":"Beurre","qt":"0.5"}])")
                       .arg(n % 50)
                       .arg(n % 70);
    r->montant = QString::number(2500 + n % 10 * 500);
    r->statut = QStringLiteral("termine");
    // Three records in four have no notes, which is why readers need a fallback for the field.
    if (n % 4 == 0)
        r->notes = QStringLiteral("Service du midi");
    return r;
}

void kitchenShop(int count)
{
    // The three kitchens are the same at both sizes, so they are stored once and have their own
    // flag, apart from the size of the record set.
    static bool kitchens = false;
    if (!kitchens) {
        kitchens = true;
        QList<std::shared_ptr<Laboratoire>> labs;
        for (int i = 0; i < 3; ++i) {
            auto l = std::make_shared<Laboratoire>();
            l->lid = QStringLiteral("LAB%1").arg(i);
            l->name = QStringLiteral("Cuisine %1").arg(i);
            l->actif = QStringLiteral("1");
            l->date = QStringLiteral("2024-01-01");
            labs << l;
        }
        (void)Boxes::getLaboratoires().value().addAll(labs);
    }
    // Repeated calls for the same size keep the records, including those a benchmark has added
    // since. A change of size empties the box and starts again.
    static int filled = -1;
    if (filled == count)
        return;
    filled = count;
    (void)Boxes::getProductionCuisine().value().box()->clear();
    QList<std::shared_ptr<ProductionCuisine>> records;
    for (int i = 0; i < count; ++i)
        records << kitchenRecord(i);
    (void)Boxes::getProductionCuisine().value().addAll(records);
}

void BM_KitchenPlainPass(benchmark::State &state)
{
    kitchenShop(int(state.range(0)));
    for (auto _ : state) {
        // Adds up something from each field, so that none of the reads can be dropped as unused.
        qsizetype n = 0;
        for (const auto &r : Boxes::getProductionCuisine().value().values())
            n += r->date.value_or(QString()).toLongLong() % 7 + r->laboratoireId.value_or(QString()).size()
                 + r->itemsJson.value_or(QString()).size() + r->montant.value_or(QString()).size() + r->notes.value_or(QString()).size();
        benchmark::DoNotOptimize(n);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_KitchenPlainPass)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

// The kitchen workspace opened on its orders.
void BM_KitchenPageFirstPaint(benchmark::State &state)
{
    kitchenShop(int(state.range(0)));
    timeFirstPaints(state, [] { return new LaboPage; });
    state.SetLabel(aimsAtSize(state, 300, "aim=300ms aim=3x:BM_KitchenPlainPass/300",
                              "aim=300ms aim=3x:BM_KitchenPlainPass/3000"));
}
BENCHMARK(BM_KitchenPageFirstPaint)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_KitchenStockFirstPaint(benchmark::State &state)
{
    kitchenShop(int(state.range(0)));
    // Built at 1000 x 800, the size the scroll and redraw benchmarks use, so the three figures are
    // for the same visible area.
    timeFirstPaints(state, [&] { return new LaboStockTab(LaboStockTab::Side::Consommables); }, 1000, 800);
    state.SetLabel(aimsAtSize(state, 300, "aim=300ms aim=3x:BM_KitchenPlainPass/300",
                              "aim=300ms aim=3x:BM_KitchenPlainPass/3000"));
}
BENCHMARK(BM_KitchenStockFirstPaint)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_KitchenStockScroll(benchmark::State &state)
{
    kitchenShop(int(state.range(0)));
    LaboStockTab tab(LaboStockTab::Side::Consommables);
    // A settling time of 0 still runs the queued events once, because settleFor checks the clock
    // only after its first round.
    showListScreen(&tab, 1000, 800, 0);
    QAbstractScrollArea *area = scrollAreaOf(shownChild(&tab, QStringLiteral("laboStockCard")));
    timeScrolls(state, &tab, area);
    state.SetLabel(aimsAtSize(state, 300, "aim=50ms", "aim=50ms aim=1.5x:BM_KitchenStockScroll/300"));
}
BENCHMARK(BM_KitchenStockScroll)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

// A consumption record stored from another screen while the list is shown.
void BM_KitchenStockAfterNewRecord(benchmark::State &state)
{
    kitchenShop(int(state.range(0)));
    LaboStockTab tab(LaboStockTab::Side::Consommables);
    showListScreen(&tab, 1000, 800, 0);
    // Past the largest set-up of 3,000 records, so the new ids and dates do not repeat those.
    qint64 n = 600000;
    // Unlike timeReloads, the storing is timed too and nobody tells the tab to reload. Whatever
    // the new record sets off has to run among the queued events that drawNow handles before it
    // paints.
    for (auto _ : state) {
        (void)Boxes::getProductionCuisine().value().add(kitchenRecord(n++));
        benchmark::DoNotOptimize(drawNow(&tab));
        state.PauseTiming();
        // Lets leftover timers and deferred deletes finish off the clock, so that one record's
        // work is not charged to the next.
        settleFor(5);
        state.ResumeTiming();
    }
    state.SetLabel(aimsAtSize(state, 300, "aim=50ms", "aim=50ms aim=1.5x:BM_KitchenStockAfterNewRecord/300"));
}
BENCHMARK(BM_KitchenStockAfterNewRecord)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The temporary data directory is opened before the first benchmark, which matters because
    // kitchenShop empties the record box.
    return runListBenchmarks(argc, argv);
}
