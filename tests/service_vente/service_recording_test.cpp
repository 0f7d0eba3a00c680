/*
 * Takes service sales from the cart to the receipt and checks that the local boxes, the queue of
 * updates and the requests received by the service agree. Records are added first, then open()
 * builds the screen, and the sale is made either by clicking through the payment steps or by
 * setting the state and calling createVente(). Recording ends asynchronously, so the tests wait
 * for receiptsOpened() to rise or for a snack message before they read anything. Tests that expect
 * requests call online() first; without it the changes stay in the updates box. closeReceipt()
 * then readies the same screen for another sale.
 */
#include "core/dates/clock.h"
#include "service_vente_fixture.h"

#include "crm/achat/achat.h"
#include "models/business_id.h"
#include "models/store/record_store.h"
#include "services/sale/sale_writer.h"
#include "shop/pages/equipe/member_sales.h"
#include "shop/pages/equipe/user_detail.h"
#include "shop/pages/caisse/caisse_session.h"
#include "support/grab.h"
#include "support/receipt_checks.h"
#include "support/snack_text.h"
#include "support/test_store.h"
#include "ui/modal_layer.h"
#include "ui/snack_bar.h"
#include "vente/service_vente/service_vente_customer.h"
#include "vente/service_vente/service_vente_recording.h"
#include "vente/service_vente/team_picker.h"
#include "vente/vente_hooks.h"

#include <QLabel>
#include <QPushButton>

namespace {

using ServiceRecording = ServiceVenteFixture;

// Builds one team entry in the form open() takes. A screen opened without a team records its sales
// under the owner's token, with an empty auteurs list.
QVariantMap member(const char *token, const char *name)
{
    return {{"token", QString::fromUtf8(token)}, {"name", QString::fromUtf8(name)}};
}

// Gives the keys in the order the object holds them, so comparing with a fixed list checks order
// as well as names. The expected lists are not alphabetical: they rely on Json keeping insertion
// order.
QStringList keysOf(const Json &object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

} // namespace

// The whole path a seller takes: team of two, customer from an appointment,
// 6000 in cash and the rest by Wave.
TEST_F(ServiceRecording, salonSaleWithTeamAppointmentAndComplementReachesTheServiceInOrder)
{
    online();
    prefs().setString(QStringLiteral("device"), QStringLiteral("poste-7"));
    const quint32 coupe = addProduct("p-coupe", "Coupe", "10000");
    addUser("c1", "Fatou", "1", "770001122");
    const quint32 rdvKey = addRendezVous("r1", "2025-03-05 10:00", "c1");
    open(1280, 800, {member("tok-m1", "Awa"), member("tok-m2", "Binta")});
    ServiceSaleRecorder &rec = screen->recorder();

    // Choosing the customer through an appointment does two things: it makes c1 the client and
    // links r1, which the recorder sends as rdvId and then marks termine.
    click(find<QPushButton>("clientPickerServices"));
    click(find<QPushButton>("clientChoiceRendezVous"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QPushButton>("rendezVousCard"); }, 2000));
    click(find<QPushButton>("rendezVousCard"));
    EXPECT_EQ(find<QLabel>("clientName")->text(), "Fatou");
    tapCard(coupe);
    // 6000 received for 10000 leaves 4000 to pay, so choosing Cash leads to the complement step
    // instead of recording at once.
    typeRecu("6000");
    click(find<QPushButton>("validerButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QPushButton>("paymentCardCash"); }, 2000));
    click(find<QPushButton>("paymentCardCash"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QPushButton>("complementTileWave"); }, 2000));
    EXPECT_EQ(find<QLabel>("complementAmount")->text(), "4.000 XOF");
    // The mode already used for the first part is not offered again for the rest.
    EXPECT_EQ(find<QPushButton>("complementTileCash"), nullptr);
    click(find<QPushButton>("complementTileWave"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.receiptsOpened() == 1; }, 5000));

