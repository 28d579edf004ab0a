#include "server/Framing.h"

#include <algorithm>
#include <libdeflate.h>
#include <memory>
#include <mutex>
#include <vector>
#include <zlib.h>

namespace Brivell {

namespace {

constexpr uint32_t PlainFrameHeader = 4; // u24 length, u8 flag 0
constexpr uint32_t CompressedFrameHeader = 7; // u24 length, u8 flag 1, u24 raw length
constexpr uint32_t MessageHeader = 3; // u24 length before each message body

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

// Appends at most rawLength bytes inflated from data: only what the zlib data really yields, never
// uninitialised bytes. Piece by piece, so a frame that promises 16 MiB and holds nothing costs
// nothing, however many of them a client sends.
void inflateInto(ByteBuffer& out, const uint8_t* data, uint32_t size, uint32_t rawLength)
{
    z_stream zs {};
    if (inflateInit(&zs) != Z_OK)
        return;
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = size;
    uint8_t piece[16384];
    for (int status = Z_OK; status == Z_OK && rawLength > 0;) {
        zs.next_out = piece;
        zs.avail_out = std::min<uint32_t>(rawLength, sizeof piece);
        status = inflate(&zs, Z_NO_FLUSH);
        const auto produced = uint32_t(zs.next_out - piece);
        out.append(piece, produced);
        rawLength -= produced;
    }
    inflateEnd(&zs);
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorDeleter>;

// Compressors are lent for one frame and kept for the next: setting one up costs far more than
// compressing a tick's messages. Kept per thread, each file client's thread would hold one
// (some 200 KB) for as long as it lives; shared, there are about as many as frames are made at
// once. Never destroyed: file-client threads may still frame while the process ends.
class CompressorPool {
public:
    static constexpr size_t MaxKept = 8;

    Compressor take()
    {
        {
            std::lock_guard guard(lock_);
            if (!kept_.empty()) {
                Compressor compressor = std::move(kept_.back());
                kept_.pop_back();
                return compressor;
            }
        }
        return Compressor(libdeflate_alloc_compressor(1));
    }
    void giveBack(Compressor compressor)
    {
        std::lock_guard guard(lock_);
        if (compressor && kept_.size() < MaxKept)
            kept_.push_back(std::move(compressor));
    }

private:
    std::mutex lock_;
    std::vector<Compressor> kept_;
};

CompressorPool& compressors()
{
    static CompressorPool* const pool = new CompressorPool();
    return *pool;
}

// One frame of size message bytes, compressed from 2000 bytes on. It goes out
// plain when compression fails or its result would not fit the 24-bit length.
void appendOneFrame(ByteBuffer& out, const uint8_t* messages, uint32_t size)
{
    if (size >= CompressFrom) {
        Compressor compressor = compressors().take();
        if (compressor) {
            const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), size);
            // No scratch buffer of the frame's size stays behind in any thread.
            std::vector<uint8_t> compressed(bound);
            const size_t compressedLength = libdeflate_zlib_compress(
                compressor.get(), messages, size, compressed.data(), compressed.size());
            compressors().giveBack(std::move(compressor));
            if (compressedLength > 0 && compressedLength <= MaxFramePayload) {
                out.writeU24(uint32_t(compressedLength));
                out.writeU8(1);
                out.writeU24(size);
                out.append(compressed.data(), uint32_t(compressedLength));
                return;
            }
        }
    }
    out.writeU24(size);
    out.writeU8(0);
    out.append(messages, size);
}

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

void FrameDecoder::setDecodeBudget(uint32_t perTick)
{
    budgetPerTick_ = perTick;
    budgetLeft_ = perTick;
}

void FrameDecoder::startTick()
{
    if (budgetPerTick_ > 0)
        budgetLeft_ = std::min<int64_t>(budgetLeft_ + budgetPerTick_, budgetPerTick_);
}

bool FrameDecoder::holdsWholeFrame()
{
    const uint32_t available = receiveBuffer_.bytesLeft();
    if (available < PlainFrameHeader)
        return false;
    const uint32_t header = peekU8(receiveBuffer_, 3) == 1 ? CompressedFrameHeader : PlainFrameHeader;
    return uint64_t(available) >= uint64_t(peekU24(receiveBuffer_, 0)) + header;
}

FrameDecoder::FrameResult FrameDecoder::decodeFrame()
{
    if (budgetPerTick_ > 0 && budgetLeft_ <= 0)
        return FrameResult::Incomplete;
    const uint32_t available = receiveBuffer_.bytesLeft();
    if (available < PlainFrameHeader)
        return FrameResult::Incomplete;
    const uint32_t length = peekU24(receiveBuffer_, 0);
    const uint8_t flag = peekU8(receiveBuffer_, 3);
    if (flag > 1)
        return FrameResult::Invalid;
    const uint32_t header = flag == 0 ? PlainFrameHeader : CompressedFrameHeader;
    if (available < header)
        return FrameResult::Incomplete;
    const uint32_t decodedLength = flag == 0 ? length : peekU24(receiveBuffer_, PlainFrameHeader);
    if (uint64_t(length) + header > maxBuffered_ || decodedLength > maxFrame_
        || uint64_t(packetStream_.bytesLeft()) + decodedLength > maxBuffered_) {
        overflowed_ = true;
        return FrameResult::Invalid;
    }
    if (uint64_t(available) < uint64_t(length) + header)
        return FrameResult::Incomplete;

    compact(packetStream_);
    const uint32_t before = packetStream_.size();
    if (flag == 0) {
        packetStream_.append(front(receiveBuffer_) + header, length);
    } else {
        inflateInto(
            packetStream_, front(receiveBuffer_) + header, length, peekU24(receiveBuffer_, PlainFrameHeader));
    }
    receiveBuffer_.setReadPos(receiveBuffer_.readPos() + header + length);
    budgetLeft_ -= packetStream_.size() - before;
    return FrameResult::Decoded;
}

bool FrameDecoder::readPacket(ByteBuffer& message)
{
    for (;;) {
        const uint32_t buffered = packetStream_.bytesLeft();
        if (buffered >= MessageHeader) {
            const uint32_t length = peekU24(packetStream_, 0);
            if (length <= buffered - MessageHeader) {
                message.append(front(packetStream_) + MessageHeader, length);
                packetStream_.setReadPos(packetStream_.readPos() + MessageHeader + length);
                return true;
            }
        }
        if (decodeFrame() != FrameResult::Decoded)
            return false;
    }
}

void appendFrame(ByteBuffer& out, const ByteBuffer& messages)
{
    // Normally one frame; more only when the messages would overflow its 24-bit lengths, and
    // then split between messages.
    const uint8_t* data = messages.data();
    const uint32_t size = messages.size();
    uint32_t start = 0;
    uint32_t end = 0;
    while (end < size) {
        const uint32_t length = end + MessageHeader <= size
            ? uint32_t(data[end] | data[end + 1] << 8 | data[end + 2] << 16)
            : 0;
        const uint32_t next = uint32_t(std::min<uint64_t>(uint64_t(end) + MessageHeader + length, size));
        if (next - start > MaxFramePayload && end > start) {
            appendOneFrame(out, data + start, end - start);
            start = end;
        }
        end = next;
    }
    if (end > start)
        appendOneFrame(out, data + start, end - start);
}

} // namespace Brivell
