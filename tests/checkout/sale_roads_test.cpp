/*
 * Drives the screens and services that record sales or invoices against stores whose box writes
 * can be made to fail. A Road gives the data, the run and the expected additions; runTable runs it
 * once without failure to learn its writes, then once more for each of those writes with that one
 * failing, comparing Snapshots taken before and after. The byScreen helpers return when the
 * screen's write has ended or a time-out has passed, so that a snapshot is not taken halfway.
 * Other tests give refused lines to the screens and to the writer itself, and check the ids and
 * dates of sales.
 */
#include "checkout_fixture.h"

#include "core/dates/clock.h"
#include "crm/facture/facture.h"
#include "crm/iac/iac_vente_page.h"
#include "models/business_id.h"
#include "models/store/box_testing.h"
#include "services/restaurant/table_orders_notifier.h"
#include "services/sale/customer_slots.h"
#include "shop/pages/locations/location_sale.h"
#include "support/snack_text.h"
#include "support/test_env.h"
#include "support/test_store.h"
#include "vente/addvente/add_vente.h"
#include "vente/editvente/edit_vente.h"
#include "vente/editvente/edit_vente_state.h"
#include "vente/service_vente/service_vente_page.h"
#include "vente/service_vente/service_vente_recording.h"
#include "vente/troc/troc_page.h"
#include "vente/troc/troc_page_state.h"
#include "vente/ventab/vente_tab.h"
#include "vente/ventab/vente_tab_state.h"

#include <QLineEdit>

#include <QDir>
#include <QWidget>
#include <functional>
#include <stdexcept>

// Every road that records a sale writes it whole or not at all: a write of
// any of its boxes that fails takes back everything the road had written
// (sale, lines, movements, stock at the location, walk-in customer, queued
// changes) and nothing reaches the service; with no failure the sale is
// whole and queued once.
namespace sale_roads_test {

// What two states of the store are compared by: counts for most boxes, contents for the queued
// changes, the stocks and the products. A field added here joins the comparison by itself, but
// take() must fill it and describe() must print it.
struct Snapshot {
    qsizetype ventes = 0, items = 0, movements = 0, users = 0, factures = 0, factureLines = 0, trocs = 0;
    QStringList updates;   // table of each queued change, in order
    QStringList stocks;    // product and location quantities
    QStringList products;  // each product's quant

