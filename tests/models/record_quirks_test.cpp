/*
 * Pins down the stored binary form of records, field index by field index. Frames are put together
 * by hand and read through the real adapters, or records are written and their bytes taken apart
 * again, to show which indexes are required, optional, skipped or fixed. These tests share one
 * type registry, built on first use. The last tests go through RecordStore and real box files:
 * where a file is read back, a first store writes it and is destroyed before a second one opens
 * the same directory.
 */
#include "models/boxes.h"
#include "models/record_types.h"
#include "models/store/box_format.h"
#include "models/store/record_store.h"
#include "support/test_env.h"

#include <QDir>
#include <gtest/gtest.h>
#include <set>

namespace {

// Built once and kept for the whole run, since the readers and writers are handed a pointer to it.
// The checks inside the lambda have to be EXPECT: an ASSERT would return without a value, which
// does not compile here.
TypeRegistry &quirksRegistry()
{
    static TypeRegistry r = [] {
        TypeRegistry reg;
        for (const auto &info : RecordTypes::all())
            EXPECT_TRUE(reg.registerAdapter(info.makeAdapter()).ok());
        return reg;
    }();
    return r;
}

// A record frame written by hand: tag, pair count, (index, value) pairs.
QByteArray frame(int typeId, const std::vector<std::pair<int, StoreValue>> &pairs, int count = -1)
{
    // Passing a count other than the real number of pairs makes a frame that promises more than it
    // holds; a negative count means the real one.
    QByteArray bytes;
    BoxWriter writer(bytes, &quirksRegistry());
    // The tag is the type id plus 32 and has to fit in one byte, as do the count and the indexes.
    writer.writeByte(quint8(typeId + 32));
    writer.writeByte(quint8(count < 0 ? int(pairs.size()) : count));
    for (const auto &[index, value] : pairs) {
        writer.writeByte(quint8(index));
        EXPECT_TRUE(writer.writeValue(value));
    }
    return bytes;
}

// A failed read gives back an empty value, never a half-filled record. The error text is cleared
// on success, so callers can use its emptiness as the test of whether the read worked.
StoreValue readFrame(const QByteArray &bytes, QString *error = nullptr)
{
    BoxReader reader(bytes.constData(), bytes.size(), &quirksRegistry());
    StoreValue value = reader.readValue();
    if (error)
        *error = reader.failed() ? reader.errorString() : QString();
    return reader.failed() ? StoreValue() : value;
}

// The indexes of a record's frame, in the order written.
std::vector<int> writtenIndexes(const std::shared_ptr<Record> &record)
{
    // Takes the frame apart without the adapter: tag, count, then index and value in turn. The
    // values are read and thrown away because the next index starts where the value ends.
    QByteArray bytes;
    BoxWriter writer(bytes, &quirksRegistry());
    EXPECT_TRUE(writer.writeValue(StoreValue(record))) << writer.errorString().toStdString();
    BoxReader reader(bytes.constData(), bytes.size(), &quirksRegistry());
    reader.readByte(); // tag
    const int count = reader.readByte();
    std::vector<int> indexes;
    for (int i = 0; i < count && !reader.failed(); ++i) {
        indexes.push_back(reader.readByte());
        (void)reader.readValue();
    }
    EXPECT_FALSE(reader.failed()) << reader.errorString().toStdString();
    // Nothing may follow the last pair, otherwise the count written would not match the pairs.
    EXPECT_TRUE(reader.atEnd());
    return indexes;
}

// Both ends are included, and the text carries its index ("v9" at 9), so a test can see which
// index ended up in which field.
std::vector<std::pair<int, StoreValue>> textPairs(int from, int to)
{
    std::vector<std::pair<int, StoreValue>> pairs;
    for (int i = from; i <= to; ++i)
        pairs.push_back({i, StoreValue(QStringLiteral("v%1").arg(i))});
    return pairs;
}

TEST(AllProductRecord, IndexTenIsWrittenAsZeroOneAndNeverRead)
{
    // Index 10 gets an integer between text fields. An adapter that took it as text would refuse
    // the frame, so a successful read shows that the value is passed over.
    auto pairs = textPairs(0, 9);
    pairs.push_back({10, StoreValue(qint64(42))}); // any value at all
    for (int i = 11; i <= 34; ++i) {
        // These four indexes hold booleans. Only 26 is true, and that is the one expected to
        // arrive in isActive.
        if (i == 26 || i == 29 || i == 30 || i == 31)
            pairs.push_back({i, StoreValue(i == 26)});
        else
            pairs.push_back({i, StoreValue()});
    }
    QString error;
    const StoreValue value = readFrame(frame(AllProduct::typeId, pairs), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    auto product = std::dynamic_pointer_cast<AllProduct>(value.toRecord());
    ASSERT_TRUE(product);
    // Comes out as "01" although the frame held 42 at index 10.
    EXPECT_EQ(product->codeFixe(), QStringLiteral("01"));
    EXPECT_EQ(product->pid, QStringLiteral("v0"));
    EXPECT_TRUE(product->isActive);
    EXPECT_FALSE(product->reference.has_value());

    // written back: 35 pairs, index 10 the text "01"
    QByteArray bytes;
    BoxWriter writer(bytes, &quirksRegistry());
    ASSERT_TRUE(writer.writeValue(StoreValue(std::static_pointer_cast<Record>(product))));
    BoxReader reader(bytes.constData(), bytes.size(), &quirksRegistry());
    reader.readByte();
    // Indexes 0 to 34 make 35 pairs, so index 10 is written even though it is never read.
    ASSERT_EQ(reader.readByte(), 35);
    for (int i = 0; i < 35; ++i) {
        // Index and value must both be read on each pass, also for pairs that are not checked, or
        // the reader would lose its place.
        const int index = reader.readByte();
        const StoreValue v = reader.readValue();
        if (index == 10) {
            ASSERT_EQ(v.type(), StoreValue::Type::Text);
            EXPECT_EQ(v.toText(), QStringLiteral("01"));
        }
    }
}

// The frame ends at index 25, before the first boolean at 26. Unlike the null optional texts
// above, a missing boolean has no value to fall back on, so the whole record is refused.
TEST(AllProductRecord, WithoutItsBooleansCannotBeRead)
{
    QString error;
    readFrame(frame(AllProduct::typeId, textPairs(0, 25)), &error);
    EXPECT_FALSE(error.isEmpty());
}

// Covers both ways the flag can be missing, no pair at all and a pair holding null; both must read
// as unread and leave the payload at index 5 intact.
TEST(AllNotificationRecord, WithoutIndexSixReadsUnread)
{
    for (const bool nullAtSix : {false, true}) {
        auto pairs = textPairs(0, 5);
        if (nullAtSix)
            pairs.push_back({6, StoreValue()});
        QString error;
        const StoreValue value = readFrame(frame(AllNotification::typeId, pairs), &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        auto notification = std::dynamic_pointer_cast<AllNotification>(value.toRecord());
        ASSERT_TRUE(notification);
        EXPECT_FALSE(notification->isRead);
        EXPECT_EQ(notification->payload, QStringLiteral("v5"));
    }
}

TEST(AllRendezVousRecord, WritesTwelvePairsWithoutIndexEight)
{
    auto rdv = std::make_shared<AllRendezVous>();
    rdv->rdvId = QStringLiteral("1");
    rdv->date = QStringLiteral("2025-03-14 09:30:00.000");
    rdv->titre = QString();
    rdv->auteur = QStringLiteral("t");
    rdv->shopId = QStringLiteral("s");
    rdv->statut = QStringLiteral("planifie");
    // The indexes keep their numbers around the gap: the field after 7 is written at 9 and does
    // not move down to 8.
    EXPECT_EQ(writtenIndexes(rdv), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12}));

    // an entry of another version with an index 8 reads, and loses it when written again
    auto pairs = textPairs(0, 12);
    QString error;
    const StoreValue value = readFrame(frame(AllRendezVous::typeId, pairs), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    auto back = std::dynamic_pointer_cast<AllRendezVous>(value.toRecord());
    ASSERT_TRUE(back);
    // The status comes from index 9, so the extra pair at 8 has not shifted the fields behind it.
    EXPECT_EQ(back->statut, QStringLiteral("v9"));
    EXPECT_EQ(writtenIndexes(back), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12}));
}

