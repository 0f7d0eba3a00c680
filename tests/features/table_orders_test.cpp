/*
 * Drives the order notifier with public orders, tab updates and stored notifications, then checks
 * the tabs, sales, alerts and saved marks that result. An order goes in as JSON and becomes lines
 * in a tab of its table, or a sale once it is paid. Many tests send the same order again, because
 * a repeated delivery must not add its lines or its sale twice. The notifier keeps its marks
 * between calls, so the order of the calls within a test matters.
 */
#include "table_orders_fixture.h"

#include "features/restaurant/orders/table_order_navigation.h"
#include "platform/preferences.h"

#include <QCoreApplication>

namespace {

class TableOrders : public TableOrdersFixture
{
};

// Turns lines into "nom=qt" texts in their stored order. A missing key reads as empty, but a
// number under it would throw, so quantities must have been stored as text: the 1.5 of an order is
// compared as "1.5".
QStringList qtsOf(const Json &lines)
{
    QStringList out;
    for (const Json &line : lines)
        out << JsonText::toQString(line.value("nom", std::string())) + u'=' + JsonText::toQString(line.value("qt", std::string()));
    return out;
}

} // namespace

TEST_F(TableOrders, aDeliveryTwiceAddsItsLinesOnceCashIncluded)
{
    addTable(QStringLiteral("t5"), QStringLiteral("5"));
    for (const char *payment : {"wave", "cash"}) {
        SCOPED_TRACE(payment);
        // The second payment has to start from nothing: with the marks or the tab of the first run
        // still there, order 41 would already be known.
        notifier().clearForShopChange();
        // tabs() returns its own list, so removing records does not disturb the loop.
        for (const auto &t : tabs())
            ASSERT_TRUE(t->remove().ok());
        Json o = order(R"({"id":"41","table":"5","items":[{"nom":"Thiep","prix":"2500","quantity":2}]})");
        o["payment_method"] = payment;
        notifier().handleCommandePublic(o);
        // The repeats come 2 and then 11 seconds after the first delivery, so neither a quick nor
        // a late one may add the lines again.
        clock += 2000;
        notifier().handleCommandePublic(o);
        clock += 9000;
        notifier().handleCommandePublic(o);
        ASSERT_EQ(tabs().size(), 1);
        EXPECT_EQ(qtsOf(lines(tabs()[0])), QStringList{QStringLiteral("Thiep=2")});
        // With no tab open on the table, the order gets its own, named "cp_" plus the order's id.
        EXPECT_EQ(tabs()[0]->vtid, QStringLiteral("cp_41"));
        EXPECT_EQ(tabs()[0]->tabid, QStringLiteral("t5"));
        EXPECT_TRUE(notifier().syncedOrderIds().contains(QStringLiteral("41")));
    }
    // One alert per tab while it stays unseen: the sound played once per run.
    EXPECT_EQ(sounds->played, (QStringList{QStringLiteral("commande"), QStringLiteral("commande")}));
    // One and not two, because the second run cleared the mark of the first.
    EXPECT_EQ(notifier().unseenCount(), 1);
}

