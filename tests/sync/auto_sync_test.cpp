/*
 * Drives AutoSync against a fixture service whose answers each test scripts, then judges the
 * outcome by the requests that service received and the syncFinished signals counted. The first
 * test follows one sale from a refused write, through the local updates queue, to a single
 * accepted push. The other two call the activation and connectivity handlers directly and check
 * which calls lead to a pull, seen as an "indates" request. The intervals are static state shared
 * by the tests, so they are set before an AutoSync is built and put back in TearDown.
 */
#include "core/dates/clock.h"
#include "services/sale/sale_writer.h"
#include "services/stock/stock_service.h"
#include "services/sync/auto_sync.h"
#include "services/sync/incremental_sync.h"
#include "services/updates_sync_service.h"
#include "sync_fixture.h"

#include <QSignalSpy>

namespace {

class AutoSyncTest : public SyncFixture
{
protected:
    void SetUp() override
    {
        SyncFixture::SetUp();
        StockService::instance().invalidateAll();
        SaleWriter::setDelaysForTesting(10, 10);
    }
    void TearDown() override
    {
        // The intervals outlive the test's own AutoSync object, so without this reset the next
        // test would inherit them.
        AutoSync::setIntervalsForTesting(AutoSync::defaultIntervals());
        // A run started by the test can still be in flight here; both services must be idle before
        // the stock is invalidated and the base fixture is torn down.
        QTRY_VERIFY_WITH_TIMEOUT(!IncrementalSync::instance().isRunning(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!UpdatesSyncService::instance().isRunning(), 10000);
        StockService::instance().invalidateAll();
        SyncFixture::TearDown();
    }

    // A one-line sale written while the service refuses it: queued in "updates".
    static QString queuedSale()
    {
        auto p = std::make_shared<AllProduct>();
        p->pid = QStringLiteral("p-savon");
        p->nom = QStringLiteral("Savon");
        p->prix = QStringLiteral("1500");
        p->quant = QStringLiteral("10");
        p->tpd = QStringLiteral("Produit");
        for (auto *field : {&p->upcean, &p->image, &p->shopid, &p->typec, &p->auteur})
            *field = QString();
        // The cart line below refers to the product by the key the box hands back, so the product
        // has to be stored first.
        const quint32 key = Boxes::getProducts().value().add(p).value();
        SaleInput in;
        // This id is also the return value, as text; pushesOf finds the sale by comparing it with
        // "vid".
        in.venteId = Clock::millis();
        in.venteDate = Clock::now();
        in.type = QStringLiteral("1");
        in.mode = QStringLiteral("Cash");
        in.online = true;
        in.lines = CartLine::readAll(Json::array(
            {{{"key", key}, {"pid", "p-savon"}, {"nom", "Savon"}, {"prix", "1500"}, {"image", ""}, {"qt", "2.0"}}}));
        SaleWriter writer;
        std::optional<SaleResult> result;
        writer.start(in, [&](const SaleResult &r) { result = r; });
        // The wait macro leaves its function with a bare return on failure, which a function
        // returning QString cannot contain, hence the lambda. Execution goes on after a timeout,
        // so the next line tests result before reading it.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000); }();
        EXPECT_TRUE(result && result->queued && !result->sent);
        return QString::number(in.venteId);
    }

    // The pushes among `requests` (from `from` on) that carry the sale `vid`.
    static int pushesOf(const QString &vid, const Json &requests, size_t from = 0)
    {
        int count = 0;
        // An index equal to the size gives zero, so a count taken earlier can serve as the
        // starting point for later requests.
        for (size_t i = from; i < requests.size(); ++i) {
            const Json &data = requests[i]["fields"]["data"];
            for (const Json &change : data.is_array() ? data : Json::array()) {
                // Only the first row of a change is compared, and the emptiness check must come
                // before data[0] is read.
                if (change.value("table", "") == "vente" && change["data"].is_array() && !change["data"].empty()
                    && change["data"][0].value("vid", "") == vid.toStdString())
                    ++count;
            }
        }
        return count;
    }

    // Looks for any queued sale, not a given one, which is enough while the test queues a single
    // sale.
    static bool saleQueued()
    {
        for (const auto &u : Boxes::getUpdates().value().values())
            if (u->table == QStringLiteral("vente"))
                return true;
        return false;
    }
};

} // namespace

TEST_F(AutoSyncTest, aSaleQueuedWhileTheServiceFailsIsReceivedOnceItAnswersAgainExactlyOnce)
{
    const Json failing = {{"status", 500}};
    // The refusals must be in place before the sale is written, otherwise it would be sent and not
    // queued.
    ASSERT_TRUE(service->seed({{"createVente", failing}, {"updates", failing}, {"indates", failing}}));
    const QString vid = queuedSale();
    ASSERT_TRUE(saleQueued());

    // Cycles far apart compared with a seed of the service, so that no cycle
    // starts while the test is changing its answers, even on a loaded machine.
    AutoSync::setIntervalsForTesting({1000, 50});
    AutoSync autoSync;
    int finished = 0;
    int failed = 0;
    std::optional<size_t> pushesBeforeRecovery;
    // The service comes back between two cycles, when none is in flight.
    QObject::connect(&autoSync, &AutoSync::syncFinished, &autoSync, [&](const QString &error) {
        ++finished;
        if (!error.isEmpty())
            ++failed;
        if (finished == 2) {
            // A failed assertion leaves only this lambda; pushesBeforeRecovery then stays empty
            // and the wait below times out.
            ASSERT_TRUE(service->seed({{"createVente", Json::object()}, {"updates", Json::object()}, {"indates", Json::object()}}));
            // The number of requests so far is the index of the first one made after the recovery.
            pushesBeforeRecovery = requestsFor("updates").size();
        }
    });
    autoSync.start();

    QTRY_VERIFY_WITH_TIMEOUT(pushesBeforeRecovery.has_value(), 30000);
    EXPECT_EQ(failed, 2) << "failures are only waited out";
    EXPECT_EQ(pushesOf(vid, requestsFor("updates")), 2) << "tried at each cycle while refused";
    QTRY_VERIFY_WITH_TIMEOUT(!saleQueued(), 30000);
    const int settled = finished;
    // Three more cycles give a duplicate push the chance to show: if the queue empties with
    // finished at 3, this waits for 6.
    QTRY_VERIFY_WITH_TIMEOUT(finished >= settled + 3, 30000);
    EXPECT_EQ(pushesOf(vid, requestsFor("updates"), *pushesBeforeRecovery), 1);
}

TEST_F(AutoSyncTest, oneCycleAtATimeAndOnlyWhenTheApplicationComesBack)
{
    // With an hour between ticks, the timer adds no cycle of its own and the pulls counted come
    // from the steps alone.
    AutoSync::setIntervalsForTesting({3600000, 50});
    AutoSync autoSync;
    QSignalSpy finished(&autoSync, &AutoSync::syncFinished);
    // The slow answer keeps the first cycle running while the second step makes its other calls.
    ASSERT_TRUE(service->seed({{"indates", {{"delayMs", 300}}}}));

    struct Step {
        const char *name;
        std::function<void()> act;
        // The total since the start of the test, not the step's own share: 0, 1, 1, 2, 2.
        size_t pulls; // pulls received once the cycles have ended
    };
    const Step steps[] = {
        {"the first activation is no return", [&] { autoSync.onApplicationStateChanged(Qt::ApplicationActive); }, 0},
        {"a tick, and a return while it runs", [&] {
             // Four calls but one pull: the return and the second tick both find the first cycle
             // still running.
             autoSync.performAutoSync();
             autoSync.onApplicationStateChanged(Qt::ApplicationInactive);
             autoSync.onApplicationStateChanged(Qt::ApplicationActive);
             autoSync.performAutoSync();
         }, 1},
        {"active again without having left", [&] { autoSync.onApplicationStateChanged(Qt::ApplicationActive); }, 1},
        {"back after being hidden", [&] {
             autoSync.onApplicationStateChanged(Qt::ApplicationHidden);
             autoSync.onApplicationStateChanged(Qt::ApplicationActive);
         }, 2},
        {"offline", [&] {
             offline();
             autoSync.performAutoSync();
         }, 2},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        // Passes at once if nothing is running, so a step that starts a cycle must have done so by
        // the time act returns.
        QTRY_VERIFY_WITH_TIMEOUT(!autoSync.isCycleRunning(), 5000);
        EXPECT_EQ(requestsFor("indates").size(), s.pulls);
    }
    // One signal for each of the two pulls; the offline tick adds neither.
    EXPECT_EQ(finished.count(), 2);
}

TEST_F(AutoSyncTest, aReturnOfTheServiceSynchronisesAfterTheDelay)
{
    // A delay long beside the short pauses below, which a loaded machine may stretch.
    AutoSync::setIntervalsForTesting({3600000, 1000});
    AutoSync autoSync;
    QSignalSpy finished(&autoSync, &AutoSync::syncFinished);

    autoSync.onConnectivityChanged(true);
    // Past the delay of a second: the first report is how things stand at start.
    EXPECT_STAYS(finished.count() == 0, 1300);

    // Flapping: one run, counted from the last return; a loss meanwhile does not cancel it.
    autoSync.onConnectivityChanged(false);
    autoSync.onConnectivityChanged(true);
    // Lets pending events be handled between the two returns, so that the second meets a delay
    // already under way.
    QCoreApplication::processEvents();
    autoSync.onConnectivityChanged(false);
    autoSync.onConnectivityChanged(true);
    autoSync.onConnectivityChanged(false);
    // Well inside the delay of a second: nothing yet.
    EXPECT_STAYS(requestsFor("indates").empty(), 100) << "not before the delay";
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
    // No second run behind it.
    EXPECT_STAYS(finished.count() == 1, 300);
    EXPECT_EQ(requestsFor("indates").size(), 1u);
}
