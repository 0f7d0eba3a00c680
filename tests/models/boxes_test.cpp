/*
 * Runs the queries, counts and clearing functions of Boxes against a real store filled through the
 * fixture. A test usually stops the clock, adds records, calls one function and compares both its
 * answer and the captured log lines. Boxes are closed on purpose in some tests, to see what a
 * failure does to the answer. The order of added records matters, as several answers are compared
 * by position.
 */
#include "boxes_fixture.h"

namespace {

// Noon by default, far from the day's edges, for cases where the hour does not matter.
QDateTime at(int y, int mo, int d, int h = 12, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi));
}

// The answer runs parallel to the sales: one of another type keeps its place with amount 0 instead
// of being left out. For type 1 the second sale, of type 2, gives 100, 0, 300, 400. A caller that
// counts entries therefore counts sales of both types.
TEST_F(BoxesFixture, PeriodQueryHasOneEntryPerSale)
{
    setNow(at(2025, 3, 14, 15, 0));
    addSale(QStringLiteral("2025-03-14 09:00:00.000"), QStringLiteral("1"), QStringLiteral("100"));
    addSale(QStringLiteral("2025-03-14 10:00:00.000"), QStringLiteral("2"), QStringLiteral("200"));
    addSale(QStringLiteral("2025-03-14 11:00:00.000"), QStringLiteral("1"), QStringLiteral("300"));
    addSale(QStringLiteral("2025-03-14 12:00:00.000"), QStringLiteral("1"), QStringLiteral("400"));
    EXPECT_EQ(amounts(Boxes::getTodays(1)), (QStringList{"100", "0", "300", "400"}));
    EXPECT_EQ(amounts(Boxes::getTodays(2)), (QStringList{"0", "200", "0", "0"}));
    EXPECT_EQ(amounts(Boxes::getALLTodays()), (QStringList{"100", "200", "300", "400"}));
}

// One sale seen at one moment, with the periods that should count it.
struct PeriodCase {
    const char *what;
    QDateTime now;
    const char *saleDate;
    bool today, yesterday, week, month, year;
};

// Joins the store fixture with a parameter, so a row starts with freshly opened boxes and holds a
// single sale.
class PeriodQueries : public BoxesFixture, public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(PeriodQueries, MatchTheirPeriod)
{
    const auto &c = GetParam();
    setNow(c.now);
    // Type 1, the type the queries below ask for; another type would read 0 in the typed ones.
    addSale(QString::fromUtf8(c.saleDate), QStringLiteral("1"), QStringLiteral("750"));
    // An empty list gives an empty text here, so a missing entry reads as not counted instead of
    // reading past the end.
    auto one = [](const StoreResult<QList<QVariantMap>> &r) { return amounts(r).value(0) == QLatin1String("750"); };
    EXPECT_EQ(one(Boxes::getTodays(1)), c.today) << c.what << ": today";
    EXPECT_EQ(one(Boxes::getALLTodays()), c.today) << c.what << ": all today";
    EXPECT_EQ(one(Boxes::getYesterDay(1)), c.yesterday) << c.what << ": yesterday";
    EXPECT_EQ(one(Boxes::getweek(1)), c.week) << c.what << ": week";
    EXPECT_EQ(one(Boxes::getMonth(1)), c.month) << c.what << ": month";
    EXPECT_EQ(one(Boxes::getYear(1)), c.year) << c.what << ": year";
}