TEST_F(TableOrders, theStaffTabOfTheTableTakesThePublicTabAndTheOrder)
{
    // This table has no numero, yet the order's table "1" reaches it as the first one added.
    addTable(QStringLiteral("t3"));
    addTab(QStringLiteral("cp_7"), QStringLiteral("t3"), Json::parse(R"([{"pid":"p1","nom":"Bissap","prix":"500","qt":"1"}])"),
           QStringLiteral("client_public"));
    addTab(QStringLiteral("staff1"), QStringLiteral("t3"), Json::parse(R"([{"pid":"p2","nom":"Yassa","prix":"3000","qt":"1"}])"));
    addTab(QStringLiteral("empty"), QStringLiteral("t3"), Json::array());
    // The staff tab wins over the public one and takes its lines: Yassa stays first, then Bissap.
    // " bissap " matches that line despite spaces and case, so 1 + 2 gives 3, under the name
    // already stored. Eau is new and takes its quantity from "qty". The public and the empty tab
    // are gone afterwards.
    const auto vtid = notifier().syncCommandePublicToVentab(
        order(R"({"id":"7","table":"1","items":[{"nom":" bissap ","qt":"2","prix":"600"},{"nom":"Eau","qty":1.5}]})"));
    ASSERT_EQ(vtid, QStringLiteral("staff1"));
    ASSERT_EQ(tabs().size(), 1);
    EXPECT_EQ(qtsOf(lines(tabs()[0])),
              (QStringList{QStringLiteral("Yassa=1"), QStringLiteral("Bissap=3"), QStringLiteral("Eau=1.5")}));
    // The order's price replaces the 500 the line had before.
    EXPECT_EQ(lines(tabs()[0])[1]["prix"], "600");
    // The same order again: already in the staff tab, nothing is added.
    notifier().syncCommandePublicToVentab(
        order(R"({"id":"7","table":"1","items":[{"nom":" bissap ","qt":"2","prix":"600"},{"nom":"Eau","qty":1.5}]})"));
    EXPECT_EQ(qtsOf(lines(tabs()[0])),
              (QStringList{QStringLiteral("Yassa=1"), QStringLiteral("Bissap=3"), QStringLiteral("Eau=1.5")}));
}

TEST_F(TableOrders, theTableOfAnOrderAndItsItems)
{
    const quint32 key = addTable(QStringLiteral("tA"));
    addTable(QStringLiteral("tB"), QStringLiteral("Terrasse"));
    addProduct(QStringLiteral("p9"), QStringLiteral("Poulet DG"), QStringLiteral("4500"));
    // In a1 the table comes from "device" because "table" is "0", the items are JSON inside a
    // string, and the product's name gives the pid and the price. In a2 the table is found by its
    // numero and "2.0" becomes 2. A number without a table (a3) gives tabid "0", and no table at
    // all (a4) gives "flottant_cp". A quantity that is no number counts as 1. The last three have
    // no usable item, so they make no tab.
    const struct {
        const char *order;
        const char *tabid; // empty: no tab
        // pid|nom|prix|qt of the line. Without a matching product, the name stands in for the pid
        // and a missing price is 0.
        const char *firstLine;
    } cases[] = {
        {R"({"id":"a1","table":"0","device":"table:1","items":"[{\"nom\":\"poulet dg\"}]"})", "tA", "p9|poulet dg|4500|1"},
        {R"({"id":"a2","table":"Terrasse","items":[{"nom":"Eau","price":"300","qt":"2.0","image":"eau.png"}]})", "tB", "Eau|Eau|300|2"},
        {R"({"id":"a3","table":"99","items":[{"nom":"Eau"}]})", "0", "Eau|Eau|0|1"},
        {R"({"id":"a4","items":[{"nom":"Eau","quantity":"trois"}]})", "flottant_cp", "Eau|Eau|0|1"},
        {R"({"id":"a5","table":"1","items":[{"prix":"100"},{"nom":""}]})", "", ""},
        {R"({"id":"a6","table":"1","items":{"nom":"Eau"}})", "", ""},
        {R"({"id":"a7","table":"1","items":"pas une liste"})", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.order);
        const auto before = tabs().size();
        const auto vtid = notifier().syncCommandePublicToVentab(Json::parse(c.order));
        if (!*c.tabid) {
            EXPECT_FALSE(vtid);
            // An order without usable items must not leave an empty tab behind.
            EXPECT_EQ(tabs().size(), before);
            continue;
        }
        ASSERT_TRUE(vtid);
        const auto t = tab(*vtid);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->tabid, QString::fromUtf8(c.tabid));
        // The last line is the one this order added, even if the tab already had others.
        const Json first = lines(t).back();
        EXPECT_EQ(JsonText::toQString(first.value("pid", std::string())) + u'|' + JsonText::toQString(first.value("nom", std::string()))
                      + u'|' + JsonText::toQString(first.value("prix", std::string())) + u'|'
                      + JsonText::toQString(first.value("qt", std::string())),
                  QString::fromUtf8(c.firstLine));
    }
    // The log names the JSON type of the items: a5 did send an array, but one item has no name and
    // the other an empty one.
    EXPECT_TRUE(logged(QStringLiteral("⚠️ commandepublic #a5: aucun article (items=array)")));
    EXPECT_TRUE(logged(QStringLiteral("⚠️ commandepublic #a6: aucun article (items=object)")));
    // The first table has key 0, though orders reach it as table 1.
    EXPECT_EQ(key, 0u);
}

