#include "shop_fixture.h"

#include "shop/pages/locations/internal_transfer_page.h"
#include "shop/pages/locations/location_detail_page.h"
#include "shop/pages/locations/location_form.h"
#include "shop/pages/locations/locations_page.h"
#include "support/grab.h"
#include "support/theme_check.h"
#include "ui/app_theme.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <functional>

namespace {

// The stock-location screens as a user gets them, with data, in the light
// and the dark look: every text reads on what lies behind it.
class LocationsLook : public ShopFixture
{
protected:
    void SetUp() override
    {
        ShopFixture::SetUp();
        addProduct("P1", "Riz parfumé", "10", "5000");
        addProduct("P2", "Huile", "3", "1500");
        alpha = addLocation("A", "Alpha", true, "MAGASIN", "Marché Sandaga"); // first active: the default location
        beta = addLocation("B", "Beta", true, "ENTREPOT", "Route de Rufisque");
        addLocation("C", "Dépôt ancien", false, "DEPOT");
        addStock("sA", "P1", "A", 3.0);
        addStock("sB", "P1", "B", 5.0);
        addStock("sB2", "P2", "B", 2.0);
        addTransfer("m1", "A", "B", 2);
        addTransfer("m2", "B", "A", 1);
    }
    void TearDown() override
    {
        host.reset();
        qApp->setStyleSheet(QString());
        qApp->setPalette(QPalette());
        AppTheme::resetForTests();
        ShopFixture::TearDown();
    }

    // The window checked and grabbed in both modes, switched while shown.
    void checkBothModes(const QString &name)
    {
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            const QString shot = name + (mode == ThemeMode::Dark ? QStringLiteral("_dark") : QStringLiteral("_light"));
            SCOPED_TRACE(shot.toStdString());
            applyThemeForTest(mode);
            settle();
            TestWait::settleAnimations(host.get());
            const QStringList unreadable = unreadableTexts(host.get());
            EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join('\n').toStdString();
            EXPECT_FALSE(grabToPng(host.get(), shot).isEmpty());
        }
        applyThemeForTest(ThemeMode::Light);
    }

    std::shared_ptr<Location> alpha, beta;
};

// The list as cards (narrow) and as a grid (wide desktop).
TEST_F(LocationsLook, theListReadsInBothModes)
{
    applyThemeForTest(ThemeMode::Light);
    push(new LocationsPage, QSize(700, 900));
    WAIT_FOR(findAll<QWidget>("locationCard").size() == 3, 3000);
    checkBothModes(QStringLiteral("locations_list"));
    host.reset();
    push(new LocationsPage, QSize(1400, 900));
    WAIT_FOR(findAll<QWidget>("locationCard").size() == 3, 3000);
    checkBothModes(QStringLiteral("locations_grid"));
}

// A location's page on both tabs, its product dialog, the move-back
// confirmation and the sale sheet.
TEST_F(LocationsLook, theDetailPageAndItsDialogsReadInBothModes)
{
    applyThemeForTest(ThemeMode::Light);
    push(new LocationDetailPage(beta));
    WAIT_FOR(findAll<QWidget>("stockRow").size() == 2, 3000);
    checkBothModes(QStringLiteral("location_detail_stock"));
    // Each figure fits its badge, margins included: none runs over its edges.
    for (QLabel *figure : findAll<QLabel>("stockQuantity"))
        EXPECT_GE(figure->width(), figure->fontMetrics().horizontalAdvance(figure->text()) + 16) << figure->text().toStdString();
    // The chosen tab is underlined in the accent, whatever the mode.
    EXPECT_TRUE(find<QPushButton>("stockTab")->property("selected").toBool());
    click(find<QPushButton>("movementsTab"));
    WAIT_FOR(findAll<QWidget>("movementRow").size() == 2, 3000);
    EXPECT_FALSE(find<QPushButton>("stockTab")->property("selected").toBool());
    checkBothModes(QStringLiteral("location_detail_movements"));

    click(find<QPushButton>("stockTab"));
    WAIT_FOR(findAll<QWidget>("stockRow").size() == 2, 3000);
    click(findAll<QWidget>("stockRow").value(0));
    WAIT_FOR(find("productActionDialog"), 3000);
    checkBothModes(QStringLiteral("location_product_actions"));
    click(find("moveBackOption"));
    WAIT_FOR(find("moveBackConfirmation"), 3000);
    checkBothModes(QStringLiteral("location_move_back"));
    click(find<QPushButton>("confirmCancel"));
    WAIT_FOR(!find("moveBackConfirmation"), 5000);

    click(findAll<QWidget>("stockRow").value(0));
    WAIT_FOR(find("sellOption"), 3000);
    click(find("sellOption"));
    WAIT_FOR(find("paymentSheet"), 3000);
    checkBothModes(QStringLiteral("location_sale_sheet"));
}

// The form for a new location and for an edit, and the internal transfer
// with a product chosen.
TEST_F(LocationsLook, theFormAndTheTransferReadInBothModes)
{
    applyThemeForTest(ThemeMode::Light);
    push(new LocationsPage);
    WAIT_FOR(findAll<QWidget>("locationCard").size() == 3, 3000);
    LocationForm::openEdit(navigator->currentPage(), beta, [] {});
    WAIT_FOR(find("activeSwitch"), 3000);
    checkBothModes(QStringLiteral("location_form"));
    host.reset();

    applyThemeForTest(ThemeMode::Light);
    push(new InternalTransferPage(beta));
    settle();
    checkBothModes(QStringLiteral("location_transfer_empty"));
    click(find("productPicker"));
    WAIT_FOR(find("productSelector"), 3000);
    checkBothModes(QStringLiteral("location_transfer_selector"));
    WAIT_FOR(!findAll<QWidget>("selectorRow").isEmpty(), 3000);
    click(findAll<QWidget>("selectorRow").value(0));
    WAIT_FOR(find<QLabel>("selectedProductName"), 3000);
    checkBothModes(QStringLiteral("location_transfer_product"));
}

} // namespace