// Weeks begin on Monday and may cross a month or year: on Wednesday 1 January 2025 the sale of 31
// December is in the week but in neither the month nor the year. The week is expected to have no
// upper end, so on 3 July 2024 a sale dated 15 August counts in it, though not in the month.
// Unreadable and empty dates belong to no period.
INSTANTIATE_TEST_SUITE_P(Table, PeriodQueries, ::testing::Values(
    PeriodCase{"last day of the year", at(2024, 12, 31, 23, 30), "2024-12-31 00:00:00.000", true, false, true, true, true},
    PeriodCase{"new year's night", at(2025, 1, 1, 0, 5), "2024-12-31 23:59:59.999", false, true, true, false, false},
    PeriodCase{"1 March, leap year", at(2024, 3, 1, 10, 0), "2024-02-29 12:00:00.000", false, true, true, false, true},
    PeriodCase{"1 March", at(2023, 3, 1, 10, 0), "2023-02-28 08:00:00.000", false, true, true, false, true},
    PeriodCase{"Monday 00:05, Sunday's sale", at(2024, 7, 1, 0, 5), "2024-06-30 23:59:00.000", false, true, false, false, true},
    PeriodCase{"Monday 00:05, Monday 00:00", at(2024, 7, 1, 0, 5), "2024-07-01 00:00:00.000", true, false, true, true, true},
    PeriodCase{"Sunday, the Monday before", at(2024, 7, 7, 22, 0), "2024-07-01 00:00:00.000", false, false, true, true, true},
    PeriodCase{"Sunday, the Sunday before", at(2024, 7, 7, 22, 0), "2024-06-30 23:59:00.000", false, false, false, false, true},
    PeriodCase{"a sale dated next month", at(2024, 7, 3), "2024-08-15 10:00:00.000", false, false, true, false, true},
    PeriodCase{"day first", at(2024, 12, 31), "31-12-2024 10:00", true, false, true, true, true},
    PeriodCase{"day first with slashes", at(2024, 12, 31), "30/12/2024", false, true, true, true, true},
    PeriodCase{"ISO with T", at(2024, 12, 31), "2024-12-31T10:00:00.000", true, false, true, true, true},
    PeriodCase{"unreadable", at(2024, 12, 31), "hier", false, false, false, false, false},
    PeriodCase{"empty", at(2024, 12, 31), "", false, false, false, false, false}));

// Spaces inside an amount and a zero decimal part vanish, a real fraction stays, and what cannot
// be read counts 0 without failing the query.
TEST_F(BoxesFixture, PeriodAmountsAreReadLeniently)
{
    setNow(at(2025, 3, 14));
    for (const char *montant : {" 1 500 ", "1500.0", "abc", "250.5", ""})
        addSale(QStringLiteral("2025-03-14 09:00:00.000"), QStringLiteral("1"), QString::fromUtf8(montant));
    EXPECT_EQ(amounts(Boxes::getTodays(1)), (QStringList{"1500", "1500", "0", "250.5", "0"}));
    // Two lines for five sales: the readable amounts log nothing. The size is asserted first
    // because the lines are then read by index.
    ASSERT_EQ(logLines.size(), 2) << logLines.join('\n').toStdString();
    EXPECT_TRUE(logLines[0].startsWith(QStringLiteral("Error in getTodays: ")));
    EXPECT_TRUE(logLines[0].contains(QStringLiteral("abc")));
    EXPECT_TRUE(logLines[0].endsWith(QStringLiteral(" - date: 2025-03-14 09:00:00.000")));
}

// Unlike the period queries, this one leaves out what does not match. Of four sales, the 800 falls
// in December and the 900 is of type 1, so two remain, in the order they were added. The T form of
// the date counts as well.
TEST_F(BoxesFixture, DepenseMoisListsThisMonthsExpenses)
{
    setNow(at(2025, 1, 31, 23, 0));
    addSale(QStringLiteral("2025-01-02 09:00:00.000"), QStringLiteral("3"), QStringLiteral("1 200"));
    addSale(QStringLiteral("2024-12-31 09:00:00.000"), QStringLiteral("3"), QStringLiteral("800"));
    addSale(QStringLiteral("2025-01-03 09:00:00.000"), QStringLiteral("1"), QStringLiteral("900"));
    addSale(QStringLiteral("2025-01-31T22:00:00"), QStringLiteral("3"), QStringLiteral("50"));
    const auto result = Boxes::getDepenseMois();
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result.value().size(), 2);
    const QVariantMap first = result.value().at(0);
    // 1001 is the number the fixture gives its first sale.
    EXPECT_EQ(first.value("vid").toString(), QStringLiteral("1001"));
    EXPECT_EQ(first.value("date").toString(), QStringLiteral("2025-01-02 09:00:00.000"));
    // The amount is cleaned from "1 200", whereas the date above stays the text that was stored.
    EXPECT_EQ(first.value("montant").toString(), QStringLiteral("1200"));
    EXPECT_EQ(first.value("motif").toString(), QStringLiteral("motif 1001"));
    EXPECT_EQ(first.value("type").toString(), QStringLiteral("3"));
    EXPECT_EQ(result.value().at(1).value("montant").toString(), QStringLiteral("50"));
}

