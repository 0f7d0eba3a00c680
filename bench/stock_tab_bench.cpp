// The Stock tab over a large shop (50,000 products, 200,000 stock entries,
// 300,000 sold lines): its first paint and one search keystroke, against
// one plain pass over the products that only lower-cases and compares
// each name; and the tab shown as a user meets it, up to its last layout.
#include "bench_store.h"
#include "bench_ui.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "product/stock/stock.h"
#include "product/stock/stock_sale_price_index.h"
#include "product/stock/stock_state.h"
#include "services/stock/stock_reading.h"
#include "services/stock/stock_service.h"

#include "ui/app_theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <vector>
#include <QPixmap>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int tabProductCount = 50000;
constexpr int tabEntryCount = 200000;
constexpr int tabLineCount = 300000;
constexpr int tabSaleCount = 100000;

QString tabPid(int i)
{
    return QStringLiteral("16%1").arg(i, 11, 10, QLatin1Char('0'));
}

QString tabDate(int dayOffset, int second)
{
    const QDateTime at = QDateTime(QDate(2023, 1, 1), QTime(8, 0)).addDays(dayOffset % 700).addSecs(second % 36000);
    return StockReading::recordDate(at);
}

void tabFill()
{
    static QTemporaryDir dir;
    openBenchStore(dir.path());
    const char *brands[] = {"Coca-Cola", "Fanta", "Nestlé", "Omo", "Lux", "Jumbo", "Maggi", "Dangote"};
    QList<std::shared_ptr<AllProduct>> products;
    for (int i = 0; i < tabProductCount; ++i) {
        auto p = std::make_shared<AllProduct>();
        p->pid = tabPid(i);
        p->nom = QStringLiteral("%1 %2cl article %3").arg(QLatin1String(brands[i % 8])).arg(25 + i % 50).arg(i);
        p->upcean = QStringLiteral("60%1").arg(i, 11, 10, QLatin1Char('0'));
        p->prix = QStringLiteral("1500");
        p->image = QString();
        p->shopid = QStringLiteral("12");
        p->quant = QStringLiteral("100");
        p->tpd = i % 20 == 0 ? QStringLiteral("Service") : QStringLiteral("Produit");
        p->typec = QStringLiteral("1");
        p->auteur = QStringLiteral("tok");
        p->marque = QLatin1String(brands[(i + 3) % 8]);
        p->categorie = QStringLiteral("Catégorie %1").arg(i % 40);
        p->seuilMin = QStringLiteral("5");
        if (i % 3 != 0)
            p->dateModification = tabDate(i / 70, i * 11);
        else
            p->dateCreation = tabDate(i / 90, i * 7);
        products << p;
    }
    (void)Boxes::getProducts().value().addAll(products);

    QList<std::shared_ptr<AllVente>> sales;
    for (int i = 0; i < tabSaleCount; ++i) {
        auto v = std::make_shared<AllVente>();
        v->vid = QString::number(1700000000000LL + i);
        v->date = tabDate(i / 150, i * 7).left(16);
        v->montant = QStringLiteral("4500");
        v->client = QString();
        v->type = QStringLiteral("1");
        v->recu = QStringLiteral("4500");
        v->auteur = QStringLiteral("tok");
        v->mode = QStringLiteral("Espèces");
        v->cpar = QString();
        v->mtc = QStringLiteral("0");
        v->motif = QString();
        sales << v;
    }
    (void)Boxes::getVentes().value().addAll(sales);

    QList<std::shared_ptr<AllItem>> lines;
    for (int i = 0; i < tabLineCount; ++i) {
        auto l = std::make_shared<AllItem>();
        l->id = QString::number(1800000000000LL + i);
        l->vid = QString::number(1700000000000LL + i / 3);
        l->nom = QStringLiteral("Produit");
        l->pid = tabPid((i * 7) % tabProductCount);
        l->quant = QStringLiteral("1");
        l->prix = QStringLiteral("1500");
        lines << l;
    }
    (void)Boxes::getItems().value().addAll(lines);

    QList<std::shared_ptr<AllStock>> entries;
    for (int i = 0; i < tabEntryCount; ++i) {
        auto s = std::make_shared<AllStock>();
        s->sid = QString::number(1900000000000LL + i);
        s->productkey = tabPid((i * 13) % tabProductCount);
        s->achat = QStringLiteral("1000");
        s->quant = QStringLiteral("10");
        s->provider = QString();
        s->date = tabDate(i / 280, i * 13);
        s->auteur = QStringLiteral("tok");
        s->vente = i % 2 == 0 ? QStringLiteral("1800") : QString();
        entries << s;
    }
    (void)Boxes::getStocks().value().addAll(entries);
}

