#include "models/business_id.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

TEST(BusinessId, NeverTheSameTwiceAndCloseToTheClock)
{
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    qint64 previous = BusinessId::next();
    EXPECT_GE(previous, before);
    for (int i = 0; i < 20000; ++i) {
        const qint64 id = BusinessId::next();
        ASSERT_GT(id, previous);
        previous = id;
    }
    // 20000 ids run ahead of the clock by at most 20000 ms
    EXPECT_LE(previous, QDateTime::currentMSecsSinceEpoch() + 20001);
    EXPECT_EQ(BusinessId::nextText().size(), 13);
}

} // namespace