// One frame that must not be read, with the text that names it on failure.
struct UnreadableCase {
    const char *what;
    int typeId;
    std::vector<std::pair<int, StoreValue>> pairs;
};

class UnreadableFrame : public ::testing::TestWithParam<UnreadableCase> {};

// What matters is that an error is reported; its wording is left open here.
TEST_P(UnreadableFrame, FailsToRead)
{
    QString error;
    readFrame(frame(GetParam().typeId, GetParam().pairs), &error);
    EXPECT_FALSE(error.isEmpty()) << GetParam().what;
}

// Gives a sale frame with indexes 0 to 30: a boolean at 15, nulls at 26 to 29 and text elsewhere.
// The pair at the given index is replaced by the value, or left out when there is none, so a case
// differs from this base in one place.
std::vector<std::pair<int, StoreValue>> venteWith(int index, std::optional<StoreValue> value)
{
    std::vector<std::pair<int, StoreValue>> pairs;
    for (int i = 0; i <= 30; ++i) {
        StoreValue v = i == 15 ? StoreValue(false) : (i >= 26 && i <= 29 ? StoreValue() : StoreValue(QStringLiteral("x")));
        if (i == index) {
            // Leaving the pair out is not the same as writing null: the index is then missing from
            // the frame and the count drops to 30.
            if (!value)
                continue;
            v = *value;
        }
        pairs.push_back({i, v});
    }
    return pairs;
}

