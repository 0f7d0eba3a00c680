/*
 * Takes the sale of a stocked product from a location's page to its receipt, and checks what the
 * screen shows, what is stored, what is queued and what is sent. openSheet reaches the payment
 * sheet and pay settles the sale, which ends later than the tap, so tests wait for the receipt or
 * the refusal before they read records. A test that wants the server calls online() before opening
 * the sheet; otherwise the sale stays in the queue.
 */
#include "shop_fixture.h"

#include "crm/achat/achat.h"
#include "services/stock/stock_service.h"
#include "shop/pages/locations/location_detail_page.h"
#include "shop/pages/locations/location_sale.h"
#include "support/grab.h"
#include "vente/vente_hooks.h"
#include "support/receipt_checks.h"

#include <QImage>
#include <QLabel>

namespace {

class LocationSaleScreen : public ShopFixture
{
protected:
    void SetUp() override
    {
        ShopFixture::SetUp();
        // The product's own quant is 0 while the location holds 0.5, so selling one unit takes
        // more than either has. The checks on the zero floor and on the two movements rest on
        // this.
        productKey = addProduct("P1", "Savon", "0", "1500.0");
        here = addLocation("L1", "Boutique");
        addStock("s1", "P1", "L1", 0.5);
    }
    // Makes the user's taps in order: first stock row, sell option, sheet. A missing sheet is
    // reported with EXPECT because ASSERT cannot be used in a function that returns a value, so
    // the test carries on after that failure.
    LocationDetailPage *openSheet(const QSize &size = QSize(1200, 860))
    {
        auto *page = push(new LocationDetailPage(here), size);
        click(findAll<QWidget>("stockRow").value(0));
        click(find("sellOption"));
        EXPECT_TRUE(find("paymentSheet"));
        return page;
    }
    // The amount goes in first because the cash card is disabled until something is received. The
    // card argument ends the button's object name, which may differ from the mode that gets
    // stored.
    void pay(const QString &card, const QString &amount)
    {
        type("montantRecuField", amount);
        click(find<QPushButton>("modeCard_" + card));
    }
    // Gives null for no sale and for several, so asserting on the result also catches a sale
    // recorded twice.
    std::shared_ptr<AllVente> onlySale()
    {
        const auto sales = all(Boxes::getVentes());
        return sales.size() == 1 ? sales.first() : nullptr;
    }
    // Null while another kind of page is on top, which is what receiptShown() tests.
    Achat *receipt() const { return qobject_cast<Achat *>(navigator->currentPage()); }
    bool receiptShown() const { return receipt() != nullptr; }

