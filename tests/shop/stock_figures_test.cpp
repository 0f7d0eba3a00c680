/*
 * Follows the stock of three products from the code that records it (product creation, purchase,
 * sale, manual addition) through StockService to the screens that show it, and fails when one of
 * them disagrees. SetUp goes through the application's own writers and waits for those that answer
 * through a callback, so each step finds the one before it finished. The tests compare the screens
 * with rizStock, huileStock, sucreStock and value, which are worked out by hand from the
 * quantities in SetUp and must change with them.
 */
#include "core/dates/clock.h"
#include "shop_fixture.h"

#include "core/money/lenient_amount.h"
#include "models/business_id.h"
#include "product/addeur/addeur_recording.h"
#include "product/detail/product.h"
#include "product/forms/product_writes.h"
#include "services/offline_write.h"
#include "services/sale/sale_writer.h"
#include "services/stock/stock_service.h"
#include "shop/pages/admin/console/shop_stock_page.h"
#include "shop/pages/stock/stock_admin_page.h"
#include "shop/pages/stock/stock_global_stats_page.h"
#include "shop/pages/stock/stock_history_page.h"
#include "support/grab.h"
#include "vente/editvente/edit_vente.h"
#include "vente/vente_catalogue.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>

namespace {

// One small shop made the way a new user makes it: three products from the
// add-product sheet (one with an opening quantity), two purchases and one
// sale; then every screen that shows a stock figure is asked for it.
class ShopStockFigures : public ShopFixture
{
protected:
    // An ASSERT that fails in the base SetUp leaves only that function, so the failure is checked
    // here before anything is recorded on a shop that is not ready. Creation comes first because
    // purchases and the sale name products by the pid that create returns.
    void SetUp() override
    {
        ShopFixture::SetUp();
        if (HasFatalFailure())
            return;
        riz = create("Riz", "5", "1000");
        huile = create("Huile", "0", "2000");
        sucre = create("Sucre", "0", "900");
        purchase(huile, "18");
        purchase(huile, "10");
        sell(riz, "2");
    }

