#pragma once

#include "platform/json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Engine.IO 4 packets: one type digit and the rest of the text. Only text
// packets are spoken; a binary one ("b…" over polling, a binary frame over a
// websocket) is refused by the decoder and dropped by its caller.
namespace EngineIo {

enum class PacketType { Open = 0, Close = 1, Ping = 2, Pong = 3, Message = 4, Upgrade = 5, Noop = 6 };

struct Packet {
    PacketType type = PacketType::Noop;
    QByteArray data; // UTF-8 text after the type digit
};

// Bounds on what the server may send; beyond them a packet is dropped.
constexpr qsizetype MaxPacketBytes = 8 * 1024 * 1024;
// The pull's limit, and one level for the packet's own list.
constexpr int MaxJsonDepth = JsonText::maxDepth + 1;

QByteArray encode(const Packet &packet);
std::optional<Packet> decode(QByteArrayView text, QString *error = nullptr);

// Polling bodies: packets separated by the record separator 0x1e.
QByteArray encodePayload(const QList<Packet> &packets);
// Splits a body; each piece that does not decode is left out and its reason
// added to `errors`.
QList<Packet> decodePayload(QByteArrayView body, QStringList *errors = nullptr);

// The handshake carried by the open packet.
struct OpenInfo {
    QString sid;
    QStringList upgrades;
    int pingInterval = 25000;
    int pingTimeout = 20000;
    qint64 maxPayload = 1000000;
};
std::optional<OpenInfo> parseOpen(QByteArrayView data, QString *error = nullptr);

// JSON parsing with the size and depth bounds above, never throwing.
std::optional<Json> parseBoundedJson(QByteArrayView utf8, QString *error = nullptr);

} // namespace EngineIo
