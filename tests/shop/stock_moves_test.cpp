/*
 * Works the dispatch, transfer and location pages through their widgets, then checks the
 * per-location stock records, the stock movements and the queue of updates. A refused entry must
 * leave the queue empty; a move that succeeds queues a change for each stock record it touched,
 * and its movement. The failure tests make a chosen write fail through FailingBox and then call
 * expectWholeOrNothing, which finds its two sides by the record ids "sA" and "sB". Those tests
 * must therefore use these ids for the source and the target.
 */
#include "shop_fixture.h"

#include "services/stock/stock_service.h"
#include "shop/pages/locations/internal_transfer_page.h"
#include "shop/pages/locations/location_detail_page.h"
#include "shop/pages/stock/stock_dispatch_page.h"
#include "store_failure_fixture.h"
#include "support/grab.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>

namespace {

class StockMoves : public ShopFixture
{
protected:
    // Picks the entry by its data, an id, and not by its label or place. findData gives -1 when
    // the id is not offered, which fails here, but an ASSERT in a helper ends only the helper and
    // the calling test runs on.
    void choose(const QString &comboName, const QString &data)
    {
        auto *combo = find<QComboBox>(comboName);
        ASSERT_TRUE(combo);
        const int i = combo->findData(data);
        ASSERT_GE(i, 0) << data.toStdString();
        combo->setCurrentIndex(i);
        settle();
    }
    // No unit lost or made between "sA" and "sB": either nothing changed and
    // nothing was queued nor called a success, or both sides are queued.
    void expectWholeOrNothing(double sourceBefore, double targetBefore)
    {
        // A missing record counts as zero, because a source emptied by a move is deleted. With 3
        // and 1 before and all 3 moved, "sA" is gone, "sB" holds 4 and the sum is still 4.
        const auto source = stockRecord("sA");
        const auto target = stockRecord("sB");
        const double sourceNow = source ? source->quantity.value_or(0) : 0;
        const double targetNow = target ? target->quantity.value_or(0) : 0;
        EXPECT_DOUBLE_EQ(sourceNow + targetNow, sourceBefore + targetBefore);
        const auto changes = updates("product_location_stock");
        // An exact comparison is enough here: a source that was not touched, or was put back,
        // holds the very figure it started with.
        if (sourceNow == sourceBefore) {
            EXPECT_TRUE(changes.isEmpty());
            EXPECT_NE(snack(), "Transfert effectué avec succès");
        } else {
            // One change for each side, whatever its action: an emptied source is queued as a
            // delete and counts like an update.
            EXPECT_EQ(changes.size(), 2);
        }
    }
};

TEST_F(StockMoves, dispatchRefusesBadQuantitiesAndWritesNothing)
{
    addProduct("P1", "Riz", "10");
    addLocation("L1", "Boutique");
    addStock("s1", "P1", "X", 4.0); // an inactive or gone location still holds it
    auto *page = push(new StockDispatchPage);
    ASSERT_EQ(page->products().size(), 1);
    click(find<QPushButton>("dispatchButton"));
    EXPECT_EQ(snack(), "Veuillez sélectionner un produit et un emplacement");
    choose("productCombo", "P1");
    choose("locationCombo", "L1");
    // Of the 10 units, 4 are already placed at "X", which leaves 6. Units at a location that has
    // no record of its own still count as placed.
    EXPECT_EQ(find<QLabel>("availableValue")->text(), "6 unités");
    // Only plain positive whole numbers pass, so even "5.0" is refused. No value here exceeds the
    // 6 available, so the refusal comes from the format or the sign and not from a lack of stock.
    for (const char *bad : {"5.0", "5,5", "abc", "0", "-2", ""}) {
        type("quantityField", bad);
        click(find<QPushButton>("dispatchButton"));
        EXPECT_EQ(snack(), "Veuillez saisir une quantité valide") << bad;
    }
    // One more than the 6 available, so the entry is well formed and only the stock check can stop
    // it.
    type("quantityField", "7");
    click(find<QPushButton>("dispatchButton"));
    EXPECT_EQ(snack(), "Stock insuffisant. Disponible: 6");
    EXPECT_TRUE(updates().isEmpty());
    // The one record is "s1", seeded above; no refused dispatch created another for "L1".
    EXPECT_EQ(all(Boxes::getProductLocationStocks()).size(), 1);
    EXPECT_TRUE(all(Boxes::getStockMovements()).isEmpty());
    grabToPng(page, "stock_dispatch");
}

TEST_F(StockMoves, eachDispatchIsQueuedWithItsMovement)
{
    // The stock is a text with a decimal part, yet the page must show it as the whole number 12.
    addProduct("P1", "Riz", "12.0");
    addLocation("L1", "Boutique");
    auto *page = push(new StockDispatchPage);
    choose("productCombo", "P1");
    choose("locationCombo", "L1");
    EXPECT_EQ(find<QLabel>("availableValue")->text(), "12 unités");
    type("quantityField", "5");
    click(find<QPushButton>("dispatchButton"));
    EXPECT_EQ(snack(), "Stock dispatché avec succès");
    auto record = stockAt("P1", "L1");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->quantity, 5.0);
    // The record is stored under its own stockId, so the id alone is enough to find it again.
    EXPECT_EQ(record->key()->text(), *record->stockId);
    EXPECT_EQ(page->products().size(), 1) << "7 units are still to place";

