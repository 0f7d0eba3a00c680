// The figures of the product detail screen, computed from seeded boxes.
#include "core/dates/clock.h"
#include "product/product_detail_fixture.h"

#include "product/detail/product_recap.h"
#include "services/stock/stock_service.h"

using namespace ProductRecap;

namespace {
// U+2212, the typographic minus of the recap texts. An ASCII hyphen in an expected string would
// not compare equal.
const QString kMinus = QString(QChar(0x2212));
}

class ProductRecapTest : public ProductDetailFixture
{
};

// The creation quantity is the base as no inventory exists: 10 + 5 - 2 - 5 = 8. The sentence and
// the short formula must both spell out that same sum.
TEST_F(ProductRecapTest, CreationBaseExplainsTheStockInWordsAndFormula)
{
    auto p = good("P1", "10");
    entry("P1", "5", daysAgo(3));
    // An entry with a negative quantity is an exit: it is reported as 2 sorties and does not
    // reduce the 5 entrées to 3.
    entry("P1", "-2", daysAgo(2));
    sale("P1", "3", daysAgo(1));
    sale("P1", "2", daysAgo(1));
    const StockDetails d = getStockDetails(*p, false);
    EXPECT_EQ(d.stockActuel, 8);
    EXPECT_EQ(d.resumeStock, "8 unité(s) en stock = 10 (création) + 5 entrées " + kMinus + " 2 sorties " + kMinus + " 5 ventes.");
    EXPECT_EQ(buildStockRecapFormule(d.stockBaseIsInventaire, d.quantitesEntreesPeriode, d.quantitesSortiesPeriode,
                                     d.quantitesVendues, d.stockActuel, d.stockBase),
              "Départ 10 +5 " + kMinus + "2 " + kMinus + "5 = 8");
    // The same figure as the stock service's.
    EXPECT_DOUBLE_EQ(d.stockActuel, StockService::instance().getCurrentStock("P1"));
    // The second argument of getStockDetails asks for the expiry split. With false both halves
    // stay at 0, so they do not add up to the stock.
    EXPECT_EQ(d.quantiteExpiree + d.quantiteNonExpiree, 0) << "no split without asking";
}

// The count of 6 replaces the creation quantity of 4. Sales since then are 9 plus the undated 1,
// so 6 - 10 = -4, and the history adds the older sale of 3 to reach 13.
TEST_F(ProductRecapTest, InventoryIsTheBaseAndEarlierEventsCountOnlyInHistory)
{
    // The product's pid carries spaces while its events use "P2". The figures below come out only
    // if the two are matched in spite of them.
    auto p = good(" P2 ", "4");
    inventory("P2", "6", daysAgo(5).toString("yyyy-MM-dd HH:mm:ss"));
    entry("P2", "10", daysAgo(8));       // before the count
    sale("P2", "3", daysAgo(7));         // before the count
    sale("P2", "9", daysAgo(1));         // after: more than the stock
    sale("P2", "1", QDateTime());        // its sale is missing: counted in both
    const StockDetails d = getStockDetails(*p, false);
    EXPECT_TRUE(d.stockBaseIsInventaire);
    EXPECT_EQ(d.stockBase, 6);
    EXPECT_EQ(d.quantitesVendues, 10);
    EXPECT_EQ(d.quantitesVenduesHistorique, 13);
    EXPECT_EQ(d.quantitesAjouteesAvantInventaire, 10);
    // The calculated stock keeps its sign while the displayed stock stops at 0. The difference, 4,
    // is what the last sentence of the recap reports as the gap.
    EXPECT_EQ(d.stockCalcule, -4);
    EXPECT_EQ(d.stockActuel, 0);
    EXPECT_TRUE(d.resumeStock.startsWith("Le stock actuel (0) part du dernier inventaire du "
                                         + daysAgo(5).toString("dd/MM/yyyy") + " où 6 unités ont été comptées"));
    EXPECT_TRUE(d.resumeStock.endsWith(" Écart résiduel de 4 unité(s) " + QString(QChar(0x2014))
                                       + " vérifiez les mouvements récents."))
        << d.resumeStock.toStdString();
    EXPECT_DOUBLE_EQ(d.stockActuel, StockService::instance().getCurrentStock("P2"));
}

