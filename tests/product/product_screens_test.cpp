/*
 * Drives the product forms, the management list and their sheets as a user would, with clicks and
 * typed keys, then checks the boxes, the preferences and the queue of changes waiting for the
 * server. Most tests push a page on the fixture's window, wait for animations to settle, act on
 * widgets found by object name and read the result back. Scanner, photo picker and file picker are
 * replaced by scripted ones that are shared by the whole process, so they have to be cleared after
 * use. Preferences that shape a form are set before the form is built, except where a test checks
 * that an open screen follows a change.
 */
#include "core/dates/clock.h"
#include "product/product_fixture.h"

#include "common/change_notifiers.h"
#include "crm/achat/achat_state.h"
#include "crm/look_check.h"
#include "models/business_id.h"
#include "platform/settings.h"
#include "product/forms/edit_produit.h"
#include "product/forms/my_bottom_sheet.h"
#include "product/forms/product_barcodes.h"
#include "product/forms/product_form_fields.h"
#include "product/import/product_excel_import.h"
#include "product/management/product_management_page.h"
#include "services/sale/cart_line.h"
#include "services/sale/sale_writer.h"
#include "services/stock/stock_service.h"
#include "support/keyboard_walk.h"
#include "support/qt_print.h"
#include "support/scripted_picker.h"
#include "ui/modal_layer.h"
#include "ui/page_route.h"
#include "ui/snack_bar.h"
#include "vente/vente_hooks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <functional>

