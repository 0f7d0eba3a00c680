/*
 * Checks Preferences, a JSON file of typed values, mostly by what a second instance reads from the
 * same path. A setter therefore has to have reached the disk by the time it returns. Other tests
 * put damaged content or a directory at that path before the store is built and read the log
 * through PreferencesLogCapture, or kill a separate prefs_writer process while it writes. The
 * comparisons of whole key lists hold only if the data folder starts without a preferences file.
 */
#include "platform/json.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

namespace {
QString prefsPath()
{
    return QDir(TestEnv::dataDir()).filePath(QStringLiteral("preferences.json"));
}

// Replaces the whole content; the file is closed on return, so a store built next sees these
// bytes. A failed open is recorded and ends this helper, not the calling test.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Collects log lines while it lives. The sink points at this object, so it must stay where it was
// built, and the destructor takes the sink away first. Create it before the store under test,
// which already logs while loading.
struct PreferencesLogCapture {
    QStringList lines;
    PreferencesLogCapture()
    {
        Log::setSink([this](const QString &line) { lines << line; });
    }
    ~PreferencesLogCapture() { Log::setSink({}); }
    bool contains(const QString &part) const
    {
        for (const QString &line : lines)
            if (line.contains(part))
                return true;
        return false;
    }
};
} // namespace

TEST(Preferences, valuesComeBackWithTheirKindAfterReload)
{
    {
        Preferences prefs(prefsPath());
        ASSERT_TRUE(prefs.setString("token", QStringLiteral("Élodie")));
        ASSERT_TRUE(prefs.setBool("otp_verified", true));
        // This is 2^53 + 1, the first whole number a double cannot hold: a trip through a double
        // would bring back 9007199254740992.
        ASSERT_TRUE(prefs.setInt("count", 9007199254740993LL));
        ASSERT_TRUE(prefs.setDouble("ratio", 1.0));
        // The blank entry in the middle has to survive as an element. Qt compares a null and an
        // empty QString as equal, so either may come back.
        ASSERT_TRUE(prefs.setStringList("shops", {QStringLiteral("a"), QString(), QStringLiteral("Espèces")}));
        ASSERT_TRUE(prefs.setStringList("empty", {}));
    }
    Preferences prefs(prefsPath());
    EXPECT_EQ(prefs.getString("token"), QStringLiteral("Élodie"));
    EXPECT_EQ(prefs.getBool("otp_verified"), true);
    EXPECT_EQ(prefs.getInt("count"), 9007199254740993LL);
    // A real that happens to be whole stays a real.
    EXPECT_EQ(prefs.kindOf("ratio"), Preferences::Kind::Real);
    EXPECT_EQ(prefs.getDouble("ratio"), 1.0);
    EXPECT_EQ(prefs.getStringList("shops"),
              QStringList({QStringLiteral("a"), QString(), QStringLiteral("Espèces")}));
    EXPECT_EQ(prefs.kindOf("empty"), Preferences::Kind::TextList);
    // Sorted by name and not by time of writing: token was set first and comes last.
    EXPECT_EQ(prefs.keys(), QStringList({"count", "empty", "otp_verified", "ratio", "shops", "token"}));
}

TEST(Preferences, anotherKindGivesNothing)
{
    Preferences prefs(prefsPath());
    prefs.setInt("n", 3);
    prefs.setString("s", "3");
    // Nothing is converted: the integer 3 is not given as text or as a real, nor the text "3" as
    // an integer. A wrong kind and an absent key both give an empty optional.
    EXPECT_FALSE(prefs.getString("n"));
    EXPECT_FALSE(prefs.getDouble("n"));
    EXPECT_FALSE(prefs.getBool("n"));
    EXPECT_FALSE(prefs.getInt("s"));
    EXPECT_FALSE(prefs.getString("absent"));
    EXPECT_FALSE(prefs.kindOf("absent"));
}

TEST(Preferences, removeClearAndReloadFollowTheFile)
{
    Preferences prefs(prefsPath());
    prefs.setString("a", "1");
    prefs.setString("b", "2");
    ASSERT_TRUE(prefs.remove("a"));
    // Removing a key that is not there counts as success.
    ASSERT_TRUE(prefs.remove("never-there"));
    EXPECT_EQ(Preferences(prefsPath()).keys(), QStringList({"b"}));

    // Another writer changed the file: reload picks it up.
    Preferences other(prefsPath());
    other.setBool("c", false);
    prefs.reload();
    // The getter gives an optional, and an empty one does not equal false, so this holds only if
    // the value was really read.
    EXPECT_EQ(prefs.getBool("c"), false);

    ASSERT_TRUE(prefs.clear());
    EXPECT_TRUE(prefs.keys().isEmpty());
    EXPECT_TRUE(Preferences(prefsPath()).keys().isEmpty());
}

