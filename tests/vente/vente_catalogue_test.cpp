/*
 * Checks how the sale counter searches and pages its products, prices them from stock entries,
 * flags expiry and stock, and moves products into cart lines. The fixture writes products, entries
 * and locations to the boxes, and the tests read them back through the catalogue, the price rule
 * and a counter state. Some tests hold tables of fixed expectations. Others run seeded random data
 * against slow reference functions that apply the rule directly, so a kept index or kept search
 * text that drifts from the stored data shows up as a difference. Within a test the order of
 * writes matters, because several expectations depend on what was read before a change.
 */
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "vente/vente_fixture.h"

#include "services/sale/cart_line.h"
#include "vente/vente_providers.h"
#include "vente/vente_state.h"

#include <algorithm>
#include <random>

namespace {

class VenteCatalogueTest : public VenteFixture
{
protected:
    // Reads the box again at each call, so two calls hand the catalogue two separate lists, as two
    // redraws would.
    VenteCatalogue::ProductList all() { return Boxes::getProducts().value().values(); }
    // Builds a new catalogue for each query, so neither page nor earlier query carries over. It
    // returns what getFilteredProducts shows, which is one page of at most thirty, so it suits
    // small sets only.
    QStringList pidsFor(const QString &query)
    {
        VenteCatalogue catalogue;
        QStringList out;
        for (const auto &p : catalogue.getFilteredProducts(all(), query))
            out << p->pid.value_or(QString());
        return out;
    }
};

// One counter with its own cart. The providers are declared before the state because the state is
// given their addresses: members are built in this order and destroyed in reverse, so the pointers
// stay valid for the whole life of the state.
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
    // Terms may be met in different fields: "nivea" is in the brand of a, "visage" in its name.
    // Accents count, so "crème" and "creme" find different products. "123456" is found inside
    // 6001234567890, not only at its start. "savon nivea" finds nothing, since b holds one term
    // and a the other. A query of spaces lists everything, like an empty one.
    const Case cases[] = {
        {"NIVEA  visage", {QStringLiteral("a")}},
        {"crème", {QStringLiteral("a")}},
        {"creme", {QStringLiteral("c")}},
        {"   ", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {"", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {"123456", {QStringLiteral("b")}},
        {"savon nivea", {}},
    };
    // The queries are narrow strings holding accented letters, so they are decoded as UTF-8; the
    // raw query is printed to tell which case failed.
    for (const Case &c : cases)
        EXPECT_EQ(pidsFor(QString::fromUtf8(c.query)), c.pids) << c.query;
}

// The searched text is built field by field; it must equal the nine fields
// joined and lower-cased as one text, whatever letters they hold.
TEST_F(VenteCatalogueTest, SearchTextIsTheNineFieldsJoinedAndLowerCased)
{
    // The emoji takes two UTF-16 code units and the lone surrogate is half of such a pair, so
    // lowering has to cope with units that are not letters by themselves.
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
        // The capital dotted İ lower-cases to an i followed by a combining dot, so a lowered field
        // can be longer than its source and its size cannot be taken from the original.
        p.categorie = QStringLiteral("İstanbul");
        p.fournisseur = QStringLiteral("Straße GROSS");
        // These signs are the direct neighbours of A to Z and a to z in ASCII. A range test wrong
        // by one would alter @, [, ` or {.
        p.reference = QStringLiteral("@AZ[`az{");
        p.description = description;
        // The last empty string stands for codeFournisseur, left unset here. An unset field still
        // brings its separating space, so the expected text ends with one.
        const QString joined = QStringList{*p.upcean, *p.nom, *p.marque, *p.modele, *p.categorie, *p.fournisseur,
                                           *p.reference, *p.description, QString()}
                                   .join(QLatin1Char(' '));
        const QString text = VenteCatalogue::searchText(p);
        EXPECT_EQ(text, joined.toLower()) << description.toStdString();
        // A literal expectation beside the computed one: it fixes that upcean comes first and nom
        // second. The count is 7 + 1 + 16 = 24 characters.
        EXPECT_EQ(text.left(24), QStringLiteral("abc-123 épicerie fine ça"));
    }
}

TEST_F(VenteCatalogueTest, PagesOfThirtyStayAcrossRedrawsUntilTheQueryChanges)
{
    // Thirty-one products are one more than a page, the smallest number that gives a second page.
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
    // A new query goes back to the first page, numbered 0. Both terms must match, and "1" matches
    // anywhere in the name, which is why 21 is counted.
    EXPECT_EQ(catalogue.getFilteredProducts(all(), QStringLiteral("article 1")).size(), 12); // 1, 10 to 19, 21
    EXPECT_EQ(catalogue.currentPage(), 0);
    EXPECT_EQ(catalogue.getFilteredProducts(all(), QStringLiteral("article 3")).size(), 4); // 3, 13, 23, 30
    // All 31 products match again, yet 30 are shown: the second page opened earlier does not come
    // back once the query has changed.
    EXPECT_EQ(catalogue.getFilteredProducts(all(), QStringLiteral("article")).size(), 30);

    // With exactly thirty matches there must be no empty second page on offer, and asking for one
    // reports that nothing was added.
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
        // No value means the product carries no modification date, so nothing can outrank a priced
        // stock entry.
        std::optional<QString> dateModification;
        QList<std::pair<QString, QString>> entries; // date, vente
        QString prix;
        QString expected;
    };
    // In the first case March is later than January, so the entry wins and its " 1500 " comes out
    // trimmed. In the second the product's May date beats March and gives 1200. The blank April
    // price is passed over for March's 1500, though April is newer. Among several entries the
    // unreadable date loses to the real ones, and June beats February.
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
        // Each case has its own pid, price-1, price-2 and so on, so entries stored for earlier
        // cases cannot reach the price of a later one.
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
    // The entry's 1100 differs from the product's own 900, so a way into the cart that read the
    // product price directly would be seen at once.
    addStockEntry(QStringLiteral("p1"), QStringLiteral("2024-06-01 09:00"), QStringLiteral("1100"));
    // Two sessions, because a second add in the same cart could join the existing line and hide
    // the price that the scan gives by itself.
    Session card;
    card.state.addProductFromCard(product);
    Session scan;
    ASSERT_TRUE(scan.state.addProductFromScan(QStringLiteral("3017620422003")));
    EXPECT_EQ(card.state.currentTab().selected[0].prix(), QStringLiteral("1100"));
    EXPECT_EQ(scan.state.currentTab().selected[0].prix(), QStringLiteral("1100"));
}

