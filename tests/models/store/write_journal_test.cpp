#include "store_fixture.h"

#include "models/store/box_format.h"
#include "models/store/box_testing.h"
#include "models/store/file_io.h"
#include "platform/log.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace storetest;

// What a program killed at some instant leaves on disk is what its files
// hold at that instant: a copy of the data directory taken in the middle of
// a turn of the event loop stands for a kill there. A power cut leaves less:
// each box file as of its last flush (the log is flushed at every commit).
namespace {

class WriteJournalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Log::setSink([](const QString &) {});
        ASSERT_TRUE(killed.isValid());
        dir = TestEnv::dataDir();
        store = makeStore(dir);
    }
    void TearDown() override
    {
        BoxTesting::setWriteFailure({});
        BoxTesting::setTurnWriteFailure({});
        store.reset();
        Log::setSink({});
    }

    static std::unique_ptr<RecordStore> makeStore(const QString &directory)
    {
        auto s = std::make_unique<RecordStore>();
        EXPECT_TRUE(s->init(directory).ok());
        EXPECT_TRUE(s->registerAdapter<AckAdapter>().ok());
        EXPECT_TRUE(s->registerAdapter<SampleAdapter>().ok());
        return s;
    }

    void emptyKilled()
    {
        for (const QString &name : QDir(killed.path()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(QDir(killed.path()).filePath(name));
    }

    // The files as a kill now would leave them.
    void killNow()
    {
        emptyKilled();
        for (const QString &name : QDir(dir).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(QDir(dir).filePath(name), QDir(killed.path()).filePath(name)));
    }

    // The files as a power cut now could leave them: every box file as of
    // its last flush, and, with `zeros`, its size kept with the bytes after
    // that flush never written (some file systems give that back).
    void powerCutNow(bool zeros = false)
    {
        killNow();
        for (const QString &name : store->openBoxNames()) {
            Box *box = store->openBoxNamed(name).value();
            const QString path = QDir(killed.path()).filePath(RecordStore::dataFileName(name));
            QByteArray bytes = readFile(path);
            const qint64 onDisk = box->endOnDisk();
            ASSERT_LE(onDisk, bytes.size());
            if (zeros)
                bytes.replace(onDisk, bytes.size() - onDisk, QByteArray(bytes.size() - onDisk, '\0'));
            else
                bytes.truncate(onDisk);
            writeFile(path, bytes);
        }
    }

    // A start on those files: the log played forward, then the boxes read.
    std::unique_ptr<RecordStore> restart(WriteJournal::Recovery *recovery = nullptr)
    {
        auto s = makeStore(killed.path());
        const WriteJournal::Recovery r = s->journal().recover();
        EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
        if (recovery)
            *recovery = r;
        return s;
    }

    static QStringList upids(RecordStore &s, const QString &box)
    {
        QStringList out;
        auto b = s.openBox<Ack>(box);
        EXPECT_TRUE(b.ok()) << b.errorString().toStdString();
        if (!b.ok())
            return out;
        for (const auto &[key, value] : b.value().toMap())
            out << key.toString() + u'=' + value->upid.value_or(QString()) + u'/' + value->inid.value_or(QString());
        return out;
    }

    QStringList asideCopies(const QString &folder) const
    {
        return QDir(folder).entryList({WriteJournal::fileName() + QStringLiteral(".*")}, QDir::Files);
    }

    static void endTurn() { QCoreApplication::processEvents(); }

    QString dir;
    QTemporaryDir killed;
    std::unique_ptr<RecordStore> store;
};

} // namespace

