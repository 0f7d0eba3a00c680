#include "platform/preferences.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

TEST(Preferences, placeholder)
{
    Preferences prefs(QDir(TestEnv::dataDir()).filePath("p.json"));
    EXPECT_TRUE(prefs.setString("token", "x"));
}
