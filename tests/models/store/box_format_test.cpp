/*
 * Pins the binary store format down to the byte, then checks how damaged input is treated. Values
 * go through BoxWriter to bytes and through BoxReader back, and many expected bytes are spelled
 * out in hex, so that a writer and a reader sharing one mistake cannot simply agree with each
 * other. Entries wrap a key and an optional value in a length and a checksum, and walk runs over a
 * sequence of them. Records also need a registry of adapters, which the tests share through one
 * static instance. The last test covers what a registry refuses.
 */
#include "store_fixture.h"

#include <gtest/gtest.h>

#include <limits>
#include <tuple>

#include <cmath>

using namespace storetest;

namespace {

// Runs one value through a fresh BoxWriter. The error text is stored on success too, so a QString
// reused between calls does not keep an old message.
QByteArray encode(const StoreValue &value, const TypeRegistry *registry = nullptr, QString *error = nullptr)
{
    QByteArray out;
    BoxWriter writer(out, registry);
    writer.writeValue(value);
    if (error)
        *error = writer.errorString();
    // Even null takes one tag byte, so an empty array can only mean failure. Bytes written before
    // the failure are dropped rather than handed back as half a value.
    return writer.failed() ? QByteArray() : out;
}

// Reads one value from the start of the bytes and does not look at what is left after it. Success
// clears the error text, which lets callers test isEmpty() on a QString that held an earlier
// failure.
StoreValue decode(const QByteArray &bytes, const TypeRegistry *registry = nullptr, QString *error = nullptr)
{
    BoxReader reader(bytes.constData(), bytes.size(), registry);
    StoreValue value = reader.readValue();
    if (error)
        *error = reader.failed() ? reader.errorString() : QString();
    return value;
}

// Built on first use and kept until the program ends, so the pointers and adapters taken from it
// stay valid across tests. It holds just the Sample and Ack adapters; cases about unknown types
// depend on that.
TypeRegistry &registry()
{
    static TypeRegistry r = [] {
        TypeRegistry reg;
        (void)reg.registerAdapter<SampleAdapter>();
        (void)reg.registerAdapter<AckAdapter>();
        return reg;
    }();
    return r;
}

// One row of the encoding table. The bytes are hex text with spaces between the fields, and the
// name labels a failing row.
struct Encoding
{
    const char *name;
    StoreValue value;
    const char *bytes;
};

} // namespace

TEST(BoxFormat, EncodesEveryTagAndReadsItBack)
{
    // Integers and reals both travel as little-endian doubles, and only the tag tells them apart:
    // 3 is tag 01 and the bytes of 3.0. Text lengths count UTF-8 bytes, so "é" has length 2. Typed
    // lists write bare elements after the count, while a general list repeats a tag for each
    // element, which is how it can hold null. A big integer has a one-byte length and its decimal
    // digits as text, so "-12" gives 03 2d3132.
    const std::vector<Encoding> table = {
        {"null", StoreValue(), "00"},
        {"true", StoreValue(true), "03 01"},
        {"false", StoreValue(false), "03 00"},
        {"integer 3", StoreValue(3), "01 0000000000000840"},
        {"real 1.5", StoreValue(1.5), "02 000000000000f83f"},
        {"text é", StoreValue(QStringLiteral("é")), "04 02000000 c3a9"},
        {"empty text", StoreValue(QString()), "04 00000000"},
        {"bytes", StoreValue::bytes(QByteArray("\x01\x02", 2)), "05 02000000 0102"},
        {"integer list", StoreValue::integerList({1}), "06 01000000 000000000000f03f"},
        {"real list", StoreValue::realList({0.5}), "07 01000000 000000000000e03f"},
        {"boolean list", StoreValue::booleanList({true, false}), "08 02000000 0100"},
        {"text list", StoreValue::textList({QStringLiteral("a")}), "09 01000000 01000000 61"},
        {"list with null", StoreValue(StoreList{StoreValue(), StoreValue(1)}), "0a 02000000 00 01000000000000f03f"},
        {"map", StoreValue(StoreMap{{StoreValue("a"), StoreValue(true)}}), "0b 01000000 04 01000000 61 0301"},
        {"record references",
         StoreValue(StoreRecordReferences{QStringLiteral("ab"), {StoreKey(5u), StoreKey("x")}}),
         "0c 02000000 02 6162 00 05000000 01 01 78"},
        {"local date-time", StoreValue(StoreLegacyDateTime{0}), "10 0000000000000000"},
        {"big integer", StoreValue(StoreBigInteger{QStringLiteral("-12")}), "11 03 2d3132"},
        {"date-time", StoreValue(StoreDateTime{1000, true}), "12 0000000000408f40 01"},
    };
    for (const Encoding &row : table) {
        SCOPED_TRACE(row.name);
        const QByteArray bytes = encode(row.value);
        // Compared as hex text so that a mismatch prints readable bytes.
        EXPECT_EQ(bytes.toHex().toStdString(), hex(row.bytes).toHex().toStdString());
        QString error;
        // Decodes the expected bytes, not the ones just written, so the reader is still tested on
        // its own when the writer is wrong.
        EXPECT_EQ(decode(hex(row.bytes), nullptr, &error), row.value);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }
}

