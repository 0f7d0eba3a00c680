// A large box: mapped, its records checked after the opening on a worker,
// its business ids kept in a sidecar, its compaction copied on a worker.
// Every box is large here (the size from which a box counts as large is
// lowered to one byte).
#include "store_fixture.h"

#include "models/store/box_testing.h"
#include "platform/log.h"
#include "support/test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace storetest;

namespace {

std::vector<StoreKey> keyList(std::initializer_list<quint32> list)
{
    std::vector<StoreKey> out;
    for (const quint32 k : list)
        out.emplace_back(k);
    return out;
}

class LargeBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Log::setSink([this](const QString &line) { logs.append(line); });
        usual = BoxTesting::setBackgroundFrom(1);
        // Their frames found by several threads too.
        usualShared = BoxFormat::parallelCheckFrom();
        BoxFormat::setParallelCheckFrom(0);
        dir = TestEnv::dataDir();
        makeStore();
    }
    void TearDown() override
    {
        store.reset();
        BoxTesting::setBackgroundFrom(usual);
        BoxFormat::setParallelCheckFrom(usualShared);
        Log::setSink({});
    }
    void makeStore()
    {
        store.reset();
        store = std::make_unique<RecordStore>();
        ASSERT_TRUE(store->init(dir).ok());
        ASSERT_TRUE(store->registerAdapter<AckAdapter>().ok());
    }
    TypedBox<Ack> openAcks()
    {
        auto box = store->openBox<Ack>(QStringLiteral("acks"));
        EXPECT_TRUE(box.ok()) << box.errorString().toStdString();
        return box.ok() ? box.value() : TypedBox<Ack>();
    }
    // Closed and opened again, as at the next start.
    TypedBox<Ack> reopen()
    {
        makeStore();
        return openAcks();
    }
    QString path(const QString &file) const { return QDir(dir).filePath(file); }
    std::vector<StoreKey> byUpid(const TypedBox<Ack> &box, const QString &upid) const
    {
        return box.box()->keysWithText(0, upid);
    }
    // The keys whose record holds `text` in `field` (0 upid, 1 inid), by a
    // reading of every record.
    static std::vector<StoreKey> everyHolding(const TypedBox<Ack> &box, int field, const QString &text)
    {
        std::vector<StoreKey> keys;
        for (const auto &[key, a] : box.toMap()) {
            if ((field == 0 ? a->upid : a->inid).value_or(QString()) == text)
                keys.push_back(key);
        }
        return keys;
    }
    // Runs sidecar_writer's compaction `mode` (see there) killed at each of
    // `stages` in turn, over the same folder: after each kill the store
    // opens with every record as last written, "late" (written while the
    // copy went on) included, and no compaction file left.
    void keepsEveryRecordThroughKills(const QString &mode, std::initializer_list<int> stages)
    {
        const QString program = QDir(TestEnv::binaryDir()).filePath(QStringLiteral("sidecar_writer"));
        ASSERT_TRUE(QFile::exists(program)) << program.toStdString();
        constexpr int count = 3000;
        int runs = 0;
        for (const int stage : stages) {
            SCOPED_TRACE(stage);
            QProcess child;
            child.start(program, {dir, QString::number(count), QString::number(stage), mode});
            ASSERT_TRUE(child.waitForFinished(60000));
            EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
            ++runs;
            TypedBox<Ack> opened = reopen();
            EXPECT_FALSE(QFile::exists(path("acks.boxc")));
            EXPECT_EQ(opened.length(), count + runs);
            EXPECT_EQ(byUpid(opened, "c7"), keyList({7}));
            EXPECT_TRUE(byUpid(opened, "u7").empty());
            EXPECT_EQ(byUpid(opened, QStringLiteral("u%1").arg(count - 1)), keyList({quint32(count - 1)}));
            EXPECT_EQ(byUpid(opened, "late").size(), size_t(runs));
            opened.box()->finishBackgroundWork();
            store.reset();
        }
    }
    bool logged(const QString &text) const
    {
        return std::any_of(logs.begin(), logs.end(), [&](const QString &l) { return l.contains(text); });
    }

    qsizetype usual = 0;
    qsizetype usualShared = 0;
    QString dir;
    std::unique_ptr<RecordStore> store;
    QStringList logs;
};

// The text field of record 2 holds an integer: its entry checks, its record
// does not read.
QByteArray unreadableAckEntry()
{
    return withChecksum(hex("00 02000000 85 02 00 01 000000000000f03f 01 04 01000000 69"));
}

} // namespace