TEST_F(TableOrders, aMergeReopensTheClosedTabItLandsIn)
{
    addTable(QStringLiteral("t1"));
    // The vid "v-old" ties the tab to a sale, which is what makes it closed.
    addTab(QStringLiteral("cp_9"), QStringLiteral("t1"), Json::parse(R"([{"nom":"Eau","qt":"1"}])"), QStringLiteral("x"),
           QStringLiteral("v-old"));
    const auto vtid = notifier().syncCommandePublicToVentab(order(R"({"id":"9","table":"1","items":[{"nom":"Jus"}]})"));
    ASSERT_EQ(vtid, QStringLiteral("cp_9"));
    // Left in place, the old vid would keep the new dish in a tab that counts as closed.
    EXPECT_EQ(tab(QStringLiteral("cp_9"))->vid, QString());
    EXPECT_EQ(lines(tab(QStringLiteral("cp_9"))).size(), 2u);
}

// The staff tab starts with Yassa 1 and takes in the other guest's Autre. The unpaid order raises
// Yassa to 1 + 2 = 3 and adds Jus 1. Paying takes back just what the order brought: 3 - 2 leaves
// Yassa 1, Jus drops out, and Autre is untouched.
TEST_F(TableOrders, aPaidOrderBecomesItsSaleOnceAndKeepsOtherGuestsDishes)
{
    addTable(QStringLiteral("t2"), QStringLiteral("2"));
    addTab(QStringLiteral("staff"), QStringLiteral("t2"), Json::parse(R"([{"pid":"p1","nom":"Yassa","prix":"3000","qt":"1"}])"));
    addTab(QStringLiteral("cp_88"), QStringLiteral("t2"), Json::parse(R"([{"nom":"Autre","qt":"1"}])"), QStringLiteral("client_public"));
    // Order 12 was merged into the staff tab before it was paid online.
    const Json unpaid = order(R"({"id":"12","table":"2","items":[{"nom":"Yassa","qt":"2"},{"nom":"Jus","qt":1}]})");
    notifier().handleCommandePublic(unpaid);
    ASSERT_EQ(tabs().size(), 1);
    // A copy with the same id and items, since those decide what is taken off the table again.
    Json paid = unpaid;
    paid["status"] = "paid";
    paid["montant"] = "7000";
    paid["payment_method"] = "OM";
    const QString vid = notifier().syncCommandePublicToVente(paid);
    // The order names no sale, so the vid is built from its id. A fixed vid is what lets a second
    // delivery find the same sale.
    EXPECT_EQ(vid, QStringLiteral("cpvente_12"));
    const auto sales = Boxes::getVentes().value().values();
    ASSERT_EQ(sales.size(), 1);
    EXPECT_EQ(sales[0]->mode, QStringLiteral("Orange Money"));
    EXPECT_EQ(sales[0]->montant, QStringLiteral("7000"));
    EXPECT_EQ(sales[0]->recu, QStringLiteral("7000"));
    EXPECT_EQ(sales[0]->tableId, QStringLiteral("t2"));
    // One item for each line of the order, not for each unit: Yassa with quantity 2 is a single
    // item.
    EXPECT_EQ(Boxes::getItems().value().values().size(), 2);
    // The staff's own Yassa and the other guest's dish stay on the table.
    ASSERT_EQ(tabs().size(), 1);
    EXPECT_EQ(qtsOf(lines(tabs()[0])), (QStringList{QStringLiteral("Yassa=1"), QStringLiteral("Autre=1")}));
    // A second delivery writes nothing more.
    EXPECT_EQ(notifier().syncCommandePublicToVente(paid), QStringLiteral("cpvente_12"));
    EXPECT_EQ(Boxes::getItems().value().values().size(), 2);
    EXPECT_EQ(Boxes::getVentes().value().values().size(), 1);
    EXPECT_TRUE(notifier().handledOrderIds().contains(QStringLiteral("12")));
}