    quint32 productKey = 0;
    std::shared_ptr<Location> here;
};

// Orange Money's card is its brand's: orange letters on black, as on the
// counter, not grey.
TEST_F(LocationSaleScreen, theOrangeMoneyCardIsBlackWithOrangeLetters)
{
    openSheet();
    type("montantRecuField", "1500");
    auto *card = find<QPushButton>("modeCard_OrangeMoney");
    ASSERT_NE(card, nullptr);
    const QImage image = card->grab().toImage();
    ASSERT_FALSE(image.isNull());
    // Away from the rounded corners and the centred text: the fill.
    const QColor fill = image.pixelColor(image.width() / 12 + 10, image.height() / 2);
    EXPECT_LT(fill.lightness(), 30) << fill.name().toStdString();
    bool orange = false;
    for (int y = 0; y < image.height() && !orange; ++y)
        for (int x = 0; x < image.width() && !orange; ++x) {
            const QColor c = image.pixelColor(x, y);
            // Ranges and not one exact colour, since smoothed letter edges blend with the black
            // fill. White fails on blue, and a grey of 128 fails on red.
            orange = c.red() > 200 && c.green() > 60 && c.green() < 160 && c.blue() < 60;
        }
    EXPECT_TRUE(orange) << "orange letters";
}

TEST_F(LocationSaleScreen, onlineCashSaleIsSentAndLowersTheLocationRecord)
{
    online();
    prefs().setString(QStringLiteral("ilogo"), QStringLiteral("logo-boutique.png"));
    auto *page = openSheet();
    EXPECT_EQ(find<QLabel>("subtotalValue")->text(), "1.500 XOF");
    EXPECT_EQ(find<QLabel>("totalValue")->text(), "1.500 XOF");
    EXPECT_FALSE(find("vatValue"));
    EXPECT_FALSE(find<QPushButton>("modeCard_Cash")->isEnabled()) << "nothing received yet";
    // Refused as every typed amount is: text, decimals, beyond 10 000 000 000 F.
    for (const char *refused : {"abc", "12.5", "999999999999"}) {
        type("montantRecuField", QString::fromUtf8(refused));
        EXPECT_FALSE(find<QPushButton>("modeCard_Cash")->isEnabled()) << refused;
    }
    type("montantRecuField", "1 500");
    EXPECT_TRUE(find<QPushButton>("modeCard_Cash")->isEnabled());
    grabToPng(host.get(), "location_sale_sheet");
    pay("Cash", "2000");
    WAIT_FOR(receiptShown(), 8000);
    EXPECT_EQ(navigator->depth(), 2) << "the location screens are closed under the receipt";
    Q_UNUSED(page);

    const auto sale = onlySale();
    ASSERT_TRUE(sale);
    // montant is the amount due and recu what was handed over; the change, 2000 − 1500 = 500, is
    // in neither.
    EXPECT_EQ(sale->montant, "1500");
    EXPECT_EQ(sale->recu, "2000");
    EXPECT_EQ(sale->mode, "Cash");
    EXPECT_EQ(sale->type, "1");
    EXPECT_EQ(sale->tva_enabled, "0");
    EXPECT_EQ(sale->subtotal, "1500");
    EXPECT_EQ(sale->auteur, "tok-shop");
    const auto items = all(Boxes::getItems());
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0]->pid, "P1") << "the line names the product's pid, as the counter writes it";
    EXPECT_EQ(items[0]->quant, "01");
    EXPECT_EQ(items[0]->vid, sale->vid);
    // 0.5 − 1 would leave −0.5; the record stops at zero and the other half is booked as a second
    // movement.
    EXPECT_EQ(stockRecord("s1")->quantity, 0.0) << "never below 0";
    EXPECT_EQ(Boxes::getProducts().value().get(StoreKey(productKey))->quant, "0") << "the product's quant is never written";

    const Json sent = requestsFor("createVente");
    ASSERT_EQ(sent.size(), 1u);
    const Json &f = sent[0]["fields"];
    EXPECT_EQ(f["vid"], JsonText::toStd(*sale->vid));
    EXPECT_EQ(f["montant"], "1500");
    EXPECT_EQ(f["recu"], "2000");
    EXPECT_EQ(f["mode"], "Cash");
    EXPECT_EQ(f["typev"], "1");
    EXPECT_EQ(f["token"], "tok-shop");
    EXPECT_EQ(f["shopid"], "12");
    EXPECT_TRUE(updates("vente").isEmpty()) << "a confirmed sale is not queued";
    // One movement per place: the location's 0.5, and the 0.5 the shop did not hold.
    EXPECT_EQ(updates("stock_movement").size(), 2u);

    // The receipt screen of the stored sale, with the shop's logo name.
    Achat *achat = receipt();
    EXPECT_EQ(achat->ilogo(), "logo-boutique.png");
    ASSERT_TRUE(achat->achat().isMap());
    const Json &map = *achat->achat().map();
    QStringList keys;
    for (auto it = map.begin(); it != map.end(); ++it)
        keys << QString::fromStdString(it.key());
    // The first fifteen keys are compared in order, so the map has to keep insertion order; sorted
    // keys would put client before key.
    EXPECT_EQ(keys.mid(0, 15), QStringList({"key", "vid", "montant", "recu", "nom", "mode", "cpar", "mtc", "type",
                                            "tva_enabled", "tva_amount", "tva_rate", "subtotal", "date", "client"}));
    EXPECT_FALSE(map.contains("envoi"));
    EXPECT_EQ(map["key"], sale->key()->integer());
    EXPECT_EQ(map["vid"], JsonText::toStd(*sale->vid));
    EXPECT_EQ(map["nom"], "Client");
    WAIT_FOR(achat->receiptCard() && achat->receiptCard()->findChild<QLabel *>("cardLineName"), 3000);
    EXPECT_EQ(achat->receiptCard()->findChild<QLabel *>("cardLineName")->text(), "Savon");
    TestWait::settleAnimations(host.get());
    grabToPng(host.get(), "location_sale_receipt");
    ReceiptChecks::expectEveryActionOffered(achat);
}

