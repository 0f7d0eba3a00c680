// The service sale screen's first paint with 20,000 products and a cart of
// 30 lines, and the appointment sheet with 5,000 appointments and 50,000
// users, each against one plain pass over the same records.
#include "bench_store.h"
#include "models/boxes.h"
#include "models/record_types.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/sale/cart_line.h"
#include "ui/modal_layer.h"
#include "vente/service_vente/service_vente_customer.h"
#include "vente/service_vente/service_vente_page.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QTimer>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

namespace {

// The cart takes products 0, 97, 194 and so on up to 29 × 97 = 2813, so productCount has to stay
// above 2813 as long as cartLines is 30.
constexpr int productCount = 20000;
constexpr int cartLines = 30;
constexpr int appointmentCount = 5000;
constexpr int userCount = 50000;

const char *const kinds[] = {"Coupe", "Tresses", "Brushing", "Soin visage", "Manucure", "Pédicure", "Coloration",
                             "Défrisage", "Massage", "Maquillage", "Shampoing", "Gel", "Crème", "Perruque"};

// The data the benchmarks share: the constructor opens the boxes in a temporary directory, fills
// products, users and appointments, and keeps a ready cart as JSON. Ids, dates and prices come
// from the loop index, so each run measures the same records. The directory goes when this object
// is destroyed, which is why main() closes the record store first.
struct Store
{
    QTemporaryDir dir;
    Json cart = Json::array();

