// The sales counter as the user gets it: the application's style sheet on,
// shown 1920 × 1080 offscreen (the catalogue grid beside the cart panel), at
// a shop of 5,000 products with 20,000 stock entries and one of 50,000 with
// 200,000. A keystroke in the search up to the redrawn and painted cards, and
// a tap on a card that adds a line to the cart; each against a plain pass
// over the names of the shop's products; the keystroke's longest stall (wall
// clock) beside the same counter's with nothing typed, at 50,000 products
// with the sales of the shop of shop_size.h that has as many (1,000,000
// sales, their lines, stock movements, settlements and register sessions). The counter's first open, up to
// its whole product list, at 5,000 and 50,000 products; and its reaction to
// a product record stored while it is shown (as a pull stores them), at
// 10,000 and 100,000 products; and a stock entry stored for a shown card's
// product, which fills that card again and no other.
#include "bench_store.h"
#include "bench_ui.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "providers/product_list_notifier.h"
#include "services/stock/stock_service.h"
#include "shop_catalogue.h"
#include "shop_size.h"
#include "ui/app_theme.h"
#include "vente/product_card.h"
#include "vente/vente.h"
#include "vente/vente_catalogue.h"
#include "vente/vente_state.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <functional>

namespace {

constexpr int smallShop = 5000;
constexpr int largeShop = 50000;
constexpr int changingShop = 10000;
constexpr int largeChangingShop = 100000;
constexpr int stocksPerProduct = 4;

// The boxes hold a shop of `products` products (filled again on a change of size).
void shopOf(int products)
{
    static int current = -1;
    if (current == products)
        return;
    static const QString dir = openTemporaryBenchDataDir();
    Preferences::instance().setString(QStringLiteral("token"), QStringLiteral("tok"));
    Preferences::instance().setString(QStringLiteral("shopid"), QStringLiteral("shop-1"));
    (void)Boxes::getProducts().value().clear();
    (void)Boxes::getStocks().value().clear();
    (void)Boxes::getProducts().value().addAll(ShopCatalogue::products(products));
    (void)Boxes::getStocks().value().addAll(ShopCatalogue::stocks(products * stocksPerProduct, products));
    StockService::instance().invalidateAll();
    Vente::fallbackHolders().products->invalidate();
    current = products;
}

// The sales of the shop of shop_size.h with `largeShop` products put beside
// the counter's products for as long as it lives (a busy shop's counter
// meets its sales, lines and movements in the store), then taken out.
class SalesBeside
{
public:
    static constexpr int sales = ShopSize::tenfoldSales;

    SalesBeside(const SalesBeside &) = delete;
    SalesBeside &operator=(const SalesBeside &) = delete;
    SalesBeside()
    {
        RecordStore &store = RecordStore::instance();
        for (const QString &box : boxes())
            (void)store.closeBox(box);
        ShopSize::copyFilesOf(sales, store.directory(), boxes());
        reopen();
    }
    ~SalesBeside()
    {
        RecordStore &store = RecordStore::instance();
        for (const QString &box : boxes()) {
            (void)store.closeBox(box);
            QFile::remove(QDir(store.directory()).filePath(RecordStore::dataFileName(box)));
        }
        reopen();
    }

private:
    static QStringList boxes()
    {
        return {QStringLiteral("allsventes"), QStringLiteral("items"), QStringLiteral("stock_movements"),
                QStringLiteral("reglments"), QStringLiteral("caisses")};
    }
    static void reopen()
    {
        for (const QString &box : boxes()) {
            if (!RecordTypes::forBox(box)->openBox(RecordStore::instance()).ok())
                qFatal("bench: the box %s does not open", qPrintable(box));
        }
    }
};

// The yardstick: one case-insensitive pass over the names of the shop.
void BM_PlainNamePass(benchmark::State &state)
{
    shopOf(int(state.range(0)));
    const auto products = Boxes::getProducts().value().values();
    for (auto _ : state) {
        int found = 0;
        for (const auto &p : products)
            found += p->nom->contains(QStringLiteral("riz"), Qt::CaseInsensitive);
        benchmark::DoNotOptimize(found);
    }
    state.SetLabel("yardstick | a case-insensitive pass over every product name, the search's data alone");
}
BENCHMARK(BM_PlainNamePass)->Arg(smallShop)->Arg(largeShop)->Arg(changingShop)->Arg(largeChangingShop)->Unit(benchmark::kMillisecond);

// A counter shown with its first page of cards, the whole product list loaded.
struct OpenCounter
{
    std::unique_ptr<Vente> screen;
    bool opened = false;

