/*
 * Checks how open credit is grouped into the Simples, Convention and Ardoise tabs, first as data
 * and then on screen. Tests store customers, sales and settlements through the fixture, then
 * either call CreditTabs::build for a Result of tabs, months and entries, or show a Credit page
 * and read its widgets by object name. A month holds positions in its tab's entries, so a customer
 * can be an entry, and count in the total, without having a row. The second fixture replays stored
 * changes on an open page and compares the lines shown and the lines made anew after each reload.
 * Records must be stored before the build or reload that is to see them.
 */
#include "credit_fixture.h"

#include "crm/credit/credit.h"
#include "crm/credit/credit_historique.h"
#include "crm/credit/credit_tabs.h"
#include "support/grab.h"
#include "support/shown_rows.h"

#include <QLabel>
#include <QTabBar>

namespace {

// The helpers are static and keep nothing between calls; what a test sets up lives in the storage
// and preferences of the base fixture.
class CreditTabsTest : public CreditFixture
{
protected:
    // The date is pinned to 15 June 2025, so a sale whose date cannot be read lands in 2025-06
    // whatever day the tests run. A failed build reports its error text before value() is taken.
    // Without a filtre no seller is singled out.
    static CreditTabs::Result build(const std::optional<QString> &filtre = std::nullopt, bool conventions = false)
    {
        auto result = CreditTabs::build(filtre, conventions, QDate(2025, 6, 15));
        EXPECT_TRUE(result.ok()) << result.errorString().toStdString();
        return result.value();
    }
    // Labels keep the order of the tabs, so one comparison checks both which tabs exist and where
    // they stand.
    static QStringList labels(const CreditTabs::Result &r)
    {
        QStringList out;
        for (const auto &tab : r.tabs)
            out << tab.label;
        return out;
    }
    // Searches the tab's whole entry list and not its months, so it also finds customers who have
    // no row. The pointer leads into tab.entries and is good only while the Result holding the tab
    // lives, which is why the tests keep the Result in a local. Null means that the uid is not in
    // this tab.
    static const CreditTabs::Entry *entry(const CreditTabs::Tab &tab, const QString &uid)
    {
        for (const auto &e : tab.entries)
            if (e.uid == uid)
                return &e;
        return nullptr;
    }
};

TEST_F(CreditTabsTest, theTabsFollowTheConventionSettingAndTheSlateSales)
{
    // Nothing is stored yet: Simples is there even for an empty shop, and Convention follows the
    // setting alone, with no convention customer needed.
    EXPECT_EQ(labels(build()), QStringList{QStringLiteral("Simples")});
    EXPECT_EQ(labels(build(std::nullopt, true)), (QStringList{QStringLiteral("Simples"), QStringLiteral("Convention")}));

    addUser(QStringLiteral("c1"), QStringLiteral("Awa"), QStringLiteral("770000001"));
    // Only a cancelled slate sale: the tab exists, and shows nothing.
    addSale(QStringLiteral("v1"), QStringLiteral("c1"), QStringLiteral("3000"), QStringLiteral("2"), QStringLiteral("0"),
            QStringLiteral("2025-03-10 10:00"), QStringLiteral("ARDOISE"), QStringLiteral("Vente ANNULÉE"));
    const auto r = build();
    EXPECT_EQ(labels(r), (QStringList{QStringLiteral("Simples"), QStringLiteral("Ardoise")}));
    EXPECT_TRUE(r.tabs.at(1).months.isEmpty());
    // The arguments are the index, then whether the convention tab and the slate tab exist. Index
    // 1 is Ardoise without conventions; with them it is Convention, and Ardoise moves to 2. An
    // index past the last tab, 7 here, falls back to the plain title.
    EXPECT_EQ(CreditTabs::tabTitle(1, false, true), QStringLiteral("Ardoise"));
    EXPECT_EQ(CreditTabs::tabTitle(1, true, true), QStringLiteral("Crédits Convention"));
    EXPECT_EQ(CreditTabs::tabTitle(2, true, true), QStringLiteral("Ardoise"));
    EXPECT_EQ(CreditTabs::tabTitle(7, true, true), QStringLiteral("Crédits Simples"));
}

TEST_F(CreditTabsTest, theConventionSettingIsReadForTheShop)
{
    // The bare prefix must not switch conventions on. The key that counts ends with the shop's id,
    // shop-1 in this fixture, so the setting of one shop has no effect on another.
    ASSERT_TRUE(prefs().setBool(QStringLiteral("conventions_enabled_"), true));
    EXPECT_FALSE(CreditTabs::conventionsEnabled());
    ASSERT_TRUE(prefs().setBool(QStringLiteral("conventions_enabled_shop-1"), true));
    EXPECT_TRUE(CreditTabs::conventionsEnabled());
}

TEST_F(CreditTabsTest, aCustomerIsListedUnderTheMonthOfTheLatestCreditSale)
{
    addUser(QStringLiteral("c1"), QStringLiteral("Awa"), QStringLiteral("770000001"));
    addUser(QStringLiteral("c2"), QStringLiteral("Binta"), QStringLiteral("770000002"));
    // Awa owes 1000 + (2000 - 500) = 2500. The whole sum goes under March, the month of her later
    // sale, and January gets no group of its own. The fraction of a second in the date of v2 must
    // still be read, or March would not be found.
    addSale(QStringLiteral("v1"), QStringLiteral("c1"), QStringLiteral("1000"), QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("2025-01-05 09:00"));
    addSale(QStringLiteral("v2"), QStringLiteral("c1"), QStringLiteral("2000"), QStringLiteral("2"), QStringLiteral("500"), QStringLiteral("2025-03-20 18:30:12.5"));
    // Dates that do not read: the current month.
    addSale(QStringLiteral("v3"), QStringLiteral("c2"), QStringLiteral("700"), QStringLiteral("2"), QStringLiteral("0"),
            QStringLiteral("20.03.2025"));
    const auto r = build();
    const auto &tab = r.tabs.at(0);
    // Two groups, newest first: June for c2, taken from the date given to build, then March for
    // c1. The tab's total is 2500 + 700 = 3200.
    ASSERT_EQ(tab.months.size(), 2);
    EXPECT_EQ(tab.months.at(0).key, QStringLiteral("2025-06"));
    EXPECT_EQ(tab.months.at(1).key, QStringLiteral("2025-03"));
    // Comparing in capitals leaves the letter case of the label itself open.
    EXPECT_EQ(tab.months.at(1).label.toUpper(), QStringLiteral("MARS 2025"));
    EXPECT_EQ(tab.months.at(1).entries.size(), 1);
    EXPECT_EQ(tab.months.at(1).amount, 2500);
    EXPECT_EQ(tab.total, 3200);
}

TEST_F(CreditTabsTest, monthNamesOrTheKeyItself)
{
    // A key is turned into a name only when it reads as a year and a month from 1 to 12. Month 13,
    // a year alone and a year that is not a number come back unchanged instead of failing. Some
    // names carry accents, hence fromUtf8 on the expected text.
    const std::pair<const char *, const char *> cases[] = {
        {"2025-03", "Mars 2025"}, {"2024-08", "Août 2024"}, {"2025-12", "Décembre 2025"},
        {"2025-13", "2025-13"},   {"2025", "2025"},        {"abcd-02", "abcd-02"},
    };
    for (const auto &[key, label] : cases)
        EXPECT_EQ(CreditTabs::monthName(QString::fromUtf8(key)), QString::fromUtf8(label)) << key;
}

TEST_F(CreditTabsTest, slateAndPlainCreditsOfOneCustomerCountOnBothTabs)
{
    addUser(QStringLiteral("c1"), QStringLiteral("Awa"), QStringLiteral("770000001"));
    addSale(QStringLiteral("v1"), QStringLiteral("c1"), QStringLiteral("1000"));
    addSale(QStringLiteral("v2"), QStringLiteral("c1"), QStringLiteral("4000"), QStringLiteral("2"), QStringLiteral("0"),
            QStringLiteral("2025-02-01 10:00"), QStringLiteral("Ardoise"));
    addReglement(QStringLiteral("r1"), QStringLiteral("c1"), QStringLiteral("1500"));
    const auto r = build();
    ASSERT_EQ(r.tabs.size(), 2);
    // Both tabs show 1000 + 4000 - 1500 = 3500. The settlement is not tied to one kind of sale, so
    // it is not split between the tabs. Adding the two totals would therefore count the debt
    // twice, 7000 for the 3500 owed.
    for (const auto &tab : r.tabs) {
        const auto *e = entry(tab, QStringLiteral("c1"));
        ASSERT_NE(e, nullptr) << tab.label.toStdString();
        // Row and sums: every kind of the customer, less every open settlement.
        EXPECT_EQ(e->amount, 3500);
        EXPECT_EQ(tab.total, 3500);
    }
    // Unlike amount, the entry's total covers the tab's own kind of sale and leaves the settlement
    // out: 1000 of plain credit here, 4000 of slate on the next line.
    EXPECT_EQ(entry(r.tabs.at(0), QStringLiteral("c1"))->total, 1000);
    EXPECT_EQ(entry(r.tabs.at(1), QStringLiteral("c1"))->total, 4000);
    EXPECT_EQ(r.tabs.at(1).months.at(0).key, QStringLiteral("2025-02"));
}

TEST_F(CreditTabsTest, aSlateOnlyCustomerCountsInTheSimpleTotalWithoutARow)
{
    addUser(QStringLiteral("c1"), QStringLiteral("Awa"), QStringLiteral("770000001"));
    // The kind is in small letters here, "Ardoise" and "ARDOISE" in other tests: it has to be
    // recognised whatever its case, or this sale would give the customer a plain row.
    addSale(QStringLiteral("v1"), QStringLiteral("c1"), QStringLiteral("2500"), QStringLiteral("2"), QStringLiteral("0"),
            QStringLiteral("2025-02-01 10:00"), QStringLiteral("ardoise"));
    const auto r = build();
    const auto &simples = r.tabs.at(0);
    // The customer is an entry of Simples but no month refers to it, so there is no row to draw.
    // The total is taken over the entries and not over the rows, which is how the 2500 still
    // counts.
    ASSERT_NE(entry(simples, QStringLiteral("c1")), nullptr);
    EXPECT_TRUE(simples.months.isEmpty());
    EXPECT_EQ(simples.total, 2500);
}

TEST_F(CreditTabsTest, conventionCustomersByTheirRecordOrAConventionSale)
{
    // Two ways into the convention tab: c1 has a convention id on the record, c2 has none but gets
    // a sale flagged as convention below. c3 has neither and shows that a plain customer stays
    // under Simples.
    addUser(QStringLiteral("c1"), QStringLiteral("Awa"), QStringLiteral("770000001"), std::nullopt, QStringLiteral("conv-9"));
    addUser(QStringLiteral("c2"), QStringLiteral("Binta"), QStringLiteral("770000002"));
    addUser(QStringLiteral("c3"), QStringLiteral("Coumba"), QStringLiteral("770000003"));
    addSale(QStringLiteral("v1"), QStringLiteral("c1"), QStringLiteral("1000"));
    addSale(QStringLiteral("v2"), QStringLiteral("c2"), QStringLiteral("1000"));
    changeSale(QStringLiteral("v2"), [](AllVente &v) { v.convention = true; });
    addSale(QStringLiteral("v3"), QStringLiteral("c3"), QStringLiteral("1000"));
    const auto r = build(std::nullopt, true);
    ASSERT_EQ(r.tabs.size(), 2);
    EXPECT_NE(entry(r.tabs.at(0), QStringLiteral("c3")), nullptr);
    // A convention customer leaves Simples altogether, while a slate customer counts on both tabs.
    EXPECT_EQ(entry(r.tabs.at(0), QStringLiteral("c1")), nullptr);
    EXPECT_NE(entry(r.tabs.at(1), QStringLiteral("c1")), nullptr);
    EXPECT_NE(entry(r.tabs.at(1), QStringLiteral("c2")), nullptr);
    EXPECT_EQ(r.tabs.at(1).title, QStringLiteral("Crédits Convention"));
}

TEST_F(CreditTabsTest, aSellerSeesHerCustomersWithWhatTheyOweOfEverySeller)
{
    // Role and uid have to be in the preferences before filtreAuteur is called, as it works out
    // from them whose customers to show. For role 3 it gives back the uid.
    ASSERT_TRUE(prefs().setString(QStringLiteral("role"), QStringLiteral("3")));
    ASSERT_TRUE(prefs().setString(QStringLiteral("uid"), QStringLiteral("seller-1")));
    addUser(QStringLiteral("c1"), QStringLiteral("Awa"), QStringLiteral("770000001"));
    addUser(QStringLiteral("c2"), QStringLiteral("Binta"), QStringLiteral("770000002"));
    addSale(QStringLiteral("v1"), QStringLiteral("c1"), QStringLiteral("5000"), QStringLiteral("2"), QStringLiteral("0"),
            QStringLiteral("2025-03-01 10:00"), QStringLiteral("Crédit"), QString(), QStringLiteral("seller-1"));
    addSale(QStringLiteral("v2"), QStringLiteral("c1"), QStringLiteral("9000"), QStringLiteral("2"), QStringLiteral("0"),
            QStringLiteral("2025-03-01 10:00"), QStringLiteral("Crédit"), QString(), QStringLiteral("other"));
    addSale(QStringLiteral("v3"), QStringLiteral("c2"), QStringLiteral("4000"), QStringLiteral("2"), QStringLiteral("0"),
            QStringLiteral("2025-03-01 10:00"), QStringLiteral("Crédit"), QString(), QStringLiteral("other"));
    addReglement(QStringLiteral("r1"), QStringLiteral("c1"), QStringLiteral("1000"), QStringLiteral("0"),
                 QStringLiteral("2025-03-02 10:00"), QStringLiteral("other"));
    const auto filtre = CreditTabs::filtreAuteur();
    ASSERT_EQ(filtre, std::optional<QString>(QStringLiteral("seller-1")));
    // The filter chooses customers, not sales. As seller-1 sold to c1, the debt of c1 counts in
    // full: 5000 + 9000 - 1000 = 13000, with the sale and the settlement of the other seller
    // included. Filtering the sales instead would show 5000 at most and hide the rest of what the
    // customer owes.
    const auto r = build(filtre);
    const auto &tab = r.tabs.at(0);
    // Only c1 has a row; c2 counts nothing for this seller.
    ASSERT_EQ(tab.months.size(), 1);
    ASSERT_EQ(tab.months.at(0).entries.size(), 1);
    // The month gives a position, so the row is reached through the tab's entry list.
    const auto &shown = tab.entries.at(tab.months.at(0).entries.at(0));
    EXPECT_EQ(shown.uid, QStringLiteral("c1"));
    EXPECT_EQ(shown.amount, 13000);
    EXPECT_EQ(tab.total, 13000);
}

TEST_F(CreditTabsTest, namesOfTheRows)
{
    // The text "aucun" counts as having no name: c1 then goes by the phone number, and c2, with no
    // phone either, by "Client".
    addUser(QStringLiteral("c1"), QStringLiteral("aucun"), QStringLiteral("770000001"));
    addUser(QStringLiteral("c2"), QStringLiteral("aucun"), QString());
    addUser(QStringLiteral("c3"), QString(), QString());
    // An earlier user signs in under the customer's id.
    addUser(QStringLiteral("u-tok"), QStringLiteral("Khady"), QStringLiteral("770000009"), QStringLiteral("c4"));
    // The record of c4 has no usable name or phone, yet the row must not read "Client": the name
    // comes from u-tok, stored before it and tied to the same id.
    addUser(QStringLiteral("c4"), QStringLiteral("aucun"), QString());
    for (const char *c : {"c1", "c2", "c3", "c4"})
        addSale(QStringLiteral("v-") + QLatin1String(c), QLatin1String(c), QStringLiteral("1000"));
    const auto r = build();
    const auto &tab = r.tabs.at(0);
    EXPECT_EQ(entry(tab, QStringLiteral("c1"))->displayName, QStringLiteral("770000001"));
    EXPECT_EQ(entry(tab, QStringLiteral("c2"))->displayName, QStringLiteral("Client"));
    // c2 and c3 both lack a name and a phone, but only c2 gets a row: the text "aucun" is enough
    // to draw it, an empty name is not. c3 remains an entry all the same.
    EXPECT_TRUE(entry(tab, QStringLiteral("c2"))->drawn);
    EXPECT_FALSE(entry(tab, QStringLiteral("c3"))->drawn);
    EXPECT_EQ(entry(tab, QStringLiteral("c4"))->displayName, QStringLiteral("Khady"));
}

TEST_F(CreditTabsTest, coveredDebtStillListedWithZeroAndDecimalAmountsNeverEmptyATab)
{
    addUser(QStringLiteral("c1"), QStringLiteral("Awa"), QStringLiteral("770000001"));
    addUser(QStringLiteral("c2"), QStringLiteral("Binta"), QStringLiteral("770000002"));
    addSale(QStringLiteral("v1"), QStringLiteral("c1"), QStringLiteral("3000"));
    addReglement(QStringLiteral("r1"), QStringLiteral("c1"), QStringLiteral("3000"));
    addSale(QStringLiteral("v2"), QStringLiteral("c2"), QStringLiteral("1500.5"), QStringLiteral("2"), QStringLiteral(" 500 "));
    const auto r = build();
    const auto &tab = r.tabs.at(0);
    ASSERT_EQ(tab.entries.size(), 2);
    // 3000 - 3000 leaves nothing to pay, yet the customer stays listed: an open settlement lowers
    // the debt without closing the sale.
    EXPECT_EQ(entry(tab, QStringLiteral("c1"))->amount, 0);
    // The spaces around 500 must not spoil the number, or the result would be 1501. Amounts are
    // whole, so 1500.5 - 500 = 1000.5 is rounded up to 1001.
    EXPECT_EQ(entry(tab, QStringLiteral("c2"))->amount, 1001);
}

TEST_F(CreditTabsTest, theScreenShowsTabsMonthsAndTotals)
{
    addUser(QStringLiteral("c1"), QStringLiteral("Awa Ndiaye"), QStringLiteral("770000001"));
    addUser(QStringLiteral("c2"), QStringLiteral("Moussa Fall"), QStringLiteral("770000002"));
    addUser(QStringLiteral("c3"), QStringLiteral("aucun"), QStringLiteral("+221 78 555 44 33"));
    addSale(QStringLiteral("v1"), QStringLiteral("c1"), QStringLiteral("12500"), QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("2025-03-10 10:00"));
    addSale(QStringLiteral("v2"), QStringLiteral("c2"), QStringLiteral("8000"), QStringLiteral("2"), QStringLiteral("2000"), QStringLiteral("2025-02-10 10:00"));
    addSale(QStringLiteral("v3"), QStringLiteral("c3"), QStringLiteral("4500"), QStringLiteral("2"), QStringLiteral("0"),
            QStringLiteral("2025-03-02 10:00"), QStringLiteral("Ardoise"));
    addReglement(QStringLiteral("r1"), QStringLiteral("c1"), QStringLiteral("2500"));
    // The records come first, as the page has to find them when it loads.
    auto *screen = show(new Credit);
    auto *tabs = screen->findChild<QTabBar *>(QStringLiteral("creditTabs"));
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 2);
    auto *title = screen->findChild<QLabel *>(QStringLiteral("creditTitle"));
    auto *total = screen->findChild<QLabel *>(QStringLiteral("creditTotal"));
    EXPECT_EQ(title->text(), QStringLiteral("Crédits Simples"));
    // The slate-only customer has no row here but counts in the total.
    EXPECT_TRUE(total->text().contains(QStringLiteral(">20.500<")));
    // Labels hidden within the page are skipped. The months come out newest first, March for c1
    // and February for c2.
    QStringList months;
    for (auto *label : screen->findChildren<QLabel *>(QStringLiteral("monthLabel")))
        if (label->isVisibleTo(screen))
            months << label->text();
    EXPECT_EQ(months, (QStringList{QStringLiteral("MARS 2025"), QStringLiteral("FÉVRIER 2025")}));
    EXPECT_FALSE(grabToPng(window->window.get(), QStringLiteral("credit_simples")).isEmpty());

