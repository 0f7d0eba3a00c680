/*
 * Covers the list of stock locations and the form that creates or edits one. Records go into the
 * boxes, the page is pushed, and the figures on its cards are read back by location id; the list
 * may fill in after the push, so tests wait for the cards first. Form tests follow a save through
 * the message shown, the stored record and the change queued for the server.
 */
#include "shop_fixture.h"

#include "shop/pages/locations/location_detail_page.h"
#include "shop/pages/locations/locations_page.h"
#include "shop/pages/stock/stock_dispatch_page.h"
#include "support/grab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

namespace {

class LocationsScreen : public ShopFixture
{
protected:
    // Has to run before the page is pushed. L2 holds 2.4 + 2.4 of the same product, L3 is inactive
    // yet stocked, and L4 has a type that names no kind; the expected figures rest on these cases.
    void seed()
    {
        addProduct("P1", "Riz parfumé", "10");
        addProduct("P2", "Huile", "3");
        addLocation("L1", "entrepôt nord", true, "ENTREPOT", "Route de Rufisque");
        addLocation("L2", "Boutique Centre", true, "BOUTIQUE");
        addLocation("L3", "Dépôt ancien", false, "DEPOT");
        addLocation("L4", "Atelier", true, "NIMPORTE");
        addStock("s1", "P1", "L2", 2.4);
        addStock("s2", "P1", "L2", 2.4);
        addStock("s3", "P2", "L3", 3.0);
        addTransfer("m1", "L2", "L1", 2);
    }
    // Keeps the order in which findAll returns the cards, which is what lets a test check the
    // sort.
    QStringList cardNames() const
    {
        QStringList names;
        for (QWidget *card : findAll<QWidget>("locationCard"))
            names << card->findChild<QLabel *>("locationName")->text();
        return names;
    }
    QWidget *card(const QString &id) const
    {
        for (QWidget *c : findAll<QWidget>("locationCard"))
            if (c->property("locationId").toString() == id)
                return c;
        return nullptr;
    }
    // An absent card gives an empty string, which matches no expected figure. On a card that
    // exists the label must be there, as its text is read directly.
    QString figure(const QString &id, const char *name) const
    {
        QWidget *c = card(id);
        return c ? c->findChild<QLabel *>(name)->text() : QString();
    }
};

TEST_F(LocationsScreen, cardsInNameOrderWithTheirFigures)
{
    seed();
    auto *page = push(new LocationsPage, QSize(800, 860));
    WAIT_EQ(int(findAll<QWidget>("locationCard").size()), 4, 5000);
    // Plain code-unit order: capitals first, lower-case after.
    EXPECT_EQ(cardNames(), QStringList({"Atelier", "Boutique Centre", "Dépôt ancien", "entrepôt nord"}));
    // Two stock records of P1 count as one product.
    EXPECT_EQ(figure("L2", "productsFigure"), "1");
    // The sum 4.8 is rounded once, to 5; rounding each 2.4 first would give 4.
    EXPECT_EQ(figure("L2", "stockFigure"), "5");
    // m1 runs from L2 to L1 and counts once at each end.
    EXPECT_EQ(figure("L2", "movementsFigure"), "1");
    EXPECT_EQ(figure("L1", "movementsFigure"), "1");
    // An inactive location is listed with its badge and keeps its figures.
    ASSERT_TRUE(card("L3"));
    EXPECT_TRUE(card("L3")->findChild<QWidget *>("inactiveBadge"));
    EXPECT_EQ(figure("L3", "stockFigure"), "3");
    // A type that names no kind shows as "Autre".
    EXPECT_TRUE(card("L4")->findChild<QLabel *>("typeChip")->text().contains("Autre"));
    // 10 - 5 placed of P1 is left to dispatch.
    EXPECT_TRUE(find("dispatchAction"));
    auto *placement = page->findChild<QLabel *>("placementSummary");
    ASSERT_NE(placement, nullptr);
    // Placed is 4.8 + 3 = 7.8, shown as 8, with the inactive L3 included. Left to place is 10 −
    // 4.8 = 5.2, shown as 5.
    EXPECT_EQ(placement->text(), "Placé: 8 · À placer: 5");
    TestWait::settleAnimations(page);
    grabToPng(page, "locations_list");
}

// "Mouvement" counts what moved units in or out of the location, whatever
// the road: a sale from it and a dispatch into it as well as a transfer.
TEST_F(LocationsScreen, theMovementFigureCountsSalesAndDispatches)
{
    seed();
    // Writes the movement record straight to its box and touches no stock record. An empty from or
    // to leaves that side unset; a null pointer is not allowed, as the first character is read. A
    // failed ASSERT ends the lambda only, not the test.
    auto movement = [](const char *id, StockMovementType type, const char *from, const char *to) {
        auto m = std::make_shared<StockMovement>();
        m->movementId = QString::fromLatin1(id);
        m->productId = QStringLiteral("P1");
        m->setType(type);
        m->quantity = 1.0;
        m->stockBefore = 5.0;
        m->stockAfter = 5.0;
        m->auteur = QStringLiteral("system");
        m->date = QStringLiteral("2025-01-02 10:00:00");
        if (*from)
            m->fromLocationId = QString::fromLatin1(from);
        if (*to)
            m->toLocationId = QString::fromLatin1(to);
        ASSERT_TRUE(Boxes::getStockMovements().value().put(StoreKey(m->movementId.value()), m).ok());
    };
    movement("v1", StockMovementType::VENTE, "L2", "");
    movement("v2", StockMovementType::VENTE, "L2", "");
    movement("d1", StockMovementType::AJUSTEMENT, "", "L1");
    push(new LocationsPage, QSize(800, 860));
    WAIT_EQ(int(findAll<QWidget>("locationCard").size()), 4, 5000);
    EXPECT_EQ(figure("L2", "movementsFigure"), "3") << "the transfer and two sales";
    EXPECT_EQ(figure("L1", "movementsFigure"), "2") << "the transfer and the dispatch";
    EXPECT_EQ(figure("L4", "movementsFigure"), "0");
}

TEST_F(LocationsScreen, wideDesktopShowsAGridAndDispatchOpensAndReloads)
{
    seed();
    auto *page = push(new LocationsPage, QSize(1400, 900));
    WAIT_FOR(findAll<QWidget>("statCard").size() >= 12, 5000);
    ASSERT_TRUE(card("L3"));
    // The grid marks an inactive location with an icon, where the narrow list uses a badge.
    EXPECT_TRUE(card("L3")->findChild<QWidget *>("inactiveIcon"));
    TestWait::settleAnimations(page);
    grabToPng(page, "locations_grid");

    click(find<QPushButton>("dispatchAction"));
    WAIT_FOR(qobject_cast<StockDispatchPage *>(navigator->currentPage()), 5000);
    // A record placed meanwhile shows once the dispatch screen closes.
    addStock("s9", "P1", "L1", 5.0);
    navigator->pop();
    // It is the same page object as before, so the new figure has to come from a reload and not
    // from a fresh page.
    WAIT_EQ(navigator->currentPage(), page, 5000);
    WAIT_EQ(figure("L1", "stockFigure"), QString("5"), 5000);
    // L2 and L1 now hold 4.8 + 5 = 9.8 of P1's 10; the 0.2 left counts as nothing and the action
    // goes.
    EXPECT_FALSE(find("dispatchAction")) << "P1 is fully placed and P2's 3 sit at L3";
}

TEST_F(LocationsScreen, emptyStateCreatesTheFirstLocation)
{
    auto *page = push(new LocationsPage, QSize(800, 700));
    ASSERT_TRUE(find("emptyState"));
    EXPECT_TRUE(find("addLocationButton"));
    EXPECT_FALSE(find("dispatchAction"));
    grabToPng(page, "locations_empty");

    click(find<QPushButton>("createLocationButton"));
    ASSERT_TRUE(find("locationForm"));
    grabToPng(host.get(), "location_form_create");
    // An empty name is refused and nothing is written.
    click(find<QPushButton>("saveButton"));
    EXPECT_EQ(snack(), "Le nom est obligatoire");
    EXPECT_TRUE(all(Boxes::getLocations()).isEmpty());
    EXPECT_TRUE(updates().isEmpty());

    // Two spaces pass the check for an empty name, since they are not trimmed.
    type("nameField", "  ");
    type("addressField", "Marché Sandaga");
    click(find<QPushButton>("saveButton"));
    WAIT_FOR(!find("locationForm"), 5000);
    EXPECT_EQ(snack(), "Emplacement créé avec succès");
    const auto locations = all(Boxes::getLocations());
    ASSERT_EQ(locations.size(), 1);
    const auto &l = locations.first();
    EXPECT_EQ(l->name, "  ") << "names are stored as typed";
    EXPECT_EQ(l->type, "ENTREPOT");
    EXPECT_EQ(l->isActive, true);
    // The record is stored under its own locationId, the same id the queued change carries in
    // keyp.
    EXPECT_EQ(l->key()->text(), *l->locationId);
    EXPECT_FALSE(l->phone.has_value());
    const auto changes = updates("location");
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0]->action, "create");
    EXPECT_EQ(changes[0]->keyp, l->locationId);
    EXPECT_EQ(changes[0]->auteur, "tok-shop");
    const Json r = row(changes[0]);
    EXPECT_EQ(r["address"], "Marché Sandaga");
    // An untouched phone stays unset in the record and goes out as null, not as an empty text.
    EXPECT_TRUE(r["phone"].is_null());
    EXPECT_EQ(r["isActive"], true);
    WAIT_EQ(int(findAll<QWidget>("locationCard").size()), 1, 5000);
}

