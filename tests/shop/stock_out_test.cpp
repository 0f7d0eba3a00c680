/*
 * Drives the stock-out page through its widgets as a seller would: seed products, open the page,
 * click a product's card, fill the dialog, confirm. Each test then reads the result from the snack
 * message, the stored stock entries and movements, and what was queued or sent. Refused quantities
 * must leave no trace in storage. An accepted one must lower the stock and be either queued while
 * offline or sent when online. Products have to be added before the page is pushed, as the list is
 * checked right after.
 */
#include "shop_fixture.h"

#include "services/stock/stock_service.h"
#include "shop/pages/stock/stock_out_page.h"
#include "support/grab.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>

namespace {

class StockOut : public ShopFixture
{
protected:
    // P5 is the borderline product: 0.4 is above zero, so it is listed, yet it holds no whole unit
    // to take out.
    void seed()
    {
        addProduct("P1", "savon", "5");
        addProduct("P2", "Lessive", "1");
        addProduct("P3", "Coupe", "9", "2000", "Service");
        addProduct("P4", "Vide", "0");
        auto p5 = addProduct("P5", "Bougie", "0.4");
        Q_UNUSED(p5);
    }
    // Keeps the order in which the cards are found, so comparing with a list checks the sorting as
    // well as the filtering.
    QStringList listed() const
    {
        QStringList pids;
        for (QWidget *card : findAll<QWidget>("stockOutCard"))
            pids << card->property("pid").toString();
        return pids;
    }
    // With no card for the pid nothing is clicked and the assertion fails, but it ends this helper
    // only, not the calling test. A dialog still open from an earlier product would also satisfy
    // it, so callers wait for that one to close first.
    void openDialog(const QString &pid)
    {
        for (QWidget *card : findAll<QWidget>("stockOutCard"))
            if (card->property("pid").toString() == pid) {
                click(card);
                break;
            }
        ASSERT_TRUE(find("sortieDialog"));
    }
};

TEST_F(StockOut, listsProductsWithStockAndFiltersThem)
{
    seed();
    auto *page = push(new StockOutPage);
    // Services and products without stock are left out; sorted by lowercased name.
    EXPECT_EQ(listed(), QStringList({"P5", "P2", "P1"}));
    EXPECT_EQ(find<QLabel>("countLine")->text(), "3 produits avec stock");
    grabToPng(page, "stock_out_list");
    // The search ignores case and surrounding spaces: "  SAVON " still finds "savon".
    type("searchField", "  SAVON ");
    WAIT_EQ(listed(), QStringList({"P1"}), 2000);
    EXPECT_EQ(find<QLabel>("countLine")->text(), "1 produit avec stock");
    type("searchField", "zzz");
    // French keeps the singular for zero, so the plural "produits" starts at two.
    WAIT_EQ(find<QLabel>("countLine")->text(), "0 produit avec stock", 2000);
    EXPECT_TRUE(find<QLabel>("emptyList")->text().contains("Aucun résultat"));
}

TEST_F(StockOut, refusesBadQuantitiesInTheDialog)
{
    seed();
    push(new StockOutPage);
    // The 0.4 in stock floors to 0 available, so even one unit is refused.
    openDialog("P5");
    type("quantityField", "1");
    click(find<QPushButton>("confirmButton"));
    EXPECT_EQ(snack(), "Stock insuffisant (disponible : 0)");
    EXPECT_TRUE(find("sortieDialog")) << "a refused quantity keeps the dialog open";
    click(find<QPushButton>("cancelButton"));
    WAIT_FOR(!find("sortieDialog"), 3000);
    openDialog("P1");
    grabToPng(host.get(), "stock_out_dialog");
    for (const char *bad : {"", "0"}) {
        type("quantityField", bad);
        click(find<QPushButton>("confirmButton"));
        EXPECT_EQ(snack(), "Quantité invalide") << bad;
    }
    // The dot is dropped rather than ending the number, so "2.5" becomes 25, not 2.
    type("quantityField", "2.5");
    EXPECT_EQ(find<QLineEdit>("quantityField")->text(), "25") << "digits only";
    // One above the 5 in stock, the smallest quantity that must be refused.
    type("quantityField", "6");
    click(find<QPushButton>("confirmButton"));
    EXPECT_EQ(snack(), "Stock insuffisant (disponible : 5)");
    EXPECT_TRUE(find("sortieDialog"));
    // None of the refusals above may have written an entry or queued a change.
    EXPECT_TRUE(all(Boxes::getStocks()).isEmpty());
    EXPECT_TRUE(updates().isEmpty());
}

TEST_F(StockOut, neverTakesOutMoreThanThereIs)
{
    // A fractional stock offers its whole units only: 2.6 lets 2 go, not 3.
    addProduct("P6", "Farine", "2.6");
    addProduct("P7", "Huile", "3.5");
    push(new StockOutPage);
    // The refused quantity is the stock rounded to the nearest unit: 3.5 gives 4. A limit that
    // rounded instead of flooring would let it through and leave the stock at -0.5.
    const struct {
        const char *pid;
        const char *available;
        const char *tooMany;
    } cases[] = {{"P6", "2", "3"}, {"P7", "3", "4"}};
    for (const auto &c : cases) {
        openDialog(c.pid);
        EXPECT_EQ(find<QLineEdit>("quantityField")->placeholderText(), QString("Max. ") + c.available) << c.pid;
        type("quantityField", c.tooMany);
        click(find<QPushButton>("confirmButton"));
        EXPECT_EQ(snack(), QString("Stock insuffisant (disponible : %1)").arg(c.available)) << c.pid;
        click(find<QPushButton>("cancelButton"));
        WAIT_FOR(!find("sortieDialog"), 3000);
    }
    // Confirms the refusals left the 2.6 untouched before the accepted stock-out below.
    EXPECT_TRUE(all(Boxes::getStocks()).isEmpty());
    openDialog("P6");
    type("quantityField", "2");
    click(find<QPushButton>("confirmButton"));
    WAIT_FOR(!find("sortieDialog"), 5000);
    // 2.6 - 2 leaves 0.6, compared with a tolerance because these decimals are not exact in
    // binary.
    EXPECT_NEAR(StockService::instance().getCurrentStock("P6"), 0.6, 1e-9) << "what is left is never below 0";
}

TEST_F(StockOut, offlineStockOutIsRecordedAndQueued)
{
    seed();
    // Places P2's single unit at a location, so 1 - 1 = 0 is left to place and the stock-out has
    // to draw on that location.
    addStock("s1", "P2", "L1", 1.0);
    push(new StockOutPage);
    openDialog("P2");
    find<QComboBox>("reasonCombo")->setCurrentText("Usage interne");
    type("quantityField", "1");
    click(find<QPushButton>("confirmButton"));
    WAIT_FOR(!find("sortieDialog"), 5000);
    EXPECT_EQ(snack(), "Sortie enregistrée : -1 Lessive");
    EXPECT_FALSE(listed().contains("P2")) << "its stock is now 0";
    const auto entries = all(Boxes::getStocks());
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0]->provider, "Usage interne");
    // The entry carries the direction in its sign, whereas the location movement checked below has
    // a positive quantity and names the location it leaves.
    EXPECT_EQ(entries[0]->quant, "-1.0");
    // The stock-out's movement, and the one that takes the unit from its location.
    const auto movements = all(Boxes::getStockMovements());
    ASSERT_EQ(movements.size(), 2);
    // No notes were typed, so the movement's note is built from the chosen reason.
    EXPECT_EQ(movements[0]->notes, "Sortie de stock — Usage interne");
    EXPECT_EQ(movements[1]->fromLocationId, stockRecord("s1")->locationId);
    EXPECT_EQ(movements[1]->quantity, 1.0);
    ASSERT_EQ(updates("stock").size(), 1);
    // Nothing was left to place: the unit leaves its location too, which
    // never holds what the shop no longer has.
    EXPECT_EQ(stockRecord("s1")->quantity, 0.0);
    ASSERT_EQ(updates("product_location_stock").size(), 1);
}