// A key starts with a kind byte: 00 for a number in four little-endian bytes, 01 for text with a
// one-byte length and then UTF-8. The number 0xFFFFFFFF checks that the full unsigned range
// survives.
TEST(BoxFormat, EncodesKeys)
{
    const std::vector<std::pair<StoreKey, const char *>> table = {
        {StoreKey(5u), "00 05000000"},
        {StoreKey(0xFFFFFFFFu), "00 ffffffff"},
        {StoreKey("ab"), "01 02 6162"},
        {StoreKey(QStringLiteral("é")), "01 02 c3a9"},
    };
    for (const auto &[key, bytes] : table) {
        QByteArray out;
        BoxWriter writer(out, nullptr);
        ASSERT_TRUE(writer.writeKey(key));
        EXPECT_EQ(out, hex(bytes)) << bytes;
        BoxReader reader(out.constData(), out.size(), nullptr);
        EXPECT_EQ(reader.readKey(), key);
    }
    QByteArray out;
    BoxWriter writer(out, nullptr);
    // The length of a text key has a single byte, so 255 is the longest that fits and 256 must be
    // refused instead of wrapping to 0.
    EXPECT_FALSE(writer.writeKey(StoreKey(QString(256, QLatin1Char('k')))));
    // A new writer keeps the refusal just before from having a say in this result.
    EXPECT_TRUE(BoxWriter(out, nullptr).writeKey(StoreKey(QString(255, QLatin1Char('k')))));
}

TEST(BoxFormat, FramesAnEntryWithLengthAndZipChecksum)
{
    const StoreValue value(true);
    // The length counts the whole entry, itself and the checksum included: 4 + 5 for the key + 2
    // for the value + 4 = 15, or 0f.
    EXPECT_EQ(entryBytes(StoreKey(5u), &value), hex("0f000000 00 05000000 0301 ccb798f4"));
    // A deletion is the key alone between length and checksum.
    const QByteArray deletion = entryBytes(StoreKey("ab"), nullptr);
    // Here the length is 4 + 4 + 4 = 12, or 0c. The first eight bytes are length and key, and the
    // size check shows that only the four checksum bytes follow.
    EXPECT_EQ(deletion.left(8), hex("0c000000 01 02 6162"));
    EXPECT_EQ(deletion.size(), 12);
}

// Torn means the bytes cannot hold the entry that the length announces, and reports length 0.
// BadChecksum means the extent fits but the content does not match, and still reports the
// announced length.
TEST(BoxFormat, FrameCheckTellsWholeFromTornAndFromABadChecksum)
{
    using BoxFormat::Frame;
    const StoreValue value(QStringLiteral("caisse 2"));
    const QByteArray entry = entryBytes(StoreKey(7u), &value);
    const quint32 size = quint32(entry.size());
    // Overwrites only the length field and leaves the old checksum in place. The array is copied
    // first, so the original entry stays whole for the other cases.
    auto withLength = [&](quint32 length) {
        QByteArray bytes = entry;
        BoxFormat::setUint32(bytes.data(), length);
        return bytes;
    };
    struct Case
    {
        std::string name;
        QByteArray bytes;
        // Passed to frameAt on its own, because an entry may be followed by others: the second
        // case offers two entries' worth of bytes and must still report the length of one.
        qsizetype available;
        Frame::State state;
        quint32 length;
    };
    // The smallest possible length is 8, the length field and checksum themselves, so 7 is Torn
    // without looking further. One less than the true size fits the buffer, but the checksum is
    // then taken one byte too early and cannot match.
    std::vector<Case> cases = {
        {"whole", entry, entry.size(), Frame::Whole, size},
        {"whole, the next entry after it", entry + entry, 2 * entry.size(), Frame::Whole, size},
        {"a length past the bytes", withLength(size + 1), entry.size(), Frame::Torn, 0},
        {"a length under 8", withLength(7), entry.size(), Frame::Torn, 0},
        {"a shorter length", withLength(size - 1), entry.size(), Frame::BadChecksum, size - 1},
    };
    // Starts at 0, so it also covers cuts inside the length field, where there is no length to
    // read yet.
    for (qsizetype cut = 0; cut < entry.size(); ++cut)
        cases.push_back({"torn after " + std::to_string(cut) + " bytes", entry.left(cut), cut, Frame::Torn, 0});
    // Past the length field: any bit flipped in the key, the value or the checksum.
    for (qsizetype at = 4; at < entry.size(); ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            QByteArray flipped = entry;
            // A flip in the first four bytes would change the length and could give Torn instead,
            // which is why the loop starts at byte 4. A CRC detects any single flipped bit, so no
            // flip here may pass as Whole.
            flipped[at] = char(flipped[at] ^ (1 << bit));
            cases.push_back({"bit " + std::to_string(bit) + " of byte " + std::to_string(at), flipped, entry.size(),
                             Frame::BadChecksum, size});
        }
    }
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        const Frame frame = BoxFormat::frameAt(t.bytes.constData(), t.available);
        EXPECT_EQ(frame.state, t.state);
        EXPECT_EQ(frame.length, t.length);
    }
}

