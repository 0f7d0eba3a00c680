/*
 * Checks the text framing of Engine.IO packets, where one type digit is followed by data, and of
 * the Socket.IO packets that travel as the data of an Engine.IO message. Good input is decoded and
 * compared field by field, and some of it is encoded again to prove that the text survives the
 * round trip. Bad input has to give no value, and the tables of bad cases also require an error
 * text. The tests share no state and need no order among themselves.
 */
#include "platform/socketio/engine_io_packet.h"
#include "platform/socketio/socket_io_packet.h"

#include <gtest/gtest.h>

namespace {

// Balanced lists with nothing inside: nested(3) gives [[[]]], so the depth of the JSON is exactly
// the argument.
QByteArray nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

} // namespace

TEST(EngineIoPacket, decodesTextPacketsAndRefusesTheRest)
{
    // The type and data columns are read only when ok is true; refused rows leave them
    // value-initialised.
    const struct {
        QByteArray in;
        bool ok;
        EngineIo::PacketType type;
        QByteArray data;
    } cases[] = {
        {"4hello", true, EngineIo::PacketType::Message, "hello"},
        {"2", true, EngineIo::PacketType::Ping, ""},
        {"3probe", true, EngineIo::PacketType::Pong, "probe"},
        {"6", true, EngineIo::PacketType::Noop, ""},
        {"4Espèces", true, EngineIo::PacketType::Message, "Espèces"},
        {"", false, {}, {}},
        {"7", false, {}, {}},
        {"x4", false, {}, {}},
        {"bAQID", false, {}, {}}, // binary over polling
    };
    for (const auto &c : cases) {
        QString error;
        const auto packet = EngineIo::decode(c.in, &error);
        // Has to be an ASSERT: the lines below dereference packet, which holds nothing if an
        // expected success failed.
        ASSERT_EQ(packet.has_value(), c.ok) << c.in.constData();
        if (c.ok) {
            EXPECT_EQ(packet->type, c.type) << c.in.constData();
            EXPECT_EQ(packet->data, c.data) << c.in.constData();
            EXPECT_EQ(EngineIo::encode(*packet), c.in);
        } else {
            EXPECT_FALSE(error.isEmpty()) << c.in.constData();
        }
    }
    // The leading 4 is a valid message type, so only the length, one byte past the limit, can
    // cause the refusal.
    EXPECT_FALSE(EngineIo::decode(QByteArray(EngineIo::MaxPacketBytes + 1, '4')));
}

TEST(EngineIoPacket, payloadKeepsTheGoodPacketsAroundBadOnes)
{
    QStringList errors;
    // The 0x1e byte separates packets. This gives 4a, 9zz, an empty piece, 2, bAA== and 40: three
    // good ones and three errors. The literals are cut after \x1e because a hex escape swallows
    // every hex digit that follows, such as the 9 or the b.
    const auto packets = EngineIo::decodePayload("4a\x1e" "9zz\x1e\x1e" "2\x1e" "bAA==\x1e" "40", &errors);
    ASSERT_EQ(packets.size(), 3);
    EXPECT_EQ(packets[0].data, "a");
    EXPECT_EQ(packets[1].type, EngineIo::PacketType::Ping);
    EXPECT_EQ(packets[2].data, "0");
    EXPECT_EQ(errors.size(), 3);

    const QList<EngineIo::Packet> out{{EngineIo::PacketType::Message, "40"}, {EngineIo::PacketType::Pong, {}}};
    // Type 4 before the data 40 makes 440; a packet without data is its type digit alone, and no
    // separator follows the last one.
    EXPECT_EQ(EngineIo::encodePayload(out), QByteArray("440\x1e" "3"));
}

TEST(EngineIoPacket, handshake)
{
    const auto info = EngineIo::parseOpen(
        R"({"sid":"lv_VI97HAXpY6yYWAAAC","upgrades":["websocket"],"pingInterval":300,"pingTimeout":200,"maxPayload":1000000})");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->sid, QStringLiteral("lv_VI97HAXpY6yYWAAAC"));
    EXPECT_EQ(info->upgrades, QStringList{QStringLiteral("websocket")});
    EXPECT_EQ(info->pingInterval, 300);
    EXPECT_EQ(info->pingTimeout, 200);

    // One broken rule per entry: sid missing or empty, an interval or timeout that is zero,
    // negative, a text or past the 32-bit range (99999999999 against 2147483647), then a root that
    // is not an object, cut JSON and no input.
    for (const QByteArray &bad : {QByteArray(R"({"upgrades":[]})"), QByteArray(R"({"sid":""})"),
                                 QByteArray(R"({"sid":"a","pingInterval":0})"),
                                 QByteArray(R"({"sid":"a","pingTimeout":-5})"),
                                 QByteArray(R"({"sid":"a","pingInterval":"25000"})"),
                                 QByteArray(R"({"sid":"a","pingInterval":99999999999})"), QByteArray("[1]"),
                                 QByteArray("{"), QByteArray("")}) {
        QString error;
        EXPECT_FALSE(EngineIo::parseOpen(bad, &error)) << bad.constData();
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(SocketIoPacket, decodesEveryKindTheServerSends)
{
    // The first 2 is the type and the digits up to the bracket are the id, hence 12. With no
    // namespace written, nsp comes back as "/".
    auto event = SocketIo::decode(R"(212["commande",{"nom":"Espèces","prix":1500,"taux":0.18,"z":1.0,"a":[]}])");
    ASSERT_TRUE(event);
    EXPECT_EQ(event->type, SocketIo::PacketType::Event);
    EXPECT_EQ(event->nsp, QStringLiteral("/"));
    EXPECT_EQ(event->id, 12);
    // Order of members and whole-versus-real numbers as written.
    EXPECT_EQ(event->data.dump(), R"(["commande",{"nom":"Espèces","prix":1500,"taux":0.18,"z":1.0,"a":[]}])");

    auto connect = SocketIo::decode(R"(0{"sid":"abc"})");
    ASSERT_TRUE(connect);
    EXPECT_EQ(connect->type, SocketIo::PacketType::Connect);
    EXPECT_EQ(connect->data["sid"], "abc");

    auto ack = SocketIo::decode(R"(37[{"status":"ok"}])");
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->type, SocketIo::PacketType::Ack);
    EXPECT_EQ(ack->id, 7);

    // A namespace starts with a slash and ends at the comma; the id comes after it.
    auto other = SocketIo::decode(R"(2/admin,3["x"])");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->nsp, QStringLiteral("/admin"));
    EXPECT_EQ(other->id, 3);

    auto refused = SocketIo::decode(R"(4{"message":"non"})");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->type, SocketIo::PacketType::ConnectError);

    auto disconnect = SocketIo::decode("1");
    ASSERT_TRUE(disconnect);
    EXPECT_FALSE(disconnect->hasData());
}

