/*
 * Drives the whole counter screen in a real window, from product cards, scans and dialogs to saved
 * tabs and navigation. A test usually stores its records first, opens the counter at a size that
 * selects the wide or narrow layout, then acts through widgets looked up by object name. Results
 * are read from the widgets, from the screen's state or from the preferences. Loading, redraws and
 * transitions finish later than the call that starts them, so tests settle or wait before
 * checking.
 */
#include "core/dates/clock.h"
#include "vente/vente_fixture.h"

#include "common/change_notifiers.h"
#include "services/sale/cart_line.h"
#include "support/grab.h"
#include "ui/counter/vente_widgets.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "support/at_rest.h"
#include "ui/ui_fixture.h"
#include "vente/product_selection_page.h"
#include "vente/vente.h"
#include "vente/vente_providers.h"
#include "vente/vente_state.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <functional>

namespace {

class VenteScreenTest : public VenteFixture
{
protected:
    // The window goes before the base clears the holders. A save requested while the counter
    // closes is thus cancelled with the rest.
    void TearDown() override
    {
        screen = nullptr;
        window.reset();
        VenteFixture::TearDown();
    }

    // Tabs are loaded after the page is pushed, and currentTab needs one, so this waits for the
    // first. Cards may arrive later still, which is why tests wait for them separately.
    void open(const QSize &size, bool embedded = false)
    {
        window = std::make_unique<NavigatorWindow>(size);
        screen = new Vente(embedded);
        window->navigator->push(screen);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->state().tabs().empty(); }, 3000));
        settle();
    }
    // Forces the redraw that a state change has requested, then handles the events it posts. The
    // screen may be gone after a click that closed it, hence the check.
    void settle()
    {
        TestWait::windowsAtRest();
        if (screen)
            screen->redrawNow();
        QCoreApplication::processEvents();
    }
    // Searches the whole window, dialogs and pushed pages included, and gives null when nothing
    // bears the name. Tests rely on that null to show that a widget is absent.
    template <typename T = QWidget>
    T *find(const QString &name) const
    {
        return window->window->findChild<T *>(name);
    }
    // Clicks the centre, then settles. The redraw may replace widgets, so a pointer found before a
    // click should be looked up again after it.
    void click(QWidget *w)
    {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    // Refers to the tab current at the time of the call. After a tab switch, call it again rather
    // than keep the reference.
    CartLines &lines() { return screen->state().currentTab().selected; }

    std::unique_ptr<NavigatorWindow> window;
    // The navigator may delete the page by itself; a QPointer then turns null instead of dangling.
    QPointer<Vente> screen;
};

} // namespace

TEST_F(VenteScreenTest, WideWindowShowsTheCatalogueGridAndACardTapFillsTheCart)
{
    ProductFields a{QStringLiteral("p1"), QStringLiteral("Savon de Marseille"), QStringLiteral("1500")};
    a.marque = QStringLiteral("Le Chat");
    a.modele = QStringLiteral("300 g");
    addProduct(a);
    // A service with quantity 0 can still be sold, unlike the product p3 below.
    ProductFields s{QStringLiteral("p2"), QStringLiteral("Coupe homme"), QStringLiteral("3000"), QStringLiteral("0"), QStringLiteral("Service")};
    addProduct(s);
    // Quantity 0 on a plain product gives the red status.
    ProductFields out{QStringLiteral("p3"), QStringLiteral("Huile 1L"), QStringLiteral("2200"), QStringLiteral("0")};
    addProduct(out);
    ProductFields exp{QStringLiteral("p4"), QStringLiteral("Yaourt nature"), QStringLiteral("350")};
    // Expiring on the current day gives orange. The date comes from Clock, so the test does not
    // depend on when it runs.
    exp.expiration = Clock::today().toString(QStringLiteral("yyyy-MM-dd"));
    addProduct(exp);
    // Five more products, priced from 1250 (5 × 250) to 2250 (9 × 250), fill out the grid.
    for (int i = 5; i <= 9; ++i)
        addSimple(QStringLiteral("p%1").arg(i), QStringLiteral("Article %1").arg(i), QStringLiteral("%1").arg(i * 250));
    // With this one location, a product line receives "loc-1" without a question, while a service
    // line gets no location.
    addLocation(QStringLiteral("loc-1"), QStringLiteral("Magasin"));

    open({1400, 860});
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("product_card_p1")) != nullptr; }, 3000));
    EXPECT_TRUE(screen->isWideLayout());
    EXPECT_EQ(find(QStringLiteral("product_card_p3"))->property("status").toString(), QStringLiteral("red"));
    EXPECT_EQ(find(QStringLiteral("product_card_p4"))->property("status").toString(), QStringLiteral("orange"));
    EXPECT_NE(find(QStringLiteral("venteCloseButton")), nullptr);
    EXPECT_TRUE(find(QStringLiteral("venteCloseButton"))->isVisible());

    // Taps go p1, p2, p1. The third raises the existing p1 line to "2.0" instead of adding one,
    // and p1 keeps its first place.
    click(find(QStringLiteral("product_card_p1")));
    click(find(QStringLiteral("product_card_p2")));
    click(find(QStringLiteral("product_card_p1")));
    ASSERT_EQ(lines().size(), 2u);
    EXPECT_EQ(lines()[0].qt(), QStringLiteral("2.0"));
    EXPECT_EQ(lines()[0].locationId(), QStringLiteral("loc-1"));
    EXPECT_FALSE(lines()[1].hasLocation());
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("cart_line_1")) != nullptr; }, 2000));
    grabToPng(window->window.get(), QStringLiteral("vente_wide_grid"));
}