    // Creation answers through a callback, so the result is an optional that stays empty until
    // then, and the wait ends when it is filled or after 8 seconds. gtest allows ASSERT only in
    // void functions, hence EXPECT: the pid is returned even when the creation failed.
    QString create(const QString &nom, const QString &quant, const QString &prix)
    {
        ProductWrites::CreationValues v;
        v.pid = BusinessId::nextText();
        v.nom = nom;
        v.prix = prix;
        v.quant = quant;
        std::optional<ProductWrites::CreationResult> result;
        ProductWrites::createProduct(v, nullptr, [&](const ProductWrites::CreationResult &r) { result = r; });
        EXPECT_TRUE(TestWait::until([&] { return result.has_value(); }, 8000));
        EXPECT_TRUE(result && result->product) << nom.toStdString();
        return v.pid;
    }
    // An empty error text is the sign of success. If the callback has not come within 20 seconds,
    // "pas de fin" takes its place, so a timeout can be told from an error that was reported.
    void purchase(const QString &pid, const QString &quant)
    {
        AddeurPurchase p;
        p.pid = pid;
        p.quant = quant;
        p.prix = "700";
        // The price Huile already has, which is the one the expected value counts with.
        p.vente = "2000";
        p.purchaseDate = Clock::now();
        p.entryId = BusinessId::nextText();
        std::optional<QString> outcome;
        AddeurRecording::addStock(p, nullptr, [&](const QString &error, bool, OfflineWrite::Outcome) { outcome = error; });
        EXPECT_TRUE(TestWait::until([&] { return outcome.has_value(); }, 20000));
        EXPECT_EQ(outcome.value_or("pas de fin"), "");
    }
    // Records the sale in two steps, first on this device with recordLocally, then into the queue
    // of offline writes with the change the first step returned. The received 2000 pays in full
    // for the 2 units of Riz at 1000.
    void sell(const QString &pid, const QString &qt)
    {
        const auto product = StockService::instance().getProduct(pid);
        ASSERT_TRUE(product);
        SaleInput in;
        in.venteId = BusinessId::next();
        in.venteDate = Clock::now();
        in.type = QStringLiteral("1");
        in.mode = QStringLiteral("Cash");
        in.recu = QStringLiteral("2000");
        // CartLine is built by reading JSON, so the product is written out as a cart line first:
        // the key as a number, quantity and price as text.
        Json line = Json::object();
        line["key"] = product->key()->integer();
        line["pid"] = JsonText::toStd(pid);
        line["nom"] = JsonText::toStd(product->nom.value_or(QString()));
        line["prix"] = JsonText::toStd(product->prix.value_or(QString()));
        line["image"] = "";
        line["qt"] = JsonText::toStd(qt);
        in.lines.push_back(CartLine::read(line));
        QString error;
        const auto sale = SaleWriter::recordLocally(in, false, &error);
        ASSERT_TRUE(sale) << error.toStdString();
        ASSERT_TRUE(OfflineWrite::queue(sale->change));
        // The id is a number in the sale's input and text in the stored record; the text is kept
        // so that the sale editor's test can find the sale.
        saleVid = QString::number(in.venteId);
    }
    // Asks the service anew at each call, so a test does not go on with a record fetched before a
    // change.
    static std::shared_ptr<AllProduct> product(const QString &pid) { return StockService::instance().getProduct(pid); }
    // Text that cannot be read becomes -1, which no expected stock equals. Reading it as 0 would
    // let Sucre pass with a broken label.
    static double number(const QString &text) { return LenientAmount::read(text).value_or(-1); }
    // The text of the visible label `name` inside the card of `widget`'s children named `card`.
    QString cardText(const QString &cardName, const QString &labelName) const
    {
        // The label is looked for inside one card, as the cards share their label names. When the
        // card or the label is absent, the words returned make the comparison fail and name what
        // was not found.
        auto *card = find<QWidget>(cardName);
        if (!card)
            return QStringLiteral("pas de carte ") + cardName;
        auto *label = card->findChild<QLabel *>(labelName);
        return label ? label->text() : QStringLiteral("pas de ") + labelName;
    }

    // The products as the service lists them: its copy still carries each
    // opening quantity.
    std::vector<Json> listed() const
    {
        // Riz is listed with its opening 5 although 3 are left, so a page that merely repeated
        // this list would be caught.
        std::vector<Json> out;
        for (const QString &pid : {riz, huile, sucre}) {
            const auto p = product(pid);
            out.push_back(Json{{"pid", JsonText::toStd(pid)}, {"nom", JsonText::toStd(p->nom.value_or(QString()))},
                               {"prix", JsonText::toStd(p->prix.value_or(QString()))},
                               {"quant", JsonText::toStd(p->quant.value_or(QString()))}, {"tpd", "Produit"}});
        }
        return out;
    }
    // The stock lines of the shop stock page's cards, sorted.
    QStringList shopCardStocks() const
    {
        // Sorting frees the check from the order of the cards. It is an order of text, in which
        // "Stock: 28" comes before "Stock: 3".
        QStringList shown;
        for (QLabel *label : findAll<QLabel>("stockCardStock"))
            shown << label->text();
        shown.sort();
        return shown;
    }
    // The stock hub, then the stock statistics, count the same stock.
    void expectHubAndStatistics(const QString &inStock, const QString &outOfStock, const QString &valueText,
                                qint64 totalValue, const QString &picture)
    {
        // The figure is awaited because the label may not be there, or not filled, right after the
        // push; the condition inside the wait keeps it from reading a label that does not exist
        // yet. Once it is right, the other figures are read without waiting.
        auto *hub = push(new StockAdminPage);
        WAIT_EQ(find<QLabel>("inStockFigure") ? find<QLabel>("inStockFigure")->text() : QString(), inStock, 5000);
        EXPECT_EQ(find<QLabel>("outOfStockFigure")->text(), outOfStock);
        EXPECT_EQ(find<QLabel>("valueFigure")->text(), valueText);
        // Made today: nothing of a new shop is obsolete.
        EXPECT_EQ(find<QLabel>("obsoleteFigure")->text(), QStringLiteral("0"));
        grabToPng(hub, picture + QStringLiteral("_hub"));
        navigator->pop();
        settle();

        auto *stats = push(new StockGlobalStatsPage, QSize(1200, 1000));
        EXPECT_EQ(stats->stats().productCount, 3);
        // The text expected on the hub is turned into the number expected here, so one argument
        // holds both screens to the same count.
        EXPECT_EQ(stats->stats().inStockCount, inStock.toInt());
        EXPECT_EQ(stats->stats().outOfStockCount, outOfStock.toInt());
        EXPECT_EQ(stats->stats().totalStockValue, totalValue);
        grabToPng(stats, picture + QStringLiteral("_statistics"));
        navigator->pop();
        settle();
    }