    explicit OpenCounter(int products)
    {
        shopOf(products);
        ProductListNotifier *list = Vente::fallbackHolders().products;
        screen = std::make_unique<Vente>();
        screen->resize(1920, 1080);
        screen->show();
        opened = benchWaitUntil([&] { return !list->isLoading() && list->products().size() == products; }, 180000)
            && showsCards(60000);
        benchSettle(100);
    }
    bool showsCards(int timeoutMs, int pollMs = 1) const
    {
        return benchWaitUntil([this] { return screen->catalogue().visibleProducts().size() == 30
                                              && benchFindShown(screen.get(), QStringLiteral("product_card_")); },
                              timeoutMs, pollMs);
    }
    bool check(benchmark::State &state) const
    {
        if (!opened)
            state.SkipWithError("the counter did not show its cards");
        return opened;
    }
    QWidget *cardOf(int index) const
    {
        const auto &visible = screen->catalogue().visibleProducts();
        if (index >= visible.size())
            return nullptr;
        // A grid card is named by its product's pid; a full-width one adds the store key.
        const QString name = QStringLiteral("product_card_") + visible[index]->pid.value_or(QString());
        for (QWidget *w : screen->findChildren<QWidget *>())
            if (w->isVisible() && (w->objectName() == name || w->objectName().startsWith(name + QLatin1Char('_'))))
                return w;
        return nullptr;
    }
};

// One keystroke in the search field ("riz" then "riz1", "riz", "riz1"...),
// with the typing pause it starts, up to the painted cards.
void BM_CounterKeystroke(benchmark::State &state)
{
    OpenCounter open(int(state.range(0)));
    if (!open.check(state))
        return;
    auto *search = open.screen->findChild<QLineEdit *>(QStringLiteral("searchField"));
    for (const char *c : {"r", "i", "z"})
        benchKey(search, QString::fromLatin1(c));
    benchSettle(400);
    benchTypeInTurn(state, search, QStringLiteral("1"));
    state.SetLabel((benchGrowthAims(state, smallShop, "BM_CounterKeystroke", QStringLiteral("aim=50ms"))
                    + " | the whole keystroke on the shown counter: filter, cards refilled, layout and paint")
                       .c_str());
}
BENCHMARK(BM_CounterKeystroke)->Arg(smallShop)->Arg(largeShop)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// The longest gap between two beats of a 1 ms heartbeat timer (wall
// clock) over `act` and the `settleMs` after it, in ns.
qint64 longestStallNs(const std::function<void()> &act, int settleMs = 400)
{
    QElapsedTimer beat;
    qint64 longest = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        longest = std::max(longest, beat.nsecsElapsed());
        beat.restart();
    });
    heartbeat.start(1);
    beat.start();
    act();
    if (settleMs > 0) {
        benchSettle(settleMs);
        longest = std::max(longest, beat.nsecsElapsed());
    }
    heartbeat.stop();
    return longest;
}

// Each run's longest stall over `act` as its time, the worst of them as
// the counter worst_ms.
void longestStalls(benchmark::State &state, const std::function<void()> &act)
{
    qint64 worst = 0;
    benchManualTimes(state, [&] {
        const qint64 longest = longestStallNs(act);
        worst = std::max(worst, longest);
        return double(longest) / 1e9;
    });
    state.counters["worst_ms"] = double(worst) / 1e6;
}

