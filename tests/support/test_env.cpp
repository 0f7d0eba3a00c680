#include "support/test_env.h"

#include "core/dates/clock.h"
#include "platform/preferences.h"
#include "platform/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>
#include <utility>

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

// The clock's readings of a test are counted from the end of the one before
// (or the program's start), so that a suite's set-up reads for the test it
// precedes; what this file reads, setting up and taking down, is left out.
struct ClockReadings {
    quint64 mark = 0;
    quint64 counted = 0;
};

ClockReadings &clockReadings()
{
    static ClockReadings value;
    return value;
}

void countClockReadings()
{
    ClockReadings &readings = clockReadings();
    readings.counted += Clock::readingsForTesting() - readings.mark;
}

void markClockReadings()
{
    clockReadings().mark = Clock::readingsForTesting();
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

void beginRun()
{
    markClockReadings();
}

void beginTest()
{
    countClockReadings();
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
    markClockReadings();
}

void endTest()
{
    countClockReadings();
    Clock::setForTesting({});
    Preferences::resetInstance();
    currentDir().reset();
    markClockReadings();
}

void noteClockReadings(const QString &test)
{
    ClockReadings &readings = clockReadings();
    const quint64 counted = std::exchange(readings.counted, 0);
    const QString folder = qEnvironmentVariable("TEVO_TEST_CLOCK_READERS");
    if (folder.isEmpty())
        return;
    // One file a process: programs run side by side never write one file.
    QFile note(QDir(folder).filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName() + QLatin1Char('-')
                                     + QString::number(QCoreApplication::applicationPid())));
    if (!note.open(QIODevice::Append | QIODevice::Text)
        || note.write(QStringLiteral("%1 %2\n").arg(counted).arg(test).toUtf8()) < 0)
        qWarning("TEVO_TEST_CLOCK_READERS: %s: %s", qPrintable(note.fileName()), qPrintable(note.errorString()));
}

} // namespace TestEnv
