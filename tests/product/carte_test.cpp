/*
 * Exercises the menu screen, from the rules that pick and format its items up to the rendered page
 * and its dialogs. Products go into the local box first, then the screen is pushed at a width that
 * decides between list and grid, and the tests wait for its load to end before they look at
 * widgets. They act through clicks and typing on named widgets and read the outcome from the
 * screen's own lists, the stored products, the log or the queue of changes. Cards and dialog rows
 * exist just for the part in view, so a lookup by pid finds an item only while it is shown.
 */
#include "carte_fixture.h"

#include "core/dates/clock.h"
#include "product/carte/carte.h"
#include "product/carte/carte_items.h"
#include "product/carte/carte_share_page.h"
#include "models/payment_records.h"
#include "services/stock/stock_service.h"
#include "crm/look_check.h"
#include "support/grab.h"
#include "ui/virtual_card_grid.h"

#include <QAbstractScrollArea>
#include <QLabel>
#include <QScrollBar>

namespace {

// The point of sale is optional on purpose: no value, an empty text and the text NULL are three
// different inputs to the rules below.
CarteItems::ProductPtr carteProduct(const QString &pid, const std::optional<QString> &pdv, const QString &tpd = "Produit")
{
    auto p = std::make_shared<AllProduct>();
    p->pid = pid;
    p->nom = pid;
    p->tpd = tpd;
    p->pointDeVenteId = pdv;
    return p;
}

// Reads each pid without a check, so a product that has none must not be passed in.
QStringList carteIds(const QList<CarteItems::ProductPtr> &items)
{
    QStringList out;
    for (const auto &p : items)
        out << *p->pid;
    return out;
}

TEST(CarteItemsRules, pointOfSaleAndDuplicates)
{
    // For P1, a matches once its spaces are trimmed, the later " a" is the same pid again, the
    // blank pid is dropped and g is left out by its kind. Without a point of sale, b and c remain,
    // while d with the text NULL and f with blanks belong to neither list.
    const QList<CarteItems::ProductPtr> all{
        carteProduct("a", QStringLiteral(" P1 ")),  carteProduct("b", std::nullopt),       carteProduct("c", QString()),
        carteProduct("d", QStringLiteral("NULL")), carteProduct("e", QStringLiteral("P2")), carteProduct("f", QStringLiteral("  ")),
        carteProduct(" a", QStringLiteral("P1")),  carteProduct("  ", QStringLiteral("P1")), carteProduct("g", QStringLiteral("P1"), "Consommable"),
    };
    struct Case {
        std::optional<QString> pdv;
        QStringList expected;
    } cases[] = {
        {QStringLiteral("P1"), {"a"}},
        {std::nullopt, {"b", "c"}},
        {QString(), {"b", "c"}},
    };
    // A missing point of sale and an empty one must select the same items.
    for (const Case &c : cases)
        EXPECT_EQ(carteIds(CarteItems::menuItemsFor(all, c.pdv)), c.expected) << c.pdv.value_or("none").toStdString();
}

TEST(CarteItemsRules, quantitiesAndCounts)
{
    // The value is rounded to the nearest whole number, not cut: 3.6 gives 4 and 2.5 gives 3. Text
    // that is no number counts as 0.
    EXPECT_EQ(CarteItems::safeParseInt(" 3.6 "), 4);
    EXPECT_EQ(CarteItems::safeParseInt("abc"), 0);
    EXPECT_EQ(CarteItems::safeParseInt("2.5"), 3);
    EXPECT_EQ(CarteItems::quantityText(3.0), "3");
    EXPECT_EQ(CarteItems::quantityText(2.5), "2.5");
    EXPECT_EQ(CarteItems::quantityText(0.25), "0.25");
    // The label begins with a space because it is put right after the number, as in "12 produits".
    // Zero takes the singular; the plural starts at 2.
    EXPECT_EQ(CarteItems::countLabel(1), " produit");
    EXPECT_EQ(CarteItems::countLabel(0), " produit");
    EXPECT_EQ(CarteItems::countLabel(2), " produits");
}

class CarteScreen : public CarteFixture
{
protected:
    // Fills the box before the screen exists, then waits until the screen has loaded that many
    // products. With the default 12, the services are p0, p3, p6 and p9, and the odd numbers fall
    // in the category Plats.
    Carte *open(int width, int products = 12)
    {
        for (int i = 0; i < products; ++i)
            addProduct(QStringLiteral("p%1").arg(i), QStringLiteral("Plat %1").arg(i), QStringLiteral("%1").arg(1500 + i * 250),
                       i % 3 == 0 ? "Service" : "Produit", i % 2 ? "Plats" : "Boissons");
        auto *carte = push(new Carte(false), QSize(width, 900));
        // The wait runs in a lambda that returns nothing, as the fatal checks of GoogleTest cannot
        // stand in a function that returns a value. Should the wait fail, open still hands back
        // the screen.
        [&] { WAIT_EQ(int(carte->loadedProducts().size()), products, 3000); }();
        settle();
        return carte;
    }
};

TEST_F(CarteScreen, widthsChooseTheListOrTheGridColumns)
{
    // The widths 599 and 600 sit on both sides of the switch from list to grid; the others give
    // three and four columns.
    const struct {
        int width;
        bool list;
        int columns;
    } cases[] = {{599, true, 1}, {600, false, 2}, {1024, false, 3}, {1400, false, 4}};
    host.reset();
    for (int i = 0; i < 12; ++i)
        addProduct(QStringLiteral("p%1").arg(i), QStringLiteral("Plat %1").arg(i), QStringLiteral("%1").arg(1500 + i * 250),
                   i % 3 == 0 ? "Service" : "Produit", i % 2 ? "Plats" : "Boissons");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        // The window of the width before goes first, so that the lookups by name below cannot find
        // its cards or rows.
        host.reset();
        auto *carte = push(new Carte(false), QSize(c.width, 900));
        WAIT_EQ(int(carte->loadedProducts().size()), 12, 3000);
        settle();
        EXPECT_EQ(carte->showsList(), c.list);
        EXPECT_EQ(carte->columns(), c.columns);
        EXPECT_EQ(findAll<QWidget>(c.list ? "carteRow" : "carteCard").isEmpty(), false);
        // The other layout must be absent, not merely hidden.
        EXPECT_TRUE(findAll<QWidget>(c.list ? "carteCard" : "carteRow").isEmpty());
        // The count pill is a desktop element.
        EXPECT_EQ(find<QLabel>("carteCount") != nullptr, c.width >= 1024);
        if (c.width >= 1024) {
            EXPECT_EQ(find<QLabel>("carteCount")->text(), "12 produits");
        }
        EXPECT_NE(find<QWidget>("carteBack"), nullptr);
        EXPECT_FALSE(grabToPng(host.get(), QStringLiteral("carte_%1").arg(c.width)).isEmpty());
    }
}