namespace {

// Helpers shared by the tests below: push() puts a page on the window, find() and click() work on
// its widgets, and openedLayer() and layerClosed() wait for a sheet or dialog to come and go.
class ProductScreensTest : public ProductFixture
{
protected:
    // A missing widget is a non-fatal failure and null is returned. click() copes with null, but a
    // caller that uses the pointer directly will crash right after the failure message.
    template <class T = QWidget>
    T *find(QWidget *root, const QString &name)
    {
        T *w = root->findChild<T *>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    // ASSERT_NE returns from the function it stands in, which is why this one returns void. A null
    // widget ends the click, not the test.
    static void click(QWidget *w)
    {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton);
    }
    // isHidden() tells whether the section itself was hidden, whatever its parents do, so a
    // section scrolled out of view still counts as shown. A section that does not exist reads the
    // same as a hidden one.
    static bool shown(QWidget *root, const QString &section)
    {
        QWidget *w = root->findChild<QWidget *>(QStringLiteral("section_") + section);
        return w && !w->isHidden();
    }
    // Waits for the page transition to end, so that later clicks and screenshots meet widgets at
    // their final place. The page comes back with its own type, which lets a test build and push
    // it in one line.
    template <class T>
    T *push(T *page)
    {
        showNavigator();
        window->push(page);
        TestWait::settleAnimations(window.get());
        return page;
    }
    // The sheet or dialog opened over the window, come to rest (nothing,
    // and a failure, when none opens).
    ModalLayer *openedLayer()
    {
        // A layer on its way out does not count, otherwise a sheet that is just closing could be
        // taken for the one about to open.
        const auto open = [this] { return window->topLayer() && !window->topLayer()->isClosing(); };
        EXPECT_TRUE(TestWait::until(open, 5000)) << "no sheet opened";
        TestWait::settleAnimations(window.get());
        return window->topLayer();
    }
    // Once the sheet over the window has gone.
    void layerClosed()
    {
        // A layer that has begun to close is enough to end the wait; settling the animations
        // afterwards lets it finish before the next click.
        const auto closed = [this] { return !window->topLayer() || window->topLayer()->isClosing(); };
        EXPECT_TRUE(TestWait::until(closed, 5000)) << "the sheet stays open";
        TestWait::settleAnimations(window.get());
    }
    void TearDown() override
    {
        // The hook and the picker outlive a test, and what they hold refers to local variables of
        // the test body, which are gone by now. Left in place, they would be reached by the next
        // test.
        VenteHooks::setScanBarcode({});
        ImagePicker::setInstance(nullptr);
        ProductFixture::TearDown();
    }
};

// On the settings page a field with nothing stored shows as on, except the half-unit one, and
// required fields have a locked switch.
TEST_F(ProductScreensTest, SwitchesPageDefaultsStoresAndRefuses)
{
    auto *page = push(new ProductFormFieldsPage);
    for (const auto &field : ProductFormFields::fields()) {
        auto *toggle = find<QCheckBox>(page, QStringLiteral("fieldSwitch_") + field.key);
        EXPECT_EQ(toggle->isChecked(), field.key != QLatin1String("vendParDemiUnite")) << field.key.toStdString();
        EXPECT_EQ(toggle->isEnabled(), !field.required) << field.key.toStdString();
    }
    // Adding or removing a form field changes this count and has to be followed here.
    EXPECT_EQ(ProductFormFields::fields().size(), 23);
    grabToPng(page, QStringLiteral("product_form_fields_page"));

    // The notifier is a running counter shared with other code, so the test compares with its
    // starting value. The two clicks below must raise it by exactly 2.
    const qint64 before = Commons::settingsChangeNotifier().value();
    click(find(page, QStringLiteral("fieldSwitch_reference")));
    // One click writes two keys, one ending in the shop's id and one without it. The forms read
    // the first; the second serves as the page's fallback.
    EXPECT_EQ(prefs().getBool(QStringLiteral("product_form_field_reference_enabled_12")), false);
    EXPECT_EQ(prefs().getBool(QStringLiteral("product_form_field_reference_enabled")), false);
    ASSERT_NE(SnackBar::current(page), nullptr);
    EXPECT_EQ(SnackBar::current(page)->text(), QStringLiteral("✓ Champ Référence désactivé avec succès !"));
    click(find(page, QStringLiteral("fieldSwitch_reference")));
    EXPECT_EQ(prefs().getBool(QStringLiteral("product_form_field_reference_enabled_12")), true);
    EXPECT_EQ(Commons::settingsChangeNotifier().value(), before + 2);
    EXPECT_TRUE(ProductFormFields::loadFormSettings().value(QStringLiteral("reference")));

    // Called directly because the switch of a required field is disabled and a click could not
    // reach this refusal.
    page->updateFieldState(QStringLiteral("nom"), false);
    EXPECT_EQ(SnackBar::current(page)->text(), QStringLiteral("Ce champ est obligatoire et ne peut pas être désactivé"));

    // Without a shop id there is no key to store under: the change is refused with a message and
    // the field stays on.
    prefs().remove(QStringLiteral("shopid"));
    auto *other = push(new ProductFormFieldsPage);
    other->updateFieldState(QStringLiteral("marque"), false);
    EXPECT_EQ(SnackBar::current(other)->text(), QStringLiteral("Impossible de mettre à jour: shopid manquant"));
    EXPECT_TRUE(other->fieldEnabled(QStringLiteral("marque")));
}

// The forms have other defaults than the settings page. With nothing stored they show the required
// fields and the expiry date, where the page shows nearly everything switched on.
TEST_F(ProductScreensTest, FormsShowOnlyTheAlwaysOnFieldsAndExpiryByDefault)
{
    const auto map = ProductFormFields::loadFormSettings();
    for (const auto &field : ProductFormFields::fields()) {
        const bool expected = field.required || field.key == QLatin1String("expiration");
        EXPECT_EQ(ProductFormFields::isFieldEnabled(map, field.key), expected) << field.key.toStdString();
    }
    // A value stored without shop id is the page's fallback only.
    prefs().setBool(QStringLiteral("product_form_field_marque_enabled"), true);
    EXPECT_FALSE(ProductFormFields::isFieldEnabled(ProductFormFields::loadFormSettings(), QStringLiteral("marque")));
    // An empty map gives the same defaults: a missing key means off, except for the expiry date.
    EXPECT_FALSE(ProductFormFields::isFieldEnabled({}, QStringLiteral("marque")));
    EXPECT_TRUE(ProductFormFields::isFieldEnabled({}, QStringLiteral("expiration")));
}

// A shop of type 3 sells services: the sheet opens on "Service", offers two type cards instead of
// three and hides the fields that describe goods.
TEST_F(ProductScreensTest, AddSheetForAServiceShopAndItsChecks)
{
    prefs().setString(QStringLiteral("typebise"), QStringLiteral("3"));
    auto *sheet = push(new MyBottomSheet);
    // The sheet reads its settings after it is built, so its sections can be judged only once they
    // are loaded.
    ASSERT_TRUE(TestWait::until([&] { return sheet->settingsLoaded(); }, 2000));
    EXPECT_EQ(sheet->tpd(), QStringLiteral("Service"));
    EXPECT_EQ(sheet->sheetTitle(), QStringLiteral("Nouveau service"));
    EXPECT_EQ(sheet->findChildren<QPushButton *>(QRegularExpression(QStringLiteral("^typeCard_"))).size(), 2);
    EXPECT_FALSE(shown(sheet, QStringLiteral("upcean")));
    EXPECT_FALSE(shown(sheet, QStringLiteral("prixAchat")));
    EXPECT_FALSE(shown(sheet, QStringLiteral("unite")));
    // The expiry date is on by default for goods, yet the service type overrides that and hides
    // it.
    EXPECT_FALSE(shown(sheet, QStringLiteral("expiration")));
    EXPECT_EQ(AppTheme::businessTypeCode(), QStringLiteral("3"));
    click(find(sheet, QStringLiteral("addButton")));
    EXPECT_EQ(find<QLabel>(sheet, QStringLiteral("nameError"))->text(), QStringLiteral("Veuillez saisir le nom du produit"));
    // A refused form must not stay busy, or the second attempt below could not be made.
    EXPECT_FALSE(sheet->isBusy());
    QTest::keyClicks(find(sheet, QStringLiteral("nameField")), QStringLiteral("Coupe"));
    // The name is now filled in, so the check gets as far as the price. A decimal comma is not
    // accepted there.
    QTest::keyClicks(find(sheet, QStringLiteral("prixField")), QStringLiteral("12,5"));
    click(find(sheet, QStringLiteral("addButton")));
    EXPECT_EQ(find<QLabel>(sheet, QStringLiteral("prixError"))->text(), QStringLiteral("Le prix doit être un nombre valide"));
    // Both attempts were refused before anything was written.
    EXPECT_EQ(Boxes::getProducts().value().length(), 0);
    // Zero is a valid price and spaces are ignored, even between digits. A sign, an exponent, a
    // comma, letters or an empty text are refused.
    for (const auto &[text, ok] : {std::pair{"0", true}, {" 1 500 ", true}, {"-5", false}, {" 1e3 ", false}, {"12,5", false}, {"abc", false}, {"", false}})
        EXPECT_EQ(MyBottomSheet::isValidPrice(QString::fromLatin1(text)), ok) << text;
}

// Offline, adding writes the product to its box and leaves one change in the queue. Fields that
// are switched off are sent as null, not as empty texts.
TEST_F(ProductScreensTest, AddSheetCreatesAProductOfflineAndCloses)
{
    offline();
    // Stored before the sheet is built, so that the reference section is there when the settings
    // have loaded.
    prefs().setBool(QStringLiteral("product_form_field_reference_enabled_12"), true);
    auto *sheet = push(new MyBottomSheet(QStringLiteral("6001234")));
    ASSERT_TRUE(TestWait::until([&] { return sheet->settingsLoaded(); }, 2000));
    EXPECT_EQ(sheet->findChildren<QPushButton *>(QRegularExpression(QStringLiteral("^typeCard_"))).size(), 3);
    EXPECT_TRUE(shown(sheet, QStringLiteral("reference")));
    EXPECT_FALSE(shown(sheet, QStringLiteral("marque")));
    EXPECT_EQ(find<QLineEdit>(sheet, QStringLiteral("barcodeField"))->text(), QStringLiteral("6001234"));
    EXPECT_EQ(find<QLineEdit>(sheet, QStringLiteral("quantField"))->text(), QStringLiteral("0"));
    QTest::keyClicks(find(sheet, QStringLiteral("nameField")), QStringLiteral("Savon"));
    QTest::keyClicks(find(sheet, QStringLiteral("prixField")), QStringLiteral("500"));
    QTest::keyClicks(find(sheet, QStringLiteral("referenceField")), QStringLiteral("R-9"));
    // Sets the date without going through the calendar dialog. The button shows it day first,
    // while the product stores it year first as 2026-03-05.
    sheet->setExpiryDate(QDate(2026, 3, 5));
    EXPECT_EQ(find<QPushButton>(sheet, QStringLiteral("expiryBox"))->text().right(10), QStringLiteral("05/03/2026"));
    grabToPng(window.get(), QStringLiteral("product_add_sheet"));
    QVariant result;
    // Connected before the click so that the pop cannot be missed. The result stays an invalid
    // QVariant until the route closes, which is what the wait below looks for.
    QObject::connect(window->currentRoute(), &PageRoute::popped, [&](const QVariant &r) { result = r; });
    click(find(sheet, QStringLiteral("addButton")));
    ASSERT_TRUE(TestWait::until([&] { return result.isValid(); }, 5000));
    EXPECT_TRUE(result.toBool());
    ASSERT_EQ(Boxes::getProducts().value().length(), 1);
    const auto product = Boxes::getProducts().value().values()[0];
    EXPECT_EQ(product->upcean, QStringLiteral("6001234"));
    EXPECT_EQ(product->reference, QStringLiteral("R-9"));
    EXPECT_EQ(product->expiration, QStringLiteral("2026-03-05"));
    // The brand field is off for this shop, so it has no value at all, and the queued change
    // carries null for it.
    EXPECT_FALSE(product->marque.has_value());
    ASSERT_EQ(queued().size(), 1);
    EXPECT_EQ(queued()[0]->dataJson()[0]["reference"], "R-9");
    EXPECT_TRUE(queued()[0]->dataJson()[0]["marque"].is_null());
}

// A product sold by weight, made on the add sheet as a new user would
// (the shop has not switched the half-unit field on), takes the half units
// its kind allows: the counter accepts 1.5, and the sale line, the stock
// and the receipt carry 1.5.
TEST_F(ProductScreensTest, AProductSoldByWeightTakesHalfUnitsFromTheCounterToTheReceipt)
{
    offline();
    auto *sheet = push(new MyBottomSheet);
    ASSERT_TRUE(TestWait::until([&] { return sheet->settingsLoaded(); }, 2000));
    // The half-unit switch is hidden until a unit that allows half units is chosen.
    EXPECT_FALSE(shown(sheet, QStringLiteral("vendParDemiUnite")));
    QTest::keyClicks(find(sheet, QStringLiteral("nameField")), QStringLiteral("Sucre en poudre"));
    QTest::keyClicks(find(sheet, QStringLiteral("prixField")), QStringLiteral("800"));
    auto *quant = find<QLineEdit>(sheet, QStringLiteral("quantField"));
    // The field starts at "0"; without clearing it the typed digits would be added to that zero.
    quant->clear();
    QTest::keyClicks(quant, QStringLiteral("12"));
    auto *unit = find<QComboBox>(sheet, QStringLiteral("uniteCombo"));
    const int kg = unit->findData(QStringLiteral("kg"));
    ASSERT_GE(kg, 0);
    unit->setCurrentIndex(kg);
    // QComboBox emits activated only when the user picks an item, not on setCurrentIndex(), so the
    // test emits it to run the sheet's reaction to the choice.
    emit unit->activated(kg);
    // Choosing kg both reveals the switch and turns it on, although the shop has not enabled the
    // field.
    EXPECT_TRUE(shown(sheet, QStringLiteral("vendParDemiUnite")));
    EXPECT_TRUE(find<QCheckBox>(sheet, QStringLiteral("halfUnitSwitch"))->isChecked());
    QVariant result;
    QObject::connect(window->currentRoute(), &PageRoute::popped, [&](const QVariant &r) { result = r; });
    click(find(sheet, QStringLiteral("addButton")));
    ASSERT_TRUE(TestWait::until([&] { return result.isValid(); }, 5000));
    ASSERT_EQ(Boxes::getProducts().value().length(), 1);
    const auto product = Boxes::getProducts().value().values()[0];
    EXPECT_EQ(product->unite, QStringLiteral("kg"));
    EXPECT_TRUE(product->vendParDemiUnite);

    // The step of 0.5 and the quantity check both follow the product's own flag, so the counter
    // accepts 1.5 without further settings.
    EXPECT_DOUBLE_EQ(CartLine::stepOf(product.get()), 0.5);
    double typed = 0;
    EXPECT_EQ(CartLine::validateQuantity(QStringLiteral("1.5"), product->vendParDemiUnite, &typed), QString());
    EXPECT_DOUBLE_EQ(typed, 1.5);
    SaleInput in;
    in.venteId = BusinessId::next();
    in.venteDate = Clock::now();
    in.type = QStringLiteral("1");
    in.mode = QStringLiteral("Cash");
    // The amount received covers the line exactly: 1.5 x 800 = 1200, the total expected on the
    // sale below.
    in.recu = QStringLiteral("1200");
    // The cart line is given as JSON with its quantity as text, "1.5", and that text must reach
    // the stored item unrounded.
    in.lines = CartLine::readAll(Json::array({{{"key", product->key()->integer()},
                                               {"pid", JsonText::toStd(*product->pid)},
                                               {"nom", "Sucre en poudre"},
                                               {"prix", "800"},
                                               {"image", ""},
                                               {"qt", "1.5"}}}));
    QString error;
    const auto sale = SaleWriter::recordLocally(in, false, &error);
    ASSERT_TRUE(sale) << error.toStdString();
    EXPECT_EQ(sale->vente->montant, QStringLiteral("1200"));
    const auto items = Boxes::getItems().value().values();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0]->quant, QStringLiteral("1.5"));
    // Drops the stock figures the service may still hold from before the sale, so the next call
    // counts the new item: 12 - 1.5 = 10.5.
    StockService::instance().invalidateAll();
    EXPECT_DOUBLE_EQ(StockService::instance().getCurrentStock(*product->pid), 10.5);
    // The receipt's own formatting must keep the fraction as well.
    EXPECT_EQ(AchatState::formatQuantity(*items[0]->quant), QStringLiteral("1.5"));
}