// The counter shown with "riz" typed, as the keystroke figures leave it.
QLineEdit *typedRiz(const OpenCounter &open)
{
    auto *search = open.screen->findChild<QLineEdit *>(QStringLiteral("searchField"));
    for (const char *c : {"r", "i", "z"})
        benchKey(search, QString::fromLatin1(c));
    benchSettle(400);
    return search;
}

// The same keystroke as the window's longest stall in it (wall clock),
// from the key to the cards painted after the typing pause.
void BM_CounterKeystrokeLongestStall(benchmark::State &state)
{
    shopOf(int(state.range(0)));
    std::optional<SalesBeside> sales;
    if (state.range(0) == largeShop)
        sales.emplace();
    OpenCounter open(int(state.range(0)));
    if (!open.check(state))
        return;
    QLineEdit *search = typedRiz(open);
    bool add = true;
    longestStalls(state, [&] {
        benchKey(search, add ? QStringLiteral("1") : QString());
        add = !add;
    });
    state.SetLabel(("aim=50ms aim=50ms@worst_ms | one keystroke on the shown counter, up to its cards painted: the"
                    " longest stall of the event loop (wall clock), the mean and the worst, beside"
                    " BM_CounterIdleLongestStall/"
                    + std::to_string(state.range(0)) + "'s"
                    + (sales ? "; the store holds the 1,000,000 sales of the shop with as many products" : ""))
                       .c_str());
}
BENCHMARK(BM_CounterKeystrokeLongestStall)
    ->Arg(smallShop)
    ->Arg(largeShop)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);

// The same heartbeat over the same span on the same shown counter, no key
// typed: the longest stall the machine gives a window with nothing to do.
void BM_CounterIdleLongestStall(benchmark::State &state)
{
    shopOf(int(state.range(0)));
    std::optional<SalesBeside> sales;
    if (state.range(0) == largeShop)
        sales.emplace();
    OpenCounter open(int(state.range(0)));
    if (!open.check(state))
        return;
    (void)typedRiz(open);
    longestStalls(state, [] {});
    state.SetLabel(std::string("yardstick | the shown counter with nothing typed: the longest gap of the same heartbeat"
                               " over the same span, the mean and the worst")
                   + (sales ? "; the same sales in the store" : ""));
}
BENCHMARK(BM_CounterIdleLongestStall)
    ->Arg(smallShop)
    ->Arg(largeShop)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);

// A tap on a card not yet in the cart, which holds two lines: a third line
// goes in, the cart panel follows, the tabs are saved. The line is taken out
// again between taps (untimed).
void BM_CounterTapAddsALine(benchmark::State &state)
{
    OpenCounter open(int(state.range(0)));
    if (!open.check(state))
        return;
    VenteState &st = open.screen->state();
    for (int i = 0; i < 2; ++i) {
        benchClick(open.cardOf(i));
        benchSettle(50);
    }
    int next = 2;
    benchManualTimes(state, [&] {
        QWidget *card = open.cardOf(next);
        next = next >= 25 ? 2 : next + 1;
        const double seconds = benchCpuSeconds([card] { benchClick(card); }, 30);
        const int lines = st.currentTab().lineCount();
        if (lines > 2)
            st.decreaseLine(lines - 1);
        benchSettle(50);
        return seconds;
    });
    state.counters["lines"] = double(st.currentTab().lineCount());
    state.SetLabel((benchGrowthAims(state, smallShop, "BM_CounterTapAddsALine", QStringLiteral("aim=50ms"))
                    + " | a tap that adds a line on the shown counter: the cart, its save, the cart panel, layout"
                      " and paint")
                       .c_str());
}
BENCHMARK(BM_CounterTapAddsALine)->Arg(smallShop)->Arg(largeShop)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// The label of a figure that should grow at most as its size, 10x between
// the two sizes.
std::string linearAims(const benchmark::State &state, int small, const char *name, const char *absolute)
{
    std::string aims = absolute;
    if (state.range(0) != small)
        aims += std::string(" aim=10x:") + name + "/" + std::to_string(small) + "/iterations:3/manual_time";
    return aims;
}

