/*
 * Follows a shop's activity from the service's answer to the CRM page. An answer is either one
 * object of lists or a log of change records, and both are read into the same Lists, from which
 * the statistics and the history are computed. The data, statistics and history tests call these
 * steps one at a time with hand-made input and a fixed present; the screen tests run them together
 * through a seeded "shopdetails" answer. Settings from the environment are shared by the whole
 * process, so tests that need the primary administrator set them before opening the page and the
 * fixture undoes them at the end.
 */
#include "core/dates/clock.h"
#include "shop/shop_fixture.h"
#include "console_look_fixture.h"

#include "platform/settings.h"
#include "shop/pages/admin/console/shop_activity.h"
#include "shop/pages/admin/console/shop_crm_page.h"
#include "support/grab.h"

#include <QComboBox>
#include <QLabel>
#include <QTabWidget>
#include <QToolButton>

namespace {

using namespace ShopActivity;

// For texts known to be valid JSON, as the result is taken unchecked. Broken bodies are tested
// through parseAnswer(), which reports them.
Json crmParse(const char *text)
{
    return JsonText::parse(QByteArray(text)).value();
}

// One change record whose data holds one table of rows.
Json crmRecord(const char *tab, const char *table, const Json &rows, const char *dateup = "2026-03-02 10:00")
{
    // The "data" member of a record is a text that itself contains JSON, a list of tables with
    // their rows, so the reader has to parse a second time. Tests may leave the tab or the table
    // name empty to see what the reader falls back on.
    const Json data = Json::array({Json{{"table", table}, {"data", rows}}});
    return Json{{"id", "r1"}, {"tab", tab}, {"dateup", dateup}, {"data", JsonText::dumpText(data).toStdString()}};
}

// A missing key reads as an empty text, but a member that is not a string makes value() throw.
// Comparing through this helper therefore also checks that the reader has turned numbers into
// text.
std::string crmText(const Json &entry, const char *key)
{
    return entry.value(key, std::string());
}

// The week of this moment begins on Monday 2 March and its month on Sunday 1 March, so sales on
// these days tell the two periods apart.
const QDateTime crmNow(QDate(2026, 3, 4), QTime(15, 0)); // a Wednesday

} // namespace

TEST(ShopActivityData, ObjectAnswerListsComeFromTheShopObjectWhenThereIsOne)
{
    // The counts are the lists expected from each answer, which may use French or English keys. In
    // the third case the sales sit in the outer "shop" and the credits in a second one nested
    // inside it, and both are found.
    struct Case {
        const char *answer;
        size_t sales, credits, products;
    } cases[] = {
        {R"({"ventes":[{"vid":"V1"},{"vid":"V2"}],"credit":[{"id":"C"}],"prods":[{"pid":"P"}]})", 2, 1, 1},
        // The lists beside a "shop" object are not read.
        {R"({"shop":{"nom":"A"},"ventes":[{"vid":"V1"}]})", 0, 0, 0},
        {R"({"shop":{"sales":[{"vid":"V1"}],"shop":{"credits":[{"id":"C"}]}}})", 1, 1, 0},
        // A value that is not a list under the first key gives way to the next.
        {R"({"ventes":5,"vente":[{"vid":"V1"}]})", 1, 0, 0},
        {R"({"ventes":[5,{"vid":"V1"}]})", 2, 0, 0},
    };
    for (const Case &c : cases) {
        const Lists lists = fromObject(crmParse(c.answer));
        EXPECT_EQ(lists.sales.size(), c.sales) << c.answer;
        EXPECT_EQ(lists.credits.size(), c.credits) << c.answer;
        EXPECT_EQ(lists.products.size(), c.products) << c.answer;
        // No case holds expenses, so an entry here would have been sorted into the wrong list.
        EXPECT_TRUE(lists.expenses.empty()) << c.answer;
    }
    // A sale that was not an object keeps its place as an empty entry.
    const Lists odd = fromObject(crmParse(R"({"ventes":[5,{"vid":"V1"}]})"));
    EXPECT_TRUE(odd.sales[0].is_object() && odd.sales[0].empty());
}