// The total is what remains owed on type 2 sales, montant less recu. u1 owes 5000 - 2000 plus 1000
// - 0, which is 4000; the 9999 is of type 1 and does not count. u3 owes 2500 - 500 = 2000, and u2
// has paid all of 3000.
TEST_F(BoxesFixture, CreditByUserSumsCreditSalesLastUserFirst)
{
    addUser(QStringLiteral("u1"), QStringLiteral("Awa Diop"));
    addUser(QStringLiteral("u2"), QStringLiteral("Moussa Ba"));
    addUser(QStringLiteral("u3"), QStringLiteral("Fatou Sy"));
    const QString d = QStringLiteral("2025-01-02 09:00:00.000");
    addSale(d, QStringLiteral("2"), QStringLiteral("5000"), QStringLiteral("u1"), QStringLiteral("2000"));
    addSale(d, QStringLiteral("2"), QStringLiteral(" 1 000 "), QStringLiteral("u1"), QStringLiteral("abc"));
    addSale(d, QStringLiteral("1"), QStringLiteral("9999"), QStringLiteral("u1"), QStringLiteral("0"));
    addSale(d, QStringLiteral("2"), QStringLiteral("3000"), QStringLiteral("u2"), QStringLiteral("3000"));
    addSale(d, QStringLiteral("2"), QStringLiteral("2500.0"), QStringLiteral("u3"), QStringLiteral("500"));

    const auto result = Boxes::getCreditbyUser();
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result.value().size(), 3);
    // Users come in the reverse of the order they were added.
    const QVariantMap u3 = result.value().at(0), u2 = result.value().at(1), u1 = result.value().at(2);
    EXPECT_EQ(u3.value("uid").toString(), QStringLiteral("u3"));
    EXPECT_EQ(u3.value("total").toLongLong(), 2000);
    // The key is the user's place in the box counted from 0, not the place in this answer: u3 was
    // added third and has 2, though it comes first here.
    EXPECT_EQ(u3.value("key").toLongLong(), 2);
    EXPECT_EQ(u3.value("nom").toString(), QStringLiteral("Fatou Sy"));
    EXPECT_EQ(u3.value("telephone").toString(), QStringLiteral("+221 77 000 00 u3"));

    // A user who owes nothing keeps an entry, but with null values and without uid or telephone. A
    // reader must check for null before using it.
    EXPECT_EQ(u2.keys(), (QStringList{"key", "nom", "total"}));
    EXPECT_TRUE(u2.value("nom").isNull());
    EXPECT_TRUE(u2.value("key").isNull());
    EXPECT_TRUE(u2.value("total").isNull());

    EXPECT_EQ(u1.value("total").toLongLong(), 4000); // the unreadable recu counts 0
    EXPECT_EQ(u1.value("key").toLongLong(), 0);
    ASSERT_EQ(logLines.size(), 1) << logLines.join('\n').toStdString();
    EXPECT_TRUE(logLines[0].contains(QStringLiteral("abc")));
}

// Five records give five entries, with a null pointer wherever the product is another one. Odd
// numbers are p1, so places 1 and 3 are filled and 0, 2 and 4 are null; callers must test an entry
// before using it.
TEST_F(BoxesFixture, GetStockHasOneEntryPerStockRecord)
{
    auto stocks = Boxes::getStocks().value();
    for (int i = 0; i < 5; ++i) {
        auto stock = std::make_shared<AllStock>();
        stock->sid = QString::number(i);
        stock->productkey = i % 2 ? QStringLiteral("p1") : QStringLiteral("p2");
        stock->achat = QStringLiteral("0");
        stock->quant = QStringLiteral("-2.0");
        stock->provider = QString();
        stock->date = QStringLiteral("2025-01-02 09:00:00.000");
        stock->auteur = QStringLiteral("system");
        stock->vente = QString();
        ASSERT_TRUE(stocks.add(stock).ok());
    }
    const auto result = Boxes::getStock(QStringLiteral("p1"));
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result.value().size(), 5);
    EXPECT_EQ(result.value().at(0), nullptr);
    // Asserted, as the next line dereferences the pointer.
    ASSERT_TRUE(result.value().at(1));
    EXPECT_EQ(result.value().at(1)->sid, QStringLiteral("1"));
    EXPECT_EQ(result.value().at(2), nullptr);
    ASSERT_TRUE(result.value().at(3));
    EXPECT_EQ(result.value().at(4), nullptr);
}

