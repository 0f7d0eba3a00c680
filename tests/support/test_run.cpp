#include "support/test_run.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

namespace {
class PerTestEnvironment : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo &) override { TestEnv::beginTest(); }
    void OnTestEnd(const ::testing::TestInfo &) override { TestEnv::endTest(); }
};
} // namespace

int runTevoTests(QCoreApplication &, int &argc, char **argv)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tevo"));
    QCoreApplication::setApplicationName(QStringLiteral("tevo-tests"));
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new PerTestEnvironment);
    return RUN_ALL_TESTS();
}