TEST_F(StockOut, onlineStockOutIsSentWithItsFields)
{
    seed();
    online();
    push(new StockOutPage);
    openDialog("P1");
    type("quantityField", "2");
    // Typed notes replace the note built from the reason, and are trimmed before being stored.
    find<QPlainTextEdit>("notesField")->setPlainText("  carton abîmé  ");
    click(find<QPushButton>("confirmButton"));
    WAIT_FOR(!find("sortieDialog"), 5000);
    WAIT_EQ(int(requestsFor("createStock").size()), 1, 5000);
    const Json f = requestsFor("createStock")[0]["fields"];
    // On an empty list value(0) gives a null entry, which the next assertion catches before it is
    // dereferenced.
    const auto entry = all(Boxes::getStocks()).value(0);
    ASSERT_TRUE(entry);
    EXPECT_EQ(f["pid"], "P1");
    // The request must carry the sid of the entry stored locally, so both sides name the same
    // record.
    EXPECT_EQ(f["sid"], JsonText::toStd(*entry->sid));
    EXPECT_EQ(f["quant"], "-2.0");
    // The reason was left alone in this test, so this is the dialog's default.
    EXPECT_EQ(f["provider"], "Casse / Perte");
    EXPECT_EQ(f["prix"], "0");
    EXPECT_EQ(f["token"], "tok-shop");
    EXPECT_EQ(f["shopid"], "12");
    EXPECT_EQ(all(Boxes::getStockMovements()).value(0)->notes, "carton abîmé");
    WAIT_FOR(!all(Boxes::getIndates()).isEmpty(), 5000);
    // Unlike the offline case, the entry went out directly and leaves no stock change queued.
    EXPECT_TRUE(updates("stock").isEmpty());
    // 5 - 2 = 3, exact in a double, so no tolerance is needed.
    EXPECT_EQ(StockService::instance().getCurrentStock("P1"), 3.0);
}

} // namespace