TEST(SocketIoPacket, refusesMalformedPackets)
{
    // The first digit is the type, so the long numbers lose it before they are read as ids:
    // 29007199254740993 carries 9007199254740993, which is 2^53 + 1, the first whole number a
    // double cannot hold.
    const QByteArray cases[] = {
        "",
        "9[\"x\"]",                      // unknown type
        "51-[\"x\",{\"_placeholder\":true,\"num\":0}]", // binary event
        "61-0[{\"_placeholder\":true,\"num\":0}]",      // binary ack
        "2[\"x\"",                       // cut short
        "2{\"x\":1}",                    // an event is a list
        "2[]",                           // without a name
        "2[12,\"x\"]",                   // name that is not a text
        "3[1]",                          // acknowledgement without id
        "31{}",                          // acknowledgement that is not a list
        "1[\"x\"]",                      // disconnection with a payload
        "0[1]",                          // connection answer that is not an object
        "4",                             // refusal without reason
        "01{\"sid\":\"a\"}",             // id on a connection answer
        "2123456789012345678[\"x\"]",    // id too long
        "29007199254740993[\"x\"]",      // id beyond exact numbers
        "2[\"x\"]trailing",
        "2[\"\xff\xfe\"]",               // not UTF-8
    };
    for (const QByteArray &in : cases) {
        QString error;
        EXPECT_FALSE(SocketIo::decode(in, &error)) << in.constData();
        EXPECT_FALSE(error.isEmpty()) << in.constData();
    }
    // Apart from a namespace of 300 characters, this has the same shape as the /admin packet
    // accepted above.
    EXPECT_FALSE(SocketIo::decode("2" + QByteArray(300, '/') + ",[\"x\"]"));
}

TEST(SocketIoPacket, boundsNestingAndSize)
{
    // The event's own list is one level, so MaxJsonDepth - 1 more inside it lands exactly on the
    // limit, and the next line goes one past it.
    EXPECT_TRUE(SocketIo::decode("2[\"x\"," + nested(EngineIo::MaxJsonDepth - 1) + "]"));
    EXPECT_FALSE(SocketIo::decode("2[\"x\"," + nested(EngineIo::MaxJsonDepth) + "]"));
    // Brackets inside texts are not nesting.
    EXPECT_TRUE(SocketIo::decode("2[\"x\",\"" + QByteArray(500, '[') + "\\\"\"]"));
    // Far too deep to parse recursively: refused without a crash.
    EXPECT_FALSE(SocketIo::decode("2[\"x\"," + nested(1000000) + "]"));

    // The text alone fills MaxPacketBytes, and the nine characters around it push the packet over.
    // Nesting stays at one level, so depth plays no part.
    QByteArray big = "2[\"x\",\"" + QByteArray(EngineIo::MaxPacketBytes, 'a') + "\"]";
    EXPECT_FALSE(SocketIo::decode(big));
}

TEST(SocketIoPacket, encodesWhatTheServerReads)
{
    SocketIo::Packet connect;
    connect.type = SocketIo::PacketType::Connect;
    EXPECT_EQ(SocketIo::encode(connect), QByteArray("0"));

    SocketIo::Packet event;
    event.type = SocketIo::PacketType::Event;
    event.id = 4;
    event.data = Json::parse(R"(["caisse_sync",{"shopid":"12","montant":1500.0,"mode":"Espèces"}])");
    const QByteArray text = SocketIo::encode(event);
    // Type 2 then id 4 gives 24. The amount has to stay 1500.0 and the members keep their order,
    // as comparing text shows.
    EXPECT_EQ(text, QByteArray(R"(24["caisse_sync",{"shopid":"12","montant":1500.0,"mode":"Espèces"}])"));
    const auto back = SocketIo::decode(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->data.dump(), event.data.dump());

    SocketIo::Packet ack;
    ack.type = SocketIo::PacketType::Ack;
    // Zero is a real id and must be written: type 3 then id 0 gives 30, not a bare 3.
    ack.id = 0;
    ack.data = Json::array({"é"});
    EXPECT_EQ(SocketIo::encode(ack), QByteArray(R"(30["é"])"));
}
