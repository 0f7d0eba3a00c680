/*
 * Checks the points-of-sale screens and the arithmetic beneath them. The first tests call PosStats
 * and PosDetail on records built in memory, so a wrong figure can be told from a wrong display.
 * The screen tests write records through Boxes, push a page with the fixture and read its widgets
 * back by object name. Pages follow the store with a delay, so a test waits for a value before
 * comparing. Seed dates and many expected counts derive from the current day and month, which lets
 * the tests run at any time of the year.
 */
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "shop_fixture.h"
#include "shop_look_fixture.h"

#include "services/stock/stock_service.h"
#include "shop/pages/pos/add_member_sheet.h"
#include "shop/pages/pos/add_point_de_vente_sheet.h"
#include "shop/pages/pos/pos_detail_figures.h"
#include "shop/pages/pos/pos_detail_page.h"
#include "shop/pages/pos/pos_list_page.h"
#include "shop/pages/pos/pos_mini_stats.h"
#include "shop/pages/pos/pos_page.h"
#include "shop/pages/pos/pos_point_de_vente_provider.h"
#include "shop/pages/pos/pos_stats.h"
#include "support/grab.h"
#include "support/local_zone.h"
#include "ui/charts/line_chart.h"
#include "ui/search_debounce.h"
#include "ui/virtual_card_grid.h"

#include <QAbstractScrollArea>
#include <QCheckBox>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <tuple>

