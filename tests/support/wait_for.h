#pragma once

#include <QTest>
#include <gtest/gtest.h>

// Waits for a condition while the event loop runs and fails the test with a
// GoogleTest assertion when it does not come true (see also support/qtry.h).
#define WAIT_FOR(condition, timeoutMs) \
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, (timeoutMs))) << "still false: " #condition
// The same for a value, compared (and printed) once the wait is over.
#define WAIT_EQ(actual, expected, timeoutMs)                               \
    do {                                                                   \
        (void)QTest::qWaitFor([&] { return (actual) == (expected); }, (timeoutMs)); \
        ASSERT_EQ(actual, expected);                                       \
    } while (0)
