#include "core/dates/clock.h"
#include "store_fixture.h"

#include "platform/log.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using namespace storetest;

// The files of the store in a real folder: links and damage put there as a
// person or another program could, then the store opened and written.
namespace {

class OwnFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Log::setSink([this](const QString &line) { logs.append(line); });
        // The widest rights a desktop session gives new files.
        previousMask = ::umask(022);
        ASSERT_TRUE(outside.isValid());
        dir = QDir(TestEnv::dataDir()).filePath(QStringLiteral("donnees"));
        makeStore();
    }
    void TearDown() override
    {
        store.reset();
        ::umask(previousMask);
        Log::setSink({});
    }

    void makeStore()
    {
        store.reset();
        store = std::make_unique<RecordStore>();
        ASSERT_TRUE(store->init(dir).ok());
        Clock::stopAtForTesting(QDateTime(QDate(2026, 12, 15), QTime(4, 15, 0)));
        ASSERT_TRUE(store->registerAdapter<AckAdapter>().ok());
    }

    QString path(const QString &file) const { return QDir(dir).filePath(file); }
    // A text file of the user's, outside the data folder.
    QString outsideFile(const QString &name)
    {
        const QString file = QDir(outside.path()).filePath(name);
        writeFile(file, text);
        return file;
    }
    bool logged(const QString &part) const
    {
        return std::any_of(logs.begin(), logs.end(), [&](const QString &l) { return l.contains(part); });
    }
    static int modeOf(const QString &file)
    {
        struct stat info;
        return ::lstat(QFile::encodeName(file).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
    }
    // What stands in the folder whose name starts with `stem` and carries a
    // set-aside mark.
    QStringList setAsideNamed(const QString &stem, const QString &mark) const
    {
        return QDir(dir).entryList({stem + mark + QStringLiteral("*")}, QDir::Files | QDir::System | QDir::Hidden);
    }

    const QByteArray text = QByteArray("Notes de la semaine: ne pas effacer.\n").repeated(30);
    QTemporaryDir outside;
    QString dir;
    mode_t previousMask = 022;
    std::unique_ptr<RecordStore> store;
    QStringList logs;
};

} // namespace

// A box file, its lock or its compaction file replaced by a link to a file
// outside the folder: the target is never cut, read or written; the link is
// set aside by name (the lock's goes), the box works, and the user is told.
TEST_F(OwnFilesTest, aLinkInPlaceOfABoxFileIsSetAsideAndItsTargetUntouched)
{
    struct Road {
        const char *what;
        QString file;
        bool compact;   // writes until the box is compacted
        bool dataFirst; // a data file is there beside it
        bool setAside;
    } roads[] = {
        {"the data file", QStringLiteral("acks.box"), false, false, true},
        {"the data file of a compacted box", QStringLiteral("acks.box"), true, false, true},
        {"the lock file", QStringLiteral("acks.lock"), false, false, false},
        {"the compaction file beside the data file", QStringLiteral("acks.boxc"), true, true, false},
        {"the compaction file alone, as an interrupted compaction leaves it", QStringLiteral("acks.boxc"), true, false,
         true},
    };
    for (const Road &road : roads) {
        SCOPED_TRACE(road.what);
        store.reset();
        QDir(dir).removeRecursively();
        makeStore();
        logs.clear();
        const QString target = outsideFile(QStringLiteral("notes.txt"));
        if (road.dataFirst)
            writeFile(path("acks.box"), QByteArray());
        ASSERT_TRUE(QFile::link(target, path(road.file)));

        auto opened = store->openBox<Ack>(QStringLiteral("acks"));
        ASSERT_TRUE(opened.ok()) << opened.errorString().toStdString();
        TypedBox<Ack> box = opened.value();
        EXPECT_EQ(box.length(), 0);
        ASSERT_TRUE(box.put(1u, ack("a", "token-secret")).ok());
        for (int i = 0; road.compact && i < 80; ++i)
            ASSERT_TRUE(box.put(2u, ack(QString::number(i))).ok());
        QCoreApplication::processEvents();

        EXPECT_EQ(readFile(target), text);
        EXPECT_FALSE(QFileInfo(path(road.file)).isSymLink());
        const QStringList aside = setAsideNamed(road.file, QStringLiteral(".lien-"));
        const QList<BoxSetAside> told = store->takeSetAside();
        if (road.setAside) {
            ASSERT_EQ(aside.size(), 1);
            EXPECT_EQ(QFile::symLinkTarget(path(aside.first())), target);
            ASSERT_EQ(told.size(), 1);
            EXPECT_EQ(told[0].box, QStringLiteral("acks"));
            EXPECT_EQ(told[0].copy, path(aside.first()));
            EXPECT_TRUE(told[0].foreign.contains(QStringLiteral("lien symbolique"))) << told[0].foreign.toStdString();
        } else {
            EXPECT_TRUE(aside.isEmpty());
            EXPECT_TRUE(told.isEmpty());
        }
        // The box reads back what it was given.
        makeStore();
        auto again = store->openBox<Ack>(QStringLiteral("acks"));
        ASSERT_TRUE(again.ok()) << again.errorString().toStdString();
        EXPECT_EQ(again.value().get(1u)->upid, QStringLiteral("a"));
        EXPECT_EQ(readFile(target), text);
    }
}