namespace {

using Stats = QMap<QString, qint64>;

// Set once as the program loads. It is the default date of the seeds below, so a sale built
// without a date counts among today's figures.
const QString today = Clock::today().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 10:00");
const QString thisYear = QString::number(Clock::today().year());

// Made for designated initializers: a test names only the fields that matter to it. C++ requires
// them in the order declared here, so moving a field breaks the calls that name several.
struct SaleSeed {
    // "1" is a paid sale, "2" a sale on credit and "3" an expense. A credit sale whose mode reads
    // "Ardoise" is counted apart from the other credits.
    QString type = QStringLiteral("1");
    QString montant = QStringLiteral("1000");
    QString mode = QStringLiteral("cash");
    QString annulation = QStringLiteral("0");
    QString date = today;
    // std::nullopt makes a sale that belongs to no point, which is not the same as one with an
    // empty or a misspelt id.
    std::optional<QString> point = QStringLiteral("P1");
    QString vid = {};
    QString motif = {};
};

// Builds the sale in memory only: a test that wants it on a screen must add it to the store
// itself. The author is the owner's token unless the test overwrites it afterwards.
std::shared_ptr<AllVente> posSale(const SaleSeed &seed)
{
    // The counter runs on through the whole program, so sales without a given vid never share a
    // generated one. Returns are looked up by vid, and two sales under the same one would both be
    // reduced.
    static int next = 0;
    auto v = std::make_shared<AllVente>();
    v->vid = seed.vid.isEmpty() ? QStringLiteral("v%1").arg(++next) : seed.vid;
    v->date = seed.date;
    v->type = seed.type;
    v->montant = seed.montant;
    v->client = QStringLiteral("s");
    // A credit sale as the counter records one with nothing handed over.
    v->recu = seed.type == QLatin1String("2") ? QStringLiteral("0") : seed.montant;
    v->auteur = QStringLiteral("tok-owner");
    v->mode = seed.mode;
    v->cpar = v->mtc = QString();
    v->motif = seed.motif;
    v->annulation = seed.annulation;
    v->pointDeVenteId = seed.point;
    return v;
}

// One record of a till session: etat "1" is the opening and "0" the closing. Two records with the
// same cid make one session, so tests call this twice to get a closed one.
std::shared_ptr<AllCaisse> posCaisse(const QString &cid, const QString &etat, const std::optional<QString> &point)
{
    auto c = std::make_shared<AllCaisse>();
    c->cid = cid;
    c->auteur = QStringLiteral("tok-owner");
    c->datec = today;
    // The drawers start at zero, so a closing balance comes only from the fields a test fills in.
    // The fund of 5000 is the opening balance the session tests expect.
    c->cash = c->om = c->wave = c->paypal = c->carte = c->credit = c->depense = QStringLiteral("0");
    c->fond = QStringLiteral("5000");
    c->commentaire = QString();
    c->etat = etat;
    c->vcid = cid;
    c->pointDeVenteId = point;
    return c;
}

// Active unless told otherwise. The fixed creation date keeps the record the same on every run.
std::shared_ptr<PointDeVente> posPoint(const QString &id, const QString &name, bool active = true)
{
    auto p = std::make_shared<PointDeVente>();
    p->pointDeVenteId = id;
    p->name = name;
    p->isActive = active;
    p->createdAt = p->updatedAt = QStringLiteral("2025-01-01T10:00:00.000");
    return p;
}

// ---- reading of amounts and the record classes -----------------------------

TEST(PosStatsReading, AmountsAreReadAsTheFiguresCountThem)
{
    // A dot is a decimal mark, so "1.500" is one and a half and rounds to 2, not fifteen hundred.
    // Halves round away from zero in both directions: 2.5 gives 3 and -2.5 gives -3. A decimal
    // comma, letters and "inf" count 0.
    const struct {
        const char *text;
        qint64 expected;
    } cases[] = {
        {"", 0}, {"12 500", 12500}, {"1500,5", 0}, {"1.500", 2}, {"abc", 0}, {"-250", -250}, {" 700 ", 700},
        {"2.5", 3}, {"-2.5", -3}, {"inf", 0},
    };
    // An expense's amount is counted as it reads.
    for (const auto &c : cases) {
        const auto stats =
            PosStats::computeGlobalStats(0, {}, {}, {posSale({.type = "3", .montant = c.text})}, {}, Clock::today());
        EXPECT_EQ(stats["depenseMontant"], c.expected) << c.text;
    }
}

TEST(PosStatsReading, SaleDaysAgreeWithTheDateReader)
{
    // Apart from the plain forms of 1 March, the list holds near misses: a day that does not
    // exist, a digit too many, a letter in the year. They catch a shortcut that compares only part
    // of the text.
    for (const char *text : {"2025-03-01 10:00", "2025-03-01T23:59:00.000", "2025-03-01", "01-03-2025 10:00",
                             "01/03/2025 10:00", "2025-02-30 10:00", "2025-03-011", "x025-03-01", "", "illisible"}) {
        AllVente v;
        v.date = QString::fromUtf8(text);
        const std::optional<QDateTime> read = Dates::read(*v.date);
        // The expected value comes from Dates::read itself, so what is pinned is that both agree.
        // A text the reader cannot read must belong to no day.
        EXPECT_EQ(PosStats::isOfDay(v, QDate(2025, 3, 1)), read && read->date() == QDate(2025, 3, 1)) << text;
    }
}

// A sale the service dated in UTC counts on the shop's own day: in Porto-Novo
// (UTC+1) 23:30 UTC is already the next day.
TEST(PosStatsReading, SaleDaysOfZonedDatesAreTheShopsDays)
{
    // Has to be in place before the dates are read, since it decides on which side of midnight
    // they fall.
    LocalZone zone("Africa/Porto-Novo");
    struct Case {
        const char *text;
        bool ofFirstMarch;
    };
    // 23:30 UTC on 28 February is 00:30 on 1 March in the shop, and 23:30 UTC on 1 March is
    // already the 2nd. A date with +01:00 is in shop time as written, and one without a zone is
    // taken as shop time.
    const Case cases[] = {
        {"2025-02-28T23:30:00Z", true},      {"2025-03-01T23:30:00.000Z", false}, {"2025-03-01T23:30:00+00:00", false},
        {"2025-03-01T00:30:00+01:00", true}, {"2025-03-01 23:30", true},
    };
    for (const Case &c : cases) {
        AllVente v;
        v.date = QString::fromUtf8(c.text);
        EXPECT_EQ(PosStats::isOfDay(v, QDate(2025, 3, 1)), c.ofFirstMarch) << c.text;
    }
}

TEST(PosStatsReading, OpenTabsSumTextAndNumberLinesAndDropUnreadableTabs)
{
    // The quantity 1.5 is rounded to 2 before it multiplies: 1000 × 2 plus 500 × 2 is 3000, where
    // unrounded quantities would give 2750.
    EXPECT_EQ(PosStats::sumVentabItems(R"([{"prix":"1000","qt":"2"},{"prix":500,"qt":1.5}])"), 3000);
    EXPECT_EQ(PosStats::sumVentabItems("[]"), 0);
    EXPECT_EQ(PosStats::sumVentabItems("pas du json"), 0);
    // One line that is not an object empties the whole tab: the 2000 of the good line is not
    // counted either. The same holds when a price is a list.
    EXPECT_EQ(PosStats::sumVentabItems(R"([{"prix":"1000","qt":"2"}, 4])"), 0);
    EXPECT_EQ(PosStats::sumVentabItems(R"([{"prix":[1],"qt":"2"}])"), 0);

    auto open = std::make_shared<AllVentab>();
    open->selecteds = R"([{"prix":"1000","qt":"2"}])";
    open->vid = QString();
    // A tab with a vid has become a sale and would be counted twice if it were added here. Both
    // tabs hold 2000, so the expected sum shows that just the open one is taken.
    auto sold = std::make_shared<AllVentab>();
    sold->selecteds = open->selecteds;
    sold->vid = QStringLiteral("v9");
    EXPECT_EQ(PosStats::sumAllOpenVentabs({open, sold}), 2000);
}

TEST(PosStatsReading, GlobalFiguresFollowTheRecordClasses)
{
    // One sale for each class the figures tell apart. The amounts differ enough that a sale put in
    // the wrong class changes a total below.
    const QList<std::shared_ptr<AllVente>> sales = {
        posSale({.montant = "10000", .vid = "sold"}),
        posSale({.montant = "0", .mode = "Troc"}),              // dropped barter
        posSale({.montant = "1500.0", .mode = "troc"}),         // a real barter sale: "1500.0" is 1500 (once dropped)
        posSale({.montant = "800", .mode = "TROC"}),            // a real barter sale
        posSale({.montant = "5000", .annulation = "1"}),        // cancelled: nowhere
        posSale({.montant = "6000", .motif = "Vente annulée"}), // cancelled by its motif: nowhere (once counted)
        posSale({.type = "2", .montant = "3000", .annulation = "1"}), // a cancelled credit is owed by nobody
        posSale({.type = "2", .montant = "3000"}),
        posSale({.type = "2", .montant = "2000", .mode = "Ardoise"}),
        posSale({.type = "3", .montant = "700"}),
        posSale({.montant = "400", .date = "illisible"}),
    };
    // What the returns of each sale gave back, as the register reads them.
    const QHash<QString, qint64> retours = {{QStringLiteral("sold"), 3750}};
    const PosStats::Caisses caisses = {posCaisse("c1", "1", {}), posCaisse("c1", "0", {}), posCaisse("c2", "1", {})};
    const Stats stats = PosStats::computeGlobalStats(3000, caisses, retours, sales, {}, Clock::today());
    // c1 opened and closed is one session, c2 still open another.
    EXPECT_EQ(stats["openCaisses"], 1);
    EXPECT_EQ(stats["totalCaisses"], 2);
    // The sale of 10000, the two real barter sales and the one with the unreadable date. The next
    // figure is one lower, because a sale without a readable date is not of today.
    EXPECT_EQ(stats["totalVentes"], 4);
    EXPECT_EQ(stats["ventesAujourdhui"], 3);
    // The last 3000 is the sum of the open tabs, passed as the first argument. The return of 3750
    // is taken off the sale it belongs to, found by its vid "sold".
    EXPECT_EQ(stats["totalMontant"], 10000 - 3750 + 1500 + 800 + 400 + 3000);
    EXPECT_EQ(stats["creditCount"], 1);
    // No outstanding amounts were passed in, so the credit sale counts in full. The slate sale of
    // 2000 is kept apart.
    EXPECT_EQ(stats["creditMontant"], 3000);
    EXPECT_EQ(stats["ardoiseCount"], 1);
    EXPECT_EQ(stats["ardoiseMontant"], 2000);
    EXPECT_EQ(stats["depenseCount"], 1);
    EXPECT_EQ(stats["depenseMontant"], 700);

    QList<PosStats::MonthEntry> months = PosStats::emptyMonths();
    // Adds into the months it is given, over a range of sale indexes, so the list must first come
    // from emptyMonths with its twelve entries. The year is passed too, and sales are placed by
    // it.
    PosStats::addToMonthlyChart(months, sales, 0, int(sales.size()), retours, Clock::today().year());
    const PosStats::MonthEntry &month = months[Clock::today().month() - 1];
    // Less than totalMontant above by 3400: the sale of 400 has no readable date and so no month,
    // and the 3000 of open tabs is not a sale yet.
    EXPECT_DOUBLE_EQ(month.montant, 10000 - 3750 + 1500 + 800);
    EXPECT_DOUBLE_EQ(month.credit, 3000);
    EXPECT_DOUBLE_EQ(month.ardoise, 2000);
    EXPECT_DOUBLE_EQ(month.depense, 700);
    EXPECT_EQ(months.size(), 12);
    EXPECT_EQ(months.first().name, QStringLiteral("Jan"));
    EXPECT_EQ(months.last().name, QStringLiteral("Déc"));
}

TEST(PosStatsReading, PointFiguresTakeOnlyRecordsOfExactlyThatPoint)
{
    // The id must match exactly: "P1 " with a trailing blank and a sale without a point are not
    // counted for P1, and their 9000 would be plain to see in the total.
    const PosStats::Sales sales = {posSale({.montant = "10000", .vid = "s1"}),
                                   posSale({.montant = "9000", .point = QStringLiteral("P1 ")}),
                                   posSale({.montant = "9000", .point = std::nullopt}),
                                   posSale({.type = "2", .montant = "1200"}),
                                   posSale({.montant = "4000", .point = QStringLiteral("P2")})};
    const PosStats::Caisses caisses = {posCaisse("c1", "1", QStringLiteral("P1")), posCaisse("c1", "0", QStringLiteral("P1")),
                                       posCaisse("c2", "1", QStringLiteral("P2"))};
    // isActive is not set on this one, and it still counts as active. Both products count towards
    // the total.
    auto product = std::make_shared<AllProduct>();
    product->pointDeVenteId = QStringLiteral("P1");
    auto inactive = std::make_shared<AllProduct>();
    inactive->pointDeVenteId = QStringLiteral("P1");
    inactive->isActive = false;
    // The index groups the records once and then answers for each point. The return of 3000
    // belongs to s1, which makes P1's total 10000 - 3000 = 7000.
    const PosStats::PointIndex index(caisses, sales, {product, inactive}, {{QStringLiteral("s1"), 3000}}, {},
                                     Clock::today());
    const Stats p1 = index.statsFor("P1");
    EXPECT_EQ(p1["totalCaisses"], 1) << "an opening and its closing are one session";
    EXPECT_EQ(p1["openCaisses"], 0);
    EXPECT_EQ(p1["totalVentes"], 1);
    EXPECT_EQ(p1["totalMontant"], 7000);
    EXPECT_EQ(p1["creditMontant"], 1200);
    EXPECT_EQ(p1["totalProduits"], 2);
    EXPECT_EQ(p1["produitsActifs"], 1);
    const Stats p2 = index.statsFor("P2");
    EXPECT_EQ(p2["openCaisses"], 1);
    EXPECT_EQ(p2["totalMontant"], 4000);
    // An id the index does not know gives zero, not an error. Stats is a QMap and also returns 0
    // for a key it lacks, so a check against 0 cannot tell a missing figure from an empty one.
    EXPECT_EQ(index.statsFor("absent")["totalVentes"], 0);
}

// "Crédits n (amount)" is the "Reste à encaisser" of the credit sales: what
// the customer's settlements (every device's) have not reached, her oldest
// sale first, and a payer scheme's part. Hand figures: Awa's 10 000 of
// February and 5 000 of today, a 10 000 sale covered 7 000 by a scheme, 3 000
// paid at once; the point's figures read the same.
TEST(PosStatsReading, CreditFiguresAreWhatTheCreditSalesStillWaitFor)
{
    auto february = posSale({.type = "2", .montant = "10000", .date = thisYear + "-02-01 09:00"});
    // Dated today by the seed's default. In January, February's sale is dated ahead of it, yet the
    // outstanding total stays the same for these rows.
    auto now = posSale({.type = "2", .montant = "5000"});
    february->client = now->client = QStringLiteral("awa");
    auto covered = posSale({.type = "2", .montant = "10000"});
    covered->client = QStringLiteral("binta");
    // 3000 received and 7000 due from the payer leave 7000 awaited. Awa's settlements must not
    // touch it, so the 7000 is in every expected sum.
    covered->recu = QStringLiteral("3000");
    covered->cpar = QStringLiteral("7000");
    const PosStats::Sales sales = {february, now, covered};
    const struct {
        const char *name;
        const char *settled; // Awa's open settlements
        qint64 credit;
    } cases[] = {
        {"nothing settled", "", 15000 + 7000},
        {"February partly settled", "4000", 11000 + 7000},
        {"February settled, then 2 000 of today", "12000", 3000 + 7000},
        {"everything she owes settled", "15000", 7000},
        {"settled beyond: an avoir, no sale below nothing", "20000", 7000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QList<std::shared_ptr<AllReglement>> reglements;
        // An empty text means no settlement record at all, which is a different input from a
        // settlement of zero.
        if (*c.settled) {
            auto r = std::make_shared<AllReglement>();
            r->client = QStringLiteral("awa");
            r->montant = QString::fromUtf8(c.settled);
            r->regled = QStringLiteral("0");
            reglements.append(r);
        }
        // Computed once over the sales and settlements, then given to both readers, so the
        // overview and the point cannot disagree. With 12 000 settled, 10 000 clears February and
        // the other 2 000 goes against today's 5 000, leaving 3 000.
        const auto reste = CreditBalance::ResteAEncaisser::of(sales, reglements, {});
        const Stats stats = PosStats::computeGlobalStats(0, {}, {}, sales, reste, Clock::today());
        // The count is of credit sales, not of unpaid ones: it stays 3 even when Awa owes nothing
        // more.
        EXPECT_EQ(stats["creditCount"], 3);
        EXPECT_EQ(stats["creditMontant"], c.credit);
        const PosStats::PointIndex index({}, sales, {}, {}, reste, Clock::today());
        EXPECT_EQ(index.statsFor("P1")["creditMontant"], c.credit);
    }
}

TEST(PosStatsReading, ActivePointsSortByCodeUnitsAndKeepEqualNamesInOrder)
{
    // Capital letters come before small ones by code unit, so "Boutique" precedes "boutique". The
    // two equal names keep the order given, 2 before 4, which needs a stable sort, and the
    // inactive point is dropped.
    const auto points = PosStats::activePoints({posPoint("1", "boutique"), posPoint("2", "Boutique"),
                                                posPoint("3", "Annexe", false), posPoint("4", "Boutique")});
    ASSERT_EQ(points.size(), 3);
    EXPECT_EQ(*points[0]->pointDeVenteId, "2");
    EXPECT_EQ(*points[1]->pointDeVenteId, "4");
    EXPECT_EQ(*points[2]->pointDeVenteId, "1");
}

TEST(PosMiniStatsGrid, TilesAreDealtRoundRobin)
{
    using Columns = QList<QList<int>>;
    // Tile i goes to column i modulo the number of columns, so with three columns tile 4 lands in
    // the second. The first columns take the extra tiles when the division leaves a remainder.
    EXPECT_EQ(PosMiniStats::columnsOf(2, 7), (Columns{{0, 2, 4, 6}, {1, 3, 5}}));
    EXPECT_EQ(PosMiniStats::columnsOf(3, 7), (Columns{{0, 3, 6}, {1, 4}, {2, 5}}));
    EXPECT_EQ(PosMiniStats::columnsOf(4, 7), (Columns{{0, 4}, {1, 5}, {2, 6}, {3}}));
    // Zero columns are treated as one, so a width not known yet cannot lead to a division by zero.
    EXPECT_EQ(PosMiniStats::columnsOf(0, 3), (Columns{{0, 1, 2}}));
    EXPECT_EQ(PosPage::tileColumnsFor(500), 2);
    EXPECT_EQ(PosPage::tileColumnsFor(700), 3);
    EXPECT_EQ(PosPage::tileColumnsFor(1000), 4);
}

TEST(PosChartLabels, AmountsAreCompact)
{
    // Amounts below a thousand are written whole. A decimal appears only when it carries
    // something: 12000 is "12 k", while 1500000 is "1,5 M" with the French comma.
    EXPECT_EQ(GroupedColumnChart::compactAmount(0), "0");
    EXPECT_EQ(GroupedColumnChart::compactAmount(950), "950");
    EXPECT_EQ(GroupedColumnChart::compactAmount(12000), "12 k");
    EXPECT_EQ(GroupedColumnChart::compactAmount(1500000), "1,5 M");
}

// ---- screens over the store ------------------------------------------------

class PosScreens : public ShopFixture
{
protected:
    // The timeout is static and outlives the sheet. Clearing it here instead of at the end of the
    // test that shortens it also covers a test that stops early at a failed assertion.
    void TearDown() override
    {
        AddPointDeVenteSheet::setTimeoutMsForTesting(0);
        ShopFixture::TearDown();
    }
    // One set of records for each month up to the current one. P1 gets the paid sales, the slate
    // sales and the expenses, P2 the credit sales, so each point shows figures the other lacks.
    // Expected counts must be written in terms of the current month.
    static void seedShop()
    {
        auto points = Boxes::getPointDeVentes().value();
        ASSERT_TRUE(points.put(StoreKey(QStringLiteral("P1")), posPoint("P1", "Boutique Centre")).ok());
        ASSERT_TRUE(points.put(StoreKey(QStringLiteral("P2")), posPoint("P2", "Magasin Plateau")).ok());
        auto ventes = Boxes::getVentes().value();
        // Each monthly record falls on the 10th. On that day of the month the current one is also
        // a sale of today, which the overview test allows for.
        const QString month = thisYear + QStringLiteral("-%1-10 10:00");
        for (int m = 1; m <= Clock::today().month(); ++m) {
            // The month is padded to two digits with a zero, as the date format needs: 3 gives
            // "03".
            const QString date = month.arg(m, 2, 10, QLatin1Char('0'));
            ASSERT_TRUE(ventes.add(posSale({.montant = QString::number(50000 + 10000 * m), .date = date})).ok());
            ASSERT_TRUE(ventes.add(posSale({.type = "2", .montant = QString::number(12000 + 1000 * m), .date = date,
                                            .point = QStringLiteral("P2")})).ok());
            ASSERT_TRUE(ventes.add(posSale({.type = "2", .montant = "8000", .mode = "Ardoise", .date = date})).ok());
            ASSERT_TRUE(ventes.add(posSale({.type = "3", .montant = "15000", .date = date})).ok());
        }
        // The one paid sale that is of today on any date. It comes on top of the monthly ones,
        // hence the months + 1 in the tests.
        ASSERT_TRUE(ventes.add(posSale({.montant = "25000"})).ok());
        auto caisses = Boxes::getCaisses().value();
        // c1 is opened and closed at P1, c2 only opened at P2: two sessions in the shop, one of
        // them still open.
        ASSERT_TRUE(caisses.add(posCaisse("c1", "1", QStringLiteral("P1"))).ok());
        ASSERT_TRUE(caisses.add(posCaisse("c1", "0", QStringLiteral("P1"))).ok());
        ASSERT_TRUE(caisses.add(posCaisse("c2", "1", QStringLiteral("P2"))).ok());
    }
    // The page appears before its figures exist, so this waits for the provider's first run and
    // then for the animations. The page is returned even when the wait fails, and the failure is
    // reported through EXPECT.
    PosPage *openOverview(const QSize &size = QSize(1920, 1080))
    {
        PosPage *page = push(new PosPage, size);
        EXPECT_TRUE(QTest::qWaitFor([page] { return page->provider()->isLoaded(); }, 3000));
        TestWait::settleAnimations(host.get());
        return page;
    }
    // A missing tile or label gives an empty string, so the comparison in the test fails with a
    // readable message instead of following a null pointer.
    QString tileValue(const QString &tile) const
    {
        QWidget *w = find(tile);
        auto *label = w ? w->findChild<QLabel *>(QStringLiteral("miniStatValue")) : nullptr;
        return label ? label->text() : QString();
    }
    QString tileLabel(const QString &tile) const
    {
        QWidget *w = find(tile);
        auto *label = w ? w->findChild<QLabel *>(QStringLiteral("miniStatLabel")) : nullptr;
        return label ? label->text() : QString();
    }
    // The button is looked up by name in the current window, so the overview must be open and in
    // front. The result may be null when the sheet does not appear, which callers that use it
    // should check first.
    AddPointDeVenteSheet *openSheet(PosPage *page)
    {
        click(find<QPushButton>(QStringLiteral("addPointDeVenteButton")));
        (void)page;
        return shown<AddPointDeVenteSheet>(QStringLiteral("addPointDeVenteSheet"));
    }
};

TEST_F(PosScreens, OverviewShowsTheSevenTilesAndTheYearChart)
{
    seedShop();
    PosPage *page = openOverview();
    const int months = Clock::today().month();
    // One session opened and closed, one still open: two sessions.
    EXPECT_EQ(tileValue("tileCaisses"), "1 / 2");
    // One paid sale for each month so far and the extra one of today.
    EXPECT_EQ(tileValue("tileVentes"), QString::number(months + 1));
    // The comparison adds 1 on the 10th of the month, when the seeded monthly sale is a sale of
    // today as well.
    EXPECT_EQ(tileLabel("tileVentes"), QStringLiteral("Ventes (%1 auj.)").arg(1 + (Clock::today().day() == 10)));
    // The tile shows the count followed by the amount in brackets; only the first word is compared
    // here. The slate sales are not among the credits, or the count would double.
    EXPECT_EQ(tileValue("tileCredits").section(' ', 0, 0), QString::number(months));
    EXPECT_EQ(tileValue("tileVersements"), "Versements");
    // The chart is built after the tiles, so it is waited for apart from the provider's figures.
    WAIT_FOR(find<GroupedColumnChart>(QStringLiteral("posYearChart")) != nullptr, 2000);
    auto *chart = find<GroupedColumnChart>(QStringLiteral("posYearChart"));
    ASSERT_NE(chart, nullptr);
    ASSERT_EQ(chart->series().size(), 4);
    EXPECT_EQ(chart->series()[0].name, "Ventes");
    // January's seeded sale is 50000 + 10000 × 1 = 60000. When the test runs in January, today's
    // 25000 falls in the same month.
    EXPECT_DOUBLE_EQ(chart->series()[0].values[0], 60000 + (months == 1 ? 25000 : 0));
    // Toggling hides a series and keeps it in the chart, so it can be shown again.
    chart->toggleSeries(1);
    EXPECT_FALSE(chart->isSeriesVisible(1));
    chart->showTooltip(0, 0);
    EXPECT_TRUE(chart->tooltipText().endsWith(" FCFA"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("posChartTitle"))->text().contains(thisYear), true);
    grabToPng(page, "pos_overview");
}

TEST_F(PosScreens, OverviewWithoutActivePointShowsOnlyTheEmptyCard)
{
    // There is a sale to report, so the recap card is missing because no point is active, not
    // because there is nothing to count.
    auto ventes = Boxes::getVentes().value();
    ASSERT_TRUE(ventes.add(posSale({})).ok());
    ASSERT_TRUE(Boxes::getPointDeVentes().value().put(StoreKey(QStringLiteral("P9")), posPoint("P9", "Fermé", false)).ok());
    openOverview();
    EXPECT_NE(find(QStringLiteral("posEmptyCard")), nullptr);
    EXPECT_EQ(find(QStringLiteral("posRecapCard")), nullptr);
}

TEST_F(PosScreens, ProviderFoldsABurstOfWritesIntoOneRecompute)
{
    seedShop();
    PosPage *page = openOverview();
    PosPointDeVenteProvider *provider = page->provider();
    // The count is taken after the first load, so only the runs caused by the writes below are
    // measured.
    const int before = provider->recomputeCount();
    int notified = 0;
    // Counting the signal apart from the recomputes shows that listeners also hear of the burst
    // once.
    QObject::connect(provider, &PosPointDeVenteProvider::changed, page, [&notified] { ++notified; });
    auto ventes = Boxes::getVentes().value();
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(ventes.add(posSale({.montant = "100"})).ok());
    // The writes only start a delay: nothing may be recomputed in the first 150 ms. After the one
    // run that follows, the count must hold for another 300 ms, or a second run was still queued.
    EXPECT_STAYS(provider->recomputeCount() == before, 150);
    WAIT_FOR(provider->recomputeCount() == before + 1, 2000);
    EXPECT_STAYS(provider->recomputeCount() == before + 1, 300);
    EXPECT_EQ(notified, 1);
    // The seeded monthly sales, the one of today and the ten of the burst: the single recompute
    // must have seen the last write too.
    EXPECT_EQ(provider->globalStats().value("totalVentes"), Clock::today().month() + 1 + 10);
}

TEST_F(PosScreens, ProviderDisposedBeforeItsFirstRunNeverComputes)
{
    // attach only schedules the first run. dispose has to cancel it, or it would run on a provider
    // that no longer expects it; 400 ms without a recompute shows that it did.
    PosPointDeVenteProvider provider;
    provider.attach();
    provider.dispose();
    EXPECT_STAYS(provider.recomputeCount() == 0, 400);
    EXPECT_FALSE(provider.isLoaded());
}

TEST_F(PosScreens, AnEmptyNameWritesNothing)
{
    PosPage *page = openOverview();
    AddPointDeVenteSheet *sheet = openSheet(page);
    ASSERT_NE(sheet, nullptr);
    click(find<QPushButton>(QStringLiteral("pdvSaveButton")));
    QTRY_VERIFY(snack().contains(QStringLiteral("Le nom est obligatoire")));
    // Neither the store nor the queue of updates may hold anything: the name has to be checked
    // before the first of the two is written.
    EXPECT_TRUE(all(Boxes::getPointDeVentes()).isEmpty());
    EXPECT_TRUE(updates().isEmpty());
}

TEST_F(PosScreens, OfflineAPointIsStoredQueuedAndShownAtOnce)
{
    offline();
    PosPage *page = openOverview();
    AddPointDeVenteSheet *sheet = openSheet(page);
    ASSERT_NE(sheet, nullptr);
    // The blanks around the name are kept as typed, while the phone is trimmed and an email of
    // blanks becomes no email. The checks below pin each of these.
    type(QStringLiteral("pdvNameField"), QStringLiteral(" Boutique Nord "));
    // Gives a mark to compare the new id with. An id made from the current time would not come out
    // above it, while one from the generator does.
    const qint64 ahead = runIdsAhead();
    type(QStringLiteral("pdvPhoneField"), QStringLiteral("  07 11 22 33 "));
    type(QStringLiteral("pdvEmailField"), QStringLiteral("   "));
    grabToPng(host.get(), "pos_add_sheet");
    // A second tap while the first save runs (or after it closed the sheet) adds nothing.
    QPointer<QPushButton> save = find<QPushButton>(QStringLiteral("pdvSaveButton"));
    click(save);
    if (save && save->isVisible())
        click(save);
    // The record and its queued update are two writes, so each has its own wait.
    WAIT_FOR(all(Boxes::getPointDeVentes()).size() == 1, 3000);
    WAIT_FOR(updates(QStringLiteral("pointDeVente")).size() == 1, 3000);
    const auto point = all(Boxes::getPointDeVentes()).first();
    EXPECT_EQ(*point->name, " Boutique Nord ");
    EXPECT_EQ(*point->phone, "07 11 22 33");
    // Absent, not empty: a field of blanks and a field never touched are stored the same way, and
    // the queued row carries null for them.
    EXPECT_FALSE(point->email.has_value());
    EXPECT_FALSE(point->address.has_value());
    const auto queued = updates(QStringLiteral("pointDeVente"));
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued.first()->action, "create");
    // The queued update refers to the record by its id, which is how the later send knows which
    // point was created.
    EXPECT_EQ(queued.first()->keyp, point->pointDeVenteId);
    // The id comes from the one generator, not from the clock.
    EXPECT_GT(point->pointDeVenteId.value_or(QString()).toLongLong(), ahead);
    const Json r = row(queued.first());
    EXPECT_TRUE(r["email"].is_null());
    EXPECT_EQ(r["isActive"], true);
    EXPECT_TRUE(snack().contains(QStringLiteral("prochaine connexion")));
    WAIT_FOR(find(QStringLiteral("posRecapCard")) != nullptr, 2000);
    // The device is known to be offline, so no request may be tried: the queued update is the only
    // way out for this record.
    EXPECT_TRUE(requestsFor("pointDeVente").empty());
    grabToPng(page, "pos_added_offline");
}

// A shop with two points makes a third from the overview: the overview names
// it among the others at once and leads to its own page.
TEST_F(PosScreens, APointMadeFromTheOverviewIsNamedOnIt)
{
    offline();
    seedShop();
    PosPage *page = openOverview();
    // Looks the buttons up again on each call, because the overview may rebuild them when a point
    // is added and an earlier list would be out of date.
    auto names = [page] {
        QStringList out;
        for (auto *button : page->findChildren<QPushButton *>(QStringLiteral("posPointName")))
            out << button->text();
        return out;
    };
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Boutique Centre"), QStringLiteral("Magasin Plateau")}));
    ASSERT_NE(openSheet(page), nullptr);
    type(QStringLiteral("pdvNameField"), QStringLiteral("Annexe Port"));
    click(find<QPushButton>(QStringLiteral("pdvSaveButton")));
    WAIT_FOR(names().contains(QStringLiteral("Annexe Port")), 3000);
    EXPECT_EQ(names().size(), 3);
    // The new button is picked by its text, not by its position, since the points are sorted by
    // name and "Annexe Port" does not come last.
    QPushButton *made = nullptr;
    for (auto *button : page->findChildren<QPushButton *>(QStringLiteral("posPointName")))
        if (button->text() == QStringLiteral("Annexe Port"))
            made = button;
    click(made);
    // qobject_cast gives null while another kind of page is on top, so this waits until the
    // navigation has really arrived.
    WAIT_FOR(qobject_cast<PosDetailPage *>(navigator->currentPage()) != nullptr, 2000);
    EXPECT_EQ(static_cast<PosDetailPage *>(navigator->currentPage())->point().name, QStringLiteral("Annexe Port"));
}

TEST_F(PosScreens, OnlineThePointReachesTheService)
{
    online();
    PosPage *page = openOverview();
    openSheet(page);
    type(QStringLiteral("pdvNameField"), QStringLiteral("Showroom"));
    type(QStringLiteral("pdvEmailField"), QStringLiteral(" show@exemple.com "));
    find<QPlainTextEdit>(QStringLiteral("pdvAddressField"))->setPlainText(QStringLiteral("   "));
    click(find<QPushButton>(QStringLiteral("pdvSaveButton")));
    // The request and the message are waited for separately: the fake service may have the request
    // before the page has handled its answer.
    WAIT_FOR(!requestsFor("pointDeVente").empty(), 5000);
    WAIT_FOR(snack().contains(QStringLiteral("Point de vente créé")), 5000);
    const Json request = requestsFor("pointDeVente").front();
    const Json &f = request["fields"];
    EXPECT_EQ(f["name"], "Showroom");
    EXPECT_EQ(f["email"], "show@exemple.com");
    // Fields are treated differently on the way out: the email is trimmed, the address goes as
    // typed even when it is only blanks, and a phone never typed is left out of the form instead
    // of being sent empty.
    EXPECT_EQ(f["address"], "   ");
    EXPECT_FALSE(f.contains("phone"));
    // The form carries the flag as the text "1", whereas the queued row in the offline test holds
    // the JSON value true.
    EXPECT_EQ(f["isActive"], "1");
    EXPECT_EQ(f["data"][0]["table"], "pointDeVente");
    EXPECT_EQ(f["data"][0]["key"], 1);
    // Once the service has accepted the point nothing may stay queued, or the same point would be
    // sent a second time.
    EXPECT_TRUE(updates(QStringLiteral("pointDeVente")).isEmpty());
    EXPECT_FALSE(snack().contains(QStringLiteral("prochaine connexion")));
}

TEST_F(PosScreens, RefusedOrSilentServiceQueuesAndSaysSo)
{
    // Status 200 alone is not success: a web page or an answer with "success" false must be
    // handled like a server error. In each case the point stays stored and its update stays
    // queued, so no entry is lost.
    const struct {
        const char *name;
        Json shape;
        const char *logPart;
    } cases[] = {
        {"500", Json{{"status", 500}}, "Serveur: 500"},
        {"html", Json{{"status", 502}, {"raw", "<html>erreur</html>"}}, "Serveur: 502"},
        {"200 web page", Json{{"raw", "<html>erreur</html>"}}, "Serveur: 200"},
        {"200 saying it failed", Json{{"body", {{"success", false}}}}, "Serveur: 200"},
        {"hang", Json{{"hang", true}}, "Timeout lors de l'envoi du point de vente"},
    };
    // Short enough for the hanging case to time out within the waits below. It must be set before
    // the sheets are opened and is cleared in TearDown.
    AddPointDeVenteSheet::setTimeoutMsForTesting(600);
    online();
    PosPage *page = openOverview();
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Changes what the fake service answers for this request, so it has to come before the
        // save button is clicked.
        ASSERT_TRUE(service->seed(Json{{"pointDeVente", c.shape}}));
        openSheet(page);
        type(QStringLiteral("pdvNameField"), QStringLiteral("Point %1").arg(++n));
        click(find<QPushButton>(QStringLiteral("pdvSaveButton")));
        // The queue grows by one with each case, because no answer in the table confirms a point;
        // n is also the number in the name just typed.
        WAIT_FOR(updates(QStringLiteral("pointDeVente")).size() == n, 5000);
        WAIT_FOR(snack().contains(QStringLiteral("prochaine connexion")), 3000);
        // Queued before its request leaves: the answer's log line follows.
        WAIT_FOR(logged(QString::fromUtf8(c.logPart)), 5000);
        // The closing sheet must be gone before the next round opens another, or the lookups by
        // name could find the old one.
        TestWait::settleAnimations(host.get());
    }
    // One point for each case: a failed send neither removes the record nor stores it again.
    EXPECT_EQ(all(Boxes::getPointDeVentes()).size(), 5);
}

