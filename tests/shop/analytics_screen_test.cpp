/*
 * Drives the statistics screen with clicks on real widgets and checks the texts, charts and
 * colours it shows. Data is seeded first, open() then shows the screen on a Navigator and waits
 * for its provider, and chip() with tap() moves between months and views. The screen refreshes at
 * its own pace after a tap, so tests wait for a text or widget of the new view before they
 * compare. Paths sent to the file opener are caught in a list on the fixture, and theme changes,
 * which reach the whole application, are undone in TearDown().
 */
#include "analytics_fixture.h"

#include "crm/achat/achat.h"
#include "money/payment_modes.h"
#include "platform/share/file_opener.h"
#include "shop/pages/analytics/analytics.h"
#include "shop/pages/analytics/charts_widget.h"
#include "support/grab.h"
#include "support/run_tool.h"
#include "support/test_env.h"
#include "support/theme_check.h"
#include "ui/app_theme.h"
#include "ui/charts/line_chart.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtCharts/QAbstractAxis>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QBarSeries>
#include <QtCharts/QPieSeries>
#include <QtCharts/QPieSlice>

namespace {

// The lookup helpers read `host`, so open() has to run before any of them.
class AnalyticsScreenTest : public AnalyticsFixture
{
protected:
    void SetUp() override
    {
        AnalyticsFixture::SetUp();
        // A path is recorded rather than opened, and returning true reports success, so the screen
        // follows its normal course after an export. The lambda holds `this`, hence the reset in
        // TearDown().
        FileOpener::setOpener([this](const QString &path) {
            opened << path;
            return true;
        });
    }
    void TearDown() override
    {
        // The widgets go first, while the fixture's data behind them still exists;
        // AnalyticsFixture::TearDown() comes last for the same reason. The style sheet, palette
        // and theme belong to the application and would carry over into the next test.
        host.reset();
        FileOpener::setOpener({});
        qApp->setStyleSheet(QString());
        qApp->setPalette(QPalette());
        AppTheme::resetForTests();
        AnalyticsFixture::TearDown();
    }

    // A March 2025 of a small shop: paid, credit, cancelled and split
    // sales, an expense, stock and a team.
    void seedMarch()
    {
        Preferences::instance().setString(QStringLiteral("uid"), QStringLiteral("owner"));
        Preferences::instance().setString(QStringLiteral("boutique"), QStringLiteral("Boutique Awa"));
        member("owner", "Awa Ndiaye", "4", "tok-admin", QStringLiteral("tok-owner"));
        member("seller", "Moussa Diop", "3", "tok-owner", QStringLiteral("tok-seller"));
        // One product well stocked, one at zero and one whose date, 30 March, is 18 days after the
        // tests' 12 March: enough for one stock alert of each kind.
        product("p1", "Riz parfumé 5 kg", "5000", "40", QStringLiteral("3500"));
        product("p2", "Huile 1 L", "1500", "0", QStringLiteral("1000"));
        product("p3", "Lait en poudre", "2500", "12", QStringLiteral("1800"), QStringLiteral("Produit"), QStringLiteral("2025-03-30"));
        // The sales that count are 15 000 + 7 500 + 10 000 + 5 000 = 37 500. Expected figures in
        // many tests rest on these amounts, so a change here has to be followed through them.
        sale({"2025-03-01 09:15", "1", "15000", "tok-owner", "0", "cash", {}, "m1"});
        line("m1", "p1", "3", "5000");
        sale({"2025-03-03 10:00", "1", "7500", "tok-seller", "0", "wave", {}, "m2"});
        line("m2", "p2", "5", "1500");
        // A split payment, 6 000 by Wave and 4 000 in cash. One amount is a JSON number and the
        // other a string, and both must be counted; the sale's own mode, cash, must not claim the
        // full 10 000.
        sale({"2025-03-05 16:30", "1", "10000", "tok-seller", "0", "cash",
              R"([{"mode":"wave","montant":6000},{"mode":"cash","montant":"4000"}])", "m3"});
        line("m3", "p3", "4", "2500");
        // Credit counts as a sale but brings no money in at once, so the sales total includes its
        // 5 000 and the takings by payment mode do not.
        sale({"2025-03-06 11:00", "2", "5000", "tok-seller", "0", "Crédit", {}, "m4"});
        line("m4", "p1", "1", "5000");
        // These 18 units would lift p1 from 4 to 22 among the best sellers, so a leak of the
        // cancelled sale shows there as well as in the totals.
        sale({"2025-03-07 12:00", "1", "90000", "tok-seller", "1", "cash", {}, "cancelled"});
        line("cancelled", "p1", "18", "5000");
        sale({"2025-03-08 08:00", "3", "4000", "tok-owner", "0", "cash", {}, "e1"});
    }