    bool operator==(const Snapshot &) const = default;
};

// The three lists go into one arg() call, which fills its markers in a single pass, so a percent
// sign in a record's text is not taken for a marker.
std::string describe(const Snapshot &s)
{
    return QStringLiteral("ventes %1, items %2, mouvements %3, clients %4, factures %5/%6, trocs %7, updates [%8], "
                          "stocks [%9], produits [%10]")
        .arg(s.ventes)
        .arg(s.items)
        .arg(s.movements)
        .arg(s.users)
        .arg(s.factures)
        .arg(s.factureLines)
        .arg(s.trocs)
        .arg(s.updates.join(','), s.stocks.join(','), s.products.join(','))
        .toStdString();
}

// A box that does not open counts as -1, which keeps it apart from an empty one at 0. The three
// lists simply stay empty in that case.
Snapshot take()
{
    Snapshot s;
    // The parameter is auto because the getters return boxes of different record types.
    auto size = [](auto box) { return box.ok() ? box.value().length() : qsizetype(-1); };
    s.ventes = size(Boxes::getVentes());
    s.items = size(Boxes::getItems());
    s.movements = size(Boxes::getStockMovements());
    s.users = size(Boxes::getUsers());
    s.factures = size(Boxes::getFactures());
    s.factureLines = size(Boxes::getItemFactures());
    s.trocs = size(Boxes::getTrocs());
    if (const auto box = Boxes::getUpdates(); box.ok())
        for (const auto &u : box.value().values())
            s.updates << u->table.value_or(QString());
    // A row reads product@location=quantity, for example p-riz@loc-1=5, with -1 when the quantity
    // is missing. The roads compare these texts literally.
    if (const auto box = Boxes::getProductLocationStocks(); box.ok())
        for (const auto &row : box.value().values())
            s.stocks << row->productId.value_or(QString()) + '@' + row->locationId.value_or(QString()) + '='
                            + QString::number(row->quantity.value_or(-1));
    if (const auto box = Boxes::getProducts(); box.ok())
        for (const auto &p : box.value().values())
            s.products << p->pid.value_or(QString()) + '=' + p->quant.value_or(QString());
    return s;
}

// One road: its data, its run to the end, the boxes it writes the sale to,
// and what a whole sale adds.
struct Road {
    const char *name;
    // Runs on a fresh store and before any write failure is set, so its own writes are neither
    // counted nor made to fail.
    std::function<void()> prepare;
    std::function<void()> run;
    // Names of the boxes whose writes are counted and made to fail in turn. Writes to other boxes
    // go through unnoticed.
    QStringList boxes;
    // Called for the run without failure alone; the failing runs are held to an unchanged snapshot
    // instead.
    std::function<void(const Snapshot &before, const Snapshot &after)> whole;
};

// A customer known by name and phone alone. Slot 0, where the invoice road puts a recorded user,
// stays empty.
QVariantList typedCustomer(const QString &name, const QString &phone)
{
    QVariantList slotList(CustomerSlots::slotCount);
    slotList[2] = name;
    slotList[3] = phone;
    return slotList;
}

// Lines the writer refuses, whatever road they came by.
const struct RefusedLine {
    // The quantity and price are texts, as a cart line holds them, so words and an empty quantity
    // can be tried too. The message is looked for inside what the seller is told, so text around
    // it does not matter.
    const char *qt;
    const char *prix;
    const char *message;
} refusedLines[] = {
    {"-2", "1000", "La quantité de « Riz » ne peut pas être négative"},
    {"deux", "1000", "La quantité de « Riz » n'est pas un nombre"},
    {"", "1000", "La quantité de « Riz » n'est pas un nombre"},
    {"2", "-1000", "Le prix de « Riz » ne peut pas être négatif"},
};

// The roads that record from a screen of their own, driven as a seller
// would, each to the end of its write.
namespace byScreen {

// A salon's sale of the given lines; `done` once its write has ended.
QString serviceSale(const Json &lines, const ContactInfo &customer)
{
    ServiceVentePage page({});
    page.resize(1280, 800);
    page.show();
    ServiceVenteState &st = page.state();
    st.setCart(lines);
    st.setCustomer(customer);
    // Far more than the few thousand the test lines come to, so the amount received is not what
    // stops a sale here.
    st.montantRecuController.setText(QStringLiteral("100000"));
    page.recorder().createVente();
    // The recorder's writer is a child of the page, and its disappearance is the sign that the
    // write has ended. It is looked for again at each check, since a pointer kept from before
    // could outlive the writer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return page.findChildren<SaleWriter *>().isEmpty(); }, 10000));
    return shownSnackText(&page);
}

// A barter of a new product of the customer's against the shop's `shop`.
QString barter(const std::shared_ptr<AllProduct> &shop)
{
    TrocPage::setReceiptDelayForTesting(0);
    TrocPage page(typedCustomer(QStringLiteral("Awa"), QStringLiteral("771234567")));
    page.selectShopProductFromSearch(shop);
    page.state().productName->setText(QStringLiteral("Radio"));
    // The refusal test gives a stored product this code, so the barter meets a known article
    // there. In the table of roads no product has it, and the barter is expected to add a new one.
    page.state().productCode->setText(QStringLiteral("99999"));
    page.state().difference->setText(QStringLiteral("500"));
    page.createTroc(QStringLiteral("Cash"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page.state().busy; }, 10000));
    return shownSnackText(&page);
}

// A payer-scheme sale of the given lines under the first scheme.
QString payerSale(const Json &lines)
{
    const auto schemes = Boxes::getConventions().value().values();
    // 10000 is the total of the lines used in the table of roads: 2 × 2500 + 1 × 5000.
    IacVentePage page(lines, 10000);
    if (!schemes.isEmpty())
        page.selectIac(schemes.first());
    page.setClientInfo(typedCustomer(QStringLiteral("Moussa Fall"), QStringLiteral("77 555 44 33")));
    page.processPayment(QStringLiteral("Cash"));
    // The page is waited on through its processing flag; the text returned is whatever it shows
    // once that flag is down.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page.isProcessing(); }, 10000));
    return shownSnackText(&page);
}

void addScheme()
{
    auto scheme = std::make_shared<AllConvention>();
    scheme->convid = QStringLiteral("conv-1");
    scheme->structure = QStringLiteral("IPM Sococim");
    scheme->telephone = QStringLiteral("33 821 00 00");
    scheme->adresse = QStringLiteral("Dakar");
    scheme->dateconvention = QStringLiteral("2026-01-05");
    scheme->auteur = QStringLiteral("tok-secret");
    scheme->type = QStringLiteral("ipm");
    scheme->prisencharge = 70.0;
    // ASSERT macros leave the function with a bare return, so they need a void function such as
    // this one. The helpers that return a text use EXPECT instead.
    ASSERT_TRUE(Boxes::getConventions().value().add(scheme).ok());
}

// The sale of a restaurant table's open tab holding the given lines.
QString tableTab(const Json &lines)
{
    // Stands in for the receipt window and reports it closed at once, so the tab carries on
    // without anyone dismissing it. The hook is static and outlives this screen; TearDown resets
    // it.
    VenteTab::setOpenReceipt([](QWidget *, const Json &, std::function<void()> closed) {
        if (closed)
            closed();
    });
    auto tab = std::make_shared<AllVentab>();
    tab->vtid = BusinessId::nextText();
    // A tab keeps its lines as JSON text, so they are dumped here rather than handed to the
    // screen.
    tab->selecteds = JsonText::dumpText(lines);
    tab->tabid = QStringLiteral("0");
    tab->vid = QString();
    tab->date = QStringLiteral("2025-01-01 10:00:00.000");
    tab->auteur = QStringLiteral("tok-secret");
    EXPECT_TRUE(Boxes::getVentabs().value().add(tab).ok());
    VenteTab screen(*tab);
    screen.state().setMontantRecuSaisi(QStringLiteral("100000"));
    screen.createVente(QStringLiteral("1"), QStringLiteral("Cash"), QString(), QString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen.findChildren<SaleWriter *>().isEmpty(); }, 10000));
    return shownSnackText(&screen);
}