// Each unsigned value has its top bit set, so a byte widened as a signed char would spoil the
// result. For example 0x8102 is written 02 81 and must not come back as a negative number.
TEST(BoxFormat, FieldsAreLittleEndianAtEveryWidth)
{
    QByteArray out;
    BoxFormat::putField<quint8>(out, 0x81);
    BoxFormat::putField<quint16>(out, 0x8102);
    BoxFormat::putField<quint32>(out, 0x81020304u);
    BoxFormat::putField<qint64>(out, -2);
    EXPECT_EQ(out, hex("81 0281 04030281 feffffffffffffff"));
    const char *at = out.constData();
    // The fields lie packed at offsets 0, 1, 3 and 7, so the wider reads start at odd offsets and
    // must not need alignment.
    EXPECT_EQ(BoxFormat::readField<quint8>(at), 0x81);
    EXPECT_EQ(BoxFormat::readField<quint16>(at + 1), 0x8102);
    EXPECT_EQ(BoxFormat::readField<quint32>(at + 3), 0x81020304u);
    EXPECT_EQ(BoxFormat::readField<qint64>(at + 7), -2);
    // The same eight bytes read unsigned: -2 is 2^64 - 2, one below the largest quint64.
    EXPECT_EQ(BoxFormat::readUint64(at + 7), std::numeric_limits<quint64>::max() - 1);
}

TEST(BoxFormat, WritesRecordsAsTheirFrame)
{
    auto r = ack(QStringLiteral("a"), QStringLiteral("b"));
    const QByteArray bytes = encode(StoreValue(std::static_pointer_cast<Record>(r)), &registry());
    // A record is its tag, a pair count, then an index byte and a tagged value for each pair. The
    // tag is 32 plus the type id, so 85, which is 133, stands for type id 101. No length is
    // stored, so a reader has to parse the values to find the end.
    EXPECT_EQ(bytes, hex("85 02 00 04 01000000 61 01 04 01000000 62"));

    // Only one of the two texts is set. The writer must refuse the record as a whole, and encode
    // turns that into an empty array even if some bytes were already written.
    auto unset = std::make_shared<Ack>();
    unset->upid = QStringLiteral("a");
    QString error;
    EXPECT_TRUE(encode(StoreValue(std::static_pointer_cast<Record>(unset)), &registry(), &error).isEmpty());
    EXPECT_TRUE(error.contains(QLatin1String("initialized"))) << error.toStdString();

    // No adapter for the class: the error names the type.
    EXPECT_TRUE(encode(StoreValue(std::static_pointer_cast<Record>(r)), nullptr, &error).isEmpty());
    EXPECT_TRUE(error.contains(QLatin1String("Ack"))) << error.toStdString();
}

// Mixes set, false and absent fields, because these are the states that could be confused on the
// way back. An optional false must not return as unset, and an unset discount must not return as
// 0.
TEST(BoxFormat, SampleRecordRoundTripsEveryFieldKind)
{
    auto s = std::make_shared<Sample>();
    s->name = QStringLiteral("Vente n°1");
    s->note = QStringLiteral("ok");
    s->paid = true;
    s->urgent = false;
    s->count = -7;
    s->price = 12.25;
    s->discount = std::nullopt;
    // Nests a map with a null value inside the list, so null must survive as an element and not
    // only as a missing field.
    s->data = {StoreValue(StoreMap{{StoreValue("k"), StoreValue()}, {StoreValue("n"), StoreValue(2)}})};
    s->read = true;
    const QByteArray bytes = encode(StoreValue(std::static_pointer_cast<Record>(s)), &registry());
    ASSERT_FALSE(bytes.isEmpty());
    // 132 is 32 plus type id 100.
    EXPECT_EQ(quint8(bytes[0]), 132);
    EXPECT_EQ(quint8(bytes[1]), 10); // every row is written, the constant included
    QString error;
    const StoreValue back = decode(bytes, &registry(), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // The cast succeeds only if the adapter built a real Sample, not merely some Record.
    auto r = std::dynamic_pointer_cast<Sample>(back.toRecord());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->name, s->name);
    EXPECT_EQ(r->note, s->note);
    EXPECT_EQ(r->paid, true);
    EXPECT_EQ(r->urgent, std::optional<bool>(false));
    EXPECT_EQ(r->count, -7);
    EXPECT_EQ(r->price, 12.25);
    EXPECT_EQ(r->discount, std::nullopt);
    EXPECT_EQ(r->data, s->data);
    EXPECT_EQ(r->read, true);
}

namespace {

// A Sample frame built pair by pair: "index:hexvalue".
QByteArray sampleFrame(const std::vector<std::pair<int, const char *>> &pairs, int count = -1)
{
    QByteArray out;
    out.append(char(32 + SampleAdapter::id));
    out.append(char(count < 0 ? int(pairs.size()) : count));
    for (const auto &[index, value] : pairs) {
        out.append(char(index));
        out.append(hex(value));
    }
    return out;
}

// Tagged values shared by the frame cases. int2 and real15 have the same eight-byte shape and
// differ in kind only by their tag.
const char *textA = "04 01000000 61";
const char *boolTrue = "03 01";
const char *int2 = "01 0000000000000040";
const char *real15 = "02 000000000000f83f";
const char *emptyList = "0a 00000000";

// The pairs are in index order, so a pair's position equals its index; code that edits pairs[4]
// relies on this. Indexes 8 and 9 are left out, and 1, 3 and 6 hold null because they are
// optional.
std::vector<std::pair<int, const char *>> validSample()
{
    return {{0, textA}, {1, "00"}, {2, boolTrue}, {3, "00"}, {4, int2}, {5, real15}, {6, "00"}, {7, emptyList}};
}

} // namespace

