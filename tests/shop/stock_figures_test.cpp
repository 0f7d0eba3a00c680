#include "shop_fixture.h"

#include "common/lenient_amount.h"
#include "models/business_id.h"
#include "product/addeur/addeur_recording.h"
#include "product/detail/product.h"
#include "product/forms/product_writes.h"
#include "services/offline_write.h"
#include "services/stock_service.h"
#include "shop/pages/admin/shop_stock_page.h"
#include "shop/pages/stock/stock_admin_page.h"
#include "shop/pages/stock/stock_global_stats_page.h"
#include "shop/pages/stock/stock_history_page.h"
#include "support/grab.h"
#include "vente/checkout/sale_writer.h"
#include "vente/editvente/edit_vente.h"
#include "vente/vente_catalogue.h"

#include <QLabel>

namespace {

// One small shop made the way a new user makes it: three products from the
// add-product sheet (one with an opening quantity), two purchases and one
// sale; then every screen that shows a stock figure is asked for it.
class ShopStockFigures : public ShopFixture
{
protected:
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
    void purchase(const QString &pid, const QString &quant)
    {
        AddeurPurchase p;
        p.pid = pid;
        p.quant = quant;
        p.prix = "700";
        p.vente = "2000";
        p.purchaseDate = QDateTime::currentDateTime();
        p.entryId = BusinessId::nextText();
        std::optional<QString> outcome;
        AddeurRecording::addStock(p, nullptr, [&](const QString &error, bool, OfflineWrite::Outcome) { outcome = error; });
        EXPECT_TRUE(TestWait::until([&] { return outcome.has_value(); }, 20000));
        EXPECT_EQ(outcome.value_or("pas de fin"), "");
    }
    void sell(const QString &pid, const QString &qt)
    {
        const auto product = StockService::instance().getProduct(pid);
        ASSERT_TRUE(product);
        SaleInput in;
        in.venteId = BusinessId::next();
        in.venteDate = QDateTime::currentDateTime();
        in.type = QStringLiteral("1");
        in.mode = QStringLiteral("Cash");
        in.recu = QStringLiteral("2000");
        Json line = Json::object();
        line["key"] = product->key()->integer();
        line["pid"] = JsonText::toStd(pid);
        line["nom"] = JsonText::toStd(product->nom.value_or(QString()));
        line["prix"] = JsonText::toStd(product->prix.value_or(QString()));
        line["image"] = "";
        line["qt"] = JsonText::toStd(qt);
        in.lines.push_back(line);
        QString error;
        const auto sale = SaleWriter::recordLocally(in, false, &error);
        ASSERT_TRUE(sale) << error.toStdString();
        ASSERT_TRUE(OfflineWrite::queue(sale->change));
        saleVid = QString::number(in.venteId);
    }
    static std::shared_ptr<AllProduct> product(const QString &pid) { return StockService::instance().getProduct(pid); }
    static double number(const QString &text) { return LenientAmount::read(text).value_or(-1); }
    // The text of the visible label `name` inside the card of `widget`'s children named `card`.
    QString cardText(const QString &cardName, const QString &labelName) const
    {
        auto *card = find<QWidget>(cardName);
        if (!card)
            return QStringLiteral("pas de carte ") + cardName;
        auto *label = card->findChild<QLabel *>(labelName);
        return label ? label->text() : QStringLiteral("pas de ") + labelName;
    }