    screen->setCurrentTab(1);
    // The change of tab has to be over before the title and total are read and the picture is
    // taken.
    TestWait::settleAnimations(screen);
    EXPECT_EQ(title->text(), QStringLiteral("Ardoise"));
    // The slate tab counts only c3 here, since the other two customers have no slate sale.
    EXPECT_TRUE(total->text().contains(QStringLiteral(">4.500<")));
    EXPECT_FALSE(grabToPng(window->window.get(), QStringLiteral("credit_ardoise")).isEmpty());
}

TEST_F(CreditTabsTest, anEmptyShopShowsNoTransactionAndNoTotal)
{
    auto *screen = show(new Credit);
    auto *title = screen->findChild<QLabel *>(QStringLiteral("emptyTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Pas de transaction"));
    EXPECT_EQ(screen->findChild<QLabel *>(QStringLiteral("emptyText"))->text(), QStringLiteral("Aucun crédit enregistré"));
    // The total's label exists on an empty page too and is merely hidden, so its visibility is
    // what has to be checked, not its presence.
    EXPECT_FALSE(screen->findChild<QLabel *>(QStringLiteral("creditTotal"))->isVisibleTo(screen));
}

TEST_F(CreditTabsTest, aRowOpensTheAccountAndTheListIsReadAgainOnReturn)
{
    addUser(QStringLiteral("c1"), QStringLiteral("Awa"), QStringLiteral("770000001"));
    addSale(QStringLiteral("v1"), QStringLiteral("c1"), QStringLiteral("5000"));
    auto *screen = show(new Credit);
    auto *row = screen->findChild<QWidget *>(QStringLiteral("creditRow"));
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton);
    // The account may open some turns of the event loop after the click, so the current page is
    // asked for again until it is the expected one.
    QTRY_VERIFY(qobject_cast<CreditClient *>(window->navigator->currentPage()) != nullptr);
    auto *client = qobject_cast<CreditClient *>(window->navigator->currentPage());
    EXPECT_EQ(client->uid(), QStringLiteral("c1"));
    EXPECT_EQ(client->client().value(QStringLiteral("total")).toLongLong(), 5000);
    // The settlement is stored while the account covers the list. The list's page lives on
    // underneath, and 5000 - 1000 = 4000 can only appear there if it reads the storage again once
    // the account is popped.
    addReglement(QStringLiteral("r1"), QStringLiteral("c1"), QStringLiteral("1000"));
    window->navigator->pop();
    QTRY_COMPARE(screen->tabs().tabs.at(0).total, 4000);

    auto *history = screen->findChild<QWidget *>(QStringLiteral("historiqueButton"));
    QTest::mouseClick(history, Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<CreditHistorique *>(window->navigator->currentPage()) != nullptr);
}

