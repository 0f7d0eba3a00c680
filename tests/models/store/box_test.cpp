/*
 * Drives boxes through the store and checks three things together: the bytes on disk, the records
 * in memory and the signals or errors reported. Many tests write, make the store again on the same
 * folder and compare what is read back with what was held before. The fixture shares the folder,
 * the store and the captured log lines; the old store must go before another can open the same
 * boxes, because an open box holds its lock. Damage and failures are produced with hand-built
 * entries, a folder placed where a file should go, or a limit on file sizes.
 */
#include "core/dates/clock.h"
#include "store_fixture.h"

#include "platform/log.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>

using namespace storetest;

namespace {

// Gives each test a store with the Ack and Sample adapters registered. Log lines are collected in
// `logs`, which lets a test assert on a message, or on its absence after clearing the list.
class BoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Log::setSink([this](const QString &line) { logs.append(line); });
        dir = TestEnv::dataDir();
        makeStore();
    }
    void TearDown() override
    {
        // The store goes while the sink is still set, so lines logged as it closes have somewhere
        // to go. The sink captures this fixture and must be removed before the fixture is
        // destroyed.
        store.reset();
        Log::setSink({});
    }

    // Stands for a restart: what a test then reads comes from the files. Box pointers and typed
    // handles taken earlier belong to the former store and have to be fetched again.
    void makeStore()
    {
        store.reset();
        store = std::make_unique<RecordStore>();
        ASSERT_TRUE(store->init(dir).ok());
        ASSERT_TRUE(store->registerAdapter<AckAdapter>().ok());
        ASSERT_TRUE(store->registerAdapter<SampleAdapter>().ok());
    }

    // On failure the test is marked failed and gets an empty handle rather than a crash on
    // value().
    TypedBox<Ack> openAcks(const QString &name = QStringLiteral("acks"))
    {
        auto box = store->openBox<Ack>(name);
        EXPECT_TRUE(box.ok()) << box.errorString().toStdString();
        return box.ok() ? box.value() : TypedBox<Ack>();
    }
    // Returns null after a recorded failure. The store owns the box, so the pointer is good only
    // while that store keeps the box open.
    Box *openPlain(const QString &name = QStringLiteral("plain"))
    {
        auto box = store->openUntypedBox(name);
        EXPECT_TRUE(box.ok()) << box.errorString().toStdString();
        return box.ok() ? box.value() : nullptr;
    }
    QString path(const QString &file) const { return QDir(dir).filePath(file); }
    // QFileInfo gives 0 for a missing file too, so a size of 0 does not by itself prove that the
    // file exists.
    qint64 fileSize(const QString &file) const { return QFileInfo(path(file)).size(); }
    // Matches a part of any line collected since the last logs.clear(), so tests that reopen a box
    // clear the list first.
    bool logged(const QString &text) const
    {
        return std::any_of(logs.begin(), logs.end(), [&](const QString &l) { return l.contains(text); });
    }

    QString dir;
    std::unique_ptr<RecordStore> store;
    QStringList logs;
};

// Runs fn with files limited to `bytes`: writes past it fail (no signal).
template <class Fn>
void withFileSizeLimit(qint64 bytes, Fn &&fn)
{
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    // By default SIGXFSZ ends the process when a write crosses the limit. Ignored, it lets the
    // write fail with an error the store can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = old;
    // Only the soft limit is lowered; the hard one stays, which allows an unprivileged process to
    // raise the soft limit again afterwards.
    limited.rlim_cur = rlim_t(bytes);
    setrlimit(RLIMIT_FSIZE, &limited);
    fn();
    // The limit is lifted before the signal handler comes back, so no write can meet the limit
    // while the signal would end the process. Both are restored only when fn returns normally.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
}

} // namespace

TEST(BoxNames, LowerCasesAsciiAndLatin1Capitals)
{
    // The multiplication sign lies among the Latin-1 capitals but is no letter, so it stays. Ÿ and
    // Ā have lower-case forms, yet lie beyond Latin-1 and are left alone as well.
    const std::vector<std::pair<QString, QString>> table = {
        {QStringLiteral("Providers"), QStringLiteral("providers")},
        {QStringLiteral("ÀÉÞ_Z"), QStringLiteral("àéþ_z")},
        {QStringLiteral("×"), QStringLiteral("×")},
        {QStringLiteral("ŸĀ"), QStringLiteral("ŸĀ")},
        {QStringLiteral("stock_movements"), QStringLiteral("stock_movements")},
    };
    for (const auto &[in, out] : table)
        EXPECT_EQ(RecordStore::normalizedName(in), out) << in.toStdString();
    // File names are built from the normalized name, so two spellings that differ in ASCII case
    // lead to the same files.
    EXPECT_EQ(RecordStore::dataFileName(QStringLiteral("Providers")), QStringLiteral("providers.box"));
    EXPECT_NE(RecordStore::dataFileName(QStringLiteral("a")), RecordStore::compactionFileName(QStringLiteral("a")));
}

// Opening creates the data file and the lock even with nothing written, and closing removes the
// lock. The name is given in three spellings to show that they all reach one box.
TEST_F(BoxTest, EmptyBoxOpensAndWritesItsFiles)
{
    Box *box = openPlain(QStringLiteral("Providers"));
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isEmpty());
    EXPECT_TRUE(QFile::exists(path("providers.box")));
    EXPECT_TRUE(QFile::exists(path("providers.lock")));
    EXPECT_TRUE(store->isBoxOpen(QStringLiteral("PROVIDERS")));
    // Opening a box already open gives the same object, not a second one over the same file.
    EXPECT_EQ(store->openUntypedBox(QStringLiteral("providers")).value(), box);
    ASSERT_TRUE(store->closeBox(QStringLiteral("providers")).ok());
    EXPECT_FALSE(QFile::exists(path("providers.lock")));
    EXPECT_FALSE(store->isBoxOpen(QStringLiteral("providers")));
}

TEST_F(BoxTest, ListsValuesInKeyOrderAndKeepsThemAcrossReopen)
{
    Box *box = openPlain();
    ASSERT_TRUE(box->putAll({{StoreKey(10u), StoreValue(10)},
                             {StoreKey("b"), StoreValue("b")},
                             {StoreKey(2u), StoreValue(2)},
                             {StoreKey("a"), StoreValue("a")},
                             {StoreKey("B"), StoreValue("B")}})
                    .ok());
    // Integer keys come first, by number, so 2 stands before 10. Text keys follow by character
    // code, which puts "B" before "a"; neither insertion order nor a case-blind order would give
    // this list.
    const QList<StoreKey> expected = {StoreKey(2u), StoreKey(10u), StoreKey("B"), StoreKey("a"), StoreKey("b")};
    EXPECT_EQ(box->keys(), expected);
    // The second listing has to come from the file, since the box written to went with its store.
    makeStore();
    box = openPlain();
    EXPECT_EQ(box->keys(), expected);
    EXPECT_EQ(box->get(StoreKey("a")), std::optional<StoreValue>(StoreValue("a")));
    EXPECT_EQ(box->get(StoreKey(3u)), std::nullopt);
}

