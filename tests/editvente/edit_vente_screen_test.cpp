/*
 * Drives the sale-editing screen through its named widgets and checks the texts shown, the cart
 * lines held in memory and the record that is saved. A common setup stores four products and one
 * sale with a single line; a test then typically opens the editor on that sale at a chosen width,
 * clicks or types, and reads the result back. The cart is editor->state().selected, addressed by
 * index: the loaded line sits at 0 and additions go to the end. Tests that need other records
 * store them before open(), and those that change the state directly call settle() before looking
 * at widgets.
 */
#include "edit_vente_fixture.h"

#include "common/change_notifiers.h"
#include "services/sale/cart_line.h"
#include "support/grab.h"
#include "support/wait_for.h"
#include "ui/snack_bar.h"
#include "ui/virtual_card_grid.h"
#include "vente/vente_hooks.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Holds the catalogue and the sale that the tests share. The four products differ on purpose: pa
// has a barcode and a decimal price text, pb and pc have the same negative quantity but different
// types, and pd is sold by half units and is already in the sale.
class EditVenteScreen : public EditVenteFixture
{
protected:
    void SetUp() override
    {
        EditVenteFixture::SetUp();
        // A fatal assertion in the base SetUp() only returns from that function, so without this
        // check the products below would be added to a fixture that is not ready.
        if (HasFatalFailure())
            return;
        offline();
        keyA = addProduct(QStringLiteral("pa"), QStringLiteral("Coca-Cola"), QStringLiteral("1500.0"), QStringLiteral("10"),
                           QStringLiteral("Produit"), false, QStringLiteral("5449000000996"), QStringLiteral("33cl"));
        // pb and pc both get "-7" and differ in type, so a stock label that ignored the type would
        // show the same number for both.
        keyB = addProduct(QStringLiteral("pb"), QStringLiteral("Pain"), QStringLiteral("250"), QStringLiteral("-7"),
                           QStringLiteral("Produit"));
        keyC = addProduct(QStringLiteral("pc"), QStringLiteral("Coupe"), QStringLiteral("3000"), QStringLiteral("-7"),
                           QStringLiteral("Service"));
        keyD = addProduct(QStringLiteral("pd"), QStringLiteral("Tissu"), QStringLiteral("2000"), QStringLiteral("5"),
                           QStringLiteral("Produit"), true);
        // The figures agree with each other: the one line is 5 x 2000 = 10000, the subtotal, and
        // 11800 - 10000 leaves 1800 of VAT, which is 18%. Changing one of them breaks the amounts
        // expected in several tests.
        SaleValues values;
        values.montant = QStringLiteral("11800");
        values.subtotal = QStringLiteral("10000");
        saleKey = addSale(values);
        addItem(values.vid, QStringLiteral("1"), QStringLiteral("pd"), QStringLiteral("Tissu"), QStringLiteral("5"),
                QStringLiteral("2000"));
    }

    // Walks all widgets under the window and keeps the names of the product cards that are
    // visible, so a card that exists but is hidden by a filter is not counted.
    QStringList productCards() const
    {
        QStringList out;
        for (QWidget *w : window->findChildren<QWidget *>())
            if (w->objectName().startsWith(QStringLiteral("productCard_")) && w->isVisible())
                out << w->objectName();
        return out;
    }

    // Keys returned by addProduct() and addSale(). Widget names such as productCard_ and addRow_
    // end in them, while the cart's "pid" holds the text id, such as "pa".
    quint32 keyA = 0, keyB = 0, keyC = 0, keyD = 0, saleKey = 0;
};

} // namespace

