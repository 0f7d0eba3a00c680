/*
 * Converts Engine.IO packets to and from their text form, singly or joined in a polling body, and
 * reads the open handshake. A decoding failure comes back as an empty optional, or a left-out
 * piece, with a French reason for callers that pass somewhere to put it. parseOpen goes through
 * parseBoundedJson, which checks size and nesting before the parser runs.
 */
#include "platform/socketio/engine_io_packet.h"

namespace EngineIo {

namespace {

constexpr char RecordSeparator = '\x1e';
// One hour per delay also keeps the sum of the two ping delays, at most 7200000 ms, within an int.
constexpr int MaxTimerMs = 3600 * 1000;

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// A missing field gives the fallback, but a present one that is not an integer from 1 to
// MaxTimerMs gives nullopt, so the caller can tell absence from a bad value: 0 is refused, not
// replaced by the default.
std::optional<int> timerValue(const Json &object, const char *name, int fallback)
{
    const auto it = object.find(name);
    if (it == object.end())
        return fallback;
    if (!it->is_number_integer() && !it->is_number_unsigned())
        return std::nullopt;
    const qint64 value = it->get<qint64>();
    if (value <= 0 || value > MaxTimerMs)
        return std::nullopt;
    return int(value);
}

} // namespace

std::optional<Json> parseBoundedJson(QByteArrayView utf8, QString *error)
{
    if (utf8.size() > MaxPacketBytes) {
        setError(error, QStringLiteral("contenu trop grand (%1 octets)").arg(utf8.size()));
        return std::nullopt;
    }
    if (!JsonText::depthWithin(utf8, MaxJsonDepth)) {
        setError(error, QStringLiteral("JSON trop imbriqué (plus de %1 niveaux)").arg(MaxJsonDepth));
        return std::nullopt;
    }
    try {
        return Json::parse(utf8.begin(), utf8.end());
    } catch (const Json::exception &) {
        setError(error, QStringLiteral("JSON illisible"));
        return std::nullopt;
    }
}

QByteArray encode(const Packet &packet)
{
    QByteArray text;
    text.reserve(packet.data.size() + 1);
    // The enum values are the digits on the wire: Message = 4 turns "hi" into "4hi". Renumbering
    // PacketType would change the protocol.
    text.append(char('0' + int(packet.type)));
    text.append(packet.data);
    return text;
}

std::optional<Packet> decode(QByteArrayView text, QString *error)
{
    if (text.isEmpty()) {
        setError(error, QStringLiteral("paquet vide"));
        return std::nullopt;
    }
    if (text.size() > MaxPacketBytes) {
        setError(error, QStringLiteral("paquet trop grand (%1 octets)").arg(text.size()));
        return std::nullopt;
    }
    const char first = text.front();
    if (first == 'b') {
        setError(error, QStringLiteral("paquet binaire non pris en charge"));
        return std::nullopt;
    }
    if (first < '0' || first > '6') {
        setError(error, QStringLiteral("type de paquet Engine.IO inconnu"));
        return std::nullopt;
    }
    Packet packet;
    packet.type = PacketType(first - '0');
    packet.data = text.sliced(1).toByteArray();
    return packet;
}

QByteArray encodePayload(const QList<Packet> &packets)
{
    QByteArray body;
    for (qsizetype i = 0; i < packets.size(); ++i) {
        if (i > 0)
            body.append(RecordSeparator);
        body.append(encode(packets[i]));
    }
    return body;
}

QList<Packet> decodePayload(QByteArrayView body, QStringList *errors)
{
    QList<Packet> packets;
    qsizetype start = 0;
    // With `<=`, the empty piece after a final separator still reaches decode() and is reported:
    // "2" followed by a separator gives one Ping and one "paquet vide". The loop ends because the
    // last piece sets start to size + 1.
    while (start <= body.size()) {
        qsizetype end = start;
        while (end < body.size() && body[end] != RecordSeparator)
            ++end;
        QString error;
        if (auto packet = decode(body.sliced(start, end - start), &error))
            packets.append(std::move(*packet));
        else if (errors)
            errors->append(error);
        start = end + 1;
    }
    return packets;
}

std::optional<OpenInfo> parseOpen(QByteArrayView data, QString *error)
{
    QString reason;
    const auto json = parseBoundedJson(data, &reason);
    if (!json) {
        setError(error, QStringLiteral("poignée de main illisible : ") + reason);
        return std::nullopt;
    }
    if (!json->is_object()) {
        setError(error, QStringLiteral("poignée de main qui n'est pas un objet"));
        return std::nullopt;
    }
    OpenInfo info;
    const auto sid = json->find("sid");
    if (sid == json->end() || !sid->is_string() || sid->get_ref<const std::string &>().empty()
        || sid->get_ref<const std::string &>().size() > 256) {
        setError(error, QStringLiteral("poignée de main sans identifiant de session"));
        return std::nullopt;
    }
    info.sid = JsonText::toQString(sid->get_ref<const std::string &>());
    // Optional: a missing or non-array field leaves the list empty, and the session then stays on
    // its first transport.
    if (const auto upgrades = json->find("upgrades"); upgrades != json->end() && upgrades->is_array()) {
        for (const auto &name : *upgrades)
            if (name.is_string())
                info.upgrades.append(JsonText::toQString(name.get_ref<const std::string &>()));
    }
    const auto interval = timerValue(*json, "pingInterval", info.pingInterval);
    const auto timeout = timerValue(*json, "pingTimeout", info.pingTimeout);
    if (!interval || !timeout) {
        setError(error, QStringLiteral("poignée de main avec des délais de ping invalides"));
        return std::nullopt;
    }
    info.pingInterval = *interval;
    info.pingTimeout = *timeout;
    // Unlike the ping delays, an unusable maxPayload does not refuse the handshake; the default of
    // 1000000 stays.
    if (const auto max = json->find("maxPayload");
        max != json->end() && (max->is_number_integer() || max->is_number_unsigned()) && max->get<qint64>() > 0)
        info.maxPayload = max->get<qint64>();
    return info;
}

} // namespace EngineIo