// A text that does not read as a number counts as 0, and one bad row does not spoil the others: 0
// + 0 + 1500 - 1.5 = 1498.5.
TEST_F(ProductRecapTest, UnreadableTextsCountAsNothingAndNeverStopTheRecap)
{
    auto p = good("P3", "beaucoup");
    inventory("P3", "n/a", "hier");       // no date: not a base
    entry("P3", "abc", daysAgo(2));
    entry("P3", " 1 500 ", QDateTime());  // lenient quantity, no date: in the period
    sale("P3", "1.5", daysAgo(1));
    const StockDetails d = getStockDetails(*p, true);
    // The inventory is still found and reported, but without a readable date it cannot split
    // events into before and after, so the base remains the creation quantity.
    EXPECT_TRUE(d.dernierInventaire);
    EXPECT_FALSE(d.dateInventaire);
    EXPECT_EQ(d.stockInitial, 0);
    EXPECT_EQ(d.quantitesEntreesPeriode, 1500);
    EXPECT_EQ(d.stockActuel, 1498.5);
    EXPECT_EQ(formatRecapQty(d.stockActuel), "1498.5");
}

// Two lots of 10 arrive and 12 are sold. The sales empty the first lot and take 2 from the second,
// so the 8 left belong to the second lot and its expiry text alone decides the side they fall on.
TEST_F(ProductRecapTest, ExpirySplitPlacesSalesFirstInFirstOut)
{
    struct Case {
        const char *name;
        QString firstExpiry, secondExpiry;
        double expired, notExpired;
    };
    const QString past = Clock::today().addDays(-1).toString("yyyy-MM-dd");
    const QString future = Clock::today().addDays(60).toString("yyyy-MM-dd");
    const QList<Case> cases{
        {"expired batch first", past, future, 0, 8},
        {"expired batch last", future, past, 8, 0},
        {"day-first slash", future, "31/12/2020", 8, 0},
        {"day-first dash", future, "25-12-2020", 8, 0},
        {"day-first, still good", past, "31/12/2030", 0, 8},
        {"no date at all counts as good", past, "bientôt", 0, 8},
        {"today is not expired", past, Clock::today().toString("yyyy-MM-dd"), 0, 8},
    };
    int n = 0;
    for (const Case &c : cases) {
        // The boxes keep their rows through the loop, so a fresh pid (E1, E2, ...) keeps the lots
        // of one case out of the next.
        const QString pid = QStringLiteral("E%1").arg(++n);
        auto p = good(pid, "0");
        // The entry dates, 10 and 5 days ago, set the order in which lots are used up. The expiry
        // dates play no part in it, as the case "expired batch last" shows.
        entry(pid, "10", daysAgo(10), c.firstExpiry);
        entry(pid, "10", daysAgo(5), c.secondExpiry);
        sale(pid, "12", daysAgo(1));
        const StockDetails d = getStockDetails(*p, true);
        EXPECT_EQ(d.quantiteExpiree, c.expired) << c.name;
        EXPECT_EQ(d.quantiteNonExpiree, c.notExpired) << c.name;
    }
}

