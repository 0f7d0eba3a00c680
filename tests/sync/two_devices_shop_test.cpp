#include "core/dates/clock.h"
#include "crm/facture/facture_common.h"
#include "platform/preferences.h"
#include "services/sale/sale_writer.h"
#include "services/sync/sync_element_loop.h"
#include "services/stock/stock_service.h"
#include "shop/pages/locations/location_changes.h"
#include "two_devices_fixture.h"

#include <QMap>
#include <QSet>

// Stock per location and invoice numbers on two devices of one shop that
// work offline from the same figures, then synchronise: at the end both
// devices and the service agree, and the units at locations add up to
// what the shop holds. Each case runs against a service that keeps the
// changes it was sent, and against one that keeps only each location
// record's absolute quantity.
namespace {

// The service's kind, and how A cuts a pull into turns: as B does, or one
// element a turn, as a slower or loaded machine may.
struct ShopCase {
    bool quantityOnly = false;
    bool slowDeviceA = false;
};

class TwoDevicesShopTest : public TwoDevicesFixture, public ::testing::WithParamInterface<ShopCase>
{
protected:
    void SetUp() override
    {
        TwoDevicesFixture::SetUp();
        if (HasFatalFailure())
            return;
        if (GetParam().quantityOnly) {
            ASSERT_TRUE(service->seed({{"locationStockQuantityOnly", true}}));
        }
    }
    void TearDown() override
    {
        TwoDevicesFixture::TearDown();
        SyncElementLoop::setOneElementPerTurnForTesting(false);
    }
    void openDevice(const QString &dir, const QString &deviceId)
    {
        SyncElementLoop::setOneElementPerTurnForTesting(GetParam().slowDeviceA && deviceId == QStringLiteral("dev-A"));
        TwoDevicesFixture::openDevice(dir, deviceId);
    }

    // p1 (10 units) held at L1, and an empty L2, on the service.
    void seedShopWithTwoLocations()
    {
        const Json rows = Json::array(
            {change("product", "create", Json::array({{{"pid", "p1"}, {"nom", "Café"}, {"prix", "500"}, {"quant", "10"}}}))[0],
             change("location", "create",
                    Json::array({{{"locationId", "L1"}, {"name", "Boutique"}, {"type", "BOUTIQUE"}, {"isActive", true}},
                                 {{"locationId", "L2"}, {"name", "Dépôt"}, {"type", "ENTREPOT"}, {"isActive", true}}}))[0],
             change("product_location_stock", "create",
                    Json::array({{{"stockId", "s1"}, {"productId", "p1"}, {"locationId", "L1"}, {"quantity", 10.0}}}))[0]});
        ASSERT_TRUE(service->seed({{"syncElements", Json::array({element(100, rows)})}}));
    }

    // Both devices start from the service's figures.
    void bothDevicesStart()
    {
        openDevice(dirA(), QStringLiteral("dev-A"));
        fullRun();
        openDevice(dirB(), QStringLiteral("dev-B"));
        fullRun();
    }

    // A then B send what they hold, and each hears the other's once; then A,
    // B and a device that starts only now rebuild everything from the service.
    void bothPushThenEveryoneResynchronises()
    {
        for (int round = 0; round < 2; ++round) {
            openDevice(dirA(), QStringLiteral("dev-A"));
            incremental();
            openDevice(dirB(), QStringLiteral("dev-B"));
            incremental();
        }
        for (const auto &[dir, id] : {std::pair{dirA(), "dev-A"}, {dirB(), "dev-B"}, {dirService(), "dev-C"}}) {
            openDevice(dir, QString::fromLatin1(id));
            fullRun();
            figures[QString::fromLatin1(id)] = unitsAtLocations();
            holdings[QString::fromLatin1(id)] = shopHoldings();
        }
    }

    // "pid@location" -> the units of every record of the product there.
    static QMap<QString, double> unitsAtLocations()
    {
        QMap<QString, double> out;
        for (const auto &r : Boxes::getProductLocationStocks().value().values())
            out[r->productId.value_or(QString()) + QLatin1Char('@') + r->locationId.value_or(QString())] += r->quantity.value_or(0.0);
        return out;
    }
    // pid -> the stock the shop holds of it.
    static QMap<QString, double> shopHoldings()
    {
        StockService::instance().invalidateAll();
        QMap<QString, double> out;
        for (const auto &p : Boxes::getProducts().value().values())
            out[*p->pid] = StockService::instance().getCurrentStock(*p->pid);
        return out;
    }
    // Both devices and the service hold `expected`, and at each the units at
    // locations of each product add up to what the shop holds of it.
    void expectEveryoneHolds(const QMap<QString, double> &expected)
    {
        for (const QString &device : {QStringLiteral("dev-A"), QStringLiteral("dev-B"), QStringLiteral("dev-C")}) {
            EXPECT_EQ(figures[device], expected) << device.toStdString();
            QMap<QString, double> placed;
            for (auto it = figures[device].cbegin(); it != figures[device].cend(); ++it)
                placed[it.key().section(QLatin1Char('@'), 0, 0)] += it.value();
            for (auto it = holdings[device].cbegin(); it != holdings[device].cend(); ++it)
                EXPECT_DOUBLE_EQ(placed.value(it.key()), it.value()) << device.toStdString() << " " << it.key().toStdString();
        }
    }

