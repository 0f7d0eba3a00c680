/*
 * Drives the restaurant screens as a user would, through clicks and typed text, and checks what
 * reaches the local boxes, the queue of changes and the service. A test usually fills the boxes
 * first, chooses online or offline, pushes a page, acts on widgets found by object name, then
 * compares the snack bar, the stored records and the recorded requests. Pages and tests meet in
 * shared state: the boxes, the preferences and a few singletons, which is why the fixture clears
 * some of it before a test starts. Saving is asynchronous, so results are waited for before they
 * are read, and store keys count from 0 in order of insertion. The last part draws the same pages
 * in the light and in the dark theme.
 */
#include "core/dates/clock.h"
#include "shop_fixture.h"

#include "models/organisation_records.h"
#include "models/product_record.h"
#include "models/table_records.h"
#include "platform/json.h"
#include "services/restaurant/table_orders_notifier.h"

#include <QList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include "vente/ventab/vente_tab.h"
#include "vente/ventab/vente_tab_state.h"
#include "platform/barcode/barcode_image.h"
#include "platform/share/file_opener.h"
#include "services/offline_write.h"
#include "models/kitchen_records.h"
#include "models/payment_records.h"
#include "shop/pages/pos/pos_page.h"
#include "shop/pages/tables/add_table.h"
#include "shop/pages/tables/tabale.h"
#include "shop/pages/tables/table_edit_dialog.h"
#include "store_failure_fixture.h"
#include "support/grab.h"
#include "two_modes_fixture.h"
#include "vente/resto.h"
#include "vente/vente.h"
#include "providers/product_list_notifier.h"

#include <QImage>
#include <QLabel>

namespace {

// Fixture shared by the tests below. Its helpers are of two kinds: addTable and addTab write
// straight into the boxes, as if the records were already there, while addTableThroughTheForm goes
// through the widgets and so sets off the sending or queuing too.
class RestaurantTables : public ShopFixture
{
protected:
    void SetUp() override
    {
        ShopFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function only, not from this one.
        // Without this check the lines below would go on with a half-built fixture.
        if (HasFatalFailure())
            return;
        prefs().setString(QStringLiteral("typebise"), QStringLiteral("5"));
        // Takes the place of the real opener: the path is kept for the test to read, and true
        // tells the page that the file was opened. The lambda holds this fixture's pointer, so it
        // must not outlive the test.
        FileOpener::setOpener([this](const QString &path) {
            opened << path;
            return true;
        });
        // The notifier is a single instance for the whole process, so the orders it holds would
        // otherwise carry over from one test to the next.
        TableOrdersNotifier::instance().clearForShopChange();
        // The counters of these tests share one product list: none starts
        // with an earlier test's products.
        if (ProductListNotifier *products = Vente::fallbackHolders().products)
            products->invalidate();
    }
    void TearDown() override
    {
        // Dropped before the base tears down, because the opener set in SetUp points into this
        // fixture and gtest destroys the fixture after each test.
        FileOpener::setOpener({});
        ShopFixture::TearDown();
    }
    // Stores a table with no request and no queued change, so a test can then count only what its
    // own actions send. A numero left as nullopt makes the screens fall back on the store key plus
    // one. The returned pointer is the one given to the box, and tests pass it on to the edit
    // dialog. EXPECT is used because ASSERT cannot return from a function that gives back a value.
    static std::shared_ptr<AllTabale> addTable(const QString &tabid, const std::optional<QString> &numero,
                                               const QString &nbc = QStringLiteral("4"))
    {
        auto table = std::make_shared<AllTabale>();
        table->tabid = tabid;
        table->nbc = nbc;
        table->date = QStringLiteral("2025-01-01 10:00:00.000");
        table->auteur = QStringLiteral("tok-shop");
        table->numero = numero;
        EXPECT_TRUE(Boxes::getTabales().value().add(table).ok());
        return table;
    }
    // The lines are the JSON text of the order, stored as they come without being parsed here. An
    // empty order is therefore "[]", and a tabid starting with "flottant_" makes a tab that
    // belongs to no table.
    static void addTab(const QString &vtid, const QString &tabid, const char *lines)
    {
        auto tab = std::make_shared<AllVentab>();
        tab->vtid = vtid;
        tab->tabid = tabid;
        tab->selecteds = QString::fromUtf8(lines);
        tab->vid = QString();
        tab->date = QStringLiteral("2025-01-01 10:00:00.000");
        tab->auteur = QStringLiteral("tok-shop");
        EXPECT_TRUE(Boxes::getVentabs().value().add(tab).ok());
    }
    // Needs a Tabale page on screen, since that is where the add button is. It returns right after
    // the submit click without waiting for the save, so the caller must wait for the outcome it
    // expects: a snack bar, a request or an error label.
    void addTableThroughTheForm(const QString &covers)
    {
        click(find<QPushButton>(QStringLiteral("addTableButton")));
        WAIT_FOR(find<QLineEdit>(QStringLiteral("nbcField")) != nullptr, 2000);
        type(QStringLiteral("nbcField"), covers);
        click(find<QPushButton>(QStringLiteral("addTableSubmit")));
    }
    QStringList opened;
};

} // namespace

// An accepted entry gives an empty message. Both ends of the range 1 to 50 are accepted, and "007"
// passes because it is judged by its value, 7, and not by its length.
TEST_F(RestaurantTables, coversOfANewTable)
{
    const struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"", "Veuillez saisir le nombre de chaises"}, {"0", "Le nombre doit être supérieur à 0"},
        {"51", "Le nombre ne peut pas dépasser 50"},   {"50", ""},
        {"007", ""},                                   {"1", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AddTable::validateCovers(QString::fromUtf8(c.text)), QString::fromUtf8(c.message)) << c.text;
}

