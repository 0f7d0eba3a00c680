/*
 * Drives the stock counting screens from end to end: a group is created, its counting list opens,
 * a product is counted in the form, and the result is read back from the screen, the local boxes,
 * the update queue and the fake service. The table tests run the same steps with the service
 * offline, answering well, answering badly or hanging, and expect the local record to exist each
 * time. Boxes and queue are not emptied between the cases of one test, so the checks compare with
 * a count taken beforehand or look at the last record.
 */
#include "core/dates/clock.h"
#include "shop_fixture.h"

#include "services/stock/stock_service.h"
#include "shop/pages/stock/inventor_page.h"
#include "shop/pages/stock/inventory.h"
#include "shop/pages/stock/mes_inventaires.h"
#include "support/grab.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTabBar>

namespace {

// Shared steps for the tests below. The helpers find widgets by object name, so renaming one in
// the pages breaks them here.
class InventoryFlow : public ShopFixture
{
protected:
    void SetUp() override
    {
        ShopFixture::SetUp();
        // A hanging answer has to give up well inside the 3000 ms that the WAIT_FOR calls allow,
        // hence 400 ms. The setters are static, so the value would outlive this test if TearDown
        // did not put it back to 0.
        InventorPage::setRequestTimeoutMs(400);
        MesInventairesPage::setRequestTimeoutMs(400);
    }
    void TearDown() override
    {
        InventorPage::setRequestTimeoutMs(0);
        MesInventairesPage::setRequestTimeoutMs(0);
        ShopFixture::TearDown();
    }
    static void shape(const char *endpoint, const Json &answer)
    {
        // A failed ASSERT leaves only this helper, not the test that called it; the caller carries
        // on and the test is still marked as failed.
        ASSERT_TRUE(service->seed(Json{{endpoint, answer}}));
    }
    QWidget *card(const QString &name, const QString &pid) const
    {
        // Cards share one object name, so the "pid" property tells them apart. The result is null
        // when no card for the product is on show, which the gap test uses to tell which tab a
        // product is in.
        for (QWidget *c : findAll<QWidget>(name))
            if (c->property("pid").toString() == pid)
                return c;
        return nullptr;
    }
    // Creates a group through the dialog and waits for its counting list.
    void createGroup()
    {
        click(find<QPushButton>("addGroupButton"));
        ASSERT_TRUE(find("newGroupDialog"));
        click(find<QPushButton>("createButton"));
        WAIT_FOR(find("Inventory"), 3000);
    }
    // Counts `pid` in the open counting list with `real` found, and waits for the form to close.
    void count(const QString &pid, const QString &real)
    {
        click(card("productCard", pid));
        WAIT_FOR(find("InventorPage"), 3000);
        type("quantField", real);
        click(find<QPushButton>("saveButton"));
        // The form closes only once the request has been answered or has timed out, so the next
        // step must wait for it to disappear.
        WAIT_FOR(!find("InventorPage"), 3000);
        settle();
    }
};

// Six ways the service can behave while a group is created. In each one the group must be stored
// locally and its counting list must open; only the plain online case leaves nothing in the update
// queue.
TEST_F(InventoryFlow, groupCreatedOfflineOnlineAndRefusedIsKeptAndCounted)
{
    addProduct("P1", "Savon", "10");
    addProduct("S1", "Coupe", "4", "2000", "Service");
    struct Case {
        const char *name;
        bool online;
        Json answer;
        bool queued;
    };
    const std::vector<Case> cases = {
        {"offline", false, Json::object(), true},
        {"online", true, Json::object(), false},
        {"answered 500", true, Json{{"status", 500}}, true},
        {"200 saying it failed", true, Json{{"body", {{"status", "error"}}}}, true},
        {"200 web page", true, Json{{"raw", "<html><body>Erreur</body></html>"}}, true},
        {"hang", true, Json{{"hang", true}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host.reset();
        c.online ? online() : offline();
        ASSERT_TRUE(service->reset());
        shape("groupInventaire", c.answer);
        // Earlier cases may have left updates in the queue, so only the growth is checked: 1 for a
        // queued case, 0 for "online".
        const int before = int(updates("groupInventaire").size());
        push(new MesInventairesPage);
        createGroup();
        const auto groups = all(Boxes::getGroupInventaires());
        ASSERT_FALSE(groups.isEmpty());
        const auto group = groups.last();
        EXPECT_TRUE(group->description.value_or(QString()).startsWith("Inventaire du "));
        const auto queued = updates("groupInventaire");
        EXPECT_EQ(int(queued.size()) - before, c.queued ? 1 : 0);
        if (c.queued) {
            // The queued update names the group by its local id in both fields, so it can be
            // matched to the stored group later.
            EXPECT_EQ(queued.last()->keyp, group->groupId);
            EXPECT_EQ(queued.last()->upid, group->groupId);
            EXPECT_EQ(queued.last()->action, QStringLiteral("create"));
        }
        if (c.online) {
            const Json sent = requestsFor("groupInventaire");
            // Exactly one request even after a 500 or a timeout: a failure goes to the queue and
            // is not retried on the spot.
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0]["version"], "v2");
            // The request carries a file part even though there is nothing to send: one empty file
            // of 0 bytes.
            ASSERT_EQ(sent[0]["files"].size(), 1u);
            EXPECT_EQ(sent[0]["files"][0]["name"], "empty.txt");
            EXPECT_EQ(sent[0]["files"][0]["size"], 0);
            EXPECT_EQ(sent[0]["fields"]["create"], "yes");
        }
        // The token never reaches the log, nor does the envelope.
        for (const QString &line : logLines)
            EXPECT_FALSE(line.contains("tok-shop")) << line.toStdString();
    }
    // Services are not counted; the product waits in "Non compté".
    auto *tabs = find<QTabBar>("tabBar");
    // The list of the last case is still open. Of the two products added, P1 and the service S1,
    // only P1 is counted, hence 1.
    EXPECT_EQ(tabs->property("nonCompteCount").toInt(), 1);
    EXPECT_TRUE(card("productCard", "P1"));
    EXPECT_EQ(card("productCard", "P1")->findChild<QLabel *>("ecrText")->text(), "-");
}

// The plain path through the screens: 10 in stock, 7 found, so the list shows -3, the stock
// becomes 7 and the group card reports one count.
TEST_F(InventoryFlow, countOfTenFindingSevenShowsARedMinusThreeAndTheGroupCard)
{
    addProduct("P1", "Savon", "10");
    addProduct("P2", "Lessive", "4");
    online();
    push(new MesInventairesPage);
    createGroup();
    grabToPng(host.get(), "inventory_counting_list_empty");
    count("P1", "7");
    // Back on the counting list: counted, with theoretical 10, real 7 and a red -3.
    auto *tabs = find<QTabBar>("tabBar");
    EXPECT_EQ(tabs->property("dejaCompteCount").toInt(), 1);
    // Tab 1 holds the products already counted; P1 has moved there from tab 0.
    tabs->setCurrentIndex(1);
    settle();
    QWidget *row = card("productCard", "P1");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->findChild<QLabel *>("qttText")->text(), "10");
    EXPECT_EQ(row->findChild<QLabel *>("qtrText")->text(), "7");
    auto *ecr = row->findChild<QLabel *>("ecrText");
    EXPECT_EQ(ecr->text(), "-3");
    EXPECT_EQ(ecr->property("gapColour").toString(), "red");
    grabToPng(host.get(), "inventory_counting_list");
    const auto counts = all(Boxes::getInventors());
    ASSERT_EQ(counts.size(), 1);
    // The stored gap has the opposite sign to the one shown: it is theoretical minus counted, 10 -
    // 7 = 3, while the list shows counted minus theoretical, -3. Code that reads this field must
    // turn the sign round before display.
    EXPECT_EQ(counts[0]->ecr, QStringLiteral("3"));
    EXPECT_EQ(counts[0]->groupe, all(Boxes::getGroupInventaires()).last()->groupId);
    EXPECT_EQ(StockService::instance().getCurrentStock("P1"), 7.0);
    // The group's card counts it.
    navigator->pop();
    // Both conditions are needed: the groups page has to be there and the counting list gone
    // before the card is read.
    WAIT_FOR(find("MesInventairesPage") && !find("Inventory"), 3000);
    settle();
    EXPECT_EQ(find<QLabel>("groupCount")->text(), "1");
    EXPECT_EQ(find<QLabel>("groupCountWord")->text(), "inventaire");
    grabToPng(host.get(), "inventory_groups");
}

