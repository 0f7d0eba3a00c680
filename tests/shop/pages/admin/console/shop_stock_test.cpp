/*
 * Checks the stock catalogue on two levels. The ShopCatalogueRules tests call the plain functions
 * that group, search and word the products, with no window. The ShopStockScreen tests push a real
 * page, act on widgets found by object name, and read the outcome from labels, the snack bar and
 * the stored stock movements. Products travel as Json and are addressed by their index in the
 * list, so the expected results are mostly lists of indexes. Screen steps run in order: open a
 * page, act, let the events settle, then look.
 */
#include "shop/shop_fixture.h"
#include "console_look_fixture.h"

#include "models/product_record.h"
#include "models/stock_records.h"
#include "shop/pages/admin/console/shop_crm_page.h"
#include "shop/pages/admin/console/shop_stock_page.h"
#include "support/grab.h"
#include "ui/modal_layer.h"
#include "ui/scanner/barcode_scanner_helper.h"

#include <QLabel>
#include <QTabBar>
#include <QTabWidget>

namespace {

using namespace ShopCatalogue;

// Price and quantity are texts, as the rules have to parse them. The point of sale key is left out
// entirely when pdv is null, which puts the product in the group with the empty id.
Json stockItem(const char *pid, const char *nom, const char *upcean, const Json &pdv = nullptr)
{
    Json p{{"pid", pid}, {"nom", nom}, {"upcean", upcean}, {"prix", "1500"}, {"quant", "4"}};
    if (!pdv.is_null())
        p["pointDeVenteId"] = pdv;
    return p;
}

// A label holds both the shown name and the count, so comparing this one list checks the order,
// the names and the group sizes together.
std::vector<QString> stockLabels(const Grouping &g)
{
    std::vector<QString> out;
    for (const auto &tab : g.tabs)
        out.push_back(tab.label);
    return out;
}

// Stores an active point of sale under the given id, so that a tab can show its name instead of
// the raw id. A failed ASSERT leaves only this helper, not the test that called it.
void stockAddPointOfSale(const QString &id, const QString &name)
{
    auto pdv = std::make_shared<PointDeVente>();
    pdv->pointDeVenteId = id;
    pdv->name = name;
    pdv->isActive = true;
    pdv->createdAt = pdv->updatedAt = QStringLiteral("2026-01-01T00:00:00");
    ASSERT_TRUE(Boxes::getPointDeVentes().value().add(pdv).ok());
}

} // namespace

TEST(ShopCatalogueRules, TabsAreSortedByShownNameAndIdsAreTrimmed)
{
    // Seven entries, four of them with a point of sale: two under B1 once the blanks are trimmed,
    // one under A2, and one under the number 12 given with the other key spelling. The remaining
    // three have none and count only in "Tous (7)".
    const std::vector<Json> products = {
        stockItem("1", "Riz", "111", "B1"),   stockItem("2", "Huile", "222", " B1 "),
        stockItem("3", "Sucre", "333", "A2"), stockItem("4", "Savon", "444"),
        Json::object(),                        Json("not an object"),
        Json{{"pid", "7"}, {"point_de_vente_id", 12}},
    };
    // Only B1 gets a name here. A2 and 12 are missing from the map, so their tabs show the id
    // itself.
    const Grouping g = group(products, {{QStringLiteral("B1"), QStringLiteral("Zénith")}});
    // "12" < "A2" < "Zénith": plain code-unit order of the shown names.
    EXPECT_EQ(stockLabels(g), (std::vector<QString>{QStringLiteral("Tous (7)"), QStringLiteral("12 (1)"),
                                                   QStringLiteral("A2 (1)"), QStringLiteral("Zénith (2)")}));
    // Groups are keyed by the trimmed id, not by the shown name, and hold positions in the product
    // list rather than products.
    EXPECT_EQ(g.groups.value(QStringLiteral("B1")), (std::vector<int>{0, 1}));
    // The empty key gathers what has no point of sale, including the empty object and the entry
    // that is no object at all. Malformed entries must keep their index, or the later positions
    // would shift. This group gets no tab of its own.
    EXPECT_EQ(g.groups.value(QString()), (std::vector<int>{3, 4, 5}));
    // Accented and lower-case names sort after the upper-case ones.
    const Grouping h = group({stockItem("1", "a", "1", "x"), stockItem("2", "b", "2", "y"), stockItem("3", "c", "3", "z")},
                             {{"x", "épicerie"}, {"y", "Zoo"}, {"z", "bar"}});
    // By code unit Z is 0x5A, b is 0x62 and é is 0xE9, which gives Zoo, bar, épicerie.
    EXPECT_EQ(stockLabels(h), (std::vector<QString>{"Tous (3)", "Zoo (1)", "bar (1)", "épicerie (1)"}));
}