    // Builds a new window each time: a second call destroys the first one with all its children,
    // so widgets found earlier must not be used after it.
    Analytics *open(const QSize &size = QSize(1100, 1400))
    {
        host = std::make_unique<QWidget>();
        host->resize(size);
        auto *layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(host.get());
        layout->addWidget(navigator);
        auto *home = new QWidget;
        navigator->push(home);
        host->show();
        (void)QTest::qWaitForWindowExposed(host.get());
        auto *screen = new Analytics;
        navigator->push(screen);
        // Transactions alone would not do for a month without any, so known years also count as
        // loaded. The wait looks at the provider, not at the labels, and a test may still have to
        // wait for a text.
        EXPECT_TRUE(QTest::qWaitFor([screen] { return screen->provider()->general().transactions > 0
                                                      || screen->provider()->availableYears().size() > 0; }, 3000));
        TestWait::settleAnimations(host.get()); // entrance animations
        return screen;
    }
    template <class T = QWidget>
    T *find(const QString &name) const
    {
        // Hidden widgets are passed over because they may still be in the tree under the same
        // name. A null result is therefore also how tests check that a block is not shown.
        for (T *w : host->findChildren<T *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    QStringList texts(const QString &name) const
    {
        QStringList out;
        for (QLabel *l : host->findChildren<QLabel *>(name))
            if (l->isVisible())
                out << l->text();
        return out;
    }
    QString kpi(const QString &label) const
    {
        // Value and subtitle come back as one string, such as "37.500 F | 4 op.", and a missing
        // tile gives an empty one.
        for (QWidget *w : host->findChildren<QWidget *>(QStringLiteral("kpiTile")))
            if (w->isVisible() && w->property("kpiLabel").toString() == label) {
                const auto *value = w->findChild<QLabel *>(QStringLiteral("kpiValue"));
                const auto *sub = w->findChild<QLabel *>(QStringLiteral("kpiSubtitle"));
                return value->text() + QStringLiteral(" | ") + sub->text();
            }
        return {};
    }
    // The chips come with the screen's first figures, later on a slow run:
    // waits a little for them.
    QPushButton *chip(const QString &label) const
    {
        QPushButton *found = nullptr;
        (void)QTest::qWaitFor([&] {
            // Looked up afresh at each try, since chips may appear between two tries. After 3 s
            // without a match the result is null, which tap() reports.
            for (QPushButton *b : host->findChildren<QPushButton *>(QStringLiteral("filterChip")))
                if (b->isVisible() && b->property("chipLabel").toString() == label)
                    found = b;
            return found != nullptr;
        }, 3000);
        return found;
    }
    void tap(QWidget *w)
    {
        // A fatal failure leaves only this helper: the test that called tap() goes on, so its next
        // expectation may fail as well.
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        TestWait::settleAnimations(host.get());
    }

    // The screen in the light then the dark look: every text reads on what
    // lies behind it; grabbed as `name`_light and `name`_dark.
    void checkBothModes(const QString &name)
    {
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            const QString shot = name + (mode == ThemeMode::Dark ? QStringLiteral("_dark") : QStringLiteral("_light"));
            SCOPED_TRACE(shot.toStdString());
            applyThemeForTest(mode);
            TestWait::settleAnimations(host.get());
            QApplication::processEvents();
            const QStringList unreadable = unreadableTexts(host.get());
            EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join('\n').toStdString();
            EXPECT_FALSE(grabToPng(host.get(), shot).isEmpty());
        }
        // Back to light, so the next step of a test starts from a known look.
        applyThemeForTest(ThemeMode::Light);
    }

    // Owns the window and its children, `navigator` among them; `navigator` is only valid from
    // open() until `host` is reset.
    std::unique_ptr<QWidget> host;
    Navigator *navigator = nullptr;
    QStringList opened;
};

} // namespace

// The VAT a sale collected is owed, not earned: the screen's result is
// measured before VAT, as the statement's is, and says so.
struct NetCase {
    // Becomes the suffix of the test's name, so it may hold only letters, digits and underscores.
    const char *name;
    // Amounts in text, as the sale is seeded with them. A vat of "0" also turns the sale's VAT
    // flag off.
    const char *montant, *vat, *subtotal, *expense;
    const char *net, *margin;
};

class AnalyticsNetTest : public AnalyticsScreenTest, public ::testing::WithParamInterface<NetCase>
{
};

TEST_P(AnalyticsNetTest, theNetResultIsMeasuredBeforeVat)
{
    const NetCase &c = GetParam();
    SaleSeed sold{"2025-03-01 09:00", "1", QString::fromUtf8(c.montant)};
    sold.tvaEnabled = QString::fromUtf8(c.vat) == QLatin1String("0") ? QStringLiteral("0") : QStringLiteral("1");
    sold.tvaAmount = QString::fromUtf8(c.vat);
    sold.subtotal = QString::fromUtf8(c.subtotal);
    sale(sold);
    sale({"2025-03-02 09:00", "3", QString::fromUtf8(c.expense)});
    open();
    QTRY_COMPARE(texts(QStringLiteral("summaryNet")), QStringList{QString::fromUtf8(c.net)});
    EXPECT_EQ(texts(QStringLiteral("summaryMargin")),
              QStringList{QStringLiteral("Résultat net HT (ventes HT − charges) · marge ") + QString::fromUtf8(c.margin)});
}

// The second case has a subtotal of 0 and still expects 10 000 − 4 000: without VAT the result
// starts from the sale's full amount. Margins divide by the amount before VAT, as in -1 000 / 5
// 000 = -20 %.
INSTANTIATE_TEST_SUITE_P(
    Periods, AnalyticsNetTest,
    ::testing::Values(
        // 11 800 with 1 800 of VAT, 4 000 of expenses: 10 000 − 4 000.
        NetCase{"withVat", "11800", "1800", "10000", "4000", "6.000 F", "60.0%"},
        // Without VAT nothing is taken off.
        NetCase{"withoutVat", "10000", "0", "0", "4000", "6.000 F", "60.0%"},
        // A loss before VAT: 5 900 with 900 of VAT, 6 000 of expenses.
        NetCase{"aLoss", "5900", "900", "5000", "6000", "-1.000 F", "-20.0%"}),
    [](const ::testing::TestParamInfo<NetCase> &info) { return std::string(info.param.name); });

TEST_F(AnalyticsScreenTest, theGeneralViewOfMarchShowsThePeriodsFiguresWithoutTheCancelledSale)
{
    seedMarch();
    open();
    EXPECT_EQ(find<QPushButton>(QStringLiteral("analyticsTitle"))->text(), QStringLiteral("Statistiques 2025 ▾"));
    EXPECT_EQ(texts(QStringLiteral("summaryPeriod")), QStringList{"Mars 2025"});
    // Sales 37 500; costs 3x3500 + 5x1000 + 4x1800 + 1x3500 = 26 200; expenses 4 000.
    EXPECT_EQ(kpi("Ventes"), "37.500 F | 4 op.");
    // The expenses are the expense book's; the cost of the goods sold is
    // shown apart, and both still come off the net result.
    EXPECT_EQ(kpi("Dépenses"), "4.000 F | 11% du CA");
    // 26 200 / 37 500 = 69.9 %, shown as 70, just as the expenses' 4 000 / 37 500 = 10.7 % is
    // shown as 11. The average basket below is 37 500 / 4 = 9 375.
    EXPECT_EQ(kpi("Coût des marchandises vendues"), "26.200 F | 70% du CA");
    EXPECT_EQ(kpi("Panier moy."), "9.375 F | Par vente");
    // 37 500 − 26 200 − 4 000 = 7 300, and 7 300 / 37 500 = 19.47 %, shown as 19.5.
    EXPECT_EQ(texts(QStringLiteral("summaryNet")), QStringList{"7.300 F"});
    EXPECT_EQ(texts(QStringLiteral("summaryMargin")), QStringList{"Résultat net HT (ventes HT − charges) · marge 19.5%"});
    // Five over the twelve days of March had by the 12th.
    EXPECT_EQ(kpi("Transactions"), "5 | 0.4/jour");
    EXPECT_EQ(kpi("Équipe active"), "2 | Sur 2");
    EXPECT_EQ(kpi("Réductions"), "— | Aucune");
    EXPECT_EQ(kpi("En stock"), "2/3 | 67% dispo.");
    EXPECT_EQ(texts(QStringLiteral("alertChip")), QStringList({"⚠  1 rupture", "◷  1 expiration < 30j"}));
    // p1 and p3 both sold 4, and p1 is expected first. p2 leads with 5 although its stock is 0:
    // the ranking follows what was sold, not what is left.
    EXPECT_EQ(texts(QStringLiteral("topSellingName")), QStringList({"Huile 1 L", "Riz parfumé 5 kg", "Lait en poudre"}));
    EXPECT_EQ(texts(QStringLiteral("topSellingQty")), QStringList({"5 vendus", "4 vendus", "4 vendus"}));
    // Month chips end with the current month, then the year.
    QStringList months;
    // Month and view chips share one object name, so this list holds both, in the order the screen
    // created them.
    for (QPushButton *b : host->findChildren<QPushButton *>(QStringLiteral("filterChip")))
        if (b->isVisible())
            months << b->property("chipLabel").toString();
    EXPECT_EQ(months, QStringList({"Jan", "Fév", "Mar", "Année", "Générale", "Ventes", "Dépenses", "Stock", "Équipe"}));
    EXPECT_TRUE(chip("Mar")->property("selected").toBool());
    EXPECT_TRUE(chip("Générale")->property("selected").toBool());
    grabToPng(host.get(), QStringLiteral("analytics_general_march"));
}

TEST_F(AnalyticsScreenTest, theSalesViewDrawsItsChartsAndListsItsTransactionsLazily)
{
    seedMarch();
    open();
    tap(chip("Ventes"));
    QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("ventesDepensesOverview")) != nullptr, 10000);
    ASSERT_NE(find(QStringLiteral("ventesDepensesOverview")), nullptr);
    auto *charts = find<ChartsWidget>(QStringLiteral("chartsWidget"));
    ASSERT_NE(charts, nullptr);
    EXPECT_EQ(charts->property("identity").toString(), "charts_widget_3_1_4");
    auto *columns = find<ColumnChart>(QStringLiteral("columnChart"));
    ASSERT_NE(columns, nullptr);
    // Only days with a counted sale have a column: the 7th has just the cancelled sale and the 8th
    // just the expense.
    EXPECT_EQ(columns->categories(), QStringList({"01/03/2025", "03/03/2025", "05/03/2025", "06/03/2025"}));
    columns->showTooltip(0);
    EXPECT_EQ(columns->tooltipText(), "15000 XOF");
    auto *pie = find<PieChart>(QStringLiteral("pieChart"));
    ASSERT_NE(pie, nullptr);
    QStringList slices;
    // Cash is 15 000 + 4 000 = 19 000 and Wave 7 500 + 6 000 = 13 500, with the split sale shared
    // between them. Their sum, 32 500, is the 37 500 of sales less the 5 000 on credit.
    for (const auto &s : pie->slices())
        slices << QStringLiteral("%1=%2=%3").arg(s.label).arg(s.value).arg(s.color.name());
    // What the drawers took: the credit sale took nothing at once.
    EXPECT_EQ(slices, QStringList({"Espèces=19000=#4caf50", "Wave=13500=" + ChartsWidget::modeColor("Wave").name()}));
    grabToPng(host.get(), QStringLiteral("analytics_sales_charts"));

    tap(find<QPushButton>(QStringLiteral("tabTransactions")));
    auto *list = find<QListView>(QStringLiteral("transactionList"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->model()->rowCount(), 4);
    EXPECT_EQ(find(QStringLiteral("chartsWidget")), nullptr);
    grabToPng(host.get(), QStringLiteral("analytics_sales_transactions"));
    // A row is painted by the list and is no widget of its own, so the click goes to the viewport,
    // at the rectangle the view gives for that row.
    const QRect first = list->visualRect(list->model()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_TRUE(QTest::qWaitFor([this] { return qobject_cast<Achat *>(navigator->currentPage()) != nullptr; }, 3000));
}

// A slice is drawn in its mode's colour however the sale wrote the mode, so
// that no mode of the table falls to the grey of unknown texts.
TEST(AnalyticsChartColours, aSliceTakesItsModesColour)
{
    for (const PaymentModes::Mode &m : PaymentModes::all()) {
        if (m.id == PaymentModes::Id::Other)
            continue;
        // The key, the display name and its lower-case form all have to reach the same colour.
        for (const QString &text : {m.keyText(), m.nameText(), m.nameText().toLower()}) {
            SCOPED_TRACE(text.toStdString());
            EXPECT_EQ(ChartsWidget::modeColor(text).rgba(), m.colour);
        }
    }
    EXPECT_EQ(ChartsWidget::modeColor(QStringLiteral("Crédit")), AppTheme::hue(Hue::Amber));
    EXPECT_EQ(ChartsWidget::modeColor(QStringLiteral("Non spécifié")).name(), QStringLiteral("#bdbdbd"));
}

TEST_F(AnalyticsScreenTest, goingBackToAViewShowsItsFiguresAndASaleMadeMeanwhile)
{
    seedMarch();
    Analytics *screen = open();
    auto identity = [this] {
        auto *charts = find<ChartsWidget>(QStringLiteral("chartsWidget"));
        return charts ? charts->property("identity").toString() : QString();
    };
    tap(chip("Ventes"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return identity() == "charts_widget_3_1_4"; }, 3000)) << identity().toStdString();
    tap(chip("Stock"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return texts(QStringLiteral("periodStatValue")) == QStringList({"2", "1", "1"}); }, 3000));
    EXPECT_EQ(find(QStringLiteral("chartsWidget")), nullptr);
    tap(chip("Ventes"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return identity() == "charts_widget_3_1_4"; }, 3000)) << identity().toStdString();
    EXPECT_TRUE(chip("Ventes")->property("selected").toBool());
    EXPECT_TRUE(texts(QStringLiteral("periodStatValue")).isEmpty());
    // The tab chosen here is expected to be kept: after the stock view, the transaction list is
    // looked for without tapping the tab again.
    tap(find<QPushButton>(QStringLiteral("tabTransactions")));
    ASSERT_NE(find<QListView>(QStringLiteral("transactionList")), nullptr);

    // A sale of March while the stock view is shown: the sales view it goes
    // back to counts it.
    tap(chip("Stock"));
    // Taken before the sale is added, so that both rounds of work are counted. The stock figures
    // are 2, 1, 1 before and after, and could not show by themselves that anything was worked out
    // again.
    const quint64 before = screen->provider()->figuresVersion();
    sale({"2025-03-10 09:00", "1", "2500", "tok-owner", "0", "cash", {}, "m5"});
    line("m5", "p3", "1", "2500");
    // The figures are worked out again, sales then stock, while the stock
    // view is shown.
    QTRY_VERIFY_WITH_TIMEOUT(screen->provider()->figuresVersion() >= before + 2, 3000);
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
        return texts(QStringLiteral("periodStatValue")) == QStringList({"2", "1", "1"});
        },
        3000));
    tap(chip("Ventes"));
    auto *list = find<QListView>(QStringLiteral("transactionList"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // Searched again at each try, because the list found just after the tap may be missing or
        // still have its 4 earlier rows; the fifth is m5.
        list = find<QListView>(QStringLiteral("transactionList"));
        return list && list->model()->rowCount() == 5;
    }, 3000)) << (list ? list->model()->rowCount() : -1);
}

