#include "shop_fixture.h"

#include "shop/pages/locations/location_index.h"
#include "shop/pages/locations/locations_page.h"

namespace {

class LocationFigures : public ShopFixture
{
};

TEST_F(LocationFigures, stockProductsAndTransfersOfALocation)
{
    addProduct("P1", "Riz", "10");
    addProduct("P2", "Huile", "5");
    addLocation("A", "Alpha");
    addLocation("B", "Beta");
    // Two records of one product add both and count the product once; the
    // sum is rounded, not each record.
    addStock("s1", "P1", "A", 2.4);
    addStock("s2", "P1", "A", 2.4);
    addStock("s3", "P2", "A", 0.0);
    addStock("s4", "P2", "A", -3.0);
    // A product gone from the catalogue counts neither in products nor stock.
    addStock("s5", "GONE", "A", 7.0);
    addTransfer("m1", "A", "B", 1);
    addTransfer("m2", "A", "A", 1); // to itself: once
    addTransfer("m3", "A", "", 1);  // a sale's shape: out of A only
    addTransfer("m4", "A", "B", 1);
    auto adjust = Boxes::getStockMovements().value().get(StoreKey("m4"));
    adjust->setType(StockMovementType::AJUSTEMENT); // a dispatch moves units too
    ASSERT_TRUE(adjust->save().ok());

    LocationIndex index;
    index.load();
    EXPECT_EQ(index.stockCount("A"), 5);
    EXPECT_EQ(index.productCount("A"), 1);
    EXPECT_EQ(index.movementCount("A"), 4);
    EXPECT_EQ(index.movementCount("B"), 2);
    EXPECT_EQ(index.stockCount("B"), 0);
    EXPECT_EQ(index.productCount("NONE"), 0);
    // The deleted product's record still counts as dispatched for its id.
    EXPECT_EQ(index.dispatched("GONE"), 7);
}

TEST_F(LocationFigures, availableToDispatchReadsQuantLeniently)
{
    struct Case {
        const char *quant;
        double placed;
        qint64 available;
    } cases[] = {
        {"10", 4.6, 5},   // 10 - round(4.6)
        {"12.0", 0, 12},  // a real-number text is the number it says
        {" 1 500 ", 0, 1500},
        {"12.5", 0, 12},  // whole units only
        {"abc", 0, 0},
        {"", 0, 0},
        {"-4", 0, 0},
        {"3", 2.6, 0},    // below 1 left: nothing
        {"6", -2.0, 6},   // records at 0 or below are not placed stock
    };
    int i = 0;
    for (const Case &c : cases) {
        const QString pid = QStringLiteral("P%1").arg(i++);
        addProduct(pid, "Produit " + pid, c.quant);
        if (c.placed != 0)
            addStock("s" + pid, pid, "A", c.placed);
    }
    LocationIndex index;
    index.load();
    i = 0;
    for (const Case &c : cases) {
        const QString pid = QStringLiteral("P%1").arg(i++);
        EXPECT_EQ(index.availableForDispatch(pid), c.available) << c.quant << " with " << c.placed;
    }
    EXPECT_TRUE(index.hasProductsAvailableForDispatch());
}

TEST_F(LocationFigures, nothingToDispatchWhenEverythingIsPlaced)
{
    addProduct("P1", "Riz", "4");
    addStock("s1", "P1", "Z", 4.0); // a location no longer in the box still holds it
    LocationIndex index;
    index.load();
    EXPECT_FALSE(index.hasProductsAvailableForDispatch());
}

TEST(LocationsLayout, gridColumnsFollowTheBodyWidth)
{
    EXPECT_EQ(LocationsPage::gridColumns(true, 1000, 30), 0);
    EXPECT_EQ(LocationsPage::gridColumns(true, 1001, 30), 2);
    EXPECT_EQ(LocationsPage::gridColumns(true, 1300, 30), 3);
    EXPECT_EQ(LocationsPage::gridColumns(true, 2000, 30), 4);
    EXPECT_EQ(LocationsPage::gridColumns(false, 2000, 30), 0);
}

} // namespace