TEST_F(CarteScreen, onlyTheCardsInViewAreMade)
{
    Carte *carte = open(1400, 400);
    const int made = int(findAll<QWidget>("carteCard").size());
    EXPECT_GT(made, 0);
    // The exact number depends on the card height, so the test sets a bound far below the 400
    // products instead.
    EXPECT_LT(made, 40);
    EXPECT_EQ(carte->filteredProducts().size(), 400);
}

TEST_F(CarteScreen, kindCategoryAndSearchFilters)
{
    Carte *carte = open(1024);
    EXPECT_EQ(find<QWidget>("carteResetFilters"), nullptr);
    click(find<QPushButton>("carteKindService"));
    // The services among the 12 products are p0, p3, p6 and p9.
    EXPECT_EQ(carte->filteredProducts().size(), 4);
    ASSERT_NE(find<QWidget>("carteResetFilters"), nullptr);
    click(find<QPushButton>("carteCategories"));
    QPushButton *plats = nullptr;
    for (QPushButton *tile : findAll<QPushButton>("carteCategoryTile"))
        if (tile->property("value").toString() == "Plats")
            plats = tile;
    ASSERT_NE(plats, nullptr);
    click(plats);
    EXPECT_EQ(carte->filter().category, "Plats");
    EXPECT_EQ(find<QPushButton>("carteCategories")->text(), "Plats");
    // Both filters apply together: of the four services, p0 and p6 are in Boissons, which leaves
    // p3 and p9.
    EXPECT_EQ(carteIds(carte->filteredProducts()), QStringList({"p3", "p9"}));
    QTest::keyClicks(find<QLineEdit>("carteSearch"), "9");
    settle();
    EXPECT_EQ(carteIds(carte->filteredProducts()), QStringList({"p9"}));
    click(find<QPushButton>("carteResetFilters"));
    // Clearing the filters leaves the search in place.
    EXPECT_EQ(carteIds(carte->filteredProducts()), QStringList({"p9"}));
    // The button goes although the search still holds a text: the search does not count as a
    // filter here.
    EXPECT_EQ(find<QWidget>("carteResetFilters"), nullptr);
}