TEST_F(VenteCatalogueTest, CardStatusesFromExpiryAndStock)
{
    // Expiry dates are counted from the application's clock rather than written out, so the
    // expectations hold on whatever day the test runs.
    const QDate today = Clock::today();
    // Adding 100 keeps the pids distinct and free of a minus sign: -1 gives e99, 0 gives e100 and
    // 31 gives e131.
    auto dated = [&](int days) {
        ProductFields fields{QStringLiteral("e%1").arg(days + 100), QStringLiteral("Yaourt")};
        fields.expiration = today.addDays(days).toString(QStringLiteral("yyyy-MM-dd"));
        return VenteCatalogue::cardData(addProduct(fields));
    };
    // The last day still counts as usable: a product that expires today is flagged as expiring,
    // and only from the next day as expired.
    const CatalogueCardData todayCard = dated(0);
    EXPECT_TRUE(todayCard.isExpiring);
    EXPECT_FALSE(todayCard.isExpired);
    EXPECT_TRUE(dated(-1).isExpired);
    const CatalogueCardData later = dated(31);
    EXPECT_FALSE(later.isExpiring || later.isExpired);

    // The fourth value is the quantity. With none left the product is out of stock and must not
    // also be reported as below its threshold of 5, so the two flags do not overlap.
    ProductFields empty{QStringLiteral("s0"), QStringLiteral("Rupture"), QStringLiteral("100"), QStringLiteral("0")};
    addProduct(empty);
    StockService::instance().setStockAlert(QStringLiteral("s0"), 5, 100, true, false);
    ProductFields low{QStringLiteral("s3"), QStringLiteral("Bas"), QStringLiteral("100"), QStringLiteral("3")};
    addProduct(low);
    StockService::instance().setStockAlert(QStringLiteral("s3"), 5, 100, true, false);
    // The alert is set to 0 here, so the product's own seuilMin of 4 has to decide. The quantity
    // is also 4, which shows that a stock equal to the threshold already counts as below it.
    ProductFields seuil{QStringLiteral("s4"), QStringLiteral("Seuil"), QStringLiteral("100"), QStringLiteral("4")};
    seuil.seuilMin = QStringLiteral("4");
    addProduct(seuil);
    StockService::instance().setStockAlert(QStringLiteral("s4"), 0, 100, true, false);
    // The fifth value makes this a service. It raises no stock alert, whatever its quantity.
    ProductFields service{QStringLiteral("sv"), QStringLiteral("Coupe"), QStringLiteral("100"), QStringLiteral("2.5"), QStringLiteral("Service")};
    addProduct(service);

    auto status = [&](const QString &pid) { return VenteCatalogue::checkStockAlerts(*StockService::instance().getProduct(pid)); };
    EXPECT_TRUE(status(QStringLiteral("s0")).isOutOfStock);
    EXPECT_FALSE(status(QStringLiteral("s0")).isBelowThreshold);
    EXPECT_TRUE(status(QStringLiteral("s3")).isBelowThreshold);
    EXPECT_TRUE(status(QStringLiteral("s4")).isBelowThreshold);
    EXPECT_FALSE(status(QStringLiteral("sv")).isOutOfStock || status(QStringLiteral("sv")).isBelowThreshold);
    // A service shows a whole count, and 2.5 is not one, so the figure falls to 0 instead of being
    // rounded.
    EXPECT_EQ(VenteCatalogue::stockFigure(*StockService::instance().getProduct(QStringLiteral("sv"))), QStringLiteral("0"));
    // A whole count written with a point reads as every whole quantity does.
    ProductFields pointed{QStringLiteral("sw"), QStringLiteral("Brushing"), QStringLiteral("100"), QStringLiteral("12.0"), QStringLiteral("Service")};
    addProduct(pointed);
    EXPECT_EQ(VenteCatalogue::stockFigure(*StockService::instance().getProduct(QStringLiteral("sw"))), QStringLiteral("12"));
    // An ordinary product's figure keeps one decimal, so the stored "3" reads "3.0", unlike the
    // service above.
    EXPECT_EQ(VenteCatalogue::stockFigure(*StockService::instance().getProduct(QStringLiteral("s3"))), QStringLiteral("3.0"));

    // A product without a name still needs a readable card title.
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
    // Needing 5, A would just do with its 5, but B with 8 is expected. Needing 8, B is just
    // enough. Needing 10, no location has enough, and B is still returned rather than nothing.
    for (const Case &c : {Case{4, "B"}, Case{7, "B"}, Case{9, "B"}})
        EXPECT_EQ(Session().state.findLocationWithStock(QStringLiteral("p1"), c.inCart + 1.0)->locationId, QString::fromLatin1(c.expected));
    addLocationStock(QStringLiteral("p1"), QStringLiteral("A"), 0); // a later record for A is ignored
    Session s;
    EXPECT_EQ(s.state.getStockInLocation(QStringLiteral("p1"), QStringLiteral("A")), 5);

    // The line keeps the location it already names.
    ASSERT_TRUE(s.state.addProductFromScan(QStringLiteral("CIM-50KG")));
    // The first scan needs 1 and takes B. The line is then moved by hand to A, which the choice
    // above would not give, so the next scan shows whether the line's own location is respected.
    CartLine &line = s.state.currentTab().selected[0];
    EXPECT_EQ(line.locationId(), QStringLiteral("B"));
    Location named;
    named.locationId = QStringLiteral("A");
    named.name = QStringLiteral("Dépôt A");
    line.setLocation(named);
    ASSERT_TRUE(s.state.addProductFromScan(QStringLiteral("CIM-50KG")));
    // The line is fetched again instead of through the earlier reference, since the scan in
    // between may have changed the list. The second scan raised the same line to 2 rather than
    // adding another.
    EXPECT_EQ(s.state.currentTab().selected[0].locationId(), QStringLiteral("A"));
    EXPECT_EQ(s.state.currentTab().selected[0].qt(), QStringLiteral("2.0"));
    // Exact code only.
    EXPECT_FALSE(s.state.addProductFromScan(QStringLiteral(" CIM-50KG")));
}