// A turn's writes are one action: a kill or a power cut at any instant
// before its end leaves none of them, and once its end has told "done",
// a power cut leaves every one of them (the boxes played forward from the
// log), however the box files' bytes after their last flush were lost.
TEST_F(WriteJournalTest, aTurnIsWholeAfterDoneAndGoneBeforeItAcrossAPowerCut)
{
    store->setHoldsTurnWrites(true);
    auto sales = store->openBox<Ack>(QStringLiteral("sales")).value();
    auto lines = store->openBox<Ack>(QStringLiteral("lines")).value();
    ASSERT_TRUE(sales.put(StoreKey(quint32(1)), ack(QStringLiteral("s1"))).ok());
    ASSERT_TRUE(sales.put(StoreKey(quint32(2)), ack(QStringLiteral("s2"))).ok());
    ASSERT_TRUE(lines.put(StoreKey(quint32(1)), ack(QStringLiteral("l1"))).ok());
    endTurn();
    const QStringList salesBefore = upids(*store, QStringLiteral("sales"));
    const QStringList linesBefore = upids(*store, QStringLiteral("lines"));

    // A record changed in place before it is stored again.
    std::shared_ptr<Ack> first = sales.get(StoreKey(quint32(1)));
    const std::vector<std::function<void()>> steps = {
        [&] { ASSERT_TRUE(sales.add(ack(QStringLiteral("s3"))).ok()); },
        [&] { first->inid = QStringLiteral("changed"); ASSERT_TRUE(sales.put(StoreKey(quint32(1)), first).ok()); },
        [&] { ASSERT_TRUE(lines.putAll({{StoreKey(quint32(2)), ack(QStringLiteral("l2"))}, {StoreKey(quint32(3)), ack(QStringLiteral("l3"))}}).ok()); },
        [&] { ASSERT_TRUE(sales.remove(StoreKey(quint32(2))).ok()); },
        [&] { ASSERT_TRUE(lines.put(StoreKey(quint32(2)), ack(QStringLiteral("l2"), QStringLiteral("again"))).ok()); },
    };
    bool done = false;
    store->journal().whenCommitted(nullptr, [&](bool committed) { done = committed; });
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        steps[i]();
        for (const bool cut : {false, true}) {
            cut ? powerCutNow() : killNow();
            auto started = restart();
            EXPECT_EQ(upids(*started, QStringLiteral("sales")), salesBefore);
            EXPECT_EQ(upids(*started, QStringLiteral("lines")), linesBefore);
        }
    }
    EXPECT_FALSE(done);
    endTurn();
    ASSERT_TRUE(done);
    const QStringList salesAfter = upids(*store, QStringLiteral("sales"));
    const QStringList linesAfter = upids(*store, QStringLiteral("lines"));
    EXPECT_NE(salesAfter, salesBefore);
    for (const bool zeros : {false, true}) {
        SCOPED_TRACE(zeros ? "the bytes after the last flush read as zeros" : "the files cut at their last flush");
        powerCutNow(zeros);
        WriteJournal::Recovery recovery;
        auto started = restart(&recovery);
        EXPECT_GE(recovery.actions, 1);
        EXPECT_EQ(upids(*started, QStringLiteral("sales")), salesAfter);
        EXPECT_EQ(upids(*started, QStringLiteral("lines")), linesAfter);
        // Played once: the start after it finds the same, nothing to play.
        started.reset();
        auto again = makeStore(killed.path());
        EXPECT_EQ(again->journal().recover().actions, 0);
        EXPECT_EQ(upids(*again, QStringLiteral("sales")), salesAfter);
    }
}