// A member's credit sale from the member's page (a convention sale).
QString memberSale(const Json &lines, qint64 sum)
{
    // The id stands at index 0 of both the outer and the inner list, and the name at index 4 of
    // both. The id m1 and the name match the user that the roads add beforehand.
    const ContactInfo member = QVariantList{QStringLiteral("m1"),
                                            QVariantList{QStringLiteral("m1"), QVariant(), QStringLiteral("771234567"), QVariant(),
                                                         QStringLiteral("Awa Diop")},
                                            QVariant(), QVariant(), QStringLiteral("Awa Diop")};
    AddVente screen(lines, sum, member);
    screen.setConventionSale(true);
    const qsizetype before = Boxes::getVentes().value().length();
    screen.createVente(QStringLiteral("2"), QStringLiteral("Crédit"), QString(), QString());
    // Success shows as one more sale in the box, a refusal or a failure as a message on the
    // screen. Waiting for one sign alone would use up the whole time-out whenever the other came.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Boxes::getVentes().value().length() > before || !shownSnackText(&screen).isEmpty(); }, 10000));
    return shownSnackText(&screen);
}

// The edit of the first recorded sale to the given lines; what it said when refused.
QString edit(const Json &lines)
{
    EditVenteState::setSavePauseForTesting(0);
    const auto sales = Boxes::getVentes().value().toMap();
    if (sales.empty())
        return QStringLiteral("aucune vente");
    // These are references into the map, so the map is held in a variable of its own that lasts as
    // long as the editor.
    const auto &[key, sale] = *sales.begin();
    EditVente editor(lines, 0, Json(), sale, key);
    EditVenteState &st = editor.state();
    if (!QTest::qWaitFor([&] { return st.isLoaded(); }, 5000))
        return QStringLiteral("éditeur non chargé");
    // Set after loading has ended, so that the lines saved are these and not those the editor
    // loaded.
    st.selected = lines;
    // Both signals set this flag, and only a failure fills the message: an empty text returned
    // after a completed wait means the edit was saved.
    bool ended = false;
    QString said;
    // Connected before the save starts, so a signal sent during the call itself is not missed.
    QObject::connect(&st, &EditVenteState::saveFinished, &editor, [&ended](const Json &) { ended = true; });
    QObject::connect(&st, &EditVenteState::saveFailed, &editor, [&ended, &said](const QString &message) {
        ended = true;
        said = message;
    });
    st.createVente(QStringLiteral("1"), QStringLiteral("Cash"), QString(), QString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, 10000));
    return said;
}

} // namespace byScreen

class SaleRoads : public CheckoutFixture
{
protected:
    void TearDown() override
    {
        // The failure hook and the receipt hooks are static and may hold references to a test's
        // local variables. An ASSERT can leave a test with them still set, so they are reset here,
        // before the fixture's own clean-up.
        BoxTesting::setWriteFailure({});
        VenteTab::setOpenReceipt(nullptr);
        IacVentePage::setOpenReceipt(nullptr);
        CheckoutFixture::TearDown();
    }

