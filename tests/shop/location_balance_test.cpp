/*
 * Checks one sum over every way stock comes in or goes out: units placed in locations plus units
 * left to place equal the catalogue stock. Products are made by hand, pulled from the server, sold
 * and returned through the same services the application uses. LocationIndex then has to agree
 * with StockService, and the dispatch and location pages have to show the same figures. Helpers
 * write to the boxes, so caches are dropped before selling and the index is loaded last.
 */
#include "core/dates/clock.h"
#include "shop_fixture.h"

#include "crm/achat/achat_return_stock.h"
#include "models/business_id.h"
#include "services/offline_write.h"
#include "services/sale/sale_writer.h"
#include "services/stock/retour_service.h"
#include "services/stock/stock_service.h"
#include "services/sync/sync_dispatcher.h"
#include "shop/pages/locations/location_detail_page.h"
#include "shop/pages/locations/location_index.h"
#include "shop/pages/stock/stock_dispatch_page.h"

#include <QComboBox>
#include <QLabel>

namespace {

// Whatever way a product got its stock, what its locations hold and what is
// left to place add up to the stock the catalogue shows.
class LocationBalance : public ShopFixture
{
protected:
    void SetUp() override
    {
        ShopFixture::SetUp();
        // A fatal failure in the base SetUp returns from that function only; without this test the
        // locations would be added to a half-made fixture.
        if (HasFatalFailure())
            return;
        // L1 is the shop's own place, from which the sales below take their units; L2 is only a
        // store.
        addLocation("L1", "Boutique", true, "BOUTIQUE");
        addLocation("L2", "Dépôt");
    }

    // A counter sale of `qt` units; with no location the first active one gives them.
    static QString sell(const QString &pid, const char *qt)
    {
        SaleInput in;
        in.venteId = BusinessId::next();
        in.venteDate = Clock::now();
        in.type = QStringLiteral("1");
        in.mode = QStringLiteral("Cash");
        in.recu = QStringLiteral("100000");
        const auto product = StockService::instance().getProduct(pid);
        EXPECT_TRUE(product);
        // ASSERT cannot be used in a function that returns a value, so the failure is noted and an
        // empty id returned.
        if (!product)
            return {};
        Json line = Json::object();
        line["key"] = product->key()->integer();
        line["pid"] = JsonText::toStd(pid);
        line["nom"] = JsonText::toStd(product->nom.value_or(QString()));
        line["prix"] = JsonText::toStd(product->prix.value_or(QString()));
        line["image"] = "";
        line["qt"] = qt;
        in.lines.push_back(CartLine::read(line));
        QString error;
        const auto sale = SaleWriter::recordLocally(in, false, &error);
        EXPECT_TRUE(sale) << error.toStdString();
        if (!sale)
            return {};
        // Recording and queueing are separate steps: the first returns the change, and the second
        // hands it to the sync queue.
        EXPECT_TRUE(OfflineWrite::queue(sale->change));
        return *sale->vente->vid;
    }

    // Returns undamaged units of a sale. The callback puts the location changes into the batch of
    // the return itself, so that both belong to one write. The sale id is what leads the units
    // back to where they were taken.
    static void giveBackSound(const QString &vid, const QString &pid, const char *quant)
    {
        const QList<RetourService::Line> lines{
            {{"pid", pid}, {"nom", "Retourné"}, {"quant", quant}, {"prix", "1500"}, {"type", "NON_ENDOMMAGE"}}};
        const RetourService::Created created = RetourService().createRetour(
            lines, QStringLiteral("Retour de vente ") + vid, vid, nullptr, {},
            [&](RecordBatch &batch) { return AchatReturnStock::backToLocations(vid, lines, batch); });
        EXPECT_TRUE(created.ok) << created.errorString.toStdString();
    }

    // Applies one table change as the pull does.
    static void pull(const char *table, const Json &rows)
    {
        // Built anew on each call, so that a stock entry finds the product pulled just before it.
        SyncIndexes indexes;
        QString error;
        ASSERT_TRUE(indexes.build(&error)) << error.toStdString();
        SyncApplyContext context;
        context.kind = SyncRunKind::Incremental;
        context.indexes = &indexes;
        context.table = QString::fromLatin1(table);
        ASSERT_TRUE(SyncDispatcher::dispatch(QStringLiteral("create"), rows, context).applied) << table;
    }

    static Json pulledProduct(const char *pid, const char *nom, const char *quant)
    {
        return Json{{"pid", pid}, {"nom", nom}, {"upcean", std::string("CODE-") + pid}, {"prix", "1500"},
                    {"quant", quant}, {"tpd", "Produit"}, {"typec", "1"}, {"shopid", "12"}};
    }
    // An entry adds to the product's own quantity: PULL has 8 and an entry of 5, which makes 13.
    static Json pulledEntry(const char *sid, const char *pid, const char *quant)
    {
        return Json{{"sid", sid}, {"pid", pid}, {"prix", "1000"}, {"quant", quant}, {"date", "2026-01-01 08:00:00"},
                    {"provider", "Grossiste"}, {"vente", "1500"}, {"shopid", "12"}};
    }