TEST(ShopCatalogueRules, SearchKeepsNameOrCodeMatchesOnEveryTabInOrder)
{
    // Index 0 can match "abc" by its name and index 1 by its code, both in mixed case. Index 3 has
    // neither field, and the search must pass over it without failing.
    const std::vector<Json> products = {stockItem("1", "Riz ABC", "1", "P1"), stockItem("2", "Huile", "9aBc9", "P2"),
                                        stockItem("3", "Sucre", "3", "P1"), Json{{"pid", "4"}}};
    const Grouping g = group(products, {});
    // The 4 is the number of products, and the empty id stands for the tab with all of them.
    // filter() is not given the products, so the text it searches has to be carried by the
    // grouping.
    EXPECT_EQ(filter(g, 4, QString(), QStringLiteral("abc")), (std::vector<int>{0, 1}));
    EXPECT_EQ(filter(g, 4, QStringLiteral("P1"), QStringLiteral("aBC")), (std::vector<int>{0}));
    EXPECT_EQ(filter(g, 4, QStringLiteral("P1"), QString()), (std::vector<int>{0, 2}));
    // An id without a group gives an empty result; it does not fall back to the whole list.
    EXPECT_TRUE(filter(g, 4, QStringLiteral("nowhere"), QString()).empty());
    // Tab 0 is "Tous", so P1 is tab 1. Its count is the size of the group and takes no notice of a
    // search.
    EXPECT_EQ(g.tabs[1].label, QStringLiteral("P1 (2)"));
}

TEST(ShopCatalogueRules, CardTextsAndInlinePictures)
{
    // The title falls back from an empty name to the code, and from a missing code to "Sans nom".
    EXPECT_EQ(cardTitle(Json{{"nom", ""}, {"upcean", "6111"}}), QStringLiteral("6111"));
    EXPECT_EQ(cardTitle(Json::object()), QStringLiteral("Sans nom"));
    // An empty part takes its separator with it, so no "Dangote - " is left dangling. A number
    // such as 3 is printed like text.
    EXPECT_EQ(cardSubtitle(Json{{"marque", "Dangote"}, {"modele", ""}}), QStringLiteral("Dangote"));
    EXPECT_EQ(cardSubtitle(Json{{"marque", "A"}, {"modele", 3}}), QStringLiteral("A - 3"));
    EXPECT_FALSE(isService(Json{{"tpd", "Consommable"}}));
    EXPECT_TRUE(isService(Json{{"tpd", "Service"}}));
    // Read as every quantity, to the nearest unit as the derived stock is
    // shown: "7.5" and "12.0" once gave 0.
    for (auto [text, whole] : {std::pair{"7", 7}, {"7.5", 8}, {"12.0", 12}, {"", 0}, {"abc", 0}, {" 12 ", 12}})
        EXPECT_EQ(wholeQuantity(QString::fromUtf8(text)), whole) << text;

    // The 35 bytes give 48 base64 characters, long enough to be taken for a picture.
    const QString long64 = QString::fromLatin1(QByteArray("a picture of more than twenty bytes").toBase64());
    EXPECT_TRUE(inlinePicture(long64).has_value());
    EXPECT_TRUE(inlinePicture(QStringLiteral("  ") + long64 + QStringLiteral(" ")).has_value());
    // What must not be taken for picture data: file names, a base64 text of only 16 characters, a
    // data URI prefix, a line break in the middle, and nothing at all. Blanks around the text are
    // accepted above, but not inside it.
    for (const QString &refused : {QStringLiteral("default.png"), QStringLiteral("uploads/default.png"),
                                   QStringLiteral("p123.jpg"), QStringLiteral("aGVsbG8gd29ybGQ="),
                                   QStringLiteral("data:image/png;base64,") + long64, long64.left(20) + "\n" + long64.mid(20),
                                   QString()})
        EXPECT_FALSE(inlinePicture(refused).has_value()) << refused.toStdString();
}

