/*
 * Checks that a box's snapshot gives back the live records as they stood when it was taken, or
 * reports a failed reading, whatever then happens to the box, its file or the store. The main test
 * fills a box so that its file has dead entries, takes a snapshot, applies one change, then
 * compares what the snapshot reads with the map kept while filling. The fixture owns the folder
 * and the store; making the store again in the same folder stands for a next start. The last test
 * covers writes held back by an action, during which no snapshot is given.
 */
#include "store_fixture.h"

#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>

using namespace storetest;

namespace box_snapshot_test {

class BoxSnapshotTest : public ::testing::Test
{
protected:
    void SetUp() override { dir = TestEnv::dataDir(); }
    void TearDown() override { store.reset(); }

    // A store made anew in `dir` (as at the next start), its box of Acks open.
    TypedBox<Ack> openStore()
    {
        // The old store goes before the new one is made: it holds the lock of the open box, and a
        // second store on the same folder would be refused it.
        store.reset();
        store = std::make_unique<RecordStore>();
        // A function that returns a value cannot use ASSERT_TRUE, so a failure is recorded by hand
        // and an empty handle returned.
        if (!store->init(dir).ok() || !store->registerAdapter<AckAdapter>().ok()) {
            ADD_FAILURE() << "no store in " << dir.toStdString();
            return {};
        }
        auto box = store->openBox<Ack>(QStringLiteral("acks"));
        EXPECT_TRUE(box.ok()) << box.errorString().toStdString();
        return box.ok() ? box.value() : TypedBox<Ack>();
    }
    QString dataPath() const { return QDir(dir).filePath(RecordStore::dataFileName(QStringLiteral("acks"))); }

    // Records replaced and removed before the snapshot, so that its file
    // holds dead entries between the live ones. Keys shifted by `shift` take
    // entries of the same sizes in the same places.
    static std::map<quint32, QString> fill(TypedBox<Ack> &box, quint32 shift = 0)
    {
        // The map mirrors what the box should hold at the end. Unshifted, that is keys 1 to 5 with
        // "second n", 9 to 20 with "first n" and 21 with "last": 20 - 3 + 1 = 18 live records,
        // beside 5 replaced and 3 removed ones.
        std::map<quint32, QString> live;
        auto put = [&](quint32 key, const QString &upid) {
            EXPECT_TRUE(box.put(key + shift, ack(upid)).ok());
            live[key + shift] = upid;
        };
        for (quint32 key = 1; key <= 20; ++key)
            put(key, QStringLiteral("first %1").arg(key));
        for (quint32 key = 1; key <= 5; ++key)
            put(key, QStringLiteral("second %1").arg(key));
        for (quint32 key = 6; key <= 8; ++key) {
            EXPECT_TRUE(box.remove(key + shift).ok());
            live.erase(key + shift);
        }
        put(21, QStringLiteral("last"));
        return live;
    }