TEST_F(LocationsScreen, everyChangedEditIsQueuedEvenWhileTheCreationWaits)
{
    // "Entrepot" is not the spelling of the kind ENTREPOT, so the form falls back to AUTRE, and
    // choosing ENTREPOT is then a real change.
    auto location = addLocation("L1", "Magasin", true, "Entrepot");
    auto *page = push(new LocationDetailPage(location));
    ASSERT_TRUE(page);
    // Saved without a change: updatedAt moves, nothing is queued.
    click(find<QPushButton>("editLocationButton"));
    ASSERT_TRUE(find("locationForm"));
    EXPECT_EQ(find<QComboBox>("typeCombo")->currentData().toString(), "AUTRE");
    find<QComboBox>("typeCombo")->setCurrentIndex(find<QComboBox>("typeCombo")->findData("ENTREPOT"));
    click(find<QPushButton>("saveButton"));
    WAIT_FOR(!find("locationForm"), 5000);
    ASSERT_EQ(updates("location").size(), 1);
    // The test's own object is read here, so the save must update the record passed to the page
    // and not just a copy.
    EXPECT_EQ(location->type, "ENTREPOT");

    click(find<QPushButton>("editLocationButton"));
    click(find<QPushButton>("saveButton"));
    WAIT_FOR(!find("locationForm"), 5000);
    EXPECT_EQ(updates("location").size(), 1);

    // A second real change is appended, not dropped behind the first.
    click(find<QPushButton>("editLocationButton"));
    find<QCheckBox>("activeSwitch")->setChecked(false);
    type("nameField", "Magasin Sud");
    grabToPng(host.get(), "location_form_edit");
    click(find<QPushButton>("saveButton"));
    WAIT_FOR(!find("locationForm"), 5000);
    EXPECT_EQ(snack(), "Emplacement modifié avec succès");
    const auto changes = updates("location");
    ASSERT_EQ(changes.size(), 2);
    // Each edit gets its own change id, so the second is not taken for the first.
    EXPECT_NE(changes[0]->upid, changes[1]->upid);
    EXPECT_EQ(changes[1]->action, "update");
    EXPECT_EQ(row(changes[1])["isActive"], false);
    EXPECT_EQ(row(changes[1])["name"], "Magasin Sud");
    // The new name has to reach both the stored record and the title of the page still open.
    EXPECT_EQ(Boxes::getLocations().value().get(StoreKey("L1"))->name, "Magasin Sud");
    EXPECT_EQ(find<QLabel>("appBarTitle")->text(), "Magasin Sud");
}

} // namespace