TEST(BoxFormat, ReadsRecordFramesByTheRules)
{
    struct Case
    {
        const char *name;
        std::vector<std::pair<int, const char *>> pairs;
        // Goes to sampleFrame as the announced pair count, with -1 for the true one.
        int count;
        bool ok;
        const char *errorPart;
    };
    // Swaps the value in place, so the order and number of pairs stay the same.
    auto with = [](int index, const char *value) {
        auto pairs = validSample();
        for (auto &p : pairs)
            if (p.first == index)
                p.second = value;
        return pairs;
    };
    auto without = [](int index) {
        auto pairs = validSample();
        std::erase_if(pairs, [&](const auto &p) { return p.first == index; });
        return pairs;
    };
    // Appends at the end, so an index already present becomes a later duplicate.
    auto plus = [](std::vector<std::pair<int, const char *>> pairs, int index, const char *value) {
        pairs.emplace_back(index, value);
        return pairs;
    };
    // Kinds are judged on the last value of an index: an integer followed by text passes for field
    // 0, the reverse fails. An unknown index is ignored only after its value has been parsed, so
    // bad UTF-8 or an unknown tag there still fails. In the case with length 9, the text takes
    // "aa" and seven bytes of the following pairs, and the remaining pairs then run out of data.
    const std::vector<Case> cases = {
        {"valid", validSample(), -1, true, ""},
        {"required text absent", without(0), -1, false, "Field 0"},
        {"integer where text is declared", with(0, int2), -1, false, "Field 0"},
        {"real where integer is declared", with(4, real15), -1, false, "Field 4"},
        {"integer where real is declared", with(5, int2), -1, false, "Field 5"},
        {"null in a required boolean", with(2, "00"), -1, false, "Field 2"},
        {"optional text absent", without(1), -1, true, ""},
        {"optional text of another kind", with(1, boolTrue), -1, false, "Field 1"},
        {"list accepts a typed list", with(7, "06 01000000 000000000000f03f"), -1, true, ""},
        {"text where list is declared", with(7, textA), -1, false, "Field 7"},
        {"unknown index ignored", plus(validSample(), 200, textA), -1, true, ""},
        {"constant index never read", plus(validSample(), 8, int2), -1, true, ""},
        {"later duplicate wins", plus(with(0, int2), 0, textA), -1, true, ""},
        {"later duplicate of wrong kind loses", plus(validSample(), 0, int2), -1, false, "Field 0"},
        {"fewer pairs than announced", validSample(), 9, false, "Not enough bytes available."},
        {"invalid UTF-8 in a text field", with(0, "04 02000000 c328"), -1, false, "UTF-8"},
        {"invalid UTF-8 in an unknown index", plus(validSample(), 200, "04 02000000 c328"), -1, false, "UTF-8"},
        {"text longer than the frame", with(0, "04 09000000 6161"), -1, false, "Not enough bytes available."},
        {"unknown tag in an unknown index", plus(validSample(), 200, "0d"), -1, false, "Unknown value tag"},
    };
    const TypeAdapter *adapter = registry().adapterForTypeId(SampleAdapter::id);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The extra byte shows whether a reader stops where the frame ends. When nine pairs are
        // announced for eight, this byte is taken as the ninth index, and the missing value after
        // it gives the expected error.
        const QByteArray frame = sampleFrame(c.pairs, c.count) + QByteArray("\x07", 1);
        BoxReader reader(frame.constData(), frame.size(), &registry());
        const StoreValue value = reader.readValue();
        const QString error = reader.failed() ? reader.errorString() : QString();
        EXPECT_EQ(error.isEmpty(), c.ok) << error.toStdString();
        if (!c.ok)
            EXPECT_TRUE(error.contains(QLatin1String(c.errorPart))) << error.toStdString();
        else
            EXPECT_TRUE(std::dynamic_pointer_cast<Sample>(value.toRecord()));

        // Checking the frame without building it fails alike and stops at
        // the same byte.
        BoxReader skimmer(frame.constData(), frame.size(), &registry());
        EXPECT_EQ(skimmer.skimRecord(*adapter), c.ok);
        EXPECT_EQ(skimmer.failed() ? skimmer.errorString() : QString(), error);
        // An equal remainder matters because a caller that skims a record has to continue from the
        // same place as one that builds it.
        EXPECT_EQ(skimmer.remaining(), reader.remaining());
    }
}