TEST_F(CarteScreen, dishOfTheDayMarkedThenClearedQueuesTwoChanges)
{
    Carte *carte = open(1024, 3);
    // This is p1, the second product that open adds. Its key is compared further down with the
    // ukey of the queued changes.
    auto yesterday = Boxes::getProducts().value().values().at(1);
    yesterday->platDuJour = true;
    yesterday->platDuJourDate = Clock::today().addDays(-1).toString("yyyy-MM-dd");
    ASSERT_TRUE(yesterday->save().ok());
    // A price as another device may have stored it: "1 750.0" is 1750.
    for (const auto &p : Boxes::getProducts().value().values()) {
        if (p->pid == QStringLiteral("p1")) {
            p->prix = QStringLiteral("1 750.0");
            ASSERT_TRUE(p->save().ok());
        }
    }
    settle();
    // The flag alone is not enough: an item marked yesterday still carries it, but its date is no
    // longer today's.
    EXPECT_TRUE(carte->platsDuJour().isEmpty());

    click(find<QPushButton>("platDuJourAdd"));
    QPushButton *candidate = nullptr;
    for (QPushButton *row : findAll<QPushButton>("platDuJourCandidate"))
        if (row->property("pid").toString() == "p1")
            candidate = row;
    ASSERT_NE(candidate, nullptr);
    click(candidate);
    WAIT_EQ(int(findAll<QWidget>("platDuJourTile").size()), 1, 2000);
    // The stored text "1 750.0" loses its space and its decimal, then gets a dot between the
    // thousands.
    EXPECT_EQ(find<QLabel>("platDuJourPrice")->text(), "1.750 F");
    EXPECT_EQ(find<QWidget>("platDuJourDialog"), nullptr);

    click(find<QPushButton>("platDuJourRemove"));
    WAIT_EQ(int(findAll<QWidget>("platDuJourTile").size()), 0, 2000);

    // The two direct saves above queue nothing, so the count of 2 stands for one change that marks
    // the dish and one that clears it.
    const auto queued = updates("product");
    ASSERT_EQ(queued.size(), 2);
    const QString key = yesterday->key()->toString();
    const QString today = Clock::today().toString("yyyy-MM-dd");
    const Json first = queued[0]->dataJson()[0];
    const Json second = queued[1]->dataJson()[0];
    // Whole rows are compared, so an extra field would fail here as well. The changed price, for
    // instance, must not travel with the mark.
    EXPECT_EQ(first.dump(), Json::parse(QStringLiteral(R"({"ukey":"%1","pid":"p1","upcean":"UPp1","platDuJour":true,"platDuJourDate":"%2"})")
                                            .arg(key, today).toStdString()).dump());
    // The cleared date is sent as an explicit null rather than left out of the row.
    EXPECT_EQ(second.dump(), Json::parse(QStringLiteral(R"({"ukey":"%1","pid":"p1","upcean":"UPp1","platDuJour":false,"platDuJourDate":null})")
                                             .arg(key).toStdString()).dump());
    EXPECT_EQ(queued[0]->action, "update");
    EXPECT_EQ(queued[0]->keyp, key);
    EXPECT_EQ(queued[0]->auteur, "tok-resto");
    EXPECT_NE(queued[0]->upid, queued[1]->upid);
    // The object held since the start shows the cleared date without being loaded again, so the
    // screen works on the same instance as the box.
    EXPECT_FALSE(yesterday->platDuJourDate.has_value());
}