TEST_F(BoxTest, TornTailIsCutAndTheNextAppendStartsThere)
{
    TypedBox<Ack> box = openAcks();
    ASSERT_TRUE(box.addAll({ack("a"), ack("b"), ack("c")}).ok());
    const qint64 full = fileSize("acks.box");
    // addAll() on an empty box hands out keys 0, 1 and 2, so the entry of "c" is rebuilt under key
    // 2 to learn its size. What remains is the end of the second entry, where the cut must fall.
    const qint64 twoEntries = full - ackEntry(2, "c").size();
    // The box is closed before its file is shortened by one byte, which leaves the third entry one
    // byte short of its length.
    store.reset();
    QFile::resize(path("acks.box"), full - 1);

    makeStore();
    box = openAcks();
    EXPECT_EQ(box.length(), 2);
    EXPECT_TRUE(logged(QStringLiteral("Box « acks » endommagée")));
    EXPECT_EQ(fileSize("acks.box"), twoEntries);
    auto added = box.add(ack("d"));
    ASSERT_TRUE(added.ok());
    EXPECT_EQ(added.value(), 2u); // the lost entry no longer counts
    // The new entry takes the place of the torn one. Had the remains been left in the file, the
    // size would be larger and the next opening would meet them again.
    EXPECT_EQ(fileSize("acks.box"), twoEntries + ackEntry(2, "d").size());
    makeStore();
    box = openAcks();
    EXPECT_EQ(box.get(2u)->upid, QStringLiteral("d"));
}

// Puts one damaged entry between two good ones, in four ways. When the length itself is wrong, the
// reader cannot step over the entry by that length, and must still find the third entry behind it.
TEST_F(BoxTest, DamageMidFileKeepsEveryIntactEntryAndACopy)
{
    const QByteArray e1 = ackEntry(1, "a"), e2 = ackEntry(2, "b"), e3 = ackEntry(3, "c");
    QByteArray shortLength = e2;
    // A length of 7 is less than the 8 bytes that the length and the checksum take by themselves.
    shortLength[0] = 7;
    QByteArray badCrc = e2;
    badCrc[badCrc.size() - 1] = char(badCrc[badCrc.size() - 1] ^ 0x55);
    QByteArray tooLong = e2;
    // The length is stored low byte first, so 0x10 in its third byte adds 1,048,576: the entry
    // claims to run far past the end of the file.
    tooLong[2] = 0x10;
    QByteArray flippedValue = e2;
    // Length and checksum stay as they were; a single bit in the middle no longer agrees with the
    // checksum.
    flippedValue[e2.size() / 2] = char(flippedValue[e2.size() / 2] ^ 0x01);
    store.reset();
    int n = 0;
    for (const QByteArray &middle : {shortLength, badCrc, tooLong, flippedValue}) {
        SCOPED_TRACE(n++);
        // The pattern also takes away the copy kept in the round before. The clock is stopped at
        // the same moment each round, so both copies would bear the same name.
        for (const QString &file : QDir(dir).entryList({QStringLiteral("acks.box*")}, QDir::Files))
            QFile::remove(path(file));
        const QByteArray original = e1 + middle + e3;
        writeFile(path("acks.box"), original);
        logs.clear();
        makeStore();
        // The name of the kept copy is made from the clock, which is stopped before the opening so
        // that the test can name the file exactly.
        Clock::stopAtForTesting(QDateTime(QDate(2026, 12, 15), QTime(4, 15, 0)));
        TypedBox<Ack> box = openAcks();
        EXPECT_EQ(box.keys(), (QList<StoreKey>{StoreKey(1u), StoreKey(3u)}));
        EXPECT_EQ(box.get(3u)->upid, QStringLiteral("c"));
        EXPECT_TRUE(logged(QStringLiteral("Box « acks » endommagée")));
        // The file keeps the intact entries only; the file as it was is kept beside.
        EXPECT_EQ(readFile(path("acks.box")), e1 + e3);
        EXPECT_EQ(readFile(path("acks.box.corrupt-20261215-041500")), original);
        // The repaired file is first written under the compaction name, and none may be left once
        // it has taken the place of the data file.
        EXPECT_FALSE(QFile::exists(path("acks.boxc")));
        // takeSetAside() hands the reports over: one for the box, with two entries kept, one set
        // aside and the path of the copy.
        const QList<BoxSetAside> told = store->takeSetAside();
        ASSERT_EQ(told.size(), 1);
        EXPECT_EQ(told[0].box, QStringLiteral("acks"));
        EXPECT_EQ(told[0].kept, 2);
        EXPECT_EQ(told[0].setAside, 1);
        EXPECT_EQ(told[0].copy, path("acks.box.corrupt-20261215-041500"));
        // Appends go after the kept entries, and the next opening is clean.
        ASSERT_TRUE(box.put(4u, ack("d")).ok());
        store.reset();
        logs.clear();
        makeStore();
        box = openAcks();
        EXPECT_EQ(box.length(), 3);
        EXPECT_FALSE(logged(QStringLiteral("endommagée")));
        EXPECT_TRUE(store->takeSetAside().isEmpty());
        // Closes the box before the next round deletes and rewrites its file.
        store.reset();
    }
}

// The last frame in the file, whole in length but not checking, is damage
// like a frame in the middle: kept aside with a copy and told, never cut as
// a torn tail would be.
TEST_F(BoxTest, AWholeLastFrameThatDoesNotCheckIsSetAsideNotCut)
{
    const QByteArray e1 = ackEntry(1, "a"), e2 = ackEntry(2, "b"), e3 = ackEntry(3, "c");
    // Both variants keep the length they had, so the frame ends exactly where the file ends. That
    // is what sets them apart from a torn tail, whose length reaches past the end.
    QByteArray badCrc = e3;
    badCrc[badCrc.size() - 1] = char(badCrc[badCrc.size() - 1] ^ 0x55);
    QByteArray flippedValue = e3;
    flippedValue[e3.size() / 2] = char(flippedValue[e3.size() / 2] ^ 0x01);
    store.reset();
    for (const QByteArray &last : {badCrc, flippedValue}) {
        SCOPED_TRACE(last.toHex().toStdString());
        for (const QString &file : QDir(dir).entryList({QStringLiteral("acks.box*")}, QDir::Files))
            QFile::remove(path(file));
        const QByteArray original = e1 + e2 + last;
        writeFile(path("acks.box"), original);
        logs.clear();
        makeStore();
        Clock::stopAtForTesting(QDateTime(QDate(2026, 12, 15), QTime(4, 15, 0)));
        TypedBox<Ack> box = openAcks();
        EXPECT_EQ(box.keys(), (QList<StoreKey>{StoreKey(1u), StoreKey(2u)}));
        EXPECT_EQ(readFile(path("acks.box")), e1 + e2);
        EXPECT_EQ(readFile(path("acks.box.corrupt-20261215-041500")), original);
        // The position told is the offset in the file as it was, which is the sum of the two
        // entries before the bad one.
        EXPECT_TRUE(logged(QStringLiteral("octets illisibles mis de côté à la position %1").arg(e1.size() + e2.size())));
        const QList<BoxSetAside> told = store->takeSetAside();
        ASSERT_EQ(told.size(), 1);
        EXPECT_EQ(told[0].setAside, 1);
        store.reset();
    }
}