TEST_F(VenteCatalogueTest, PlusMinusAndDeactivatedLocations)
{
    ProductFields fields{QStringLiteral("h"), QStringLiteral("Tissu"), QStringLiteral("2000")};
    // A product sold by halves enters the cart at 0.5 and moves by 0.5 for each plus or minus.
    fields.halfUnit = true;
    auto product = addProduct(fields);
    auto a = addLocation(QStringLiteral("A"), QStringLiteral("Dépôt A"));
    Session s;
    s.state.addProductFromCard(product);
    // Held by reference so that the checks below see each change made through the state.
    CartLines &lines = s.state.currentTab().selected;
    EXPECT_EQ(lines[0].qt(), QStringLiteral("0.5"));
    s.state.increaseLine(0);
    EXPECT_EQ(lines[0].qt(), QStringLiteral("1.0"));
    // A is switched off and saved, and B is created, while the line is already in the cart. The
    // next plus must name B, because a deactivated location can no longer serve the line.
    a->isActive = false;
    ASSERT_TRUE(a->save().ok());
    auto b = addLocation(QStringLiteral("B"), QStringLiteral("Dépôt B"));
    s.state.increaseLine(0);
    EXPECT_EQ(lines[0].qt(), QStringLiteral("1.5"));
    EXPECT_EQ(lines[0].locationId(), QStringLiteral("B"));
    s.state.decreaseLine(0);
    s.state.decreaseLine(0);
    EXPECT_EQ(lines[0].qt(), QStringLiteral("0.5"));
    // A minus at 0.5 would leave nothing, so the line is removed instead of staying at zero; the
    // log entry confirms that it went through the deletion path.
    s.state.decreaseLine(0);
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(logged(QStringLiteral("🗑️ [Vente] Suppression produit à l'index 0")));
}

