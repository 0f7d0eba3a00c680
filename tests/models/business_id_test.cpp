#include "core/dates/clock.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "platform/preferences.h"

#include <QDateTime>
#include <QSet>
#include <gtest/gtest.h>

namespace {

TEST(BusinessId, NeverTheSameTwiceAndCloseToTheClock)
{
    const qint64 before = Clock::millis();
    qint64 previous = BusinessId::next();
    EXPECT_GE(BusinessId::millisOf(previous), before);
    for (int i = 0; i < 20000; ++i) {
        const qint64 id = BusinessId::next();
        ASSERT_GT(id, previous);
        // Every id of this device carries its mark.
        ASSERT_EQ(id % 1000, previous % 1000);
        previous = id;
    }
    // 20000 ids run ahead of the clock by at most 20000 ms
    EXPECT_LE(BusinessId::millisOf(previous), Clock::millis() + 20001);
    // The milliseconds and three digits of the mark; a reader that takes
    // it as a floating-point number keeps every digit.
    EXPECT_EQ(BusinessId::nextText().size(), 13 + BusinessId::markDigits);
    EXPECT_LT(BusinessId::next(), Q_INT64_C(1) << 53);
    // An id of an older version is its milliseconds.
    EXPECT_EQ(BusinessId::millisOf(Q_INT64_C(1750000000000)), Q_INT64_C(1750000000000));
}

// The generator as a device starts it for the first time, its clock at `at`.
class BusinessIdClock : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const QString &key : BusinessId::preferenceKeys())
            ASSERT_TRUE(Preferences::instance().remove(key));
        Log::setSink([this](const QString &line) { logLines << line; });
        restartAt(at);
    }
    void TearDown() override
    {
        Log::setSink({});
        // The tests after these find the generator of a device that made no id.
        for (const QString &key : BusinessId::preferenceKeys())
            EXPECT_TRUE(Preferences::instance().remove(key));
        Clock::setForTesting({});
        BusinessId::resetForTesting();
    }
    // A new process of this device, its clock standing at `millis`.
    static void restartAt(qint64 millis)
    {
        Clock::stopAtForTesting(QDateTime::fromMSecsSinceEpoch(millis));
        BusinessId::resetForTesting();
    }
    bool logged(const QString &part) const
    {
        return std::any_of(logLines.cbegin(), logLines.cend(),
                           [&](const QString &line) { return line.contains(part); });
    }

    const qint64 at = Q_INT64_C(1767225600000); // 2026-01-01
    QStringList logLines;
};

// A device restarted with its clock set back (by the time that had passed
// since its last id, by a network clock's few milliseconds, by hand by a
// day) goes on above every id it gave; once the clock has passed them, its
// ids read as the clock again.
TEST_F(BusinessIdClock, aRestartWithTheClockSetBackNeverGivesAnIdAgain)
{
    qint64 last = 0;
    for (const qint64 back : {Q_INT64_C(0), Q_INT64_C(5), Q_INT64_C(86400000)}) {
        SCOPED_TRACE(back);
        restartAt(at);
        const qint64 before = BusinessId::next();
        ASSERT_GT(before, last);
        restartAt(at - back);
        const qint64 after = BusinessId::next();
        EXPECT_GT(after, before);
        // Ahead of the clock by no more than the kept moment's reserve.
        EXPECT_LE(BusinessId::millisOf(after), BusinessId::millisOf(before) + BusinessId::reserveMs + 1);
        last = BusinessId::next();
        EXPECT_GT(last, after);
    }
    restartAt(at + 60000);
    EXPECT_EQ(BusinessId::millisOf(BusinessId::next()), at + 60000);
    // A moment of the ids' clock falls between the ids given before and after it.
    const qint64 before = BusinessId::next();
    const qint64 moment = BusinessId::nowMillis();
    EXPECT_GT(moment, BusinessId::millisOf(before));
    EXPECT_LT(moment, BusinessId::millisOf(BusinessId::next()));
}

// A pulled record another device created under this device's mark makes it
// draw a new one (said in the log); a record that may be its own (a full
// resynchronisation brings them back) does only when this device cannot have
// made it under its mark.
TEST_F(BusinessIdClock, aMarkMetOnAnotherDevicesRecordIsDrawnAgain)
{
    const struct {
        const char *name;
        qint64 millis; // of the record's id
        bool mayBeOwn;
        bool drawn;
    } cases[] = {
        {"an incremental pull brings it", at + 3, false, true},
        {"a full pull, made before the mark was drawn", at - 1000, true, true},
        {"a full pull, made when this device made ids", at + 1, true, false},
        {"a full pull, made later than any id this device gave", at + 10 * BusinessId::reserveMs, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const qint64 mine = BusinessId::next() % 1000;
        (void)BusinessId::next();
        BusinessId::metOnAnotherDevice(c.millis * 1000 + mine, c.mayBeOwn);
        const qint64 now = BusinessId::next() % 1000;
        EXPECT_EQ(now != mine, c.drawn);
        EXPECT_EQ(logged(QStringLiteral("nouvelle marque")), c.drawn);
        logLines.clear();
    }
    // Ids without a mark (an older version's) and ids of other marks change nothing.
    const qint64 mine = BusinessId::next() % 1000;
    BusinessId::metOnAnotherDevice(at, false);
    BusinessId::metOnAnotherDevice((at + 2) * 1000 + (mine + 1) % 1000, false);
    EXPECT_EQ(BusinessId::next() % 1000, mine);
}

// The new mark is one met on no other device's record: with every mark but
// one met, it is that one.
TEST_F(BusinessIdClock, aNewMarkIsNoneMetOnAnotherDevice)
{
    const qint64 mine = BusinessId::next() % 1000;
    const qint64 free = (mine + 500) % 1000;
    for (qint64 mark = 0; mark < 1000; ++mark) {
        if (mark != mine && mark != free)
            BusinessId::metOnAnotherDevice((at + 5) * 1000 + mark, false);
    }
    BusinessId::metOnAnotherDevice((at + 5) * 1000 + mine, false);
    EXPECT_EQ(BusinessId::next() % 1000, free);
    // Kept for the next process.
    BusinessId::resetForTesting();
    EXPECT_EQ(BusinessId::next() % 1000, free);
}

} // namespace