    // The id must be read while the receipt is open: closing it gives the screen a new one, as
    // checked at the end.
    const QString vid = QString::number(screen->state().venteIdBase());
    const Json sales = requestsFor("createVente");
    ASSERT_EQ(sales.size(), 1u);
    const Json &req = sales[0];
    EXPECT_EQ(req["version"], "v2");
    // The order of the form fields is part of what is checked, not just their presence.
    EXPECT_EQ(fieldNames(req), QStringList({"token", "shopid", "vid", "montant", "typev", "client", "recu", "motif", "mtc",
                                            "mode", "cpar", "vente", "rdvId", "device", "auteurs", "data"}));
    const Json &f = req["fields"];
    EXPECT_EQ(f["vid"], vid.toStdString());
    // montant is the whole sale, recu the first payment and mtc the part paid through cpar: 10000
    // = 6000 + 4000.
    EXPECT_EQ(f["montant"], "10000");
    EXPECT_EQ(f["client"], "c1");
    EXPECT_EQ(f["recu"], "6000");
    EXPECT_EQ(f["mode"], "Cash");
    EXPECT_EQ(f["cpar"], "Wave");
    EXPECT_EQ(f["mtc"], "4000");
    EXPECT_EQ(f["vente"], "");
    EXPECT_EQ(f["rdvId"], "r1");
    // The device name travels as a JSON string, so its quotes are part of the value.
    EXPECT_EQ(f["device"], "\"poste-7\"");
    EXPECT_EQ(f["auteurs"], Json::parse(R"([{"token":"tok-m1","name":"Awa"},{"token":"tok-m2","name":"Binta"}])"));
    const Json &change = f["data"][0];
    EXPECT_EQ(keysOf(change), QStringList({"upid", "auteur", "table", "action", "data", "key"}));
    // The change carries the sale's own id as upid, which is how a queued change can be matched
    // with its sale.
    EXPECT_EQ(change["upid"], vid.toStdString());
    const Json &map = change["data"][0];
    EXPECT_EQ(keysOf(map), QStringList({"vid", "date", "montant", "type", "client", "recu", "motif", "mode", "auteur",
                                        "auteurs", "cpar", "mtc", "tva_enabled", "tva_rate", "tva_amount", "subtotal", "items"}));
    // The single auteur is the first member of the team; the full team is in auteurs.
    EXPECT_EQ(map["auteur"], "tok-m1");
    // A line's price is written with a decimal, unlike the sale's montant, which stays a whole
    // number.
    EXPECT_EQ(map["items"][0]["prix"], "10000.0");

    const Json rdv = requestsFor("updateRendezVous");
    ASSERT_EQ(rdv.size(), 1u);
    EXPECT_EQ(rdv[0]["version"], "v1");
    EXPECT_EQ(fieldNames(rdv[0]), QStringList({"token", "shopid", "rdvId", "statut"}));
    EXPECT_EQ(rdv[0]["fields"]["statut"], "termine");
    // The appointment is closed in the local box as well as on the service.
    EXPECT_EQ(Boxes::getRendezVous().value().get(StoreKey(rdvKey))->statut, "termine");

    const auto ventes = all(Boxes::getVentes());
    ASSERT_EQ(ventes.size(), 1);
    EXPECT_EQ(ventes[0]->auteurs, R"([{"token":"tok-m1","name":"Awa"},{"token":"tok-m2","name":"Binta"}])");
    // Both requests were accepted, so neither the sale nor the appointment may remain queued; a
    // leftover would be a change the service already has.
    EXPECT_TRUE(updateTables().isEmpty());
    ASSERT_EQ(all(Boxes::getIndates()).size(), 1);
    EXPECT_EQ(all(Boxes::getIndates())[0]->inid, vid);
    const Json receipt = rec.lastReceipt();
    EXPECT_EQ(receipt["auteurs"].size(), 2u);
    EXPECT_EQ(receipt["nom"], "Fatou");
    EXPECT_EQ(receipt["url_paiement"], JsonText::toStd(ventes[0]->url_paiement));
    // Tokens identify the sellers and the owner to the service, so none may end up in a log line.
    for (const QString &line : logLines) {
        EXPECT_FALSE(line.contains("tok-m1") || line.contains("tok-m2") || line.contains("tok-owner")) << line.toStdString();
    }

    closeReceipt();
    // Closing the receipt clears what belonged to one sale, the cart, the customer and the
    // appointment, but keeps the team, which goes on to the next customer.
    EXPECT_TRUE(screen->state().cartLines().empty());
    EXPECT_FALSE(screen->state().linkedRdvId().has_value());
    EXPECT_FALSE(screen->state().contacInfo().has_value());
    EXPECT_EQ(screen->state().authors().size(), 2);
    EXPECT_NE(QString::number(screen->state().venteIdBase()), vid);
    // With an empty cart the button may not exist, so its absence is accepted; if it is there, it
    // must not still be locked by the finished sale.
    EXPECT_TRUE(find<QPushButton>("validerButton") == nullptr || find<QPushButton>("validerButton")->isEnabled());
}