TEST_F(PosScreens, ListShowsEachPointWithItsOwnFigures)
{
    seedShop();
    PosListPage *page = push(new PosListPage, QSize(1920, 1080));
    QTRY_COMPARE(findAll(QStringLiteral("posCard")).size(), 2);
    const QList<QWidget *> cards = findAll(QStringLiteral("posCard"));
    // Points are listed by name, so "Boutique Centre" comes before "Magasin Plateau".
    EXPECT_EQ(cards[0]->property("pointDeVenteId").toString(), "P1");
    // Both cards contain tiles with the same names, so the search starts from the card and not
    // from the window.
    auto value = [](QWidget *card, const char *tile) {
        QWidget *t = card->findChild<QWidget *>(QString::fromLatin1(tile));
        auto *l = t ? t->findChild<QLabel *>(QStringLiteral("miniStatValue")) : nullptr;
        return l ? l->text() : QString();
    };
    EXPECT_EQ(value(cards[0], "tileCaisses"), "0 / 1") << "an opening and its closing are one session";
    EXPECT_EQ(value(cards[1], "tileCaisses"), "1 / 1");
    // P2 has credit sales only. They show in the credit tile and must not be counted as sales.
    EXPECT_EQ(value(cards[1], "tileVentes"), "0");
    EXPECT_EQ(value(cards[1], "tileCredit").section(' ', 0, 0), QString::number(Clock::today().month()));
    grabToPng(page, "pos_list");

    // A point switched off leaves the list at the next rebuild.
    auto p2 = posPoint("P2", "Magasin Plateau", false);
    // Written under the same key, so it replaces the stored point instead of adding a second P2.
    ASSERT_TRUE(Boxes::getPointDeVentes().value().put(StoreKey(QStringLiteral("P2")), p2).ok());
    WAIT_FOR(findAll(QStringLiteral("posCard")).size() == 1, 2000);
}

