#include "models/business_id.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

TEST(BusinessId, NeverTheSameTwiceAndCloseToTheClock)
{
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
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
    EXPECT_LE(BusinessId::millisOf(previous), QDateTime::currentMSecsSinceEpoch() + 20001);
    // The milliseconds and three digits of the mark; a reader that takes
    // it as a floating-point number keeps every digit.
    EXPECT_EQ(BusinessId::nextText().size(), 13 + BusinessId::markDigits);
    EXPECT_LT(BusinessId::next(), Q_INT64_C(1) << 53);
    // An id of an older version is its milliseconds.
    EXPECT_EQ(BusinessId::millisOf(Q_INT64_C(1750000000000)), Q_INT64_C(1750000000000));
}

} // namespace
