// A large box's file changed on the disk by another program while the box
// still reads records from its mapping (a restore, a disk tool): every road
// that reads those records goes on instead of dying of the signal such a
// read raises, the records read before stay, those whose bytes no longer
// check are left out without anything of the file being cut or rewritten as
// damage, and the user is told. Each road runs in a child process: a road
// that still dies takes only the child with it.
#include "store_fixture.h"

#include "models/store/box_testing.h"
#include "platform/log.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace storetest;

namespace {

constexpr quint32 recordCount = 4000;
// Read before the change: from the end of the file, which every change cuts.
constexpr quint32 readBefore = 3950;
// Never read before the change; its bytes are gone after each of them.
constexpr quint32 neverRead = 3000;

enum class Change { CutInHalf, CopiedOver, CutToZero };

QString upidOf(quint32 key)
{
    return QStringLiteral("u%1").arg(key);
}

// Long enough for the file to span many pages.
QString paddingOf(quint32 key)
{
    return QStringLiteral("inid-%1-").arg(key).leftJustified(80, QLatin1Char('.'));
}

// What another program does to the file, through its path.
QByteArray changeFile(const QString &path, Change change)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    EXPECT_EQ(::stat(name.constData(), &info), 0);
    switch (change) {
    case Change::CutInHalf:
        EXPECT_EQ(::truncate(name.constData(), info.st_size / 2), 0);
        break;
    case Change::CutToZero:
        EXPECT_EQ(::truncate(name.constData(), 0), 0);
        break;
    case Change::CopiedOver: {
        // Another box's entries, a third as long, copied over it.
        QByteArray other;
        for (quint32 key = 0; other.size() < info.st_size / 3; ++key)
            other += ackEntry(key, QStringLiteral("other-%1").arg(key));
        const int fd = ::open(name.constData(), O_WRONLY | O_TRUNC);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, other.constData(), size_t(other.size())), ssize_t(other.size()));
        ::close(fd);
        break;
    }
    }
    return readFile(path);
}

class BoxChangedOnDiskTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Log::setSink([this](const QString &line) { logs.append(line); });
        usual = BoxTesting::setBackgroundFrom(1);
        dir = TestEnv::dataDir();
        {
            RecordStore writer;
            ASSERT_TRUE(writer.init(dir).ok());
            ASSERT_TRUE(writer.registerAdapter<AckAdapter>().ok());
            auto box = writer.openBox<Ack>(QStringLiteral("acks"));
            ASSERT_TRUE(box.ok());
            QList<std::shared_ptr<Ack>> acks;
            for (quint32 key = 0; key < recordCount; ++key)
                acks.append(ack(upidOf(key), paddingOf(key)));
            ASSERT_TRUE(box.value().addAll(acks).ok());
            box.value().box()->finishBackgroundWork();
        }
        // The folder as a clean quit left it.
        for (const QString &name : QDir(dir).entryList(QDir::Files))
            written.emplace_back(name, readFile(QDir(dir).filePath(name)));
    }
    void TearDown() override
    {
        BoxTesting::setBackgroundFrom(usual);
        Log::setSink({});
    }

    // In a child process: the box opened from its mapped file, records read,
    // the file changed, then `road`; the child's end says how it went.
    void survives(Change change, const std::function<void(TypedBox<Ack> &)> &road, bool told)
    {
        // The folder as written, whatever the child before did to it.
        for (const QString &name : QDir(dir).entryList(QDir::Files))
            QFile::remove(QDir(dir).filePath(name));
        for (const auto &[name, bytes] : written)
            writeFile(QDir(dir).filePath(name), bytes);
        std::fflush(stdout);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            inChild(change, road, told);
            std::fflush(stdout);
            ::_exit(::testing::Test::HasFailure() ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "a check failed in the child (above)";
    }

    void inChild(Change change, const std::function<void(TypedBox<Ack> &)> &road, bool told)
    {
        RecordStore store;
        ASSERT_TRUE(store.init(dir).ok());
        ASSERT_TRUE(store.registerAdapter<AckAdapter>().ok());
        auto opened = store.openBox<Ack>(QStringLiteral("acks"));
        ASSERT_TRUE(opened.ok());
        TypedBox<Ack> box = opened.value();
        for (quint32 key = readBefore; key < recordCount; ++key)
            ASSERT_NE(box.get(key), nullptr);
        const QString path = QDir(dir).filePath(QStringLiteral("acks.box"));
        const QByteArray changed = changeFile(path, change);

        road(box);
        box.box()->finishBackgroundWork();
        QCoreApplication::processEvents();
        box.box()->finishBackgroundWork();

        // The records read before stay, as they were.
        for (quint32 key = readBefore; key < recordCount; ++key) {
            const auto record = box.get(key);
            ASSERT_NE(record, nullptr) << key;
            EXPECT_EQ(record->upid, upidOf(key));
        }
        // Nothing given out is other than it was written.
        for (const auto &[key, record] : box.toMap()) {
            if (record->upid != QStringLiteral("renamed")) {
                EXPECT_EQ(record->upid, upidOf(key.integer()));
            }
        }
        // The other program's bytes are left as it wrote them: nothing cut,
        // rewritten or copied aside as damage.
        EXPECT_EQ(readFile(path).left(changed.size()), changed);
        EXPECT_TRUE(QDir(dir).entryList({QStringLiteral("acks.box.corrupt-*")}, QDir::Files).isEmpty());
        if (told) {
            EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const QString &line) {
                return line.contains(QStringLiteral("modifiée sur le disque par un autre programme"));
            }));
            const QList<BoxSetAside> reports = store.takeSetAside();
            ASSERT_EQ(reports.size(), 1);
            EXPECT_TRUE(reports[0].changedOnDisk);
            EXPECT_TRUE(reports[0].copy.isEmpty());
        }
    }

    qsizetype usual = 0;
    QString dir;
    std::vector<std::pair<QString, QByteArray>> written;
    QStringList logs;
};