TEST_F(AnalyticsScreenTest, anExpensesViewWithoutExpensesShowsOnlyItsEmptyState)
{
    seedMarch();
    open();
    // Nothing is seeded in February, while March would show the expense e1.
    tap(chip("Fév"));
    tap(chip("Dépenses"));
    (void)QTest::qWaitFor([this] { return texts(QStringLiteral("emptyTitle")) == QStringList{"Aucune dépense"}; }, 3000);
    EXPECT_EQ(texts(QStringLiteral("emptyTitle")), QStringList{"Aucune dépense"});
    EXPECT_EQ(find(QStringLiteral("tabGraphiques")), nullptr);
    EXPECT_EQ(find(QStringLiteral("ventesDepensesOverview")), nullptr);
}

TEST_F(AnalyticsScreenTest, theStockAndTeamViewsShowTheirBlocks)
{
    seedMarch();
    open();
    tap(chip("Stock"));
    QTRY_COMPARE_WITH_TIMEOUT(texts(QStringLiteral("outOfStockAlertText")), QStringList{"1 produit épuisé"}, 10000);
    EXPECT_EQ(texts(QStringLiteral("outOfStockAlertText")), QStringList{"1 produit épuisé"});
    EXPECT_EQ(texts(QStringLiteral("expiringAlertText")), QStringList{"1 produit dans les 30 prochains jours"});
    EXPECT_EQ(texts(QStringLiteral("periodStatValue")), QStringList({"2", "1", "1"}));
    grabToPng(host.get(), QStringLiteral("analytics_stock"));

    tap(chip("Équipe"));
    // The extra brackets keep the comma inside the list from splitting the macro's arguments.
    QTRY_COMPARE_WITH_TIMEOUT(texts(QStringLiteral("memberName")), (QStringList{"Awa\nNdiaye", "Moussa\nDiop"}), 10000);
    QStringList names = texts(QStringLiteral("memberName"));
    EXPECT_EQ(names, QStringList({"Awa\nNdiaye", "Moussa\nDiop"}));
    // Moussa's 7 500 + 10 000 leaves out his credit sale, and the share below is taken on the same
    // basis: 17 500 / 32 500 = 53.8 %.
    EXPECT_EQ(texts(QStringLiteral("memberSalesTotal")), QStringList({"15.000", "17.500"}));
    EXPECT_EQ(texts(QStringLiteral("bestPerformerShare")), QStringList{"53.8%"});
    grabToPng(host.get(), QStringLiteral("analytics_team"));
}

