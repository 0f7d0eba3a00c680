/*
 * Drives a real Dashboard against the process-wide TableOrdersNotifier and checks what a change in
 * the number of unseen table orders does to it. Orders enter as a list of ids written to the
 * preferences and loaded by the notifier; the dashboard answers with badges on its cards, a snack
 * bar when the number grows, and an acknowledged count that later growth is measured from. Badges
 * are expected at once, while snack bars and the acknowledged count are read after settle() has
 * let the event loop run. The notifier and the preferences outlive a dashboard, so they have to be
 * put back between tests and between cases.
 */
#include "shop/shop_fixture.h"

#include "dashboard/dashboard.h"
#include "models/table_records.h"
#include "services/restaurant/table_orders_notifier.h"
#include "support/grab.h"
#include "ui/snack_bar.h"

#include <QLabel>
#include <vector>

namespace {

class DashboardTableOrders : public ShopFixture
{
protected:
    void SetUp() override
    {
        ShopFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the seeding would go on over a store that failed to open.
        if (HasFatalFailure())
            return;
        TableOrdersNotifier::instance().clearForShopChange();
        prefs().setString(QStringLiteral("boutique"), QStringLiteral("Le Maquis"));
        // "5" is the business type under which new orders are announced; the case table switches
        // to "1" to show that another type stays silent.
        prefs().setString(QStringLiteral("typebise"), QStringLiteral("5"));
        prefs().setString(QStringLiteral("role"), QStringLiteral("4"));
        prefs().setString(QStringLiteral("uid"), QStringLiteral("u-1"));
        prefs().setString(QStringLiteral("token"), QStringLiteral("tok-shop"));
        // The tabs below all hang on this table, which is why the Tables tile counts it as
        // occupied from the start.
        auto table = std::make_shared<AllTabale>();
        table->tabid = QStringLiteral("tab-1");
        table->nbc = QStringLiteral("4");
        table->date = QStringLiteral("2025-03-01 11:00");
        table->auteur = QStringLiteral("tok-shop");
        table->numero = QStringLiteral("1");
        ASSERT_TRUE(Boxes::getTabales().value().add(table).ok());
        // Customer tabs (no staff author) with lines: the marks they carry survive a reload.
        for (int i = 1; i <= 6; ++i) {
            auto tab = std::make_shared<AllVentab>();
            tab->vtid = QStringLiteral("vt-%1").arg(i);
            tab->selecteds = QStringLiteral(R"([{"nom":"Attiéké","prix":"1500","qt":"1"}])");
            tab->tabid = QStringLiteral("tab-1");
            tab->vid = QString();
            tab->date = QStringLiteral("2025-03-01 12:00");
            tab->auteur = QString();
            ASSERT_TRUE(Boxes::getVentabs().value().add(tab).ok());
        }
    }
    void TearDown() override
    {
        // The dashboard goes first, so that clearing the notifier below has no open page left to
        // update.
        host.reset();
        // The paused case leaves this flag on, and it would silence the announcements of the next
        // test.
        TableOrdersNotifier::instance().setSettingsPageVisible(false);
        TableOrdersNotifier::instance().clearForShopChange();
        ShopFixture::TearDown();
    }
    Dashboard *open()
    {
        auto *d = push(new Dashboard([] {}));
        d->rebuildNow();
        settle();
        return d;
    }
    // The count moves to `count` in one change, as a reload of the marks gives it.
    static void setUnseen(int count)
    {
        // Ids start at vt-1 and need a seeded tab each, so count may go from 0 to 6. A count of 2
        // writes ["vt-1","vt-2"], and 0 writes [].
        QStringList ids;
        for (int i = 1; i <= count; ++i)
            ids << QStringLiteral("\"vt-%1\"").arg(i);
        Preferences::instance().setString(QStringLiteral("unseen_table_order_vtids"),
                                          QLatin1Char('[') + ids.join(QLatin1Char(',')) + QLatin1Char(']'));
        TableOrdersNotifier::instance().loadFromPrefs();
        // A failure here leaves only this helper: the calling test is marked failed but still runs
        // on.
        ASSERT_EQ(TableOrdersNotifier::instance().unseenCount(), count);
    }
    // A missing card and a missing badge both give an empty string, so a test expecting no badge
    // must first assert that the card exists.
    static QString badgeText(QWidget *card, const char *name)
    {
        auto *badge = card ? card->findChild<QLabel *>(QString::fromLatin1(name)) : nullptr;
        return badge ? badge->text() : QString();
    }
};

struct OrdersCase {
    const char *name;
    const char *businessType;
    bool paused;
    // Applied in order on one dashboard; the expected snack bar and acknowledged count describe
    // the state after the last one.
    std::vector<int> counts;
    QString snackAfterLast;
    int acknowledged;
};

TEST_F(DashboardTableOrders, newOrdersAreAnnouncedOnlyWhenTheyGrowInARestaurant)
{
    const OrdersCase cases[] = {
        {"zero to three", "5", false, {3}, QStringLiteral("3 nouvelles commandes client reçues"), 3},
        {"three to four", "5", false, {3, 4}, QStringLiteral("Nouvelle commande client reçue"), 4},
        {"four to two", "5", false, {4, 2}, QString(), 2},
        {"another business type", "1", false, {3, 4}, QString(), 4},
        {"alerts paused", "5", true, {2, 5}, QString(), 5},
    };
    for (const OrdersCase &c : cases) {
        SCOPED_TRACE(c.name);
        TableOrdersNotifier::instance().clearForShopChange();
        TableOrdersNotifier::instance().setSettingsPageVisible(c.paused);
        prefs().setString(QStringLiteral("typebise"), QString::fromLatin1(c.businessType));
        Dashboard *d = open();
        ASSERT_EQ(d->acknowledgedOrderCount(), 0);
        for (size_t i = 0; i < c.counts.size(); ++i) {
            // Bars do not time out, so the one raised by an earlier step would still be read at
            // the end. In "four to two" the bar for the first 4 orders would pass for an
            // announcement of the drop.
            if (i + 1 == c.counts.size()) {
                if (SnackBar *bar = SnackBar::current(d))
                    bar->dismiss();
                settle();
            }
            setUnseen(c.counts[i]);
            settle();
        }
        EXPECT_EQ(snack(), c.snackAfterLast);
        // The count is acknowledged even when nothing is announced: a drop to 2 gives 2, and
        // paused alerts still reach 5.
        EXPECT_EQ(d->acknowledgedOrderCount(), c.acknowledged);
        if (!c.snackAfterLast.isEmpty()) {
            SnackBar *bar = SnackBar::current(d);
            ASSERT_TRUE(bar);
            // It stays until someone acts on it.
            EXPECT_EQ(bar->durationMs(), 0);
            auto *action = bar->findChild<QPushButton *>(QStringLiteral("snackBarAction"));
            ASSERT_TRUE(action);
            EXPECT_EQ(action->text(), QStringLiteral("Voir"));
        }
        if (SnackBar *bar = SnackBar::current(d))
            bar->dismiss();
        host.reset();
        settle();
    }
}

TEST_F(DashboardTableOrders, theBadgeShowsTheCountUpToNinetyNine)
{
    struct BadgeCase {
        int count;
        QString text;
    };
    // Zero and negative counts build no badge at all; 99 is the last number shown exactly, and 100
    // already reads "99+".
    const BadgeCase cases[] = {{0, QString()}, {-2, QString()}, {1, "1"}, {5, "5"}, {99, "99"}, {100, "99+"}, {250, "99+"}};
    for (const BadgeCase &c : cases) {
        SCOPED_TRACE(c.count);
        for (bool compact : {false, true}) {
            // The badge is built without a parent, so the test owns it and must delete it.
            std::unique_ptr<QLabel> badge(Dashboard::buildTableOrderBadge(c.count, compact));
            if (c.text.isEmpty()) {
                EXPECT_FALSE(badge);
                continue;
            }
            ASSERT_TRUE(badge);
            EXPECT_EQ(badge->text(), c.text);
            EXPECT_EQ(badge->minimumWidth(), compact ? 16 : 20);
            EXPECT_EQ(badge->font().pixelSize(), compact ? 9 : 11);
        }
    }
}

TEST_F(DashboardTableOrders, theBadgesFollowTheCountWithoutARebuild)
{
    Dashboard *d = open();
    auto *main = host->findChild<QPushButton *>(QStringLiteral("summaryMainCard"));
    auto *carousel = host->findChild<QPushButton *>(QStringLiteral("secondCard2"));
    ASSERT_TRUE(main && carousel);
    EXPECT_EQ(main->property("figureLabel").toString(), QStringLiteral("Tables"));
    EXPECT_EQ(badgeText(main, "tableOrderBadge"), QString());

    // Taken before the change, to prove that the badges below are updated in place and not by a
    // rebuild.
    const int rebuilds = d->rebuildCount();
    setUnseen(5);
    // Before the event loop turns again: no rebuild has run yet.
    EXPECT_EQ(d->rebuildCount(), rebuilds);
    EXPECT_EQ(badgeText(main, "tableOrderBadge"), QStringLiteral("5"));
    EXPECT_EQ(badgeText(carousel, "tableOrderBadgeCompact"), QStringLiteral("5"));
    settle();
    ASSERT_TRUE(find<QLabel>(QStringLiteral("tableOrderBadge")));
    // Dismissed so that the saved picture shows the badges without the bar over them.
    if (SnackBar *bar = SnackBar::current(d))
        bar->dismiss();
    settle();
    grabToPng(host.get(), QStringLiteral("dashboard_restaurant_badge"));

    setUnseen(0);
    // Read without settling: a badge only hidden, or left to deleteLater, would still be found
    // here with its old text.
    EXPECT_EQ(badgeText(main, "tableOrderBadge"), QString());
    EXPECT_EQ(badgeText(carousel, "tableOrderBadgeCompact"), QString());
}

// Tables made on the tables screen while the dashboard waits under it are on
// its Tables tile when the user comes back, with no other change to redraw it.
TEST_F(DashboardTableOrders, theTablesTileCountsATableAsSoonAsItIsStored)
{
    open();
    auto *main = host->findChild<QPushButton *>(QStringLiteral("summaryMainCard"));
    ASSERT_TRUE(main);
    EXPECT_TRUE(main->property("figureValue").toString().startsWith(QStringLiteral("0 libres / 1 occupées")));
    for (const char *tabid : {"tab-2", "tab-3"}) {
        auto table = std::make_shared<AllTabale>();
        table->tabid = QString::fromLatin1(tabid);
        table->nbc = QStringLiteral("2");
        table->date = QStringLiteral("2025-03-01 11:30");
        table->auteur = QStringLiteral("tok-shop");
        ASSERT_TRUE(Boxes::getTabales().value().add(table).ok());
    }
    // The two new tables have no tabs, so free goes from 0 to 2 while occupied stays at 1. The
    // tile may catch up later, hence the wait on the same card.
    WAIT_FOR(main->property("figureValue").toString().startsWith(QStringLiteral("2 libres / 1 occupées")), 2000);
}

TEST_F(DashboardTableOrders, theOrdersPendingAtTheStartAreTakenAsAcknowledged)
{
    // Written before the dashboard exists and without calling loadFromPrefs, so these two orders
    // count as already known when it opens.
    Preferences::instance().setString(QStringLiteral("unseen_table_order_vtids"), QStringLiteral(R"(["vt-1","vt-2"])"));
    Dashboard *d = open();
    EXPECT_EQ(d->acknowledgedOrderCount(), 2);
    EXPECT_EQ(snack(), QString());
    EXPECT_EQ(badgeText(host->findChild<QPushButton *>(QStringLiteral("summaryMainCard")), "tableOrderBadge"),
              QStringLiteral("2"));
    // From 2 to 3 is one new order; had the starting two not been acknowledged, the text would
    // announce three.
    setUnseen(3);
    settle();
    EXPECT_EQ(snack(), QStringLiteral("Nouvelle commande client reçue"));
}

TEST_F(DashboardTableOrders, seeingTheOrdersOpensTheTabOfTheFirstUnseenOne)
{
    Dashboard *d = open();
    setUnseen(2);
    settle();
    SnackBar *bar = SnackBar::current(d);
    ASSERT_TRUE(bar);
    auto *action = bar->findChild<QPushButton *>(QStringLiteral("snackBarAction"));
    ASSERT_TRUE(action);
    click(action);
    // vt-1 comes first in the stored list, so its tab is the page expected.
    WAIT_FOR(navigator->currentPage()->objectName() == QStringLiteral("ventab_vt-1"), 3000);
    // Looking at it counts as seen; going down is never announced.
    EXPECT_EQ(TableOrdersNotifier::instance().unseenCount(), 1);
    EXPECT_EQ(snack(), QString());
    navigator->pop();
    WAIT_FOR(navigator->currentPage() == d, 3000);
    settle();
    // The acknowledged count has come down with the unseen one, so a further order would be
    // measured from 1 and not from 2.
    EXPECT_EQ(d->acknowledgedOrderCount(), 1);
    EXPECT_EQ(badgeText(host->findChild<QPushButton *>(QStringLiteral("summaryMainCard")), "tableOrderBadge"),
              QStringLiteral("1"));
}

} // namespace
