#include "core/dates/clock.h"
#include "crm/achat/achat.h"
#include "crm/achat/achat_sale.h"
#include "services/change_history.h"
#include "services/offline_write.h"
#include "services/sale/sale_writer.h"
#include "services/stock/stock_service.h"
#include "shop/pages/locations/location_changes.h"
#include "shop/pages/stock/inventor_page.h"
#include "support/placed_figures.h"
#include "support/stock_road_drivers.h"
#include "support/test_env.h"
#include "two_devices_fixture.h"
#include "ui/navigator.h"

#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <functional>

// One product's stock on two devices of one shop, described as the program
// describes itself (no "id", only "identifierForVendor"), through the
// stand-in service: after every road one device takes and both synchronise,
// each holds the same stock and the same units at each location, and the
// locations with what is left to place make the stock. A device that then
// starts, and each of the two rebuilt from the service, hold the same,
// whether the service keeps the changes it was sent or only each location
// record's quantity.
namespace two_devices_stock_test {

// p1's stock, its units at the Boutique (L1, the default location) and at
// the depot (L2), and what is left to place.
using Figures = PlacedFigures;

class TwoDevicesStock : public TwoDevicesFixture, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        TwoDevicesFixture::SetUp();
        if (HasFatalFailure())
            return;
        // A service that keeps only each location record's quantity, too.
        if (GetParam()) {
            ASSERT_TRUE(service->seed({{"locationStockQuantityOnly", true}}));
        }
    }
    void TearDown() override
    {
        m_window.reset();
        TwoDevicesFixture::TearDown();
    }

    // The device's data directory, signed in, described as the program
    // describes this machine.
    void openAs(const char *device)
    {
        const QString id = QString::fromLatin1(device);
        openDevice(id == QLatin1String("dev-A") ? dirA() : id == QLatin1String("dev-B") ? dirB() : dirService(), id);
        prefs().setString(
            QStringLiteral("device"),
            QStringLiteral("{\"name\":\"poste\",\"systemName\":\"Linux\",\"identifierForVendor\":\"%1\"}").arg(id));
        StockService::instance().invalidateAll();
    }

    // p1: 20 in stock, 8 at the Boutique, 4 at the depot, 8 left to place.
    void seedShop()
    {
        // What a device sends directly (a return, a stock-out, a
        // cancellation) reaches the other as what it pushes does.
        ASSERT_TRUE(service->seed({{"publishDirectChanges", true}}));
        const Json rows = Json::array(
            {change("product", "create",
                    Json::array({{{"pid", "p1"}, {"nom", "Riz"}, {"prix", "1000"}, {"quant", "20"}}}))[0],
             change(
                 "location", "create",
                 Json::array({{{"locationId", "L1"}, {"name", "Boutique"}, {"type", "BOUTIQUE"}, {"isActive", true}},
                              {{"locationId", "L2"}, {"name", "Dépôt"}, {"type", "ENTREPOT"}, {"isActive", true}}}))[0],
             change(
                 "product_location_stock", "create",
                 Json::array({{{"stockId", "s1"}, {"productId", "p1"}, {"locationId", "L1"}, {"quantity", 8.0}},
                              {{"stockId", "s2"}, {"productId", "p1"}, {"locationId", "L2"}, {"quantity", 4.0}}}))[0]});
        ASSERT_TRUE(service->seed({{"syncElements", Json::array({element(100, rows)})}}));
        for (const char *device : {"dev-A", "dev-B"}) {
            openAs(device);
            fullRun();
        }
    }

    static Figures figures()
    {
        return PlacedFigures::of(QStringLiteral("p1"), QStringLiteral("L1"), QStringLiteral("L2"));
    }

    // The device that made the change sends it; both then pull what the
    // other sent; each holds `expected`.
    void bothHold(const char *device, const Figures &expected)
    {
        openAs(device);
        incremental();
        const char *other = QLatin1String(device) == QLatin1String("dev-A") ? "dev-B" : "dev-A";
        openAs(other);
        incremental();
        EXPECT_EQ(figures(), expected) << other;
        openAs(device);
        incremental();
        EXPECT_EQ(figures(), expected) << device;
    }

    static Json line(const char *qt, const char *location)
    {
        return StockRoadDrivers::line(QStringLiteral("p1"), QString::fromLatin1(qt), QString::fromLatin1(location));
    }

    // A counter sale; its sale record.
    static std::shared_ptr<AllVente> sell(const char *qt, const char *location)
    {
        const std::optional<RecordedSale> sale = StockRoadDrivers::sell(Json::array({line(qt, location)}));
        return sale ? sale->vente : nullptr;
    }

    static std::shared_ptr<AllVente> saleOf(const QString &vid)
    {
        for (const auto &v : Boxes::getVentes().value().values())
            if (v->vid == vid)
                return v;
        return nullptr;
    }

    static void giveBack(const QString &vid, const char *quant, const char *type)
    {
        StockRoadDrivers::giveBack(vid, QStringLiteral("p1"), QString::fromLatin1(quant), QString::fromLatin1(type));
    }

    Navigator *navigator()
    {
        if (!m_window) {
            m_window = std::make_unique<QWidget>();
            m_window->resize(1200, 860);
            auto *layout = new QVBoxLayout(m_window.get());
            m_navigator = new Navigator(m_window.get());
            layout->addWidget(m_navigator);
            m_navigator->push(new QWidget);
            m_window->show();
        }
        return m_navigator;
    }
    template <class T = QWidget>
    T *shown(const QString &name) const
    {
        for (T *w : m_window->findChildren<T *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }

    void cancel(const QString &vid)
    {
        const auto sale = saleOf(vid);
        ASSERT_TRUE(sale);
        auto *page = new Achat(
            AchatSale::fromMap(Json{{"vid", JsonText::toStd(vid)}, {"key", std::to_string(sale->key()->integer())}}));
        navigator()->push(page);
        page->handleCancellation();
        QTRY_VERIFY_WITH_TIMEOUT(shown<QPushButton>("cancelSaleYes") != nullptr, 3000);
        shown<QPushButton>("cancelSaleYes")->click();
        QTRY_VERIFY_WITH_TIMEOUT(m_navigator->depth() == 1, 5000);
    }

    void edit(const QString &vid, const char *qt)
    {
        const auto sale = saleOf(vid);
        ASSERT_TRUE(sale);
        StockRoadDrivers::edit(sale, sale->key()->integer(), Json::array({line(qt, "L1")}));
    }

    void count(const char *quantity)
    {
        auto *form = new InventorPage(StockService::instance().getProduct(QStringLiteral("p1")), QStringLiteral("G1"));
        navigator()->push(form);
        auto *field = shown<QLineEdit>("quantField");
        ASSERT_TRUE(field);
        field->setText(QString::fromLatin1(quantity));
        shown<QPushButton>("saveButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(m_navigator->depth() == 1, 5000);
    }

    std::unique_ptr<QWidget> m_window;
    Navigator *m_navigator = nullptr;
};

TEST_P(TwoDevicesStock, afterEveryRoadBothDevicesAndTheServiceAgree)
{
    seedShop();
    ASSERT_EQ(figures(), (Figures{20, 8, 4, 8}));
    QString firstSale, secondSale;
    // One case a row.
    // clang-format off
    const struct Step {
        const char *name;
        const char *device;
        std::function<void()> run;
        Figures expected;
    } steps[] = {
        {"vente au comptoir de 10 à la Boutique", "dev-A", [&] { firstSale = *sell("10", "L1")->vid; }, {10, 0, 4, 6}},
        {"vente de 2 sans emplacement", "dev-B", [&] { secondSale = *sell("2", "")->vid; }, {8, 0, 4, 4}},
        {"dispatch de 3 à la Boutique", "dev-A",
         [] { ASSERT_TRUE(LocationChanges::raiseAndQueue(QStringLiteral("p1"), QStringLiteral("L1"), 3).ok()); },
         {8, 3, 4, 1}},
        {"transfert de 2 du dépôt à la Boutique", "dev-A",
         [] {
             const auto source = LocationChanges::firstStock(QStringLiteral("p1"), QStringLiteral("L2"));
             ASSERT_TRUE(source);
             ASSERT_TRUE(LocationChanges::moveStock(source, QStringLiteral("L1"), 2, false).ok());
         },
         {8, 5, 2, 1}},
        {"retour de 4 non endommagés", "dev-A", [&] { giveBack(firstSale, "4.0", "NON_ENDOMMAGE"); }, {12, 9, 2, 1}},
        {"retour d'un endommagé", "dev-A", [&] { giveBack(firstSale, "1.0", "ENDOMMAGE"); }, {12, 9, 2, 1}},
        {"annulation sur A de la vente faite sur B", "dev-A", [&] { cancel(secondSale); }, {14, 9, 2, 3}},
        {"sortie de stock de 5", "dev-A",
         [] {
             EXPECT_TRUE(StockService::instance().recordStockOut(QStringLiteral("p1"), QStringLiteral("Casse / Perte"),
                                                                 5, QString()));
         },
         {9, 7, 2, 0}},
        {"entrée de stock de 6", "dev-B", [] { StockRoadDrivers::purchase(QStringLiteral("p1"), QStringLiteral("6")); }, {15, 13, 2, 0}},
        {"vente depuis le dépôt", "dev-B", [] { StockRoadDrivers::saleFromLocation(QStringLiteral("L2"), QStringLiteral("p1")); }, {14, 13, 1, 0}},
        // The stand-in does not relay the editor's own request (it carries
        // no change record): the edit goes through the queue.
        {"modification de la première vente à 11", "dev-A",
         [&] {
             ASSERT_TRUE(service->seed({{"ventes&update", {{"status", 503}}}}));
             edit(firstSale, "11");
         },
         {13, 12, 1, 0}},
        {"inventaire à 10", "dev-A", [&] { count("10"); }, {10, 9, 1, 0}},
        {"troc", "dev-B", [] { StockRoadDrivers::barter(QStringLiteral("p1")); }, {9, 8, 1, 0}},
    };
    // clang-format on
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        openAs(step.device);
        step.run();
        ASSERT_EQ(figures(), step.expected) << "sur l'appareil qui l'a fait";
        bothHold(step.device, step.expected);
    }
    // A device that starts now, and each of the two rebuilt from the service.
    const Figures last = std::rbegin(steps)->expected;
    for (const char *device : {"dev-C", "dev-A", "dev-B"}) {
        openAs(device);
        fullRun();
        EXPECT_EQ(figures(), last) << device << " après une resynchronisation complète";
    }
}

