// A box opened on the store's worker (RecordStore::openBoxLater): whoever
// asks for it first, the worker or a reader, finds exactly the box an
// opening at once gives, and a write to it before the worker is done lands
// where it would have. Every box with anything in it counts as large here.
#include "store_fixture.h"

#include "models/store/box_testing.h"
#include "platform/log.h"
#include "support/qtry.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace storetest;

namespace {

class LateOpenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Log::setSink([](const QString &) {});
        usual = BoxTesting::setBackgroundFrom(1);
        dir = TestEnv::dataDir();
        makeStore();
    }
    void TearDown() override
    {
        store.reset();
        BoxTesting::setBackgroundFrom(usual);
        Log::setSink({});
    }
    void makeStore()
    {
        store.reset();
        store = std::make_unique<RecordStore>();
        ASSERT_TRUE(store->init(dir).ok());
        ASSERT_TRUE(store->registerAdapter<AckAdapter>().ok());
    }
    QString path(const QString &file) const { return QDir(dir).filePath(file); }

    // A box written through the store, with a replaced and a deleted key.
    void writeAcks(const QString &name, int count)
    {
        auto box = store->openBox<Ack>(name);
        ASSERT_TRUE(box.ok());
        QList<std::shared_ptr<Ack>> acks;
        for (int i = 0; i < count; ++i)
            acks << ack(QStringLiteral("u%1").arg(i % 7), QStringLiteral("i%1").arg(i));
        ASSERT_TRUE(box.value().addAll(acks).ok());
        ASSERT_TRUE(box.value().put(StoreKey(3u), ack(QStringLiteral("replaced"))).ok());
        ASSERT_TRUE(box.value().remove(StoreKey(5u)).ok());
        store->closeAll();
    }

    // What a box holds, as its readers see it.
    struct Seen {
        QStringList entries; // "key upid inid", in key order
        qint64 keyCounter = -1;
        std::vector<StoreKey> byUpid;
        bool operator==(const Seen &) const = default;
    };
    static Seen seen(const TypedBox<Ack> &box)
    {
        Seen s;
        for (const auto &[key, a] : box.toMap())
            s.entries << key.toString() + u' ' + a->upid.value_or(QString()) + u' ' + a->inid.value_or(QString());
        s.keyCounter = box.box()->keyCounter();
        s.byUpid = box.box()->keysWithText(0, QStringLiteral("u4"));
        return s;
    }
    Seen seenAtOnce(const QString &name)
    {
        makeStore();
        auto box = store->openBox<Ack>(name);
        EXPECT_TRUE(box.ok());
        const Seen s = box.ok() ? seen(box.value()) : Seen();
        makeStore();
        return s;
    }
    StoreStatus openLater(const QString &name)
    {
        return store->openBoxLater<Ack>(name, [name](const StoreStatus &status) {
            ADD_FAILURE() << name.toStdString() << ": " << status.errorString().toStdString();
        });
    }

    qsizetype usual = 0;
    QString dir;
    std::unique_ptr<RecordStore> store;
};

} // namespace

// Whoever reaches the box first, it holds what an opening at once gives:
// its records, its key counter, its look-ups by id; and its records are
// checked on the worker as a large box's are.
TEST_F(LateOpenTest, ABoxOpenedLateIsTheBoxAnOpeningAtOnceGivesWhoeverAsksFirst)
{
    writeAcks(QStringLiteral("acks"), 200);
    const Seen expected = seenAtOnce(QStringLiteral("acks"));
    ASSERT_EQ(expected.entries.size(), 199);

    const std::vector<std::pair<const char *, std::function<TypedBox<Ack>()>>> roads =
        {
            {"the worker hands it in",
             [this] {
        [this] { QTRY_VERIFY(!store->opensLate(QStringLiteral("acks"))); }();
        return store->box<Ack>(QStringLiteral("acks")).value();
             }},
            {"a reader asks at once", [this] { return store->box<Ack>(QStringLiteral("acks")).value(); }},
            {"asked whether it is open",
             [this] {
        EXPECT_TRUE(store->isBoxOpen(QStringLiteral("acks")));
        return store->box<Ack>(QStringLiteral("acks")).value();
             }},
                                                                               {"listed with the open boxes",
                                                                                [this] {
        EXPECT_EQ(store->openBoxNames(), QStringList{QStringLiteral("acks")});
        return store->box<Ack>(QStringLiteral("acks")).value();
                                                                                }},
        {"opened at once over it", [this] { return store->openBox<Ack>(QStringLiteral("acks")).value(); }},
        };
    for (const auto &[road, reach] : roads) {
        SCOPED_TRACE(road);
        makeStore();
        ASSERT_TRUE(openLater(QStringLiteral("acks")).ok());
        const TypedBox<Ack> box = reach();
        ASSERT_TRUE(box.isOpen());
        EXPECT_FALSE(store->opensLate(QStringLiteral("acks")));
        EXPECT_TRUE(seen(box) == expected);
        box.box()->finishBackgroundWork();
        EXPECT_EQ(box.box()->checkedEnd(), box.box()->fileEnd());
    }
}

