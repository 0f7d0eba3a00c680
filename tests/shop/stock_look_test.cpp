/*
 * Seeds a small shop, opens its stock screens and checks that each text stands out from what lies
 * behind it, in the light and in the dark theme. SetUp fills the boxes before each test; a test
 * then pushes a page, or opens a part of one, and hands over to checkBothModes, which switches the
 * theme while the widgets stay on screen. The parameterized suite covers screens as they first
 * open, and the other tests cover what appears after a tap, the colours of the pie and the alert
 * badges. Style sheet and palette belong to the whole application, so TearDown puts them back.
 */
#include "core/dates/clock.h"
#include "shop_fixture.h"

#include "services/stock/stock_service.h"
#include "shop/pages/stock/inventor_page.h"
#include "shop/pages/stock/inventory.h"
#include "shop/pages/stock/mes_inventaires.h"
#include "shop/pages/stock/retours_management_page.h"
#include "shop/pages/stock/stock_admin_page.h"
#include "shop/pages/stock/stock_alert_badge.h"
#include "shop/pages/stock/stock_dispatch_page.h"
#include "shop/pages/stock/stock_global_stats_page.h"
#include "shop/pages/stock/stock_history_page.h"
#include "shop/pages/stock/stock_out_page.h"
#include "support/grab.h"
#include "support/theme_check.h"
#include "ui/app_theme.h"
#include "ui/style.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QtCharts/QChartView>
#include <QtCharts/QPieSeries>
#include <QtCharts/QPieSlice>
#include <functional>

namespace {

// Every stock screen as a user gets it, with data, in the light and the
// dark look: every text reads on what lies behind it.
class StockLook : public ShopFixture
{
public:
    // Compares each record's own pid and gives null when none matches. It is public and static
    // because the screen factories further down are plain lambdas, outside the fixture, and call
    // it without an instance.
    static std::shared_ptr<AllProduct> product(const QString &pid)
    {
        for (const auto &p : all(Boxes::getProducts()))
            if (p->pid == pid)
                return p;
        return nullptr;
    }

protected:
    // The base fixture is set up first because seed() relies on its helpers. An ASSERT that fails
    // in seed() leaves only seed(), but googletest then skips the test body, so no test runs on
    // half the data.
    void SetUp() override
    {
        ShopFixture::SetUp();
        seed();
    }
    void TearDown() override
    {
        // The widgets go before the style is cleared, so that no live screen is restyled on its
        // way out.
        host.reset();
        // Anything left on qApp would carry over into the next test of the same process.
        qApp->setStyleSheet(QString());
        qApp->setPalette(QPalette());
        AppTheme::resetForTests();
        ShopFixture::TearDown();
    }

    static void seed()
    {
        // The three products differ in stock: 40, nothing at all and 3.
        addProduct("p1", "Riz parfumé 5 kg", "40", "5000");
        addProduct("p2", "Huile 1 L", "0", "1500");
        addProduct("p3", "Savon", "3", "500", "Consommable");
        addLocation("l1", "Entrepôt central", true, "ENTREPOT", "Route de Rufisque");
        addStock("s1", "p1", "l1", 12);
        // Quantities are signed: the sale takes 3 out as -3 and the purchase brings 10 in. The
        // four movements have four different types. Their dates are fixed in the past, which is
        // why the pie test adds recent ones of its own.
        addMovement("m1", "p1", "VENTE", -3, "2025-02-01T10:00:00", QStringLiteral("Contrôle"));
        addMovement("m2", "p1", "ACHAT", 10, "2025-02-02T10:00:00", QStringLiteral("Contrôle"));
        addMovement("m3", "p3", "AJUSTEMENT", -1, "2025-02-03T10:00:00", QStringLiteral("Contrôle"));
        addMovement("m4", "p2", "RETOUR_CLIENT", 2, "2025-02-04T10:00:00", QStringLiteral("Contrôle"));
        auto group = std::make_shared<GroupInventaire>();
        group->groupId = "g1";
        group->date = "2025-02-05 09:00:00";
        group->description = "Inventaire de février";
        ASSERT_TRUE(Boxes::getGroupInventaires().value().add(group).ok());
        // The last figure is the second less the third: 40 - 37 = 3 for a shortfall, 3 - 4 = -1
        // for a surplus. Both signs are seeded so that the screens have each to show.
        for (const auto &[id, pid, qtt, qtr, ecr] : {std::tuple{"i1", "p1", "40", "37", "3"}, std::tuple{"i2", "p3", "3", "4", "-1"}}) {
            auto count = std::make_shared<AllInventory>();
            count->invid = id;
            count->productId = pid;
            count->qtt = qtt;
            count->qtr = qtr;
            count->qte = "1";
            count->ecr = ecr;
            count->date = "2025-02-05 10:00";
            count->auteur = "tok";
            count->groupe = "g1";
            ASSERT_TRUE(Boxes::getInventors().value().add(count).ok());
        }
        for (const auto &[id, type, statut] : {std::tuple{"RET-1234567890", "ENDOMMAGE", "1"}, std::tuple{"R2", "AUTRE", "0"}}) {
            auto r = std::make_shared<AllRetour>();
            r->retourId = id;
            r->vid = "VENTE-123456789";
            r->date = "2024-03-01 10:00";
            r->auteur = "tok";
            r->motif = "Carton abîmé";
            r->montant = "12500";
            r->typeString = type;
            r->statut = statut;
            ASSERT_TRUE(Boxes::getRetours().value().add(r).ok());
        }
        // This comes after the direct writes to the boxes, so that the service does not answer
        // from figures it worked out before them.
        StockService::instance().invalidateAll();
    }