TEST_F(CarteScreen, everyItemOfTheDayLeavesNoCandidate)
{
    // An empty menu loads again at each rebuild: without its pause between
    // loads, the strip would be drawn anew at every turn.
    Carte::setDebounceForTesting(500, 2000);
    open(800, 0);
    QTRY_VERIFY(find<QPushButton>("platDuJourAddTile"));
    click(find<QPushButton>("platDuJourAddTile"));
    // With no product at all there is no candidate either, so the message is the one for a menu
    // whose items are all marked.
    ASSERT_NE(find<QLabel>("platDuJourNone"), nullptr);
    EXPECT_EQ(find<QLabel>("platDuJourNone")->text(), "Tous les produits sont déjà plats du jour.");
}

// A long menu: the dialog holds a screenful of rows, its last item is
// reached by scrolling, and a row made again after scrolling away and back
// marks its own item.
TEST_F(CarteScreen, dishOfTheDayDialogMakesOnlyTheRowsInView)
{
    open(1024, 400);
    click(find<QPushButton>("platDuJourAdd"));
    QWidget *dialog = find<QWidget>("platDuJourDialog");
    ASSERT_NE(dialog, nullptr);
    const auto rows = [this] { return findAll<QPushButton>("platDuJourCandidate"); };
    // Looks through the rows that exist at this moment and gives null for an item out of view.
    // Rows come and go with scrolling, so they are searched again at each call.
    const auto shows = [&rows](const QString &pid) {
        for (QPushButton *row : rows())
            if (row->property("pid").toString() == pid)
                return row;
        return static_cast<QPushButton *>(nullptr);
    };
    EXPECT_GT(rows().size(), 0);
    EXPECT_LT(rows().size(), 40);
    EXPECT_NE(shows("p0"), nullptr);
    grabToPng(host.get(), QStringLiteral("carte_plat_du_jour_dialog"));

    auto *list = dialog->findChild<QAbstractScrollArea *>();
    ASSERT_NE(list, nullptr);
    QScrollBar *bar = list->verticalScrollBar();
    // The three targets are fixed before the loop starts. Going to the end, the top and the end
    // again makes the last row, drops it and makes it once more before it is clicked.
    for (const int to : {bar->maximum(), 0, bar->maximum()}) {
        bar->setValue(to);
        settle();
    }
    EXPECT_EQ(shows("p0"), nullptr);
    QPushButton *last = shows("p399");
    ASSERT_NE(last, nullptr);
    // Four spaces part the name from the rest of the row's text, so the first section is the name.
    EXPECT_EQ(last->text().section(QStringLiteral("    "), 0, 0), "Plat 399");
    EXPECT_LT(rows().size(), 40);
    click(last);
    WAIT_EQ(int(findAll<QWidget>("platDuJourTile").size()), 1, 2000);
    EXPECT_EQ(find<QLabel>("platDuJourName")->text(), "Plat 399");
    EXPECT_EQ(find<QWidget>("platDuJourDialog"), nullptr);
}