// The counter made in a fresh state (no product list, no stock figures)
// up to its whole product list loaded and its first page of cards shown:
// the wall clock, what the seller waits before search sees every product.
void BM_CounterFirstOpen(benchmark::State &state)
{
    const int products = int(state.range(0));
    shopOf(products);
    ProductListNotifier *list = Vente::fallbackHolders().products;
    benchManualTimes(state, [&] {
        list->invalidate();
        StockService::instance().invalidateAll();
        QElapsedTimer clock;
        clock.start();
        OpenCounter open(products);
        const double seconds = open.opened ? double(clock.nsecsElapsed()) / 1e9 - 0.1 : 600.0;
        open.screen.reset();
        benchSettle(50);
        return seconds;
    });
    state.SetLabel((linearAims(state, smallShop, "BM_CounterFirstOpen", "aim=1000ms")
                    + " | first open up to the whole product list loaded and the first cards shown (wall clock)")
                       .c_str());
}
BENCHMARK(BM_CounterFirstOpen)->Arg(smallShop)->Arg(largeShop)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// One stored product, copied with another quantity: what a pull writes.
// `keys` are the box's, taken before the timing: not the counter's work.
void storeChangedProduct(const QList<StoreKey> &keys, int index)
{
    Box *box = Boxes::getProducts().value().box();
    const StoreKey key = keys[index % keys.size()];
    auto changed = std::make_shared<AllProduct>(*std::static_pointer_cast<AllProduct>(box->get(key)->toRecord()));
    changed->quant = QString::number(1 + index % 50);
    (void)box->putRecord(key, changed);
}

// A product record stored while the counter is shown with its cards, up to
// the cards drawn from the list read again: the list stays drawn, is read
// again after its 300 ms pause, then the cards and their stock figures.
// Whether the cards came back from the new list.
bool productChangeRedrawn(const OpenCounter &open, const QList<StoreKey> &keys, int index)
{
    ProductListNotifier *list = Vente::fallbackHolders().products;
    const auto *before = list->products().constData();
    storeChangedProduct(keys, index);
    const bool reread = benchWaitUntil([&] { return list->products().constData() != before; }, 10000, 5);
    const bool back = reread && open.showsCards(10000, 5);
    benchSettle(30);
    return back;
}