// A salon's owner made two members on this device; neither has signed in,
// so neither has a token of their own and both carry the owner's. The first
// sale credited to one of them is theirs on their page, not the other's nor
// the owner's, and the owner can still be chosen beside them.
TEST_F(ServiceRecording, aFirstSaleCreditedToAMemberWithoutATokenIsOnThatMembersPage)
{
    prefs().setString("role", "4");
    prefs().setString("name", "Mariama Sy");
    const quint32 coupe = addProduct("p-coupe", "Coupe", "10000");
    auto fatou = addUser("m-fatou", "Fatou Sow", "3", "770001111");
    auto khady = addUser("m-khady", "Khady Ba", "3", "770002222");
    open(1280);
    click(find<QPushButton>("teamButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<ServiceVente>("ServiceVente"); }, 2000));
    QStringList names;
    for (const TeamMember &m : find<ServiceVente>("ServiceVente")->members())
        names << m.name;
    // The owner comes first, under the name held in the preferences, followed by the stored
    // members.
    EXPECT_EQ(names, QStringList({"Mariama Sy", "Fatou Sow", "Khady Ba"}));
    // The cards share one object name, so the right one is found by its memberName property.
    for (QPushButton *card : window->window->findChildren<QPushButton *>("memberCard"))
        if (card->property("memberName").toString() == "Fatou Sow") {
            click(card);
            break;
        }
    EXPECT_EQ(find<QLabel>("teamCount")->text(), "1 membre sélectionné");
    click(find<QPushButton>("teamContinue"));
    // The choice comes back to the sale screen after the click, so the sale must wait until its
    // author is set.
    QTRY_VERIFY_WITH_TIMEOUT(screen->state().authors().size() == 1, 10000);
    tapCard(coupe);
    // The full price is received, so there is no complement step and the Cash click records the
    // sale.
    typeRecu("10000");
    click(find<QPushButton>("validerButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QPushButton>("paymentCardCash"); }, 2000));
    click(find<QPushButton>("paymentCardCash"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->recorder().receiptsOpened() == 1; }, 5000));
    closeReceipt();

    const auto ventes = all(Boxes::getVentes());
    ASSERT_EQ(ventes.size(), 1);
    // The service reads the token it always had; the uid names the member.
    EXPECT_EQ(ventes[0]->auteur, "tok-owner");
    EXPECT_EQ(ventes[0]->auteurs, R"([{"token":"tok-owner","name":"Fatou Sow","uid":"m-fatou"}])");
    struct Case {
        std::shared_ptr<AllUser> member;
        const char *total;
    };
    // Both members are looked up against the same single sale. Matching by the shared token would
    // give each of them 10.000 XOF; the uid leaves Khady at 0.
    for (const Case &c : {Case{fatou, "10.000 XOF  ·  1 vente"}, Case{khady, "0 XOF  ·  0 ventes"}}) {
        SCOPED_TRACE(c.member->nom.value_or(QString()).toStdString());
        window->navigator->push(new UserDetail(c.member));
        settle();
        ASSERT_NE(find<QLabel>("userDetailSalesTotal"), nullptr);
        EXPECT_EQ(find<QLabel>("userDetailSalesTotal")->text(), c.total);
        window->navigator->pop();
        settle();
    }
    // This owner has the very token stored as the sale's auteur, yet counts no sale: the uid in
    // auteurs decides before the token does.
    AllUser owner;
    owner.uid = QStringLiteral("u-owner");
    owner.token = QStringLiteral("tok-owner");
    owner.nom = QStringLiteral("Mariama Sy");
    EXPECT_EQ(MemberSales::of(owner, ventes, Clock::today()).count, 0);
}

TEST_F(ServiceRecording, offlineQueuesTheSaleTheWalkInCustomerAndTheAppointment)
{
    const quint32 k = addProduct("p1", "Coupe", "5000");
    addUser("c1", "Fatou", "1", "770");
    addRendezVous("r1", "2025-03-05 10:00", "c1");
    // Without online() the recorder sends nothing and leaves each of the three changes in the
    // queue.
    open(1280);
    ServiceVenteState &st = screen->state();
    st.setLinkedRdvId(QStringLiteral("r1"));
    // A customer typed in the picker after the appointment: the appointment stays linked.
    st.setCustomer(QVariantList{QVariant(), QVariant(), "Moussa", "781234567", QVariant(), QVariant(), QVariant(), QVariant(), QVariant()});
    st.toggleService(st.catalogue()[0]);
    // Confirms that the catalogue entry just put in the cart is the product added above.
    ASSERT_EQ(st.catalogue()[0].key, k);
    typeRecu("5000");
    ServiceSaleRecorder &rec = screen->recorder();
    // Called directly, this skips the payment dialogs and goes straight to recording.
    screen->recorder().createVente();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.receiptsOpened() == 1; }, 3000));

    EXPECT_TRUE(service->requests().empty());
    const auto updates = all(Boxes::getUpdates());
    QStringList tables;
    QSet<QString> upids;
    for (const auto &u : updates) {
        tables << u->table.value_or(QString());
        upids.insert(u->upid.value_or(QString()));
    }
    // Sorted because the test is about which tables were changed, not the order in which the box
    // returns them.
    std::sort(tables.begin(), tables.end());
    EXPECT_EQ(tables, QStringList({"rendezvous", "user", "vente"}));
    EXPECT_EQ(upids.size(), 3) << "every change has its own id";
    const auto ventes = all(Boxes::getVentes());
    ASSERT_EQ(ventes.size(), 1);
    const auto users = all(Boxes::getUsers());
    // The walk-in customer was added after c1 and so is last in the box. The sale points to that
    // new uid, not to c1, although the appointment was made for c1.
    EXPECT_EQ(ventes[0]->client, users.last()->uid);
    EXPECT_EQ(users.last()->nom, "Moussa");
    EXPECT_EQ(ventes[0]->auteur, "tok-owner");
    EXPECT_EQ(ventes[0]->auteurs, "[]");
    // The receipt carries the box key of the stored sale, so the sale has to be written before its
    // receipt opens.
    EXPECT_EQ(rec.lastReceipt()["key"], ventes[0]->key()->integer());
    // The appointment is closed locally at once, even though its change is still waiting to be
    // sent.
    EXPECT_EQ(all(Boxes::getRendezVous())[0]->statut, "termine");
}

