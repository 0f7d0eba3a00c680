// The sale editor opening one sale among 100,000 sales and 500,000 items,
// and one search keystroke over 50,000 products, each against one plain
// pass over the same records. Then its add-products dialog on the desktop
// layout offering 50,000 products (no search) or the 5,000 that the search
// "frais" leaves: its first paint, a tap on a row and a page scrolled.
#include "bench_store.h"
#include "bench_ui.h"
#include "models/boxes.h"
#include "models/record_types.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "vente/editvente/edit_vente.h"
#include "vente/editvente/edit_vente_state.h"
#include "vente/editvente/sale_items_index.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int editSaleCount = 100000;
constexpr int editItemsPerSale = 5;
constexpr int editProductCount = 50000;
// One product in ten is of the category the small dialog searches.
constexpr int editFreshCount = editProductCount / 10;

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
            p->categorie = i % 10 == 0 ? QStringLiteral("Frais") : QStringLiteral("Épicerie");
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


// The products the dialog offers at each size, in box order.
QList<std::shared_ptr<AllProduct>> editOffered(int size)
{
    QList<std::shared_ptr<AllProduct>> out;
    for (const auto &p : Boxes::getProducts().value().values())
        if (size == editProductCount || p->categorie == QStringLiteral("Frais"))
            out << p;
    return out;
}

// The yardstick: one pass over the offered products reading what a row
// shows (name, price, picture).
void BM_PlainPassOverOffered(benchmark::State &state)
{
    const QList<std::shared_ptr<AllProduct>> offered = editOffered(int(state.range(0)));
    for (auto _ : state) {
        qsizetype read = 0;
        for (const auto &p : offered)
            read += p->nom.value_or(QString()).size() + p->prix.value_or(QString()).size()
                    + p->image.value_or(QString()).size();
        benchmark::DoNotOptimize(read);
    }
    state.counters["offered"] = double(offered.size());
    state.SetLabel("yardstick");
}
BENCHMARK(BM_PlainPassOverOffered)->Arg(editFreshCount)->Arg(editProductCount)->Unit(benchmark::kMillisecond);

// The editor 1400 wide on the middle sale, its catalogue searched for
// "frais" at the small size.
struct OpenEditor : BenchAddDialogHost<EditVente>
{
    explicit OpenEditor(int size)
    {
        cancel = QStringLiteral("addCancel");
        editor = std::make_unique<EditVente>(Json::array(), 0, Json(), editBenchStore().middle, std::nullopt);
        editor->resize(1400, 900);
        editor->show();
        benchSettle(100);
        if (size == editFreshCount) {
            if (auto *search = editor->findChild<QLineEdit *>(QStringLiteral("searchField")))
                search->setText(QStringLiteral("frais"));
            benchSettle(500);
        }
    }
};

// From the call to the painted dialog (wall clock).
void BM_AddDialogFirstPaint(benchmark::State &state)
{
    OpenEditor open(int(state.range(0)));
    benchDialogFirstPaint(state, open, QStringLiteral("aim=300ms aim=3x:BM_PlainPassOverOffered/%1").arg(state.range(0)));
}
BENCHMARK(BM_AddDialogFirstPaint)->Arg(editFreshCount)->Arg(editProductCount)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// A tap on the first row (selected, then not), up to the redrawn dialog.
void BM_AddDialogTap(benchmark::State &state)
{
    OpenEditor open(int(state.range(0)));
    if (!benchDialogOpened(state, open))
        return;
    benchManualTimes(state, [&open] { return benchTapSeconds(open.dialog(), QStringLiteral("addRow_")); });
    state.SetLabel(benchGrowthAims(state, editFreshCount, "BM_AddDialogTap", QStringLiteral("aim=50ms")));
}
BENCHMARK(BM_AddDialogTap)->Arg(editFreshCount)->Arg(editProductCount)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

// The list scrolled down by one page, up to the painted rows.
void BM_AddDialogScroll(benchmark::State &state)
{
    OpenEditor open(int(state.range(0)));
    if (!benchDialogOpened(state, open))
        return;
    auto *list = open.dialog()->findChild<QAbstractScrollArea *>();
    benchManualTimes(state, [&open, list] {
        return benchCpuSeconds([&open, list] {
            QScrollBar *bar = list->verticalScrollBar();
            bar->setValue(bar->value() + bar->pageStep());
            open.editor->repaint();
        }, 30);
    });
    state.SetLabel(benchGrowthAims(state, editFreshCount, "BM_AddDialogScroll", QStringLiteral("aim=50ms")));
}
BENCHMARK(BM_AddDialogScroll)->Arg(editFreshCount)->Arg(editProductCount)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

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