// Recap quantities take at most one decimal (1.26 gives 1.3), while the title gives a fraction two
// (2.50). Whole numbers show no decimals in either.
TEST_F(ProductRecapTest, TextsOfQuantitiesAndExpiryDates)
{
    EXPECT_EQ(formatRecapQty(3.0), "3");
    EXPECT_EQ(formatRecapQty(2.5), "2.5");
    EXPECT_EQ(formatRecapQty(1.26), "1.3");
    EXPECT_EQ(formatTitleStock(7), "7");
    EXPECT_EQ(formatTitleStock(2.5), "2.50");
    // Day-first dates roll over: in 1/13/2025 month 13 becomes January 2026. A year-first text
    // with an impossible month is returned unchanged, as is a text that is no date.
    const QList<std::pair<QString, QString>> dates{
        {"2025-03-14", "14/03/2025"}, {"14-03-2025", "14/03/2025"}, {"25-12-2025", "25/12/2025"},
        {"14/3/2025", "14/03/2025"},  {"31/12/2030", "31/12/2030"}, {"1/13/2025", "01/01/2026"},
        {"n'importe", "n'importe"},   {"2025-13-45", "2025-13-45"},
    };
    for (const auto &[in, out] : dates)
        EXPECT_EQ(formatExpirationDate(in), out) << in.toStdString();
}

// The warning covers day 30 and stops at day 31. An expired product also counts as expiring, with
// a negative number of days, and an unreadable or empty date gives no number at all.
TEST_F(ProductRecapTest, ExpiryStatusOfTheProduct)
{
    const QDate today = Clock::today();
    struct Case {
        QString expiration;
        bool expiring;
        std::optional<int> days;
        bool expired;
    };
    const QList<Case> cases{
        {today.toString("yyyy-MM-dd"), true, 0, false},
        {today.addDays(30).toString("yyyy-MM-dd"), true, 30, false},
        {today.addDays(31).toString("yyyy-MM-dd"), false, 31, false},
        {today.addDays(-1).toString("yyyy-MM-dd"), true, -1, true},
        {today.addDays(5).toString("dd/MM/yyyy"), true, 5, false},
        {QString(), false, std::nullopt, false},
        {"jamais", false, std::nullopt, false},
    };
    for (const Case &c : cases) {
        AllProduct p;
        p.expiration = c.expiration;
        const ExpiryStatus s = checkExpiration(p, today);
        EXPECT_EQ(s.isExpiring, c.expiring) << c.expiration.toStdString();
        EXPECT_EQ(s.daysLeft, c.days) << c.expiration.toStdString();
        EXPECT_EQ(s.expired(), c.expired) << c.expiration.toStdString();
    }
}

// The chart has 30 points ending today, so index 28 is yesterday and index 29 today. The stock
// goes from 10 to 15, a change of 5 on 10, or +50.0%.
TEST_F(ProductRecapTest, StockChartFollowsTheDaysAndItsChange)
{
    auto p = good("C1", "10");
    // Half past midnight is the edge worth testing: the entry belongs to today by calendar day,
    // although it is only minutes away from yesterday.
    entry("C1", "5", QDateTime(Clock::today(), QTime(0, 30)));
    const StockDetails d = getStockDetails(*p, false);
    const auto points = generateStockChartData(*p, d);
    ASSERT_EQ(points.size(), 30);
    EXPECT_EQ(points.first().stock, 10);
    EXPECT_EQ(points[28].stock, 10) << "today's entry is not yesterday's";
    EXPECT_EQ(points.last().stock, 15);
    EXPECT_EQ(points.last().date, Clock::today().toString("dd/MM"));
    // The theoretical stock is already 15 at the first point, where the followed stock is still
    // 10.
    EXPECT_EQ(points.first().stockTheorique, 15);
    EXPECT_EQ(evolutionText(points.first().stock, points.last().stock), "+50.0%");
    EXPECT_EQ(evolutionText(10, 5), "-50.0%");
    // A start of 0 has no percentage change, so the text falls back to +0.0% instead of dividing
    // by zero.
    EXPECT_EQ(evolutionText(0, 5), "+0.0%");
    EXPECT_EQ(evolutionText(10, 10), "+0.0%");
}

