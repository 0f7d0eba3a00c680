#include "home.h"
#include "registration/make_updates.h"
#include "services/sync/full_sync_run.h"
#include "services/sync/sync_gate.h"
#include "services/updates_sync_service.h"
#include "sync_fixture.h"
#include "ui/navigator.h"

#include <QLabel>
#include <QPushButton>

namespace {

class MakeUpdatesTest : public SyncFixture
{
protected:
    void SetUp() override
    {
        SyncFixture::SetUp();
        navigator = new Navigator();
        navigator->resize(1200, 800);
        // isVisible() is true only when the ancestors are shown too, so the error and button
        // checks need this window on screen.
        navigator->show();
    }
    void TearDown() override
    {
        delete navigator;
        // Deleting the navigator comes first; the gate must then fall idle before the base
        // teardown resets the preferences a run may still be using.
        QTRY_VERIFY_WITH_TIMEOUT(!SyncGate::instance().isBusy(), 10000);
        SyncFixture::TearDown();
    }

    // Callers hold the result in a QPointer, as navigation can destroy the screen while a test
    // still refers to it.
    MakeUpdates *open()
    {
        auto *screen = new MakeUpdates();
        navigator->replaceAll(screen);
        return screen;
    }

    Navigator *navigator = nullptr;
};

} // namespace

TEST(MakeUpdatesPercent, isCutNotRounded)
{
    EXPECT_EQ(MakeUpdates::percentText(0.996), QStringLiteral("99%"));
    EXPECT_EQ(MakeUpdates::percentText(1.0), QStringLiteral("100%"));
    EXPECT_EQ(MakeUpdates::percentText(0.0), QStringLiteral("0%"));
    // In binary floating point 0.29 * 100 is 28.999999999999996, so a bare truncation would give
    // 28%; cutting must still yield 29%.
    EXPECT_EQ(MakeUpdates::percentText(0.29), QStringLiteral("29%"));
}

TEST_F(MakeUpdatesTest, endsOnTheHomeShell)
{
    ASSERT_TRUE(service->seed({{"syncElements", Json::array({element(1, change("product", "create",
                                                                                Json::array({{{"pid", "p1"}}})))})}}));
    QPointer<MakeUpdates> screen = open();
    EXPECT_EQ(screen->findChild<QLabel *>(QStringLiteral("syncStatus"))->text(), QStringLiteral("Initialisation..."));
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<Home *>(navigator->currentPage()), 15000);
    // A depth of one shows that the home page replaced the sync screen instead of being stacked on
    // it.
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_EQ(Boxes::getProducts().value().length(), 1);
}

TEST_F(MakeUpdatesTest, showsTheErrorAndRetourLeadsHome)
{
    ASSERT_TRUE(service->seed({{"indates", {{"status", 500}}}}));
    QPointer<MakeUpdates> screen = open();
    auto *error = screen->findChild<QWidget *>(QStringLiteral("syncError"));
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(error->isVisible(), 15000);
    EXPECT_EQ(screen->findChild<QLabel *>(QStringLiteral("syncErrorText"))->text(), QStringLiteral("Erreur serveur (500)"));
    EXPECT_EQ(screen->findChild<QLabel *>(QStringLiteral("syncStatus"))->text(),
              QStringLiteral("Erreur serveur - Veuillez réessayer"));
    auto *retour = screen->findChild<QPushButton *>(QStringLiteral("retourButton"));
    ASSERT_TRUE(retour && retour->isVisible());
    QTest::mouseClick(retour, Qt::LeftButton);
    // The click must not navigate at once: the page is compared before the event loop runs again.
    EXPECT_EQ(navigator->currentPage(), screen.data()); // 200 ms later
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<Home *>(navigator->currentPage()), 5000);
}

TEST_F(MakeUpdatesTest, leavingTheScreenCancelsTheRunWithoutNavigation)
{
    // The stalled answer keeps the run pending, so it is still alive when the screen is left.
    ASSERT_TRUE(service->seed({{"indates", {{"stall", true}}}}));
    QPointer<MakeUpdates> screen = open();
    QTRY_COMPARE_WITH_TIMEOUT(requestsFor("indates").size(), 1u, 10000);
    QPointer<FullSyncRun> run = screen->run();
    ASSERT_TRUE(run);
    // A plain QWidget is not a Home, so a late navigation by the ended run would show up below.
    navigator->replaceAll(new QWidget());
    QTRY_VERIFY_WITH_TIMEOUT(!run, 10000); // the closed client ended it
    // The claim is a time: the ended run goes to no page.
    EXPECT_TRUE(TestWait::holdsFor([this] { return !qobject_cast<Home *>(navigator->currentPage()); }, 100));
}

TEST_F(MakeUpdatesTest, theColumnStaysNarrowOnAWideWindow)
{
    // Stalling also keeps a finished run from swapping the screen for Home while the column is
    // measured.
    ASSERT_TRUE(service->seed({{"indates", {{"stall", true}}}}));
    navigator->resize(3000, 900);
    QPointer<MakeUpdates> screen = open();
    auto *column = screen->findChild<QWidget *>(QStringLiteral("syncColumn"));
    ASSERT_TRUE(column);
    QTRY_VERIFY_WITH_TIMEOUT(column->width() > 0, 5000);
    EXPECT_LE(column->width(), 600);
    EXPECT_EQ(screen->findChild<QLabel *>(QStringLiteral("syncTitle"))->text(), QStringLiteral("Synchronisation"));
}