    // The second dispatch raises the same record and is queued too.
    choose("productCombo", "P1");
    choose("locationCombo", "L1");
    // Exactly what is left, 12 - 5 = 7, so the limit itself is allowed. Nothing then remains to
    // place and the product leaves the page's list.
    type("quantityField", "7");
    click(find<QPushButton>("dispatchButton"));
    EXPECT_EQ(stockAt("P1", "L1")->quantity, 12.0);
    EXPECT_EQ(all(Boxes::getProductLocationStocks()).size(), 1);
    EXPECT_TRUE(page->products().isEmpty());

    const auto stockChanges = updates("product_location_stock");
    ASSERT_EQ(stockChanges.size(), 2);
    EXPECT_EQ(stockChanges[0]->action, "create");
    EXPECT_EQ(stockChanges[1]->action, "update");
    // A queued row carries the total now held at the location, not the units just placed: 5 first,
    // then 5 + 7 = 12. The movements below carry the single amounts, 5 and 7.
    EXPECT_EQ(row(stockChanges[0])["quantity"], 5.0);
    EXPECT_EQ(row(stockChanges[1])["quantity"], 12.0);
    EXPECT_TRUE(row(stockChanges[1])["notes"].is_null());
    const auto movements = all(Boxes::getStockMovements());
    ASSERT_EQ(movements.size(), 2);
    // Each names the units it placed and where: the location's figure is
    // the sum of its movements.
    EXPECT_EQ(movements[0]->quantity, 5.0);
    EXPECT_EQ(movements[1]->quantity, 7.0);
    for (const auto &m : movements) {
        EXPECT_EQ(m->typeString, "AJUSTEMENT");
        EXPECT_EQ(m->toLocationId, "L1");
        EXPECT_FALSE(m->fromLocationId.has_value());
        // A dispatch only places units the shop already has, so the global stock is the same
        // before and after.
        EXPECT_EQ(m->stockBefore, m->stockAfter);
        EXPECT_EQ(m->auteur, "system");
        EXPECT_EQ(m->reason, "Dispatch vers Boutique");
    }
    const auto moveChanges = updates("stock_movement");
    ASSERT_EQ(moveChanges.size(), 2);
    // Two stock changes and two movements make four ids; a shared one would collapse in the set
    // and lower the count.
    QSet<QString> upids;
    for (const auto &u : updates())
        upids.insert(*u->upid);
    EXPECT_EQ(upids.size(), 4) << "every change has its own id";
    EXPECT_EQ(row(moveChanges[1])["notes"], "Répartition de 7 unités vers Boutique");
    EXPECT_EQ(StockService::instance().getCurrentStock("P1"), 12.0) << "the global stock never moves";
}