TEST_F(LocationSaleScreen, cancellingTheSaleFromItsReceiptGivesTheUnitsBackToTheLocation)
{
    auto held = stockRecord("s1");
    // With three units held, the sale takes one whole unit from the location, 3 − 1 = 2, and the
    // cancellation has to bring it back to exactly 3.
    held->quantity = 3.0;
    ASSERT_TRUE(held->save().ok());
    openSheet();
    pay("Cash", "2000");
    WAIT_FOR(receiptShown(), 8000);
    EXPECT_EQ(stockRecord("s1")->quantity, 2.0);
    receipt()->handleCancellation();
    WAIT_FOR(find("cancelSaleYes") != nullptr, 3000);
    click(find("cancelSaleYes"));
    WAIT_FOR(!receiptShown(), 5000);
    EXPECT_EQ(stockRecord("s1")->quantity, 3.0);
}

TEST_F(LocationSaleScreen, aSaleTheServerDoesNotConfirmIsQueued)
{
    // An error status, a body that is not JSON and an empty body each count as no confirmation:
    // the receipt still shows, and the sale waits in the queue.
    for (const Json &shape : {Json{{"status", 500}}, Json{{"raw", "<html>erreur</html>"}}, Json{{"raw", ""}}}) {
        SCOPED_TRACE(shape.dump());
        ASSERT_TRUE(service->reset());
        ASSERT_TRUE(service->seed({{"createVente", shape}}));
        online();
        openSheet();
        pay("Wave", "1500");
        WAIT_FOR(receiptShown(), 8000);
        const auto queued = updates("vente");
        ASSERT_EQ(queued.size(), 1);
        EXPECT_EQ(row(queued[0])["mode"], "Wave");
        // Puts the next round back to the start: first page, empty queue, half a unit again.
        // Earlier sales stay in their box, so onlySale() would give null from the second round on.
        navigator->popToFirst();
        settle();
        ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
        addStock("s1", "P1", "L1", 0.5);
    }
}

TEST_F(LocationSaleScreen, offlineSaleIsQueuedOnce)
{
    openSheet();
    pay("Carte", "1500");
    WAIT_FOR(receiptShown(), 5000);
    const auto sale = onlySale();
    ASSERT_TRUE(sale);
    const auto queued = updates("vente");
    ASSERT_EQ(queued.size(), 1);
    // The queued change carries the sale's own vid as its id, and its row holds the sale's lines
    // too.
    EXPECT_EQ(queued[0]->upid, sale->vid);
    EXPECT_EQ(queued[0]->keyp, sale->key()->toString());
    const Json r = row(queued[0]);
    ASSERT_EQ(r["items"].size(), 1u);
    EXPECT_EQ(r["items"][0]["qt"], "01");
    EXPECT_TRUE(requestsFor("createVente").empty());
}

TEST_F(LocationSaleScreen, complementSettlesTheRestOrWritesItOff)
{
    ASSERT_TRUE(Boxes::getProducts().value().get(StoreKey(productKey)));
    auto p = Boxes::getProducts().value().get(StoreKey(productKey));
    // At 5000, receiving 3000 leaves 2000 unpaid, which opens the complement dialog in place of
    // recording the sale.
    p->prix = "5000";
    ASSERT_TRUE(p->save().ok());
    auto *page = openSheet();
    pay("Wave", "3000");
    ASSERT_TRUE(find("complementDialog"));
    EXPECT_EQ(find<QLabel>("remainingAmount")->text(), "2.000 XOF");
    EXPECT_FALSE(find("complementTile_Wave"));
    EXPECT_TRUE(find("complementTile_Cash"));
    grabToPng(host.get(), "location_sale_complement");
    EXPECT_TRUE(page->sale().isProcessingPayment());
    // Closed without a choice: the screen is usable again, nothing recorded.
    click(find<QPushButton>("complementClose"));
    WAIT_FOR(!find("complementDialog"), 5000);
    // Closing without a choice has to release both flags and the overlay, as the second attempt
    // below runs on the same page.
    EXPECT_FALSE(page->sale().isProcessingPayment());
    EXPECT_FALSE(page->sale().isCreatingVente());
    EXPECT_FALSE(find("busyOverlay"));
    EXPECT_TRUE(all(Boxes::getVentes()).isEmpty());

    click(findAll<QWidget>("stockRow").value(0));
    click(find("sellOption"));
    pay("Wave", "3000");
    // Writes off the rest: montant drops from 5000 to 3000, equal to recu, and the 2000 goes to
    // mtc with the reduction named in cpar.
    click(find<QPushButton>("complementReduction"));
    WAIT_FOR(receiptShown(), 5000);
    const auto sale = onlySale();
    ASSERT_TRUE(sale);
    // This path stores the mode in lower case, whereas a payment in full keeps "Wave".
    EXPECT_EQ(sale->mode, "wave");
    EXPECT_EQ(sale->cpar, "Réduction");
    EXPECT_EQ(sale->mtc, "2000");
    EXPECT_EQ(sale->recu, "3000");
    EXPECT_EQ(sale->montant, "3000");
}