    static SaleInput saleFrom(const char *location, int quantity)
    {
        SaleInput in;
        in.venteId = BusinessId::next();
        in.venteDate = Clock::now();
        in.type = QStringLiteral("1");
        in.mode = QStringLiteral("Cash");
        in.recu = QString::number(500 * quantity);
        const auto product = StockService::instance().getProduct(QStringLiteral("p1"));
        EXPECT_TRUE(product);
        in.lines.push_back(CartLine::read(Json({{"key", product ? product->key()->integer() : 0},
                                                {"pid", "p1"},
                                                {"nom", "Café"},
                                                {"prix", "500"},
                                                {"image", ""},
                                                {"qt", std::to_string(quantity)},
                                                {"locationId", location}})));
        return in;
    }
    static void sellFrom(const char *location, int quantity)
    {
        QString error;
        ASSERT_TRUE(SaleWriter::recordLocally(saleFrom(location, quantity), false, &error)) << error.toStdString();
    }

    static void move(const char *pid, const char *from, const char *to, double quantity)
    {
        const auto source = LocationChanges::firstStock(QString::fromLatin1(pid), QString::fromLatin1(from));
        ASSERT_TRUE(source);
        ASSERT_TRUE(LocationChanges::moveStock(source, QString::fromLatin1(to), quantity, false).ok());
    }

    QMap<QString, QMap<QString, double>> figures;
    QMap<QString, QMap<QString, double>> holdings;
};

} // namespace

// Each device moves 6 of the 10 units from L1 to L2 before it hears of the
// other's move: the twelve units at L2 are the units L1 gave, no more.
TEST_P(TwoDevicesShopTest, twoMovesFromOneLocationAtOnceMakeNoUnits)
{
    seedShopWithTwoLocations();
    bothDevicesStart();
    for (const auto &[dir, id] : {std::pair{dirA(), "dev-A"}, {dirB(), "dev-B"}}) {
        openDevice(dir, QString::fromLatin1(id));
        move("p1", "L1", "L2", 6);
        ASSERT_EQ(unitsAtLocations(), (QMap<QString, double>{{"p1@L1", 4}, {"p1@L2", 6}}));
    }
    bothPushThenEveryoneResynchronises();
    // L1 gave 12 of its 10: it shows the 2 taken twice.
    expectEveryoneHolds({{"p1@L1", -2}, {"p1@L2", 12}});
}

// A sells 3 units from L1 while B moves 8 of them to L2.
TEST_P(TwoDevicesShopTest, aSaleFromALocationAndATransferFromItBothCount)
{
    seedShopWithTwoLocations();
    bothDevicesStart();
    openDevice(dirA(), QStringLiteral("dev-A"));
    sellFrom("L1", 3);
    ASSERT_EQ(unitsAtLocations(), (QMap<QString, double>{{"p1@L1", 7}}));
    openDevice(dirB(), QStringLiteral("dev-B"));
    move("p1", "L1", "L2", 8);
    bothPushThenEveryoneResynchronises();
    expectEveryoneHolds({{"p1@L1", -1}, {"p1@L2", 8}});
    EXPECT_DOUBLE_EQ(holdings["dev-C"]["p1"], 7);
}

