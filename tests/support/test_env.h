#pragma once

#include <QString>

// Every test runs with its own empty data directory (TEVO_DATA_DIR) and its
// own config directory (TEVO_CONFIG_DIR), created before the test starts and
// removed after it; the shared Settings and Preferences are reloaded from them.
// Each test starts on the run's clock: the system's, or, when TEVO_TEST_CLOCK
// names a time of day ("23:59") or a moment ("2026-03-05T00:01:00"), a clock
// that starts there at each test and runs on. When TEVO_TEST_CLOCK_READERS
// names a folder, each program notes there, in a file of its own, how many
// times each test read the clock ("<readings> <Suite.test>" a line), so that
// the runs at a set instant repeat only the tests that read it.
namespace TestEnv {

QString dataDir();
QString configDir();
// The folder where tests leave pictures and other output for a person.
QString outputDir();
// The source tree (for tests/service and fixtures).
QString sourceDir();
// The folder of the built programs and libraries.
QString binaryDir();

// Called by the test main: once before the first test, then around each
// test, and once each test has ended with its GoogleTest name.
void beginRun();
void beginTest();
void endTest();
void noteClockReadings(const QString &test);

} // namespace TestEnv