// These entries carry a good checksum, so the damage shows only when key or value is decoded, or
// when the value is not of the box's class. Each case must cost that one entry and no other.
TEST_F(BoxTest, AnUnreadableEntryIsSetAsideAlone)
{
    const QByteArray e1 = ackEntry(1, "a"), e3 = ackEntry(3, "c");
    struct Case
    {
        const char *name;
        QByteArray entry;
        // A part of the log line, enough to tell that the entry was refused for this cause and not
        // for another.
        QString reason;
    };
    const std::vector<Case> cases = {
        {"key of kind 2", withChecksum(hex("02 00")),
         QStringLiteral("Unsupported key type. Frame might be corrupted.")},
        {"text field holding an integer", withChecksum(hex("00 02000000 85 02 00 01 000000000000f03f 01 04 01000000 69")),
         QStringLiteral("Field 0")},
        {"key cut short", withChecksum(hex("00 0200")), QStringLiteral("Not enough bytes available.")},
        {"unknown tag", withChecksum(hex("00 02000000 0d")), QStringLiteral("Unknown value tag")},
        {"invalid UTF-8 key", withChecksum(hex("01 02 c328")), QStringLiteral("UTF-8")},
        {"plain value in a typed box", withChecksum(hex("00 02000000 0301")), QStringLiteral("another class")},
        {"plain value over a good record", withChecksum(hex("00 01000000 0301")), QStringLiteral("another class")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store.reset();
        for (const QString &file : QDir(dir).entryList({QStringLiteral("acks.box*")}, QDir::Files))
            QFile::remove(path(file));
        const QByteArray file = e1 + c.entry + e3;
        writeFile(path("acks.box"), file);
        logs.clear();
        makeStore();
        auto box = store->openBox<Ack>(QStringLiteral("acks"));
        ASSERT_TRUE(box.ok()) << box.errorString().toStdString();
        EXPECT_EQ(box.value().keys(), (QList<StoreKey>{StoreKey(1u), StoreKey(3u)}));
        // Matters most for the case named "plain value over a good record": the bad entry comes
        // later under the same key, and must neither replace nor remove the record read before it.
        EXPECT_EQ(box.value().get(1u)->upid, QStringLiteral("a"));
        EXPECT_TRUE(logged(c.reason));
        EXPECT_EQ(readFile(path("acks.box")), e1 + e3);
        // The copy is looked up by pattern, as this test does not set the clock, and must hold the
        // whole file, bad entry included.
        const QStringList copies = QDir(dir).entryList({QStringLiteral("acks.box.corrupt-*")}, QDir::Files);
        ASSERT_EQ(copies.size(), 1);
        EXPECT_EQ(readFile(path(copies[0])), file);
        EXPECT_EQ(store->takeSetAside().size(), 1);
    }
}

TEST_F(BoxTest, AFileThatCannotBeRewrittenIsLeftAsItIs)
{
    // A folder where the rewritten file goes: the opening fails as a file
    // system failure (no damage to recover from) and nothing is changed.
    const QByteArray original = ackEntry(1, "a") + withChecksum(hex("00 02000000 0d")) + ackEntry(3, "c");
    store.reset();
    writeFile(path("acks.box"), original);
    // A folder under the compaction name makes opening that file for writing fail with EISDIR, the
    // system error expected below.
    ASSERT_TRUE(QDir(dir).mkdir(QStringLiteral("acks.boxc")));
    makeStore();
    auto box = store->openBox<Ack>(QStringLiteral("acks"));
    ASSERT_FALSE(box.ok());
    EXPECT_EQ(box.code(), StoreError::Io);
    EXPECT_EQ(box.status().systemError(), EISDIR);
    EXPECT_EQ(readFile(path("acks.box")), original);
    // The failed repair leaves no copy and no report behind: since the file is unchanged, the same
    // damage will be met again at the next opening.
    EXPECT_TRUE(QDir(dir).entryList({QStringLiteral("acks.box.corrupt-*")}, QDir::AllEntries).isEmpty());
    EXPECT_FALSE(store->isBoxOpen(QStringLiteral("acks")));
    EXPECT_TRUE(store->takeSetAside().isEmpty());
}

TEST_F(BoxTest, CompactsAboveSixtyDeadEntriesAndFifteenPercent)
{
    struct Case
    {
        int live;
        int dead;
        bool compacts;
    };
    // Both conditions must hold: more than 60 dead entries, and more than 15 percent of the live
    // count. 61 of 400 is 15.25 percent and compacts; 61 of 407 is 14.99 percent and does not; 60
    // beside 100 is a large share but too few. With no live entries, the count alone decides.
    const std::vector<Case> cases = {{400, 61, true}, {407, 61, false}, {100, 60, false}, {0, 60, false}, {0, 61, true}};
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.live << " live, " << c.dead << " dead");
        Box *box = openPlain(QStringLiteral("compact%1").arg(n++));
        QList<StoreValue> values;
        // With live entries the dead ones come from replacing, which needs `live` values. With
        // none they come from removing, which needs `dead` values to remove: for 0 and 61, 61
        // values are added.
        const int total = std::max(c.live, c.dead);
        for (int i = 0; i < total; ++i)
            values.append(StoreValue(i));
        ASSERT_TRUE(box->addAll(values).ok());
        // dead - 1 entries at once, then the last one alone.
        QList<StoreKey> keys;
        for (int i = 0; i < c.dead; ++i)
            keys.append(StoreKey(quint32(i)));
        // Makes one dead entry per key either way. Replacing keeps the live count at c.live, while
        // removing brings it down to zero by the last step.
        auto step = [&](const QList<StoreKey> &part) {
            if (c.live == 0)
                return box->removeAll(part);
            QList<std::pair<StoreKey, StoreValue>> puts;
            for (const StoreKey &k : part)
                puts.append({k, StoreValue(-1)});
            return box->putAll(puts);
        };
        // Stops one short of the count under test, so the boundary is crossed, or not, by a single
        // write.
        ASSERT_TRUE(step(keys.mid(0, c.dead - 1)).ok());
        EXPECT_EQ(box->deadEntryCount(), c.dead - 1);
        ASSERT_TRUE(step(keys.mid(c.dead - 1)).ok());
        EXPECT_EQ(box->deadEntryCount(), c.compacts ? 0 : c.dead);
        const QString file = RecordStore::dataFileName(box->name());
        if (c.compacts) {
            const StoreValue v(1);
            // Integer values of different size take the same number of bytes, so one sample entry
            // gives the whole size: 400 times that entry in the first case, and an empty file when
            // nothing is live.
            EXPECT_EQ(fileSize(file), qint64(c.live) * entryBytes(StoreKey(0u), &v).size());
            EXPECT_EQ(box->fileEnd(), fileSize(file));
        }
        const auto before = box->toMap();
        ASSERT_TRUE(store->closeBox(box->name()).ok());
        // `n` was already advanced when the box was named, hence n - 1 to open the same one.
        box = openPlain(QStringLiteral("compact%1").arg(n - 1));
        EXPECT_EQ(box->toMap(), before);
        EXPECT_EQ(box->deadEntryCount(), c.compacts ? 0 : c.dead); // rebuilt from the file
    }
}

TEST_F(BoxTest, CompactionKeepsEntriesInFileOrderAndAppendsAfterThem)
{
    Box *box = openPlain();
    // Round 0 writes a new key; each later round leaves one dead entry. Round 61 brings the 61st
    // and compacts, keeping the value 61, and rounds 62 to 69 add the other 8. The put of key 7
    // replaces nothing.
    for (int round = 0; round < 70; ++round)
        ASSERT_TRUE(box->put(StoreKey("same"), StoreValue(round)).ok());
    ASSERT_TRUE(box->put(StoreKey(7u), StoreValue(7)).ok());
    EXPECT_EQ(box->deadEntryCount(), 8); // compacted at the 61st dead entry, then 8 more
    const StoreValue compacted(61), last(69), seven(7);
    EXPECT_EQ(readFile(path("plain.box")).left(entryBytes(StoreKey("same"), &compacted).size()),
              entryBytes(StoreKey("same"), &compacted));
    ASSERT_TRUE(store->closeBox(QStringLiteral("plain")).ok());
    box = openPlain();
    EXPECT_EQ(box->get(StoreKey("same")), std::optional<StoreValue>(last));
    EXPECT_EQ(box->get(StoreKey(7u)), std::optional<StoreValue>(seven));
}

