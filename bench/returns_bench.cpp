// The returns screen over 200 and 2,000 returns of two lines each: first
// paint, a tab, a scroll, the tap that opens a return's details and the
// reload after a new return, against one plain pass over returns and lines.
#include "bench_store.h"
#include "list_screen_bench.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "shop/pages/stock/retours_management_page.h"

#include <QTabBar>
#include <benchmark/benchmark.h>

namespace {

// Everything derives from n, so the same n gives the same return again. The cycles of 2, 3, 4 and
// 5 mix types, reasons, notes and statuses across the list.
std::shared_ptr<AllRetour> benchRetour(qint64 n)
{
    auto r = std::make_shared<AllRetour>();
    r->retourId = QString::number(1720000000000LL + n);
    r->vid = QString::number(1700000000000LL + n);
    // 5,400 seconds is 90 minutes, so there are sixteen returns a day: n = 0 is 1 January 2024 at
    // 09:00, n = 16 the next day at 09:00.
    r->date = QDateTime(QDate(2024, 1, 1), QTime(9, 0)).addSecs(n * 5400).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    r->auteur = QStringLiteral("tok");
    r->motif = n % 3 ? QStringLiteral("Produit défectueux") : QString();
    // Runs from 1500 to 6250 in steps of 250 (n = 19 gives 1500 + 19 * 250). It is not the sum of
    // the two lines, which stays 2 * 750.
    r->montant = QString::number(1500 + n % 20 * 250);
    r->typeString = n % 2 ? QStringLiteral("ENDOMMAGE") : QStringLiteral("NON_ENDOMMAGE");
    r->statut = n % 5 ? QStringLiteral("1") : QStringLiteral("0");
    if (n % 4 == 0)
        r->notes = QStringLiteral("Client habituel");
    return r;
}

QList<std::shared_ptr<AllRetourItem>> benchRetourItems(const AllRetour &r, qint64 n)
{
    QList<std::shared_ptr<AllRetourItem>> out;
    for (int k = 0; k < 2; ++k) {
        auto item = std::make_shared<AllRetourItem>();
        // Doubling leaves room for k, so line ids never meet: return 0 takes the offsets 0 and 1,
        // return 1 takes 2 and 3.
        item->id = QString::number((1720000000000LL + n) * 2 + k);
        item->retourId = r.retourId;
        item->vid = r.vid;
        // Neighbouring returns share a product: return 0 has P0 and P1, return 1 has P1 and P2,
        // and return 299 wraps to P299 and P0.
        item->pid = QStringLiteral("P%1").arg((n + k) % 300);
        item->nom = QStringLiteral("Article %1").arg((n + k) % 300);
        item->quant = QStringLiteral("1");
        item->prix = QStringLiteral("750");
        item->typeString = r.typeString;
        item->stockRestore = QStringLiteral("1");
        out << item;
    }
    return out;
}

// Refills both boxes only when the size differs from the last one asked for; the -1 makes the
// first call fill. As the benchmarks alternate between 200 and 2,000, each size starts from a
// fresh fill in a full run.
void returnsShop(int count)
{
    static int filled = -1;
    if (filled == count)
        return;
    filled = count;
    (void)Boxes::getRetours().value().box()->clear();
    (void)Boxes::getRetourItems().value().box()->clear();
    QList<std::shared_ptr<AllRetour>> retours;
    QList<std::shared_ptr<AllRetourItem>> items;
    for (int i = 0; i < count; ++i) {
        retours << benchRetour(i);
        // The lines copy the return's id, sale id and type, so they need the finished return.
        items << benchRetourItems(*retours.last(), i);
    }
    (void)Boxes::getRetours().value().addAll(retours);
    (void)Boxes::getRetourItems().value().addAll(items);
}

void BM_ReturnsPlainPass(benchmark::State &state)
{
    returnsShop(int(state.range(0)));
    for (auto _ : state) {
        qsizetype n = 0;
        // Groups the lines by return, as a join would. Return 0 gets 24: "Article 0" and "Article
        // 1" are 9 characters each, plus 3 for each "750". Adding up lengths makes the pass read
        // every field it names, and a missing field counts as 0.
        QHash<QString, int> lines;
        for (const auto &item : Boxes::getRetourItems().value().values())
            lines[item->retourId.value_or(QString())] += item->nom.value_or(QString()).size() + item->prix.value_or(QString()).size();
        for (const auto &r : Boxes::getRetours().value().values())
            n += r->retourId.value_or(QString()).size() + r->montant.value_or(QString()).size() + int(r->type())
                 + r->date.value_or(QString()).size() + lines.value(r->retourId.value_or(QString()));
        benchmark::DoNotOptimize(n);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_ReturnsPlainPass)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_ReturnsFirstPaint(benchmark::State &state)
{
    returnsShop(int(state.range(0)));
    timeFirstPaints(state, [] { return new RetoursManagementPage; });
    // Each size is held to the plain pass over the same number of returns, besides the fixed 300
    // ms.
    state.SetLabel(aimsAtSize(state, 200, "aim=300ms aim=3x:BM_ReturnsPlainPass/200",
                              "aim=300ms aim=3x:BM_ReturnsPlainPass/2000"));
}
BENCHMARK(BM_ReturnsFirstPaint)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

// A tap on the next of the three tabs.
void BM_ReturnsTabTap(benchmark::State &state)
{
    returnsShop(int(state.range(0)));
    auto page = openListScreen<RetoursManagementPage>();
    // Found by object name, which must match the one the page gives its tab bar.
    auto *tabs = shownChild<QTabBar>(page.get(), QStringLiteral("tabBar"));
    // Goes 0, 1, 2 and back to 0, so the index changes at each tap; setting the current index
    // again would make QTabBar do nothing.
    timeRedraws(state, page.get(), [&] { tabs->setCurrentIndex((tabs->currentIndex() + 1) % 3); });
    // The 2,000 run is compared with the 200 run of the same benchmark: ten times the returns may
    // cost at most half as much again. The scroll, details and reload benchmarks use the same
    // rule.
    state.SetLabel(aimsAtSize(state, 200, "aim=50ms", "aim=50ms aim=1.5x:BM_ReturnsTabTap/200"));
}
BENCHMARK(BM_ReturnsTabTap)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_ReturnsScroll(benchmark::State &state)
{
    returnsShop(int(state.range(0)));
    auto page = openListScreen<RetoursManagementPage>();
    QAbstractScrollArea *area = scrollAreaOf(shownChild(page.get(), QStringLiteral("retourList")));
    timeScrolls(state, page.get(), area);
    state.SetLabel(aimsAtSize(state, 200, "aim=50ms", "aim=50ms aim=1.5x:BM_ReturnsScroll/200"));
}
BENCHMARK(BM_ReturnsScroll)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

// A tap on the first shown return opens (then closes) its details.
void BM_ReturnsDetailsTap(benchmark::State &state)
{
    returnsShop(int(state.range(0)));
    auto page = openListScreen<RetoursManagementPage>();
    // The header is looked up at each tap rather than kept, so the tap still finds one if the page
    // has rebuilt its rows.
    timeRedraws(state, page.get(), [&] { tap(shownChild(page.get(), QStringLiteral("retourHeader"))); });
    state.SetLabel(aimsAtSize(state, 200, "aim=50ms", "aim=50ms aim=1.5x:BM_ReturnsDetailsTap/200"));
}
BENCHMARK(BM_ReturnsDetailsTap)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

// A new return stored (not timed), then the screen's refresh.
void BM_ReturnsReloadAfterNewReturn(benchmark::State &state)
{
    returnsShop(int(state.range(0)));
    auto page = openListScreen<RetoursManagementPage>();
    // Far above the 0 to 1999 of the filled shop, so the new ids cannot meet stored ones. The
    // dates fall after all the others too, in the year 2143.
    qint64 n = 700000;
    timeReloads(
        state, page.get(),
        [&] {
            auto r = benchRetour(n);
            (void)Boxes::getRetours().value().add(r);
            (void)Boxes::getRetourItems().value().addAll(benchRetourItems(*r, n));
            // Gives the next stored return its own id, and its lines theirs.
            ++n;
        },
        [&] { page->loadRetours(); });
    state.SetLabel(aimsAtSize(state, 200, "aim=50ms", "aim=50ms aim=1.5x:BM_ReturnsReloadAfterNewReturn/200"));
}
BENCHMARK(BM_ReturnsReloadAfterNewReturn)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // No returns are stored here: each benchmark asks returnsShop() for its size when it runs.
    return runListBenchmarks(argc, argv);
}