    // A store of its own for each run, so that no run sees another's records.
    void freshStore()
    {
        // The counter goes up before use, so the directories are run-1, run-2 and so on, and no
        // two runs of a test share one.
        const QString dir = QDir(TestEnv::dataDir()).filePath(QStringLiteral("run-%1").arg(++m_runs));
        ASSERT_TRUE(QDir().mkpath(dir));
        ASSERT_TRUE(TestStore::openEveryBox(dir));
        // The stock service is a single instance that outlives the store, and the runs use the
        // same product ids again. Without this, a figure remembered for p-riz could come from the
        // store before.
        StockService::instance().invalidateAll();
    }

    // For a road that makes four counted writes, this does five runs: a clean one, then one with
    // the first write failing, one with the second, and so on. The number of runs follows the code
    // under test, so a write added to a road is covered without a change here, provided its box is
    // listed.
    void runTable(const std::vector<Road> &roads)
    {
        for (const Road &road : roads) {
            SCOPED_TRACE(road.name);
            // The clean run: the sale is whole, and its writes are counted.
            freshStore();
            road.prepare();
            const Snapshot before = take();
            QStringList writes;
            const QStringList boxes = road.boxes;
            // Returning false lets the write go on: this hook only notes the box names, in the
            // order of the writes.
            BoxTesting::setWriteFailure([&writes, boxes](const QString &box) {
                if (boxes.contains(box))
                    writes << box;
                return false;
            });
            road.run();
            BoxTesting::setWriteFailure({});
            road.whole(before, take());
            // With no write noted, the loop below would have nothing to do and the road would pass
            // without a failure ever being tried. A wrong box name in the road's list would be one
            // cause.
            ASSERT_FALSE(writes.isEmpty());

            for (int failing = 0; failing < writes.size(); ++failing) {
                SCOPED_TRACE(QStringLiteral("écriture %1 (%2)").arg(failing).arg(writes[failing]).toStdString());
                freshStore();
                road.prepare();
                // Taken after the preparation, so what must come back is the prepared store and
                // not an empty one.
                const Snapshot start = take();
                // Shared, so that the count goes on even if the hook is copied, and can change
                // inside a lambda that is not mutable.
                auto seen = std::make_shared<int>(0);
                BoxTesting::setWriteFailure([seen, failing, boxes](const QString &box) {
                    // True for a single write. With failing at 2, the counted writes 0 and 1 pass,
                    // write 2 fails and those after it pass again, including any made to take the
                    // sale back. Boxes not listed stop at the first test and do not advance the
                    // count.
                    return boxes.contains(box) && (*seen)++ == failing;
                });
                road.run();
                BoxTesting::setWriteFailure({});
                const Snapshot after = take();
                EXPECT_EQ(after, start) << "avant: " << describe(start) << "\naprès: " << describe(after);
                // freshStore does not clear the service's requests, so these two checks also cover
                // the runs that came before.
                EXPECT_TRUE(requestsFor("createVente").empty());
                EXPECT_TRUE(requestsFor("users", "create").empty());
            }
        }
    }

    int m_runs = 0;
};