// The search waits for a pause in typing and finds by name or barcode,
// whatever the letter case, past the rows in view.
TEST_F(CarteScreen, dishOfTheDaySearchOnceTypingPauses)
{
    open(1024, 400);
    click(find<QPushButton>("platDuJourAdd"));
    auto *search = find<QLineEdit>("platDuJourSearch");
    ASSERT_NE(search, nullptr);
    const auto shown = [this] {
        QStringList pids;
        for (QPushButton *row : findAll<QPushButton>("platDuJourCandidate"))
            pids << row->property("pid").toString();
        return pids;
    };
    const struct {
        QString query;
        QStringList pids;
    } cases[] = {
        {QStringLiteral("PLAT 399"), {"p399"}},
        {QStringLiteral("uPp150"), {"p150"}},
        {QStringLiteral("plat 399 "), {}},
    };
    for (const auto &c : cases) {
        search->clear();
        settle();
        QTest::keyClicks(search, c.query);
        // The rows from before are still there while the search waits for its pause, so the test
        // waits for the exact list.
        WAIT_EQ(shown(), c.pids, 3000);
    }
    ASSERT_NE(find<QLabel>("platDuJourNoResult"), nullptr);
    EXPECT_EQ(find<QLabel>("platDuJourNoResult")->text(), "Aucun résultat pour \"plat 399 \"");
    EXPECT_NE(find<QPushButton>("platDuJourSearchClear"), nullptr);
    click(find<QPushButton>("platDuJourSearchClear"));
    EXPECT_EQ(find<QPushButton>("platDuJourSearchClear"), nullptr);
    // The button goes at once, but the full list returns after the pause. value(0) gives an empty
    // text while there are no rows, where an index would go out of range.
    WAIT_FOR(shown().value(0) == "p0", 3000);
}

TEST_F(CarteScreen, shareNeedsAShopId)
{
    open(1024, 1);
    prefs().remove(QStringLiteral("shopid"));
    click(find<QPushButton>("carteShare"));
    EXPECT_EQ(snack(), "Impossible de partager : boutique non configurée");
    EXPECT_EQ(find<QWidget>("CarteSharePage"), nullptr);

    prefs().setString(QStringLiteral("shopid"), QStringLiteral("12"));
    // A shop name made of blanks counts as none, so the page takes its general title.
    prefs().setString(QStringLiteral("boutique"), QStringLiteral("  "));
    click(find<QPushButton>("carteShare"));
    auto *page = qobject_cast<CarteSharePage *>(navigator->currentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->cardTitle(), "Ma carte");
}

TEST_F(CarteScreen, stockChangeRedrawsOnlyThatProductsCards)
{
    open(1400, 8);
    QWidget *before = nullptr;
    QWidget *other = nullptr;
    for (QWidget *card : findAll<QWidget>("carteCard")) {
        if (card->property("pid").toString() == "p1")
            before = card;
        if (card->property("pid").toString() == "p2")
            other = card;
    }
    ASSERT_NE(before, nullptr);
    ASSERT_NE(other, nullptr);
    // These pointers turn null when their widget is deleted, which makes it possible to ask later
    // whether a card survived.
    QPointer<QWidget> watchBefore(before), watchOther(other);
    // The signal is sent by hand, with no stock changed, so what follows comes from the signal
    // alone.
    emit StockService::instance().stockChanged(QStringLiteral("p1"));
    settle();
    // The old card may be deleted or merely hidden at this point; both mean it was replaced. The
    // card of p2 must still be the same widget.
    EXPECT_TRUE(watchBefore.isNull() || !watchBefore->isVisible());
    EXPECT_FALSE(watchOther.isNull());
}

