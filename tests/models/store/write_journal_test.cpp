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
// a turn of the event loop stands for a kill there.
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

    // The files as a kill now would leave them.
    void killNow()
    {
        for (const QString &name : QDir(dir).entryList(QDir::Files)) {
            QFile::remove(QDir(killed.path()).filePath(name));
            ASSERT_TRUE(QFile::copy(QDir(dir).filePath(name), QDir(killed.path()).filePath(name)));
        }
    }

    // A start on those files: the journal played back, then the boxes read.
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

    static void endTurn() { QCoreApplication::processEvents(); }

    QString dir;
    QTemporaryDir killed;
    std::unique_ptr<RecordStore> store;
};

} // namespace

// An action writes two boxes (a new key, a replaced one, a removed one, and
// a key written twice); a kill at any point of it gives the boxes back as
// they were before it, and once its turn has ended, as it left them.
TEST_F(WriteJournalTest, aKillInTheMiddleOfAnActionTakesItBackWhole)
{
    auto sales = store->openBox<Ack>(QStringLiteral("sales")).value();
    auto lines = store->openBox<Ack>(QStringLiteral("lines")).value();
    ASSERT_TRUE(sales.put(StoreKey(quint32(1)), ack(QStringLiteral("s1"))).ok());
    ASSERT_TRUE(sales.put(StoreKey(quint32(2)), ack(QStringLiteral("s2"))).ok());
    ASSERT_TRUE(lines.put(StoreKey(quint32(1)), ack(QStringLiteral("l1"))).ok());
    endTurn();
    const QStringList salesBefore = upids(*store, QStringLiteral("sales"));
    const QStringList linesBefore = upids(*store, QStringLiteral("lines"));

    // A record changed in place before it is stored again comes back as it
    // was on disk, not as it is in memory.
    std::shared_ptr<Ack> first = sales.get(StoreKey(quint32(1)));
    const std::vector<std::function<void()>> steps = {
        [&] { ASSERT_TRUE(sales.add(ack(QStringLiteral("s3"))).ok()); },
        [&] { first->inid = QStringLiteral("changed"); ASSERT_TRUE(sales.put(StoreKey(quint32(1)), first).ok()); },
        [&] { ASSERT_TRUE(lines.putAll({{StoreKey(quint32(2)), ack(QStringLiteral("l2"))}, {StoreKey(quint32(3)), ack(QStringLiteral("l3"))}}).ok()); },
        [&] { ASSERT_TRUE(sales.remove(StoreKey(quint32(2))).ok()); },
        [&] { ASSERT_TRUE(lines.put(StoreKey(quint32(2)), ack(QStringLiteral("l2"), QStringLiteral("again"))).ok()); },
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        steps[i]();
        killNow();
        WriteJournal::Recovery recovery;
        auto started = restart(&recovery);
        EXPECT_EQ(recovery.actions, int(i + 1));
        EXPECT_EQ(upids(*started, QStringLiteral("sales")), salesBefore);
        EXPECT_EQ(upids(*started, QStringLiteral("lines")), linesBefore);
        // Played back once: a second start finds nothing more to undo.
        started.reset();
        auto again = restart(&recovery);
        EXPECT_EQ(recovery.actions, 0);
        EXPECT_EQ(upids(*again, QStringLiteral("sales")), salesBefore);
    }

    endTurn();
    const QStringList salesAfter = upids(*store, QStringLiteral("sales"));
    const QStringList linesAfter = upids(*store, QStringLiteral("lines"));
    EXPECT_NE(salesAfter, salesBefore);
    killNow();
    WriteJournal::Recovery recovery;
    auto started = restart(&recovery);
    EXPECT_EQ(recovery.actions, 0);
    EXPECT_EQ(upids(*started, QStringLiteral("sales")), salesAfter);
    EXPECT_EQ(upids(*started, QStringLiteral("lines")), linesAfter);
}

