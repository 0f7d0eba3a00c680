// The product detail screen of a good with 150 and 1,500 stock entries, in a
// stock-entries box of 50,000 entries of other products: its first paint,
// the tap on its Stock tab, a scroll of the entries, and the redraw after a
// new entry, against one plain pass over the entries the tab reads.
#include "bench_store.h"
#include "list_screen_bench.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "product/detail/product.h"
#include "product/detail/product_state.h"
#include "services/stock/stock_reading.h"

#include <QTabBar>
#include <benchmark/benchmark.h>

namespace {

constexpr int kDetailOtherEntries = 50000;
constexpr int kDetailOtherProducts = 1000;

QString detailPid(int entries) { return QStringLiteral("PD%1").arg(entries); }

std::shared_ptr<AllStock> detailEntry(const QString &pid, qint64 n)
{
    auto s = std::make_shared<AllStock>();
    s->sid = QString::number(1900000000000LL + n);
    s->productkey = pid;
    s->achat = QStringLiteral("1500");
    s->quant = QString::number(5 + n % 20);
    s->provider = QStringLiteral("u%1").arg(n % 5);
    s->date = StockReading::recordDate(QDateTime(QDate(2023, 1, 1), QTime(8, 0)).addSecs(n * 977));
    s->auteur = QStringLiteral("tok");
    s->vente = QString();
    return s;
}

std::shared_ptr<AllProduct> detailProduct(int entries)
{
    auto p = std::make_shared<AllProduct>();
    p->pid = detailPid(entries);
    p->nom = QStringLiteral("Riz parfumé %1 kg").arg(entries);
    p->upcean = QStringLiteral("6001234%1").arg(entries);
    p->prix = QStringLiteral("2500");
    p->image = QString();
    p->shopid = QStringLiteral("12");
    p->quant = QStringLiteral("10");
    p->tpd = QStringLiteral("Produit");
    p->typec = QStringLiteral("1");
    p->auteur = QStringLiteral("tok");
    p->marque = QStringLiteral("Maison");
    return p;
}

void detailFill()
{
    openTemporaryBenchDataDir();
    Preferences::instance().setString(QStringLiteral("role"), QStringLiteral("4"));
    Preferences::instance().setString(QStringLiteral("token"), QStringLiteral("tok"));
    QList<std::shared_ptr<AllProduct>> products{detailProduct(150), detailProduct(1500)};
    (void)Boxes::getProducts().value().addAll(products);
    QList<std::shared_ptr<AllStock>> entries;
    qint64 n = 0;
    for (int i = 0; i < kDetailOtherEntries; ++i)
        entries << detailEntry(QStringLiteral("PO%1").arg(i % kDetailOtherProducts), n++);
    // The entries of the two products are spread through the box.
    for (int i = 0; i < 1500; ++i) {
        entries.insert(int((qint64(i) * entries.size()) / 1650), detailEntry(detailPid(1500), n++));
        if (i < 150)
            entries.insert(int((qint64(i) * entries.size()) / 1650), detailEntry(detailPid(150), n++));
    }
    (void)Boxes::getStocks().value().addAll(entries);
    QList<std::shared_ptr<AllUser>> users;
    for (int i = 0; i < 5; ++i) {
        auto u = std::make_shared<AllUser>();
        u->uid = QStringLiteral("u%1").arg(i);
        u->nom = QStringLiteral("Fournisseur %1").arg(i);
        u->avatar = u->email = QString();
        u->telephone = QStringLiteral("77000000%1").arg(i);
        u->role = QStringLiteral("2");
        u->auteur = QStringLiteral("tok");
        u->actif = QStringLiteral("1");
        users << u;
    }
    (void)Boxes::getUsers().value().addAll(users);
}

std::shared_ptr<AllProduct> detailProductOf(int entries)
{
    for (const auto &p : Boxes::getProducts().value().values())
        if (p->pid == detailPid(entries))
            return p;
    return nullptr;
}

// The screen opened, drawn and left to settle (the recap warmed after the first frame).
std::unique_ptr<Product> openDetail(int entries)
{
    auto screen = std::make_unique<Product>(detailProductOf(entries));
    screen->resize(1200, 900);
    screen->show();
    drawNow(screen.get());
    settleFor(300);
    return screen;
}

void selectStockTab(Product *screen)
{
    screen->tabBar()->setCurrentIndex(1);
    drawNow(screen);
}

// The yardstick: the entries of the box read once, the product's kept with
// the fields a row shows.
void BM_ProductStockPlainPass(benchmark::State &state)
{
    const QString pid = detailPid(int(state.range(0)));
    for (auto _ : state) {
        qsizetype n = 0;
        for (const auto &s : Boxes::getStocks().value().values()) {
            if (s->productkey.value_or(QString()) != pid)
                continue;
            n += s->sid.value_or(QString()).trimmed().size() + s->date.value_or(QString()).size()
                 + s->quant.value_or(QString()).size() + s->achat.value_or(QString()).size();
        }
        benchmark::DoNotOptimize(n);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_ProductStockPlainPass)->Arg(150)->Arg(1500)->Unit(benchmark::kMillisecond);

// From the screen's creation to its first painted frame (Informations tab).
void BM_ProductDetailFirstPaint(benchmark::State &state)
{
    const auto product = detailProductOf(int(state.range(0)));
    for (auto _ : state) {
        auto *screen = new Product(product);
        screen->resize(1200, 900);
        screen->show();
        benchmark::DoNotOptimize(drawNow(screen));
        state.PauseTiming();
        delete screen;
        settleFor(20);
        state.ResumeTiming();
    }
    state.SetLabel(state.range(0) == 150 ? "aim=300ms aim=3x:BM_ProductStockPlainPass/150"
                                         : "aim=300ms aim=3x:BM_ProductStockPlainPass/1500");
}
BENCHMARK(BM_ProductDetailFirstPaint)->Arg(150)->Arg(1500)->Unit(benchmark::kMillisecond);

// A tap on the Stock tab of the open screen, to its painted list.
void BM_ProductStockTabTap(benchmark::State &state)
{
    auto screen = openDetail(int(state.range(0)));
    for (auto _ : state) {
        selectStockTab(screen.get());
        state.PauseTiming();
        screen->tabBar()->setCurrentIndex(0);
        drawNow(screen.get());
        state.ResumeTiming();
    }
    state.SetLabel(state.range(0) == 150 ? "aim=50ms" : "aim=50ms aim=1.5x:BM_ProductStockTabTap/150");
}
BENCHMARK(BM_ProductStockTabTap)->Arg(150)->Arg(1500)->Unit(benchmark::kMillisecond);

// One page down the entries, painted.
void BM_ProductStockScroll(benchmark::State &state)
{
    auto screen = openDetail(int(state.range(0)));
    selectStockTab(screen.get());
    QAbstractScrollArea *area = shownChild<QAbstractScrollArea>(screen.get(), QStringLiteral("stockEntriesArea"));
    for (auto _ : state) {
        scrollOnePage(area);
        benchmark::DoNotOptimize(drawNow(screen.get()));
    }
    state.SetLabel(state.range(0) == 150 ? "aim=50ms" : "aim=50ms aim=1.5x:BM_ProductStockScroll/150");
}
BENCHMARK(BM_ProductStockScroll)->Arg(150)->Arg(1500)->Unit(benchmark::kMillisecond);

// A new entry of the product stored while its Stock tab is shown: the
// screen's redraw once the store has told it (its debounce not timed).
void BM_ProductStockAfterNewEntry(benchmark::State &state)
{
    const int entries = int(state.range(0));
    auto screen = openDetail(entries);
    selectStockTab(screen.get());
    qint64 n = 5000000;
    for (auto _ : state) {
        state.PauseTiming();
        (void)Boxes::getStocks().value().add(detailEntry(detailPid(entries), n++));
        state.ResumeTiming();
        QCoreApplication::processEvents();
        emit screen->state()->changed();
        benchmark::DoNotOptimize(drawNow(screen.get()));
        state.PauseTiming();
        settleFor(200); // the debounced refresh of the write, as the screen runs it
        state.ResumeTiming();
    }
    state.SetLabel(entries == 150 ? "aim=50ms" : "aim=50ms aim=1.5x:BM_ProductStockAfterNewEntry/150/iterations:3");
}
BENCHMARK(BM_ProductStockAfterNewEntry)->Arg(150)->Arg(1500)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Log::setSink([](const QString &) {});
    detailFill();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