// Saves one count per kind of answer. Whatever the service says, the form closes, the count is
// stored and the stock is corrected; the answer decides only the message, the queue and the
// acknowledgement.
TEST_F(InventoryFlow, everyAnswerClosesTheFormKeepsTheCountAndCorrectsTheStock)
{
    struct Case {
        const char *name;
        bool online;
        Json answer;
        bool queued;
        QString ackUpid; // empty: no acknowledgement
        QString message;
    };
    const QString later = "Inventaire enregistré, il sera envoyé plus tard";
    const QString done = "✓ Inventaire enregistré avec succès";
    const std::vector<Case> cases = {
        {"offline", false, Json::object(), true, {}, done},
        {"upid", true, Json{{"body", {{"upid", "srv-9"}}}}, false, "srv-9", done},
        {"200 without upid", true, Json{{"body", {{"status", 1}}}}, false, "COUNT", done},
        {"500", true, Json{{"status", 500}}, true, {}, later},
        {"200 saying it failed", true, Json{{"body", {{"success", false}}}}, true, {}, later},
        {"200 web page", true, Json{{"raw", "<html><body>Erreur</body></html>"}}, true, {}, later},
        {"hang", true, Json{{"hang", true}}, true, {}, later},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host.reset();
        // A new product for each case, so its stock is 12 again and its movement history starts
        // empty.
        const QString pid = QStringLiteral("P%1").arg(++n);
        addProduct(pid, "Article " + pid, "10");
        // An entry on top of the count: the stock recomputed from the count differs from it.
        auto entry = std::make_shared<AllStock>();
        entry->sid = "S" + pid;
        entry->productkey = pid;
        entry->achat = "100";
        entry->quant = "2";
        entry->provider = entry->vente = entry->auteur = QString();
        // Dated far ahead so that the entry falls after the count. Stock before the count is 10 +
        // 2 = 12; recomputed from a count of 7 it is 7 + 2 = 9, so a movement of -2 is needed to
        // reach the 7 really found.
        entry->date = "2099-01-01 10:00:00";
        ASSERT_TRUE(Boxes::getStocks().value().add(entry).ok());
        c.online ? online() : offline();
        ASSERT_TRUE(service->reset());
        shape("createInventory", c.answer);
        const int queuedBefore = int(updates("inventory").size());
        auto product = StockService::instance().getProduct(pid);
        auto *form = push(new InventorPage(product, "G1"));
        // Read the id now: the form closes on save and its pointer must not be used afterwards.
        const QString countId = form->countId();
        type("quantField", "7");
        click(find<QPushButton>("saveButton"));
        WAIT_FOR(!find("InventorPage"), 3000);
        EXPECT_EQ(snack(), c.message);
        const auto counts = all(Boxes::getInventors());
        ASSERT_FALSE(counts.isEmpty());
        EXPECT_EQ(counts.last()->invid, countId);
        // The theoretical quantity stored with the count includes the entry: 10 + 2.
        EXPECT_EQ(counts.last()->qtt, QStringLiteral("12"));
        EXPECT_EQ(int(updates("inventory").size()) - queuedBefore, c.queued ? 1 : 0);
        QList<std::shared_ptr<AllIndate>> acks;
        for (const auto &a : all(Boxes::getIndates()))
            if (a->inid == countId)
                acks << a;
        // "COUNT" marks the case where the answer gives no upid: the acknowledgement then carries
        // the count's own id, which is known only at run time.
        const QString expected = c.ackUpid == "COUNT" ? countId : c.ackUpid;
        const bool found = std::any_of(acks.begin(), acks.end(), [&](const auto &a) { return a->upid == expected; });
        EXPECT_EQ(found, !c.ackUpid.isEmpty());
        // The correction ran: 7 counted, plus the entry of 2, brought back to 7.
        const auto history = StockService::instance().getMovementHistory(pid);
        ASSERT_EQ(history.size(), 1);
        EXPECT_EQ(history[0]->type(), StockMovementType::INVENTAIRE);
        EXPECT_EQ(history[0]->quantity, -2.0);
        EXPECT_EQ(history[0]->referenceId, countId);
    }
}

