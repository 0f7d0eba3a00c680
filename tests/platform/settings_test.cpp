/*
 * Checks how Settings, one instance for the whole process, combines tevo.conf with the
 * environment. Each test arranges the file or a variable first and then calls reload(), which
 * reads them again. Input that cannot be used leaves the service unset and is told by a log line
 * or by configError().
 */
#include "platform/log.h"
#include "platform/settings.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {
void writeConf(const QByteArray &text)
{
    QFile file(QDir(TestEnv::configDir()).filePath(QStringLiteral("tevo.conf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}
} // namespace

TEST(Settings, noServiceUrlMeansOffline)
{
    Settings &settings = Settings::instance();
    settings.reload();
    EXPECT_FALSE(settings.hasService());
    EXPECT_TRUE(settings.apiUrl().isEmpty());
    EXPECT_TRUE(settings.socketUrl().isEmpty());
    EXPECT_EQ(settings.dataDir(), TestEnv::dataDir());
}

TEST(Settings, environmentWinsOverTheFile)
{
    // Covers a comment, blanks around the equals sign, a quoted value and a line that is no
    // setting, which is passed over without a configError().
    writeConf("# service\nTEVO_API_URL = http://127.0.0.1:9/\nTEVO_SOCKET_URL=\"http://127.0.0.1:3000\"\n"
              "TEVO_ADMIN_TOKEN=abc\nnot a setting\n");
    qputenv("TEVO_API_URL", "http://127.0.0.1:8080/");
    Settings &settings = Settings::instance();
    settings.reload();
    // Port 8080 from the environment wins over port 9 in the file. The socket address is set only
    // in the file, so that one stands.
    EXPECT_EQ(settings.apiUrl(), QUrl("http://127.0.0.1:8080/"));
    EXPECT_EQ(settings.socketUrl(), QUrl("http://127.0.0.1:3000"));
    EXPECT_EQ(settings.value("TEVO_ADMIN_TOKEN"), QStringLiteral("abc"));
    EXPECT_EQ(settings.value("TEVO_MISSING", "défaut"), QStringLiteral("défaut"));
    EXPECT_TRUE(settings.configError().isEmpty());
    qunsetenv("TEVO_API_URL");
}

TEST(Settings, badUrlIsIgnoredWithALogLine)
{
    QStringList lines;
    Log::setSink([&](const QString &line) { lines << line; });
    qputenv("TEVO_API_URL", "pas une adresse");
    Settings::instance().reload();
    EXPECT_FALSE(Settings::instance().hasService());
    qunsetenv("TEVO_API_URL");
    // The sink refers to the local list, so it goes before the assertion below, which may leave
    // the test early.
    Log::setSink({});
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("⚠️ [Settings]")));
}

TEST(Settings, unreadableConfigGivesAFrenchReasonAndDefaults)
{
    // A directory in place of the file cannot be read, even by root.
    QDir().mkpath(QDir(TestEnv::configDir()).filePath(QStringLiteral("tevo.conf")));
    Log::setSink([](const QString &) {});
    Settings::instance().reload();
    Log::setSink({});
    EXPECT_TRUE(Settings::instance().configError().contains(QStringLiteral("illisible")));
    EXPECT_FALSE(Settings::instance().hasService());
}