TEST_F(SaleRoads, aFailedWriteOnAnyRoadLeavesNothingOfTheSale)
{
    LocationSale::setPauseForTesting(0);
    QWidget screen;
    // The key is known once a road's preparation has added the product, and this happens anew in
    // each run. The lambdas that use it hold a reference, since a copy taken while the table is
    // built would keep the 0.
    quint32 riz = 0;
    std::vector<Json> receipts;
    IacVentePage::setOpenReceipt([&receipts](QWidget *, const Json &r) { receipts.push_back(r); });
    int order = 0;
    // These must be spelled as the store names its boxes: a name that matches none is never
    // counted, and no error says so.
    const QStringList saleBoxes = {"allsventes", "items", "stock_movements", "product_location_stocks", "ussers",
                                   "updates", "products"};

    auto catalogue = [&riz] {
        addLocation("loc-1", "Boutique", true);
        riz = addProduct("p-riz", "Riz", "1000", "10");
        addLocationStock("p-riz", "loc-1", 5);
    };
    // Builds a check for one more sale with the given number of lines. The changes queued since
    // the start are those past the old size of the list, and they must match in order, not just in
    // number.
    auto addsOneSale = [](int lines, const QStringList &queued) {
        return [lines, queued](const Snapshot &before, const Snapshot &after) {
            EXPECT_EQ(after.ventes, before.ventes + 1);
            EXPECT_EQ(after.items, before.items + lines);
            QStringList added = after.updates.mid(before.updates.size());
            EXPECT_EQ(added, queued) << describe(after);
        };
    };

    const std::vector<Road>
        roads =
            {
                {"vente au comptoir", catalogue,
                 [&riz] {
        SaleInput in = input(Json::array({line(riz, "p-riz", "Riz", "1000", "2", "loc-1")}));
        // An id of 0 leaves the writer to give the sale one.
        in.venteId = 0;
        in.contacInfo = typedCustomer(QStringLiteral("Awa"), QStringLiteral("771234567"));
        in.type = QStringLiteral("2");
        in.mode = QStringLiteral("Crédit");
        run(in);
                 },
                 saleBoxes,
                 [&](const Snapshot &before, const Snapshot &after) {
        // The typed customer is queued ahead of the sale, and the stock changes follow it.
        addsOneSale(1, {"user", "vente", "stock_movement", "product_location_stock"})(before, after);
        EXPECT_EQ(after.users, before.users + 1);
        EXPECT_EQ(after.movements, before.movements + 1);
        // 5 at the location less the 2 sold leaves 3.
        EXPECT_EQ(after.stocks, QStringList{"p-riz@loc-1=3"});
                }},
        {"vente d'une table", catalogue,
         [&riz] { byScreen::tableTab(Json::array({line(riz, "p-riz", "Riz", "1000", "2", "loc-1")})); }, saleBoxes,
         [&](const Snapshot &before, const Snapshot &after) {
        addsOneSale(1, {"vente", "stock_movement", "product_location_stock"})(before, after);
        EXPECT_EQ(after.stocks, QStringList{"p-riz@loc-1=3"});
         }},
        {"vente à crédit d'un membre",
         [catalogue] {
        catalogue();
        addUser("m1", "Awa Diop");
         },
         [&riz] { byScreen::memberSale(Json::array({line(riz, "p-riz", "Riz", "1000", "2", "loc-1")}), 2000); },
         saleBoxes,
         [&](const Snapshot &before, const Snapshot &after) {
        addsOneSale(1, {"vente", "stock_movement", "product_location_stock"})(before, after);
        EXPECT_EQ(after.stocks, QStringList{"p-riz@loc-1=3"});
        // value(0) gives a null pointer when the list is empty, so the pointer is checked before
        // it is used.
        const auto sale = all(Boxes::getVentes()).value(0);
        ASSERT_TRUE(sale);
        EXPECT_TRUE(sale->convention);
        }},
        {"vente de services", catalogue,
         [&riz] {
        // The line names no location, yet the units are expected to leave loc-1, the one place the
        // catalogue stocks the product.
        byScreen::serviceSale(Json::array({line(riz, "p-riz", "Riz", "1000", "2")}),
                              typedCustomer(QStringLiteral("Awa"), QStringLiteral("771234567")));
         },
         saleBoxes,
         [&](const Snapshot &before, const Snapshot &after) {
        // No sale movement of its own: only the one of the units its
        // location gives, which the location's figure follows.
        addsOneSale(1, {"user", "vente", "stock_movement", "product_location_stock"})(before, after);
        EXPECT_EQ(after.users, before.users + 1);
        EXPECT_EQ(after.movements, before.movements + 1) << "only the units its location gives are moved";
        EXPECT_EQ(after.stocks, QStringList{"p-riz@loc-1=3"}) << "the product it sold leaves its location";
        }},
        {"troc", catalogue, [&riz] { byScreen::barter(Boxes::getProducts().value().get(StoreKey(riz))); },
         saleBoxes + QStringList{"trocs", "prodcts"},
         [&](const Snapshot &before, const Snapshot &after) {
        // A barter has two lines and two movements, one for the product given and one for the
        // product taken in. The latter is queued as a product before the sale, and the barter
        // itself comes last.
        addsOneSale(2,
                    {"user", "product", "vente", "stock_movement", "stock_movement", "product_location_stock", "troc"})(
            before, after);
        EXPECT_EQ(after.stocks, QStringList{"p-riz@loc-1=4"}) << "the unit given leaves the shop's place";
        EXPECT_EQ(after.trocs, before.trocs + 1);
        EXPECT_EQ(after.movements, before.movements + 2);
        EXPECT_EQ(after.products.size(), before.products.size() + 1) << "the customer's product is a new one";
        // The shop's total goes from 10 to 9, while its place goes from 5 to 4.
        EXPECT_DOUBLE_EQ(StockService::instance().getCurrentStock(QStringLiteral("p-riz")), 9);
        // The catalogue added p-riz first, so the product taken in is the second of the list.
        const auto received = all(Boxes::getProducts()).value(1);
        ASSERT_TRUE(received);
        EXPECT_DOUBLE_EQ(StockService::instance().getCurrentStock(received->pid.value_or(QString())), 1)
            << "the product taken in enters the stock";
         }},
        {"modification d'une vente",
         [&riz, catalogue] {
        catalogue();
        SaleInput in = input(Json::array({line(riz, "p-riz", "Riz", "1000", "2", "loc-1")}));
        in.venteId = 0;
        ASSERT_TRUE(run(in).recorded());
        // The first sale left changes of its own in the queue. They are cleared so that the run
        // starts with none waiting.
        ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
         },
         [&riz] {
        // The line now asks for 3 and names no location. The sale had taken 2 from loc-1, so one
        // more must leave that same place: 5 - 2 = 3 before the edit, 2 after it.
        const QString said = byScreen::edit(Json::array({line(riz, "p-riz", "Riz", "1000", "3")}));
        Q_UNUSED(said);
        },
        saleBoxes,
        [&](const Snapshot &before, const Snapshot &after) {
        EXPECT_EQ(after.ventes, before.ventes);
        // The edited line takes the place of the old one, so the count of lines does not grow.
        EXPECT_EQ(after.items, before.items);
        EXPECT_EQ(after.updates.mid(before.updates.size()),
                  (QStringList{"vente", "stock_movement", "product_location_stock"}));
        EXPECT_EQ(after.movements, before.movements + 1);
        EXPECT_EQ(after.stocks, QStringList{"p-riz@loc-1=2"}) << "the unit sold on top leaves the sale's location";
        // 3 × 1000: the amount is worked out again from the edited lines.
        EXPECT_EQ(all(Boxes::getVentes()).value(0)->montant, QStringLiteral("3000"));
        }},
        {"vente depuis un emplacement", catalogue,
         [&screen, &riz] {
        const auto location = Boxes::getLocations().value().get(StoreKey(QStringLiteral("loc-1")));
        LocationSale sale(&screen, location);
        // Choosing the product comes before the sale. No quantity is given, and one unit is
        // expected to leave: 5 - 1 = 4.
        sale.showPaymentBottomSheet(Boxes::getProducts().value().get(StoreKey(riz)));
        sale.createVente(QStringLiteral("1"), QStringLiteral("Cash"), QString(), QString());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sale.isCreatingVente(); }, 10000));
         },
         saleBoxes,
         [&](const Snapshot &before, const Snapshot &after) {
        addsOneSale(1, {"vente", "stock_movement", "product_location_stock"})(before, after);
        EXPECT_EQ(after.movements, before.movements + 1);
        EXPECT_EQ(after.stocks, QStringList{"p-riz@loc-1=4"});
        const auto sale = all(Boxes::getVentes()).value(0);
        ASSERT_TRUE(sale);
        EXPECT_FALSE(sale->caisseId.has_value());
        }},
        {"vente avec IAC", byScreen::addScheme,
         [&receipts] {
        // The list is shared by all the runs of this road, so it is emptied for the count of one
        // receipt to hold.
        receipts.clear();
        byScreen::payerSale(Json::parse(R"([{"pid":"p1","nom":"Doliprane","prix":"2500","qt":"2"},
                                              {"pid":"p2","nom":"Amoxicilline","prix":"5000","qt":"1"}])"));
         },
         saleBoxes,
         [&](const Snapshot &before, const Snapshot &after) {
        addsOneSale(2, {"user", "vente"})(before, after);
        EXPECT_EQ(after.users, before.users + 1);
        EXPECT_EQ(after.movements, before.movements) << "a payer sale moves no stock";
        EXPECT_EQ(receipts.size(), 1u);
        }},
        {"commande payée en ligne",
         [] {},
         [&order] {
        // The second article costs nothing and must still become a line of the sale. The amount is
        // 2 × 1500 + 0 = 3000.
        Json paid = Json::parse(R"({"status":"paid","montant":"3000","payment_method":"wave",
                                         "items":[{"pid":"p1","nom":"Thiéboudienne","prix":"1500","qt":"2"},
                                                  {"pid":"p2","nom":"Bissap","prix":"0","qt":"1"}]})");
        // The notifier is a single instance kept from run to run, so each run brings an order with
        // an id it has not been given before.
        paid["id"] = JsonText::toStd(QStringLiteral("ord-%1").arg(++order));
        // The injected failure comes out of this call as an exception. Left uncaught, it would end
        // the test before the snapshots were compared.
        try {
            TableOrdersNotifier::instance().syncCommandePublicToVente(paid);
        } catch (const std::exception &) {
            // A box failure reaches the caller, which logs it.
        }
         },
         {"allsventes", "items"},
         [&](const Snapshot &before, const Snapshot &after) {
        // The sale comes from an order already paid online, and no change is expected in the
        // queue.
        addsOneSale(2, {})(before, after);
        const auto lines = all(Boxes::getItems());
        ASSERT_EQ(lines.size(), 2);
        EXPECT_NE(lines[0]->id, lines[1]->id);
        }},
        {"facture depuis des ventes",
         [riz = &riz] {
        *riz = addProduct("p-riz", "Riz", "1000", "10");
        // The sale is part of the preparation: this road is about the invoice made from it, which
        // is why its boxes are those of invoices alone.
        SaleInput in = input(Json::array({line(*riz, "p-riz", "Riz", "1000", "2")}));
        in.venteId = 0;
        ASSERT_TRUE(run(in).recorded());
        addUser("u-1", "Awa");
         },
         [] {
        Facture screen;
        const auto sale = all(Boxes::getVentes()).value(0);
        const auto customer = all(Boxes::getUsers()).value(0);
        QVariantList answer(CustomerSlots::slotCount);
        // A recorded user goes in slot 0, unlike the typed customers of the other roads.
        answer[0] = CustomerSlots::userSlot(customer);
        screen.createFactureFromVentes({sale->vid.value_or(QString())}, answer);
        // Lets events already posted run while the screen still exists, before the snapshot is
        // taken.
        QCoreApplication::processEvents();
        },
        {"factures", "item_factures"},
        [](const Snapshot &before, const Snapshot &after) {
        EXPECT_EQ(after.factures, before.factures + 1);
        EXPECT_EQ(after.factureLines, before.factureLines + 1);
        }},
        };
    runTable(roads);
}