    QString dir;
    std::unique_ptr<RecordStore> store;
};

// What a reading of the snapshot gave: each record as (key, upid), in the
// order given, and whether the reading ended well.
struct Read
{
    // What forEachEntry returned; records taken before a failure stay in the list, so they can be
    // checked as well.
    bool ok = false;
    std::vector<std::pair<quint32, QString>> records;
    // Turns false when an entry does not decode to an Ack, or when its key is not the one the
    // snapshot lists at the index given with it.
    bool indexesMatch = true;
};

Read readAll(const BoxSnapshot &snapshot, const std::atomic<bool> *stop = nullptr)
{
    Read read;
    auto take = [&](size_t index, const char *entry, quint32 length) {
        // The reader gets what lies between the four bytes at the head of the entry and the four
        // at its end: for an entry of 40 bytes, the 32 that start at offset 4. Record types come
        // from the snapshot's own registry, which must still serve once the store is gone.
        BoxReader reader(entry + 4, qsizetype(length) - 8, snapshot.registry());
        const std::optional<StoreKey> key = reader.readKey();
        const auto record = std::dynamic_pointer_cast<Ack>(reader.readValue().toRecord());
        if (!key || !record || reader.failed() || !(snapshot.keys()[index] == *key)) {
            read.indexesMatch = false;
            return;
        }
        read.records.emplace_back(key->integer(), record->upid.value_or(QString()));
    };
    read.ok = snapshot.forEachEntry(take, stop);
    return read;
}

TEST_F(BoxSnapshotTest, ReadsTheLiveRecordsAsOfItsMomentOrFailsWhateverFollows)
{
    using After = std::function<void(TypedBox<Ack> &)>;
    const After writeAfter = [](TypedBox<Ack> &box) {
        ASSERT_TRUE(box.put(30u, ack(QStringLiteral("new"))).ok());
        ASSERT_TRUE(box.put(9u, ack(QStringLiteral("replaced"))).ok());
        ASSERT_TRUE(box.remove(10u).ok());
    };
    const After close = [this](TypedBox<Ack> &) { ASSERT_TRUE(store->closeBox(QStringLiteral("acks")).ok()); };
    // The filling leaves 8 dead entries and each put of key 1 adds one, so the 53rd put reaches 61
    // and compacts, and the other 17 leave 17 dead. Without a compaction the count would be 78,
    // which the last assertion would catch.
    const After compact = [](TypedBox<Ack> &box) {
        for (int round = 0; round < 70; ++round)
            ASSERT_TRUE(box.put(1u, ack(QStringLiteral("round %1").arg(round))).ok());
        ASSERT_LT(box.box()->deadEntryCount(), 61);
    };
    // openStore() replaces the store, so the box handed in is no longer the open one and the
    // writes go through the new handle.
    const After reopenAndWrite = [this](TypedBox<Ack> &) {
        TypedBox<Ack> again = openStore();
        ASSERT_TRUE(again.put(9u, ack(QStringLiteral("replaced"))).ok());
        ASSERT_TRUE(again.put(31u, ack(QStringLiteral("new"))).ok());
    };
    const After dropStore = [this](TypedBox<Ack> &) { store.reset(); };
    const After empty = [](TypedBox<Ack> &box) { ASSERT_TRUE(box.clear().ok()); };
    // The same sizes in the same places, under other keys: only the key tells.
    const After emptyAndRefill = [](TypedBox<Ack> &box) {
        ASSERT_TRUE(box.clear().ok());
        // Shifting by 100 writes keys 101 to 121, none of which the snapshot knows.
        fill(box, 100);
    };
    // The same keys, records of the same sizes, other texts: the same places.
    const After emptyAndRewriteAlike = [](TypedBox<Ack> &box) {
        ASSERT_TRUE(box.clear().ok());
        for (quint32 key = 1; key <= 20; ++key)
            ASSERT_TRUE(box.put(key, ack(QStringLiteral("fresh %1").arg(key))).ok());
        // "secund" and "lust" are as long as "second" and "last", as "fresh" is as long as
        // "first", which keeps each entry at its former size and offset.
        for (quint32 key = 1; key <= 5; ++key)
            ASSERT_TRUE(box.put(key, ack(QStringLiteral("secund %1").arg(key))).ok());
        for (quint32 key = 6; key <= 8; ++key)
            ASSERT_TRUE(box.remove(key).ok());
        ASSERT_TRUE(box.put(21u, ack(QStringLiteral("lust"))).ok());
    };
    const After cutShort = [this](TypedBox<Ack> &) {
        QFile file(dataPath());
        ASSERT_TRUE(file.resize(file.size() / 2));
    };
    const After changeLastRecord = [this](TypedBox<Ack> &) {
        QFile file(dataPath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(file.size() - 6)); // in its value, before its checksum
        char byte = 0;
        ASSERT_TRUE(file.getChar(&byte));
        ASSERT_TRUE(file.seek(file.size() - 6));
        // Flipping one bit changes the byte whatever it was, so the value no longer agrees with
        // the checksum stored after it. The file is closed, and the byte written out, when `file`
        // goes out of scope.
        ASSERT_TRUE(file.putChar(char(byte ^ 0x20)));
    };
    const After nothing = [](TypedBox<Ack> &) {};
    std::atomic<bool> stopped{true};

    // `after` is a reference, so the functions named in the table must outlive it; they are
    // declared above for that reason.
    struct Road
    {
        const char *name;
        // What happens to the box, its file or the store after the snapshot.
        const After &after;
        bool reads;
        const std::atomic<bool> *stop = nullptr;
    };
    const std::vector<Road> roads = {
        {"nothing", nothing, true},
        {"records written, replaced and removed after it", writeAfter, true},
        {"the box closed", close, true},
        {"the box compacted into a new file", compact, true},
        {"the store closed, opened again and the box written", reopenAndWrite, true},
        {"the store gone with its record types", dropStore, true},
        {"the box emptied", empty, false},
        {"the box emptied, then other records written where its records were", emptyAndRefill, false},
        {"the box emptied, then the same keys written again alike", emptyAndRewriteAlike, false},
        {"the file cut short", cutShort, false},
        {"a byte of the last record changed in place", changeLastRecord, false},
        {"stopped before it began", nothing, false, &stopped},
    };
    int n = 0;
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        store.reset();
        // Each road gets a folder of its own, so a file cut or altered by one road cannot reach
        // the next.
        dir = QDir(TestEnv::dataDir()).filePath(QStringLiteral("road%1").arg(n++));
        TypedBox<Ack> box = openStore();
        const std::map<quint32, QString> live = fill(box);
        const std::shared_ptr<const BoxSnapshot> snapshot = box.box()->snapshot();
        ASSERT_TRUE(snapshot);
        // The snapshot counts live records alone: 18, though the filling wrote 26 puts and 3
        // removals.
        ASSERT_EQ(snapshot->size(), live.size());

        road.after(box);
        const Read read = readAll(*snapshot, road.stop);

        EXPECT_EQ(read.ok, road.reads);
        EXPECT_TRUE(read.indexesMatch);
        // Whether it ends well or not, it gives only records as they stood.
        std::map<quint32, QString> given;
        for (const auto &[key, upid] : read.records) {
            EXPECT_TRUE(given.emplace(key, upid).second) << "given twice: " << key;
            EXPECT_TRUE(live.count(key) && live.at(key) == upid) << key << " " << upid.toStdString();
        }
        // A failed reading may have given some records already. Those were checked above, but
        // completeness is asked only of a reading that should end well.
        if (road.reads) {
            EXPECT_EQ(given, live);
        }
    }
}

// Inside an action a put is visible in the box but not yet in its file, and a snapshot reads from
// the file, so none is given until the commit. The snapshot taken before the action shows that the
// null one comes from the held write.
TEST_F(BoxSnapshotTest, NoneWhileTheBoxHoldsWritesNotYetInItsFile)
{
    TypedBox<Ack> box = openStore();
    ASSERT_TRUE(box.put(1u, ack(QStringLiteral("written"))).ok());
    ASSERT_TRUE(box.box()->snapshot());
    {
        RecordStore::Action action(*store);
        ASSERT_TRUE(box.put(2u, ack(QStringLiteral("held"))).ok());
        EXPECT_FALSE(box.box()->snapshot());
        ASSERT_TRUE(action.commit().ok());
    }
    const auto snapshot = box.box()->snapshot();
    ASSERT_TRUE(snapshot);
    const Read read = readAll(*snapshot);
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.records,
              (std::vector<std::pair<quint32, QString>>{{1, QStringLiteral("written")}, {2, QStringLiteral("held")}}));
}

} // namespace box_snapshot_test