// A sale the server does not confirm stays queued, its receipt opens once,
// and the next sale gets its own vid.
TEST_F(ServiceRecording, unconfirmedSalesAreQueuedOnceAndTheNextSaleHasANewVid)
{
    online();
    addProduct("p1", "Coupe", "5000");
    open(1280);
    // Five ways of not confirming a sale: an HTTP error, a page that is not JSON, a blank body, a
    // well-formed refusal with a message, and a request left hanging.
    const Json shapes[] = {
        {{"status", 500}},
        {{"raw", "<html><body>Erreur</body></html>"}},
        {{"raw", "   "}},
        {{"body", {{"status", 0}, {"message", "Solde Wave insuffisant"}}}},
        {{"hang", true}},
    };
    QSet<QString> vids;
    for (const Json &shape : shapes) {
        SCOPED_TRACE(shape.dump());
        ASSERT_TRUE(service->seed({{"createVente", shape}}));
        ServiceVenteState &st = screen->state();
        st.toggleService(st.catalogue()[0]);
        typeRecu("5000");
        ServiceSaleRecorder &rec = screen->recorder();
        // The screen stays open through the loop, so the counter keeps growing and each round
        // compares with its own starting value.
        const int before = rec.receiptsOpened();
        screen->recorder().createVente();
        // The limit has to cover the hanging request too: the recorder must give up by itself and
        // still open the receipt within 4 seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return rec.receiptsOpened() == before + 1; }, 4000));
        const QString vid = QString::number(st.venteIdBase());
        vids.insert(vid);
        const Json receipt = rec.lastReceipt();
        EXPECT_EQ(receipt["vid"], vid.toStdString());
        // Only the well-formed refusal has a message to pass on, and the receipt shows it as it
        // came.
        if (shape.contains("body")) {
            EXPECT_EQ(receipt["payment_error"], "Solde Wave insuffisant");
        }
        // Counting, instead of just looking for a match, also catches a change queued twice.
        // Changes from earlier rounds are still in the box, so the upid picks out this round's.
        int queued = 0;
        for (const auto &u : all(Boxes::getUpdates()))
            queued += u->upid == vid && u->table == QStringLiteral("vente");
        EXPECT_EQ(queued, 1);
        int stored = 0;
        for (const auto &v : all(Boxes::getVentes()))
            stored += v->vid == vid;
        EXPECT_EQ(stored, 1);
        closeReceipt();
        // Closing must not open a second receipt, which a late answer or a retry could cause.
        EXPECT_EQ(rec.receiptsOpened(), before + 1);
        EXPECT_FALSE(st.isCreatingVente());
    }
    // Five shapes must give five ids; a reused vid would shrink the set.
    EXPECT_EQ(vids.size(), int(std::size(shapes)));
}

