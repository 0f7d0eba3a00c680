// First paint of the menu card with 20,000 products at the user's point of
// sale, and of the kitchen workspace's orders tab with 5,000 kitchen orders
// and 100,000 sales, each against one plain pass over the same records
// (the kind and point-of-sale test of every product; the sale-id set and
// the status of every order).
#include "bench_store.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "product/carte/carte.h"
#include "services/stock_service.h"
#include "shop/pages/laboratoires/labo_page.h"

#include <QApplication>
#include <QSet>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int kBenchProducts = 20000;
constexpr int kBenchOrders = 5000;
constexpr int kBenchSales = 100000;

struct MenuKitchenData
{
    QTemporaryDir dir;

    MenuKitchenData()
    {
        openBenchDataDir(dir.path());
        Preferences::instance().setString(QStringLiteral("token"), QStringLiteral("tok"));
        Preferences::instance().setString(QStringLiteral("shopid"), QStringLiteral("12"));

        auto caisse = std::make_shared<AllCaisse>();
        for (std::optional<QString> *f : {&caisse->datec, &caisse->cash, &caisse->om, &caisse->wave, &caisse->paypal,
                                          &caisse->carte, &caisse->credit, &caisse->depense, &caisse->fond, &caisse->vcid})
            *f = QStringLiteral("0");
        caisse->cid = QStringLiteral("c1");
        caisse->auteur = QStringLiteral("tok");
        caisse->commentaire = QStringLiteral("ouverture");
        caisse->etat = QStringLiteral("1");
        caisse->pointDeVenteId = QStringLiteral("P1");
        (void)Boxes::getCaisses().value().add(caisse);

        QList<std::shared_ptr<AllProduct>> products;
        for (int i = 0; i < kBenchProducts; ++i) {
            auto p = std::make_shared<AllProduct>();
            p->pid = QString::number(1700000000000LL + i);
            p->nom = QStringLiteral("Plat ") + QString::number(i);
            p->upcean = QString::number(6000000000000LL + i);
            p->prix = QString::number(1000 + (i % 40) * 125);
            p->image = QStringLiteral("default.png");
            p->shopid = QStringLiteral("12");
            p->quant = QString::number(i % 50);
            p->tpd = i % 10 == 0 ? QStringLiteral("Consommable") : (i % 4 == 0 ? QStringLiteral("Service") : QStringLiteral("Produit"));
            p->typec = i % 2 ? QStringLiteral("Plats") : QStringLiteral("Boissons");
            p->auteur = QStringLiteral("tok");
            p->pointDeVenteId = i % 5 == 0 ? QStringLiteral("P2") : QStringLiteral("P1");
            products.append(p);
        }
        (void)Boxes::getProducts().value().addAll(products);

        QList<std::shared_ptr<AllVente>> sales;
        for (int i = 0; i < kBenchSales; ++i) {
            auto v = std::make_shared<AllVente>();
            v->vid = QStringLiteral("v") + QString::number(i);
            for (std::optional<QString> *f : {&v->date, &v->montant, &v->client, &v->type, &v->recu, &v->auteur, &v->mode,
                                              &v->cpar, &v->mtc, &v->motif})
                *f = QStringLiteral("0");
            sales.append(v);
        }
        (void)Boxes::getVentes().value().addAll(sales);

        QList<std::shared_ptr<CommandeCuisine>> orders;
        const char *statuts[] = {"en_attente", "en_preparation", "preparation_terminee"};
        for (int i = 0; i < kBenchOrders; ++i) {
            auto o = std::make_shared<CommandeCuisine>();
            o->ccid = QStringLiteral("cc") + QString::number(i);
            o->pointDeVenteId = QStringLiteral("P1");
            o->date = QString::number(1700000000000LL + i * 1000);
            o->montant = QStringLiteral("0");
            o->auteur = QStringLiteral("tok");
            o->statut = QString::fromLatin1(statuts[i % 3]);
            o->itemsJson = QStringLiteral(R"([{"nom":"Yassa","qt":"2","prix":"1500"}])");
            orders.append(o);
        }
        (void)Boxes::getCommandesCuisine().value().addAll(orders);
    }
};

MenuKitchenData &menuKitchenData()
{
    static MenuKitchenData data;
    return data;
}

void BM_PlainProductPass(benchmark::State &state)
{
    menuKitchenData();
    for (auto _ : state) {
        const auto all = Boxes::getProducts().value().values();
        int kept = 0;
        for (const auto &p : all)
            if (p->tpd.value_or(QString()) != QLatin1String("Consommable") && p->pointDeVenteId.value_or(QString()).trimmed() == QLatin1String("P1"))
                ++kept;
        benchmark::DoNotOptimize(kept);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_PlainProductPass)->Unit(benchmark::kMillisecond);

void BM_CarteFirstPaint(benchmark::State &state)
{
    menuKitchenData();
    for (auto _ : state) {
        QWidget window;
        window.resize(1400, 900);
        auto *carte = new Carte(true, &window);
        carte->resize(1400, 900);
        carte->loadProducts();
        window.show();
        QImage image(window.size(), QImage::Format_ARGB32);
        window.render(&image);
        benchmark::DoNotOptimize(carte->filteredProducts().size());
        state.PauseTiming();
        window.hide();
        state.ResumeTiming();
    }
    state.SetLabel("aim=3x:BM_PlainProductPass aim=300ms");
}
BENCHMARK(BM_CarteFirstPaint)->Unit(benchmark::kMillisecond);

void BM_PlainOrdersPass(benchmark::State &state)
{
    menuKitchenData();
    for (auto _ : state) {
        QSet<QString> ids;
        for (const auto &v : Boxes::getVentes().value().values())
            ids.insert(v->vid.value_or(QString()));
        int counts[3] = {0, 0, 0};
        for (const auto &o : Boxes::getCommandesCuisine().value().values())
            if (!ids.contains(o->ccid.value_or(QString())))
                ++counts[int(LaboOrders::columnOf(o->statut))];
        benchmark::DoNotOptimize(counts);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_PlainOrdersPass)->Unit(benchmark::kMillisecond);

void BM_OrdersTabFirstPaint(benchmark::State &state)
{
    menuKitchenData();
    for (auto _ : state) {
        QWidget window;
        window.resize(1400, 900);
        auto *tab = new LaboOrdersTab(&window);
        tab->resize(1400, 900);
        window.show();
        QImage image(window.size(), QImage::Format_ARGB32);
        window.render(&image);
        benchmark::DoNotOptimize(tab->column(LaboOrders::Column::Nouvelle).size());
        state.PauseTiming();
        window.hide();
        state.ResumeTiming();
    }
    state.SetLabel("aim=3x:BM_PlainOrdersPass aim=300ms");
}
BENCHMARK(BM_OrdersTabFirstPaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Log::setSink([](const QString &) {});
    Carte::setDebounceForTesting(0, 0);
    menuKitchenData();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RecordStore::instance().closeAll();
    return 0;
}