// A sells 6 of L1's 10 and synchronises; B's next synchronisation brings
// it: B holds 4 there before it sells, and everyone ends with those 4.
TEST_P(TwoDevicesShopTest, aSaleFromALocationReachesTheOtherDeviceAtItsNextSynchronisation)
{
    seedShopWithTwoLocations();
    bothDevicesStart();
    openDevice(dirA(), QStringLiteral("dev-A"));
    sellFrom("L1", 6);
    incremental();
    openDevice(dirB(), QStringLiteral("dev-B"));
    incremental();
    EXPECT_EQ(unitsAtLocations(), (QMap<QString, double>{{"p1@L1", 4}}));
    // A sale from the depot, which holds none, is told where the 4 are;
    // from the shop's place the 4 sell, and more than the shop holds is
    // the product's own stock rule (no alert: allowed).
    EXPECT_EQ(SaleWriter::refusalBeforeWriting(saleFrom("L2", 1)),
              QStringLiteral("Stock insuffisant pour « Café » à l'emplacement « Dépôt »: disponible 0 (demandé: 1). "
                             "Ailleurs: « Boutique » 4. Pour les y amener: Stock ⋮ › Gestion des emplacements › "
                             "Transfert interne"));
    EXPECT_EQ(SaleWriter::refusalBeforeWriting(saleFrom("L1", 4)), QString());
    EXPECT_EQ(SaleWriter::refusalBeforeWriting(saleFrom("L1", 6)), QString());
    bothPushThenEveryoneResynchronises();
    expectEveryoneHolds({{"p1@L1", 4}});
}

// Both devices invoice on the same day before either hears of the other's
// invoice: the numbers differ, and neither device gives one of them again.
TEST_P(TwoDevicesShopTest, invoicesOfOneDayOfflineOnTwoDevicesNeverShareANumber)
{
    openDevice(dirA(), QStringLiteral("dev-A"));
    fullRun();
    openDevice(dirB(), QStringLiteral("dev-B"));
    fullRun();
    const QString day = QStringLiteral("FAC-") + Clock::today().toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('-');
    QStringList issued;
    for (const auto &[dir, id] : {std::pair{dirA(), "dev-A"}, {dirB(), "dev-B"}}) {
        openDevice(dir, QString::fromLatin1(id));
        auto f = std::make_shared<AllFacture>();
        for (std::optional<QString> *field : {&f->vid, &f->montant, &f->client, &f->auteur, &f->etat, &f->tva_enabled,
                                              &f->tva_rate, &f->tva_amount, &f->subtotal, &f->mode, &f->commentaire,
                                              &f->date_echeance})
            *field = QString();
        f->fid = BusinessId::nextText();
        f->date = FactureCommon::creationDateText(Clock::now());
        f->numero = FactureCommon::nextFactureNumber();
        ASSERT_TRUE(f->numero->startsWith(day)) << f->numero->toStdString();
        ASSERT_TRUE(Boxes::getFactures().value().add(f).ok());
        std::optional<OfflineWrite::Outcome> outcome;
        FactureCommon::Submit what;
        what.action = QStringLiteral("create");
        what.facture = f;
        what.online = false;
        FactureCommon::submit(what, [&outcome](OfflineWrite::Outcome o) { outcome = o; });
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 5000);
        ASSERT_EQ(*outcome, OfflineWrite::Outcome::Queued);
        issued << *f->numero;
    }
    EXPECT_NE(issued[0], issued[1]);

    openDevice(dirA(), QStringLiteral("dev-A"));
    incremental();
    openDevice(dirB(), QStringLiteral("dev-B"));
    incremental();
    for (const auto &[dir, id] : {std::pair{dirA(), "dev-A"}, {dirB(), "dev-B"}}) {
        openDevice(dir, QString::fromLatin1(id));
        fullRun();
        QStringList held;
        for (const auto &f : Boxes::getFactures().value().values())
            held << f->numero.value_or(QString());
        held.sort();
        QStringList expected = issued;
        expected.sort();
        EXPECT_EQ(held, expected) << id;
        EXPECT_FALSE(issued.contains(FactureCommon::nextFactureNumber())) << id;
    }
}

// A shop without locations: each device makes the shop's default location
// after its full resynchronisation, before it hears of the other's. There
// is one, and p1, already held at a location, is not placed a second time.
TEST_P(TwoDevicesShopTest, bothDevicesStartingWithoutLocationsMakeOneDefaultLocation)
{
    const Json rows = Json::array(
        {change("product", "create",
                Json::array({{{"pid", "p1"}, {"nom", "Café"}, {"prix", "500"}, {"quant", "10"}},
                             {{"pid", "p2"}, {"nom", "Thé"}, {"prix", "300"}, {"quant", "4"}}}))[0],
         change("product_location_stock", "create",
                Json::array({{{"stockId", "s1"}, {"productId", "p1"}, {"locationId", "L-ancien"}, {"quantity", 10.0}}}))[0]});
    ASSERT_TRUE(service->seed({{"syncElements", Json::array({element(100, rows)})}}));
    bothDevicesStart();
    bothPushThenEveryoneResynchronises();
    const QString id = StockService::defaultLocationId(QStringLiteral("12"));
    for (const auto &[dir, device] : {std::pair{dirA(), "dev-A"}, {dirB(), "dev-B"}, {dirService(), "dev-C"}}) {
        openDevice(dir, QString::fromLatin1(device));
        const auto locations = Boxes::getLocations().value().values();
        ASSERT_EQ(locations.size(), 1) << device;
        EXPECT_EQ(locations[0]->locationId, id) << device;
    }
    expectEveryoneHolds({{"p1@L-ancien", 10}, {"p2@" + id, 4}});
}