// Each row is typed into the same open form, so an error left by the previous row must disappear
// once its field is valid again.
TEST_F(InventoryFlow, badCountsGetTheirMessagesAndStoreNothing)
{
    addProduct("P1", "Savon", "10");
    push(new InventorPage(StockService::instance().getProduct("P1"), "G1"));
    struct Case {
        const char *real;
        const char *damaged;
        const char *realError;
        const char *damagedError;
    };
    for (const Case &c : {Case{"2.5", "0", "Veuillez saisir un nombre valide", ""},
                          Case{"abc", "0", "Veuillez saisir un nombre valide", ""},
                          Case{"-1", "0", "La quantité ne peut pas être négative", ""},
                          Case{"", "0", "Veuillez saisir la quantité", ""},
                          Case{"3", "", "", "Veuillez mettre 0 si aucun produit n'est endommagé"},
                          Case{"3", "1.5", "", "Veuillez saisir un nombre valide"}}) {
        SCOPED_TRACE(c.real + std::string("/") + c.damaged);
        type("quantField", c.real);
        type("qteField", c.damaged);
        click(find<QPushButton>("saveButton"));
        // A missing error label and an empty one both count as "no error".
        EXPECT_EQ(find<QLabel>("quantFieldError") ? find<QLabel>("quantFieldError")->text() : QString(), QString(c.realError));
        EXPECT_EQ(find<QLabel>("qteFieldError") ? find<QLabel>("qteFieldError")->text() : QString(), QString(c.damagedError));
        EXPECT_TRUE(all(Boxes::getInventors()).isEmpty());
    }
    EXPECT_TRUE(find("InventorPage"));
}