// Six actions in a row, a power cut after each one's "done": every one of
// them is there, the last one too, and each start plays only what its
// boxes lack.
TEST_F(WriteJournalTest, everyActionToldDoneSurvivesAPowerCutRightAfter)
{
    store->setHoldsTurnWrites(true);
    auto sales = store->openBox<Ack>(QStringLiteral("sales")).value();
    auto lines = store->openBox<Ack>(QStringLiteral("lines")).value();
    auto updates = store->openBox<Ack>(QStringLiteral("updates")).value();
    for (int n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(sales.add(ack(QStringLiteral("s%1").arg(n))).ok());
        ASSERT_TRUE(lines.add(ack(QStringLiteral("l%1").arg(n))).ok());
        ASSERT_TRUE(updates.add(ack(QStringLiteral("u%1").arg(n))).ok());
        bool done = false;
        store->journal().whenCommitted(nullptr, [&](bool committed) {
            done = committed;
            powerCutNow();
        });
        endTurn();
        ASSERT_TRUE(done);
        auto started = restart();
        for (const char *box : {"sales", "lines", "updates"})
            EXPECT_EQ(upids(*started, QString::fromLatin1(box)).size(), n) << box;
        EXPECT_EQ(upids(*started, QStringLiteral("updates")).last(), QStringLiteral("%1=u%2/i").arg(n - 1).arg(n));
    }
}

// One flush a commit: the log's frame; the box files are written after it,
// unflushed. A store apart from the application's commits each write.
TEST_F(WriteJournalTest, anActionIsOneFlushOfTheLogAndItsBoxesAreWrittenAfter)
{
    auto a = store->openBox<Ack>(QStringLiteral("a")).value();
    auto b = store->openBox<Ack>(QStringLiteral("b")).value();
    ASSERT_TRUE(a.add(ack("a0")).ok());
    ASSERT_TRUE(b.add(ack("b0")).ok());
    endTurn();
    const qint64 aSize = QFileInfo(QDir(dir).filePath("a.box")).size();
    const qint64 bSize = QFileInfo(QDir(dir).filePath("b.box")).size();
    qint64 flushes = 0;
    {
        RecordStore::Action action(*store);
        ASSERT_TRUE(a.put(0u, ack("a1")).ok());
        ASSERT_TRUE(a.put(0u, ack("a2")).ok()); // one key twice
        ASSERT_TRUE(b.add(ack("b1")).ok());
        ASSERT_TRUE(a.add(ack("a3")).ok());
        EXPECT_EQ(a.get(0u)->upid, QStringLiteral("a2"));                // in memory at once
        EXPECT_EQ(QFileInfo(QDir(dir).filePath("a.box")).size(), aSize); // not in the file yet
        EXPECT_EQ(QFileInfo(QDir(dir).filePath("b.box")).size(), bSize);
        powerCutNow();
        EXPECT_EQ(upids(*restart(), QStringLiteral("a")), QStringList({"0=a0/i"}));
        flushes = FileIo::flushCount().load();
        ASSERT_TRUE(action.commit().ok());
        flushes = FileIo::flushCount().load() - flushes;
    }
    EXPECT_EQ(flushes, 1);
    EXPECT_GT(QFileInfo(QDir(dir).filePath("a.box")).size(), aSize);
    EXPECT_LT(a.box()->endOnDisk(), QFileInfo(QDir(dir).filePath("a.box")).size()) << "the box is not flushed";
    powerCutNow();
    auto started = restart();
    EXPECT_EQ(upids(*started, QStringLiteral("a")), QStringList({"0=a2/i", "1=a3/i"}));
    EXPECT_EQ(upids(*started, QStringLiteral("b")), QStringList({"0=b0/i", "1=b1/i"}));
}

// What waits for the commit point of an action runs once a power cut no
// longer takes the action back: after the turn that wrote it, never inside
// it; in the next turn when nothing is written; not once its context is gone.
TEST_F(WriteJournalTest, whatWaitsForTheCommitPointRunsOnceAPowerCutKeepsTheAction)
{
    store->setHoldsTurnWrites(true);
    auto sales = store->openBox<Ack>(QStringLiteral("sales")).value();
    QStringList seen;
    ASSERT_TRUE(sales.put(StoreKey(quint32(1)), ack(QStringLiteral("s1"))).ok());
    QObject context;
    store->journal().whenCommitted(&context, [&](bool committed) {
        powerCutNow();
        auto started = restart();
        seen << QStringLiteral("action %1 %2").arg(committed).arg(upids(*started, QStringLiteral("sales")).join(u','));
    });
    ASSERT_TRUE(sales.put(StoreKey(quint32(2)), ack(QStringLiteral("s2"))).ok());
    EXPECT_TRUE(seen.isEmpty()) << "told inside the turn that wrote";
    {
        auto gone = std::make_unique<QObject>();
        store->journal().whenCommitted(gone.get(), [&](bool) { seen << QStringLiteral("gone"); });
    }
    endTurn();
    EXPECT_EQ(seen, QStringList{QStringLiteral("action 1 1=s1/i,2=s2/i")});

    store->journal().whenCommitted(&context, [&](bool committed) { seen << QStringLiteral("idle %1").arg(committed); });
    EXPECT_EQ(seen.size(), 1);
    endTurn();
    EXPECT_EQ(seen.last(), QStringLiteral("idle 1"));
}

