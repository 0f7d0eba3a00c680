#pragma once

#include <QTest>
#include <gtest/gtest.h>

// Waits for a condition while the event loop runs and fails the test when
// it does not come true. QTRY_* macros only return from the function on a
// time-out, which a gtest body takes for a pass.
#define WAIT_FOR(condition, timeoutMs) \
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, (timeoutMs))) << "still false: " #condition