// The sale already stored (another device recorded it first): the order fills
// in what it gives and keeps the rest; only the order's own tabs close.
TEST_F(TableOrders, aPaidOrderWhoseSaleIsHereFillsItInAndClosesOnlyItsOwnTabs)
{
    addTable(QStringLiteral("t4"), QStringLiteral("4"));
    addTab(QStringLiteral("cp_30"), QStringLiteral("t4"), Json::parse(R"([{"nom":"Eau","qt":"1"}])"), QStringLiteral("client_public"));
    // Two tabs belong to order 30: "cp_30" through its id and "srv30" through the vtid it carries.
    // The staff tab is on the same table but holds nothing of the order, so it has to stay.
    addTab(QStringLiteral("srv30"), QStringLiteral("t4"), Json::parse(R"([{"nom":"Eau","qt":"1"}])"), QStringLiteral("client_public"));
    addTab(QStringLiteral("staff"), QStringLiteral("t4"), Json::parse(R"([{"pid":"p1","nom":"Yassa","qt":"1"}])"));
    auto stored = std::make_shared<AllVente>();
    stored->vid = QStringLiteral("cpvente_30");
    stored->date = QStringLiteral("2025-01-01 09:00:00");
    // These values differ from the order's, so each field below shows whether it was overwritten
    // or kept.
    stored->montant = QStringLiteral("100");
    stored->recu = QStringLiteral("100");
    stored->client = QStringLiteral("Awa");
    stored->mode = QStringLiteral("Espèce");
    stored->type = QStringLiteral("0");
    stored->auteur = QStringLiteral("tok-other");
    stored->cpar = QString();
    stored->mtc = QStringLiteral("0");
    stored->motif = QString();
    const auto storedAdded = Boxes::getVentes().value().add(stored);
    ASSERT_TRUE(storedAdded.ok()) << storedAdded.errorString().toStdString();

    const Json paid = order(R"({"id":"30","vtid":"srv30","table":"4","status":"paid","montant":"5000",
                                "payment_method":"wave","items":[{"nom":"Eau","prix":"5000","qt":"1"}]})");
    EXPECT_EQ(notifier().syncCommandePublicToVente(paid), QStringLiteral("cpvente_30"));
    const auto sales = Boxes::getVentes().value().values();
    ASSERT_EQ(sales.size(), 1);
    const AllVente &sale = *sales[0];
    EXPECT_EQ(sale.montant, QStringLiteral("5000"));
    EXPECT_EQ(sale.recu, QStringLiteral("5000")) << "what was received is the amount when the order does not say";
    EXPECT_EQ(sale.mode, QStringLiteral("Wave"));
    EXPECT_EQ(sale.type, QStringLiteral("1"));
    EXPECT_EQ(sale.auteur, QStringLiteral("client_public"));
    EXPECT_EQ(sale.tableId, QStringLiteral("t4"));
    EXPECT_EQ(sale.client, QStringLiteral("Awa")) << "not in the order: kept";
    EXPECT_EQ(sale.date, QStringLiteral("2025-01-01 09:00:00")) << "not in the order: kept";
    // The sale was stored without items, so the order has to bring them even though the sale
    // itself is not new.
    const auto items = Boxes::getItems().value().values();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0]->vid, QStringLiteral("cpvente_30"));
    EXPECT_EQ(items[0]->prix, QStringLiteral("5000"));
    ASSERT_EQ(tabs().size(), 1);
    EXPECT_EQ(tabs()[0]->vtid, QStringLiteral("staff"));
    EXPECT_EQ(qtsOf(lines(tabs()[0])), QStringList{QStringLiteral("Yassa=1")});
    EXPECT_TRUE(notifier().handledOrderIds().contains(QStringLiteral("30")));
    EXPECT_TRUE(notifier().syncedOrderIds().contains(QStringLiteral("30")));
    EXPECT_TRUE(logged(QStringLiteral("✅ commandepublic payée → vente cpvente_30 (reçu)")));
}

