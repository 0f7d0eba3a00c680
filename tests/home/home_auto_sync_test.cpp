/*
 * Runs the home's automatic synchronisation against the test service. A shown home owns an
 * AutoSync that starts runs at intervals; the runs go through the shared IncrementalSync, which
 * empties the updates queue and applies what it pulls to the boxes. The tests shorten the
 * intervals to see this in a fraction of a second, and set them before showing the home. As
 * IncrementalSync outlives every window, a test must let a run finish before it ends.
 */
#include "home_fixture.h"

#include "dashboard/dashboard.h"
#include "services/sync/auto_sync.h"
#include "services/sync/incremental_sync.h"
#include "support/grab.h"

#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>

namespace {

// The order of the teardown matters: the default intervals come back, the window goes so that
// nothing starts a new run, the current run ends, and only then does the base take down what that
// run was using.
class HomeAutoSyncTest : public HomeFixture
{
protected:
    void TearDown() override
    {
        AutoSync::setIntervalsForTesting(AutoSync::defaultIntervals());
        window.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!IncrementalSync::instance().isRunning(), 10000);
        HomeFixture::TearDown();
    }
};

} // namespace

// Queues one change before the home exists and never asks for a sync, so only the home's own runs
// can send it.
TEST_F(HomeAutoSyncTest, theSignedInHomeSendsWhatWaitsInTheQueueOnItsOwn)
{
    auto update = std::make_shared<AllUpdate>();
    update->upid = QStringLiteral("up-1");
    update->table = QStringLiteral("produit");
    update->keyp = QStringLiteral("p-1");
    update->setDataJson(Json::array({{{"pid", "p-1"}, {"nom", "Café"}}}));
    update->auteur = QStringLiteral("tok-seller");
    update->action = QStringLiteral("create");
    ASSERT_TRUE(Boxes::getUpdates().value().add(update).ok());

    AutoSync::setIntervalsForTesting({150, 50});
    Home *home = showHome();
    ASSERT_TRUE(home->autoSync());
    QTRY_VERIFY_WITH_TIMEOUT(Boxes::getUpdates().value().isEmpty(), 10000);
    const Json pushes = requestsFor("updates");
    // One push although runs keep coming: a change that was sent is not sent again.
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0]["fields"]["data"][0]["upid"], "up-1");

    // Gone with the home: no more runs.
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTRY_VERIFY_WITH_TIMEOUT(!IncrementalSync::instance().isRunning(), 10000);
    const size_t pulls = requestsFor("indates").size();
    // Runs came every 150 ms: none starts over two and a half of them.
    EXPECT_STAYS(!IncrementalSync::instance().isRunning(), 400);
    // Catches a short run that began and ended between two looks at isRunning().
    EXPECT_EQ(requestsFor("indates").size(), pulls);
}

// One periodic run for the session: the dashboard shown in the home
// refreshes after the home's runs and starts none of its own.
TEST_F(HomeAutoSyncTest, theDashboardInTheHomeFollowsTheHomesRuns)
{
    prefs().setString("role", "4");
    addProduct("a1", "Produit"); // no catalogue gate in front of the dashboard
    AutoSync::setIntervalsForTesting({150, 50});
    Home *home = showHome();
    auto *dashboard = qobject_cast<Dashboard *>(home->destination(HomeScreen::Dashboard));
    ASSERT_NE(dashboard, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(dashboard->isVisible(), 5000);
    // The search covers all descendants, the dashboard included, so a count of one means the
    // dashboard has none of its own. It is repeated after a run.
    EXPECT_EQ(home->findChildren<AutoSync *>().size(), 1);
    QSignalSpy runs(home->autoSync(), &AutoSync::syncFinished);
    const int rebuilds = dashboard->rebuildCount();
    ASSERT_TRUE(runs.wait(10000));
    QTRY_VERIFY_WITH_TIMEOUT(dashboard->rebuildCount() > rebuilds, 5000);
    EXPECT_EQ(home->findChildren<AutoSync *>().size(), 1);
}

// A large pull tells the home how far it is while it applies, then the
// notice goes.
TEST_F(HomeAutoSyncTest, theHomeShowsHowFarALargePullHasApplied)
{
    constexpr int count = 3000;
    Json elements = Json::array();
    for (int i = 1; i <= count; ++i) {
        const Json changes = Json::array({Json{{"table", "product"}, {"action", "create"},
                                               {"data", Json::array({{{"pid", "p" + std::to_string(i)}}})}}});
        // The changes travel as JSON text inside the element, hence the dump(). Each pid is
        // different, so 3000 elements must end as 3000 products.
        elements.push_back({{"id", i}, {"upid", "up-" + std::to_string(i)}, {"shopid", "12"}, {"data", changes.dump()}});
    }
    ASSERT_TRUE(service->seed({{"syncElements", elements}}));
    Home *home = showHome();
    (void)home;
    auto *notice = window->findChild<QLabel *>(QStringLiteral("syncProgressNotice"));
    ASSERT_TRUE(notice);
    EXPECT_FALSE(notice->isVisible());

    // Looked at while the window has a turn in the middle of the apply.
    QString seen;
    QString picture;
    // Declared after the strings its callbacks write to, so it is destroyed first and cuts the
    // connection and pending timers.
    QObject guard;
    QObject::connect(Boxes::getProducts().value().box(), &Box::changed, &guard, [&] {
        if (!seen.isEmpty() || Boxes::getProducts().value().length() >= count)
            return;
        // Runs only if the apply gives the event loop a turn. Several may be waiting, so seen is
        // tested again.
        QTimer::singleShot(0, &guard, [&] {
            if (!seen.isEmpty() || !notice->isVisible())
                return;
            seen = notice->text();
            picture = grabToPng(window.get(), QStringLiteral("home_pull_progress"));
        });
    });
    std::optional<QString> result;
    IncrementalSync::instance().performSync(7, nullptr, [&](const QString &error) { result = error; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 30000);
    EXPECT_EQ(*result, QString());
    // Digits are grouped with a narrow no-break space, so 3000 reads as 3, that space, then 000.
    const QRegularExpression shape(QStringLiteral("^Synchronisation : ([0-9\\x{202f}\\x{a0} ]+) / 3\\x{202f}000 éléments appliqués$"));
    const QRegularExpressionMatch match = shape.match(seen);
    ASSERT_TRUE(match.hasMatch()) << seen.toStdString();
    // Strips the grouping first, as toInt() would give 0 for a grouped 1500.
    const int applied = match.captured(1).remove(QChar(0x202f)).remove(QChar(0xa0)).remove(u' ').toInt();
    EXPECT_GT(applied, 0);
    EXPECT_LT(applied, count);
    EXPECT_FALSE(picture.isEmpty());
    EXPECT_FALSE(notice->isVisible());
    EXPECT_EQ(Boxes::getProducts().value().length(), count);
}
