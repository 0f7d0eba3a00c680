// Feeds arbitrary server bytes to the Engine.IO and Socket.IO decoders: they
// must refuse or accept without crashing, and what they accept must encode
// to a packet that decodes to the same thing.
#include "platform/socketio/engine_io_packet.h"
#include "platform/socketio/socket_io_packet.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QStringList errors;
    for (const EngineIo::Packet &packet : EngineIo::decodePayload(bytes, &errors)) {
        if (packet.type == EngineIo::PacketType::Open)
            (void)EngineIo::parseOpen(packet.data);
        if (packet.type != EngineIo::PacketType::Message)
            continue;
        const auto decoded = SocketIo::decode(packet.data);
        if (!decoded)
            continue;
        const auto again = SocketIo::decode(SocketIo::encode(*decoded));
        if (!again || again->type != decoded->type || again->nsp != decoded->nsp || again->id != decoded->id
            || again->hasData() != decoded->hasData()
            || (decoded->hasData() && again->data.dump() != decoded->data.dump()))
            std::abort();
    }
    return 0;
}
