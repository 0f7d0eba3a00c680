/*
 * Checks the stock list from its data up to its screen, with products, entries, sales and returns
 * written to the boxes first. Tests of data build a StockState, call loadProducts, or start when
 * later writes have to be followed, and then read the lists or the card models from
 * resolveProductCardVm. Tests of the screen go through openStock, then type, scroll, click or
 * scan, and wait where the result comes after a delay. The sale price index and the hooks outlive
 * a single test, so SetUp and TearDown reset them around the fixture's own work.
 */
#include "core/dates/clock.h"
#include "crm/look_check.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "product/detail/product.h"
#include "product/product_detail_fixture.h"
#include "product/stock/stock.h"
#include "product/stock/stock_card.h"
#include "product/stock/stock_sale_price_index.h"
#include "product/stock/stock_state.h"
#include "services/stock/stock_reading.h"
#include "services/stock/stock_service.h"
#include "support/grab.h"
#include "support/wait_for.h"
#include "ui/app_theme.h"
#include "ui/modal_layer.h"
#include "ui/snack_bar.h"
#include "ui/virtual_card_grid.h"
#include "vente/vente_hooks.h"

#include <QLabel>
#include <QScrollBar>
#include <QTest>

namespace {

class StockTabTest : public ProductDetailFixture
{
protected:
    void SetUp() override
    {
        // The fixture comes up first and the index is dropped after it, so a price indexed from an
        // earlier test's entries cannot answer in this one.
        ProductDetailFixture::SetUp();
        StockSalePriceIndex::instance().invalidate();
    }
    void TearDown() override
    {
        // The hooks go first: a hook set by a test may hold references to locals of the body that
        // has just ended, as the scan hook does with its next code.
        VenteHooks::resetAll();
        StockSalePriceIndex::instance().invalidate();
        ProductDetailFixture::TearDown();
    }

    // Stores a product through good, then sets the name and saves it again. An empty modified
    // leaves dateModification as good left it instead of overwriting it with a blank. The save is
    // checked with EXPECT because ASSERT cannot be used in a function that returns a value.
    static std::shared_ptr<AllProduct> named(const QString &pid, const QString &nom, const QString &quant = "10",
                                             const QString &modified = QString())
    {
        auto p = good(pid, quant);
        p->nom = nom;
        if (!modified.isEmpty())
            p->dateModification = modified;
        EXPECT_TRUE(p->save().ok());
        return p;
    }

    // Replaces the window, which destroys the Navigator of an earlier call, so pointers got from
    // that one must not be used any more. The tab is pushed before the window is shown, and settle
    // runs before the pointer is handed back, so callers can look at child widgets straight away.
    Stock *openStock(QSize size = QSize(1280, 900))
    {
        window = std::make_unique<Navigator>();
        window->resize(size);
        auto *stock = new Stock;
        window->push(stock);
        window->show();
        settle();
        return stock;
    }