TEST(ShopActivityData, ChangeLogRowsAreClassifiedByTheirTableOrTheirKeys)
{
    Json log = Json::array();
    log.push_back(crmRecord("vente", "", Json::array({Json{{"vid", "V1"}, {"montant", 1500}, {"client", "Awa"}}})));
    // Recognised by its keys, in a record of no particular tab.
    log.push_back(crmRecord("", "", Json::array({Json{{"vente_id", "V2"}, {"total", "2000"}, {"datev", "2026-03-01 09:00"}}})));
    // The row carries both the credit of 900 and the 100 received: the amount kept is the full
    // 900, not the 800 still owed.
    log.push_back(crmRecord("credit", "", Json::array({Json{{"cid", "C1"}, {"credit", "900"}, {"recu", "100"}}})));
    log.push_back(crmRecord("", "depense", Json::array({Json{{"id", "D1"}, {"depense", "300"}, {"commentaire", "Loyer"}}})));
    // A product of this shop, one without shop, one of another shop.
    log.push_back(crmRecord("product", "", Json::array({Json{{"pid", "P1"}, {"shopid", "S1"}}, Json{{"pid", "P2"}},
                                                      Json{{"pid", "P3"}, {"shopid", "S2"}}})));
    // Dropped: no vid and a zero amount; a credit of 0.
    log.push_back(crmRecord("vente", "", Json::array({Json{{"montant", "0"}}})));
    log.push_back(crmRecord("credit", "", Json::array({Json{{"montant", "0"}}})));
    // The shop's id is needed only to judge rows that name a shop, here the products.
    const Lists lists = fromChangeLog(log, QStringLiteral("S1"));
    ASSERT_EQ(lists.sales.size(), 2u);
    // The row had the number 1500; the lists hold amounts as text.
    EXPECT_EQ(crmText(lists.sales[0], "montant"), "1500");
    EXPECT_EQ(crmText(lists.sales[0], "date"), "2026-03-02 10:00"); // the record's dateup
    // The row gives no type, so it becomes an ordinary sale, "1".
    EXPECT_EQ(crmText(lists.sales[0], "type"), "1");
    EXPECT_EQ(crmText(lists.sales[1], "vid"), "V2");
    // The row's own "datev" goes before the record's "dateup", which only fills in for rows
    // without a date.
    EXPECT_EQ(crmText(lists.sales[1], "date"), "2026-03-01 09:00");
    ASSERT_EQ(lists.credits.size(), 1u);
    // The row's "cid" becomes the "id" of the credit, just as "vente_id" became "vid" above.
    EXPECT_EQ(crmText(lists.credits[0], "id"), "C1");
    EXPECT_EQ(crmText(lists.credits[0], "montant"), "900");
    ASSERT_EQ(lists.expenses.size(), 1u);
    EXPECT_EQ(crmText(lists.expenses[0], "description"), "Loyer");
    // P3 names another shop and is dropped; P2 names none and is taken as this shop's own.
    ASSERT_EQ(lists.products.size(), 2u);
    EXPECT_EQ(crmText(lists.products[0], "pid"), "P1");
    EXPECT_EQ(crmText(lists.products[1], "pid"), "P2");
}

TEST(ShopActivityData, CashRegisterSessionsCountLenientAmounts)
{
    // One session row can end up as a sale, a credit, an expense or nothing. In the first case the
    // number 1000 and the text "500" add up to one sale of "1500"; in the last, "abc" counts as 0
    // and leaves no entry.
    struct Case {
        Json row;
        size_t sales;
        std::string cashIn;
        size_t credits, expenses;
    } cases[] = {
        {Json{{"cid", "K1"}, {"cash", 1000}, {"om", "500"}}, 1, "1500", 0, 0},
        // Written with a decimal point, the amount still counts.
        {Json{{"cid", "K1"}, {"cash", "1000.0"}}, 1, "1000", 0, 0},
        {Json{{"cid", "K1"}, {"credit", "700"}}, 0, "", 1, 0},
        // A row that carries a "depense" member reads as an expense first.
        {Json{{"cid", "K1"}, {"depense", "200"}, {"cash", "500"}}, 0, "", 0, 1},
        {Json{{"cid", "K1"}, {"cash", "abc"}}, 0, "", 0, 0},
    };
    for (const Case &c : cases) {
        const Lists lists = fromChangeLog(Json::array({crmRecord("caisse", "", Json::array({c.row}))}), "S1");
        // ASSERT, because the first sale is read right below and must exist.
        ASSERT_EQ(lists.sales.size(), c.sales) << c.row.dump();
        if (c.sales) {
            EXPECT_EQ(crmText(lists.sales[0], "montant"), c.cashIn);
            EXPECT_EQ(crmText(lists.sales[0], "mode"), "Caisse");
            // A session has no sale id, so its "cid" serves as the key of the sale made from it.
            EXPECT_EQ(crmText(lists.sales[0], "vid"), "K1");
        }
        EXPECT_EQ(lists.credits.size(), c.credits) << c.row.dump();
        EXPECT_EQ(lists.expenses.size(), c.expenses) << c.row.dump();
    }
}

