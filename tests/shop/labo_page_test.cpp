/*
 * Checks how kitchen orders are read, sorted into columns and moved on, and how the two stock tabs
 * save their records. Orders are put in the box, the page shows them by status, and a status
 * change is followed to the columns, the socket events and the update queue. The workspace tests
 * share a socket service that is registered before a page is pushed. The rules for dates, items
 * and amounts are tested alone, without a page.
 */
#include "shop_fixture.h"

#include "platform/settings.h"
#include "services/socket/socket_service.h"
#include "shop/pages/laboratoires/labo_orders.h"
#include "shop/pages/laboratoires/labo_page.h"
#include "shop/pages/laboratoires/labo_stock_tabs.h"
#include "support/grab.h"

#include <QLabel>
#include <QTabWidget>
#include <QTextEdit>

namespace {

// With the default arguments the amount is "0" and the single line is worth 2 x 250 = 500. EXPECT
// is used because ASSERT cannot stand in a function that returns a value.
std::shared_ptr<CommandeCuisine> laboOrder(const QString &ccid, const QString &statut, const QString &date,
                                           const QString &items = QStringLiteral(R"([{"nom":"Yassa","qt":"2","prix":"250"}])"),
                                           const QString &montant = QStringLiteral("0"))
{
    auto o = std::make_shared<CommandeCuisine>();
    o->ccid = ccid;
    o->pointDeVenteId = QStringLiteral("pdv1");
    o->date = date;
    o->montant = montant;
    o->auteur = QStringLiteral("tok-shop");
    o->statut = statut;
    o->itemsJson = items;
    EXPECT_TRUE(Boxes::getCommandesCuisine().value().add(o).ok());
    return o;
}

TEST(LaboOrderRules, datesItemsAndAmounts)
{
    CommandeCuisine seconds;
    seconds.date = QStringLiteral("1700000000");
    // A ten-digit date is read as seconds and multiplied by 1000; an unreadable one gives 0, not
    // an error.
    EXPECT_EQ(LaboOrders::commandeDateMs(seconds), 1700000000000LL);
    CommandeCuisine unreadable;
    unreadable.date = QStringLiteral("hier");
    EXPECT_EQ(LaboOrders::commandeDateMs(unreadable), 0);
    // Case and outer spaces do not count. An unknown status falls into the first column, so the
    // order stays visible.
    EXPECT_EQ(LaboOrders::columnOf(QStringLiteral(" EN_PREPARATION ")), LaboOrders::Column::EnPreparation);
    EXPECT_EQ(LaboOrders::columnOf(QStringLiteral("bizarre")), LaboOrders::Column::Nouvelle);

    // A numeric quantity becomes text, a missing one counts as "1" and a missing price as "0". The
    // bare 7 is no object but still makes an item, with quantity "0", so the size is 3.
    const auto items = LaboOrders::parseItems(QStringLiteral(R"([{"nom":"A","quant":3,"prix":"100"},{"nom":"B"},7])"));
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].quant, "3");
    EXPECT_EQ(items[1].quant, "1");
    EXPECT_EQ(items[1].prix, "0");
    EXPECT_EQ(items[2].quant, "0");
    CommandeCuisine order;
    order.montant = QStringLiteral("0");
    // An amount of "0" gives way to the sum of the lines: 2 x 250 = 500.
    EXPECT_EQ(LaboOrders::displayMontant(order, LaboOrders::parseItems(QStringLiteral(R"([{"qt":"2","prix":"250"}])"))), 500.0);
    EXPECT_TRUE(LaboOrders::parseItems(QStringLiteral("pas du json")).isEmpty());
}

class LaboWorkspace : public ShopFixture
{
protected:
    void SetUp() override
    {
        ShopFixture::SetUp();
        socket = std::make_unique<SocketService>();
        SocketService::setInstance(socket.get());
    }
    void TearDown() override
    {
        // The page goes before the service it may still use, and the instance is cleared before
        // the service is freed.
        host.reset();
        SocketService::setInstance(nullptr);
        socket.reset();
        // The address is process-wide: without unsetting it and reading the settings again, the
        // next test would start with this one's service.
        qunsetenv("TEVO_SOCKET_URL");
        Settings::instance().reload();
        ShopFixture::TearDown();
    }
    // Returns the events of that name the test service has seen so far, oldest first as the
    // service lists them. A reply that cannot be parsed gives an empty array, so wait for a size
    // before calling back().
    Json socketEvents(const std::string &name)
    {
        Json out = Json::array();
        const auto reply = service->get(QStringLiteral("/__test/socket"));
        const Json state = JsonText::parse(reply.body).value_or(Json::object());
        for (const Json &e : state.value("events", Json::array()))
            if (e.value("event", std::string()) == name)
                out.push_back(e);
        return out;
    }
    // Lists the ids in the order the tab holds them, so comparisons check sorting too. Every order
    // needs a ccid, which is read without a test.
    QStringList column(LaboPage *page, LaboOrders::Column c)
    {
        QStringList out;
        for (const auto &o : page->ordersTab()->column(c))
            out << *o->ccid;
        return out;
    }
    std::unique_ptr<SocketService> socket;
};