TEST_F(VenteCatalogueTest, ASourceThatGrowsOrChangesIsSearchedAfresh)
{
    // Every third product is a Savon, so a slice of n products holds n / 3 matches: 10, 20, then
    // 30. An answer kept from a shorter slice would be too small.
    for (int i = 0; i < 90; ++i)
        addSimple(QStringLiteral("p%1").arg(i), i % 3 == 0 ? QStringLiteral("Savon %1").arg(i) : QStringLiteral("Riz %1").arg(i));
    const auto products = all();
    VenteCatalogue catalogue;
    // The loader publishes long lists in growing slices.
    for (qsizetype shown : {30, 60, 90})
        EXPECT_EQ(catalogue.getFilteredProducts(products.first(shown), QStringLiteral("savon")).size(), shown / 3);
    // Product p1 was "Riz 1". Renaming it changes the text while the number of products stays at
    // 90, so the length of the list gives no sign that anything moved.
    products[1]->nom = QStringLiteral("Savon noir");
    ASSERT_TRUE(products[1]->save().ok());
    catalogue.invalidateTexts();   // what the counter does on a product event
    EXPECT_EQ(catalogue.getFilteredProducts(all(), QStringLiteral("savon")).size(), 30);
    // The rename makes 31 matches while the page above still shows 30, so the new match is visible
    // only in the full result.
    EXPECT_EQ(catalogue.matchingProducts().size(), 31);
}

TEST_F(VenteCatalogueTest, StockEntriesWrittenWhileTheCounterIsOpenReachThePrice)
{
    auto product = addSimple(QStringLiteral("p1"), QStringLiteral("Lait"), QStringLiteral("900"));
    addStockEntry(QStringLiteral("p1"), QStringLiteral("2024-03-01 09:00"), QStringLiteral("1000"));
    // The price is read between the writes on purpose: whatever the rule has grouped by now must
    // take in the entries written afterwards.
    EXPECT_EQ(SalePrice::forProduct(*product), QStringLiteral("1000"));
    addStockEntry(QStringLiteral("p1"), QStringLiteral("2024-06-01 09:00"), QStringLiteral("1200"));
    EXPECT_EQ(SalePrice::forProduct(*product), QStringLiteral("1200"));
    auto entries = Boxes::getStocks().value().values();
    // The last entry is the one at 1200. Once it belongs to p2, the price of p1 must fall back to
    // 1000, so a change of owner has to be taken out of the old group as well.
    entries.last()->productkey = QStringLiteral("p2");   // moved to another product
    ASSERT_TRUE(entries.last()->save().ok());
    EXPECT_EQ(SalePrice::forProduct(*product), QStringLiteral("1000"));
    // With the 1000 entry gone and the other one owned by p2, p1 has no entry left and returns to
    // its own 900.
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
    // Each entry put here has a later date than those before it, so the price must follow: 1300,
    // then 1400. Removing them in reverse order brings back 1300, then 900.
    ASSERT_TRUE(box.put(StoreKey(quint32(0)), stock(QStringLiteral("2024-07-01 09:00"), QStringLiteral("1300"))).ok());
    EXPECT_EQ(SalePrice::forProduct(*product), QStringLiteral("1300"));
    ASSERT_TRUE(box.put(StoreKey(QStringLiteral("manuel")), stock(QStringLiteral("2024-08-01 09:00"), QStringLiteral("1400"))).ok());
    EXPECT_EQ(SalePrice::forProduct(*product), QStringLiteral("1400"));
    ASSERT_TRUE(box.remove(StoreKey(QStringLiteral("manuel"))).ok());
    EXPECT_EQ(SalePrice::forProduct(*product), QStringLiteral("1300"));
    ASSERT_TRUE(box.remove(StoreKey(quint32(0))).ok());
    EXPECT_EQ(SalePrice::forProduct(*product), QStringLiteral("900"));
}