// The service sends a device back the changes it pushed: they are applied
// once, whatever it sends.
TEST_P(TwoDevicesStock, aDeviceNeverAppliesItsOwnChangeTwice)
{
    seedShop();
    for (const bool sentBack : {false, true}) {
        SCOPED_TRACE(sentBack ? "le service renvoie ses changements à l'appareil" : "le service reconnaît l'appareil");
        ASSERT_TRUE(service->seed({{"sendBackOwnChanges", sentBack}}));
        openAs("dev-A");
        const Figures before = figures();
        ASSERT_TRUE(LocationChanges::raiseAndQueue(QStringLiteral("p1"), QStringLiteral("L1"), 3).ok());
        incremental();
        incremental();
        EXPECT_EQ(figures(), (Figures{20, before.first + 3, 4, before.toPlace - 3}));
        openAs("dev-B");
        incremental();
        EXPECT_EQ(figures(), (Figures{20, before.first + 3, 4, before.toPlace - 3}));
    }
}

// A sound unit returned on A is back in stock on B, and stays so after A
// is rebuilt from the service.
TEST_P(TwoDevicesStock, aReturnsUnitsComeBackOnEveryDevice)
{
    seedShop();
    openAs("dev-A");
    const QString vid = *sell("3", "L1")->vid;
    bothHold("dev-A", {17, 5, 4, 8});
    openAs("dev-A");
    giveBack(vid, "1.0", "NON_ENDOMMAGE");
    bothHold("dev-A", {18, 6, 4, 8});
    for (const char *device : {"dev-A", "dev-C"}) {
        openAs(device);
        fullRun();
        EXPECT_EQ(figures(), (Figures{18, 6, 4, 8})) << device;
    }
}