TEST_F(InventoryFlow, countingListRulesAndScans)
{
    // The second argument is the fallback. A fraction is refused rather than cut to 2, so "2.5"
    // gives 9.
    EXPECT_EQ(Inventory::parseInventoryInt("2.5", 9), 9);
    EXPECT_EQ(Inventory::parseInventoryInt(" -4 ", 9), -4);
    // A count is read as every quantity: "12.0" once gave the fallback.
    EXPECT_EQ(Inventory::parseInventoryInt("12.0", 9), 12);
    EXPECT_EQ(Inventory::parseInventoryInt(" 1 200 ", 9), 1200);
    auto line = [](const char *date, const char *qtr) {
        auto l = std::make_shared<AllInventory>();
        l->date = QString::fromUtf8(date);
        l->qtr = QString::fromUtf8(qtr);
        return l;
    };
    EXPECT_EQ(Inventory::latestInventory({line("2024-01-01 10:00", "1"), line("2024-01-01T11:00", "2")})->qtr, QStringLiteral("2"));
    // On equal dates the first line of the list wins.
    EXPECT_EQ(Inventory::latestInventory({line("2024-01-01 10:00", "1"), line("2024-01-01 10:00", "2")})->qtr, QStringLiteral("1"));
    // With no readable date to compare, the second line is expected here, unlike the tie above.
    EXPECT_EQ(Inventory::latestInventory({line("???", "1"), line("", "2")})->qtr, QStringLiteral("2"));

    addProduct("P1", "Savon", "10");
    addProduct("C1", "Gel", "3", "500", "Consommable");
    auto group = std::make_shared<GroupInventaire>();
    group->groupId = "G1";
    group->date = "2024-01-01T10:00:00.000";
    push(new Inventory(group));
    auto *list = qobject_cast<Inventory *>(find("Inventory"));
    list->handleScannedCode("COD");
    // Checked before the unknown code below, which does raise a message.
    EXPECT_FALSE(find("InventorPage")) << "three characters do nothing";
    EXPECT_EQ(snack(), QString());
    list->handleScannedCode("NOPE-1");
    EXPECT_EQ(snack(), "Produit non trouvé");
    // A consumable is not listed, yet its barcode opens its count form.
    list->handleScannedCode("CODE-C1");
    WAIT_FOR(find("InventorPage"), 3000);
    grabToPng(host.get(), "inventory_count_form");
}