TEST_F(StockMoves, transferIsCheckedAgainstTheWholeUnitsAtTheSource)
{
    addProduct("P1", "Riz", "10");
    addLocation("A", "Alpha");
    addLocation("B", "Beta");
    addLocation("C", "Gamma", false);
    // The fraction matters: 2.6 units count as 2 that can be moved, and the checks below play on
    // the difference.
    auto source = addStock("sA", "P1", "A", 2.6);
    auto *page = push(new InternalTransferPage(Boxes::getLocations().value().get(StoreKey("A"))));
    ASSERT_EQ(page->destinations().size(), 1) << "inactive locations and the source are no destinations";
    click(find<QPushButton>("transferButton"));
    EXPECT_EQ(snack(), "Veuillez remplir tous les champs");
    click(find("productPicker"));
    ASSERT_TRUE(find("productSelector"));
    grabToPng(host.get(), "internal_transfer_selector");
    QTest::keyClicks(find<QLineEdit>("selectorSearch"), " riz");
    WAIT_FOR(find("selectorEmpty"), 2000) << "the search text is not trimmed";
    // The search left no row, so it has to be emptied before there is one to click.
    find<QLineEdit>("selectorSearch")->clear();
    WAIT_FOR(!find("selectorEmpty"), 2000);
    click(findAll<QWidget>("selectorRow").value(0));
    WAIT_FOR(!find("productSelector"), 5000);
    EXPECT_EQ(find<QLabel>("availableBadge")->text(), "Stock disponible: 2");
    choose("destinationCombo", "B");
    // "2.5" is less than the 2.6 held and is still refused, since only whole units can be moved.
    for (const char *bad : {"2.5", "abc", "0", "-1", ""}) {
        type("quantityField", bad);
        click(find<QPushButton>("transferButton"));
        EXPECT_EQ(snack(), "Veuillez saisir une quantité valide") << bad;
    }
    // 2.6 is rounded down, never up to 3, or this transfer would pass and leave the source below
    // zero.
    type("quantityField", "3");
    click(find<QPushButton>("transferButton"));
    EXPECT_EQ(snack(), "Stock insuffisant dans Alpha. Disponible: 2");
    EXPECT_TRUE(updates().isEmpty());
    EXPECT_EQ(source->quantity, 2.6);
    grabToPng(page, "internal_transfer");

    type("quantityField", "2");
    find<QPlainTextEdit>("notesField")->setPlainText("Réassort");
    click(find<QPushButton>("transferButton"));
    // A successful transfer closes the page, which may then be destroyed. The pointer is only
    // compared from here on, not followed.
    WAIT_FOR(navigator->currentPage() != page, 5000);
    // 2.6 - 2 is not exactly 0.6 in binary, hence the tolerance. Because something remains, the
    // source is kept and queued as an update rather than a delete.
    EXPECT_NEAR(*stockRecord("sA")->quantity, 0.6, 1e-9);
    ASSERT_TRUE(stockAt("P1", "B"));
    EXPECT_EQ(stockAt("P1", "B")->quantity, 2.0);
    const auto changes = updates("product_location_stock");
    ASSERT_EQ(changes.size(), 2);
    // The source is queued ahead of the destination. "B" held nothing of this product, so its
    // record is new and goes out as a create.
    EXPECT_EQ(changes[0]->action, "update");
    EXPECT_EQ(changes[0]->keyp, "sA");
    EXPECT_EQ(changes[1]->action, "create");
    EXPECT_EQ(changes[0]->auteur, "tok-shop");
    const auto movements = all(Boxes::getStockMovements());
    ASSERT_EQ(movements.size(), 1);
    EXPECT_EQ(movements[0]->auteur, "system");
    EXPECT_EQ(movements[0]->reason, "Transfert interne: Alpha → Beta");
    EXPECT_EQ(movements[0]->notes, "Réassort");
    EXPECT_EQ(movements[0]->quantity, 2.0);
    ASSERT_EQ(updates("stock_movement").size(), 1);
    EXPECT_EQ(row(updates("stock_movement")[0])["toLocationId"], "B");
}

