#pragma once

#include <QString>

// Every test runs with its own empty data directory (TEVO_DATA_DIR) and its
// own config directory (TEVO_CONFIG_DIR), created before the test starts and
// removed after it; the shared Settings and Preferences are reloaded from them.
// Each test starts on the run's clock: the system's, or, when TEVO_TEST_CLOCK
// names a time of day ("23:59") or a moment ("2026-03-05T00:01:00"), a clock
// that starts there at each test and runs on.
namespace TestEnv {

QString dataDir();
QString configDir();
// The folder where tests leave pictures and other output for a person.
QString outputDir();
// The source tree (for tests/service and fixtures).
QString sourceDir();
// The folder of the built programs and libraries.
QString binaryDir();

// Called around each test by the test main.
void beginTest();
void endTest();

} // namespace TestEnv