TEST_F(ServiceRecording, walkInCustomerIsSentInOrderAndQueuedWhenRefused)
{
    online();
    // The customer and the appointment are refused while the sale itself is accepted, so each of
    // the three changes must be kept or dropped on its own.
    ASSERT_TRUE(service->seed({{"users&create", {{"status", 500}}}, {"updateRendezVous", {{"status", 500}}}}));
    addProduct("p1", "Coupe", "5000");
    addUser("c1", "Fatou", "1", "770");
    addRendezVous("r1", "2025-03-05 10:00", "c1");
    open(1280);
    ServiceVenteState &st = screen->state();
    st.setLinkedRdvId(QStringLiteral("r1"));
    st.setCustomer(QVariantList{QVariant(), QVariant(), "Moussa", "781234567", QVariant()});
    st.toggleService(st.catalogue()[0]);
    typeRecu("5000");
    ServiceSaleRecorder &rec = screen->recorder();
    screen->recorder().createVente();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.receiptsOpened() == 1; }, 4000));
    // The refused customer may reach the queue after the receipt has opened, hence a wait of its
    // own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return updateTables().contains("user"); }, 3000));

    const Json users = requestsFor("users", "create");
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(fieldNames(users[0]), QStringList({"token", "shopid", "device", "avatar", "email", "role", "uid", "cin", "cit", "data"}));
    EXPECT_EQ(users[0]["fields"]["cin"], "Moussa");
    // The record sits two levels down: data holds the changes, and each change has its own data
    // list.
    EXPECT_EQ(keysOf(users[0]["fields"]["data"][0]["data"][0]),
              QStringList({"uid", "avatar", "role", "email", "provider", "cin", "cit", "actif"}));
    // The sale uses the uid sent when creating the customer, so both still match once the queued
    // creation goes through.
    EXPECT_EQ(requestsFor("createVente")[0]["fields"]["client"], users[0]["fields"]["uid"]);
    // The refused appointment update is queued like an offline one.
    EXPECT_TRUE(updateTables().contains("rendezvous"));
    // The sale was confirmed, so the refusals around it must not put it back in the queue.
    EXPECT_FALSE(updateTables().contains("vente"));
}

TEST_F(ServiceRecording, refusalsBeforeAnythingIsWritten)
{
    addProduct("p1", "Coupe", "5000");
    // Each case breaks one condition on a screen that is already open and gives the exact message
    // the seller must see.
    struct Case {
        const char *name;
        std::function<void(ServiceVentePage &)> prepare;
        const char *message;
    } cases[] = {
        {"empty cart", [](ServiceVentePage &) {}, "Veuillez sélectionner au moins un article"},
        {"register of another user",
         [](ServiceVentePage &) {
             // Registers are switched on for shop 12, but the open one belongs to tok-other, so
             // the seller has none of their own.
             prefs().setBool(QStringLiteral("caisse_enabled_12"), true);
             openCaisse("k1", "tok-other");
         },
         "Veuillez ouvrir une caisse avant de créer une vente"},
        {"no shop", [](ServiceVentePage &) { prefs().remove(QStringLiteral("shopid")); },
         "Erreur: Exception: Token ou shopid manquant"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set again in every round because the last case removes it; the cases can then be put in
        // any order.
        prefs().setString(QStringLiteral("shopid"), QStringLiteral("12"));
        open(1280);
        ServiceVenteState &st = screen->state();
        // Compared as std::string, since comparing two char pointers would compare addresses and
        // not text.
        if (std::string(c.name) != "empty cart") {
            st.toggleService(st.catalogue()[0]);
            typeRecu("5000");
        }
        // Runs after the screen and cart are ready, so the refusal comes from recording and not
        // from opening the screen.
        c.prepare(*screen);
        // Puts the state where the payment step leaves it, to check that a refusal releases the
        // flag; if it stayed set, the seller could not try again.
        st.setPaymentInProgress(true);
        screen->recorder().createVente();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shownSnackText(screen).isEmpty(); }, 2000));
        EXPECT_EQ(shownSnackText(screen), QString::fromUtf8(c.message));
        EXPECT_FALSE(st.isPaymentInProgress());
        EXPECT_FALSE(st.isCreatingVente());
        EXPECT_TRUE(all(Boxes::getVentes()).isEmpty());
        EXPECT_TRUE(all(Boxes::getUpdates()).isEmpty());
        // Switched off so that the next case is not refused for lack of a register before reaching
        // its own condition.
        prefs().setBool(QStringLiteral("caisse_enabled_12"), false);
        window.reset();
    }
}