struct Road {
    const char *name;
    std::function<void(TypedBox<Ack> &)> run;
    bool told; // the road itself finds the change
};

const std::vector<Road> &roads()
{
    static const std::vector<Road> all{
        {"get", [](TypedBox<Ack> &box) { EXPECT_EQ(box.get(neverRead), nullptr); }, true},
        {"values", [](TypedBox<Ack> &box) { EXPECT_GE(box.values().size(), qsizetype(recordCount - readBefore)); },
         true},
        {"forEachRecordReading",
         [](TypedBox<Ack> &box) {
        box.forEachRecordReading(
            [](const StoreKey &key, const Ack &record) { EXPECT_EQ(record.upid, upidOf(key.integer())); },
            &Ack::upid);
         },
         true},
        {"keysWithText",
         [](TypedBox<Ack> &box) {
        EXPECT_TRUE(box.box()->keysWithText(0, upidOf(neverRead)).empty());
        EXPECT_EQ(box.box()->keysWithText(0, upidOf(readBefore)), std::vector<StoreKey>{StoreKey(readBefore)});
         },
         true},
        {"snapshot",
         [](TypedBox<Ack> &box) {
        const auto snapshot = box.box()->snapshot();
        ASSERT_NE(snapshot, nullptr);
        TypedBox<Ack>::forEachSnapshotRecord(*snapshot, nullptr, [&](size_t index, const Ack &record) {
            EXPECT_EQ(record.upid, upidOf(snapshot->keys()[index].integer()));
        }, &Ack::upid);
         },
         false},
        // A product renamed from the socket: found by its id, its write
        // refused (the file is no longer the one the box knows), nothing of
        // the other program's file touched.
        {"rename",
         [](TypedBox<Ack> &box) {
        for (const quint32 key : {neverRead, readBefore}) {
            const std::vector<StoreKey> found = box.box()->keysWithText(0, upidOf(key));
            auto renamed = ack(QStringLiteral("renamed"), paddingOf(key));
            EXPECT_FALSE((found.empty() ? box.add(renamed).status() : box.put(found.front(), renamed)).ok());
        }
        EXPECT_TRUE(box.box()->keysWithText(0, QStringLiteral("renamed")).empty());
        EXPECT_EQ(box.get(readBefore)->upid, upidOf(readBefore));
         },
         true},
        // Writes enough to make a compaction due: refused, and no compaction
        // copies the other program's bytes.
        {"compaction",
         [](TypedBox<Ack> &box) {
        for (quint32 key = 1000; key < 2000; ++key)
            EXPECT_FALSE(box.put(StoreKey(key), ack(upidOf(key), paddingOf(key))).ok());
        (void)box.box()->compactIfDue();
        box.box()->finishBackgroundWork();
        EXPECT_EQ(box.get(readBefore)->upid, upidOf(readBefore));
         },
         false},
    };
    return all;
}

} // namespace

TEST_F(BoxChangedOnDiskTest, EveryRoadReadsOnKeepsWhatWasReadAndCutsNothingOfTheOtherProgramsFile)
{
    for (const Change change : {Change::CutInHalf, Change::CopiedOver, Change::CutToZero}) {
        for (const Road &road : roads()) {
            SCOPED_TRACE(::testing::Message() << road.name << ", change " << int(change));
            survives(change, road.run, road.told);
        }
    }
}