TEST_F(ProductScreensTest, BarcodesOfTheForms)
{
    // The first 12 digits of the stamp plus a check digit. For 171800000000 the weighted sum is 1
    // + 1 + 3 x (7 + 8) = 47, so 3 brings it to 50.
    EXPECT_EQ(ProductBarcodes::generateEan13(1718000000000), QStringLiteral("1718000000003"));
    // The thirteenth digit of the stamp is dropped: stamps ending in 001 and 009 share a code, and
    // the one ending in 011 gets another.
    EXPECT_EQ(ProductBarcodes::generateEan13(1718000000001), ProductBarcodes::generateEan13(1718000000009));
    EXPECT_NE(ProductBarcodes::generateEan13(1718000000001), ProductBarcodes::generateEan13(1718000000011));
    // Stamps shorter than 13 digits, such as 0 and 42, must still give a full and valid code.
    for (qint64 t : {qint64(0), qint64(42), qint64(1718000000000), qint64(9999999999999)})
        EXPECT_TRUE(ProductBarcodes::isValidEan13(ProductBarcodes::generateEan13(t))) << t;

    auto *sheet = push(new MyBottomSheet);
    // The answers of three scans in turn: nothing read, the scanner's error text, then a code. The
    // first two must leave the field empty, so an error text never ends up as a barcode.
    QStringList answers = {QString(), QStringLiteral("Une erreur c'est produite"), QStringLiteral("3017620422003")};
    VenteHooks::setScanBarcode([&](QWidget *, std::function<void(const QString &)> done) { done(answers.takeFirst()); });
    for (int i = 0; i < 3; ++i) {
        click(find(sheet, QStringLiteral("barcodeActionsButton")));
        ModalLayer *layer = openedLayer();
        ASSERT_NE(layer, nullptr);
        click(find(layer, QStringLiteral("scanBarcodeTile")));
        // The sheet must be gone before the next round, or it would still lie over the button to
        // click.
        layerClosed();
        EXPECT_EQ(find<QLineEdit>(sheet, QStringLiteral("barcodeField"))->text(), i < 2 ? QString() : QStringLiteral("3017620422003"));
    }
    click(find(sheet, QStringLiteral("barcodeActionsButton")));
    click(find(openedLayer(), QStringLiteral("generateBarcodeTile")));
    // The preview replaces the sheet of actions, and both are top layers in turn. Waiting for the
    // label that belongs to the preview keeps the test from taking the first sheet for the second.
    QTRY_VERIFY(window->topLayer() && window->topLayer()->findChild<QLabel *>(QStringLiteral("generatedCode")));
    ModalLayer *preview = openedLayer();
    ASSERT_NE(preview, nullptr);
    // The code depends on the moment, so the test reads the one displayed and expects that same
    // one in the field.
    const QString code = find<QLabel>(preview, QStringLiteral("generatedCode"))->text();
    EXPECT_TRUE(ProductBarcodes::isValidEan13(code));
    grabToPng(window.get(), QStringLiteral("product_barcode_preview"));
    click(find(preview, QStringLiteral("useCodeButton")));
    QTRY_COMPARE(find<QLineEdit>(sheet, QStringLiteral("barcodeField"))->text(), code);
    EXPECT_EQ(SnackBar::current(sheet)->text(), QStringLiteral("✓ Code appliqué : ") + code);
}

