/*
 * Checks the analytics provider's figures against small sets of records whose totals can be worked
 * out by hand. A test writes its records through the fixture, calls load() for a period, year and
 * view, and compares the lists and sums the provider gives. Two tests go on using a loaded
 * provider while sales are being written, to check when it reads the boxes again and how often it
 * signals a change. Expected day counts and expiry delays rest on the clock the fixture holds.
 */
#include "analytics_fixture.h"

#include <QSignalSpy>

namespace {

using Sales = AnalyticsProvider::Sales;

// Reduces a list of sales to their ids, in the provider's order, so one comparison checks both
// selection and sorting. A sale without an id shows as an empty string instead of dropping out.
QStringList vids(const Sales &sales)
{
    QStringList out;
    for (const auto &s : sales)
        out << s->vid.value_or(QString());
    return out;
}

class AnalyticsProviderTest : public AnalyticsFixture
{
};

} // namespace

TEST_F(AnalyticsProviderTest, aNewProviderStartsOnTheGeneralViewOfTheCurrentMonth)
{
    // Neither attached nor loaded: month 3 and year 2025 can come only from the held clock, and
    // the lists are still empty.
    AnalyticsProvider p;
    EXPECT_EQ(p.vente(), AnalyticsProvider::Generale);
    EXPECT_EQ(p.filtre(), 3);
    EXPECT_EQ(p.selectedYear(), 2025);
    EXPECT_TRUE(p.allTransactionsForPeriod().isEmpty());
    EXPECT_EQ(p.totalSum(), 0);
}

TEST_F(AnalyticsProviderTest, periodsAndViewsSelectTheirRecordsAndLeaveCancelledOnesOutOfEveryFigure)
{
    // March 2025 holds five of these eight records. The others differ from them by one thing each:
    // another month, another year, or a date that cannot be read.
    sale({"2025-03-01 09:00", "1", "1000", "tok-owner", "0", "cash", {}, "a"});
    sale({"2025-03-02 09:00", "2", "500", "tok-owner", "0", "cash", {}, "b"});
    sale({"2025-03-03 09:00", "1", "9000", "tok-owner", "1", "cash", {}, "cancelled"});
    sale({"2025-03-04 09:00", "3", "300", "tok-owner", "0", "cash", {}, "expense"});
    sale({"2025-03-05 09:00", "x", "200", "tok-owner", "0", "cash", {}, "untyped"});
    sale({"2025-02-10 09:00", "1", "700", "tok-owner", "0", "cash", {}, "february"});
    sale({"2024-03-10 09:00", "1", "800", "tok-owner", "0", "cash", {}, "lastyear"});
    sale({"pas une date", "1", "800", "tok-owner", "0", "cash", {}, "nodate"});

    struct Case {
        int filtre, year, view;
        QStringList filtered;
        qint64 total;
    };
    // The sales view takes any type but the expense, credit and the unknown "x" included: 1000 +
    // 500 + 200 = 1700, and February's 700 makes 2400 for the year. The general view lists the
    // same as the expense view. Periods 0 and 14 select nothing instead of falling back to some
    // other period.
    const Case cases[] = {
        {3, 2025, AnalyticsProvider::Ventes, {"untyped", "b", "a"}, 1700},
        {3, 2025, AnalyticsProvider::Depenses, {"expense"}, 300},
        {3, 2025, AnalyticsProvider::Generale, {"expense"}, 300},
        {AnalyticsProvider::wholeYear, 2025, AnalyticsProvider::Ventes, {"february", "untyped", "b", "a"}, 2400},
        {AnalyticsProvider::wholeYear, 2024, AnalyticsProvider::Ventes, {"lastyear"}, 800},
        {0, 2025, AnalyticsProvider::Ventes, {}, 0},
        {14, 2025, AnalyticsProvider::Ventes, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("filtre %1 year %2 view %3").arg(c.filtre).arg(c.year).arg(c.view).toStdString());
        AnalyticsProvider &p = load(c.filtre, c.year, c.view);
        EXPECT_EQ(vids(p.filteredTransactions()), c.filtered);
        EXPECT_EQ(p.totalSum(), c.total);
    }
    AnalyticsProvider &march = load(3, 2025);
    // The period's full list keeps the cancelled sale; the active sales and the figures leave it
    // out, hence 4 transactions for 5 records.
    EXPECT_EQ(vids(march.allTransactionsForPeriod()), QStringList({"untyped", "expense", "cancelled", "b", "a"}));
    EXPECT_EQ(vids(march.activeSalesForPeriod()), QStringList({"untyped", "b", "a"}));
    EXPECT_EQ(march.general().ca, 1700);
    EXPECT_EQ(march.general().transactions, 4);
    // Newest first, and the sale with the unreadable date adds no year.
    EXPECT_EQ(march.availableYears(), QList<int>({2025, 2024}));
}