namespace {

// The price rule read straight off the box: every entry in box order, the
// first of the newest dated entries with a price.
QString priceByScanningTheBox(const AllProduct &product)
{
    const QString prix = product.prix.value_or(QString());
    std::optional<QDateTime> productDate;
    if (product.dateModification && !product.dateModification->isEmpty())
        productDate = Dates::read(*product.dateModification);
    // Ranks entries whose date cannot be read as if they dated from 1970, so they give way to
    // later dated ones but can still be chosen when nothing better exists.
    const QDateTime epoch(QDate(1970, 1, 1), QTime(0, 0));
    std::shared_ptr<AllStock> best;
    QDateTime bestDate;
    for (const auto &[key, entry] : Boxes::getStocks().value().toMap()) {
        // Passes over null entries, entries of other products and blank prices before any date is
        // compared, so a newer entry without a price cannot displace an older one that has it.
        if (!entry || entry->productkey.value_or(QString()) != product.pid.value_or(QString())
            || entry->vente.value_or(QString()).trimmed().isEmpty())
            continue;
        const QDateTime d = Dates::read(entry->date.value_or(QString())).value_or(epoch);
        // The comparison is strict, so among equal dates the entry met first in box order stays.
        if (!best || d > bestDate) {
            best = entry;
            bestDate = d;
        }
    }
    // The date is read again without the 1970 fallback. An entry with an unreadable date thus has
    // no date here, and a dated product takes its own price over it.
    const std::optional<QDateTime> stockDate = best ? Dates::read(best->date.value_or(QString())) : std::nullopt;
    const QString stockPrice = best ? best->vente.value_or(QString()).trimmed() : QString();
    QString price;
    // Also strict: if product and entry bear the same moment, the entry gives the price. Without a
    // product date the entry's price is used even when the entry is undated.
    if (productDate && stockDate && *productDate > *stockDate)
        price = prix;
    else if (productDate && !stockDate)
        price = prix;
    else if (!stockPrice.isEmpty())
        price = stockPrice;
    else
        price = prix;
    // A blank price becomes "0"; otherwise the product's price is returned as it was written,
    // spaces included.
    return price.trimmed().isEmpty() ? QStringLiteral("0") : price;
}

// What the search means: every term inside the nine fields joined by spaces
// and lower-cased, in the order of the list.
QStringList pidsMatchingByRule(const VenteCatalogue::ProductList &products, const QString &query)
{
    // The split into terms is borrowed from the catalogue, so this reference checks the matching
    // and not the splitting. A query with no terms matches every product, since all_of is true for
    // an empty range.
    const QStringList terms = VenteCatalogue::terms(query);
    QStringList out;
    for (const auto &p : products) {
        const QString text = QStringList{p->upcean.value_or(QString()), p->nom.value_or(QString()),
                                         p->marque.value_or(QString()), p->modele.value_or(QString()),
                                         p->categorie.value_or(QString()), p->fournisseur.value_or(QString()),
                                         p->reference.value_or(QString()), p->description.value_or(QString()),
                                         p->codeFournisseur.value_or(QString())}
                                 .join(QLatin1Char(' '))
                                 .toLower();
        if (std::all_of(terms.begin(), terms.end(), [&](const QString &t) { return text.contains(t); }))
            out << p->pid.value_or(QString());
    }
    return out;
}

QStringList pidsOf(const VenteCatalogue::ProductList &products)
{
    QStringList out;
    for (const auto &p : products)
        out << p->pid.value_or(QString());
    return out;
}

} // namespace