    QString riz, huile, sucre, saleVid;
    // Riz: 5 at the start, 2 sold; Huile: bought 18 then 10; Sucre: never stocked.
    const double rizStock = 3, huileStock = 28, sucreStock = 0;
    // 3000 + 56000 = 59000; Sucre adds nothing at a stock of 0.
    const qint64 value = 3 * 1000 + 28 * 2000;
};

// Riz: 5 − 2 = 3. Huile: 18 + 10 = 28, without any opening quantity. The figures are doubles, but
// whole numbers this small are held exactly, so they can be compared for equality.
TEST_F(ShopStockFigures, TheStockServiceDerivesEachProductsStock)
{
    EXPECT_EQ(StockService::instance().getCurrentStock(riz), rizStock);
    EXPECT_EQ(StockService::instance().getCurrentStock(huile), huileStock);
    EXPECT_EQ(StockService::instance().getCurrentStock(sucre), sucreStock);
}

// Riz and Huile are in stock and Sucre is out. The hub writes the value as text with a dot between
// thousands, the statistics give the same value as a number.
TEST_F(ShopStockFigures, TheHubAndTheStatisticsCountTheSameStock)
{
    expectHubAndStatistics(QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("59.000"), value,
                           QStringLiteral("stock_figures"));
}

// The rows are read from the model rather than from the screen, so those out of view count too.
// They are gathered by product name, and a product has several, hence the multi-hash.
TEST_F(ShopStockFigures, TheHistoryShowsEachMovementFromTheStockBeforeItToTheStockAfter)
{
    auto *page = push(new StockHistoryPage);
    StockHistoryModel *model = page->model();
    ASSERT_TRUE(model);
    QMultiHash<QString, QString> lines; // product name -> stock line
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex at = model->index(row, 0);
        lines.insert(model->data(at, StockHistoryModel::ArticleRole).toString(),
                     model->data(at, StockHistoryModel::StockLineRole).toString());
    }
    // A multi-hash gives values back in no order worth relying on, so they are sorted as text: "0
    // → 18" comes before "18 → 18", and that before "18 → 28".
    auto linesOf = [&lines](const QString &name) {
        QStringList of = lines.values(name);
        of.sort();
        return of;
    };
    // Each purchase, and the movement that placed its units at the shop's
    // location (the stock stays as it is).
    EXPECT_EQ(linesOf("Huile"), (QStringList{QStringLiteral("Stock : 0 → 18"), QStringLiteral("Stock : 18 → 18"),
                                             QStringLiteral("Stock : 18 → 28"), QStringLiteral("Stock : 28 → 28")}));
    // The opening quantity is Riz's first movement, then the sale.
    EXPECT_EQ(linesOf("Riz"), (QStringList{QStringLiteral("Stock : 0 → 5"), QStringLiteral("Stock : 5 → 3")}));
    // A product created with a quantity of "0" gets no opening movement.
    EXPECT_FALSE(lines.contains("Sucre"));
    grabToPng(page, QStringLiteral("stock_figures_history"));
}