TEST_F(EditVenteScreen, LayoutFollowsTheWidthAndTheAmountsStay)
{
    // 900 is the narrowest width that still gives the desktop layout; the resize to 899 below
    // checks the other side of the limit.
    open(saleKey, 900);
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->isDesktopLayout());
    // VAT by difference: 11800 against 10000.
    EXPECT_TRUE(editor->state().vat.enabled);
    EXPECT_EQ(textOf(QStringLiteral("tvaValue")), QStringLiteral("1.800 XOF"));
    EXPECT_EQ(textOf(QStringLiteral("totalValue")), QStringLiteral("11.800 XOF"));
    EXPECT_TRUE(find(QStringLiteral("cart_panel_editvente_1")));
    grabToPng(window.get(), QStringLiteral("edit_vente_desktop"));
    resizeWindow(899);
    EXPECT_FALSE(editor->isDesktopLayout());
    EXPECT_EQ(textOf(QStringLiteral("cartCountLabel")), QStringLiteral("1 produit"));
    EXPECT_EQ(textOf(QStringLiteral("totalValue")), QStringLiteral("11.800 XOF"));
    EXPECT_EQ(textOf(QStringLiteral("cartSubtotalChip")), QStringLiteral("10.000 XOF"));
    grabToPng(window.get(), QStringLiteral("edit_vente_mobile"));
}

// Words are matched separately and may be found in different fields: "coca 33" finds pa through
// its name and its "33cl". A query of blanks filters nothing, so all four cards stay.
TEST_F(EditVenteScreen, SearchMatchesEveryWordInTheNineFields)
{
    open(saleKey, 1200);
    ASSERT_TRUE(editor);
    EXPECT_EQ(productCards().size(), 4);
    const struct {
        // "cola 50" must find nothing although pa's price text "1500.0" contains 50, so a match in
        // the price does not count.
        const char *query;
        int count;
    } cases[] = {{"coca 33", 1}, {"COCA", 1}, {"cola 50", 0}, {"   ", 4}, {"5449", 1}};
    for (const auto &c : cases) {
        typeInto(QStringLiteral("searchField"), QString::fromUtf8(c.query));
        EXPECT_EQ(productCards().size(), c.count) << c.query;
    }
    typeInto(QStringLiteral("searchField"), QStringLiteral("zzz"));
    EXPECT_EQ(textOf(QStringLiteral("emptyTitle")), QStringLiteral("Aucun résultat"));
    EXPECT_EQ(textOf(QStringLiteral("emptyHint")), QStringLiteral("Essayez avec d'autres mots-clés"));
}

TEST_F(EditVenteScreen, CardsAddStepsAndShowStock)
{
    open(saleKey, 1200);
    ASSERT_TRUE(editor);
    EditVenteState &st = editor->state();
    auto *pain = find(QStringLiteral("productCard_%1").arg(keyB));
    ASSERT_TRUE(pain);
    // A product's stock is derived from its records and never below 0.
    EXPECT_EQ(pain->findChild<QLabel *>(QStringLiteral("productStock"))->text(), QStringLiteral("Stock: 0"));
    EXPECT_EQ(find(QStringLiteral("productCard_%1").arg(keyC))->findChild<QLabel *>(QStringLiteral("productStock"))->text(),
              QStringLiteral("Stock: 7"));
    // Adds a second line after the loaded one, hence index 1. Whole quantities are stored as
    // two-digit text, so the first click gives "01" and the next "02".
    click(pain->findChild<QPushButton *>(QStringLiteral("productAdd")));
    ASSERT_EQ(st.selected.size(), 2u);
    EXPECT_EQ(CartLine::text(st.selected[1], "qt"), QStringLiteral("01"));
    // The card is looked up again by name rather than through pain, so the test does not rely on
    // the old widget surviving the refresh that follows a click.
    click(find(QStringLiteral("productCard_%1").arg(keyB))->findChild<QPushButton *>(QStringLiteral("productAdd")));
    EXPECT_EQ(CartLine::text(st.selected[1], "qt"), QStringLiteral("02"));
    // The loaded half-unit line goes up by half units on the same line.
    click(find(QStringLiteral("productCard_%1").arg(keyD))->findChild<QPushButton *>(QStringLiteral("productAdd")));
    // pd was loaded with quantity 5 and goes to 5.5 in place; a size of 3 would mean that the
    // click had opened a duplicate line.
    EXPECT_EQ(st.selected.size(), 2u);
    EXPECT_EQ(CartLine::text(st.selected[0], "qt"), QStringLiteral("5.5"));
    EXPECT_TRUE(find(QStringLiteral("productCard_%1").arg(keyD))->findChild<QLabel *>(QStringLiteral("productQtChip")));
}