// A change of one figure or one list updates the tab shown where it stands:
// the tab, its figures, its filters and its list stay the same widgets and
// show the new values; a tab left meanwhile shows them when it comes back.
TEST_F(PosScreens, AChangeUpdatesTheShownTabInPlace)
{
    auto point = posPoint("P1", "Boutique Centre");
    ASSERT_TRUE(Boxes::getPointDeVentes().value().put(StoreKey(QStringLiteral("P1")), point).ok());
    ASSERT_TRUE(Boxes::getVentes().value().add(posSale({.montant = "1000", .vid = "V-1"})).ok());
    ASSERT_TRUE(Boxes::getCaisses().value().add(posCaisse("K1", "1", QStringLiteral("P1"))).ok());
    PosDetailPage *page = push(new PosDetailPage(point), QSize(1400, 900));
    // The cards share one object name and are told apart by their label property.
    auto stat = [this](const QString &label) -> QLabel * {
        for (QWidget *card : findAll(QStringLiteral("posStatCard")))
            if (card->property("statLabel").toString() == label)
                return card->findChild<QLabel *>(QStringLiteral("posStatValue"));
        return nullptr;
    };
    // QPointers turn null when a widget is deleted. A rebuilt widget therefore cannot pass for the
    // old one, even if it were created at the same address.
    const QPointer<QWidget> details = find(QStringLiteral("posDetailsTab"));
    const QPointer<QLabel> ventes = stat(QStringLiteral("Ventes")), montant = stat(QStringLiteral("Montant ventes"));
    ASSERT_TRUE(details && ventes && montant);
    EXPECT_EQ(ventes->text(), "1");
    WAIT_FOR(find(QStringLiteral("posDaysChart")) != nullptr, 3000);

    ASSERT_TRUE(Boxes::getVentes().value().add(posSale({.montant = "2500", .vid = "V-2"})).ok());
    WAIT_FOR(ventes && ventes->text() == "2", 3000);
    // 1000 + 2500, written with a dot between thousands. Both figures belong to the same update,
    // so only the first one needs a wait.
    EXPECT_EQ(montant->text(), "3.500");
    EXPECT_EQ(find(QStringLiteral("posDetailsTab")), details.data());
    EXPECT_EQ(stat(QStringLiteral("Ventes")), ventes.data());
    // Another day's figures: only the chart is drawn again.
    WAIT_FOR(find(QStringLiteral("posDaysChart")) != nullptr, 3000);

    page->selectTab(PosDetailPage::Ventes);
    WAIT_FOR(find<QLabel>(QStringLiteral("ventesCount")) != nullptr, 3000);
    const QPointer<QWidget> tab = find(QStringLiteral("posVentesTab"));
    const QPointer<QLabel> count = find<QLabel>(QStringLiteral("ventesCount")), total = find<QLabel>(QStringLiteral("ventesTotal"));
    const QPointer<VirtualCardGrid> list = find<VirtualCardGrid>(QStringLiteral("ventesList"));
    const QPointer<QLineEdit> search = find<QLineEdit>(QStringLiteral("tabSearch"));
    ASSERT_TRUE(tab && count && total && list && search);
    // The count comes first, then the sum in brackets. This fixes the starting point before the
    // third sale arrives.
    EXPECT_EQ(count->text(), "2 (3.500)");
    const QList<QWidget *> chips = findAll(QStringLiteral("filterChip"));
    ASSERT_FALSE(chips.isEmpty());
    const QPointer<QWidget> firstChip = chips.first();

    ASSERT_TRUE(Boxes::getVentes().value().add(posSale({.montant = "500", .vid = "V-3"})).ok());
    WAIT_FOR(count && count->text() == "3 (4.000)", 3000);
    EXPECT_EQ(total->text(), "Montant total : 4.000");
    // The number of records the list holds, not the number of cards it has built.
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(find(QStringLiteral("posVentesTab")), tab.data());
    EXPECT_EQ(find<VirtualCardGrid>(QStringLiteral("ventesList")), list.data());
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("tabSearch")), search.data());
    EXPECT_EQ(findAll(QStringLiteral("filterChip")).first(), firstChip.data());
    bool newShown = false;
    // The new sale must also have a card: the count alone would pass if the visible part of the
    // list had not been refreshed.
    for (QWidget *card : findAll(QStringLiteral("venteCard")))
        newShown = newShown || card->property("vid").toString() == QLatin1String("V-3");
    EXPECT_TRUE(newShown);

    // A filter chosen: the same panel marks it and the reset shows.
    QWidget *todayChip = nullptr;
    // The chips carry one object name, so the right one is found by its label.
    for (QWidget *chip : findAll(QStringLiteral("filterChip")))
        if (chip->property("chipLabel").toString() == QStringLiteral("Aujourd'hui"))
            todayChip = chip;
    ASSERT_NE(todayChip, nullptr);
    click(todayChip);
    WAIT_FOR(todayChip->property("selected").toBool(), 3000);
    EXPECT_NE(find(QStringLiteral("ventesReset")), nullptr);
    EXPECT_EQ(find<QLabel>(QStringLiteral("ventesCount")), count.data());

    // Back on "Détails": the figure followed while the tab was hidden.
    page->selectTab(PosDetailPage::Details);
    // Waits until the label found now is the one from the start and shows 3: the sale V-3 was
    // added while this tab was hidden.
    WAIT_FOR(stat(QStringLiteral("Ventes")) == ventes.data() && ventes->text() == "3", 3000);
    EXPECT_EQ(find(QStringLiteral("posDetailsTab")), details.data());

    // A session closed elsewhere: its card says so in the same list.
    page->selectTab(PosDetailPage::Caisses);
    WAIT_FOR(find<QLabel>(QStringLiteral("caisseStatus")) != nullptr, 3000);
    const QPointer<VirtualCardGrid> sessions = find<VirtualCardGrid>(QStringLiteral("caissesList"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("caisseStatus"))->text(), QStringLiteral("Ouverte"));
    auto closing = posCaisse("K1", "0", QStringLiteral("P1"));
    // posCaisse dates its records 10:00. The closing is moved to 18:00 so that it comes after the
    // opening of the same session; left(10) keeps the day.
    closing->datec = today.left(10) + QStringLiteral(" 18:00");
    ASSERT_TRUE(Boxes::getCaisses().value().add(closing).ok());
    // The status label is looked up at each try, since the card may be rebuilt. The list that
    // holds it must stay the same widget, which the next check pins.
    WAIT_FOR(find<QLabel>(QStringLiteral("caisseStatus")) && find<QLabel>(QStringLiteral("caisseStatus"))->text() == QStringLiteral("Fermée"),
             3000);
    EXPECT_EQ(find<VirtualCardGrid>(QStringLiteral("caissesList")), sessions.data());
}