TEST(ShopCatalogueRules, ScannedRecordDefaults)
{
    // The numeric pid becomes text and the fields missing from the Json get defaults. The shop id
    // comes from the second argument, as the product carries none.
    const auto record = recordOf(Json{{"pid", 5}, {"upcean", "X"}}, QStringLiteral("S1"));
    EXPECT_EQ(record->pid, QStringLiteral("5"));
    EXPECT_EQ(record->prix, QStringLiteral("0"));
    EXPECT_EQ(record->quant, QStringLiteral("0"));
    EXPECT_EQ(record->image, QStringLiteral("default.png"));
    EXPECT_EQ(record->tpd, QStringLiteral("Produit"));
    EXPECT_EQ(record->shopid, QStringLiteral("S1"));
    // The whole code has to match: 61112 begins with 6111 and is still left out. Two products
    // sharing a code are both returned, in list order.
    EXPECT_EQ(matchingCode({stockItem("1", "a", "6111"), stockItem("2", "b", "61112"), stockItem("3", "c", "6111")},
                           QStringLiteral("6111")),
              (std::vector<int>{0, 2}));
}

// Opens stock pages with a refresh callback that counts its calls and answers at once, and plays a
// barcode scan from start to end.
class ShopStockScreen : public ShopFixture
{
protected:
    // The default shop id is 12, the one the refusal test below counts as this device's own shop;
    // a test that needs another shop passes its own Json.
    ShopStockPage *open(const std::vector<Json> &products, const Json &shop = Json{{"id", "12"}, {"nom", "Chez Awa"}})
    {
        // The counter belongs to the fixture and not to the page, so a test that opens several
        // pages needs it back at 0 for each one.
        refreshes = 0;
        return push(new ShopStockPage(shop, products, false, std::nullopt, [this](std::function<void()> done) {
            ++refreshes;
            if (done)
                done();
        }));
    }
    // Enters the code as a keyboard would, with Return to finish, then waits until the scanner is
    // gone. Callers can look for the dialog or the message straight after.
    void scan(ShopStockPage *page, const QString &code)
    {
        page->scanBarcodeNow();
        settle();
        auto *field = find<QLineEdit>(QStringLiteral("scanField"));
        ASSERT_TRUE(field);
        field->setText(code);
        QTest::keyClick(field, Qt::Key_Return);
        // The scanner closes, then its page goes.
        QTRY_VERIFY_WITH_TIMEOUT(!find<QLineEdit>(QStringLiteral("scanField")),
                                 BarcodeScannerScreen::closeDelayMs + 5000);
        settle();
    }
    // Refreshes asked for by the page since the last open().
    int refreshes = 0;
};