// Steps a half-unit line down to nothing: 1.5, 1, 0.5, and the click that would reach 0 removes
// the line instead of keeping it at zero.
TEST_F(EditVenteScreen, LineButtonsStepDownThenRemove)
{
    open(saleKey, 1200);
    ASSERT_TRUE(editor);
    EditVenteState &st = editor->state();
    st.selected[0]["qt"] = "1.5";
    // The second line gives the removal something to leave behind, which shows that the right line
    // went.
    st.addProductToCart(Boxes::getProducts().value().get(StoreKey(keyA)), keyA);
    settle();
    // Newest first: the card of index 1 is the first of the list.
    auto *card = find(QStringLiteral("lineCard_0"));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->findChild<QLabel *>(QStringLiteral("lineQtBadge"))->text(), QStringLiteral("Qt: 1.5"));
    const QStringList expected = {QStringLiteral("01"), QStringLiteral("0.5")};
    for (const QString &qt : expected) {
        click(find(QStringLiteral("lineCard_0"))->findChild<QPushButton *>(QStringLiteral("lineMinus")));
        EXPECT_EQ(CartLine::text(st.selected[0], "qt"), qt);
    }
    click(find(QStringLiteral("lineCard_0"))->findChild<QPushButton *>(QStringLiteral("lineMinus")));
    ASSERT_EQ(st.selected.size(), 1u);
    // After the removal the remaining line moves down from index 1 to 0, so an index kept from
    // before a removal may point to another line.
    EXPECT_EQ(CartLine::text(st.selected[0], "pid"), QStringLiteral("pa"));
    EXPECT_TRUE(find(QStringLiteral("cart_panel_editvente_1")));
}

// The two prices are parsed differently. The catalogue's "1500.0" is accepted and gives a minimum
// of 1500, while typed text must be a plain whole number.
TEST_F(EditVenteScreen, PriceDialogBoundedByTheCataloguePriceReadLeniently)
{
    open(saleKey, 1200);
    ASSERT_TRUE(editor);
    EditVenteState &st = editor->state();
    st.addProductToCart(Boxes::getProducts().value().get(StoreKey(keyA)), keyA);
    settle();
    const struct {
        const char *text;
        // "2.000" is refused as invalid rather than as too low, so the dot is read neither as a
        // thousands separator (2000 would pass) nor as a decimal point (2 would give the minimum
        // message).
        const char *message;
    } cases[] = {{"", "Veuillez saisir un prix"}, {"2.000", "Prix invalide"}, {"abc", "Prix invalide"},
                 {"1499", "Prix minimum 1500 XOF"}};
    for (const auto &c : cases) {
        editor->showEditProductDialog(1);
        settle();
        typeInto(QStringLiteral("priceField"), QString::fromUtf8(c.text));
        click(find(QStringLiteral("priceSave")));
        EXPECT_EQ(textOf(QStringLiteral("priceError")), QString::fromUtf8(c.message)) << c.text;
        // Closes the dialog after each refused price, so that the next case starts from a newly
        // opened one.
        click(find(QStringLiteral("priceCancel")));
    }
    editor->showEditProductDialog(1);
    settle();
    // The minimum is inclusive: 1499 was refused above, and 1500 closes the dialog and is written
    // to the line.
    typeInto(QStringLiteral("priceField"), QStringLiteral("1500"));
    click(find(QStringLiteral("priceSave")));
    EXPECT_FALSE(find(QStringLiteral("priceDialog")));
    EXPECT_EQ(CartLine::text(st.selected[1], "prix"), QStringLiteral("1500"));
}