TEST_F(VenteScreenTest, TheLayoutSwitchesAt900Pixels)
{
    // The two widths sit on either side of the limit: 899 builds mobileLayout, 900 builds
    // posLayout. Each layout must also be absent at the other width.
    for (int width : {899, 900}) {
        SCOPED_TRACE(width);
        open({width, 700});
        EXPECT_EQ(screen->isWideLayout(), width >= 900);
        EXPECT_EQ(find(QStringLiteral("posLayout")) != nullptr, width >= 900);
        EXPECT_EQ(find(QStringLiteral("mobileLayout")) != nullptr, width < 900);
        // Closes this counter before the next width opens its own.
        window.reset();
    }
}

// A seller types as soon as the counter shows its first cards: the search
// already reaches the last product of a large catalogue.
TEST_F(VenteScreenTest, ASearchRightAfterOpenFindsTheLastProductOfALargeCatalogue)
{
    // Far more than the 30 products of one page, so the wanted one is nowhere near the cards first
    // shown.
    constexpr int count = 6000;
    QList<std::shared_ptr<AllProduct>> catalogue;
    for (int i = 1; i <= count; ++i) {
        ProductFields fields;
        fields.pid = QStringLiteral("p") + QString::number(i);
        // The last name alone contains the searched word. The query is typed in lower case, so the
        // match must ignore case.
        fields.nom = i == count ? QStringLiteral("Zebu fumé") : QStringLiteral("Article ") + QString::number(i);
        catalogue << productOf(fields);
    }
    // Stored in one call, which avoids 6000 separate additions.
    ASSERT_TRUE(Boxes::getProducts().value().addAll(catalogue).ok());
    open({1300, 800});
    // The first full page is the signal to type; the test does not wait for anything more to load.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->catalogue().visibleProducts().size() == 30; }, 10000));
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("searchField")), QStringLiteral("zebu"));
    // The first drawing with the query, whatever it finds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->catalogue().visibleProducts().size() != 30; }, 10000));
    // Since the wait ended at the first count other than 30, a search over a partly loaded list
    // would show here as an empty result.
    const auto found = screen->catalogue().visibleProducts();
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first()->pid, QStringLiteral("p6000"));
    // The holder keeps the full list, although the screen draws it a page at a time.
    EXPECT_EQ(Vente::fallbackHolders().products->products().size(), count);
}

TEST_F(VenteScreenTest, NarrowCounterFillsItsCartThroughTheSelectionPage)
{
    addSimple(QStringLiteral("p1"), QStringLiteral("Riz parfumé 5 kg"), QStringLiteral("4500"));
    addSimple(QStringLiteral("p2"), QStringLiteral("Huile 1 L"), QStringLiteral("1800"));
    // Out of stock: listed on the selection page, yet a click does not choose it.
    ProductFields out{QStringLiteral("p3"), QStringLiteral("Sucre 1 kg"), QStringLiteral("700"), QStringLiteral("0")};
    addProduct(out);
    // Has stock, so its type is the one reason for its absence from the selection page.
    ProductFields consumable{QStringLiteral("p4"), QStringLiteral("Sachets"), QStringLiteral("10"), QStringLiteral("100"), QStringLiteral("Consommable")};
    addProduct(consumable);
    addLocation(QStringLiteral("loc-1"), QStringLiteral("Boutique"));
    open({420, 780});
    // An empty narrow counter shows neither a total nor a search field; searching belongs to the
    // selection page.
    EXPECT_EQ(find<QLabel>(QStringLiteral("cartCountLabel"))->text(), QStringLiteral("Vide"));
    EXPECT_EQ(find(QStringLiteral("totalChip")), nullptr);
    EXPECT_EQ(find(QStringLiteral("searchField")), nullptr);
    grabToPng(window->window.get(), QStringLiteral("vente_narrow_empty"));

    click(find(QStringLiteral("addArticlesButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<ProductSelectionPage>(QStringLiteral("productSelectionPage")) != nullptr; }, 2000));
    auto *page = find<ProductSelectionPage>(QStringLiteral("productSelectionPage"));
    // Four products are stored and three are offered. The list fills after the page appears, hence
    // the retry.
    QTRY_COMPARE_WITH_TIMEOUT(page->filteredProducts().size(), 3, 10000);
    EXPECT_EQ(page->filteredProducts().size(), 3);     // no consumable
    click(find(QStringLiteral("selectable_product_p3")));  // out of stock: not chosen
    // p2 is chosen before p1 on purpose: the cart must follow the order of choice, not that of the
    // catalogue.
    click(find(QStringLiteral("selectable_product_p2")));
    click(find(QStringLiteral("selectable_product_p1")));
    EXPECT_EQ(page->selectedKeys().size(), 2);
    // The choice survives a search that hides it.
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("selectionSearchField")), QStringLiteral("riz"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->filteredProducts().size() == 1; }, 2000));
    grabToPng(window->window.get(), QStringLiteral("vente_selection_page"));
    // The search leaves one product in view, but the button still counts both chosen ones.
    EXPECT_EQ(find<QPushButton>(QStringLiteral("addSelectedButton"))->text(), QStringLiteral("Ajouter 2 produits"));
    click(find(QStringLiteral("addSelectedButton")));
    // The lines arrive after the click has returned, so their number is awaited before the
    // animations are settled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines().size() == 2; }, 3000));
    TestWait::settleAnimations(window->window.get());
    settle();
    EXPECT_EQ(lines()[0].pid(), QStringLiteral("p2"));
    EXPECT_EQ(lines()[0].locationId(), QStringLiteral("loc-1"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("cartCountLabel"))->text(), QStringLiteral("2 produits"));
    // 1800 + 4500 = 6300, written with a dot between the thousands.
    EXPECT_EQ(find<QLabel>(QStringLiteral("totalChip"))->text(), QStringLiteral("6.300 XOF"));
    EXPECT_TRUE(Preferences::instance().getString(QStringLiteral("vente_tabs")).value_or(QString()).contains(QStringLiteral("p1")));
    grabToPng(window->window.get(), QStringLiteral("vente_narrow_cart"));

    // Minus on a single unit removes the line.
    auto *card = find(QStringLiteral("cart_line_") + lines()[1].keyText());
    ASSERT_NE(card, nullptr);
    // Looked up inside the card, because each cart line has its own minusButton.
    click(card->findChild<QPushButton *>(QStringLiteral("minusButton")));
    EXPECT_EQ(lines().size(), 1u);
    EXPECT_EQ(find<QLabel>(QStringLiteral("cartCountLabel"))->text(), QStringLiteral("1 produit"));
}