// The counter's refusals hold on the other roads too, whatever screen the
// lines came from: nothing is written, and the seller is told why.
TEST_F(SaleRoads, everyRoadRefusesLinesNoSaleCanHave)
{
    quint32 riz = 0;
    quint32 mil = 0;
    struct RefusingRoad {
        const char *name;
        std::function<void()> prepare;
        std::function<QString(const QString &qt, const QString &prix)> run;
        // False for the barter, which is given a product and no quantity.
        bool takesQuantity;
    };
    // A good line, then the one refused.
    auto rizLine = [&riz, &mil](const QString &qt, const QString &prix) {
        // The good line comes first on purpose: a road that wrote lines as it checked them would
        // leave that one behind, and the snapshots would differ.
        return Json::array({line(mil, "p-mil", "Mil", "1000", "3"), line(riz, "p-riz", "Riz", prix, qt)});
    };
    const RefusingRoad refusing[] = {
        {"vente d'une table", [&riz] { riz = addProduct("p-riz", "Riz", "1000", "10"); },
         [&](const QString &qt, const QString &prix) { return byScreen::tableTab(rizLine(qt, prix)); }, true},
        {"vente à crédit d'un membre",
         [&riz] {
             riz = addProduct("p-riz", "Riz", "1000", "10");
             addUser("m1", "Awa Diop");
         },
         [&](const QString &qt, const QString &prix) { return byScreen::memberSale(rizLine(qt, prix), 3000); }, true},
        {"vente de services", [&riz] { riz = addProduct("p-riz", "Riz", "1000", "10"); },
         [&](const QString &qt, const QString &prix) { return byScreen::serviceSale(rizLine(qt, prix), std::nullopt); }, true},
        {"vente avec IAC",
         [&riz] {
             riz = addProduct("p-riz", "Riz", "1000", "10");
             byScreen::addScheme();
         },
         [&](const QString &qt, const QString &prix) { return byScreen::payerSale(rizLine(qt, prix)); }, true},
        {"modification d'une vente",
         [&riz] {
             riz = addProduct("p-riz", "Riz", "1000", "10");
             // An edit needs a recorded sale to work on, so a sound one is made here first.
             SaleInput in = input(Json::array({line(riz, "p-riz", "Riz", "1000", "1")}));
             in.venteId = 0;
             ASSERT_TRUE(run(in).recorded());
         },
         [&](const QString &qt, const QString &prix) { return byScreen::edit(rizLine(qt, prix)); }, true},
        {"troc",
         [&riz] {
             riz = addProduct("p-riz", "Riz", "1000", "10");
             // The customer brings a radio the shop knows by its code.
             const quint32 radio = addProduct("p-radio", "Radio", "800", "0");
             // The shared helper sets no code, so the product is read back, given the code that
             // barter() types, and stored again.
             auto known = Boxes::getProducts().value().get(StoreKey(radio));
             known->upcean = QStringLiteral("99999");
             ASSERT_TRUE(Boxes::getProducts().value().put(StoreKey(radio), known).ok());
         },
         [&riz](const QString &, const QString &prix) {
             // The barter reads its price from the product, so the refused price is stored there.
             // This happens after the first snapshot but does not disturb the comparison, which
             // keeps a product's id and quantity and not its price.
             auto product = Boxes::getProducts().value().get(StoreKey(riz));
             product->prix = prix;
             EXPECT_TRUE(Boxes::getProducts().value().put(StoreKey(riz), product).ok());
             return byScreen::barter(product);
         },
         false},
    };
    for (const RefusingRoad &road : refusing) {
        SCOPED_TRACE(road.name);
        for (const RefusedLine &c : refusedLines) {
            // Of the four refused lines, the barter runs the one with a quantity of 2 and a price
            // of -1000; the others are about quantities.
            if (!road.takesQuantity && QString::fromUtf8(c.qt) != QLatin1String("2"))
                continue;
            SCOPED_TRACE(c.qt + std::string(" × ") + c.prix);
            freshStore();
            // The fresh store has lost the product of the pass before, so its key is taken again
            // before the lines are built.
            mil = addProduct("p-mil", "Mil", "1000", "10");
            road.prepare();
            const Snapshot before = take();
            const QString said = road.run(QString::fromUtf8(c.qt), QString::fromUtf8(c.prix));
            // Checked as well as the unchanged store, since a road that stopped for some other
            // reason would also write nothing.
            EXPECT_TRUE(said.contains(QString::fromUtf8(c.message))) << said.toStdString();
            EXPECT_EQ(take(), before) << describe(take());
            EXPECT_TRUE(requestsFor("createVente").empty());
        }
    }
}

