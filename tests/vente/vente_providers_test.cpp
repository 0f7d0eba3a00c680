/*
 * Checks how VenteProvider delays, merges and cancels its writes of the open tabs, and how the tab
 * index and cart holders signal changes. The provider tests look at the preferences themselves,
 * since a write that should not happen can be seen only by waiting past the save delay. Signals
 * from Preferences serve both to count writes and to step in while one is running. The holder
 * tests count signals, including those sent when nothing changed.
 */
#include "platform/preferences.h"
#include "support/test_env.h"
#include "vente/vente_providers.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// These must equal the keys the provider uses, because the tests read and fill the preferences
// without going through it.
const QString tabsKey = QStringLiteral("vente_tabs");
const QString indexKey = QStringLiteral("vente_current_tab_index");
const QString shopKey = QStringLiteral("vente_tabs_shopid");

// Counts change signals for one key while the callback runs. The connection has no context object
// and its lambda refers to a local, so it must be cut before returning.
int writesOf(const QString &key, std::function<void()> during)
{
    int writes = 0;
    auto c = QObject::connect(&Preferences::instance(), &Preferences::changed, [&](const QString &k) {
        if (k == key)
            ++writes;
    });
    during();
    QObject::disconnect(c);
    return writes;
}
} // namespace

TEST(VenteProvider, ABurstOfSavesWritesOnceWithTheLastValues)
{
    VenteProvider provider;
    // The three calls run without returning to the event loop, so no timer can fire between them.
    // The key is therefore still absent until qWaitFor starts handling events.
    const int writes = writesOf(tabsKey, [&] {
        provider.scheduleSave(0, QStringLiteral("[1]"));
        provider.scheduleSave(1, QStringLiteral("[2]"));
        provider.scheduleSave(2, QStringLiteral("[3]"));
        EXPECT_FALSE(Preferences::instance().contains(tabsKey));
        EXPECT_TRUE(QTest::qWaitFor([] { return Preferences::instance().contains(tabsKey); }, 3000));
        EXPECT_FALSE(provider.isSavePending()); // nothing left to write
    });
    // Three requests, one write: tabs "[3]" and index 2, both from the last call.
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(Preferences::instance().getString(tabsKey), QStringLiteral("[3]"));
    EXPECT_EQ(Preferences::instance().getInt(indexKey), 2);
}

// The inner block destroys the first provider before the second part begins. There, a request made
// after dispose is ignored as well as the one pending before it.
TEST(VenteProvider, DisposeAndClearCancelThePendingWrite)
{
    {
        VenteProvider provider;
        provider.scheduleSave(0, QStringLiteral("[1]"));
        provider.dispose();
        provider.scheduleSave(0, QStringLiteral("[2]"));
        EXPECT_FALSE(provider.isSavePending());
        // What a write would take, and no write.
        EXPECT_STAYS(!Preferences::instance().contains(tabsKey), VenteProvider::saveDelayMs + 150);
    }
    // Stored values are needed here to show that clearing removes what is already on disk, besides
    // cancelling "[9]".
    Preferences &prefs = Preferences::instance();
    ASSERT_TRUE(prefs.setString(tabsKey, QStringLiteral("[0]")));
    ASSERT_TRUE(prefs.setInt(indexKey, 1));
    ASSERT_TRUE(prefs.setString(shopKey, QStringLiteral("shop-1")));
    VenteProvider provider;
    provider.scheduleSave(0, QStringLiteral("[9]"));
    provider.clearSavedTabs();
    EXPECT_FALSE(provider.isSavePending());
    // Watches for 150 ms longer than the delay, long enough for a write that had not been
    // cancelled to show up.
    EXPECT_STAYS(!prefs.contains(tabsKey), VenteProvider::saveDelayMs + 150);
    EXPECT_FALSE(prefs.contains(indexKey));
    EXPECT_FALSE(prefs.contains(shopKey));
}