// A figure that a device sends again as it stood before, and a record that
// another device deletes, move no unit: each location holds what its
// movements put there, on every device and after a full resynchronisation.
TEST_P(TwoDevicesStock, aFigureSentAgainOrARecordDeletedElsewhereMovesNoUnit)
{
    seedShop();
    openAs("dev-A");
    ASSERT_TRUE(sell("3", "L1"));
    bothHold("dev-A", {17, 5, 4, 8});
    // A third device, still at the seed, sends the Boutique's old figure
    // (no change of units, as a service that keeps only the quantity does)
    // and takes the depot's record away.
    openAs("dev-C");
    auto stale = [](const char *action, const char *stockId, const char *location, double quantity) {
        RecordChange c;
        c.ensureUpid();
        c.table = QStringLiteral("product_location_stock");
        c.action = QString::fromLatin1(action);
        c.keyp = QString::fromLatin1(stockId);
        c.auteur = QStringLiteral("tok-c");
        c.data = Json::array({{{"stockId", stockId}, {"productId", "p1"}, {"locationId", location}, {"quantity", quantity}}});
        return c;
    };
    ASSERT_TRUE(OfflineWrite::queue(stale("update", "s1", "L1", 8)));
    ASSERT_TRUE(OfflineWrite::queue(stale("delete", "s2", "L2", 4)));
    incremental();
    for (const char *device : {"dev-A", "dev-B"}) {
        openAs(device);
        incremental();
        EXPECT_EQ(figures(), (Figures{17, 5, 4, 8})) << device;
    }
    openAs("dev-A");
    fullRun();
    EXPECT_EQ(figures(), (Figures{17, 5, 4, 8})) << "après une resynchronisation complète";
}

