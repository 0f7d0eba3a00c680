/*
 * Pushes a series of shop screens, then the customer form shown as a sheet, and fails with the
 * list of characters that missingGlyphs reports for each. Every screen is also saved as a PNG, so
 * a failure can be looked at.
 */
#include "shop_fixture.h"

#include "crm/contact/addeur_contact.h"
#include "product/management/product_management_page.h"
#include "product/stock/stock.h"
#include "shop/pages/auth/connected_devices_page.h"
#include "shop/pages/boutique/boutique.h"
#include "shop/pages/locations/locations_page.h"
#include "shop/pages/stock/stock_history_page.h"
#include "support/glyph_check.h"
#include "support/grab.h"

#include <functional>

// Icons drawn as characters need a font that holds them: without one they
// show as empty boxes. Every screen here once did.
class ScreenGlyphs : public ShopFixture
{
};

TEST_F(ScreenGlyphs, iconsAndFlagsOfTheseScreensAreDrawnByAnInstalledFont)
{
    addProduct(QStringLiteral("P1"), QStringLiteral("Savon"), QStringLiteral("3"));
    struct Screen {
        const char *name;
        // A factory rather than a widget: each page is built only when its turn comes in the loop,
        // after the product above has been added.
        std::function<QWidget *()> make;
    };
    const Screen screens[] = {
        {"locations", [] { return new LocationsPage; }},
        {"stock_history", [] { return new StockHistoryPage; }},
        {"shop_list", [] { return new Boutique; }},
        {"connected_devices", [] { return new ConnectedDevicesPage; }},
        {"product_management", [] { return new ProductManagementPage; }},
        {"stock_tab", [] { return new Stock; }},
    };
    for (const Screen &screen : screens) {
        SCOPED_TRACE(screen.name);
        QWidget *page = push(screen.make(), QSize(1200, 860));
        // Let the page finish building before it is scanned, or characters that appear late would
        // be missed.
        settle();
        const QStringList missing = missingGlyphs(page);
        EXPECT_TRUE(missing.isEmpty()) << missing.join(u'\n').toStdString();
        grabToPng(host.get(), QStringLiteral("glyphs_") + QString::fromLatin1(screen.name));
    }

    // The customer form's country codes carry their flags.
    QWidget *caller = push(new QWidget);
    auto *form = new AddeurContact(QStringLiteral("client"));
    AddeurContact::showSheet(caller, form, [] {});
    settle();
    // Only the form is scanned here, while the picture below takes the whole host with the sheet
    // in place.
    const QStringList missing = missingGlyphs(form);
    EXPECT_TRUE(missing.isEmpty()) << missing.join(u'\n').toStdString();
    grabToPng(host.get(), QStringLiteral("glyphs_customer_form"));
}
