// The sale editor opening one sale among 100,000 sales and 500,000 items,
// and one search keystroke over 50,000 products, each against one plain
// pass over the same records.
#include "bench_store.h"
#include "models/boxes.h"
#include "models/record_types.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "vente/editvente/edit_vente_state.h"
#include "vente/editvente/sale_items_index.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int editSaleCount = 100000;
constexpr int editItemsPerSale = 5;
constexpr int editProductCount = 50000;

const char *const editBenchNames[] = {"Riz", "Huile", "Sucre", "Lait", "Savon", "Coca-Cola", "Pain", "Thé", "Café",
                                      "Farine", "Tomate", "Oignon", "Sardine", "Biscuit"};

struct EditBenchStore
{
    QTemporaryDir dir;
    std::shared_ptr<AllVente> middle;

    EditBenchStore()
    {
        openBenchDataDir(dir.path());
        Preferences::instance().setString(QStringLiteral("shopid"), QStringLiteral("12"));

        QList<std::shared_ptr<AllProduct>> products;
        for (int i = 0; i < editProductCount; ++i) {
            auto p = std::make_shared<AllProduct>();
            p->pid = QString::number(1700000000000LL + i);
            p->nom = QString::fromUtf8(editBenchNames[i % 14]) + QStringLiteral(" ") + QString::number(i);
            p->upcean = QString::number(6000000000000LL + i);
            p->prix = QString::number(500 + (i % 40) * 250);
            p->image = QStringLiteral("default.png");
            p->shopid = QStringLiteral("12");
            p->quant = QStringLiteral("10");
            p->tpd = QStringLiteral("Produit");
            p->typec = QStringLiteral("1");
            p->auteur = QStringLiteral("tok");
            p->marque = QStringLiteral("Marque ") + QString::number(i % 300);
            p->categorie = QStringLiteral("Épicerie");
            products << p;
        }
        (void)Boxes::getProducts().value().addAll(products);

        QList<std::shared_ptr<AllVente>> ventes;
        QList<std::shared_ptr<AllItem>> items;
        for (int i = 0; i < editSaleCount; ++i) {
            auto v = std::make_shared<AllVente>();
            v->vid = QString::number(1600000000000LL + i);
            v->date = QStringLiteral("2025-03-01 10:00:00");
            v->montant = QStringLiteral("11800");
            v->client = QString();
            v->type = QStringLiteral("1");
            v->recu = QStringLiteral("12000");
            v->auteur = QStringLiteral("tok");
            v->mode = QStringLiteral("Cash");
            v->cpar = QString();
            v->mtc = QString();
            v->motif = QString();
            v->subtotal = QStringLiteral("10000");
            ventes << v;
            for (int j = 0; j < editItemsPerSale; ++j) {
                auto it = std::make_shared<AllItem>();
                it->id = QString::number(1600000000000LL + i * 10 + j);
                it->vid = v->vid;
                it->pid = QString::number(1700000000000LL + (i * 7 + j) % editProductCount);
                it->nom = QStringLiteral("Article");
                it->quant = QStringLiteral("2");
                it->prix = QStringLiteral("1000");
                items << it;
            }
        }
        (void)Boxes::getVentes().value().addAll(ventes);
        (void)Boxes::getItems().value().addAll(items);
        middle = ventes[editSaleCount / 2];
    }
};

EditBenchStore &editBenchStore()
{
    static EditBenchStore s;
    return s;
}

// Grouping the items by sale, as it runs once after the first opening.
void BM_GroupItems(benchmark::State &state)
{
    for (auto _ : state) {
        SaleItemsIndex::invalidate();
        SaleItemsIndex::prepare();
    }
    state.SetLabel("aim=3x:BM_PlainPassSalesAndItems");
}
BENCHMARK(BM_GroupItems)->Unit(benchmark::kMillisecond);

// One pass over the sales and the items, reading their ids.
void BM_PlainPassSalesAndItems(benchmark::State &state)
{
    for (auto _ : state) {
        qint64 n = 0;
        Boxes::getVentes().value().box()->forEachEntry([&n](const StoreKey &, const StoreValue &value) {
            n += static_cast<const AllVente *>(value.toRecord().get())->vid->size();
        });
        Boxes::getItems().value().box()->forEachEntry([&n](const StoreKey &, const StoreValue &value) {
            n += static_cast<const AllItem *>(value.toRecord().get())->vid->size();
        });
        benchmark::DoNotOptimize(n);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_PlainPassSalesAndItems)->Unit(benchmark::kMillisecond);

// The editor's state for the middle sale, its lines from its items, the
// sale's key looked up, while the items' grouping is missing (the first
// opening, or the first after a write to the items).
void BM_OpenSaleFirstTime(benchmark::State &state)
{
    for (auto _ : state) {
        SaleItemsIndex::invalidate();
        EditVenteState st(Json::array(), 0, Json(), editBenchStore().middle, std::nullopt);
        benchmark::DoNotOptimize(st.selected.size());
    }
    state.SetLabel("aim=3x:BM_PlainPassSalesAndItems aim=300ms");
}
BENCHMARK(BM_OpenSaleFirstTime)->Unit(benchmark::kMillisecond);

// The same once the grouping is there (a second sale opened).
void BM_OpenSaleAgain(benchmark::State &state)
{
    SaleItemsIndex::prepare();
    for (auto _ : state) {
        EditVenteState st(Json::array(), 0, Json(), editBenchStore().middle, std::nullopt);
        benchmark::DoNotOptimize(st.selected.size());
    }
    state.SetLabel("aim=50ms");
}
BENCHMARK(BM_OpenSaleAgain)->Unit(benchmark::kMillisecond);

// One pass over the products, looking for the text in the name.
void BM_PlainPassProducts(benchmark::State &state)
{
    const QString query = QStringLiteral("riz 12");
    for (auto _ : state) {
        int n = 0;
        Boxes::getProducts().value().box()->forEachEntry([&n, &query](const StoreKey &, const StoreValue &value) {
            n += static_cast<const AllProduct *>(value.toRecord().get())->nom->contains(query);
        });
        benchmark::DoNotOptimize(n);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_PlainPassProducts)->Unit(benchmark::kMillisecond);

// One keystroke: the search text changes and the offered list is read.
void BM_SearchKeystroke(benchmark::State &state)
{
    EditVenteState st(Json::array(), 0, Json(), editBenchStore().middle, std::nullopt);
    (void)st.filteredProducts();
    st.setSearchQuery(QStringLiteral("riz"));
    (void)st.filteredProducts();
    bool flip = false;
    for (auto _ : state) {
        st.setSearchQuery(flip ? QStringLiteral("riz 12") : QStringLiteral("riz 1"));
        flip = !flip;
        benchmark::DoNotOptimize(st.filteredProducts().size());
    }
    state.SetLabel("aim=50ms");
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Log::setSink([](const QString &) {});
    editBenchStore();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RecordStore::instance().closeAll();
    return 0;
}