    // Keeps the order of the list and puts an empty string for a missing name, so the result has
    // one item for each product.
    static QStringList names(const QList<StockProductPtr> &list)
    {
        QStringList out;
        for (const auto &p : list)
            out << p->nom.value_or(QString());
        return out;
    }
    static int cardsShown(Stock *stock)
    {
        int n = 0;
        // The cast leaves out a widget that is not a product card, such as a progress cell; the
        // comparison adds 1 or 0.
        for (QWidget *w : stock->findChild<VirtualCardGrid *>("stockGrid")->visibleCards())
            n += qobject_cast<StockProductCard *>(w) != nullptr;
        return n;
    }
};

TEST_F(StockTabTest, TheCatalogueIsNewestFirstWithUnreadableDatesLastByName)
{
    auto a = named("1", "Banane", "1", "pas une date");
    auto b = named("2", "abricot", "1");
    auto c = named("3", "Créé", "1");
    c->dateCreation = "2024-02-15";
    ASSERT_TRUE(c->save().ok());
    auto d = named("4", "Modifié", "1", "2024-03-01");
    auto e = named("5", "Jour d'abord", "1", "20/03/2024"); // day first reads as the date it is
    auto f = named("6", "Zone", "1", "2024-03-10T08:00:00Z");
    StockState state;
    state.loadProducts();
    // The first three go by modification date: 20, 10 and 1 March. Créé was given no modification
    // date, so its creation date of 15 February places it fourth. The last two have no date that
    // can be read and go by name without regard to case: plain character order would put the
    // capital of Banane before abricot.
    EXPECT_EQ(names(state.products()), (QStringList{"Jour d'abord", "Zone", "Modifié", "Créé", "abricot", "Banane"}));
}

TEST_F(StockTabTest, SearchWordsMustAllOccurInThePreparedText)
{
    named("1", "Coca-Cola 50cl");
    named("2", "Coca 33cl");
    auto fournisseur = named("3", "Savon");
    fournisseur->codeFournisseur = "FRN-77";
    fournisseur->description = "Parfum lavande";
    ASSERT_TRUE(fournisseur->save().ok());
    named("4", "Café moulu");
    StockState state;
    state.loadProducts();
    // A query is cut into words at blanks and each word has to occur, in any case: "  COCA   50cl
    // " gives two words, and Coca 33cl lacks the second. Supplier code and description are
    // searched as well as the name. Accents count, so cafe does not find Café moulu. A query of
    // blanks has no words and therefore keeps all four products.
    const struct {
        QString query;
        QStringList found;
    } cases[] = {
        {"  COCA   50cl ", {"Coca-Cola 50cl"}},
        {"coca", {"Coca-Cola 50cl", "Coca 33cl"}},
        {"frn-77", {"Savon"}},
        {"LAVANDE", {"Savon"}},
        {"cafe", {}},
        {"café", {"Café moulu"}},
        {"   ", {"Café moulu", "Savon", "Coca 33cl", "Coca-Cola 50cl"}},
        {"coca\t50cl", {}}, // a tab is no separator
    };
    for (const auto &c : cases) {
        QStringList found = names(state.filterProducts(state.products(), c.query));
        QStringList expected = c.found;
        // Both sides are sorted because only the set of products found matters here; the order has
        // its own test.
        found.sort();
        expected.sort();
        EXPECT_EQ(found, expected) << c.query.toStdString();
    }
}

TEST_F(StockTabTest, BusinessTypeAndRoleReduceTheList)
{
    named("1", "Riz");
    auto conso = named("2", "Huile");
    conso->tpd = "Consommable";
    ASSERT_TRUE(conso->save().ok());
    // The two settings narrow the list independently. Between the second and fourth rows only the
    // role changes, and role 3 takes Huile away; between the third and fourth only the type
    // changes, and type 5 takes Riz away. Together they leave nothing.
    const struct {
        std::optional<QString> type, role;
        QStringList listed;
    } cases[] = {
        {std::nullopt, std::nullopt, {"Huile", "Riz"}},
        {"5", "4", {"Huile"}},
        {"1", "3", {"Riz"}},
        {"5", "3", {}},
    };
    for (const auto &c : cases) {
        // Both preferences are removed first, since a value written for one row would otherwise
        // still apply to the next.
        prefs().remove("typebise");
        prefs().remove("role");
        if (c.type)
            prefs().setString("typebise", *c.type);
        if (c.role)
            prefs().setString("role", *c.role);
        StockState state;
        // The settings are read from the preferences, so this comes after they are written and
        // before the filtered list is asked for.
        state.loadStockSettings();
        state.loadProducts();
        QStringList listed = names(state.filteredProducts());
        listed.sort();
        EXPECT_EQ(listed, c.listed) << c.type.value_or("-").toStdString() << "/" << c.role.value_or("-").toStdString();
    }
}

TEST_F(StockTabTest, CardModelsCarryTheStatusOfEachProduct)
{
    // Dates are counted from the clock's today, so the 12 days of the badge hold whenever the test
    // runs. One is written year first and the other day first, and both forms have to be
    // understood.
    const QString soon = Clock::today().addDays(12).toString("yyyy-MM-dd");
    const QString yesterday = Clock::today().addDays(-1).toString("dd/MM/yyyy");
    auto out = good("A", "0");
    // Empty stock hides a coming expiry: A runs out in 12 days, yet with 0 in stock its soon flag
    // stays false and the badge is Rupture.
    out->expiration = soon;
    auto low = good("B", "5");
    // The threshold itself counts as low: 5 in stock against 5.
    low->seuilMin = "5";
    auto zeroSeuil = good("C", "5");
    // A threshold of 0 gives no alert, and neither does one that is not a number, as for D below.
    zeroSeuil->seuilMin = "0";
    auto badSeuil = good("D", "5");
    badSeuil->seuilMin = "cinq";
    auto alerted = good("E", "7");
    // 7 is above the product's own threshold of 5, so E is low only through the alert stored for
    // it further down, with 8.
    alerted->seuilMin = "5";
    auto expiring = good("F", "20");
    expiring->expiration = Clock::today().addDays(12).toString("dd/MM/yyyy"); // day first counts
    auto expired = good("G", "0");
    // G is both empty and past its date, so both flags are set. The passed date wins for the badge
    // and the accent, while the chip keeps the colour of missing stock.
    expired->expiration = yesterday;
    auto svc = service("H");
    // A service can expire but has no stock to run out of, so it gets its own accent and chip
    // colours.
    svc->expiration = yesterday;
    for (const auto &p : {out, low, zeroSeuil, badSeuil, alerted, expiring, expired, svc})
        ASSERT_TRUE(p->save().ok());
    // Written before the state loads, so that the card models find the alert.
    ASSERT_TRUE(StockService::instance().setStockAlert("E", 8, 100, true, false).ok());

    StockState state;
    state.loadProducts();
    const QColor grey = AppTheme::hue(Hue::Grey), deepOrange = AppTheme::hue(Hue::DeepOrange, 700),
                 red = AppTheme::hue(Hue::Red, 700), orange = AppTheme::hue(Hue::Orange, 600);
    const ColorRole stocked = ColorRole::IncomeSurface, missing = ColorRole::ExpenseSurface;
    const struct {
        std::shared_ptr<AllProduct> product;
        bool out, low, soon, expired;
        std::optional<QColor> accent;
        QString badge;
        ColorRole chip;
    } cases[] = {
        {out, true, false, false, false, red, "Rupture", missing},
        {low, false, true, false, false, AppTheme::primaryColor(), "Alerte", stocked},
        {zeroSeuil, false, false, false, false, std::nullopt, "", stocked},
        {badSeuil, false, false, false, false, std::nullopt, "", stocked},
        {alerted, false, true, false, false, AppTheme::primaryColor(), "Alerte", stocked},
        {expiring, false, false, true, false, orange, "12j", stocked},
        {expired, true, false, false, true, deepOrange, "Expiré", missing},
        {svc, false, false, false, true, grey, "Expiré", ColorRole::SurfaceVariant},
    };
    for (const auto &c : cases) {
        const StockProductCardVm vm = state.resolveProductCardVm(*c.product);
        const std::string pid = c.product->pid->toStdString();
        EXPECT_EQ(vm.isOutOfStock, c.out) << pid;
        EXPECT_EQ(vm.isLowStock, c.low) << pid;
        EXPECT_EQ(vm.isExpiringSoon, c.soon) << pid;
        EXPECT_EQ(vm.isPastExpiry, c.expired) << pid;
        EXPECT_EQ(vm.accentColor, c.accent) << pid;
        EXPECT_EQ(StockProductCard::statusBadgeText(vm), c.badge) << pid;
        EXPECT_EQ(vm.chipFill, c.chip) << pid;
    }
    // The figure of a service is 0, and that 0 must not be taken for empty stock.
    EXPECT_EQ(state.resolveProductCardVm(*svc).currentStock, 0);
    EXPECT_FALSE(state.resolveProductCardVm(*svc).isOutOfStock);
}

TEST_F(StockTabTest, TheCardPriceFollowsTheNewestEntryUnlessTheProductWasEditedAfter)
{
    auto edited = good("P1", "3", "1000");
    // Edited one day ago, after its only entry of three days ago, so the product's own 1000 stands
    // against the entry's 1500.
    edited->dateModification = StockReading::recordDate(daysAgo(1));
    ASSERT_TRUE(edited->save().ok());
    auto never = good("P2", "3", "1000");
    entry("P1", "2", daysAgo(3), std::nullopt, "1500");
    entry("P2", "2", daysAgo(5), std::nullopt, "1200");
    entry("P2", "2", daysAgo(3), std::nullopt, "1800");
    entry("P2", "2", daysAgo(1), std::nullopt, "  "); // no sale price: not a candidate
    entry(" P2", "2", daysAgo(0), std::nullopt, "9999"); // another id, compared exactly
    // The cards' stock figures have indexed the entries by product: a
    // price then reads its product's entries only, never every entry.
    StockService::instance().getCurrentStock("P2");
    Box *stocks = Boxes::getStocks().value().box();
    // Read once the call above has had its chance to go over the box. The same count at the end
    // shows that no price lookup in between made a whole pass.
    const int passes = stocks->wholePasses();
    StockState state;
    EXPECT_EQ(state.getProductSalePrice(*edited), "1000");
    // Of P2's entries the one of three days ago wins with 1800: it is newer than the 1200, and the
    // still newer one carries only blanks as a price.
    EXPECT_EQ(state.getProductSalePrice(*never), "1800");
    // An entry added later is followed without reading the box again.
    auto newest = entry("P2", "2", daysAgo(0), std::nullopt, "2100");
    EXPECT_EQ(state.getProductSalePrice(*never), "2100");
    // The card text groups thousands with a dot, so 2100 reads 2.100.
    EXPECT_EQ(state.resolveProductCardVm(*never).priceText, "2.100");
    // An entry moved to another product leaves the one it left.
    newest->productkey = QStringLiteral("P9");
    ASSERT_TRUE(newest->save().ok());
    // The 2100 now belongs to P9, which makes the entry of three days ago the newest one left for
    // P2.
    EXPECT_EQ(state.getProductSalePrice(*never), "1800");
    EXPECT_EQ(stocks->wholePasses(), passes);
}

TEST_F(StockTabTest, TheCardCacheIsTrimmedToTheShownProductsAbove150)
{
    for (int i = 0; i < 160; ++i)
        good(QString::number(1000 + i), "4");
    StockState state;
    state.loadProducts();
    ASSERT_EQ(state.displayedProducts().size(), 30);
    EXPECT_EQ(state.cardVmCacheSize(), 30);
    // 30 cards from loading and 120 more make 150, which is still allowed. The 121st makes 151,
    // and the cache falls back to the 30 displayed products, dropping even the card just resolved.
    // The indexes run from 30 to 150, within the 160 products.
    for (int i = 0; i < 121; ++i)
        state.resolveProductCardVm(*state.products()[30 + i]);
    EXPECT_EQ(state.cardVmCacheSize(), 30);
    for (const auto &p : state.displayedProducts())
        EXPECT_TRUE(state.hasCardVm(*p->pid));
}

TEST_F(StockTabTest, SeventyFiveProductsGrowByPagesAsTheGridScrolls)
{
    for (int i = 0; i < 75; ++i) {
        // Each product is dated a minute before the previous one, so newest first is also the
        // order of the numbers. The padding to two digits keeps names in that order too.
        auto p = named(QString::number(5000 + i), QStringLiteral("Article %1").arg(i, 2, 10, QLatin1Char('0')),
                       QString::number(i % 7), StockReading::recordDate(daysAgo(0).addSecs(-60 * i)));
        if (i % 5 == 0) {
            p->categorie = "Boissons";
            ASSERT_TRUE(p->save().ok());
        }
    }
    Stock *stock = openStock(QSize(1280, 760));
    auto &state = stock->state();
    EXPECT_EQ(state.displayedProducts().size(), 30);
    EXPECT_TRUE(state.hasMoreProducts());
    EXPECT_EQ(stock->findChild<QLabel *>("stockCount")->text(), "75 Références produit");
    EXPECT_EQ(stock->findChild<QLabel *>("stockTitle")->text(), "Stock");
    grabToPng(window.get(), "stock_tab_first_page");
    auto *grid = stock->findChild<VirtualCardGrid *>("stockGrid");
    // The maximum is read at each call because it grows with every page added.
    auto scrollToEnd = [&] { grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum()); };
    scrollToEnd();
    // The next page arrives after the scroll, not during it, hence the wait. Pages hold 30, so the
    // sizes go 30, 60 and then 75, the last page bringing only 15.
    WAIT_FOR(state.displayedProducts().size() == 60, 2000);
    EXPECT_TRUE(state.hasMoreProducts());
    // Lets the grid lay out the new page, so that the next scroll goes to the new end and not the
    // old one.
    settle();
    scrollToEnd();
    WAIT_FOR(state.displayedProducts().size() == 75, 2000);
    EXPECT_FALSE(state.hasMoreProducts());
    settle();
    EXPECT_EQ(grid->count(), 75); // no progress cell once everything is shown
    EXPECT_GT(cardsShown(stock), 0);
    EXPECT_TRUE(stock->findChild<QWidget *>("stockScrollTopButton")->isVisible());
    grabToPng(window.get(), "stock_tab_scrolled_to_end");