// The product id of the add sheet, the edit screen's change id and a
// generated barcode come from the one generator, which may run ahead of the
// clock: an id taken from the clock would meet one already given.
TEST_F(ProductScreensTest, FormIdsComeFromTheOneGenerator)
{
    auto product = addProduct(QStringLiteral("p1"), QStringLiteral("Riz"), QStringLiteral("600123"), QStringLiteral("1500"));
    qint64 last = 0;
    // Taking many ids in a row can push the generator ahead of the clock, which is the situation
    // where an id taken from the time would repeat an earlier one.
    for (int i = 0; i < 500; ++i)
        last = BusinessId::next();
    // The code keeps 12 of the 13 digits of the milliseconds, hence the division by 10. It may
    // equal the last id's value there, so the comparison allows equality.
    EXPECT_GE(ProductBarcodes::generateEan13().left(12).toLongLong(), BusinessId::millisOf(last) / 10);
    // Neither form is pushed or shown: their ids are already set once they are built.
    MyBottomSheet sheet;
    EditProduit edit(product);
    EXPECT_GT(sheet.creationStamp(), last);
    EXPECT_GT(edit.changeId(), last);
    EXPECT_NE(sheet.creationStamp(), edit.changeId());
}

// The expiry is read day first with slashes or dashes, or year first with or without a time.
// 32/01/2025 rolls over to 1 February, while a text with too few parts gives no date.
TEST_F(ProductScreensTest, ExpiryTextsOfTheEditScreen)
{
    const QList<std::pair<QString, std::optional<QDate>>> cases = {
        {QStringLiteral("31/12/2025"), QDate(2025, 12, 31)},
        {QStringLiteral("31-12-2025"), QDate(2025, 12, 31)},
        {QStringLiteral("2025-12-31"), QDate(2025, 12, 31)},
        {QStringLiteral("2025-12-31T10:00:00.000Z"), QDate(2025, 12, 31)},
        {QStringLiteral("32/01/2025"), QDate(2025, 2, 1)},
        {QStringLiteral("demain"), std::nullopt},
        {QStringLiteral("1/2"), std::nullopt},
    };
    for (const auto &[text, date] : cases)
        EXPECT_EQ(EditProduit::parseExpiry(text), date) << text.toStdString();
    // Spaces, dashes, dots and slashes are allowed between the digits of a barcode. Letters and an
    // empty text are not.
    for (const auto &[text, ok] : {std::pair{"600 12-3.4/5", true}, {"60A1", false}, {"", false}})
        EXPECT_EQ(EditProduit::isValidBarcode(QString::fromLatin1(text)), ok) << text;
}