// The walk-in customer, the sale and its lines are written together: when
// one cannot be written nothing stays, nothing is queued, and no receipt opens.
TEST_F(ServiceRecording, aSaleThatCannotBeWrittenWholeLeavesNothing)
{
    addProduct("p1", "Coupe", "5000");
    // Each round makes a different one of the three writes fail, so undoing is checked wherever
    // the failure falls.
    for (const char *box : {"allsventes", "items", "updates"}) {
        SCOPED_TRACE(box);
        ASSERT_TRUE(TestStore::openEveryBox());
        open(1280);
        ServiceVenteState &st = screen->state();
        st.setCustomer(QVariantList{QVariant(), QVariant(), "Moussa", "781234567", QVariant(), QVariant(), QVariant(), QVariant(), QVariant()});
        st.toggleService(st.catalogue()[0]);
        typeRecu("5000");
        // Set after the screen and the cart are ready, so that the writes it stops are those of
        // createVente().
        TestStore::failWritesOf(QString::fromLatin1(box));
        screen->recorder().createVente();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shownSnackText(screen).isEmpty(); }, 3000));
        // Only the start of the message is compared, as the rest may depend on which write failed.
        EXPECT_TRUE(shownSnackText(screen).startsWith(QStringLiteral("Erreur: La vente n'a pas été enregistrée")))
            << shownSnackText(screen).toStdString();
        EXPECT_EQ(screen->recorder().receiptsOpened(), 0);
        EXPECT_FALSE(st.isCreatingVente());
        EXPECT_TRUE(all(Boxes::getVentes()).isEmpty());
        EXPECT_TRUE(all(Boxes::getItems()).isEmpty());
        // The walk-in customer is a record of its own and must go too, or a customer without a
        // sale would stay behind.
        EXPECT_TRUE(all(Boxes::getUsers()).isEmpty());
        EXPECT_TRUE(all(Boxes::getUpdates()).isEmpty());
        window.reset();
    }
}

TEST_F(ServiceRecording, aLineWhoseProductLeftTheCatalogueIsStillALineOfTheSale)
{
    const quint32 gone = addProduct("p-gone", "Ancien soin", "3000");
    addProduct("p2", "Coupe", "2000");
    open(1280);
    ServiceVenteState &st = screen->state();
    // Puts both products in the cart, 3000 + 2000 = 5000.
    for (const auto &item : st.catalogue())
        st.toggleService(item);
    // Removed once it is in the cart, so recording can no longer find this product by its key and
    // must rely on what the cart line holds.
    ASSERT_TRUE(Boxes::getProducts().value().remove(StoreKey(gone)).ok());
    typeRecu("5000");
    ServiceSaleRecorder &rec = screen->recorder();
    screen->recorder().createVente();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.receiptsOpened() == 1; }, 3000));
    const auto ventes = all(Boxes::getVentes());
    ASSERT_EQ(ventes.size(), 1);
    EXPECT_EQ(ventes[0]->montant, "5000");
    QStringList pids;
    for (const auto &item : all(Boxes::getItems()))
        pids << item->pid.value_or(QString()) + "=" + item->prix.value_or(QString());
    std::sort(pids.begin(), pids.end());
    // Both lines keep their product id and price, and together they still make up the 5000 of the
    // sale. In the sort, the hyphen comes before the digit 2.
    EXPECT_EQ(pids, QStringList({"p-gone=3000.0", "p2=2000.0"}));
}