TEST_F(AnalyticsScreenTest, aMembersCardTellsItsRoleAndFiguresAndOnlyTheTopSellerIsCrowned)
{
    seedMarch();
    member("cashier", "Fatou", "3.1", "tok-owner", QStringLiteral("tok-cashier"));
    // An expense and no sale: this member has an expense total and a transaction count but no
    // share and no best day, so those two lists are shorter than the list of names.
    sale({"2025-03-09 08:00", "3", "1500", "tok-cashier", "0", "cash", {}, "e2"});
    open();
    tap(chip("Équipe"));
    const QStringList names{"Awa\nNdiaye", "Moussa\nDiop", "Fatou"};
    ASSERT_TRUE(QTest::qWaitFor([&] { return texts(QStringLiteral("memberName")) == names; }, 10000))
        << texts(QStringLiteral("memberName")).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(texts(QStringLiteral("memberRole")), (QStringList{"Gérant", "Vendeur", "Agent"}));
    EXPECT_EQ(texts(QStringLiteral("memberShare")), (QStringList{"↗ 46.2%", "↗ 53.8%"})) << "no share without a sale";
    EXPECT_EQ(texts(QStringLiteral("memberExpensesTotal")), (QStringList{"4.000", "0", "1.500"}));
    EXPECT_EQ(texts(QStringLiteral("memberBestDay")),
              (QStringList{"▧ Meilleur jour: 1/3   15.000", "▧ Meilleur jour: 5/3   10.000"}));
    // Unlike the sales totals, this count takes in the credit sale (m2, m3 and m4 for Moussa) and
    // the expenses (m1 and e1 for Awa).
    EXPECT_EQ(texts(QStringLiteral("memberTotal")),
              (QStringList{"☰ 2 transactions au total", "☰ 3 transactions au total", "☰ 1 transaction au total"}));
    EXPECT_EQ(texts(QStringLiteral("bestPerformerName")), QStringList{"Moussa\nDiop"});
    // The best seller is not on the first card, so the crown has to follow the highest sales and
    // not the order of the cards.
    QList<bool> crowned;
    for (QWidget *card : host->findChildren<QWidget *>(QStringLiteral("memberCard")))
        if (card->isVisible())
            crowned << card->property("topMember").toBool();
    EXPECT_EQ(crowned, (QList<bool>{false, true, false}));
}