// A byte above 0x7F is seen wherever it stands in a text, whatever the
// text's length: a lone continuation byte is refused, a letter with an
// accent is read as UTF-8, on reading and on checking a record alike.
TEST(BoxFormat, FindsTheHighByteAtEveryPlaceOfAText)
{
    const TypeAdapter *adapter = registry().adapterForTypeId(SampleAdapter::id);
    // Builds the tagged text by hand, with the byte count in four little-endian bytes, so invalid
    // UTF-8 can be framed without passing through a QString.
    auto textValue = [](const QByteArray &utf8) {
        QByteArray out = hex("04");
        for (int i = 0; i < 4; ++i)
            out.append(char((utf8.size() >> (8 * i)) & 0xFF));
        return out + utf8;
    };
    // Lengths up to 20 put the high byte before, at and after the 8-byte and 16-byte marks, and
    // also in short remainders behind them.
    for (int n = 1; n <= 20; ++n) {
        for (int at = 0; at < n; ++at) {
            SCOPED_TRACE(testing::Message() << "length " << n << ", byte " << at);
            QByteArray lone(n, 'a');
            lone[at] = char(0x80);
            QString error;
            decode(textValue(lone), nullptr, &error);
            EXPECT_EQ(error, QStringLiteral("Invalid UTF-8 text."));

            // A single pair for index 0, with the other required fields missing. The text error is
            // still the one expected, so it must be raised before absent fields are looked for.
            QByteArray frame;
            frame.append(char(32 + SampleAdapter::id));
            frame.append(char(1));
            frame.append(char(0));
            frame.append(textValue(lone));
            BoxReader skimmer(frame.constData(), frame.size(), &registry());
            EXPECT_FALSE(skimmer.skimRecord(*adapter));
            EXPECT_EQ(skimmer.errorString(), QStringLiteral("Invalid UTF-8 text."));

            QByteArray accented(n, 'a');
            // Replaces one letter by two bytes, so the text grows to n + 1 bytes and the length
            // prefix has to count bytes, not letters.
            accented.replace(at, 1, "\xc3\xa9");
            const StoreValue back = decode(textValue(accented), nullptr, &error);
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            EXPECT_EQ(back.toText(), QString::fromUtf8(accented));
        }
    }
}

namespace {

// A well-checksummed entry (key 3) whose record holds an integer in its text field.
std::vector<std::tuple<qsizetype, qsizetype, QString>> setAsideOf(const BoxFormat::WalkResult &result)
{
    std::vector<std::tuple<qsizetype, qsizetype, QString>> out;
    for (const BoxFormat::SetAside &part : result.setAside)
        out.emplace_back(part.offset, part.length, part.reason);
    return out;
}

// Only field 0 has the wrong kind; the absent fields are optional. The frame itself is sound, so
// the damage shows only when the record's fields are checked.
QByteArray checksummedBadRecord()
{
    QByteArray bad;
    QByteArray body = hex("00 03000000") + sampleFrame({{0, int2}, {2, boolTrue}, {4, int2}, {5, real15}, {7, emptyList}});
    // The 8 is the length field plus the checksum: a body of 5 key bytes and 41 record bytes gives
    // 54.
    const quint32 length = quint32(body.size() + 8);
    for (int i = 0; i < 4; ++i)
        bad.append(char((length >> (8 * i)) & 0xFF));
    bad.append(body);
    // The checksum covers the length as well as the body, so it is taken after both are in place
    // and before its own bytes are added.
    const quint32 crc = BoxFormat::checksum(bad.constData(), bad.size());
    for (int i = 0; i < 4; ++i)
        bad.append(char((crc >> (8 * i)) & 0xFF));
    return bad;
}

} // namespace

// Given an adapter, walk checks records of that type without building them and hands them over as
// pending. Skipping the build must not change which entries are accepted, what is set aside or
// where the walk ends.
TEST(BoxFormat, LazyWalkChecksRecordsLikeTheFullWalk)
{
    auto s = std::make_shared<Sample>();
    s->name = QStringLiteral("savon");
    const StoreValue record(std::static_pointer_cast<Record>(s));
    const StoreValue plain(7);
    // One record, one plain value and a deletion of the record's key, so pending can be checked
    // for the three kinds of entry.
    const QByteArray good = entryBytes(StoreKey(1u), &record, &registry())
        + entryBytes(StoreKey(2u), &plain, &registry()) + entryBytes(StoreKey(1u), nullptr, &registry());
    const QByteArray bad = checksummedBadRecord();
    const TypeAdapter *adapter = registry().adapterForTypeId(SampleAdapter::id);
    // A sound file, one with an unreadable record between good entries, and one that breaks off
    // five bytes into an entry.
    for (const QByteArray &file : {good, good + bad + good, good + good.left(5)}) {
        std::vector<std::pair<QString, bool>> eager, lazy;
        const BoxFormat::WalkResult full = BoxFormat::walk(file.constData(), file.size(), &registry(), [&](BoxFormat::Entry &e) {
            eager.emplace_back(e.key.toString(), e.deleted);
            EXPECT_FALSE(e.pending);
        });
        const BoxFormat::WalkResult checked = BoxFormat::walk(
            file.constData(), file.size(), &registry(),
            [&](BoxFormat::Entry &e) {
                lazy.emplace_back(e.key.toString(), e.deleted);
                // Only the record is left to read; the plain value is there.
                EXPECT_EQ(e.pending, e.key == StoreKey(1u) && !e.deleted);
                if (e.key == StoreKey(2u)) {
                    EXPECT_EQ(e.value, plain);
                }
                if (e.pending) {
                    // This is how a pending entry is read later: skip the four length bytes, and
                    // leave the checksum out by taking 8 off the length. The key must be read
                    // first, since the value starts right after it.
                    BoxReader reader(file.constData() + e.offset + 4, e.length - 8, &registry());
                    (void)reader.readKey();
                    auto back = std::dynamic_pointer_cast<Sample>(reader.readValue().toRecord());
                    ASSERT_TRUE(back);
                    EXPECT_EQ(back->name, QStringLiteral("savon"));
                }
            },
            adapter);
        EXPECT_EQ(checked.goodEnd, full.goodEnd);
        EXPECT_EQ(checked.damaged, full.damaged);
        EXPECT_EQ(setAsideOf(checked), setAsideOf(full));
        EXPECT_EQ(lazy, eager);
    }
}