// A write made before the worker is done goes to the box as it is on disk:
// the next key after the file's, its bytes after the file's, and a next
// start reads both.
TEST_F(LateOpenTest, AWriteToABoxNotHandedInYetLandsAfterWhatItsFileHolds)
{
    writeAcks(QStringLiteral("acks"), 50);
    const Seen before = seenAtOnce(QStringLiteral("acks"));
    const QByteArray fileBefore = readFile(path(QStringLiteral("acks.box")));

    ASSERT_TRUE(openLater(QStringLiteral("acks")).ok());
    auto box = store->box<Ack>(QStringLiteral("acks"));
    ASSERT_TRUE(box.ok());
    const auto added = box.value().add(ack(QStringLiteral("new"), QStringLiteral("after")));
    ASSERT_TRUE(added.ok());
    EXPECT_EQ(qint64(added.value()), before.keyCounter + 1);
    EXPECT_TRUE(readFile(path(QStringLiteral("acks.box"))).startsWith(fileBefore));

    makeStore();
    ASSERT_TRUE(openLater(QStringLiteral("acks")).ok());
    auto again = store->box<Ack>(QStringLiteral("acks"));
    ASSERT_TRUE(again.ok());
    Seen expected = before;
    expected.entries << QString::number(added.value()) + QStringLiteral(" new after");
    expected.keyCounter = before.keyCounter + 1;
    EXPECT_TRUE(seen(again.value()) == expected);
}

// A torn last entry is cut, with a copy of the file kept, as an opening at
// once does; the store says so when the box comes in.
TEST_F(LateOpenTest, DamageABoxOpenedLateFindsIsSetAsideAndTold)
{
    const QByteArray e1 = ackEntry(1, "a"), e2 = ackEntry(2, "b");
    writeFile(path(QStringLiteral("acks.box")), e1 + e2 + ackEntry(3, "c").left(9));
    QSignalSpy told(store.get(), &RecordStore::setAsideFound);
    ASSERT_TRUE(openLater(QStringLiteral("acks")).ok());
    auto box = store->box<Ack>(QStringLiteral("acks"));
    ASSERT_TRUE(box.ok());
    EXPECT_EQ(box.value().keys(), (QList<StoreKey>{StoreKey(1u), StoreKey(2u)}));
    EXPECT_EQ(readFile(path(QStringLiteral("acks.box"))), e1 + e2);
    EXPECT_EQ(QDir(dir).entryList({QStringLiteral("acks.box.corrupt-*")}, QDir::Files).size(), 1);
    EXPECT_EQ(told.count(), 1);
    const QList<BoxSetAside> reports = store->takeSetAside();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].box, QStringLiteral("acks"));
}

// An opening the worker could not make is handed to the caller's recovery,
// once, on the store's thread; the box is not open meanwhile.
TEST_F(LateOpenTest, AnOpeningThatFailsOnTheWorkerIsHandedToTheCaller)
{
    writeAcks(QStringLiteral("acks"), 10);
    RecordStore other; // holds the box's lock, as another running copy would
    ASSERT_TRUE(other.init(dir).ok());
    ASSERT_TRUE(other.registerAdapter<AckAdapter>().ok());
    ASSERT_TRUE(other.openBox<Ack>(QStringLiteral("acks")).ok());

    QList<StoreError> failures;
    ASSERT_TRUE(store
                    ->openBoxLater<Ack>(QStringLiteral("acks"),
                                        [&failures](const StoreStatus &status) { failures << status.code(); })
                    .ok());
    EXPECT_FALSE(store->isBoxOpen(QStringLiteral("acks")));
    EXPECT_EQ(failures, QList<StoreError>{StoreError::Locked});
    other.closeAll();
    // Asked for again, it opens at once.
    EXPECT_TRUE(store->openBox<Ack>(QStringLiteral("acks")).ok());
    EXPECT_EQ(failures.size(), 1);
}

// Closing the store while boxes wait for the worker, or are being opened,
// leaves their files as they were and no lock behind; a small file is no
// work for the worker.
TEST_F(LateOpenTest, ClosingBeforeTheWorkerIsDoneLeavesEveryFileAsItWas)
{
    const QStringList names = {QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("a3"), QStringLiteral("a4")};
    QList<QByteArray> files;
    QList<Seen> expected;
    for (const QString &name : names) {
        writeAcks(name, 500);
        files << readFile(path(name + QStringLiteral(".box")));
        expected << seenAtOnce(name);
    }
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        makeStore();
        for (const QString &name : names)
            ASSERT_TRUE(openLater(name).ok());
        store->closeAll();
        for (const QString &name : names)
            EXPECT_FALSE(store->isBoxOpen(name));
        store.reset();
        for (int i = 0; i < names.size(); ++i) {
            EXPECT_EQ(readFile(path(names[i] + QStringLiteral(".box"))), files[i]);
            EXPECT_FALSE(QFile::exists(path(names[i] + QStringLiteral(".lock"))));
        }
        makeStore();
    }
    for (int i = 0; i < names.size(); ++i) {
        ASSERT_TRUE(openLater(names[i]).ok());
        auto box = store->box<Ack>(names[i]);
        ASSERT_TRUE(box.ok());
        EXPECT_TRUE(seen(box.value()) == expected[i]);
    }

    makeStore();
    BoxTesting::setBackgroundFrom(files[0].size() + 1);
    ASSERT_TRUE(openLater(names[0]).ok());
    EXPECT_FALSE(store->opensLate(names[0]));
    EXPECT_TRUE(store->isBoxOpen(names[0]));
}