// Every points-of-sale screen, as a user gets it, reads in both modes.
TEST_F(PosScreens, EveryScreenReadsInBothModes)
{
    seedShop();
    auto seller = std::make_shared<AllUser>();
    seller->uid = QStringLiteral("u-awa");
    seller->nom = QStringLiteral("Awa Diop");
    seller->token = QStringLiteral("tok-awa");
    seller->role = QStringLiteral("3");
    seller->actif = QStringLiteral("1");
    seller->telephone = QStringLiteral("770000001");
    seller->email = QStringLiteral("awa@exemple.com");
    seller->avatar = QStringLiteral("null");
    seller->auteur = QStringLiteral("tok-owner");
    // Awa belongs to P1 and fills its team tab. Binta is a copy without any point, which leaves
    // someone to offer in the sheet for adding members.
    seller->pointDeVenteIds = QStringLiteral(R"(["P1"])");
    ASSERT_TRUE(Boxes::getUsers().value().add(seller).ok());
    auto other = std::make_shared<AllUser>(*seller);
    other->uid = QStringLiteral("u-binta");
    other->nom = QStringLiteral("Binta Sow");
    other->token = QStringLiteral("tok-binta");
    other->pointDeVenteIds.reset();
    ASSERT_TRUE(Boxes::getUsers().value().add(other).ok());
    addProduct("p1", "Riz", "2.5");
    addProduct("p2", "Huile", "0");
    // addProduct takes no point, so the products are changed afterwards and written back under
    // their own key, which replaces them. One is switched off, so both states are drawn.
    for (const auto &p : all(Boxes::getProducts())) {
        p->pointDeVenteId = QStringLiteral("P1");
        p->isActive = p->pid != QStringLiteral("p2");
        ASSERT_TRUE(Boxes::getProducts().value().put(*p->key(), p).ok());
    }
    // The products were written directly to the store, so the stock service must drop what it has
    // worked out before a page asks it for a quantity.
    StockService::instance().invalidateAll();
    // Starts from the first stored point and is then set to P1 by id, so the choice does not
    // depend on the order in which the store returns them.
    auto point = all(Boxes::getPointDeVentes()).first();
    for (const auto &p : all(Boxes::getPointDeVentes()))
        if (p->pointDeVenteId == QStringLiteral("P1"))
            point = p;

    // Each screen in a window of its own.
    auto fresh = [this] {
        // Resetting host destroys the window with its pages. navigator must be cleared along with
        // it, or the next push would use a pointer into the old window.
        host.reset();
        navigator = nullptr;
    };
    // The callback builds the screen anew for the theme mode it is called with, so no colour is
    // left over from the previous one. Returning null reports that the screen did not appear.
    expectReadableInBothModes(QStringLiteral("pos_overview"), [this, fresh](ThemeMode) -> QWidget * {
        fresh();
        openOverview();
        // The chart comes once the cards are drawn.
        if (!QTest::qWaitFor([this] { return find(QStringLiteral("posYearChart")) != nullptr; }, 3000))
            return nullptr;
        return host.get();
    });
    expectReadableInBothModes(QStringLiteral("pos_list"), [this, fresh](ThemeMode) -> QWidget * {
        fresh();
        push(new PosListPage, QSize(1920, 1080));
        return host.get();
    });
    const struct {
        const char *name;
        int tab;
    } tabs[] = {{"pos_detail_details", PosDetailPage::Details}, {"pos_detail_caisses", PosDetailPage::Caisses},
                {"pos_detail_ventes", PosDetailPage::Ventes},   {"pos_detail_ardoise", PosDetailPage::Ardoise},
                {"pos_detail_produits", PosDetailPage::Produit}, {"pos_detail_equipe", PosDetailPage::Equipe}};
    // The tab number is copied into the callback, as are the point and the helper, so the callback
    // does not depend on the loop variable.
    for (const auto &t : tabs)
        expectReadableInBothModes(QString::fromLatin1(t.name), [this, fresh, point, tab = t.tab](ThemeMode) -> QWidget * {
            fresh();
            PosDetailPage *page = push(new PosDetailPage(point), QSize(1400, 900));
            page->selectTab(tab);
            settleLook(host.get());
            return host.get();
        });
    expectReadableInBothModes(QStringLiteral("pos_add_point_sheet"), [this, fresh](ThemeMode) -> QWidget * {
        fresh();
        PosPage *page = openOverview();
        if (!openSheet(page))
            return nullptr;
        return host.get();
    });
    expectReadableInBothModes(QStringLiteral("pos_add_member_sheet"), [this, fresh, point](ThemeMode) -> QWidget * {
        fresh();
        PosDetailPage *page = push(new PosDetailPage(point), QSize(1400, 900));
        page->selectTab(PosDetailPage::Equipe);
        settleLook(host.get());
        // The button is shown on the team tab only, so that tab has to be selected and settled
        // before the click.
        click(page->addMemberButton());
        if (!QTest::qWaitFor([this] { return find(QStringLiteral("addMemberSheet")) != nullptr; }, 3000))
            return nullptr;
        return host.get();
    });
}

TEST(PosDetailReading, NamesComeFromTheUsersOwnIdOrToken)
{
    auto seller = std::make_shared<AllUser>();
    seller->uid = QStringLiteral("u-awa");
    seller->nom = QStringLiteral("Awa Diop");
    seller->token = QStringLiteral("tok-awa");
    seller->auteur = QStringLiteral("tok-owner");
    auto blank = std::make_shared<AllUser>();
    blank->uid = QStringLiteral("u-blank");
    blank->nom = QStringLiteral("  ");
    const QList<std::shared_ptr<AllUser>> users = {seller, blank};
    // The token and the uid both lead to the user, because records store either as their author. A
    // user found without a usable name gives "Utilisateur", while an empty or missing id gives
    // "Inconnu".
    EXPECT_EQ(PosDetail::getUserName(QStringLiteral("tok-awa"), users), "Awa Diop");
    EXPECT_EQ(PosDetail::getUserName(QStringLiteral("u-awa"), users), "Awa Diop");
    // The creator's token names nobody.
    EXPECT_EQ(PosDetail::getUserName(QStringLiteral("tok-owner"), users), "Utilisateur");
    EXPECT_EQ(PosDetail::getUserName(QStringLiteral("u-blank"), users), "Utilisateur");
    EXPECT_EQ(PosDetail::getUserName(QString(), users), "Inconnu");
    EXPECT_EQ(PosDetail::getUserName(std::nullopt, users), "Inconnu");
    // A closing's drawers are counted as their texts read.
    const std::pair<const char *, double> drawers[] = {{"12 500", 12500}, {"1500,5", 0}, {"abc", 0}};
    for (const auto &[text, counted] : drawers) {
        // Only the cash drawer is filled. The drawers left unset count nothing, and neither does a
        // text that cannot be read.
        AllCaisse closing;
        closing.cash = QString::fromUtf8(text);
        EXPECT_DOUBLE_EQ(PosDetail::soldeClotureFromRecord(closing), counted) << text;
    }
}

