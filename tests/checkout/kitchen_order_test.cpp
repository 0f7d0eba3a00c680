/*
 * Exercises the kitchen orders sent from a cart: how a stored order is matched with the cart,
 * which order of a point of sale is picked, what a send leaves behind, and what the user is told
 * when no point of sale is set. A successful send() stores the order in its box, queues a change
 * in the updates box and emits an event on the installed KitchenSocket, so the tests read all
 * three. The tab id ties later sends to the first order; tests that send therefore remove their
 * socket and forget their tabs at the end. One further test covers which register is the user's
 * open one.
 */
#include "checkout_fixture.h"

#include "services/sale/caisse_helper.h"
#include "support/test_store.h"
#include "vente/checkout/kitchen_order.h"
#include "vente/checkout/kitchen_socket.h"

#include "common/session/feature_switches.h"
#include "common/session/session.h"
#include "platform/preferences.h"
#include "support/snack_text.h"
#include "ui/snack_bar.h"

#include <QPushButton>
#include <QTest>

namespace {

// Builds each event with the inherited payload() and keeps it instead of sending it, so the tests
// read the fields a socket would carry. Instances live on a test's stack: setInstance(nullptr) has
// to come before the test ends, or the installed pointer would outlive its object.
class RecordingSocket : public KitchenSocket
{
public:
    void emitCommandeCuisine(const QString &date, const Json &items, const QStringList &labs, const QString &montant,
                             const QString &pdv, const QString &shopId, const QString &vid,
                             const std::optional<QString> &tableId) override
    {
        events.push_back(payload(date, items, labs, montant, pdv, shopId, vid, tableId));
    }
    Json events = Json::array();
};

// Writes straight to the box without send(), so a test picks the id, date and status itself. The
// check is an EXPECT because ASSERT cannot be used in a function that returns a value.
std::shared_ptr<CommandeCuisine> order(const QString &ccid, const QString &pdv, const QString &date, const Json &items,
                                       const QString &statut = "en_attente", const std::optional<QString> &table = {})
{
    auto o = std::make_shared<CommandeCuisine>();
    o->ccid = ccid;
    o->pointDeVenteId = pdv;
    o->date = date;
    o->montant = "0";
    o->auteur = "tok";
    o->statut = statut;
    o->itemsJson = JsonText::toQString(items.dump());
    o->tableId = table;
    EXPECT_TRUE(Boxes::getCommandesCuisine().value().add(o).ok());
    return o;
}

// `pdvs` may name several points of sale in one text, separated by commas, as in "pdv-1, pdv-2".
void addLabo(const QString &lid, const QString &pdvs)
{
    auto l = std::make_shared<Laboratoire>();
    l->lid = lid;
    l->name = lid;
    l->date = "1700000000000";
    l->pointDeVenteId = pdvs;
    const auto added = Boxes::getLaboratoires().value().add(l);
    ASSERT_TRUE(added.ok()) << added.errorString().toStdString();
}

} // namespace

using Kitchen = CheckoutFixture;