TEST_F(AnalyticsProviderTest, switchingViewsOnOneProviderGivesTheFiguresOfAFreshLoadAndSeesANewSale)
{
    sale({"2025-03-01 09:00", "1", "1000", "tok-owner", "0", "cash", {}, "a"});
    sale({"2025-03-04 09:00", "3", "300", "tok-owner", "0", "cash", {}, "expense"});
    AnalyticsProvider &p = load(3, 2025, AnalyticsProvider::Generale);
    // Created after load(), so the signals of the loading itself are not counted.
    QSignalSpy spy(&p, &AnalyticsProvider::changed);
    p.setVente(AnalyticsProvider::Ventes);
    EXPECT_EQ(vids(p.filteredTransactions()), QStringList({"a"}));
    EXPECT_EQ(p.totalSum(), 1000);
    // Nothing changed in the boxes: the view is told once.
    EXPECT_EQ(spy.count(), 1);
    p.setVente(AnalyticsProvider::Depenses);
    EXPECT_EQ(vids(p.filteredTransactions()), QStringList({"expense"}));
    EXPECT_EQ(p.totalSum(), 300);

    // A sale written just before the switch is in the view switched to,
    // without waiting for the recompute it scheduled.
    sale({"2025-03-05 09:00", "1", "250", "tok-owner", "0", "cash", {}, "new"});
    // No event loop has run since the sale was added, so the 250 can be in the view only if the
    // switch itself reads the boxes: 1000 + 250 = 1250.
    p.setVente(AnalyticsProvider::Ventes);
    EXPECT_EQ(vids(p.filteredTransactions()), QStringList({"new", "a"}));
    EXPECT_EQ(p.totalSum(), 1250);
    EXPECT_EQ(p.general().ca, 1250);
    // And a period chosen afterwards reads the boxes again.
    p.setFiltre(2);
    // Both sales and the expense are in March, so February must come out empty; figures kept from
    // the previous period would show here.
    EXPECT_TRUE(p.filteredTransactions().isEmpty());
}

TEST_F(AnalyticsProviderTest, amountsWrittenWithADecimalPointStillCount)
{
    sale({"2025-03-01 09:00", "1", "1500.0"});
    sale({"2025-03-01 10:00", "1", " 1 500 "});
    sale({"2025-03-01 11:00", "1.0", "1500.5"});
    sale({"2025-03-01 12:00", "1", "mille"});
    AnalyticsProvider &p = load(3, 2025, AnalyticsProvider::Ventes);
    // In order: "1500.0" gives 1500, the spaces in " 1 500 " are ignored, and 1500.5 rounds up to
    // 1501. "mille" adds nothing to the sum, yet its sale stays in the list, which is why the size
    // below is 4.
    EXPECT_EQ(p.totalSum(), 1500 + 1500 + 1501);
    EXPECT_EQ(p.filteredTransactions().size(), 4);
}