TEST(ShopActivityData, UnreadableChangeRecordsAreSkippedAndTheOthersStillLoad)
{
    Json log = Json::array();
    log.push_back(42);
    log.push_back(Json{{"id", "bad"}, {"data", "{pas du json"}});
    log.push_back(Json{{"id", "arr"}, {"data", Json::array({1})}}); // a list, not a text
    log.push_back(Json{{"id", "n"}, {"data", "null"}});
    log.push_back(Json{{"id", "o"}, {"data", "{\"table\":\"vente\"}"}}); // not a list
    log.push_back(crmRecord("vente", "", Json::array({Json{{"vid", "V9"}, {"montant", "10"}}})));
    QStringList warnings;
    const Lists lists = fromChangeLog(log, "S1", &warnings);
    ASSERT_EQ(lists.sales.size(), 1u);
    EXPECT_EQ(crmText(lists.sales[0], "vid"), "V9");
    // Five records are skipped but only two are reported: the one whose text can't be parsed and
    // the one whose data isn't a text. The bare 42, the "null" and the text that is no list pass
    // in silence.
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("entrée bad")));
    EXPECT_TRUE(warnings[1].contains(QStringLiteral("entrée arr")));

    // An empty body, an HTML page and a cut-off object are all failures, so the page can tell them
    // from a shop without activity.
    for (const char *body : {"", "<html>Erreur</html>", "{\"ventes\":"}) {
        const Parsed parsed = parseAnswer(QString::fromUtf8(body), "S1");
        EXPECT_FALSE(parsed.ok) << body;
    }
    // A lone number is valid JSON: the answer is accepted and simply has no lists.
    const Parsed scalar = parseAnswer(QStringLiteral("12"), "S1");
    EXPECT_TRUE(scalar.ok);
    EXPECT_TRUE(scalar.lists.sales.empty());
}

