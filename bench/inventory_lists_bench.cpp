// The counting list of one inventory group over 200 and 2,000 stock products
// (a third counted in the group, as many lines in other groups), and the
// list of 100 and 1,000 inventory groups (20 count lines each): first paint,
// a keystroke in the search, a tab or a scroll, and the reload after a count,
// against one plain pass over the records each screen reads.
#include "bench_store.h"
#include "list_screen_bench.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "services/stock/stock_service.h"
#include "shop/pages/stock/inventory.h"
#include "shop/pages/stock/mes_inventaires.h"

#include <QTabBar>
#include <benchmark/benchmark.h>

namespace {

const QString kCountedGroup = QStringLiteral("G-COUNT");

// Pads to six digits, so product 7 is IN000007. Products and count lines both take their ids from
// here, which is what ties a line to its product.
QString countPid(int i) { return QStringLiteral("IN%1").arg(i, 6, 10, QLatin1Char('0')); }

// A count line whose id, quantities and date all follow from `n`. The id is 3100000000000 + n, so
// two lines need different `n` to have different ids; callers pass a running number or start far
// above the ones in use.
std::shared_ptr<AllInventory> countLine(const QString &pid, const QString &group, qint64 n)
{
    auto line = std::make_shared<AllInventory>();
    line->invid = QString::number(3100000000000LL + n);
    line->productId = pid;
    line->qtt = QString::number(10 + n % 5);
    line->qtr = QString::number(8 + n % 7);
    line->qte = QStringLiteral("0");
    line->ecr = QString();
    // The day stays within 1 to 28 and the minute within 0 to 59, so the date is valid for any `n`
    // from 0 up: 30 gives 2025-03-03T10:30:00.
    line->date = QStringLiteral("2025-03-%1T10:%2:00").arg(1 + n % 28, 2, 10, QLatin1Char('0')).arg(n % 60, 2, 10, QLatin1Char('0'));
    line->auteur = QStringLiteral("tok");
    line->groupe = group;
    return line;
}

// `count` products (every tenth a service), a third of the stock products
// counted in kCountedGroup and as many lines in other groups.
void countingShop(int count)
{
    // The size the boxes were last filled for. The library calls a benchmark function several
    // times while it looks for an iteration count, and those calls must not refill the boxes.
    // Lines a benchmark adds therefore stay until another size is asked for.
    static int filled = -1;
    if (filled == count)
        return;
    filled = count;
    (void)Boxes::getProducts().value().box()->clear();
    (void)Boxes::getInventors().value().box()->clear();
    (void)Boxes::getGroupInventaires().value().box()->clear();
    QList<std::shared_ptr<AllProduct>> products;
    QList<std::shared_ptr<AllInventory>> lines;
    for (int i = 0; i < count; ++i) {
        auto p = std::make_shared<AllProduct>();
        p->pid = countPid(i);
        p->nom = QStringLiteral("Article %1 boîte de %2").arg(i).arg(6 + i % 18);
        p->upcean = QStringLiteral("61%1").arg(i, 11, 10, QLatin1Char('0'));
        p->prix = QStringLiteral("1200");
        p->image = QString();
        p->shopid = QStringLiteral("12");
        p->quant = QString::number(5 + i % 30);
        // Products 9, 19, 29 and so on are services. The plain pass leaves them out, as it reads
        // only "Produit".
        p->tpd = i % 10 == 9 ? QStringLiteral("Service") : QStringLiteral("Produit");
        p->typec = QStringLiteral("1");
        p->auteur = QStringLiteral("tok");
        // Three products in four keep no brand at all, so the list also meets the unset field.
        if (i % 4 == 0)
            p->marque = QStringLiteral("Marque %1").arg(i % 9);
        products << p;
        // The size of `lines` is the running number, shared by both kinds of line so that ids do
        // not clash. With 200 products this gives 67 lines in the counted group and 200 in the
        // others, 267 in all.
        if (i % 3 == 0)
            lines << countLine(*p->pid, kCountedGroup, lines.size());
        lines << countLine(*p->pid, QStringLiteral("G-OTHER-%1").arg(i % 40), lines.size());
    }
    (void)Boxes::getProducts().value().addAll(products);
    (void)Boxes::getInventors().value().addAll(lines);
    // Has to come after the boxes are filled: they were changed directly, and stock read from here
    // on must not rest on the products of the previous size.
    StockService::instance().invalidateAll();
}

// `groups` groups of 20 count lines each over 500 products.
void groupsShop(int groups)
{
    static int filled = -1;
    if (filled == groups)
        return;
    filled = groups;
    // Brings in the 500 products, but also count lines of its own when it does fill. The inventory
    // boxes are therefore emptied after this call and not before. On later calls it returns at
    // once, and the products stay.
    countingShop(500);
    (void)Boxes::getInventors().value().box()->clear();
    (void)Boxes::getGroupInventaires().value().box()->clear();
    QList<std::pair<StoreKey, std::shared_ptr<GroupInventaire>>> entries;
    QList<std::shared_ptr<AllInventory>> lines;
    for (int g = 0; g < groups; ++g) {
        auto group = std::make_shared<GroupInventaire>();
        group->groupId = QString::number(1710000000000LL + g);
        // Groups are 17 hours apart, which spreads them over days and times of day: group 0 is at
        // 09:00 on 1 January 2023, group 1 at 02:00 on 2 January.
        group->date = QDateTime(QDate(2023, 1, 1), QTime(9, 0)).addSecs(qint64(g) * 3600 * 17).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        group->auteur = QStringLiteral("tok");
        group->shopId = QStringLiteral("12");
        group->description = QStringLiteral("Inventaire rayon %1").arg(g % 30);
        group->dateCreation = group->date;
        // Each group is stored under its own groupId, the same text its count lines carry in
        // `groupe`.
        entries.append({StoreKey(*group->groupId), group});
        // Each group counts the next 20 products and wraps after the last: group 24 has 480 to
        // 499, group 25 starts again at 0.
        for (int i = 0; i < 20; ++i)
            lines << countLine(countPid((g * 20 + i) % 500), *group->groupId, lines.size());
    }
    (void)Boxes::getGroupInventaires().value().putAll(entries);
    (void)Boxes::getInventors().value().addAll(lines);
}

// The group is handed to the page and never stored; what links it to the data is the groupId,
// equal to the `groupe` of the counted lines. Each call makes a new object, so one screen cannot
// pass changes on to the next.
std::shared_ptr<GroupInventaire> countedGroup()
{
    auto group = std::make_shared<GroupInventaire>();
    group->groupId = kCountedGroup;
    group->date = QStringLiteral("2025-03-01T09:00:00.000");
    group->description = QStringLiteral("Inventaire de mars");
    return group;
}

// ---- The counting list -------------------------------------------------

void BM_CountingPlainPass(benchmark::State &state)
{
    countingShop(int(state.range(0)));
    StockService &service = StockService::instance();
    for (auto _ : state) {
        double sum = 0;
        // Rebuilt in each iteration, so the yardstick pays for gathering the lines by product
        // before it reads the products, and needs one pass over each box instead of a search per
        // product.
        QHash<QString, int> counted;
        for (const auto &line : Boxes::getInventors().value().values())
            if (line->groupe.value_or(QString()) == kCountedGroup)
                counted[line->productId.value_or(QString())] += line->qtt.value_or(QString()).size() + line->qtr.value_or(QString()).size()
                                                                + line->ecr.value_or(QString()).size() + line->date.value_or(QString()).size();
        for (const auto &p : Boxes::getProducts().value().values())
            if (p->tpd.value_or(QString()) == QStringLiteral("Produit"))
                sum += p->nom.value_or(QString()).toLower().size() + p->upcean.value_or(QString()).size()
                       + counted.value(p->pid.value_or(QString())) + service.getCurrentStock(p->pid.value_or(QString()));
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_CountingPlainPass)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_CountingFirstPaint(benchmark::State &state)
{
    countingShop(int(state.range(0)));
    // timeFirstPaints owns the page made here and deletes it with the clock stopped. The group is
    // built inside the timing.
    timeFirstPaints(state, [&] { return new Inventory(countedGroup()); });
    state.SetLabel(aimsAtSize(state, 200, "aim=300ms aim=3x:BM_CountingPlainPass/200",
                               "aim=300ms aim=3x:BM_CountingPlainPass/2000"));
}
BENCHMARK(BM_CountingFirstPaint)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_CountingKeystroke(benchmark::State &state)
{
    countingShop(int(state.range(0)));
    Inventory page(countedGroup());
    showListScreen(&page);
    // Null when no shown field bears this name; keystroke() then does nothing and the figure would
    // be that of a bare redraw. The name must follow the page's.
    auto *field = shownChild<QLineEdit>(&page, QStringLiteral("searchField"));
    // The "1" is typed on one iteration and taken back on the next, so the text never grows by
    // more than one letter and the figure averages narrowing the list and widening it again.
    timeKeystrokes(state, &page, field, QStringLiteral("1"));
    // At 200 products there is only the fixed aim. At 2,000 the figure is also held against the
    // one at 200: ten times the products may cost at most half as much again.
    state.SetLabel(aimsAtSize(state, 200, "aim=50ms", "aim=50ms aim=1.5x:BM_CountingKeystroke/200"));
}
BENCHMARK(BM_CountingKeystroke)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

// A tap on the other tab ("Déjà compté", then "Non compté").
void BM_CountingTabTap(benchmark::State &state)
{
    countingShop(int(state.range(0)));
    Inventory page(countedGroup());
    showListScreen(&page);
    auto *tabs = shownChild<QTabBar>(&page, QStringLiteral("tabBar"));
    // Swaps index 0 and 1, so it counts on exactly two tabs. Each iteration must really change the
    // index, because QTabBar does nothing when the current one is set again.
    timeRedraws(state, &page, [&] { tabs->setCurrentIndex(1 - tabs->currentIndex()); });
    state.SetLabel(aimsAtSize(state, 200, "aim=50ms", "aim=50ms aim=1.5x:BM_CountingTabTap/200"));
}
BENCHMARK(BM_CountingTabTap)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_CountingScroll(benchmark::State &state)
{
    countingShop(int(state.range(0)));
    Inventory page(countedGroup());
    showListScreen(&page);
    QAbstractScrollArea *area = scrollAreaOf(shownChild(&page, QStringLiteral("countingList")));
    timeScrolls(state, &page, area);
    state.SetLabel(aimsAtSize(state, 200, "aim=50ms", "aim=50ms aim=1.5x:BM_CountingScroll/200"));
}
BENCHMARK(BM_CountingScroll)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

// A count recorded in the form (its line stored, not timed), then the
// reload the list runs when the form closes.
void BM_CountingReloadAfterCount(benchmark::State &state)
{
    countingShop(int(state.range(0)));
    Inventory page(countedGroup());
    showListScreen(&page);
    // Far above the running numbers of the set-up, which stop at 2,666 for 2,000 products, so a
    // new line does not take the id of one of those. Being a multiple of both sizes, it starts at
    // product 0 and moves on by one product each time.
    qint64 n = 900000;
    timeReloads(
        state, &page,
        [&] {
            (void)Boxes::getInventors().value().add(countLine(countPid(int(n % state.range(0))), kCountedGroup, n));
            ++n;
        },
        [&] { page.loadProducts(); });
    state.SetLabel(aimsAtSize(state, 200, "aim=50ms", "aim=50ms aim=1.5x:BM_CountingReloadAfterCount/200"));
}
BENCHMARK(BM_CountingReloadAfterCount)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

// ---- The inventory groups ------------------------------------------------

void BM_GroupsPlainPass(benchmark::State &state)
{
    groupsShop(int(state.range(0)));
    for (auto _ : state) {
        qsizetype n = 0;
        // Lines are counted per group in one pass, so the yardstick grows with groups plus lines
        // and not with their product.
        QHash<QString, int> lines;
        for (const auto &line : Boxes::getInventors().value().values())
            ++lines[line->groupe.value_or(QString())];
        for (const auto &g : Boxes::getGroupInventaires().value().values())
            n += g->description.value_or(QString()).toUpper().size() + g->date.value_or(QString()).size()
                 + lines.value(g->groupId.value_or(QString()));
        benchmark::DoNotOptimize(n);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_GroupsPlainPass)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_GroupsFirstPaint(benchmark::State &state)
{
    groupsShop(int(state.range(0)));
    timeFirstPaints(state, [] { return new MesInventairesPage; });
    state.SetLabel(aimsAtSize(state, 100, "aim=300ms aim=3x:BM_GroupsPlainPass/100",
                               "aim=300ms aim=3x:BM_GroupsPlainPass/1000"));
}
BENCHMARK(BM_GroupsFirstPaint)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_GroupsKeystroke(benchmark::State &state)
{
    groupsShop(int(state.range(0)));
    MesInventairesPage page;
    showListScreen(&page);
    auto *field = shownChild<QLineEdit>(&page, QStringLiteral("searchField"));
    timeKeystrokes(state, &page, field, QStringLiteral("2"));
    state.SetLabel(aimsAtSize(state, 100, "aim=50ms", "aim=50ms aim=1.5x:BM_GroupsKeystroke/100"));
}
BENCHMARK(BM_GroupsKeystroke)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_GroupsScroll(benchmark::State &state)
{
    groupsShop(int(state.range(0)));
    MesInventairesPage page;
    showListScreen(&page);
    QAbstractScrollArea *area = scrollAreaOf(shownChild(&page, QStringLiteral("groupList")));
    timeScrolls(state, &page, area);
    state.SetLabel(aimsAtSize(state, 100, "aim=50ms", "aim=50ms aim=1.5x:BM_GroupsScroll/100"));
}
BENCHMARK(BM_GroupsScroll)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// Back from a group's counting list (a count line stored meanwhile, not timed).
void BM_GroupsRedrawAfterCount(benchmark::State &state)
{
    groupsShop(int(state.range(0)));
    MesInventairesPage page;
    showListScreen(&page);
    // Above the 20,000 lines of the largest set-up. Product and group advance together: 800,000
    // goes to product 0 and the first group, 800,001 to product 1 and the second.
    qint64 n = 800000;
    timeReloads(
        state, &page,
        [&] {
            (void)Boxes::getInventors().value().add(countLine(countPid(int(n % 500)), QString::number(1710000000000LL + n % state.range(0)), n));
            ++n;
        },
        [&] { page.rebuild(); });
    state.SetLabel(aimsAtSize(state, 100, "aim=50ms", "aim=50ms aim=1.5x:BM_GroupsRedrawAfterCount/100"));
}
BENCHMARK(BM_GroupsRedrawAfterCount)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The set-up functions empty whole boxes, so the temporary data directory must be open before
    // a benchmark runs. runListBenchmarks opens it first, and creates the QApplication the pages
    // need before that.
    return runListBenchmarks(argc, argv);
}