// The stock entries stay grouped while the box changes under the counter:
// after every add, replacement, deletion or clear, each product's price is
// the one a full reading of the box gives.
TEST_F(VenteCatalogueTest, KeptStockIndexFollowsEveryChangeOfTheBox)
{
    // The first date appears twice to make ties frequent. The others cover a date without a time,
    // an older one, an unreadable one and none at all.
    const QString dates[] = {QStringLiteral("2024-03-01 10:00"), QStringLiteral("2024-03-01 10:00"),
                             QStringLiteral("2024-05-01"), QStringLiteral("2024-01-15 08:00"),
                             QStringLiteral("pas une date"), QString()};
    // Holds blank and missing prices, and one with spaces around it. No value equals a product
    // price, which runs from 700 to 705, so a wrong result also tells where it came from.
    const QString ventes[] = {QStringLiteral("1000"), QStringLiteral("1200"), QStringLiteral(" 1500 "),
                              QStringLiteral("  "), QString(), QStringLiteral("900")};
    QList<std::shared_ptr<AllProduct>> products;
    for (int i = 0; i < 6; ++i) {
        ProductFields fields{QStringLiteral("p%1").arg(i), QStringLiteral("Produit %1").arg(i), QStringLiteral("%1").arg(700 + i)};
        // Products 0 to 2 take the dates from the third on: a plain date, an older one and an
        // unreadable one. Products 3 to 5 are given no date.
        if (i < 3)
            fields.dateModification = dates[i + 2];
        products << addProduct(fields);
    }
    // The seed is fixed and mt19937 gives the same sequence everywhere, so the step number printed
    // in a failure leads back to the same state.
    std::mt19937 random(20240301);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    auto entry = [&] {
        auto s = std::make_shared<AllStock>();
        s->sid = QString::number(random());
        s->productkey = QStringLiteral("p%1").arg(pick(7)); // p6: a product not in the list
        s->achat = QStringLiteral("500");
        s->quant = QStringLiteral("1");
        s->provider = QString();
        s->date = dates[pick(6)];
        s->auteur = QStringLiteral("tok");
        s->vente = ventes[pick(6)];
        return s;
    };
    auto box = Boxes::getStocks().value();
    // Needs a box that is not empty: with no keys, pick would divide by zero. The first branch of
    // the loop sees to this by adding an entry whenever the box is empty.
    auto anyKey = [&] { const QList<StoreKey> keys = box.keys(); return keys[pick(int(keys.size()))]; };
    for (int step = 0; step < 600; ++step) {
        // Out of a hundred: 40 adds, 20 replacements, 10 puts under unusual keys, 15 single
        // removals, 12 group removals and 3 clears. Removals outweigh additions, so the box stays
        // small and often passes through empty.
        const int op = pick(100);
        QString what;
        if (op < 40 || box.isEmpty()) {
            what = QStringLiteral("add");
            ASSERT_TRUE(box.add(entry()).ok());
        } else if (op < 60) {
            what = QStringLiteral("replace");
            ASSERT_TRUE(box.put(anyKey(), entry()).ok());
        } else if (op < 70) {
            // Keys out of the usual run: low integers and texts.
            what = QStringLiteral("put aside");
            // Only six keys are possible, 0 to 2 and three texts, so these puts often overwrite an
            // earlier entry as well as insert a new one.
            const StoreKey key = pick(2) ? StoreKey(quint32(pick(3))) : StoreKey(QStringLiteral("manuel-%1").arg(pick(3)));
            ASSERT_TRUE(box.put(key, entry()).ok());
        } else if (op < 85) {
            what = QStringLiteral("remove");
            ASSERT_TRUE(box.remove(anyKey()).ok());
        } else if (op < 97) {
            what = QStringLiteral("remove several");
            // The three keys are drawn independently and may repeat, so removing the same key
            // twice in one call must succeed too.
            ASSERT_TRUE(box.removeAll({anyKey(), anyKey(), anyKey()}).ok());
        } else {
            what = QStringLiteral("clear");
            ASSERT_TRUE(box.clear().ok());
        }
        // All the products are compared after each step, not just the one touched: a replacement
        // can take an entry from one product and give it to another, changing two prices at once.
        for (const auto &product : products)
            ASSERT_EQ(SalePrice::forProduct(*product), priceByScanningTheBox(*product))
                << "step " << step << " (" << what.toStdString() << "), " << product->pid->toStdString();
    }
    // Reads each price once more with no change in between, so a repeated reading must give the
    // same answer.
    for (const auto &product : products)
        EXPECT_EQ(SalePrice::forProduct(*product), priceByScanningTheBox(*product)) << product->pid->toStdString();
}

// Equal dates go to the entry first in box order, however the entries were
// written or rewritten since the grouping was made.
TEST_F(VenteCatalogueTest, AmongEqualDatesTheFirstEntryInTheBoxGivesThePrice)
{
    auto product = addSimple(QStringLiteral("p1"), QStringLiteral("Lait"), QStringLiteral("900"));
    addStockEntry(QStringLiteral("p1"), QStringLiteral("2024-03-01 10:00"), QStringLiteral("1000"));
    addStockEntry(QStringLiteral("p1"), QStringLiteral("2024-03-01 10:00"), QStringLiteral("1100"));
    // Both entries bear the same minute, and the first stored, at 1000, wins over the later 1100.
    EXPECT_EQ(SalePrice::forProduct(*product), QStringLiteral("1000"));
    auto box = Boxes::getStocks().value();
    const QList<std::pair<StoreKey, std::shared_ptr<AllStock>>> entries = box.toMap();
    // The first entry rewritten (its quantity changed) keeps its place.
    entries.first().second->quant = QStringLiteral("5");
    // A save that changes only the quantity must not move the entry behind its equal, which would
    // turn the price to 1100.
    ASSERT_TRUE(entries.first().second->save().ok());
    EXPECT_EQ(SalePrice::forProduct(*product), QStringLiteral("1000"));
    // An entry stored under a lower key comes first.
    auto early = std::make_shared<AllStock>();
    // Written last but stored under key 0, it stands before the two others. With the same date it
    // must win, so box order counts here and not the order of writing.
    early->sid = QStringLiteral("early");
    early->productkey = QStringLiteral("p1");
    early->achat = QStringLiteral("500");
    early->quant = QStringLiteral("0");
    early->provider = QString();
    early->date = QStringLiteral("2024-03-01 10:00");
    early->auteur = QStringLiteral("tok");
    early->vente = QStringLiteral("1300");
    ASSERT_TRUE(box.put(StoreKey(quint32(0)), early).ok());
    EXPECT_EQ(SalePrice::forProduct(*product), QStringLiteral("1300"));
    // Clearing must empty the grouping too: the product's own 900 comes back, and the entry added
    // afterwards is then found as usual.
    ASSERT_TRUE(box.clear().ok());
    EXPECT_EQ(SalePrice::forProduct(*product), QStringLiteral("900"));
    addStockEntry(QStringLiteral("p1"), QStringLiteral("2024-04-01 10:00"), QStringLiteral("1400"));
    EXPECT_EQ(SalePrice::forProduct(*product), QStringLiteral("1400"));
}

