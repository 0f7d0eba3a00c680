/*
 * Drives the sale screen through its buttons and checks the traces a sale leaves: requests that
 * reached the test service, records in the local boxes and changes queued for later. The
 * conditions come first, such as a seeded answer, offline mode or a preference; then a screen
 * built from cart lines, a sum and an optional customer is opened and tapped. The tests then wait
 * for the receipt page or for a queued change. A confirmed sale leaves an indate and an empty
 * queue, an unconfirmed one stays as a single queued change.
 */
#include "finalisation_fixture.h"
#include "support/sale_answers.h"

#include "crm/achat/achat.h"
#include "services/sale/cart_line.h"
#include "support/grab.h"
#include "support/snack_text.h"
#include "vente/addvente/add_vente.h"
#include "vente/vente_hooks.h"

#include <QLabel>
#include <QPushButton>

namespace {

class AddVenteTest : public FinalisationFixture
{
protected:
    // One line of a service at this price: a sale with something in it, and no
    // stock to move.
    static Json serviceLine(const QString &prix)
    {
        // Keeps counting across the tests of one process, so each call makes a new product, svc-1,
        // then svc-2, and no two lines share one.
        static int made = 0;
        auto p = addProduct(QStringLiteral("svc-%1").arg(++made), QStringLiteral("Coupe"), prix, QStringLiteral("0"), QString());
        p->tpd = QStringLiteral("Service");
        EXPECT_TRUE(p->save().ok());
        return Json::array({CartLine::make(*p, quint32(p->key()->integer()), prix).toJson()});
    }
};

// What the member page passes: [uid, [uid, null, tel, null, nom], null, null, nom].
ContactInfo memberSlots(const QString &uid, const QString &tel, const QString &nom)
{
    // In the inner list the phone is third and the name fifth, the same places the customer picker
    // uses in its second slot. The outer list has five slots, where the picker's answer has nine.
    return QVariantList{uid, QVariantList{uid, QVariant(), tel, QVariant(), nom}, QVariant(), QVariant(), nom};
}

} // namespace