// As every screen reads them: a motif saying the sale was cancelled leaves it
// out (it once counted), and a stock entry of half a unit weighs half a unit
// in the average cost (it once counted as one).
TEST_F(AnalyticsProviderTest, aMotifThatSaysCancelledAndHalfUnitsOfStockCountAsEverywhere)
{
    // The catalogue's purchase price of 90 must give way to the stock entries; used instead, it
    // would make the cost 90.
    product("p1", "Riz", "500", "100", QStringLiteral("90"));
    stockEntry("p1", "1000", "0.5");
    stockEntry("p1", "2000", "1");
    sale({"2025-03-01 09:00", "1", "1000", "tok-owner", "0", "cash", {}, "s1"});
    line("s1", "p1", "1", "1000");
    // annulation stays "0", so the motif set below is the one thing that marks this sale as
    // cancelled.
    SaleSeed byMotif{"2025-03-01 10:00", "1", "4000", "tok-owner", "0", "cash", {}, "byMotif"};
    byMotif.motif = QStringLiteral("Vente annulée");
    sale(byMotif);
    line("byMotif", "p1", "4", "1000");
    AnalyticsProvider &p = load();
    EXPECT_EQ(p.general().ca, 1000);
    EXPECT_EQ(vids(p.activeSalesForPeriod()), QStringList({"s1"}));
    // (1000 × 0.5 + 2000 × 1) / 1.5, not (1000 + 2000) / 2.
    EXPECT_EQ(p.general().purchaseCosts, 1667);
}

TEST_F(AnalyticsProviderTest, theAveragePerDayDividesByTheLengthOfTheSelectedPeriod)
{
    // Padded to two digits, so day 1 is written "2024-02-01", in the same form as the other dates.
    for (int day = 1; day <= 6; ++day)
        sale({QStringLiteral("2024-02-%1 09:00").arg(day, 2, 10, QLatin1Char('0')), "1", "100"});
    for (int day = 1; day <= 3; ++day)
        sale({QStringLiteral("2025-03-%1 09:00").arg(day, 2, 10, QLatin1Char('0')), "1", "100"});
    struct Case {
        int filtre, year, days, count;
    };
    // On 12 March 2025, the shop's first sale on 1 February 2024: February
    // 2024 has 29 days, March 2025 so far 12 (today included), 2024 from
    // that first sale 335, 2025 so far 71.
    const Case cases[] = {{2, 2024, 29, 6}, {3, 2025, 12, 3}, {13, 2024, 335, 6}, {13, 2025, 71, 3}};
    // The year counts check out as 366 - 31 = 335 for 2024, a leap year begun on 1 February, and
    // 31 + 28 + 12 = 71 for 2025. The averages are then 6 / 29, 3 / 12, 6 / 335 and 3 / 71.
    for (const Case &c : cases) {
        AnalyticsProvider &p = load(c.filtre, c.year, AnalyticsProvider::Ventes);
        EXPECT_EQ(p.periodDays(), c.days) << c.filtre << " " << c.year;
        EXPECT_DOUBLE_EQ(p.averageTransactionsPerDay(), double(c.count) / c.days) << c.filtre << " " << c.year;
        EXPECT_EQ(p.general().days, c.days);
    }
}

// A shop whose first sale is today has made one a day, in the month and in the year.
TEST_F(AnalyticsProviderTest, aNewShopsFirstSaleIsOneADay)
{
    // The period is counted from this first sale: one day, where the calendar would give 12 for
    // the month and 71 for the year.
    sale({QStringLiteral("2025-03-12 10:00"), "1", "2750"});
    for (const int filtre : {3, 13}) {
        AnalyticsProvider &p = load(filtre, 2025, AnalyticsProvider::Ventes);
        EXPECT_EQ(p.periodDays(), 1) << filtre;
        EXPECT_DOUBLE_EQ(p.averageTransactionsPerDay(), 1.0) << filtre;
    }
}