// The opening takes the entries' checksums only; a worker then reads every
// record, and one that does not read is set aside alone, with a copy of the
// file, and the user is told.
TEST_F(LargeBoxTest, AnUnreadableRecordIsSetAsideOnceTheWorkerHasReadIt)
{
    const QByteArray e1 = ackEntry(1, "a"), e3 = ackEntry(3, "c");
    writeFile(path("acks.box"), e1 + unreadableAckEntry() + e3);
    makeStore();
    QSignalSpy told(store.get(), &RecordStore::setAsideFound);
    TypedBox<Ack> box = openAcks();
    EXPECT_EQ(box.box()->checkedEnd(), 0);
    EXPECT_TRUE(store->takeSetAside().isEmpty()); // not at the opening
    box.box()->finishBackgroundWork();
    EXPECT_EQ(box.keys(), (QList<StoreKey>{StoreKey(1u), StoreKey(3u)}));
    EXPECT_EQ(box.get(3u)->upid, QStringLiteral("c"));
    EXPECT_TRUE(logged(QStringLiteral("Field 0")));
    EXPECT_EQ(readFile(path("acks.box")), e1 + e3);
    const QStringList copies = QDir(dir).entryList({QStringLiteral("acks.box.corrupt-*")}, QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(readFile(path(copies[0])), e1 + unreadableAckEntry() + e3);
    EXPECT_EQ(told.count(), 1);
    const QList<BoxSetAside> reports = store->takeSetAside();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].setAside, 1);
    EXPECT_EQ(reports[0].kept, 2);
}

// Read before the worker got to it, the record is never given out: no
// value under its key, none in the lists, and it is set aside the same.
TEST_F(LargeBoxTest, ARecordThatDoesNotReadIsNeverGivenOutBeforeItIsSetAside)
{
    const QByteArray e1 = ackEntry(1, "a"), e3 = ackEntry(3, "c");
    writeFile(path("acks.box"), e1 + unreadableAckEntry() + e3);
    makeStore();
    TypedBox<Ack> box = openAcks();
    EXPECT_EQ(box.get(2u), nullptr);
    const QList<std::shared_ptr<Ack>> all = box.values();
    ASSERT_EQ(all.size(), 2);
    EXPECT_TRUE(std::all_of(all.begin(), all.end(), [](const auto &a) { return a != nullptr; }));
    int visited = 0;
    box.forEachRecordReading([&visited](const StoreKey &, const Ack &) { ++visited; }, &Ack::upid);
    EXPECT_EQ(visited, 2);
    box.box()->finishBackgroundWork();
    EXPECT_EQ(box.keys(), (QList<StoreKey>{StoreKey(1u), StoreKey(3u)}));
    EXPECT_EQ(readFile(path("acks.box")), e1 + e3);
    EXPECT_EQ(store->takeSetAside().size(), 1);
}

// A record is found by its id whatever happened to the box: no sidecar
// yet, a sidecar that describes the file, writes past it, a box emptied.
TEST_F(LargeBoxTest, RecordsAreFoundByTheirIdsThroughEveryChangeAndEveryOpening)
{
    {
        TypedBox<Ack> box = openAcks();
        QList<std::shared_ptr<Ack>> acks;
        for (int i = 0; i < 200; ++i)
            acks.append(ack(QStringLiteral("u%1").arg(i)));
        acks[150]->upid = QStringLiteral("u7"); // two records, one id
        ASSERT_TRUE(box.addAll(acks).ok());
        EXPECT_EQ(byUpid(box, "u7"), keyList({7, 150}));
    }
    {
        // No sidecar yet: the worker reads every record, then writes one.
        TypedBox<Ack> box = reopen();
        EXPECT_FALSE(box.box()->openedWithSidecar());
        EXPECT_EQ(byUpid(box, "u5"), keyList({5}));
        box.box()->finishBackgroundWork();
        EXPECT_TRUE(QFile::exists(path("acks.boxi")));
        EXPECT_EQ(box.box()->checkedEnd(), box.box()->fileEnd());
    }
    {
        TypedBox<Ack> box = reopen();
        EXPECT_TRUE(box.box()->openedWithSidecar());
        EXPECT_EQ(box.box()->checkedEnd(), box.box()->fileEnd());
        EXPECT_EQ(byUpid(box, "u5"), keyList({5}));
        EXPECT_EQ(byUpid(box, "u7"), keyList({7, 150}));
        EXPECT_TRUE(byUpid(box, "u200").empty());
        // Changed, added, removed: the look-ups follow.
        ASSERT_TRUE(box.put(5u, ack(QStringLiteral("x"))).ok());
        EXPECT_TRUE(byUpid(box, "u5").empty());
        EXPECT_EQ(byUpid(box, "x"), keyList({5}));
        ASSERT_TRUE(box.add(ack(QStringLiteral("u5"))).ok());
        ASSERT_TRUE(box.add(ack(QStringLiteral("u300"))).ok());
        EXPECT_EQ(byUpid(box, "u5"), keyList({200}));
        ASSERT_TRUE(box.remove(150u).ok());
        ASSERT_TRUE(box.remove(200u).ok());
        EXPECT_EQ(byUpid(box, "u7"), keyList({7}));
        EXPECT_TRUE(byUpid(box, "u5").empty());
    }
    {
        // The sidecar covers the file as it was; what came after it is read.
        TypedBox<Ack> box = reopen();
        EXPECT_TRUE(box.box()->openedWithSidecar());
        EXPECT_LT(box.box()->checkedEnd(), box.box()->fileEnd());
        EXPECT_EQ(byUpid(box, "x"), keyList({5}));
        EXPECT_EQ(byUpid(box, "u300"), keyList({201}));
        EXPECT_EQ(byUpid(box, "u7"), keyList({7}));
        EXPECT_TRUE(byUpid(box, "u5").empty());
        box.box()->finishBackgroundWork();
        EXPECT_EQ(box.box()->checkedEnd(), box.box()->fileEnd());
        ASSERT_TRUE(box.clear().ok());
        EXPECT_TRUE(byUpid(box, "x").empty());
        EXPECT_FALSE(QFile::exists(path("acks.boxi")));
        ASSERT_TRUE(box.add(ack(QStringLiteral("x"))).ok());
        EXPECT_EQ(byUpid(box, "x"), keyList({0}));
    }
}