    QString riz, huile, sucre, saleVid;
    // Riz: 5 at the start, 2 sold; Huile: bought 18 then 10; Sucre: never stocked.
    const double rizStock = 3, huileStock = 28, sucreStock = 0;
    const qint64 value = 3 * 1000 + 28 * 2000;
};

TEST_F(ShopStockFigures, TheStockServiceDerivesEachProductsStock)
{
    EXPECT_EQ(StockService::instance().getCurrentStock(riz), rizStock);
    EXPECT_EQ(StockService::instance().getCurrentStock(huile), huileStock);
    EXPECT_EQ(StockService::instance().getCurrentStock(sucre), sucreStock);
}

TEST_F(ShopStockFigures, TheHubAndTheStatisticsCountTheSameStock)
{
    auto *hub = push(new StockAdminPage);
    WAIT_EQ(find<QLabel>("inStockFigure") ? find<QLabel>("inStockFigure")->text() : QString(), QStringLiteral("2"), 5000);
    EXPECT_EQ(find<QLabel>("outOfStockFigure")->text(), QStringLiteral("1"));
    EXPECT_EQ(find<QLabel>("valueFigure")->text(), QStringLiteral("59.000"));
    // Made today: nothing of a new shop is obsolete.
    EXPECT_EQ(find<QLabel>("obsoleteFigure")->text(), QStringLiteral("0"));
    grabToPng(hub, QStringLiteral("stock_figures_hub"));
    navigator->pop();
    settle(300);

    auto *stats = push(new StockGlobalStatsPage, QSize(1200, 1000));
    EXPECT_EQ(stats->stats().productCount, 3);
    EXPECT_EQ(stats->stats().inStockCount, 2);
    EXPECT_EQ(stats->stats().outOfStockCount, 1);
    EXPECT_EQ(stats->stats().totalStockValue, value);
    grabToPng(stats, QStringLiteral("stock_figures_statistics"));
}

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
    auto linesOf = [&lines](const QString &name) {
        QStringList of = lines.values(name);
        of.sort();
        return of;
    };
    EXPECT_EQ(linesOf("Huile"), (QStringList{QStringLiteral("Stock : 0 → 18"), QStringLiteral("Stock : 18 → 28")}));
    // The opening quantity is Riz's first movement, then the sale.
    EXPECT_EQ(linesOf("Riz"), (QStringList{QStringLiteral("Stock : 0 → 5"), QStringLiteral("Stock : 5 → 3")}));
    EXPECT_FALSE(lines.contains("Sucre"));
    grabToPng(page, QStringLiteral("stock_figures_history"));
}

TEST_F(ShopStockFigures, TheSaleEditorTheCounterAndTheProductScreenShowTheDerivedStock)
{
    const QList<std::pair<QString, double>> expected = {{riz, rizStock}, {huile, huileStock}, {sucre, sucreStock}};

    // The counter's cards.
    for (const auto &[pid, stock] : expected)
        EXPECT_EQ(number(VenteCatalogue::cardData(product(pid), false).stockText), stock) << pid.toStdString();

    // The sale editor's cards, the low ones in red.
    std::shared_ptr<AllVente> vente;
    StoreKey saleKey;
    for (const auto &[key, v] : Boxes::getVentes().value().toMap())
        if (v->vid == saleVid) {
            vente = v;
            saleKey = key;
        }
    ASSERT_TRUE(vente);
    auto *editor = push(new EditVente(Json::array(), 0, Json(), vente, saleKey), QSize(1200, 860));
    for (const auto &[pid, stock] : expected) {
        const QString card = QStringLiteral("productCard_%1").arg(product(pid)->key()->integer());
        EXPECT_EQ(cardText(card, "productStock"), QStringLiteral("Stock: ") + QString::number(stock)) << pid.toStdString();
        auto *label = find<QWidget>(card)->findChild<QLabel *>("productStock");
        EXPECT_EQ(label->styleSheet().contains("#D32F2F"), stock < 1) << pid.toStdString();
    }
    grabToPng(editor, QStringLiteral("stock_figures_sale_editor"));
    navigator->pop();
    settle(300);

    // The product screen's title.
    for (const auto &[pid, stock] : expected) {
        auto *page = push(new Product(product(pid)));
        WAIT_EQ(find<QLabel>("productTitleStock") ? find<QLabel>("productTitleStock")->text() : QString(),
                QStringLiteral(" (%1)").arg(stock), 5000);
        navigator->pop();
        settle(300);
        Q_UNUSED(page);
    }
}

TEST_F(ShopStockFigures, TheShopStockPageOfThisDeviceShowsTheDerivedStock)
{
    std::vector<Json> listed;
    for (const QString &pid : {riz, huile, sucre}) {
        const auto p = product(pid);
        // The service's copy of the product still carries its opening quantity.
        listed.push_back(Json{{"pid", JsonText::toStd(pid)}, {"nom", JsonText::toStd(p->nom.value_or(QString()))},
                              {"prix", JsonText::toStd(p->prix.value_or(QString()))},
                              {"quant", JsonText::toStd(p->quant.value_or(QString()))}, {"tpd", "Produit"}});
    }
    auto *page = push(new ShopStockPage(Json{{"id", "12"}, {"nom", "Chez Awa"}}, listed, false, std::nullopt, {}));
    QStringList shown;
    for (QLabel *label : findAll<QLabel>("stockCardStock"))
        shown << label->text();
    shown.sort();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Stock: 0"), QStringLiteral("Stock: 28"), QStringLiteral("Stock: 3")}));
    grabToPng(page, QStringLiteral("stock_figures_shop_stock"));
}

} // namespace