TEST_F(Kitchen, itemsEqualTheCartByIdAndQuantityText)
{
    // An order's pid is matched with the number given first to line(): "3" is the first line here,
    // not "p3".
    const Json cart = Json::array({line(3, "p3", "Thiéboudienne", "2500", "1"), line(4, "p4", "Bissap", "500", "2")});
    struct Case {
        const char *name;
        Json items;
        bool equal;
    };
    // Quantities are compared as text, so "1.0" differs from "1". For a repeated pid the last
    // entry counts: 3 comes with "5" and then "1", and the cart has "1", so the order matches.
    // "key" and "quant" are read like "pid" and "qt".
    const Case cases[] = {
        {"same", Json::array({{{"pid", "3"}, {"qt", "1"}}, {{"pid", "4"}, {"qt", "2"}}}), true},
        {"quantity as 1.0", Json::array({{{"pid", "3"}, {"qt", "1.0"}}, {{"pid", "4"}, {"qt", "2"}}}), false},
        {"one missing", Json::array({{{"pid", "3"}, {"qt", "1"}}}), false},
        {"later duplicate wins", Json::array({{{"pid", "3"}, {"qt", "5"}}, {{"pid", "4"}, {"qt", "2"}}, {{"pid", "3"}, {"qt", "1"}}}), true},
        {"key and quant", Json::array({{{"key", "3"}, {"quant", "1"}}, {{"key", "4"}, {"quant", "2"}}}), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CommandeCuisine o;
        o.itemsJson = JsonText::toQString(c.items.dump());
        EXPECT_EQ(KitchenOrders::matchesForItems(o, cart), c.equal);
    }
    CommandeCuisine broken;
    // Text that is not valid JSON has to give "no match", not an exception.
    broken.itemsJson = QStringLiteral("[{");
    EXPECT_FALSE(KitchenOrders::matchesForItems(broken, cart));
    // The id and quantity agree with the order's single entry, yet the cart has two lines for it,
    // so the answer must be no.
    const Json twice = Json::array({line(3, "p3", "A", "1", "1"), line(3, "p3", "A", "1", "1")});
    CommandeCuisine one;
    one.itemsJson = QStringLiteral(R"([{"pid":"3","qt":"1"}])");
    EXPECT_FALSE(KitchenOrders::matchesForItems(one, twice)) << "two lines with one key never match";
}

TEST_F(Kitchen, newestOrderOfThePointOfSaleAndFinishedOnes)
{
    const Json items = Json::array({{{"pid", "3"}, {"qt", "1"}}});
    // At pdv-1 the latest date is c3's, but that one belongs to table T4, so c2 is the newest that
    // counts. c4 is later still, at another point of sale.
    order("c1", "pdv-1", "1700000000001", items);
    order("c2", "pdv-1", "1700000000003", items, "preparation_terminee");
    order("c3", "pdv-1", "1700000000009", items, "en_attente", QStringLiteral("T4"));
    order("c4", "pdv-2", "1700000000010", items);
    ASSERT_TRUE(KitchenOrders::findExisting(QStringLiteral("pdv-1")));
    EXPECT_EQ(KitchenOrders::findExisting(QStringLiteral("pdv-1"))->ccid, QStringLiteral("c2"));
    EXPECT_FALSE(KitchenOrders::findExisting(std::nullopt));
    const Json cart = Json::array({line(3, "p3", "A", "100", "1")});
    // One finished order with the cart's items is enough: c2 at pdv-1. At pdv-2 there is only c4,
    // still waiting.
    EXPECT_TRUE(KitchenOrders::hasTermineeByStatut(cart, QStringLiteral("pdv-1")));
    EXPECT_FALSE(KitchenOrders::hasTermineeByStatut(cart, QStringLiteral("pdv-2")));
    // c1 itself is still waiting; the yes can only come from c2, the one finished order stored. A
    // table order's id, or no id, gives no.
    EXPECT_TRUE(KitchenOrders::isTermineeForItems(cart, QStringLiteral("c1"), QStringLiteral("pdv-1")));
    EXPECT_FALSE(KitchenOrders::isTermineeForItems(cart, QStringLiteral("c3"), QStringLiteral("pdv-1"))) << "table order";
    EXPECT_FALSE(KitchenOrders::isTermineeForItems(cart, std::nullopt, QStringLiteral("pdv-1")));
}

TEST_F(Kitchen, sendWritesQueuesAnnouncesAndUpdatesItsOwnOrder)
{
    RecordingSocket socket;
    KitchenSocket::setInstance(&socket);
    // Taken as a baseline, so the later check is on the increase and not on where the counter
    // started.
    const int receivedBefore = socket.commandeCuisineReceived();
    // lab-a serves another point of sale and must be missing from the event; lab-b lists pdv-1
    // among its two.
    addLabo("lab-a", "pdv-9");
    addLabo("lab-b", "pdv-1, pdv-2");
    Json cart = Json::array({line(3, "p3", "Yassa", "2500", "1"), line(4, "p4", "Bissap", "500", "2")});

    EXPECT_EQ(KitchenOrders::buttonFor(cart, cart, "tab-1", QStringLiteral("pdv-1")), KitchenOrders::Button::Passer);
    // The refusal comes back as a status and a message and writes nothing, so the same cart and
    // tab can be sent again below.
    KitchenOrders::Sent sent = KitchenOrders::send(cart, 3500, "tab-1", std::nullopt);
    EXPECT_EQ(sent.status, KitchenOrders::Sent::Status::NoPointDeVente);
    EXPECT_EQ(sent.message, QStringLiteral("Point de vente non configuré"));
    EXPECT_EQ(Boxes::getCommandesCuisine().value().length(), 0);

    sent = KitchenOrders::send(cart, 3500, "tab-1", QStringLiteral("pdv-1"));
    ASSERT_EQ(sent.status, KitchenOrders::Sent::Status::Sent);
    EXPECT_EQ(sent.message, QStringLiteral("Commande cuisine envoyée. Vous pouvez continuer à ajouter des articles."));
    auto orders = Boxes::getCommandesCuisine().value().values();
    ASSERT_EQ(orders.size(), 1);
    EXPECT_EQ(orders[0]->montant, QStringLiteral("3500"));
    EXPECT_EQ(orders[0]->statut, QStringLiteral("en_attente"));
    // The whole text is compared, so the order of the keys counts too.
    EXPECT_EQ(orders[0]->itemsJson,
              QStringLiteral(R"([{"nom":"Yassa","qt":"1","prix":"2500","pid":"3"},{"nom":"Bissap","qt":"2","prix":"500","pid":"4"}])"));
    // The stored order now equals the cart: there is nothing to send, and the button goes.
    EXPECT_EQ(KitchenOrders::buttonFor(cart, cart, "tab-1", QStringLiteral("pdv-1")), KitchenOrders::Button::Hidden);
    ASSERT_EQ(socket.events.size(), 1u);
    EXPECT_EQ(socket.events[0]["laboratoireIds"], Json::array({"lab-b"}));
    EXPECT_EQ(socket.events[0]["vid"], JsonText::toStd(*orders[0]->ccid));
    EXPECT_FALSE(socket.events[0].contains("tableId"));
    EXPECT_EQ(socket.commandeCuisineReceived(), receivedBefore + 1);

    std::shared_ptr<AllUpdate> change;
    // The box may hold changes of other tables, so this one is picked out by its table name.
    for (const auto &u : Boxes::getUpdates().value().values())
        if (u->table == QStringLiteral("commande_cuisine"))
            change = u;
    ASSERT_TRUE(change);
    EXPECT_EQ(change->action, QStringLiteral("create"));
    // Without a table the two messages differ: the queued row carries table_id as null, while the
    // socket event above has no tableId at all.
    EXPECT_EQ(change->dataJson()[0]["table_id"], nullptr);
    EXPECT_EQ(change->dataJson()[0]["items"].size(), 2u);

    // The cart changes: the same order is brought up to date.
    cart[1]["qt"] = "3";
    EXPECT_EQ(KitchenOrders::buttonFor(cart, cart, "tab-1", QStringLiteral("pdv-1")), KitchenOrders::Button::MettreAJour);
    // 2500 + 3 × 500 = 4000, up from 3500 with two Bissap; the total is worked out by the caller
    // and passed in.
    sent = KitchenOrders::send(cart, 4000, "tab-1", QStringLiteral("pdv-1"));
    ASSERT_EQ(sent.status, KitchenOrders::Sent::Status::Sent);
    EXPECT_TRUE(sent.updated);
    orders = Boxes::getCommandesCuisine().value().values();
    ASSERT_EQ(orders.size(), 1) << "no second order";
    EXPECT_EQ(orders[0]->montant, QStringLiteral("4000"));
    EXPECT_EQ(socket.events.size(), 2u);
    // The same vid in both events tells the kitchen's side that this is the first order again, not
    // another one.
    EXPECT_EQ(socket.events[1]["vid"], socket.events[0]["vid"]);
    // Only "update" changes are counted, so the "create" of the first send does not add to the
    // total.
    int updates = 0;
    for (const auto &u : Boxes::getUpdates().value().values())
        if (u->table == QStringLiteral("commande_cuisine") && u->action == QStringLiteral("update"))
            ++updates;
    EXPECT_EQ(updates, 1);

    // Another tab that sent nothing yet: its own order is a new one.
    const Json other = Json::array({line(5, "p5", "Café", "300", "1")});
    // The button looks at the point of sale, which already has an order with other items, while
    // send() goes by the tab: tab-2 has none of its own, so a second order is made.
    EXPECT_EQ(KitchenOrders::buttonFor(other, other, "tab-2", QStringLiteral("pdv-1")), KitchenOrders::Button::MettreAJour);
    sent = KitchenOrders::send(other, 300, "tab-2", QStringLiteral("pdv-1"));
    EXPECT_FALSE(sent.updated);
    EXPECT_EQ(Boxes::getCommandesCuisine().value().length(), 2);
    KitchenSocket::setInstance(nullptr);
    KitchenOrders::forgetTab("tab-1");
    KitchenOrders::forgetTab("tab-2");
}

// An order whose change cannot be queued would never reach the server, nor
// the other devices: it is not kept, nothing is announced, and the counter is
// told.
TEST_F(Kitchen, anOrderThatCannotBeQueuedIsNotKept)
{
    RecordingSocket socket;
    KitchenSocket::setInstance(&socket);
    const Json cart = Json::array({line(3, "p3", "Yassa", "2500", "1")});
    // From here on a write to the updates box fails, which stops the send at the point where its
    // change is queued.
    TestStore::failWritesOf(QStringLiteral("updates"));
    const KitchenOrders::Sent sent = KitchenOrders::send(cart, 2500, "tab-9", QStringLiteral("pdv-1"));
    EXPECT_EQ(sent.status, KitchenOrders::Sent::Status::Failed);
    EXPECT_TRUE(sent.message.startsWith(QStringLiteral("Erreur: "))) << sent.message.toStdString();
    // No trace may remain: no order in the box, no event, and a button that offers a first order
    // again, so the tab is not tied to an order that was dropped.
    EXPECT_EQ(Boxes::getCommandesCuisine().value().length(), 0);
    EXPECT_TRUE(socket.events.empty());
    EXPECT_EQ(KitchenOrders::buttonFor(cart, cart, "tab-9", QStringLiteral("pdv-1")), KitchenOrders::Button::Passer);
    KitchenSocket::setInstance(nullptr);
    KitchenOrders::forgetTab("tab-9");
}

TEST_F(Kitchen, theUpdatesPushReachesTheStandIn)
{
    // The service has to be reachable before the send, as no flush is called here: the push must
    // start by itself, hence the wait below.
    online();
    RecordingSocket socket;
    KitchenSocket::setInstance(&socket);
    const Json cart = Json::array({line(3, "p3", "Yassa", "2500", "1")});
    ASSERT_EQ(KitchenOrders::send(cart, 2500, "tab-9", QStringLiteral("pdv-1")).status, KitchenOrders::Sent::Status::Sent);
    QTRY_VERIFY_WITH_TIMEOUT(requestsFor("updates").size() >= 1, 5000);
    const Json pushed = requestsFor("updates")[0]["fields"]["data"];
    // The request carries a list of changes, so the order's may stand anywhere among them.
    bool found = false;
    for (const Json &c : pushed)
        found = found || c.value("table", std::string()) == "commande_cuisine";
    EXPECT_TRUE(found) << pushed.dump();
    KitchenSocket::setInstance(nullptr);
    KitchenOrders::forgetTab("tab-9");
}

TEST_F(Kitchen, openRegisterOfTheUser)
{
    auto add = [](const QString &cid, const QString &auteur, const QString &etat, const QString &comment,
                  const std::optional<QString> &pdv) {
        auto c = std::make_shared<AllCaisse>();
        c->cid = cid;
        c->auteur = auteur;
        c->etat = etat;
        c->commentaire = comment;
        c->datec = "2025-01-01";
        // The list holds pointers, so each field of the record is set in place; a list of the
        // fields themselves would only change copies.
        for (auto *f : {&c->cash, &c->om, &c->wave, &c->paypal, &c->carte, &c->credit, &c->depense, &c->fond, &c->vcid})
            *f = "0";
        c->pointDeVenteId = pdv;
        ASSERT_TRUE(Boxes::getCaisses().value().add(c).ok());
    };
    // None of these counts as the user's open register: c-closed is followed by a record of the
    // same id with state "0", the comment of c-cloture contains "CLÔTURE", and c-other has another
    // author.
    add("c-closed", "tok-secret", "1", "", QStringLiteral("pdv-x"));
    add("c-closed", "tok-secret", "0", "", QStringLiteral("pdv-x"));
    add("c-cloture", "tok-secret", "1", "Fin de CLÔTURE", std::nullopt);
    add("c-other", "someone", "1", "", QStringLiteral("pdv-o"));
    EXPECT_EQ(CaisseHelper::getCurrentCaisseId(), std::nullopt);
    // The id comes back without its surrounding spaces, a missing point of sale does not rule the
    // register out, and it is chosen before c-second, which is open too.
    add(" c-open ", "tok-secret", "1", "", std::nullopt);
    add("c-second", "tok-secret", "1", "", QStringLiteral("pdv-2"));
    EXPECT_EQ(CaisseHelper::getCurrentCaisseId(), QStringLiteral("c-open"));
    prefs().setString("token", "");
    // The uid now equals the author of the open registers, so using it in place of the token would
    // find c-open.
    prefs().setString("uid", "tok-secret");
    EXPECT_EQ(CaisseHelper::getCurrentCaisseId(), std::nullopt) << "an empty token is not replaced by the uid";
}

// A new restaurant meets the refusal before its first order: the message
// names the step still missing, in the order they come, and its action leads
// to that step (the switch for the administrator, who alone has it).
TEST_F(Kitchen, theRefusalWithoutAPointOfSaleNamesTheMissingStep)
{
    const QString shop = CurrentSession::shopId().value_or(QString());
    // The switch is stored per shop, so its key is built from the session's shop id.
    const QString caisseKey = FeatureSwitches::prefKey(FeatureSwitches::of(FeatureSwitches::Key::Caisse), shop);
    // `step` has to appear somewhere in the message, while `action` is the button's whole label;
    // an empty one means no button. With the register off, role "4" is offered the switch, and
    // role "1" is sent to the administrator instead.
    const struct {
        const char *name;
        bool registerOn;
        bool point;
        const char *role;
        const char *step;
        const char *action;
    } cases[] = {
        {"register off", false, false, "4", "activez d'abord « Activer la caisse » (Config › Options)", "Activer la caisse"},
        {"register off, points made", false, true, "4", "activez d'abord « Activer la caisse »", "Activer la caisse"},
        {"register off, a seller", false, true, "1", "l'administrateur de la boutique doit d'abord activer « Activer la caisse »", ""},
        {"no point of sale", true, false, "4", "créez d'abord un point de vente", "Points de vente"},
        {"no open register", true, true, "4", "ouvrez la caisse sur un point de vente (tableau de bord › Ouvrir la caisse)", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Preferences::instance().setBool(caisseKey, c.registerOn);
        Preferences::instance().setString(QStringLiteral("role"), QString::fromLatin1(c.role));
        // Guards the set-up: if the key written were not the one read, the case would go through
        // the wrong branch.
        ASSERT_EQ(FeatureSwitches::isOn(FeatureSwitches::Key::Caisse, Preferences::instance(), shop), c.registerOn);
        auto points = Boxes::getPointDeVentes().value();
        // The box carries over from one case to the next, so it is put right each time: filled for
        // the second row, kept for the third, emptied for the fourth and filled again for the
        // last.
        if (!c.point) {
            ASSERT_TRUE(points.clear().ok());
        } else if (points.length() == 0) {
            auto p = std::make_shared<PointDeVente>();
            p->pointDeVenteId = QStringLiteral("pdv-1");
            p->name = QStringLiteral("Salle");
            p->isActive = true;
            p->createdAt = p->updatedAt = QStringLiteral("2026-01-01 08:00");
            ASSERT_TRUE(points.add(p).ok());
        }
        // A new window for each case, so the message of the one before cannot be read by mistake.
        QWidget window;
        window.resize(900, 600);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        KitchenOrders::tellNoPointDeVente(&window, QStringLiteral("Point de vente non configuré"));
        const QString text = shownSnackText(&window);
        EXPECT_TRUE(text.startsWith(QStringLiteral("Point de vente non configuré : "))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.step))) << text.toStdString();
        auto *action = window.findChild<QPushButton *>(QStringLiteral("snackBarAction"));
        EXPECT_EQ(action ? action->text() : QString(), QString::fromUtf8(c.action));
    }
}

