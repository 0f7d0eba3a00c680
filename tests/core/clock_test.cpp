#include "core/dates/clock.h"
#include "support/qtry.h"

#include <gtest/gtest.h>

#include <QThread>
#include <atomic>

namespace {

class ClockTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        Clock::setForTesting({});
        Clock::startAtForTesting({});
    }
};

} // namespace

// A reader that went to the system, or took the date of one moment and the
// time of another, would not give the stopped moment back.
TEST_F(ClockTest, everyReadingGivesTheMomentTheClockStandsAt)
{
    const QDateTime moments[] = {
        QDateTime(QDate(2026, 3, 5), QTime(0, 1)),
        QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59, 999)),
        QDateTime(QDate(2024, 2, 29), QTime(12, 0)),
    };
    for (const QDateTime &moment : moments) {
        Clock::stopAtForTesting(moment);
        const std::string at = moment.toString(Qt::ISODateWithMs).toStdString();
        EXPECT_EQ(Clock::now(), moment) << at;
        EXPECT_EQ(Clock::today(), moment.date()) << at;
        EXPECT_EQ(Clock::time(), moment.time()) << at;
        EXPECT_EQ(Clock::millis(), moment.toMSecsSinceEpoch()) << at;
    }
}

// An empty function gives back the run's clock, started at its own instant,
// not the system's.
TEST_F(ClockTest, aClockSetThenClearedGivesTheRunsClockBack)
{
    const QDateTime start(QDate(2026, 3, 5), QTime(23, 59));
    Clock::startAtForTesting(start);
    Clock::stopAtForTesting(QDateTime(QDate(2020, 1, 1), QTime(8, 0)));
    Clock::setForTesting({});
    EXPECT_GE(Clock::now(), start);
    EXPECT_LT(Clock::now(), start.addSecs(30));
    EXPECT_EQ(Clock::today(), start.date());
    EXPECT_LT(std::abs(Clock::millis() - start.toMSecsSinceEpoch()), 30000);
    Clock::startAtForTesting({});
    EXPECT_LT(std::abs(Clock::millis() - QDateTime::currentMSecsSinceEpoch()), 1000);
}

// A run started just before midnight sees the next day come at the system's
// pace: what a screen counts per day is read across the change of day.
TEST_F(ClockTest, aRunStartedBeforeMidnightReachesTheNextDay)
{
    const QDate day(2026, 3, 5);
    Clock::startAtForTesting(QDateTime(day, QTime(23, 59, 59, 800)));
    EXPECT_EQ(Clock::today(), day);
    QTRY_VERIFY_WITH_TIMEOUT(Clock::today() == day.addDays(1), 2000);
    EXPECT_LT(Clock::time(), QTime(0, 0, 1));
}

// Readers on other threads (a store's worker, the id generator) while a test
// sets the clock again and again: each reading is one of the set moments.
TEST_F(ClockTest, readersOnOtherThreadsSeeOneOfTheSetMoments)
{
    const QDateTime first(QDate(2026, 3, 5), QTime(10, 0));
    const QDateTime second = first.addDays(1);
    Clock::stopAtForTesting(first);
    std::atomic<bool> stop{false};
    std::atomic<int> strange{0};
    QThread *reader = QThread::create([&] {
        while (!stop.load()) {
            const QDateTime now = Clock::now();
            if (now != first && now != second)
                ++strange;
        }
    });
    reader->start();
    for (int i = 0; i < 2000; ++i)
        Clock::stopAtForTesting(i % 2 ? first : second);
    stop = true;
    reader->wait();
    delete reader;
    EXPECT_EQ(strange.load(), 0);
}