// The yardstick: every product read once, its name lower-cased and searched.
void BM_PlainPassOverProducts(benchmark::State &state)
{
    for (auto _ : state) {
        int found = 0;
        for (const auto &p : Boxes::getProducts().value().values())
            found += p->nom.value_or(QString()).toLower().contains(QLatin1String("coca"));
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_PlainPassOverProducts)->Unit(benchmark::kMillisecond);

// The tab's list model as the first paint needs it: the catalogue sorted
// and indexed, its first page and the 36 card models computed ahead. The
// stock figures and the price index are the application's, already built.
void BM_FirstPaintModel(benchmark::State &state)
{
    StockService::instance().getCurrentStock(tabPid(0));
    StockSalePriceIndex::instance().available();
    for (auto _ : state) {
        StockState model;
        model.loadProducts();
        benchmark::DoNotOptimize(model.filteredProducts().size());
    }
}
BENCHMARK(BM_FirstPaintModel)->Unit(benchmark::kMillisecond);

// Parts of the load: the recency sort, and the search texts.
void BM_RecencySort(benchmark::State &state)
{
    const auto products = Boxes::getProducts().value().values();
    for (auto _ : state) {
        auto list = products;
        StockState::sortProductsByRecency(list);
        benchmark::DoNotOptimize(list.size());
    }
}
BENCHMARK(BM_RecencySort)->Unit(benchmark::kMillisecond);

void BM_SearchTexts(benchmark::State &state)
{
    const auto products = Boxes::getProducts().value().values();
    for (auto _ : state) {
        qsizetype n = 0;
        for (const auto &p : products)
            n += StockState::buildProductSearchText(*p).size();
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_SearchTexts)->Unit(benchmark::kMillisecond);

// The same from nothing kept: the figures and the price index are read too.
void BM_FirstPaintModelCold(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        StockService::instance().invalidateAll();
        StockSalePriceIndex::instance().invalidate();
        state.ResumeTiming();
        StockState model;
        model.loadProducts();
        benchmark::DoNotOptimize(model.filteredProducts().size());
    }
}
BENCHMARK(BM_FirstPaintModelCold)->Unit(benchmark::kMillisecond);

// The whole screen built and drawn once (offscreen).
void BM_FirstPaintScreen(benchmark::State &state)
{
    StockService::instance().getCurrentStock(tabPid(0));
    StockSalePriceIndex::instance().available();
    for (auto _ : state) {
        Stock tab;
        tab.resize(1600, 1000);
        benchmark::DoNotOptimize(tab.grab().size());
    }
}
BENCHMARK(BM_FirstPaintScreen)->Unit(benchmark::kMillisecond);

// One keystroke of the search once applied: the words tested against the
// prepared texts, the list back at its first page with its card models.
void BM_SearchKeystroke(benchmark::State &state)
{
    StockState model;
    model.loadProducts();
    const QString texts[] = {QStringLiteral("coca 5"), QStringLiteral("coca 50")};
    int n = 0;
    for (auto _ : state) {
        model.applySearch(texts[n++ % 2]);
        benchmark::DoNotOptimize(model.displayedProducts().size());
    }
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);


// What a user meets when the tab opens, the look of the program on: the
// window shown 1600 × 1000, the time to its grid's first paint and the
// time until the last layout or paint of the window (the screen still
// moving), the event loop run until nothing is laid out for 500 ms.
class LayoutWatch : public QObject
{
public:
    explicit LayoutWatch(const QElapsedTimer &clock) : m_clock(clock) {}
    void watch(QWidget *window) { m_window = window; }
    qint64 firstPaintMs = -1;
    qint64 lastLayoutMs = 0;
    int layouts = 0;
    qint64 elapsed() const { return m_clock.elapsed(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if ((type == QEvent::LayoutRequest || type == QEvent::Paint) && watched->isWidgetType()
            && m_window && (watched == m_window || m_window->isAncestorOf(static_cast<QWidget *>(watched)))) {
            lastLayoutMs = m_clock.elapsed();
            layouts += type == QEvent::LayoutRequest;
            if (type == QEvent::Paint && firstPaintMs < 0 && watched->objectName() == QLatin1String("qt_scrollarea_viewport"))
                firstPaintMs = lastLayoutMs;
        }
        return false;
    }

private:
    QWidget *m_window = nullptr;
    const QElapsedTimer &m_clock;
};

// From nothing kept (the stock figures and the price index read too), as
// the tab's first open after a start.
void BM_StockScreenUntilLaidOut(benchmark::State &state)
{
    // The look the program puts on every window at start (last of the
    // program's figures: those above are timed without it).
    AppTheme::applyToApplication();
    std::vector<double> settled;
    std::vector<double> firstPaints;
    int layouts = 0;
    benchManualTimes(state, [&] {
        StockService::instance().invalidateAll();
        StockSalePriceIndex::instance().invalidate();
        QElapsedTimer clock;
        LayoutWatch watch(clock);
        qApp->installEventFilter(&watch);
        clock.start();
        auto tab = std::make_unique<Stock>();
        watch.watch(tab.get());
        tab->resize(1600, 1000);
        tab->show();
        qint64 quietFrom = 0;
        benchWaitUntil([&] {
            if (watch.lastLayoutMs != quietFrom) {
                quietFrom = watch.lastLayoutMs;
                return false;
            }
            return watch.firstPaintMs >= 0 && watch.elapsed() - quietFrom > 500;
        }, 60000, 5);
        qApp->removeEventFilter(&watch);
        firstPaints.push_back(double(watch.firstPaintMs));
        settled.push_back(double(watch.lastLayoutMs));
        layouts = watch.layouts;
        tab.reset();
        benchSettle(50);
        return double(watch.lastLayoutMs) / 1000.0;
    });
    // The first open of the process also loads the fonts and the look: the
    // median is what each later open meets.
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["first_paint_ms"] = median(firstPaints);
    state.counters["median_ms"] = median(settled);
    state.counters["first_open_ms"] = settled.empty() ? 0.0 : settled.front();
    state.counters["layouts"] = layouts;
    state.SetLabel("aim=200ms@median_ms aim=200ms@first_paint_ms | made and shown, nothing kept, to the last layout or paint of the tab (wall clock)");
}
BENCHMARK(BM_StockScreenUntilLaidOut)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Log::setSink([](const QString &) {});
    tabFill();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