    // A redraw keeps the pages; a new search starts again at the first.
    stock->state().debouncedRefresh(); // not yet fired
    // Makes the screen redraw while the refresh asked for above is still waiting; the 75 displayed
    // products must survive that.
    emit stock->state().changed();
    EXPECT_EQ(state.displayedProducts().size(), 75);
    QTest::keyClicks(stock->findChild<QLineEdit *>("stockSearchField"), "article");
    // Typing reaches the query after a delay, so the query is what to wait for, not the text in
    // the field.
    WAIT_FOR(state.searchQuery() == "article", 1000);
    EXPECT_EQ(grid->verticalScrollBar()->value(), 0);
    settle();
    EXPECT_EQ(state.displayedProducts().size(), 30);
    // The label counts all matches, 75, although only the first 30 are displayed.
    EXPECT_EQ(stock->findChild<QLabel *>("stockResultCount")->text(), "75 résultats");
}

TEST_F(StockTabTest, ExactlyThirtyShowAllWithoutAProgressCell)
{
    // 30 fills one page exactly and leaves nothing to fetch; 31 is the first count that needs a
    // second page.
    for (int count : {30, 31}) {
        Boxes::getProducts().value().clear().value();
        for (int i = 0; i < count; ++i)
            good(QString::number(7000 + i), "1");
        StockState state;
        state.loadProducts();
        EXPECT_EQ(state.displayedProducts().size(), 30) << count;
        EXPECT_EQ(state.hasMoreProducts(), count == 31) << count;
        // With 30 products there is no further page, and the call must then change nothing.
        state.loadMoreProducts();
        WAIT_FOR(!state.isLoadingMore(), 1000);
        EXPECT_EQ(state.displayedProducts().size(), count);
        EXPECT_FALSE(state.hasMoreProducts());
    }
}