// Once a product is chosen, the box shows it alone: the words that asked
// for one are gone, not drawn under its name.
TEST_F(StockMoves, theChosenProductReplacesTheInvitationToChooseOne)
{
    addProduct("P1", "Riz", "10");
    addLocation("A", "Alpha");
    addStock("sA", "P1", "A", 3.0);
    auto *page = push(new InternalTransferPage(Boxes::getLocations().value().get(StoreKey("A"))));
    // Hidden labels are still children of the page, so only the visible ones are counted.
    // isVisible() is also false when a parent is hidden.
    auto invitations = [page] {
        int n = 0;
        for (QLabel *l : page->findChildren<QLabel *>())
            n += l->isVisible() && l->text() == QStringLiteral("Appuyez pour sélectionner un produit");
        return n;
    };
    EXPECT_EQ(invitations(), 1);
    // Called directly, which skips the selector dialog that the test above goes through.
    page->selectProduct(page->products().value(0));
    settle();
    EXPECT_EQ(invitations(), 0);
    EXPECT_EQ(find<QLabel>("selectedProductName")->text(), QStringLiteral("Riz"));
}

TEST_F(StockMoves, aSourceEmptiedByATransferIsQueuedAsADelete)
{
    addProduct("P1", "Riz", "10");
    addLocation("A", "Alpha");
    addLocation("B", "Beta");
    addStock("sA", "P1", "A", 3.0);
    addStock("sB", "P1", "B", 1.0);
    auto *page = push(new InternalTransferPage(Boxes::getLocations().value().get(StoreKey("A"))));
    page->selectProduct(page->products().value(0));
    choose("destinationCombo", "B");
    // All 3 units leave, so "sA" falls to zero and is removed instead of being kept at 0. "B"
    // already has a record, which is raised to 1 + 3 = 4, and no second one is made.
    type("quantityField", "3");
    click(find<QPushButton>("transferButton"));
    WAIT_FOR(navigator->currentPage() != page, 5000);
    EXPECT_FALSE(stockRecord("sA"));
    EXPECT_EQ(stockRecord("sB")->quantity, 4.0);
    const auto changes = updates("product_location_stock");
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[0]->action, "delete");
    EXPECT_EQ(changes[0]->keyp, "sA");
    EXPECT_EQ(changes[1]->action, "update");
    EXPECT_EQ(changes[1]->keyp, "sB");
}

// Where a stock move can fail: the second write of the per-location stock
// (the destination, once the source was written) or the queue.
struct MoveFailure {
    const char *name;
    const char *box;
    // How many writes to the box go through before they start to fail. With 1 the source is
    // written and the destination fails; with 0 the very first write fails.
    int passing;
};
const MoveFailure moveFailures[] = {
    {"the destination cannot be written", ProductLocationStock::boxName, 1},
    {"the changes cannot be queued", AllUpdate::boxName, 0},
};

TEST_F(StockMoves, aTransferThatFailsAtAnyStepLeavesTheStockAsItWas)
{
    addProduct("P1", "Riz", "10");
    addLocation("A", "Alpha");
    addLocation("B", "Beta");
    for (const MoveFailure &f : moveFailures) {
        SCOPED_TRACE(f.name);
        (void)Boxes::getProductLocationStocks().value().clear();
        (void)Boxes::getUpdates().value().clear();
        // Each round starts from fresh records and an empty queue. Changes left by the round
        // before would be counted by expectWholeOrNothing as this one's.
        addStock("sA", "P1", "A", 3.0);
        addStock("sB", "P1", "B", 1.0);
        auto *page = push(new InternalTransferPage(Boxes::getLocations().value().get(StoreKey("A"))));
        page->selectProduct(page->products().value(0));
        choose("destinationCombo", "B");
        type("quantityField", "3");
        {
            // The box fails only inside this block, so the seeding, the page's own setup and the
            // checks afterwards use a working one. settle() is inside as well, so that work put
            // off by the click still meets the failure.
            FailingBox failing(QString::fromLatin1(f.box), f.passing);
            click(find<QPushButton>("transferButton"));
            settle();
        }
        expectWholeOrNothing(3.0, 1.0);
        // The page closes itself when a transfer succeeds. Popping without this test could then
        // take away the page beneath it.
        if (navigator->currentPage() == page)
            navigator->pop();
        settle();
    }
}