// Index 12 is the one integer among nineteen pairs; the others are text, including the one where
// the barter expects a number.
std::vector<std::pair<int, StoreValue>> trocWithTextQuantity()
{
    std::vector<std::pair<int, StoreValue>> pairs;
    for (int i = 0; i <= 18; ++i)
        pairs.push_back({i, i == 12 ? StoreValue(qint64(1)) : StoreValue(QStringLiteral("1"))});
    return pairs;
}

// Two kinds of refusal are covered: a required index that is missing and a value of the wrong
// type. Nothing is converted on reading, so the text "1" is not a boolean, 1500 is not a text, and
// the integer 1 at index 3 of a movement is not widened to a real number. Where a pair is erased,
// its position equals its index because the list starts at 0.
INSTANTIATE_TEST_SUITE_P(Table, UnreadableFrame, ::testing::Values(
    UnreadableCase{"sale without index 16", AllVente::typeId, venteWith(16, std::nullopt)},
    UnreadableCase{"sale with text at index 15", AllVente::typeId, venteWith(15, StoreValue(QStringLiteral("1")))},
    UnreadableCase{"sale with an integer in a text field", AllVente::typeId, venteWith(2, StoreValue(qint64(1500)))},
    UnreadableCase{"settlement without index 6", AllReglement::typeId, textPairs(0, 5)},
    UnreadableCase{"config without pass", AllConfig::typeId, [] { auto p = textPairs(0, 6); p.erase(p.begin() + 3); return p; }()},
    UnreadableCase{"device without index 5", AllDevice::typeId, textPairs(0, 1)},
    UnreadableCase{"barter with a text quantity", AllTroc::typeId, trocWithTextQuantity()},
    UnreadableCase{"tab without index 3", AllVentab::typeId, [] { auto p = textPairs(0, 6); p.erase(p.begin() + 3); return p; }()},
    UnreadableCase{"location without index 5", Location::typeId, textPairs(0, 4)},
    UnreadableCase{"alert without index 6", StockAlert::typeId,
                   {{0, StoreValue("p")}, {1, StoreValue(qint64(1))}, {2, StoreValue(qint64(2))},
                    {3, StoreValue(true)}, {4, StoreValue(false)}}},
    UnreadableCase{"movement with an integer quantity", StockMovement::typeId,
                   {{0, StoreValue("m")}, {1, StoreValue("p")}, {2, StoreValue("VENTE")}, {3, StoreValue(qint64(1))},
                    {4, StoreValue(1.0)}, {5, StoreValue(2.0)}, {6, StoreValue("d")}, {7, StoreValue("a")}}},
    UnreadableCase{"kitchen order without status", CommandeCuisine::typeId,
                   [] { auto p = textPairs(0, 9); p.erase(p.begin() + 6); return p; }()},
    UnreadableCase{"short data", AllIndate::typeId, {{0, StoreValue("1")}}}));