// Many customers: the rows in view only, and a tab's list made when the tab
// is first shown.
TEST_F(CreditTabsTest, manyCustomersMakeTheRowsInViewAndEachTabWhenShown)
{
    // Starting with c0, one customer in three buys on the slate: 50 slate customers and 100 plain
    // ones.
    for (int i = 0; i < 150; ++i) {
        addUser(QStringLiteral("c%1").arg(i), QStringLiteral("Client %1").arg(i), QStringLiteral("77%1").arg(i));
        addSale(QStringLiteral("v%1").arg(i), QStringLiteral("c%1").arg(i), QStringLiteral("1000"), QStringLiteral("2"),
                QStringLiteral("0"), QStringLiteral("2025-03-10 10:00"), i % 3 ? QStringLiteral("Crédit") : QStringLiteral("Ardoise"));
    }
    auto *screen = show(new Credit);
    ASSERT_EQ(screen->tabs().tabs.size(), 2);
    // Simples has all 150 as entries, the slate-only ones included. The small number of rows
    // checked next is thus due to the view and not to the data.
    EXPECT_EQ(screen->tabs().tabs.at(0).entries.size(), 150);
    const auto rows = screen->findChildren<QWidget *>(QStringLiteral("creditRow"));
    EXPECT_GT(rows.size(), 0);
    EXPECT_LT(rows.size(), 30);
    // Hidden rows are deliberately looked at as well: a slate row anywhere in the page would mean
    // that the list of the second tab was made before it was shown.
    for (QWidget *row : rows)
        EXPECT_NE(row->findChild<QLabel *>(QStringLiteral("rowBadge"))->text(), QStringLiteral("Ardoise"));
    screen->setCurrentTab(1);
    TestWait::settleAnimations(screen);
    // Rows of the first tab may still exist behind this one, so only the visible ones are counted
    // now.
    QStringList badges;
    for (QWidget *row : screen->findChildren<QWidget *>(QStringLiteral("creditRow")))
        if (row->isVisibleTo(screen))
            badges << row->findChild<QLabel *>(QStringLiteral("rowBadge"))->text();
    // Without this check the next one would also pass with no rows at all, as 0 equals 0.
    EXPECT_FALSE(badges.isEmpty());
    EXPECT_EQ(badges.count(QStringLiteral("Ardoise")), badges.size());
}


