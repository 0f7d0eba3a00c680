/*
 * Drives the checkout screen through its widgets and checks which stock location a sale takes its
 * units from. Tests seed products and stock in the boxes, open the counter, tap the card, type the
 * cash received and pay; results are read back from the stock records, the number of sales and the
 * header button's text. A sale counts as done only once the sales box has grown. The last test
 * opens no counter: it asks LocationStock directly for the default location over a table of cases.
 */
#include "counter_fixture.h"

#include "providers/product_list_notifier.h"
#include "services/sale/location_stock.h"
#include "shop/pages/locations/location_form.h"
#include "support/grab.h"

#include <QAction>
#include <QMenu>

namespace {

// The location a counter sells from: the shop's own unless the seller chose
// another, shown in the counter's header, and offered where the units are
// when the chosen one lacks them.
class CounterLocation : public CounterFixture
{
protected:
    void SetUp() override
    {
        CounterFixture::SetUp();
        // The catalogue's list outlives the counters: an earlier test's products must not show.
        Vente::fallbackHolders().products->invalidate();
    }
    // Gives -1 when the pair has no stock record and 0 when the record has no quantity, so a test
    // can tell "no record" from "none left".
    static double heldAt(const QString &pid, const QString &locationId)
    {
        const auto s = locationStock(pid, locationId);
        return s ? s->quantity.value_or(0.0) : -1;
    }
    QString buttonText() const
    {
        auto *b = find<QPushButton>("saleLocationButton");
        return b ? b->text() : QString();
    }
    // Goes through the menu as a seller would. The ASSERT macros leave this helper only: after a
    // failure here the test is marked failed, but the caller goes on.
    void chooseLocation(const QString &id)
    {
        click(find<QPushButton>("saleLocationButton"));
        QMenu *menu = nullptr;
        // The menu need not exist when the click returns, so it is looked up again at each poll
        // and the assignment keeps the one found.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (menu = find<QMenu>("saleLocationMenu")) != nullptr; }, 2000));
        auto *action = menu->findChild<QAction *>(QStringLiteral("saleLocation_") + id);
        ASSERT_NE(action, nullptr);
        action->trigger();
        // trigger() fires the action without a click in the menu, so the popup has to be closed by
        // hand.
        menu->close();
        settle();
    }
    // Taps the product's card and pays in cash; true once the sale is written.
    bool sellOne(const QString &pid)
    {
        // Taken before the payment, so sales already written do not satisfy the wait: with one in
        // the box, it waits for 2.
        const int before = int(Boxes::getVentes().value().length());
        QWidget *card = nullptr;
        if (!QTest::qWaitFor([&] { return (card = find(QStringLiteral("product_card_") + pid)) != nullptr; }, 3000))
            return false;
        click(card);
        // The price each caller gives its product, so the cash covers exactly one unit.
        typeRecu(QStringLiteral("4500"));
        payInCash();
        return QTest::qWaitFor([&] { return int(Boxes::getVentes().value().length()) == before + 1; }, 5000);
    }
    static void addMarkedLocation(const QString &id, const QString &name, const QString &description,
                                  const QString &createdAt, bool active = true)
    {
        auto l = std::make_shared<Location>();
        l->locationId = id;
        l->name = name;
        l->type = QStringLiteral("BOUTIQUE");
        l->isActive = active;
        if (!description.isEmpty())
            l->description = description;
        l->createdAt = createdAt;
        l->updatedAt = createdAt;
        ASSERT_TRUE(Boxes::getLocations().value().put(StoreKey(id), l).ok());
    }
};

} // namespace