TEST_F(ShopStockScreen, TabsSearchAndEmptyMessages)
{
    stockAddPointOfSale(QStringLiteral("B1"), QStringLiteral("Zénith"));
    // B1 is stored with a name and A2 is not, so the tabs read "Zénith" and "A2". The soap and the
    // service have no point of sale: three tabs, but four cards.
    ShopStockPage *page = open({stockItem("1", "Riz parfumé", "6111", "B1"), stockItem("2", "Huile", "abc22", "A2"),
                                stockItem("3", "Savon", "333"), Json{{"nom", "Service coupe"}, {"tpd", "Service"}, {"prix", "25000"}}});
    ASSERT_EQ(page->tabBar()->count(), 3);
    EXPECT_EQ(page->tabBar()->tabText(1), QStringLiteral("A2 (1)"));
    EXPECT_EQ(page->tabBar()->tabText(2), QStringLiteral("Zénith (1)"));
    EXPECT_EQ(findAll<QWidget>(QStringLiteral("stockCard")).size(), 4);
    grabToPng(page, QStringLiteral("shop_stock_catalogue"));

    // Matches only the code abc22, whatever the case.
    type(QStringLiteral("stockSearch"), QStringLiteral("ABC"));
    settle();
    EXPECT_EQ(findAll<QWidget>(QStringLiteral("stockCard")).size(), 1);
    // The search text outlives the change of tab. Zénith holds only "Riz parfumé", which has no
    // "abc", so the tab turns empty while its label still counts 1.
    page->tabBar()->setCurrentIndex(2);
    settle();
    EXPECT_EQ(find<QLabel>(QStringLiteral("stockEmptyTitle"))->text(), QStringLiteral("Aucun résultat"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("stockEmptyText"))->text(),
              QStringLiteral("Aucun produit ne correspond à votre recherche"));
    EXPECT_EQ(page->tabBar()->tabText(2), QStringLiteral("Zénith (1)"));

    // Same number of tabs: the selected tab stays; one more: a new strip on the first tab.
    page->setInputs({stockItem("1", "Riz", "6111", "B1"), stockItem("2", "Huile", "abc", "C3")}, false, std::nullopt);
    // The tabs are now Tous, C3 and Zénith: again three, so index 2 is kept.
    EXPECT_EQ(page->tabBar()->currentIndex(), 2);
    page->setInputs({stockItem("1", "Riz", "1", "B1"), stockItem("2", "Huile", "2", "C3"), stockItem("3", "Eau", "3", "D4")},
                    false, std::nullopt);
    EXPECT_EQ(page->tabBar()->count(), 4);
    EXPECT_EQ(page->tabBar()->currentIndex(), 0);

    // A failed reload keeps the products shown.
    page->setInputs({}, false, QStringLiteral("Impossible de charger les données"));
    // The empty list comes with an error, so it is not taken as "no products" and the three shown
    // before remain.
    EXPECT_EQ(page->products().size(), 3u);
    EXPECT_TRUE(find<QWidget>(QStringLiteral("stockCatalogue")));
    // Loading with an empty list and no error replaces the whole catalogue, search field included.
    page->setInputs({}, true, std::nullopt);
    EXPECT_TRUE(find<QWidget>(QStringLiteral("stockLoading")));
    EXPECT_FALSE(find<QWidget>(QStringLiteral("stockSearch")));
}

// The catalogue (products, a service, default pictures), an empty search,
// the add-stock dialog and the error view, in the light and the dark look.
TEST_F(ShopStockScreen, EveryViewReadsInBothModes)
{
    stockAddPointOfSale(QStringLiteral("B1"), QStringLiteral("Zénith"));
    // P1 also exists in this device's own records, which the add-stock dialog reads for the
    // current stock.
    addProduct(QStringLiteral("P1"), QStringLiteral("Riz"), QStringLiteral("5"));
    Json branded = stockItem("P2", "Huile", "abc22", "B1");
    branded["marque"] = "Dangote";
    branded["modele"] = "5 L";
    ShopStockPage *page = open({stockItem("P1", "Riz parfumé", "6111234567890"), branded,
                                Json{{"pid", "P3"}, {"nom", "Coupe homme"}, {"tpd", "Service"}, {"prix", "2500"}}});
    settle();
    expectReadableInBothModes(host.get(), QStringLiteral("shop_stock_catalogue"), [&] { settle(); });
    type(QStringLiteral("stockSearch"), QStringLiteral("introuvable"));
    settle();
    expectReadableInBothModes(host.get(), QStringLiteral("shop_stock_no_result"), [&] { settle(); });
    find<QLineEdit>(QStringLiteral("stockSearch"))->clear();
    settle();
    scan(page, QStringLiteral("6111234567890"));
    ASSERT_TRUE(find(QStringLiteral("addStockDialog")));
    expectReadableInBothModes(host.get(), QStringLiteral("shop_stock_add_dialog"), [&] { settle(); });
    click(find(QStringLiteral("addStockCancel")));
    settle();
    navigator->pop();
    settle();
    // The error view needs a page that never had products; with products, an error leaves the
    // catalogue in place.
    push(new ShopStockPage(Json::object(), {}, false, QStringLiteral("Impossible de charger les données"), {}));
    settle();
    expectReadableInBothModes(host.get(), QStringLiteral("shop_stock_error"), [&] { settle(); });
}