TEST_F(AnalyticsProviderTest, theDaySeriesRunsOldestFirstAndThePaymentSplitReadsSplitPayments)
{
    // The five sales cover both ways a payment is read. A usable split is counted part by part,
    // under "mode" and "montant" or "name" and "amount", with amounts as numbers or strings. A
    // split that adds up to nothing, or is not JSON, leaves the whole amount to the sale's own
    // mode.
    sale({"2025-03-05 09:00", "1", "1000"});
    sale({"2025-03-05 18:00", "1", "500", "tok-owner", "0", "Wave"});
    sale({"2025-03-01 09:00", "1", "5000", "tok-owner", "0", "cash",
          R"([{"mode":"wave","montant":3000},{"name":"cash","amount":"2000"}])"});
    sale({"2025-03-02 09:00", "1", "700", "tok-owner", "0", "ORANGE MONEY", R"([{"mode":"wave","montant":0}])"});
    sale({"2025-03-02 10:00", "1", "400", "tok-owner", "0", "Carte Visa", "pas du json"});
    AnalyticsProvider &p = load(3, 2025, AnalyticsProvider::Ventes);
    // Three days for five sales: those of one day are added up, 700 + 400 = 1100 and 1000 + 500 =
    // 1500, and days without a sale get no entry.
    ASSERT_EQ(p.dailyData().size(), 3);
    EXPECT_EQ(p.dailyData()[0].day, "01/03/2025");
    EXPECT_EQ(p.dailyData()[1].day, "02/03/2025");
    EXPECT_EQ(p.dailyData()[1].amount, 1100);
    EXPECT_EQ(p.dailyData()[2].day, "05/03/2025");
    EXPECT_EQ(p.dailyData()[2].amount, 1500);
    QStringList modes;
    for (const auto &m : p.paymentModeData())
        modes << QStringLiteral("%1=%2").arg(m.mode).arg(m.amount);
    // Largest first. Wave is 500 from its own sale plus 3000 of the split, and cash is 1000 plus
    // the other 2000.
    EXPECT_EQ(modes, QStringList({"Wave=3500", "Espèces=3000", "Orange Money=700", "Carte=400"}));
}

// Each payment is named by the payment-mode table, as the register names its
// drawers; a mode no drawer names is "Autre".
TEST_F(AnalyticsProviderTest, thePaymentSplitNamesModesAsTheTableDoes)
{
    const char *const modes[] = {"Crédit Wave", "ORANGE MONEY", "Carte Visa", "especes",
                                 "Cash",        "paypal",       "Chèque",     "TPE"};
    // Amounts climb by 100 from 1000 to 1700, so a sum tells which modes were put together: 2900
    // is 1200 + 1700, the two card entries, and 2700 is 1300 + 1400, the two cash ones.
    int n = 0;
    for (const char *mode : modes)
        sale({"2025-03-01 09:00", "1", QString::number(1000 + 100 * n++), "tok-owner", "0", QString::fromUtf8(mode)});
    QStringList split;
    for (const auto &m : load(3, 2025, AnalyticsProvider::Ventes).paymentModeData())
        split << QStringLiteral("%1=%2").arg(m.mode).arg(m.amount);
    EXPECT_EQ(
        split,
        QStringList({"Carte=2900", "Espèces=2700", "Autre=1600", "PayPal=1500", "Orange Money=1100", "Wave=1000"}));
}

TEST_F(AnalyticsProviderTest, theFiscalSummarySeparatesVat)
{
    // Sets the VAT fields on the record after sale() has stored it. That is enough here, because
    // the record itself is handed to fiscalSummaryFor().
    auto withVat = [this](const QString &ttc, const QString &ht, const QString &tva, const QString &enabled) {
        auto s = sale({"2025-03-01 09:00", "1", ttc});
        s->subtotal = ht;
        s->tva_amount = tva;
        s->tva_enabled = enabled;
        return s;
    };
    // The amount before VAT is the turnover less its VAT, whatever subtotal
    // (before a reduction) the sale kept.
    struct Case {
        QString ttc, ht, tva, enabled;
        qint64 caTtc, caHt, tva_, withVat;
    };
    // With VAT on, 1180 - 180 = 1000. With it off, the 180 is ignored and the full 1180 is the
    // amount before VAT. The subtotals of 1000 and 9000 change nothing. A total of -500 brings all
    // three amounts to 0, while the sale still counts among those with VAT.
    const Case cases[] = {
        {"1180", "0", "180", "1", 1180, 1000, 180, 1}, {"1180", "1000", "180", "0", 1180, 1180, 0, 0},
        {"8500", "9000", "0", "0", 8500, 8500, 0, 0},  {"2000", "0", "0", "0", 2000, 2000, 0, 0},
        {"-500", "0", "90", "1", 0, 0, 0, 1},
    };
    // Loaded before any sale exists: the summary is made from the list passed in, not from the
    // provider's period.
    AnalyticsProvider &p = load();
    for (const Case &c : cases) {
        const auto s = withVat(c.ttc, c.ht, c.tva, c.enabled);
        const auto f = p.fiscalSummaryFor({s});
        EXPECT_EQ(f.caTtc, c.caTtc);
        EXPECT_EQ(f.caHt, c.caHt) << c.ttc.toStdString();
        EXPECT_EQ(f.tvaCollectee, c.tva_);
        EXPECT_EQ(f.ventesAvecTva, c.withVat);
        EXPECT_EQ(f.ventesCount, 1);
    }
}

