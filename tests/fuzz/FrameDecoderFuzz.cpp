// Bytes from game clients: decoding never crashes or reads out of bounds, whatever the frames
// say, and whatever we frame ourselves decodes back to the same messages.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "server/Framing.h"

using namespace Brivell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses how the rest arrives: in pieces of 1 to 256 bytes.
    const size_t piece = size_t(data[0]) + 1;
    FrameDecoder decoder;
    decoder.setMaxBuffered(65536); // as for connections that have not joined
    for (size_t at = 1; at < size; at += piece) {
        decoder.feed(data + at, uint32_t(std::min(piece, size - at)));
        for (ByteBuffer message; decoder.readPacket(message); message = ByteBuffer()) { }
    }

    // Round trip: the input as one message body, framed (compressed when large) and decoded.
    ByteBuffer messages;
    messages.writeU24(uint32_t(size));
    messages.append(data, uint32_t(size));
    ByteBuffer framed;
    appendFrame(framed, messages);
    FrameDecoder roundTrip;
    roundTrip.feed(framed.data(), framed.size());
    ByteBuffer body;
    if (!roundTrip.readPacket(body) || body.size() != size || std::memcmp(body.data(), data, size) != 0)
        abort();
    return 0;
}