// The three screens write the same number differently: the counter as text that is read back into
// a number, the editor after "Stock: ", the product screen in brackets in its title.
TEST_F(ShopStockFigures, TheSaleEditorTheCounterAndTheProductScreenShowTheDerivedStock)
{
    const QList<std::pair<QString, double>> expected = {{riz, rizStock}, {huile, huileStock}, {sucre, sucreStock}};

    // The counter's cards.
    for (const auto &[pid, stock] : expected)
        EXPECT_EQ(number(VenteCatalogue::cardData(product(pid), false).stockText), stock) << pid.toStdString();

    // The sale editor's cards, the low ones in red.
    std::shared_ptr<AllVente> vente;
    // The editor wants the sale together with its key in the box, and only the vid is known, so
    // the box is searched for both.
    StoreKey saleKey;
    for (const auto &[key, v] : Boxes::getVentes().value().toMap())
        if (v->vid == saleVid) {
            vente = v;
            saleKey = key;
        }
    ASSERT_TRUE(vente);
    auto *editor = push(new EditVente(Json::array(), 0, Json(), vente, saleKey), QSize(1200, 860));
    for (const auto &[pid, stock] : expected) {
        // The editor names its cards after the product's key in the box, not after its pid.
        const QString card = QStringLiteral("productCard_%1").arg(product(pid)->key()->integer());
        EXPECT_EQ(cardText(card, "productStock"), QStringLiteral("Stock: ") + QString::number(stock)) << pid.toStdString();
        auto *label = find<QWidget>(card)->findChild<QLabel *>("productStock");
        // Both sides are truth values, so the check works in both directions: Sucre at 0 must be
        // red, and Riz at 3 and Huile at 28 must not.
        EXPECT_EQ(label->property("tone").toString() == QStringLiteral("error"), stock < 1) << pid.toStdString();
    }
    grabToPng(editor, QStringLiteral("stock_figures_sale_editor"));
    navigator->pop();
    settle();

    // The product screen's title.
    for (const auto &[pid, stock] : expected) {
        auto *page = push(new Product(product(pid)));
        // The space before the bracket belongs to the label's text.
        WAIT_EQ(find<QLabel>("productTitleStock") ? find<QLabel>("productTitleStock")->text() : QString(),
                QStringLiteral(" (%1)").arg(stock), 5000);
        navigator->pop();
        settle();
        Q_UNUSED(page);
    }
}

// The list handed to the page says 5 for Riz and the card must say 3: the page has to take the
// stock from the service, not from the list.
TEST_F(ShopStockFigures, TheShopStockPageOfThisDeviceShowsTheDerivedStock)
{
    auto *page = push(new ShopStockPage(Json{{"id", "12"}, {"nom", "Chez Awa"}}, listed(), false, std::nullopt, {}));
    EXPECT_EQ(shopCardStocks(), (QStringList{QStringLiteral("Stock: 0"), QStringLiteral("Stock: 28"), QStringLiteral("Stock: 3")}));
    grabToPng(page, QStringLiteral("stock_figures_shop_stock"));
}