TEST_F(AnalyticsProviderTest, topProductsRankByQuantityAndCostsUseTheWeightedPurchasePrice)
{
    product("p1", "Riz", "500", "100", QStringLiteral("90"));
    product("p2", "Huile", "1000", "100", QStringLiteral("700"));
    product("svc", "Coupe", "3000", "0", QStringLiteral("1000"), "Service");
    stockEntry("p1", "100", "10");
    stockEntry("p1", "130", "20");
    // An entry with a purchase price of 0 stays out of the average: (100 × 10 + 130 × 20) / 30 =
    // 120. Counting its 50 units would bring the price down to 45.
    stockEntry("p1", "0", "50");
    sale({"2025-03-01 09:00", "1", "3500", "tok-owner", "0", "cash", {}, "s1"});
    line("s1", "p1", "2", "500");
    line("s1", "p1", "3", "500");
    line("s1", "p2", "4", "25000");
    line("s1", "svc", "1", "3000");
    // Lines without a product id are still ranked, under their own name: 1.5 × 200 = 300. The line
    // after this one has a quantity of 0 and must not appear, which leaves four entries in the
    // ranking.
    line("s1", "", "1.5", "200", "Sachet");
    line("s1", "", "0", "200", "Rien");
    sale({"2025-03-01 10:00", "1", "9999", "tok-owner", "1", "cash", {}, "cancelled"});
    line("cancelled", "p1", "50", "500");
    AnalyticsProvider &p = load();
    const auto top = p.general().top;
    ASSERT_EQ(top.size(), 4);
    EXPECT_EQ(top[0].nom, "Riz");
    EXPECT_DOUBLE_EQ(top[0].quantity, 5);
    EXPECT_EQ(top[0].revenue, 2500);
    EXPECT_EQ(top[1].nom, "Huile");
    EXPECT_EQ(top[2].nom, "Sachet");
    EXPECT_EQ(top[2].revenue, 300);
    EXPECT_EQ(top[3].nom, "Coupe");
    // p1 at 120 a unit (stock entries before the catalogue price), p2 at its
    // purchase price, the service at nothing; the cancelled sale costs nothing.
    EXPECT_EQ(p.general().purchaseCosts, 5 * 120 + 4 * 700);
    // A limit of 0 means no products, not "no limit".
    EXPECT_TRUE(p.topSellingProductsFor(p.activeSalesForPeriod(), 0).isEmpty());
    // 25000 sold against 1000 in the catalogue, 4 units.
    EXPECT_EQ(p.general().higherPriceMargin, 24000 * 4);
    EXPECT_EQ(p.general().higherPriceLines, 1);
}