// The entry and the sale are older than the count of 40 days ago, which itself lies before the
// chart's 30 days. The line is flat at 20; counting them would give 23.
TEST_F(ProductRecapTest, StockChartIgnoresWhatCameBeforeTheInventory)
{
    auto p = good("C2", "0");
    inventory("C2", "20", daysAgo(40).toString("yyyy-MM-dd HH:mm:ss"));
    entry("C2", "7", daysAgo(45));
    sale("C2", "4", daysAgo(42));
    const StockDetails d = getStockDetails(*p, false);
    for (const StockChartPoint &point : generateStockChartData(*p, d))
        EXPECT_EQ(point.stock, 20) << point.date.toStdString();
}

TEST_F(ProductRecapTest, ServiceSalesFiguresAndTheirPointOfSale)
{
    auto p = service("S1", "abc");
    // 29 days ago is the oldest day of the 30-day chart, so this sale must land on its first
    // point.
    sale("S1", "2", daysAgo(29), QStringLiteral("PDV-A"));
    sale("S1", "1.5", daysAgo(0), QStringLiteral("PDV-B"));
    sale("S1", "1", QDateTime());     // sale missing: only the total without a point of sale
    sale("S1 ", "9", daysAgo(0));     // another pid (exact comparison)
    const ServiceSales all = getServiceSalesDetails(*p, std::nullopt);
    // 2 + 1.5 + 1 = 4.5: the line without a sale is in, the 9 of the other pid is out.
    EXPECT_EQ(all.totalVentes, 4.5);
    EXPECT_EQ(all.ventesAujourdhui, 1.5);
    EXPECT_EQ(all.montantTotal, 0) << "a price that does not read values nothing";
    ASSERT_TRUE(all.premiereVente);
    EXPECT_EQ(all.premiereVente->date(), daysAgo(29).date());
    const ServiceSales onlyA = getServiceSalesDetails(*p, QStringLiteral("PDV-A"));
    EXPECT_EQ(onlyA.totalVentes, 2);
    EXPECT_EQ(onlyA.ventesAujourdhui, 0);

    p->prix = "5000";
    // 17500 is 5000 x 3.5. The line whose sale is missing counts in the quantity of 4.5 but not in
    // the amount.
    EXPECT_EQ(getServiceSalesDetails(*p, std::nullopt).montantTotal, 17500);
    const auto points = generateServiceSalesChartData(*p, std::nullopt);
    ASSERT_EQ(points.size(), 30);
    EXPECT_EQ(points.first().ventes, 2);
    EXPECT_EQ(points.last().ventes, 1.5);
}

// The price on offer is that of the newest entry having both a date and a price, here 1200 from 1
// March. The blank price of 5 March does not hide it.
TEST_F(ProductRecapTest, PriceOfTheNewestEntryUnlessEditedAfterIt)
{
    auto p = good("R1", "0", "1000");
    entry("R1", "1", QDateTime(QDate(2024, 3, 1), QTime(10, 0)), std::nullopt, "1200");
    entry("R1", "1", QDateTime(), std::nullopt, "900");                                  // no date: loses
    entry("R1", "1", QDateTime(QDate(2024, 3, 5), QTime(10, 0)), std::nullopt, "   ");    // no price: ignored
    PriceInfo info = getProductPriceInfo(*p);
    EXPECT_TRUE(info.hasNewPrice);
    EXPECT_EQ(info.newPrice, "1200");
    // The product was edited on 2 March, a day after the entry that carries the price, so its own
    // price stands and no new one is offered.
    p->dateModification = "2024-03-02";
    info = getProductPriceInfo(*p);
    EXPECT_FALSE(info.hasNewPrice);
    EXPECT_FALSE(info.newPrice);
    p->dateModification.reset();
    // Prices are compared as numbers: "1200.0" equals the entry's "1200", so nothing is new.
    p->prix = "1200.0";
    EXPECT_FALSE(getProductPriceInfo(*p).hasNewPrice);
}