TEST_F(AnalyticsScreenTest, theExportWritesTheStatementAndOpensIt)
{
    seedMarch();
    open();
    tap(find<QPushButton>(QStringLiteral("summaryPdf")));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !opened.isEmpty(); }, 5000));
    EXPECT_TRUE(QFileInfo(opened.first()).fileName().startsWith(QStringLiteral("etat_financier_Mars_2025_")));
    SnackBar *bar = SnackBar::current(host.get());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), QStringLiteral("État financier généré avec succès !"));
    // Draws the pages as PNG images for a look by eye; the test does not check them.
    runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"), opened.first(),
                                         TestEnv::outputDir() + QStringLiteral("/analytics_statement")});
}

TEST_F(AnalyticsScreenTest, aStatementThatCannotBeWrittenSaysSoAndOpensNothing)
{
    seedMarch();
    // A file where the exports folder should be.
    QDir(TestEnv::dataDir() + QStringLiteral("/exports")).removeRecursively();
    // A folder cannot be made where a plain file has its name, so the export fails without any
    // change to permissions. The file is deleted at the end, or later exports would fail too.
    QFile blocker(TestEnv::dataDir() + QStringLiteral("/exports"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    open();
    tap(find<QToolButton>(QStringLiteral("analyticsExport")));
    ASSERT_TRUE(QTest::qWaitFor([this] { return SnackBar::current(host.get()) != nullptr; }, 5000));
    EXPECT_TRUE(SnackBar::current(host.get())->text().startsWith(QStringLiteral("Erreur lors de la génération: ")));
    // Checked once the message is up, when the outcome of the export is known.
    EXPECT_TRUE(opened.isEmpty());
    QFile::remove(TestEnv::dataDir() + QStringLiteral("/exports"));
}

TEST_F(AnalyticsScreenTest, everyViewReadsInTheLightAndTheDarkLook)
{
    seedMarch();
    applyThemeForTest(ThemeMode::Light);
    open();
    checkBothModes(QStringLiteral("analytics_general"));

    tap(chip("Ventes"));
    // Waits for the view's content, so that the texts checked and the pictures taken are not those
    // of the view before.
    QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("pieChart")) != nullptr, 10000);
    checkBothModes(QStringLiteral("analytics_sales"));
    tap(find<QPushButton>(QStringLiteral("tabTransactions")));
    ASSERT_NE(find<QListView>(QStringLiteral("transactionList")), nullptr);
    checkBothModes(QStringLiteral("analytics_transactions"));

    tap(chip("Dépenses"));
    QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("ventesDepensesOverview")) != nullptr, 10000);
    checkBothModes(QStringLiteral("analytics_expenses"));

    tap(chip("Stock"));
    QTRY_COMPARE_WITH_TIMEOUT(texts(QStringLiteral("outOfStockAlertText")), QStringList{"1 produit épuisé"}, 10000);
    checkBothModes(QStringLiteral("analytics_stock"));

    tap(chip("Équipe"));
    QTRY_VERIFY_WITH_TIMEOUT(!texts(QStringLiteral("memberName")).isEmpty(), 10000);
    checkBothModes(QStringLiteral("analytics_team"));

    // A month without expenses: the empty state.
    tap(chip("Fév"));
    tap(chip("Dépenses"));
    QTRY_COMPARE_WITH_TIMEOUT(texts(QStringLiteral("emptyTitle")), QStringList{"Aucune dépense"}, 10000);
    checkBothModes(QStringLiteral("analytics_expenses_empty"));
}

