#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#include "server/Framing.h"

using namespace Brivell;

namespace {

// Message bodies of the given sizes, each filled by fill(index, body).
template <typename Fill> std::vector<std::string> bodies(const std::vector<uint32_t>& sizes, Fill fill)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < sizes.size(); ++i) {
        out.emplace_back(sizes[i], '\0');
        fill(i, out.back());
    }
    return out;
}

std::vector<std::string> decodeAll(const ByteBuffer& framed)
{
    FrameDecoder decoder;
    decoder.feed(framed.data(), framed.size());
    std::vector<std::string> out;
    for (ByteBuffer message; decoder.readPacket(message); message = ByteBuffer())
        out.emplace_back(message.view());
    return out;
}

} // namespace

TEST(Framing, MessagesBeyondOneFramesLengthsGoOnInFurtherFrames)
{
    std::mt19937 random(7);
    struct Case {
        const char* what;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"18 MB that compress well",
            bodies({6000000, 6000000, 6000000},
                [](size_t i, std::string& b) { b.assign(b.size(), char('a' + i)); })},
        // Exactly one frame's worth that does not compress: it must still fit its length field.
        {"16 MiB of noise",
            bodies({MaxFramePayload - 3},
                [&](size_t, std::string& b) {
                    for (char& c : b)
                        c = char(random());
                })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ByteBuffer queued;
        for (const std::string& m : c.messages) {
            queued.writeU24(uint32_t(m.size()));
            queued.append(m.data(), uint32_t(m.size()));
        }
        ByteBuffer framed;
        appendFrame(framed, queued);
        const std::vector<std::string> decoded = decodeAll(framed);
        ASSERT_EQ(decoded.size(), c.messages.size());
        for (size_t i = 0; i < decoded.size(); ++i)
            EXPECT_TRUE(decoded[i] == c.messages[i]) << "message " << i;
    }
}

TEST(Framing, CompressedFramesYieldOnlyWhatTheirDataHolds)
{
    // Frames that promise the largest raw length but hold an empty zlib stream add nothing; the
    // message behind them is decoded as if they were not there.
    const uint8_t emptyZlib[] = {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
    ByteBuffer input;
    for (int i = 0; i < 500; ++i) {
        input.writeU24(sizeof emptyZlib);
        input.writeU8(1);
        input.writeU24(MaxFramePayload);
        input.append(emptyZlib, sizeof emptyZlib);
    }
    // A frame whose raw length is smaller than what its data inflates to: cut at the raw length,
    // here right after its first message.
    ByteBuffer messages;
    messages.writeU24(3);
    messages.append("abc", 3);
    messages.writeU24(2000);
    messages.append(std::string(2000, 'z').data(), 2000);
    ByteBuffer whole;
    appendFrame(whole, messages);
    ASSERT_EQ(whole.data()[3], 1);
    input.append(whole.data(), 4);
    input.writeU24(6);
    input.append(whole.data() + 7, whole.size() - 7);
    ByteBuffer tail;
    tail.writeU24(3);
    tail.append("end", 3);
    appendFrame(input, tail);

    EXPECT_EQ(decodeAll(input), (std::vector<std::string> {"abc", "end"}));
}

TEST(Framing, MessageSplitAcrossFramesWaitsQuietlyForItsRest)
{
    ByteBuffer message;
    message.writeU24(5);
    message.append("hello", 5);
    ByteBuffer input;
    for (const auto& [from, count] : {std::pair<uint32_t, uint32_t> {0, 4}, {4, 4}}) {
        input.writeU24(count);
        input.writeU8(0);
        input.append(message.data() + from, count);
    }
    FrameDecoder decoder;
    decoder.feed(input.data(), 8);
    ByteBuffer out;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(decoder.readPacket(out));
    decoder.feed(input.data() + 8, input.size() - 8);
    EXPECT_TRUE(decoder.readPacket(out));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(out.view(), "hello");
}

TEST(Framing, EachCompressedFrameIsOneWholeZlibStream)
{
    // Frames made one after another share the compressor; each must inflate alone, to exactly its
    // messages, consuming its whole payload.
    const std::string texts[] = {std::string(3000, 'q'), std::string(5000, 'r') + std::string(900, 's')};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.size());
        ByteBuffer messages;
        messages.writeU24(uint32_t(text.size()));
        messages.append(text.data(), uint32_t(text.size()));
        ByteBuffer framed;
        appendFrame(framed, messages);
        ASSERT_EQ(framed.data()[3], 1);
        const uint32_t payload = framed.data()[0] | framed.data()[1] << 8 | framed.data()[2] << 16;
        ASSERT_EQ(framed.size(), payload + 7);
        std::vector<uint8_t> raw(messages.size() + 16);
        uLongf rawLength = raw.size();
        uLong consumed = payload;
        ASSERT_EQ(uncompress2(raw.data(), &rawLength, framed.data() + 7, &consumed), Z_OK);
        EXPECT_EQ(consumed, payload);
        EXPECT_EQ(
            std::string(reinterpret_cast<const char*>(raw.data()), rawLength), std::string(messages.view()));
    }
}

// Frames of 200 message bytes against a budget of 100 a tick: a frame is decoded while some budget
// is left, and what it overdraws is paid for in the ticks after it.
TEST(Framing, DecodingBudgetHoldsFramesForLaterTicks)
{
    ByteBuffer input;
    for (int i = 0; i < 3; ++i) {
        ByteBuffer message;
        message.writeU24(197);
        message.append(std::string(197, char('a' + i)).data(), 197);
        appendFrame(input, message);
    }
    FrameDecoder decoder;
    decoder.setDecodeBudget(100);
    decoder.feed(input.data(), input.size());
    std::string decoded;
    for (int tick = 0; tick < 6; ++tick) {
        decoder.startTick();
        for (ByteBuffer message; decoder.readPacket(message); message = ByteBuffer())
            decoded += message.view().front();
        decoded += '|';
        EXPECT_EQ(decoder.holdsWholeFrame(), tick < 4) << tick;
    }
    EXPECT_EQ(decoded, "a||b||c||");
    EXPECT_FALSE(decoder.overflowed());
}

TEST(Framing, FramesLargerThanTheLimitAreRefusedPlainOrInflated)
{
    ByteBuffer big;
    big.writeU24(4000);
    big.append(std::string(4000, 'z').data(), 4000);
    ByteBuffer compressed; // small on the wire, 4003 bytes inflated
    appendFrame(compressed, big);
    ByteBuffer plain;
    plain.writeU24(4003);
    plain.writeU8(0);
    plain.appendBuffer(big);
    for (const ByteBuffer* input : {&compressed, &plain}) {
        FrameDecoder decoder;
        decoder.setMaxFrame(4002);
        decoder.feed(input->data(), input->size());
        ByteBuffer out;
        EXPECT_FALSE(decoder.readPacket(out));
        EXPECT_TRUE(decoder.overflowed());
        FrameDecoder roomy;
        roomy.setMaxFrame(4003);
        roomy.feed(input->data(), input->size());
        EXPECT_TRUE(roomy.readPacket(out));
    }
}