// Cart 8000 less a reduction of 500: 6000 in cash and the 1500 left by Wave.
// The reduction takes cpar and mtc, so the two payments go in the payment
// list; the receipt screen of the stored sale opens with them.
TEST_F(ServiceRecording, aReducedSalePaidInTwoModesKeepsBothPaymentsAndEndsOnItsReceipt)
{
    online();
    const quint32 coupe = addProduct("p-coupe", "Coupe", "8000");
    open(1280, 800, {member("tok-m1", "Awa")});
    ServiceSaleRecorder &rec = screen->recorder();
    tapCard(coupe);
    // The reduction is set before the amount received: 8000 - 500 = 7500 is due, and 6000 in cash
    // leaves 1500.
    screen->state().setReduction(500);
    typeRecu("6000");
    click(find<QPushButton>("validerButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QPushButton>("paymentCardCash"); }, 2000));
    click(find<QPushButton>("paymentCardCash"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QPushButton>("complementTileWave"); }, 2000));
    EXPECT_EQ(find<QLabel>("complementAmount")->text(), "1.500 XOF");
    click(find<QPushButton>("complementTileWave"));
    Achat *achat = nullptr;
    // The page is stored while waiting, so achat is set once the assertion passes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (achat = qobject_cast<Achat *>(window->navigator->currentPage())) != nullptr; }, 5000));
    EXPECT_EQ(rec.receiptsOpened(), 1);

    const Json payments = Json::parse(R"([{"mode":"Cash","montant":"6000"},{"mode":"Wave","montant":"1500"}])");
    const auto ventes = all(Boxes::getVentes());
    ASSERT_EQ(ventes.size(), 1);
    const AllVente &v = *ventes[0];
    // montant is what the customer pays after the reduction, and the two payments add up to it:
    // 6000 + 1500 = 7500.
    EXPECT_EQ(v.montant, "7500");
    EXPECT_EQ(v.recu, "6000");
    EXPECT_EQ(v.mode, "Cash");
    EXPECT_EQ(v.cpar, "Réduction");
    EXPECT_EQ(v.mtc, "500");
    // Compared as parsed JSON, so spacing in the stored text does not matter.
    EXPECT_EQ(Json::parse(v.modes_paiement.toStdString()), payments);
    const Json sales = requestsFor("createVente");
    ASSERT_EQ(sales.size(), 1u);
    // The recorded data field is already parsed, but modes_paiement inside it is still JSON text
    // and needs a parse of its own.
    EXPECT_EQ(Json::parse(sales[0]["fields"]["data"][0]["data"][0]["modes_paiement"].get<std::string>()), payments);

    ASSERT_TRUE(achat->achat().isMap());
    const Json &map = *achat->achat().map();
    EXPECT_EQ(keysOf(map), QStringList({"key", "vid", "montant", "recu", "nom", "mode", "cpar", "mtc", "type", "tva_enabled",
                                        "tva_amount", "tva_rate", "subtotal", "date", "client", "url_paiement", "auteur",
                                        "auteurs", "modes_paiement"}));
    EXPECT_EQ(map["key"], v.key()->integer());
    EXPECT_EQ(map["auteur"], "tok-m1");
    // The card is built after the page opens, so it has to be awaited before its lines are read.
    QTRY_VERIFY_WITH_TIMEOUT(achat->receiptCard() != nullptr, 10000);
    ASSERT_TRUE(achat->receiptCard());
    QStringList lines;
    for (QLabel *line : achat->receiptCard()->findChildren<QLabel *>("cardPaymentLine"))
        lines << line->text();
    EXPECT_EQ(lines, QStringList({"Cash : 6.000f", "Wave : 1.500f"}));
    // The sale's lines come in later than the card. The card is asked for again on each try
    // instead of being kept, in case the page has replaced it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return achat->receiptCard() && achat->receiptCard()->findChild<QLabel *>("cardLineName"); }, 3000));
    EXPECT_EQ(achat->receiptCard()->findChild<QLabel *>("cardLineName")->text(), "Coupe");
    // Animations must be over before the picture is taken, or it would show a half-drawn state.
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("service_sale_receipt"));
    ReceiptChecks::expectEveryActionOffered(achat);
    settle();

    closeReceipt();
    EXPECT_TRUE(screen->state().cartLines().empty());
    EXPECT_FALSE(screen->state().reductionAmount().has_value());
    // Closing the receipt returns to the same screen, not a new one, with the reduction gone so it
    // cannot carry over to the next customer.
    EXPECT_EQ(window->navigator->currentPage(), screen.data());
}

