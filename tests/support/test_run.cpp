/*
 * Runs a test program's GoogleTest suite with a listener that prepares the test environment before
 * each test, takes it down afterwards and then notes how often the test read the clock.
 */
#include "support/test_run.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

namespace {
class PerTestEnvironment : public ::testing::EmptyTestEventListener
{
    void OnTestProgramStart(const ::testing::UnitTest &) override { TestEnv::beginRun(); }
    void OnTestStart(const ::testing::TestInfo &) override { TestEnv::beginTest(); }
    void OnTestEnd(const ::testing::TestInfo &test) override
    {
        TestEnv::endTest();
        TestEnv::noteClockReadings(QString::fromUtf8(test.test_suite_name()) + QLatin1Char('.')
                                   + QString::fromUtf8(test.name()));
    }
};
} // namespace

int runTevoTests(QCoreApplication &, int &argc, char **argv)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tevo"));
    QCoreApplication::setApplicationName(QStringLiteral("tevo-tests"));
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new PerTestEnvironment);
    // GoogleTest's listener list owns the listener appended above, so it is not deleted here.
    return RUN_ALL_TESTS();
}