TEST_F(LaboWorkspace, anOrderMovesThroughTheThreeColumnsAndIsAnnounced)
{
    online();
    // The variable is set and the settings are read again before initialize, so that the socket
    // connects to the test service.
    qputenv("TEVO_SOCKET_URL", service->baseUrl().toString().toUtf8());
    Settings::instance().reload();
    socket->initialize();
    WAIT_FOR(socket->isConnected(), 10000);

    // An amount of four digits or more is shown grouped.
    laboOrder("cc1", "en_attente", "1700000000000", QStringLiteral(R"([{"nom":"Yassa","qt":"2","prix":"6250"}])"));
    laboOrder("cc2", "en_attente", "1700000000500");
    laboOrder("sold", "en_attente", "1700000000600");
    // A sale whose vid equals an order's ccid takes that order off the board: "sold" is waiting by
    // status, yet it is absent from the column checked below.
    auto sale = std::make_shared<AllVente>();
    sale->vid = QStringLiteral("sold");
    for (std::optional<QString> *field : {&sale->date, &sale->montant, &sale->client, &sale->type, &sale->recu, &sale->auteur,
                                          &sale->mode, &sale->cpar, &sale->mtc, &sale->motif})
        *field = QStringLiteral("0");
    ASSERT_TRUE(Boxes::getVentes().value().add(sale).ok());

    auto *page = push(new LaboPage(true), QSize(1300, 860));
    EXPECT_NE(find<QPushButton>("closeButton"), nullptr);
    // Newest first: cc2 is dated 500 ms after cc1.
    WAIT_EQ(column(page, LaboOrders::Column::Nouvelle), QStringList({"cc2", "cc1"}), 2000);
    EXPECT_FALSE(grabToPng(host.get(), "labo_orders").isEmpty());

    const int counterBefore = socket->commandeCuisineReceived();
    // The same button is pressed in both rounds; the order's present status decides the next one.
    for (const QString &expected : {QStringLiteral("en_preparation"), QStringLiteral("preparation_terminee")}) {
        QWidget *card = nullptr;
        // The cards are looked up again in each round, since the status change may have rebuilt
        // them.
        for (QWidget *c : findAll<QWidget>("laboOrderCard"))
            if (c->property("ccid").toString() == "cc1")
                card = c;
        ASSERT_NE(card, nullptr);
        // 2 x 6250 = 12500, with a point between the thousands.
        EXPECT_EQ(card->findChild<QLabel *>("laboOrderAmount")->text(), "12.500 F");
        click(card);
        click(find<QPushButton>("laboStatusButton"));
        // Events pile up over the rounds, so one is awaited in the first and two in the second;
        // only then is the last one this round's.
        WAIT_FOR(socketEvents("vente_labo_status").size() >= (expected == "en_preparation" ? 1u : 2u), 5000);
        const Json last = socketEvents("vente_labo_status").back()["args"][0];
        EXPECT_EQ(last["vid"], "cc1");
        EXPECT_EQ(last["labo"], JsonText::toStd(expected));
        EXPECT_EQ(last["shopid"], "12");
        EXPECT_EQ(last["pointDeVenteId"], "pdv1");
        settle();
    }
    EXPECT_EQ(column(page, LaboOrders::Column::Terminee), QStringList({"cc1"}));
    EXPECT_EQ(column(page, LaboOrders::Column::EnPreparation), QStringList());
    // A lower bound: both status changes must have come back through the socket and been counted.
    EXPECT_GE(socket->commandeCuisineReceived(), counterBefore + 2);
    // Finished: the dialog offers no further step.
    for (QWidget *c : findAll<QWidget>("laboOrderCard"))
        if (c->property("ccid").toString() == "cc1")
            click(c);
    EXPECT_EQ(find<QPushButton>("laboStatusButton"), nullptr);
    click(find<QPushButton>("laboDetailClose"));

    const auto queued = updates("commande_cuisine");
    QStringList statuts;
    for (const auto &u : queued) {
        // The queued row carries three fields, the status among them, and not the whole order.
        EXPECT_EQ(row(u).size(), 3u);
        statuts << JsonText::toQString(row(u)["statut"].get<std::string>());
    }
    // Sent by the flush, or still waiting: never lost.
    const Json pushed = requestsFor("updates");
    EXPECT_TRUE(statuts.size() == 2 || !pushed.empty());
}