// Follows a payment from the typed amount to the saved sale. A bad amount stops at the field, a
// valid one opens the sheet even when it is too small, and the shortfall is dealt with only after
// a payment mode is picked.
TEST_F(EditVenteScreen, ReceivedAmountCheckedBeforeTheSheetOpens)
{
    open(saleKey, 1200);
    ASSERT_TRUE(editor);
    for (const char *bad : {"999999999999", "12.5", "-5"}) {
        typeInto(QStringLiteral("recuField"), QString::fromUtf8(bad));
        click(find(QStringLiteral("reglerButton")));
        EXPECT_EQ(textOf(QStringLiteral("recuError")), QStringLiteral("Montant invalide")) << bad;
        EXPECT_FALSE(find(QStringLiteral("editPaymentSheet")));
    }
    typeInto(QStringLiteral("recuField"), QString());
    click(find(QStringLiteral("reglerButton")));
    EXPECT_EQ(textOf(QStringLiteral("recuError")), QStringLiteral("Veuillez saisir le montant reçu"));

    // 11800 - 11000 = 800 is missing. The same 800 has to appear in the badge, the sheet and the
    // complement dialog, and later in the saved mtc.
    typeInto(QStringLiteral("recuField"), QStringLiteral("11000"));
    EXPECT_EQ(textOf(QStringLiteral("changeBadge")), QStringLiteral("↓ Manquant: 800 XOF"));
    click(find(QStringLiteral("reglerButton")));
    ASSERT_TRUE(find(QStringLiteral("editPaymentSheet")));
    EXPECT_EQ(textOf(QStringLiteral("sheetTvaLabel")), QStringLiteral("TVA (18%):"));
    EXPECT_EQ(textOf(QStringLiteral("sheetTotal")), QStringLiteral("11.800 XOF"));
    EXPECT_EQ(textOf(QStringLiteral("sheetDifferenceLabel")), QStringLiteral("⚠ Doit:"));
    EXPECT_EQ(textOf(QStringLiteral("sheetDifference")), QStringLiteral("800 XOF"));
    settle();
    grabToPng(window.get(), QStringLiteral("edit_vente_sheet"));
    // Crédit stays off once a payment was started.
    EXPECT_FALSE(find(QStringLiteral("creditButton"))->isEnabled());

    // Cash falls short: the complement dialog offers the other modes.
    click(find(QStringLiteral("editModeCash")));
    settle();
    ASSERT_TRUE(find(QStringLiteral("complementDialog")));
    EXPECT_EQ(textOf(QStringLiteral("complementRemaining")), QStringLiteral("800 XOF"));
    EXPECT_TRUE(find(QStringLiteral("complementModeCash")));  // first mode "cash" matches no key
    grabToPng(window.get(), QStringLiteral("edit_vente_complement"));
    click(find(QStringLiteral("complementClose")));
    settle();
    // Closing the dialog gives up the chosen mode, which lets the second pass pick another. The
    // amount typed in the field is kept, so it is not entered again.
    EXPECT_FALSE(editor->state().isModeChosen());

    // Again, written off as "Réduction".
    click(find(QStringLiteral("reglerButton")));
    click(find(QStringLiteral("editModeWave")));
    settle();
    // Wave paid the first part, so it is not offered again for the rest.
    EXPECT_FALSE(find(QStringLiteral("complementModeWave")));
    click(find(QStringLiteral("complementReduction")));
    // Waits up to 5000 ms for the record to change, because the save is not finished when the
    // click returns. Reading the sale at once could still give the old values.
    WAIT_FOR(sale(saleKey)->cpar == QStringLiteral("Réduction"), 5000);
    const auto v = sale(saleKey);
    EXPECT_EQ(v->mode, QStringLiteral("Wave"));
    EXPECT_EQ(v->mtc, QStringLiteral("800"));
    EXPECT_EQ(v->recu, QStringLiteral("11000"));
    // The write-off lowers the sale's total to what was received: 11800 - 800 = 11000. The 800
    // given up stays readable in mtc.
    EXPECT_EQ(v->montant, QStringLiteral("11000"));
}