TEST(PosDetailReading, ASessionCountsOnlyItsUsersPaidSalesInItsWindow)
{
    // Opened at 08:00 and never closed, so its window has a start but no end. Of the sales below,
    // the credit, the cancelled one and the one of the day before must stay out.
    auto open = posCaisse("S1", "1", QStringLiteral("P1"));
    open->datec = QStringLiteral("2025-03-01 08:00");
    open->auteur = QStringLiteral("tok-awa");
    PosDetail::Sales sales = {
        posSale({.montant = "3000", .date = "2025-03-01 09:00"}),
        posSale({.type = "2", .montant = "900", .date = "2025-03-01 09:00"}),
        posSale({.montant = "700", .annulation = "1", .date = "2025-03-01 09:00"}),
        posSale({.type = "3", .montant = "400", .date = "2025-03-01 10:00"}),
        posSale({.montant = "5000", .date = "2025-02-28 09:00"}),
    };
    for (auto &v : sales)
        v->auteur = QStringLiteral("tok-awa");
    // sessionFigures expects the paid sales grouped by author and the expenses in one list. The
    // type and the cancellation are filtered here, so only the author and the time window are left
    // for it to judge; the 5000 of 28 February is passed in and must be rejected by its time.
    QHash<QString, PosDetail::TimedSales> paid;
    PosDetail::TimedSales expenses;
    for (const auto &v : sales) {
        if (v->type == "1" && v->annulation != "1")
            paid[*v->auteur] << PosDetail::timedSale(*v);
        if (v->type == "3")
            expenses << PosDetail::timedSale(*v);
    }
    const PosDetail::SessionFigures figures = PosDetail::sessionFigures(*open, {open}, expenses, paid);
    EXPECT_TRUE(figures.open);
    EXPECT_DOUBLE_EQ(figures.ventes, 3000);
    EXPECT_DOUBLE_EQ(figures.depenses, 400);
    EXPECT_DOUBLE_EQ(figures.soldeOuverture, 5000);
    // An open session has a closing balance too, worked out as of now: 5000 in the drawer, plus
    // 3000 sold, less 400 spent, is 7600.
    ASSERT_TRUE(figures.soldeCloture.has_value());
    EXPECT_DOUBLE_EQ(*figures.soldeCloture, 5000 + 3000 - 400);
    EXPECT_DOUBLE_EQ(PosDetail::montantVentesPourCaisses({open}, {open}, paid), 3000);
}

TEST(PosDetailReading, OneCardPerSessionPrefersTheClosingRecord)
{
    // The ids differ by blanks around them and still mean one session. An id of blanks only gives
    // no card at all.
    auto a = posCaisse(" S1", "1", QStringLiteral("P1"));
    a->datec = QStringLiteral("2025-03-01 08:00");
    auto b = posCaisse("S1 ", "1", QStringLiteral("P1"));
    b->datec = QStringLiteral("2025-03-01 09:00");
    auto c = posCaisse("S1", "0", QStringLiteral("P1"));
    c->datec = QStringLiteral("2025-03-01 18:00");
    auto blank = posCaisse("  ", "1", QStringLiteral("P1"));
    auto d = posCaisse("S2", "1", QStringLiteral("P1"));
    // Between two openings the later one is kept. A closing record wins over both wherever it
    // stands in the list, as the next check shows with b placed after c.
    EXPECT_EQ(PosDetail::oneCardPerCaisseSession({a, b, blank, d}), (PosDetail::Caisses{b, d}));
    EXPECT_EQ(PosDetail::oneCardPerCaisseSession({a, c, b}), (PosDetail::Caisses{c}));
    // The window runs from the earliest opening at 08:00 to the closing at 18:00; the second
    // opening at 09:00 does not shorten it.
    const PosDetail::SessionWindow window = PosDetail::openingAndClosingTimes("S1", {a, b, c});
    EXPECT_EQ(window.opening, QDateTime(QDate(2025, 3, 1), QTime(8, 0)));
    EXPECT_EQ(window.closing, QDateTime(QDate(2025, 3, 1), QTime(18, 0)));
}

TEST_F(PosScreens, AClosedSessionReadsItsStoredBalances)
{
    auto point = posPoint("P1", "Boutique Centre");
    point->address = QStringLiteral("Rue 12, Plateau");
    ASSERT_TRUE(Boxes::getPointDeVentes().value().put(StoreKey(QStringLiteral("P1")), point).ok());
    auto seller = std::make_shared<AllUser>();
    seller->uid = QStringLiteral("u-awa");
    seller->nom = QStringLiteral("Awa Diop");
    seller->token = QStringLiteral("tok-awa");
    seller->role = QStringLiteral("3");
    seller->auteur = QStringLiteral("tok-owner");
    seller->avatar = seller->telephone = seller->email = QString();
    seller->actif = QStringLiteral("1");
    ASSERT_TRUE(Boxes::getUsers().value().add(seller).ok());
    auto open = posCaisse("S1", "1", QStringLiteral("P1"));
    open->auteur = QStringLiteral("tok-awa");
    open->datec = today.left(10) + QStringLiteral(" 08:00");
    auto close = posCaisse("S1", "0", QStringLiteral("P1"));
    close->auteur = QStringLiteral("tok-awa");
    close->datec = today.left(10) + QStringLiteral(" 18:00");
    // The four drawers add up to 14 000, the closing balance shown below. It is what was counted
    // at closing, not the 5 000 fund plus 12 000 of sales, which would be 17 000.
    close->cash = QStringLiteral("10000");
    close->om = QStringLiteral("2000");
    close->carte = QStringLiteral("500");
    close->credit = QStringLiteral("1500");
    ASSERT_TRUE(Boxes::getCaisses().value().add(open).ok());
    ASSERT_TRUE(Boxes::getCaisses().value().add(close).ok());
    auto sold = posSale({.montant = "12000"});
    sold->auteur = QStringLiteral("tok-awa");
    ASSERT_TRUE(Boxes::getVentes().value().add(sold).ok());

    PosDetailPage *page = push(new PosDetailPage(point), QSize(1920, 1080));
    grabToPng(page, "pos_detail_details");
    page->selectTab(PosDetailPage::Caisses);
    QTRY_COMPARE(findAll(QStringLiteral("caisseCard")).size(), 1);
    EXPECT_EQ(find<QLabel>(QStringLiteral("caisseStatus"))->text(), QStringLiteral("Fermée"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("caisseSoldeOuverture"))->text(), "5.000");
    EXPECT_EQ(find<QLabel>(QStringLiteral("caisseSoldeCloture"))->text(), "14.000");
    EXPECT_EQ(find<QLabel>(QStringLiteral("caisseVentes"))->text(), "12.000");
    EXPECT_EQ(find<QLabel>(QStringLiteral("caisseUser"))->text(), "Awa Diop");
    grabToPng(page, "pos_detail_caisses");

    // The search matches the shown name, not the token behind it.
    find<QLineEdit>(QStringLiteral("caissesSearch"))->setText(QStringLiteral("tok-awa"));
    TestWait::debounced(page, SearchDebounce::delayMs); // the search runs once typing pauses
    EXPECT_NE(find(QStringLiteral("caissesNoMatch")), nullptr);
    // Case is ignored: "AWA" finds the session of Awa Diop.
    find<QLineEdit>(QStringLiteral("caissesSearch"))->setText(QStringLiteral("AWA"));
    TestWait::debounced(page, SearchDebounce::delayMs);
    EXPECT_EQ(findAll(QStringLiteral("caisseCard")).size(), 1);

    page->selectTab(PosDetailPage::Equipe);
    QTRY_VERIFY(page->addMemberButton()->isVisible());
    page->selectTab(PosDetailPage::Ventes);
    // Adding a member makes sense on the team tab only, so the button must disappear when another
    // tab is chosen.
    QTRY_VERIFY(!page->addMemberButton()->isVisible());
}