// Each device moves 6 of the Boutique's 8 to the depot before it hears of
// the other: once merged, the Boutique is at -4 on both, and each owner is
// told so once in the notification centre, however often they synchronise.
TEST_P(TwoDevicesStock, aLocationTakenBelowZeroByAMergeIsToldOnce)
{
    seedShop();
    for (const char *device : {"dev-A", "dev-B"}) {
        openAs(device);
        const auto source = LocationChanges::firstStock(QStringLiteral("p1"), QStringLiteral("L1"));
        ASSERT_TRUE(source);
        ASSERT_TRUE(LocationChanges::moveStock(source, QStringLiteral("L2"), 6, false).ok());
    }
    // However often they synchronise, a full resynchronisation included.
    for (int round = 0; round < 3; ++round) {
        for (const char *device : {"dev-A", "dev-B"}) {
            openAs(device);
            incremental();
            if (round > 0)
                fullRun();
        }
    }
    for (const char *device : {"dev-A", "dev-B"}) {
        openAs(device);
        EXPECT_EQ(figures(), (Figures{20, -4, 16, 8})) << device;
        QStringList told;
        for (const auto &n : Boxes::getNotifications().value().values())
            if (n->event == QStringLiteral("stock_negatif"))
                told << n->title.value_or(QString()) + QStringLiteral(" | ") + n->message.value_or(QString());
        EXPECT_EQ(told,
                  QStringList{QStringLiteral("Stock négatif à l'emplacement « Boutique » | « Riz » : -4. Deux "
                                             "appareils ont pris les mêmes unités : recomptez ce produit à cet "
                                             "emplacement.")})
            << device;
    }
}