// Units that came back are not sold: the best sellers count what stayed
// with the customers, the returns of a product taken off its lines in
// that sale only.
TEST_F(AnalyticsProviderTest, theBestSellersAndTheCostOfGoodsSoldCountTheUnitsSoldLessTheUnitsReturned)
{
    product("p1", "Riz", "500", "100", QStringLiteral("100"));
    product("p2", "Huile", "1000", "100", QStringLiteral("700"));
    product("p3", "Sucre", "800", "100", QStringLiteral("500"));
    sale({"2025-03-01 09:00", "1", "6000", "tok-owner", "0", "cash", {}, "s1"});
    line("s1", "p1", "2", "500");
    line("s1", "p1", "4", "500");
    line("s1", "p2", "3", "1000");
    sale({"2025-03-02 09:00", "1", "2400", "tok-owner", "0", "cash", {}, "s2"});
    line("s2", "p3", "3", "800");
    line("s2", "p2", "1", "1000");
    // A return is matched by sale and product together. The spaces in " p2 " have to be ignored
    // for the oil of s1 to come off, and r4 names a product that s2 does not hold, so its 5 units
    // must not reduce the rice of s1.
    struct Back {
        const char *id;
        const char *vid;
        const char *pid;
        const char *quant;
    };
    // s1: 3 rice of its 6 (over both lines), all its oil; s2: one sugar,
    // written as a real number. A return of another sale's product takes
    // nothing here.
    for (const Back &b : {Back{"r1", "s1", "p1", "3"}, Back{"r2", "s1", " p2 ", "3"}, Back{"r3", "s2", "p3", "1.0"},
                          Back{"r4", "s2", "p1", "5"}}) {
        auto r = std::make_shared<AllRetourItem>();
        r->id = QString::fromLatin1(b.id);
        r->retourId = QStringLiteral("ret");
        r->vid = QString::fromLatin1(b.vid);
        r->pid = QString::fromLatin1(b.pid);
        r->nom = QStringLiteral("x");
        r->quant = QString::fromLatin1(b.quant);
        r->prix = QStringLiteral("0");
        r->typeString = QStringLiteral("NON_ENDOMMAGE");
        r->stockRestore = QStringLiteral("1");
        ASSERT_TRUE(Boxes::getRetourItems().value().add(r).ok());
    }
    AnalyticsProvider &p = load();
    QStringList shown;
    for (const auto &t : p.general().top)
        shown << QStringLiteral("%1 %2 %3").arg(t.nom).arg(t.quantity).arg(t.revenue);
    // Ranked by units kept, not by money: three units of rice at 1500 come before two of sugar at
    // 1600. Rice is 2 + 4 - 3, sugar 3 - 1, and oil is left with the single unit of s2.
    EXPECT_EQ(shown, QStringList({"Riz 3 1500", "Sucre 2 1600", "Huile 1 1000"}));
    // The goods sold cost what stayed with the customers.
    EXPECT_EQ(p.general().purchaseCosts, 3 * 100 + 2 * 500 + 1 * 700);
}

TEST_F(AnalyticsProviderTest, theStockBlockValuesTheCatalogueAndThePotentialBenefitIgnoresCancelledSales)
{
    product("a", "Savon", "1500", "3", QStringLiteral("1000"));
    // The catalogue says 0 in stock and gives no purchase price, so both the quantity, 10 + 20 =
    // 30, and the cost, 3600 / 30 = 120, must come from the two entries below.
    product("b", "Lait", "999", "0", std::nullopt);
    stockEntry("b", "100", "10");
    stockEntry("b", "130", "20");
    product("c", "Vide", "200", "0", QStringLiteral("150"));
    product("s", "Coupe", "3000", "5", QStringLiteral("1000"), "Service");
    sale({"2025-03-01 09:00", "3", "2000", "tok-owner", "0", "cash", {}, "exp"});
    sale({"2025-03-01 09:00", "3", "7000", "tok-owner", "1", "cash", {}, "cancelledexp"});
    sale({"2025-03-01 10:00", "1", "9999", "tok-owner", "1", "cash", {}, "cancelled"});
    line("cancelled", "c", "1", "200");
    AnalyticsProvider &p = load();
    // The service is not counted although it has a quantity of 5: a and b are in stock, c is not.
    EXPECT_EQ(p.totalProducts(), 3);
    EXPECT_EQ(p.productsInStock(), 2);
    EXPECT_EQ(p.outOfStockProducts(), 1);
    // a: 3 at 1500 / 1000; b: 30 from its entries at 999 / 120.
    EXPECT_EQ(p.potentialSalesValue(), 4500 + 29970);
    EXPECT_EQ(p.stockValue(), 3000 + 3600);
    // 34470 - 6600 - 2000 = 25870. The 2000 is the live expense; the cancelled expense of 7000 and
    // the cancelled sale of product c, which cost 150, take nothing off.
    EXPECT_EQ(p.potentialBenefit(), (4500 + 29970) - (3000 + 3600) - 0 - 2000);
    ASSERT_EQ(p.stockRows().size(), 3);
    EXPECT_EQ(p.stockRows()[0].value, 4500);
}