TEST(ShopActivityData, AmountAndDateTexts)
{
    // Decimals are rounded, so 2500.75 gives 2 501, and unreadable text gives 0. The last value is
    // the smallest 64-bit integer, whose positive counterpart doesn't fit in 64 bits: code that
    // negated it before grouping the digits would overflow.
    const std::pair<const char *, const char *> amounts[] = {
        {"1500", "1 500"},     {"1500.00", "1 500"}, {"2500.75", "2 501"}, {"-1234567", "-1 234 567"},
        {"1000000", "1 000 000"}, {"999", "999"},   {"12.0", "12"},       {"", "0"},
        {"abc", "0"},          {"-9223372036854775808", "-9 223 372 036 854 775 808"},
    };
    for (const auto &[in, out] : amounts)
        EXPECT_EQ(formatAmount(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
    EXPECT_EQ(formatDate(QStringLiteral("2024-03-05 10:00")), QStringLiteral("05/03/2024"));
    // A date that can't be read is shown as it came rather than left blank.
    EXPECT_EQ(formatDate(QStringLiteral("hier")), QStringLiteral("hier"));
    EXPECT_EQ(toInt(Json("1500.0")), 1500);
    EXPECT_EQ(toInt(Json("1500.6")), 1501);
    // Spaces are ignored around the digits and between them, so an amount that was already grouped
    // can be read back.
    EXPECT_EQ(toInt(Json(" 1 500 ")), 1500);
    // A decimal comma is not understood: the whole text counts as 0, not as 1 or 15.
    EXPECT_EQ(toInt(Json("1,5")), 0);
}

TEST(ShopActivityStats, FiguresFromTheLoadedSales)
{
    const Json shop = Json{{"id", "S1"}};
    Lists lists;
    lists.sales = {Json{{"montant", "1000"}, {"client", "Awa"}, {"date", "2026-03-04 09:00"}},
                   Json{{"montant", "1000"}, {"client", "awa"}, {"date", "2026-03-02 09:00"}}, // Monday
                   Json{{"montant", "3000"}, {"client", "s"}, {"date", "2026-03-01 09:00"}},  // Sunday before
                   Json{{"montant", 0}, {"date", "2026-04-10 09:00"}}};                      // next month
    lists.credits = {Json{{"montant", "1000"}, {"recu", "400"}}, Json{{"montant", "100"}, {"recu", "200"}}};
    lists.products = {Json{{"pid", "P"}}};
    const Stats s = computeStats(shop, lists, true, crmNow);
    ASSERT_FALSE(s.empty);
    // 1000 + 1000 + 3000 + 0.
    EXPECT_EQ(s.totalVentes, 5000);
    EXPECT_EQ(s.todayVentes, 1000);
    // Only the sales of Wednesday 4 and Monday 2 March count, 1000 each. The 3000 of Sunday 1
    // March belong to the week before, yet still to the month below.
    EXPECT_EQ(s.weekVentes, 2000);
    EXPECT_EQ(s.monthVentes, 5000);
    // The sale with an amount of 0 is counted too, although it adds nothing to the totals.
    EXPECT_EQ(s.totalSalesCount, 4);
    EXPECT_EQ(s.totalClients, 2); // letter case differs; "s" is no customer
    EXPECT_EQ(s.totalProducts, 1);
    // The first credit leaves 1000 - 400 = 600. The second was overpaid by 100 and counts as 0:
    // set off against the first, it would have given 500.
    EXPECT_EQ(s.unpaidCredits, 600);
    ASSERT_EQ(s.chartData.size(), 7);
    // The chart covers seven days that end today, oldest first, so it crosses the end of February:
    // position 0 is 26/2 and position 3 is 1/3.
    EXPECT_EQ(s.chartData.first().label, QStringLiteral("26/2"));
    EXPECT_EQ(s.chartData.last().label, QStringLiteral("4/3"));
    EXPECT_EQ(s.chartData[3].value, 3000); // 1/3
    EXPECT_EQ(s.chartData.last().value, 1000);

    // The same lists give no figures when the shop has no id or when nothing has been loaded, so
    // the view must test "empty" before it shows a number.
    EXPECT_TRUE(computeStats(Json{{"nom", "sans id"}}, lists, true, crmNow).empty);
    EXPECT_TRUE(computeStats(shop, lists, false, crmNow).empty);
}

TEST(ShopActivityStats, ShopEntryFiguresStandOnlyWhereTheyAreNotZero)
{
    Lists lists;
    lists.sales = {Json{{"montant", "1500.0"}, {"client", "A"}, {"date", "2026-03-04 09:00"}}};
    lists.credits = {Json{{"montant", "1000"}, {"recu", "400"}}};
    // Only the customers figure: the other figures stay the computed ones.
    Stats s = computeStats(Json{{"id", "S1"}, {"clients", 12}}, lists, true, crmNow);
    EXPECT_EQ(s.totalClients, 12);
    EXPECT_EQ(s.totalVentes, 1500);
    EXPECT_EQ(s.todayVentes, 1500);
    EXPECT_EQ(s.totalSalesCount, 1);
    // The entry's unpaid figure adds to the computed one.
    s = computeStats(Json{{"id", "S1"}, {"credits_impayes", "100"}}, lists, true, crmNow);
    // 1000 - 400 = 600 from the credit list, plus the entry's 100.
    EXPECT_EQ(s.unpaidCredits, 700);
    // A null "totalVentes" gives way to "total_ventes", 9000. The average is then taken from the
    // entry's own figures, 9000 / 3 = 3000, not from the single sale in the list.
    s = computeStats(Json{{"id", "S1"}, {"totalVentes", nullptr}, {"total_ventes", 9000}, {"transactions", 3}}, lists,
                     true, crmNow);
    EXPECT_EQ(s.totalVentes, 9000);
    EXPECT_DOUBLE_EQ(s.averageSale, 3000.0);
}

TEST(ShopActivityHistory, NewestFirstUndatedLastAndFilteredBeforeTheCap)
{
    Lists lists;
    // The type of a sale decides how it is listed: V1 has none and reads as "vente", V2 with "2"
    // as a credit, V3 with "3" as an expense. V2's date is unreadable on purpose.
    lists.sales = {Json{{"vid", "V1"}, {"montant", "100"}, {"date", "2026-03-01 10:00"}},
                   Json{{"vid", "V2"}, {"montant", "200"}, {"type", "2"}, {"date", "jamais"}},
                   Json{{"vid", "V3"}, {"montant", "300"}, {"type", "3"}, {"date", "2026-03-03 10:00"}}};
    lists.credits = {Json{{"id", "C1"}, {"montant", "50"}, {"date", "2026-03-02 10:00"}}};
    lists.expenses = {Json{{"id", "D1"}, {"montant", "70"}, {"date", "2026-03-04 10:00"}}};
    lists.products = {Json{{"pid", "P1"}, {"nom", "Savon"}, {"prix", "1500"}, {"quant", "4"}}};
    const std::vector<Interaction> all = allInteractions(lists);
    QStringList order;
    for (const Interaction &i : all)
        order << i.type + QLatin1Char(':') + i.key;
    // The four dated entries run from 4 March back to 1 March. V2 and the product have no usable
    // date and follow in the order of their lists, sales before products.
    EXPECT_EQ(order, QStringList({"expense:D1", "expense:V3", "credit_payment:C1", "vente:V1", "credit:V2", "product:P1"}));
    EXPECT_EQ(all.back().description, QStringLiteral("Produit: Savon (Stock: 4, Prix: 1 500 FCFA)"));
    // The "credit" filter takes both V2, a sale on credit, and C1, listed as "credit_payment".
    EXPECT_EQ(filtered(all, "credit").size(), 2u);

    // 60 sales newer than the product: the product is still in its own tab.
    for (int i = 0; i < 60; ++i)
        lists.sales.push_back(Json{{"vid", "N" + std::to_string(i)}, {"montant", "1"}, {"date", "2026-03-05 10:00"}});
    const std::vector<Interaction> many = allInteractions(lists);
    // There are 66 entries now and the undated product is the very last, so cutting to 50 before
    // filtering would lose it and leave its tab empty.
    EXPECT_EQ(filtered(many, "all").size(), 50u);
    ASSERT_EQ(filtered(many, "product").size(), 1u);
}

TEST(ShopActivityHistory, DeletionRemovesOnlyTheEntryOfItsOwnList)
{
    Lists lists;
    // A sale and an expense that share a key: deleting the expense keeps the sale.
    lists.sales = {Json{{"vid", "7"}, {"montant", "100"}}};
    lists.expenses = {Json{{"id", "7"}, {"montant", "100"}}, Json{{"id", "8"}, {"montant", "100"}}};
    const std::vector<Interaction> all = allInteractions(lists);
    // Source and key are both needed to find the expense, since the sale has the key "7" as well.
    const auto expense = std::find_if(all.begin(), all.end(), [](const Interaction &i) { return i.source == "expenses" && i.key == "7"; });
    ASSERT_NE(expense, all.end());
    EXPECT_TRUE(removeInteraction(lists, *expense));
    EXPECT_EQ(lists.sales.size(), 1u);
    ASSERT_EQ(lists.expenses.size(), 1u);
    EXPECT_EQ(crmText(lists.expenses[0], "id"), "8");
    // Without a key there is nothing to match: the call reports false and the sale that is left
    // stays.
    Interaction keyless;
    keyless.source = "sales";
    EXPECT_FALSE(removeInteraction(lists, keyless));
}

class ShopCrmScreen : public ShopFixture
{
protected:
    // The environment outlives a test, so the variable is removed and the settings are read again;
    // otherwise the next test would still run as the primary administrator.
    void TearDown() override
    {
        qunsetenv("TEVO_ADMIN_TOKEN");
        Settings::instance().reload();
        ShopFixture::TearDown();
    }
    // Call it before open(). Changing the variable alone is not enough: Settings has to reload to
    // take it in.
    static void primaryAdmin()
    {
        qputenv("TEVO_ADMIN_TOKEN", "tok-shop");
        Settings::instance().reload();
    }
    // Returns once no load is running, which is also the case after a failed load or when none was
    // started. Tests that need the data check shopDetailsLoaded() themselves.
    ShopCrmPage *open(const Json &shop = Json{{"id", "S1"}, {"nom", "Chez Awa"}})
    {
        online();
        auto *page = push(new ShopCrmPage(shop));
        EXPECT_TRUE(QTest::qWaitFor([page] { return !page->isLoadingShopDetails(); }, 5000));
        return page;
    }
    // A missing label gives a null text, so the comparison in the test fails with a message
    // instead of crashing.
    QString stat(const QString &key) const
    {
        QLabel *label = find<QLabel>(QStringLiteral("statValue_") + key);
        return label ? label->text() : QString();
    }
    // Of the positions used here, 1 is the stock, 2 the statistics and 3 the history.
    void showTab(int index)
    {
        find<QTabWidget>(QStringLiteral("crmTabs"))->setCurrentIndex(index);
        settle();
    }
};

TEST_F(ShopCrmScreen, StatisticsOfAChangeLogAnswer)
{
    // The digits in the format are copied as they stand, so this is today at 09:00 whatever the
    // hour of the run.
    const QString today = Clock::today().toString(QStringLiteral("yyyy-MM-dd 09:00"));
    Json rows = Json::array();
    // The amounts differ in spelling so that each sale gets its own id, V1000, V1000.0 and V3000,
    // while "1000.0" still has to count as 1000.
    for (const char *amount : {"1000", "1000.0", "3000"})
        rows.push_back(Json{{"vid", std::string("V") + amount}, {"montant", amount}, {"date", today.toStdString()}});
    ASSERT_TRUE(service->seed(Json{{"shopdetails", Json{{"body", Json::array({crmRecord("vente", "", rows)})}}}}));
    ShopCrmPage *page = open();
    ASSERT_TRUE(page->shopDetailsLoaded());
    const Json sent = requestsFor("shopdetails");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["fields"]["shopid"], "S1");
    EXPECT_EQ(find<QLabel>("crmTitle")->text(), QStringLiteral("▣ CRM - Chez Awa"));
    showTab(2);
    EXPECT_EQ(stat("totalVentes"), QStringLiteral("5 000 FCFA"));
    // 5000 / 3 = 1666.67, rounded up to 1 667.
    EXPECT_EQ(stat("averageSale"), QStringLiteral("1 667 FCFA"));
    EXPECT_EQ(stat("todayVentes"), QStringLiteral("5 000 FCFA"));
    EXPECT_EQ(stat("totalSalesCount"), QStringLiteral("3"));
    EXPECT_TRUE(find<QWidget>("salesChart"));
    // The answer's body goes to the log as its size only.
    EXPECT_TRUE(logged(QStringLiteral("shopdetails status=200 body=")));
    // V1000 is a sale id from the body: finding it in the log would mean the content had been
    // written there.
    EXPECT_FALSE(logged(QStringLiteral("V1000")));
    EXPECT_TRUE(logged(QStringLiteral("shopdetails parsé: 3 ventes, 0 crédits, 0 dépenses, 0 produits")));

    auto *period = find<QComboBox>("statsPeriod");
    ASSERT_TRUE(period);
    period->setCurrentIndex(0);
    // QComboBox sends activated() only when a user makes the choice, not on setCurrentIndex(), so
    // the test has to emit it for the page to react.
    emit period->activated(0);
    settle();
    EXPECT_EQ(page->statsPeriod(), QStringLiteral("week"));
    EXPECT_TRUE(find<QWidget>("statCard_weekVentes"));
    grabToPng(page, QStringLiteral("shop_crm_stats"));
}

TEST_F(ShopCrmScreen, FailedLoadsShowTheErrorViewAndKeepTheLists)
{
    // A good load comes first, so there is a sale that the failures below could wrongly remove.
    ASSERT_TRUE(service->seed(Json{{"shopdetails", Json{{"body", Json{{"ventes", Json::array({Json{{"vid", "V1"}}})}}}}}}));
    ShopCrmPage *page = open();
    ASSERT_EQ(page->lists().sales.size(), 1u);
    struct Case {
        Json shape;
        QString error;
    } cases[] = {
        {Json{{"status", 500}, {"body", Json::object()}}, QStringLiteral("Impossible de charger les données (erreur 500)")},
        {Json{{"raw", "<html>Erreur</html>"}}, QStringLiteral("Impossible de charger les données")},
        {Json{{"raw", ""}}, QStringLiteral("Impossible de charger les données")},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(service->seed(Json{{"shopdetails", c.shape}}));
        bool done = false;
        page->fetchShopDetails([&done] { done = true; });
        // The callback refers to a local of this iteration, so the loop must not go on before it
        // has run.
        WAIT_FOR(done, 15000);
        // Only a bad status puts its number in the text; a body that can't be read gives the plain
        // message. value_or() makes a missing error show as a mismatch.
        EXPECT_EQ(page->shopDetailsError().value_or(QString()), c.error) << c.shape.dump();
        EXPECT_FALSE(page->shopDetailsLoaded());
        // The sale comes from the first load: a failure replaces the error, not the data.
        EXPECT_EQ(page->lists().sales.size(), 1u);
    }
    showTab(2);
    EXPECT_TRUE(find<QWidget>("shopDetailsError"));
    grabToPng(page, QStringLiteral("shop_crm_error"));
    // "Réessayer" loads again and the figures come back.
    ASSERT_TRUE(service->seed(Json{{"shopdetails", Json{{"body", Json{{"ventes", Json::array()}}}}}}));
    click(find<QPushButton>("retryButton"));
    WAIT_FOR(page->shopDetailsLoaded(), 5000);
    settle();
    EXPECT_EQ(stat("totalVentes"), QStringLiteral("0 FCFA"));
}

TEST_F(ShopCrmScreen, NoRequestWithoutShopIdOrToken)
{
    ShopCrmPage *page = open(Json{{"nom", "Sans id"}});
    EXPECT_FALSE(page->shopDetailsLoaded());
    // The second page has a valid shop but no token, so each of the two conditions is tested on
    // its own.
    prefs().setString(QStringLiteral("token"), QString());
    open();
    // Covers both pages opened above, and waits a moment so that a late request would still be
    // seen.
    EXPECT_STAYS(requestsFor("shopdetails").empty(), 100);
    showTab(3);
    EXPECT_TRUE(find<QWidget>("historyEmpty_all"));
}

TEST_F(ShopCrmScreen, PrimaryAdministratorDeletesASaleOnceTheServiceConfirms)
{
    primaryAdmin();
    ASSERT_TRUE(service->seed(Json{{"shopdetails",
                                    Json{{"body", Json{{"ventes", Json::array({Json{{"vid", "V1"}, {"montant", "1500"},
                                                                                    {"date", "2026-03-01 10:00"}},
                                                                               Json{{"vid", "V2"}, {"montant", "900"},
                                                                                    {"date", "2026-03-02 10:00"}}})}}}}},
                                   {"shopdetailsDelete", Json{{"body", Json{{"success", false}}}}}}));
    ShopCrmPage *page = open();
    showTab(3);
    grabToPng(page, QStringLiteral("shop_crm_history"));
    // Looks the button up again for each click, since the cards can be rebuilt between two steps
    // and a kept pointer might then dangle. It gives null when no card has the key, which the last
    // check of the test uses to see that the card is gone.
    const auto deleteOf = [this](const QString &key) -> QToolButton * {
        for (QWidget *card : findAll<QWidget>("interactionCard"))
            if (card->property("interactionKey").toString() == key)
                return card->findChild<QToolButton *>("deleteInteraction");
        return nullptr;
    };
    ASSERT_TRUE(deleteOf("V1"));

    // Cancelled: nothing sent.
    click(deleteOf("V1"));
    ASSERT_NE(shown("deleteConfirm"), nullptr);
    grabToPng(host.get(), QStringLiteral("shop_crm_delete_dialog"));
    click(find<QPushButton>("deleteCancel"));
    QTRY_VERIFY(find("deleteConfirm") == nullptr);
    // Waits for the dialog to finish closing, so that the next click reaches the card and the next
    // search finds only the new dialog.
    TestWait::settleAnimations(host.get());
    EXPECT_EQ(requestsFor("shopdetails", "delete").size(), 0u);

    // Refused by the service: the entry stays.
    click(deleteOf("V1"));
    click(shown<QPushButton>("deleteConfirm"));
    WAIT_FOR(snack() == QStringLiteral("Erreur lors de la suppression"), 5000);
    // Both sales are still there: an entry leaves the list only after the service has confirmed.
    EXPECT_EQ(page->lists().sales.size(), 2u);

    ASSERT_TRUE(service->seed(Json{{"shopdetailsDelete", Json{{"body", Json{{"success", true}}}}}}));
    QTRY_VERIFY(find("deleteConfirm") == nullptr);
    TestWait::settleAnimations(host.get());
    click(deleteOf("V1"));
    click(shown<QPushButton>("deleteConfirm"));
    WAIT_FOR(snack() == QStringLiteral("Élément supprimé avec succès"), 5000);
    const Json sent = requestsFor("shopdetails", "delete");
    // The refused attempt was sent as well, so the confirmed deletion is the second request, at
    // position 1. The cancelled one left no trace.
    ASSERT_EQ(sent.size(), 2u);
    // The key of the sale goes out twice, as "transaction_id" and as "vid".
    EXPECT_EQ(sent[1]["fields"]["transaction_id"], "V1");
    EXPECT_EQ(sent[1]["fields"]["vid"], "V1");
    EXPECT_EQ(sent[1]["fields"]["type"], "vente");
    EXPECT_EQ(sent[1]["fields"]["montant"], "1500");
    ASSERT_EQ(page->lists().sales.size(), 1u);
    EXPECT_EQ(crmText(page->lists().sales[0], "vid"), "V2");
    // The removed card goes once its removal has been processed.
    QTRY_VERIFY_WITH_TIMEOUT(!deleteOf("V1"), 5000);
}

// The stock, the statistics, the history and its delete dialog, then the
// error view, in the light and the dark look.
TEST_F(ShopCrmScreen, EveryTabReadsInBothModes)
{
    // Needed for the delete buttons, as the dialog is opened from one of them further down.
    primaryAdmin();
    const std::string today = Clock::today().toString(QStringLiteral("yyyy-MM-dd 09:00")).toStdString();
    ASSERT_TRUE(service->seed(Json{
        {"shopdetails",
         Json{{"body", Json{{"ventes", Json::array({Json{{"vid", "V1"}, {"montant", "1500"}, {"date", today}},
                                                    Json{{"vid", "V2"}, {"montant", "900"}, {"date", "2026-03-02 10:00"}}})},
                            {"credits", Json::array({Json{{"id", "C1"}, {"montant", "4000"}, {"date", today}}})},
                            {"products", Json::array({Json{{"pid", "P1"}, {"nom", "Riz"}, {"prix", "750"}, {"quant", "12"},
                                                           {"date", today}},
                                                      Json{{"pid", "P2"}, {"nom", "Coupe"}, {"tpd", "Service"},
                                                           {"prix", "3000"}, {"date", today}}})}}}}}}));
    ShopCrmPage *page = open();
    ASSERT_TRUE(page->shopDetailsLoaded());
    // The history comes last on purpose: the search for a delete button below expects its cards to
    // be on show.
    for (int tab : {1, 2, 3}) {
        showTab(tab);
        TestWait::settleAnimations(host.get());
        expectReadableInBothModes(host.get(), QStringLiteral("shop_crm_tab%1").arg(tab), [&] { TestWait::settleAnimations(host.get()); });
    }
    QToolButton *remove = nullptr;
    for (QWidget *card : findAll<QWidget>("interactionCard"))
        if (!remove)
            remove = card->findChild<QToolButton *>("deleteInteraction");
    ASSERT_TRUE(remove);
    click(remove);
    ASSERT_NE(shown("deleteConfirm"), nullptr);
    expectReadableInBothModes(host.get(), QStringLiteral("shop_crm_delete_dialog"), [&] { TestWait::settleAnimations(host.get()); });
    click(find<QPushButton>("deleteCancel"));
    QTRY_VERIFY(find("deleteConfirm") == nullptr);
    // The dialog has to be gone before the next load, so that the error view is captured without
    // it.
    TestWait::settleAnimations(host.get());

    ASSERT_TRUE(service->seed(Json{{"shopdetails", Json{{"status", 500}, {"body", Json::object()}}}}));
    bool done = false;
    page->fetchShopDetails([&done] { done = true; });
    // The statistics tab is opened only after the failed load has ended; earlier it would still
    // show the figures or the loading state.
    WAIT_FOR(done, 15000);
    ASSERT_TRUE(page->shopDetailsError().has_value());
    showTab(2);
    TestWait::settleAnimations(host.get());
    expectReadableInBothModes(host.get(), QStringLiteral("shop_crm_error"), [&] { TestWait::settleAnimations(host.get()); });
}

// primaryAdmin() is not called here, so the account has no right to delete.
TEST_F(ShopCrmScreen, OthersSeeNoDeleteButton)
{
    ASSERT_TRUE(service->seed(
        Json{{"shopdetails", Json{{"body", Json{{"ventes", Json::array({Json{{"vid", "V1"}, {"montant", "1"}}})}}}}}}));
    open();
    showTab(3);
    // The card is there, so the missing button below is due to the account and not to an empty
    // history.
    EXPECT_EQ(findAll<QWidget>("interactionCard").size(), 1);
    EXPECT_TRUE(findAll<QToolButton>("deleteInteraction").isEmpty());
}