// If the data file is there, it is the one to trust, and a compaction file beside it is dropped
// unread. If only the compaction file is there, it takes the data file's name and becomes the box.
TEST_F(BoxTest, InterruptedCompactionBothCases)
{
    const QByteArray data = ackEntry(1, "data");
    const QByteArray compacted = ackEntry(1, "compacted");

    writeFile(path("acks.box"), data);
    writeFile(path("acks.boxc"), compacted);
    TypedBox<Ack> box = openAcks();
    EXPECT_EQ(box.get(1u)->upid, QStringLiteral("data"));
    EXPECT_FALSE(QFile::exists(path("acks.boxc")));
    EXPECT_FALSE(logged(QStringLiteral("Restoring compacted file.")));

    // The box has to be closed before its data file is removed; otherwise the next opening would
    // not start from the compaction file alone.
    store.reset();
    QFile::remove(path("acks.box"));
    writeFile(path("acks.boxc"), compacted);
    makeStore();
    box = openAcks();
    EXPECT_EQ(box.get(1u)->upid, QStringLiteral("compacted"));
    EXPECT_TRUE(logged(QStringLiteral("Restoring compacted file.")));
    EXPECT_FALSE(QFile::exists(path("acks.boxc")));
    EXPECT_EQ(readFile(path("acks.box")), compacted);
}

TEST_F(BoxTest, FailedCompactionDoesNotFailTheWriteAndIsNotRetried)
{
    Box *box = openPlain();
    QList<StoreValue> values;
    for (int i = 0; i < 100; ++i)
        values.append(StoreValue(i));
    ASSERT_TRUE(box->addAll(values).ok());
    QList<std::pair<StoreKey, StoreValue>> puts;
    // 60 replacements among 100 live entries stay just below the count that compacts, so the next
    // put is the one that tries.
    for (quint32 i = 0; i < 60; ++i)
        puts.append({StoreKey(i), StoreValue(-1)});
    ASSERT_TRUE(box->putAll(puts).ok());
    QDir(dir).mkdir(QStringLiteral("plain.boxc")); // the compaction file cannot be created

    QSignalSpy spy(box, &Box::changed);
    // The entry is already in the file when the compaction is tried, so its failure is logged
    // while the write succeeds and signals its change.
    const StoreStatus status = box->put(StoreKey(60u), StoreValue(-1));
    EXPECT_TRUE(status.ok()) << status.errorString().toStdString();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(logged(QStringLiteral("Could not compact box: ")));
    // The refusal is remembered by the open box, which keeps later writes from trying and logging
    // again.
    EXPECT_TRUE(box->compactionRefused());
    EXPECT_EQ(box->deadEntryCount(), 61);
    EXPECT_EQ(box->get(StoreKey(60u)), std::optional<StoreValue>(StoreValue(-1)));

    logs.clear();
    // 62 dead entries are over both bounds, so the quiet log shows that the refusal holds and not
    // that the count was too low.
    ASSERT_TRUE(box->put(StoreKey(61u), StoreValue(-1)).ok());
    EXPECT_EQ(box->deadEntryCount(), 62);
    EXPECT_FALSE(logged(QStringLiteral("compact")));

    // Opened again, the box may compact again.
    ASSERT_TRUE(store->closeBox(QStringLiteral("plain")).ok());
    QDir(dir).rmdir(QStringLiteral("plain.boxc"));
    box = openPlain();
    EXPECT_FALSE(box->compactionRefused());
    EXPECT_EQ(box->length(), 100);
    // This put makes the 63rd dead entry. With the folder gone and the refusal forgotten, the
    // compaction goes through and leaves none.
    ASSERT_TRUE(box->put(StoreKey(62u), StoreValue(-1)).ok());
    EXPECT_EQ(box->deadEntryCount(), 0);
}

TEST_F(BoxTest, KeyCounterFollowsTheFile)
{
    TypedBox<Ack> box = openAcks();
    EXPECT_EQ(box.add(ack("a")).value(), 0u);
    // One call gives consecutive keys, in the order of the records.
    EXPECT_EQ(box.addAll({ack("b"), ack("c")}).value(), (QList<quint32>{1u, 2u}));
    ASSERT_TRUE(box.remove(2u).ok());
    EXPECT_EQ(box.add(ack("d")).value(), 3u); // a deleted highest key is not given again
    ASSERT_TRUE(box.remove(3u).ok());
    // A text key leaves the counter alone, as the check after reopening shows.
    ASSERT_TRUE(box.put(StoreKey("text"), ack("t")).ok());

    makeStore();
    box = openAcks();
    // Keys 2 and 3 are deleted, yet their entries are still in the file and count, so the counter
    // comes back as 3 and not as 1, the highest live integer key.
    EXPECT_EQ(box.box()->keyCounter(), 3); // rebuilt from the record entries
    EXPECT_EQ(box.add(ack("e")).value(), 4u);
    // A key chosen by the caller moves the counter up, and the next one given follows it.
    ASSERT_TRUE(box.put(StoreKey(100u), ack("f")).ok());
    EXPECT_EQ(box.add(ack("g")).value(), 101u);

    auto cleared = box.clear();
    ASSERT_TRUE(cleared.ok());
    // The live keys are 0, 1, "text", 4, 100 and 101. Clearing returns their number, empties the
    // file and, with it, starts the counter again from 0.
    EXPECT_EQ(cleared.value(), 6);
    EXPECT_EQ(fileSize("acks.box"), 0);
    EXPECT_EQ(box.add(ack("h")).value(), 0u);
}

TEST_F(BoxTest, KeysOutsideTheirRangeAreRefused)
{
    EXPECT_EQ(StoreKey::fromInteger(-1), std::nullopt);
    // 4294967296 is one past the largest unsigned 32-bit number, which the next line accepts.
    EXPECT_EQ(StoreKey::fromInteger(4294967296LL), std::nullopt);
    EXPECT_EQ(StoreKey::fromInteger(4294967295LL), std::optional<StoreKey>(StoreKey(0xFFFFFFFFu)));
    Box *box = openPlain();
    // The limit is on encoded bytes, not characters: é takes two bytes in UTF-8, so 128 of them
    // make 256 and are refused, while 127 make 254 and pass.
    EXPECT_EQ(box->put(StoreKey(QString(128, QChar(0xE9))), StoreValue(1)).code(), StoreError::Key);
    EXPECT_TRUE(box->put(StoreKey(QString(127, QChar(0xE9))), StoreValue(1)).ok());
    // With the largest key taken, the counter has no next value. add() must fail rather than wrap
    // round to 0, and the length shows that nothing was stored.
    ASSERT_TRUE(box->put(StoreKey(0xFFFFFFFFu), StoreValue(1)).ok());
    auto added = box->add(StoreValue(2));
    EXPECT_EQ(added.code(), StoreError::Key);
    EXPECT_EQ(box->length(), 2);
}