// A product whose price does not read goes into the cart only with the
// seller told it would be sold at 0 F; a price of 0 on purpose is no news.
TEST_F(VenteScreenTest, AProductWithoutAReadablePriceIsToldAsItGoesIntoTheCart)
{
    // Zero is a readable price and gives no message. An empty text and "1e+300" both count as
    // unreadable, the latter although it has the form of a number.
    struct Case {
        const char *pid;
        const char *prix;
        bool told;
    } cases[] = {{"p3", "0", false}, {"p4", "1500", false}, {"p1", "", true}, {"p2", "1e+300", true}};
    for (const Case &c : cases)
        addSimple(QString::fromLatin1(c.pid), QStringLiteral("Produit ") + QLatin1String(c.pid), QString::fromLatin1(c.prix));
    open({1000, 760});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pid);
        std::shared_ptr<AllProduct> product;
        // Finds the stored record by pid, since addSimple's results were not kept.
        for (const auto &p : Boxes::getProducts().value().values())
            if (p->pid == QLatin1String(c.pid))
                product = p;
        ASSERT_TRUE(product);
        // Calls the card's action directly, so the outcome does not depend on a card being drawn.
        screen->state().addProductFromCard(product);
        const QString told = QStringLiteral("« Produit %1 » n'a pas de prix lisible : il serait vendu 0 F. Saisissez son "
                                            "prix avant d'encaisser.").arg(QLatin1String(c.pid));
        const SnackBar *bar = SnackBar::current(screen);
        // The expected text names the product, so a bar left over from an earlier case cannot pass
        // for this one.
        EXPECT_EQ(bar && bar->text() == told, c.told) << (bar ? bar->text().toStdString() : std::string("no snack bar"));
    }
}

TEST_F(VenteScreenTest, QuantityDialogRefusesBadInputAndSetsAValidOne)
{
    auto product = addSimple(QStringLiteral("p1"), QStringLiteral("Ciment 50 kg"), QStringLiteral("5200"));
    open({1000, 760});
    screen->state().addProductFromCard(product);
    settle();
    auto *plus = find<QPushButton>(QStringLiteral("plusButton"));
    ASSERT_NE(plus, nullptr);
    // The long press is a signal of LongPressButton, so the plain button must be cast to reach it.
    auto *held = qobject_cast<LongPressButton *>(plus);
    ASSERT_NE(held, nullptr);
    // The spy has to exist before the press, or it could miss the signal.
    QSignalSpy longPress(held, &LongPressButton::longPressed);
    // The button stays down until the signal arrives and is released afterwards. That release must
    // not count as a click, so the quantity stays at "1.0".
    QTest::mousePress(plus, Qt::LeftButton);
    ASSERT_TRUE(longPress.wait(LongPressButton::longPressMs + 3000));
    QTest::mouseRelease(plus, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("quantityField")) != nullptr; }, 2000));
    EXPECT_EQ(lines()[0].qt(), QStringLiteral("1.0")); // the long press added nothing
    auto *field = find<QLineEdit>(QStringLiteral("quantityField"));
    auto *error = find<QLabel>(QStringLiteral("quantityError"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("availableStock"))->text(), QStringLiteral("Stock disponible: 10"));
    // Text, zero, a negative number and a decimal with a comma are each refused, and the dialog
    // stays open for the next try.
    for (const char *bad : {"abc", "0", "-3", "1,5"}) {
        field->setText(QString::fromUtf8(bad));
        click(find(QStringLiteral("quantityValidate")));
        EXPECT_TRUE(error->isVisible()) << bad;
    }
    // This is the message for "1,5", the last value tried.
    EXPECT_EQ(error->text(), QStringLiteral("Quantité doit être un nombre entier"));
    grabToPng(window->window.get(), QStringLiteral("vente_quantity_dialog"));
    field->setText(QStringLiteral("3"));
    click(find(QStringLiteral("quantityValidate")));
    // The line stores "3.0", whereas its label pads the whole number to two digits, "03".
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines()[0].qt() == QStringLiteral("3.0"); }, 2000));
    TestWait::settleAnimations(window->window.get());
    settle();
    EXPECT_EQ(find<QLabel>(QStringLiteral("qtLabel"))->text(), QStringLiteral("03"));

    click(find(QStringLiteral("priceBadge")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("priceField")) != nullptr; }, 2000));
    // 5000 is below the product's own price of 5200, which is the minimum. 6000 is above it and is
    // stored as typed.
    find<QLineEdit>(QStringLiteral("priceField"))->setText(QStringLiteral("5000"));
    click(find(QStringLiteral("priceValidate")));
    EXPECT_EQ(find<QLabel>(QStringLiteral("priceError"))->text(), QStringLiteral("Prix minimum 5200 XOF"));
    find<QLineEdit>(QStringLiteral("priceField"))->setText(QStringLiteral("6000"));
    click(find(QStringLiteral("priceValidate")));
    EXPECT_EQ(lines()[0].prix(), QStringLiteral("6000"));
}