TEST_F(CarteScreen, registerLinesNeverPrintTheToken)
{
    auto caisse = std::make_shared<AllCaisse>();
    // Walks over pointers to the optional fields, to give each of them a value in one go.
    for (std::optional<QString> *f : {&caisse->datec, &caisse->cash, &caisse->om, &caisse->wave, &caisse->paypal, &caisse->carte,
                                      &caisse->credit, &caisse->depense, &caisse->fond, &caisse->vcid})
        *f = QStringLiteral("0");
    caisse->cid = QStringLiteral("c1");
    caisse->auteur = QStringLiteral("tok-resto");
    caisse->commentaire = QStringLiteral("ouverture");
    caisse->etat = QStringLiteral("1");
    ASSERT_TRUE(Boxes::getCaisses().value().add(caisse).ok());
    open(800, 2);
    // Checked first, because it proves that the register line was logged at all; without it the
    // loop below could pass on an empty log.
    EXPECT_TRUE(logged("auteur: ***"));
    for (const QString &line : logLines)
        EXPECT_FALSE(line.contains("tok-resto")) << line.toStdString();
}

// The menu card as a grid with a dish of the day, as a list, and its two
// dialogs, then the page that shares it, opened afresh in each mode: every
// text, the badges' and chips' included, reads on what lies behind it.
TEST_F(CarteScreen, theCardItsDialogsAndItsSharePageReadInBothModes)
{
    for (int i = 0; i < 8; ++i)
        addProduct(QStringLiteral("p%1").arg(i), QStringLiteral("Plat %1").arg(i), QStringLiteral("%1").arg(1500 + i * 250),
                   i % 3 == 0 ? "Service" : "Produit", i % 2 ? "Plats" : "Boissons");
    auto dish = addProduct(QStringLiteral("pj"), QStringLiteral("Thiéboudienne"), QStringLiteral("3500"));
    dish->platDuJour = true;
    // It must be today's date, or the dish would not show in the strip.
    dish->platDuJourDate = CarteItems::todayStr();
    ASSERT_TRUE(dish->save().ok());
    struct Screen {
        const char *name;
        int width;
        const char *tap;    // a button then tapped, or nothing
        const char *dialog; // the dialog it opens, read on its surface
    };
    const Screen screens[] = {
        {"carte_grid_look", 1100, "", ""},
        {"carte_list_look", 500, "", ""},
        {"carte_plat_du_jour_dialog_look", 1100, "platDuJourAdd", "platDuJourDialog"},
        {"carte_categories_dialog_look", 1100, "carteCategories", "carteCategoriesDialog"},
    };
    for (const Screen &screen : screens) {
        SCOPED_TRACE(screen.name);
        checkBothModes(QString::fromLatin1(screen.name), [&] {
            auto *carte = push(new Carte(false), QSize(screen.width, 900));
            // The lambda returns a value, so it uses a plain wait with a check that does not
            // return. The 9 products are the eight of the loop and the dish of the day.
            EXPECT_TRUE(QTest::qWaitFor([&] { return carte->loadedProducts().size() == 9; }, 3000));
            settle();
            QWidget *read = host.get();
            if (*screen.tap) {
                click(find<QPushButton>(screen.tap));
                settle();
                QWidget *content = find<QWidget>(screen.dialog);
                EXPECT_NE(content, nullptr);
                // The parent is the surface behind the dialog's content, so its texts are compared
                // with what they are really drawn on.
                read = content ? content->parentWidget() : nullptr;
            }
            return LookShot{read, host.get()};
        }, [this] {
            // The window and the navigator are both dropped between modes, so the second mode
            // builds its screen from nothing.
            host.reset();
            navigator = nullptr;
        });
    }
    for (const int width : {1100, 500}) {
        checkBothModes(QStringLiteral("carte_share_%1_look").arg(width), [&] {
            push(new CarteSharePage(QStringLiteral("12"), QStringLiteral("Chez Awa")), QSize(width, 900));
            settle();
            return LookShot{host.get(), host.get()};
        }, [this] {
            host.reset();
            navigator = nullptr;
        });
    }
    clearLook();
}

} // namespace