// Follows one edit from opening to the queue: sections react to a changed setting, each failed
// check keeps the screen open, and the final save updates the product and queues a single change.
TEST_F(ProductScreensTest, EditScreenFollowsTheSwitchesAndSavesOffline)
{
    offline();
    auto product = addProduct(QStringLiteral("p1"), QStringLiteral("Riz"), QStringLiteral("600123"), QStringLiteral("1500"));
    product->quant = QStringLiteral("7");
    product->marque = QStringLiteral("Ancienne");
    product->expiration = QStringLiteral("25/12/2030");
    auto *screen = push(new EditProduit(product));
    EXPECT_EQ(screen->selectedExpiry(), QDate(2030, 12, 25));
    EXPECT_EQ(find<QPushButton>(screen, QStringLiteral("expiryBox"))->text(), QStringLiteral("25/12/2030"));
    EXPECT_FALSE(shown(screen, QStringLiteral("marque")));
    prefs().setBool(QStringLiteral("product_form_field_marque_enabled_12"), true);
    // The new preference alone does not reach the open screen; the notifier tells it to look
    // again.
    Commons::settingsChangeNotifier().bump();
    EXPECT_TRUE(shown(screen, QStringLiteral("marque")));
    // The brand was loaded into its field while the section was hidden, so switching the section
    // on shows the existing value.
    EXPECT_EQ(find<QLineEdit>(screen, QStringLiteral("marqueField"))->text(), QStringLiteral("Ancienne"));
    grabToPng(window.get(), QStringLiteral("product_edit_screen"));

    find<QLineEdit>(screen, QStringLiteral("upceanField"))->clear();
    click(find(screen, QStringLiteral("updateButton")));
    EXPECT_TRUE(find<QLabel>(screen, QStringLiteral("upceanError"))->isVisible());
    EXPECT_FALSE(screen->isBusy());
    // The created barcode is the screen's change id written as digits, and its picture is saved as
    // a file under the data folder.
    screen->createBarcode();
    EXPECT_EQ(find<QLineEdit>(screen, QStringLiteral("upceanField"))->text(), QString::number(screen->changeId()));
    EXPECT_TRUE(screen->lastBarcodePng().startsWith(Settings::instance().dataDir()));
    EXPECT_TRUE(QFile::exists(screen->lastBarcodePng()));

    find<QLineEdit>(screen, QStringLiteral("nomField"))->setText(QStringLiteral("Riz brisé"));
    // The barcode and the name are valid now, so the save stops at the purchase price, which this
    // product does not have yet.
    click(find(screen, QStringLiteral("updateButton")));
    EXPECT_EQ(find<QLabel>(screen, QStringLiteral("prixAchatError"))->text(), QStringLiteral("Prix d'achat requis"));
    find<QLineEdit>(screen, QStringLiteral("prixAchatField"))->setText(QStringLiteral("1100"));
    // Read before saving, because the screen closes on success and should not be used after that.
    const QString changeId = QString::number(screen->changeId());
    QVariant result;
    QObject::connect(window->currentRoute(), &PageRoute::popped, [&](const QVariant &r) { result = r; });
    click(find(screen, QStringLiteral("updateButton")));
    ASSERT_TRUE(TestWait::until([&] { return result.isValid(); }, 5000));
    EXPECT_EQ(product->nom, QStringLiteral("Riz brisé"));
    // The quantity was not edited and must survive the save.
    EXPECT_EQ(product->quant, QStringLiteral("7"));
    // The date came in as 25/12/2030 and is stored year first, even though the user did not touch
    // it.
    EXPECT_EQ(product->expiration, QStringLiteral("2030-12-25"));
    // The change is in the box as well, not just in the object the screen was given.
    EXPECT_EQ(Boxes::getProducts().value().get(*product->key())->nom, QStringLiteral("Riz brisé"));
    ASSERT_EQ(queued().size(), 1);
    // The queued change carries the id the screen took when it was built, which ties the two
    // together.
    EXPECT_EQ(queued()[0]->upid, changeId);
    EXPECT_EQ(queued()[0]->action, QStringLiteral("update"));
    // No photo was chosen, so the change names the default image.
    EXPECT_EQ(queued()[0]->dataJson()[0]["image"], "default.png");
}