// The form offers a number no table shows yet, and says at once when the
// one typed is already taken (it does not refuse it).
TEST_F(RestaurantTables, aNewTableIsOfferedAFreeNumberAndWarnedOfATakenOne)
{
    // Numbers 2 and 3 are taken and 1 is free, yet the form is expected to offer 4: it does not go
    // back to fill the gap below.
    addTable(QStringLiteral("t1"), QStringLiteral("2"));
    addTable(QStringLiteral("t2"), QStringLiteral("3"));
    auto *form = new AddTable;
    push(form);
    auto *numero = form->numeroField();
    auto *warning = form->findChild<QLabel *>(QStringLiteral("numeroWarning"));
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(numero->text(), QStringLiteral("4"));
    EXPECT_FALSE(warning->isVisible());
    const struct {
        const char *typed;
        bool warned;
    } cases[] = {{"2", true}, {" 3 ", true}, {"1", false}, {"Terrasse", false}, {"", false}};
    // The spaces around " 3 " do not hide the match with table 3. An empty field and a free name
    // such as "Terrasse" give no warning.
    for (const auto &c : cases) {
        numero->setText(QString::fromUtf8(c.typed));
        // The warning label exists from the start and is only shown or hidden. In Qt isVisible()
        // is true only when the parents are shown as well, so the form has to be pushed before
        // this loop means anything.
        EXPECT_EQ(warning->isVisible(), c.warned) << c.typed;
        if (c.warned) {
            EXPECT_TRUE(warning->text().startsWith(QStringLiteral("Une table porte déjà le numéro "))) << c.typed;
        }
    }
}

// Two devices offline may each make "Table N° 1": the screen tells it on
// both cards (a number shown by the store key counts too), follows a table
// that arrives later, and the edit dialog warns as the add form does.
TEST_F(RestaurantTables, tablesSharingANumberAreToldOnTheirCardsAndInTheirDialog)
{
    auto first = addTable(QStringLiteral("t1"), QStringLiteral("1"));
    addTable(QStringLiteral("t2"), std::nullopt); // store key 1: shown as "2"
    addTable(QStringLiteral("t3"), QStringLiteral("1"));
    addTable(QStringLiteral("t4"), QStringLiteral("2"));
    auto alone = addTable(QStringLiteral("t5"), QStringLiteral("Terrasse"));
    auto *page = push(new Tabale);
    settle();
    // Collects one "number=warning" text for each card that carries the label. The cards are
    // walked rather than looked up by name because two tables sharing a number also share an
    // object name. mid(11) cuts the 11 characters of "tabaleCard_", so "tabaleCard_1" gives "1".
    auto toldNumbers = [this] {
        QStringList told;
        for (QPushButton *card : host->findChildren<QPushButton *>()) {
            if (!card->objectName().startsWith(QStringLiteral("tabaleCard_")))
                continue;
            if (auto *label = card->findChild<QLabel *>(QStringLiteral("tabaleSameNumber")))
                told << card->objectName().mid(11) + QLatin1Char('=') + label->text();
        }
        // Sorted so that the comparison does not depend on the order in which Qt lists the
        // children.
        told.sort();
        return told;
    };
    grabToPng(host.get(), QStringLiteral("tabale_same_number"));
    // t1 and t3 share "1", while t2, shown by its key, and t4 share "2": four cards in all.
    // "Terrasse" is still the only one of its name and must not appear.
    EXPECT_EQ(toldNumbers(), (QStringList{QStringLiteral("1=⚠ Numéro donné à 2 tables"),
                                          QStringLiteral("1=⚠ Numéro donné à 2 tables"),
                                          QStringLiteral("2=⚠ Numéro donné à 2 tables"),
                                          QStringLiteral("2=⚠ Numéro donné à 2 tables")}));

    const struct {
        std::shared_ptr<AllTabale> table;
        bool warned;
    } dialogs[] = {{first, true}, {alone, false}};
    for (const auto &d : dialogs) {
        SCOPED_TRACE(d.table->tabid.value_or(QString()).toStdString());
        page->openEditDialog(d.table);
        settle();
        auto *dialog = find<TableEditDialog>(QStringLiteral("TableEditDialog"));
        ASSERT_NE(dialog, nullptr);
        auto *warning = dialog->findChild<QLabel *>(QStringLiteral("numeroWarning"));
        // Unlike the add form, the dialog has no warning label at all when the number is unique,
        // so its presence is tested rather than its visibility.
        EXPECT_EQ(warning != nullptr, d.warned);
        if (d.warned)
            grabToPng(host.get(), QStringLiteral("tabale_edit_same_number"));
        if (warning) {
            EXPECT_TRUE(warning->text().startsWith(QStringLiteral("Une autre table porte aussi le numéro 1 ")))
                << warning->text().toStdString();
        }
        // The dialog must be gone before the next round, or the lookup by name could return the
        // one just closed.
        click(find<QPushButton>(QStringLiteral("tableEditClose")));
        WAIT_FOR(find<QWidget>(QStringLiteral("TableEditDialog")) == nullptr, 2000);
    }

    // Written to the box while the page stays open, with nothing telling the page directly. The
    // four cards already marked are joined by t5 and t6, hence the six awaited.
    addTable(QStringLiteral("t6"), QStringLiteral("Terrasse")); // from the other device's push
    WAIT_FOR(toldNumbers().size() == 6, 3000);
    EXPECT_TRUE(toldNumbers().contains(QStringLiteral("Terrasse=⚠ Numéro donné à 2 tables")));
}

