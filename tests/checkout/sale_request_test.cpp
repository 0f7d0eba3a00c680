/*
 * Sends sales to a test service and checks both ends: the request received, and what the boxes
 * hold afterwards. A confirmed sale has no change left in the updates box and leaves an
 * acknowledgement in the indates box; an unconfirmed one keeps its change queued and adds no
 * acknowledgement. The tests set the network state first, then add a product, run the sale and
 * compare the result, the receipt, the boxes and the service's record of requests. Some requests
 * and acknowledgements come after the sale has returned, and those are waited for.
 */
#include "checkout_fixture.h"

#include "models/business_id.h"
#include "platform/settings.h"
#include "support/local_listener.h"
#include "support/sale_answers.h"

using SaleRequestOnline = CheckoutFixture;

namespace {
// Names come out in the order the request holds them, so a comparison with a list checks the order
// of the fields as well as their presence. The lists expected below are not alphabetical, so this
// relies on Json keeping insertion order.
QStringList fieldNames(const Json &request)
{
    QStringList names;
    for (auto it = request["fields"].begin(); it != request["fields"].end(); ++it)
        names << QString::fromStdString(it.key());
    return names;
}

// Keeps the changes of sales and customers and passes over other tables, such as stock movements.
// An empty result therefore does not mean that the updates box is empty.
QStringList vendeUpdates()
{
    QStringList out;
    for (const auto &u : Boxes::getUpdates().value().values())
        if (u->table == QStringLiteral("vente") || u->table == QStringLiteral("user"))
            out << *u->table;
    return out;
}
} // namespace

TEST_F(SaleRequestOnline, confirmedSaleCarriesExactlyItsFieldsAndIsAcknowledged)
{
    online();
    // The register is opened before the sale is run; its id, c-9, is the caisse_id expected in the
    // request.
    openCaisse("c-9", "tok-secret", "pdv-2");
    const quint32 k = addProduct("p1", "Thé", "750");
    SaleInput in = input(Json::array({line(k, "p1", "Thé", "750", "2.0")}));
    in.online = true;
    in.recu = QStringLiteral("2000");
    in.pointDeVenteId = QStringLiteral("pdv-2");
    const SaleResult r = run(in);
    ASSERT_TRUE(r.recorded());
    EXPECT_TRUE(r.sent);
    EXPECT_FALSE(r.queued);
    EXPECT_EQ(r.receipt["envoi"], "envoyee");
    EXPECT_TRUE(vendeUpdates().isEmpty());

    const Json requests = requestsFor("createVente");
    ASSERT_EQ(requests.size(), 1u);
    const Json &req = requests[0];
    EXPECT_EQ(req["version"], "v2");
    // The whole list is compared, so a field added, dropped or moved fails here.
    EXPECT_EQ(fieldNames(req), QStringList({"token", "shopid", "device", "vid", "montant", "typev", "client", "recu",
                                            "motif", "mode", "cpar", "mtc", "vente", "data", "point_de_vente_id",
                                            "caisse_id"}));
    const Json &f = req["fields"];
    EXPECT_EQ(f["vid"], JsonText::toStd(QString::number(in.venteId)));
    // 2.0 × 750 gives 1500, sent as text without decimals. The 2000 received goes out as entered,
    // not cut down to the amount due.
    EXPECT_EQ(f["montant"], "1500");
    EXPECT_EQ(f["typev"], "1");
    EXPECT_EQ(f["recu"], "2000");
    EXPECT_EQ(f["caisse_id"], "c-9");
    const Json &change = f["data"][0];
    // The change carries the sale's own id as its upid, the same number as the vid field.
    EXPECT_EQ(change["upid"], JsonText::toStd(QString::number(in.venteId)));
    EXPECT_EQ(change["table"], "vente");
    EXPECT_EQ(change["action"], "create");
    EXPECT_EQ(change["key"], 1);
    const Json &row = change["data"][0];
    QStringList rowKeys;
    for (auto it = row.begin(); it != row.end(); ++it)
        rowKeys << QString::fromStdString(it.key());
    EXPECT_EQ(rowKeys, QStringList({"vid", "date", "montant", "type", "client", "recu", "motif", "mode", "auteur", "cpar",
                                    "mtc", "tva_enabled", "tva_rate", "tva_amount", "subtotal", "debut_echeance",
                                    "fin_echeance", "items", "point_de_vente_id", "caisse_id", "labo"}));

    const auto acks = Boxes::getIndates().value().values();
    ASSERT_EQ(acks.size(), 1);
    // The acknowledgement's id starts with letters, so it cannot be the numeric id the change was
    // sent with.
    EXPECT_TRUE(acks[0]->upid.value_or(QString()).startsWith("sv"));
}