    // The window in `mode`, its texts checked and grabbed as `name`_light or _dark.
    void checkBothModes(const QString &name, const std::function<void()> &ready = {})
    {
        // Light comes first, so the theme is left dark on return. A caller that goes on to another
        // screen has to apply the light one again.
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            const QString shot = name + (mode == ThemeMode::Dark ? QStringLiteral("_dark") : QStringLiteral("_light"));
            SCOPED_TRACE(shot.toStdString());
            applyThemeForTest(mode);
            settle();
            // A text caught in the middle of a fade would have a passing colour, so animations end
            // before anything is measured.
            TestWait::settleAnimations(host.get());
            // An empty std::function tests false, so the default argument skips the call; calling
            // it unguarded would throw.
            if (ready)
                ready();
            // The checks below are EXPECTs, so a failure in the light mode still lets the dark one
            // run, and each unreadable text is printed on its own line.
            const QStringList unreadable = unreadableTexts(host.get());
            EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join('\n').toStdString();
            EXPECT_FALSE(grabToPng(host.get(), shot).isEmpty());
        }
    }
};

// The name serves twice, for the grabbed image and for the test's suffix, so it must be unique and
// hold only letters, digits and underscores. The page comes from a factory because parameters are
// built before SetUp has run, when there is no data to show.
struct StockScreen {
    const char *name;
    std::function<QWidget *()> open;
};

// A class of its own, since googletest does not let TEST_P and TEST_F share one suite.
class StockScreens : public StockLook, public ::testing::WithParamInterface<StockScreen>
{
};