TEST_F(RestaurantTables, aTableCreatedOnlineReachesTheServiceWithItsFields)
{
    online();
    push(new Tabale);
    addTableThroughTheForm(QStringLiteral("007"));
    // The request is awaited first, then the snack bar, which depends on the reply. Reading the
    // boxes earlier could catch the table before the answer has been dealt with.
    WAIT_FOR(requestsFor("tabales", "create").size() == 1, 5000);
    WAIT_FOR(snack() == QStringLiteral("Table ajoutée avec succès"), 3000);
    const Json fields = requestsFor("tabales", "create")[0]["fields"];
    const auto tables = all(Boxes::getTabales());
    ASSERT_EQ(tables.size(), 1);
    EXPECT_EQ(fields["tabid"], tables[0]->tabid->toStdString());
    // The covers travel as they were typed: "007" is valid as 7 but is not rewritten.
    EXPECT_EQ(fields["nbc"], "007");
    // With no table stored yet, the form offered "1" and the test left it untouched.
    EXPECT_EQ(fields["numero"], "1");
    EXPECT_EQ(fields["shopid"], "12");
    EXPECT_EQ(fields["token"], "tok-shop");
    EXPECT_FALSE(fields.contains("pointDeVenteId"));
    // The request also carries the change itself, in the form a queued change would have. Its upid
    // repeats the table's id, which ties the two together. The outer key is 1 while the row inside
    // holds 0, the store key of the first table, so the two must not be confused.
    const Json change = fields["data"][0];
    EXPECT_EQ(change["upid"], fields["tabid"]);
    EXPECT_EQ(change["table"], "tabale");
    EXPECT_EQ(change["action"], "create");
    EXPECT_EQ(change["key"], 1);
    EXPECT_EQ(change["data"][0]["numero"], "1");
    EXPECT_EQ(change["data"][0]["key"], 0);
    // An accepted creation leaves one indate bearing the table's id and nothing in the queue. The
    // test of refused creations checks the exact opposite.
    const auto indates = all(Boxes::getIndates());
    ASSERT_EQ(indates.size(), 1);
    EXPECT_EQ(indates[0]->inid, tables[0]->tabid);
    EXPECT_TRUE(updates().isEmpty());
    WAIT_FOR(find<QWidget>(QStringLiteral("tabaleCard_1")) != nullptr, 2000);
    grabToPng(host.get(), QStringLiteral("tabale_one_table"));
}

// Both rounds write to the same store: the first table is refused by a server that answers 500,
// the second is made with no connection. The totals after the loop therefore cover the two ways of
// failing, one queued change for each.
TEST_F(RestaurantTables, aTableTheServerRefusesIsQueuedOnceAndTheFormCloses)
{
    for (const bool reachable : {true, false}) {
        SCOPED_TRACE(reachable);
        if (reachable) {
            online();
            ASSERT_TRUE(service->seed({{"tabalesCreate", {{"status", 500}}}}));
        } else {
            offline();
        }
        auto *page = push(new Tabale);
        addTableThroughTheForm(QStringLiteral("4"));
        // Refused while online is not offline: the table waits to be sent.
        WAIT_FOR(snack() == (reachable ? QStringLiteral("Table sauvegardée localement, elle sera envoyée plus tard")
                                       : QStringLiteral("Table sauvegardée localement (hors ligne)")),
                 5000);
        // The form closes although nothing was accepted: the table is stored here, and leaving the
        // form open would invite a second entry of it.
        WAIT_FOR(find<QLineEdit>(QStringLiteral("nbcField")) == nullptr, 2000);
        // Takes this round's page away, so that the next round's clicks find the widgets of the
        // page it pushes itself.
        navigator->pop();
        settle();
        Q_UNUSED(page);
    }
    const auto tables = all(Boxes::getTabales());
    ASSERT_EQ(tables.size(), 2);
    // The second form saw table "1" already stored and offered the next number, even though the
    // server had never accepted that table.
    EXPECT_EQ(tables[1]->numero, QStringLiteral("2"));
    const auto queued = updates(QStringLiteral("tabale"));
    ASSERT_EQ(queued.size(), 2);
    EXPECT_EQ(queued[0]->action, QStringLiteral("create"));
    EXPECT_EQ(queued[0]->upid, tables[0]->tabid);
    // keyp is the store key written as text. The second table has key 1, which is not its id and
    // only by chance looks like the first table's number.
    EXPECT_EQ(queued[1]->keyp, QStringLiteral("1"));
    EXPECT_EQ(row(queued[1])["nbc"], "4");
    EXPECT_TRUE(all(Boxes::getIndates()).isEmpty());
}

TEST_F(RestaurantTables, aTableWhoseChangeCannotBeKeptSaysSo)
{
    offline();
    push(new Tabale);
    // The failure is aimed at the box of queued changes, not at the box of tables. Offline, that
    // queue is the only way for the table to reach the server later, so the user must be told of
    // the loss instead of reading that it was saved.
    FailingBox failing(QString::fromLatin1(AllUpdate::boxName));
    addTableThroughTheForm(QStringLiteral("4"));
    WAIT_FOR(snack() == OfflineWrite::lostMessage(), 5000);
}