TEST_F(SaleRequestOnline, paymentLinkReachesTheSaleAndTheReceipt)
{
    online();
    const quint32 k = addProduct("p1", "Thé", "750");
    SaleInput in = input(Json::array({line(k, "p1", "Thé", "750", "1.0")}));
    in.online = true;
    in.mode = QStringLiteral("Wave");
    const SaleResult r = run(in);
    ASSERT_TRUE(r.sent);
    // The link ends with this sale's id, so one belonging to another sale would not match.
    const QString link = QStringLiteral("http://127.0.0.1/paiement/") + QString::number(in.venteId);
    EXPECT_EQ(r.receipt["url_paiement"], JsonText::toStd(link));
    // Read through the box by the sale's key: the link must be on the stored sale as well as on
    // the receipt.
    EXPECT_EQ(Boxes::getVentes().value().get(StoreKey(r.sale->key))->url_paiement, link);
}

TEST_F(SaleRequestOnline, paymentErrorIsKeptForTheReceipt)
{
    online();
    // The message is padded with spaces on purpose: the result and the receipt must both carry it
    // trimmed.
    ASSERT_TRUE(service->seed({{"createVente", {{"body", {{"status", "0"}, {"upid", "sv-1"}, {"message", "  Wave not found  "}}}}}}));
    const quint32 k = addProduct("p1", "Thé", "750");
    SaleInput in = input(Json::array({line(k, "p1", "Thé", "750", "1.0")}));
    in.online = true;
    in.mode = QStringLiteral("Wave");
    const SaleResult r = run(in);
    ASSERT_TRUE(r.recorded());
    EXPECT_EQ(r.paymentError, QStringLiteral("Wave not found"));
    EXPECT_EQ(r.receipt["payment_error"], "Wave not found");
}

// Whatever the server answers short of a confirmed sale, the sale stays
// queued and the receipt says it will be sent.
TEST_F(SaleRequestOnline, unconfirmedAnswersLeaveTheSaleQueued)
{
    online();
    const quint32 k = addProduct("p1", "Thé", "750");
    std::vector<SaleAnswers::Unconfirming> answers = {
        {"500", {{"status", 500}}},
        {"HTML page", {{"raw", "<html><body>Erreur</body></html>"}}},
        {"empty", {{"raw", ""}}},
        {"not JSON", {{"raw", "pas du json"}}},
        {"no upid", {{"body", {{"status", 1}, {"message", "ok"}}}}},
        {"no answer", {{"hang", true}}}, // the 10 s time-out
    };
    // And a 200 with a "upid" that says the sale failed, or is another sale's.
    answers.insert(answers.end(), SaleAnswers::unconfirming().begin(), SaleAnswers::unconfirming().end());
    for (const SaleAnswers::Unconfirming &answer : answers) {
        SCOPED_TRACE(answer.name);
        // Each sale alone in the queue: one queued behind another would wait
        // for the push, not go out on its own.
        ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
        // The acknowledgements are emptied too, so the count at the end of the pass owes nothing
        // to the answers before it.
        ASSERT_TRUE(Boxes::getIndates().value().clear().ok());
        if (answer.heldUpid)
            SaleAnswers::holdUpid();
        ASSERT_TRUE(service->seed({{"createVente", answer.shape}}));
        SaleInput in = input(Json::array({line(k, "p1", "Thé", "750", "1.0")}));
        // Each pass sells the same cart, so a new id is what makes it a different sale.
        in.venteId = BusinessId::next();
        in.online = true;
        const SaleResult r = run(in);
        ASSERT_TRUE(r.recorded());
        EXPECT_FALSE(r.sent);
        EXPECT_TRUE(r.queued);
        EXPECT_EQ(r.receipt["envoi"], "en_attente");
        EXPECT_EQ(vendeUpdates().size(), 1);
        // An unconfirmed sale adds no acknowledgement. The single one allowed belongs to the cases
        // that called holdUpid before the sale.
        EXPECT_EQ(Boxes::getIndates().value().length(), answer.heldUpid ? 1 : 0);
    }
    // One request for each answer over the whole loop: a sale left queued was not sent a second
    // time meanwhile, not even after the time-out.
    EXPECT_EQ(requestsFor("createVente").size(), answers.size());
}