TEST_F(TableOrders, paidRules)
{
    // Cash is not paid even with the status "paid", and "paye" counts as true but not as the text
    // "true". Otherwise the amount received must reach the amount due: 5000 of 5000 is enough,
    // 4999 is not. An amount due of 0 is never reached this way, even with 5 received.
    const struct {
        const char *order;
        bool paid;
    } cases[] = {
        {R"({"payment_method":"Espèce","status":"paid"})", false}, {R"({"paye":"true"})", false},
        {R"({"paye":true})", true},                               {R"({"montant":"5000","recu":"5000"})", true},
        // Amounts read as every amount: "5000.0" is 5000 (it once read as 0).
        {R"({"montant":"5000.0","recu":"6000"})", true},          {R"({"montant":"5000","recu":"4999.0"})", false},
        {R"({"montant":"0","recu":"5"})", false},
        {R"({"montant":"100","montant_recu":"100"})", true},      {R"({"is_paid":1})", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TableOrdersNotifier::isCommandePublicPaid(Json::parse(c.order)), c.paid) << c.order;
    // A payment method without a name of its own is kept as sent, only trimmed.
    EXPECT_EQ(TableOrdersNotifier::modeFromPayment(order(R"({"payment_method":" Mobile "})")), QStringLiteral("Mobile"));
    // The vid inside "vente" comes before the one beside it.
    EXPECT_EQ(TableOrdersNotifier::saleVidFromOrder(order(R"({"vente":{"vid":" v1 "},"vid":"v2"})")), QStringLiteral("v1"));
    // A blank vid counts as none, and "sale_id" is not taken in its place.
    EXPECT_EQ(TableOrdersNotifier::saleVidFromOrder(order(R"({"vid":" ","sale_id":"s"})")), QString());
}

TEST_F(TableOrders, aHandledPaidOrderWritesNoSale)
{
    // Seeing the tab "cp_42" also marks order 42 as handled, because the id is read from the vtid.
    // The paid order that follows is then passed over.
    notifier().markVtidSeen(QStringLiteral("cp_42"));
    EXPECT_TRUE(notifier().handledOrderIds().contains(QStringLiteral("42")));
    notifier().handleCommandePublic(order(R"({"id":"42","status":"paid","items":[{"nom":"Eau"}]})"));
    EXPECT_TRUE(Boxes::getVentes().value().values().isEmpty());
}

TEST_F(TableOrders, theAlertOfACustomerTab)
{
    addTable(QStringLiteral("t1"), std::nullopt);
    // The arguments are author, lines, tabid, vid and vtid. This author is the token of the
    // signed-in user, so the staff's own tab raises no alert.
    notifier().handleVentabUpdate(QStringLiteral("tok-staff"), R"([{"nom":"Eau"}])", QStringLiteral("t1"), {}, QStringLiteral("s1"));
    EXPECT_EQ(notifier().unseenCount(), 0);
    // An empty author is taken as a customer. The title says "Table 1" although the table has no
    // numero.
    notifier().handleVentabUpdate(QString(), R"([{"nom":"Eau"}])", QStringLiteral("t1"), {}, QStringLiteral("c1"));
    EXPECT_EQ(notifier().unseenCount(), 1);
    EXPECT_EQ(desktop->titles, QStringList{QStringLiteral("Nouvelle commande — Table 1")});
    clock += 3000;
    // A changed tab that is still unseen makes no second sound, neither 3 nor 11 seconds after the
    // first.
    notifier().handleVentabUpdate(QString(), R"([{"nom":"Eau"},{"nom":"Jus"}])", QStringLiteral("t1"), {}, QStringLiteral("c1"));
    clock += 8000;
    notifier().handleVentabUpdate(QString(), R"([{"nom":"Eau"},{"nom":"Jus"}])", QStringLiteral("t1"), {}, QStringLiteral("c1"));
    EXPECT_EQ(sounds->played.size(), 1);
    // The update now carries a vid, so the tab is closed and no longer waits to be seen.
    notifier().handleVentabUpdate(QString(), QString(), QStringLiteral("t1"), QStringLiteral("v1"), QStringLiteral("c1"));
    EXPECT_EQ(notifier().unseenCount(), 0);
    EXPECT_EQ(TableOrdersNotifier::tableLabel(QStringLiteral("0")), QStringLiteral("en ligne"));
    EXPECT_EQ(TableOrdersNotifier::tableLabel(QStringLiteral("flottant_cp")), QStringLiteral("table flottante"));
    // A tabid that matches no table is shown as it is.
    EXPECT_EQ(TableOrdersNotifier::tableLabel(QStringLiteral("zz")), QStringLiteral("Table zz"));
    // The entries are only counted, so they need not be objects. Text that does not parse gets a
    // general message instead of an error.
    EXPECT_EQ(TableOrdersNotifier::itemsSummary(QStringLiteral("[1,2,3]")), QStringLiteral("3 articles"));
    EXPECT_EQ(TableOrdersNotifier::itemsSummary(QStringLiteral("pas du json")), QStringLiteral("Nouvelle commande reçue"));
}

TEST_F(TableOrders, marksSurviveARestartAndTheCapKeepsTheNewest)
{
    addTab(QStringLiteral("cp_1"), QStringLiteral("t1"), Json::parse(R"([{"nom":"Eau"}])"), QStringLiteral("client_public"));
    addTab(QStringLiteral("cp_2"), QStringLiteral("t1"), Json::parse(R"([{"nom":"Eau"}])"), QStringLiteral("client_public"),
           QStringLiteral("v9"));
    Json synced = Json::array();
    // One id more than the cap of 500, to tell loading from adding.
    for (int i = 0; i < 501; ++i)
        synced.push_back(std::to_string(i));
    prefs().setString(QStringLiteral("synced_commandepublic_order_ids"), JsonText::dumpText(synced));
    prefs().setString(QStringLiteral("unseen_table_order_vtids"), QStringLiteral(R"(["cp_2","cp_1",null," "])"));
    notifier().loadFromPrefs();
    // The closed "cp_2", the null and the blank entry are dropped while loading; only the open tab
    // is left.
    EXPECT_EQ(notifier().unseenVtids(), QStringList{QStringLiteral("cp_1")});
    EXPECT_EQ(notifier().firstUnseenPublicOrderVtid(), QStringLiteral("cp_1"));
    // Loading does not cut the list; the cap is applied when an id is added.
    EXPECT_EQ(notifier().syncedOrderIds().size(), 501);
    notifier().syncCommandePublicToVentab(order(R"({"id":"new","items":[{"nom":"Eau"}]})"));
    // 501 ids and the new one make 502, so the two oldest, "0" and "1", go and "2" comes first.
    EXPECT_EQ(notifier().syncedOrderIds().size(), 500);
    EXPECT_EQ(notifier().syncedOrderIds().last(), QStringLiteral("new"));
    EXPECT_EQ(notifier().syncedOrderIds().first(), QStringLiteral("2"));
    // The tabid is trimmed before it is compared, and the closed tab is removed along with the
    // open one. The tab of order "new" stays, as that order named no table.
    const QList<RemovedVentab> removed = notifier().removeVentabsForTabid(QStringLiteral(" t1 "));
    ASSERT_EQ(removed.size(), 2);
    EXPECT_EQ(removed[0].vtid, QStringLiteral("cp_1"));
    EXPECT_TRUE(notifier().handledOrderIds().contains(QStringLiteral("2")));
    EXPECT_EQ(notifier().unseenCount(), 0);
    // The writes are made once the event loop turns.
    QCoreApplication::processEvents();
    EXPECT_EQ(prefs().getString(QStringLiteral("unseen_table_order_vtids")), QStringLiteral("[]"));
    // The quotes are part of the search, so an id such as "12" would not pass for "2".
    EXPECT_TRUE(prefs().getString(QStringLiteral("handled_commandepublic_order_ids"))->contains(QStringLiteral("\"2\"")));
    EXPECT_TRUE(prefs().getString(QStringLiteral("synced_commandepublic_order_ids"))->contains(QStringLiteral("\"new\"")));
    notifier().clearForShopChange();
    EXPECT_FALSE(prefs().contains(QStringLiteral("synced_commandepublic_order_ids")));
    EXPECT_FALSE(notifier().replayDone());
}

TEST_F(TableOrders, theReplayLooksAtTheNewestEightyNotifications)
{
    // The box gets more notifications than one replay looks at, so the test can tell which ones
    // are left out.
    auto box = Boxes::getNotifications().value();
    for (int i = 0; i < 100; ++i) {
        const QString payload = QStringLiteral(R"({"table":"%1","auteur":"client_x","data":{"id":"r%2","items":[{"nom":"Eau"}]}})")
                                    .arg(i == 99 ? QStringLiteral("COMMANDEPUBLIC") : QStringLiteral("commandepublic"))
                                    .arg(i);
        // The minute is i / 2 in two digits and i % 2 is added at the end, so the dates rise with
        // i when compared as text: 98 ends in "49:000" and 99 in "49:001".
        auto record = std::make_shared<AllNotification>(QString::number(i), QStringLiteral("t"), QStringLiteral("m"),
                                                        QStringLiteral("2025-01-01T10:%1:00").arg(i / 2, 2, 10, QLatin1Char('0')) + QString::number(i % 2),
                                                        QStringLiteral("commandepublic"), payload, false);
        ASSERT_TRUE(box.add(record).ok());
    }
    notifier().replayPendingCommandesFromNotifications();
    // The newest 80 are 20 to 99, so r99 is in and r19 is out. None of the orders names a table,
    // and such orders are not merged, so each has its own tab. The table name of r99 is in
    // capitals and still matches.
    EXPECT_EQ(tabs().size(), 80);
    EXPECT_TRUE(tab(QStringLiteral("cp_r99")));
    EXPECT_FALSE(tab(QStringLiteral("cp_r19")));
    EXPECT_EQ(tab(QStringLiteral("cp_r50"))->auteur, QStringLiteral("client_x"));
    EXPECT_TRUE(logged(QStringLiteral("✅ Replay notifications: 80 commande(s) → ventab")));
    // A second replay neither repeats the 80 nor goes on to the 20 older ones.
    notifier().replayPendingCommandesFromNotifications();
    EXPECT_EQ(tabs().size(), 80);
}

TEST_F(TableOrders, tabScores)
{
    // This makes "cp_5" unseen, which has to happen before the scoring because the score asks the
    // notifier.
    notifier().handleVentabUpdate(QString(), R"([{"nom":"x"}])", QStringLiteral("t1"), {}, QStringLiteral("cp_5"));
    AllVentab unseenPublic;
    unseenPublic.vtid = QStringLiteral("cp_5");
    unseenPublic.selecteds = QStringLiteral(R"([{"prix":"2500","qt":"2"},{"prix":"1000","qt":"1.0"}])");
    unseenPublic.vid = QString();
    // The tab's total is 2500 × 2 + 1000 × 1 = 6000. Being unseen and public puts it far ahead of
    // the staff tab below.
    EXPECT_EQ(TableOrderNavigation::ventabOpenScore(unseenPublic, notifier()), 15080);
    AllVentab staff;
    staff.vtid = QStringLiteral("s");
    staff.selecteds = QStringLiteral(R"([{"prix":"1500.0","qt":"1"}])");
    // "1500.0" reads as 1500 as every amount does, so the tab's total counts.
    EXPECT_EQ(TableOrderNavigation::ventabOpenScore(staff, notifier()), 25);
    staff.vid = QStringLiteral("v");
    // With a vid the tab is closed, and -1 ranks it below the open tabs whatever its total is.
    EXPECT_EQ(TableOrderNavigation::ventabOpenScore(staff, notifier()), -1);
}
