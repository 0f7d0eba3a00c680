/*
 * Public table orders are pushed through the socket fixture, and the tests check what they leave
 * in the boxes and which page then opens. An unpaid order ends as a tab on its table, a paid one
 * as a sale with its line. The table stored by the fixture links the number a client sends to the
 * table's own id. The navigation tests then open the result on a Navigator and wait for the
 * callback, which reports whether something was opened once that page is popped.
 */
#include "socket_fixture.h"

#include "crm/achat/achat.h"
#include "features/restaurant/orders/table_order_navigation.h"
#include "models/organisation_records.h"
#include "models/product_record.h"
#include "models/table_records.h"
#include "platform/json.h"
#include "services/restaurant/table_orders_notifier.h"

#include <QList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include "vente/ventab/vente_tab.h"
#include "models/boxes.h"
#include "ui/navigator.h"

#include <QTest>

namespace {

class TableOrdersSocket : public SocketFixture
{
protected:
    void SetUp() override
    {
        SocketFixture::SetUp();
        // A fatal assertion in the base set-up only returns from that function, so without this
        // check the lines below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        prefs().setString(QStringLiteral("typebise"), QStringLiteral("5"));
        // The notifier is one instance shared by all tests in the process; clearing it here and in
        // TearDown keeps one test's unseen orders out of the next one's counts.
        TableOrdersNotifier::instance().clearForShopChange();
        auto table = std::make_shared<AllTabale>();
        // The id and the number differ on purpose: an order for table "5" matches numero, and its
        // tab must carry 1733000000005.
        table->tabid = QStringLiteral("1733000000005");
        table->nbc = QStringLiteral("4");
        table->numero = QStringLiteral("5");
        table->date = QStringLiteral("2025-01-01 10:00:00.000");
        table->auteur = QStringLiteral("tok-secret");
        ASSERT_TRUE(Boxes::getTabales().value().add(table).ok());
    }
    void TearDown() override
    {
        TableOrdersNotifier::instance().clearForShopChange();
        SocketFixture::TearDown();
    }
    static Json publicOrder(const char *order)
    {
        Json message = Json::object();
        message["table"] = "commandepublic";
        message["action"] = "create";
        message["auteur"] = "client_web";
        // The order goes in as a nested JSON object, not as text.
        message["data"] = Json::parse(order);
        return message;
    }
};

} // namespace

TEST_F(TableOrdersSocket, anOrderDeliveredThreeTimesLandsOnceAndOpensFromTheTablesCard)
{
    connectSocket();
    const Json message = publicOrder(R"({"id":"501","table":"5","items":[{"nom":"Thiéboudienne","prix":"3000","quantity":2}]})");
    for (int i = 0; i < 3; ++i)
        serverEmit(QStringLiteral("commandepublic"), message);
    WAIT_FOR(!Boxes::getVentabs().value().values().isEmpty(), 5000);
    // The two copies come right behind the first: still one tab after them.
    EXPECT_STAYS(Boxes::getVentabs().value().values().size() == 1, 300);
    const auto tabs = Boxes::getVentabs().value().values();
    ASSERT_EQ(tabs.size(), 1);
    // The tab's id is derived from the order's, 501 giving cp_501, so a repeated delivery maps to
    // the same tab.
    EXPECT_EQ(tabs[0]->vtid, QStringLiteral("cp_501"));
    EXPECT_EQ(tabs[0]->tabid, QStringLiteral("1733000000005"));
    EXPECT_EQ(tabs[0]->auteur, QStringLiteral("client_web"));
    const Json lines = Json::parse(tabs[0]->selecteds->toStdString());
    ASSERT_EQ(lines.size(), 1u);
    // The order sent the number 2 under "quantity"; the stored line holds the text "2" under "qt".
    EXPECT_EQ(lines[0]["qt"], "2");
    EXPECT_EQ(sounds->played, QStringList{QStringLiteral("commande")});
    EXPECT_EQ(TableOrdersNotifier::instance().unseenCount(), 1);

    Navigator navigator;
    navigator.resize(900, 700);
    // A page underneath is needed so that the later pop has somewhere to return to.
    navigator.push(new QWidget);
    navigator.show();
    std::optional<bool> answer;
    TableOrderNavigation::openFromTablesCard(&navigator, std::nullopt, [&](bool opened) { answer = opened; });
    WAIT_FOR(qobject_cast<VenteTab *>(navigator.currentPage()) != nullptr, 3000);
    EXPECT_EQ(navigator.currentPage()->objectName(), QStringLiteral("ventab_cp_501"));
    EXPECT_EQ(TableOrdersNotifier::instance().unseenCount(), 0);
    // This tests the optional itself, not the bool inside: no answer may come while the tab is
    // still open.
    EXPECT_FALSE(answer);
    navigator.pop();
    WAIT_FOR(answer.has_value(), 3000);
    EXPECT_TRUE(*answer);
}

TEST_F(TableOrdersSocket, aPaidOrderBecomesItsSaleAndOpensItsReceipt)
{
    connectSocket();
    serverEmit(QStringLiteral("commandepublic"),
               publicOrder(R"({"id":"77","table":"5","status":"paid","montant":"6000","payment_method":"wave",
                               "items":[{"nom":"Yassa","prix":"3000","qt":"2"}]})"));
    WAIT_FOR(!Boxes::getVentes().value().values().isEmpty(), 5000);
    const auto sale = Boxes::getVentes().value().values()[0];
    EXPECT_EQ(sale->vid, QStringLiteral("cpvente_77"));
    EXPECT_EQ(sale->mode, QStringLiteral("Wave"));
    EXPECT_EQ(Boxes::getItems().value().values().size(), 1);

    Navigator navigator;
    navigator.resize(900, 700);
    navigator.push(new QWidget);
    navigator.show();
    std::optional<bool> answer;
    const Json order = Json::parse(R"({"id":"77","status":"paid","table":"5"})");
    TableOrderNavigation::openFromNotification(&navigator, true, order, QStringLiteral("77"), std::nullopt, QStringLiteral("5"),
                                               QStringLiteral("cp_77"), [&](bool opened) { answer = opened; });
    WAIT_FOR(qobject_cast<Achat *>(navigator.currentPage()) != nullptr, 3000);
    // Still one sale: opening the receipt from the notification must reuse cpvente_77, not record
    // the order again.
    EXPECT_EQ(Boxes::getVentes().value().values().size(), 1);
    navigator.pop();
    WAIT_FOR(answer.has_value(), 3000);
    EXPECT_TRUE(*answer);
}

TEST_F(TableOrdersSocket, tablesCardWithNothingOpenAnswersFalse)
{
    Navigator navigator;
    navigator.push(new QWidget);
    std::optional<bool> answer;
    TableOrderNavigation::openFromTablesCard(&navigator, std::nullopt, [&](bool opened) { answer = opened; });
    // No wait here: with nothing to open, the callback must run before the call returns.
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(*answer);
    EXPECT_EQ(navigator.depth(), 1);
}