// A sale the service sends on to another address is never confirmed by
// what answers there, and its token goes nowhere else.
TEST_F(SaleRequestOnline, aRedirectedSaleStaysQueued)
{
    online();
    const quint32 k = addProduct("p1", "Thé", "750");
    // The first listener stands in for the service and the second is where it points. The second
    // would answer with a status of 1 and a upid, so a client that followed the redirection would
    // take the sale for confirmed.
    LocalListener gate;
    LocalListener elsewhere;
    elsewhere.answer(200, R"({"status":1,"upid":"u-ailleurs"})");
    qputenv("TEVO_API_URL", gate.url().toString().toUtf8());
    // The address was changed in the environment, so the settings are read again before any sale
    // is run.
    Settings::instance().reload();
    // Clients commonly turn a POST into a GET on a 302, while 307 and 308 ask for the same method
    // and body again, which would carry the token along.
    for (const int status : {302, 307, 308}) {
        SCOPED_TRACE(status);
        ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
        // The redirection's own body also looks like a confirmation, so the HTTP status has to
        // count before the body does.
        gate.redirectTo(status, elsewhere.url(), R"({"status":1,"upid":"u-faux"})");
        SaleInput in = input(Json::array({line(k, "p1", "Thé", "750", "1.0")}));
        in.venteId = BusinessId::next();
        in.online = true;
        const SaleResult r = run(in);
        ASSERT_TRUE(r.recorded());
        EXPECT_FALSE(r.sent);
        EXPECT_TRUE(r.queued);
        EXPECT_EQ(vendeUpdates().size(), 1);
        EXPECT_EQ(Boxes::getIndates().value().length(), 0);
        // The log names where it pointed; what a screen may show does not.
        EXPECT_TRUE(logged(QStringLiteral("redirection %1 vers http://127.0.0.1:%2").arg(status).arg(elsewhere.url().port())));
        EXPECT_FALSE(r.message.contains(QString::number(elsewhere.url().port())));
    }
    // Checked once after the three statuses: not one of them may have led a request there.
    EXPECT_TRUE(elsewhere.received().isEmpty());
}

TEST_F(SaleRequestOnline, walkInCustomerIsSentWithItsOwnRequest)
{
    online();
    const quint32 k = addProduct("p1", "Thé", "750");
    SaleInput in = input(Json::array({line(k, "p1", "Thé", "750", "1.0")}));
    in.online = true;
    QVariantList slotList(9);
    // Slot 2 holds the name, which comes back below as the field cin, and slot 3 the phone.
    slotList[2] = QStringLiteral("Ibou");
    slotList[3] = QStringLiteral("780000001");
    in.contacInfo = slotList;
    const SaleResult r = run(in);
    ASSERT_TRUE(r.sent);
    // The customer's request may reach the service after the sale's result is in, hence the wait
    // of up to 5 s.
    QTRY_COMPARE_WITH_TIMEOUT(int(requestsFor("users", "create").size()), 1, 5000);
    const Json req = requestsFor("users", "create")[0];
    EXPECT_EQ(fieldNames(req), QStringList({"token", "shopid", "device", "avatar", "email", "role", "uid", "cin", "cit", "data"}));
    EXPECT_EQ(req["fields"]["uid"], JsonText::toStd(QString::number(in.venteId)));
    EXPECT_EQ(req["fields"]["cin"], "Ibou");
    const Json &change = req["fields"]["data"][0];
    EXPECT_EQ(change["table"], "user");
    // The customer takes the sale's id as its uid, but its change needs a upid of its own, or the
    // two changes could not be told apart.
    EXPECT_NE(change["upid"], JsonText::toStd(QString::number(in.venteId)));
    // Two acknowledgements are expected, the sale's and the customer's, and the second may come
    // later.
    QTRY_COMPARE_WITH_TIMEOUT(int(Boxes::getIndates().value().length()), 2, 5000);
    EXPECT_TRUE(vendeUpdates().isEmpty());
}

TEST_F(SaleRequestOnline, offlineHandsNothingToTheNetwork)
{
    offline();
    const quint32 k = addProduct("p1", "Thé", "750");
    SaleInput in = input(Json::array({line(k, "p1", "Thé", "750", "1.0")}));
    const SaleResult r = run(in);
    ASSERT_TRUE(r.recorded());
    EXPECT_TRUE(r.queued);
    // Counts requests of every kind, not only createVente.
    EXPECT_EQ(service->requests().size(), 0u);
}