// The credit list after a stored change and a reload (what the return from
// a customer's account does): the lines shown top first (a month's title
// "MONTH count amount", a customer "NAME amount"), and those made anew since
// the lines then shown were marked.
class CreditRowsTest : public CreditTabsTest
{
protected:
    using Step = ShownRows::Step;
    // Titles and rows are watched together, so the lists compared below mix months and customers
    // in the order of the page.
    static inline const QStringList lineNames{QStringLiteral("creditRow"), QStringLiteral("monthHeader")};

    // For an absent label the result is a text that no expected line contains, so the test fails
    // with a readable difference instead of crashing.
    static QString text(QWidget *line, const char *name)
    {
        auto *label = line->findChild<QLabel *>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<absent>");
    }
    // Gives a line the name used in the steps' lists of remade lines: the month key, such as
    // 2025-03, for a title and the customer's uid for a row. Both are read from properties the
    // page has to set on its lines.
    static QString lineName(QWidget *line)
    {
        return line->objectName() == QLatin1String("monthHeader") ? line->property("monthKey").toString()
                                                                  : line->property("uid").toString();
    }
    // The arg() call with several values fills all places in one pass, so a name that itself
    // contains "%2" is left as it is.
    QStringList shownLines(Credit *screen) const
    {
        QStringList out;
        for (QWidget *line : ShownRows::topFirst(screen, lineNames))
            out << (line->objectName() == QLatin1String("monthHeader")
                        ? QStringLiteral("%1 %2 %3").arg(text(line, "monthLabel"), text(line, "monthCount"), text(line, "monthAmount"))
                        : QStringLiteral("%1 %2").arg(text(line, "rowName"), text(line, "rowAmount")));
        return out;
    }
    void markLines(Credit *screen) const { ShownRows::mark(screen, lineNames); }
    // Counts from the last markLines call, so that call has to come before the change under test.
    QStringList madeSinceMark(Credit *screen) const { return ShownRows::madeSinceMark(screen, lineNames, &lineName); }
    // Walks through the stored sales for the record to remove. The result is null when no sale has
    // this vid, so a step must name one that is still stored.
    static std::shared_ptr<AllVente> stored(const QString &vid)
    {
        for (const auto &v : Boxes::getVentes().value().values())
            if (v->vid == vid)
                return v;
        return nullptr;
    }
    // Three customers over two months, then a settlement, a new customer, an
    // edited sale and a removed one, each followed by the screen's reload.
    void runSteps(const std::function<void(Credit *, const Step &)> &check)
    {
        addUser(QStringLiteral("c1"), QStringLiteral("Awa"), QStringLiteral("770000001"));
        addUser(QStringLiteral("c2"), QStringLiteral("Moussa"), QStringLiteral("770000002"));
        addUser(QStringLiteral("c3"), QStringLiteral("Fatou"), QStringLiteral("770000003"));
        addSale(QStringLiteral("v1"), QStringLiteral("c1"), QStringLiteral("5000"), QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("2025-03-10 10:00"));
        addSale(QStringLiteral("v2"), QStringLiteral("c2"), QStringLiteral("3000"), QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("2025-03-05 10:00"));
        addSale(QStringLiteral("v3"), QStringLiteral("c3"), QStringLiteral("2000"), QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("2025-02-10 10:00"));
        auto *screen = show(new Credit);
        // The starting list is checked first, so a wrong layout stops the run before any step.
        // Within a month the rows do not follow the sale dates: Moussa's of 5 March stands above
        // Awa's of 10 March.
        ASSERT_EQ(shownLines(screen), (QStringList{"MARS 2025 2 8.000", "MOUSSA 3.000", "AWA 5.000", "FÉVRIER 2025 1 2.000", "FATOU 2.000"}));
        // The steps build on one another, so moving or adding one changes what the later ones
        // expect. March goes from 8000 to 7000 with the settlement, to 8500 with Binta's 1500, and
        // to 5500 when Moussa's 3000 is removed. That last step remakes the title alone, since
        // Moussa's row disappears and the others keep their figures.
        const Step steps[] = {
            {"a settlement", [] { addReglement(QStringLiteral("r1"), QStringLiteral("c1"), QStringLiteral("1000")); },
             {"MARS 2025 2 7.000", "MOUSSA 3.000", "AWA 4.000", "FÉVRIER 2025 1 2.000", "FATOU 2.000"},
             {"2025-03", "c1"}},
            {"a new customer",
             [] {
                 // The sale needs its customer for the row to have a name. Moussa and Awa move
                 // down one place but are not expected among the lines made anew.
                 addUser(QStringLiteral("c4"), QStringLiteral("Binta"), QStringLiteral("770000004"));
                 addSale(QStringLiteral("v4"), QStringLiteral("c4"), QStringLiteral("1500"), QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("2025-03-20 10:00"));
             },
             {"MARS 2025 3 8.500", "BINTA 1.500", "MOUSSA 3.000", "AWA 4.000", "FÉVRIER 2025 1 2.000", "FATOU 2.000"},
             {"2025-03", "c4"}},
            {"an edited sale", [] { changeSale(QStringLiteral("v3"), [](AllVente &v) { v.montant = QStringLiteral("2500"); }); },
             {"MARS 2025 3 8.500", "BINTA 1.500", "MOUSSA 3.000", "AWA 4.000", "FÉVRIER 2025 1 2.500", "FATOU 2.500"},
             {"2025-02", "c3"}},
            {"a removed sale", [] { ASSERT_TRUE(stored(QStringLiteral("v2"))->remove().ok()); },
             {"MARS 2025 2 5.500", "BINTA 1.500", "AWA 4.000", "FÉVRIER 2025 1 2.500", "FATOU 2.500"},
             {"2025-03"}},
        };
        for (const Step &step : steps) {
            SCOPED_TRACE(step.what);
            // The lines standing now are marked before anything changes; marking after the reload
            // would hide what it made. The check waits for the animations, so it sees the list at
            // rest.
            markLines(screen);
            step.change();
            screen->reload();
            TestWait::settleAnimations(screen);
            check(screen, step);
        }
    }
};

// Each change shows in the lines it touches, the others as they were.
TEST_F(CreditRowsTest, theLinesShownStayTrueAfterASettlementANewCustomerAnEditAndARemoval)
{
    // The whole list is compared, so a line left over, doubled or out of place fails as well as a
    // wrong figure.
    runSteps([this](Credit *screen, const Step &step) { EXPECT_EQ(shownLines(screen), step.shown); });
}

// A reload makes again only the lines whose figures changed: a settlement
// its customer's row and the month's title.
TEST_F(CreditRowsTest, aReloadMakesOnlyTheLinesAChangeTouches)
{
    // The comparison is exact both ways: remaking an untouched line fails just as keeping an
    // outdated one does. After the settlement, for example, only 2025-03 and c1 may be new.
    runSteps([this](Credit *screen, const Step &step) { EXPECT_EQ(madeSinceMark(screen), step.made); });
}

} // namespace