// Follows the binding between a record and its place. A record can stand under one key of one box
// at a time; replacing it, removing it or clearing the box frees it to be stored elsewhere.
TEST_F(BoxTest, RecordsKnowTheirBoxAndKey)
{
    TypedBox<Ack> a = openAcks(QStringLiteral("a"));
    TypedBox<Ack> b = openAcks(QStringLiteral("b"));
    auto r = ack("r");
    EXPECT_EQ(r->remove().code(), StoreError::Binding);
    EXPECT_EQ(r->save().code(), StoreError::Binding);
    ASSERT_TRUE(a.add(r).ok());
    EXPECT_EQ(r->box(), a.box());
    EXPECT_EQ(r->key(), std::optional<StoreKey>(StoreKey(0u)));

    // The size is noted so that the three refusals below can be shown to write nothing.
    const qint64 size = fileSize("a.box");
    EXPECT_EQ(a.put(5u, r).code(), StoreError::Binding);
    EXPECT_EQ(b.put(0u, r).code(), StoreError::Binding);
    EXPECT_EQ(b.add(r).code(), StoreError::Binding);
    EXPECT_EQ(a.length(), 1);
    EXPECT_TRUE(b.isEmpty());
    EXPECT_EQ(fileSize("a.box"), size);
    EXPECT_EQ(r->key(), std::optional<StoreKey>(StoreKey(0u)));

    auto twice = ack("t");
    // The same record under two keys of one batch is refused as a whole, and is not left bound to
    // the first of them.
    EXPECT_EQ(a.putAll({{7u, twice}, {8u, twice}}).code(), StoreError::Binding);
    EXPECT_FALSE(twice->isInBox());

    // save() needs no box or key from the caller: the record writes itself again under its own,
    // and the entry it had becomes the dead one counted below.
    r->upid = QStringLiteral("changed");
    ASSERT_TRUE(r->save().ok());
    EXPECT_GT(fileSize("a.box"), size);
    EXPECT_EQ(a.box()->deadEntryCount(), 1);

    // Copying a record copies its fields but not its binding, or the copy could not be stored in
    // place of the original.
    auto copy = std::make_shared<Ack>(*r);
    EXPECT_FALSE(copy->isInBox());
    ASSERT_TRUE(a.put(0u, copy).ok()); // replaces r
    EXPECT_FALSE(r->isInBox());
    EXPECT_EQ(copy->key(), std::optional<StoreKey>(StoreKey(0u)));
    ASSERT_TRUE(b.put(0u, r).ok()); // unbound again, so free to go elsewhere

    ASSERT_TRUE(copy->remove().ok());
    EXPECT_FALSE(copy->isInBox());
    EXPECT_FALSE(a.containsKey(0u));
    auto s = ack("s");
    ASSERT_TRUE(a.add(s).ok());
    ASSERT_TRUE(a.clear().ok());
    EXPECT_FALSE(s->isInBox());

    // Records read at open are bound from the start.
    makeStore();
    b = openAcks(QStringLiteral("b"));
    auto read = b.get(0u);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->box(), b.box());
    EXPECT_EQ(read->upid, QStringLiteral("changed"));
    a = openAcks(QStringLiteral("a"));
    // A record read from the file is refused elsewhere just like one stored in this run, in
    // another box as well as under another key of its own box.
    EXPECT_EQ(a.put(1u, read).code(), StoreError::Binding);
    EXPECT_EQ(b.put(1u, read).code(), StoreError::Binding);
}

TEST_F(BoxTest, SecondHolderOfTheLockCannotOpen)
{
    TypedBox<Ack> box = openAcks();
    RecordStore other;
    ASSERT_TRUE(other.init(dir).ok());
    ASSERT_TRUE(other.registerAdapter<AckAdapter>().ok());
    // The other spelling reaches the same lock file.
    auto second = other.openBox<Ack>(QStringLiteral("ACKS"));
    EXPECT_EQ(second.code(), StoreError::Locked);
    // The refused opening must not remove the lock file, which belongs to the first holder.
    EXPECT_TRUE(QFile::exists(path("acks.lock")));

    // Same store: the open box itself; another class: refused.
    EXPECT_EQ(store->openBox<Ack>(QStringLiteral("acks")).value().box(), box.box());
    // An open box keeps the class it was opened with, so both ways of asking for it as another
    // class are refused instead of giving a handle of the wrong type.
    EXPECT_EQ(store->openBox<Sample>(QStringLiteral("acks")).code(), StoreError::WrongClass);
    EXPECT_EQ(store->box<Sample>(QStringLiteral("acks")).code(), StoreError::WrongClass);
    EXPECT_EQ(store->box<Ack>(QStringLiteral("nothing")).code(), StoreError::NotOpen);

    // Closing releases the lock, and the store refused before can now open the box.
    ASSERT_TRUE(store->closeBox(QStringLiteral("acks")).ok());
    EXPECT_TRUE(other.openBox<Ack>(QStringLiteral("acks")).ok());
}

TEST_F(BoxTest, EachWritingOperationIsOneAppend)
{
    Box *box = openPlain();
    QList<StoreValue> values;
    for (int i = 0; i < 50; ++i)
        values.append(StoreValue(QStringLiteral("value %1").arg(i)));
    ASSERT_TRUE(box->addAll(values).ok());
    EXPECT_EQ(box->appendCount(), 1);
    EXPECT_EQ(box->fileEnd(), fileSize("plain.box"));
    ASSERT_TRUE(box->putAll({{StoreKey("a"), StoreValue(1)}, {StoreKey(3u), StoreValue(2)}}).ok());
    // Key 999 is absent and adds nothing to the append that removes the other two.
    ASSERT_TRUE(box->removeAll({StoreKey(1u), StoreKey(2u), StoreKey(999u)}).ok());
    ASSERT_TRUE(box->remove(StoreKey(999u)).ok()); // absent: nothing to write
    // Three appends: the 50 values, the two puts, the two removals. Of the puts, "a" is new and 3
    // is replaced, so the length is 50 + 1 - 2 = 49.
    EXPECT_EQ(box->appendCount(), 3);
    EXPECT_EQ(box->length(), 49);
}

TEST_F(BoxTest, DeletingAKeyTwiceWritesOneEntry)
{
    Box *box = openPlain();
    ASSERT_TRUE(box->put(StoreKey("k"), StoreValue(1)).ok());
    const qint64 size = fileSize("plain.box");
    QSignalSpy spy(box, &Box::changed);
    // The repeated key and the absent one are passed over, so the call writes a single deletion
    // entry, and the remove() after it writes none.
    ASSERT_TRUE(box->removeAll({StoreKey("k"), StoreKey("k"), StoreKey("absent")}).ok());
    ASSERT_TRUE(box->remove(StoreKey("k")).ok());
    EXPECT_EQ(fileSize("plain.box"), size + entryBytes(StoreKey("k"), nullptr).size());
    EXPECT_EQ(spy.count(), 1);
    // The deletion counts as one dead entry, not two for the put and its removal.
    EXPECT_EQ(box->deadEntryCount(), 1);
}

TEST_F(BoxTest, ChangeEventsCarryKeyValueAndDeletedFlag)
{
    Box *box = openPlain();
    QSignalSpy spy(box, &Box::changed);
    ASSERT_TRUE(box->addAll({StoreValue(1), StoreValue(2)}).ok());
    ASSERT_TRUE(box->put(StoreKey(0u), StoreValue("x")).ok());
    ASSERT_TRUE(box->remove(StoreKey(1u)).ok());
    ASSERT_TRUE(box->put(StoreKey("z"), StoreValue(true)).ok());
    ASSERT_TRUE(box->clear().ok());
    // Two signals from addAll(), one from each of the three writes after it, and two from clear():
    // keys 0 and "z" are what is left, as key 1 was already removed.
    ASSERT_EQ(spy.count(), 7);
    // Unpacks one signal as key, value and deleted flag. A deletion carries an empty value, not
    // the one that was removed.
    auto at = [&](int i) {
        return std::make_tuple(spy.at(i).at(0).value<StoreKey>(), spy.at(i).at(1).value<StoreValue>(),
                               spy.at(i).at(2).toBool());
    };
    EXPECT_EQ(at(0), std::make_tuple(StoreKey(0u), StoreValue(1), false));
    EXPECT_EQ(at(1), std::make_tuple(StoreKey(1u), StoreValue(2), false));
    EXPECT_EQ(at(2), std::make_tuple(StoreKey(0u), StoreValue("x"), false));
    EXPECT_EQ(at(3), std::make_tuple(StoreKey(1u), StoreValue(), true));
    EXPECT_EQ(at(4), std::make_tuple(StoreKey("z"), StoreValue(true), false));
    EXPECT_EQ(at(5), std::make_tuple(StoreKey(0u), StoreValue(), true));
    EXPECT_EQ(at(6), std::make_tuple(StoreKey("z"), StoreValue(), true));
}