TEST_F(AnalyticsProviderTest, expiryDatesReadAsTheDatesTheyAre)
{
    // Passed to expirationInfo() as an argument, so the days left are counted from this date.
    const QDate today(2025, 3, 12);
    struct Case {
        std::optional<QString> text;
        bool expiring, expired;
        std::optional<int> days;
    };
    // The limit is 30 days, included: 30 is expiring, 31 is not. A product expiring today has 0
    // days left and is not yet expired; a past date is both expiring and expired, with negative
    // days. Dates with slashes or dashes are read day first, so "12/03/2025" is today and not a
    // day in December. Text that is no date gives no day count at all, the same as an absent one.
    const Case cases[] = {
        {QStringLiteral("2025-04-11"), true, false, 30},
        {QStringLiteral("2025-04-12"), false, false, 31},
        {QStringLiteral("2025-03-11"), true, true, -1},
        {QStringLiteral("12/03/2025"), true, false, 0},
        {QStringLiteral("25-12-2024"), true, true, -77},
        {QStringLiteral("2025-03-20T08:00:00Z"), true, false, 8},
        {QStringLiteral("bientôt"), false, false, std::nullopt},
        {std::nullopt, false, false, std::nullopt},
    };
    for (const Case &c : cases) {
        AllProduct p;
        p.expiration = c.text;
        const auto info = AnalyticsProvider::expirationInfo(p, today);
        SCOPED_TRACE(c.text.value_or("absent").toStdString());
        EXPECT_EQ(info.isExpiring, c.expiring);
        EXPECT_EQ(info.isExpired, c.expired);
        EXPECT_EQ(info.daysLeft, c.days);
    }
}

TEST_F(AnalyticsProviderTest, teamMembersAreStaffCreditedByTheirOwnIdOrToken)
{
    // Must be set before load(), since SetUp removed the uid.
    Preferences::instance().setString(QStringLiteral("uid"), QStringLiteral("owner"));
    member("owner", "Awa Ndiaye", "4", "tok-admin", QStringLiteral("tok-owner"));
    member("seller", "Moussa Diop", "3", "tok-owner", QStringLiteral("tok-seller"));
    // No token here: this member can be credited only through the uid, as the expense written by
    // "lab" is.
    member("lab", "Fatou Sarr", "3.1", "tok-owner");
    member("cust", "Client Fidèle", "1", "tok-owner");
    member("supp", "Grossiste", "2", "tok-owner");
    sale({"2025-03-01 09:00", "1", "6000", "tok-owner"});
    sale({"2025-03-01 10:00", "1", "3000", "tok-seller"});
    sale({"2025-03-02 10:00", "1", "1000", "seller"});
    sale({"2025-03-02 11:00", "3", "400", "lab"});
    sale({"2025-03-03 11:00", "1", "5000", "tok-seller", "1"});
    sale({"2025-03-03 12:00", "2", "800", "tok-seller"});
    AnalyticsProvider &p = load();
    // Roles 4, 3 and 3.1 count as staff, roles 1 and 2 do not. All three are active, the last one
    // through an expense alone.
    EXPECT_EQ(p.general().teamMembers, 3);
    EXPECT_EQ(p.general().activeMembers, 3);
    const auto &stats = p.userStats();
    ASSERT_EQ(stats.size(), 3);
    EXPECT_EQ(stats[0].user->uid, "owner");
    EXPECT_EQ(stats[0].totalVentes, 6000);
    EXPECT_EQ(stats[1].user->uid, "seller");
    // 3000 under the token plus 1000 under the uid. The cancelled 5000 is left out everywhere; the
    // credit sale of 800 adds to the transactions but not to the sales, hence 2 sales and 3
    // transactions.
    EXPECT_EQ(stats[1].totalVentes, 4000);
    EXPECT_EQ(stats[1].nombreVentes, 2);
    EXPECT_EQ(stats[1].totalTransactions, 3);
    // Day and month without padding: 1 March, with 3000, beats 2 March, with 1000.
    EXPECT_EQ(stats[1].meilleurJour, "1/3");
    EXPECT_EQ(stats[2].user->uid, "lab");
    EXPECT_EQ(stats[2].totalDepenses, 400);
    double shares = 0;
    for (const auto &s : stats)
        shares += s.contributionPercent;
    EXPECT_DOUBLE_EQ(shares, 100.0);
    // 6000 + 4000, again without the credit sale, so the shares are 60, 40 and 0 percent.
    EXPECT_EQ(p.shopSalesTotal(), 10000);
}

