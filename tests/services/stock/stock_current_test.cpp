/*
 * Checks how a product's current stock is derived from its records, and that figures kept in
 * memory stay right as those records change. One table of cases feeds two tests: the service's
 * answer, and a term by term comparison of a StockFigures that looks up one product's records with
 * one that has read every box whole. Later tests keep a StockFigures or the shared service alive
 * across saves, removals, clears and reopened boxes, and compare it with fixed numbers or a fresh
 * instance. The final group checks the parsing of quantities and dates on which the derivation
 * rests.
 */
#include "core/dates/clock.h"
#include "services/stock/stock_figures.h"
#include "services/stock/stock_reading.h"
#include "stock_fixture.h"

#include "models/store/box_sidecar.h"
#include "models/store/box_testing.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <functional>

namespace {

// One case of the derived stock: records written, then one id asked for.
struct CurrentCase {
    const char *name;
    // Run by the test body, not while the table is built: the table is initialised before main and
    // must not write any record itself.
    std::function<void()> write;
    const char *productId;
    double expected;
};

// GoogleTest finds this by argument-dependent lookup, so a failing case shows its name instead of
// the bytes of the struct.
void PrintTo(const CurrentCase &c, std::ostream *os)
{
    *os << c.name;
}

using F = StockFixture;
// Written with six decimals so that a case can place a record one microsecond before it.
const QString inventoryDay = QStringLiteral("2024-03-05 10:00:00.000000");

// The sale a barter writes: its summary names the product taken in first.
void addBarterSale(const QString &vid, const QString &received, const QString &given,
                   const QString &mode = QStringLiteral("Troc"))
{
    // The date falls a day after inventoryDay. The sale is first stored as an ordinary one and
    // becomes a barter with the save below, so figures already kept see a change of the sale, not
    // just a new record.
    auto sale = F::addSale(vid, QStringLiteral("2024-03-06 09:00:00.000"));
    sale->mode = mode;
    sale->motif = QStringLiteral("Troc [Cash]: %1 (1x) ↔ %2 (1x)").arg(received, given);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(sale->save().ok());
}

// A barter of a radio brought by the customer against a shop's soap.
void radioForSoap(const QString &radioQuant)
{
    // Both lines carry the same sale id and a quantity of 01, so nothing in them tells the
    // direction. Only the sale's summary does, by product name: with 3 radios and 5 soaps, the
    // radio goes to 3 + 1 = 4 and the soap to 5 - 1 = 4.
    F::addProduct("R1", radioQuant, "Produit", "Radio");
    F::addProduct("S1", "5");
    addBarterSale("vb", "Radio", "Savon");
    F::addItem("R1", "01", "vb", "Radio");
    F::addItem("S1", "01", "vb", "Savon");
}

// A barter whose record says which product came in: a lot whose very name
// reads like a barter's summary.
void lotForSoap()
{
    // The summary becomes "Troc [Cash]: Lot (2x) ↔ bleu (1x) ↔ Savon (1x)". Cut at its first arrow
    // it would name a product "Lot", which does not exist here, so the ids in the barter's record
    // have to decide.
    const QString lot = QStringLiteral("Lot (2x) ↔ bleu");
    F::addProduct("R1", "3", "Produit", lot);
    F::addProduct("S1", "5");
    addBarterSale("vb", lot, "Savon");
    auto troc = std::make_shared<AllTroc>();
    // The record is tied to its sale by carrying the vid given to addBarterSale.
    troc->trocid = QStringLiteral("vb");
    troc->venteId = QStringLiteral("vb");
    troc->clientProductId = QStringLiteral("R1");
    troc->clientProductName = lot;
    troc->shopProductId = QStringLiteral("S1");
    for (std::optional<QString> *field : {&troc->date, &troc->montant, &troc->clientProductUpc, &troc->clientProductPrice,
                                          &troc->shopProductName, &troc->shopProductUpc, &troc->shopProductPrice,
                                          &troc->difference, &troc->client, &troc->auteur, &troc->motif})
        *field = QString();
    troc->clientProductQuantity = 1;
    troc->shopProductQuantity = 1;
    ASSERT_TRUE(Boxes::getTrocs().value().add(troc).ok());
    F::addItem("R1", "01", "vb", lot);
    F::addItem("S1", "01", "vb", "Savon");
}

// Without an inventory the expected value is the product's own quantity plus entries minus sold
// lines, never below 0; a service adds its sold lines instead. A usable inventory replaces the
// product's quantity and leaves out what is dated before it. Several cases store 99 as the
// product's quantity so that using it by mistake would show.
const CurrentCase currentCases[] = {
    {"quant only", [] { F::addProduct("P1", "7"); }, "P1", 7},
    {"nothing matches", [] { F::addProduct("P1", "7"); }, "P9", 0},
    {"sold beyond everything gives 0",
     [] {
         // 2 - 5 would be -3, which is raised to 0.
         F::addProduct("P1", "2");
         F::addItem("P1", "5");
     },
     "P1", 0},
    {"service adds its sold quantity",
     [] {
         F::addProduct("S1", "0", "Service");
         F::addItem("S1", "3");
     },
     "S1", 3},
    {"stock-out entry lowers the stock",
     [] {
         // An entry may be negative: its sign is kept, so it lowers the stock without being a
         // sale.
         F::addProduct("P1", "10");
         F::addEntry("P1", "-2.0");
     },
     "P1", 8},
    {"entries at the inventory instant count, a microsecond before does not",
     [] {
         // 10 + 3 = 13: the inventory instant itself is included, and the 4 units one microsecond
         // earlier are taken as already counted.
         F::addProduct("P1", "99");
         F::addInventory("P1", "10", inventoryDay);
         F::addEntry("P1", "3", inventoryDay);
         F::addEntry("P1", "4", "2024-03-05 09:59:59.999999");
     },
     "P1", 13},
    {"a line of a missing sale counts after the inventory",
     [] {
         // No sale means no date to compare with the inventory, and such a line counts as sold
         // after it: 10 - 2.
         F::addProduct("P1", "99");
         F::addInventory("P1", "10", inventoryDay);
         F::addItem("P1", "2", "v-missing");
     },
     "P1", 8},
    {"a sale dated day first is read as that day",
     [] {
         // Read as 4 March the sale precedes the inventory of 5 March. Read month first it would
         // be 3 April, and the result would be 8.
         F::addProduct("P1", "99");
         F::addInventory("P1", "10", inventoryDay);
         F::addSale("v1", "04/03/2024");
         F::addItem("P1", "2", "v1");
     },
     "P1", 10},
    {"a sale dated to the minute is read",
     [] {
         // The two sales sit one minute on either side of the inventory, so only the 3 units of v2
         // are taken off 10.
         F::addProduct("P1", "99");
         F::addInventory("P1", "10", inventoryDay);
         F::addSale("v1", "2024-03-05 09:59");
         F::addSale("v2", "2024-03-05 10:01");
         F::addItem("P1", "2", "v1");
         F::addItem("P1", "3", "v2");
     },
     "P1", 7},
    {"an inventory with an unreadable date is ignored",
     [] {
         // Unlike an undated line or entry, an undated inventory is dropped altogether: 5 + 2 - 1,
         // with the count of 100 unused.
         F::addProduct("P1", "5");
         F::addInventory("P1", "100", "hier");
         F::addEntry("P1", "2");
         F::addItem("P1", "1");
     },
     "P1", 6},
    {"two inventories of one date: the one stored last",
     [] {
         // At equal dates the order of storing decides, so the 9 stored second wins over the 4.
         F::addProduct("P1", "0");
         F::addInventory("P1", "4", inventoryDay);
         F::addInventory("P1", "9", inventoryDay);
     },
     "P1", 9},
    {"the latest inventory by date, not by storing",
     [] {
         // The newer inventory is stored first here, so taking the last one stored would give 5.
         F::addProduct("P1", "0");
         F::addInventory("P1", "20", "2024-03-06T08:00:00");
         F::addInventory("P1", "5", inventoryDay);
     },
     "P1", 20},
    {"an empty count falls back to the expected quantity",
     [] {
         // The last argument is the expected quantity; it stands in only because the counted one
         // is empty.
         F::addProduct("P1", "0");
         F::addInventory("P1", "", inventoryDay, "12");
     },
     "P1", 12},
    {"a decimal comma counts 0",
     [] {
         // The comma is not taken as a decimal point, nor is the text cut to 1: the whole quantity
         // is unreadable and takes nothing off.
         F::addProduct("P1", "5");
         F::addItem("P1", "1,5");
     },
     "P1", 5},
    {"blanks inside a quantity are ignored",
     [] {
         F::addProduct("P1", "0");
         F::addEntry("P1", " 1 500 ");
     },
     "P1", 1500},
    {"an entry whose product key has spaces counts",
     [] {
         F::addProduct("P1", "1");
         F::addEntry(" P1 ", "2");
     },
     "P1", 3},
    {"a product stored with a leading space is not found without it",
     [] {
         // Product ids are matched exactly, so asking for "P1" finds no product: the start is 0
         // and the line is an ordinary sale, 0 + 3 - 1. Had " P1" matched, its 50 units and
         // service type would give 54, as in the bulk test below.
         F::addProduct(" P1", "50", "Service");
         F::addEntry("P1", "3");
         F::addItem("P1", "1");
     },
     "P1", 2},
    {"real quantities stay real",
     [] {
         F::addProduct("P1", "2.5");
         F::addItem("P1", "0.5");
         F::addEntry("P1", "1.25");
     },
     "P1", 3.25},
    {"sales before the inventory are left out, later ones count",
     [] {
         // The sale of 4 March is left out and the one of 6 March counts, 10 - 2. Its UTC time
         // falls after the local inventory time in any time zone.
         F::addProduct("P1", "0");
         F::addInventory("P1", "10", inventoryDay);
         F::addSale("old", "2024-03-04 12:00:00.000");
         F::addSale("new", "2024-03-06T12:00:00Z");
         F::addItem("P1", "3", "old");
         F::addItem("P1", "2", "new");
     },
     "P1", 8},
    {"an entry with an unreadable date counts after the inventory",
     [] {
         // An entry without a readable date is treated as later than the inventory and is not
         // lost: 10 + 4.
         F::addProduct("P1", "0");
         F::addInventory("P1", "10", inventoryDay);
         F::addEntry("P1", "4", "demain");
     },
     "P1", 14},
    {"a barter takes the customer's product in", [] { radioForSoap("3"); }, "R1", 4},
    {"a barter gives the shop's product out", [] { radioForSoap("3"); }, "S1", 4},
    {"a product a barter created counts the one taken in", [] { radioForSoap("0"); }, "R1", 1},
    {"the barter's record names the product taken in", [] { lotForSoap(); }, "R1", 4},
    {"the barter's record names the product given out", [] { lotForSoap(); }, "S1", 4},
    {"the received product sold afterwards is sold",
     [] {
         // The barter brings the radio to 4 and this line, which belongs to another sale, takes
         // one off. Being received once does not turn later lines of the product into intakes.
         radioForSoap("3");
         F::addItem("R1", "1", "v2", "Radio");
     },
     "R1", 3},
    {"the same product taken in and given back keeps its stock",
     [] {
         // Two lines of one product in one barter are one in and one out, 3 + 1 - 1. Taking both
         // as received would give 5, both as sold 1.
         F::addProduct("R1", "3", "Produit", "Radio");
         addBarterSale("vb", "Radio", "Radio");
         F::addItem("R1", "01", "vb", "Radio");
         F::addItem("R1", "01", "vb", "Radio");
     },
     "R1", 3},
    {"a summary on a sale of another mode is no barter",
     [] {
         // The summary alone is not enough: with another mode the line is a plain sale, 3 - 1.
         F::addProduct("R1", "3", "Produit", "Radio");
         addBarterSale("vb", "Radio", "Savon", QStringLiteral("Espèces"));
         F::addItem("R1", "01", "vb", "Radio");
     },
     "R1", 2},
    {"a barter before the inventory is left out with its lines",
     [] {
         // The barter is of 6 March and the inventory of 7 March, so the radio taken in is already
         // part of the 10.
         F::addProduct("R1", "99", "Produit", "Radio");
         F::addInventory("R1", "10", "2024-03-07 10:00:00");
         addBarterSale("vb", "Radio", "Savon");
         F::addItem("R1", "01", "vb", "Radio");
     },
     "R1", 10},
};

class CurrentStockTable : public StockFixture, public ::testing::WithParamInterface<CurrentCase>
{
};

TEST_P(CurrentStockTable, derivesTheStock)
{
    GetParam().write();
    EXPECT_DOUBLE_EQ(stock().getCurrentStock(GetParam().productId), GetParam().expected);
    // Asked again from the kept figure: the same.
    EXPECT_DOUBLE_EQ(stock().getCurrentStock(GetParam().productId), GetParam().expected);
}

// The figure derived from the product's own records (found through the
// boxes' indexes) is the one derived from every record read whole, term by
// term, for every product of the case.
void expectSameFigures(StockFigures &own, StockFigures &whole)
{
    // Ids that a case never writes must agree as well, and " P1" makes sure that both ways treat
    // the leading space alike.
    for (const QString pid : {"P1", "P2", "S1", "R1", "P9", " P1"}) {
        SCOPED_TRACE(pid.toStdString());
        const StockFigures::Figure a = own.figure(pid);
        const StockFigures::Figure b = whole.figure(pid);
        EXPECT_DOUBLE_EQ(a.value(), b.value());
        // The terms are compared too, because errors can cancel: 2 too many in both entries and
        // sold would leave the value right.
        EXPECT_DOUBLE_EQ(a.initial, b.initial);
        EXPECT_DOUBLE_EQ(a.entries, b.entries);
        EXPECT_DOUBLE_EQ(a.sold, b.sold);
        EXPECT_EQ(a.hasInventory, b.hasInventory);
        EXPECT_EQ(a.inventoryAt, b.inventoryAt);
        EXPECT_EQ(a.service, b.service);
        EXPECT_EQ(own.productKey(pid), whole.productKey(pid));
    }
    // Makes sure the two ways of reading were really compared, and that the first had not switched
    // to reading whole by itself.
    EXPECT_FALSE(own.readsWhole());
    EXPECT_TRUE(whole.readsWhole());
}

TEST_P(CurrentStockTable, theFigureOfOneProductsRecordsIsTheFigureOfEveryRecord)
{
    GetParam().write();
    StockFigures own(nullptr);
    StockFigures whole(nullptr);
    // Called before any figure is asked, so this instance derives everything from the boxes read
    // whole.
    whole.readWhole();
    EXPECT_DOUBLE_EQ(own.figure(GetParam().productId).value(), GetParam().expected);
    expectSameFigures(own, whole);
}

INSTANTIATE_TEST_SUITE_P(Cases, CurrentStockTable, ::testing::ValuesIn(currentCases));

// A figure asked before any screen listed the products reads its own
// product's records only: another product's lines are not read (here one
// whose quantity does not read would say so).
TEST_F(StockFixture, aFigureReadsItsOwnProductsRecordsOnly)
{
    addProduct("P1", "10");
    addProduct("P2", "10");
    addItem("P1", "3");
    addItem("P2", "deux");
    addEntry("P2", "trois");
    EXPECT_DOUBLE_EQ(stock().getCurrentStock("P1"), 7);
    EXPECT_FALSE(logged("Quantité illisible"));
    // Asking for P2 does read its two bad quantities: each counts 0, which leaves 10, and each is
    // logged with the box it came from.
    EXPECT_DOUBLE_EQ(stock().getCurrentStock("P2"), 10);
    EXPECT_TRUE(logged("Quantité illisible comptée 0 (items"));
    EXPECT_TRUE(logged("Quantité illisible comptée 0 (stocks"));
}

// A list asks product after product: past 256 products the boxes are read
// whole, once; one product asked again and again after each change of its
// records does not bring that about.
TEST_F(StockFixture, manyProductsAskedOneByOneReadTheBoxesWhole)
{
    addProduct("P1", "10");
    addInventory("P1", "4", "2024-03-05 10:00:00");
    StockFigures figures(nullptr);
    // 300 rounds exceed the limit of 256, but they all ask for one product, and only different
    // products are to count. Each new sale is a change that may make the figure be derived again.
    for (int i = 0; i < 300; ++i) {
        addSale(QStringLiteral("v%1").arg(i), "2024-03-06 10:00:00");
        EXPECT_DOUBLE_EQ(figures.figure("P1").value(), 4);
    }
    EXPECT_FALSE(figures.readsWhole());
    // With P1 these make 257 different products, one past the limit. The ids need no records:
    // asking is what counts.
    for (int i = 0; i < 256; ++i)
        (void)figures.figure(QStringLiteral("X%1").arg(i));
    EXPECT_TRUE(figures.readsWhole());
    // The switch must not alter a figure: the inventory of 4 still holds, as none of the 300 sales
    // has a line.
    EXPECT_DOUBLE_EQ(figures.figure("P1").value(), 4);
}

// Every road that moves a stock, after a figure was kept: the kept figure
// follows, and agrees term by term with one derived from every record.
TEST_F(StockFixture, aKeptFigureFollowsEveryRoadAndAgreesWithEveryRecordReadWhole)
{
    QStringList told;
    StockFigures own([&](const QString &pid) { told << pid; });
    addProduct("P1", "10");
    addProduct("P2", "4");
    addProduct("S1", "0", "Service");
    addProduct("R1", "3", "Produit", "Radio");
    // Set by one road and changed or removed by a later one, so the roads depend on their order
    // and each starts from the records left by those before it.
    std::shared_ptr<AllItem> line;
    std::shared_ptr<AllStock> entry;
    std::shared_ptr<AllInventory> inventory;
    struct Road {
        const char *what;
        std::function<void()> act;
    };
    const std::vector<Road> roads =
        {
            {"a sale",
             [&] {
        addSale("v1", "2024-03-06 09:00:00.000");
        line = addItem("P1", "2", "v1");
        addItem("S1", "1", "v1");
             }},
            {"a sale's lines before the sale",
             [&] {
        // Until its sale is stored the line has no date, so the sale's arrival has to reach
        // products through lines already kept.
        addItem("P1", "1", "v2");
        addSale("v2", "2024-03-06 10:00:00.000");
             }},
                            {"a stock entry", [&] { entry = addEntry("P1", "5"); }},
                            {"a cancellation puts the stock back",
                             [&] { addEntry("P1", "2", "2024-03-06 11:00:00.000"); }},
                            {"a line changed",
                             [&] {
        line->quant = QStringLiteral("4");
        ASSERT_TRUE(line->save().ok());
                             }},
        {"a line moved to another product",
         [&] {
        // Two products change at once: the figure of P1 loses the line and that of P2 gains it.
        line->pid = QStringLiteral("P2");
        ASSERT_TRUE(line->save().ok());
         }},
        {"an entry removed", [&] { ASSERT_TRUE(entry->remove().ok()); }},
        {"a return to stock and a damaged one",
         [&] {
        auto back = std::make_shared<AllRetourItem>();
        back->id = QString::number(BusinessId::next());
        back->pid = QStringLiteral("P1");
        back->quant = QStringLiteral("1");
        back->stockRestore = QStringLiteral("1");
        for (std::optional<QString> *field : {&back->retourId, &back->vid, &back->nom, &back->prix, &back->typeString})
            *field = QString();
        ASSERT_TRUE(Boxes::getRetourItems().value().add(back).ok());
        // A copy that differs in its stockRestore and quantity: if one way of reading counted it
        // and the other did not, the figures would be 5 apart.
        auto damaged = std::make_shared<AllRetourItem>(*back);
        damaged->stockRestore = QStringLiteral("0");
        damaged->quant = QStringLiteral("5");
        ASSERT_TRUE(Boxes::getRetourItems().value().add(damaged).ok());
         }},
        {"an inventory", [&] { inventory = addInventory("P1", "20", "2024-03-06 09:30:00.000"); }},
        {"a sale after the inventory",
         [&] {
        // The inventory stored just before is of 6 March 09:30, between v1 at 09:00 and v2 at
        // 10:00. This sale falls after it and takes 3 off.
        addSale("v3", "2024-03-07 09:00:00.000");
        addItem("P1", "3", "v3");
         }},
        {"a sale dated before the inventory",
         [&] {
        // The line first counts as sold after the inventory, for lack of a date, then leaves the
        // figure when its sale turns out to be of 1 March.
        addItem("P1", "6", "v4");
        addSale("v4", "2024-03-01 09:00:00.000");
         }},
        {"the inventory removed", [&] { ASSERT_TRUE(inventory->remove().ok()); }},
        {"a barter, its lines first",
         [&] {
        // Both lines count as sold until the sale makes one of them an intake.
        addItem("R1", "01", "vb", "Radio");
        addItem("P2", "01", "vb", "Savon");
        addBarterSale("vb", "Radio", "Savon");
         }},
        {"a barter's sale no longer one",
         [&] {
        // The radio's line turns from taken in to sold, so R1 moves by two units, from 3 + 1 to 3
        // - 1, although the line itself is untouched.
        for (const auto &[key, sale] : Boxes::getVentes().value().toMap()) {
            if (sale->vid == QStringLiteral("vb")) {
                sale->mode = QStringLiteral("Espèces");
                ASSERT_TRUE(sale->save().ok());
            }
        }
         }},
        {"a pull stores a product again",
         [&] {
        auto p = StockService::instance().getProduct("P2");
        ASSERT_TRUE(p);
        p->quant = QStringLiteral("40");
        ASSERT_TRUE(p->save().ok());
         }},
        {"a later product of the same id", [&] { addProduct("P2", "99"); }},
        {"the lines cleared", [&] { ASSERT_TRUE(Boxes::getItems().value().clear().ok()); }},
        };
    StockFigures whole(nullptr);
    whole.readWhole();
    // Done once before the first road so that every figure is already kept; otherwise the first
    // comparison would only test a fresh derivation.
    expectSameFigures(own, whole);
    for (const Road &road : roads) {
        SCOPED_TRACE(road.what);
        told.clear();
        road.act();
        EXPECT_FALSE(told.isEmpty());
        // A new instance for each road: one kept from the start would follow the same changes and
        // could share the same mistake.
        StockFigures fresh(nullptr);
        fresh.readWhole();
        expectSameFigures(own, fresh);
    }
}

// The boxes the figures are made of opened again with their indexes kept
// beside them, with none, or with one that describes an earlier file.
TEST_F(StockFixture, aFigureFoundThroughTheIndexesKeptBesideTheBoxesIsTheWholeFigure)
{
    // Lowers the size from which a box works in the background, so that this small box does too.
    // The destructor puts the usual value back even when an ASSERT ends the test early.
    struct Large {
        qsizetype usual = BoxTesting::setBackgroundFrom(1);
        ~Large() { BoxTesting::setBackgroundFrom(usual); }
    } large;
    RecordStore &store = RecordStore::instance();
    const QString items = QString::fromLatin1(AllItem::boxName);
    const QString sidecar = QDir(store.directory()).filePath(BoxSidecar::fileName(RecordStore::normalizedName(items)));
    auto reopen = [&] {
        ASSERT_TRUE(store.closeBox(items).ok());
        auto box = store.openBox<AllItem>(items);
        ASSERT_TRUE(box.ok());
    };
    // Lets queued events run, then waits for the box's background work, so that the checks on the
    // sidecar do not race with its writing.
    auto settle = [&] {
        QCoreApplication::processEvents();
        Boxes::getItems().value().box()->finishBackgroundWork();
    };
    addProduct("P1", "10");
    addProduct("P2", "10");
    // Twenty lines go to P1 and twenty to " P2 ", whose spaces the index must ignore for the lines
    // to be found under P2.
    for (int i = 0; i < 40; ++i)
        addItem(i % 2 ? "P1" : " P2 ", "1", QStringLiteral("v%1").arg(i));
    reopen();
    settle();
    (void)StockFigures(nullptr).figure("P1"); // its index of the product ids asked for, then kept
    settle();
    reopen();
    settle();
    ASSERT_TRUE(QFile::exists(sidecar)) << sidecar.toStdString();
    EXPECT_TRUE(Boxes::getItems().value().box()->openedWithSidecar());
    // These bytes describe the box with its first 40 lines only. They are put back later as an
    // index that no longer fits the file.
    const QByteArray earlier = [&] {
        QFile f(sidecar);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    struct Opening {
        const char *what;
        std::function<void()> before;
    };
    // The openings build on each other: lines added by one remain for the next, and each is
    // followed by a close and a new open.
    const std::vector<Opening> openings =
        {
            {"its sidecar", [] {}},
            {"lines written since",
             [&] {
        addItem("P1", "2", "w1");
        addItem("P2", "1", "w2");
             }},
            {"no sidecar", [&] { QFile::remove(sidecar); }},
            {"a sidecar of an earlier file",
             [&] {
        // The line is written first and the earlier sidecar put over the current one afterwards.
        // Trusted as it is, it would miss w1, w2 and w3: 2 units of P1 and 4 of P2.
        addItem("P2 ", "3", "w3");
        QFile f(sidecar);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(earlier);
             }},
                               };
    for (const Opening &opening : openings) {
        SCOPED_TRACE(opening.what);
        opening.before();
        reopen();
        // Built after the box is open again, so nothing kept from the previous opening can hide a
        // wrong index.
        StockFigures own(nullptr);
        StockFigures whole(nullptr);
        whole.readWhole();
        expectSameFigures(own, whole);
        settle();
    }
    // The loop only compares two ways of reading with each other; these totals also rule out that
    // both lost the same lines.
    StockFigures own(nullptr);
    EXPECT_DOUBLE_EQ(own.figure("P2").sold, 20 + 1 + 3);
    EXPECT_DOUBLE_EQ(own.figure("P1").sold, 20 + 2);
}

TEST_F(StockFixture, logsTheTermsOfADerivation)
{
    addProduct("P1", "4");
    addEntry("P1", "2");
    addItem("P1", "1");
    EXPECT_DOUBLE_EQ(stock().getCurrentStock("P1"), 5);
    // The log gives each term apart from the result, 4 + 2 - 1 = 5, and says that no inventory was
    // used.
    EXPECT_TRUE(logged("📊 [StockService] Résultat calcul (sans inventaire): stockInitial=4, entrees=2, ventes=1, final=5"));
}

TEST_F(StockFixture, anUnreadableQuantityIsLoggedAndCountsZero)
{
    addProduct("P1", "4");
    addItem("P1", "deux");
    EXPECT_DOUBLE_EQ(stock().getCurrentStock("P1"), 4);
    EXPECT_TRUE(logged("Quantité illisible comptée 0"));
}

TEST_F(StockFixture, bulkVariantUsesTheGivenRecordsAndSkipsBlankIds)
{
    auto spaced = addProduct(" P1", "50", "Service");
    auto plain = addProduct("P2", "5");
    auto blank = addProduct("  ", "9");
    addEntry("P1", "3");
    addItem("P1", "1");
    addItem("P2", "2");
    // Takes the records themselves, so " P1" supplies its own quantity and service type while its
    // entries and lines are looked up under the trimmed id, which is also the key of the result.
    // An id of blanks trims to nothing and gets no entry at all.
    const QHash<QString, double> stocks = stock().computeCurrentStocksForProducts({spaced, plain, blank});
    EXPECT_EQ(stocks.size(), 2);
    EXPECT_DOUBLE_EQ(stocks.value("P1"), 54); // 50 + 3 + 1: its own quant, a service
    EXPECT_DOUBLE_EQ(stocks.value("P2"), 3);
    EXPECT_FALSE(stocks.contains("  "));
    EXPECT_FALSE(stocks.contains(""));
}

// The kept figures follow every kind of change of their boxes.
TEST_F(StockFixture, keptFiguresFollowTheBoxes)
{
    addProduct("P1", "10");
    QSignalSpy changed(&stock(), &StockService::stockChanged);
    // This first read makes the service keep a figure; each later step changes one record and
    // expects the next read to show it.
    EXPECT_DOUBLE_EQ(stock().getCurrentStock("P1"), 10);

    auto line = addItem("P1", "3");
    EXPECT_DOUBLE_EQ(stock().getCurrentStock("P1"), 7);
    EXPECT_TRUE(changed.contains(QVariantList{QStringLiteral("P1")}));

    auto entry = addEntry("P1", "5");
    EXPECT_DOUBLE_EQ(stock().getCurrentStock("P1"), 12);

    // The saved line replaces its old quantity and is not counted beside it: 10 + 5 - 1 = 14, not
    // 11.
    line->quant = QStringLiteral("1");
    ASSERT_TRUE(line->save().ok());
    EXPECT_DOUBLE_EQ(stock().getCurrentStock("P1"), 14);

    ASSERT_TRUE(entry->remove().ok());
    EXPECT_DOUBLE_EQ(stock().getCurrentStock("P1"), 9);

    auto product = stock().getProduct("P1");
    ASSERT_TRUE(product);
    product->quant = QStringLiteral("20");
    ASSERT_TRUE(product->save().ok());
    EXPECT_DOUBLE_EQ(stock().getCurrentStock("P1"), 19);

    ASSERT_TRUE(Boxes::getItems().value().clear().ok());
    EXPECT_DOUBLE_EQ(stock().getCurrentStock("P1"), 20);

    // The inventory takes the place of the 20, and with the entry removed and the lines cleared
    // nothing is added to its 4.
    addInventory("P1", "4", "2024-03-05 10:00:00");
    EXPECT_DOUBLE_EQ(stock().getCurrentStock("P1"), 4);
}

// Another device may store a barter's lines before its sale, and the sale
// may change afterwards: the received line follows its sale.
TEST_F(StockFixture, aBarterLineFollowsItsSale)
{
    addProduct("R1", "3", "Produit", "Radio");
    addItem("R1", "01", "vb", "Radio");
    // Without its sale the line is an ordinary one, 3 - 1. Once the barter is stored it is an
    // intake, 3 + 1, so the figure moves by two.
    EXPECT_DOUBLE_EQ(stock().getCurrentStock("R1"), 2);
    addBarterSale("vb", "Radio", "Savon");
    EXPECT_DOUBLE_EQ(stock().getCurrentStock("R1"), 4);
    auto product = stock().getProduct("R1");
    ASSERT_TRUE(product);
    // The bulk variant has to apply the same barter rule as the single figure.
    EXPECT_DOUBLE_EQ(stock().computeCurrentStocksForProducts({product}).value("R1"), 4);

    // A line written after its barter sale is counted at once.
    addBarterSale("vb2", "Radio", "Savon");
    addItem("R1", "01", "vb2", "Radio");
    EXPECT_DOUBLE_EQ(stock().getCurrentStock("R1"), 5);

    // Only vb stops being a barter: its line goes from +1 to -1 while that of vb2 stays an intake,
    // so 5 becomes 3.
    for (const auto &sale : Boxes::getVentes().value().values()) {
        if (sale->vid == QStringLiteral("vb")) {
            sale->mode = QStringLiteral("Espèces");
            ASSERT_TRUE(sale->save().ok());
        }
    }
    EXPECT_DOUBLE_EQ(stock().getCurrentStock("R1"), 3);
}

TEST_F(StockFixture, aSaleWrittenAfterItsLinesMovesThemBeforeTheInventory)
{
    addProduct("P1", "0");
    addInventory("P1", "10", "2024-03-05 10:00:00");
    addItem("P1", "2", "late");
    EXPECT_DOUBLE_EQ(stock().getCurrentStock("P1"), 8);
    // Dated before the inventory, the sale takes its line out of the count and the 2 units come
    // back.
    addSale("late", "2024-03-01 10:00:00");
    EXPECT_DOUBLE_EQ(stock().getCurrentStock("P1"), 10);
    // A new sale of today, then its line: counted at once.
    addSale("today", StockReading::recordDate(Clock::now()));
    // Its sale is already stored and dated after the inventory, so the line counts straight away:
    // 10 - 1.
    addItem("P1", "1", "today");
    EXPECT_DOUBLE_EQ(stock().getCurrentStock("P1"), 9);
}

TEST_F(StockFixture, boxesOpenedAgainAreReadAgain)
{
    addProduct("P1", "10");
    addItem("P1", "4");
    EXPECT_DOUBLE_EQ(stock().getCurrentStock("P1"), 6);
    RecordStore &store = RecordStore::instance();
    ASSERT_TRUE(store.closeBox(QString::fromLatin1(AllItem::boxName)).ok());
    // The figure of 6 must not outlive the closed box.
    EXPECT_DOUBLE_EQ(stock().getCurrentStock("P1"), 10); // the lines cannot be read: none
    ASSERT_TRUE(store.openBox<AllItem>(QString::fromLatin1(AllItem::boxName)).ok());
    EXPECT_DOUBLE_EQ(stock().getCurrentStock("P1"), 6);
}

// Products arrive one by one (a pull, another device) while the screens
// read figures: each change moves only its product's entry and tells of
// that product alone, and the kept entries always agree with a fresh read.
TEST_F(StockFixture, keptProductEntriesFollowEachChangeAndAgreeWithAFreshRead)
{
    QStringList told;
    StockFigures kept([&](const QString &pid) { told << pid; });
    TypedBox<AllProduct> products = Boxes::getProducts().value();
    const QStringList pids = {"P1", "P2", " P2", "P3", "S1", "X"};
    // Returns the first match in the map's order, comparing ids exactly. With two products of one
    // id, the steps below rely on that to pick the earlier one.
    auto productOf = [&](const QString &pid) {
        for (const auto &[key, p] : products.toMap())
            if (p->pid == pid)
                return p;
        return std::shared_ptr<AllProduct>();
    };
    auto edit = [&](const QString &pid, const std::function<void(AllProduct &)> &change) {
        const auto p = productOf(pid);
        ASSERT_TRUE(p);
        change(*p);
        ASSERT_TRUE(p->save().ok());
    };
    // Filled by the step that deletes the first P2 and used by the next one to store a product
    // under the same key.
    StoreKey firstP2;
    addProduct("P1", "10");
    addProduct("P2", "5");
    addProduct("S1", "3", "Service");
    addEntry("P1", "4");
    addItem("P2", "2");

    struct Step {
        const char *what;
        std::function<void()> act;
        // Ids are told trimmed, once per record changed: a changed pid tells the old and the new,
        // an unchanged record written again still tells, and clearing the box tells P2 three times
        // for two "P2" and one " P2".
        QStringList tells; // the products the change tells of
    };
    const std::vector<Step> steps = {
        {"a quantity changes", [&] { edit("P1", [](AllProduct &p) { p.quant = QStringLiteral("20"); }); }, {"P1"}},
        {"a later product with a pid already stored", [&] { addProduct("P2", "50"); }, {"P2"}},
        {"the first of two with one pid deleted",
         [&] {
             // The key is copied before the removal because the record is gone afterwards.
             firstP2 = *productOf("P2")->key();
             ASSERT_TRUE(productOf("P2")->remove().ok());
         },
         {"P2"}},
        {"a product stored again under the earlier key",
         [&] {
             // By now this finds the later P2. Its copy goes under the earlier key with quantity
             // 8, so two products share the id again and the choice between them must be made
             // anew.
             auto p = std::make_shared<AllProduct>(*productOf("P2"));
             p->quant = QStringLiteral("8");
             ASSERT_TRUE(products.box()->putRecord(firstP2, p).ok());
         },
         {"P2"}},
        {"a pid changes", [&] { edit("P1", [](AllProduct &p) { p.pid = QStringLiteral("P3"); }); }, {"P1", "P3"}},
        {"a service becomes a product", [&] { edit("S1", [](AllProduct &p) { p.tpd = QStringLiteral("Produit"); }); },
         {"S1"}},
        {"a pid with a blank", [&] { addProduct(" P2", "7"); }, {"P2"}},
        {"entries, lines and a location's stock",
         [&] {
             // The entry tells P2 and the line S1. The location's stock is also of P2, yet P2 is
             // expected only once, so that write tells nothing.
             addEntry("P2", "3");
             addItem("S1", "1");
             addLocationStock("ls-1", "P2", "loc-1", 4);
         },
         {"P2", "S1"}},
        {"a product deleted", [&] { ASSERT_TRUE(productOf("P3")->remove().ok()); }, {"P3"}},
        {"an unchanged product written again", [&] { edit("S1", [](AllProduct &) {}); }, {"S1"}},
        {"the box cleared", [&] { ASSERT_TRUE(products.clear().ok()); }, {"P2", "S1", "P2", "P2"}},
        {"a product after the clear", [&] { addProduct("P1", "1"); }, {"P1"}},
    };
    auto agree = [&] {
        StockFigures fresh(nullptr);
        for (const QString &pid : pids) {
            SCOPED_TRACE(pid.toStdString());
            // Compares which record was chosen for the id, which the figures alone would not
            // reveal if two products held equal quantities.
            EXPECT_EQ(kept.productKey(pid), fresh.productKey(pid));
            const StockFigures::Figure a = kept.figure(pid);
            const StockFigures::Figure b = fresh.figure(pid);
            EXPECT_DOUBLE_EQ(a.value(), b.value());
            EXPECT_DOUBLE_EQ(a.initial, b.initial);
            EXPECT_EQ(a.service, b.service);
        }
    };
    // Fills the kept entries before the first step, so that each step tests an update and not a
    // first read.
    agree();
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        told.clear();
        step.act();
        // Sorting makes the order of the calls irrelevant, but repeated ids still count: telling
        // twice where once is expected fails.
        QStringList sorted = told;
        QStringList expected = step.tells;
        sorted.sort();
        expected.sort();
        EXPECT_EQ(sorted.join(QLatin1Char(',')).toStdString(), expected.join(QLatin1Char(',')).toStdString());
        agree();
    }
}

TEST_F(StockFixture, shopChangeClearsAreSeen)
{
    addProduct("P1", "10");
    addEntry("P1", "4");
    EXPECT_DOUBLE_EQ(stock().getCurrentStock("P1"), 14);
    // Empties the boxes all at once; the kept 10 + 4 must go with them, and the product no longer
    // found gives 0.
    Boxes::clearAllBusinessData();
    EXPECT_DOUBLE_EQ(stock().getCurrentStock("P1"), 0);
}

} // namespace