TEST_F(LocationSaleScreen, blockingAlertRefusesTheSaleBeforeAnythingIsWritten)
{
    StockService::instance().setStockAlert("P1", 0, 100, true, true);
    // Emptied after the alert is set, so that the later check for an empty queue covers the sale
    // alone.
    ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
    auto *page = openSheet();
    pay("Cash", "1500");
    WAIT_FOR(snack().startsWith("Stock insuffisant"), 5000);
    EXPECT_TRUE(all(Boxes::getVentes()).isEmpty());
    EXPECT_TRUE(all(Boxes::getItems()).isEmpty());
    EXPECT_TRUE(updates().isEmpty());
    EXPECT_EQ(Boxes::getProducts().value().get(StoreKey(productKey))->quant, "0");
    EXPECT_EQ(stockRecord("s1")->quantity, 0.5);
    EXPECT_FALSE(page->sale().isProcessingPayment());
    EXPECT_FALSE(page->sale().isCreatingVente());
}

TEST_F(LocationSaleScreen, priceDialogKeepsThePriceUnlessAWholeAmountAboveZero)
{
    auto *page = openSheet();
    for (const char *bad : {"abc", "", "0", "12.5"}) {
        click(find<QPushButton>("priceChip"));
        type("priceField", bad);
        click(find<QPushButton>("priceValidate"));
        EXPECT_EQ(find<QLabel>("totalValue")->text(), "1.500 XOF") << bad;
    }
    click(find<QPushButton>("priceChip"));
    type("priceField", "2000");
    click(find<QPushButton>("priceValidate"));
    EXPECT_EQ(find<QLabel>("totalValue")->text(), "2.000 XOF");
    // The new price lives in the sale's line only, as text; the product keeps its stored 1500.0.
    EXPECT_EQ(page->sale().items()[0]["prix"], "2000");
    EXPECT_EQ(Boxes::getProducts().value().get(StoreKey(productKey))->prix, "1500.0");
}

TEST_F(LocationSaleScreen, creditWithANewCustomerSendsItUnderItsOwnChangeId)
{
    online();
    // Stands in for the customer picker and answers at once, so it must be set before the credit
    // tile is tapped.
    VenteHooks::setPickCustomer([](QWidget *, const VenteHooks::PickerFlags &flags, std::function<void(const ContactInfo &)> done) {
        EXPECT_FALSE(flags.pickImmediately || flags.creditMode || flags.withMatricule || flags.slateMode);
        // The reply goes by position: the third value is the name, the fourth the phone, and the
        // nulls keep the other places.
        QVariantList reply{QVariant(), QVariant(), QStringLiteral("Awa Diop"), QStringLiteral("771234567"), QVariant(),
                           QVariant(), QVariant(), QVariant(), QVariant()};
        done(reply);
    });
    openSheet();
    click(find<QPushButton>("creditTile"));
    WAIT_FOR(receiptShown(), 8000);
    const auto sale = onlySale();
    ASSERT_TRUE(sale);
    EXPECT_EQ(sale->type, "2");
    EXPECT_EQ(sale->mode, "Crédit");
    EXPECT_EQ(sale->recu, "0");
    const auto users = all(Boxes::getUsers());
    ASSERT_EQ(users.size(), 1);
    EXPECT_EQ(users[0]->uid, sale->vid);
    EXPECT_EQ(users[0]->nom, "Awa Diop");
    EXPECT_EQ(sale->client, users[0]->uid);
    WAIT_EQ(int(requestsFor("users", "create").size()), 1, 5000);
    const Json userChange = requestsFor("users", "create")[0]["fields"]["data"][0];
    const Json saleChange = requestsFor("createVente")[0]["fields"]["data"][0];
    // The new customer's uid is the sale's vid, so a change id taken from it would be the same for
    // both, and the two changes could not be told apart.
    EXPECT_NE(userChange["upid"], saleChange["upid"]);
}

} // namespace