// The member's credit sale, online: one createVente of the finalisation
// screen's shape, acknowledged, nothing queued, and the receipt alone over
// the first page.
TEST_F(AddVenteTest, memberCreditSaleOnlineSendsTheSaleAndOpensTheReceipt)
{
    addUser(QStringLiteral("m1"), QStringLiteral("Awa Diop"), QStringLiteral("1"), QStringLiteral("771234567"));
    const Json lines = serviceLine(QStringLiteral("3000"));
    auto *screen = new AddVente(lines, 3000, memberSlots(QStringLiteral("m1"), QStringLiteral("771234567"), QStringLiteral("Awa Diop")));
    // Turns null when the screen is deleted, which lets the test tell a destroyed screen from one
    // merely hidden under the receipt.
    QPointer<AddVente> guard(screen);
    open(screen);
    EXPECT_EQ(find<QLabel>("customerName")->text(), "Awa Diop");
    EXPECT_EQ(find<QLabel>("productsTitle")->text(), "Produits (1)");
    EXPECT_EQ(find<QLabel>("totalsTotal")->text(), "3.000 XOF");
    grabToPng(screen, QStringLiteral("add_vente_member"));
    // Read now, since the screen no longer exists once the receipt is open.
    const QString vid = QString::number(screen->venteId());

    click(find<QPushButton>("creditButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<Achat *>(currentPage()) != nullptr; }, 5000));
    settleRequests();
    // Two pages: the first one and the receipt. A depth of 3 would mean the sale screen was still
    // below the receipt, and going back would lead to a sale already made.
    EXPECT_EQ(navigator()->depth(), 2);
    EXPECT_TRUE(guard.isNull());

    const Json sales = requestsFor("createVente");
    ASSERT_EQ(sales.size(), 1u);
    const Json &req = sales[0];
    EXPECT_EQ(req["version"], "v1");
    EXPECT_EQ(fieldNames(req), QStringList({"token", "shopid", "device", "vid", "montant", "typev", "client", "recu", "motif", "mode",
                                            "cpar", "mtc", "vente", "data"}));
    const Json &f = req["fields"];
    EXPECT_EQ(f["vid"], vid.toStdString());
    EXPECT_EQ(f["montant"], "3000");
    EXPECT_EQ(f["typev"], "2");
    EXPECT_EQ(f["client"], "m1");
    EXPECT_EQ(f["recu"], "0");
    EXPECT_EQ(f["mode"], "Crédit");
    EXPECT_EQ(f["cpar"], "");
    EXPECT_EQ(f["mtc"], "");
    // The field may hold the lines as JSON text or as a JSON array; both end up as the same parsed
    // array.
    const Json sent = Json::parse(f["vente"].is_string() ? f["vente"].get<std::string>() : f["vente"].dump());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["vid"], vid.toStdString()) << "each line carries the sale's vid";
    // The same sale goes along a second time as a change of the table vente: its upid is the
    // sale's vid, and its row repeats the lines sent in the vente field.
    const Json &change = f["data"][0];
    EXPECT_EQ(keysOf(change), QStringList({"upid", "auteur", "table", "action", "data", "key"}));
    EXPECT_EQ(change["upid"], vid.toStdString());
    EXPECT_EQ(change["table"], "vente");
    EXPECT_EQ(change["key"], 1);
    const Json &row = change["data"][0];
    EXPECT_EQ(keysOf(row), QStringList({"vid", "date", "montant", "type", "client", "recu", "motif", "mode", "auteur", "cpar",
                                        "mtc", "tva_enabled", "tva_rate", "tva_amount", "subtotal", "items"}));
    EXPECT_EQ(row["type"], "2");
    EXPECT_EQ(row["tva_rate"], "0.18");
    EXPECT_EQ(row["subtotal"], "3000");
    EXPECT_EQ(row["items"], sent);
    EXPECT_TRUE(requestsFor("users", "create").empty());

    const auto ventes = all(Boxes::getVentes());
    ASSERT_EQ(ventes.size(), 1);
    EXPECT_EQ(ventes[0]->client.value_or(QString()), "m1");
    EXPECT_EQ(ventes[0]->mode.value_or(QString()), "Crédit");
    EXPECT_EQ(all(Boxes::getItems()).size(), 1) << "the line is stored with the sale";
    // The acknowledged sale leaves one indate; the unconfirmed answers tested below leave none
    // unless the upid was held beforehand.
    EXPECT_EQ(all(Boxes::getIndates()).size(), 1);
    EXPECT_TRUE(updateTables().isEmpty());
    EXPECT_FALSE(logLines.join('\n').contains("tok-owner"));
}

TEST_F(AddVenteTest, memberCreditSaleOfflineQueuesTheSaleOnce)
{
    offline();
    auto *screen = new AddVente(serviceLine(QStringLiteral("3000")), 3000, memberSlots(QStringLiteral("m1"), QStringLiteral("771234567"), QStringLiteral("Awa Diop")));
    open(screen);
    // The overlay is up as the tap returns, before the save's own turns run
    // (a settle after the tap could outlast the whole offline save).
    QPushButton *creditButton = find<QPushButton>("creditButton");
    ASSERT_NE(creditButton, nullptr);
    QTest::mouseClick(creditButton, Qt::LeftButton, {}, creditButton->rect().center());
    EXPECT_TRUE(find<QWidget>("savingOverlay"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<Achat *>(currentPage()) != nullptr; }, 15000));
    EXPECT_EQ(updateTables(), QStringList({"vente"}));
    const auto updates = all(Boxes::getUpdates());
    EXPECT_EQ(updates[0]->keyp.value_or(QString()), "0");
    // Other requests may have been recorded; only a createVente must not be among them.
    EXPECT_TRUE(service->requests().empty() || requestsFor("createVente").empty());
}