    Store()
    {
        openBenchDataDir(dir.path());
        Preferences::instance().setString(QStringLiteral("shopid"), QStringLiteral("12"));
        Preferences::instance().setString(QStringLiteral("token"), QStringLiteral("tok"));

        QList<std::shared_ptr<AllProduct>> products;
        for (int i = 0; i < productCount; ++i) {
            auto p = std::make_shared<AllProduct>();
            p->pid = QString::number(1700000000000LL + i);
            p->nom = QString::fromUtf8(kinds[i % 14]) + QStringLiteral(" ") + QString::number(i);
            p->upcean = QString::number(6000000000000LL + i);
            p->prix = QString::number(500 + (i % 40) * 250);
            p->image = QStringLiteral("default.png");
            p->shopid = QStringLiteral("12");
            p->quant = QStringLiteral("10");
            // The test for 3 comes first and wins: product 1 is a Consommable, product 51 (also 1
            // modulo 50) is a Produit because 51 divides by 3, and product 2 is a Service. Out of
            // 20,000 this gives 6,667 Produit, 267 Consommable and 13,066 Service.
            p->tpd = i % 3 == 0 ? QStringLiteral("Produit") : (i % 50 == 1 ? QStringLiteral("Consommable") : QStringLiteral("Service"));
            p->typec = QStringLiteral("1");
            p->auteur = QStringLiteral("tok");
            p->reference = QStringLiteral("REF-") + QString::number(i);
            p->categorie = QStringLiteral("Salon");
            products << p;
        }
        // The loop below pairs keys.value()[n] with products[n], so it relies on the keys coming
        // back in the order of the list. Steps of 97 miss the Consommable records here: the 30
        // lines are 10 Produit and 20 Service.
        const auto keys = Boxes::getProducts().value().addAll(products);
        for (int i = 0; i < cartLines; ++i)
            cart.push_back(CartLine::make(*products[i * 97], keys.value()[i * 97], QStringLiteral("5000.0")).toJson());

        QList<std::shared_ptr<AllUser>> users;
        for (int i = 0; i < userCount; ++i) {
            auto u = std::make_shared<AllUser>();
            u->uid = QStringLiteral("u") + QString::number(i);
            u->nom = QStringLiteral("Cliente ") + QString::number(i);
            u->avatar = QStringLiteral("default.png");
            u->telephone = QStringLiteral("77") + QString::number(1000000 + i);
            u->email = QString();
            u->role = QStringLiteral("1");
            u->auteur = QStringLiteral("tok");
            u->actif = QStringLiteral("1");
            if (i % 4 == 0)
                u->token = QStringLiteral("t") + QString::number(i);
            users << u;
        }
        (void)Boxes::getUsers().value().addAll(users);
        QList<std::shared_ptr<AllRendezVous>> rdvs;
        for (int i = 0; i < appointmentCount; ++i) {
            auto r = std::make_shared<AllRendezVous>();
            r->rdvId = QStringLiteral("r") + QString::number(i);
            // Each number is padded to two digits: appointment 13 falls on 2025-02-14 at 11:00.
            // Days stop at 28, which keeps the date valid in February, and the cycling months
            // leave the records out of date order.
            r->date = QStringLiteral("2025-%1-%2 %3:00").arg(1 + i % 12, 2, 10, QLatin1Char('0')).arg(1 + i % 28, 2, 10, QLatin1Char('0')).arg(8 + i % 10, 2, 10, QLatin1Char('0'));
            r->titre = QStringLiteral("Rendez-vous ") + QString::number(i);
            // 7919 shares no factor with 50,000, so the 5,000 appointments point at 5,000
            // different users scattered over the box: appointment 7 gives 55,433 % 50,000, thus
            // u5433. The remainder keeps the id within the users that exist.
            r->clientId = QStringLiteral("u") + QString::number((i * 7919) % userCount);
            r->auteur = QStringLiteral("tok");
            r->shopId = QStringLiteral("12");
            rdvs << r;
        }
        (void)Boxes::getRendezVous().value().addAll(rdvs);
    }
};

// Built at the first call. main() makes that call before running the benchmarks, so the filling
// stays out of the measured times.
Store &store()
{
    static Store s;
    return s;
}

// One pass over the products and the cart lines, reading what a card shows.
void BM_PlainPassProductsAndCart(benchmark::State &state)
{
    for (auto _ : state) {
        qint64 n = 0;
        for (const auto &p : Boxes::getProducts().value().values())
            n += p->nom->size() + p->prix->size() + (p->tpd == QStringLiteral("Service"));
        n += CartLine::total(store().cart);
        benchmark::DoNotOptimize(n);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_PlainPassProductsAndCart)->Unit(benchmark::kMillisecond);

// The catalogue as the screen loads it: every record but consumables,
// services first, by name.
void BM_CatalogueLoad(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ServiceCatalogue::load().size());
    // The text after the colon is the yardstick's function name, so renaming that function means
    // changing the labels that quote it.
    state.SetLabel("aim=3x:BM_PlainPassProductsAndCart");
}
BENCHMARK(BM_CatalogueLoad)->Unit(benchmark::kMillisecond);

// The cart's products read under their store keys, as each redraw does.
void BM_CartProductLookups(benchmark::State &state)
{
    ServiceVenteState st({});
    st.setCart(store().cart);
    for (auto _ : state) {
        int found = 0;
        for (const Json &line : st.cartLines())
            found += st.productForCartLine(line) != nullptr;
        benchmark::DoNotOptimize(found);
    }
    state.SetLabel("aim=50ms");
}
BENCHMARK(BM_CartProductLookups)->Unit(benchmark::kMicrosecond);

// The screen built, given its cart and painted once at 1280 × 800.
void BM_FirstPaint(benchmark::State &state)
{
    for (auto _ : state) {
        // host lives for one iteration and owns the layout and the page, so their destruction at
        // the closing brace is timed along with the building and painting.
        QWidget host;
        host.resize(1280, 800);
        auto *layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *page = new ServiceVentePage({});
        layout->addWidget(page);
        page->state().setCart(store().cart);
        host.show();
        // grab() renders the widget and its children into a pixmap at once, so the paint does not
        // wait for an event loop.
        benchmark::DoNotOptimize(host.grab());
    }
    state.SetLabel("aim=3x:BM_PlainPassProductsAndCart aim=300ms");
}
BENCHMARK(BM_FirstPaint)->Unit(benchmark::kMillisecond);

// One pass over the appointments and the users, reading what a card shows.
void BM_PlainPassAppointmentsAndUsers(benchmark::State &state)
{
    for (auto _ : state) {
        qint64 n = 0;
        for (const auto &r : Boxes::getRendezVous().value().values())
            n += r->date->size() + r->clientId->size() + (r->shopId == QStringLiteral("12"));
        for (const auto &u : Boxes::getUsers().value().values())
            n += u->uid->size() + u->nom->size() + u->auteur->size();
        benchmark::DoNotOptimize(n);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_PlainPassAppointmentsAndUsers)->Unit(benchmark::kMillisecond);

// The sheet's data: the shop's appointments in order, the users' index
// built once, and each appointment's customer found in it.
void BM_AppointmentData(benchmark::State &state)
{
    for (auto _ : state) {
        const auto appointments = ServiceCustomer::appointmentsOfShop(QStringLiteral("12"));
        // The ids are collected with the same value_or() fallback as the lookup below, so an
        // appointment without a customer looks up the same empty id that went into the set.
        ServiceCustomer::UserIndex::TextSet wanted;
        for (const auto &entry : appointments)
            wanted.insert(entry.second->clientId.value_or(QString()));
        ServiceCustomer::UserIndex index;
        index.build(Boxes::getUsers().value().values(), wanted);
        int found = 0;
        for (const auto &[key, rdv] : appointments)
            found += index.find(rdv->clientId.value_or(QString())) != nullptr;
        benchmark::DoNotOptimize(found);
    }
    state.SetLabel("aim=3x:BM_PlainPassAppointmentsAndUsers");
}
BENCHMARK(BM_AppointmentData)->Unit(benchmark::kMillisecond);

// The appointment sheet opened over the screen and painted once.
void BM_AppointmentSheet(benchmark::State &state)
{
    // The page is built and shown once, outside the loop, so the iterations time the sheet and the
    // repaint but not the screen's construction.
    QWidget host;
    host.resize(1280, 800);
    auto *layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *page = new ServiceVentePage({});
    layout->addWidget(page);
    host.show();
    for (auto _ : state) {
        page->selectClientFromRendezVous();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(host.grab());
        // Closing is left out of the timing. Each sheet found is dismissed through its layer, then
        // the event loop runs for 400 ms so that pending closing work is handled before the next
        // opening; otherwise old sheets could still be under host and be painted again.
        state.PauseTiming();
        for (auto *sheet : host.findChildren<QWidget *>(QStringLiteral("rendezVousSheet")))
            if (auto *layer = ModalLayer::of(sheet))
                layer->done();
        QEventLoop wait;
        QTimer::singleShot(400, &wait, &QEventLoop::quit);
        wait.exec();
        state.ResumeTiming();
    }
    state.SetLabel("aim=3x:BM_PlainPassAppointmentsAndUsers");
}
BENCHMARK(BM_AppointmentSheet)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Qt reads this variable while constructing QApplication, so it has to be set before;
    // offscreen lets the widgets paint without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Log::setSink([](const QString &) {});
    store();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The static Store is destroyed after main() returns and removes its directory, so the boxes
    // are closed while their files still exist.
    RecordStore::instance().closeAll();
    return 0;
}