// A null pointer leaves the field absent, which is a different case from a text that does not
// parse.
TEST(PosDetailReading, TeamMembershipReadsBothListsAndSurvivesBadJson)
{
    auto user = [](const char *ids, const char *droits) {
        AllUser u;
        if (ids)
            u.pointDeVenteIds = QString::fromUtf8(ids);
        if (droits)
            u.droits = QString::fromUtf8(droits);
        return u;
    };
    // Either list is enough, and one that cannot be read does not block the other. Ids are
    // compared exactly, so "P1 " with a blank is no match, and a plain text where a list is
    // expected gives no membership.
    const struct {
        const char *ids;
        const char *droits;
        bool member;
    } cases[] = {
        {R"(["P1"])", nullptr, true},          {"[17]", nullptr, false},
        {nullptr, R"({"pointDeVenteIds":["P2","P1"]})", true},
        {"pas du json", R"({"pointDeVenteIds":["P1"]})", true},
        {"{}", "[", false},                     {R"(["P1 "])", nullptr, false},
        {nullptr, R"({"pointDeVenteIds":"P1"})", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PosDetail::isAuthorizedFor(user(c.ids, c.droits), "P1"), c.member) << (c.ids ? c.ids : "-") << (c.droits ? c.droits : "-");
    // Ids stored as JSON numbers are compared as text, so the number 17 matches the point "17".
    EXPECT_TRUE(PosDetail::isAuthorizedFor(user("[17]", nullptr), "17"));

    AllUser broken = user("pas du json", "[1,2]");
    // Both fields were unusable and are replaced by fresh ones that hold just the new point.
    PosDetail::addPointTo(broken, "P1");
    EXPECT_EQ(*broken.pointDeVenteIds, R"(["P1"])");
    EXPECT_EQ(*broken.droits, R"({"pointDeVenteIds":["P1"]})");
    AllUser kept = user(R"(["P0"])", R"({"ventes":true})");
    // Adding the same point twice must leave it in the lists once.
    PosDetail::addPointTo(kept, "P1");
    PosDetail::addPointTo(kept, "P1");
    EXPECT_EQ(*kept.pointDeVenteIds, R"(["P0","P1"])");
    // Other rights are kept. The rights had no list of points, so they receive the whole list, P0
    // included, and both fields end up saying the same.
    EXPECT_EQ(*kept.droits, R"({"ventes":true,"pointDeVenteIds":["P0","P1"]})");
}

TEST(PosDetailReading, PeriodsAreHalfOpen)
{
    const QDateTime sunday(QDate(2025, 3, 16), QTime(15, 0));
    const auto week = PosDetail::dateRangeForPeriod(QStringLiteral("week"), sunday);
    // The range starts on Monday at midnight and ends at the next Monday's midnight, which is
    // itself excluded. Sunday's last moments are therefore inside without an end written as
    // 23:59:59.
    EXPECT_EQ(week.first, QDateTime(QDate(2025, 3, 10), QTime(0, 0)));
    EXPECT_EQ(week.second, QDateTime(QDate(2025, 3, 17), QTime(0, 0)));
    const auto month = PosDetail::dateRangeForPeriod(QStringLiteral("month"), QDateTime(QDate(2025, 12, 5), QTime(9, 0)));
    // The month after December is January of the next year: the end has to carry over into the
    // year.
    EXPECT_EQ(month.second, QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
    // No period chosen means no bounds, so nothing is filtered by date.
    EXPECT_FALSE(PosDetail::dateRangeForPeriod(std::nullopt, sunday).first.has_value());
    EXPECT_EQ(PosDetail::modeLabel("Cash"), "Espèces");
    EXPECT_EQ(PosDetail::modeLabel("Espèces"), "Espèces");
    auto withBlanks = posSale({.montant = "12 500"});
    // The stored amount is compared without its blanks while the query keeps its own, so "12500"
    // finds the sale and "12 500" does not.
    EXPECT_TRUE(PosDetail::venteMatchesSearch(*withBlanks, "12500"));
    EXPECT_FALSE(PosDetail::venteMatchesSearch(*withBlanks, "12 500"));
}

// The point's figures over the stored records, read without the screen:
// what its filters keep, and what its searches find.
TEST_F(PosScreens, TheFiguresFilterAndSearchThePointsStoredRecords)
{
    auto awa = std::make_shared<AllUser>();
    awa->uid = QStringLiteral("u-awa");
    awa->token = QStringLiteral("tok-awa");
    awa->nom = QStringLiteral("Awa Diop");
    awa->telephone = QStringLiteral("771234567");
    awa->role = QStringLiteral("3");
    awa->actif = QStringLiteral("1");
    awa->email = QStringLiteral("awa@exemple.com");
    awa->avatar = QStringLiteral("null");
    awa->auteur = QStringLiteral("tok-owner");
    awa->pointDeVenteIds = QStringLiteral(R"(["P1"])");
    ASSERT_TRUE(Boxes::getUsers().value().add(awa).ok());
    const QString yesterday = Clock::today().addDays(-1).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 10:00");
    auto caisses = Boxes::getCaisses().value();
    // S1 is open, from yesterday, and Awa's; S2 was opened and closed today by the owner; S3
    // belongs to P2 and must not appear in any result below.
    auto open = posCaisse("S1", "1", QStringLiteral("P1"));
    open->auteur = QStringLiteral("tok-awa");
    open->datec = yesterday;
    auto closedOpening = posCaisse("S2", "1", QStringLiteral("P1"));
    auto closing = posCaisse("S2", "0", QStringLiteral("P1"));
    auto elsewhere = posCaisse("S3", "1", QStringLiteral("P2"));
    for (const auto &c : {open, closedOpening, closing, elsewhere})
        ASSERT_TRUE(caisses.add(c).ok());
    auto ventes = Boxes::getVentes().value();
    // Awa's own sale of today. The others keep the owner's token as author, which is what the
    // author filter further down tells apart.
    auto mine = posSale({.montant = "2500", .vid = "V-today"});
    mine->auteur = QStringLiteral("tok-awa");
    auto old = posSale({.montant = "900", .date = yesterday, .vid = "V-yesterday"});
    auto cancelled = posSale({.montant = "700", .annulation = "1", .vid = "V-cancelled"});
    // Dated ahead (another device's clock): in no period that ends tonight.
    const QString tomorrow = Clock::today().addDays(1).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 08:00");
    auto ahead = posSale({.montant = "100", .date = tomorrow, .vid = "V-tomorrow"});
    for (const auto &v : {mine, old, cancelled, ahead})
        ASSERT_TRUE(ventes.add(v).ok());

    // Only the point is set: the records are read from the store when asked for, so everything
    // must be written before this.
    PosDetail::PointRecords records;
    records.point = QStringLiteral("P1");
    const PosDetail::Caisses sessions = PosDetail::oneCardPerCaisseSession(records.pointCaisses());
    auto cids = [](const PosDetail::Caisses &kept) {
        QStringList ids;
        for (const auto &c : kept)
            ids << c->cid.value_or(QString());
        return ids;
    };
    // An empty value means that the filter is off. The two filters apply together, so Awa with
    // closed sessions gives nothing, because her only session is open.
    const struct {
        std::optional<bool> open;
        std::optional<QString> author;
        QStringList kept;
    } filters[] = {
        {std::nullopt, std::nullopt, {"S2", "S1"}}, // newest first
        {true, std::nullopt, {"S1"}},
        {false, std::nullopt, {"S2"}},
        {std::nullopt, QStringLiteral("tok-awa"), {"S1"}},
        {false, QStringLiteral("tok-awa"), {}},
    };
    for (const auto &f : filters)
        EXPECT_EQ(cids(PosDetail::keptSessions(records, sessions, f.open, f.author)), f.kept)
            << (f.open ? int(*f.open) : -1) << f.author.value_or("-").toStdString();
    // A session is found by its number or its user's name, never by the login token it stores.
    const PosDetail::Caisses listed = PosDetail::keptSessions(records, sessions, std::nullopt, std::nullopt);
    // Blanks around the query and its case are ignored, and the user's name leads to the session.
    EXPECT_EQ(cids(PosDetail::sessionsMatching(records, listed, QStringLiteral(" AWA "))), QStringList{"S1"});
    EXPECT_EQ(cids(PosDetail::sessionsMatching(records, listed, QStringLiteral("tok-"))), QStringList{});
    EXPECT_EQ(cids(PosDetail::sessionsMatching(records, listed, QStringLiteral("s2"))), QStringList{"S2"});
    EXPECT_EQ(PosDetail::sessionAuthors(sessions), (QStringList{"tok-awa", "tok-owner"}));

    // keptSales returns store keys and not records, so each sale is fetched by its key. A key
    // without a record is skipped, and the shorter list then fails the comparison.
    auto vids = [](const std::vector<StoreKey> &keys) {
        QStringList ids;
        for (const StoreKey &key : keys)
            if (const auto v = PosDetail::PointRecords::sale(key))
                ids << v->vid.value_or(QString());
        return ids;
    };
    // The same moment is passed to each call, so the periods do not shift while the test runs.
    const QDateTime now = Clock::now();
    using PosIndexes::SaleList;
    // Newest first, the sale dated tomorrow included, since no period limits the list. The
    // cancelled one is missing from it.
    EXPECT_EQ(vids(PosDetail::keptSales(records, SaleList::Ventes, std::nullopt, std::nullopt, now)),
              (QStringList{"V-tomorrow", "V-today", "V-yesterday"}));
    // Today ends at midnight, so the sale dated tomorrow is out although nothing else about it
    // differs.
    EXPECT_EQ(vids(PosDetail::keptSales(records, SaleList::Ventes, QStringLiteral("today"), std::nullopt, now)),
              QStringList{"V-today"});
    EXPECT_EQ(vids(PosDetail::keptSales(records, SaleList::Ventes, std::nullopt, QStringLiteral("tok-owner"), now)),
              (QStringList{"V-tomorrow", "V-yesterday"}));

    const PosDetail::Overview overview = PosDetail::overview(records, Clock::today());
    EXPECT_EQ(overview.ouvertes, 1);
    EXPECT_EQ(overview.counts[size_t(SaleList::Ventes)], 3);
    // 2500 + 900 + 100: without a period, the sale dated tomorrow counts in the total. The
    // cancelled 700 does not.
    EXPECT_DOUBLE_EQ(overview.amounts[size_t(SaleList::Ventes)], 3500);
    EXPECT_EQ(overview.days.size(), 14);
    // The fourteen days end with today, so the last two entries are yesterday's 900 and today's
    // 2500. Tomorrow's 100 has no place in the chart.
    EXPECT_EQ(overview.ventesDay.mid(12), (QList<double>{900, 2500}));
    EXPECT_TRUE(overview.anyDay());

    const QList<std::shared_ptr<AllUser>> users = all(Boxes::getUsers());
    // "7712" is found in the phone number 771234567. An empty search matches any member, so for P2
    // the empty result comes from the point alone.
    EXPECT_EQ(PosDetail::teamMatching(users, QStringLiteral("P1"), QStringLiteral("7712")).size(), 1);
    EXPECT_TRUE(PosDetail::teamMatching(users, QStringLiteral("P2"), QString()).isEmpty());
}

class PosTeam : public PosScreens
{
protected:
    // Derives phone, email and token from the uid, so users stay distinct without naming them in
    // each test. Without ids the user belongs to no point. It returns a value, so it has to use
    // EXPECT: ASSERT needs a function that returns void.
    static std::shared_ptr<AllUser> addUser(const QString &uid, const QString &nom, const QString &role,
                                            const std::optional<QString> &ids = {})
    {
        auto u = std::make_shared<AllUser>();
        u->uid = uid;
        u->nom = nom;
        u->role = role;
        u->actif = QStringLiteral("1");
        u->avatar = QStringLiteral("null");
        u->telephone = QStringLiteral("0700000") + uid.right(2);
        u->email = uid + QStringLiteral("@exemple.com");
        u->auteur = QStringLiteral("tok-owner");
        u->token = QStringLiteral("tok-") + uid;
        u->pointDeVenteIds = ids;
        EXPECT_TRUE(Boxes::getUsers().value().add(u).ok());
        return u;
    }
};

TEST_F(PosTeam, TwoSellersAreAddedStoredAndSent)
{
    online();
    // Sets the login token and the shop number before the page opens, as the updates are sent in
    // the name of this session.
    prefs().setString("token", "tok-owner");
    prefs().setString("shopid", "12");
    auto point = posPoint("P1", "Boutique Centre");
    ASSERT_TRUE(Boxes::getPointDeVentes().value().put(StoreKey(QStringLiteral("P1")), point).ok());
    // Moussa is already in the team and gives the one card seen first. Binta and Awa can be added,
    // while Kader's role "3.1" keeps him out of the sheet, hence the two ticks.
    addUser("u01", "Moussa", "4", QStringLiteral(R"(["P1"])"));
    addUser("u02", "Binta", "3");
    addUser("u03", "Awa", "3");
    addUser("u04", "Kader", "3.1");
    PosDetailPage *page = push(new PosDetailPage(point), QSize(1920, 1080));
    page->selectTab(PosDetailPage::Equipe);
    QTRY_COMPARE(findAll(QStringLiteral("memberCard")).size(), 1);
    click(page->addMemberButton());
    ASSERT_NE(shown<QCheckBox>(QStringLiteral("memberTick")), nullptr);
    const QList<QCheckBox *> ticks = findAll<QCheckBox>(QStringLiteral("memberTick"));
    ASSERT_EQ(ticks.size(), 2);
    // The candidates are sorted by name, so Awa, added after Binta, comes first.
    EXPECT_EQ(ticks[0]->property("uid").toString(), "u03");
    auto *sheet = find<AddMemberSheet>(QStringLiteral("addMemberSheet"));
    ASSERT_NE(sheet, nullptr);
    // With nobody ticked there is nothing to add, so the button stays disabled until a box is
    // checked.
    EXPECT_FALSE(sheet->addButton()->isEnabled());
    for (QCheckBox *t : ticks)
        t->setChecked(true);
    EXPECT_TRUE(sheet->addButton()->text().contains("Ajouter (2)"));
    grabToPng(host.get(), "pos_add_member_sheet");
    // Starts at -1 so that a signal reporting 0 sent can be told from a signal that has not come
    // yet.
    int sent = -1;
    QObject::connect(page, &PosDetailPage::membersAdded, page, [&sent](int n) { sent = n; });
    click(sheet->addButton());
    // The message comes from the local save, and the number sent follows when the service has
    // answered, so the two are waited for one after the other.
    WAIT_FOR(snack().contains(QStringLiteral("2 membres ajoutés à l'équipe")), 3000);
    WAIT_FOR(sent >= 0, 5000);
    EXPECT_EQ(sent, 2);
    QTRY_COMPARE(findAll(QStringLiteral("memberCard")).size(), 3);
    // One update request for each user. The rights must name the point, since they travel with the
    // request.
    const Json requests = requestsFor("users", "update");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0]["fields"].contains("droits"));
    EXPECT_NE(requests[0]["fields"]["droits"].dump().find("P1"), std::string::npos);
    // Both updates were accepted, so nothing may be left in the queue to be sent again.
    EXPECT_TRUE(updates(QStringLiteral("user")).isEmpty());
    grabToPng(page, "pos_detail_equipe");
}