TEST_F(InventoryFlow, theCountingListShowsQuantitiesAsTheyAreAndTheGapCountedMinusTheoretical)
{
    struct Case {
        const char *pid;
        const char *quant;
        const char *qtt, *qtr, *ecr; // the stored line; none when qtt is null
        const char *shownQtt, *shownQtr, *shownEcr;
        const char *colour;
    };
    // The stored gap is theoretical minus counted, so 38 - 36 = 2 is shown as -2 and 5 - 8 = -3 as
    // +3. An empty or unreadable one is worked out from the two quantities, as in 4 - 9 = -5.
    // Without a stored line the real quantity shows 0 and the gap "-", and a stock of 12.5 keeps
    // its half.
    const QList<Case> cases{
        {"P38", "38", "38", "36", "2", "38", "36", "-2", "red"},     // two missing
        {"P5", "5", "5", "8", "-3", "5", "8", "+3", "green"},        // three more found
        {"P0", "5", "5", "5", "", "5", "5", "0", "grey"},            // as expected
        {"PGAP", "9", "9", "4", "x", "9", "4", "-5", "red"},         // an unreadable gap is reckoned
        {"PHALF", "12.5", nullptr, nullptr, nullptr, "12.5", "0", "-", "none"},
        {"PWHOLE", "12", nullptr, nullptr, nullptr, "12", "0", "-", "none"},
    };
    for (const Case &c : cases) {
        addProduct(c.pid, QStringLiteral("Produit ") + c.pid, c.quant);
        if (!c.qtt)
            continue;
        auto line = std::make_shared<AllInventory>();
        line->invid = QStringLiteral("inv-") + c.pid;
        line->productId = c.pid;
        line->qtt = c.qtt;
        line->qtr = c.qtr;
        line->qte = "0";
        line->ecr = c.ecr;
        line->date = "2026-01-05 10:00:00.000";
        line->auteur = "tok-shop";
        // Must equal the groupId of the group opened below, which ties the line to that list.
        line->groupe = "G1";
        ASSERT_TRUE(Boxes::getInventors().value().add(line).ok());
    }
    auto group = std::make_shared<GroupInventaire>();
    group->groupId = "G1";
    group->date = "2026-01-05T09:00:00.000";
    push(new Inventory(group));
    auto *tabs = find<QTabBar>("tabBar");
    for (int tab : {0, 1}) {
        tabs->setCurrentIndex(tab);
        settle();
        for (const Case &c : cases) {
            QWidget *row = card("productCard", c.pid);
            // A product appears in one of the two tabs, so having no row in the other is normal.
            if (!row)
                continue;
            SCOPED_TRACE(c.pid);
            EXPECT_EQ(tab == 1, c.qtt != nullptr);
            EXPECT_EQ(row->findChild<QLabel *>("qttText")->text(), c.shownQtt);
            EXPECT_EQ(row->findChild<QLabel *>("qtrText")->text(), c.shownQtr);
            auto *ecr = row->findChild<QLabel *>("ecrText");
            EXPECT_EQ(ecr->text(), c.shownEcr);
            // Only counted products have a gap to colour; the "none" of the other rows is not
            // compared.
            if (c.qtt) {
                EXPECT_EQ(ecr->property("gapColour").toString(), c.colour);
            }
        }
    }
    // What the short column names stand for.
    ASSERT_TRUE(find<QLabel>("columnsLegend"));
    EXPECT_TRUE(find<QLabel>("columnsLegend")->text().contains("écart (compté − théorique)"));
    grabToPng(host.get(), "inventory_counting_gaps");

    // The count form: the stock as it is, today in French, the gap as in the list.
    tabs->setCurrentIndex(1);
    settle();
    click(card("productCard", "P38"));
    WAIT_FOR(find("InventorPage"), 3000);
    EXPECT_EQ(find<QLabel>("ecrValue")->text(), "-2");
    navigator->pop();
    // Wait until the first form is gone, or the lookups after the next push could find its labels
    // instead.
    WAIT_FOR(!find("InventorPage"), 3000);
    push(new InventorPage(StockService::instance().getProduct("PHALF"), "G1"));
    EXPECT_EQ(find<QLabel>("currentStock")->text(), "12.5");
    const QDate today = Clock::today();
    EXPECT_EQ(find<QLabel>("dateLine")->text(),
              QStringLiteral("Le %1 %2 %3").arg(today.day())
                  .arg(QLocale(QLocale::French, QLocale::France).monthName(today.month(), QLocale::LongFormat))
                  .arg(today.year()));
    grabToPng(host.get(), "inventory_count_form_french_date");
}

} // namespace