// Prices are shown whole, with a dot between thousands: "1500.0" gives 1.500 and "12500" gives
// 12.500. The product with an unreadable price still takes its place in the list.
TEST_F(ProductScreensTest, ManagementListSearchesShowsLenientFiguresAndDeletes)
{
    offline();
    auto savon = addProduct(QStringLiteral("p1"), QStringLiteral("Sabcd"), QStringLiteral("111"), QStringLiteral("1500.0"));
    savon->quant = QStringLiteral("2.5");
    addProduct(QStringLiteral("p2"), QStringLiteral("Lait"), QStringLiteral("99abc1"), QStringLiteral("12500"));
    addProduct(QStringLiteral("p3"), QStringLiteral("Coupe"), QString(), QStringLiteral("prix?"), QStringLiteral("Service"));
    EXPECT_EQ(ProductManagementPage::productPriceText(*savon), QStringLiteral("1.500"));
    EXPECT_EQ(ProductManagementPage::productPriceText(*Boxes::getProducts().value().values()[1]), QStringLiteral("12.500"));
    auto *page = push(new ProductManagementPage);
    EXPECT_EQ(page->filteredProducts().size(), 3);
    grabToPng(window.get(), QStringLiteral("product_management_list"));
    // The search ignores case and looks in both name and barcode: "ABC" finds "Sabcd" by its name
    // and "99abc1" by its code.
    QTest::keyClicks(find(page, QStringLiteral("searchField")), QStringLiteral("ABC"));
    EXPECT_EQ(page->filteredProducts().size(), 2);
    // These keys are added to the text already there, so the search is now for "ABCzz" and nothing
    // matches.
    QTest::keyClicks(find(page, QStringLiteral("searchField")), QStringLiteral("zz"));
    EXPECT_EQ(find<QLabel>(page, QStringLiteral("emptyTitle"))->text(), QStringLiteral("Aucun produit trouvé"));
    find<QLineEdit>(page, QStringLiteral("searchField"))->clear();

    // The scanned text becomes the search text. It is only the start of the code 99abc1, and that
    // is enough to find the product.
    VenteHooks::setScanBarcode([](QWidget *, std::function<void(const QString &)> done) { done(QStringLiteral("99abc")); });
    click(find(page, QStringLiteral("scanButton")));
    EXPECT_EQ(page->searchText(), QStringLiteral("99abc"));
    EXPECT_EQ(page->filteredProducts().size(), 1);
    // The filter is cleared so that the deletion starts from the full list again.
    find<QLineEdit>(page, QStringLiteral("searchField"))->clear();

    // This only opens the confirmation; the product goes once the dialog's button is clicked.
    page->deleteProduct(savon);
    ASSERT_NE(openedLayer(), nullptr);
    click(find(window->topLayer(), QStringLiteral("deleteConfirm")));
    ASSERT_TRUE(TestWait::until([&] { return page->products().size() == 2; }, 5000));
    // Deleted offline: waiting to be sent, never said to be done on the server.
    EXPECT_EQ(SnackBar::current(page)->text(),
              QStringLiteral("Produit supprimé sur cet appareil: la modification sera envoyée au serveur plus tard."));
    ASSERT_EQ(queued().size(), 1);
    EXPECT_EQ(queued()[0]->action, QStringLiteral("delete"));
}

// The file picker is counted to show that cancelling the dialog does not reach it, while the
// import button calls it once.
TEST_F(ProductScreensTest, ImportDialogClosesWithoutStartingAnything)
{
    auto *page = push(new ProductManagementPage);
    int picked = 0;
    ProductExcelImport::setFilePicker([&](QWidget *, std::function<void(const std::optional<QString> &)> done) {
        ++picked;
        // An empty answer stands for a user who chose no file, so the import ends there.
        done(std::nullopt);
    });
    click(find(page, QStringLiteral("importButton")));
    ASSERT_NE(openedLayer(), nullptr);
    grabToPng(window.get(), QStringLiteral("product_import_dialog"));
    click(find(window->topLayer(), QStringLiteral("importDialogCancel")));
    layerClosed();
    EXPECT_EQ(picked, 0);
    click(find(page, QStringLiteral("importButton")));
    click(find(openedLayer(), QStringLiteral("importFromExcel")));
    QTRY_COMPARE(picked, 1);
    // TearDown does not clear this picker, and it holds a reference to the local counter, so the
    // test removes it before that counter goes away.
    ProductExcelImport::setFilePicker({});
}

// With 5000 products the list must draw just what fits the window. The limit of 200 leaves ample
// room for a tall window and repeated paints, yet lies far below the 5000 a full drawing would
// need.
TEST_F(ProductScreensTest, ManagementListPaintsOnlyTheCardsOnScreen)
{
    QList<std::shared_ptr<AllProduct>> typed;
    for (int i = 0; i < 5000; ++i) {
        auto p = std::make_shared<AllProduct>();
        p->pid = QStringLiteral("p%1").arg(i);
        p->nom = QStringLiteral("Article %1").arg(i);
        p->upcean = QString::number(100000 + i);
        p->prix = QStringLiteral("100");
        p->quant = QStringLiteral("1");
        p->tpd = QStringLiteral("Produit");
        p->image = QStringLiteral("default.png");
        p->shopid = QStringLiteral("12");
        p->typec = QString();
        p->auteur = QStringLiteral("tok-secret");
        typed.append(p);
    }
    // One call stores the whole list, which is much cheaper than saving 5000 products one at a
    // time.
    ASSERT_TRUE(Boxes::getProducts().value().addAll(typed).ok());
    auto *page = push(new ProductManagementPage);
    // The first paint comes with the event loop, so the count is awaited before it is compared. A
    // count of 0 would pass the limit below without proving anything.
    QTRY_VERIFY(page->delegate()->paintedCount() > 0);
    EXPECT_LT(page->delegate()->paintedCount(), 200);
}

} // namespace