// On a desktop the quantity opens as a figure does: a click on it, or Enter
// or a digit with the focus on it; the long press on "+" stays.
TEST_F(VenteScreenTest, QuantityEntryOpensByAClickOrAKeyOnTheLinesQuantity)
{
    ProductFields fields{QStringLiteral("p1"), QStringLiteral("Ciment 50 kg"), QStringLiteral("5200")};
    // Leaves room for the quantity of 12 typed at the end, which is above the default stock of 10.
    fields.quant = QStringLiteral("40");
    auto product = addProduct(fields);
    open({1000, 760});
    screen->state().addProductFromCard(product);
    settle();
    struct Case {
        const char *how;
        std::function<void(QWidget *)> ask;
        const char *field; // what the entry starts with
    };
    // A click or Enter opens the entry with the current quantity, "1.0". A digit opens it with
    // that digit in place of the old value.
    const Case cases[] = {
        {"click", [](QWidget *q) { QTest::mouseClick(q, Qt::LeftButton, {}, q->rect().center()); }, "1.0"},
        {"Enter", [](QWidget *q) {
             q->setFocus();
             QTest::keyClick(q, Qt::Key_Return);
         }, "1.0"},
        {"digit", [](QWidget *q) {
             q->setFocus();
             QTest::keyClick(q, Qt::Key_4);
         }, "4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        // Looked up in each round, because closing the dialog redraws the cart and may replace the
        // label.
        auto *quantity = find<QLabel>(QStringLiteral("qtLabel"));
        ASSERT_NE(quantity, nullptr);
        EXPECT_FALSE(quantity->toolTip().isEmpty());
        c.ask(quantity);
        ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("quantityField")) != nullptr; }, 2000));
        auto *field = find<QLineEdit>(QStringLiteral("quantityField"));
        EXPECT_EQ(field->text(), QString::fromLatin1(c.field));
        // Cancelling leaves the quantity at 1.0, so each case starts from the same line.
        click(find(QStringLiteral("quantityCancel")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("quantityField")) == nullptr; }, 2000));
        TestWait::settleAnimations(window->window.get());
        settle();
    }
    // A digit then another make the quantity they spell.
    auto *quantity = find<QLabel>(QStringLiteral("qtLabel"));
    quantity->setFocus();
    // The first key opens the entry with "1" and the next appends "2". Enter then stores "12.0";
    // if opening selected the text, the second digit would replace the first.
    QTest::keyClick(quantity, Qt::Key_1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("quantityField")) != nullptr; }, 2000));
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("quantityField")), QStringLiteral("2"));
    QTest::keyClick(find<QLineEdit>(QStringLiteral("quantityField")), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines()[0].qt() == QStringLiteral("12.0"); }, 2000));
}