// Opened in the light look, then switched to the dark one while shown: the
// screen follows the change as a user makes it in the settings.
TEST_P(StockScreens, readsInBothModes)
{
    applyThemeForTest(ThemeMode::Light);
    QWidget *page = GetParam().open();
    ASSERT_TRUE(page);
    push(page);
    settle();
    checkBothModes(QString::fromLatin1(GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(
    Screens, StockScreens,
    ::testing::Values(StockScreen{"stock_admin", []() -> QWidget * { return new StockAdminPage; }},
                      StockScreen{"stock_inventories", []() -> QWidget * { return new MesInventairesPage; }},
                      StockScreen{"stock_counting",
                                  []() -> QWidget * {
                                      // This is a new object, not the stored group. The id is what
                                      // ties it to the seeded counts i1 and i2, whose groupe is
                                      // "g1".
                                      auto group = std::make_shared<GroupInventaire>();
                                      group->groupId = "g1";
                                      group->description = "Inventaire de février";
                                      return new Inventory(group);
                                  }},
                      StockScreen{"stock_count_form",
                                  []() -> QWidget * {
                                      return new InventorPage(StockLook::product("p1"), "g1");
                                  }},
                      StockScreen{"stock_returns", []() -> QWidget * { return new RetoursManagementPage; }},
                      StockScreen{"stock_dispatch", []() -> QWidget * { return new StockDispatchPage; }},
                      StockScreen{"stock_statistics", []() -> QWidget * { return new StockGlobalStatsPage; }},
                      StockScreen{"stock_history", []() -> QWidget * { return new StockHistoryPage; }},
                      StockScreen{"stock_out", []() -> QWidget * { return new StockOutPage; }}),
    [](const ::testing::TestParamInfo<StockScreen> &info) { return std::string(info.param.name); });

// The parts that only show after a tap: a return opened with its details, the
// dispatch form with a product chosen, the stock-out dialog.
TEST_F(StockLook, openedDetailsAndDialogsReadInBothModes)
{
    applyThemeForTest(ThemeMode::Light);
    auto *returns = push(new RetoursManagementPage);
    settle();
    click(find("retourHeader"));
    WAIT_FOR(find("retourDetails"), 3000);
    checkBothModes(QStringLiteral("stock_return_details"));
    navigator->pop();
    settle();
    Q_UNUSED(returns);

    // checkBothModes left the dark theme on, and this part too has to open in the light one.
    applyThemeForTest(ThemeMode::Light);
    push(new StockDispatchPage);
    auto *combo = find<QComboBox>("productCombo");
    ASSERT_TRUE(combo);
    combo->setCurrentIndex(0);
    WAIT_FOR(find("stockInfoBox"), 3000);
    checkBothModes(QStringLiteral("stock_dispatch_product"));
    navigator->pop();
    settle();

    applyThemeForTest(ThemeMode::Light);
    push(new StockOutPage);
    settle();
    const auto cards = findAll<QWidget>("stockOutCard");
    // Calling first() on an empty list is undefined, so the test stops here when there is no card.
    ASSERT_FALSE(cards.isEmpty());
    click(cards.first());
    WAIT_FOR(find("sortieDialog"), 3000);
    checkBothModes(QStringLiteral("stock_out_dialog"));
}

// The statistics pie draws its labels and the rings between its slices in
// the colours of the mode in force, and follows a change of mode.
TEST_F(StockLook, theMovementsPieFollowsTheMode)
{
    // The statistics count the recent movements only.
    addMovement("m5", "p1", "VENTE", -2, Clock::now().addDays(-1).toString(Qt::ISODate), QStringLiteral("Contrôle"));
    // Both dates count back from Clock::now(), so they stay recent whenever the test runs.
    addMovement("m6", "p3", "ACHAT", 6, Clock::now().addDays(-2).toString(Qt::ISODate), QStringLiteral("Contrôle"));
    applyThemeForTest(ThemeMode::Light);
    push(new StockGlobalStatsPage);
    QTRY_VERIFY(find<QChartView>("movementsChart") != nullptr);
    auto *view = find<QChartView>("movementsChart");
    // value(0) gives null for an empty list and qobject_cast passes null on, so the one assertion
    // below covers both a missing series and one of another kind.
    auto *pie = qobject_cast<QPieSeries *>(view->chart()->series().value(0));
    ASSERT_TRUE(pie);
    ASSERT_FALSE(pie->slices().isEmpty());
    // Light comes round again to prove the way back as well. The series pointer is kept across the
    // switches, so the page must recolour the same QPieSeries and not replace it; the slices are
    // read afresh in each round.
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark, ThemeMode::Light}) {
        applyThemeForTest(mode);
        for (QPieSlice *slice : pie->slices()) {
            EXPECT_EQ(slice->labelColor(), AppTheme::color(ColorRole::Text, mode));
            EXPECT_EQ(slice->borderColor(), AppTheme::color(ColorRole::Surface, mode));
        }
    }
}

// A stock alert shows its colour as text on its own pale tint, which reads
// in both modes (white on the light red of "Stock faible" did not).
TEST_F(StockLook, stockAlertBadgesReadInBothModes)
{
    addProduct("low", "Sucre", "2", "800");
    addProduct("none", "Farine", "0", "800");
    addProduct("high", "Sel", "90", "300");
    for (const char *pid : {"low", "none", "high"}) {
        auto alert = std::make_shared<StockAlert>();
        alert->productId = QString::fromLatin1(pid);
        // With bounds of 5 and 50, a stock of 2 is low, 90 is high, and 0 reads as "Rupture"
        // rather than as low.
        alert->minStock = 5;
        alert->maxStock = 50;
        ASSERT_TRUE(Boxes::getStockAlerts().value().put(StoreKey(QString::fromLatin1(pid)), alert).ok());
    }
    // The call in seed() came before these products and alerts were written, so it is needed
    // again.
    StockService::instance().invalidateAll();
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        applyThemeForTest(mode);
        // The badges are built anew under each theme instead of being switched while shown. They
        // are children of root and go with it at the end of the round.
        QWidget root;
        Style::setSurface(&root, Style::Surface::Card);
        auto *layout = new QHBoxLayout(&root);
        auto *low = new StockAlertBadge("low", &root);
        auto *none = new StockAlertBadge("none", &root);
        auto *high = new StockAlertBadge("high", &root);
        layout->addWidget(low);
        layout->addWidget(none);
        layout->addWidget(high);
        root.resize(260, 60);
        root.show();
        QApplication::processEvents();
        EXPECT_EQ(low->text(), QStringLiteral("Stock faible"));
        EXPECT_EQ(none->text(), QStringLiteral("Rupture"));
        EXPECT_EQ(high->text(), QStringLiteral("Stock élevé"));
        const QStringList unreadable = unreadableTexts(&root);
        EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join('\n').toStdString();
    }
}

} // namespace