TEST_F(RestaurantTables, editingATableSendsOrQueuesItsCovers)
{
    auto table = addTable(QStringLiteral("t1"), std::nullopt, QStringLiteral("2"));
    // Each row gives the server's behaviour, the message and the number of changes left waiting.
    // The third one matters most: a reply whose body says status 0 counts as a refusal, just like
    // a plain 500, so the change must be queued there too.
    const struct {
        bool reachable;
        Json shape;
        const char *message;
        int queued;
    } cases[] = {
        {true, Json::object(), "Table mise à jour avec succès", 0},
        {true, Json{{"status", 500}}, "Table mise à jour localement, elle sera envoyée plus tard", 1},
        {true, Json{{"body", {{"status", 0}, {"upid", "srv-x"}}}}, "Table mise à jour localement, elle sera envoyée plus tard", 1},
        {false, Json::object(), "Table sauvegardée localement (hors ligne)", 1},
    };
    auto *page = push(new Tabale);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        // Each edit alone in the queue: one queued behind an earlier edit of
        // the same table would wait for the push, not go out on its own.
        ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
        if (c.reachable) {
            online();
            ASSERT_TRUE(service->seed({{"tabalesUpdate", c.shape}}));
        } else {
            offline();
        }
        page->openEditDialog(table);
        settle();
        auto *field = find<QLineEdit>(QStringLiteral("editNbcField"));
        ASSERT_NE(field, nullptr);
        // The spaces are typed on purpose: the request and the stored table are both expected to
        // hold "6".
        type(QStringLiteral("editNbcField"), QStringLiteral(" 6 "));
        click(find<QPushButton>(QStringLiteral("saveTableButton")));
        WAIT_FOR(snack() == QString::fromUtf8(c.message), 5000);
        WAIT_FOR(find<QWidget>(QStringLiteral("TableEditDialog")) == nullptr, 2000);
        EXPECT_EQ(updates(QStringLiteral("tabale")).size(), c.queued);
    }
    // The first update request comes from the first round, the one the server accepted.
    const Json fields = requestsFor("tabales", "update")[0]["fields"];
    EXPECT_EQ(fields["tabid"], "t1");
    EXPECT_EQ(fields["nbc"], "6");
    // The table was stored without a number. The update sends "1", the number shown for store key
    // 0, rather than leaving the field empty.
    EXPECT_EQ(fields["numero"], "1");
    EXPECT_EQ(fields["data"][0]["action"], "update");
    EXPECT_EQ(fields["data"][0]["data"][0]["auteur"], "tok-shop");
    EXPECT_EQ(all(Boxes::getTabales())[0]->nbc, QStringLiteral("6"));
    // What remains queued is the change of the last round, made offline, since the queue is
    // emptied at the start of each round. Its keyp is "0", the key of the only table.
    EXPECT_EQ(updates(QStringLiteral("tabale"))[0]->keyp, QStringLiteral("0"));
    // Four edits leave one indate, because only the first was accepted.
    EXPECT_EQ(all(Boxes::getIndates()).size(), 1);
}

TEST_F(RestaurantTables, coversOutsideTheRangeAreRefusedInTheDialog)
{
    auto table = addTable(QStringLiteral("t1"), QStringLiteral("3"));
    auto *page = push(new Tabale);
    page->openEditDialog(table);
    settle();
    // The dialog is opened once for the three entries, so a refusal must leave it open for another
    // try. The message is read right after the click, with no wait: the check happens before
    // anything is sent.
    for (const auto &[text, message] : {std::pair{"", "Veuillez saisir le nombre de couverts"},
                                        std::pair{"0", "Le nombre doit être supérieur à 0"},
                                        std::pair{"51", "Le nombre ne peut pas dépasser 50"}}) {
        type(QStringLiteral("editNbcField"), QString::fromUtf8(text));
        click(find<QPushButton>(QStringLiteral("saveTableButton")));
        EXPECT_EQ(snack(), QString::fromUtf8(message));
    }
    EXPECT_TRUE(updates().isEmpty());
    // "4" is the default given by addTable, so a refused entry has not touched the stored table.
    EXPECT_EQ(all(Boxes::getTabales())[0]->nbc, QStringLiteral("4"));
}

TEST_F(RestaurantTables, theQrCardDecodesToTheTableLink)
{
    auto table = addTable(QStringLiteral("t1"), QStringLiteral("Table A"));
    // The shop id holds "&" and "=" so that a link built without escaping would be cut into extra
    // parameters. It is set before the page is pushed, so that the page works with this value.
    prefs().setString(QStringLiteral("shopid"), QStringLiteral("12&x=1"));
    auto *page = push(new Tabale);
    page->openEditDialog(table);
    settle();
    auto *dialog = find<TableEditDialog>(QStringLiteral("TableEditDialog"));
    ASSERT_NE(dialog, nullptr);
    grabToPng(host.get(), QStringLiteral("tabale_edit_dialog"));
    click(find<QPushButton>(QStringLiteral("downloadQrButton")));
    ASSERT_EQ(opened.size(), 1);
    // The space of "Table A" is dropped in the file name but kept, as %20, in the link.
    EXPECT_TRUE(opened[0].endsWith(QStringLiteral("/exports/qrcode-table-TableA.png"))) << opened[0].toStdString();
    EXPECT_EQ(snack(), QStringLiteral("QR code enregistré"));
    const QImage image(opened[0]);
    ASSERT_FALSE(image.isNull());
    const QString link = Tabale::qrUrlFor(QStringLiteral("12&x=1"), QStringLiteral("Table A"));
    EXPECT_TRUE(link.endsWith(QStringLiteral("/?k=carte&shop=12%26x%3D1&table=Table%20A"))) << link.toStdString();
    // The saved picture is read back as a scanner would do it. It must give exactly one code, and
    // its text must be the very link built by qrUrlFor.
    EXPECT_EQ(BarcodeImage::decode(image), QStringList{link});
}

