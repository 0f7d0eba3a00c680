#pragma once

#include <QString>

// Every test runs with its own empty data directory (TEVO_DATA_DIR) and its
// own config directory (TEVO_CONFIG_DIR), created before the test starts and
// removed after it; the shared Settings and Preferences are reloaded from them.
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