// The demo shop's road: the product held at the shop's own location, then a
// new location saved from its form; the counter still sells from the shop.
TEST_F(CounterLocation, aNewLocationNeverTakesTheCounterOver)
{
    prefs().setString(QStringLiteral("boutique"), QStringLiteral("Boutique Démo"));
    addProduct("riz", "Riz parfumé 5 kg", "4500", "16");
    // The product's 16 units are found at the returned location afterwards, which the next two
    // checks make sure of before the counter opens.
    const std::optional<QString> shop = StockService::instance().createDefaultLocationAndDispatchStock();
    ASSERT_TRUE(shop.has_value());
    ASSERT_EQ(heldAt("riz", *shop), 16);
    open();

    bool saved = false;
    LocationForm::openCreate(screen, [&] { saved = true; });
    TestWait::settleAnimations(window->window.get());
    auto *name = find<QLineEdit>("nameField");
    ASSERT_NE(name, nullptr);
    name->setText(QStringLiteral("Dépôt arrière"));
    click(find<QPushButton>("saveButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved; }, 3000));
    settle();

    EXPECT_EQ(buttonText(), QStringLiteral("Emplacement: Boutique Démo"));
    EXPECT_EQ(LocationStock::defaultLocationId(), *shop);
    grabToPng(window->window.get(), QStringLiteral("counter_sale_location"));
    ASSERT_TRUE(sellOne("riz")) << "the sale was refused";
    // 16 held and one sold leave 15 here, so the sale did not draw on the new location.
    EXPECT_EQ(heldAt("riz", *shop), 15);
}

TEST_F(CounterLocation, theSellersChoiceSellsFromItsLocationAndOutlivesTheCounter)
{
    // Both places hold 6 of the 12 units, so the count that drops tells where a sale took from: D
    // goes from 6 to 5 to 4 over two counters while B stays at 6.
    addLocation("B", "Boutique", true);
    addLocation("D", "Dépôt", true);
    addProduct("riz", "Riz", "4500", "12");
    addLocationStock("riz", "B", 6);
    addLocationStock("riz", "D", 6);
    open();
    EXPECT_EQ(buttonText(), QStringLiteral("Emplacement: Boutique"));
    chooseLocation("D");
    EXPECT_EQ(buttonText(), QStringLiteral("Emplacement: Dépôt"));
    ASSERT_TRUE(sellOne("riz"));
    EXPECT_EQ(heldAt("riz", "D"), 5);
    EXPECT_EQ(heldAt("riz", "B"), 6);

    // Each sale closes its counter: the next one sells from the same place.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.isNull(); }, 3000));
    open();
    EXPECT_EQ(buttonText(), QStringLiteral("Emplacement: Dépôt"));
    ASSERT_TRUE(sellOne("riz"));
    EXPECT_EQ(heldAt("riz", "D"), 4);
    EXPECT_EQ(heldAt("riz", "B"), 6);
}

// The chosen location holds none while the shop's own holds some: the
// refusal offers to sell them from there, and doing so sells.
TEST_F(CounterLocation, aRefusalOffersToSellFromWhereTheUnitsAre)
{
    addLocation("B", "Boutique", true);
    addLocation("D", "Dépôt arrière", true);
    addProduct("riz", "Riz parfumé 5 kg", "4500", "16");
    addLocationStock("riz", "B", 16);
    open();
    chooseLocation("D");
    const int before = int(Boxes::getVentes().value().length());
    QWidget *card = find("product_card_riz");
    ASSERT_NE(card, nullptr);
    click(card);
    typeRecu(QStringLiteral("4500"));
    payInCash();
    QWidget *dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = find("locationShortageDialog")) != nullptr; }, 3000));
    // Read after the dialog has appeared, when the refusal is known to have happened; before that,
    // an unchanged count would prove nothing.
    EXPECT_EQ(int(Boxes::getVentes().value().length()), before);
    EXPECT_EQ(find<QLabel>("locationShortageText")->text(),
              QStringLiteral("Stock insuffisant pour « Riz parfumé 5 kg » à l'emplacement « Dépôt arrière »: "
                             "disponible 0 (demandé: 1). Ailleurs: « Boutique » 16."));
    auto *there = find<QPushButton>("locationShortageSellThere");
    ASSERT_NE(there, nullptr);
    EXPECT_EQ(there->text(), QStringLiteral("Vendre depuis « Boutique »"));
    grabToPng(window->window.get(), QStringLiteral("counter_location_shortage"));
    // This click alone completes the sale: the cash is neither typed nor paid again, and B goes
    // from 16 to 15.
    click(there);
    ASSERT_TRUE(QTest::qWaitFor([&] { return int(Boxes::getVentes().value().length()) == before + 1; }, 5000));
    EXPECT_EQ(heldAt("riz", "B"), 15);
    EXPECT_EQ(heldAt("riz", "D"), -1) << "no record made where nothing was";
}

// Which active location is the shop's own, whatever the box order.
TEST_F(CounterLocation, theDefaultLocationIsTheShopsOwnNotTheFirstInBoxOrder)
{
    const QString marker = QStringLiteral("Emplacement par défaut créé automatiquement");
    // "marked" in the description is replaced below by the marker text; any other value leaves the
    // description unset. A row may omit the last member, which makes the place active.
    struct Place {
        const char *id;
        const char *description;
        const char *createdAt;
        bool active = true;
    };
    struct Case {
        const char *name;
        std::vector<Place> places;
        const char *expected;
    };
    // The rows go down the order of preference: the "defaut-12" id beats an older plain one, then
    // the marked description does, then the earliest creation date, so "2000" from January wins
    // over "1900" from March. An inactive location is passed over even when its id would win, and
    // with none active the expected id is empty.
    const std::vector<Case> cases = {
        {"the id every device gives it", {{"1700", "", "2024-01-01T00:00:00"}, {"defaut-12", "", "2025-01-01T00:00:00"}},
         "defaut-12"},
        {"made by an older device", {{"1700", "", "2024-01-01T00:00:00"}, {"1800", "marked", "2025-01-01T00:00:00"}},
         "1800"},
        {"none marked: the first made", {{"1900", "", "2025-03-01T00:00:00"}, {"2000", "", "2025-01-01T00:00:00"}},
         "2000"},
        {"an unreadable date comes last", {{"1900", "", "hier"}, {"2000", "", "2025-01-01T00:00:00"}}, "2000"},
        {"the shop's own switched off", {{"1700", "", "2025-02-01T00:00:00"}, {"defaut-12", "", "2024-01-01T00:00:00", false}},
         "1700"},
        {"none active", {{"1700", "", "2025-02-01T00:00:00", false}}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, or the places of the row before would compete too.
        ASSERT_TRUE(Boxes::getLocations().value().clear().ok());
        for (const Place &p : c.places)
            addMarkedLocation(QString::fromLatin1(p.id), QStringLiteral("L") + QString::fromLatin1(p.id),
                              QString::fromLatin1(p.description) == QStringLiteral("marked") ? marker : QString(),
                              QString::fromLatin1(p.createdAt), p.active);
        EXPECT_EQ(LocationStock::defaultLocationId(), QString::fromLatin1(c.expected));
        // The record must agree with the id; a null one reads as an empty id, which covers the row
        // with no active place.
        const auto location = LocationStock::getDefaultLocation();
        EXPECT_EQ(location ? location->locationId.value_or(QString()) : QString(), QString::fromLatin1(c.expected));
    }
}
