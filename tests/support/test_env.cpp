#include "support/test_env.h"

#include "core/dates/clock.h"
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
// The moment TEVO_TEST_CLOCK names; invalid when it names none.
QDateTime runStart()
{
    const QString named = qEnvironmentVariable("TEVO_TEST_CLOCK").trimmed();
    if (named.isEmpty())
        return {};
    const QTime time = QTime::fromString(named, QStringLiteral("HH:mm"));
    if (time.isValid())
        return QDateTime(QDate::currentDate(), time);
    const QDateTime moment = QDateTime::fromString(named, Qt::ISODate);
    if (!moment.isValid())
        qFatal("TEVO_TEST_CLOCK: \"%s\" is neither HH:mm nor an ISO moment", qPrintable(named));
    return moment;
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
    Clock::setForTesting({});
    Clock::startAtForTesting(runStart());
}

void endTest()
{
    Clock::setForTesting({});
    Preferences::resetInstance();
    currentDir().reset();
}

} // namespace TestEnv
