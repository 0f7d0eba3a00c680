#include "vente/vente_fixture.h"

#include "vente/cart_line.h"
#include "vente/vente_providers.h"
#include "vente/vente_state.h"

namespace {

class VenteCatalogueTest : public VenteFixture
{
protected:
    VenteCatalogue::ProductList all() { return Boxes::getProducts().value().values(); }
    QStringList pidsFor(const QString &query)
    {
        VenteCatalogue catalogue;
        QStringList out;
        for (const auto &p : catalogue.getFilteredProducts(all(), query))
            out << p->pid.value_or(QString());
        return out;
    }
};

struct Session
{
    VenteProvider vente;
    VenteCartProvider cart;
    VenteUiProvider ui;
    VenteState state{VenteState::Holders{&vente, &cart, &ui, nullptr}};
};

} // namespace

TEST_F(VenteCatalogueTest, SearchTermsMustAllOccurInSomeField)
{
    ProductFields a{QStringLiteral("a"), QStringLiteral("Crème visage")};
    a.marque = QStringLiteral("Nivea");
    addProduct(a);
    ProductFields b{QStringLiteral("b"), QStringLiteral("Savon")};
    b.upcean = QStringLiteral("6001234567890");
    addProduct(b);
    addSimple(QStringLiteral("c"), QStringLiteral("Creme solaire"));
    struct Case { const char *query; QStringList pids; };
    const Case cases[] = {
        {"NIVEA  visage", {QStringLiteral("a")}},
        {"crème", {QStringLiteral("a")}},
        {"creme", {QStringLiteral("c")}},
        {"   ", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {"", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {"123456", {QStringLiteral("b")}},
        {"savon nivea", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pidsFor(QString::fromUtf8(c.query)), c.pids) << c.query;
}

// The searched text is built field by field; it must equal the nine fields
// joined and lower-cased as one text, whatever letters they hold.
TEST_F(VenteCatalogueTest, SearchTextIsTheNineFieldsJoinedAndLowerCased)
{
    const QString descriptions[] = {
        QStringLiteral("Carton de 12, QUALITÉ supérieure"),
        QStringLiteral("Sourire 😀 OK"),
        QStringLiteral("ABC ") + QChar(0xD800) + QStringLiteral(" Z"), // a lone surrogate
    };
    for (const QString &description : descriptions) {
        AllProduct p;
        p.upcean = QStringLiteral("ABC-123");
        p.nom = QStringLiteral("ÉPICERIE Fine ÇA");
        p.marque = QStringLiteral("NIVEA");
        p.modele = QStringLiteral("ΣΊΣΥΦΟΣ");
        p.categorie = QStringLiteral("İstanbul");
        p.fournisseur = QStringLiteral("Straße GROSS");
        p.reference = QStringLiteral("@AZ[`az{");
        p.description = description;
        const QString joined = QStringList{*p.upcean, *p.nom, *p.marque, *p.modele, *p.categorie, *p.fournisseur,
                                           *p.reference, *p.description, QString()}
                                   .join(QLatin1Char(' '));
        const QString text = VenteCatalogue::searchText(p);
        EXPECT_EQ(text, joined.toLower()) << description.toStdString();
        EXPECT_EQ(text.left(24), QStringLiteral("abc-123 épicerie fine ça"));
    }
}

TEST_F(VenteCatalogueTest, PagesOfThirtyStayAcrossRedrawsUntilTheQueryChanges)
{
    for (int i = 0; i < 31; ++i)
        addSimple(QStringLiteral("p%1").arg(i), QStringLiteral("Article %1").arg(i));
    VenteCatalogue catalogue;
    EXPECT_EQ(catalogue.getFilteredProducts(all(), QString()).size(), 30);
    EXPECT_TRUE(catalogue.hasMoreProducts());
    EXPECT_TRUE(catalogue.appendNextPage());
    EXPECT_EQ(catalogue.visibleProducts().size(), 31);
    EXPECT_FALSE(catalogue.hasMoreProducts());
    // A redraw with a fresh copy of the same list keeps both pages.
    EXPECT_EQ(catalogue.getFilteredProducts(all(), QString()).size(), 31);
    EXPECT_EQ(catalogue.getFilteredProducts(all(), QStringLiteral("article 1")).size(), 12); // 1, 10 to 19, 21
    EXPECT_EQ(catalogue.currentPage(), 0);
    EXPECT_EQ(catalogue.getFilteredProducts(all(), QStringLiteral("article 3")).size(), 4); // 3, 13, 23, 30
    EXPECT_EQ(catalogue.getFilteredProducts(all(), QStringLiteral("article")).size(), 30);

    VenteCatalogue exact;
    auto thirty = all().first(30);
    EXPECT_EQ(exact.getFilteredProducts(thirty, QString()).size(), 30);
    EXPECT_FALSE(exact.hasMoreProducts());
    EXPECT_FALSE(exact.appendNextPage());
}

TEST_F(VenteCatalogueTest, SalePriceFollowsTheNewestStockEntryUnlessTheProductIsNewer)
{
    struct Case {
        const char *name;
        std::optional<QString> dateModification;
        QList<std::pair<QString, QString>> entries; // date, vente
        QString prix;
        QString expected;
    };
    const QList<Case> cases = {
        {"newer entry", QStringLiteral("2024-01-01 10:00"), {{QStringLiteral("2024-03-01 10:00"), QStringLiteral(" 1500 ")}}, QStringLiteral("1200"), QStringLiteral("1500")},
        {"newer product", QStringLiteral("2024-05-01 10:00"), {{QStringLiteral("2024-03-01 10:00"), QStringLiteral("1500")}}, QStringLiteral("1200"), QStringLiteral("1200")},
        {"blank price ignored", std::nullopt, {{QStringLiteral("2024-03-01 10:00"), QStringLiteral("1500")}, {QStringLiteral("2024-04-01 10:00"), QStringLiteral("  ")}}, QStringLiteral("1200"), QStringLiteral("1500")},
        {"modified, no entry", QStringLiteral("2024-05-01 10:00"), {}, QStringLiteral("1200"), QStringLiteral("1200")},
        {"empty price is 0", std::nullopt, {}, QString(), QStringLiteral("0")},
        {"newest of several", std::nullopt, {{QStringLiteral("2024-02-01"), QStringLiteral("1100")}, {QStringLiteral("2024-06-01"), QStringLiteral("1300")}, {QStringLiteral("pas une date"), QStringLiteral("900")}}, QStringLiteral("1000"), QStringLiteral("1300")},
    };
    int n = 0;
    for (const Case &c : cases) {
        ProductFields fields{QStringLiteral("price-%1").arg(++n), QStringLiteral("Produit")};
        fields.prix = c.prix;
        fields.dateModification = c.dateModification;
        auto product = addProduct(fields);
        for (const auto &[date, vente] : c.entries)
            addStockEntry(*product->pid, date, vente);
        EXPECT_EQ(SalePrice::forProduct(*product), c.expected) << c.name;
    }
}

// However a product enters the cart, its line carries the same price.
TEST_F(VenteCatalogueTest, CardScanAndSelectionPageUseOnePriceRule)
{
    ProductFields fields{QStringLiteral("p1"), QStringLiteral("Lait"), QStringLiteral("900")};
    fields.upcean = QStringLiteral("3017620422003");
    auto product = addProduct(fields);
    addStockEntry(QStringLiteral("p1"), QStringLiteral("2024-06-01 09:00"), QStringLiteral("1100"));
    Session card;
    card.state.addProductFromCard(product);
    Session scan;
    ASSERT_TRUE(scan.state.addProductFromScan(QStringLiteral("3017620422003")));
    EXPECT_EQ(CartLine::text(card.state.currentTab().selected[0], "prix"), QStringLiteral("1100"));
    EXPECT_EQ(CartLine::text(scan.state.currentTab().selected[0], "prix"), QStringLiteral("1100"));
}

TEST_F(VenteCatalogueTest, CardStatusesFromExpiryAndStock)
{
    const QDate today = QDate::currentDate();
    auto dated = [&](int days) {
        ProductFields fields{QStringLiteral("e%1").arg(days + 100), QStringLiteral("Yaourt")};
        fields.expiration = today.addDays(days).toString(QStringLiteral("yyyy-MM-dd"));
        return VenteCatalogue::cardData(addProduct(fields));
    };
    const CatalogueCardData todayCard = dated(0);
    EXPECT_TRUE(todayCard.isExpiring);
    EXPECT_FALSE(todayCard.isExpired);
    EXPECT_TRUE(dated(-1).isExpired);
    const CatalogueCardData later = dated(31);
    EXPECT_FALSE(later.isExpiring || later.isExpired);

    ProductFields empty{QStringLiteral("s0"), QStringLiteral("Rupture"), QStringLiteral("100"), QStringLiteral("0")};
    addProduct(empty);
    StockService::instance().setStockAlert(QStringLiteral("s0"), 5, 100, true, false);
    ProductFields low{QStringLiteral("s3"), QStringLiteral("Bas"), QStringLiteral("100"), QStringLiteral("3")};
    addProduct(low);
    StockService::instance().setStockAlert(QStringLiteral("s3"), 5, 100, true, false);
    ProductFields seuil{QStringLiteral("s4"), QStringLiteral("Seuil"), QStringLiteral("100"), QStringLiteral("4")};
    seuil.seuilMin = QStringLiteral("4");
    addProduct(seuil);
    StockService::instance().setStockAlert(QStringLiteral("s4"), 0, 100, true, false);
    ProductFields service{QStringLiteral("sv"), QStringLiteral("Coupe"), QStringLiteral("100"), QStringLiteral("2.5"), QStringLiteral("Service")};
    addProduct(service);

    auto status = [&](const QString &pid) { return VenteCatalogue::checkStockAlerts(*StockService::instance().getProduct(pid)); };
    EXPECT_TRUE(status(QStringLiteral("s0")).isOutOfStock);
    EXPECT_FALSE(status(QStringLiteral("s0")).isBelowThreshold);
    EXPECT_TRUE(status(QStringLiteral("s3")).isBelowThreshold);
    EXPECT_TRUE(status(QStringLiteral("s4")).isBelowThreshold);
    EXPECT_FALSE(status(QStringLiteral("sv")).isOutOfStock || status(QStringLiteral("sv")).isBelowThreshold);
    EXPECT_EQ(VenteCatalogue::stockFigure(*StockService::instance().getProduct(QStringLiteral("sv"))), QStringLiteral("0"));
    EXPECT_EQ(VenteCatalogue::stockFigure(*StockService::instance().getProduct(QStringLiteral("s3"))), QStringLiteral("3.0"));

    ProductFields blank{QStringLiteral("nn"), QString()};
    EXPECT_EQ(VenteCatalogue::cardData(addProduct(blank)).title, QStringLiteral("Sans nom"));
}

TEST_F(VenteCatalogueTest, ScanPicksTheLocationHoldingEnoughStock)
{
    ProductFields fields{QStringLiteral("p1"), QStringLiteral("Ciment"), QStringLiteral("5000"), QStringLiteral("20")};
    fields.upcean = QStringLiteral("CIM-50KG");
    auto product = addProduct(fields);
    addLocation(QStringLiteral("A"), QStringLiteral("Dépôt A"));
    addLocation(QStringLiteral("B"), QStringLiteral("Dépôt B"));
    addLocationStock(QStringLiteral("p1"), QStringLiteral("A"), 5);
    addLocationStock(QStringLiteral("p1"), QStringLiteral("B"), 8);
    struct Case { int inCart; const char *expected; };
    for (const Case &c : {Case{4, "B"}, Case{7, "B"}, Case{9, "B"}})
        EXPECT_EQ(Session().state.findLocationWithStock(QStringLiteral("p1"), c.inCart + 1.0)->locationId, QString::fromLatin1(c.expected));
    addLocationStock(QStringLiteral("p1"), QStringLiteral("A"), 0); // a later record for A is ignored
    Session s;
    EXPECT_EQ(s.state.getStockInLocation(QStringLiteral("p1"), QStringLiteral("A")), 5);

    // The line keeps the location it already names.
    ASSERT_TRUE(s.state.addProductFromScan(QStringLiteral("CIM-50KG")));
    Json &line = s.state.currentTab().selected[0];
    EXPECT_EQ(CartLine::text(line, "locationId"), QStringLiteral("B"));
    line["locationId"] = "A";
    ASSERT_TRUE(s.state.addProductFromScan(QStringLiteral("CIM-50KG")));
    EXPECT_EQ(CartLine::text(s.state.currentTab().selected[0], "locationId"), QStringLiteral("A"));
    EXPECT_EQ(CartLine::text(s.state.currentTab().selected[0], "qt"), QStringLiteral("2.0"));
    // Exact code only.
    EXPECT_FALSE(s.state.addProductFromScan(QStringLiteral(" CIM-50KG")));
}

TEST_F(VenteCatalogueTest, PlusMinusAndDeactivatedLocations)
{
    ProductFields fields{QStringLiteral("h"), QStringLiteral("Tissu"), QStringLiteral("2000")};
    fields.halfUnit = true;
    auto product = addProduct(fields);
    auto a = addLocation(QStringLiteral("A"), QStringLiteral("Dépôt A"));
    Session s;
    s.state.addProductFromCard(product);
    Json &lines = s.state.currentTab().selected;
    EXPECT_EQ(CartLine::text(lines[0], "qt"), QStringLiteral("0.5"));
    s.state.increaseLine(0);
    EXPECT_EQ(CartLine::text(lines[0], "qt"), QStringLiteral("1.0"));
    a->isActive = false;
    ASSERT_TRUE(a->save().ok());
    auto b = addLocation(QStringLiteral("B"), QStringLiteral("Dépôt B"));
    s.state.increaseLine(0);
    EXPECT_EQ(CartLine::text(lines[0], "qt"), QStringLiteral("1.5"));
    EXPECT_EQ(CartLine::text(lines[0], "locationId"), QStringLiteral("B"));
    s.state.decreaseLine(0);
    s.state.decreaseLine(0);
    EXPECT_EQ(CartLine::text(lines[0], "qt"), QStringLiteral("0.5"));
    s.state.decreaseLine(0);
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(logged(QStringLiteral("🗑️ [Vente] Suppression produit à l'index 0")));
}

TEST_F(VenteCatalogueTest, ASourceThatGrowsOrChangesIsSearchedAfresh)
{
    for (int i = 0; i < 90; ++i)
        addSimple(QStringLiteral("p%1").arg(i), i % 3 == 0 ? QStringLiteral("Savon %1").arg(i) : QStringLiteral("Riz %1").arg(i));
    const auto products = all();
    VenteCatalogue catalogue;
    // The loader publishes long lists in growing slices.
    for (qsizetype shown : {30, 60, 90})
        EXPECT_EQ(catalogue.getFilteredProducts(products.first(shown), QStringLiteral("savon")).size(), shown / 3);
    products[1]->nom = QStringLiteral("Savon noir");
    ASSERT_TRUE(products[1]->save().ok());
    catalogue.invalidateTexts();   // what the counter does on a product event
    EXPECT_EQ(catalogue.getFilteredProducts(all(), QStringLiteral("savon")).size(), 30);
    EXPECT_EQ(catalogue.matchingProducts().size(), 31);
}

TEST_F(VenteCatalogueTest, StockEntriesWrittenWhileTheCounterIsOpenReachThePrice)
{
    auto product = addSimple(QStringLiteral("p1"), QStringLiteral("Lait"), QStringLiteral("900"));
    addStockEntry(QStringLiteral("p1"), QStringLiteral("2024-03-01 09:00"), QStringLiteral("1000"));
    EXPECT_EQ(SalePrice::forProduct(*product), QStringLiteral("1000"));
    addStockEntry(QStringLiteral("p1"), QStringLiteral("2024-06-01 09:00"), QStringLiteral("1200"));
    EXPECT_EQ(SalePrice::forProduct(*product), QStringLiteral("1200"));
    auto entries = Boxes::getStocks().value().values();
    entries.last()->productkey = QStringLiteral("p2");   // moved to another product
    ASSERT_TRUE(entries.last()->save().ok());
    EXPECT_EQ(SalePrice::forProduct(*product), QStringLiteral("1000"));
    ASSERT_TRUE(entries.first()->remove().ok());
    EXPECT_EQ(SalePrice::forProduct(*product), QStringLiteral("900"));

    // Entries stored under a key below the others and under a text key.
    auto stock = [](const QString &date, const QString &vente) {
        auto s = std::make_shared<AllStock>();
        s->sid = date;
        s->productkey = QStringLiteral("p1");
        s->achat = QStringLiteral("500");
        s->quant = QStringLiteral("0");
        s->provider = QString();
        s->date = date;
        s->auteur = QStringLiteral("tok");
        s->vente = vente;
        return s;
    };
    auto box = Boxes::getStocks().value();
    ASSERT_TRUE(box.put(StoreKey(quint32(0)), stock(QStringLiteral("2024-07-01 09:00"), QStringLiteral("1300"))).ok());
    EXPECT_EQ(SalePrice::forProduct(*product), QStringLiteral("1300"));
    ASSERT_TRUE(box.put(StoreKey(QStringLiteral("manuel")), stock(QStringLiteral("2024-08-01 09:00"), QStringLiteral("1400"))).ok());
    EXPECT_EQ(SalePrice::forProduct(*product), QStringLiteral("1400"));
    ASSERT_TRUE(box.remove(StoreKey(QStringLiteral("manuel"))).ok());
    EXPECT_EQ(SalePrice::forProduct(*product), QStringLiteral("1300"));
    ASSERT_TRUE(box.remove(StoreKey(quint32(0))).ok());
    EXPECT_EQ(SalePrice::forProduct(*product), QStringLiteral("900"));
}