// While the picked photo is handled, the chooser shows its progress in place
// of the tiles; then it closes with the photo chosen, or none on a cancel.
TEST_F(ProductScreensTest, EditPhotoChooserShowsItsProgressWhileThePhotoIsHandled)
{
    ScriptedPicker picker;
    ImagePicker::setInstance(&picker);
    // The picker keeps its answer until answer() is called, which holds the chooser in its working
    // state long enough to look at it.
    picker.hold = true;
    picker.path = writePhoto(QStringLiteral("riz.png"), 40, 30);
    auto product = addProduct(QStringLiteral("p1"), QStringLiteral("Riz"), QStringLiteral("600123"), QStringLiteral("1500"));
    auto *screen = push(new EditProduit(product));
    click(find(screen, QStringLiteral("photoButton")));
    QWidget *chooser = nullptr;
    QTRY_VERIFY((chooser = window->findChild<QWidget *>(QStringLiteral("photoChooser"))) != nullptr);
    // The chooser may be deleted as it closes. The guard then turns null, where the plain pointer
    // would dangle.
    QPointer<QWidget> chooserGuard(chooser);
    auto *title = chooser->findChild<QLabel *>(QStringLiteral("imageSourceTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Choisir une photo"));
    // isVisibleTo() asks whether the widget would show if the chooser did, so the answer does not
    // depend on the state of the window.
    EXPECT_FALSE(chooser->findChild<QWidget *>(QStringLiteral("imageProcessing"))->isVisibleTo(chooser));

    click(chooser->findChild<QPushButton *>(QStringLiteral("galleryButton")));
    ASSERT_EQ(picker.sources.size(), 1);
    // The picker is asked for a reduced picture: at most 1920 wide, at quality 85.
    EXPECT_EQ(picker.lastOptions.maxWidth, 1920);
    EXPECT_EQ(picker.lastOptions.quality, 85);
    EXPECT_EQ(title->text(), QStringLiteral("Chargement..."));
    EXPECT_TRUE(chooser->findChild<QWidget *>(QStringLiteral("imageProcessing"))->isVisibleTo(chooser));
    EXPECT_EQ(chooser->findChild<QLabel *>(QStringLiteral("imageProcessingText"))->text(),
              QStringLiteral("Traitement de l'image en cours..."));
    // The tiles are hidden while the photo is handled, so a second choice cannot be started on top
    // of the first.
    EXPECT_FALSE(chooser->findChild<QPushButton *>(QStringLiteral("cameraButton"))->isVisibleTo(chooser));
    grabToPng(window.get(), QStringLiteral("product_edit_photo_processing"));

    picker.answer();
    EXPECT_TRUE(chooserGuard && chooserGuard->isVisible()) << "the progress stays a moment after the picker answers";
    QTRY_VERIFY(chooserGuard.isNull() || !chooserGuard->isVisible());
    EXPECT_EQ(screen->photoPath(), picker.path);
    EXPECT_EQ(picker.sources.size(), 1);

    // A cancel closes the chooser too and keeps the photo chosen before.
    const auto chosen = picker.path;
    picker.path.reset();
    // The picker now answers at once, so there is no progress to hold open this time.
    picker.hold = false;
    click(find(screen, QStringLiteral("photoButton")));
    // The visibility is part of the wait because the first chooser may still exist, hidden, under
    // the same name.
    QTRY_VERIFY((chooser = window->findChild<QWidget *>(QStringLiteral("photoChooser"))) != nullptr && chooser->isVisible());
    chooserGuard = chooser;
    click(chooser->findChild<QPushButton *>(QStringLiteral("cameraButton")));
    QTRY_VERIFY(chooserGuard.isNull() || !chooserGuard->isVisible());
    EXPECT_EQ(screen->photoPath(), chosen);
}