// "Ajout manuel de stock" on the shop page: 10 units of Sucre (never stocked)
// move every screen's figure, because a stock entry goes with the movement.
TEST_F(ShopStockFigures, AManualAdditionOnTheShopPageMovesEveryStockFigure)
{
    // Taken before the addition and handed back unchanged by the reload below, so this list never
    // says 10 for Sucre. When the card does, the page has read the figure itself.
    const std::vector<Json> products = listed();
    const qsizetype entriesBefore = Boxes::getStocks().value().values().size();
    // The purchases made in SetUp have left entries of their own, so the test counts from here and
    // expects exactly one more.
    const qsizetype queuedBefore = updates("stock").size();
    // The owner hands the same products down again once it has reloaded them.
    auto shown = std::make_shared<QPointer<ShopStockPage>>();
    // The reload callback needs the page, which exists only once the constructor that takes the
    // callback has returned. Both therefore share a pointer that is filled on the next statement.
    auto *page = push(new ShopStockPage(Json{{"id", "12"}, {"nom", "Chez Awa"}}, products, false, std::nullopt,
                                        [shown, products](std::function<void()> done) {
                                            // The answer comes a little later, as a real reload
                                            // would. By then the page may be gone, which the
                                            // QPointer shows by being null; `done` is called
                                            // either way, after the inputs are set.
                                            QTimer::singleShot(50, [shown, products, done] {
                                                if (*shown)
                                                    (*shown)->setInputs(products, false, std::nullopt);
                                                if (done)
                                                    done();
                                            });
                                        }));
    *shown = page;
    page->showAddStockDialog(product(sucre), true);
    settle();
    ASSERT_TRUE(find<QLineEdit>("addStockQuantity"));
    find<QLineEdit>("addStockQuantity")->setText("10");
    click(find("addStockConfirm"));
    WAIT_EQ(snack(), QStringLiteral("✓ Stock ajouté avec succès: +10"), 5000);

    EXPECT_EQ(StockService::instance().getCurrentStock(sucre), 10);
    // The entry is the stock-out's, with a positive quantity, queued while offline.
    const auto entries = Boxes::getStocks().value().values();
    // The count is settled before last() is read, which must not be called on an empty list.
    ASSERT_EQ(entries.size(), entriesBefore + 1);
    const auto entry = entries.last();
    EXPECT_EQ(entry->productkey, sucre);
    // The "10" typed in the dialog is stored as a decimal.
    EXPECT_EQ(entry->quant, QStringLiteral("10.0"));
    EXPECT_EQ(entry->provider, QStringLiteral("Ajout manuel de stock"));
    // The success message does not wait for the queue, so the queued entry is given time of its
    // own.
    WAIT_EQ(updates("stock").size(), queuedBefore + 1, 10000);
    // The whole content is compared as text, so a field too many fails the test as surely as a
    // wrong one. The cost is "0" and the selling price empty, since nothing was bought.
    EXPECT_EQ(row(updates("stock").last()).dump(),
              Json({{"sid", JsonText::toStd(*entry->sid)}, {"pid", JsonText::toStd(sucre)},
                    {"date", JsonText::toStd(*entry->date)}, {"quant", "10.0"}, {"prix", "0"}, {"prixVente", ""},
                    {"provider", "Ajout manuel de stock"}})
                  .dump());
    // The movement the page always recorded is still told to the others.
    const auto movements = updates("stock_movement");
    ASSERT_FALSE(movements.isEmpty());
    EXPECT_EQ(row(movements.last())["notes"], "Stock ajouté depuis la page boutique");
    // The movement carries its quantity as a number, the entry above as the text "10.0".
    EXPECT_EQ(row(movements.last())["quantity"], 10.0);

    // The page's own card, once it has read its figures again.
    WAIT_EQ(shopCardStocks(),
            (QStringList{QStringLiteral("Stock: 10"), QStringLiteral("Stock: 28"), QStringLiteral("Stock: 3")}), 5000);
    navigator->pop();
    settle();

    // Sucre joins the products in stock, which leaves none out, and adds 10 × 900 to the 59000:
    // 68000.
    expectHubAndStatistics(QStringLiteral("3"), QStringLiteral("0"), QStringLiteral("68.000"), value + 10 * 900,
                           QStringLiteral("stock_figures_after_manual_addition"));

    // The product is fetched again after the addition, and its title must show the same 10.
    push(new Product(product(sucre)));
    WAIT_EQ(find<QLabel>("productTitleStock") ? find<QLabel>("productTitleStock")->text() : QString(),
            QStringLiteral(" (10)"), 5000);
}

} // namespace