// Large files have their checks shared between threads before the walk:
// whatever the damage, where it lies, the walk yields the same entries and
// stops at the same place with the same error as with one thread.
TEST(BoxFormat, SharedChecksWalkLikeOneThread)
{
    auto s = std::make_shared<Sample>();
    s->name = QStringLiteral("savon");
    const StoreValue record(std::static_pointer_cast<Record>(s));
    QByteArray good;
    // Mixes the kinds of entry: every fifth value is a plain integer, the rest are records, and
    // every seventh step also deletes key i / 2, which is already in the file by then.
    for (quint32 i = 0; i < 3000; ++i) {
        const StoreValue plain{qint64(i)};
        good += entryBytes(StoreKey(i), i % 5 == 0 ? &plain : &record, &registry());
        if (i % 7 == 0)
            good += entryBytes(StoreKey(i / 2), nullptr, &registry());
    }
    const QByteArray badRecord = checksummedBadRecord();
    auto flipped = [&](qsizetype at) {
        QByteArray file = good;
        file[at] = char(file[at] ^ 0x20);
        return file;
    };
    // The damage lies near the start, near the end and past the middle, so different threads meet
    // it. In "length broken early" the flipped bit adds 0x400000 to the first length, turning 22
    // into 4194326.
    const std::vector<std::pair<const char *, QByteArray>> cases = {
        {"whole", good},
        {"checksum broken early", flipped(40)},
        {"checksum broken in the last share", flipped(good.size() - 30)},
        {"bad record past the middle", good + good + badRecord + good},
        {"bad record then a broken checksum", good + badRecord + flipped(10)},
        {"torn end", good + good.left(7)},
        {"length broken early", [&] {
             QByteArray file = good;
             file[2] = char(file[2] ^ 0x40);
             return file;
         }()},
        {"length past the end", good + hex("ffffff00 00")},
    };
    const TypeAdapter *adapter = registry().adapterForTypeId(SampleAdapter::id);
    // The threshold is a setting of BoxFormat as a whole, so the old value is kept and put back
    // for the tests that follow.
    const qsizetype usual = BoxFormat::parallelCheckFrom();
    for (const auto &[name, file] : cases) {
        // Runs each file once with pending records and once with records built in full. The cast
        // gives both list elements the same type, which the loop needs.
        for (const TypeAdapter *lazy : {adapter, static_cast<const TypeAdapter *>(nullptr)}) {
            std::vector<std::tuple<QString, bool, bool, qint64>> seen[2];
            BoxFormat::WalkResult result[2];
            for (int shared = 0; shared < 2; ++shared) {
                // At 0 every file has its checks shared; at the largest size none of these files
                // reaches the threshold, so slot 0 holds the one-thread result.
                BoxFormat::setParallelCheckFrom(shared ? 0 : std::numeric_limits<qsizetype>::max());
                result[shared] = BoxFormat::walk(
                    file.constData(), file.size(), &registry(),
                    [&](BoxFormat::Entry &e) {
                        seen[shared].emplace_back(e.key.toString(), e.deleted, e.pending, e.offset);
                    },
                    lazy);
            }
            BoxFormat::setParallelCheckFrom(usual);
            SCOPED_TRACE(name);
            EXPECT_EQ(result[1].goodEnd, result[0].goodEnd);
            EXPECT_EQ(result[1].damaged, result[0].damaged);
            EXPECT_EQ(setAsideOf(result[1]), setAsideOf(result[0]));
            EXPECT_EQ(seen[1], seen[0]);
            // Two empty walks would also compare equal, so this makes sure that something was
            // read.
            EXPECT_GT(seen[0].size(), size_t(0));
        }
    }
}

TEST(BoxFormat, ReadRulesGiveTheirValues)
{
    // 2.9 and -2.9 come back truncated; an absent index 9 reads false.
    auto pairs = validSample();
    // Position 4 is index 4, the integer field. Its tag still says integer, but a double can hold
    // a fraction.
    pairs[4].second = "01 3333333333330740"; // 2.9
    QString error;
    auto r = std::dynamic_pointer_cast<Sample>(decode(sampleFrame(pairs), &registry(), &error).toRecord());
    ASSERT_TRUE(r) << error.toStdString();
    EXPECT_EQ(r->count, 2);
    EXPECT_FALSE(r->read);
    EXPECT_EQ(r->note, std::nullopt);
    EXPECT_EQ(r->name, QStringLiteral("a"));

    pairs[4].second = "01 33333333333307c0"; // -2.9
    // Index 9 takes null as false, unlike the required boolean at index 2, where null is refused.
    pairs.emplace_back(9, "00");             // null reads false too
    r = std::dynamic_pointer_cast<Sample>(decode(sampleFrame(pairs), &registry(), &error).toRecord());
    ASSERT_TRUE(r) << error.toStdString();
    // Truncation goes towards zero; rounding down would give -3.
    EXPECT_EQ(r->count, -2);
    EXPECT_FALSE(r->read);

    // Later duplicate wins.
    pairs.emplace_back(0, "04 02000000 6262");
    r = std::dynamic_pointer_cast<Sample>(decode(sampleFrame(pairs), &registry(), &error).toRecord());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->name, QStringLiteral("bb"));
}