TEST_F(StockMoves, aMoveBackThatFailsAtAnyStepLeavesTheStockAsItWas)
{
    addProduct("P1", "Riz", "10");
    addLocation("B", "Beta"); // first active: the default location
    auto here = addLocation("C", "Gamma");
    for (const MoveFailure &f : moveFailures) {
        SCOPED_TRACE(f.name);
        (void)Boxes::getProductLocationStocks().value().clear();
        (void)Boxes::getUpdates().value().clear();
        // The source sits at "C" here, yet its record is still called "sA", because
        // expectWholeOrNothing knows the two sides by these ids.
        addStock("sB", "P1", "B", 1.0);
        addStock("sA", "P1", "C", 3.0);
        auto *page = push(new LocationDetailPage(here));
        // This only opens the confirmation. The stock moves when confirmTransfer is clicked, which
        // is why the failing box is set up after it.
        page->transferToDefaultLocation(page->product("P1"), stockRecord("sA"), Boxes::getLocations().value().get(StoreKey("B")));
        {
            FailingBox failing(QString::fromLatin1(f.box), f.passing);
            click(find<QPushButton>("confirmTransfer"));
            settle();
        }
        expectWholeOrNothing(3.0, 1.0);
        // Unlike the transfer page, this one stays open after a move, so it is popped whatever the
        // outcome.
        navigator->pop();
        settle();
    }
}

TEST_F(StockMoves, detailListsShownRecordsAndTransfersBothWays)
{
    addProduct("P1", "Riz", "10");
    addProduct("P2", "Huile", "10");
    auto here = addLocation("A", "Alpha", true, "MAGASIN", "Rue 10");
    addLocation("B", "Beta");
    addStock("s1", "P1", "A", 3.0);
    addStock("s2", "P1", "A", 1.5);
    // "s3" holds nothing and "s4" names a product that does not exist, so neither gets a row. The
    // total is 3.0 + 1.5 = 4.5, without the 9 units of "s4".
    addStock("s3", "P2", "A", 0.0);
    addStock("s4", "GONE", "A", 9.0);
    addTransfer("m1", "A", "B", -2, "2025-02-01T10:00:00");
    addTransfer("m2", "B", "A", 1, "2025-03-01T10:00:00");
    addTransfer("m3", "A", "ZZ", 1, "2025-01-01T10:00:00");
    auto *page = push(new LocationDetailPage(here));
    EXPECT_EQ(find<QLabel>("totalProductsValue")->text(), "2");
    EXPECT_EQ(find<QLabel>("totalStockValue")->text(), "4.5");
    EXPECT_EQ(findAll<QWidget>("stockRow").size(), 2);
    EXPECT_EQ(find<QLabel>("addressLine")->text().contains("Rue 10"), true);
    grabToPng(page, "location_detail_stock");
    click(find<QPushButton>("movementsTab"));
    const auto rows = findAll<QWidget>("movementRow");
    ASSERT_EQ(rows.size(), 3);
    // Rows run from the newest to the oldest: "m2" of March arrives at "A", "m1" of February
    // leaves it, and "m3" of January comes last.
    EXPECT_EQ(rows[0]->property("direction").toString(), "Entrée");
    EXPECT_EQ(rows[1]->property("direction").toString(), "Sortie");
    EXPECT_EQ(rows[2]->findChild<QLabel *>("movementRoute")->text(), "Vers: Emplacement inconnu");
    grabToPng(page, "location_detail_movements");
}