// A clean close leaves every box on the disk and the log with nothing to
// play: the next start opens as it would after a quit.
TEST_F(WriteJournalTest, aClosedStoreLeavesNothingToPlayForward)
{
    auto sales = store->openBox<Ack>(QStringLiteral("sales")).value();
    ASSERT_TRUE(sales.put(StoreKey(quint32(1)), ack(QStringLiteral("s1"))).ok());
    store->closeAll();
    killNow();
    WriteJournal::Recovery recovery;
    auto started = restart(&recovery);
    EXPECT_EQ(recovery.actions, 0);
    EXPECT_EQ(upids(*started, QStringLiteral("sales")), QStringList{QStringLiteral("1=s1/i")});
}

// Past its size the log's room is used again, once every box written since
// the last checkpoint is on the disk: a power cut then plays only the
// frames after it, and every action stands.
TEST_F(WriteJournalTest, aCheckpointFlushesTheBoxesBeforeTheLogsRoomIsUsedAgain)
{
    store->setHoldsTurnWrites(true);
    auto lines = store->openBox<Ack>(QStringLiteral("lines")).value();
    const QString filler(2000, u'x');
    int cycles = 0;
    qint64 logEnd = 0;
    int n = 0;
    for (; n < 1200 && cycles < 2; ++n) {
        ASSERT_TRUE(lines.add(ack(filler + QString::number(n))).ok());
        endTurn();
        endTurn(); // the checkpoint runs in the turn after the one that called for it
        const qint64 size = QFileInfo(QDir(dir).filePath(WriteJournal::fileName())).size();
        if (lines.box()->endOnDisk() == lines.box()->fileEnd() && n > 0)
            ++cycles;
        logEnd = std::max(logEnd, size);
    }
    ASSERT_EQ(cycles, 2) << "no checkpoint ran";
    EXPECT_LT(logEnd, 2 * WriteJournal::checkpointAt + WriteJournal::framesStart) << "the log's room is used again";
    ASSERT_TRUE(lines.add(ack(QStringLiteral("last"))).ok());
    endTurn();
    powerCutNow();
    auto started = restart();
    const QStringList read = upids(*started, QStringLiteral("lines"));
    ASSERT_EQ(read.size(), n + 1);
    EXPECT_EQ(read.last(), QStringLiteral("%1=last/i").arg(n));
}