// Written one at a time after the opening, as a pull writes (new records,
// records given another id and back, a few under text keys), thousands of
// records go through every growth of the index of what was written since:
// each look-up finds what a reading of every record finds, each key once,
// and so does the next opening through the sidecar written of them.
TEST_F(LargeBoxTest, RecordsWrittenOneByOneAfterTheOpeningAreFoundByTheirIdsThroughEveryGrowth)
{
    {
        TypedBox<Ack> box = openAcks();
        QList<std::shared_ptr<Ack>> acks;
        for (int i = 0; i < 500; ++i)
            acks.append(ack(QStringLiteral("u%1").arg(i)));
        ASSERT_TRUE(box.addAll(acks).ok());
    }
    auto every = [](const TypedBox<Ack> &box, const QString &upid) { return everyHolding(box, 0, upid); };
    auto sorted = [](std::vector<StoreKey> keys) {
        std::sort(keys.begin(), keys.end());
        return keys;
    };
    const QStringList asked = {QStringLiteral("u3"),    QStringLiteral("u499"),  QStringLiteral("u777"),
                               QStringLiteral("u4999"), QStringLiteral("moved"), QStringLiteral("t1"),
                               QStringLiteral("absent")};
    {
        TypedBox<Ack> box = reopen();
        box.box()->finishBackgroundWork();
        for (int i = 500; i < 9000; ++i) {
            if (i % 3 == 0) {
                // An older record given another id, then back.
                const quint32 older = quint32((quint64(i) * 7919) % 600);
                const QString upid = i % 2 ? QStringLiteral("moved") : QStringLiteral("u%1").arg(older);
                ASSERT_TRUE(box.put(StoreKey(older), ack(upid)).ok());
            } else if (i % 1000 == 1) {
                ASSERT_TRUE(box.put(StoreKey(QStringLiteral("text-%1").arg(i)), ack(QStringLiteral("t1"))).ok());
            } else {
                ASSERT_TRUE(box.put(StoreKey(quint32(i)), ack(QStringLiteral("u%1").arg(i % 5000))).ok());
            }
            if (i % 250 != 0)
                continue;
            for (const QString &upid : asked) {
                SCOPED_TRACE(QStringLiteral("%1 after %2").arg(upid).arg(i).toStdString());
                ASSERT_EQ(sorted(byUpid(box, upid)), sorted(every(box, upid)));
            }
        }
        box.box()->finishBackgroundWork();
    }
    TypedBox<Ack> box = reopen();
    for (const QString &upid : asked) {
        SCOPED_TRACE(upid.toStdString());
        EXPECT_EQ(sorted(byUpid(box, upid)), sorted(every(box, upid)));
        EXPECT_EQ(every(box, upid).empty(), upid == QStringLiteral("absent"));
    }
    box.box()->finishBackgroundWork();
}