// The write journal linked out: an action's notes never reach the target,
// at the next start it is not read through the link either.
TEST_F(OwnFilesTest, aLinkInPlaceOfTheWriteJournalIsSetAsideAndItsTargetUntouched)
{
    const QString target = outsideFile(QStringLiteral("journal.txt"));
    QDir().mkpath(dir);
    ASSERT_TRUE(QFile::link(target, path(WriteJournal::fileName())));
    // At a start, before any action.
    const WriteJournal::Recovery recovery = store->journal().recover();
    EXPECT_EQ(recovery.actions, 0);
    EXPECT_EQ(readFile(target), text);
    ASSERT_EQ(setAsideNamed(WriteJournal::fileName(), QStringLiteral(".lien-")).size(), 1);
    ASSERT_EQ(store->takeSetAside().size(), 1);

    // Replaced by a link while the program runs: the next action sets it aside.
    ASSERT_TRUE(QFile::remove(path(WriteJournal::fileName())));
    ASSERT_TRUE(QFile::link(target, path(WriteJournal::fileName())));
    TypedBox<Ack> box = store->openBox<Ack>(QStringLiteral("acks")).value();
    ASSERT_TRUE(box.put(1u, ack("vente", "token-secret")).ok());
    ASSERT_TRUE(box.put(1u, ack("vente-2", "token-secret")).ok());
    QCoreApplication::processEvents();
    EXPECT_EQ(readFile(target), text);
    EXPECT_EQ(setAsideNamed(WriteJournal::fileName(), QStringLiteral(".lien-")).size(), 2);
    EXPECT_FALSE(QFileInfo(path(WriteJournal::fileName())).isSymLink());
    EXPECT_EQ(store->takeSetAside().size(), 1);
    EXPECT_TRUE(logged(QStringLiteral("journal des écritures était un lien symbolique")));
}

// A fifo in a box's place would block the start: it is set aside like a link.
TEST_F(OwnFilesTest, aFifoInPlaceOfABoxIsSetAside)
{
    QDir().mkpath(dir);
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("acks.box"))).constData(), 0600), 0);
    auto opened = store->openBox<Ack>(QStringLiteral("acks"));
    ASSERT_TRUE(opened.ok()) << opened.errorString().toStdString();
    ASSERT_TRUE(opened.value().put(1u, ack("a")).ok());
    EXPECT_EQ(setAsideNamed(QStringLiteral("acks.box"), QStringLiteral(".lien-")).size(), 1);
    const QList<BoxSetAside> told = store->takeSetAside();
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].foreign.contains(QStringLiteral("fichier spécial")));
}

// Bytes that hold no whole entry (a text written over the box, junk after
// the last good entry, a torn last write) are cut only once a copy of the
// file is kept beside it; the user is told, the log says it in French.
TEST_F(OwnFilesTest, bytesThatMakeNoEntryAreKeptInACopyBeforeTheyAreCut)
{
    static TypeRegistry registry = [] {
        TypeRegistry r;
        (void)r.registerAdapter<AckAdapter>();
        return r;
    }();
    auto entry = [](quint32 key, const QString &upid) {
        const StoreValue value(std::static_pointer_cast<Record>(ack(upid)));
        return entryBytes(StoreKey(key), &value, &registry);
    };
    const QByteArray good = entry(1, "a") + entry(2, "b");
    const QByteArray torn = entry(3, "c").left(11);
    struct Case {
        const char *what;
        QByteArray file;
        int kept;
    } cases[] = {
        {"1,250 bytes of text", QByteArray("Lorem ipsum dolor sit amet, ").repeated(45).left(1250), 0},
        {"4,096 junk bytes after the last good entry", good + QByteArray(4096, '\x5a'), 2},
        {"a torn last entry", good + torn, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        store.reset();
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        writeFile(path("acks.box"), c.file);
        makeStore();
        logs.clear();
        auto opened = store->openBox<Ack>(QStringLiteral("acks"));
        ASSERT_TRUE(opened.ok()) << opened.errorString().toStdString();
        EXPECT_EQ(opened.value().length(), c.kept);
        const QString copy = path(QStringLiteral("acks.box.corrupt-20261215-041500"));
        EXPECT_EQ(readFile(copy), c.file);
        EXPECT_EQ(modeOf(copy), 0600);
        EXPECT_EQ(readFile(path("acks.box")), c.file.left(c.kept ? good.size() : 0));
        const QList<BoxSetAside> told = store->takeSetAside();
        ASSERT_EQ(told.size(), 1);
        EXPECT_EQ(told[0].copy, copy);
        EXPECT_EQ(told[0].kept, c.kept);
        EXPECT_TRUE(logged(QStringLiteral("Box « acks » endommagée")));
        EXPECT_FALSE(logged(QStringLiteral("Recovering corrupted box.")));
    }
}

// What the store creates is its user's only, whatever the umask; a box file
// of an older version, readable by all, is narrowed when opened.
TEST_F(OwnFilesTest, theStoresFilesAndFolderAreItsUsersOnly)
{
    EXPECT_EQ(modeOf(dir), 0700);
    writeFile(path("old.box"), QByteArray());
    ASSERT_EQ(::chmod(QFile::encodeName(path("old.box")).constData(), 0644), 0);
    ASSERT_TRUE(store->openBox<Ack>(QStringLiteral("old")).ok());
    TypedBox<Ack> box = store->openBox<Ack>(QStringLiteral("acks")).value();
    ASSERT_TRUE(box.put(1u, ack("vente", "token-secret")).ok());
    for (int i = 0; i < 80; ++i)
        ASSERT_TRUE(box.put(2u, ack(QString::number(i))).ok());
    ASSERT_TRUE(box.put(3u, ack("c")).ok()); // a journal note is open in this turn
    const QStringList files = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    EXPECT_TRUE(files.contains(WriteJournal::fileName())) << files.join(u' ').toStdString();
    for (const QString &file : files)
        EXPECT_EQ(modeOf(path(file)), 0600) << file.toStdString();
    QCoreApplication::processEvents();
}