// A box whose new file holds nothing yet costs a checkpoint no wait on the
// disk: the first checkpoint after a first start flushes what was written
// and the folder, however many boxes were opened. Once such a box holds a
// record, the next checkpoint flushes its file and the folder's entry.
TEST_F(WriteJournalTest, aCheckpointWaitsOnlyOnTheNewBoxesThatHoldSomething)
{
    struct Folders : FileIo::Observer {
        int folderFlushes = 0;
        void opened(int, const char *) override {}
        void wrote(int, const char *, qsizetype, qint64) override {}
        void flushed(int) override {}
        void truncated(int, qint64) override {}
        void renamed(const char *, const char *) override {}
        void removed(const char *) override {}
        void directoryFlushed(const char *) override { ++folderFlushes; }
    };
    auto firstCheckpoint = [&](int emptyBoxes) {
        store = makeStore(QDir(dir).filePath(QStringLiteral("first-%1").arg(emptyBoxes)));
        for (int i = 0; i < emptyBoxes; ++i)
            EXPECT_TRUE(store->openBox<Ack>(QStringLiteral("empty%1").arg(i)).ok());
        auto sales = store->openBox<Ack>(QStringLiteral("sales")).value();
        EXPECT_TRUE(sales.add(ack("s1")).ok());
        const qint64 before = FileIo::flushCount().load();
        EXPECT_TRUE(store->checkpoint().ok());
        return FileIo::flushCount().load() - before;
    };
    const qint64 alone = firstCheckpoint(0);
    EXPECT_EQ(firstCheckpoint(20), alone);

    auto later = store->openBox<Ack>(QStringLiteral("empty7")).value();
    ASSERT_TRUE(later.add(ack("e1")).ok());
    Folders folders;
    FileIo::setObserver(&folders);
    const qint64 before = FileIo::flushCount().load();
    const StoreStatus checked = store->checkpoint();
    const qint64 flushes = FileIo::flushCount().load() - before;
    FileIo::setObserver(nullptr);
    ASSERT_TRUE(checked.ok());
    EXPECT_EQ(folders.folderFlushes, 1);
    EXPECT_EQ(flushes, alone);
    EXPECT_EQ(later.box()->endOnDisk(), later.box()->fileEnd());
    // Nothing new: no folder flush again.
    FileIo::setObserver(&folders);
    ASSERT_TRUE(later.add(ack("e2")).ok());
    ASSERT_TRUE(store->checkpoint().ok());
    FileIo::setObserver(nullptr);
    EXPECT_EQ(folders.folderFlushes, 1);
}