TEST_F(LaboWorkspace, withoutAShopIdTheStatusStaysLocal)
{
    // Without a shop id the order still moves to the next column, but nothing is queued for the
    // server.
    prefs().remove(QStringLiteral("shopid"));
    laboOrder("cc1", "en_attente", "1700000000000");
    auto *page = push(new LaboPage, QSize(800, 900));
    ASSERT_EQ(column(page, LaboOrders::Column::Nouvelle), QStringList({"cc1"}));
    // Calls the tab directly, without going through the card and its dialog.
    page->ordersTab()->advance(page->ordersTab()->column(LaboOrders::Column::Nouvelle).first());
    QTRY_COMPARE(column(page, LaboOrders::Column::EnPreparation), QStringList({"cc1"}));
    // Watches the queue for 200 ms, so that a write arriving late would be noticed.
    EXPECT_STAYS(updates("commande_cuisine").isEmpty(), 200);
    EXPECT_EQ(find<QLabel>("laboTitle")->text(), "Labo");
}

TEST_F(LaboWorkspace, consumablesAndNeedsAreKeptOnThisDevice)
{
    // Built here but stored only after the first click, which has to find no active kitchen.
    auto labo = std::make_shared<Laboratoire>();
    labo->lid = QStringLiteral("L1");
    labo->name = QStringLiteral("Cuisine");
    labo->actif = QStringLiteral("1");
    labo->date = QStringLiteral("x");
    auto *page = push(new LaboPage, QSize(800, 900));
    page->findChild<QTabWidget *>("laboTabs")->setCurrentIndex(1);
    settle();
    click(find<QPushButton>("laboStockAdd"));
    EXPECT_EQ(snack(), "Aucun laboratoire actif. Créez-en un dans Config > Laboratoires.");
    ASSERT_TRUE(Boxes::getLaboratoires().value().put(StoreKey(QStringLiteral("L1")), labo).ok());
    settle();
    // The open page takes the name of the new kitchen without being pushed again; with no kitchen
    // the title is "Labo".
    EXPECT_EQ(find<QLabel>("laboTitle")->text(), "Cuisine");

    click(find<QPushButton>("laboStockAdd"));
    ASSERT_NE(find<QWidget>("laboStockForm"), nullptr);
    // Two lines are added and only the first is filled in. The blank one is dropped on saving,
    // which is why one article is recorded.
    click(find<QPushButton>("laboStockAddLine"));
    click(find<QPushButton>("laboStockAddLine"));
    auto names = findAll<QLineEdit>("laboStockLineName");
    auto qts = findAll<QLineEdit>("laboStockLineQt");
    ASSERT_EQ(names.size(), 2);
    names[0]->setText(QStringLiteral("Huile"));
    qts[0]->setText(QStringLiteral("3"));
    click(find<QPushButton>("laboStockSave"));
    WAIT_EQ(snack(), QStringLiteral("Consommable enregistré."), 2000);
    const auto records = all(Boxes::getProductionCuisine());
    ASSERT_EQ(records.size(), 1);
    // A name typed by hand has an empty pid, and the quantity stays text.
    EXPECT_EQ(records[0]->itemsJson, R"([{"pid":"","nom":"Huile","qt":"3"}])");
    EXPECT_EQ(records[0]->statut, "termine");
    // The amount has no value at all, which is not the same as "0".
    EXPECT_FALSE(records[0]->montant.has_value());
    EXPECT_EQ(records[0]->laboratoireId, "L1");
    settle();
    EXPECT_TRUE(find<QLabel>("laboStockSubtitle")->text().endsWith(" • 1 article(s)"));

    page->findChild<QTabWidget *>("laboTabs")->setCurrentIndex(2);
    settle();
    click(find<QPushButton>("laboStockAdd"));
    // A need may be saved without any line; it is stored as an empty array, not refused.
    click(find<QPushButton>("laboStockSave"));
    WAIT_EQ(snack(), QStringLiteral("Réquisition enregistrée."), 2000);
    const auto needs = all(Boxes::getRequisitions());
    ASSERT_EQ(needs.size(), 1);
    EXPECT_EQ(needs[0]->statut, "en_attente");
    EXPECT_EQ(needs[0]->itemsJson, "[]");
    settle();
    EXPECT_TRUE(find<QLabel>("laboStockSubtitle")->text().endsWith(" • En attente"));
    // Neither of the two saves put anything in the update queue.
    EXPECT_TRUE(updates().isEmpty());
}

} // namespace