// The whole reaction's UI-thread CPU time, over all its turns.
void BM_CounterProductChangeRedrawn(benchmark::State &state)
{
    OpenCounter open(int(state.range(0)));
    if (!open.check(state))
        return;
    int next = 1000;
    const QList<StoreKey> keys = Boxes::getProducts().value().keys();
    benchManualTimes(state, [&] {
        const qint64 start = benchThreadCpuNs();
        const bool back = productChangeRedrawn(open, keys, next++);
        return back ? double(benchThreadCpuNs() - start) / 1e9 : 10.0;
    });
    state.SetLabel((benchGrowthAims(state, changingShop, "BM_CounterProductChangeRedrawn", QStringLiteral("aim=50ms"))
                    + " | one product stored on the shown counter, up to its cards shown again (CPU)")
                       .c_str());
}
BENCHMARK(BM_CounterProductChangeRedrawn)->Arg(changingShop)->Arg(largeChangingShop)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// The same reaction, as the window's longest stall in it: a 1 ms heartbeat
// timer records the longest gap between two of its beats.
void BM_CounterProductChangeLongestStall(benchmark::State &state)
{
    OpenCounter open(int(state.range(0)));
    if (!open.check(state))
        return;
    int next = 3000;
    const QList<StoreKey> keys = Boxes::getProducts().value().keys();
    qint64 worst = 0;
    benchManualTimes(state, [&] {
        bool back = false;
        const qint64 longest = longestStallNs([&] { back = productChangeRedrawn(open, keys, next++); }, 0);
        worst = std::max(worst, longest);
        return back ? double(longest) / 1e9 : 10.0;
    });
    state.counters["worst_ms"] = double(worst) / 1e6;
    // Every stall under 50 ms; the list read again after a product change
    // grows with the catalogue, so no growth aim.
    state.SetLabel("aim=50ms aim=50ms@worst_ms | one product stored on the shown counter, up to its cards shown again:"
                   " the longest stall of the event loop (wall clock)");
}
BENCHMARK(BM_CounterProductChangeLongestStall)->Arg(changingShop)->Arg(largeChangingShop)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// A product stored, then at once a tap on a card (in the same turn of the
// event loop, before the counter redrew): the line, the stock read for it,
// the redraw that follows. The counter gets its cards back between taps.
void BM_CounterTapAsAProductChanges(benchmark::State &state)
{
    OpenCounter open(int(state.range(0)));
    if (!open.check(state))
        return;
    VenteState &st = open.screen->state();
    int next = 2000;
    const QList<StoreKey> keys = Boxes::getProducts().value().keys();
    benchManualTimes(state, [&] {
        QWidget *card = open.cardOf(next % 20);
        const double seconds = benchCpuSeconds([&] {
            storeChangedProduct(keys, next++);
            benchClick(card);
        }, 30);
        const int lines = st.currentTab().lineCount();
        if (lines > 0)
            st.decreaseLine(lines - 1);
        open.showsCards(10000);
        benchSettle(30);
        return seconds;
    });
    state.SetLabel((benchGrowthAims(state, changingShop, "BM_CounterTapAsAProductChanges", QStringLiteral("aim=100ms"))
                    + " | a product stored and a tap on a card in the same turn, the redraw after them (CPU)")
                       .c_str());
}
BENCHMARK(BM_CounterTapAsAProductChanges)->Arg(changingShop)->Arg(largeChangingShop)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// A stock entry stored for the product of a shown card (what a sale's line
// or a delivery writes), up to that card filled again: the other cards stay
// as they are (`cards_refilled` counts every card filled in the reaction).
void BM_CounterStockEntryRefillsItsCard(benchmark::State &state)
{
    OpenCounter open(int(state.range(0)));
    if (!open.check(state))
        return;
    const auto fills = [&open] {
        int n = 0;
        for (const ProductCard *card : open.screen->findChildren<ProductCard *>())
            n += card->fills();
        return n;
    };
    int next = 0;
    int refilled = 0;
    benchManualTimes(state, [&] {
        auto *card = qobject_cast<ProductCard *>(open.cardOf(next % 20));
        if (!card)
            return 10.0;
        auto entry = std::make_shared<AllStock>();
        entry->sid = QStringLiteral("bench-entry-%1").arg(next++);
        entry->productkey = card->product()->pid;
        entry->quant = QStringLiteral("3");
        entry->achat = QStringLiteral("500");
        entry->provider = QString();
        entry->date = QStringLiteral("2024-01-01 10:00:00");
        entry->auteur = QStringLiteral("tok");
        entry->vente = QString();
        const int before = fills();
        const int cardBefore = card->fills();
        const qint64 start = benchThreadCpuNs();
        if (!Boxes::getStocks().value().add(entry).ok())
            return 10.0;
        const bool back = benchWaitUntil([&] { return card->fills() != cardBefore; }, 10000, 5);
        benchSettle(30);
        const double seconds = double(benchThreadCpuNs() - start) / 1e9;
        refilled = fills() - before;
        return back ? seconds : 10.0;
    });
    state.counters["cards_refilled"] = refilled;
    state.SetLabel((benchGrowthAims(state, smallShop, "BM_CounterStockEntryRefillsItsCard", QStringLiteral("aim=50ms"))
                    + " | a stock entry stored for a shown card's product, up to that card filled again (CPU)")
                       .c_str());
}
BENCHMARK(BM_CounterStockEntryRefillsItsCard)->Arg(smallShop)->Arg(largeShop)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Log::setSink([](const QString &) {});
    // The look the program puts on every window at start.
    AppTheme::applyToApplication();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RecordStore::instance().closeAll();
    return 0;
}
