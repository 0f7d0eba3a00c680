/*
 * Checks stock alerts end to end: products, sale lines and entries are written as records, bounds
 * are set, and the alert is judged on the stock derived from those records. A table of cases
 * covers the limits, then single tests cover disabled settings, id trimming, the queue of changes
 * and a closed box. The last group owns a StockAlertService and exercises its timer, its guard
 * against nested checks and its notification keys.
 */
#include "services/stock/stock_alert_service.h"
#include "stock_fixture.h"
#include "support/test_store.h"

#include <QTimer>

namespace {

struct ThresholdCase {
    const char *quant;
    qint64 min;
    qint64 max;
    std::optional<AlertType> type;
    const char *message;
};

// Both bounds are inclusive: 5 and 20 raise nothing for 5..20, while 3 and 21 do. A maximum of 0
// is a real limit, not an absent one, so 6 units are too many.
const ThresholdCase thresholdCases[] = {
    {"3", 5, 20, AlertType::LOW_STOCK, "Stock faible: 3 (minimum: 5)"},
    {"5", 5, 20, std::nullopt, ""},
    {"20", 5, 20, std::nullopt, ""},
    {"21", 5, 20, AlertType::HIGH_STOCK, "Stock élevé: 21 (maximum: 20)"},
    {"6", 5, 0, AlertType::HIGH_STOCK, "Stock élevé: 6 (maximum: 0)"},
    {"2.5", 3, 10, AlertType::LOW_STOCK, "Stock faible: 2.5 (minimum: 3)"},
};

class StockAlertThresholds : public StockFixture, public ::testing::WithParamInterface<ThresholdCase>
{
};

TEST_P(StockAlertThresholds, evaluatesAgainstTheDerivedStock)
{
    const ThresholdCase &c = GetParam();
    addProduct("P1", c.quant);
    addAlert("P1", c.min, c.max);
    const auto status = stock().checkStockAlerts("P1");
    // Stops the test when only one side holds a value, so that c.type can be dereferenced below.
    ASSERT_EQ(status.has_value(), c.type.has_value());
    if (status) {
        EXPECT_EQ(status->type, *c.type);
        EXPECT_EQ(status->message, QString::fromUtf8(c.message));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StockAlertThresholds, ::testing::ValuesIn(thresholdCases));

TEST_F(StockFixture, alertsAppearAndClearAsStockCrossesTheBounds)
{
    addProduct("P1", "10");
    addProduct("P2", "1");
    addAlert("P1", 5, 20);
    addAlert("P2", 0, 50, false); // disabled
    EXPECT_TRUE(stock().getAllActiveAlerts().isEmpty());

    addItem("P1", "7");                 // 3
    auto low = stock().getAllActiveAlerts();
    ASSERT_EQ(low.size(), 1);
    EXPECT_EQ(low.first().type, AlertType::LOW_STOCK);

    addEntry("P1", "4");                // 7
    EXPECT_TRUE(stock().getAllActiveAlerts().isEmpty());

    addEntry("P1", "15");               // 22
    auto high = stock().getAllActiveAlerts();
    ASSERT_EQ(high.size(), 1);
    EXPECT_EQ(high.first().type, AlertType::HIGH_STOCK);

    addItem("P1", "2");                 // 20
    EXPECT_TRUE(stock().getAllActiveAlerts().isEmpty());
}

TEST_F(StockFixture, aDisabledSettingIsReadButNotEvaluated)
{
    addProduct("P1", "1");
    addAlert("P1", 5, 20, false);
    // One unit is under the minimum of 5, so only the disabled flag keeps the alert away.
    EXPECT_FALSE(stock().checkStockAlerts("P1").has_value());
    ASSERT_TRUE(stock().getStockAlert("P1"));
    EXPECT_EQ(stock().getStockAlert("P1")->minStock, 5);
}

TEST_F(StockFixture, evaluationComparesIdsExactlyWhileReadingTrims)
{
    // The product id has a leading space, the setting's has none. The check finds no setting for "
    // P1" although 1 is under 5, whereas getStockAlert trims " P1 " and finds it.
    addProduct(" P1", "1");
    addAlert("P1", 5, 20);
    EXPECT_FALSE(stock().checkStockAlerts(" P1").has_value());
    EXPECT_TRUE(stock().getStockAlert(" P1 "));
}

TEST_F(StockFixture, settingAnAlertUpdatesTheTrimmedRecordAndQueuesIt)
{
    stock().setStockAlert("P1", 2, 8, true, false);
    auto created = updatesOf("stock_alert");
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(created.first()->action, QStringLiteral("create"));

    // Trimming makes this reach the record of the first call, so one setting stays stored while
    // the queue holds both changes in order.
    stock().setStockAlert(" P1 ", 5, 20, true, true);
    const auto alerts = Boxes::getStockAlerts().value().values();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first()->productId, QStringLiteral("P1"));
    EXPECT_EQ(alerts.first()->minStock, 5);
    EXPECT_TRUE(alerts.first()->blockSalesWhenLow);
    const auto queued = updatesOf("stock_alert");
    ASSERT_EQ(queued.size(), 2);
    EXPECT_EQ(queued.last()->action, QStringLiteral("update"));
    EXPECT_EQ(queued.last()->keyp, QStringLiteral("P1"));
    const Json row = queued.last()->dataJson().at(0);
    EXPECT_EQ(row["minStock"], 5);
    EXPECT_EQ(row["blockSalesWhenLow"], true);
    EXPECT_TRUE(row["lastAlertDate"].is_null());
    EXPECT_EQ(row["alertCount"], 0);
    EXPECT_EQ(queued.last()->auteur, QStringLiteral("tok-secret"));
}

// A setting whose change cannot be queued is not kept: neither a new one nor
// a change to the one stored.
TEST_F(StockFixture, anAlertWhoseChangeCannotBeQueuedIsNotKept)
{
    ASSERT_TRUE(stock().setStockAlert("P1", 2, 8, true, false).ok());
    // Set after the first alert is stored, so the calls below try a change to a stored setting and
    // then a new one.
    TestStore::failWritesOf(QStringLiteral("updates"));
    EXPECT_FALSE(stock().setStockAlert("P1", 5, 20, true, true).ok());
    EXPECT_FALSE(stock().setStockAlert("P2", 1, 9, true, true).ok());
    const auto alerts = Boxes::getStockAlerts().value().values();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first()->minStock, 2);
    EXPECT_FALSE(alerts.first()->blockSalesWhenLow);
}