    // Picks by the item's data, not its label. findData gives -1 for an unknown id, which would
    // otherwise just clear the selection.
    void choose(const QString &comboName, const QString &data)
    {
        auto *combo = find<QComboBox>(comboName);
        ASSERT_TRUE(combo);
        const int i = combo->findData(data);
        ASSERT_GE(i, 0) << data.toStdString();
        combo->setCurrentIndex(i);
        settle();
    }
};

TEST_F(LocationBalance, eachLocationAndWhatIsLeftToPlaceMakeTheCatalogueStock)
{
    struct Case {
        const char *pid;
        const char *how;
        qint64 catalogue; // reckoned by hand
        qint64 left;
    };
    // SOLD: 10 - 4 - 3 = 3. L1 goes from 6 to 2, then can give only 2 of the 3, so it holds 0 and
    // all 3 are left to place. BACK: 10 - 3 + 2 = 9, with 5 - 3 + 2 = 4 in L1, so 5 are left.
    const QList<Case> cases{
        {"HAND", "made by hand with 30, 2 placed", 30, 28},
        {"SEED", "seeded: no quant of its own, 20 from its stock entry", 20, 20},
        {"PULL", "pulled with 8 and 5 more from an entry, 3 placed by another device", 13, 10},
        {"SOLD", "10, 6 placed, 4 then 3 sold from the shop's place, which had only 2 left", 3, 3},
        {"BACK", "10, 5 placed, 3 sold then 2 sound units returned", 9, 5},
    };

    addProduct("HAND", "Savon", "30");
    addStock("sH", "HAND", "L1", 2);

    // Products come first, then their entries, then the placements, each referring to what was
    // pulled before.
    pull("product", Json::array({pulledProduct("SEED", "Sucre", "0"), pulledProduct("PULL", "Café", "8")}));
    pull("stock", Json::array({pulledEntry("eS", "SEED", "20"), pulledEntry("eP", "PULL", "5")}));
    pull("product_location_stock", Json::array({Json{{"stockId", "sP"}, {"productId", "PULL"}, {"locationId", "L2"},
                                                      {"quantity", 3.0}, {"lastUpdated", "2026-01-02T09:00:00"},
                                                      {"notes", nullptr}, {"shopid", "12"}}}));

    addProduct("SOLD", "Riz", "10");
    addStock("sS", "SOLD", "L1", 6);
    addProduct("BACK", "Huile", "10");
    addStock("sB", "BACK", "L1", 5);
    // The products were written behind the service's back; it must forget what it holds before the
    // sales read it.
    StockService::instance().invalidateAll();
    sell("SOLD", "4");
    sell("SOLD", "3");
    const QString backSale = sell("BACK", "3");
    giveBackSound(backSale, "BACK", "2.0");

    // Loaded after the last write, since it answers from what load() read.
    LocationIndex index;
    index.load();
    for (const Case &c : cases) {
        const qint64 catalogue = std::llround(StockService::instance().getCurrentStock(c.pid));
        EXPECT_EQ(catalogue, c.catalogue) << c.how;
        // L1 and L2 are the only locations here, so their sum is all that is placed.
        const qint64 placed = index.stockInLocation(c.pid, "L1") + index.stockInLocation(c.pid, "L2");
        EXPECT_EQ(index.availableForDispatch(c.pid), c.left) << c.how;
        EXPECT_EQ(index.totalStock(c.pid), catalogue) << c.how;
        EXPECT_EQ(placed + c.left, catalogue) << c.how;
    }

    // The dispatch screen says the same, product by product.
    push(new StockDispatchPage);
    // One page serves all cases; changing the product must refresh both figures.
    for (const Case &c : cases) {
        choose("productCombo", c.pid);
        EXPECT_EQ(find<QLabel>("totalStockValue")->text(), QStringLiteral("%1 unités").arg(c.catalogue)) << c.how;
        EXPECT_EQ(find<QLabel>("availableValue")->text(), QStringLiteral("%1 unités").arg(c.left)) << c.how;
    }
}

TEST_F(LocationBalance, theShopsLocationShowsTheSoundUnitsReturnedToIt)
{
    addProduct("BACK", "Huile", "10");
    addStock("sB", "BACK", "L1", 5);
    StockService::instance().invalidateAll();
    const QString vid = sell("BACK", "3");
    giveBackSound(vid, "BACK", "2.0");

    push(new LocationDetailPage(Boxes::getLocations().value().get(StoreKey("L1"))));
    WAIT_FOR(find<QLabel>("stockQuantity") != nullptr, 5000);
    // 5 - 3 + 2 = 4, shown with one decimal.
    EXPECT_EQ(find<QLabel>("stockQuantity")->text(), "4.0");
}

} // namespace