// The count says two pairs but one follows, so the bytes run out before the adapter can judge the
// fields. This gives the reader's own message, unlike the short data case above, whose count is
// right and whose second field is missing.
TEST(RecordFrame, ShortDataGivesTheEncodingError)
{
    QString error;
    readFrame(frame(AllIndate::typeId, {{0, StoreValue("1")}}, 2), &error);
    EXPECT_EQ(error, QStringLiteral("Not enough bytes available."));
}

// Eight pairs, 0 to 7, are enough for a user. The fields named below must then be absent, not
// empty, since the check fails as soon as one of them holds a value.
TEST(RecordFrame, OlderUserWithEightFieldsReadsWithOptionalsAbsent)
{
    QString error;
    const StoreValue value = readFrame(frame(AllUser::typeId, textPairs(0, 7)), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    auto user = std::dynamic_pointer_cast<AllUser>(value.toRecord());
    ASSERT_TRUE(user);
    EXPECT_FALSE(user->token || user->convention || user->matricule || user->genre || user->dateNaissance
                 || user->droits || user->remise || user->pointDeVenteIds);
}

TEST(RecordFrame, AStoredTextFieldHoldingAnIntegerIsSetAsideAlone)
{
    // An acknowledgement written by hand into the box file, with an integer
    // where its upid text belongs.
    class IntegerIndate : public Record
    {
    public:
        qint64 upid = 17;
        QString inid = QStringLiteral("1");
    };
    // Registered under the type id of AllIndate, so the second store takes these records for real
    // acknowledgements. Index 0 is declared as an integer, which the real adapter expects to be
    // text; the frame itself is well formed.
    class IntegerIndateAdapter : public TableAdapter<IntegerIndate>
    {
    public:
        IntegerIndateAdapter()
            : TableAdapter(AllIndate::typeId, {{0, &IntegerIndate::upid, FieldKind::Integer},
                                              {1, &IntegerIndate::inid, FieldKind::Text}})
        {
        }
    };
    {
        // Lives in its own block so that it is destroyed before the second store opens the same
        // box in the same directory.
        RecordStore writer;
        ASSERT_TRUE(writer.init(TestEnv::dataDir()).ok());
        ASSERT_TRUE(writer.registerAdapter<IntegerIndateAdapter>().ok());
        auto box = writer.openBox<IntegerIndate>(QStringLiteral("indates"));
        ASSERT_TRUE(box.ok()) << box.errorString().toStdString();
        ASSERT_TRUE(box.value().add(std::make_shared<IntegerIndate>()).ok());
    }
    RecordStore store;
    ASSERT_TRUE(store.init(TestEnv::dataDir()).ok());
    // From here the real adapters are used, and they meet the integer written above.
    ASSERT_TRUE(RecordTypes::registerAdapters(store).ok());
    auto box = store.openBox<AllIndate>(QStringLiteral("indates"));
    ASSERT_TRUE(box.ok()) << box.errorString().toStdString();
    // The unreadable record does not keep the box from opening; it opens empty and can be used.
    EXPECT_TRUE(box.value().isEmpty());
    // The file as it was is kept beside the box.
    EXPECT_EQ(QDir(TestEnv::dataDir()).entryList({QStringLiteral("indates.box.corrupt-*")}, QDir::Files).size(), 1);
    // The store also reports what it set aside, one entry here, so the loss can be told to the
    // user.
    EXPECT_EQ(store.takeSetAside().size(), 1);
}

TEST(RecordFrame, AFieldLeftUnassignedFailsTheWriteAndChangesNothing)
{
    RecordStore store;
    ASSERT_TRUE(store.init(TestEnv::dataDir()).ok());
    ASSERT_TRUE(RecordTypes::registerAdapters(store).ok());
    auto box = store.openBox<AllVente>(QStringLiteral("allsventes"));
    ASSERT_TRUE(box.ok());
    auto sale = std::make_shared<AllVente>();
    // A sale with only its vid is not complete enough to be written.
    sale->vid = QStringLiteral("1");
    const auto added = box.value().add(sale);
    EXPECT_FALSE(added.ok());
    // The code tells a field never assigned apart from other failures of the write. The length
    // checked next shows that the box was not touched by the attempt.
    EXPECT_EQ(added.code(), StoreError::Initialization);
    EXPECT_EQ(box.value().length(), 0);

    // Here all the fields but one are given, which shows that a single unassigned field is enough
    // to refuse the record.
    auto update = std::make_shared<AllUpdate>();
    update->upid = QStringLiteral("1");
    update->table = QStringLiteral("vente");
    update->keyp = QStringLiteral("0");
    update->auteur = QStringLiteral("t");
    update->action = QStringLiteral("create");
    auto updates = store.openBox<AllUpdate>(QStringLiteral("updates"));
    ASSERT_TRUE(updates.ok());
    EXPECT_FALSE(updates.value().add(update).ok()); // data never assigned
    EXPECT_EQ(updates.value().length(), 0);
}

TEST(AllUpdateRecord, DataKeepsItsMapsAndNullsThroughAFile)
{
    // One row with a text, an integer, a real number, a null, a boolean and a nested list of maps,
    // so the kinds of value a change can carry all pass through the file.
    const Json data = *JsonText::parse(
        R"([{"vid":"17","montant":1500,"taux":0.18,"note":null,"ok":true,"lignes":[{"pid":"3"}]}])");
    {
        // Destroyed at the end of the block, so what is read afterwards comes from the file and
        // not from this store's memory.
        RecordStore store;
        ASSERT_TRUE(store.init(TestEnv::dataDir()).ok());
        ASSERT_TRUE(RecordTypes::registerAdapters(store).ok());
        auto box = store.openBox<AllUpdate>(QStringLiteral("updates"));
        ASSERT_TRUE(box.ok());
        auto update = std::make_shared<AllUpdate>();
        update->upid = QStringLiteral("1700000000000");
        update->table = QStringLiteral("vente");
        update->keyp = QStringLiteral("4");
        update->setDataJson(data);
        update->auteur = QStringLiteral("tok");
        update->action = QStringLiteral("create");
        ASSERT_TRUE(box.value().add(update).ok());
    }
    RecordStore store;
    ASSERT_TRUE(store.init(TestEnv::dataDir()).ok());
    ASSERT_TRUE(RecordTypes::registerAdapters(store).ok());
    auto box = store.openBox<AllUpdate>(QStringLiteral("updates"));
    ASSERT_TRUE(box.ok()) << box.errorString().toStdString();
    ASSERT_EQ(box.value().length(), 1);
    const auto back = box.value().values().first();
    EXPECT_EQ(back->table, QStringLiteral("vente"));
    EXPECT_EQ(back->action, QStringLiteral("create"));
    // Comparing the dumped texts covers the whole tree at once; a null entry dropped on the way,
    // for example, would make them differ.
    EXPECT_EQ(back->dataJson().dump(), data.dump());
}

} // namespace
