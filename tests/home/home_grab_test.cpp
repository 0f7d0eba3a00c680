#include "home_fixture.h"
#include "support/grab.h"

#include <QImage>

namespace {

class HomeGrabTest : public HomeFixture
{
};

} // namespace

// Pictures for a person to compare with what the home should look like:
// sidebar of 240 pixels on the left, the content on the right.
TEST_F(HomeGrabTest, grabsTheOwnersRestaurantHome)
{
    prefs().setString("role", "4");
    prefs().setString("typebise", "5");
    prefs().setBool("conventions_enabled_12", true);
    prefs().setBool("labo_menu_enabled_12", true);
    Home *home = showHome();
    home->onItemTapped(1);
    settle();
    const QString path = grabToPng(window.get(), QStringLiteral("home_owner_restaurant"));
    ASSERT_FALSE(path.isEmpty());
    const QImage image(path);
    ASSERT_FALSE(image.isNull());
    // The sidebar is white below its header; beside it the contacts tab
    // shows its title bar in the brand colours.
    const QColor sidebar = image.pixelColor(120, 600);
    const QColor content = image.pixelColor(700, 20);
    EXPECT_EQ(sidebar, QColor(Qt::white));
    EXPECT_NE(content, QColor(Qt::white));
}

TEST_F(HomeGrabTest, grabsTheRetailSellerHomeAndTheEmptyRegisterView)
{
    prefs().setString("role", "3");
    prefs().setString("typebise", "1");
    prefs().setBool("caisse_enabled_12", true);
    addPointDeVente("p1", "Boutique Centre", "Avenue Ponty, Dakar");
    addPointDeVente("p2", "Marché Sandaga", "");
    Home *home = showHome();
    ASSERT_FALSE(grabToPng(window.get(), QStringLiteral("home_empty_register")).isEmpty());
    home->showOpenCaisseDialog(QStringLiteral("p1"));
    settle();
    ASSERT_FALSE(grabToPng(window.get(), QStringLiteral("home_open_caisse_dialog")).isEmpty());
    window->topLayer()->done();
    settle();

    addCaisse("c1", "tok-seller", "1");
    addProduct("a1", "Produit");
    settle();
    ASSERT_FALSE(grabToPng(window.get(), QStringLiteral("home_seller_retail")).isEmpty());
}