TEST_F(VenteScreenTest, ScanAddsByExactCodeAndOffersToCreateAnUnknownOne)
{
    ProductFields fields{QStringLiteral("p1"), QStringLiteral("Lait en poudre"), QStringLiteral("2500")};
    fields.upcean = QStringLiteral("6009876543210");
    addProduct(fields);
    // One answer for each of the four scans, in order: a known code, none, a short one and an
    // unknown one. takeFirst needs an entry, so a further scan needs a further answer.
    QStringList answers = {QStringLiteral("6009876543210"), QString(), QStringLiteral("123"), QStringLiteral("999999999")};
    // Answers before returning, which is why the cart can be checked right after the click.
    VenteHooks::setScanBarcode([&](QWidget *, std::function<void(const QString &)> done) { done(answers.takeFirst()); });
    QString created;
    // Records the code and reports the page as finished at once. No product is created, so the
    // cart must stay as it was.
    VenteHooks::setOpenAddProduct([&](QWidget *, const QString &code, std::function<void()> done) {
        created = code;
        done();
    });
    open({1300, 800});
    click(find(QStringLiteral("scanButton")));
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines()[0].pid(), QStringLiteral("p1"));

    click(find(QStringLiteral("scanButton")));   // closed without a code
    ASSERT_NE(SnackBar::current(screen), nullptr);
    EXPECT_EQ(SnackBar::current(screen)->text(), QStringLiteral("Erreur lors du scan du code-barres"));
    EXPECT_EQ(SnackBar::current(screen)->kind(), SnackBar::Kind::Error);
    click(find(QStringLiteral("scanButton")));   // too short: ignored
    EXPECT_EQ(lines().size(), 1u);
    click(find(QStringLiteral("scanButton")));   // unknown
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("notFoundCreate")) != nullptr; }, 2000));
    grabToPng(window->window.get(), QStringLiteral("vente_product_not_found"));
    // The scanned code is passed on to the new product page, sparing the seller from typing it.
    click(find(QStringLiteral("notFoundCreate")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !created.isEmpty(); }, 2000));
    EXPECT_EQ(created, QStringLiteral("999999999"));
    EXPECT_EQ(lines().size(), 1u);

    // A code typed into the search field only filters.
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("searchField")), QStringLiteral("6009876543210"));
    QTRY_COMPARE_WITH_TIMEOUT(screen->catalogue().visibleProducts().size(), 1, 10000);
    settle();
    EXPECT_EQ(screen->catalogue().visibleProducts().size(), 1);
    EXPECT_EQ(lines().size(), 1u);
}

TEST_F(VenteScreenTest, AKeyboardScannerAtTheSearchFieldAddsTheOneProductBearingTheCode)
{
    ProductFields lait{QStringLiteral("p1"), QStringLiteral("Lait en poudre"), QStringLiteral("2500")};
    lait.upcean = QStringLiteral("6009876543210");
    addProduct(lait);
    // Two products under one code: Enter cannot tell which one is meant.
    ProductFields a{QStringLiteral("p2"), QStringLiteral("Savon"), QStringLiteral("500")};
    a.upcean = QStringLiteral("4000000000001");
    addProduct(a);
    ProductFields b{QStringLiteral("p3"), QStringLiteral("Savon parfumé"), QStringLiteral("600")};
    b.upcean = QStringLiteral("4000000000001");
    addProduct(b);

    // The wide counter's own search field; the narrow counter's is on its
    // product selection page.
    struct Counter {
        QSize size;
        const char *field;
    };
    // The narrow counter must first open its selection page to have a search field; from there
    // both sizes go through the same steps.
    for (const Counter &counter : {Counter{{1300, 800}, "searchField"}, Counter{{420, 780}, "selectionSearchField"}}) {
        SCOPED_TRACE(counter.field);
        // The old counter is closed before its tabs are removed, so anything it stored on closing
        // goes too. Without the removal, the second size would start with the first one's cart.
        window.reset();
        Preferences::instance().remove(QStringLiteral("vente_tabs"));
        open(counter.size);
        if (!screen->isWideLayout()) {
            click(find(QStringLiteral("addArticlesButton")));
            ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("productSelectionPage")) != nullptr; }, 2000));
        }
        auto *field = find<QLineEdit>(QString::fromLatin1(counter.field));
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(lines().empty());

        // What a wedge scanner sends: the code, then Enter. Twice: two units.
        for (int scan = 1; scan <= 2; ++scan) {
            QTest::keyClicks(field, QStringLiteral("6009876543210"));
            QTest::keyClick(field, Qt::Key_Return);
            // Checked right after Enter, without a wait. The second scan raises the same line to 2
            // rather than adding another.
            ASSERT_EQ(lines().size(), 1u);
            EXPECT_EQ(lines()[0].pid(), QStringLiteral("p1"));
            EXPECT_EQ(lines()[0].quantity().value_or(0), double(scan));
            EXPECT_TRUE(field->text().isEmpty()) << "the field is emptied for the next scan";
        }

        // A text that is no one product's code stays a search.
        for (const QString &text : {QStringLiteral("4000000000001"), QStringLiteral("Lait"), QStringLiteral("600987654321")}) {
            // The three texts are a code shared by p2 and p3, a name that fits p1, and p1's code
            // without its last digit. A single match by name or by part of a code is therefore not
            // enough to add a product.
            field->clear();
            QTest::keyClicks(field, text);
            QTest::keyClick(field, Qt::Key_Return);
            EXPECT_EQ(field->text(), text);
            EXPECT_EQ(lines().size(), 1u) << text.toStdString();
        }
    }
}