TEST_F(PosTeam, OfflineAdditionsAreQueued)
{
    offline();
    auto point = posPoint("P1", "Boutique Centre");
    ASSERT_TRUE(Boxes::getPointDeVentes().value().put(StoreKey(QStringLiteral("P1")), point).ok());
    addUser("u02", "Binta", "3");
    PosDetailPage *page = push(new PosDetailPage(point), QSize(1920, 1080));
    page->selectTab(PosDetailPage::Equipe);
    click(page->addMemberButton());
    ASSERT_NE(shown<QCheckBox>(QStringLiteral("memberTick")), nullptr);
    // Binta is the only user in the store, so the first box is hers.
    findAll<QCheckBox>(QStringLiteral("memberTick")).first()->setChecked(true);
    click(find<AddMemberSheet>(QStringLiteral("addMemberSheet"))->addButton());
    WAIT_FOR(updates(QStringLiteral("user")).size() == 1, 3000);
    // She had no points and no rights before, so the queued rights hold the list with P1 and
    // nothing else.
    EXPECT_EQ(row(updates(QStringLiteral("user")).first()).value("droits", std::string()), R"({"pointDeVenteIds":["P1"]})");
    WAIT_FOR(snack().contains(QStringLiteral("prochaine connexion")), 3000);
}

TEST_F(PosScreens, CatalogueAndSalesTabsListThePointsRecords)
{
    auto point = posPoint("P1", "Boutique Centre");
    ASSERT_TRUE(Boxes::getPointDeVentes().value().put(StoreKey(QStringLiteral("P1")), point).ok());
    addProduct("p1", "Riz", "2.5");
    // The type "Service" puts this one on the tab of services, so the product tab shows two cards
    // out of the three records.
    addProduct("p2", "coupe", "3", "2000", "Service");
    addProduct("p3", "Huile", "0", "1500.0");
    for (const auto &p : all(Boxes::getProducts())) {
        p->pointDeVenteId = QStringLiteral("P1");
        ASSERT_TRUE(Boxes::getProducts().value().put(*p->key(), p).ok());
    }
    StockService::instance().invalidateAll();
    auto v1 = posSale({.montant = "2500", .vid = "V-1"});
    auto v2 = posSale({.montant = "700", .annulation = "1", .vid = "V-2"});
    // Written in capitals on purpose: the mode is matched without regard to case, so the sale goes
    // to the slate tab and leaves the credit tab empty, as the last check expects.
    auto c1 = posSale({.type = "2", .montant = "900", .mode = "ARDOISE", .vid = "C-1"});
    for (const auto &v : {v1, v2, c1})
        ASSERT_TRUE(Boxes::getVentes().value().add(v).ok());
    PosDetailPage *page = push(new PosDetailPage(point), QSize(1920, 1080));
    page->selectTab(PosDetailPage::Produit);
    QTRY_COMPARE(findAll(QStringLiteral("produitCard")).size(), 2);
    const QList<QWidget *> cards = findAll(QStringLiteral("produitCard"));
    // Sorted by name: "Huile" comes before "Riz" although it was added later. Its stored price
    // "1500.0" is shown as a whole amount.
    EXPECT_EQ(cards[0]->findChild<QLabel *>("produitNom")->text(), "Huile");
    EXPECT_EQ(cards[0]->findChild<QLabel *>("produitPrix")->text(), "1.500");
    EXPECT_EQ(cards[1]->findChild<QLabel *>("produitStock")->text(), "2.5");
    grabToPng(page, "pos_detail_produits");
    page->selectTab(PosDetailPage::Service);
    QTRY_COMPARE(findAll(QStringLiteral("produitCard")).size(), 1);
    page->selectTab(PosDetailPage::Ventes);
    // The cancelled V-2 has no card, and its 700 is missing from the total as well.
    QTRY_COMPARE(findAll(QStringLiteral("venteCard")).size(), 1);
    EXPECT_EQ(find<QLabel>(QStringLiteral("ventesTotal"))->text(), "Montant total : 2.500");
    grabToPng(page, "pos_detail_ventes");
    page->selectTab(PosDetailPage::Ardoise);
    QTRY_COMPARE(findAll(QStringLiteral("venteCard")).size(), 1);
    page->selectTab(PosDetailPage::Credits);
    QTRY_VERIFY(find(QStringLiteral("tabEmpty")) != nullptr);
}

// A point with years of records: every list tab makes the cards in view
// only, yet holds every record (the oldest is there at the end of the list),
// and the count and total cover them all.
TEST_F(PosScreens, EveryListTabHoldsEveryRecordAndMakesOnlyTheCardsInView)
{
    auto point = posPoint("P1", "Boutique Centre");
    ASSERT_TRUE(Boxes::getPointDeVentes().value().put(StoreKey(QStringLiteral("P1")), point).ok());
    constexpr int count = 350;
    QList<std::shared_ptr<AllVente>> sales;
    QList<std::shared_ptr<AllCaisse>> caisses;
    QList<std::shared_ptr<AllProduct>> products;
    QList<std::shared_ptr<AllUser>> users;
    for (int i = 0; i < count; ++i) {
        // Each round goes one day further back, so index 349 is the oldest and stands at the end
        // of a list sorted newest first.
        const QString date = Clock::today().addDays(-i).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 10:00");
        // One sale of each kind for every day. The prefix tells the kinds apart, so a list that
        // mixed them would end on the wrong vid or hold more than 350.
        for (const auto &[type, mode, prefix] : {std::tuple{"1", "cash", "V"}, std::tuple{"2", "cash", "C"},
                                                 std::tuple{"2", "Ardoise", "A"}, std::tuple{"3", "cash", "D"}})
            sales << posSale({.type = type, .montant = "100", .mode = mode, .date = date,
                              .vid = QStringLiteral("%1-%2").arg(QLatin1String(prefix)).arg(i)});
        auto session = posCaisse(QStringLiteral("K%1").arg(i), "1", QStringLiteral("P1"));
        session->datec = date;
        caisses << session;
        auto product = std::make_shared<AllProduct>();
        product->pid = QStringLiteral("p%1").arg(i);
        // Padded to three digits so that the order by name is also the order by number; without it
        // "Article 99" would come after "Article 349".
        product->nom = QStringLiteral("Article %1").arg(i, 3, 10, QLatin1Char('0'));
        product->upcean = QString::number(6000000000000LL + i);
        product->prix = QStringLiteral("500");
        product->image = QStringLiteral("default.png");
        product->shopid = QStringLiteral("12");
        product->quant = QStringLiteral("1");
        product->tpd = QStringLiteral("Produit");
        product->typec = QStringLiteral("1");
        product->auteur = QStringLiteral("tok-owner");
        product->pointDeVenteId = QStringLiteral("P1");
        products << product;
        auto user = std::make_shared<AllUser>();
        user->uid = QStringLiteral("u%1").arg(i);
        user->nom = QStringLiteral("Vendeur %1").arg(i, 3, 10, QLatin1Char('0'));
        user->role = QStringLiteral("3");
        user->actif = QStringLiteral("1");
        user->telephone = user->email = QString();
        user->avatar = QStringLiteral("null");
        user->auteur = QStringLiteral("tok-owner");
        user->token = QStringLiteral("tok-u%1").arg(i);
        user->pointDeVenteIds = QStringLiteral(R"(["P1"])");
        users << user;
    }
    // Each kind is written in one call, before the page exists, so the page loads once with the
    // full set.
    ASSERT_TRUE(Boxes::getVentes().value().addAll(sales).ok());
    ASSERT_TRUE(Boxes::getCaisses().value().addAll(caisses).ok());
    ASSERT_TRUE(Boxes::getProducts().value().addAll(products).ok());
    ASSERT_TRUE(Boxes::getUsers().value().addAll(users).ok());
    PosDetailPage *page = push(new PosDetailPage(point), QSize(1400, 900));
    // key is the card property that holds the record's id and last the id expected at the end. A
    // null count means that the tab's count is not checked.
    struct Case {
        int tab;
        const char *list, *card, *key, *last, *count;
    };
    for (const Case &c : {Case{PosDetailPage::Ventes, "ventesList", "venteCard", "vid", "V-349", "350 (35.000)"},
                          Case{PosDetailPage::Credits, "ventesList", "venteCard", "vid", "C-349", nullptr},
                          Case{PosDetailPage::Ardoise, "ventesList", "venteCard", "vid", "A-349", nullptr},
                          Case{PosDetailPage::Depense, "ventesList", "venteCard", "vid", "D-349", "350 (35.000)"},
                          Case{PosDetailPage::Caisses, "caissesList", "caisseCard", "cid", "K349", "350 caisses"},
                          Case{PosDetailPage::Produit, "produitsGrid", "produitCard", "pid", "p349", nullptr},
                          Case{PosDetailPage::Equipe, "membersList", "memberCard", "uid", "u349", nullptr}}) {
        SCOPED_TRACE(c.list);
        page->selectTab(c.tab);
        auto *list = shown<VirtualCardGrid>(QString::fromLatin1(c.list));
        ASSERT_NE(list, nullptr);
        // The list must know all 350 records from the start, even though few of them have a card.
        EXPECT_EQ(list->count(), count);
        const int made = int(findAll(QString::fromLatin1(c.card)).size());
        // Without this check the next one would also pass for a list that built no card at all.
        // The limit of 60 is loose: it only has to be far below 350.
        EXPECT_GT(made, 0);
        EXPECT_LT(made, 60);
        if (c.count) {
            auto *countLabel = find<QLabel>(c.tab == PosDetailPage::Caisses ? QStringLiteral("caissesCount") : QStringLiteral("ventesCount"));
            ASSERT_NE(countLabel, nullptr);
            EXPECT_EQ(countLabel->text(), QString::fromUtf8(c.count));
        }
        // The oldest record gets its card only once it comes into view, so the test scrolls to the
        // end and then keeps looking until the card appears.
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        const auto lastShown = [&] {
            for (QWidget *card : findAll(QString::fromLatin1(c.card)))
                if (card->property(c.key).toString() == QLatin1String(c.last))
                    return true;
            return false;
        };
        QTRY_VERIFY(lastShown());
        // Cards that scrolled out of view must have been given up or reused; if they piled up, the
        // number would grow with each scroll.
        EXPECT_LT(findAll(QString::fromLatin1(c.card)).size(), 60);
    }
    grabToPng(page, "pos_detail_caisses_long");

    // A sale recorded while "Ventes" is shown joins the list and its figures at once.
    page->selectTab(PosDetailPage::Ventes);
    // Lets the change of tab finish, so that the update measured next comes from the new sale and
    // not from the tab opening.
    TestWait::settleAnimations(host.get());
    ASSERT_TRUE(Boxes::getVentes().value().add(posSale({.montant = "250", .vid = QStringLiteral("V-new")})).ok());
    // The tab follows: wait for its figures.
    auto countText = [this] {
        auto *label = find<QLabel>(QStringLiteral("ventesCount"));
        return label ? label->text() : QString();
    };
    // 350 × 100 is 35 000, and the new 250 brings it to 35 250. The label is looked up at each try
    // and may be missing for a moment.
    WAIT_FOR(countText() == QStringLiteral("351 (35.250)"), 2000);
    EXPECT_EQ(find<VirtualCardGrid>(QStringLiteral("ventesList"))->count(), count + 1);
}

} // namespace
