/*
 * Runs small probes through the test environment and reads back the notes it writes about their
 * clock use. Each probe may read the clock before beginTest, between beginTest and endTest, or not
 * at all, and noteClockReadings then adds a line to a file in the folder named by an environment
 * variable. The test borrows that variable, so it saves the value, points it at a temporary
 * folder, and puts it back before checking the lines.
 */
#include "core/dates/clock.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <functional>

// The note each test leaves (TEVO_TEST_CLOCK_READERS) is what chooses the
// tests run again at a minute after midnight and a minute before: a test
// noted as reading nothing while it read the clock would never be run there.
TEST(ClockReadingNotes, aTestIsNotedAsReadingTheClockByEveryRoadItReadsIt)
{
    struct Case {
        const char *test;
        std::function<void()> beforeTest; // a suite's set-up
        std::function<void()> during;
        bool reads;
    };
    const QDateTime moment(QDate(2026, 3, 5), QTime(23, 59));
    const auto readStopped = [&] {
        Clock::stopAtForTesting(moment);
        (void)Clock::millis();
    };
    // The thread is waited for, so its reading is over before the probe ends and counts for that
    // probe.
    const auto readOnAnotherThread = [] {
        QThread *reader = QThread::create([] { (void)Clock::now(); });
        reader->start();
        reader->wait();
        delete reader;
    };
    const Case cases[] = {
        {"Probe.readsNothing", {}, [] {}, false},
        {"Probe.readsToday", {}, [] { (void)Clock::today(); }, true},
        {"Probe.readsTheTimeOfDay", {}, [] { (void)Clock::time(); }, true},
        {"Probe.readsMilliseconds", {}, [] { (void)Clock::millis(); }, true},
        {"Probe.readsAStoppedClock", {}, readStopped, true},
        {"Probe.readsOnAnotherThread", {}, readOnAnotherThread, true},
        {"Probe.readsInItsSuitesSetUp", [] { (void)Clock::now(); }, [] {}, true},
        {"Probe.setsTheClockWithoutReadingIt", {}, [&] { Clock::stopAtForTesting(moment); }, false},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray runsFolder = qgetenv("TEVO_TEST_CLOCK_READERS");
    // What this test read so far is no probe's: counted and left unnoted.
    qunsetenv("TEVO_TEST_CLOCK_READERS");
    // With the variable unset, this closes the count so far without writing a line; otherwise the
    // first probe would inherit it.
    TestEnv::endTest();
    TestEnv::noteClockReadings(QString());
    qputenv("TEVO_TEST_CLOCK_READERS", folder.path().toLocal8Bit());
    for (const Case &c : cases) {
        // Runs ahead of beginTest on purpose: a reading made in a suite's set-up must still be
        // counted for the test.
        if (c.beforeTest)
            c.beforeTest();
        TestEnv::beginTest();
        c.during();
        TestEnv::endTest();
        TestEnv::noteClockReadings(QString::fromLatin1(c.test));
    }
    // A variable that was unset is removed again, not left behind as an empty one.
    if (runsFolder.isNull())
        qunsetenv("TEVO_TEST_CLOCK_READERS");
    else
        qputenv("TEVO_TEST_CLOCK_READERS", runsFolder);
    // Starts a new count for this test itself, after the probes have used the environment.
    TestEnv::beginTest();

    const QStringList files = QDir(folder.path()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1) << "one file a process";
    QFile notes(QDir(folder.path()).filePath(files.first()));
    ASSERT_TRUE(notes.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(notes.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One line for each probe, also for those that read nothing; the loop below relies on lines
    // and cases having the same order and number.
    ASSERT_EQ(lines.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.test);
        // A line is a count, a blank and the test's name, as in "1 Probe.readsToday".
        const QString count = lines[i].section(QLatin1Char(' '), 0, 0);
        EXPECT_EQ(lines[i].section(QLatin1Char(' '), 1), QString::fromLatin1(c.test));
        bool number = false;
        // toULongLong gives 0 for a text that is no number, which would pass for a probe that
        // reads nothing; the flag checked next tells the two apart.
        EXPECT_EQ(count.toULongLong(&number) > 0, c.reads) << lines[i].toStdString();
        EXPECT_TRUE(number) << lines[i].toStdString();
    }
}
