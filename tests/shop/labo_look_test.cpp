/*
 * Draws the kitchen workspace and the kitchens list through inBothModes, one named scene at a
 * time. Each scene is a lambda that pushes a new page and drives it to the wanted state by object
 * names. Records go straight into the boxes beforehand, and the scenes of one test share them, so
 * their order matters. The few checks only make sure that the state to be drawn was reached.
 */
#include "shop_fixture.h"
#include "two_modes_fixture.h"

#include "services/socket/socket_service.h"
#include "shop/pages/laboratoires/labo_page.h"
#include "shop/pages/laboratoires/laboratoires_page.h"

#include <QLabel>
#include <QTabWidget>

// The kitchen workspace and the list of kitchens with its form, in the
// light and in the dark.
namespace {

class LaboLook : public TwoModesFixture<ShopFixture>
{
protected:
    void SetUp() override
    {
        TwoModesFixture::SetUp();
        // The fixture owns the service; setInstance gets a bare pointer, which TearDown has to
        // clear.
        socket = std::make_unique<SocketService>();
        SocketService::setInstance(socket.get());
        auto p = std::make_shared<PointDeVente>();
        p->pointDeVenteId = QStringLiteral("pdv1");
        p->name = QStringLiteral("Terrasse");
        p->isActive = true;
        p->createdAt = p->updatedAt = QStringLiteral("2025-01-01");
        ASSERT_TRUE(Boxes::getPointDeVentes().value().put(StoreKey(QStringLiteral("pdv1")), p).ok());
    }
    void TearDown() override
    {
        // The host goes while the socket service is still registered, then the instance is cleared
        // before the object behind it is freed.
        host.reset();
        SocketService::setInstance(nullptr);
        socket.reset();
        TwoModesFixture::TearDown();
    }
    // The amount is "0" while the lines add up to 2 x 6250 + 1 x 500 = 13000.
    static void addOrder(const QString &ccid, const QString &statut, const QString &date)
    {
        auto o = std::make_shared<CommandeCuisine>();
        o->ccid = ccid;
        o->pointDeVenteId = QStringLiteral("pdv1");
        o->date = date;
        o->montant = QStringLiteral("0");
        o->auteur = QStringLiteral("tok-shop");
        o->statut = statut;
        o->itemsJson = QStringLiteral(R"([{"nom":"Yassa","qt":"2","prix":"6250"},{"nom":"Bissap","qt":"1","prix":"500"}])");
        // A failed ASSERT leaves this helper only; the test goes on, marked as failed.
        ASSERT_TRUE(Boxes::getCommandesCuisine().value().add(o).ok());
    }
    static void addLabo(const QString &lid, const QString &name, bool active)
    {
        auto labo = std::make_shared<Laboratoire>();
        labo->lid = lid;
        labo->name = name;
        labo->actif = active ? QStringLiteral("1") : QStringLiteral("0");
        labo->date = QStringLiteral("2025-01-01");
        labo->pointDeVenteId = QStringLiteral("pdv1");
        labo->description = QStringLiteral("Plats chauds");
        ASSERT_TRUE(Boxes::getLaboratoires().value().put(StoreKey(lid), labo).ok());
    }
    std::unique_ptr<SocketService> socket;
};

TEST_F(LaboLook, workspaceTabsAndOrderDetailReadInBothModes)
{
    addLabo("L1", "Cuisine", true);
    // One order for each of the three statuses, so that no column is drawn empty.
    addOrder("cc1", "en_attente", "1700000000000");
    addOrder("cc2", "en_preparation", "1700000000500");
    addOrder("cc3", "preparation_terminee", "1700000000600");
    for (int tab = 0; tab < 3; ++tab)
        inBothModes(QStringLiteral("labo_tab%1").arg(tab), [&] {
            auto *page = push(new LaboPage(true), QSize(1300, 860));
            page->findChild<QTabWidget *>("laboTabs")->setCurrentIndex(tab);
            settle();
        });
    inBothModes("labo_narrow", [&] { push(new LaboPage, QSize(420, 860)); });
    inBothModes("labo_order_detail", [&] {
        push(new LaboPage(true), QSize(1300, 860));
        // value(0) gives null on an empty list where an index would be out of range, so a missing
        // card ends the scene with a failure.
        QWidget *card = findAll<QWidget>("laboOrderCard").value(0);
        ASSERT_TRUE(card);
        click(card);
        WAIT_FOR(find<QPushButton>("laboDetailClose"), 2000);
    });
    // Tab 0 holds the orders. Tabs 1 and 2 use the same object names for their button and form, so
    // one scene serves both.
    for (int tab = 1; tab < 3; ++tab)
        inBothModes(QStringLiteral("labo_stock_form%1").arg(tab), [&] {
            auto *page = push(new LaboPage, QSize(800, 900));
            page->findChild<QTabWidget *>("laboTabs")->setCurrentIndex(tab);
            settle();
            // The form needs an active kitchen, here L1; with none the button only shows a snack.
            click(find<QPushButton>("laboStockAdd"));
            WAIT_FOR(find<QWidget>("laboStockForm"), 2000);
            click(find<QPushButton>("laboStockAddLine"));
        });
}

TEST_F(LaboLook, kitchensAndTheirFormReadInBothModes)
{
    // Has to run before the kitchens below are added, as the box keeps them for the rest of the
    // test.
    inBothModes("laboratoires_empty", [&] {
        push(new LaboratoiresPage, QSize(900, 860));
        EXPECT_TRUE(find<QLabel>("laboratoiresEmpty"));
    });
    addLabo("L1", "Cuisine principale", true);
    addLabo("L2", "Pâtisserie", false);
    inBothModes("laboratoires_list", [&] {
        push(new LaboratoiresPage, QSize(900, 860));
        EXPECT_EQ(findAll<QWidget>("laboratoireCard").size(), 2);
    });
    inBothModes("laboratoire_form", [&] {
        push(new LaboratoiresPage, QSize(900, 860));
        click(find<QPushButton>("laboratoiresFab"));
        // Saving with the name still empty keeps the form open and brings up its error label.
        click(find<QPushButton>("laboSave"));
        WAIT_FOR(find<QLabel>("laboNameError"), 2000);
    });
}

} // namespace