// Two devices whose clocks stand at the same instant each record a sale to a
// new customer at the counter and a stock entry: the service and a third
// device hold two records of each, and the ids still read as that instant.
TEST_P(TwoDevicesShopTest, twoDevicesRecordingInTheSameMillisecondMakeTwoRecordsEach)
{
    seedShopWithTwoLocations();
    bothDevicesStart();
    const qint64 instant = Clock::millis();
    Clock::stopAtForTesting(QDateTime::fromMSecsSinceEpoch(instant));
    QStringList ids;
    for (const auto &[dir, id, mark] : {std::tuple{dirA(), "dev-A", 17}, {dirB(), "dev-B", 42}}) {
        openDevice(dir, QString::fromLatin1(id));
        ASSERT_TRUE(Preferences::instance().setInt(BusinessId::markKey(), mark));
        // A device of its own is a process of its own.
        BusinessId::resetForTesting();
        SaleInput in;
        in.venteId = BusinessId::next();
        in.venteDate = QDateTime::fromMSecsSinceEpoch(instant);
        in.type = QStringLiteral("1");
        in.mode = QStringLiteral("Cash");
        in.recu = QStringLiteral("500");
        in.contacInfo = QVariantList{QVariant(), QVariant(), QString::fromLatin1(id), QStringLiteral("770000000"), QVariant()};
        const auto product = StockService::instance().getProduct(QStringLiteral("p1"));
        ASSERT_TRUE(product);
        in.lines.push_back(CartLine::read(Json({{"key", product->key()->integer()},
                                                {"pid", "p1"},
                                                {"nom", "Café"},
                                                {"prix", "500"},
                                                {"image", ""},
                                                {"qt", "1"}})));
        QString error;
        const auto sale = SaleWriter::recordLocally(in, false, &error);
        ASSERT_TRUE(sale) << error.toStdString();
        ASSERT_TRUE(sale->walkIn);
        const QString sid = BusinessId::nextText();
        queue(QStringLiteral("stock"), QStringLiteral("create"), {{"sid", sid.toStdString()}, {"pid", "p1"}, {"quant", "1"}});
        ids << sale->vente->vid.value_or(QString()) << sale->walkIn->uid.value_or(QString()) << sid;
    }
    Clock::setForTesting({});
    for (const QString &id : ids) {
        const qint64 at = BusinessId::millisOf(id.toLongLong());
        EXPECT_GE(at, instant) << id.toStdString();
        EXPECT_LT(at, instant + 100) << id.toStdString();
    }

    openDevice(dirA(), QStringLiteral("dev-A"));
    incremental();
    openDevice(dirB(), QStringLiteral("dev-B"));
    incremental();
    openDevice(dirService(), QStringLiteral("dev-C"));
    fullRun();
    QSet<QString> sales, customers, entries;
    for (const auto &v : Boxes::getVentes().value().values())
        sales << v->vid.value_or(QString());
    for (const auto &u : Boxes::getUsers().value().values())
        customers << u->uid.value_or(QString());
    for (const auto &e : Boxes::getStocks().value().values())
        entries << e->sid.value_or(QString());
    // Two of each, under two ids: the ones the devices gave.
    EXPECT_EQ(sales.size(), 2);
    EXPECT_EQ(customers.size(), 2);
    EXPECT_EQ(entries.size(), 2);
    EXPECT_EQ(sales, (QSet<QString>{ids[0], ids[3]}));
    EXPECT_EQ(customers, (QSet<QString>{ids[1], ids[4]}));
    EXPECT_EQ(entries, (QSet<QString>{ids[2], ids[5]}));
}

INSTANTIATE_TEST_SUITE_P(Services, TwoDevicesShopTest,
                         ::testing::Values(ShopCase{false, false}, ShopCase{true, false}, ShopCase{false, true},
                                           ShopCase{true, true}),
                         [](const ::testing::TestParamInfo<ShopCase> &info) {
                             return std::string(info.param.quantityOnly ? "serviceKeepsOnlyQuantity" : "serviceKeepsChanges")
                                    + (info.param.slowDeviceA ? "_slowDeviceA" : "");
                         });
