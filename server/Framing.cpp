#include "server/Framing.h"

#include <cstdio>
#include <vector>
#include <zlib.h>

namespace Brivell {

namespace {

uint32_t peekU24(ByteBuffer& buffer, uint32_t offset)
{
    const uint32_t start = buffer.readPos();
    buffer.setReadPos(start + offset);
    const uint32_t value = buffer.readU24();
    buffer.setReadPos(start);
    return value;
}

uint8_t peekU8(ByteBuffer& buffer, uint32_t offset)
{
    const uint32_t start = buffer.readPos();
    buffer.setReadPos(start + offset);
    const uint8_t value = buffer.readU8();
    buffer.setReadPos(start);
    return value;
}

const uint8_t* front(const ByteBuffer& buffer) { return buffer.data() + buffer.readPos(); }

} // namespace

void compact(ByteBuffer& buffer)
{
    if (buffer.readPos() > 0 && buffer.readPos() >= buffer.bytesLeft())
        buffer.discardRead();
}

void FrameDecoder::feed(const uint8_t* bytes, uint32_t count)
{
    compact(receiveBuffer_);
    receiveBuffer_.append(bytes, count);
}

FrameDecoder::FrameResult FrameDecoder::decodeFrame()
{
    const uint32_t available = receiveBuffer_.bytesLeft();
    if (available < 4)
        return FrameResult::Incomplete;
    const uint32_t length = peekU24(receiveBuffer_, 0);
    const uint8_t flag = peekU8(receiveBuffer_, 3);
    if (flag > 1)
        return FrameResult::Invalid;
    const uint32_t header = flag == 0 ? 4 : 7;
    if (uint64_t(available) < uint64_t(length) + header)
        return FrameResult::Incomplete;

    compact(packetStream_);
    if (flag == 0) {
        packetStream_.append(front(receiveBuffer_) + 4, length);
    } else {
        // Only the bytes the inflater really produced are kept, never uninitialised ones.
        const uint32_t rawLength = peekU24(receiveBuffer_, 4);
        std::vector<uint8_t> raw(rawLength);
        z_stream zs {};
        if (inflateInit(&zs) == Z_OK) {
            zs.next_in = const_cast<Bytef*>(front(receiveBuffer_) + 7);
            zs.avail_in = length;
            zs.next_out = raw.data();
            zs.avail_out = rawLength;
            inflate(&zs, Z_FINISH);
            packetStream_.append(raw.data(), uint32_t(zs.total_out));
            inflateEnd(&zs);
        }
    }
    receiveBuffer_.setReadPos(receiveBuffer_.readPos() + header + length);
    return FrameResult::Decoded;
}

bool FrameDecoder::readPacket(ByteBuffer& message)
{
    for (;;) {
        const uint32_t buffered = packetStream_.bytesLeft();
        if (buffered >= 3) {
            const uint32_t length = peekU24(packetStream_, 0);
            if (length <= buffered - 3) {
                message.append(front(packetStream_) + 3, length);
                packetStream_.setReadPos(packetStream_.readPos() + 3 + length);
                return true;
            }
            printf("BIGG ASS PROBLEMS\n");
        }
        if (decodeFrame() != FrameResult::Decoded)
            return false;
    }
}

void appendFrame(ByteBuffer& out, const ByteBuffer& messages)
{
    const uint32_t size = messages.size();
    if (size == 0)
        return;
    if (size >= CompressFrom) {
        uLongf compressedLength = uLongf(uint32_t(size * 1.1) + 12);
        std::vector<uint8_t> compressed(compressedLength);
        if (compress2(compressed.data(), &compressedLength, messages.data(), size, Z_DEFAULT_COMPRESSION) == Z_OK) {
            out.writeU24(uint32_t(compressedLength));
            out.writeU8(1);
            out.writeU24(size);
            out.append(compressed.data(), uint32_t(compressedLength));
            return;
        }
        // A frame that cannot be compressed still goes out, plain, rather than being lost.
    }
    out.writeU24(size);
    out.writeU8(0);
    out.appendBuffer(messages);
}

} // namespace Brivell
