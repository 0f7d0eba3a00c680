#include "home_fixture.h"

#include "services/sync/auto_sync.h"
#include "services/sync/incremental_sync.h"

namespace {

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
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0]["fields"]["data"][0]["upid"], "up-1");

    // Gone with the home: no more runs.
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTRY_VERIFY_WITH_TIMEOUT(!IncrementalSync::instance().isRunning(), 10000);
    const size_t pulls = requestsFor("indates").size();
    QTest::qWait(400);
    EXPECT_EQ(requestsFor("indates").size(), pulls);
}