TEST_F(ShopStockScreen, ErrorWithoutProductsOffersRetry)
{
    auto *page = push(new ShopStockPage(Json::object(), {}, false, QStringLiteral("Impossible de charger les données"), {}));
    int refreshed = 0;
    // This callback never calls the function it is given, so the page stays in its loading state
    // until setInputs() brings an answer.
    page->setRefresh([&](std::function<void()>) { ++refreshed; });
    EXPECT_EQ(find<QLabel>(QStringLiteral("stockErrorText"))->text(), QStringLiteral("Impossible de charger les données"));
    click(find(QStringLiteral("stockRetry")));
    EXPECT_EQ(refreshed, 1);
    EXPECT_TRUE(find<QWidget>(QStringLiteral("stockLoading")));
    page->setInputs({Json::object()}, false, std::nullopt);
    EXPECT_EQ(find<QLabel>(QStringLiteral("stockCardTitle"))->text(), QStringLiteral("Sans nom"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("stockCardStock"))->text(), QStringLiteral("Stock: 0"));
    // No shop id: the add button refuses.
    click(find(QStringLiteral("stockAdd")));
    EXPECT_EQ(snack(), QStringLiteral("Impossible d'ajouter un produit: ID de boutique manquant"));
}

TEST_F(ShopStockScreen, ScanOpensTheDialogAndAddsStockForThisDevicesShop)
{
    addProduct(QStringLiteral("P1"), QStringLiteral("Riz"), QStringLiteral("5"));
    // Both products carry the same code. The movement checked at the end belongs to P1, the first
    // match.
    ShopStockPage *page = open({stockItem("P1", "Riz", "6111234567890"), stockItem("P2", "Riz bis", "6111234567890")});

    // A code of three characters is dropped without a message, while one of four is looked up and
    // reported as not found.
    scan(page, QStringLiteral("123"));
    EXPECT_FALSE(find(QStringLiteral("addStockDialog")));
    EXPECT_EQ(snack(), QString());
    scan(page, QStringLiteral("9999"));
    EXPECT_EQ(snack(), QStringLiteral("Produit non trouvé dans cette boutique pour le code: 9999"));

    scan(page, QStringLiteral("6111234567890"));
    ASSERT_TRUE(find(QStringLiteral("addStockDialog")));
    // This device's own product: the stock derived from its records (5), not the service's copy.
    EXPECT_EQ(find<QLabel>(QStringLiteral("addStockCurrent"))->text(), QStringLiteral("Stock actuel: 5"));
    grabToPng(host.get(), QStringLiteral("shop_stock_add_dialog"));
    // A refused quantity leaves the dialog open, so the user can correct it.
    for (const QString &bad : {QString(), QStringLiteral("0")}) {
        find<QLineEdit>(QStringLiteral("addStockQuantity"))->setText(bad);
        click(find(QStringLiteral("addStockConfirm")));
        EXPECT_EQ(snack(), QStringLiteral("Veuillez entrer une quantité valide"));
        EXPECT_TRUE(find(QStringLiteral("addStockDialog")));
    }
    find<QLineEdit>(QStringLiteral("addStockQuantity"))->setText(QStringLiteral("3"));
    click(find(QStringLiteral("addStockConfirm")));
    // The outcome appears some time after the click, so message and closing are polled rather than
    // read once.
    QTRY_COMPARE(snack(), QStringLiteral("✓ Stock ajouté avec succès: +3"));
    QTRY_VERIFY(!find(QStringLiteral("addStockDialog")));
    EXPECT_EQ(refreshes, 1);
    // Exactly one movement: the two refused quantities before it recorded nothing.
    const auto moves = Boxes::getStockMovements().value().values();
    ASSERT_EQ(moves.size(), 1);
    EXPECT_EQ(moves[0]->productId, QStringLiteral("P1"));
    EXPECT_EQ(moves[0]->quantity, 3.0);
    EXPECT_EQ(moves[0]->type(), StockMovementType::ACHAT);
    EXPECT_EQ(moves[0]->notes, QStringLiteral("Stock ajouté depuis la page boutique"));
}

