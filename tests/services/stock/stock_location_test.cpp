/*
 * Checks how a shop gets its default location and how stock is spread over locations.
 * `createDefaultLocationAndDispatchStock` returns an existing location untouched; otherwise it
 * creates one and places there what the product has left and no location holds. The tests then
 * compare three views of the result: the location stock records, the queued changes and the
 * ledger's figures. The boolean argument decides whether the new location and its placements are
 * queued for sending. Seeding must come before the call, since a second call finds the location
 * and places nothing.
 */
#include "stock_fixture.h"
#include "services/stock/location_ledger.h"

namespace {

// One location is enough to stop the creation, even an inactive one. P1 has 4 units and no
// location record, yet it gets none here, because dispatching belongs to the creation and not to
// each call.
TEST_F(StockFixture, anExistingLocationIsReturnedEvenInactive)
{
    auto location = std::make_shared<Location>();
    location->locationId = QStringLiteral("loc-1");
    location->name = QStringLiteral("Dépôt");
    location->type = QStringLiteral("DEPOT");
    location->isActive = false;
    location->createdAt = QStringLiteral("2024-01-01T00:00:00.000000");
    location->updatedAt = location->createdAt;
    ASSERT_TRUE(Boxes::getLocations().value().put(StoreKey(QStringLiteral("loc-1")), location).ok());
    addProduct("P1", "4");
    EXPECT_EQ(stock().createDefaultLocationAndDispatchStock(), QStringLiteral("loc-1"));
    EXPECT_EQ(Boxes::getLocations().value().length(), 1);
    EXPECT_TRUE(Boxes::getProductLocationStocks().value().isEmpty());
    EXPECT_TRUE(logged("ℹ️ Des emplacements existent déjà (1)"));
}

// Five products cover the quantities a dispatch can meet: a fraction, zero, empty text, text that
// is no number, and a stock partly sold.
TEST_F(StockFixture, aNewShopGetsItsDefaultLocationWithEveryQuantityPlaced)
{
    (void)prefs().remove(QStringLiteral("boutique"));
    (void)prefs().remove(QStringLiteral("adresseb"));
    addProduct("P1", "2.5");
    addProduct("P2", "0");
    addProduct("P3", "");
    addProduct("P4", "beaucoup");
    addProduct("P5", "7");
    addItem("P5", "3"); // what is left of the stock is placed: 7 less the 3 sold

    // Passing true says the shop's records are already pulled, which lets the creation be queued.
    // The end of this test makes the same call without it.
    const std::optional<QString> id = stock().createDefaultLocationAndDispatchStock(true);
    ASSERT_TRUE(id.has_value());
    const auto location = Boxes::getLocations().value().get(StoreKey(*id));
    ASSERT_TRUE(location);
    EXPECT_EQ(location->name, QStringLiteral("Boutique"));
    EXPECT_EQ(location->type, QStringLiteral("BOUTIQUE"));
    EXPECT_FALSE(location->address.has_value());
    EXPECT_EQ(location->isActive, true);
    EXPECT_EQ(location->createdAt, location->updatedAt);
    EXPECT_TRUE(location->createdAt->contains(u'T'));

    const auto placed = Boxes::getProductLocationStocks().value().values();
    // Only P1 and P5 get a record. The zero, the empty text and "beaucoup" leave nothing to place,
    // and no record of zero is written for them.
    ASSERT_EQ(placed.size(), 2);
    EXPECT_DOUBLE_EQ(stock().getLocationStock("P1", *id), 2.5);
    EXPECT_DOUBLE_EQ(stock().getLocationStock("P5", *id), 4);
    // This 0 comes from finding no record for P2, not from a stored zero.
    EXPECT_DOUBLE_EQ(stock().getLocationStock("P2", *id), 0);
    // The record's key is the product id, an underscore and the location id, so the pair can be
    // looked up directly.
    const auto p1 = Boxes::getProductLocationStocks().value().get(StoreKey(QStringLiteral("P1_") + *id));
    ASSERT_TRUE(p1);
    EXPECT_EQ(p1->notes, QStringLiteral("Dispatch automatique lors de la création de l'emplacement par défaut"));
    EXPECT_TRUE(logged("✅ 2 produits dispatchés vers l'emplacement par défaut"));
    // The service and the other devices learn the location, then what was placed there.
    QStringList queued;
    // The rows are read in the order the box returns them, and the comparison below depends on it:
    // the location must come before anything that refers to it.
    for (const auto &u : Boxes::getUpdates().value().values()) {
        const Json row = u->dataJson()[0];
        queued << QStringLiteral("%1 %2 %3 %4")
                      .arg(*u->table, *u->action, *u->keyp,
                           row.contains("quantityChange") ? QString::number(row["quantityChange"].get<double>()) : QString());
    }
    // Each placed product's movement comes ahead of its record, under the
    // id every device gives the place's opening.
    EXPECT_EQ(queued,
              (QStringList{QStringLiteral("location create %1 ").arg(*id),
                           QStringLiteral("stock_movement create ouverture-P1@%1 ").arg(*id),
                           QStringLiteral("product_location_stock create P1_%1 2.5").arg(*id),
                           QStringLiteral("stock_movement create ouverture-P5@%1 ").arg(*id),
                           QStringLiteral("product_location_stock create P5_%1 4").arg(*id)}));
    // The ledger must give the location the same 2.5 as the stored record.
    EXPECT_DOUBLE_EQ(LocationLedger::instance().figures(QStringLiteral("P1")).value(*id), 2.5);

    // Asked again: the same location, nothing more placed nor queued.
    EXPECT_EQ(stock().createDefaultLocationAndDispatchStock(true), id);
    EXPECT_EQ(Boxes::getProductLocationStocks().value().length(), 2);
    // Five is one row for the location plus two for each of the two placed products, a movement
    // and a record.
    EXPECT_EQ(Boxes::getUpdates().value().length(), 5);
    // Before the shop's records are pulled, nothing is sent: the shop may
    // have locations this device does not hold yet.
    ASSERT_TRUE(Boxes::getLocations().value().clear().ok());
    // The queue is emptied as well, so that the last check sees only what the next creation adds.
    ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
    EXPECT_TRUE(stock().createDefaultLocationAndDispatchStock().has_value());
    EXPECT_TRUE(Boxes::getUpdates().value().isEmpty());
}

// Every device of the shop makes the same default location, and a product
// whose units some location already holds gets only the rest placed there.
TEST_F(StockFixture, theDefaultLocationIsTheShopsAndPlacesOnlyWhatNoLocationHolds)
{
    // The shop id is fixed because the location's id is derived from it. Two devices of shop 12
    // thus arrive at the same id, and shop 13 gets another.
    prefs().setString(QStringLiteral("shopid"), QStringLiteral("12"));
    addProduct("P1", "10");
    addProduct("P2", "3");
    // L-ancien holds 6 of P1's 10 units but has no location record, so the default location is
    // still created. It receives 10 - 6 = 4, while P2, held nowhere, is placed whole.
    addLocationStock("old", "P1", "L-ancien", 6);

    const auto id = stock().createDefaultLocationAndDispatchStock();
    ASSERT_EQ(id, StockService::defaultLocationId(QStringLiteral("12")));
    EXPECT_NE(*id, StockService::defaultLocationId(QStringLiteral("13")));
    EXPECT_DOUBLE_EQ(stock().getLocationStock("P1", *id), 4);
    EXPECT_DOUBLE_EQ(stock().getLocationStock("P2", *id), 3);
}

// The name and address come from the shop's preferences. Without them, as in the new shop test,
// the name is "Boutique" and the address stays unset.
TEST_F(StockFixture, theDefaultLocationIsNamedAfterTheShop)
{
    prefs().setString(QStringLiteral("boutique"), QStringLiteral("Chez Awa"));
    prefs().setString(QStringLiteral("adresseb"), QStringLiteral("Dakar"));
    const auto id = stock().createDefaultLocationAndDispatchStock();
    ASSERT_TRUE(id);
    const auto location = Boxes::getLocations().value().get(StoreKey(*id));
    EXPECT_EQ(location->name, QStringLiteral("Chez Awa"));
    EXPECT_EQ(location->address, QStringLiteral("Dakar"));
    // With no product seeded the location is still created, and the count logged is 0.
    EXPECT_TRUE(logged("✅ 0 produits dispatchés vers l'emplacement par défaut"));
}

// L1 holds two records of P1, so its figure is 1.5 + 2 = 3.5, without P2's 9. The list keeps the
// records apart, hence 3 of them over two locations, and an unknown location counts as 0.
TEST_F(StockFixture, locationStocksAddUpPerLocation)
{
    addLocationStock("a", "P1", "L1", 1.5);
    addLocationStock("b", "P1", "L2", 4);
    addLocationStock("c", "P1", "L1", 2);
    addLocationStock("d", "P2", "L1", 9);
    EXPECT_DOUBLE_EQ(stock().getLocationStock("P1", "L1"), 3.5);
    EXPECT_DOUBLE_EQ(stock().getLocationStock("P1", "L3"), 0);
    EXPECT_EQ(stock().getLocationStocks("P1").size(), 3);
}

} // namespace