TEST(BoxFormat, RefusesHostileInputWithoutReadingPastIt)
{
    // 5000 lists, one inside the other, closed by a null. The data is complete, so the error has
    // to come from the nesting limit and not from missing bytes.
    QByteArray deep;
    for (int i = 0; i < 5000; ++i)
        deep.append(hex("0a 01000000"));
    deep.append(char(0));
    // A count of ffffffff promises 4294967295 elements from a handful of bytes. For the real list,
    // 0x7fffffff elements of 8 bytes would also overflow a 32-bit size. Tag 52 is 82, so type id
    // 50, which the shared registry does not hold, and 1f is the last tag before the records begin
    // at 32. The bytes c080 are an overlong zero, and eda080 would be the surrogate U+D800.
    const std::vector<std::pair<const char *, QByteArray>> cases = {
        {"text longer than the data", hex("04 ffffffff 61")},
        {"byte list longer than the data", hex("05 ffffffff")},
        {"integer list with an absurd count", hex("06 ffffffff 00")},
        {"real list with an absurd count", hex("07 ffffff7f")},
        {"text list with an absurd count", hex("09 ffffffff")},
        {"list with an absurd count", hex("0a ffffffff 00")},
        {"map with an absurd count", hex("0b ffffffff")},
        {"record references with an absurd count", hex("0c ffffffff 00")},
        {"invalid UTF-8", hex("04 02000000 c328")},
        {"overlong UTF-8", hex("04 02000000 c080")},
        {"UTF-8 surrogate", hex("04 03000000 eda080")},
        {"truncated UTF-8", hex("04 01000000 e2")},
        {"unused tag 13", hex("0d")},
        {"unused tag 19", hex("13")},
        {"unused tag 31", hex("1f")},
        {"record of an unknown type", hex("52 00")},
        {"integer that is NaN", hex("01 000000000000f87f")},
        {"big integer that is not a number", hex("11 02 2d61")},
        {"empty big integer", hex("11 00")},
        {"nesting without end", deep},
        {"nothing at all", QByteArray()},
    };
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        QString error;
        decode(bytes, &registry(), &error);
        EXPECT_FALSE(error.isEmpty());
    }
    QString error;
    // It begins with e2 like the truncated case above, but here both continuation bytes are
    // present.
    decode(hex("04 03000000 e282ac"), &registry(), &error); // the euro sign is fine
    EXPECT_TRUE(error.isEmpty());
}

// The exact message matters. A cut between the two bytes of "é" must be reported as missing data,
// so the announced length has to be checked before the UTF-8 is.
TEST(BoxFormat, EveryTruncationOfAValueFailsCleanly)
{
    auto s = std::make_shared<Sample>();
    s->name = QStringLiteral("Caisse é");
    s->data = {StoreValue(StoreMap{{StoreValue("k"), StoreValue(StoreList{StoreValue(1.5), StoreValue("x")})}})};
    const QByteArray bytes = encode(StoreValue(std::static_pointer_cast<Record>(s)), &registry());
    ASSERT_FALSE(bytes.isEmpty());
    for (qsizetype n = 0; n < bytes.size(); ++n) {
        const QByteArray cut = bytes.left(n); // a copy: ASan sees any read past it
        QString error;
        decode(cut, &registry(), &error);
        EXPECT_EQ(error, QStringLiteral("Not enough bytes available.")) << n;
    }
}