TEST_F(BoxTest, RefusedWriteChangesNothing)
{
    TypedBox<Ack> box = openAcks();
    auto kept = ack("kept");
    ASSERT_TRUE(box.put(1u, kept).ok());
    const QByteArray before = readFile(path("acks.box"));
    QSignalSpy spy(box.box(), &Box::changed);

    auto good = ack("good");
    // Only upid is set, which leaves a required field without a value, so this record cannot be
    // written.
    auto unset = std::make_shared<Ack>();
    unset->upid = QStringLiteral("only upid");
    // The first record is good and the second is not. Nothing may be applied until the whole batch
    // is known to be writable, so key 1 keeps its old record as well.
    const StoreStatus status = box.putAll({{1u, good}, {2u, unset}});
    EXPECT_EQ(status.code(), StoreError::Initialization);
    EXPECT_TRUE(status.errorString().contains(QLatin1String("initialized")));
    // Compares pointers: the box must still hold the very same record, not an equal one.
    EXPECT_EQ(box.get(1u), kept);
    EXPECT_TRUE(kept->isInBox());
    EXPECT_FALSE(good->isInBox());
    EXPECT_FALSE(box.containsKey(2u));
    EXPECT_EQ(readFile(path("acks.box")), before);
    EXPECT_EQ(spy.count(), 0);
    // Key 2 was never stored, so it must not have moved the counter.
    EXPECT_EQ(box.box()->keyCounter(), 1);

    // A typed box takes records of its class only.
    EXPECT_EQ(box.box()->put(StoreKey(3u), StoreValue(3)).code(), StoreError::WrongClass);
}

// Record classes whose names, and whose adapter's refusal, happen to say
// "initialized": neither is a required field without a value.
class ReinitializedCount : public Record
{
};
class UninitializedDrawer : public Record
{
};
// Accepts its record class but fails each write, which lets the test see a refusal that comes from
// the adapter itself.
class UninitializedDrawerAdapter : public TypeAdapter
{
public:
    int typeId() const override { return 102; }
    std::type_index recordType() const override { return typeid(UninitializedDrawer); }
    bool accepts(const Record &record) const override { return dynamic_cast<const UninitializedDrawer *>(&record); }
    // Not needed by the test, as no record of this class ever reaches a file.
    std::shared_ptr<Record> read(BoxReader &) const override { return nullptr; }
    bool write(BoxWriter &writer, const Record &) const override
    {
        writer.fail(QStringLiteral("The drawer is not initialized yet."));
        return false;
    }
};

TEST_F(BoxTest, AWriteRefusedReportsItsOwnKindWhateverItsTextSays)
{
    // An adapter is registered for the drawer but none for the other class, which gives two
    // different ways to end with a Type error.
    ASSERT_TRUE(store->registerAdapter<UninitializedDrawerAdapter>().ok());
    auto unset = std::make_shared<Ack>();
    unset->upid = QStringLiteral("only upid");
    struct Case
    {
        const char *name;
        std::shared_ptr<Record> record;
        StoreError kind;
    };
    const std::vector<Case> cases = {
        {"a required field without a value", unset, StoreError::Initialization},
        {"a class no adapter writes", std::make_shared<ReinitializedCount>(), StoreError::Type},
        {"an adapter that refuses the record", std::make_shared<UninitializedDrawer>(), StoreError::Type},
    };
    // An untyped box is used because a typed one would answer WrongClass before any adapter was
    // asked.
    Box *box = openPlain();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const StoreStatus status = box->put(StoreKey(1u), StoreValue(c.record));
        EXPECT_EQ(status.code(), c.kind) << status.errorString().toStdString();
        EXPECT_FALSE(box->containsKey(StoreKey(1u)));
    }
}

TEST_F(BoxTest, FailedFileWriteRestoresTheContents)
{
    TypedBox<Ack> box = openAcks();
    auto kept = ack("kept");
    ASSERT_TRUE(box.put(1u, kept).ok());
    const QByteArray before = readFile(path("acks.box"));
    QSignalSpy spy(box.box(), &Box::changed);

    auto big = ack(QString(100, QLatin1Char('x')));
    StoreStatus status;
    // The limit holds for every file: the write journal's frame of the
    // removal (after the journal's headers) must fit too, that of the
    // larger write does not.
    ASSERT_LT(before.size() + 60, WriteJournal::framesStart);
    // The limit leaves 100 bytes after the journal's headers. The text of `big` alone has 100
    // characters, so with its key and framing the batch cannot fit, and the write fails partway.
    withFileSizeLimit(WriteJournal::framesStart + 100, [&] { status = box.putAll({{1u, big}, {2u, ack("other")}}); });

    EXPECT_EQ(status.code(), StoreError::Io);
    // The old record is back in its place and still bound, and the new one is free, as if the
    // batch had not been tried.
    EXPECT_EQ(box.get(1u), kept);
    EXPECT_EQ(kept->key(), std::optional<StoreKey>(StoreKey(1u)));
    EXPECT_FALSE(big->isInBox());
    EXPECT_FALSE(box.containsKey(2u));
    EXPECT_EQ(box.box()->deadEntryCount(), 0);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(readFile(path("acks.box")), before); // partly written bytes are cut off

    // The box must stay usable after the failure. The new entry goes right after the old contents,
    // and the reopening proves that no partial bytes lie between them.
    ASSERT_TRUE(box.put(2u, ack("after")).ok());
    makeStore();
    box = openAcks();
    EXPECT_EQ(box.keys(), (QList<StoreKey>{StoreKey(1u), StoreKey(2u)}));
    EXPECT_EQ(box.get(1u)->upid, QStringLiteral("kept"));
}

// A handle may outlive the closing of its box. Reading through it gives nothing, and writing
// through it reports Closed, without touching the file.
TEST_F(BoxTest, ClosedBoxRefusesEverything)
{
    TypedBox<Ack> box = openAcks();
    auto r = ack("r");
    ASSERT_TRUE(box.add(r).ok());
    ASSERT_TRUE(store->closeBox(QStringLiteral("acks")).ok());
    EXPECT_TRUE(box.isEmpty());
    EXPECT_FALSE(box.get(0u));
    EXPECT_FALSE(r->isInBox()); // nothing is stored any more under a closed box
    // The record lost its binding when the box closed, so it answers as a record in no box does:
    // Binding, not Closed.
    EXPECT_EQ(r->save().code(), StoreError::Binding);
    EXPECT_EQ(box.add(ack("x")).code(), StoreError::Closed);
    EXPECT_EQ(box.clear().code(), StoreError::Closed);
    EXPECT_EQ(store->box<Ack>(QStringLiteral("acks")).code(), StoreError::NotOpen);
}

TEST_F(BoxTest, DeletingFromDiskRemovesEveryFile)
{
    Box *box = openPlain();
    ASSERT_TRUE(box->put(StoreKey(1u), StoreValue(1)).ok());
    // A leftover compaction file is placed beside the open box. If it survived the deletion, the
    // next opening would find it without a data file and restore it.
    writeFile(path("plain.boxc"), entryBytes(StoreKey(9u), nullptr));
    // The box is still open here: deleting closes it first, and finds it under another spelling of
    // its name.
    ASSERT_TRUE(store->deleteBoxFromDisk(QStringLiteral("Plain")).ok());
    EXPECT_FALSE(store->isBoxOpen(QStringLiteral("plain")));
    for (const char *file : {"plain.box", "plain.boxc", "plain.lock"})
        EXPECT_FALSE(QFile::exists(path(file))) << file;
    box = openPlain();
    EXPECT_TRUE(box->isEmpty());

    // The second half covers files of a box that is not open, for which there is nothing to close,
    // only files to remove.
    store->closeAll();
    writeFile(path("gone.box"), QByteArray());
    writeFile(path("gone.boxc"), QByteArray());
    writeFile(path("gone.lock"), QByteArray());
    ASSERT_TRUE(store->deleteBoxFromDisk(QStringLiteral("gone")).ok());
    for (const char *file : {"gone.box", "gone.boxc", "gone.lock"})
        EXPECT_FALSE(QFile::exists(path(file))) << file;
}

