// The stock lists that grow with the shop make only the cards in view: a
// long list holds a screenful of cards, and its last record is reached by
// scrolling to the end. Their indexes follow the boxes' changes.
#include "shop_fixture.h"

#include "support/grab.h"

#include "models/kitchen_records.h"
#include "shop/pages/analytics/analytics.h"
#include "shop/pages/analytics/analytics_provider.h"
#include "shop/pages/laboratoires/labo_stock_tabs.h"
#include "shop/pages/locations/internal_transfer_page.h"
#include "shop/pages/locations/location_detail_page.h"
#include "shop/pages/stock/inventory.h"
#include "shop/pages/stock/mes_inventaires.h"
#include "shop/pages/stock/retours_management_page.h"
#include "shop/pages/stock/stock_out_page.h"

#include <QAbstractScrollArea>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTabBar>
#include <functional>
#include <string_view>
#include <vector>

namespace {

// Ten times the 40 cards the tests accept at once. Some cases name the last record outright
// ("R399", "s399", "article 399"), so this number cannot change without them, and the ids are
// padded for three digits only.
constexpr int kLongList = 400;

// Padding to three digits makes the order of the text that of the numbers: P009 comes before P010,
// whereas P10 would come before P2.
QString listPid(int i) { return QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0')); }

struct LongListCase {
    // Serves twice: as the suffix of the test's name, where gtest accepts only letters, digits and
    // underscores and wants no duplicates, and as the key by which a search is found for the list.
    const char *name;
    // Seeds kLongList records and pushes the screen that lists them.
    std::function<void(class LongLists &)> open;
    // The object name shared by the list's cards, by which they are found and counted.
    const char *card;
    // Whether a card shows the record that comes last in the list.
    std::function<bool(QWidget *card)> isLast;
};

// The cases are lambdas outside the class and reach the test only through a reference, so the
// seeding helpers they call are made public here by the using declarations.
class LongLists : public ShopFixture, public ::testing::WithParamInterface<LongListCase>
{
public:
    using ShopFixture::addLocation;
    using ShopFixture::addProduct;
    using ShopFixture::addStock;
    using ShopFixture::addTransfer;
    using ShopFixture::push;

    // The names are numbered like the pids, so that sorting by name or by pid puts the same
    // product last and a search for "article 399" meets one product.
    static void products(const QString &tpd = QStringLiteral("Produit"))
    {
        for (int i = 0; i < kLongList; ++i)
            addProduct(listPid(i), QStringLiteral("Article %1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("5"),
                       QStringLiteral("1500"), tpd);
    }
    // Climbs from the card through its parents to the nearest scroll area, so a page that scrolls
    // as a whole is not taken for a list lying inside it. Gives null when the card is in none.
    QAbstractScrollArea *listOf(QWidget *card) const
    {
        for (QWidget *at = card; at; at = at->parentWidget())
            if (auto *area = qobject_cast<QAbstractScrollArea *>(at))
                return area;
        return nullptr;
    }
    // Looks the cards up at each call: scrolling and filtering change which ones exist.
    QList<QWidget *> cards() const { return findAll<QWidget>(GetParam().card); }
};

// A property that was never set reads as an empty text, so a card without it simply does not
// match.
bool propertyIs(QWidget *card, const char *name, const QString &value) { return card->property(name).toString() == value; }

// Opens the list, checks that few cards exist and that the last record is not among them, then
// scrolls to the end and expects it there. Which record is last depends on the order of each list,
// so the case itself decides with isLast.
TEST_P(LongLists, makeTheCardsInViewAndReachTheLastByScrolling)
{
    const LongListCase &c = GetParam();
    c.open(*this);
    settle();
    const auto first = cards();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_LT(first.size(), 40) << "only the cards in view are made";
    // One card is enough to find the list, but there must be one, hence the assertion on an empty
    // result above.
    QAbstractScrollArea *area = listOf(first.first());
    ASSERT_TRUE(area);
    bool lastShown = false;
    for (QWidget *card : first)
        lastShown = lastShown || c.isLast(card);
    EXPECT_FALSE(lastShown) << "the last record is below the fold at first";
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    settle();
    // The cards are fetched anew, since those made before the scroll may have been dropped or
    // given another record.
    for (QWidget *card : cards())
        lastShown = lastShown || c.isLast(card);
    EXPECT_TRUE(lastShown) << "the end of the list shows its last record";
    // The limit holds at the end too: cards passed on the way must not pile up.
    EXPECT_LT(cards().size(), 40);
}

// Each case seeds its records before it pushes the page, and names a mark by which its last record
// can be told from the other 399: a property of the card or, where the record differs in what it
// shows, the text of a label.
const LongListCase kLongListCases[] = {
    {"stockOut",
     [](LongLists &t) {
         LongLists::products();
         t.push(new StockOutPage);
     },
     "stockOutCard", [](QWidget *card) { return propertyIs(card, "pid", listPid(kLongList - 1)); }},
    {"countingList",
     [](LongLists &t) {
         LongLists::products();
         // The group is handed straight to the page and is not put in the box; the list under test
         // is that of the products to count.
         auto group = std::make_shared<GroupInventaire>();
         group->groupId = QStringLiteral("G1");
         group->date = QStringLiteral("2025-01-01T10:00:00.000");
         t.push(new Inventory(group));
     },
     "productCard", [](QWidget *card) { return propertyIs(card, "pid", listPid(kLongList - 1)); }},
    {"inventoryGroups",
     [](LongLists &t) {
         // Newest first: the group of the first day comes last.
         QList<std::pair<StoreKey, std::shared_ptr<GroupInventaire>>> groups;
         for (int i = 0; i < kLongList; ++i) {
             auto g = std::make_shared<GroupInventaire>();
             g->groupId = QStringLiteral("G%1").arg(i, 3, 10, QLatin1Char('0'));
             // One day apart from 1 January 2024 on, so no two groups share a date and G000 is the
             // oldest.
             g->date = QDateTime(QDate(2024, 1, 1), QTime(9, 0)).addDays(i).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
             g->description = QStringLiteral("Rayon %1").arg(i);
             groups.append({StoreKey(*g->groupId), g});
         }
         // The 400 groups go to the box in one call instead of one write each.
         ASSERT_TRUE(Boxes::getGroupInventaires().value().putAll(groups).ok());
         t.push(new MesInventairesPage);
     },
     "groupCard", [](QWidget *card) { return propertyIs(card, "groupId", QStringLiteral("G000")); }},
    {"returns",
     [](LongLists &t) {
         QList<std::shared_ptr<AllRetour>> retours;
         for (int i = 0; i < kLongList; ++i) {
             auto r = std::make_shared<AllRetour>();
             r->retourId = QStringLiteral("R%1").arg(i, 3, 10, QLatin1Char('0'));
             r->vid = QStringLiteral("V%1").arg(i);
             // The returns share one date, so it cannot decide their order: R399, added last, is
             // expected at the end.
             r->date = QStringLiteral("2024-03-01 10:00");
             r->auteur = QStringLiteral("tok");
             r->motif = QString();
             r->montant = QStringLiteral("1000");
             r->typeString = QStringLiteral("ENDOMMAGE");
             retours << r;
         }
         ASSERT_TRUE(Boxes::getRetours().value().addAll(retours).ok());
         t.push(new RetoursManagementPage);
     },
     "retourCard", [](QWidget *card) { return propertyIs(card, "retourId", QStringLiteral("R399")); }},
    {"locationStock",
     [](LongLists &t) {
         LongLists::products();
         auto here = LongLists::addLocation(QStringLiteral("A"), QStringLiteral("Alpha"));
         // One stock record for each product, all at the same location; the padded ids end with
         // s399.
         for (int i = 0; i < kLongList; ++i)
             LongLists::addStock(QStringLiteral("s%1").arg(i, 3, 10, QLatin1Char('0')), listPid(i), QStringLiteral("A"), 2.0);
         t.push(new LocationDetailPage(here));
     },
     "stockRow", [](QWidget *card) { return propertyIs(card, "stockId", QStringLiteral("s399")); }},
    {"locationMovements",
     [](LongLists &t) {
         LongLists::addProduct(QStringLiteral("P1"), QStringLiteral("Riz"), QStringLiteral("10"));
         auto here = LongLists::addLocation(QStringLiteral("A"), QStringLiteral("Alpha"));
         LongLists::addLocation(QStringLiteral("B"), QStringLiteral("Beta"));
         // Newest first: the oldest transfer, the only one to an unknown place, comes last.
         for (int i = 0; i < kLongList; ++i)
             LongLists::addTransfer(QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("A"),
                                    i == 0 ? QStringLiteral("ZZ") : QStringLiteral("B"), 1,
                                    QDateTime(QDate(2024, 1, 1), QTime(9, 0)).addDays(i).toString(Qt::ISODate));
         // The movements are behind a tab, so the list exists for the test only once that tab is
         // chosen.
         auto *page = t.push(new LocationDetailPage(here));
         page->selectTab(QStringLiteral("movements"));
     },
     "movementRow",
     [](QWidget *card) {
         // Location "ZZ" was never added, so its route reads as an unknown place. Since m000 alone
         // goes there, the text is enough to recognise it.
         auto *route = card->findChild<QLabel *>(QStringLiteral("movementRoute"));
         return route && route->text() == QStringLiteral("Vers: Emplacement inconnu");
     }},
    {"transferSelector",
     [](LongLists &t) {
         LongLists::products();
         LongLists::addLocation(QStringLiteral("A"), QStringLiteral("Alpha"));
         // These ids are not padded because the rows are told apart by their product's pid.
         for (int i = 0; i < kLongList; ++i)
             LongLists::addStock(QStringLiteral("s%1").arg(i), listPid(i), QStringLiteral("A"), 2.0);
         auto *page = t.push(new InternalTransferPage(Boxes::getLocations().value().get(StoreKey("A"))));
         // The list under test is the selector that the page opens, not the page itself.
         page->showProductSelector();
     },
     "selectorRow", [](QWidget *card) { return propertyIs(card, "pid", listPid(kLongList - 1)); }},
    {"kitchenConsumables",
     [](LongLists &t) {
         // Newest first: the one record of 2024 comes last.
         QList<std::shared_ptr<ProductionCuisine>> records;
         for (int i = 0; i < kLongList; ++i) {
             auto r = std::make_shared<ProductionCuisine>();
             r->pcid = QString::number(i);
             r->laboratoireId = QStringLiteral("L1");
             // The date is kept as milliseconds in a text. Record 0 is at noon on 1 January 2024;
             // the others follow a minute apart on 1 January 2025, the last at 18:39, so a single
             // subtitle can begin with "01/01/2024".
             r->date = QString::number(QDateTime(QDate(i == 0 ? 2024 : 2025, 1, 1), QTime(12, 0)).addSecs(i * 60).toMSecsSinceEpoch());
             r->auteur = QStringLiteral("tok");
             r->itemsJson = QStringLiteral(R"([{"pid":"x","nom":"Farine","qt":"2"}])");
             records << r;
         }
         ASSERT_TRUE(Boxes::getProductionCuisine().value().addAll(records).ok());
         t.push(new LaboStockTab(LaboStockTab::Side::Consommables));
     },
     "laboStockCard",
     [](QWidget *card) {
         auto *sub = card->findChild<QLabel *>(QStringLiteral("laboStockSubtitle"));
         return sub && sub->text().startsWith(QStringLiteral("01/01/2024"));
     }},
};

// Names each run after its case, so a failure reads as "stockOut" rather than as a number.
INSTANTIATE_TEST_SUITE_P(StockLists, LongLists, ::testing::ValuesIn(kLongListCases),
                         [](const ::testing::TestParamInfo<LongListCase> &info) { return std::string(info.param.name); });

// The lists with a search field, the field and a search that only the last record matches.
struct SearchedList {
    // Must be spelled as the name of a case above; a name that matches none would drop the search
    // without a failure.
    const char *list;
    const char *field;
    // Written in small letters although the records say "Article 399" and "G000", so the search
    // must also disregard case.
    const char *query;
};
const SearchedList kSearchedLists[] = {
    {"stockOut", "searchField", "article 399"},
    {"countingList", "searchField", "article 399"},
    {"inventoryGroups", "searchField", "g000"},
    {"transferSelector", "selectorSearch", "article 399"},
};

// The names are compared by their characters; comparing the pointers would depend on whether equal
// literals share an address. Null means that the list has no search here.
const SearchedList *searchOf(const char *list)
{
    for (const SearchedList &s : kSearchedLists)
        if (std::string_view(s.list) == list)
            return &s;
    return nullptr;
}

// Keeps the cases that have a search, in the order of the table: four of the eight.
std::vector<LongListCase> searchedCases()
{
    std::vector<LongListCase> cases;
    for (const LongListCase &c : kLongListCases)
        if (searchOf(c.name))
            cases.push_back(c);
    return cases;
}

// A class of its own because a TEST_P runs for every case given to its suite: written on
// LongLists, the search test would also run on lists without a search field.
class SearchedLists : public LongLists
{
};

// A word typed quickly filters the list once, when typing pauses, not at each letter.
TEST_P(SearchedLists, filterOnceTypingPauses)
{
    const LongListCase &c = GetParam();
    // Not null here, as the suite is filled only with cases for which a search was found.
    const SearchedList *s = searchOf(c.name);
    c.open(*this);
    settle();
    auto *field = find<QLineEdit>(s->field);
    ASSERT_TRUE(field);
    const qsizetype before = cards().size();
    // With a single card at the start, the wait for one card below would succeed before any
    // filtering.
    ASSERT_GT(before, 1);
    // The keys are sent one after another without a pause, so the check that follows falls before
    // the filter is due.
    QTest::keyClicks(field, s->query);
    EXPECT_EQ(cards().size(), before) << "the list waits for the pause in typing";
    WAIT_FOR(cards().size() == 1, 3000);
    EXPECT_TRUE(c.isLast(cards().first())) << "the match is found past the cards in view";
}

INSTANTIATE_TEST_SUITE_P(StockLists, SearchedLists, ::testing::ValuesIn(searchedCases()),
                         [](const ::testing::TestParamInfo<LongListCase> &info) { return std::string(info.param.name); });

class StockListIndexes : public ShopFixture
{
protected:
    // Stores a count of P1 in the given group and returns the very record that was stored, so a
    // test can edit it and save it again. It is kept under its id, which lets a line be removed by
    // that id later.
    static std::shared_ptr<AllInventory> countLine(const QString &id, const QString &group)
    {
        auto line = std::make_shared<AllInventory>();
        line->invid = id;
        line->productId = QStringLiteral("P1");
        line->qtt = QStringLiteral("5");
        line->qtr = QStringLiteral("4");
        line->qte = QStringLiteral("0");
        line->ecr = QString();
        line->date = QStringLiteral("2025-01-01T10:00:00");
        line->auteur = QStringLiteral("tok");
        line->groupe = group;
        EXPECT_TRUE(Boxes::getInventors().value().put(StoreKey(id), line).ok());
        return line;
    }
    // Joins the figure and its word, so the check covers the plural too: "2 inventaires", but "1
    // inventaire" and "0 inventaire". A group without a card gives "(absent)", which matches no
    // expected text.
    QString countOf(const QString &groupId) const
    {
        for (QWidget *card : findAll<QWidget>("groupCard"))
            if (card->property("groupId").toString() == groupId)
                return card->findChild<QLabel *>("groupCount")->text() + QLatin1Char(' ')
                       + card->findChild<QLabel *>("groupCountWord")->text();
        return QStringLiteral("(absent)");
    }
};

// The groups' counts follow added, moved and removed lines without a new pass over the lines.
TEST_F(StockListIndexes, groupCountsFollowTheCountLines)
{
    for (const char *id : {"G1", "G2"}) {
        auto g = std::make_shared<GroupInventaire>();
        g->groupId = QString::fromLatin1(id);
        // id[1] is the digit of the group's name, which dates G1 to 1 January and G2 to 2 January.
        g->date = QStringLiteral("2025-01-0%1T10:00:00.000").arg(id[1]);
        ASSERT_TRUE(Boxes::getGroupInventaires().value().put(StoreKey(*g->groupId), g).ok());
    }
    countLine("l1", "G1");
    // Kept because the first step edits this same record in place.
    auto moved = countLine("l2", "G1");
    countLine("l3", "G2");
    auto *page = push(new MesInventairesPage);
    EXPECT_EQ(countOf("G1"), "2 inventaires");
    EXPECT_EQ(countOf("G2"), "1 inventaire");

    struct Step {
        const char *what;
        std::function<void()> change;
        const char *g1;
        const char *g2;
    };
    // The steps build on one another and cannot be reordered. From l1 and l2 in G1 and l3 in G2:
    // l2 moves over (1 and 2), l4 joins G1 (2 and 2), l5 joins G1 and loses its group at once
    // (still 2 and 2), l1 goes (1 and 2), then nothing is left.
    const QList<Step> steps{
        {"a line edited in place into the other group", [&] { moved->groupe = QStringLiteral("G2"); ASSERT_TRUE(moved->save().ok()); },
         "1 inventaire", "2 inventaires"},
        {"a new line", [&] { countLine("l4", "G1"); }, "2 inventaires", "2 inventaires"},
        {"a line without a group", [&] { auto l = countLine("l5", "G1"); l->groupe.reset(); ASSERT_TRUE(l->save().ok()); },
         "2 inventaires", "2 inventaires"},
        {"a removed line", [&] { ASSERT_TRUE(Boxes::getInventors().value().box()->remove(StoreKey("l1")).ok()); }, "1 inventaire",
         "2 inventaires"},
        {"the lines cleared", [&] { ASSERT_TRUE(Boxes::getInventors().value().box()->clear().ok()); }, "0 inventaire",
         "0 inventaire"},
    };
    for (const Step &s : steps) {
        s.change();
        // The test asks for the redraw itself, so it does not depend on when the page would do it
        // after a change.
        page->rebuild();
        settle();
        EXPECT_EQ(countOf("G1"), s.g1) << s.what;
        EXPECT_EQ(countOf("G2"), s.g2) << s.what;
    }
}

// A tap opens a return's lines: the list makes room below it, and closes again.
TEST_F(StockListIndexes, returnDetailsMakeRoomInTheList)
{
    for (const char *id : {"R1", "R2"}) {
        auto r = std::make_shared<AllRetour>();
        r->retourId = QString::fromLatin1(id);
        r->vid = QStringLiteral("V1");
        r->date = QStringLiteral("2024-03-01 10:00");
        r->auteur = QStringLiteral("tok");
        r->motif = QStringLiteral("Cassé");
        r->montant = QStringLiteral("3000");
        r->typeString = QStringLiteral("ENDOMMAGE");
        ASSERT_TRUE(Boxes::getRetours().value().add(r).ok());
        // Three lines of 1 × 1000 make up the return's 3000. R2 has lines as well, so opening R1
        // must show three names and not six.
        for (int k = 0; k < 3; ++k) {
            auto item = std::make_shared<AllRetourItem>();
            item->id = QStringLiteral("%1-%2").arg(id).arg(k);
            item->retourId = r->retourId;
            item->vid = r->vid;
            item->pid = QStringLiteral("P%1").arg(k);
            item->nom = QStringLiteral("Article %1").arg(k);
            item->quant = QStringLiteral("1");
            item->prix = QStringLiteral("1000");
            item->typeString = r->typeString;
            item->stockRestore = QStringLiteral("1");
            ASSERT_TRUE(Boxes::getRetourItems().value().add(item).ok());
        }
    }
    push(new RetoursManagementPage);
    // Finds the card by its return at each call, because a click may lead the list to make the
    // card again and a pointer kept from before would be stale.
    auto cardOf = [this](const char *id) -> QWidget * {
        for (QWidget *card : findAll<QWidget>("retourCard"))
            if (card->property("retourId").toString() == QLatin1String(id))
                return card;
        return nullptr;
    };
    ASSERT_TRUE(cardOf("R1") && cardOf("R2"));
    // Where R2 stands while both are closed, kept so that the end of the test can tell whether the
    // list has closed up again completely.
    const int closedTop = cardOf("R2")->y();
    EXPECT_TRUE(findAll<QWidget>("retourDetails").isEmpty());
    click(cardOf("R1")->findChild<QWidget *>("retourHeader"));
    ASSERT_EQ(findAll<QWidget>("retourDetails").size(), 1);
    EXPECT_EQ(findAll<QLabel>("retourLineName").size(), 3);
    QWidget *open = cardOf("R1");
    EXPECT_GE(cardOf("R2")->y(), open->y() + open->height()) << "the next return moves below the open one";
    // Being pushed down is not enough: the open card must also be given its full height, or its
    // lines would be cut off.
    EXPECT_GE(open->height(), open->sizeHint().height()) << "the open card has the room it asks for";
    // The same header closes what it opened.
    click(cardOf("R1")->findChild<QWidget *>("retourHeader"));
    EXPECT_TRUE(findAll<QWidget>("retourDetails").isEmpty());
    EXPECT_EQ(cardOf("R2")->y(), closedTop);
}

// A reload after a transfer keeps what the transfer did not touch: the
// header with its figures and the rows of the other movements; the new
// movement comes first and a changed record shows its new quantity.
TEST_F(StockListIndexes, locationReloadRemakesOnlyWhatChanged)
{
    // Location L1 holds 4 and 2, hence the total of 6.0, and five transfers leave it on the first
    // five days of February.
    addProduct("P1", "Riz", "10");
    addProduct("P2", "Huile", "10");
    addLocation("L1", "Magasin");
    addLocation("L2", "Dépôt");
    addStock("s1", "P1", "L1", 4);
    auto huile = addStock("s2", "P2", "L1", 2);
    for (int i = 0; i < 5; ++i)
        addTransfer(QStringLiteral("m%1").arg(i), "L1", "L2", 1, QStringLiteral("2025-02-0%1T10:00:00").arg(i + 1));
    auto *page = push(new LocationDetailPage(Boxes::getLocations().value().get(StoreKey("L1"))));
    click(find("movementsTab"));
    settle();
    // A QPointer turns null when its widget is deleted. Holding the rows this way tells rows that
    // were kept from rows that were made again with the same content.
    auto rows = [this] {
        QList<QPointer<QWidget>> out;
        for (QWidget *w : findAll<QWidget>("movementRow"))
            out << QPointer<QWidget>(w);
        return out;
    };
    const auto before = rows();
    ASSERT_EQ(before.size(), 5);
    // Held in the same way, to see whether the header outlives the reload.
    QPointer<QLabel> total = find<QLabel>("totalStockValue");
    ASSERT_TRUE(total);
    EXPECT_EQ(total->text(), "6.0");

    // Dated in March, so it comes before the February transfers. It adds a movement and leaves
    // both stock records alone, which is why the total may keep its label.
    addTransfer("m9", "L2", "L1", 3, "2025-03-01T10:00:00");
    page->loadData();
    settle();
    EXPECT_EQ(page->movements().size(), 6);
    EXPECT_EQ(page->movements().first()->movementId.value_or(QString()), "m9");
    for (const auto &row : before)
        EXPECT_FALSE(row.isNull()) << "the rows of the other movements stay";
    // Five rows kept and one made for m9.
    EXPECT_EQ(rows().size(), 6);
    EXPECT_TRUE(total) << "figures that did not change keep their card";

    huile->quantity = 5.0; // edited in place and saved, as a dispatch does
    ASSERT_TRUE(huile->save().ok());
    click(find("stockTab"));
    settle();
    // Taken after the stock tab has been drawn with Huile at 5, so the reload below has a row to
    // keep and another to change.
    QPointer<QWidget> riz;
    for (QWidget *w : findAll<QWidget>("stockRow"))
        if (w->property("stockId").toString() == "s1")
            riz = w;
    ASSERT_TRUE(riz);
    huile->quantity = 7.0;
    ASSERT_TRUE(huile->save().ok());
    // Only Huile's record has changed since the rows were drawn.
    page->loadData();
    settle();
    EXPECT_FALSE(riz.isNull()) << "the untouched record keeps its row";
    // The label is looked up again, because a changed total allows the header to be made anew: 4 +
    // 7 = 11.
    ASSERT_TRUE(find<QLabel>("totalStockValue"));
    EXPECT_EQ(find<QLabel>("totalStockValue")->text(), "11.0");
    QStringList quantities;
    for (QWidget *w : findAll<QWidget>("stockRow"))
        quantities << w->property("stockId").toString() + "=" + w->findChild<QLabel *>("stockQuantity")->text();
    // Sorted by stock id, so the check does not depend on the order of the rows.
    quantities.sort();
    EXPECT_EQ(quantities.join(", "), "s1=4.0, s2=7.0");
}

// A reload after a count keeps the cards of the products it did not touch:
// the counted product leaves "Non compté", the others keep their cards.
TEST_F(StockListIndexes, countingReloadRemakesOnlyTheCountedProduct)
{
    // countLine always counts "P1", so this is the product that will leave the list. The others
    // are P000 to P004, which do not clash with it.
    addProduct("P1", "Article compté", "5");
    for (int i = 0; i < 5; ++i)
        addProduct(listPid(i), QStringLiteral("Article %1").arg(i), "5");
    auto group = std::make_shared<GroupInventaire>();
    group->groupId = QStringLiteral("G1");
    auto *page = push(new Inventory(group));
    // Cards by pid, held so that a deleted one reads as null.
    auto cards = [this] {
        QHash<QString, QPointer<QWidget>> out;
        for (QWidget *w : findAll<QWidget>("productCard"))
            out.insert(w->property("pid").toString(), QPointer<QWidget>(w));
        return out;
    };
    const auto before = cards();
    ASSERT_EQ(before.size(), 6);
    countLine("c1", "G1"); // P1 counted
    // The count line went straight to the box, so the page is told to read again.
    page->loadProducts();
    settle();
    const auto after = cards();
    EXPECT_FALSE(after.contains("P1"));
    EXPECT_EQ(after.size(), 5);
    // The same address before and after means the same widget; a card that was deleted and made
    // again would leave null on the earlier side.
    for (const QString &pid : after.keys())
        EXPECT_EQ(after.value(pid).data(), before.value(pid).data()) << pid.toStdString() << " keeps its card";
    EXPECT_EQ(find<QTabBar>("tabBar")->tabText(1), "Déjà compté  (1)");
    find<QTabBar>("tabBar")->setCurrentIndex(1);
    settle();
    ASSERT_EQ(findAll<QLabel>("qtrText").size(), 1);
    // The 4 is the qtr of the count line, not the 5 of the product's own quantity.
    EXPECT_EQ(findAll<QLabel>("qtrText").first()->text(), "4");

    // A product added meanwhile is read at the next reload.
    find<QTabBar>("tabBar")->setCurrentIndex(0);
    // The uncounted products are shown again first, as that is the list in which P900 must appear.
    addProduct("P900", "Nouveau", "3");
    page->loadProducts();
    settle();
    EXPECT_TRUE(cards().contains("P900"));
}

// The stock view lists every product of a list, the last one reached by scrolling its box.
TEST_F(StockListIndexes, stockViewListsReachEveryProduct)
{
    // Stock values grow with the index: the in-stock list (largest value first) ends with P000.
    for (int i = 0; i < 250; ++i)
        addProduct(listPid(i), QStringLiteral("Article %1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("1"),
                   QString::number(1000 + i));
    // One unit each at 1000 to 1249, so no two products have the same value and the order of the
    // list is fixed.
    auto *screen = push(new Analytics, QSize(1100, 1200));
    screen->provider()->setVente(AnalyticsProvider::StockView);
    WAIT_FOR(find("inStockSection"), 5000);
    settle(); // the second phase of the recompute draws the view again
    EXPECT_EQ(find<QLabel>("inStockSectionTitle")->text(), "✔  Produits en stock (250)");
    // Reads the names that have a label at this moment, which is not the whole list.
    auto names = [this] {
        QStringList out;
        for (QLabel *l : findAll<QLabel>("stockProductName"))
            out << l->text();
        return out;
    };
    // Well below the 250 that the title announces.
    EXPECT_LT(names().size(), 60) << "only the rows in view are made";
    auto *list = find<QAbstractScrollArea>("inStockSectionList");
    ASSERT_TRUE(list);
    // The list keeps to a box that scrolls by itself; grown to hold 250 rows, it would have
    // nothing to scroll.
    EXPECT_LE(list->height(), 400);
    // Scrolls the box and not the page around it. Article 000, worth 1000, is the smallest value
    // and must appear at the end.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    settle();
    EXPECT_TRUE(names().contains("Article 000")) << names().join(", ").toStdString();
    grabToPng(find("inStockSection"), "stock_view_in_stock_list_end");
}

} // namespace