// A sold cart must never come back: the immediate save after the sale
// supersedes the older debounced write that was still pending.
TEST(VenteProvider, AnImmediateSaveCancelsTheOlderPendingWrite)
{
    VenteProvider provider;
    provider.scheduleSave(0, QStringLiteral("[{\"selected\":[{\"key\":1}]}]"));
    EXPECT_TRUE(provider.isSavePending());
    ASSERT_TRUE(provider.saveNow(0, QStringLiteral("[]")));
    EXPECT_FALSE(provider.isSavePending());
    // The older write would have landed within its delay: it never does.
    EXPECT_STAYS(Preferences::instance().getString(tabsKey) == QStringLiteral("[]"), VenteProvider::saveDelayMs + 150);

    // Removing the tabs must cancel a pending write just as saving does, or the delayed cart would
    // recreate the key.
    provider.scheduleSave(0, QStringLiteral("[{\"selected\":[{\"key\":1}]}]"));
    ASSERT_TRUE(provider.removeTabsNow());
    EXPECT_FALSE(provider.isSavePending());
    EXPECT_STAYS(!Preferences::instance().contains(tabsKey), VenteProvider::saveDelayMs + 150);
}

// A write that falls due while another one is running lands right after it
// instead of waiting for some later request.
TEST(VenteProvider, AWriteDueDuringAnotherRunsRightAfterIt)
{
    // The slot runs inside the first write and spins the event loop there, so the second timer
    // fires before that write has returned. The nested flag lets the second write's own signal
    // pass without scheduling a third.
    VenteProvider provider;
    bool nested = false;
    auto c = QObject::connect(&Preferences::instance(), &Preferences::changed, [&](const QString &key) {
        if (key != tabsKey || nested)
            return;
        nested = true;
        provider.scheduleSave(1, QStringLiteral("[\"second\"]"));
        // The timer fires while the first write runs.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !provider.isSavePending(); }, VenteProvider::saveDelayMs + 3000));
    });
    provider.scheduleSave(0, QStringLiteral("[\"first\"]"));
    EXPECT_TRUE(QTest::qWaitFor([] { return Preferences::instance().getString(tabsKey) == QStringLiteral("[\"second\"]"); }, 4000));
    QObject::disconnect(c);
    EXPECT_TRUE(nested);
    // Both values come from the second request, so its index was kept along with its tabs.
    EXPECT_EQ(Preferences::instance().getString(tabsKey), QStringLiteral("[\"second\"]"));
    EXPECT_EQ(Preferences::instance().getInt(indexKey), 1);
}

TEST(VenteProvider, ShopIdAndRawReads)
{
    VenteProvider provider;
    // With nothing stored, the index falls back to 0 while the tabs stay absent rather than
    // becoming an empty string.
    EXPECT_EQ(provider.loadRaw().currentIndex, 0);
    EXPECT_FALSE(provider.loadRaw().tabsJson.has_value());
    provider.persistShopId(QStringLiteral("shop-1"));
    // An empty shop id is ignored and leaves "shop-1" in place.
    provider.persistShopId(QString());
    EXPECT_EQ(provider.loadPersistedShopId(), QStringLiteral("shop-1"));
}

TEST(VenteHolders, UiAndCartNotifyAsTheCleanUpExpects)
{
    VenteUiProvider ui;
    QSignalSpy uiSpy(&ui, &VenteUiProvider::changed);
    // Index 0 is already current, so no signal is sent.
    ui.setCurrentTabIndex(0);
    EXPECT_EQ(uiSpy.count(), 0);
    ui.setCurrentTabIndex(2);
    EXPECT_EQ(uiSpy.count(), 1);
    // Each reset signals, even the second, which changes nothing: 1 + 2 = 3.
    ui.resetForShopChange();
    ui.resetForShopChange();
    EXPECT_EQ(uiSpy.count(), 3);
    EXPECT_EQ(ui.currentTabIndex(), 0);

    VenteCartProvider cart;
    QSignalSpy cartSpy(&cart, &VenteCartProvider::changed);
    // The array holds a plain text besides two lines. readAll skips the text, which leaves two.
    Json tab = Json::parse(R"(["text", {"key": 1, "qt": "1.0"}, {"key": 2, "qt": "2.0"}])");
    cart.setSelectedFromTab(CartLine::readAll(tab));
    ASSERT_EQ(cart.selected().size(), 2u);
    // tab[1] is the source of the cart's first line. The cart still reads "1.0" afterwards, so it
    // holds its own copy.
    tab[1]["qt"] = "9.0";
    EXPECT_EQ(cart.selected()[0].qt(), QStringLiteral("1.0"));
    cart.clear();
    EXPECT_TRUE(cart.isEmpty());
    // One signal for filling the cart and one for clearing it.
    EXPECT_EQ(cartSpy.count(), 2);
}
