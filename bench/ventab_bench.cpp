// The table tab's catalogue with 20,000 products and 100,000 stock entries:
// the offer rule, the search and the data of every card shown (stock,
// sale price, alerts, expiry), against one plain pass over the products.
#include "bench_store.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "services/stock_service.h"
#include "vente/vente_catalogue.h"
#include "vente/ventab/vente_tab_state.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int productCount = 20000;
constexpr int stockCount = 100000;

const char *const dishes[] = {"Thiéboudienne", "Yassa poulet", "Mafé", "Riz gras", "Pastels", "Dibi", "Thiakry",
                              "Bissap", "Bouye", "Café Touba"};

struct TabCatalogue
{
    QTemporaryDir dir;
    QList<std::shared_ptr<AllProduct>> products;

    TabCatalogue()
    {
        openBenchDataDir(dir.path());
        QList<std::shared_ptr<AllProduct>> batch;
        for (int i = 0; i < productCount; ++i) {
            auto p = std::make_shared<AllProduct>();
            p->pid = QString::number(1700000000000LL + i);
            p->nom = QString::fromUtf8(dishes[i % 10]) + QStringLiteral(" ") + QString::number(i);
            p->upcean = QString::number(6000000000000LL + i * 7919LL);
            p->prix = QString::number(500 + (i % 40) * 125);
            p->image = QString();
            p->shopid = QStringLiteral("12");
            p->quant = QString::number(i % 50);
            p->tpd = i % 10 == 0 ? QStringLiteral("Service") : QStringLiteral("Produit");
            p->typec = QStringLiteral("1");
            p->auteur = QStringLiteral("tok");
            p->marque = QStringLiteral("Maison");
            p->modele = QStringLiteral("Portion ") + QString::number(i % 3);
            p->categorie = i % 2 ? QStringLiteral("Plats") : QStringLiteral("Boissons");
            p->dateModification = QStringLiteral("2024-01-15 10:00");
            batch << p;
        }
        (void)Boxes::getProducts().value().addAll(batch);
        QList<std::shared_ptr<AllStock>> stocks;
        for (int i = 0; i < stockCount; ++i) {
            auto s = std::make_shared<AllStock>();
            s->sid = QString::number(1710000000000LL + i);
            s->productkey = QString::number(1700000000000LL + (i * 7) % productCount);
            s->achat = QStringLiteral("200");
            s->quant = QString::number(1 + i % 12);
            s->provider = QString();
            s->date = QStringLiteral("2024-%1-%2 09:30").arg(1 + i % 12, 2, 10, QLatin1Char('0')).arg(1 + i % 28, 2, 10, QLatin1Char('0'));
            s->auteur = QStringLiteral("tok");
            s->vente = QString::number(600 + (i % 50) * 100);
            stocks << s;
        }
        (void)Boxes::getStocks().value().addAll(stocks);
        products = Boxes::getProducts().value().values();
        SalePrice::prepare();
        for (const auto &p : products)
            (void)StockService::instance().getCurrentStock(*p->pid);
    }
};

TabCatalogue &catalogue()
{
    static TabCatalogue c;
    return c;
}

AllVentab benchTab()
{
    AllVentab tab;
    tab.vtid = BusinessId::nextText();
    tab.tabid = QStringLiteral("t1");
    return tab;
}

void cardsOf(const VenteTabState &st)
{
    VenteTabState::ProductList offered;
    for (const auto &p : catalogue().products)
        if (VenteTabState::shouldDisplayProduct(*p))
            offered << p;
    for (const auto &p : st.filteredProducts(offered))
        benchmark::DoNotOptimize(VenteCatalogue::cardData(p));
}

// The yardstick: one case-insensitive pass over the names.
void BM_PlainPassOverProducts(benchmark::State &state)
{
    const auto &products = catalogue().products;
    for (auto _ : state) {
        int found = 0;
        for (const auto &p : products)
            found += p->nom->contains(QStringLiteral("riz"), Qt::CaseInsensitive);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_PlainPassOverProducts)->Unit(benchmark::kMillisecond);

// Opening the tab: every offered product's card data.
void BM_TabCatalogueBuild(benchmark::State &state)
{
    VenteTabState st(benchTab());
    for (auto _ : state)
        cardsOf(st);
}
BENCHMARK(BM_TabCatalogueBuild)->Unit(benchmark::kMillisecond);

// One keystroke in the search field: the filter and the matching cards.
void BM_TabSearchKeystroke(benchmark::State &state)
{
    VenteTabState st(benchTab());
    st.searchText = QStringLiteral("riz");
    for (auto _ : state)
        cardsOf(st);
}
BENCHMARK(BM_TabSearchKeystroke)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Log::setSink([](const QString &) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
