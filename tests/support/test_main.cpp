// The main of every test program: a Qt application on the offscreen
// platform, and a fresh data directory for each test.
#include "support/test_env.h"
#include "ui/plain_text_labels.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {
class PerTestEnvironment : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo &) override { TestEnv::beginTest(); }
    void OnTestEnd(const ::testing::TestInfo &) override { TestEnv::endTest(); }
};
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As in the application: labels show data as written.
    PlainTextLabels::install(&app);
    QCoreApplication::setOrganizationName(QStringLiteral("Tevo"));
    QCoreApplication::setApplicationName(QStringLiteral("tevo-tests"));
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new PerTestEnvironment);
    return RUN_ALL_TESTS();
}