// A new shop's owner has no member record yet: the overview counts the
// signed-in user as the statistics below it do.
TEST_F(AnalyticsProviderTest, theSignedInUserWithoutAMemberRecordCountsInTheOverview)
{
    Preferences::instance().setString(QStringLiteral("uid"), QStringLiteral("owner"));
    Preferences::instance().setString(QStringLiteral("token"), QStringLiteral("tok-owner"));
    // No member() call comes before this sale: the preferences are the one place that knows the
    // user.
    sale({"2025-03-12 09:00", "1", "2750", "tok-owner"});
    AnalyticsProvider &p = load(3, 2025, AnalyticsProvider::Equipe);
    ASSERT_EQ(p.userStats().size(), 1);
    EXPECT_EQ(p.general().teamMembers, 1);
    EXPECT_EQ(p.general().activeMembers, 1);
}

TEST_F(AnalyticsProviderTest, aBurstOfBoxWritesGivesOneRecomputeAfterTheLast)
{
    AnalyticsProvider &p = load(3, 2025, AnalyticsProvider::Ventes);
    QSignalSpy spy(&p, &AnalyticsProvider::changed);
    for (int i = 0; i < 5; ++i) {
        // Each write has to push the pending recompute back; a timer left running from the first
        // write could fire in the middle of the burst.
        sale({"2025-03-01 09:00", "1", "100"});
        // The pause is the point: writes closer than the delay are one burst.
        EXPECT_STAYS(spy.count() == 0, 20);
    }
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 3000); // sales figures, then stock figures
    EXPECT_EQ(p.totalSum(), 500);
    // The claims are times: one recompute for the burst, none once disposed.
    EXPECT_TRUE(TestWait::holdsFor([&spy] { return spy.count() == 2; }, AnalyticsProvider::recomputeDelayMs + 100));
    p.dispose();
    // Written after dispose(): had the provider still been listening, this sale would raise the
    // count beyond 2 within the wait below.
    sale({"2025-03-01 09:00", "1", "100"});
    EXPECT_TRUE(TestWait::holdsFor([&spy] { return spy.count() == 2; }, AnalyticsProvider::recomputeDelayMs + 100))
        << spy.count();
}

TEST_F(AnalyticsProviderTest, theSelectedYearMovesToTheNewestWhenItNoLongerHoldsSales)
{
    // The one record has an unreadable date, so no sale provides a year, and the list must still
    // offer the current one.
    sale({"illisible", "1", "100"});
    AnalyticsProvider &p = load(3, 2025);
    EXPECT_EQ(p.availableYears(), QList<int>({2025}));
    // A year that is not in the list is not kept: the selection goes to 2025, the newest one
    // there.
    p.setSelectedYear(2019);
    EXPECT_EQ(p.selectedYear(), 2025);
}