TEST_F(ShopStockScreen, StockIsRefusedForAnotherShopOrAnUnknownProduct)
{
    addProduct(QStringLiteral("P1"), QStringLiteral("Riz"), QStringLiteral("5"));
    struct Case {
        const char *shop;
        const char *pid;
        QString message;
    };
    // Each case is wrong in one point only. P1 exists on the device but shop 99 is not its shop;
    // shop 12 is right but P404 is not stored.
    for (const Case &c : {Case{"99", "P1", "le stock ne peut être ajouté que pour la boutique de cet appareil"},
                          Case{"12", "P404", "Produit non trouvé"}}) {
        ShopStockPage *page = open({stockItem(c.pid, "Riz", "6111234567890")}, Json{{"id", c.shop}});
        // Opens the dialog directly, without the scanner, as only the saving matters here.
        page->showAddStockDialog(recordOf(page->products()[0], page->shopId()), true);
        settle();
        find<QLineEdit>(QStringLiteral("addStockQuantity"))->setText(QStringLiteral("2"));
        click(find(QStringLiteral("addStockConfirm")));
        QTRY_VERIFY(snack().startsWith(QStringLiteral("Erreur lors de l'ajout de stock: ")));
        QTRY_VERIFY(!find(QStringLiteral("addStockDialog")));
        EXPECT_TRUE(snack().startsWith(QStringLiteral("Erreur lors de l'ajout de stock: "))) << snack().toStdString();
        EXPECT_TRUE(snack().contains(c.message)) << snack().toStdString();
        // A refusal asks for no refresh and leaves no movement behind.
        EXPECT_EQ(refreshes, 0);
        EXPECT_TRUE(Boxes::getStockMovements().value().values().isEmpty());
        // The page goes before the next round, since widgets are found by name and two pages would
        // offer the same names.
        navigator->pop();
        settle();
    }
}

TEST_F(ShopStockScreen, TheCrmPageHandsItsProductsToTheStockTab)
{
    online();
    // The service will answer the shop details with a single product, which has to travel through
    // the CRM page to the stock tab.
    ASSERT_TRUE(service->seed(Json{{"shopdetails", Json{{"body", Json{{"products", Json::array({stockItem("P1", "Riz", "1")})}}}}}}));
    auto *crm = push(new ShopCrmPage(Json{{"id", "12"}, {"nom", "Chez Awa"}}));
    // The products come with this answer, so the tab is opened only after it has arrived.
    WAIT_FOR(crm->shopDetailsLoaded(), 5000);
    find<QTabWidget>(QStringLiteral("crmTabs"))->setCurrentIndex(1);
    settle();
    auto *stock = find<ShopStockPage>(QStringLiteral("stockTab"));
    ASSERT_TRUE(stock);
    ASSERT_EQ(stock->products().size(), 1u);
    EXPECT_EQ(find<QLabel>(QStringLiteral("stockCardTitle"))->text(), QStringLiteral("Riz"));
    grabToPng(crm, QStringLiteral("shop_crm_stock_tab"));
}