// A card's price reads its own product's entries through the stocks box's
// index: the first open of the counter never waits on every entry of a
// large shop.
TEST_F(VenteCatalogueTest, ACardsPriceReadsItsProductsEntriesNotEveryEntry)
{
    auto product = addSimple(QStringLiteral("p1"), QStringLiteral("Lait"), QStringLiteral("900"));
    addStockEntry(QStringLiteral("p1"), QStringLiteral("2024-03-01 10:00"), QStringLiteral("1000"));
    // This entry is newer than p1's but belongs to p2, so 1100 must never appear in the price
    // below.
    addStockEntry(QStringLiteral("p2"), QStringLiteral("2024-04-01 10:00"), QStringLiteral("1100"));
    // The cards' stock figures index the entries by product first.
    StockService::instance().getCurrentStock(QStringLiteral("p1"));
    Box *stocks = Boxes::getStocks().value().box();
    // The count is taken after the stock figure has been asked for, so a full pass made to build
    // the index is not held against the price.
    const int passes = stocks->wholePasses();
    EXPECT_EQ(SalePrice::forProduct(*product), QStringLiteral("1000"));
    // A new entry must reach the price through the index as well. Rebuilding the grouping from the
    // whole box would give the right 1200 but raise the count checked below.
    addStockEntry(QStringLiteral("p1"), QStringLiteral("2024-05-01 10:00"), QStringLiteral("1200"));
    EXPECT_EQ(SalePrice::forProduct(*product), QStringLiteral("1200"));
    EXPECT_EQ(stocks->wholePasses(), passes);
}

// The search over the joined texts finds what the rule finds, in the same
// order, for fresh searches, typing on and lists that grow, whatever letters
// the fields hold.
TEST_F(VenteCatalogueTest, SearchFindsWhatTheRuleFindsOverGeneratedCatalogues)
{
    // Mixes cases, accents, letters that lower-case in special ways, a surrogate pair and a lone
    // surrogate. The draws below use 17 as a literal, so the number must follow any change to this
    // list: too high reads past the end, too low leaves pieces out.
    const QString pieces[] = {QStringLiteral("Savon"), QStringLiteral("SAVON"), QStringLiteral("sav"),
                              QStringLiteral("Riz"), QStringLiteral("Élan"), QStringLiteral("éLAN"),
                              QStringLiteral("Crème"), QStringLiteral("CREME"), QStringLiteral("ÇA"),
                              QStringLiteral("ΣΊΣΥΦΟΣ"), QStringLiteral("İstanbul"), QStringLiteral("Straße"),
                              QStringLiteral("😀"), QStringLiteral("x"), QStringLiteral("X-12"),
                              QStringLiteral("AB") + QChar(0xD800) + QStringLiteral("C"), QStringLiteral("×÷")};
    // Its 19 entries are drawn by a literal as well. "ss" and "ß" are separate searches because
    // lower-casing keeps ß. "xx" needs two pieces glued together, while "x x" is the same term
    // twice. "on r" and "n s" are split at the space and may match far apart.
    const QString queries[] = {QStringLiteral("sav"), QStringLiteral("SAVON riz"), QStringLiteral("é"),
                               QStringLiteral("élan ça"), QStringLiteral("crè"), QStringLiteral("σ"),
                               QStringLiteral("i̇"), QStringLiteral("ss"), QStringLiteral("ß"),
                               QStringLiteral("😀"), QStringLiteral("xx"), QStringLiteral("x x"),
                               QStringLiteral("  riz  "), QStringLiteral("on r"), QStringLiteral("x-1"),
                               QStringLiteral("ab"), QStringLiteral("÷"), QStringLiteral("n s"), QString()};
    std::mt19937 random(1509);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    // A field is unset one time in four. Otherwise it holds one piece, two with a space, or two
    // run together such as "Savonx", which creates matches across the joint.
    auto field = [&]() -> std::optional<QString> {
        switch (pick(4)) {
        case 0: return std::nullopt;
        case 1: return pieces[pick(17)];
        case 2: return pieces[pick(17)] + QStringLiteral(" ") + pieces[pick(17)];
        default: return pieces[pick(17)] + pieces[pick(17)];
        }
    };
    // The lists are searched as given: these products need not be stored.
    VenteCatalogue::ProductList products;
    for (int i = 0; i < 240; ++i) {
        auto p = std::make_shared<AllProduct>();
        p->pid = QStringLiteral("g%1").arg(i);
        p->upcean = field();
        p->nom = field();
        p->marque = field();
        p->modele = field();
        p->categorie = field();
        p->fournisseur = field();
        p->reference = field();
        p->description = field();
        p->codeFournisseur = field();
        products << p;
    }
    for (const QString &query : queries) {
        VenteCatalogue fresh;
        (void)fresh.getFilteredProducts(products, query);
        // Compares the full result, since the returned page stops at thirty and would hide
        // differences further down the list.
        EXPECT_EQ(pidsOf(fresh.matchingProducts()), pidsMatchingByRule(products, query)) << query.toStdString();
    }
    // One catalogue taking query after query, some typed on from the one before.
    VenteCatalogue typing;
    for (int n = 0; n < 200; ++n) {
        const QString &base = queries[pick(19)];
        // Half of the queries are used as they are; the rest gain one to three code units from
        // another, so "sav" can become "savon". Cutting the emoji after one unit leaves half a
        // pair, which the search must handle as the rule does.
        const QString query = pick(2) ? base : base + QString(queries[pick(19)]).left(pick(3) + 1);
        (void)typing.getFilteredProducts(products, query);
        ASSERT_EQ(pidsOf(typing.matchingProducts()), pidsMatchingByRule(products, query)) << query.toStdString();
    }
    // A list that arrives in slices.
    VenteCatalogue slices;
    // The list first grows by a single product, then by larger steps. The two queries alternate at
    // each size, so the catalogue meets the grown list with a different query from the one it last
    // answered.
    for (qsizetype shown : {60, 61, 150, 240}) {
        const auto part = products.first(shown);
        for (const QString &query : {QStringLiteral("sav"), QStringLiteral("x")}) {
            (void)slices.getFilteredProducts(part, query);
            EXPECT_EQ(pidsOf(slices.matchingProducts()), pidsMatchingByRule(part, query)) << shown << query.toStdString();
        }
    }
}