namespace {

TEST(StockReadingTest, readsQuantitiesAsTheStockRecordsHoldThem)
{
    // Blanks are dropped anywhere in the text, and a sign, an exponent or a bare leading or
    // trailing point is accepted. The empty braces stand for no value, which differs from 0: a
    // comma, an unfinished number or 1e400, too large for a double, is unreadable.
    const std::pair<const char *, std::optional<double>> cases[] = {
        {"12", 12.0},      {" 1 500 ", 1500.0}, {"-2.0", -2.0}, {"+5", 5.0},       {"1e3", 1000.0},
        {".5", 0.5},       {"2.", 2.0},         {"1,5", {}},    {"", {}},          {"abc", {}},
        {"-", {}},         {".", {}},           {"1e", {}},     {"1e400", {}},     {"1.2.3", {}},
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(StockReading::quantity(QString::fromUtf8(text)), expected);
    }
}

TEST(StockReadingTest, readsDatesToTheMicrosecond)
{
    auto at = [](const char *text) { return StockReading::instant(QString::fromUtf8(text)); };
    // The milliseconds of the local time, scaled to microseconds; digits after the third decimal
    // then add to it, as 456 does below.
    const qint64 local = QDateTime(QDate(2024, 3, 5), QTime(14, 3, 7, 123)).toMSecsSinceEpoch() * 1000;
    EXPECT_EQ(at("2024-03-05 14:03:07.123456"), local + 456);
    EXPECT_EQ(at("2024-03-05T14:03:07.123"), local);
    // Digits beyond the microsecond are cut, not rounded: 456789 gives 456, where rounding would
    // give 457.
    EXPECT_EQ(at("2024-03-05T14:03:07.123456789"), local + 456);
    EXPECT_EQ(at("2024-03-05T12:00:00Z"), QDateTime(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch() * 1000);
    // The offset is subtracted, 13:30 - 01:30 = 12:00 UTC, while texts without a zone are read as
    // local time.
    EXPECT_EQ(at("2024-03-05T13:30:00+01:30"), at("2024-03-05T12:00:00Z"));
    EXPECT_EQ(at("2024-03-05"), QDateTime(QDate(2024, 3, 5), QTime(0, 0)).toMSecsSinceEpoch() * 1000);
    // Slashes and dashes both work day first, with or without a time; a date alone means local
    // midnight.
    EXPECT_EQ(at("05/03/2024"), at("2024-03-05"));
    EXPECT_EQ(at("05-03-2024 14:03"), at("2024-03-05 14:03:00"));
    // An impossible day or hour is refused and not carried over into the next one, and neither
    // another separator before the time nor dots in the date are accepted.
    for (const char *bad : {"2024-02-30", "hier", "2024-03-05X10:00", "2024-03-05 25:00:00", "", "05.03.2024"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(at(bad).has_value());
    }
}

} // namespace