TEST_F(VenteScreenTest, SeveralTabsSurviveQuittingAndStartingAgain)
{
    auto riz = addSimple(QStringLiteral("p1"), QStringLiteral("Riz"), QStringLiteral("4500"));
    auto huile = addSimple(QStringLiteral("p2"), QStringLiteral("Huile"), QStringLiteral("1800"));
    open({1300, 800});
    click(find(QStringLiteral("product_card_p1")));
    // The tab bar stays hidden while there is a single sale.
    EXPECT_FALSE(find(QStringLiteral("venteTabBar"))->isVisible());
    click(find(QStringLiteral("newTabButton")));
    auto *bar = find<QTabBar>(QStringLiteral("venteTabBar"));
    EXPECT_TRUE(bar->isVisible());
    ASSERT_EQ(bar->count(), 2);
    EXPECT_EQ(bar->tabText(1), QStringLiteral("Vente 2"));
    EXPECT_EQ(screen->state().currentTabIndex(), 1);
    // Two taps give the second tab a quantity of "2.0", which tells its cart from the first one's
    // after the restart.
    click(find(QStringLiteral("product_card_p2")));
    click(find(QStringLiteral("product_card_p2")));
    // The third tab stays empty, to see what becomes of it after the restart.
    click(find(QStringLiteral("newTabButton")));
    EXPECT_EQ(bar->count(), 3);
    grabToPng(window->window.get(), QStringLiteral("vente_wide_tabs"));
    // Selecting through the bar must move the state as well, so that the cart shown is p1's again.
    bar->setCurrentIndex(0);
    settle();
    EXPECT_EQ(screen->state().currentTabIndex(), 0);
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines()[0].pid(), QStringLiteral("p1"));

    // Quit: the navigator closes the counter; the holders keep the pending write.
    window.reset();
    screen = nullptr;
    // The save is delayed and belongs to a holder that outlives the window. Opening again before
    // it lands could read older tabs.
    ASSERT_TRUE(QTest::qWaitFor([] { return !Vente::fallbackHolders().vente->isSavePending(); }, 3000));
    open({1300, 800});
    const auto &tabs = screen->state().tabs();
    ASSERT_EQ(tabs.size(), 2u);   // the empty third tab is not restored
    EXPECT_EQ(tabs[0]->lineCount(), 1);
    // Checks the content as well as the count: the second tab still has its two units.
    EXPECT_EQ(tabs[1]->selected[0].qt(), QStringLiteral("2.0"));
    EXPECT_EQ(find<QTabBar>(QStringLiteral("venteTabBar"))->count(), 2);
    (void)riz;
    (void)huile;
}

TEST_F(VenteScreenTest, EmbeddedCounterHasNoCloseButtonAndBarloFollowsItsSwitch)
{
    // The switch is stored per shop, so the key ends with the shop id that the fixture set.
    ASSERT_TRUE(Preferences::instance().setBool(QStringLiteral("barlo_enabled_shop-1"), true));
    // The second argument embeds the counter. Its close button still exists but is hidden, so
    // visibility is what gets checked.
    open({1000, 700}, true);
    EXPECT_FALSE(find(QStringLiteral("venteCloseButton"))->isVisible());
    EXPECT_TRUE(find(QStringLiteral("barloButton"))->isVisible());
    EXPECT_TRUE(find(QStringLiteral("newTabButton"))->isVisible());
}

TEST_F(VenteScreenTest, ThirtyOneProductsShowAPageAndLoadTheRestOnScroll)
{
    std::shared_ptr<AllProduct> last;
    // One product more than a page holds. Numbers are padded to two digits so that "Article 02"
    // sorts before "Article 10" and p30 comes last.
    for (int i = 0; i < 31; ++i)
        last = addSimple(QStringLiteral("p%1").arg(i), QStringLiteral("Article %1").arg(i, 2, 10, QLatin1Char('0')));
    // In this list a card's name has the record's key after the pid, so it can be built only once
    // the product is stored.
    const QString lastCard = QStringLiteral("product_card_p30_") + last->key()->toString();
    open({1000, 800});
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->catalogue().visibleProducts().size() == 30; }, 3000));
    settle();
    EXPECT_NE(find(QStringLiteral("loadingMoreRow")), nullptr);
    EXPECT_EQ(find(lastCard), nullptr);
    grabToPng(window->window.get(), QStringLiteral("vente_wide_list"));
    auto *scroll = find<QScrollArea>(QStringLiteral("productScroll"));
    // Reaching the bottom is what asks for the next page; no button is involved.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->catalogue().visibleProducts().size() == 31; }, 2000));
    // The catalogue counts 31 before the new card is built, so the card gets its own wait.
    QTRY_VERIFY_WITH_TIMEOUT(find(lastCard) != nullptr, 10000);
    settle();
    EXPECT_NE(find(lastCard), nullptr);
    EXPECT_EQ(find(QStringLiteral("loadingMoreRow")), nullptr);
    click(find(lastCard));
    // Adding to the cart redraws the screen, and that must not fall back to the first page of 30.
    EXPECT_EQ(screen->catalogue().visibleProducts().size(), 31);
}

TEST_F(VenteScreenTest, TheOverlayCoversTheBodyWhileTheSaleIsWritten)
{
    open({1300, 800});
    // Sets the flag by hand, so the overlay can be seen without writing a sale. A change made this
    // way needs an explicit redraw request.
    screen->state().currentTab().isCreatingVente = true;
    screen->state().requestRedraw();
    settle();
    ASSERT_NE(find(QStringLiteral("loadingOverlay")), nullptr);
    EXPECT_TRUE(find(QStringLiteral("loadingOverlay"))->isVisible());
    grabToPng(window->window.get(), QStringLiteral("vente_creating_sale"));
    screen->state().currentTab().isCreatingVente = false;
    screen->state().requestRedraw();
    settle();
    // The overlay may outlast the redraw that drops it, so its disappearance is awaited.
    QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("loadingOverlay")) == nullptr, 10000);
    EXPECT_EQ(find(QStringLiteral("loadingOverlay")), nullptr);
}