TEST(BoxFormat, RefusesToWriteValuesNestedTooDeeply)
{
    // Each turn wraps the value in another list, which puts the integer one level deeper than
    // maxDepth lists would.
    StoreValue v(1);
    for (int i = 0; i < BoxFormat::maxDepth + 1; ++i)
        v = StoreValue(StoreList{v});
    QString error;
    EXPECT_TRUE(encode(v, nullptr, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

// Damage followed by readable data, or damage that is whole in length, is set aside and the walk
// goes on. An incomplete last entry instead sets damaged and leaves goodEnd at the end of the last
// good entry.
TEST(BoxFormat, WalkPassesOverDamageAndStopsAtATornTail)
{
    const StoreValue one(1), two(2), three(3);
    const QByteArray a = entryBytes(StoreKey(1u), &one);
    const QByteArray b = entryBytes(StoreKey(2u), &two);
    const QByteArray c = entryBytes(StoreKey(3u), &three);
    // A good checksum around a key of kind 2.
    QByteArray badKey = hex("09000000 02");
    const quint32 crc = BoxFormat::checksum(badKey.constData(), badKey.size());
    badKey.append(char(crc & 0xFF)).append(char((crc >> 8) & 0xFF)).append(char((crc >> 16) & 0xFF)).append(char(crc >> 24));
    auto flipped = [](QByteArray entry, qsizetype at) {
        entry[at] = char(entry[at] ^ 0x01);
        return entry;
    };
    struct Case
    {
        const char *name;
        QByteArray file;
        // Keys of the entries handed to the callback, in file order.
        QList<quint32> keys;
        bool damaged;
        // The end of the file in most cases, since set-aside parts are passed over; with a torn
        // tail it is the size of the first entry.
        qsizetype goodEnd;
        QList<std::pair<qsizetype, qsizetype>> setAside; // offset, length
    };
    // These entries are 22 bytes long. A flip in byte 1 turns 22 into 278, past the end of the
    // file, so the walk cannot trust the length to reach the next entry, yet it must still find
    // key 3. Two neighbouring damaged entries come back as one part, at offset 22 with length 44.
    const std::vector<Case> cases = {
        {"empty", {}, {}, false, 0, {}},
        {"torn last entry", a + b.left(b.size() - 1), {1}, true, a.size(), {}},
        {"three bytes left", a + b.left(3), {1}, true, a.size(), {}},
        {"flipped byte in the value", a + flipped(b, 8) + c, {1, 3}, false, a.size() + b.size() + c.size(),
         {{a.size(), b.size()}}},
        {"flipped byte in the length", a + flipped(b, 1) + c, {1, 3}, false, a.size() + b.size() + c.size(),
         {{a.size(), b.size()}}},
        {"length under 8", a + QByteArray(b).replace(0, 1, "\x07") + c, {1, 3}, false,
         a.size() + b.size() + c.size(), {{a.size(), b.size()}}},
        {"two damaged entries in a row", a + flipped(b, 8) + flipped(c, 8) + b, {1, 2}, false,
         a.size() + b.size() + c.size() + b.size(), {{a.size(), b.size() + c.size()}}},
        // Whole in length: damage set aside, not a torn tail cut away.
        {"damaged last entry", a + b + flipped(c, 8), {1, 2}, false, a.size() + b.size() + c.size(),
         {{a.size() + b.size(), c.size()}}},
        {"unreadable entry between good ones", a + badKey + b, {1, 2}, false, a.size() + badKey.size() + b.size(),
         {{a.size(), badKey.size()}}},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        QList<quint32> keys;
        const BoxFormat::WalkResult r = BoxFormat::walk(t.file.constData(), t.file.size(), nullptr,
                                                        [&](BoxFormat::Entry &e) { keys << e.key.integer(); });
        EXPECT_EQ(keys, t.keys);
        EXPECT_EQ(r.damaged, t.damaged);
        EXPECT_EQ(r.goodEnd, t.goodEnd);
        QList<std::pair<qsizetype, qsizetype>> parts;
        for (const BoxFormat::SetAside &part : r.setAside)
            parts << std::pair{part.offset, part.length};
        EXPECT_EQ(parts, t.setAside);
    }
    const QByteArray withBadKey = a + badKey + b;
    const BoxFormat::WalkResult r = BoxFormat::walk(withBadKey.constData(), withBadKey.size(), nullptr, [](auto &) {});
    // An assertion, because the next line would index an empty list if nothing had been set aside.
    ASSERT_EQ(r.setAside.size(), 1);
    EXPECT_EQ(r.setAside[0].reason, QStringLiteral("Unsupported key type. Frame might be corrupted."));
}

// Registration reports trouble through its status, and a refused adapter must not disturb those
// already there. The local record types keep the faulty tables out of the shared registry.
TEST(TypeRegistry, RefusesDuplicatesRangeAndBadTables)
{
    TypeRegistry reg;
    EXPECT_TRUE(reg.registerAdapter<AckAdapter>().ok());
    const StoreStatus again = reg.registerAdapter<AckAdapter>();
    EXPECT_EQ(again.code(), StoreError::Registry);
    EXPECT_FALSE(again.errorString().isEmpty());

    struct Far : Record { QString a; };
    // Takes the type id as a parameter, so one valid table can be tried at several ids and only
    // the id decides the outcome.
    struct FarAdapter : TableAdapter<Far> {
        explicit FarAdapter(int id) : TableAdapter(id, {{0, &Far::a, FieldKind::Text}}) {}
    };
    EXPECT_FALSE(reg.registerAdapter(std::make_shared<FarAdapter>(224)).ok());
    EXPECT_FALSE(reg.registerAdapter(std::make_shared<FarAdapter>(-1)).ok());
    // The highest id that works: 32 + 223 = 255 just fits the one-byte tag, while 224 would not.
    EXPECT_TRUE(reg.registerAdapter(std::make_shared<FarAdapter>(223)).ok());
    EXPECT_TRUE(reg.isRegistered(223));
    EXPECT_FALSE(reg.isRegistered(6));

    struct Bad : Record { QString a; std::optional<QString> b; };
    // A plain QString member declared as optional text, so the member's type and the declared kind
    // disagree.
    struct MismatchAdapter : TableAdapter<Bad> {
        MismatchAdapter() : TableAdapter(50, {{0, &Bad::a, FieldKind::OptionalText}}) {}
    };
    // Both rows suit their members, but they share index 0, and a frame could not tell them apart.
    // Ids 50 and 51 are free, so a refusal can only come from the table.
    struct TwiceAdapter : TableAdapter<Bad> {
        TwiceAdapter() : TableAdapter(51, {{0, &Bad::a, FieldKind::Text}, {0, &Bad::b, FieldKind::OptionalText}}) {}
    };
    EXPECT_FALSE(reg.registerAdapter<MismatchAdapter>().ok());
    EXPECT_FALSE(reg.registerAdapter<TwiceAdapter>().ok());

    // Adapters are equal by type id.
    EXPECT_TRUE(AckAdapter() == AckAdapter());
    EXPECT_FALSE(AckAdapter() == SampleAdapter());
    // Equal adapters must hash alike, so the hash is taken from the type id, the same thing that
    // equality compares.
    EXPECT_EQ(qHash(AckAdapter()), qHash(AckAdapter::id));
}