TEST_F(StockTabTest, AStockEntryDropsOnlyItsProductAndABurstReloadsOnce)
{
    good("K1", "5");
    good("K2", "5");
    StockState state;
    // start, unlike loadProducts in the other tests, also makes the state follow later writes to
    // the boxes.
    state.start();
    ASSERT_TRUE(state.hasCardVm("K1") && state.hasCardVm("K2"));
    const int before = state.loads();
    // The blanks around the id are ignored here, so K1's card is dropped, and at once: no event is
    // processed before the check. Sale prices differ in this, as they compare the id exactly.
    entry(" K1 ", "3", daysAgo(0));
    EXPECT_FALSE(state.hasCardVm("K1"));
    EXPECT_TRUE(state.hasCardVm("K2"));
    // A sync writing many movements in one turn reloads once.
    auto moves = Boxes::getStockMovements().value();
    // The loop does not return to the event loop, so the requests to reload gather into one. The
    // entry written above falls into the same turn, which is why the count rises by 1 for all of
    // it.
    for (int i = 0; i < 10000; ++i) {
        auto m = std::make_shared<StockMovement>();
        m->movementId = QString::number(90000 + i);
        m->productId = "K2";
        m->typeString = "AJUSTEMENT";
        m->quantity = 1;
        m->stockBefore = 5;
        m->stockAfter = 6;
        m->auteur = "tok-seller";
        m->reason = "sync";
        m->date = StockReading::isoMicros(Clock::now());
        ASSERT_TRUE(moves.add(m).ok());
    }
    WAIT_FOR(state.loads() > before, 1000);
    // Keeps watching after the first reload, since a second one would come late and a single look
    // would miss it.
    EXPECT_STAYS(state.loads() == before + 1, 150);
    EXPECT_TRUE(state.hasCardVm("K2")); // movements keep the caches

    // Sales and their lines: one refresh 100 ms after the last write.
    const int loaded = state.loads();
    // Each write heard before the next, all within the 100 ms however loaded the machine.
    for (int i = 0; i < 5; ++i) {
        sale("K2", "1", daysAgo(0));
        QCoreApplication::processEvents();
    }
    // The five sales have been heard but the delay is still running, so nothing has been loaded
    // yet.
    EXPECT_EQ(state.loads(), loaded);
    WAIT_FOR(state.loads() == loaded + 1, 1000);
    EXPECT_STAYS(state.loads() == loaded + 1, 150);
    // Deletions are not followed.
    const int afterSales = state.loads();
    auto stocks = Boxes::getStocks().value();
    // The box holds at least the entry written for K1 above, so there is a first key to remove.
    ASSERT_TRUE(stocks.remove(stocks.keys().first()).ok());
    EXPECT_STAYS(state.loads() == afterSales, 150);
}

