#pragma once

// QTest's waiting checks report through QTest's own log, which nobody reads
// under GoogleTest: a wait that timed out would return quietly and the test
// would pass. Every test program takes these instead (through the shared
// precompiled header): same names and use, but a time-out is a GoogleTest
// failure.
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <functional>

namespace TestWait {
// Runs the event loop until `condition` holds or `timeoutMs` has passed;
// answers the last reading of the condition.
inline bool until(const std::function<bool()> &condition, int timeoutMs)
{
    if (condition())
        return true;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QTest::qWait(10);
        if (condition())
            return true;
    }
    return condition();
}
} // namespace TestWait

#undef QTRY_VERIFY_WITH_TIMEOUT
#undef QTRY_VERIFY
#undef QTRY_COMPARE_WITH_TIMEOUT
#undef QTRY_COMPARE

#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeout)                                                   \
    do {                                                                                          \
        if (!TestWait::until([&]() -> bool { return static_cast<bool>(expr); }, (timeout))) {     \
            ADD_FAILURE() << "Still false after " << (timeout) << " ms: " #expr;                  \
            return;                                                                               \
        }                                                                                         \
    } while (false)
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 5000)

#define QTRY_COMPARE_WITH_TIMEOUT(expr, expected, timeout)                                        \
    do {                                                                                          \
        if (!TestWait::until([&]() -> bool { return (expr) == (expected); }, (timeout))) {        \
            ADD_FAILURE() << "Still different after " << (timeout) << " ms: " #expr " == " #expected; \
            return;                                                                               \
        }                                                                                         \
    } while (false)
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, 5000)