TEST_F(StockMoves, moveBackQueuesTheTargetAndTheRemovedSource)
{
    addProduct("P1", "Riz", "10");
    addLocation("A", "Alpha"); // first active: the default location
    auto here = addLocation("B", "Beta");
    addStock("sA", "P1", "A", 3.0);
    addStock("sB", "P1", "B", 5.0);
    auto *page = push(new LocationDetailPage(here));
    click(findAll<QWidget>("stockRow").value(0));
    ASSERT_TRUE(find("productActionDialog"));
    ASSERT_TRUE(find("moveBackOption"));
    EXPECT_EQ(find<QLabel>("moveBackOptionSubtitle")->text(), "Transférer vers Alpha");
    grabToPng(host.get(), "product_action_dialog");
    click(find("moveBackOption"));
    ASSERT_TRUE(find("moveBackConfirmation"));
    // The whole record is moved back, so the dialog states the quantity and does not ask for one.
    EXPECT_EQ(find<QLabel>("confirmQuantityValue")->text(), "5.0 unité(s)");
    grabToPng(host.get(), "move_back_confirmation");
    click(find<QPushButton>("confirmCancel"));
    WAIT_FOR(!find("moveBackConfirmation"), 5000);
    // Cancelling leaves both the source record and the queue as they were, so the move below
    // starts from the same 3 and 5 units.
    EXPECT_TRUE(stockRecord("sB"));
    EXPECT_TRUE(updates().isEmpty());

    page->transferToDefaultLocation(page->product("P1"), stockRecord("sB"), Boxes::getLocations().value().get(StoreKey("A")));
    click(find<QPushButton>("confirmTransfer"));
    WAIT_EQ(snack(), QString("Transfert effectué avec succès"), 5000);
    EXPECT_FALSE(stockRecord("sB"));
    // The 5 units join the 3 already at "A" in the existing record, and "sB" is removed, which
    // leaves a single record.
    EXPECT_EQ(stockRecord("sA")->quantity, 8.0);
    EXPECT_EQ(all(Boxes::getProductLocationStocks()).size(), 1);
    const auto stockChanges = updates("product_location_stock");
    ASSERT_EQ(stockChanges.size(), 2);
    EXPECT_EQ(stockChanges[0]->action, "delete");
    EXPECT_EQ(stockChanges[0]->keyp, "sB");
    EXPECT_EQ(stockChanges[1]->action, "update");
    EXPECT_EQ(stockChanges[1]->keyp, "sA");
    const auto moves = updates("stock_movement");
    ASSERT_EQ(moves.size(), 1);
    const Json r = row(moves[0]);
    EXPECT_EQ(r["stockBefore"], r["stockAfter"]);
    // The key must be absent altogether; contains() would be true even for a null value.
    EXPECT_FALSE(r.contains("referenceId"));
    EXPECT_EQ(r["notes"], "Transfert depuis Beta vers Alpha");
    // The queued change is keyed by the id of the movement inside its row, so the two can be
    // matched.
    EXPECT_EQ(*moves[0]->keyp, QString::fromStdString(r["movementId"].get<std::string>()));
    // The page that made the move has to refresh itself: its only row was for the record now gone.
    EXPECT_TRUE(findAll<QWidget>("stockRow").isEmpty());

    // At the default location itself only "Vendre" is offered.
    navigator->pop();
    settle();
    // "A" holds 8 units after the move, so there is a row to click. Being the default location, it
    // has nowhere to move them back to.
    push(new LocationDetailPage(Boxes::getLocations().value().get(StoreKey("A"))));
    click(findAll<QWidget>("stockRow").value(0));
    ASSERT_TRUE(find("productActionDialog"));
    EXPECT_FALSE(find("moveBackOption"));
    EXPECT_TRUE(find("sellOption"));
}

} // namespace