// A term never spans two products: the end of one text and the start of the
// next are no match.
TEST_F(VenteCatalogueTest, ATermDoesNotRunFromOneProductIntoTheNext)
{
    auto a = addSimple(QStringLiteral("a"), QStringLiteral("Article"));
    // codeFournisseur is the last field of a product's text and upcean the first. The text of a
    // therefore ends in "four" and that of b begins with "nisseur", which would read "fournisseur"
    // if the two texts touched.
    a->codeFournisseur = QStringLiteral("FOUR");
    ASSERT_TRUE(a->save().ok());
    ProductFields fields{QStringLiteral("b"), QStringLiteral("Nid")};
    fields.upcean = QStringLiteral("NISSEUR");
    addProduct(fields);
    EXPECT_EQ(pidsFor(QStringLiteral("fournisseur")), QStringList());
    // The two halves are found separately, which shows that the empty result above comes from the
    // boundary and not from fields left out of the search.
    EXPECT_EQ(pidsFor(QStringLiteral("four")), QStringList{QStringLiteral("a")});
    EXPECT_EQ(pidsFor(QStringLiteral("nisseur")), QStringList{QStringLiteral("b")});
}

// Latin-1 fields are lowered by hand, several letters at a time with a tail
// letter by letter: each of the 255 code units, wherever it stands, is
// lowered as QString::toLower lowers it.
TEST_F(VenteCatalogueTest, EveryLatin1LetterIsLoweredAsToLowerDoes)
{
    QString every;
    // Starts at 1, so the null character is left out, and ends at 0xFF, the last Latin-1 unit.
    for (char16_t c = 1; c <= 0xFF; ++c)
        every += QChar(c);
    // Zero to eight leading letters shift the whole run, so a given unit falls at different places
    // in a group and also in the tail. A single alignment could hide a mistake made at one
    // position only.
    for (int shift = 0; shift < 9; ++shift) {
        AllProduct p;
        p.nom = QString(shift, QLatin1Char('Q')) + every;
        // Takes the end of the run as a short field: the single ÿ for shift 0, and the nine units
        // from ÷ to ÿ for shift 8.
        p.description = every.right(shift + 1);
        // Capitals and small letters lie 0x20 apart in Latin-1, but × and ß have no such partner:
        // adding 0x20 would turn them into ÷ and ÿ. The final letter, 0x100, puts the field
        // outside Latin-1, so such a field is mixed with pure ones in the same text.
        p.reference = QStringLiteral("ÀÉÎÕÜ×ÞßÿA") + QChar(0x100); // one letter beyond Latin-1
        const QString joined = QStringList{QString(), *p.nom, QString(), QString(), QString(), QString(), *p.reference,
                                           *p.description, QString()}
                                   .join(QLatin1Char(' '));
        EXPECT_EQ(VenteCatalogue::searchText(p), joined.toLower()) << shift;
    }
}