TEST_F(EditVenteScreen, NarrowCartAddsThroughTheDialog)
{
    open(saleKey, 700);
    ASSERT_TRUE(editor);
    editor->state().decrement(0);
    // With the call above this makes ten steps of 0.5, exactly what it takes to bring the loaded
    // quantity of 5 to 0 and remove the line.
    for (int i = 0; i < 9; ++i)
        editor->state().decrement(0);
    settle();
    ASSERT_TRUE(editor->state().selected.empty());
    EXPECT_EQ(textOf(QStringLiteral("cartCountLabel")), QStringLiteral("Vide"));
    EXPECT_FALSE(find(QStringLiteral("cartSubtotalChip")));
    EXPECT_FALSE(find(QStringLiteral("reglerButton")));
    click(find(QStringLiteral("addArticlesButton")));
    ASSERT_TRUE(find(QStringLiteral("addProductsDialog")));
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("addValidate"))->isEnabled());
    // A click on a row toggles it. pa is chosen, dropped by its second click and chosen again by
    // its third, so it ends up last and the order becomes pb, pc, pa, with three products
    // selected.
    for (quint32 key : {keyA, keyB, keyC, keyA, keyA})
        click(find(QStringLiteral("addRow_%1").arg(key)));
    EXPECT_EQ(textOf(QStringLiteral("addSelectedCount")), QStringLiteral("3 produit(s) sélectionné(s)"));
    grabToPng(window.get(), QStringLiteral("edit_vente_add_dialog"));
    click(find(QStringLiteral("addValidate")));
    const Json &lines = editor->state().selected;
    ASSERT_EQ(lines.size(), 3u);
    // Lines follow the order of selection, not that of the catalogue.
    EXPECT_EQ(CartLine::keyText(lines[0]), QString::number(keyB));
    EXPECT_EQ(CartLine::keyText(lines[1]), QString::number(keyC));
    EXPECT_EQ(CartLine::keyText(lines[2]), QString::number(keyA));
    EXPECT_EQ(textOf(QStringLiteral("cartCountLabel")), QStringLiteral("3 produits"));
    ASSERT_TRUE(SnackBar::current(editor));
    EXPECT_EQ(SnackBar::current(editor)->text(), QStringLiteral("3 produit(s) ajouté(s) au panier"));
    // Only the product not yet in the cart is offered now.
    click(find(QStringLiteral("addProductsButton")));
    EXPECT_TRUE(find(QStringLiteral("addRow_%1").arg(keyD)));
    EXPECT_FALSE(find(QStringLiteral("addRow_%1").arg(keyA)));
    click(find(QStringLiteral("addCancel")));
    grabToPng(window.get(), QStringLiteral("edit_vente_mobile_lines"));
}

TEST_F(EditVenteScreen, ScanAddsByBarcodeOrSaysWhy)
{
    QString answer;
    // Replaces the scanner with a function that answers at once. It captures answer by reference,
    // so each case only has to change the variable, and the result can be checked right after the
    // click.
    VenteHooks::setScanBarcode([&answer](QWidget *, std::function<void(const QString &)> done) { done(answer); });
    open(saleKey, 1200);
    ASSERT_TRUE(editor);
    const struct {
        const char *code;
        const char *snack;
        // Total number of lines after the case, counting the loaded one. The cases share one
        // editor, so an unwanted addition would also upset the cases after it.
        size_t lines;
    } cases[] = {{"", "Erreur lors du scan du code-barres", 1},
                 {"123", "", 1},
                 {"1234", "Produit non trouvé pour le code: 1234", 1},
                 {"5449000000996", "", 2}};
    for (const auto &c : cases) {
        // Removes the previous case's message, which could otherwise be taken for the answer to
        // this scan.
        if (SnackBar *bar = SnackBar::current(editor))
            bar->dismiss();
        settle();
        answer = QString::fromUtf8(c.code);
        click(find(QStringLiteral("scanButton")));
        SnackBar *bar = SnackBar::current(editor);
        // A bar can still be the current one after it was dismissed, so both a missing and a
        // dismissed bar count as no message.
        EXPECT_EQ(bar && !bar->isDismissed() ? bar->text() : QString(), QString::fromUtf8(c.snack)) << c.code;
        EXPECT_EQ(editor->state().selected.size(), c.lines) << c.code;
    }
}

