/*
 * Checks that the settlement and sale indexes stay in step with the boxes behind them. The test
 * takes each index once, then writes through put and remove and asks that same instance again, so
 * an index that read its box a single time would answer with old sums or keys.
 */
#include "crm/contact/contacts_fixture.h"

#include "crm/crm_indexes.h"

namespace {

class CrmIndexesTest : public ContactsFixture
{
};

std::shared_ptr<AllReglement> indexSettlement(const QString &client, const QString &montant)
{
    auto r = std::make_shared<AllReglement>();
    r->rid = client + montant;
    r->date = QStringLiteral("2025-03-10 10:15:00");
    r->montant = montant;
    r->client = client;
    r->auteur = QStringLiteral("tok-admin-secret");
    r->regled = QStringLiteral("0");
    return r;
}

// A screen reads the index after the box changed, without reading the box
// again: each store, replacement and deletion must show at once.
TEST_F(CrmIndexesTest, IndexesFollowEveryChangeOfTheirBox)
{
    auto settlements = Boxes::getReglements().value();
    ASSERT_TRUE(settlements.put(StoreKey(QStringLiteral("r1")), indexSettlement("c1", "1000.4")).ok());
    CrmIndexes::SettlementsIndex &paid = CrmIndexes::SettlementsIndex::instance();
    EXPECT_EQ(paid.wholeSumOf("c1"), 1000);

    ASSERT_TRUE(settlements.put(StoreKey(QStringLiteral("r2")), indexSettlement("c1", "500.6")).ok());
    // 1000.4 + 500.6 gives 1501. Once r1 has moved to c2, the 500.6 left alone gives 501, which
    // shows rounding and not truncation.
    EXPECT_EQ(paid.wholeSumOf("c1"), 1501);
    ASSERT_TRUE(settlements.put(StoreKey(QStringLiteral("r1")), indexSettlement("c2", "200")).ok()); // moved to another client
    EXPECT_EQ(paid.wholeSumOf("c1"), 501);
    EXPECT_EQ(paid.wholeSumOf("c2"), 200);
    ASSERT_TRUE(settlements.remove(StoreKey(QStringLiteral("r2"))).ok());
    EXPECT_EQ(paid.wholeSumOf("c1"), 0);
    EXPECT_TRUE(paid.keysOf("c1").empty());

    auto sales = Boxes::getVentes().value();
    auto sale = std::make_shared<AllVente>(*addSale("V-1", "c1", "300"));
    sale->convention = true;
    ASSERT_TRUE(sales.put(StoreKey(QStringLiteral("v1")), sale).ok());
    CrmIndexes::SalesIndex &sold = CrmIndexes::SalesIndex::instance();
    EXPECT_TRUE(sold.isCustomer("c1"));
    EXPECT_EQ(sold.conventionSum("c1"), std::optional<qint64>(300));
    // The same object is changed and stored again under its key. With no convention sale left the
    // answer is nullopt, not 0, although c1 still has sales.
    sale->convention = false;
    ASSERT_TRUE(sales.put(StoreKey(QStringLiteral("v1")), sale).ok());
    EXPECT_EQ(sold.conventionSum("c1"), std::nullopt);
    EXPECT_EQ(sold.keysOfVid("V-1").size(), 2u); // the one the fixture added, and v1
    // The keys are copied first, since each removal changes the index they come from.
    for (const StoreKey &key : std::vector<StoreKey>(sold.keysOf("c1")))
        ASSERT_TRUE(sales.remove(key).ok());
    EXPECT_FALSE(sold.isCustomer("c1"));
    EXPECT_TRUE(sold.keysOfVid("V-1").empty());
}

} // namespace
