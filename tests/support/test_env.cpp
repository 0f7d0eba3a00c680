#include "support/test_env.h"

#include "platform/preferences.h"
#include "platform/settings.h"

#include <QDir>
#include <QTemporaryDir>
#include <memory>

namespace {
std::unique_ptr<QTemporaryDir> &currentDir()
{
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}
} // namespace

namespace TestEnv {

QString dataDir()
{
    return currentDir() ? QDir(currentDir()->path()).filePath(QStringLiteral("data")) : QString();
}

QString configDir()
{
    return currentDir() ? QDir(currentDir()->path()).filePath(QStringLiteral("config")) : QString();
}

QString outputDir()
{
    QString dir = qEnvironmentVariable("TEVO_TEST_OUTPUT_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral(TEVO_BINARY_DIR "/test-output");
    QDir().mkpath(dir);
    return dir;
}

QString sourceDir()
{
    return QStringLiteral(TEVO_SOURCE_DIR);
}

QString binaryDir()
{
    return QStringLiteral(TEVO_BINARY_DIR "/bin");
}

void beginTest()
{
    currentDir() = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tevo-test-XXXXXX"));
    QDir().mkpath(dataDir());
    QDir().mkpath(configDir());
    qputenv("TEVO_DATA_DIR", dataDir().toLocal8Bit());
    qputenv("TEVO_CONFIG_DIR", configDir().toLocal8Bit());
    // A test names the service it talks to; nothing else is ever contacted.
    qunsetenv("TEVO_API_URL");
    qunsetenv("TEVO_SOCKET_URL");
    Settings::instance().reload();
    Preferences::resetInstance();
}

void endTest()
{
    Preferences::resetInstance();
    currentDir().reset();
}

} // namespace TestEnv
