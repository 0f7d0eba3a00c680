#include "store_fixture.h"

#include "platform/log.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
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
        {"a byte of the first entry", firstEnd / 2},
        {"the length of the first entry", 1},
        {"a byte of the second entry", firstEnd + (whole.size() - firstEnd) / 2},
        {"the checksum of the second entry", whole.size() - 1},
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