// An answer that is not a confirmed success leaves the sale queued, once.
TEST_F(AddVenteTest, unconfirmedSaleAnswersQueueTheSale)
{
    std::vector<SaleAnswers::Unconfirming> answers = {
        {"500", Json::parse(R"({"status": 500})")},
        {"HTML page", Json::parse(R"({"raw": "<!DOCTYPE html><html></html>"})")},
        {"no upid", Json::parse(R"({"body": {"status": 1}})")},
        {"no answer", Json::parse(R"({"hang": true})")},
    };
    // And a 200 with a "upid" that says the sale failed, or is another sale's.
    answers.insert(answers.end(), SaleAnswers::unconfirming().begin(), SaleAnswers::unconfirming().end());
    // Each answer gets a sale of its own, with the service reset and the update, vente and indate
    // boxes emptied; leftovers of the previous answer would spoil the counts below.
    for (const SaleAnswers::Unconfirming &answer : answers) {
        SCOPED_TRACE(answer.name);
        ASSERT_TRUE(service->reset());
        (void)Boxes::getUpdates().value().clear();
        (void)Boxes::getVentes().value().clear();
        (void)Boxes::getIndates().value().clear();
        // Has to follow the clearing above: for such an answer the last check expects one indate,
        // while the others must leave none.
        if (answer.heldUpid)
            SaleAnswers::holdUpid();
        ASSERT_TRUE(service->seed(Json::object({{"createVente", answer.shape}})));
        auto *screen = new AddVente(serviceLine(QStringLiteral("3000")), 3000,
                                    memberSlots(QStringLiteral("m1"), QStringLiteral("771234567"), QStringLiteral("Awa Diop")));
        open(screen);
        click(find<QPushButton>("creditButton"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return updateTables().contains("vente"); }, 5000));
        settleRequests();
        // Checked again once the requests have settled, so that a late second entry for the same
        // sale is caught.
        EXPECT_EQ(updateTables(), QStringList({"vente"}));
        EXPECT_EQ(all(Boxes::getIndates()).size(), answer.heldUpid ? 1 : 0);
    }
}