// Cart 8000 less a reduction of 500, 6000 received in cash and the 1500 left
// written off: the register counts 6000 in cash, the 2000 taken off are a
// reduction, and the card and the detail agree.
TEST_F(ServiceRecording, aRestWrittenOffIsTakenOffTheAmountAndNeverCountedAsCash)
{
    const quint32 coupe = addProduct("p-coupe", "Coupe", "8000");
    open(1280);
    ServiceSaleRecorder &rec = screen->recorder();
    tapCard(coupe);
    screen->state().setReduction(500);
    typeRecu("6000");
    click(find<QPushButton>("validerButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QPushButton>("paymentCardCash"); }, 2000));
    click(find<QPushButton>("paymentCardCash"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QPushButton>("complementTileReduction"); }, 2000));
    // Writing off the rest joins it to the first reduction: 500 + 1500 = 2000 in mtc, and 8000 -
    // 2000 = 6000 in montant.
    click(find<QPushButton>("complementTileReduction"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.receiptsOpened() == 1; }, 5000));

    const auto ventes = all(Boxes::getVentes());
    ASSERT_EQ(ventes.size(), 1);
    EXPECT_EQ(ventes[0]->montant, "6000");
    EXPECT_EQ(ventes[0]->cpar, "Réduction");
    EXPECT_EQ(ventes[0]->mtc, "2000");
    const QString author = ventes[0]->auteur.value_or(QString());
    // The card and the detail are computed by two separate functions from the same sales, so both
    // are checked. Gross is cash plus reduction: 6000 + 2000 = 8000.
    const CaisseSession::CardFigures card = CaisseSession::cardFigures(ventes, author);
    const CaisseSession::SplitFigures detail = CaisseSession::splitFigures(ventes, author);
    EXPECT_DOUBLE_EQ(card.buckets.at(SaleMoney::Mode::Cash), 6000);
    EXPECT_DOUBLE_EQ(detail.buckets.at(SaleMoney::Mode::Cash), 6000);
    EXPECT_DOUBLE_EQ(detail.reduction, 2000);
    EXPECT_DOUBLE_EQ(detail.brut, 8000);
    closeReceipt();
}

// Online too, the sale's change is kept before anything goes out: when it
// cannot be kept, nothing of the sale stays and nothing is sent.
TEST_F(ServiceRecording, anOnlineSaleWhoseChangeCannotBeKeptIsNeitherStoredNorSent)
{
    online();
    addProduct("p1", "Coupe", "5000");
    open(1280);
    ServiceVenteState &st = screen->state();
    st.toggleService(st.catalogue()[0]);
    typeRecu("5000");
    // The change is the write that fails here, so the sale and its line must be undone and the
    // request never made, although the service could be reached.
    TestStore::failWritesOf(QStringLiteral("updates"));
    screen->recorder().createVente();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shownSnackText(screen).isEmpty(); }, 4000));
    EXPECT_TRUE(shownSnackText(screen).startsWith(QStringLiteral("Erreur: La vente n'a pas été enregistrée")))
        << shownSnackText(screen).toStdString();
    EXPECT_EQ(screen->recorder().receiptsOpened(), 0);
    EXPECT_TRUE(all(Boxes::getVentes()).isEmpty());
    EXPECT_TRUE(all(Boxes::getItems()).isEmpty());
    EXPECT_TRUE(requestsFor("createVente").empty());
    EXPECT_FALSE(st.isCreatingVente());
}

// A screen stays open for many sales (a salon's whole day): each sale takes
// its id and its date when it is recorded, not when the screen was opened.
TEST_F(ServiceRecording, aSaleIsGivenItsIdAndDateWhenRecordedNotWhenTheScreenOpened)
{
    addProduct("p1", "Coupe", "5000");
    open(1280);
    const qint64 openedAt = Clock::millis();
    // Lets the clock move on, so an id or date taken when the screen opened would fall before the
    // marks read next.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Clock::millis() > openedAt + 5; }, 1000));
    // Ids grow with each call, so a sale recorded from here on must have a greater one.
    const qint64 idBefore = BusinessId::next();
    const QDateTime recordedAfter = Clock::now();
    ServiceVenteState &st = screen->state();
    ServiceSaleRecorder &rec = screen->recorder();
    for (int sale = 1; sale <= 2; ++sale) {
        SCOPED_TRACE(sale);
        // Toggling adds the product only because closing the last receipt emptied the cart;
        // otherwise the second round would take it out.
        st.toggleService(st.catalogue()[0]);
        typeRecu("5000");
        rec.createVente();
        ASSERT_TRUE(QTest::qWaitFor([&] { return rec.receiptsOpened() == sale; }, 4000));
        closeReceipt();
    }
    const auto ventes = all(Boxes::getVentes());
    ASSERT_EQ(ventes.size(), 2);
    EXPECT_NE(ventes[0]->vid, ventes[1]->vid);
    for (const auto &v : ventes) {
        // A missing or unreadable vid becomes 0 and fails the comparison.
        EXPECT_GT(v->vid.value_or(QString()).toLongLong(), idBefore);
        const QDateTime date = QDateTime::fromString(v->date.value_or(QString()), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        ASSERT_TRUE(date.isValid()) << v->date.value_or(QString()).toStdString();
        // One millisecond of slack is allowed on the stored date.
        EXPECT_GE(date, recordedAfter.addMSecs(-1));
        int queued = 0;
        for (const auto &u : all(Boxes::getUpdates()))
            queued += u->upid == v->vid && u->table == QStringLiteral("vente");
        EXPECT_EQ(queued, 1);
    }
}