// The log belongs to its folder and to the boxes it was written along: one
// copied from another shop's folder, or an older one put back beside newer
// boxes, is set aside whole, told, and nothing of it is applied.
TEST_F(WriteJournalTest, aLogOfAnotherFolderOrOlderThanItsBoxesIsSetAsideAndNeverPlayed)
{
    store->setHoldsTurnWrites(true);
    auto sales = store->openBox<Ack>(QStringLiteral("sales")).value();
    ASSERT_TRUE(sales.add(ack(QStringLiteral("s1"))).ok());
    endTurn();
    // Another shop's folder, with a sale of its own, left open by a power cut.
    QTemporaryDir other;
    std::unique_ptr<RecordStore> shop = makeStore(other.path());
    shop->setHoldsTurnWrites(true);
    auto theirs = shop->openBox<Ack>(QStringLiteral("sales")).value();
    ASSERT_TRUE(theirs.add(ack(QStringLiteral("theirs"))).ok());
    ASSERT_TRUE(theirs.add(ack(QStringLiteral("theirs too"))).ok());
    endTurn();
    const QByteArray theirLog = readFile(QDir(other.path()).filePath(WriteJournal::fileName()));
    shop.reset();

    struct Case {
        const char *name;
        std::function<void()> make;
    };
    QByteArray olderLog;
    const std::vector<Case> cases = {
        {"a log copied from another folder",
         [&] {
             powerCutNow();
             writeFile(QDir(killed.path()).filePath(WriteJournal::fileName()), theirLog);
         }},
        {"an older log beside newer boxes",
         [&] {
             powerCutNow();
             olderLog = readFile(QDir(killed.path()).filePath(WriteJournal::fileName()));
             // The shop goes on: more sales, a clean close, then the older
             // log restored beside the boxes.
             ASSERT_TRUE(sales.add(ack(QStringLiteral("s2"))).ok());
             endTurn();
             store->closeAll();
             killNow();
             writeFile(QDir(killed.path()).filePath(WriteJournal::fileName()), olderLog);
             store = makeStore(dir);
             sales = store->openBox<Ack>(QStringLiteral("sales")).value();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const QStringList before = upids(*makeStore(killed.path()), QStringLiteral("sales"));
        QStringList told;
        Log::setSink([&told](const QString &line) { told << line; });
        auto started = makeStore(killed.path());
        const WriteJournal::Recovery recovery = started->journal().recover();
        Log::setSink([](const QString &) {});
        EXPECT_EQ(recovery.actions, 0);
        EXPECT_FALSE(recovery.keptAside.isEmpty());
        EXPECT_EQ(upids(*started, QStringLiteral("sales")), before) << "nothing of it applied";
        for (const QString &line : before)
            EXPECT_FALSE(line.contains(QStringLiteral("theirs")));
        const QList<BoxSetAside> aside = started->takeSetAside();
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(aside[0].box, WriteJournal::fileName());
        EXPECT_FALSE(aside[0].why.isEmpty());
        EXPECT_EQ(asideCopies(killed.path()).size(), 1);
        EXPECT_FALSE(told.filter(QStringLiteral("non rejoué")).isEmpty()) << told.join(u'\n').toStdString();
        // The store writes on with a log of its own.
        auto again = started->openBox<Ack>(QStringLiteral("sales")).value();
        ASSERT_TRUE(again.add(ack(QStringLiteral("after"))).ok());
        started.reset();
        auto next = makeStore(killed.path());
        EXPECT_TRUE(next->journal().recover().error.isEmpty());
        EXPECT_EQ(upids(*next, QStringLiteral("sales")).size(), before.size() + 1);
    }
}

// A header whose cycle no checkpoint could have reached (its checksum right)
// is damage: set aside and told, never wrapped into an older cycle.
TEST_F(WriteJournalTest, aHeaderAtTheEndOfItsCounterIsRefusedNotWrapped)
{
    store->setHoldsTurnWrites(true);
    auto sales = store->openBox<Ack>(QStringLiteral("sales")).value();
    ASSERT_TRUE(sales.add(ack(QStringLiteral("s1"))).ok());
    endTurn();
    powerCutNow();
    const QString log = QDir(killed.path()).filePath(WriteJournal::fileName());
    QByteArray bytes = readFile(log);
    const QByteArray identity = store->journal().folderIdentity();
    ASSERT_EQ(identity.size(), 16);
    for (const quint64 cycle : {~quint64(0), quint64(1) << 62}) {
        SCOPED_TRACE(cycle);
        QByteArray slot("TEVOJNL3", 8);
        slot.append(identity);
        BoxFormat::putUint64(slot, cycle);
        BoxFormat::putUint64(slot, 1234);
        BoxFormat::putUint32(slot, BoxFormat::checksum(slot.constData(), slot.size()));
        QByteArray forged = bytes;
        forged.replace(WriteJournal::slotSize, slot.size(), slot);
        writeFile(log, forged);
        for (const QString &name : asideCopies(killed.path()))
            QFile::remove(QDir(killed.path()).filePath(name));
        auto started = makeStore(killed.path());
        const WriteJournal::Recovery recovery = started->journal().recover();
        EXPECT_FALSE(recovery.keptAside.isEmpty());
        EXPECT_EQ(started->takeSetAside().size(), 1);
        EXPECT_EQ(upids(*started, QStringLiteral("sales")).size(), 0) << "the box as the power cut left it";
    }
}

// A frame a power cut tore (the last one, never committed) is dropped
// without a word; a byte changed in a committed frame that a later one
// follows is damage: what came before it is played, the log kept aside and
// told.
TEST_F(WriteJournalTest, aTornLastFrameIsDroppedAndDamageBeforeALaterFrameIsTold)
{
    store->setHoldsTurnWrites(true);
    auto sales = store->openBox<Ack>(QStringLiteral("sales")).value();
    const QString log = QDir(dir).filePath(WriteJournal::fileName());
    ASSERT_TRUE(sales.add(ack(QStringLiteral("s1"))).ok());
    endTurn();
    powerCutNow();
    const QByteArray afterOne = readFile(QDir(killed.path()).filePath(WriteJournal::fileName()));
    ASSERT_TRUE(sales.add(ack(QStringLiteral("s2"))).ok());
    endTurn();
    powerCutNow();
    const QByteArray afterTwo = readFile(QDir(killed.path()).filePath(WriteJournal::fileName()));
    qsizetype secondAt = WriteJournal::framesStart;
    while (secondAt < afterTwo.size() && afterOne[secondAt] == afterTwo[secondAt])
        ++secondAt;
    qsizetype secondEnd = afterTwo.size();
    while (secondEnd > secondAt && afterOne[secondEnd - 1] == afterTwo[secondEnd - 1])
        --secondEnd;
    ASSERT_GT(secondAt, WriteJournal::framesStart);
    const QString killedLog = QDir(killed.path()).filePath(WriteJournal::fileName());
    // The second frame torn at every byte: the first sale stands, alone.
    for (qsizetype cut = secondAt; cut < secondEnd; cut += 7) {
        SCOPED_TRACE(cut);
        powerCutNow();
        writeFile(killedLog, afterTwo.left(cut) + afterOne.mid(cut));
        WriteJournal::Recovery recovery;
        auto started = restart(&recovery);
        EXPECT_TRUE(recovery.keptAside.isEmpty());
        EXPECT_EQ(upids(*started, QStringLiteral("sales")).size(), 1);
    }
    // A byte of the first frame changed, the second one whole after it.
    powerCutNow();
    QByteArray damaged = afterTwo;
    damaged[WriteJournal::framesStart + 20] = char(damaged[WriteJournal::framesStart + 20] ^ 0x20);
    writeFile(killedLog, damaged);
    auto started = makeStore(killed.path());
    const WriteJournal::Recovery recovery = started->journal().recover();
    EXPECT_FALSE(recovery.keptAside.isEmpty());
    EXPECT_EQ(readFile(recovery.keptAside), damaged);
    ASSERT_EQ(started->takeSetAside().size(), 1);
    (void)log;
}

// The undo journal of the version before the log, left by a stop in the
// middle of an action: played back once (the action taken back), then the
// log takes its place.
TEST_F(WriteJournalTest, anUndoJournalOfTheVersionBeforeIsPlayedBackOnce)
{
    auto sales = store->openBox<Ack>(QStringLiteral("sales")).value();
    ASSERT_TRUE(sales.put(StoreKey(quint32(1)), ack(QStringLiteral("s1"))).ok());
    ASSERT_TRUE(sales.put(StoreKey(quint32(1)), ack(QStringLiteral("s1"), QStringLiteral("changed"))).ok());
    ASSERT_TRUE(sales.put(StoreKey(quint32(2)), ack(QStringLiteral("s2"))).ok());
    store->closeAll();
    killNow();
    // Its notes: what key 1 held before the action, and key 2's absence.
    TypeRegistry registry;
    ASSERT_TRUE(registry.registerAdapter<AckAdapter>().ok());
    const StoreValue before(std::static_pointer_cast<Record>(ack(QStringLiteral("s1"))));
    QByteArray frames = entryBytes(StoreKey(quint32(1)), &before, &registry);
    frames += entryBytes(StoreKey(quint32(2)), nullptr, &registry);
    QByteArray note;
    const QByteArray name("sales");
    BoxFormat::putUint32(note, quint32(8 + name.size() + frames.size() + 4));
    BoxFormat::putUint16(note, quint16(AckAdapter::id));
    BoxFormat::putUint16(note, quint16(name.size()));
    note += name + frames;
    BoxFormat::putUint32(note, BoxFormat::checksum(note.constData(), note.size()));
    writeFile(QDir(killed.path()).filePath(WriteJournal::fileName()), note);
    WriteJournal::Recovery recovery;
    auto started = restart(&recovery);
    EXPECT_EQ(recovery.actions, 1);
    EXPECT_EQ(upids(*started, QStringLiteral("sales")), QStringList{QStringLiteral("1=s1/i")});
    EXPECT_TRUE(readFile(QDir(killed.path()).filePath(WriteJournal::fileName())).contains("TEVOJNL3"))
        << "the log takes the undo journal's place";
    started.reset();
    auto again = restart(&recovery);
    EXPECT_EQ(recovery.actions, 0);
    EXPECT_EQ(upids(*again, QStringLiteral("sales")), QStringList{QStringLiteral("1=s1/i")});
}

// A box write of an action refused before the commit point takes every
// write of the action back, in memory (the watchers hear of it) and in the
// files; an action discarded writes nothing.
TEST_F(WriteJournalTest, aFailedOrDiscardedActionLeavesNothingOfIt)
{
    auto a = store->openBox<Ack>(QStringLiteral("a")).value();
    auto b = store->openBox<Ack>(QStringLiteral("b")).value();
    ASSERT_TRUE(a.add(ack("a0")).ok());
    endTurn();
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "failed" : "discarded");
        const QByteArray aBefore = readFile(QDir(dir).filePath("a.box"));
        QStringList heard;
        const auto connection = QObject::connect(a.box(), &Box::changed,
                                                 [&heard](const StoreKey &key, const StoreValue &value, bool deleted) {
            heard << key.toString()
                    + (deleted ? QStringLiteral("-")
                               : std::static_pointer_cast<Ack>(value.toRecord())->upid.value_or(QString()));
        });
        BoxTesting::setWriteFailure([fails](const QString &name) { return fails && name == QLatin1String("b"); });
        RecordStore::Action action(*store);
        ASSERT_TRUE(a.put(0u, ack("a1")).ok());
        const auto added = a.add(ack("a2"));
        ASSERT_TRUE(added.ok());
        const QString key = QString::number(added.value());
        ASSERT_TRUE(b.add(ack("b1")).ok());
        if (fails)
            EXPECT_FALSE(action.commit().ok());
        else
            EXPECT_TRUE(action.discard());
        BoxTesting::setWriteFailure({});
        QObject::disconnect(connection);
        EXPECT_EQ(a.get(0u)->upid, QStringLiteral("a0"));
        EXPECT_FALSE(a.containsKey(added.value()));
        EXPECT_TRUE(b.isEmpty());
        EXPECT_EQ(heard, QStringList({"0a1", key + "a2", key + "-", "0a0"}));
        EXPECT_EQ(readFile(QDir(dir).filePath("a.box")), aBefore);
        EXPECT_EQ(QFileInfo(QDir(dir).filePath("b.box")).size(), 0);
        // The next write goes where the file ends.
        const auto next = a.add(ack("a3"));
        ASSERT_TRUE(next.ok());
        EXPECT_EQ(a.box()->fileEnd(), QFileInfo(QDir(dir).filePath("a.box")).size());
        ASSERT_TRUE(a.remove(next.value()).ok());
        endTurn();
    }
}

// A compaction swaps the box's file: the log names no place of the old one
// after it, so a power cut after the swap and a later action leaves both.
TEST_F(WriteJournalTest, aCompactionsSwapIsACheckpoint)
{
    store->setHoldsTurnWrites(true);
    auto a = store->openBox<Ack>(QStringLiteral("a")).value();
    for (int n = 0; n < 400; ++n) {
        ASSERT_TRUE(a.put(0u, ack(QStringLiteral("v%1").arg(n))).ok());
        endTurn();
        endTurn();
    }
    ASSERT_LT(a.box()->deadEntryCount(), 400) << "no compaction ran";
    ASSERT_TRUE(a.add(ack(QStringLiteral("after"))).ok());
    endTurn();
    powerCutNow();
    auto started = restart();
    EXPECT_EQ(upids(*started, QStringLiteral("a")), QStringList({"0=v399/i", "1=after/i"}));
}
