#pragma once

#include "platform/json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

// Socket.IO 5 packets, carried in Engine.IO message packets:
//   <type>[<namespace>,][<ack id>][<JSON>]
// Binary events and acknowledgements are refused: this client never asks for
// them and the server only sends them when a payload holds binary data.
namespace SocketIo {

enum class PacketType {
    Connect = 0,
    Disconnect = 1,
    Event = 2,
    Ack = 3,
    ConnectError = 4,
    BinaryEvent = 5,
    BinaryAck = 6,
};

struct Packet {
    PacketType type = PacketType::Event;
    QString nsp = QStringLiteral("/");
    std::optional<qint64> id;
    // Absent for a packet without payload (discarded value).
    Json data = Json(Json::value_t::discarded);

    bool hasData() const { return !data.is_discarded(); }
};

// Ack ids above this are refused (they stay exact as JavaScript numbers).
constexpr qint64 MaxAckId = (qint64(1) << 53) - 1;

QByteArray encode(const Packet &packet);

// Checks the shape each type must have: an event is a list whose first
// element is a name, an acknowledgement a list, a connection answer an object.
std::optional<Packet> decode(QByteArrayView text, QString *error = nullptr);

} // namespace SocketIo