TEST_F(RestaurantTables, anEmptyBoxIsFilledFromTheServerOfAnyShape)
{
    online();
    prefs().setString(QStringLiteral("token"), QStringLiteral("tok shop&x"));
    const struct {
        const char *shape;
        int tables;
    } cases[] = {{"html", 0}, {"empty", 0}, {"items", 2}, {"tabales", 2}, {"list", 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shape);
        // The box is emptied before each round, both to give the fetch an empty box to fill and so
        // that the tables counted afterwards come from this reply alone.
        for (const auto &t : all(Boxes::getTabales()))
            ASSERT_TRUE(t->remove().ok());
        // Of the four rows two are usable. {"nbc":"2"} has no tabid and "x" is not an object, so
        // both are skipped, leaving 7 and "8". The skipped rows must not make the fetch give up on
        // the last one.
        ASSERT_TRUE(service->seed({{"tabalesShape", c.shape},
                                   {"tabaleRows", Json::parse(R"([{"tabid":7,"nbc":4,"numero":"9"},{"nbc":"2"},"x",{"tabid":"8"}])")}}));
        Tabale page;
        bool done = false;
        // The callback has to come for the "html" and "empty" replies too, or this wait would run
        // out: getting no tables still ends the fetch.
        page.fetchTabalesIfEmpty([&] { done = true; });
        WAIT_FOR(done, 5000);
        const auto tables = all(Boxes::getTabales());
        ASSERT_EQ(tables.size(), c.tables);
        if (c.tables) {
            // The server sent 7 and 4 as JSON numbers, and they are stored as text like the values
            // typed in the form.
            EXPECT_EQ(tables[0]->tabid, QStringLiteral("7"));
            EXPECT_EQ(tables[0]->nbc, QStringLiteral("4"));
            EXPECT_EQ(tables[0]->numero, QStringLiteral("9"));
            EXPECT_EQ(tables[0]->date, QString());
            EXPECT_FALSE(tables[0]->pointDeVenteId);
        }
    }
    const Json gets = requestsFor("tabales");
    ASSERT_FALSE(gets.empty());
    // The space and the "&" in the token arrive intact, which shows that the query is escaped. The
    // last check makes sure the token's text does not end up in the log.
    EXPECT_EQ(gets[0]["query"]["token"], "tok shop&x");
    EXPECT_EQ(gets[0]["query"]["shopid"], "12");
    EXPECT_FALSE(logged(QStringLiteral("tok shop")));
}