// The box is closed behind the accessor's back, which makes its next use fail.
TEST_F(BoxesFixture, AccessorLogsOnceAndGivesTheFailureToTheCaller)
{
    ASSERT_TRUE(RecordStore::instance().closeBox(QStringLiteral("allsventes")).ok());
    const auto ventes = Boxes::getVentes();
    EXPECT_FALSE(ventes.ok());
    // Checked before the queries below, so the one line belongs to the accessor call alone.
    ASSERT_EQ(logLines.size(), 1);
    EXPECT_TRUE(logLines[0].startsWith(QStringLiteral("⚠️ Erreur lors de l'accès à la box allsventes: ")));
    // The queries pass the failure on; an empty list would look like a day without sales.
    EXPECT_FALSE(Boxes::getTodays(1).ok());
    EXPECT_FALSE(Boxes::getCreditbyUser().ok());
}

TEST_F(BoxesFixture, CountsInTheirOrderWithContactsZeroUntilProvidersIsOpen)
{
    addSale(QStringLiteral("2025-01-02 09:00:00.000"), QStringLiteral("1"), QStringLiteral("1"));
    addSale(QStringLiteral("2025-01-02 09:00:00.000"), QStringLiteral("1"), QStringLiteral("1"));
    Json counts = Boxes::transactionalDataCounts();
    std::vector<std::string> keys;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        keys.push_back(it.key());
    // The names are not in alphabetical order, so this holds only while Json keeps its keys in the
    // order they were inserted.
    EXPECT_EQ(keys, (std::vector<std::string>{"products", "sales", "saleItems", "stockEntries", "stockMovements",
                                               "inventories", "inventoryGroups", "cashSessions", "invoices",
                                               "contacts", "tables", "returns", "notifications", "pendingSync"}));
    EXPECT_EQ(counts["sales"], 2);
    // The fixture opens the typed boxes only. Providers is untyped and still closed here, which
    // counts as 0 and not as an error.
    EXPECT_EQ(counts["contacts"], 0);

    // One register opened and closed, one still open: two sessions, not three records.
    for (const auto &[cid, etat] : {std::pair{"c1", "1"}, std::pair{"c1", "0"}, std::pair{"c2", "1"}}) {
        // The cid ties the records of one session together: c1 has one with etat 1 and one with
        // etat 0, c2 a single one.
        auto caisse = std::make_shared<AllCaisse>();
        caisse->cid = QString::fromLatin1(cid);
        caisse->auteur = QStringLiteral("tok");
        caisse->datec = QStringLiteral("2025-01-02 09:00");
        caisse->cash = caisse->om = caisse->wave = caisse->paypal = caisse->carte = caisse->credit = caisse->depense =
            caisse->fond = QStringLiteral("0");
        caisse->commentaire = QString();
        caisse->vcid = QString();
        caisse->etat = QString::fromLatin1(etat);
        ASSERT_TRUE(Boxes::getCaisses().value().add(caisse).ok());
    }
    // Distinct cids are counted, so the closing record of c1 adds nothing.
    EXPECT_EQ(Boxes::transactionalDataCounts()["cashSessions"], 2);

    auto providers = RecordStore::instance().openUntypedBox(QStringLiteral("Providers"));
    ASSERT_TRUE(providers.ok());
    ASSERT_TRUE(providers.value()->add(StoreValue(StoreMap{{StoreValue("nom"), StoreValue("A")}})).ok());
    // The same call now sees the record, because the box has been opened in between.
    EXPECT_EQ(Boxes::transactionalDataCounts()["contacts"], 1);

    ASSERT_TRUE(RecordStore::instance().closeBox(QStringLiteral("allsventes")).ok());
    // Two sales were counted before. With their box closed the count falls to 0 and the other
    // counts can still be given, so a 0 does not prove that a box is empty.
    EXPECT_EQ(Boxes::transactionalDataCounts()["sales"], 0);

    // "Sync en attente" is the queue of unsent changes, not the received-ids box.
    auto received = std::make_shared<AllIndate>();
    received->upid = QStringLiteral("srv-1");
    received->inid = QStringLiteral("1");
    ASSERT_TRUE(Boxes::getIndates().value().add(received).ok());
    // The received record is in its box, yet the number of pending changes stays 0.
    EXPECT_EQ(Boxes::transactionalDataCounts()["pendingSync"], 0);
    for (const char *upid : {"c1", "c2"}) {
        auto change = std::make_shared<AllUpdate>();
        change->upid = QString::fromLatin1(upid);
        change->table = QStringLiteral("produit");
        change->keyp = QStringLiteral("pid");
        change->setDataJson(Json::array());
        change->auteur = QStringLiteral("tok");
        change->action = QStringLiteral("create");
        ASSERT_TRUE(Boxes::getUpdates().value().add(change).ok());
    }
    // One for each of the two queued changes; the received id beside them is still left out.
    EXPECT_EQ(Boxes::transactionalDataCounts()["pendingSync"], 2);
}