TEST_F(BoxTest, UntypedBoxKeepsNestedMaps)
{
    Box *box = openPlain(QStringLiteral("Providers"));
    // Holds each kind of plain value used here, an empty one included, and a map inside a list
    // inside a map, so that the reading has to go down several levels.
    const StoreValue contact(StoreMap{
        {StoreValue("nom"), StoreValue("Awa")},
        {StoreValue("solde"), StoreValue(1500)},
        {StoreValue("taux"), StoreValue(0.5)},
        {StoreValue("actif"), StoreValue(true)},
        {StoreValue("note"), StoreValue()},
        {StoreValue("tags"), StoreValue(StoreList{StoreValue("a"), StoreValue(StoreMap{{StoreValue("x"), StoreValue(1)}})})},
    });
    ASSERT_TRUE(box->addAll({contact, contact}).ok());
    makeStore();
    box = openPlain(QStringLiteral("providers"));
    EXPECT_EQ(box->values(), (QList<StoreValue>{contact, contact}));
    EXPECT_EQ(box->values().first().member(u"nom")->toText(), QStringLiteral("Awa"));
}

TEST_F(BoxTest, CompactionCopiesEveryLiveEntryByteForByteAcrossGaps)
{
    // Entries of several sizes, large enough together for the copy to take
    // several pieces; every other one of the first 122 is replaced, so the
    // live entries lie in runs with gaps between them.
    Box *box = openPlain();
    // Makes texts of 3000 to 11999 characters, whose size and letter depend on the key: key 1
    // gives 3037 times "b". The round at the end tells a replaced value from the first one without
    // changing its size.
    auto textOf = [](int key, int round) {
        return QString(QChar(u'a' + key % 26)).repeated(3000 + (key * 37) % 9000) + QString::number(round);
    };
    QList<StoreValue> values;
    for (int k = 0; k < 300; ++k)
        values.append(StoreValue(textOf(k, 0)));
    ASSERT_TRUE(box->addAll(values).ok());
    QList<std::pair<StoreKey, StoreValue>> puts;
    for (quint32 k = 0; k <= 120; k += 2)
        puts.append({StoreKey(k), StoreValue(textOf(int(k), 1))});
    // The even keys from 0 to 120 are 61, one above the count that must be passed; 61 of 300 is
    // about 20 percent, so the share is passed too.
    ASSERT_EQ(puts.size(), 61);
    ASSERT_TRUE(box->putAll(puts).ok());
    ASSERT_EQ(box->deadEntryCount(), 0); // 61 dead of 300 live: compacted

    // Builds the file a compaction should leave: the entries never replaced, in the order they
    // were first written, then the replacements, which were appended last.
    QByteArray expected;
    for (int k = 0; k < 300; ++k) {
        if (k <= 120 && k % 2 == 0)
            continue;
        const StoreValue v(textOf(k, 0));
        expected += entryBytes(StoreKey(quint32(k)), &v);
    }
    for (const auto &[key, value] : puts)
        expected += entryBytes(key, &value);
    // Makes sure the data is over one mebibyte, or the copying in several pieces would not be put
    // to the test.
    EXPECT_GT(expected.size(), 1 << 20);
    EXPECT_EQ(readFile(path("plain.box")), expected);
    EXPECT_EQ(box->fileEnd(), expected.size());

    // Appends go after the copied entries, and everything reads back.
    ASSERT_TRUE(box->put(StoreKey(1u), StoreValue(QStringLiteral("after"))).ok());
    const auto before = box->toMap();
    ASSERT_TRUE(store->closeBox(QStringLiteral("plain")).ok());
    box = openPlain();
    EXPECT_EQ(box->toMap(), before);
    EXPECT_EQ(box->get(StoreKey(1u)), std::optional<StoreValue>(StoreValue(QStringLiteral("after"))));
}

TEST_F(BoxTest, RepeatedTextsReadBackAsSeparateValues)
{
    // The same texts in many records (short, long, accented, empty, ids):
    // a reopened box gives each record its own values, and changing one
    // record's text leaves the others as they were.
    const QStringList pool = {QStringLiteral("0"), QStringLiteral("Espèces"), QString(),
                              QStringLiteral("f3a9c2e1b7d84a6f9e0c5b3a2d1e4f6a"),
                              QString(40, u'x'), QString(41, u'x'), QStringLiteral("non_commande")};
    TypedBox<Ack> box = openAcks();
    QList<std::shared_ptr<Ack>> acks;
    // With 7 texts for 500 records, each text comes back about 71 times, while the second field
    // differs in each record.
    for (int i = 0; i < 500; ++i)
        acks.append(ack(pool[i % pool.size()], QStringLiteral("id-%1").arg(i)));
    ASSERT_TRUE(box.addAll(acks).ok());
    ASSERT_TRUE(store->closeBox(QStringLiteral("acks")).ok());

    box = openAcks();
    ASSERT_EQ(box.length(), 500);
    const auto read = box.values();
    for (int i = 0; i < 500; ++i) {
        EXPECT_EQ(read[i]->upid, pool[i % pool.size()]) << i;
        EXPECT_EQ(read[i]->inid, QStringLiteral("id-%1").arg(i)) << i;
    }
    // Record 1 holds "Espèces", as does record 8, seven places on. Even if both texts share their
    // characters in memory, the change must show in the first alone.
    read[1]->upid->append(QStringLiteral(" changé"));
    EXPECT_EQ(read[1 + pool.size()]->upid, QStringLiteral("Espèces"));
    ASSERT_TRUE(read[1]->save().ok());
    ASSERT_TRUE(store->closeBox(QStringLiteral("acks")).ok());

    box = openAcks();
    const auto again = box.values();
    EXPECT_EQ(again[1]->upid, QStringLiteral("Espèces changé"));
    // Starts after the changed record; the rest must read from the file as they were first
    // written.
    for (int i = 2; i < 500; ++i)
        EXPECT_EQ(again[i]->upid, pool[i % pool.size()]) << i;
}