// A recorded sale keeps the VAT it was recorded with: the shop switching
// VAT on afterwards adds none to it.
TEST_F(EditVenteScreen, SettingsChangeLeavesARecordedSaleItsOwnVat)
{
    auto v = sale(saleKey);
    // Makes the total equal to the subtotal, so the difference is 0 and the sale counts as
    // recorded without VAT. This has to be stored before open() loads the sale.
    v->montant = QStringLiteral("10000");
    ASSERT_TRUE(Boxes::getVentes().value().put(StoreKey(saleKey), v).ok());
    open(saleKey, 1200);
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->state().vat.enabled);
    prefs().setBool(QStringLiteral("tva_enabled_12"), true);
    // Going from 1200 to 800 crosses the layout limit, so this checks that rebuilding the screen
    // does not pick up the new setting. The bump below checks the same for the change
    // notification.
    resizeWindow(800);
    EXPECT_FALSE(editor->state().vat.enabled);
    Commons::settingsChangeNotifier().bump();
    settle();
    EXPECT_FALSE(editor->state().vat.enabled);
    EXPECT_EQ(textOf(QStringLiteral("totalValue")), QStringLiteral("10.000 XOF"));
}

// Opacity runs from 0.3 to 1.0 and scale from 0.8 to 1.0, both lowest at the start of the cycle
// and highest halfway. The look is computed from the phase and the dot's index alone, so no editor
// is opened.
TEST_F(EditVenteScreen, SavingOverlayDotsCycle)
{
    const EditVente::DotLook first = EditVente::dotLook(0.0, 0);
    EXPECT_DOUBLE_EQ(first.opacity, 0.3);
    EXPECT_DOUBLE_EQ(first.scale, 0.8);
    const EditVente::DotLook peak = EditVente::dotLook(0.5, 0);
    EXPECT_DOUBLE_EQ(peak.opacity, 1.0);
    EXPECT_DOUBLE_EQ(peak.scale, 1.0);
    // The third dot runs 0.4 of a cycle ahead.
    EXPECT_DOUBLE_EQ(EditVente::dotLook(0.1, 2).opacity, EditVente::dotLook(0.5, 0).opacity);
}

// A shop's whole catalogue in the add-products dialog: rows are made as
// they scroll into view, and a row made again keeps its choice.
TEST_F(EditVenteScreen, AddDialogMakesOnlyTheRowsInViewAndKeepsTheChoiceAcrossScrolling)
{
    for (int i = 0; i < 300; ++i)
        addProduct(QStringLiteral("bulk%1").arg(i), QStringLiteral("Article %1").arg(i), QStringLiteral("100"));
    open(saleKey, 1400);
    ASSERT_TRUE(editor);
    editor->showAddProductsDialog();
    auto *rows = window->findChild<VirtualCardGrid *>(QStringLiteral("addRows"));
    ASSERT_NE(rows, nullptr);
    QApplication::processEvents();
    // 300 bulk products and the 4 from the setup make 304, less pd, which is already in the cart.
    EXPECT_GT(rows->count(), 300);
    int made = 0;
    for (QWidget *w : window->findChildren<QWidget *>())
        if (w->objectName().startsWith(QStringLiteral("addRow_")))
            ++made;
    EXPECT_GT(made, 0);
    EXPECT_LT(made, 60);

    // Keeps the name and not the pointer, because scrolling away destroys the widget and a new one
    // with the same name takes its place.
    const QString first = rows->visibleCards().value(0)->objectName();
    click(rows->visibleCards().value(0));
    EXPECT_EQ(textOf(QStringLiteral("addSelectedCount")), QStringLiteral("1 produit(s) sélectionné(s)"));
    rows->scrollToItem(rows->count() - 1);
    // Widgets released with deleteLater() are not gone until their deferred delete event is
    // handled; sending it here makes the lookup below reliable.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(find(first));
    rows->scrollToItem(0);
    ASSERT_TRUE(find(first));
    // The mark is on a newly made row, so the choice must be kept outside the row widgets.
    EXPECT_EQ(find(first)->findChild<QLabel *>(QStringLiteral("addMark"))->text(), QStringLiteral("✓"));
    click(find(QStringLiteral("addValidate")));
    // The loaded line plus the one chosen row: scrolling neither lost the choice nor doubled it.
    EXPECT_EQ(editor->state().selected.size(), 2u);
}