// A transfer on A empties the Boutique into the depot while B, before it
// hears of it, sells 2 from the Boutique: the Boutique ends at -2 on both,
// and A's deletion of the emptied record, which the service confirmed, is
// not set aside by the full resynchronisations that follow.
TEST_P(TwoDevicesStock, aTransferThatEmptiesALocationWhileAnotherDeviceSellsFromItStaysConfirmed)
{
    // A service that keeps only each record's quantity gives the emptied
    // record back at B's figure: the deletion it confirmed is not in its
    // rows, though the location's figure follows the movements there too.
    if (GetParam())
        GTEST_SKIP() << "le service ne garde que la quantité de chaque enregistrement";
    seedShop();
    QSignalSpy missing(&ChangeHistory::notifier(), &ChangeHistory::Notifier::confirmedMissing);
    openAs("dev-A");
    const auto source = LocationChanges::firstStock(QStringLiteral("p1"), QStringLiteral("L1"));
    ASSERT_TRUE(source);
    ASSERT_TRUE(LocationChanges::moveStock(source, QStringLiteral("L2"), 8, true).ok());
    openAs("dev-B");
    ASSERT_TRUE(sell("2", "L1"));
    for (const char *device : {"dev-A", "dev-B", "dev-A"}) {
        openAs(device);
        incremental();
    }
    for (int round = 0; round < 2; ++round) {
        for (const char *device : {"dev-A", "dev-B"}) {
            SCOPED_TRACE(device);
            openAs(device);
            fullRun();
            EXPECT_EQ(figures(), (Figures{18, -2, 12, 8}));
        }
    }
    EXPECT_EQ(missing.count(), 0);
}

// The demo shop as the stand-in seeds it: its location is made at sign-in,
// before its products come, which hold their stock in their stock entries.
// The counter sells the same product twice, and more, from the shop's place.
TEST_P(TwoDevicesStock, theDemoShopSellsTheSameProductTwice)
{
    QFile demo(TestEnv::sourceDir() + QStringLiteral("/tests/service/demo-shop.json"));
    ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
    ASSERT_TRUE(service->seed(Json::parse(demo.readAll().toStdString())));
    openAs("dev-A");
    prefs().setString(QStringLiteral("shopid"), QStringLiteral("1"));
    fullRun();
    StockService::instance().invalidateAll();
    ASSERT_EQ(StockService::instance().getCurrentStock(QStringLiteral("demo-p1")), 20);
    // Its products' stock, which their own quantity ("0") does not show,
    // went to the shop's default location made by the resynchronisation.
    EXPECT_DOUBLE_EQ(StockService::instance().placement(QStringLiteral("demo-p1")).placed(), 20);
    // A shop whose location was made before its products holds nothing there.
    ASSERT_TRUE(Boxes::getProductLocationStocks().value().clear().ok());
    const auto product = StockService::instance().getProduct(QStringLiteral("demo-p1"));
    ASSERT_TRUE(product);
    for (int sale = 1; sale <= 3; ++sale) {
        SCOPED_TRACE(sale);
        SaleInput in;
        in.venteId = BusinessId::next();
        in.venteDate = Clock::now();
        in.type = QStringLiteral("1");
        in.mode = QStringLiteral("Cash");
        in.recu = QStringLiteral("4500");
        in.lines =
            CartLine::readAll(Json::array({{{"key", product->key()->integer()},
                                            {"pid", "demo-p1"},
                                            {"nom", "Riz parfumé 5 kg"},
                                            {"prix", "4500"},
                                            {"image", ""},
                                            {"qt", "1"},
                                            {"locationId", JsonText::toStd(StockService::defaultLocationId("1"))}}}));
        EXPECT_EQ(SaleWriter::refusalBeforeWriting(in), QString());
        QString error;
        EXPECT_TRUE(SaleWriter::recordLocally(in, false, &error)) << error.toStdString();
    }
    StockService::instance().invalidateAll();
    const StockPlacement::Of of = StockService::instance().placement(QStringLiteral("demo-p1"));
    EXPECT_DOUBLE_EQ(of.stock, 17);
    EXPECT_DOUBLE_EQ(of.placed(), 0) << "no record at 0 was made";
    EXPECT_TRUE(Boxes::getProductLocationStocks().value().isEmpty());
    EXPECT_DOUBLE_EQ(of.toPlace(), 17);
}

INSTANTIATE_TEST_SUITE_P(Services, TwoDevicesStock, ::testing::Bool(), [](const ::testing::TestParamInfo<bool> &info) {
    return info.param ? "serviceKeepsOnlyQuantity" : "serviceKeepsChanges";
});

} // namespace two_devices_stock_test