// What waits for the commit point of an action runs once a kill no longer
// takes the action back: after the turn that wrote it, never inside it;
// in the next turn when nothing is written; not once its context is gone.
TEST_F(WriteJournalTest, whatWaitsForTheCommitPointRunsOnceAKillKeepsTheAction)
{
    auto sales = store->openBox<Ack>(QStringLiteral("sales")).value();
    QStringList seen;
    ASSERT_TRUE(sales.put(StoreKey(quint32(1)), ack(QStringLiteral("s1"))).ok());
    QObject context;
    store->journal().whenCommitted(&context, [&](bool committed) {
        // Kept by a kill from here on.
        killNow();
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

    // Nothing written: the next turn.
    store->journal().whenCommitted(&context, [&](bool committed) { seen << QStringLiteral("idle %1").arg(committed); });
    EXPECT_EQ(seen.size(), 1);
    endTurn();
    EXPECT_EQ(seen.last(), QStringLiteral("idle 1"));

    // Asked first, written after in the same turn: run once that write too
    // is kept.
    store->journal().whenCommitted(&context, [&](bool) {
        killNow();
        auto started = restart();
        seen << upids(*started, QStringLiteral("sales")).join(u',');
    });
    ASSERT_TRUE(sales.put(StoreKey(quint32(3)), ack(QStringLiteral("s3"))).ok());
    endTurn();
    EXPECT_EQ(seen.last(), QStringLiteral("1=s1/i,2=s2/i,3=s3/i"));
}

// Closing the store ends the action: nothing is taken back at the next open.
TEST_F(WriteJournalTest, aClosedStoreKeepsWhatItWrote)
{
    auto sales = store->openBox<Ack>(QStringLiteral("sales")).value();
    ASSERT_TRUE(sales.put(StoreKey(quint32(1)), ack(QStringLiteral("s1"))).ok());
    store->closeAll();
    killNow();
    auto started = restart();
    EXPECT_EQ(upids(*started, QStringLiteral("sales")), QStringList{QStringLiteral("1=s1/i")});
}

// Writes made while the journal is paused (what the service sent, applied
// again after a stop) are not taken back.
TEST_F(WriteJournalTest, pausedWritesAreNotTakenBack)
{
    auto sales = store->openBox<Ack>(QStringLiteral("sales")).value();
    {
        const WriteJournal::Pause pause(*store);
        ASSERT_TRUE(sales.put(StoreKey(quint32(1)), ack(QStringLiteral("pulled"))).ok());
    }
    ASSERT_TRUE(sales.put(StoreKey(quint32(2)), ack(QStringLiteral("local"))).ok());
    killNow();
    auto started = restart();
    EXPECT_EQ(upids(*started, QStringLiteral("sales")), QStringList{QStringLiteral("1=pulled/i")});
}

// A journal whose last entry was cut by the kill is played back up to it.
TEST_F(WriteJournalTest, aCutLastEntryIsPassedOver)
{
    auto sales = store->openBox<Ack>(QStringLiteral("sales")).value();
    ASSERT_TRUE(sales.put(StoreKey(quint32(1)), ack(QStringLiteral("s1"))).ok());
    endTurn();
    ASSERT_TRUE(sales.put(StoreKey(quint32(2)), ack(QStringLiteral("s2"))).ok());
    killNow();
    // As if the kill came while the second entry was being written: the
    // box write it announces never began.
    const QString journal = QDir(killed.path()).filePath(WriteJournal::fileName());
    const QByteArray bytes = readFile(journal);
    ASSERT_GT(bytes.size(), 0);
    ASSERT_TRUE(sales.put(StoreKey(quint32(3)), ack(QStringLiteral("s3"))).ok());
    const QByteArray longer = readFile(QDir(dir).filePath(WriteJournal::fileName()));
    ASSERT_GT(longer.size(), bytes.size());
    writeFile(journal, longer.left(longer.size() - 3));
    WriteJournal::Recovery recovery;
    auto started = restart(&recovery);
    EXPECT_EQ(recovery.actions, 1);
    EXPECT_EQ(upids(*started, QStringLiteral("sales")), QStringList{QStringLiteral("1=s1/i")});
}

// Every action writes its notes over those of the actions before it. A kill
// at any instant of a later, shorter action (its note torn at any byte, or
// whole, or the action ended) takes back that action alone: the older
// notes still in the file are never played back, nor taken for damage.
TEST_F(WriteJournalTest, aJournalUsedAgainNeverPlaysBackAnOlderActionsNotes)
{
    auto sales = store->openBox<Ack>(QStringLiteral("sales")).value();
    auto lines = store->openBox<Ack>(QStringLiteral("lines")).value();
    ASSERT_TRUE(sales.put(StoreKey(quint32(1)), ack(QStringLiteral("s1"))).ok());
    endTurn();
    // The older action: many notes, ended.
    for (quint32 k = 1; k <= 8; ++k)
        ASSERT_TRUE(lines.put(StoreKey(k), ack(QStringLiteral("l%1").arg(k))).ok());
    ASSERT_TRUE(sales.put(StoreKey(quint32(1)), ack(QStringLiteral("s1"), QStringLiteral("older"))).ok());
    endTurn();
    const QStringList salesAfterOlder = upids(*store, QStringLiteral("sales"));
    const QStringList linesAfterOlder = upids(*store, QStringLiteral("lines"));
    const QString journal = QDir(dir).filePath(WriteJournal::fileName());
    const QString killedJournal = QDir(killed.path()).filePath(WriteJournal::fileName());
    // The files as a kill just before the later action's box write leaves
    // them: its note over the older ones, its box not written yet.
    killNow();
    const QByteArray before = readFile(killedJournal);
    ASSERT_TRUE(sales.put(StoreKey(quint32(1)), ack(QStringLiteral("s1"), QStringLiteral("later"))).ok());
    const QByteArray after = readFile(journal);
    ASSERT_EQ(after.size(), before.size()) << "the file keeps its size";
    qsizetype noteEnd = WriteJournal::headerSize;
    while (noteEnd < after.size() && after[noteEnd] == before[noteEnd])
        ++noteEnd;
    qsizetype changedEnd = after.size();
    while (changedEnd > noteEnd && after[changedEnd - 1] == before[changedEnd - 1])
        --changedEnd;
    ASSERT_GT(changedEnd, WriteJournal::headerSize);
    ASSERT_LT(changedEnd, before.size()) << "older notes follow the later one";
    for (qsizetype cut = WriteJournal::headerSize; cut <= changedEnd; ++cut) {
        SCOPED_TRACE(cut);
        writeFile(killedJournal, after.left(cut) + before.mid(cut));
        for (const QString &name : QDir(killed.path()).entryList({WriteJournal::fileName() + QStringLiteral(".*")}))
            QFile::remove(QDir(killed.path()).filePath(name));
        WriteJournal::Recovery recovery;
        auto started = restart(&recovery);
        EXPECT_TRUE(recovery.keptAside.isEmpty());
        // A note is played back once what its checksum covers is there (its
        // closing stamp aside): putting back what its keys still hold.
        EXPECT_EQ(recovery.actions, cut >= changedEnd - 8 ? 1 : 0);
        EXPECT_EQ(upids(*started, QStringLiteral("sales")), salesAfterOlder);
        EXPECT_EQ(upids(*started, QStringLiteral("lines")), linesAfterOlder);
    }
    // The later action's box written, then ended: nothing to take back.
    killNow();
    EXPECT_EQ(upids(*restart(), QStringLiteral("sales")), salesAfterOlder);
    endTurn();
    const QStringList salesAfterLater = upids(*store, QStringLiteral("sales"));
    EXPECT_NE(salesAfterLater, salesAfterOlder);
    killNow();
    WriteJournal::Recovery recovery;
    auto started = restart(&recovery);
    EXPECT_EQ(recovery.actions, 0);
    EXPECT_EQ(upids(*started, QStringLiteral("sales")), salesAfterLater);
    EXPECT_EQ(upids(*started, QStringLiteral("lines")), linesAfterOlder);
}

// The notes of `journal` as the file held them before it was used again:
// [length][type id][name size][name][frames][crc32], from its first byte.
QByteArray inOldLayout(const QByteArray &journal)
{
    auto u32 = [](const char *at) {
        const auto *b = reinterpret_cast<const unsigned char *>(at);
        return quint32(b[0]) | (quint32(b[1]) << 8) | (quint32(b[2]) << 16) | (quint32(b[3]) << 24);
    };
    auto put32 = [](QByteArray &out, quint32 v) {
        for (int i = 0; i < 4; ++i)
            out.append(char((v >> (8 * i)) & 0xff));
    };
    QByteArray out;
    qsizetype at = WriteJournal::headerSize;
    while (journal.size() - at >= 28) {
        const quint32 length = u32(journal.constData() + at);
        if (length < 28 || length > journal.size() - at)
            break;
        QByteArray entry;
        put32(entry, length - 16);
        entry.append(journal.mid(at + 12, length - 24));
        put32(entry, BoxFormat::checksum(entry.constData(), entry.size()));
        out.append(entry);
        at += length;
    }
    return out;
}

// A journal left by a stop of the version before the file was used again is
// played back, and the next action's kill is taken back in the new layout.
TEST_F(WriteJournalTest, aJournalOfTheOldLayoutIsPlayedBack)
{
    auto sales = store->openBox<Ack>(QStringLiteral("sales")).value();
    ASSERT_TRUE(sales.put(StoreKey(quint32(1)), ack(QStringLiteral("s1"))).ok());
    endTurn();
    const QStringList before = upids(*store, QStringLiteral("sales"));
    ASSERT_TRUE(sales.put(StoreKey(quint32(1)), ack(QStringLiteral("s1"), QStringLiteral("changed"))).ok());
    ASSERT_TRUE(sales.put(StoreKey(quint32(2)), ack(QStringLiteral("s2"))).ok());
    killNow();
    const QString killedJournal = QDir(killed.path()).filePath(WriteJournal::fileName());
    const QByteArray old = inOldLayout(readFile(killedJournal));
    ASSERT_FALSE(old.isEmpty());
    writeFile(killedJournal, old);
    WriteJournal::Recovery recovery;
    auto started = restart(&recovery);
    EXPECT_EQ(recovery.actions, 2);
    EXPECT_EQ(upids(*started, QStringLiteral("sales")), before);
    auto again = started->openBox<Ack>(QStringLiteral("sales")).value();
    ASSERT_TRUE(again.put(StoreKey(quint32(3)), ack(QStringLiteral("s3"))).ok());
    // That start killed in turn, in the middle of its first action.
    QTemporaryDir second;
    for (const QString &name : QDir(killed.path()).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(QDir(killed.path()).filePath(name), QDir(second.path()).filePath(name)));
    EXPECT_TRUE(readFile(QDir(second.path()).filePath(WriteJournal::fileName())).startsWith("TEVOJNL2"));
    auto third = makeStore(second.path());
    recovery = third->journal().recover();
    EXPECT_TRUE(recovery.error.isEmpty()) << recovery.error.toStdString();
    EXPECT_EQ(recovery.actions, 1);
    EXPECT_EQ(upids(*third, QStringLiteral("sales")), before);
}

// A journal that does not check is neither half played back nor emptied:
// it is kept aside whole, the boxes stay as the stop left them (the action
// whole), and the start tells the user.
TEST_F(WriteJournalTest, aDamagedJournalIsKeptAsideAndNothingIsHalfTakenBack)
{
    auto sales = store->openBox<Ack>(QStringLiteral("sales")).value();
    auto updates = store->openBox<Ack>(QStringLiteral("updates")).value();
    const QString journal = QDir(dir).filePath(WriteJournal::fileName());
    // One action: a record and its queued change.
    ASSERT_TRUE(sales.put(StoreKey(quint32(1)), ack(QStringLiteral("s1"))).ok());
    const qsizetype firstEnd = readFile(journal).size();
    ASSERT_TRUE(updates.put(StoreKey(quint32(1)), ack(QStringLiteral("u1"))).ok());
    killNow();
    const QString killedJournal = QDir(killed.path()).filePath(WriteJournal::fileName());
    const QByteArray whole = readFile(killedJournal);
    ASSERT_GT(whole.size(), firstEnd);
    struct Case {
        const char *name;
        qsizetype at;
    } cases[] = {
        {"the file's header", 9},
        {"a byte of the first entry", firstEnd / 2},
        {"the length of the first entry", WriteJournal::headerSize + 1},
        {"the stamp opening the last entry", firstEnd + 5},
        {"a byte of the second entry", firstEnd + (whole.size() - firstEnd) / 2},
        // Its closing stamp follows it: the entry was written whole.
        {"the checksum of the second entry", whole.size() - 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString &name : QDir(killed.path()).entryList({WriteJournal::fileName() + u'*'}, QDir::Files))
            QFile::remove(QDir(killed.path()).filePath(name));
        killNow();
        QByteArray flipped = whole;
        flipped[c.at] = char(flipped[c.at] ^ 0x20);
        writeFile(killedJournal, flipped);
        QStringList lines;
        Log::setSink([&lines](const QString &line) { lines << line; });
        auto started = makeStore(killed.path());
        const WriteJournal::Recovery recovery = started->journal().recover();
        Log::setSink([](const QString &) {});
        EXPECT_EQ(recovery.actions, 0);
        EXPECT_EQ(upids(*started, QStringLiteral("sales")), QStringList{QStringLiteral("1=s1/i")});
        EXPECT_EQ(upids(*started, QStringLiteral("updates")), QStringList{QStringLiteral("1=u1/i")});
        const QStringList copies =
            QDir(killed.path()).entryList({WriteJournal::fileName() + QStringLiteral(".*")}, QDir::Files);
        ASSERT_EQ(copies.size(), 1);
        const QString copy = QDir(killed.path()).filePath(copies[0]);
        EXPECT_EQ(readFile(copy), flipped);
        EXPECT_FALSE(QFile::exists(killedJournal) && !readFile(killedJournal).isEmpty());
        EXPECT_TRUE(lines.filter(QStringLiteral("écriture(s)")).isEmpty()) << lines.join(u'\n').toStdString();
        EXPECT_FALSE(lines.filter(QStringLiteral("journal gardé dans")).isEmpty());
        const QList<BoxSetAside> told = started->takeSetAside();
        ASSERT_EQ(told.size(), 1);
        EXPECT_EQ(told[0].box, WriteJournal::fileName());
        EXPECT_EQ(told[0].copy, copy);
    }
}

// The writes of an action reach the disk together: in memory at once, in
// the files only at its commit, after the journal's notes of all of them
// with one flush to the disk. A kill at any instant of it (here: before the
// commit, after the journal, between two box writes) leaves the action
// whole or gone.
TEST_F(WriteJournalTest, anActionWritesItsBoxesAfterOneFlushOfTheJournal)
{
    auto a = store->openBox<Ack>(QStringLiteral("a")).value();
    auto b = store->openBox<Ack>(QStringLiteral("b")).value();
    ASSERT_TRUE(a.add(ack("a0")).ok());
    ASSERT_TRUE(b.add(ack("b0")).ok());
    endTurn();
    const qint64 aSize = QFileInfo(QDir(dir).filePath("a.box")).size();
    const qint64 bSize = QFileInfo(QDir(dir).filePath("b.box")).size();
    const qint64 flushes = FileIo::flushCount().load();
    int writes = 0;
    bool restarting = false;
    BoxTesting::setWriteFailure([&](const QString &) {
        // The start below writes too.
        if (restarting)
            return false;
        restarting = true;
        // Each box write: a kill just before it, as the program would leave the files.
        killNow();
        std::unique_ptr<RecordStore> started = restart();
        const QStringList inA = upids(*started, QStringLiteral("a"));
        const QStringList inB = upids(*started, QStringLiteral("b"));
        EXPECT_EQ(inA, QStringList({"0=a0/i"})) << "write " << writes;
        EXPECT_EQ(inB, QStringList({"0=b0/i"})) << "write " << writes;
        ++writes;
        restarting = false;
        return false;
    });
    {
        RecordStore::Action action(*store);
        ASSERT_TRUE(a.put(0u, ack("a1")).ok());
        ASSERT_TRUE(a.put(0u, ack("a2")).ok()); // one key twice
        ASSERT_TRUE(b.add(ack("b1")).ok());
        ASSERT_TRUE(a.add(ack("a3")).ok());
        EXPECT_EQ(a.get(0u)->upid, QStringLiteral("a2"));                // in memory at once
        EXPECT_EQ(QFileInfo(QDir(dir).filePath("a.box")).size(), aSize); // not in the file yet
        EXPECT_EQ(QFileInfo(QDir(dir).filePath("b.box")).size(), bSize);
        killNow();
        EXPECT_EQ(upids(*restart(), QStringLiteral("a")), QStringList({"0=a0/i"}));
        ASSERT_TRUE(action.commit().ok());
    }
    BoxTesting::setWriteFailure({});
    // One write per box: a's three writes follow one another in its file.
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(FileIo::flushCount().load() - flushes, 1);
    // Before the turn ends, a kill still takes the action back.
    killNow();
    EXPECT_EQ(upids(*restart(), QStringLiteral("b")), QStringList({"0=b0/i"}));
    endTurn();
    killNow();
    EXPECT_EQ(upids(*restart(), QStringLiteral("a")), QStringList({"0=a2/i", "1=a3/i"}));
    EXPECT_EQ(upids(*restart(), QStringLiteral("b")), QStringList({"0=b0/i", "1=b1/i"}));
}

// Writes made outside an Action are held for their turn the same way: at
// the turn's end the journal's notes of all of them reach the disk with one
// flush, then the boxes. A kill before the turn ends, or just before any of
// its box writes, leaves none of them; an Action opened within the turn and
// discarded takes back only its own writes.
TEST_F(WriteJournalTest, aTurnsWritesReachTheDiskAfterOneFlushAndAKillLeavesThemWholeOrGone)
{
    auto a = store->openBox<Ack>(QStringLiteral("a")).value();
    auto b = store->openBox<Ack>(QStringLiteral("b")).value();
    ASSERT_TRUE(a.add(ack("a0")).ok());
    ASSERT_TRUE(b.add(ack("b0")).ok());
    endTurn();
    store->setHoldsTurnWrites(true);
    const qint64 aSize = QFileInfo(QDir(dir).filePath("a.box")).size();
    const qint64 flushes = FileIo::flushCount().load();
    int writes = 0;
    bool restarting = false;
    BoxTesting::setTurnWriteFailure([&](const QString &) {
        if (restarting)
            return false;
        restarting = true;
        killNow();
        std::unique_ptr<RecordStore> started = restart();
        EXPECT_EQ(upids(*started, QStringLiteral("a")), QStringList({"0=a0/i"})) << "write " << writes;
        EXPECT_EQ(upids(*started, QStringLiteral("b")), QStringList({"0=b0/i"})) << "write " << writes;
        ++writes;
        restarting = false;
        return false;
    });
    ASSERT_TRUE(a.put(0u, ack("a1")).ok());
    ASSERT_TRUE(b.add(ack("b1")).ok());
    {
        RecordStore::Action refused(*store);
        ASSERT_TRUE(a.add(ack("a-refused")).ok());
        ASSERT_TRUE(b.put(0u, ack("b-refused")).ok());
        EXPECT_TRUE(refused.discard());
    }
    ASSERT_TRUE(a.add(ack("a2")).ok());
    EXPECT_EQ(a.get(0u)->upid, QStringLiteral("a1"));                // in memory at once
    EXPECT_EQ(QFileInfo(QDir(dir).filePath("a.box")).size(), aSize); // not in the file yet
    EXPECT_EQ(b.get(0u)->upid, QStringLiteral("b0"));                // the discarded write is back
    killNow();
    EXPECT_EQ(upids(*restart(), QStringLiteral("a")), QStringList({"0=a0/i"}));
    endTurn();
    BoxTesting::setTurnWriteFailure({});
    EXPECT_EQ(writes, 2); // one per box
    EXPECT_EQ(FileIo::flushCount().load() - flushes, 1);
    killNow();
    EXPECT_EQ(upids(*restart(), QStringLiteral("a")), QStringList({"0=a1/i", "1=a2/i"}));
    EXPECT_EQ(upids(*restart(), QStringLiteral("b")), QStringList({"0=b0/i", "1=b1/i"}));
    // The store reads back what it wrote.
    store.reset();
    store = makeStore(dir);
    EXPECT_EQ(upids(*store, QStringLiteral("a")), QStringList({"0=a1/i", "1=a2/i"}));
}

// A box write of an action that fails takes every write of the action back,
// in memory (the watchers hear of it) and in the files; an action discarded
// writes nothing.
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