// A sound unit returned, or a count, changes no product, entry nor line:
// the cards show the stock it leaves all the same.
TEST_F(StockTabTest, ACardShowsTheStockAReturnOrACountLeaves)
{
    good("K1", "10");
    // Sold before the count made below, whatever the hour the test runs at.
    sale("K1", "3", Clock::now().addSecs(-60));
    StockState state;
    state.start();
    // 10 in stock less the 3 sold gives 7. The 2 units returned below make it 9, and the count
    // then sets it to 4.
    ASSERT_EQ(state.resolveProductCardVm(*StockService::instance().getProduct("K1")).currentStock, 7);
    auto line = std::make_shared<AllRetourItem>();
    line->id = QString::number(BusinessId::next());
    line->retourId = line->id;
    line->vid = QStringLiteral("v-any");
    line->pid = QStringLiteral("K1");
    line->nom = QStringLiteral("K1");
    // Quantities are stored as text, and "2.0" has to add 2 units.
    line->quant = QStringLiteral("2.0");
    line->prix = QStringLiteral("1000");
    line->typeString = QStringLiteral("NON_ENDOMMAGE");
    line->stockRestore = QStringLiteral("1");
    // Resolves the card again at each poll; a model kept from before would go on showing the old
    // figure.
    auto shown = [&state] {
        return state.resolveProductCardVm(*StockService::instance().getProduct("K1")).currentStock;
    };
    ASSERT_TRUE(Boxes::getRetourItems().value().add(line).ok());
    WAIT_FOR(shown() == 9, 1000);
    // Dated now, a minute after the sale, so the sale is already part of what was counted: the
    // stock is 4, not 4 less 3.
    inventory("K1", "4", Clock::now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    WAIT_FOR(shown() == 4, 1000);
}

TEST_F(StockTabTest, PerShopSwitchesWinOverTheGeneralOnes)
{
    good("S1", "2");
    // Scanning is on in general but off under the key ending in 12, and the button is hidden, so
    // the narrower key decides. Import has only the general key, which then applies. Adding and
    // locations are not set in this test and stay visible.
    prefs().setBool("stock_scan_enabled", true);
    prefs().setBool("stock_scan_enabled_12", false);
    prefs().setBool("stock_import_enabled", false);
    Stock *stock = openStock();
    EXPECT_FALSE(stock->findChild<QWidget *>("stockScanButton")->isVisible());
    EXPECT_TRUE(stock->findChild<QWidget *>("stockAddButton")->isVisible());
    EXPECT_FALSE(stock->findChild<QAction *>("menu_import")->isVisible());
    EXPECT_TRUE(stock->findChild<QAction *>("menu_locations")->isVisible());
}

TEST_F(StockTabTest, AScanOpensTheProductOrOffersToCreateIt)
{
    auto p = good("SC1", "4");
    p->upcean = "3017620422003";
    ASSERT_TRUE(p->save().ok());
    auto conso = good("SC2", "4");
    conso->upcean = "5000112637922";
    conso->tpd = "Consommable";
    ASSERT_TRUE(conso->save().ok());
    prefs().setString("role", "3"); // consumables are not listed, a scan still finds them
    Stock *stock = openStock();
    QString next;
    // Stands in for the scanner and answers at once with whatever next holds, so each step below
    // sets next before it calls scanCodeBarre.
    VenteHooks::setScanBarcode([&next](QWidget *, std::function<void(const QString &)> done) { done(next); });

    next = "5000112637922";
    stock->scanCodeBarre();
    WAIT_FOR(qobject_cast<Product *>(window->currentPage()) != nullptr, 2000);
    // Goes back to the tab, so the following scans start from the same page.
    window->pop();
    WAIT_FOR(window->currentPage() == stock, 2000);

    next = "123"; // too short: ignored
    stock->scanCodeBarre();
    EXPECT_STAYS(window->topLayer() == nullptr, 100);

    // A null code stands for a scan that failed. It is reported as an error, unlike the short code
    // above, which passes without a word.
    next = QString();
    stock->scanCodeBarre();
    ASSERT_NE(SnackBar::current(stock), nullptr);
    EXPECT_EQ(SnackBar::current(stock)->text(), "Erreur lors du scan du code-barres");
    EXPECT_EQ(SnackBar::current(stock)->kind(), SnackBar::Kind::Error);

    // Long enough to be looked up, but no product has it, so the dialog opens.
    next = "9999999999";
    stock->scanCodeBarre();
    WAIT_FOR(window->topLayer() != nullptr, 1000);
    settle();
    EXPECT_EQ(window->topLayer()->findChild<QLabel *>("notFoundTitle")->text(), "Produit introuvable");
    grabToPng(window.get(), "stock_scan_not_found");
    QTest::mouseClick(window->topLayer()->findChild<QPushButton *>("notFoundCancel"), Qt::LeftButton);
    WAIT_FOR(window->topLayer() == nullptr, 1000);
}

TEST_F(StockTabTest, EmptyStatesAndLabels)
{
    // With adding switched off, the empty screen still shows its title but no button to add a
    // product.
    prefs().setBool("stock_add_enabled", false);
    Stock *stock = openStock(QSize(900, 700));
    EXPECT_EQ(stock->findChild<QLabel *>("stockEmptyTitle")->text(), "Stock vide");
    EXPECT_FALSE(stock->findChild<QWidget *>("stockEmptyButton")->isVisible());
    EXPECT_FALSE(stock->findChild<QWidget *>("stockCount")->isVisible());

    // A title in capitals is recased word by word: the first character stays and the rest goes to
    // lower case. 33CL therefore becomes 33cl, its first character being a digit, while CL on its
    // own becomes Cl. OMO and titles already in mixed case are left alone. Blanks at the ends go,
    // and those between words shrink to one.
    const struct {
        QString typed, shown;
    } titles[] = {{"COCA COLA 33CL", "Coca Cola 33cl"}, {"33 CL", "33 Cl"}, {"OMO", "OMO"},
                  {"Savon Lux", "Savon Lux"},        {"1234", "1234"},    {"  ÉPICES  DOUCES ", "Épices Douces"}};
    for (const auto &t : titles)
        EXPECT_EQ(StockProductCard::formatProductTitle(t.typed), t.shown) << t.typed.toStdString();
    EXPECT_EQ(Stock::visibleProductsLabel(0), "Aucun résultat");
    EXPECT_EQ(Stock::visibleProductsLabel(1), "1 résultat");
    EXPECT_EQ(Stock::referenceCountLabel(1), "1 Référence produit");
    EXPECT_EQ(Stock::referenceCountLabel(12), "12 Références produit");
    EXPECT_EQ(StockProductCard::stockQuantityText(2.5), "2.5");
    // Whole quantities are written without decimals, others with one. 2.96 is not whole, so it
    // rounds to 3.0 and not to 3.
    EXPECT_EQ(StockProductCard::stockQuantityText(2.96), "3.0");
    EXPECT_EQ(StockProductCard::stockQuantityText(-3), "-3");
    EXPECT_EQ(Stock::gridShapeFor(1920).first, 5);
    EXPECT_EQ(Stock::gridShapeFor(1500).first, 4);
    EXPECT_EQ(Stock::gridShapeFor(1200).first, 3);
    EXPECT_EQ(Stock::gridShapeFor(800), (std::pair<int, double>{2, 0.68}));
}

TEST_F(StockTabTest, ASearchWithoutMatchOffersToClearIt)
{
    named("1", "Coca-Cola 50cl");
    Stock *stock = openStock(QSize(1000, 700));
    QTest::keyClicks(stock->findChild<QLineEdit *>("stockSearchField"), "zzz");
    WAIT_FOR(stock->state().searchQuery() == "zzz", 1000);
    // Products exist here, so the empty screen speaks of the search and not of an empty stock.
    EXPECT_EQ(stock->findChild<QLabel *>("stockEmptyTitle")->text(), "Aucun résultat");
    EXPECT_EQ(stock->findChild<QLabel *>("stockResultCount")->text(), "Aucun résultat");
    grabToPng(window.get(), "stock_search_empty");
    QTest::mouseClick(stock->findChild<QPushButton *>("stockEmptyButton"), Qt::LeftButton);
    // The button clears the query at once, without the delay that typing has, so there is nothing
    // to wait for.
    EXPECT_EQ(stock->state().searchQuery(), "");
    EXPECT_EQ(stock->findChild<QLineEdit *>("stockSearchField")->text(), "");
    EXPECT_EQ(stock->state().displayedProducts().size(), 1);
}

// The grid with a card of each state, the empty stock and a search that
// matches nothing, opened afresh in each mode: every text, the status
// badges' and stock chips' included, reads on what lies behind it.
TEST_F(StockTabTest, TheTabReadsInBothModes)
{
    struct Screen {
        const char *name;
        bool products;
        const char *search;
    };
    const Screen screens[] = {
        {"stock_tab_look", true, ""},
        {"stock_tab_empty_look", false, ""},
        {"stock_tab_no_match_look", true, "zzz"},
    };
    for (const Screen &screen : screens) {
        SCOPED_TRACE(screen.name);
        // Each screen starts from an empty box, otherwise the products of the first would also
        // show on the empty one.
        ASSERT_TRUE(Boxes::getProducts().value().clear().ok());
        if (screen.products) {
            named("A", "Rupture", "0");
            auto low = named("B", "Presque fini", "5");
            low->seuilMin = "5";
            ASSERT_TRUE(low->save().ok());
            auto soon = named("C", "Yaourt", "20");
            soon->expiration = Clock::today().addDays(12).toString("yyyy-MM-dd");
            ASSERT_TRUE(soon->save().ok());
            auto past = named("D", "Lait", "4");
            past->expiration = Clock::today().addDays(-1).toString("yyyy-MM-dd");
            ASSERT_TRUE(past->save().ok());
            named("E", "Savon", "12");
            service("F");
        }
        checkBothModes(QString::fromLatin1(screen.name), [&] {
            Stock *stock = openStock(QSize(1280, 900));
            // Tests the first character: an empty text ends right there, and nothing is typed.
            if (*screen.search) {
                QTest::keyClicks(stock->findChild<QLineEdit *>("stockSearchField"), screen.search);
                EXPECT_TRUE(QTest::qWaitFor([&] { return stock->state().searchQuery() == screen.search; }, 1000));
            }
            settle();
            // These are plain pointers and window keeps the ownership, so it must stay alive until
            // the second lambda resets it.
            return LookShot{window.get(), window.get()};
        }, [this] {
            window.reset();
            settle();
        });
    }
    clearLook();
}

} // namespace