TEST_F(VenteScreenTest, CloseMarksShowWithTwoTabsAndCloseWithoutAsking)
{
    open({1000, 700});
    click(find(QStringLiteral("newTabButton")));
    // Marks are named by position: tabClose_0 closes the first tab.
    auto *mark = find<QPushButton>(QStringLiteral("tabClose_0"));
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(mark->isVisible());
    click(mark);
    EXPECT_EQ(screen->state().tabCount(), 1);
    // The remaining tab moves to index 0 but keeps its name; tabs are not renumbered.
    EXPECT_EQ(screen->state().tabAt(0)->name, QStringLiteral("Vente 2"));
    EXPECT_FALSE(find(QStringLiteral("venteTabBar"))->isVisible());
}

TEST_F(VenteScreenTest, RecordChangesRefreshTheCatalogueButDeletionsDoNot)
{
    auto first = addSimple(QStringLiteral("p1"), QStringLiteral("Riz"));
    open({1300, 800});
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("product_card_p1")) != nullptr; }, 3000));
    // Drops the lines logged while opening, so the count below covers these additions alone.
    logLines.clear();
    for (int i = 2; i < 12; ++i)
        addSimple(QStringLiteral("p%1").arg(i), QStringLiteral("Produit %1").arg(i));
    // i runs from 2 to 11, which makes ten additions and ten lines. They are counted before any
    // wait, so each change is logged as it is stored.
    EXPECT_EQ(logLines.count(QStringLiteral("🔄 Changement détecté dans Products box, rafraîchissement...")), 10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("product_card_p11")) != nullptr; }, 3000));
    logLines.clear();
    // Removing the record sends a change too, but it must not start a refresh.
    ASSERT_TRUE(first->remove().ok());
    EXPECT_FALSE(logged(QStringLiteral("🔄 Changement détecté")));
}

TEST_F(VenteScreenTest, TheCatalogueStaysSellableWhileProductsKeepArrivingAndFollowsThem)
{
    // A pull stores products one after another for longer than the refresh
    // waits: the counter keeps its cards all along and shows the new ones
    // before the stream ends.
    addSimple(QStringLiteral("p1"), QStringLiteral("Riz"));
    open({1300, 800});
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("product_card_p1")) != nullptr; }, 3000));
    // holdsFor stands on the left of the && in the loop, so it runs in each round and keeps the 50
    // ms pace even after a failure. Once false, the flag stays false.
    bool cardAlwaysShown = true;
    bool newShownDuringStream = false;
    QElapsedTimer stream;
    stream.start();
    // Bounded by time rather than by a count: at 50 ms a round, 2500 ms allow about fifty
    // products.
    for (int i = 2; stream.elapsed() < 2500; ++i) {
        addSimple(QStringLiteral("p%1").arg(i), QStringLiteral("Produit %1").arg(i));
        // The next product comes 50 ms later, sooner than the refresh waits: the
        // first card is there all the while.
        cardAlwaysShown = TestWait::holdsFor([&] { return find(QStringLiteral("product_card_p1")) != nullptr; }, 50)
            && cardAlwaysShown;
        // Latches once p2 has been seen. Since it is set inside the loop, a card that appears
        // after the last product does not count.
        newShownDuringStream = newShownDuringStream || find(QStringLiteral("product_card_p2")) != nullptr;
    }
    EXPECT_TRUE(cardAlwaysShown);
    EXPECT_TRUE(newShownDuringStream);
}

// A product made while the counter is not shown (the product screens, an
// import, a pull or the live link) is in its grid and its search at once
// when it opens again, though the list it keeps is still young.
TEST_F(VenteScreenTest, AProductStoredWhileTheCounterIsClosedIsInItsGridAndSearchAtOnce)
{
    addSimple(QStringLiteral("p1"), QStringLiteral("Riz"));
    open({1300, 800});
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("product_card_p1")) != nullptr; }, 3000));
    // Both the screen and its window are gone before p2 is stored, so no open counter can notice
    // the change.
    screen = nullptr;
    window.reset();
    addSimple(QStringLiteral("p2"), QStringLiteral("Thiakry sucré"));
    open({1300, 800});
    // One second, a tighter limit than the three allowed for a first opening, because the product
    // must be there at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("product_card_p2")) != nullptr; }, 1000));
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("searchField")), QStringLiteral("thiakry"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->catalogue().visibleProducts().size() == 1; }, 1000));
    EXPECT_EQ(screen->catalogue().visibleProducts().first()->pid, QStringLiteral("p2"));
}