TEST(Preferences, fileIsReadableByItsOwnerOnly)
{
    Preferences prefs(prefsPath());
    prefs.setString("token", "secret-value");
    // The mask keeps the two read bits for group and others; zero means that neither is set.
    EXPECT_EQ(QFile::permissions(prefsPath()) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}

TEST(Preferences, damagedFileStartsEmptyAndIsKeptBeside)
{
    // Three ways to fail: JSON cut inside a string, valid JSON that is not an object, and bytes
    // that are no text. The explicit length 4 keeps the leading zero byte, where a C string would
    // end.
    const struct {
        const char *name;
        QByteArray content;
    } cases[] = {
        {"torn", R"({"token":"abc","otp_verif)"},
        {"not an object", R"(["token"])"},
        {"binary", QByteArray("\x00\xff\xfe{", 4)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the copy kept by the case before would spoil the count of one below.
        QDir(TestEnv::dataDir()).removeRecursively();
        QDir().mkpath(TestEnv::dataDir());
        writeFile(prefsPath(), c.content);
        PreferencesLogCapture log;
        Preferences prefs(prefsPath());
        EXPECT_TRUE(prefs.keys().isEmpty());
        EXPECT_TRUE(log.contains(QStringLiteral("⚠️")));
        const QStringList copies = QDir(TestEnv::dataDir()).entryList({"preferences.json.damaged-*"});
        ASSERT_EQ(copies.size(), 1);
        QFile copy(QDir(TestEnv::dataDir()).filePath(copies.first()));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), c.content);
        // The store works again from there.
        EXPECT_TRUE(prefs.setString("token", "x"));
        EXPECT_EQ(Preferences(prefsPath()).getString("token"), QStringLiteral("x"));
    }
}

TEST(Preferences, membersOfUnknownKindAreDroppedOthersKept)
{
    writeFile(prefsPath(), R"({"a":"1","nested":{"x":1},"mixed":["a",2],"b":true})");
    PreferencesLogCapture log;
    Preferences prefs(prefsPath());
    EXPECT_EQ(prefs.keys(), QStringList({"a", "b"}));
    EXPECT_TRUE(log.contains(QStringLiteral("nested")));
    // Dropping nested and mixed loses data, so the original is kept beside here too, although the
    // rest of the file loads.
    EXPECT_EQ(QDir(TestEnv::dataDir()).entryList({"preferences.json.damaged-*"}).size(), 1);
}

TEST(Preferences, unreadableFileGivesACleanStart)
{
    // A directory where the file should be cannot be read nor replaced.
    QDir().mkpath(prefsPath());
    PreferencesLogCapture log;
    Preferences prefs(prefsPath());
    EXPECT_TRUE(prefs.keys().isEmpty());
    EXPECT_FALSE(prefs.setString("token", "x"));
    EXPECT_FALSE(prefs.errorString().isEmpty());
    // A failed write changes nothing in memory either.
    EXPECT_FALSE(prefs.contains("token"));
    EXPECT_TRUE(log.contains(QStringLiteral("❌")));
}

TEST(Preferences, changedSignalNamesTheKey)
{
    Preferences prefs(prefsPath());
    QStringList seen;
    // The handler is called directly from within the setter, so seen is filled without running the
    // event loop.
    QObject::connect(&prefs, &Preferences::changed, [&](const QString &key) { seen << key; });
    prefs.setString("a", "1");
    prefs.remove("a");
    EXPECT_EQ(seen, QStringList({"a", "a"}));
}

// A writer process killed at random moments leaves either an old or a new
// content, never a torn one.
TEST(Preferences, killedWriterNeverLeavesATornFile)
{
    const QString writer = QDir(TestEnv::binaryDir()).filePath(QStringLiteral("prefs_writer"));
    ASSERT_TRUE(QFile::exists(writer)) << writer.toStdString();
    for (int round = 0; round < 12; ++round) {
        QProcess process;
        process.start(writer, {prefsPath()});
        ASSERT_TRUE(process.waitForStarted());
        // Between 20 and 99 ms, so that the kill falls at different points of the writer's loop.
        QThread::msleep(20 + QRandomGenerator::global()->bounded(80));
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished();

        QFile file(prefsPath());
        // A kill before the first write is done leaves no file and nothing to check. The file
        // stays between rounds, so later writers replace an existing one.
        if (!file.exists())
            continue;
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Parsed here first, because Preferences would set a torn file aside and start empty,
        // which says less about what was on disk.
        const auto document = JsonText::parse(file.readAll());
        ASSERT_TRUE(document && document->is_object()) << "round " << round;
        Preferences prefs(prefsPath());
        const auto payload = prefs.getString("payload");
        ASSERT_TRUE(payload);
        // The writer changes the letter at each pass and keeps the length. Another length would
        // mean a cut value, and two different letters a mix of two writes.
        ASSERT_EQ(payload->size(), 200000);
        // Each write carries one letter repeated.
        EXPECT_EQ(payload->count(payload->at(0)), payload->size());
    }
}