// The counter's own checks hold on every road: the writer refuses them
// itself, before anything is written.
TEST_F(SaleRoads, theWriterRefusesLinesNoSaleCanHave)
{
    const quint32 riz = addProduct("p-riz", "Riz", "1000", "10");
    for (const RefusedLine &c : refusedLines) {
        SCOPED_TRACE(c.qt + std::string(" × ") + c.prix);
        // The four cases share one store, so the starting point is taken again for each.
        const Snapshot before = take();
        SaleInput in = input(Json::array({line(riz, "p-riz", "Riz", "1000", "1"),
                                          line(riz, "p-riz", "Riz", QString::fromUtf8(c.prix), QString::fromUtf8(c.qt))}));
        const SaleResult r = run(in);
        EXPECT_FALSE(r.recorded());
        EXPECT_TRUE(r.message.contains(QString::fromUtf8(c.message))) << r.message.toStdString();
        EXPECT_EQ(take(), before);
    }
}

// Every sale its own id: two sales written one after the other, or from two
// writers at once, never share one.
TEST_F(SaleRoads, everySaleTakesItsOwnIdAndIsDatedWhenRecorded)
{
    const quint32 riz = addProduct("p-riz", "Riz", "1000", "10");
    SaleInput in = input(Json::array({line(riz, "p-riz", "Riz", "1000", "1")}));
    // An id of 0 and an invalid date leave both to the writer.
    in.venteId = 0;
    in.venteDate = QDateTime();
    const QDateTime startedAfter = Clock::now();
    // Both writers are started before the event loop is given a turn, from the same input, so the
    // ids cannot differ because of what the caller passed.
    SaleWriter first, second;
    int done = 0;
    // Adds 1 for a recorded sale and 0 for a refused one. A refusal therefore leaves the count
    // short of 2, and the wait below ends in a failure.
    first.start(in, [&done](const SaleResult &r) { done += r.recorded(); });
    second.start(in, [&done](const SaleResult &r) { done += r.recorded(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done == 2; }, 10000));
    const auto sales = all(Boxes::getVentes());
    ASSERT_EQ(sales.size(), 2);
    EXPECT_NE(sales[0]->vid, sales[1]->vid);
    for (const auto &sale : sales) {
        // The date is stored as text. Another layout would give an invalid date here, which is
        // checked before the comparison.
        const QDateTime date = QDateTime::fromString(sale->date.value_or(QString()), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        ASSERT_TRUE(date.isValid()) << sale->date.value_or(QString()).toStdString();
        // One millisecond of margin is allowed between the two readings of the clock.
        EXPECT_GE(date, startedAfter.addMSecs(-1));
    }
    // The queued changes need ids of their own as well, so the sale changes are picked out and
    // their upids compared.
    QStringList upids;
    for (const auto &u : all(Boxes::getUpdates()))
        if (u->table == QStringLiteral("vente"))
            upids << u->upid.value_or(QString());
    ASSERT_EQ(upids.size(), 2);
    EXPECT_NE(upids[0], upids[1]);
}

} // namespace sale_roads_test
