#include "checkout_fixture.h"

#include "models/business_id.h"
#include "support/test_store.h"

#include <functional>

// A sale and the records that belong to it (its lines, its stock effects,
// its walk-in customer) are written together or not at all: when one of
// them cannot be written the others are taken back, nothing is queued or
// sent, and the counter is told why in French.
namespace {

struct Snapshot {
    qsizetype ventes = 0, items = 0, movements = 0, users = 0, updates = 0;
    double locationQuantity = -1;
};

Snapshot take()
{
    Snapshot s;
    auto size = [](auto box) { return box.ok() ? box.value().length() : qsizetype(-1); };
    s.ventes = size(Boxes::getVentes());
    s.items = size(Boxes::getItems());
    s.movements = size(Boxes::getStockMovements());
    s.users = size(Boxes::getUsers());
    s.updates = size(Boxes::getUpdates());
    if (const auto stocks = Boxes::getProductLocationStocks(); stocks.ok())
        for (const auto &row : stocks.value().values())
            if (row->productId == QStringLiteral("p-riz") && row->locationId == QStringLiteral("loc-1"))
                s.locationQuantity = row->quantity.value_or(-1);
    return s;
}

QVariantList walkInCustomer()
{
    QVariantList slotList(9);
    slotList[2] = QStringLiteral("Awa");
    slotList[3] = QStringLiteral("771234567");
    return slotList;
}

} // namespace

using SaleIntegrity = CheckoutFixture;

TEST_F(SaleIntegrity, aRecordThatCannotBeWrittenTakesTheWholeSaleBack)
{
    // A sale's writes reach the disk together, once every record is in:
    // whichever of them fails, the sale says it could not be written.
    struct Case {
        const char *name;
        const char *box; // whose writes fail
        int passing;     // after this many; -1: all of them
        const char *reason;
    };
    const char *const onDisk = "elle n'a pas pu être écrite sur le disque";
    const Case cases[] = {
        {"customer", "ussers", -1, onDisk},
        // A box's records of one sale go to its file with one write.
        {"stock movement", "stock_movements", 0, onDisk},
        {"stock at the location", "product_location_stocks", 0, onDisk},
        {"lines", "items", -1, onDisk},
        {"queue", "updates", 0, onDisk},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(TestStore::openEveryBox());
        StockService::instance().invalidateAll();
        addLocation("loc-1", "Boutique", true);
        const quint32 riz = addProduct("p-riz", "Riz", "1000", "10");
        const quint32 huile = addProduct("p-huile", "Huile", "2000", "10");
        addLocationStock("p-riz", "loc-1", 5);
        addLocationStock("p-huile", "loc-1", 5);
        const Snapshot before = take();
        if (c.passing < 0)
            TestStore::failWritesOf(QString::fromLatin1(c.box));
        else
            TestStore::failOneWriteOf(QString::fromLatin1(c.box), c.passing);

        // The sale's two lines: the failing write holds both of them.
        SaleInput in = input(Json::array({line(huile, "p-huile", "Huile", "2000", "1", "loc-1"),
                                          line(riz, "p-riz", "Riz", "1000", "2", "loc-1")}));
        in.venteId = BusinessId::next();
        in.contacInfo = walkInCustomer();
        const SaleResult r = run(in);
        EXPECT_FALSE(r.recorded());
        EXPECT_TRUE(r.message.contains(QStringLiteral("La vente n'a pas été enregistrée"))) << r.message.toStdString();
        EXPECT_TRUE(r.message.contains(QString::fromUtf8(c.reason))) << r.message.toStdString();

        const Snapshot after = take();
        EXPECT_EQ(after.ventes, before.ventes);
        EXPECT_EQ(after.items, before.items);
        EXPECT_EQ(after.movements, before.movements);
        EXPECT_EQ(after.users, before.users);
        EXPECT_EQ(after.updates, before.updates) << "nothing is queued";
        EXPECT_DOUBLE_EQ(after.locationQuantity, before.locationQuantity);
        EXPECT_TRUE(requestsFor("createVente").empty());
    }
}

// Online, when the service refuses the sale and the queue can no longer be
// written, the sale is not lost: its change was queued with its records,
// before its request left, and the receipt says it will be sent.
TEST_F(SaleIntegrity, aSaleRefusedOnceTheQueueFailsIsStillQueued)
{
    online();
    ASSERT_TRUE(service->seed({{"createVente", {{"status", 500}}}}));
    const quint32 k = addProduct("p1", "Thé", "750");
    SaleInput in = input(Json::array({line(k, "p1", "Thé", "750", "1.0")}));
    in.online = true;
    // Runs once the lines are written, before the request: the queue fails.
    in.refreshProducts = [] { TestStore::failWritesOf(QStringLiteral("updates")); };
    const SaleResult r = run(in);
    ASSERT_TRUE(r.recorded());
    EXPECT_FALSE(r.sent);
    EXPECT_TRUE(r.queued);
    EXPECT_FALSE(r.lost);
    EXPECT_EQ(r.receipt["envoi"], "en_attente");
    EXPECT_EQ(requestsFor("createVente").size(), 1u);
    int queuedSales = 0;
    for (const auto &u : Boxes::getUpdates().value().values())
        queuedSales += u->table == QStringLiteral("vente") ? 1 : 0;
    EXPECT_EQ(queuedSales, 1);
}