TEST_F(AnalyticsScreenTest, theChartsTakeTheRolesOfTheModeAndFollowAChange)
{
    seedMarch();
    applyThemeForTest(ThemeMode::Light);
    open();
    tap(chip("Ventes"));
    QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("pieChart")) != nullptr, 10000);
    auto *columns = find<ColumnChart>(QStringLiteral("columnChart"));
    // Both pointers are found once and kept through all the theme changes: the charts must
    // recolour in place, as rebuilt ones would leave these dangling.
    auto *pie = find<PieChart>(QStringLiteral("pieChart"));
    ASSERT_NE(columns, nullptr);
    ASSERT_NE(pie, nullptr);
    // Light comes twice, so that colours set for dark are seen to be taken back.
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark, ThemeMode::Light}) {
        SCOPED_TRACE(mode == ThemeMode::Dark ? "dark" : "light");
        applyThemeForTest(mode);
        // Without axes the loop below would pass having checked nothing; the count of 2 slices,
        // cash and Wave, guards the pie's loop in the same way.
        ASSERT_FALSE(columns->chart()->axes().isEmpty());
        for (QAbstractAxis *axis : columns->chart()->axes()) {
            EXPECT_EQ(axis->labelsColor(), AppTheme::color(ColorRole::SecondaryText, mode));
            if (axis->isGridLineVisible()) {
                EXPECT_EQ(axis->gridLinePen().color(), AppTheme::color(ColorRole::Divider, mode));
            }
        }
        // No background of their own: the card's surface shows through.
        EXPECT_FALSE(columns->chart()->isBackgroundVisible());
        EXPECT_FALSE(pie->chart()->isBackgroundVisible());
        int slices = 0;
        for (QAbstractSeries *series : pie->chart()->series()) {
            auto *p = qobject_cast<QPieSeries *>(series);
            if (!p)
                continue;
            for (QPieSlice *slice : p->slices()) {
                ++slices;
                EXPECT_EQ(slice->borderColor(), AppTheme::color(ColorRole::Surface, mode));
                if (slice->isLabelVisible()) {
                    EXPECT_EQ(slice->labelColor(), AppTheme::color(ColorRole::Text, mode));
                }
            }
        }
        EXPECT_EQ(slices, 2);
        // The card behind the charts is the mode's surface.
        QWidget *card = columns->parentWidget();
        while (card && card->objectName() != QStringLiteral("chartCard"))
            card = card->parentWidget();
        ASSERT_NE(card, nullptr);
        // The pixel check needs the card in the visible part of its scroll area, since the grab
        // shows only what is in view.
        for (QWidget *up = card->parentWidget(); up; up = up->parentWidget())
            if (auto *scroll = qobject_cast<QScrollArea *>(up)) {
                scroll->ensureWidgetVisible(card, 0, 0);
                break;
            }
        TestWait::settleAnimations(host.get());
        const QImage shot = host->grab().toImage();
        // Halfway across the card and 4 pixels under its top edge, where its own surface is
        // expected to show; the point is mapped to `host` because the picture is of the whole
        // window.
        const QPoint top = card->mapTo(host.get(), QPoint(card->width() / 2, 4));
        EXPECT_EQ(shot.pixelColor(top).name(), AppTheme::color(ColorRole::Surface, mode).name());
    }
}