TEST_F(RestaurantTables, theRestaurantGridNamesTablesByTheirNumberAndSumsTheirTabs)
{
    addTable(QStringLiteral("t1"), std::nullopt);
    addTable(QStringLiteral("t2"), QStringLiteral("12"));
    // 1500 x 2 gives 3000 and 1000.4 x 0.5 gives 500.2. The sum, 3500.2, is shown as the whole
    // amount 3500 checked below.
    addTab(QStringLiteral("v1"), QStringLiteral("t1"), R"([{"prix":"1500","qt":"2"},{"prix":"1000.4","qt":"0.5"}])");
    addTab(QStringLiteral("v2"), QStringLiteral("t2"), "[]");
    addTab(QStringLiteral("f1"), QStringLiteral("flottant_1"), R"([{"prix":"700","qt":"1"}])");
    auto *resto = push(new Resto, QSize(1000, 800));
    click(find<QPushButton>(QStringLiteral("dineInToggle")));
    auto *first = find<QPushButton>(QStringLiteral("tableCard_1"));
    auto *second = find<QPushButton>(QStringLiteral("tableCard_12"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(first->property("occupied").toBool());
    EXPECT_EQ(first->property("amount").toLongLong(), 3500);
    // A tab alone does not make a table occupied: t2 has one, but its list of lines is empty.
    EXPECT_FALSE(second->property("occupied").toBool());
    EXPECT_NE(find<QWidget>(QStringLiteral("floatingCard_1")), nullptr);
    grabToPng(host.get(), QStringLiteral("resto_dine_in"));
    // A free table whose tab holds an empty list opens that tab.
    click(second);
    WAIT_FOR(qobject_cast<VenteTab *>(navigator->currentPage()) != nullptr, 2000);
    EXPECT_EQ(static_cast<VenteTab *>(navigator->currentPage())->ventab().vtid, QStringLiteral("v2"));
    // Still the three tabs stored at the start, so the tap reused v2 and did not create another
    // tab for the table.
    EXPECT_EQ(all(Boxes::getVentabs()).size(), 3);
    Q_UNUSED(resto);
}

// The party grows at an occupied table: its covers change from the room,
// and the card shows the new figure as soon as it is stored.
TEST_F(RestaurantTables, theCoversOfATableChangeFromTheRoom)
{
    addTable(QStringLiteral("t1"), QStringLiteral("1"), QStringLiteral("2"));
    addTab(QStringLiteral("v1"), QStringLiteral("t1"), R"([{"prix":"1500","qt":"2"}])");
    offline();
    push(new Resto, QSize(1000, 800));
    click(find<QPushButton>(QStringLiteral("dineInToggle")));
    auto *card = find<QPushButton>(QStringLiteral("tableCard_1"));
    ASSERT_NE(card, nullptr);
    auto *covers = card->findChild<QPushButton *>(QStringLiteral("tableCovers"));
    ASSERT_NE(covers, nullptr);
    EXPECT_TRUE(covers->text().startsWith(QStringLiteral("2 couverts")));
    click(covers);
    WAIT_FOR(find<QLineEdit>(QStringLiteral("editNbcField")) != nullptr, 2000);
    // The tap on the covers is not a tap on the table: no tab opens under the dialog.
    EXPECT_EQ(qobject_cast<VenteTab *>(navigator->currentPage()), nullptr);
    type(QStringLiteral("editNbcField"), QStringLiteral("6"));
    click(find<QPushButton>(QStringLiteral("saveTableButton")));
    WAIT_FOR(find<QWidget>(QStringLiteral("TableEditDialog")) == nullptr, 3000);
    EXPECT_EQ(all(Boxes::getTabales())[0]->nbc, QStringLiteral("6"));
    EXPECT_EQ(updates(QStringLiteral("tabale")).size(), 1);
    // The card is looked up afresh at each try, because the grid may replace its cards when the
    // table changes and the pointers taken earlier could then be dead. The tests joined by && keep
    // the text from being read through a null pointer while the card is being rebuilt.
    WAIT_FOR(find<QPushButton>(QStringLiteral("tableCard_1"))
                 && find<QPushButton>(QStringLiteral("tableCard_1"))->findChild<QPushButton *>(QStringLiteral("tableCovers"))
                 && find<QPushButton>(QStringLiteral("tableCard_1"))
                        ->findChild<QPushButton *>(QStringLiteral("tableCovers"))
                        ->text()
                        .startsWith(QStringLiteral("6 couverts")),
             2000);
    grabToPng(host.get(), QStringLiteral("resto_covers_changed"));
}

TEST_F(RestaurantTables, aNewTabIsSentOrQueuedAndAFloatingTabMovesWithAQueuedUpdate)
{
    addTable(QStringLiteral("t1"), std::nullopt);
    online();
    // The server is reachable but refuses new tabs, so the single tap below shows both halves: the
    // request goes out, then the tab is queued once the refusal comes back.
    ASSERT_TRUE(service->seed({{"ventabsCreate", {{"status", 500}}}}));
    auto *resto = push(new Resto, QSize(1000, 800));
    click(find<QPushButton>(QStringLiteral("dineInToggle")));
    click(find<QPushButton>(QStringLiteral("tableCard_1")));
    WAIT_FOR(requestsFor("ventabs", "create").size() == 1, 5000);
    WAIT_FOR(updates(QStringLiteral("ventab")).size() == 1, 3000);
    const auto created = all(Boxes::getVentabs());
    ASSERT_EQ(created.size(), 1);
    const Json fields = requestsFor("ventabs", "create")[0]["fields"];
    EXPECT_EQ(fields["vtid"], created[0]->vtid->toStdString());
    EXPECT_EQ(fields["tabid"], "t1");
    EXPECT_EQ(fields["data"][0]["table"], "ventab");
    // The first tab stored has key 0, written as text like the keys of queued tables.
    EXPECT_EQ(updates(QStringLiteral("ventab"))[0]->keyp, QStringLiteral("0"));
    // Back from the tab's page to the room, which the next steps use through the resto pointer.
    navigator->pop();
    settle();

    bool stored = false;
    resto->createFloatingVentab(Json::parse(R"([{"pid":"p1","nom":"Eau","prix":"500","qt":"1.0"}])"),
                                [&](std::shared_ptr<AllVentab> tab) { stored = tab != nullptr; });
    // Checked without a wait: the callback must already have run, with a tab that is not null,
    // when createFloatingVentab returns.
    ASSERT_TRUE(stored);
    navigator->pop();
    settle();
    const auto floating = resto->floatingVentabs();
    ASSERT_EQ(floating.size(), 1);
    auto table2 = addTable(QStringLiteral("t2"), std::nullopt);
    resto->moveFloatingTo(floating[0], *table2);
    // The move changes the very record held in this list, so the pointer taken before the move
    // shows the new table. The floating list is then asked for again, since the copy above keeps
    // its old content.
    EXPECT_EQ(floating[0]->tabid, QStringLiteral("t2"));
    EXPECT_TRUE(resto->floatingVentabs().isEmpty());
    const auto moves = updates(QStringLiteral("ventab"));
    // Earlier creations wait in the queue as well, so only a lower bound is checked. The move is
    // the latest change and therefore the last one.
    ASSERT_GE(moves.size(), 2);
    EXPECT_EQ(moves.last()->action, QStringLiteral("update"));
    EXPECT_EQ(row(moves.last())["tabid"], "t2");
}

// Take-away: a kitchen order without a point of sale says what to set up
// and leads there, step by step (the register's switch, then a point of
// sale); once a register is open on a point of sale, the same counter sends
// the order for that point of sale and says so.
TEST_F(RestaurantTables, aTakeAwayKitchenOrderLeadsToThePointOfSaleThenIsSentAndConfirmed)
{
    prefs().setString(QStringLiteral("role"), QStringLiteral("4"));
    addProduct(QStringLiteral("p-yassa"), QStringLiteral("Yassa"), QStringLiteral("0"), QStringLiteral("2500"),
               QStringLiteral("Service"));
    auto *labo = new Laboratoire;
    labo->lid = QStringLiteral("lab-1");
    labo->name = QStringLiteral("Cuisine");
    labo->date = QStringLiteral("1700000000000");
    // The kitchen belongs to the same point of sale as the register opened further down. The order
    // is expected to carry this id as well.
    labo->pointDeVenteId = QStringLiteral("pdv-1");
    ASSERT_TRUE(Boxes::getLaboratoires().value().add(std::shared_ptr<Laboratoire>(labo)).ok());
    push(new Resto, QSize(1300, 860));
    QWidget *card = nullptr;
    WAIT_FOR((card = find<QWidget>(QStringLiteral("product_card_p-yassa"))) != nullptr, 5000);
    click(card);
    WAIT_FOR(find<QPushButton>(QStringLiteral("kitchenOrderButton")) != nullptr, 3000);
    click(find<QPushButton>(QStringLiteral("kitchenOrderButton")));
    EXPECT_TRUE(snack().startsWith(QStringLiteral("Point de vente non configuré"))) << snack().toStdString();
    EXPECT_TRUE(snack().contains(QStringLiteral("« Activer la caisse »"))) << snack().toStdString();
    // The order is turned down before anything is stored, so the later attempts do not add to a
    // half-made one.
    EXPECT_EQ(Boxes::getCommandesCuisine().value().length(), 0);
    auto *lead = find<QPushButton>(QStringLiteral("snackBarAction"));
    ASSERT_NE(lead, nullptr);
    EXPECT_EQ(lead->text(), QStringLiteral("Activer la caisse"));
    click(lead);
    WAIT_FOR(navigator->currentPage() && navigator->currentPage()->findChild<QWidget *>(QStringLiteral("SettingOptionsPage")),
             2000);
    navigator->pop();
    WAIT_FOR(qobject_cast<Resto *>(navigator->currentPage()) != nullptr, 2000);
    // Stands for the switch the user would turn on in the settings page. The key ends with the
    // shop id, 12, so the setting holds for that shop alone.
    prefs().setBool(QStringLiteral("caisse_enabled_12"), true);

    // The dish is not picked again: the selection has to survive the trip to the settings and
    // back, and later the one to the points of sale.
    click(find<QPushButton>(QStringLiteral("kitchenOrderButton")));
    EXPECT_TRUE(snack().contains(QStringLiteral("créez d'abord un point de vente"))) << snack().toStdString();
    lead = find<QPushButton>(QStringLiteral("snackBarAction"));
    ASSERT_NE(lead, nullptr);
    EXPECT_EQ(lead->text(), QStringLiteral("Points de vente"));
    click(lead);
    WAIT_FOR(qobject_cast<PosPage *>(navigator->currentPage()) != nullptr, 2000);
    navigator->pop();
    WAIT_FOR(qobject_cast<Resto *>(navigator->currentPage()) != nullptr, 2000);

    auto caisse = std::make_shared<AllCaisse>();
    caisse->cid = QStringLiteral("C1");
    caisse->auteur = QStringLiteral("tok-shop");
    // Dated one minute before the application's own clock, so the register is already open when
    // the counter looks for it.
    caisse->datec = Clock::now().addSecs(-60).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    caisse->etat = QStringLiteral("1");
    caisse->fond = caisse->cash = caisse->om = caisse->wave = caisse->paypal = caisse->carte = caisse->credit =
        caisse->depense = QStringLiteral("0");
    caisse->commentaire = caisse->vcid = QString();
    caisse->pointDeVenteId = QStringLiteral("pdv-1");
    ASSERT_TRUE(Boxes::getCaisses().value().add(caisse).ok());
    // The register was added straight to the box while the counter was on screen, and the page is
    // not pushed again: it has to find the open register by itself.
    WAIT_FOR(find<QPushButton>(QStringLiteral("kitchenOrderButton")) != nullptr, 3000);
    click(find<QPushButton>(QStringLiteral("kitchenOrderButton")));
    EXPECT_TRUE(snack().contains(QStringLiteral("Commande cuisine envoyée"))) << snack().toStdString();
    grabToPng(host.get(), QStringLiteral("resto_kitchen_sent"));
    const auto orders = all(Boxes::getCommandesCuisine());
    // Three presses but one order, because the first two were stopped for want of a point of sale.
    ASSERT_EQ(orders.size(), 1);
    EXPECT_EQ(orders[0]->pointDeVenteId, QStringLiteral("pdv-1"));
    EXPECT_EQ(orders[0]->shopid, QStringLiteral("12"));
    const auto queued = updates(QStringLiteral("commande_cuisine"));
    ASSERT_EQ(queued.size(), 1);
    // The queued row names the field point_de_vente_id, whereas the stored record calls it
    // pointDeVenteId.
    EXPECT_EQ(row(queued[0])["point_de_vente_id"], "pdv-1");
}

// A dish made while the take-away counter is open (the menu card over it)
// is found by the counter's search as soon as it is stored.
TEST_F(RestaurantTables, aDishMadeWhileTheCounterIsOpenIsFoundByItsSearch)
{
    addProduct(QStringLiteral("p-riz"), QStringLiteral("Riz"), QStringLiteral("5"));
    push(new Resto, QSize(1300, 860));
    WAIT_FOR(find<QWidget>(QStringLiteral("product_card_p-riz")) != nullptr, 5000);
    auto *cover = new QLabel(QStringLiteral("Carte"));
    // Covers the counter without closing it. The dish is then stored while the counter is hidden,
    // so it cannot count on being built anew to learn of it.
    navigator->push(cover);
    settle();
    addProduct(QStringLiteral("p-yassa"), QStringLiteral("Yassa poulet"), QStringLiteral("0"), QStringLiteral("2500"),
               QStringLiteral("Service"));
    navigator->pop();
    WAIT_FOR(qobject_cast<Resto *>(navigator->currentPage()) != nullptr, 2000);
    auto *search = find<QLineEdit>(QStringLiteral("searchField"));
    ASSERT_NE(search, nullptr);
    // Typed key by key, as a user would, and in lower case: the search has to match "Yassa poulet"
    // whatever the case.
    QTest::keyClicks(search, QStringLiteral("yassa"));
    WAIT_FOR(find<QWidget>(QStringLiteral("product_card_p-yassa")) != nullptr, 3000);
}

// A dish without stock of its own, ordered at a table reached from the
// restaurant screen: its card is the size of the others and a tap orders it.
TEST_F(RestaurantTables, aDishWithoutStockIsOrderedAtATableReachedFromTheGrid)
{
    addTable(QStringLiteral("t1"), QStringLiteral("1"));
    addProduct(QStringLiteral("p-riz"), QStringLiteral("Riz"), QStringLiteral("5"));
    // The long name is deliberate: with a short one, a card that grows with its text would still
    // match its neighbour. The stock of "0" is what must not prevent the order.
    addProduct(QStringLiteral("p-thieb"), QStringLiteral("Thiéboudienne au poisson frais avec riz rouge et légumes"),
               QStringLiteral("0"), QStringLiteral("2500"));
    push(new Resto, QSize(1920, 1080));
    click(find<QPushButton>(QStringLiteral("dineInToggle")));
    click(find<QPushButton>(QStringLiteral("tableCard_1")));
    WAIT_FOR(qobject_cast<VenteTab *>(navigator->currentPage()) != nullptr, 3000);
    auto *tab = static_cast<VenteTab *>(navigator->currentPage());
    QWidget *riz = nullptr;
    QWidget *thieb = nullptr;
    WAIT_FOR((riz = find<QWidget>(QStringLiteral("product_card_p-riz")))
                 && (thieb = find<QWidget>(QStringLiteral("product_card_p-thieb"))),
             5000);
    settle();
    grabToPng(host.get(), QStringLiteral("resto_table_dish_without_stock"));
    // Equal sizes alone would also hold for two cards crushed to nothing, hence the minimum of 150
    // on each side.
    EXPECT_EQ(thieb->size(), riz->size());
    EXPECT_GE(thieb->width(), 150);
    EXPECT_GE(thieb->height(), 150);
    click(thieb);
    WAIT_FOR(tab->state().selected().size() == 1u, 2000);
}

TEST_F(RestaurantTables, noTablesShowTheEmptyState)
{
    push(new Resto, QSize(800, 700));
    click(find<QPushButton>(QStringLiteral("dineInToggle")));
    EXPECT_NE(find<QWidget>(QStringLiteral("restoEmptyState")), nullptr);
    EXPECT_NE(find<QPushButton>(QStringLiteral("floatingTableButton")), nullptr);

    // The empty state leads to where tables are made, and the new table is
    // on the grid once back.
    click(find<QPushButton>(QStringLiteral("restoCreateTables")));
    WAIT_FOR(qobject_cast<Tabale *>(navigator->currentPage()) != nullptr, 2000);
    addTableThroughTheForm(QStringLiteral("4"));
    // The table must be stored before leaving, since the room shows what is in the box.
    WAIT_FOR(all(Boxes::getTabales()).size() == 1, 3000);
    click(find<QPushButton>(QStringLiteral("tabaleBack")));
    WAIT_FOR(qobject_cast<Resto *>(navigator->currentPage()) != nullptr, 2000);
    WAIT_FOR(find<QPushButton>(QStringLiteral("tableCard_1")) != nullptr, 2000);
    EXPECT_EQ(find<QWidget>(QStringLiteral("restoEmptyState")), nullptr);

    // The chooser itself goes back to where it was opened from.
    const int depth = navigator->depth();
    click(find<QPushButton>(QStringLiteral("restoBack")));
    WAIT_FOR(navigator->depth() == depth - 1, 2000);
    EXPECT_EQ(qobject_cast<Resto *>(navigator->currentPage()), nullptr);

    // Widths just beside 1800, 900, 1100 and 700, where a slip in a comparison would show. These
    // are static functions, so no page has to be built or resized to check them.
    EXPECT_EQ(Resto::gridColumns(1801), 6);
    EXPECT_EQ(Resto::gridColumns(899), 2);
    EXPECT_EQ(Tabale::gridCrossAxisCount(1099), 2);
    EXPECT_EQ(Tabale::gridCrossAxisCount(699), 1);
}

namespace {

// Adds the two-theme support on top of RestaurantTables, so the helpers that fill the boxes stay
// available. It needs a class of its own because gtest ties a suite name to a single fixture
// class.
class TablesLook : public TwoModesFixture<RestaurantTables>
{
};

} // namespace

// The tables, their form and their dialog, in the light and in the dark.
TEST_F(TablesLook, tablesFormAndDialogReadInBothModes)
{
    // The empty pages are drawn first: once the tables below are stored, the empty states no
    // longer appear.
    inBothModes("resto_dine_in_empty", [this] {
        push(new Resto, QSize(900, 700));
        click(find<QPushButton>(QStringLiteral("dineInToggle")));
        EXPECT_TRUE(find<QWidget>(QStringLiteral("restoCreateTables")));
        EXPECT_TRUE(find<QWidget>(QStringLiteral("restoBack")));
    });
    inBothModes("tabale_empty", [this] {
        push(new Tabale, QSize(800, 700));
        EXPECT_TRUE(find<QWidget>(QStringLiteral("tabaleEmptyState")));
    });
    auto table = addTable(QStringLiteral("t1"), QStringLiteral("1"));
    addTable(QStringLiteral("t2"), QStringLiteral("2"), QStringLiteral("6"));
    addTable(QStringLiteral("t3"), QStringLiteral("Terrasse"), QStringLiteral("2"));
    // Gives table 2 a running amount of 3000 + 1000 = 4000, without which the amount label looked
    // for below would have no order to show.
    addTab(QStringLiteral("v1"), QStringLiteral("t2"), R"([{"prix":"1500","qt":"2"},{"prix":"1000","qt":"1"}])");
    // A narrow and a wide window, so that the grid is seen in both layouts. The width goes into
    // the picture's name to keep the two apart.
    for (const QSize size : {QSize(420, 800), QSize(1200, 800)})
        inBothModes(QStringLiteral("tabale_%1").arg(size.width()), [&] {
            push(new Tabale, size);
            EXPECT_TRUE(find<QWidget>(QStringLiteral("tabaleAmount")));
        });
    inBothModes("tabale_add", [this] {
        push(new Tabale, QSize(800, 800));
        // Zero covers are refused, so the form stays open with its error and stores nothing. The
        // block can thus be run again for the other theme from the same state.
        addTableThroughTheForm(QStringLiteral("0"));
        WAIT_FOR(find<QWidget>(QStringLiteral("nbcError")), 2000);
    });
    inBothModes("tabale_edit_dialog", [&] {
        push(new Tabale, QSize(800, 800))->openEditDialog(table);
        WAIT_FOR(find<QWidget>(QStringLiteral("TableEditDialog")), 2000);
    });
    // The code card is what the download captures: paper in both modes.
    applyThemeForTest(ThemeMode::Dark);
    // Drops the window left by the previous pictures, so that the dialog checked here is built
    // entirely under the dark theme.
    host.reset();
    push(new Tabale, QSize(800, 800))->openEditDialog(table);
    settle();
    QWidget *card = find<TableEditDialog>(QStringLiteral("TableEditDialog"))->qrCard();
    ASSERT_NE(card, nullptr);
    const QImage picture = card->grab().toImage();
    // The point is at mid-width, three pixels from the top, in the card's blank margin above the
    // code. It must have the paper colour even in the dark, since a code saved on a dark ground
    // would be harder to scan once printed.
    EXPECT_EQ(picture.pixelColor(picture.width() / 2, 3), AppTheme::printColor(PrintRole::Paper));
}
