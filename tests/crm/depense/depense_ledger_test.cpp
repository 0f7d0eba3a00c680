/*
 * Exercises the expense ledger without a screen: what a role may see, how amounts and dates are
 * read, which groups, years and filters are offered, and when the box is read again. A test writes
 * records through the fixture, opens a session with ledgerFor and then queries by month, counted
 * from 0. The ledger keeps what it has read, so records written after its first query appear only
 * after bumpDepensesDataVersion.
 */
#include "core/dates/clock.h"
#include "depense_fixture.h"

namespace {

class DepenseLedgerTest : public DepenseFixture
{
protected:
    // Keeps the order of the list, so a comparison with it checks the sorting, newest first, as
    // well as the content.
    static QStringList vids(const QList<DepenseRef> &list)
    {
        QStringList out;
        for (const auto &d : list)
            out << d->vid;
        return out;
    }
    static QStringList labels(const DepenseFilterOptions &options)
    {
        QStringList out;
        for (const auto &o : options)
            out << o.label;
        return out;
    }
    static DepenseLedger ledgerFor(const QString &role, const std::optional<QString> &uid,
                                   const std::optional<QString> &token)
    {
        DepenseLedger ledger;
        ledger.setSession(role, uid, token, QStringLiteral("shop-1"));
        return ledger;
    }
};

// Role "4" sees all three expenses. Role "3" sees those whose author is its uid or its token, so
// e2 and e1; "3.1" here has no token and keeps e2 alone. Without uid and token nothing matches.
// Sale s1 is dated in the same March and must show up in no list.
TEST_F(DepenseLedgerTest, visibilityFollowsTheRole)
{
    addExpense(QStringLiteral("e1"), thisYear("03-02 10:00:00.000"), QStringLiteral("100"), std::nullopt, QStringLiteral("tok-admin-secret"));
    addExpense(QStringLiteral("e2"), thisYear("03-03 10:00:00.000"), QStringLiteral("100"), std::nullopt, QStringLiteral("u-7"));
    addExpense(QStringLiteral("e3"), thisYear("03-04 10:00:00.000"), QStringLiteral("100"), std::nullopt, QStringLiteral("autre"));
    addSale(QStringLiteral("s1"), QStringLiteral("c1"), QStringLiteral("500"), QStringLiteral("1"), QStringLiteral("500"),
            thisYear("03-05 10:00:00.000"));
    const struct {
        const char *role;
        std::optional<QString> uid, token;
        QStringList expected;
    } cases[] = {
        {"4", std::nullopt, std::nullopt, {QStringLiteral("e3"), QStringLiteral("e2"), QStringLiteral("e1")}},
        {"3", QStringLiteral("u-7"), QStringLiteral("tok-admin-secret"), {QStringLiteral("e2"), QStringLiteral("e1")}},
        {"3.1", QStringLiteral("u-7"), std::nullopt, {QStringLiteral("e2")}},
        {"", std::nullopt, QStringLiteral("tok-admin-secret"), {QStringLiteral("e1")}},
        {"3", std::nullopt, std::nullopt, {}},
    };
    for (const auto &c : cases) {
        DepenseLedger ledger = ledgerFor(QString::fromUtf8(c.role), c.uid, c.token);
        EXPECT_EQ(vids(ledger.getFilteredDepenses(2)), c.expected) << c.role;
    }
}

TEST_F(DepenseLedgerTest, datesAmountsAndGroupsOfAMonth)
{
    // The capital in "Transport" and the small letter in "loyer" matter: the groups expected below
    // put Transport first, which an order that ignores case would not.
    addCategory(QStringLiteral("t"), QStringLiteral("Transport"));
    addCategory(QStringLiteral("l"), QStringLiteral("loyer"));
    addExpense(QStringLiteral("a"), thisYear("05-10 08:30:12.345678"), QStringLiteral("1 500"), QStringLiteral("t"));
    addExpense(QStringLiteral("b"), thisYear("05-11 09:00:00.000"), QStringLiteral("1500.0"), QStringLiteral("l"));
    addExpense(QStringLiteral("c"), thisYear("05-12 09:00:00.000"), QStringLiteral("douze"));
    // No category has the id "supprimee". The expense must still be listed and counted, in a group
    // of its own named "Aucune catégorie", apart from expense c, which has no category id at all.
    addExpense(QStringLiteral("d"), thisYear("05-13 09:00:00.000"), QStringLiteral("200"), QStringLiteral("supprimee"));
    // Both records without a usable date are worth 900, so counting them by mistake would lift the
    // total of May from 3200 to 5000.
    addExpense(QStringLiteral("none"), QString(), QStringLiteral("900"));
    addExpense(QStringLiteral("bad"), QStringLiteral("pas une date"), QStringLiteral("900"));
    DepenseLedger ledger = ledgerFor(QStringLiteral("4"), std::nullopt, std::nullopt);

    const QList<DepenseRef> may = ledger.getFilteredDepenses(4);
    ASSERT_EQ(vids(may), (QStringList{QStringLiteral("d"), QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(may.last()->formattedDate, QString(QStringLiteral("10/05/%1")).arg(Clock::today().year()));
    EXPECT_EQ(may.last()->formattedTime, QStringLiteral("08:30"));
    // Amounts read leniently; one that cannot be read counts 0.
    EXPECT_EQ(ledger.getFilteredMonthTotal(4), 1500 + 1500 + 0 + 200);

    QStringList groups;
    // The group without category has an empty key. It is written as "<vide>" here to tell it from
    // the unknown id, whose name comes from categoryName.
    for (const auto &g : ledger.getGroupedDepenses(4))
        groups << (g.first.isEmpty() ? QStringLiteral("<vide>") : ledger.categoryName(g.first));
    EXPECT_EQ(groups, (QStringList{QStringLiteral("<vide>"), QStringLiteral("Aucune catégorie"), QStringLiteral("Transport"),
                                   QStringLiteral("loyer")}));
    EXPECT_EQ(labels(ledger.buildCategoryFilterOptions(4)),
              (QStringList{QStringLiteral("Toutes (4)"), QStringLiteral("Sans catégorie (1)"), QStringLiteral("Aucune catégorie (1)"),
                           QStringLiteral("Transport (1)"), QStringLiteral("loyer (1)")}));
    // Undated expenses are in no month and add no year.
    ledger.loadAvailableYears();
    EXPECT_EQ(ledger.availableYears(), QList<int>{Clock::today().year()});
}

// The current year is offered even without an expense, years come newest first, and a gap is not
// filled: expenses in now and now - 2 do not bring in now - 1.
TEST_F(DepenseLedgerTest, yearsOffered)
{
    const int now = Clock::today().year();
    const struct {
        QList<int> expenseYears;
        QList<int> expected;
    } cases[] = {
        {{}, {now}},
        {{now, now - 2}, {now, now - 2}},
        {{now - 3, now - 1}, {now, now - 1, now - 3}},
    };
    // Counts on through all cases, so each expense gets its own vid even though the box is emptied
    // between them.
    int n = 0;
    for (const auto &c : cases) {
        ASSERT_TRUE(Boxes::getVentes().value().clear().ok());
        for (int year : c.expenseYears)
            addExpense(QStringLiteral("y%1").arg(n++), QStringLiteral("%1-06-01 10:00:00.000").arg(year), QStringLiteral("10"));
        DepenseLedger ledger = ledgerFor(QStringLiteral("4"), std::nullopt, std::nullopt);
        ledger.loadAvailableYears();
        EXPECT_EQ(ledger.availableYears(), c.expected);
    }
}

// The filters form a chain: choosing a category clears the author and the day, choosing an author
// clears the day, and a change of year clears all three. Removing the author filter is the
// exception, as it leaves the day alone.
TEST_F(DepenseLedgerTest, filterChangesClearWhatDependsOnThem)
{
    addExpense(QStringLiteral("a"), thisYear("01-05 10:00:00.000"), QStringLiteral("10"), QStringLiteral("t"), QStringLiteral("u1"));
    addExpense(QStringLiteral("b"), thisYear("01-06 10:00:00.000"), QStringLiteral("20"), QStringLiteral("t"), QString());
    addExpense(QStringLiteral("c"), thisYear("01-06 11:00:00.000"), QStringLiteral("30"), std::nullopt, QStringLiteral("u2"));
    DepenseLedger ledger = ledgerFor(QStringLiteral("4"), std::nullopt, std::nullopt);
    // Author options count only expenses with an author.
    EXPECT_EQ(ledger.buildAuthorFilterOptions(0, std::nullopt).first().label, QStringLiteral("Tous (2)"));

    // Sets the three filters in one call, without the clearing that the separate change methods
    // do. Only expense a has author u1, category t and day 5.
    ledger.applyListFilters(QStringLiteral("u1"), QStringLiteral("t"), 5);
    EXPECT_EQ(vids(ledger.getFilteredDepenses(0)), QStringList{QStringLiteral("a")});
    ledger.onAuthorFilterChanged(std::nullopt);
    EXPECT_EQ(ledger.dayFilter(), std::optional<int>(5)) << "clearing the author keeps the day";
    ledger.onAuthorFilterChanged(QStringLiteral("u1"));
    EXPECT_FALSE(ledger.dayFilter().has_value()) << "choosing an author clears the day";
    ledger.onDayFilterChanged(5);
    // An empty string is a filter of its own, for expenses without a category, while nullopt means
    // no category filter. That is why expense c, and not the whole month, is left below.
    ledger.onCategoryFilterChanged(QString());
    EXPECT_FALSE(ledger.authorFilter().has_value());
    EXPECT_FALSE(ledger.dayFilter().has_value());
    EXPECT_EQ(vids(ledger.getFilteredDepenses(0)), QStringList{QStringLiteral("c")});
    // A day is set again so that the change of year has both a category and a day to clear.
    ledger.onDayFilterChanged(6);
    ledger.onYearChanged(Clock::today().year() - 1);
    EXPECT_EQ(ledger.activeFilterCount(), 0);
}

// A chosen day survives a change of month if the new month has that day and either holds no
// expense at all or has one on that day. The ledger is shared by the rows, so each row sets its
// day afresh before the check.
TEST_F(DepenseLedgerTest, dayFilterOnAChangeOfMonth)
{
    addExpense(QStringLiteral("jan"), thisYear("01-31 10:00:00.000"), QStringLiteral("10"));
    addExpense(QStringLiteral("mar"), thisYear("03-04 10:00:00.000"), QStringLiteral("10"));
    DepenseLedger ledger = ledgerFor(QStringLiteral("4"), std::nullopt, std::nullopt);
    const struct {
        int day;
        int toMonth;
        bool kept;
    } cases[] = {
        {31, 1, false}, // February is shorter
        {10, 1, true},  // no expense in February: kept
        {10, 2, false}, // March has expenses, none on the 10th
        {4, 2, true},
    };
    for (const auto &c : cases) {
        ledger.onDayFilterChanged(c.day);
        ledger.sanitizeDayFilterForMonth(c.toMonth);
        EXPECT_EQ(ledger.dayFilter().has_value(), c.kept) << c.day << " -> " << c.toMonth;
    }
}

// The two counters tell how often the ledger split its year into months and how often it filtered
// a month. They make a needless second pass visible, which the totals alone would not show.
TEST_F(DepenseLedgerTest, filtersAndMonthsReadTheCachesNotTheBox)
{
    // The day is i % 28 + 1, so the last two expenses fall on the 1st and 2nd again and each date
    // exists in February of any year. The 15 odd ones get category t, hence 3000 for the whole
    // month and 1500 under the filter.
    for (int i = 0; i < 30; ++i)
        addExpense(QStringLiteral("e%1").arg(i),
                   QStringLiteral("%1-02-%2 10:00:00.000").arg(Clock::today().year()).arg(i % 28 + 1, 2, 10, QLatin1Char('0')),
                   QStringLiteral("100"), i % 2 ? std::optional<QString>(QStringLiteral("t")) : std::nullopt);
    DepenseLedger ledger = ledgerFor(QStringLiteral("4"), std::nullopt, std::nullopt);
    EXPECT_EQ(ledger.getFilteredMonthTotal(1), 3000);
    EXPECT_EQ(ledger.getFilteredMonthTotal(1), 3000);
    EXPECT_EQ(ledger.baseBuildCount(), 1);
    EXPECT_EQ(ledger.monthFilterCount(), 1) << "the same month asked twice is computed once";
    ledger.onCategoryFilterChanged(QStringLiteral("t"));
    // Options and groups are asked for in all twelve months, including the empty ones, before the
    // build counter is checked again.
    for (int month = 0; month < 12; ++month) {
        ledger.ensureFilterOptionsCache(month);
        (void)ledger.getGroupedDepenses(month);
    }
    EXPECT_EQ(ledger.getFilteredMonthTotal(1), 1500);
    EXPECT_EQ(ledger.baseBuildCount(), 1) << "filters and months never split the year again";
    // A new expense recorded here raises the data version: read once more.
    addExpense(QStringLiteral("new"), thisYear("02-02 10:00:00.000"), QStringLiteral("7"), QStringLiteral("t"));
    // Writing to the box does not reach the ledger by itself, so the total is still 1500. After
    // the bump it is 1500 + 7; a total of 3007 would mean that the bump had dropped the category
    // filter.
    EXPECT_EQ(ledger.getFilteredMonthTotal(1), 1500);
    ledger.bumpDepensesDataVersion();
    EXPECT_EQ(ledger.getFilteredMonthTotal(1), 1507);
    EXPECT_EQ(ledger.baseBuildCount(), 2);
}

// A category without a shop belongs to every shop, one with another shop's id is hidden, and a
// session without a shop sees them all.
TEST_F(DepenseLedgerTest, displayCategoriesOfTheShop)
{
    addCategory(QStringLiteral("a"), QStringLiteral("Sans boutique"));
    addCategory(QStringLiteral("b"), QStringLiteral("Ici"), QStringLiteral("shop-1"));
    addCategory(QStringLiteral("c"), QStringLiteral("Ailleurs"), QStringLiteral("shop-2"));
    const struct {
        std::optional<QString> shop;
        QStringList expected;
    } cases[] = {
        {QStringLiteral("shop-1"), {QStringLiteral("a"), QStringLiteral("b")}},
        {std::nullopt, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
    };
    for (const auto &c : cases) {
        DepenseLedger ledger;
        ledger.setSession(QStringLiteral("4"), std::nullopt, std::nullopt, c.shop);
        QStringList ids;
        for (const auto &category : ledger.getDisplayCategories())
            ids << *category->id;
        EXPECT_EQ(ids, c.expected);
    }
}

// readEntryAmount gives back the text to store, or nullopt to refuse. Spaces are dropped, inside
// the number too, and so are leading zeros. A point is refused instead of being guessed as a
// thousands or decimal mark. The highest amount accepted is 10000000000, and a text of 23 digits,
// too long for a 64-bit integer, is refused and not wrapped round.
TEST_F(DepenseLedgerTest, entryAmountIsAWholeNumber)
{
    const struct {
        const char *typed;
        std::optional<QString> stored;
    } cases[] = {
        {"1500", QStringLiteral("1500")}, {" 1 500 ", QStringLiteral("1500")}, {"1.500", std::nullopt},
        {"-5", std::nullopt},             {"1/2", std::nullopt},               {"12a", std::nullopt},
        {"", std::nullopt},               {"   ", std::nullopt},
        // No expense of nothing, nor one no till holds.
        {"0", std::nullopt},              {"000", std::nullopt},               {"0012", QStringLiteral("12")},
        {"10000000000", QStringLiteral("10000000000")}, {"10000000001", std::nullopt},
        {"12345678901234567890123", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Depense::readEntryAmount(QString::fromUtf8(c.typed)), c.stored) << c.typed;
}

} // namespace

namespace {

// The token is the user's own, while auteur tells who created the record. The two are separate
// parameters because the same text can stand as one user's token and as another user's auteur, and
// only the first may name an expense.
std::shared_ptr<AllUser> depenseAuthor(const QString &uid, const QString &nom, const std::optional<QString> &token,
                                       const QString &auteur)
{
    auto u = std::make_shared<AllUser>();
    u->uid = uid;
    u->nom = nom;
    u->token = token;
    u->auteur = auteur;
    u->avatar = u->telephone = u->email = QString();
    u->role = QStringLiteral("3");
    u->actif = QStringLiteral("1");
    EXPECT_TRUE(Boxes::getUsers().value().add(u).ok());
    return u;
}

} // namespace

TEST_F(DepenseLedgerTest, authorsAreNamedByTheirOwnIdAndTheBoxIsReadAtEachDataEvent)
{
    depenseAuthor(QStringLiteral("u1"), QStringLiteral("Awa"), QStringLiteral("tok-a"), QStringLiteral("x"));
    // A customer Awa created carries her token as its author: it never
    // names her expenses.
    depenseAuthor(QStringLiteral("u2"), QStringLiteral("Binta"), std::nullopt, QStringLiteral("tok-a"));
    depenseAuthor(QStringLiteral("tok-b"), QString(), std::nullopt, QStringLiteral("y"));                 // no name: never used
    // The author of an expense may be a token or a uid: e1 and e2 both lead to Awa by these two
    // ways. For e3 the uid matches a user without a name, so the list shows "Utilisateur inconnu".
    addExpense(QStringLiteral("e1"), thisYear("04-02 10:00:00.000"), QStringLiteral("100"), std::nullopt, QStringLiteral("tok-a"));
    addExpense(QStringLiteral("e2"), thisYear("04-03 10:00:00.000"), QStringLiteral("100"), std::nullopt, QStringLiteral("u1"));
    addExpense(QStringLiteral("e3"), thisYear("04-04 10:00:00.000"), QStringLiteral("100"), std::nullopt, QStringLiteral("tok-b"));
    DepenseLedger ledger = ledgerFor(QStringLiteral("4"), std::nullopt, std::nullopt);
    QStringList names;
    for (const DepenseRef &d : ledger.getFilteredDepenses(3))
        names << d->authorName;
    EXPECT_EQ(names, (QStringList{QStringLiteral("Utilisateur inconnu"), QStringLiteral("Awa"), QStringLiteral("Awa")}));

    // Written elsewhere: the cached months stay until a data event, then
    // show the box as it stands.
    addExpense(QStringLiteral("e4"), thisYear("04-05 10:00:00.000"), QStringLiteral("100"), std::nullopt, QStringLiteral("tok-b"));
    auto second = Boxes::getVentes().value().values();
    for (const auto &v : second)
        if (v->vid == QStringLiteral("e2")) {
            // Turned into type "1" and saved, e2 is no longer an expense, but the ledger lists it
            // until the bump.
            v->type = QStringLiteral("1");
            ASSERT_TRUE(v->save().ok());
        }
    // The token "tok-b" now belongs to a user with a name. After the bump the users are read again
    // too, and the nameless user with that uid no longer decides what is shown.
    depenseAuthor(QStringLiteral("u3"), QStringLiteral("Coumba"), QStringLiteral("tok-b"), QString());
    EXPECT_EQ(vids(ledger.getFilteredDepenses(3)), (QStringList{QStringLiteral("e3"), QStringLiteral("e2"), QStringLiteral("e1")}));
    ledger.bumpDepensesDataVersion();
    const QList<DepenseRef> april = ledger.getFilteredDepenses(3);
    EXPECT_EQ(vids(april), (QStringList{QStringLiteral("e4"), QStringLiteral("e3"), QStringLiteral("e1")}));
    // Stops the test before april[0] is read from a list that could be empty.
    ASSERT_EQ(april.size(), 3);
    EXPECT_EQ(april[0]->authorName, QStringLiteral("Coumba"));
    EXPECT_EQ(ledger.getFilteredMonthTotal(3), 300);
}