TEST_F(VenteScreenTest, BackNavigationSavesEveryOpenCartBeforeTheRouteCloses)
{
    auto product = addSimple(QStringLiteral("p1"), QStringLiteral("Riz"));
    window = std::make_unique<NavigatorWindow>(QSize(1000, 700));
    // A page underneath gives the counter something to return to; depth 1 later means that the
    // counter has closed.
    window->navigator->push(colourPage(QStringLiteral("below"), Qt::darkGray));
    screen = new Vente;
    window->navigator->push(screen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->state().tabs().empty(); }, 3000));
    screen->state().addProductFromCard(product);
    // A finalized tab counts as done, so without the correction checked below this cart could be
    // left out of the save.
    screen->state().currentTab().isFinalized = true;   // wrongly marked while it holds a line
    QPointer<Vente> guard(screen);
    screen->setFocus();
    // Escape starts the way back. The key event returns while the page still exists, as the save
    // comes first.
    QTest::keyClick(screen, Qt::Key_Escape);
    EXPECT_TRUE(guard);   // the route waits for the save and its check
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->navigator->depth() == 1; }, 3000));
    screen = nullptr;
    const QString stored = Preferences::instance().getString(QStringLiteral("vente_tabs")).value_or(QString());
    // The line itself must be in the stored text; an empty list of tabs would also be a value.
    EXPECT_TRUE(stored.contains(QStringLiteral("\"pid\":\"p1\""))) << stored.toStdString();
    EXPECT_TRUE(logged(QStringLiteral("⚠️ [Vente] deactivate: Onglet \"Vente 1\" a des produits mais est marqué finalisé - correction")));
}

TEST_F(VenteScreenTest, CustomerChipStoresThePickedCustomerAndSavesAtOnce)
{
    auto user = addUser(QStringLiteral("u-7"), QStringLiteral("Fatou Sarr"));
    auto product = addSimple(QStringLiteral("p1"), QStringLiteral("Riz"));
    // Stands in for the customer page and answers at once. The counter must open it with none of
    // its special modes.
    VenteHooks::setPickCustomer([&](QWidget *, const VenteHooks::PickerFlags &flags, std::function<void(const ContactInfo &)> done) {
        EXPECT_FALSE(flags.pickImmediately || flags.creditMode || flags.withMatricule || flags.slateMode);
        // The answer is a list read by position. The fifth entry is the name to show, and the chip
        // displays it with its leading space.
        done(QVariantList{CustomerSlots::userSlot(user),
                          QVariantList{QStringLiteral("u-7"), QVariant(), QStringLiteral("77"), QVariant(), QStringLiteral("Fatou Sarr")},
                          QVariant(), QVariant(), QStringLiteral(" Fatou Sarr"), QVariant(), QVariant(), QVariant(), QVariant()});
    });
    open({500, 800});
    screen->state().addProductFromCard(product);
    settle();
    // On a loaded machine the chip of the redraw may not be laid out yet
    // (an empty rectangle takes no click): wait until it is.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // Destroys widgets already replaced by the redraw, so the lookup does not return an old
        // chip.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto *chip = find<QPushButton>(QStringLiteral("customerChip"));
        return chip && !chip->rect().isEmpty();
    }, 3000));
    click(find(QStringLiteral("customerChip")));
    settle();
    EXPECT_EQ(find<QPushButton>(QStringLiteral("customerChip"))->text(), QStringLiteral(" Fatou Sarr"));
    // Read without waiting for the delayed save, so picking a customer must have written the tabs
    // by itself.
    EXPECT_TRUE(Preferences::instance().getString(QStringLiteral("vente_tabs")).value_or(QString()).contains(QStringLiteral("\"uid\":\"u-7\"")));
    // While a sale is being written its customer must not change, so the chip is disabled.
    screen->state().currentTab().isCreatingVente = true;
    screen->state().requestRedraw();
    settle();
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("customerChip"))->isEnabled());
}

TEST_F(VenteScreenTest, TheCloseButtonReplacesTheStackWithHome)
{
    window = std::make_unique<NavigatorWindow>(QSize(1000, 700));
    window->navigator->push(colourPage(QStringLiteral("below"), Qt::darkGray));
    screen = new Vente;
    window->navigator->push(screen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->state().tabs().empty(); }, 3000));
    settle();
    click(find(QStringLiteral("venteCloseButton")));
    // The click removes the counter from the stack, so the pointer is let go before the wait.
    screen = nullptr;
    // The depth can reach 1 before the animation ends, so both are awaited.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->navigator->depth() == 1 && !window->navigator->isTransitioning(); }, 3000));
    // Depth 1 would also fit a plain return to the page below; the name shows that home took the
    // place of both.
    EXPECT_EQ(window->navigator->currentPage()->objectName(), QStringLiteral("home"));
}

TEST_F(VenteScreenTest, AShopChangeDropsTheOpenCarts)
{
    auto product = addSimple(QStringLiteral("p1"), QStringLiteral("Riz"));
    open({1000, 700});
    // Two tabs, one of them holding a line, so the reset has both a cart and an extra tab to drop.
    screen->state().addProductFromCard(product);
    screen->state().createNewTab();
    settle();
    // The open counter listens to this notifier; the test does not change the shop itself.
    Commons::venteCartsResetNotifier().bump();
    settle();
    // One empty tab remains instead of none, since the counter needs a current tab.
    EXPECT_EQ(screen->state().tabCount(), 1);
    EXPECT_EQ(lines().size(), 0u);
    EXPECT_FALSE(find(QStringLiteral("venteTabBar"))->isVisible());
    EXPECT_TRUE(logged(QStringLiteral("🧹 [Vente] Réinitialisation des paniers (changement de boutique)")));
}