// One box that cannot be reached must not stop the clearing of the others. It costs one log line,
// and the function goes on.
TEST_F(BoxesFixture, ClearAllEmptiesEveryTypedBoxButNotProviders)
{
    addSale(QStringLiteral("2025-01-02 09:00:00.000"), QStringLiteral("1"), QStringLiteral("1"));
    addUser(QStringLiteral("u1"), QStringLiteral("Awa"));
    auto providers = RecordStore::instance().openUntypedBox(QStringLiteral("Providers"));
    ASSERT_TRUE(providers.ok());
    ASSERT_TRUE(providers.value()->add(StoreValue(StoreMap{{StoreValue("nom"), StoreValue("A")}})).ok());
    ASSERT_TRUE(RecordStore::instance().closeBox(QStringLiteral("items")).ok()); // one box unreachable

    Boxes::clearAllBusinessData();
    for (const auto &info : RecordTypes::all()) {
        // Goes through the registered types instead of a list written here, so a type added later
        // is checked too. A box that cannot be had is passed over, as its length cannot be read.
        auto box = RecordStore::instance().openBoxNamed(info.boxName);
        if (box.ok()) {
            EXPECT_EQ(box.value()->length(), 0) << info.boxName.toStdString();
        }
    }
    // Providers is not among the typed boxes and keeps its record, the opposite of what the
    // transactional clearing below does.
    EXPECT_EQ(providers.value()->length(), 1);
    // Only the closed box is reported; the boxes that were emptied leave no line.
    ASSERT_EQ(logLines.size(), 1) << logLines.join('\n').toStdString();
    EXPECT_TRUE(logLines[0].startsWith(QStringLiteral("⚠️ [Boxes] Erreur clear: ")));
}

// Fills one box that must be emptied, three that must be kept, and Providers. A box moved from one
// group to the other in Boxes has to be moved here too.
TEST_F(BoxesFixture, ClearTransactionalKeepsPeopleAndSettingsAndEmptiesProviders)
{
    addSale(QStringLiteral("2025-01-02 09:00:00.000"), QStringLiteral("1"), QStringLiteral("1"));
    addUser(QStringLiteral("u1"), QStringLiteral("Awa"));
    auto droits = std::make_shared<UserDroits>();
    droits->uid = QStringLiteral("u1");
    droits->droitsJson = QStringLiteral("{}");
    ASSERT_TRUE(Boxes::getUserDroits().value().add(droits).ok());
    auto category = std::make_shared<DepenseCategory>();
    category->id = QStringLiteral("c");
    category->name = QStringLiteral("Loyer");
    ASSERT_TRUE(Boxes::getDepenseCategories().value().add(category).ok());
    auto providers = RecordStore::instance().openUntypedBox(QStringLiteral("Providers"));
    ASSERT_TRUE(providers.ok());
    ASSERT_TRUE(providers.value()->add(StoreValue(StoreMap{{StoreValue("nom"), StoreValue("A")}})).ok());

    // This clearing reports its outcome to the caller, so success is checked on the result as well
    // as in the log.
    EXPECT_TRUE(Boxes::clearTransactionalBusinessData().ok);
    EXPECT_EQ(Boxes::getVentes().value().length(), 0);
    // User, rights and expense category each still have the one record added above.
    EXPECT_EQ(Boxes::getUsers().value().length(), 1);
    EXPECT_EQ(Boxes::getUserDroits().value().length(), 1);
    EXPECT_EQ(Boxes::getDepenseCategories().value().length(), 1);
    // Read through the handle taken before the clearing, which still shows the box as it now is.
    EXPECT_EQ(providers.value()->length(), 0);
    // With all the boxes open there is nothing to report, so one line here would mean that a step
    // failed quietly.
    EXPECT_TRUE(logLines.isEmpty()) << logLines.join('\n').toStdString();
}

} // namespace
