/*
 * Turns Socket.IO packets into text and back. The text is a type digit, an optional namespace
 * ended by a comma, an optional acknowledgement id and optional JSON data. decode() reads these
 * parts in that order and then checks that they fit the type, so its callers can use the data
 * without testing its shape again. encode() writes what it is given without such checks.
 */
#include "platform/socketio/socket_io_packet.h"

#include "platform/socketio/engine_io_packet.h"

namespace SocketIo {

namespace {

// Counted in bytes of the received text, with the leading slash.
constexpr qsizetype MaxNamespaceLength = 256;

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

bool shapeIsValid(const Packet &packet)
{
    // SocketIoClient::onMessage() relies on these rules when it takes the first element of an
    // event as its name.
    switch (packet.type) {
    case PacketType::Connect:
        return !packet.hasData() || packet.data.is_object();
    case PacketType::Disconnect:
        return !packet.hasData();
    case PacketType::Event:
        return packet.data.is_array() && !packet.data.empty() && packet.data.front().is_string();
    case PacketType::Ack:
        return packet.data.is_array();
    case PacketType::ConnectError:
        return packet.data.is_object() || packet.data.is_string();
    case PacketType::BinaryEvent:
    case PacketType::BinaryAck:
        return false;
    }
    return false;
}

} // namespace

QByteArray encode(const Packet &packet)
{
    QByteArray text;
    text.append(char('0' + int(packet.type)));
    // The default namespace is left out. Event 12 is written as 212["hi"] there, and as
    // 2/admin,12["hi"] in /admin; the comma marks where the name ends.
    if (!packet.nsp.isEmpty() && packet.nsp != QStringLiteral("/")) {
        text.append(packet.nsp.toUtf8());
        text.append(',');
    }
    if (packet.id)
        text.append(QByteArray::number(*packet.id));
    if (packet.hasData())
        text.append(JsonText::dump(packet.data));
    return text;
}

std::optional<Packet> decode(QByteArrayView text, QString *error)
{
    if (text.isEmpty()) {
        setError(error, QStringLiteral("paquet Socket.IO vide"));
        return std::nullopt;
    }
    const char first = text.front();
    if (first < '0' || first > '6') {
        setError(error, QStringLiteral("type de paquet Socket.IO inconnu"));
        return std::nullopt;
    }
    Packet packet;
    packet.type = PacketType(first - '0');
    if (packet.type == PacketType::BinaryEvent || packet.type == PacketType::BinaryAck) {
        setError(error, QStringLiteral("paquet Socket.IO binaire non pris en charge"));
        return std::nullopt;
    }

    qsizetype i = 1;
    if (i < text.size() && text[i] == '/') {
        const qsizetype start = i;
        // Without a comma the namespace runs to the end of the text: 1/admin is a disconnect from
        // /admin with no data.
        while (i < text.size() && text[i] != ',')
            ++i;
        if (i - start > MaxNamespaceLength) {
            setError(error, QStringLiteral("espace de noms trop long"));
            return std::nullopt;
        }
        const QByteArrayView nsp = text.sliced(start, i - start);
        // Checked beforehand because fromUtf8() would quietly replace bad bytes and yield a
        // different name.
        if (!QUtf8StringView(nsp.data(), nsp.size()).isValidUtf8()) {
            setError(error, QStringLiteral("espace de noms illisible"));
            return std::nullopt;
        }
        packet.nsp = QString::fromUtf8(nsp);
        if (i < text.size())
            ++i; // the comma
    }

    // Digits here can only be an id, since valid data starts with a bracket, a brace or a quote.
    // In 37[true] the type is 3, the id 7 and the data [true].
    const qsizetype idStart = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    if (i > idStart) {
        // Sixteen digits fit in 64 bits. A longer run could overflow, and toLongLong() would then
        // return 0, which is itself a valid id.
        if (i - idStart > 16) {
            setError(error, QStringLiteral("identifiant d'accusé de réception trop long"));
            return std::nullopt;
        }
        const qint64 id = text.sliced(idStart, i - idStart).toByteArray().toLongLong();
        if (id > MaxAckId) {
            setError(error, QStringLiteral("identifiant d'accusé de réception trop grand"));
            return std::nullopt;
        }
        packet.id = id;
    }

    if (i < text.size()) {
        QString reason;
        auto data = EngineIo::parseBoundedJson(text.sliced(i), &reason);
        if (!data) {
            setError(error, QStringLiteral("contenu Socket.IO refusé : ") + reason);
            return std::nullopt;
        }
        packet.data = std::move(*data);
    }

    if (!shapeIsValid(packet)) {
        setError(error, QStringLiteral("paquet Socket.IO de forme inattendue (type %1)").arg(int(packet.type)));
        return std::nullopt;
    }
    // The shape check looks at the data alone, so the id is checked against the type here.
    if (packet.id && packet.type != PacketType::Event && packet.type != PacketType::Ack) {
        setError(error, QStringLiteral("identifiant d'accusé de réception sur un paquet qui n'en porte pas"));
        return std::nullopt;
    }
    if (packet.type == PacketType::Ack && !packet.id) {
        setError(error, QStringLiteral("accusé de réception sans identifiant"));
        return std::nullopt;
    }
    return packet;
}

} // namespace SocketIo