// A customer typed in the picker becomes a walk-in customer; a users&create
// answer without "upid" queues its change, with its own change id.
TEST_F(AddVenteTest, typedCustomerIsCreatedAndAnUnconfirmedCreateIsQueued)
{
    // Status 1 alone is no confirmation: without a upid the create counts as unconfirmed and its
    // change must be queued.
    ASSERT_TRUE(service->seed(Json::object({{"users&create", Json::parse(R"({"body": {"status": 1}})")}})));
    auto *screen = new AddVente(serviceLine(QStringLiteral("3000")), 3000, std::nullopt);
    open(screen);
    // Kept because the customer created with the sale gets the sale's id as its uid.
    const QString id = QString::number(screen->venteId());
    // Stands in for the real picker and answers at once, inside the call. Of the nine slots only
    // the third, the name, and the fourth, the phone, are filled: the form of a customer typed in,
    // without a record.
    VenteHooks::setPickCustomer([](QWidget *, const VenteHooks::PickerFlags &, std::function<void(const ContactInfo &)> done) {
        done(QVariantList{QVariant(), QVariant(), QStringLiteral("Fatou Sow"), QStringLiteral("77 123 45 67"), QVariant(),
                          QVariant(), QVariant(), QVariant(), QVariant()});
    });
    click(find<QPushButton>("creditButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QPushButton>("clientRequisAjouter"); }, 2000));
    click(find<QPushButton>("clientRequisAjouter"));
    // The label ends in a space, while the stored nom checked below does not.
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QLabel>("customerName")->text() == "Fatou Sow "; }, 2000));
    click(find<QPushButton>("creditButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return updateTables().contains("user"); }, 5000));
    settleRequests();
    const auto users = all(Boxes::getUsers());
    ASSERT_EQ(users.size(), 1);
    EXPECT_EQ(users[0]->uid.value_or(QString()), id);
    EXPECT_EQ(users[0]->nom.value_or(QString()), "Fatou Sow");
    const Json create = requestsFor("users", "create");
    ASSERT_EQ(create.size(), 1u);
    EXPECT_EQ(create[0]["fields"]["cin"], "Fatou Sow");
    EXPECT_EQ(create[0]["fields"]["cit"], "77 123 45 67");
    EXPECT_EQ(updateTables(), QStringList({"user"}));
    const auto ventes = all(Boxes::getVentes());
    ASSERT_EQ(ventes.size(), 1);
    EXPECT_EQ(ventes[0]->client, users[0]->uid);
    const auto updates = all(Boxes::getUpdates());
    // The user's uid equals the sale's vid, so its queued change needs an id of its own, or the
    // two could not be told apart.
    EXPECT_NE(updates[0]->upid, ventes[0]->vid);
}

// The received amount: whole numbers only, a short amount says so, and
// "Régler" refuses what it cannot read without writing anything.
TEST_F(AddVenteTest, receivedAmountChecksAndStatus)
{
    // No customer is given: a sale paid at once can do without one.
    auto *screen = new AddVente(serviceLine(QStringLiteral("1000")), 1000, std::nullopt);
    open(screen);
    click(find<QPushButton>("reglerButton"));
    EXPECT_EQ(find<QLabel>("recuError")->text(), "Veuillez saisir le montant reçu");
    type("recuField", "2.5");
    click(find<QPushButton>("reglerButton"));
    EXPECT_EQ(find<QLabel>("recuError")->text(), "Montant invalide");
    // A negative amount is no amount received, as at the counter.
    type("recuField", "-5");
    const QLabel *status = find<QLabel>("recuStatus");
    EXPECT_TRUE(!status || status->text().isEmpty()) << "nothing said of an amount that is none";
    click(find<QPushButton>("reglerButton"));
    EXPECT_EQ(find<QLabel>("recuError")->text(), "Montant invalide");
    // A space between the digits is accepted: 1 500 and 1500 both read as 1500, and 1500 - 1000
    // leaves 500 to give back.
    type("recuField", "1 500");
    EXPECT_EQ(find<QLabel>("recuStatus")->text(), "↑ À rendre: 500 XOF");
    type("recuField", "1500");
    EXPECT_EQ(find<QLabel>("recuStatus")->text(), "↑ À rendre: 500 XOF");
    EXPECT_TRUE(all(Boxes::getVentes()).isEmpty());

    // A readable amount does not record the sale by itself but opens the payment sheet; the sale
    // follows with the choice of a payment card.
    click(find<QPushButton>("reglerButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QPushButton>("paymentCardWave"); }, 2000));
    EXPECT_EQ(find<QLabel>("sheetBalance")->text(), "500 XOF");
    click(find<QPushButton>("paymentCardWave"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<Achat *>(currentPage()) != nullptr; }, 5000));
    const auto ventes = all(Boxes::getVentes());
    ASSERT_EQ(ventes.size(), 1);
    EXPECT_EQ(ventes[0]->mode.value_or(QString()), "Wave");
    EXPECT_EQ(ventes[0]->recu.value_or(QString()), "1500");
    // Paid at once is type 1; the credit sale of the first test is type 2.
    EXPECT_EQ(ventes[0]->type.value_or(QString()), "1");
}

// The payment sheet compares the amount received with the total, VAT
// included: 27000 received on 29500 is short and opens the complement.
TEST_F(AddVenteTest, shortOfTheTotalOpensTheComplement)
{
    // Set before the screen is built, so that the VAT already counts when it opens: at the rate of
    // 0.18, 25000 gives 4500, and 25000 + 4500 = 29500.
    prefs().setBool(QStringLiteral("tva_enabled_12"), true);
    auto *screen = new AddVente(serviceLine(QStringLiteral("25000")), 25000, std::nullopt);
    open(screen);
    EXPECT_EQ(find<QLabel>("totalsTva")->text(), "4.500 XOF");
    EXPECT_EQ(find<QLabel>("totalsTotal")->text(), "29.500 XOF");
    type("recuField", "27000");
    click(find<QPushButton>("reglerButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QPushButton>("paymentCardWave"); }, 2000));
    click(find<QPushButton>("paymentCardWave"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QLabel>("complementAmount"); }, 2000));
    // 29500 due less 27000 received leaves 2500.
    EXPECT_EQ(find<QLabel>("complementAmount")->text(), "2.500 XOF");
    // Wave already pays the first part, so it is not offered for the rest.
    EXPECT_EQ(find<QPushButton>("complementTileWave"), nullptr);
    click(find<QPushButton>("complementTileReduction"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<Achat *>(currentPage()) != nullptr; }, 5000));
    const auto ventes = all(Boxes::getVentes());
    ASSERT_EQ(ventes.size(), 1);
    // The reduction lowers the recorded amount to what was received: 29500 - 2500 = 27000, with
    // the 2500 kept in mtc. The VAT stays at the 4500 of the full price.
    EXPECT_EQ(ventes[0]->montant.value_or(QString()), "27000");
    EXPECT_EQ(ventes[0]->cpar.value_or(QString()), "Réduction");
    EXPECT_EQ(ventes[0]->mtc.value_or(QString()), "2500");
    EXPECT_EQ(ventes[0]->mode.value_or(QString()), "Wave");
    EXPECT_EQ(ventes[0]->tva_amount, "4500");
}

// A sale of nothing for 0 F is never recorded, by either button.
TEST_F(AddVenteTest, aSaleWithNothingToSellIsRefused)
{
    offline();
    const struct {
        Json lines;
        qint64 sum;
    } cases[] = {{Json::array(), 0}, {serviceLine(QStringLiteral("0")), 0}};
    for (const auto &c : cases) {
        auto *screen = new AddVente(c.lines, c.sum, memberSlots(QStringLiteral("m1"), QStringLiteral("771234567"), QStringLiteral("Awa Diop")));
        open(screen);
        for (const char *button : {"creditButton", "reglerButton"}) {
            // An amount is typed so that "Régler" is not stopped earlier by its message for an
            // empty amount.
            type("recuField", "0");
            click(find<QPushButton>(button));
            EXPECT_EQ(shownSnackText(windowWidget()),
                      QStringLiteral("Veuillez sélectionner au moins un produit avec un prix supérieur à 0 F"))
                << button;
            EXPECT_EQ(currentPage(), screen) << button;
        }
        // Called directly, past the buttons, to check that the method refuses such a sale by
        // itself too.
        screen->createVente(QStringLiteral("2"), QStringLiteral("Crédit"), QString(), QString());
        TestWait::settleAnimations(windowWidget());
        EXPECT_FALSE(find<QWidget>("savingOverlay"));
        EXPECT_TRUE(all(Boxes::getVentes()).isEmpty());
        EXPECT_TRUE(all(Boxes::getUpdates()).isEmpty());
        navigator()->pop(QVariant());
        TestWait::settleAnimations(windowWidget());
    }
}

// From a member's page, a credit sale is a convention sale; a sale paid at
// once owes the convention nothing.
TEST_F(AddVenteTest, onlyTheMembersCreditSaleIsAConventionSale)
{
    offline();
    for (const bool credit : {true, false}) {
        (void)Boxes::getVentes().value().clear();
        (void)Boxes::getUpdates().value().clear();
        auto *screen = new AddVente(serviceLine(QStringLiteral("3000")), 3000,
                                    memberSlots(QStringLiteral("m1"), QStringLiteral("771234567"), QStringLiteral("Awa Diop")));
        screen->setConventionSale(true);
        open(screen);
        if (credit) {
            click(find<QPushButton>("creditButton"));
        } else {
            // Exactly the total, so no complement is asked for and the payment card ends the sale.
            type("recuField", "3000");
            click(find<QPushButton>("reglerButton"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return find<QPushButton>("paymentCardCash"); }, 2000));
            click(find<QPushButton>("paymentCardCash"));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<Achat *>(currentPage()) != nullptr; }, 5000));
        const auto ventes = all(Boxes::getVentes());
        ASSERT_EQ(ventes.size(), 1) << credit;
        EXPECT_EQ(ventes[0]->convention, credit);
        const auto queued = all(Boxes::getUpdates());
        ASSERT_EQ(queued.size(), 1) << credit;
        // For the paid sale the key must be absent from the queued row, not merely false.
        EXPECT_EQ(queued[0]->dataJson()[0].contains("convention"), credit);
        navigator()->pop(QVariant());
        TestWait::settleAnimations(windowWidget());
    }
}