// The product forms and lists, and the sheets and dialogs they open, made
// afresh in each mode: every text reads on what lies behind it (on the
// sheet or dialog's own surface for those).
TEST_F(ProductScreensTest, TheFormsListsAndTheirSheetsReadInBothModes)
{
    offline();
    auto riz = addProduct(QStringLiteral("p1"), QStringLiteral("Riz"), QStringLiteral("600123"), QStringLiteral("1500"));
    riz->quant = QStringLiteral("7");
    riz->expiration = QStringLiteral("25/12/2030");
    // The quantity and the expiry were set after the product was added, so they are saved again
    // for the screens that read the box.
    ASSERT_TRUE(riz->save().ok());
    addProduct(QStringLiteral("p2"), QStringLiteral("Lait"), QStringLiteral("991"), QStringLiteral("12500"));
    addProduct(QStringLiteral("p3"), QStringLiteral("Coupe"), QString(), QStringLiteral("3000"), QStringLiteral("Service"));
    // What a sheet or dialog is read on: its surface.
    const auto layerShot = [this] {
        ModalLayer *layer = window->topLayer();
        EXPECT_NE(layer, nullptr);
        // The content's parent is the surface painted behind the texts. Reading the texts against
        // it, not against the window, is what makes the contrast check meaningful for a sheet.
        QWidget *read = layer && layer->content() ? layer->content()->parentWidget() : nullptr;
        return LookShot{read, window.get()};
    };
    // A screen is a name for its pictures and a function that builds it. The function runs afresh
    // for each mode, so it has to create its own page and cannot keep widgets from an earlier run.
    struct Screen {
        const char *name;
        std::function<LookShot()> open;
    };
    const Screen screens[] = {
        {"product_form_fields_look",
         [this] {
             push(new ProductFormFieldsPage);
             // Tall enough for every field: a row the page scrolls away is not read.
             window->resize(1000, 2200);
             TestWait::settleAnimations(window.get());
             return LookShot{window.get(), window.get()};
         }},
        {"product_add_sheet_look",
         [this] {
             auto *sheet = push(new MyBottomSheet(QStringLiteral("6001234")));
             EXPECT_TRUE(TestWait::until([&] { return sheet->settingsLoaded(); }, 2000));
             sheet->setExpiryDate(QDate(2026, 3, 5));
             TestWait::settleAnimations(window.get());
             return LookShot{window.get(), window.get()};
         }},
        {"product_barcode_actions_look",
         [this, layerShot] {
             auto *sheet = push(new MyBottomSheet);
             click(find(sheet, QStringLiteral("barcodeActionsButton")));
             // Called for its wait: the sheet must have come to rest before layerShot() takes the
             // top layer.
             openedLayer();
             return layerShot();
         }},
        {"product_barcode_preview_look",
         [this, layerShot] {
             auto *sheet = push(new MyBottomSheet);
             click(find(sheet, QStringLiteral("barcodeActionsButton")));
             click(find(openedLayer(), QStringLiteral("generateBarcodeTile")));
             // The actions sheet is the top layer until the preview takes over, so the wait is for
             // the preview's own label.
             EXPECT_TRUE(TestWait::until([this] { return window->topLayer() && window->topLayer()->findChild<QLabel *>(QStringLiteral("generatedCode")); }, 5000));
             openedLayer();
             return layerShot();
         }},
        {"product_edit_look",
         [this, riz] {
             // The product is shared, not rebuilt: the lambda holds its own reference, and the
             // data outlives the windows that are thrown away between modes.
             push(new EditProduit(riz));
             return LookShot{window.get(), window.get()};
         }},
        {"product_management_look",
         [this] {
             push(new ProductManagementPage);
             return LookShot{window.get(), window.get()};
         }},
        {"product_import_dialog_look",
         [this, layerShot] {
             auto *page = push(new ProductManagementPage);
             click(find(page, QStringLiteral("importButton")));
             openedLayer();
             return layerShot();
         }},
    };
    for (const Screen &screen : screens) {
        SCOPED_TRACE(screen.name);
        // The last argument clears up after a mode. Dropping the window takes its pages, sheets
        // and any enlarged size with it, so the next push starts on a new one.
        checkBothModes(QString::fromLatin1(screen.name), screen.open, [this] {
            window.reset();
            settle();
        });
    }
    // Undoes the look set by the checks, so that later tests do not inherit one of the two modes.
    clearLook();
}

// A desktop user fills the form with the keyboard alone: Tab goes from field
// to field as they read and then to "Ajouter", never to the barcode button
// (a space there opened its sheet), and Enter from a field adds.
TEST_F(ProductScreensTest, TheAddSheetIsFilledWithTabAndEnterAlone)
{
    offline();
    auto *sheet = push(new MyBottomSheet);
    ASSERT_TRUE(TestWait::until([&] { return sheet->settingsLoaded(); }, 2000));
    KeyboardWalk keys(sheet);
    // The first field takes the focus by itself, shortly after the sheet is shown.
    QTRY_COMPARE(keys.focusName(), QStringLiteral("barcodeField"));
    // Walks the whole Tab order once and ends where it began, as the focus check before the typing
    // confirms.
    const QStringList chain = keys.cycle();
    const qsizetype add = chain.indexOf(QStringLiteral("addButton"));
    ASSERT_GT(add, 0) << chain.join(u' ').toStdString();
    // Everything before "Ajouter" in the order, compared as a whole, so a field that is missing,
    // moved or added shows up here.
    EXPECT_EQ(chain.mid(0, add),
              (QStringList{"barcodeField", "nameField", "prixAchatField", "quantField", "prixField", "uniteCombo",
                           "expiryBox"}));
    // The barcode button can still be reached with Tab, but only after "Ajouter", out of the way
    // of someone filling in the form.
    EXPECT_LT(add, chain.indexOf(QStringLiteral("barcodeActionsButton")));

    QVariant result;
    QObject::connect(window->currentRoute(), &PageRoute::popped, [&](const QVariant &r) { result = r; });
    ASSERT_EQ(keys.focusName(), QStringLiteral("barcodeField"));
    // Types a text into each field and moves on with Tab; the names returned prove that each text
    // went where it was meant to go.
    EXPECT_EQ(keys.tabThrough({"6001234", "Riz parfume 5 kg", "3000", "12", "4500"}),
              (QStringList{"barcodeField", "nameField", "prixAchatField", "quantField", "prixField"}));
    // The name's space went into the name: no sheet opened over the form.
    EXPECT_EQ(window->topLayer(), nullptr);
    EXPECT_EQ(keys.focusName(), QStringLiteral("uniteCombo"));
    // Enter is pressed on the unit list, with the expiry date not yet visited: the form can be
    // added from any point once the needed fields are filled.
    keys.press(Qt::Key_Return);
    ASSERT_TRUE(TestWait::until([&] { return result.isValid(); }, 5000));
    EXPECT_TRUE(result.toBool());
    ASSERT_EQ(Boxes::getProducts().value().length(), 1);
    const auto product = Boxes::getProducts().value().values()[0];
    EXPECT_EQ(product->nom, QStringLiteral("Riz parfume 5 kg"));
    EXPECT_EQ(product->upcean, QStringLiteral("6001234"));
    EXPECT_EQ(product->prix, QStringLiteral("4500"));
    EXPECT_EQ(product->prixAchat, QStringLiteral("3000"));
    // The field held "0" when the focus reached it. The result is 12, so the typed text replaced
    // that zero.
    EXPECT_EQ(product->quant, QStringLiteral("12"));
}