TEST_F(StockFixture, withoutTheAlertsBoxNothingIsConfigured)
{
    ASSERT_TRUE(RecordStore::instance().closeBox(QStringLiteral("stock_alerts")).ok());
    // With the box closed this leaves a log line but no queued change, and the reads below give
    // empty results instead of failing.
    stock().setStockAlert("P1", 2, 8, true, false);
    EXPECT_TRUE(logged("⚠️ [StockService] Box stock_alerts non ouverte - alerte non configurée pour P1"));
    EXPECT_TRUE(updatesOf("stock_alert").isEmpty());
    EXPECT_FALSE(stock().checkStockAlerts("P1").has_value());
    EXPECT_TRUE(stock().getAllActiveAlerts().isEmpty());
}

class StockAlertServiceTest : public StockFixture
{
protected:
    void TearDown() override
    {
        // The service is destroyed only after TearDown, so its timer is stopped before the base
        // class tears down.
        service.stopPeriodicCheck();
        StockFixture::TearDown();
    }
    StockAlertService service;
};

TEST_F(StockAlertServiceTest, startRunsOneCheckSoonAndKeepsOneHourlyTimer)
{
    service.startPeriodicCheck();
    EXPECT_EQ(service.checksRun(), 0); // not inside the caller
    QTRY_COMPARE(service.checksRun(), 1);
    // A second start runs one more check but must leave a single timer behind. The waiting macros
    // let the event loop run, which the delayed check needs.
    service.startPeriodicCheck();
    QTRY_COMPARE(service.checksRun(), 2);
    QTRY_COMPARE(service.findChildren<QTimer *>().size(), 1);
    const QTimer *timer = service.findChildren<QTimer *>().first();
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 3600 * 1000);
    service.stopPeriodicCheck();
    EXPECT_FALSE(service.isPeriodic());
}

TEST_F(StockAlertServiceTest, aTickDuringACheckIsSkipped)
{
    // Whatever runs below a check (here: its own log line) and starts the
    // check again must find it running and return at once.
    addProduct("P1", "1");
    addAlert("P1", 5, 20);
    int nested = 0;
    Log::setSink([&](const QString &line) {
        // Only the first matching line re-enters; later ones must not start the check again.
        if (line.startsWith(QStringLiteral("📊")) && nested++ == 0) {
            EXPECT_TRUE(service.isChecking());
            service.checkAllAlerts();
        }
    });
    service.checkAllAlerts();
    EXPECT_GE(nested, 1);
    EXPECT_EQ(service.checksRun(), 1);
    EXPECT_FALSE(service.isChecking());
}

TEST_F(StockAlertServiceTest, notificationKeysOlderThanSevenDaysAreDropped)
{
    // Seven days before 20 March is 13 March: that key stays and the one of 12 March goes. Keys
    // without a readable date, such as P4-x-3-1, are kept.
    const QDateTime now(QDate(2024, 3, 20), QTime(12, 0));
    service.notificationKeys() = {"P1-2024-3-12", "P2-2024-03-13", "P3-2024-3-19", "garbage", "P4-x-3-1"};
    service.cleanNotificationKeys(now);
    EXPECT_EQ(service.notificationKeys(), (QSet<QString>{"P2-2024-03-13", "P3-2024-3-19", "garbage", "P4-x-3-1"}));
}

} // namespace
