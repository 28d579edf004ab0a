// The game framing, both ways. Frame: u24 L, u8 flag, [u24 raw length when flag is 1], then L
// payload bytes (flag 0: messages; flag 1: zlib data of the messages). Messages: u24 length, body.
#pragma once

#include <cstdint>

#include "core/ByteBuffer.h"

namespace Brivell {

constexpr uint32_t CompressFrom = 2000;
constexpr uint32_t MaxFramePayload = 0xFFFFFF; // the frame's lengths are 24-bit fields

// Turns received bytes into messages. Buffers used as queues keep their front at their read
// position. A frame with an unknown flag stops decoding for good: it never leaves the queue.
class FrameDecoder {
public:
    // Frames that would make the decoder hold more than maxBuffered bytes, received or decoded,
    // are refused: decoding stops for good and overflowed() turns true.
    void setMaxBuffered(uint32_t maxBuffered) { maxBuffered_ = maxBuffered; }
    // Frames whose messages come to more than this (plain or inflated) are refused the same way.
    void setMaxFrame(uint32_t maxFrame) { maxFrame_ = maxFrame; }
    // Bytes of messages decoded per tick (0: no limit). A frame is decoded while some of the
    // tick's budget is left and spends its whole size, so what a large frame overdraws is paid
    // for in the ticks after it; frames beyond the budget wait undecoded.
    void setDecodeBudget(uint32_t perTick);
    // Begins a tick: the budget is refilled, never beyond one tick's worth.
    void startTick();
    bool overflowed() const { return overflowed_; }
    // Whether a whole frame waits undecoded, so that reading more input can wait.
    [[nodiscard]] bool holdsWholeFrame();
    void feed(const uint8_t* bytes, uint32_t count);
    // Received bytes not yet decoded into messages.
    uint32_t undecodedBytes() const { return receiveBuffer_.bytesLeft(); }
    // Moves one complete message body into message (which should be empty); false when none is whole.
    [[nodiscard]] bool readPacket(ByteBuffer& message);

private:
    enum class FrameResult { Decoded, Incomplete, Invalid };
    FrameResult decodeFrame();

    ByteBuffer packetStream_;
    ByteBuffer receiveBuffer_;
    uint32_t maxBuffered_ = UINT32_MAX;
    uint32_t maxFrame_ = UINT32_MAX;
    uint32_t budgetPerTick_ = 0;
    int64_t budgetLeft_ = 0;
    bool overflowed_ = false;
};

// Appends messages (each already with its u24 length) to out as one frame, compressed when they
// come to 2000 bytes or more; sent plain when compression fails. Messages beyond what one frame's
// 24-bit lengths can carry go on in further frames.
void appendFrame(ByteBuffer& out, const ByteBuffer& messages);

// Drops the consumed front of a buffer used as a queue once it outgrows what is left.
void compact(ByteBuffer& buffer);

} // namespace Brivell