TEST_F(BoxTest, RecordsLeftInTheFileAtOpeningReadBackThroughEveryChange)
{
    {
        TypedBox<Ack> box = openAcks();
        QList<std::shared_ptr<Ack>> records;
        for (int i = 0; i < 200; ++i)
            records.append(ack(QStringLiteral("r%1").arg(i)));
        ASSERT_TRUE(box.addAll(records).ok());
        // Key 5 written twice and key 6 deleted before the next opening.
        ASSERT_TRUE(box.put(5u, ack("five again")).ok());
        // The file now holds 202 entries for 199 live records, two of them counted as dead, and
        // the opening has to sort this out.
        ASSERT_TRUE(box.remove(6u).ok());
    }
    makeStore();
    TypedBox<Ack> box = openAcks();
    EXPECT_EQ(box.length(), 199);
    EXPECT_FALSE(box.containsKey(6u));

    // Read twice: the same instance, bound under its key.
    auto first = box.get(0u);
    ASSERT_TRUE(first);
    // The first reading builds the record and the box keeps it, so a change made through one
    // pointer is seen through the other.
    EXPECT_EQ(box.get(0u), first);
    EXPECT_EQ(first->box(), box.box());
    EXPECT_EQ(first->key(), std::optional<StoreKey>(StoreKey(0u)));
    EXPECT_EQ(box.get(5u)->upid, QStringLiteral("five again"));

    // Replacing or deleting records never read, then a compaction that moves
    // every entry in the file: the others still read back as written.
    QList<std::pair<StoreKey, std::shared_ptr<Ack>>> replaced;
    for (quint32 k = 100; k < 170; ++k)
        replaced.append({StoreKey(k), ack(QStringLiteral("new%1").arg(k))});
    // The 70 replacements join the 2 dead entries of the first run: 72 beside 199 live is over
    // both bounds, so the box compacts. Records still unread must then be found at their new
    // places in the file.
    ASSERT_TRUE(box.putAll(replaced).ok());
    EXPECT_EQ(box.box()->deadEntryCount(), 0); // compacted
    ASSERT_TRUE(box.remove(7u).ok());
    for (const auto &[key, record] : box.toMap()) {
        SCOPED_TRACE(key.toString().toStdString());
        const quint32 k = key.integer();
        // Three sources are told apart: the key written twice before the opening, those replaced
        // after it, and the rest, still as first written.
        const QString expected = k == 5 ? QStringLiteral("five again")
                                 : k >= 100 && k < 170 ? QStringLiteral("new%1").arg(k)
                                                       : QStringLiteral("r%1").arg(k);
        EXPECT_EQ(record->upid, expected);
        EXPECT_EQ(record->key(), std::optional<StoreKey>(key));
    }
    EXPECT_EQ(box.length(), 198);

    // What is left of the first file reads again at the next opening.
    const auto before = box.values();
    // After this opening the records come from the compacted file and the one removal appended to
    // it.
    makeStore();
    box = openAcks();
    const auto after = box.values();
    ASSERT_EQ(after.size(), before.size());
    for (qsizetype i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i]->upid, before[i]->upid);
}

// Reading a few fields of every record, without building those left in the
// file, gives what reading them whole gives: for records never read, read,
// replaced since the opening, and fields absent, empty or accented.
TEST_F(BoxTest, ReadingSomeFieldsOfEveryRecordGivesWhatTheWholeRecordsHold)
{
    // The divisors spread the special values over the records: an empty name at multiples of 4, no
    // note at multiples of 3, `urgent` unset at multiples of 5, no discount at even numbers. Many
    // combinations thus occur within 60 records.
    auto sample = [](int i) {
        auto r = std::make_shared<Sample>();
        r->name = i % 4 == 0 ? QString() : QStringLiteral("Thé à la menthe %1").arg(i);
        if (i % 3)
            r->note = QStringLiteral("note %1").arg(i);
        r->paid = i % 2;
        if (i % 5)
            r->urgent = i % 7 == 0;
        r->count = i * 11;
        r->price = i * 1.5;
        if (i % 2)
            r->discount = i / 4.0;
        r->data = StoreList{StoreValue(qint64(i)), StoreValue(QStringLiteral("x"))};
        r->read = i % 6 == 0;
        return r;
    };
    {
        auto box = store->openBox<Sample>(QStringLiteral("samples"));
        ASSERT_TRUE(box.ok());
        QList<std::shared_ptr<Sample>> records;
        for (int i = 0; i < 60; ++i)
            records.append(sample(i));
        ASSERT_TRUE(box.value().addAll(records).ok());
    }
    makeStore();
    auto opened = store->openBox<Sample>(QStringLiteral("samples"));
    ASSERT_TRUE(opened.ok());
    TypedBox<Sample> box = opened.value();
    (void)box.get(3u);                               // read whole
    // 1008 is a multiple of both 4 and 3, so the replacement has an empty name and no note, unlike
    // the "note 8" left behind in the file.
    ASSERT_TRUE(box.put(8u, sample(1008)).ok());     // replaced
    ASSERT_TRUE(box.remove(9u).ok());                // gone
    ASSERT_TRUE(box.put(StoreKey(QStringLiteral("t")), sample(77)).ok());

    // What reading whole gives, from another store opened on the same files
    // once this one is closed.
    using Row = std::tuple<QString, QString, std::optional<QString>, bool, std::optional<bool>, qint64, double,
                           std::optional<double>, qsizetype, bool>;
    // A field not asked for is blanked on both sides, since the partial reading makes no promise
    // about it. The fields that are neither name nor note are compared in each round, though they
    // are not named in the call; `data` is compared by its size.
    auto rowOf = [](const StoreKey &key, const Sample &r, bool withName, bool withNote) {
        return Row{key.toString(), withName ? r.name : QString(), withNote ? r.note : std::nullopt, r.paid, r.urgent,
                   r.count, r.price, r.discount, r.data.size(), r.read};
    };
    for (const auto &[withName, withNote] : {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
        SCOPED_TRACE(withName ? (withNote ? "name and note" : "name") : "note");
        std::vector<Row> partly;
        // The fields wanted are arguments of the call, so each combination needs a call of its
        // own.
        if (withName && withNote) {
            box.forEachRecordReading([&](const StoreKey &key, const Sample &r) { partly.push_back(rowOf(key, r, true, true)); },
                                     &Sample::name, &Sample::note);
        } else if (withName) {
            box.forEachRecordReading([&](const StoreKey &key, const Sample &r) { partly.push_back(rowOf(key, r, true, false)); },
                                     &Sample::name);
        } else {
            box.forEachRecordReading([&](const StoreKey &key, const Sample &r) { partly.push_back(rowOf(key, r, false, true)); },
                                     &Sample::note);
        }
        std::vector<Row> whole;
        for (const auto &[key, r] : box.toMap())
            whole.push_back(rowOf(key, *r, withName, withNote));
        EXPECT_EQ(partly, whole);
        // 60 records, less key 9, plus the text key "t". This guards against two empty lists that
        // would compare as equal.
        ASSERT_EQ(whole.size(), size_t(60));
        // toMap() read everything whole: the next round starts again from
        // records left in the file.
        makeStore();
        opened = store->openBox<Sample>(QStringLiteral("samples"));
        ASSERT_TRUE(opened.ok());
        box = opened.value();
    }
}

TEST_F(BoxTest, FailedWriteOverRecordsNotYetReadKeepsThem)
{
    {
        TypedBox<Ack> box = openAcks();
        ASSERT_TRUE(box.putAll({{1u, ack("one")}, {2u, ack("two")}}).ok());
    }
    // A new store leaves both records in the file, unread, when the failing write comes.
    makeStore();
    TypedBox<Ack> box = openAcks();
    const QByteArray before = readFile(path("acks.box"));

    StoreStatus status, removal;
    // The limit holds for every file: the write journal's frame of the
    // removal (after the journal's headers) must fit too, that of the
    // larger write does not.
    ASSERT_LT(before.size() + 60, WriteJournal::framesStart);
    // Both writes run under the same limit. The batch with the long text is too large for the
    // journal; the removal, tried right after it, fits, so the failure must not have left the box
    // unable to write.
    withFileSizeLimit(WriteJournal::framesStart + 100, [&] {
        status = box.putAll({{1u, ack(QString(100, QLatin1Char('x')))}, {3u, ack("three")}});
        removal = box.removeAll({2u});
    });

    EXPECT_EQ(status.code(), StoreError::Io);
    EXPECT_TRUE(removal.ok()); // a deletion entry is small enough
    EXPECT_FALSE(box.containsKey(3u));
    // Record 1 was never read before the failed replacement. It must still be found in the file,
    // with its old text and bound under its key.
    ASSERT_TRUE(box.get(1u));
    EXPECT_EQ(box.get(1u)->upid, QStringLiteral("one"));
    EXPECT_EQ(box.get(1u)->key(), std::optional<StoreKey>(StoreKey(1u)));
    EXPECT_FALSE(box.containsKey(2u));
}