// An id is found as written and, through the same index, as the stock
// reads ids (white space at either end left out), before and after the
// index is kept beside the file; a sidecar of the earlier hash, which told
// such ids apart, is not taken.
TEST_F(LargeBoxTest, AnIdIsFoundAsWrittenAndTrimmedThroughEveryOpening)
{
    const QStringList upids = {"u1", " u1", "u1 ", QStringLiteral("\u00A0u1\t"), "u2", "u10", ""};
    std::vector<StoreKey> u2 = keyList({4});
    auto expectFound = [&](const TypedBox<Ack> &box) {
        EXPECT_EQ(byUpid(box, "u1"), keyList({0}));
        EXPECT_EQ(byUpid(box, " u1"), keyList({1}));
        EXPECT_EQ(box.box()->keysWithTrimmedText(0, "u1"), keyList({0, 1, 2, 3}));
        EXPECT_EQ(box.box()->keysWithTrimmedText(0, "u2"), u2);
        EXPECT_EQ(box.box()->keysWithTrimmedText(0, ""), keyList({6}));
        EXPECT_EQ(box.box()->textAt(StoreKey(1u), 0), QStringLiteral(" u1"));
        EXPECT_FALSE(box.box()->textAt(StoreKey(99u), 0));
    };
    {
        TypedBox<Ack> box = openAcks();
        QList<std::shared_ptr<Ack>> acks;
        for (const QString &upid : upids)
            acks.append(ack(upid));
        ASSERT_TRUE(box.addAll(acks).ok());
        expectFound(box);
    }
    {
        TypedBox<Ack> box = reopen();
        expectFound(box);
        box.box()->finishBackgroundWork();
    }
    {
        TypedBox<Ack> box = reopen();
        EXPECT_TRUE(box.box()->openedWithSidecar());
        expectFound(box);
        ASSERT_TRUE(box.add(ack(" u2 ")).ok());
        u2 = keyList({4, 7});
        expectFound(box);
    }
    store.reset();
    // The same sidecar as the earlier version wrote it.
    QFile file(path("acks.boxi"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    const quint32 earlier = qToLittleEndian<quint32>(1);
    bytes.replace(8, 4, reinterpret_cast<const char *>(&earlier), 4);
    const quint32 sum = qToLittleEndian(BoxFormat::checksum(bytes.constData(), bytes.size() - 4));
    bytes.replace(bytes.size() - 4, 4, reinterpret_cast<const char *>(&sum), 4);
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    TypedBox<Ack> box = reopen();
    EXPECT_FALSE(box.box()->openedWithSidecar());
    expectFound(box);
}

// A field declared as looked up is indexed by the opening's worker, with
// the first one, and kept in the sidecar it writes: the first look-up by it
// reads no record.
TEST_F(LargeBoxTest, AFieldLookedUpIsIndexedByTheOpeningsWorker)
{
    {
        TypedBox<Ack> box = openAcks();
        QList<std::shared_ptr<Ack>> acks;
        for (int i = 0; i < 100; ++i)
            acks.append(ack(QStringLiteral("u%1").arg(i), QStringLiteral("i%1").arg(i % 7)));
        ASSERT_TRUE(box.addAll(acks).ok());
    }
    makeStore();
    store->indexOnOpen(QStringLiteral("acks"), {1});
    TypedBox<Ack> box = openAcks();
    box.box()->finishBackgroundWork();
    const std::optional<BoxSidecar::Contents> kept = BoxSidecar::read(path("acks.boxi"));
    ASSERT_TRUE(kept);
    std::vector<int> fields;
    for (const BoxSidecar::TextIndex &index : kept->indexes)
        fields.push_back(index.field);
    EXPECT_EQ(fields, (std::vector<int>{0, 1}));
    EXPECT_EQ(box.box()->keysWithText(1, "i3").size(), 14u);
}

// While the jobs of other boxes hold every slot (the check of a large box
// takes seconds), a look-up in a box just opened waits for its indexes
// alone, not for those jobs to end.
TEST_F(LargeBoxTest, ALookUpWaitsForTheIndexesNotForTheJobsOfOtherBoxes)
{
    {
        TypedBox<Ack> box = openAcks();
        QList<std::shared_ptr<Ack>> acks;
        for (int i = 0; i < 100; ++i)
            acks.append(ack(QStringLiteral("u%1").arg(i)));
        ASSERT_TRUE(box.addAll(acks).ok());
    }
    makeStore();
    const int held = BoxTesting::holdJobSlots();
    ASSERT_GT(held, 0);
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    // The other jobs end after 20 s, or once the look-up has answered: a
    // look-up that waited for them would take the whole 20 s.
    std::thread otherJobs([&] {
        std::unique_lock<std::mutex> lock(mutex);
        answered.wait_for(lock, std::chrono::seconds(20), [&done] { return done; });
        BoxTesting::giveJobSlots(held);
    });
    QElapsedTimer clock;
    clock.start();
    TypedBox<Ack> box = openAcks();
    EXPECT_EQ(byUpid(box, "u4"), keyList({4}));
    EXPECT_LT(clock.elapsed(), 10000);
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    answered.notify_all();
    otherJobs.join();
    // The check of every record still comes, in its turn.
    box.box()->finishBackgroundWork();
    EXPECT_EQ(box.box()->checkedEnd(), box.box()->fileEnd());
}

// A sidecar beside another file (the box file replaced, of the same size
// and number of entries) is not taken: the records are read again.
TEST_F(LargeBoxTest, ASidecarBesideAnotherFileIsNotTaken)
{
    QByteArray first, second;
    for (quint32 k = 0; k < 50; ++k) {
        first += ackEntry(k, QStringLiteral("u%1").arg(k, 2, 10, QLatin1Char('0')));
        second += ackEntry(k, QStringLiteral("v%1").arg(k, 2, 10, QLatin1Char('0')));
    }
    ASSERT_EQ(first.size(), second.size());
    writeFile(path("acks.box"), first);
    {
        TypedBox<Ack> box = reopen();
        box.box()->finishBackgroundWork();
        ASSERT_TRUE(QFile::exists(path("acks.boxi")));
    }
    store.reset();
    writeFile(path("acks.box"), second);
    TypedBox<Ack> box = reopen();
    EXPECT_FALSE(box.box()->openedWithSidecar());
    EXPECT_EQ(byUpid(box, "v03"), keyList({3}));
    EXPECT_TRUE(byUpid(box, "u03").empty());
}

// A sidecar whose description of the file holds (covered bytes, entries,
// digest, checksum) but whose index says something else than the records:
// every look-up answers as a reading of every record does, before the
// opening's check and after it; the check makes the index again from the
// records, says so, and the sidecar it writes holds what they hold. One
// that agrees is taken without a word.
TEST_F(LargeBoxTest, AKeptIndexThatDisagreesWithTheRecordsIsFoundAndMadeAgain)
{
    using Pairs = std::vector<std::pair<quint64, quint32>>;
    constexpr quint32 count = 120;
    constexpr quint32 changed = 42;
    auto upidOf = [](quint32 key) {
        return key % 10 == 0 ? QStringLiteral(" u%1 ").arg(key) : QStringLiteral("u%1").arg(key);
    };
    Pairs held; // as the records hold them
    for (quint32 key = 0; key < count; ++key)
        held.emplace_back(BoxFormat::textHash(upidOf(key).toUtf8()), key);
    std::sort(held.begin(), held.end());
    auto rotateKeys = [](Pairs &pairs) {
        const quint32 first = pairs.front().second;
        for (size_t i = 0; i + 1 < pairs.size(); ++i)
            pairs[i].second = pairs[i + 1].second;
        pairs.back().second = first;
    };
    auto changeOneHash = [](Pairs &pairs) {
        for (auto &pair : pairs) {
            if (pair.second == changed)
                pair.first ^= 1;
        }
        std::sort(pairs.begin(), pairs.end());
    };
    const struct {
        const char *name;
        std::function<void(Pairs &)> tamper;
    } cases[] = {
        {"as written", [](Pairs &) {}},
        {"index emptied", [](Pairs &pairs) { pairs.clear(); }},
        {"keys rotated", rotateKeys},
        {"one key removed",
         [](Pairs &pairs) { std::erase_if(pairs, [](auto &pair) { return pair.second == changed; }); }},
        {"one text hash changed", changeOneHash},
        {"pairs out of order", [](Pairs &pairs) { std::reverse(pairs.begin(), pairs.end()); }},
    };
    auto expectFound = [&](const TypedBox<Ack> &box) {
        for (quint32 key = 0; key < count; ++key) {
            SCOPED_TRACE(key);
            EXPECT_EQ(byUpid(box, upidOf(key)), keyList({key}));
            EXPECT_EQ(box.box()->keysWithTrimmedText(0, upidOf(key).trimmed()), keyList({key}));
        }
        EXPECT_TRUE(byUpid(box, "absent").empty());
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        store.reset();
        QFile::remove(path("acks.box"));
        QFile::remove(path("acks.boxi"));
        {
            TypedBox<Ack> box = reopen();
            QList<std::shared_ptr<Ack>> acks;
            for (quint32 key = 0; key < count; ++key)
                acks.append(ack(upidOf(key)));
            ASSERT_TRUE(box.addAll(acks).ok());
            box = reopen();
            box.box()->finishBackgroundWork();
        }
        store.reset();
        std::optional<BoxSidecar::Contents> kept = BoxSidecar::read(path("acks.boxi"));
        ASSERT_TRUE(kept);
        ASSERT_EQ(kept->indexes.size(), 1u);
        ASSERT_EQ(kept->indexes[0].sorted, held);
        c.tamper(kept->indexes[0].sorted);
        ASSERT_TRUE(BoxSidecar::write(path("acks.boxi"), *kept, nullptr)); // its checksum made again
        const bool agrees = kept->indexes[0].sorted == held;
        logs.clear();

        TypedBox<Ack> box = reopen();
        ASSERT_TRUE(box.box()->openedWithSidecar());
        expectFound(box); // the check may not be over
        box.box()->finishBackgroundWork();
        expectFound(box);
        const std::optional<BoxSidecar::Contents> written = BoxSidecar::read(path("acks.boxi"));
        ASSERT_TRUE(written);
        ASSERT_EQ(written->indexes.size(), 1u);
        EXPECT_EQ(written->indexes[0].sorted, held);
        const QStringList told = logs.filter(QStringLiteral("l'index du champ 0 gardé à côté ne correspondait pas"));
        EXPECT_EQ(told.size(), agrees ? 0 : 1) << logs.join(QLatin1Char('\n')).toStdString();
        store.reset();
        TypedBox<Ack> again = reopen();
        expectFound(again);
    }
}

// A record under a text key past what the sidecar covers keeps the check
// from reading the indexes: a miss in the kept index is then asked of every
// record, and an index that disagreed is told.
TEST_F(LargeBoxTest, AMissInAKeptIndexNoCheckAnswersForIsAskedOfEveryRecord)
{
    {
        TypedBox<Ack> box = openAcks();
        QList<std::shared_ptr<Ack>> acks;
        for (int i = 0; i < 50; ++i)
            acks.append(ack(QStringLiteral("u%1").arg(i)));
        ASSERT_TRUE(box.addAll(acks).ok());
        box = reopen();
        box.box()->finishBackgroundWork();
        ASSERT_TRUE(box.put(StoreKey(QStringLiteral("t")), ack(QStringLiteral("t1"))).ok());
    }
    store.reset();
    std::optional<BoxSidecar::Contents> kept = BoxSidecar::read(path("acks.boxi"));
    ASSERT_TRUE(kept && kept->indexes.size() == 1u);
    std::erase_if(kept->indexes[0].sorted, [](const auto &pair) { return pair.second == 7; });
    ASSERT_TRUE(BoxSidecar::write(path("acks.boxi"), *kept, nullptr));
    logs.clear();
    TypedBox<Ack> box = reopen();
    ASSERT_TRUE(box.box()->openedWithSidecar());
    box.box()->finishBackgroundWork();
    EXPECT_EQ(byUpid(box, "u7"), keyList({7}));
    EXPECT_EQ(byUpid(box, "t1"), std::vector<StoreKey>{StoreKey(QStringLiteral("t"))});
    EXPECT_TRUE(byUpid(box, "absent").empty());
    EXPECT_EQ(logs.filter(QStringLiteral("l'index du champ 0 gardé à côté ne correspondait pas")).size(), 1)
        << logs.join(QLatin1Char('\n')).toStdString();
}

// A compaction of a large box is copied on a worker while writes go on:
// the writes made during the copy are kept, in the file and in memory.
TEST_F(LargeBoxTest, ACompactionCopiedOnAWorkerKeepsTheWritesMadeMeanwhile)
{
    TypedBox<Ack> box = openAcks();
    QList<std::shared_ptr<Ack>> acks;
    for (int i = 0; i < 400; ++i)
        acks.append(ack(QStringLiteral("u%1").arg(i)));
    ASSERT_TRUE(box.addAll(acks).ok());
    QList<std::pair<StoreKey, std::shared_ptr<Ack>>> puts;
    for (quint32 k = 0; k < 70; ++k)
        puts.append({StoreKey(k), ack(QStringLiteral("r%1").arg(k))});
    const qint64 before = box.box()->fileEnd();
    ASSERT_TRUE(box.putAll(puts).ok());      // 70 dead of 400: a compaction starts
    EXPECT_GT(box.box()->fileEnd(), before); // nothing swapped yet
    // Written while it copies.
    ASSERT_TRUE(box.put(300u, ack(QStringLiteral("late"))).ok());
    ASSERT_TRUE(box.add(ack(QStringLiteral("new"))).ok());
    ASSERT_TRUE(box.remove(399u).ok());
    box.box()->finishBackgroundWork();
    EXPECT_EQ(box.box()->deadEntryCount(), 2); // the put and the removal after the copy began
    EXPECT_EQ(box.box()->fileEnd(), QFileInfo(path("acks.box")).size());
    EXPECT_FALSE(QFile::exists(path("acks.boxc")));
    EXPECT_EQ(byUpid(box, "late"), keyList({300}));
    const auto inMemory = box.toMap();
    EXPECT_EQ(inMemory.size(), 400);
    // Appends go after it, and a new opening reads the same.
    ASSERT_TRUE(box.put(1u, ack(QStringLiteral("after"))).ok());
    QMap<quint32, QString> expected;
    for (const auto &[key, record] : box.toMap())
        expected.insert(key.integer(), record->upid.value_or(QString()));
    TypedBox<Ack> again = reopen();
    QMap<quint32, QString> read;
    for (const auto &[key, record] : again.toMap())
        read.insert(key.integer(), record->upid.value_or(QString()));
    EXPECT_EQ(read, expected);
    EXPECT_EQ(read.value(300), QStringLiteral("late"));
    EXPECT_EQ(read.value(400), QStringLiteral("new"));
    EXPECT_FALSE(read.contains(399));
    EXPECT_EQ(read.value(5), QStringLiteral("r5"));
}

// A program killed while it writes a box's sidecar (half written beside,
// whole but not in place, just in place) leaves a store that opens with
// every record, finds each by its id, and writes a sidecar again.
TEST_F(LargeBoxTest, AKillWhileTheSidecarIsWrittenLeavesAStoreThatOpens)
{
    const QString program = QDir(TestEnv::binaryDir()).filePath(QStringLiteral("sidecar_writer"));
    ASSERT_TRUE(QFile::exists(program)) << program.toStdString();
    store.reset();
    constexpr int count = 3000;
    auto run = [&](int stage) {
        QProcess child;
        child.start(program, {dir, QString::number(count), QString::number(stage)});
        EXPECT_TRUE(child.waitForFinished(60000));
        return child.exitStatus() == QProcess::CrashExit;
    };
    int added = 0;
    for (const int stage : {0, 1, 2, 0, 1}) {
        SCOPED_TRACE(stage);
        EXPECT_TRUE(run(stage));
        TypedBox<Ack> box = reopen();
        ASSERT_EQ(box.length(), count + added);
        for (const int i : {0, 1, 1234, count - 1})
            EXPECT_EQ(byUpid(box, QStringLiteral("u%1").arg(i)), keyList({quint32(i)}));
        for (int i = 0; i < added; ++i)
            EXPECT_EQ(byUpid(box, QStringLiteral("n%1").arg(i)), keyList({quint32(count + i)}));
        // Records past what a kept sidecar covers, for the next round.
        ASSERT_TRUE(box.add(ack(QStringLiteral("n%1").arg(added))).ok());
        ++added;
        store.reset();
    }
    EXPECT_FALSE(run(-1));
    TypedBox<Ack> box = reopen();
    EXPECT_TRUE(box.box()->openedWithSidecar());
    EXPECT_EQ(box.length(), count + added);
    EXPECT_EQ(byUpid(box, QStringLiteral("n%1").arg(added - 1)), keyList({quint32(count + added - 1)}));
}

// The file a compaction puts in place is described by a sidecar at once:
// the next opening takes it instead of reading every record again. A kill
// while that sidecar is written leaves a store that opens with every record.
TEST_F(LargeBoxTest, ACompactedFileGetsItsSidecarWithTheSwap)
{
    {
        TypedBox<Ack> box = openAcks();
        QList<std::shared_ptr<Ack>> acks;
        for (int i = 0; i < 400; ++i)
            acks.append(ack(QStringLiteral("u%1").arg(i)));
        ASSERT_TRUE(box.addAll(acks).ok());
        QList<std::pair<StoreKey, std::shared_ptr<Ack>>> puts;
        for (quint32 k = 0; k < 70; ++k)
            puts.append({StoreKey(k), ack(QStringLiteral("r%1").arg(k))});
        ASSERT_TRUE(box.putAll(puts).ok()); // a compaction starts
        ASSERT_TRUE(box.put(300u, ack(QStringLiteral("late"))).ok());
        ASSERT_TRUE(box.add(ack(QStringLiteral("new"))).ok());
        box.box()->finishBackgroundWork();
        ASSERT_FALSE(QFile::exists(path("acks.boxc")));
        QCoreApplication::processEvents();
        box.box()->finishBackgroundWork();
        EXPECT_TRUE(QFile::exists(path("acks.boxi")));
    }
    TypedBox<Ack> box = reopen();
    EXPECT_TRUE(box.box()->openedWithSidecar());
    EXPECT_EQ(box.length(), 401);
    EXPECT_EQ(byUpid(box, "late"), keyList({300}));
    EXPECT_EQ(byUpid(box, "new"), keyList({400}));
    EXPECT_EQ(byUpid(box, "r5"), keyList({5}));
    EXPECT_TRUE(byUpid(box, "u5").empty());

    store.reset();
    ASSERT_TRUE(QFile::remove(path("acks.box")));
    QFile::remove(path("acks.boxi"));
    keepsEveryRecordThroughKills(QStringLiteral("compact"), {0, 1, 2});
}

// A compaction's copy catches up with what was written while it copied on
// a worker, then takes the file's name: a kill at any step of it leaves the
// store with every record as last written, the one written meanwhile too.
TEST_F(LargeBoxTest, AKillAtAnyStepOfACompactionLeavesEveryRecordAsLastWritten)
{
    store.reset();
    keepsEveryRecordThroughKills(QStringLiteral("swap"), {0, 1, 2, 3});
}

// The files a large box writes from a worker (its sidecar, the sidecar's
// file beside it, the compaction copy) replaced by a link to a file outside
// the folder: the target is never written through it, and what the box
// writes there is a file of its own, its user's only.
TEST_F(LargeBoxTest, ALinkInPlaceOfAFileWrittenByAWorkerIsNeverWrittenThrough)
{
    struct Road {
        const char *what;
        QString file;
        bool compact; // writes until the box is compacted
    } roads[] = {
        {"the sidecar", QStringLiteral("acks.boxi"), false},
        {"the sidecar's file beside it", QStringLiteral("acks.boxi.tmp"), false},
        {"the compaction copy", QStringLiteral("acks.boxc"), true},
    };
    const mode_t previousMask = ::umask(022);
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QByteArray text = QByteArray("Notes de la semaine: ne pas effacer.\n").repeated(30);
    auto modeOf = [](const QString &file) {
        struct stat info;
        return ::lstat(QFile::encodeName(file).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    };
    for (const Road &road : roads) {
        SCOPED_TRACE(road.what);
        store.reset();
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        makeStore();
        {
            TypedBox<Ack> box = openAcks();
            QList<std::shared_ptr<Ack>> acks;
            for (int i = 0; i < 400; ++i)
                acks.append(ack(QStringLiteral("u%1").arg(i)));
            ASSERT_TRUE(box.addAll(acks).ok());
        }
        store.reset();
        QFile::remove(path("acks.boxi"));
        const QString target = QDir(outside.path()).filePath(QStringLiteral("notes.txt"));
        writeFile(target, text);
        ASSERT_TRUE(QFile::link(target, path(road.file)));

        TypedBox<Ack> box = reopen(); // checked on a worker, which writes the sidecar
        if (road.compact) {
            box.box()->finishBackgroundWork();
            QList<std::pair<StoreKey, std::shared_ptr<Ack>>> puts;
            for (quint32 k = 0; k < 70; ++k)
                puts.append({StoreKey(k), ack(QStringLiteral("r%1").arg(k))});
            ASSERT_TRUE(box.putAll(puts).ok());
        }
        box.box()->finishBackgroundWork();

        EXPECT_EQ(readFile(target), text);
        // A compaction leaves no sidecar: the next opening makes one.
        QStringList written{QStringLiteral("acks.box")};
        if (!road.compact)
            written.append(QStringLiteral("acks.boxi"));
        for (const QString &file : written) {
            EXPECT_FALSE(QFileInfo(path(file)).isSymLink()) << file.toStdString();
            EXPECT_EQ(modeOf(path(file)), 0600) << file.toStdString();
        }
        EXPECT_FALSE(QFileInfo(path(road.file)).isSymLink());
        TypedBox<Ack> again = reopen();
        EXPECT_EQ(again.box()->openedWithSidecar(), !road.compact);
        EXPECT_EQ(again.length(), 400);
        EXPECT_EQ(byUpid(again, "u177"), keyList({177}));
        if (road.compact) {
            EXPECT_EQ(byUpid(again, "r7"), keyList({7}));
        }
    }
    ::umask(previousMask);
}

// A large file with damage is read as any other: the frames found by the
// threads must meet, or the file is walked frame by frame, with the same
// recovery (a torn tail cut, a bad frame between good ones set aside).
TEST_F(LargeBoxTest, DamageInALargeFileIsRecoveredAsInAnyOther)
{
    QByteArray good;
    for (quint32 k = 0; k < 300; ++k)
        good += ackEntry(k, QStringLiteral("u%1").arg(k));
    const qsizetype middle = ackEntry(0, "u0").size() * 150 + 3;
    struct Case {
        const char *name;
        QByteArray file;
        int keys;
        bool setAside;
    };
    QByteArray flipped = good;
    flipped[middle] = char(flipped[middle] ^ 0x5A);
    const std::vector<Case> cases = {
        {"clean", good, 300, false},
        {"torn tail", good.left(good.size() - 5), 299, true}, // a copy kept before the cut
        {"a byte changed in the middle", flipped, 299, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store.reset();
        for (const QString &file : QDir(dir).entryList({QStringLiteral("acks.*")}, QDir::Files))
            QFile::remove(path(file));
        writeFile(path("acks.box"), c.file);
        TypedBox<Ack> box = reopen();
        box.box()->finishBackgroundWork();
        EXPECT_EQ(box.length(), c.keys);
        EXPECT_EQ(store->takeSetAside().size(), c.setAside ? 1 : 0);
        EXPECT_EQ(byUpid(box, "u299").size(), c.keys == 300 || c.file == flipped ? 1u : 0u);
        EXPECT_EQ(byUpid(box, "u0"), keyList({0}));
    }
}

// Enough records that the worker shares their indexing between threads:
// every look-up finds the keys a reading of every record finds, through
// the indexes it made and through the sidecar it wrote of them.
TEST_F(LargeBoxTest, TheIndexesOfManyRecordsMadeInSharesFindWhatEveryRecordHolds)
{
    constexpr int count = 70000;
    {
        TypedBox<Ack> box = openAcks();
        QList<std::shared_ptr<Ack>> acks;
        for (int i = 0; i < count; ++i)
            acks << ack(QStringLiteral("u%1").arg(i % 997), QStringLiteral("i%1").arg(i));
        ASSERT_TRUE(box.addAll(acks).ok());
        ASSERT_TRUE(box.put(StoreKey(0u), ack(QStringLiteral("u5"), QStringLiteral("moved"))).ok());
        ASSERT_TRUE(box.remove(StoreKey(quint32(count - 2))).ok()); // "i69998" goes
    }
    QFile::remove(path(QStringLiteral("acks.boxi")));
    const auto every = &LargeBoxTest::everyHolding;
    const std::vector<std::pair<int, QString>> asked = {
        {0, QStringLiteral("u5")},     {0, QStringLiteral("u996")},   {0, QStringLiteral("u0")},
        {1, QStringLiteral("i12345")}, {1, QStringLiteral("i69999")}, {1, QStringLiteral("moved")},
        {1, QStringLiteral("absent")},
    };
    for (const bool withSidecar : {false, true}) {
        SCOPED_TRACE(withSidecar ? "through the sidecar" : "made by the worker");
        makeStore();
        store->indexOnOpen(QStringLiteral("acks"), {0, 1});
        TypedBox<Ack> box = openAcks();
        EXPECT_EQ(box.box()->openedWithSidecar(), withSidecar);
        for (const auto &[field, text] : asked) {
            SCOPED_TRACE(text.toStdString());
            const std::vector<StoreKey> found = box.box()->keysWithText(field, text);
            EXPECT_EQ(found, every(box, field, text));
            EXPECT_EQ(found.empty(), text == QStringLiteral("absent"));
        }
        box.box()->finishBackgroundWork();
    }
}
